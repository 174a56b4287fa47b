// The battle played headless on the shipped data: whole levels through the autoplay driver, and
// single questions answered by tapping the option buttons on screen.
#include "src/common/resources/mgr_audio.h"
#include "src/game/battle/scn_game.h"
#include "src/game/screens/scn_idiombook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "platform/core/console.h"
#include "platform/display/text.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/tui/tui_element.h"
#include "src/common/widgets/ui_label.h"
#include "src/common/widgets/ui_talk.h"
#include "src/game/battle/obj_letter.h"
#include "src/game/battle/obj_option.h"
#include "src/game/battle/obj_role.h"
#include "src/game/data/learn_store.h"
#include "src/game/data/mgr_game.h"
#include "src/game/data/statemachine.h"
#include "src/game/dict/dict_build.h"
#include "src/game/dict/dict_db.h"
#include "src/game/startup/app.h"
#include "src/game/startup/autoplay.h"

namespace fs = std::filesystem;
using namespace bm;
using namespace bm::game;

namespace {

// Stands in for the level transit so that reaching it ends the test's run.
class Landing : public app::Scene {};

struct BattleTest : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() / ("bm_battle_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<App> app;
    std::optional<std::uint64_t> seed; ///< nothing: seeded from the clock

    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }

    /// Starts the game straight into the battle with a new run; `prepare` may change the run and
    /// the level table before the scene is built (on the first frame).
    void start(const std::string& autoplay, bool trace = false,
               const std::function<void(mgr_game::MgrGame&)>& prepare = {}, int deviceW = 0,
               int deviceH = 0) {
        CliArgs a;
        a.headless = true;
        if (deviceW > 0) a.deviceWidth = deviceW, a.deviceHeight = deviceH;
        a.dataDir = dir.string();
        a.scene = "scn_game";
        a.autoplay = autoplay;
        a.trace = trace;
        a.seed = seed;
        app = std::make_unique<App>(a, "brindlemoor");
        ASSERT_TRUE(app->start());
        auto& composer = app->platform().composer();
        for (const char* name : {"scn_level_transit", "pop_defeat"})
            if (!composer.hasScene(name))
                composer.registerScene(name, [] { return std::make_unique<Landing>(); });
        app->game().clearGlobalData();
        if (prepare) prepare(app->game());
        app->platform().step();
        ASSERT_NE(scene(), nullptr);
    }

    ScnGame* scene() const { return dynamic_cast<ScnGame*>(app->platform().composer().getScene("scn_game")); }
    mgr_game::GlobalData& run() const { return app->game().getGlobalData(); }
    int state() const { return scene() && scene()->gamestate ? scene()->gamestate->currentState : -1; }

    /// Steps until cond holds; false after `limit` frames.
    bool until(const std::function<bool()>& cond, int limit = 20000) {
        for (int i = 0; i < limit; ++i) {
            if (cond()) return true;
            app->platform().step();
        }
        return cond();
    }

    /// Taps the option button showing ch as a player would; false when no enabled one shows it.
    bool tapOption(const std::string& ch) {
        for (auto* o : gfx::live(scene()->optionObjs)) {
            if (o->character != ch || !o->isEnabled()) continue;
            auto* btn = o->tui()->tui_all("btnOption");
            auto b = btn->contentBounds();
            app->platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
            return true;
        }
        return false;
    }
    /// An option character that is not the idiom's character at any blank.
    std::string wrongOption() {
        for (auto* o : gfx::live(scene()->optionObjs)) {
            bool isAnswer = false;
            for (auto* c : gfx::live(scene()->letterObjs))
                isAnswer = isAnswer || (c->isBlank && c->letter == o->character);
            if (!isAnswer) return o->character;
        }
        return {};
    }
    std::vector<std::string> answers() {
        std::vector<std::string> out;
        for (auto* c : gfx::live(scene()->letterObjs))
            if (c->isBlank) out.push_back(c->letter);
        return out;
    }
    bool erasable() {
        auto* e = scene()->layer("btnErase");
        return e && e->obj().isVisible;
    }
    /// How often a sound file whose name holds `name` was played.
    int playedNamed(const std::string& name) {
        int n = 0;
        for (const auto& r : app->mixer().played())
            n += r.name.find(name) != std::string::npos;
        return n;
    }
    static bool wrongMarked(ObjLetter* c) {
        auto* w = c->tui()->tui_all("sprWrong");
        return w && w->isVisible;
    }

    /// A level 1 that starts with its boss asking one kind of question.
    static std::function<void(mgr_game::MgrGame&)> bossOnly(const std::string& question, int bossHp = 2) {
        return [question, bossHp](mgr_game::MgrGame& g) {
            auto& lv = g.levelData.at(0);
            lv.soldiers_amount = 0;
            lv.boss_hp = bossHp;
            lv.boss_question = question;
        };
    }
};

} // namespace

