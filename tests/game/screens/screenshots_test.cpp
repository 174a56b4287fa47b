// Each screen of the menus in the state a player meets it, written as a PNG at three device sizes
// into <build>/screens/ to be looked at: the main menu with its countdown, the policy and settings
// pop-ups, the energy box, the defeat pop-up with its summary, the achievements list and a banner,
// and the idiom book with a search and a card.
#include "src/common/widgets/ui_customlist.h"
#include "src/game/data/learn_store.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/mgr_game_questions.h"
#include "src/game/screens/obj_achievement_tip.h"
#include "src/game/screens/scn_achievement.h"
#include "src/game/screens/scn_idiombook.h"
#include "tests/game/screens/screens_fixture.h"

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

struct ScreenshotTest : ScreensTest {
    std::string tag;
    void start(int w, int h, const std::string& scene, const std::function<void(App&)>& prepare) {
        fresh();
        CliArgs a;
        a.deviceWidth = w;
        a.deviceHeight = h;
        tag = "_" + std::to_string(w) + "x" + std::to_string(h);
        launch(
            scene,
            [&](App& app) {
                app.ads().inited = true;
                app.settings().set("policy.accept", Value(true));
                app.settings().set("ad_rewarded", Value(true));
                app.game().set("energy", 3);
                app.game().set("energy_last", static_cast<double>(app.wallSeconds() - 100));
                if (prepare) prepare(app);
            },
            a);
    }
    void shot(const std::string& name) {
        const auto out = std::filesystem::path(BM_TEST_BINARY_DIR) / "screens";
        std::filesystem::create_directories(out);
        EXPECT_TRUE(platform().screenshot((out / (name + tag + ".png")).string())) << name;
    }
    /// Every visible element of the screen on top lies inside the content area.
    void onScreen() {
        const double w = app->content().width, h = app->content().height;
        topTree()->tui_all_type("button", [&](TuiElement& b) {
            if (!visible(b.id)) return;
            auto r = b.obj().contentBounds();
            EXPECT_TRUE(r.xMin >= -1 && r.yMin >= -1 && r.xMax <= w + 1 && r.yMax <= h + 1) << b.id << tag;
        });
    }
};

} // namespace

TEST_F(ScreenshotTest, MenusAtThreeDeviceSizes) {
    const std::pair<int, int> sizes[] = {{640, 960}, {1080, 1920}, {1536, 2048}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(w);
        start(w, h, "scn_mainmenu", {});
        ASSERT_TRUE(reach("scn_mainmenu"));
        stepMs(2500); // the title has played and the bubble holds an idiom
        onScreen();
        shot("mainmenu");

        ASSERT_TRUE(tap("btnSettings"));
        ASSERT_TRUE(reach("pop_settings"));
        onScreen();
        shot("settings");
        ASSERT_TRUE(tap("btnClose"));
        ASSERT_TRUE(reach("scn_mainmenu"));

        ASSERT_TRUE(tap("btnPolicy"));
        ASSERT_TRUE(reach("pop_policy"));
        onScreen();
        shot("policy");
        ASSERT_TRUE(tap("btnYes"));
        ASSERT_TRUE(reach("scn_mainmenu"));

        game().set("energy", 0);
        step(2);
        ASSERT_TRUE(tap("btnStart"));
        ASSERT_TRUE(reach("msgbox"));
        stepMs(400);
        onScreen();
        shot("energybox");
        ASSERT_TRUE(tapBox("btnCancel"));

        // A banner at rest over the main menu.
        game().achieve("level_3", 1);
        stepMs(600);
        shot("banner");

        // The list with one achievement under way and two done (stored, as a later launch reads
        // them: no banner), once the banner above has gone.
        stepMs(AchievementTip::kTotalMs);
        game().set("achievement", "soldier_10:7|level_1:1|level_2:1|level_3:1");
        game().initAchievement();
        composer().gotoScene(ScnAchievement::kName);
        ASSERT_TRUE(reach(ScnAchievement::kName));
        stepMs(1500);
        onScreen();
        shot("achievements");

        // The defeat pop-up over a battle lost on its first question.
        start(w, h, "scn_game", [](App& app) {
            auto& g = app.game();
            g.clearGlobalData();
            auto& run = g.getGlobalData();
            run.hp = 1;
            run.summary_soldier_killed = 6;
            run.summary_boss_killed = 2;
            run.summary_correct = 11;
            run.summary_incorrect = 4;
            run.idioms = {"一马当先", "画蛇添足", "守株待兔", "对牛弹琴", "亡羊补牢", "井底之蛙", "画龙点睛",
                          "胸有成竹", "半途而废", "刻舟求剑", "杯弓蛇影", "狐假虎威", "掩耳盗铃", "拔苗助长"};
        });
        ASSERT_TRUE(until([&] { return settledOn("pop_defeat"); }, 3000));
        stepMs(500);
        onScreen();
        shot("defeat");
    }
}

TEST_F(ScreenshotTest, IdiomBookWithThirtyIdiomsASearchAndACard) {
    const std::pair<int, int> sizes[] = {{640, 960}, {1536, 2048}, {1080, 1920}, {1920, 1080}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(w);
        start(w, h, ScnIdiombook::kName, [](App& app) {
            // 29 idioms, then one that ends a two-part saying: the card shows it.
            auto st = app.game().db->db().prepare(
                "SELECT word FROM idiom WHERE well = 1 AND length(word) = 4 ORDER BY rowid LIMIT 29");
            LearnStore store(app.settings());
            for (int i = 0; st.step() == dict::kRow; ++i) {
                store.recordAnswer(st.text(0), i % 3 != 0);
                if (i % 4 == 0) store.recordAnswer(st.text(0), true);
            }
            auto xhy = app.game().db->db().prepare(
                "SELECT idiom.word FROM xiehouyu JOIN idiom ON idiom.word = xiehouyu.answer WHERE idiom.well "
                "= 1 "
                "AND length(idiom.word) = 4 AND idiom.rowid > 200 ORDER BY xiehouyu.rowid LIMIT 1");
            if (xhy.step() == dict::kRow) store.recordAnswer(xhy.text(0), false);
            app.settings().set("learn.voice", Value(true));
        });
        ASSERT_TRUE(reach(ScnIdiombook::kName));
        stepMs(600);
        onScreen();
        shot("idiombook");

        ASSERT_TRUE(tap("txtSearch"));
        step(2);
        for (const char* key : {"key_b", "key_z"}) {
            ASSERT_TRUE(tap(key));
            step(2);
        }
        stepMs(300);
        onScreen();
        shot("idiombook_search");
        ASSERT_TRUE(tap("btnKeyClear"));
        step(2);
        ASSERT_TRUE(tap("btnKeyDone"));
        step(2);

        auto* scene = dynamic_cast<ScnIdiombook*>(composer().getScene(ScnIdiombook::kName));
        ASSERT_NE(scene, nullptr);
        scene->openCard(0);
        step(2);
        onScreen();
        shot("idiombook_card");
    }
}