TEST_F(BattleTest, RightAnswersWinLevelOneAndCarryTheHeroesHitPoints) {
    console::Capture out;
    // A hero already down to two of three hearts.
    start("right", true, [](mgr_game::MgrGame& g) { g.getGlobalData().hp = 2; });
    const auto& lv = app->game().levelData.at(0);
    const int soldiers = lv.soldiers_amount;
    const int questions = soldiers * lv.soldier_hp + lv.boss_hp;
    EXPECT_EQ(scene()->hero->maxHp(), 2);

    // A falling soldier's question bubble goes as it starts to fall.
    ASSERT_TRUE(until([&] { return state() == RESOLVE && scene()->opponent && scene()->opponent->hp == 0; }));
    EXPECT_EQ(scene()->opponentTalk, nullptr);
    // The first soldier falls after one right answer; the next one walks in from 150 units away.
    ASSERT_TRUE(until([&] { return run().summary_soldier_killed == 1 && state() == WALKING; }));
    auto* opp = scene()->layer("layerOpponent");
    EXPECT_NEAR(opp->obj().x, opp->orgX + 150, 2 * 0.9);
    EXPECT_EQ(run().summary_correct, 1);

    ASSERT_TRUE(until([&] { return app->platform().composer().currentSceneName() == "scn_level_transit"; }))
        << "stuck in state " << state();
    EXPECT_EQ(run().level, 2);
    EXPECT_EQ(run().process, 0);
    EXPECT_EQ(run().hp, 2);
    EXPECT_EQ(run().summary_soldier_killed, soldiers);
    EXPECT_EQ(run().summary_boss_killed, 1);
    EXPECT_EQ(run().summary_correct, questions);
    EXPECT_EQ(run().summary_incorrect, 0);
    EXPECT_EQ(static_cast<int>(run().idioms.size()), questions);

    // Every state change and every question is traced; the level ended in state 11.
    EXPECT_TRUE(out.contains("battle: state 10 RESOLVE -> 11 OPPONENT_DOWN")) << out.text();
    EXPECT_TRUE(out.contains(" right")) << out.text();
    EXPECT_FALSE(out.contains(" wrong"));
    // Only the hero struck: its blow sounds as "slash", never as the opponents' "hit".
    EXPECT_GE(playedNamed("sfx_slash"), questions);
    EXPECT_EQ(playedNamed("sfx_hit"), 0);

    // Level 2's battle, built afresh: two hearts, and two is the hero's maximum there.
    ASSERT_TRUE(until([&] { return !app->platform().composer().isChanging(); }, 200));
    EXPECT_EQ(scene(), nullptr);
    app->platform().composer().gotoScene("scn_game");
    ASSERT_TRUE(until([&] { return scene() != nullptr && scene()->hero != nullptr; }, 200));
    EXPECT_EQ(scene()->hero->hp, 2);
    EXPECT_EQ(scene()->hero->maxHp(), 2);
    EXPECT_EQ(scene()->hero->hpSprites.size(), 2u);
    EXPECT_EQ(scene()->opponentData.hp, app->game().levelData.at(1).soldier_hp);
}

TEST_F(BattleTest, WrongAnswersEndInHeroDownWithTheFirstWrongCellMarked) {
    console::Capture out;
    start("wrong", true);
    const int hp = run().hp;
    ASSERT_GT(hp, 0);
    bool sawMark = false;
    ASSERT_TRUE(until([&] {
        if (state() == OPPONENT_STRIKES && !sawMark)
            for (auto* c : gfx::live(scene()->letterObjs))
                sawMark = sawMark || wrongMarked(c);
        return state() == HERO_DOWN;
    }));
    EXPECT_TRUE(sawMark);
    EXPECT_GE(playedNamed("sfx_hit"), hp); // only opponents struck
    EXPECT_EQ(playedNamed("sfx_slash"), 0);
    EXPECT_EQ(run().summary_incorrect, hp);
    EXPECT_EQ(run().summary_correct, 0);
    EXPECT_EQ(run().hp, 0);
    EXPECT_EQ(scene()->hero->hp, 0);
    EXPECT_EQ(run().level, 1);
    // It stays there while the defeat pop-up is open.
    app->platform().step(30);
    EXPECT_EQ(state(), HERO_DOWN);
    EXPECT_EQ(app->platform().composer().overlayName(), "pop_defeat");
    EXPECT_TRUE(out.contains("wrong")) << out.text();

    // What the defeat pop-up does on a revival: the same opponent greets again and asks on.
    auto* opponentBefore = scene()->opponent.get();
    scene()->hero->revival();
    run().hp = scene()->hero->hp;
    scene()->gamestate->switchState(GREETING);
    EXPECT_TRUE(scene()->letterObjs.empty()) << "the lost question's cells stay up through the greeting";
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }, 2000)) << "stuck in state " << state();
    EXPECT_EQ(scene()->opponent.get(), opponentBefore);
    EXPECT_EQ(scene()->hero->hp, hp);
    EXPECT_FALSE(scene()->optionObjs.empty());
}

TEST_F(BattleTest, EraseEmptiesTheBlanksAndALastPickMovesToTheStrikeNextFrame) {
    start("", false, bossOnly("letter#3#8#question.boss_2"));
    EXPECT_TRUE(scene()->opponentData.isBoss); // no soldiers: the boss comes first
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
    ASSERT_EQ(scene()->maxOptionCount, 3);
    ASSERT_EQ(scene()->optionObjs.size(), 8u);
    auto right = answers();
    ASSERT_EQ(right.size(), 3u);
    EXPECT_FALSE(erasable());

    // Two of three blanks filled, then erased: all three are needed again.
    ASSERT_TRUE(tapOption(right[0]));
    ASSERT_TRUE(tapOption(right[1]));
    EXPECT_EQ(scene()->optionCount, 1);
    EXPECT_TRUE(erasable());
    auto* eraseBtn = scene()->layer("btnErase");
    auto eb = eraseBtn->obj().contentBounds();
    const double began = scene()->answerTimeBegin;
    app->platform().tap((eb.xMin + eb.xMax) / 2, (eb.yMin + eb.yMax) / 2);
    EXPECT_EQ(scene()->optionCount, 3);
    EXPECT_FALSE(erasable());
    for (auto* c : gfx::live(scene()->letterObjs))
        if (c->isBlank) {
            EXPECT_EQ(c->optionLetter, "");
        }
    for (auto* o : gfx::live(scene()->optionObjs))
        EXPECT_TRUE(o->isEnabled());
    EXPECT_EQ(scene()->answerTimeBegin, began); // the timer is not reset

    // Two wrong cells: only the first is marked. The last pick removes every option at once and
    // the check waits for the next frame.
    std::string wrong = wrongOption();
    ASSERT_FALSE(wrong.empty());
    ASSERT_TRUE(tapOption(right[0]));
    ASSERT_TRUE(tapOption(wrong));
    std::string wrong2;
    for (auto* o : gfx::live(scene()->optionObjs))
        if (o->isEnabled() && o->character != right[2] && o->character != wrong) wrong2 = o->character;
    ASSERT_TRUE(tapOption(wrong2));
    EXPECT_TRUE(scene()->optionObjs.empty());
    EXPECT_EQ(state(), ANSWERING);
    auto* timer = scene()->layer("layerTimeProgress");
    EXPECT_TRUE(timer->obj().isVisible);
    app->platform().step();
    EXPECT_EQ(state(), OPPONENT_STRIKES);
    EXPECT_FALSE(timer->obj().isVisible);
    std::vector<bool> marks;
    for (auto* c : gfx::live(scene()->letterObjs))
        if (c->isBlank) marks.push_back(wrongMarked(c));
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(run().summary_incorrect, 1);

    // Taps after the last blank are ignored.
    EXPECT_FALSE(tapOption(right[2]));
}

TEST_F(BattleTest, ACharacterBlankedTwiceIsOfferedOnceAndServesBothBlanks) {
    // A dictionary of one idiom with a repeated character; every cell is blanked.
    const std::string path = (dir / "one.db").string();
    fs::create_directories(dir);
    {
        auto db = dict::Db::open(path, dict::Db::Mode::Create);
        ASSERT_TRUE(db);
        ASSERT_EQ(dict::ensureSchema(*db), dict::kOk);
        ASSERT_EQ(db->exec("INSERT INTO idiom(word, pinyin, well) VALUES ('一心一意', 'yī xīn yī yì', 1);"
                           "INSERT INTO word(word, strokes, pinyin, radicals) VALUES ('一', 1, 'yī', '一'),"
                           " ('心', 4, 'xīn', '心'), ('意', 13, 'yì', '心'), ('忆', 4, 'yì', '心');"),
                  dict::kOk)
            << db->errorMessage();
    }
    start("", false, [&](mgr_game::MgrGame& g) {
        bossOnly("letter#4#4#question.boss_2", 1)(g);
        g.db = mgr_game::Dictionary::open(path, app->random());
    });
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
    ASSERT_EQ(scene()->maxOptionCount, 4);
    ASSERT_EQ(scene()->optionObjs.size(), 4u);
    auto enabled = [&](const std::string& ch) {
        for (auto* o : gfx::live(scene()->optionObjs))
            if (o->character == ch) return o->isEnabled();
        return false;
    };

    // 一 fills the first cell and stays enabled for the third; erase brings everything back.
    ASSERT_TRUE(tapOption("一"));
    EXPECT_TRUE(enabled("一"));
    ASSERT_TRUE(tapOption("心"));
    EXPECT_FALSE(enabled("心"));
    auto eb = scene()->layer("btnErase")->obj().contentBounds();
    app->platform().tap((eb.xMin + eb.xMax) / 2, (eb.yMin + eb.yMax) / 2);
    EXPECT_EQ(scene()->optionCount, 4);
    for (auto* o : gfx::live(scene()->optionObjs))
        EXPECT_TRUE(o->isEnabled()) << o->character;

    // Tapped in idiom order, 一 twice: once no empty cell needs it, it is disabled.
    for (const char* ch : {"一", "心", "一"})
        ASSERT_TRUE(tapOption(ch)) << ch;
    EXPECT_FALSE(enabled("一"));
    EXPECT_FALSE(tapOption("一"));
    ASSERT_TRUE(tapOption("意"));
    ASSERT_TRUE(until([&] { return state() == HERO_STRIKES || state() == OPPONENT_STRIKES; }, 10));
    EXPECT_EQ(state(), HERO_STRIKES);
    EXPECT_EQ(run().summary_correct, 1);
    ASSERT_TRUE(until([&] { return app->platform().composer().currentSceneName() == "scn_level_transit"; }))
        << "stuck in state " << state();
}

TEST_F(BattleTest, TimeoutCountsWrongKeepsPlacedCharactersAndTheOpponentStrikes) {
    start("", false, bossOnly("letter#2#6#question.boss_2"));
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
    auto right = answers();
    ASSERT_TRUE(tapOption(right[0]));
    EXPECT_TRUE(erasable());
    const int hp = scene()->hero->hp;
    const double began = scene()->answerTimeBegin;
    // Just short of the answer time it is still running.
    ASSERT_TRUE(until([&] { return app->platform().getTimer() - began >= 9900; }, 1000));
    EXPECT_EQ(state(), ANSWERING);
    ASSERT_TRUE(until([&] { return state() != ANSWERING; }, 20));
    EXPECT_EQ(state(), OPPONENT_STRIKES);
    EXPECT_TRUE(scene()->optionObjs.empty());
    EXPECT_FALSE(erasable()); // nothing left to erase
    EXPECT_EQ(run().summary_incorrect, 1);
    std::vector<std::string> placed;
    for (auto* c : gfx::live(scene()->letterObjs))
        if (c->isBlank) placed.push_back(c->optionLetter);
    EXPECT_EQ(placed, (std::vector<std::string>{right[0], ""}));
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }, 2000));
    EXPECT_FALSE(erasable()); // the next question starts without an erase button
    EXPECT_EQ(scene()->hero->hp, hp - 1);
    EXPECT_EQ(run().hp, hp - 1);
}

TEST_F(BattleTest, QuestionsThatPoseNothingRunOutAndTheOpponentStrikes) {
    struct Case {
        const char* name;
        std::function<void(mgr_game::MgrGame&)> prepare;
    };
    const Case cases[] = {
        {"another kind", bossOnly("riddle#1#8#question.boss_2")},
        {"no idiom in the dictionary",
         [](mgr_game::MgrGame& g) {
             bossOnly("letter#1#8#question.boss_2")(g);
             g.db.reset();
         }},
        {"counts that are not numbers", bossOnly("letter#x#-3#question.boss_2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        console::Capture out;
        start("right", true, c.prepare);
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        const bool posed = !scene()->optionObjs.empty();
        ASSERT_TRUE(until([&] { return state() == OPPONENT_STRIKES || state() == HERO_STRIKES; }, 1000));
        if (!posed) {
            EXPECT_EQ(state(), OPPONENT_STRIKES);
            EXPECT_TRUE(scene()->letterObjs.empty());
            EXPECT_EQ(run().summary_incorrect, 1);
            EXPECT_TRUE(out.contains("timeout")) << out.text();
        } else {
            // Bad counts fall back to one blank and eight options, answered right.
            EXPECT_EQ(scene()->maxOptionCount, 1);
            EXPECT_EQ(run().summary_correct, 1);
        }
        EXPECT_EQ(posed, std::string(c.name) == "counts that are not numbers");
    }
}

TEST(OptionArrangement, RowsAndColumnsByCount) {
    struct Case {
        int count;
        bool vertical;
        std::vector<GridPos> want;
    };
    const Case cases[] = {
        {1, false, {{0, 0}}},
        {3, false, {{-1, 0}, {0, 0}, {1, 0}}},
        {4, true, {{0, -1.5}, {0, -0.5}, {0, 0.5}, {0, 1.5}}},
        {5, false, {{-1, -0.5}, {0, -0.5}, {1, -0.5}, {-0.5, 0.5}, {0.5, 0.5}}},
        {5, true, {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}}},
        {6, true, {{-0.5, -1}, {0.5, -1}, {-0.5, 0}, {0.5, 0}, {-0.5, 1}, {0.5, 1}}},
        {8,
         false,
         {{-1.5, -0.5},
          {-0.5, -0.5},
          {0.5, -0.5},
          {1.5, -0.5},
          {-1.5, 0.5},
          {-0.5, 0.5},
          {0.5, 0.5},
          {1.5, 0.5}}},
        {9, false, {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
        {11,
         false,
         {{-2.5, -0.5},
          {-1.5, -0.5},
          {-0.5, -0.5},
          {0.5, -0.5},
          {1.5, -0.5},
          {2.5, -0.5},
          {-2, 0.5},
          {-1, 0.5},
          {0, 0.5},
          {1, 0.5},
          {2, 0.5}}},
        {0, false, {}},
        {13, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << (c.vertical ? " vertical" : ""));
        auto got = optionArrangement(c.count, c.vertical);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].col, c.want[i].col) << i;
            EXPECT_DOUBLE_EQ(got[i].row, c.want[i].row) << i;
        }
    }
    // Counts without a vertical arrangement use the horizontal one.
    for (int n : {7, 8, 10, 12}) {
        auto v = optionArrangement(n, true), h = optionArrangement(n, false);
        ASSERT_EQ(v.size(), h.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(v[i].row, h[i].row);
    }
}

TEST_F(BattleTest, ElevenAndTwelveOptionsAndTheIdiomRowFitEveryScreenWithAMarginAndWithoutOverlapping) {
    struct Case {
        int w, h, options;
        bool big = false; // the big-text setting
    } cases[] = {{0, 0, 11},
                 {0, 0, 12},
                 {1536, 2048, 11},
                 {1920, 1080, 12},
                 {640, 960, 8},
                 {0, 0, 11, true},
                 {0, 0, 12, true},
                 {1536, 2048, 11, true},
                 {1920, 1080, 12, true},
                 {640, 960, 8, true}};
    std::map<std::string, Bounds> firsts; // the first option's box, by screen, count and size
    std::map<std::string, double> rows;   // the bottom of the cells' frames
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "_" +
                                 std::to_string(c.options) + (c.big ? "_big" : "");
        SCOPED_TRACE(name);
        start("", false, bossOnly("letter#3#" + std::to_string(c.options) + "#question.boss_2"), c.w, c.h);
        app->settings().set("learn.bigtext", Value(c.big));
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        ASSERT_EQ(scene()->optionObjs.size(), size_t(c.options)); // eleven: a row of six, the widest
        const int clicks = playedNamed("sfx_click");
        ASSERT_TRUE(tapOption(answers()[0]));            // a half-filled answer
        EXPECT_EQ(playedNamed("sfx_click"), clicks + 1); // a tap on an option is heard
        const double w = app->platform().contentWidth(), h = app->platform().contentHeight();
        std::vector<Bounds> boxes;
        for (auto* o : gfx::live(scene()->optionObjs))
            boxes.push_back(o->tui()->tui_all("btnOption")->contentBounds());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(boxes[i].xMin, 6); // clear of the screen's edges, the narrowest screen too
            EXPECT_LE(boxes[i].xMax, w - 6);
            EXPECT_LE(boxes[i].yMax, h);
            for (std::size_t j = 0; j < i; ++j) {
                bool apart = boxes[i].xMin >= boxes[j].xMax || boxes[j].xMin >= boxes[i].xMax ||
                             boxes[i].yMin >= boxes[j].yMax || boxes[j].yMin >= boxes[i].yMax;
                EXPECT_TRUE(apart) << "overlaps option " << j;
            }
        }
        // The row of cells is centred where the layout puts it, and the options stay below it.
        auto* idiom = scene()->layer("layerIdiom");
        Bounds row = idiom->obj().contentBounds();
        firsts[name] = boxes.at(0);
        rows[name] = scene()->letterObjs.at(0)->tui()->tui_all("sprCell")->contentBounds().yMax;
        for (const Bounds& b : boxes)
            EXPECT_GE(b.yMin, rows[name] + 4 - 0.5); // clear of the idiom row, three rows too
        Point centre = idiom->obj().parent()->localToContent({idiom->orgX, idiom->orgY});
        EXPECT_NEAR((row.xMin + row.xMax) / 2, centre.x, 1.0);
        if (const char* shots = std::getenv("BM_BATTLE_SHOTS")) {
            EXPECT_TRUE(app->platform().screenshot(std::string(shots) + "/options_" + name + ".png"));
        }
        TearDown();
    }
    // Big options are never smaller than the normal ones and keep 4 units below the idiom row, or
    // where the normal ones stand already nearer (three rows) keep the normal size; two rows grow.
    for (const auto& [name, normal] : firsts) {
        if (name.ends_with("_big")) continue;
        SCOPED_TRACE(name);
        const Bounds& big = firsts.at(name + "_big");
        EXPECT_GE(big.xMax - big.xMin, normal.xMax - normal.xMin - 0.5);
        EXPECT_GE(big.yMin, std::min(normal.yMin, rows.at(name) + 4) - 0.5);
    }
    const Bounds &b8 = firsts.at("640x960_8_big"), &n8 = firsts.at("640x960_8");
    EXPECT_GT(b8.xMax - b8.xMin, (n8.xMax - n8.xMin) * 1.1);
    EXPECT_GT(b8.yMax - b8.yMin, (n8.yMax - n8.yMin) * 1.1);
}

TEST_F(BattleTest, OnWideScreensTheFightSitsOverTheQuizAndOpponentsWalkInFromOffScreen) {
    struct Size {
        int w, h;
    } sizes[] = {{640, 960}, {1536, 2048}, {1920, 1080}, {2560, 1080}};
    for (const auto& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        start("right", false, {}, sz.w, sz.h);
        const double cw = app->platform().contentWidth();
        auto* hero = scene()->layer("layerRole");
        auto* opp = scene()->layer("layerOpponent");
        ASSERT_TRUE(hero && opp);
        // A new opponent stands beyond the right edge, its whole sprite out of sight.
        ASSERT_NE(scene()->opponent, nullptr);
        EXPECT_GE(opp->obj().x - 30, cw - 1);
        EXPECT_GE(opp->obj().x - opp->orgX, 150 - 1e-9);
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        // Hero and opponent face each other around the middle, where the quiz is centred.
        const double mid = (hero->obj().contentBounds().xMin + opp->obj().contentBounds().xMax) / 2;
        EXPECT_NEAR(mid, cw / 2, 0.15 * cw);
        EXPECT_LE(scene()->opponent->roleName.get()->contentBounds().xMax, cw);
        if (const char* shots = std::getenv("BM_BATTLE_SHOTS")) {
            EXPECT_TRUE(
                app->platform().screenshot(std::string(shots) + "/wide_" + std::to_string(sz.w) + ".png"));
        }
        TearDown();
    }
}

TEST_F(BattleTest, BubbleFollowUpsRunOnceThenTheBubbleGoesAndAReplacedBubbleDropsItsOwn) {
    start("", false, bossOnly("letter#1#8#question.boss_2"));
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
    int first = 0, second = 0;
    scene()->showTalk("hero", "一二三", std::nullopt, [&] { ++first; });
    scene()->showTalk("hero", "四五", std::nullopt, [&] { ++second; });
    ASSERT_TRUE(until([&] { return second > 0; }, 120));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(scene()->heroTalk, nullptr);
    ASSERT_NE(scene()->opponentTalk, nullptr); // the other speaker's bubble is not touched

    // Without a follow-up a bubble stays until replaced or cleared.
    scene()->showTalk("hero", "六");
    app->platform().step(120);
    EXPECT_NE(scene()->heroTalk, nullptr);
    EXPECT_EQ(second, 1);
    scene()->clearTalk();
    EXPECT_EQ(scene()->heroTalk, nullptr);
    EXPECT_EQ(scene()->opponentTalk, nullptr);

    // Nothing to say: the exchange still goes on.
    int empty = 0;
    scene()->showTalk("opponent", "", std::nullopt, [&] { ++empty; });
    EXPECT_EQ(empty, 1);
}

TEST_F(BattleTest, BrokenLevelDataNeverStopsTheBattle) {
    struct Case {
        const char* name;
        std::function<void(mgr_game::MgrGame&)> prepare;
        bool questionsPosed;
    };
    const Case cases[] = {
        {"a run past the last level", [](mgr_game::MgrGame& g) { g.getGlobalData().level = 99; }, true},
        {"no scene records", [](mgr_game::MgrGame& g) { g.battleSceneData.clear(); }, true},
        {"unknown roles",
         [](mgr_game::MgrGame& g) {
             g.levelData.at(0).soldiers = "nobody|";
             g.levelData.at(0).boss = "nobody";
         },
         true},
        {"an empty level table", [](mgr_game::MgrGame& g) { g.levelData.clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        start("right", false, c.prepare);
        ASSERT_TRUE(until([&] { return run().summary_correct + run().summary_incorrect > 0; }, 3000))
            << "stuck in state " << state();
        EXPECT_EQ(run().summary_correct > 0, c.questionsPosed);
        if (!c.questionsPosed) {
            // An opponent without animations strikes within a frame; the hero still falls in the end.
            ASSERT_TRUE(until([&] { return state() == HERO_DOWN; }, 3000)) << "stuck in state " << state();
            EXPECT_EQ(run().summary_incorrect, app->game().getInt("hero_hp"));
        }
    }
}

TEST_F(BattleTest, SettingsButtonSoundsAndOpensSettingsOnlyWhenReleasedOnIt) {
    start("");
    auto& composer = app->platform().composer();
    if (!composer.hasScene("pop_settings"))
        composer.registerScene("pop_settings", [] { return std::make_unique<Landing>(); });
    app->platform().step(5);
    EXPECT_GE(playedNamed("bg"), 1); // the battle music once the scene is in
    const int buttons = playedNamed("button");

    auto* settings = scene()->layer("btnSettings");
    ASSERT_NE(settings, nullptr);
    auto b = settings->obj().contentBounds();
    const double cx = (b.xMin + b.xMax) / 2, cy = (b.yMin + b.yMax) / 2;
    // Pressed, then released far from the button: nothing.
    app->platform().touch(cx, cy, gfx::TouchPhase::Began);
    app->platform().touch(cx + 150, cy + 300, gfx::TouchPhase::Ended);
    app->platform().step(2);
    EXPECT_EQ(composer.overlayName(), "");
    EXPECT_EQ(playedNamed("button"), buttons);

    app->platform().tap(cx, cy);
    app->platform().step(2);
    EXPECT_EQ(composer.overlayName(), "pop_settings");
    EXPECT_EQ(playedNamed("button"), buttons + 1);
}

TEST_F(BattleTest, TextsRenderedAheadChangeNoQuestionAndAreTakenWhenAsked) {
    // The next question is guessed from a copy of the generator: the same seed must ask the same
    // questions with the same options whether or not it is, and the options' characters must have
    // been rendered ahead when asked.
    struct Asked {
        std::string idiom;
        std::vector<std::string> options;
        std::vector<std::string> shown; // the cells' and the option buttons' characters (built ahead or not)
        bool operator==(const Asked&) const = default;
    };
    auto play = [&](bool ahead, int& takenAhead) {
        seed = 7;
        start("right");
        scene()->renderAhead = ahead;
        std::vector<Asked> asked;
        const std::size_t taken = gfx::Text::preparedTaken();
        bool wasAnswering = false;
        for (int f = 0; f < 5000 && scene(); ++f) {
            const bool answering = state() == ANSWERING;
            if (answering && !wasAnswering) {
                std::vector<std::string> shown;
                for (auto* c : gfx::live(scene()->letterObjs))
                    shown.push_back(c->letter);
                for (auto* o : gfx::live(scene()->optionObjs))
                    shown.push_back(o->character);
                asked.push_back(
                    {scene()->currentQuestion().idiom, scene()->currentQuestion().options, shown});
            }
            wasAnswering = answering;
            app->platform().step();
        }
        takenAhead = int(gfx::Text::preparedTaken() - taken);
        const auto idioms = run().idioms;
        app.reset();
        fs::remove_all(dir);
        return std::make_pair(asked, idioms);
    };
    int withAhead = 0, without = 0;
    const auto a = play(true, withAhead);
    const auto b = play(false, without);
    ASSERT_GE(a.first.size(), 3u); // the level's questions, up to its end
    EXPECT_TRUE(a.first == b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(without, 0);
    EXPECT_GE(withAhead, int(a.first.size()) * 4); // most characters of every question came ready
}

TEST_F(BattleTest, TwoPartSayingQuestionsAskWithTheSayingsRiddle) {
    start("", false, bossOnly("xhy_letter#1#9#"));
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
    ASSERT_EQ(scene()->optionObjs.size(), 9u);
    ASSERT_NE(scene()->opponentTalk, nullptr);
    const std::string said = scene()->opponentTalk->text;
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(said.find('['), std::string::npos) << said; // not a looked-up key
    EXPECT_EQ(run().idioms.back(), scene()->currentQuestion().idiom);
}

TEST_F(BattleTest, ALongLineOfEitherSpeakerStaysOnTheScreen) {
    start("", false, bossOnly("letter#1#8#question.boss_2"));
    ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
    const double w = app->platform().contentWidth();
    // The longest two-part saying the dictionary holds, said by both at once.
    const std::string longLine = "后脑勺挂笊篱（dlbo li捞取东西的用具。用金属丝、竹篾或柳条等编成。有长柄）";
    scene()->showTalk("opponent", longLine);
    scene()->showTalk("hero", longLine);
    ASSERT_TRUE(until(
        [&] {
            return scene()->heroTalk && scene()->opponentTalk && scene()->heroTalk->currentText == longLine &&
                   scene()->opponentTalk->currentText == longLine;
        },
        400));
    EXPECT_EQ(state(), ANSWERING);
    for (UiTalk* talk : {scene()->heroTalk.get(), scene()->opponentTalk.get()}) {
        Bounds b = talk->contentBounds();
        EXPECT_GE(b.xMin, 0);
        EXPECT_LE(b.xMax, w);
    }
    if (const char* shots = std::getenv("BM_BATTLE_SHOTS")) {
        EXPECT_TRUE(app->platform().screenshot(std::string(shots) + "/long_line.png"));
    }
    // A short line keeps to one line, as narrow as its text.
    scene()->showTalk("opponent", "此");
    app->platform().step(30);
    ASSERT_NE(scene()->opponentTalk, nullptr);
    Bounds s = scene()->opponentTalk->contentBounds();
    EXPECT_LT(s.xMax - s.xMin, 60);
}

TEST_F(BattleTest, TheAnswerCardFollowsItsSettingAfterAWrongPick) {
    struct Case {
        const char* setting;
        bool shown, holds;
    };
    for (const Case& c : {Case{"off", false, false}, Case{"brief", true, false}, Case{"hold", true, true}}) {
        SCOPED_TRACE(c.setting);
        console::Capture out;
        start("", true, bossOnly("letter#1#8#question.boss_2", 5));
        app->settings().set("learn.card", Value(c.setting));
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        const std::string idiom = scene()->currentQuestion().idiom;
        ASSERT_TRUE(tapOption(wrongOption()));
        ASSERT_TRUE(until([&] { return state() == OPPONENT_STRIKES; }, 5));
        EXPECT_EQ(scene()->card() != nullptr, c.shown);
        EXPECT_EQ(out.contains("card: " + idiom + " "), c.shown) << out.text();
        if (c.holds) {
            // The next question waits for a tap on the card; no answer time runs meanwhile.
            ASSERT_TRUE(until([&] { return state() == RESOLVE; }, 200));
            app->platform().step(600);
            EXPECT_EQ(state(), RESOLVE);
            auto b = scene()->card()->contentBounds();
            app->platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        }
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }, 200));
        EXPECT_EQ(scene()->card(), nullptr) << "the card goes with the next question";
        TearDown();
    }
}

TEST_F(BattleTest, WithReadAloudOnTheCardReadsItsIdiomAndStays) {
    for (bool voice : {false, true}) {
        SCOPED_TRACE(voice);
        start("", true, bossOnly("letter#1#8#question.boss_2", 5));
        app->settings().set("learn.card", Value("hold"));
        app->settings().set("learn.voice", Value(voice));
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        const std::string idiom = scene()->currentQuestion().idiom;
        ASSERT_TRUE(tapOption(wrongOption()));
        ASSERT_TRUE(until([&] { return scene()->card() != nullptr; }, 5));
        // Every askable idiom but a few with an unrecorded syllable is offered.
        EXPECT_EQ(scene()->cardVoice() != nullptr, voice && canReadAloud(*app, idiom));
        if (scene()->cardVoice()) {
            const std::size_t before = app->mixer().played().size();
            auto b = scene()->cardVoice()->contentBounds();
            app->platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
            app->platform().step(300);
            int syllables = 0;
            for (std::size_t i = before; i < app->mixer().played().size(); ++i)
                syllables += app->mixer().played()[i].channel == MgrAudio::kVoiceChannel;
            EXPECT_EQ(syllables, 4);
            EXPECT_NE(scene()->card(), nullptr) << "the tap reads aloud, it does not dismiss";
        }
        TearDown();
    }
}

TEST_F(BattleTest, TheCardExplainsAWrongPickByTheRuleThatOfferedIt) {
    seed = 7;
    start("", false, bossOnly("letter#1#8#question.boss_2", 50));
    // Distractors come from the meaning, sound and shape rules; a few questions show each.
    std::set<std::string> kinds;
    for (int q = 0; q < 12 && kinds.size() < 2; ++q) {
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        const auto right = answers().at(0);
        const auto picked = wrongOption();
        ASSERT_TRUE(tapOption(picked));
        ASSERT_TRUE(until([&] { return state() == OPPONENT_STRIKES; }, 5));
        const CardText t = scene()->cardText();
        EXPECT_EQ(t.idiom, scene()->currentQuestion().idiom);
        EXPECT_FALSE(t.reading.empty());
        EXPECT_FALSE(t.meaning.empty());
        for (const char* k : {"同音", "形近", "意近"})
            if (t.why.find(k) != std::string::npos) {
                kinds.insert(k);
                EXPECT_EQ(t.why.rfind(picked, 0), 0u) << t.why;
                EXPECT_NE(t.why.find(" 与 " + right), std::string::npos) << t.why;
            }
        run().hp = scene()->hero->hp = 50; // never fall
    }
    EXPECT_GE(kinds.size(), 2u);
}

TEST_F(BattleTest, TheLongerAnswerTimesStartOnceTheQuestionIsTypedOutAndNoLimitHidesTheBar) {
    struct Case {
        Value setting; // nil: unset
        double limit;  // ms; 0: none
        bool waitsForTyping;
    };
    for (const Case& c : {Case{Value(), 10000, false}, Case{Value(10), 10000, false},
                          Case{Value(20), 20000, true}, Case{Value("0"), 0, true}}) {
        SCOPED_TRACE(c.setting.toText());
        start("", false, bossOnly("letter#1#8#question.boss_2", 5));
        app->settings().set("learn.timer", c.setting);
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        const double entered = app->platform().getTimer();
        auto* bar = scene()->layer("layerTimeProgress");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->obj().isVisible, c.limit > 0);
        ASSERT_NE(scene()->opponentTalk, nullptr);
        ASSERT_TRUE(scene()->opponentTalk->isTyping()); // the question is still being typed
        ASSERT_TRUE(until([&] { return !scene()->opponentTalk || !scene()->opponentTalk->isTyping(); }, 600));
        const double typed = app->platform().getTimer();
        ASSERT_GT(typed - entered, 100);
        app->platform().step();
        const double began = c.waitsForTyping ? typed : entered;
        if (c.limit > 0) {
            EXPECT_NEAR(scene()->answerTimeBegin, began, 1000.0 / 60 + 1);
        }
        if (c.limit == 0) {
            // A minute later the question still waits, and is answered as ever.
            app->platform().step(3600);
            EXPECT_EQ(state(), ANSWERING);
            EXPECT_FALSE(bar->obj().isVisible);
            ASSERT_TRUE(tapOption(answers().at(0)));
            ASSERT_TRUE(until([&] { return state() == HERO_STRIKES; }, 5));
        } else {
            ASSERT_TRUE(until([&] { return app->platform().getTimer() - began >= c.limit - 100; }, 2000));
            EXPECT_EQ(state(), ANSWERING);
            ASSERT_TRUE(until([&] { return state() != ANSWERING; }, 20));
            EXPECT_EQ(state(), OPPONENT_STRIKES);
        }
        TearDown();
    }
}

TEST_F(BattleTest, WithReviewOnAMissedIdiomIsAskedAgainOnAFixedSeed) {
    // Every answer wrong until the first review question comes, then right: the missed idiom comes
    // back marked "review" in the trace, and its box climbs.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        seed = 11;
        console::Capture out;
        start("", true, bossOnly("letter#1#8#question.boss_2", 500));
        app->settings().set("learn.review", Value(on));
        std::vector<std::string> missed;
        bool reviewed = false;
        for (int q = 0; q < 40 && !reviewed; ++q) {
            ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
            const auto& now = scene()->currentQuestion();
            if (now.review) {
                EXPECT_NE(std::find(missed.begin(), missed.end(), now.idiom), missed.end()) << now.idiom;
                ASSERT_TRUE(tapOption(answers().at(0)));
                reviewed = true;
                ASSERT_TRUE(until([&] { return state() == HERO_STRIKES; }, 5));
                EXPECT_EQ(LearnStore(app->settings()).history(now.idiom)->box, 1);
                EXPECT_NE(out.text().find("battle: question " + now.idiom),
                          out.text().rfind("battle: question " + now.idiom));
            } else {
                missed.push_back(now.idiom);
                ASSERT_TRUE(tapOption(wrongOption()));
                ASSERT_TRUE(until([&] { return state() == OPPONENT_STRIKES; }, 5));
            }
            run().hp = scene()->hero->hp = 50; // never fall
        }
        EXPECT_EQ(reviewed, on);
        EXPECT_EQ(out.contains(" review\n"), on) << out.text();
        EXPECT_FALSE(LearnStore(app->settings()).reviewList().empty()); // kept either way
        TearDown();
    }
}

TEST_F(BattleTest, ColourBlindMarksARightCharacterWithATickAndTheCardWithAShape) {
    auto marked = [](ObjLetter* c, const char* id) {
        auto* m = c->tui()->tui_all(id);
        return m && m->isVisible;
    };
    std::map<std::pair<bool, bool>, int> pieces; // of the card, by setting and answer
    for (bool on : {false, true})
        for (bool right : {true, false}) {
            SCOPED_TRACE(std::string(on ? "on " : "off ") + (right ? "right" : "wrong"));
            start("", false, bossOnly("letter#2#8#question.boss_2", 5));
            app->settings().set("learn.colourblind", Value(on));
            ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
            const auto want = answers();
            ASSERT_TRUE(tapOption(want[0]));
            ASSERT_TRUE(tapOption(right ? want[1] : wrongOption()));
            ASSERT_TRUE(until([&] { return state() == (right ? HERO_STRIKES : OPPONENT_STRIKES); }, 5));
            std::vector<bool> ticks, crosses;
            for (auto* c : gfx::live(scene()->letterObjs))
                if (c->isBlank)
                    ticks.push_back(marked(c, "sprRight")), crosses.push_back(marked(c, "sprWrong"));
            EXPECT_EQ(ticks, (std::vector<bool>{on, on && right}));
            EXPECT_EQ(crosses, (std::vector<bool>{false, !right}));
            // The card: the marks add two underlines and one picture to its pieces.
            auto* card = dynamic_cast<gfx::Group*>(scene()->card());
            ASSERT_NE(card, nullptr);
            pieces[std::pair(on, right)] = card->numChildren();
            if (on) {
                EXPECT_EQ(pieces[std::pair(true, right)], pieces[std::pair(false, right)] + 3);
            }
            TearDown();
        }
}

TEST_F(BattleTest, TheCardGivesTheEnglishGlossOnlyWhenTheLanguageIsNotChinese) {
    for (const char* lang : {"zh", "en"}) {
        SCOPED_TRACE(lang);
        seed = 7;
        start("", false, bossOnly("letter#1#8#question.boss_2", 50));
        app->lang().language = lang;
        // The first idiom with a gloss in the dictionary.
        std::string gloss;
        for (int q = 0; q < 20 && gloss.empty(); ++q) {
            ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
            const std::string idiom = scene()->currentQuestion().idiom;
            ASSERT_TRUE(tapOption(answers().at(0)));
            ASSERT_TRUE(until([&] { return state() == HERO_STRIKES; }, 5));
            const CardText t = scene()->cardText();
            EXPECT_FALSE(t.meaning.empty());
            if (std::string(lang) == "zh") {
                EXPECT_EQ(t.gloss, "");
                if (!app->game().db->englishGloss(idiom).empty()) gloss = "(not shown)";
            } else {
                gloss = t.gloss;
                EXPECT_EQ(gloss, app->game().db->englishGloss(idiom));
            }
        }
        EXPECT_FALSE(gloss.empty()) << "no idiom with a gloss came up";
        TearDown();
    }
}

TEST_F(BattleTest, ALongMeaningKeepsToTwoLinesOfTheCardWithAnEllipsis) {
    // 百家争鸣 has the longest meaning of the askable idioms; the review list brings it back.
    seed = 3;
    start("", false, bossOnly("letter#1#8#question.boss_2", 500));
    app->settings().set("learn.review", Value(true));
    LearnStore(app->settings()).recordAnswer("百家争鸣", false);
    LearnStore(app->settings()).recordAnswer("一心一意", true); // due now
    bool seen = false;
    for (int q = 0; q < 40 && !seen; ++q) {
        ASSERT_TRUE(until([&] { return state() == ANSWERING; }));
        seen = scene()->currentQuestion().idiom == "百家争鸣";
        ASSERT_TRUE(tapOption(answers().at(0)));
        ASSERT_TRUE(until([&] { return state() == HERO_STRIKES; }, 5));
        run().hp = scene()->hero->hp = 50;
    }
    ASSERT_TRUE(seen);
    const std::string meaning = scene()->cardText().meaning;
    auto* card = dynamic_cast<gfx::Group*>(scene()->card());
    ASSERT_NE(card, nullptr);
    const gfx::Text* shown = nullptr;
    for (int i = 0; i < card->numChildren(); ++i)
        if (auto* t = dynamic_cast<gfx::Text*>(card->child(i)); t && t->text().size() > 30) shown = t;
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->text().ends_with("…")) << shown->text();
    const std::string head = shown->text().substr(0, shown->text().size() - std::string("…").size());
    EXPECT_EQ(meaning.rfind(head, 0), 0u) << "a head of the meaning";
    EXPECT_GT(head.size(), meaning.size() / 3);
    EXPECT_LE(shown->measuredHeight(), shown->fixedHeight());
}
