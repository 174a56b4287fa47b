#include "src/game/battle/scn_game.h"
#include "src/common/resources/mgr_res.h"
#include "src/game/screens/scn_idiombook.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/app/platform.h"
#include "platform/core/random.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/common/widgets/ui_talk.h"
#include "src/game/battle/obj_battle_scene.h"
#include "src/game/battle/obj_letter.h"
#include "src/game/battle/obj_option.h"
#include "src/game/battle/obj_role.h"
#include "src/game/battle/ui_progressbar.h"
#include "src/game/data/cst.h"
#include "src/game/data/learn_store.h"
#include "src/game/data/statemachine.h"
#include "src/game/startup/app.h"
#include "src/game/startup/autoplay.h"

namespace bm::game {
namespace {

constexpr double kOpponentStart = 150; // units between the hero's meeting point and a new opponent
constexpr double kLayoutWidth = 320;   // the screen width the battle layout is drawn for
constexpr double kOffScreen = 30;      // how far past the right edge a new opponent starts, at least
constexpr double kPlateMargin = 4;     // between a name plate and the screen's edge
constexpr double kWalkPerFrame = 0.9;
constexpr double kCellGap = 8;
constexpr double kOptionGapX = 6, kOptionGapY = 3;
constexpr double kOptionMargin = 6, kOptionGapMin = 2; // narrow screens: see layoutOptions
constexpr double kTalkY = -60;
constexpr double kTalkMsPerChar = 70;
constexpr const char* kCardFont = "res/font/IPix.ttf";
constexpr const char* kTalkFont = kCardFont; // the bubbles' (queueGlyphs takes both as one)
constexpr int kTalkFontSize = 12;
constexpr double kCardTop = -30;                 // under the idiom row, where the options stood
constexpr double kCardWidth = 280, kCardPad = 8; // at most; narrower screens keep a margin
constexpr double kCardVoiceScale = 0.75;         // the read-aloud button, 24 units across
const Color kCardInk{0.35, 0.16, 0.07, 1};
const Color kCardRight{0.1, 0.5, 0.15, 1};
const Color kCardWhy{0.8, 0.1, 0.1, 1};
constexpr const char* kRightMark = "images/spr_right.png";
constexpr const char* kWrongMark = "images/spr_wrong.png";
// Big text: options up to 28/24 of their size where there is room, cell characters 26 -> 28 (the
// cell keeps its size).
constexpr double kBigOptionText = 28.0 / 24, kBigCellText = 28.0 / 26;
constexpr double kQuizGap = 4; // between the idiom row and the options' top row

// The options of a card line (its colour aside).
gfx::Text::Options cardTextOptions(App& app, const std::string& s, int size, double wrap) {
    gfx::Text::Options o;
    o.text = s;
    o.font = app.fonts().load(app.resourcePath(kCardFont), size);
    o.wrapWidth = wrap;
    o.align = gfx::TextAlign::Center;
    return o;
}

double cardInnerWidth(App& app) {
    return std::min(kCardWidth, app.platform().contentWidth() - 2 * kOptionMargin) - 2 * kCardPad;
}

// The first n characters and an ellipsis.
std::string cardHead(const std::vector<std::string>& chars, std::size_t n) {
    std::string h;
    for (std::size_t i = 0; i < n; ++i)
        h += chars[i];
    return h + "…";
}

std::vector<std::string> splitAt(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

} // namespace

double answerTimeSetting(double seconds) {
    if (seconds == 0) return 0;
    if (seconds == 20) return 2 * cst::ANSWER_TIMELEFT;
    return cst::ANSWER_TIMELEFT; // 10, unset or anything else
}

CardMode cardMode(const std::string& setting) {
    if (setting == "off") return CardMode::Off;
    if (setting == "hold") return CardMode::Hold;
    return CardMode::Brief; // also when unset or unknown: the default
}

const char* battleStateName(int state) {
    static const char* const names[] = {"WALK_START",   "WALKING",          "MEET",    "GREETING",
                                        "ASK",          "ANSWERING",        "TIME_UP", "CHECK",
                                        "HERO_STRIKES", "OPPONENT_STRIKES", "RESOLVE", "OPPONENT_DOWN",
                                        "HERO_DOWN"};
    return state >= 0 && state <= HERO_DOWN ? names[state] : "?";
}

std::vector<GridPos> optionArrangement(int count, bool vertical) {
    std::vector<GridPos> out;
    auto row = [&](int k, double r) {
        for (int j = 1; j <= k; ++j)
            out.push_back({j - (k + 1) / 2.0, r});
    };
    if (vertical) {
        if (count >= 1 && count <= 5) {
            for (int j = 1; j <= count; ++j)
                out.push_back({0, j - (count + 1) / 2.0});
            return out;
        }
        if (count == 6) {
            for (double r : {-1.0, 0.0, 1.0}) {
                out.push_back({-0.5, r});
                out.push_back({0.5, r});
            }
            return out;
        }
    }
    switch (count) {
    case 1:
    case 2:
    case 3:
    case 4:
        row(count, 0);
        break;
    case 5:
        row(3, -0.5), row(2, 0.5);
        break;
    case 6:
        row(3, -0.5), row(3, 0.5);
        break;
    case 7:
        row(4, -0.5), row(3, 0.5);
        break;
    case 8:
        row(4, -0.5), row(4, 0.5);
        break;
    case 9:
        row(3, -1), row(3, 0), row(3, 1);
        break;
    case 10:
        row(5, -0.5), row(5, 0.5);
        break;
    case 11:
        row(6, -0.5), row(5, 0.5);
        break;
    case 12:
        row(4, -1), row(4, 0), row(4, 1);
        break;
    default:
        break;
    }
    return out;
}

// Pieces of a question built while the battle waited for it, each with the character it shows.
struct ScnGame::BuiltAhead {
    double cellScale = 1;
    std::vector<std::string> cellChars, optionChars; // still to build, in order
    std::vector<std::pair<std::string, std::unique_ptr<ObjLetter>>> cells;
    std::vector<std::pair<std::string, std::unique_ptr<ObjOption>>> options;
    ~BuiltAhead() {
        for (auto& [ch, c] : cells)
            if (c) c->clear();
        for (auto& [ch, o] : options)
            if (o) o->clear();
    }
    template <class T>
    static std::unique_ptr<T> take(std::vector<std::pair<std::string, std::unique_ptr<T>>>& pool,
                                   const std::string& ch) {
        for (auto& [c, o] : pool)
            if (o && c == ch) return std::move(o);
        return nullptr;
    }
};

ScnGame::ScnGame(App& app) : app_(app) {}

ScnGame::~ScnGame() {
    // A scene dropped without destroy (the program ending) must not leave its task running.
    if (svrTimeTask) {
        svrTimeTask->close();
        svrTimeTask->remove();
    }
    // Follow-ups are guarded by the layout's handle: it must not outlive the scene.
    if (auto* r = root()) r->tui_removeSelf();
}

TuiElement* ScnGame::root() const {
    return tui::element(root_.get());
}

TuiElement* ScnGame::layer(const std::string& id) const {
    auto* r = root();
    return r ? tui::element(r->tui_all(id)) : nullptr;
}

void ScnGame::create(app::SceneEvent& e) {
    auto& game = app_.game();
    // Read while the hero walks to the first question, off this thread (started in the transit
    // already unless the battle was entered straight).
    if (game.db) game.db->prefetchQuestionData();
    // 1. The layout, with the scene's touch handler.
    auto tree = app_.tui().loadtui("scn_game.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (!tree) {
        app_.log().debug("scn_game: the battle layout cannot be built");
        return;
    }
    root_ = &tui::insert(*e.view, std::move(tree))->obj();
    // The layout places the fight for a 320-wide screen; on a wider one it moves to the middle,
    // over the quiz, which is centred.
    const double shift = std::max(0.0, (app_.platform().contentWidth() - kLayoutWidth) / 2);
    for (const char* id : {"layerRole", "layerOpponent"})
        if (auto* l = layer(id)) {
            l->obj().x += shift;
            l->orgX += shift;
        }
    if (auto* l = layer("layerOpponent")) opponentLayoutX_ = l->obj().x;

    // 2. The level fields of the run record. Entered without a run in progress (a hero without
    // hit points, as when started straight at this scene), a new run begins.
    if (game.getGlobalData().hp <= 0) {
        app_.log().debug("scn_game: no run in progress, starting one");
        game.clearGlobalData();
    }
    game.updateGlobalData();
    auto& g = game.getGlobalData();

    // 3. The background.
    if (auto bg = ObjBattleScene::create(app_, g.scene)) {
        bg->x = 0;
        bg->y = 0;
        if (auto* l = layer("layerBG"); l && dynamic_cast<gfx::Group*>(&l->obj()))
            battlescene = static_cast<gfx::Group&>(l->obj()).insert(std::move(bg));
    } else {
        app_.log().debug("scn_game: no background for scene", g.scene);
    }

    // 4. The hero: no name plate, the run's hit points.
    if (auto* l = layer("layerRole"); l && dynamic_cast<gfx::Group*>(&l->obj())) {
        auto h = ObjRole::create(app_, &app_.tui(), game.getString("hero_role"), std::nullopt, g.hp);
        h->attackSound = "slash";
        hero = static_cast<gfx::Group&>(l->obj()).insert(std::move(h));
        hero->stand();
    }

    // 5. The first opponent.
    createOpponent();

    // 6-8. The machine, stepped once per frame, starting to walk.
    answerTimeBegin = 0;
    gamestate =
        std::make_unique<statemachine::StateMachine>([this](const statemachine::Event& ev) { onState(ev); });
    if (onCreated) onCreated(*this); // the App attaches its drivers
    Task t;
    t.name = "scn_game";
    t.spendTime = 1;
    t.loop = -1;
    t.onEnded = [this](TaskEngine&) {
        if (gamestate) gamestate->enterFrame();
    };
    svrTimeTask = app_.te().addTask(std::move(t));
    gamestate->switchState(WALK_START);

    // 9. The timer bar, full and hidden.
    pbTime = UiProgressBar::create(layer("layerTimeProgress"));
    pbTime->urgencyColours = true;
    pbTime->setProgress(100, 100);
    if (auto* l = layer("layerTimeProgress")) l->obj().isVisible = false;
}

void ScnGame::show(app::SceneEvent& e) {
    if (e.phase == app::ScenePhase::Did) app_.game().audio("bg");
}

void ScnGame::attachDriver(std::unique_ptr<BattleDriver> driver) {
    driver_ = std::move(driver);
}

void ScnGame::destroy(app::SceneEvent&) {
    gfx::Texture::dropPrefetched(); // a boss's pictures decoded for a battle that ended first
    built_.reset();
    clearLetterObj();
    askHeld_ = waitingAsk_ = false;
    clearOptionObj();
    clearTalk();
    if (hero) {
        hero->clear();
        hero->removeSelf();
        hero = nullptr;
    }
    clearOpponent();
    lastOpponentSprite_.reset();
    app_.fonts().forgetPrepared(kLineSet);
    if (svrTimeTask) {
        svrTimeTask->close();
        svrTimeTask->remove();
        svrTimeTask.reset();
    }
    driver_.reset();
    if (battlescene) battlescene->clear();
    battlescene = nullptr;
    if (auto* r = root()) r->tui_removeSelf();
    root_ = nullptr;
    pbTime.reset();
}

// ---------------------------------------------------------------- opponents

void ScnGame::clearOpponent() {
    if (!opponent) return;
    if (auto* s = opponent->getRoleSprite()) lastOpponentSprite_ = s->data();
    opponent->clear();
    opponent->removeSelf();
    opponent = nullptr;
}

OpponentData ScnGame::getNextOpponent() {
    auto& g = app_.game().getGlobalData();
    const auto& lv = g.levelData;
    OpponentData d;
    if (g.finished - g.process >= 1) {
        if (!g.soldiers.empty())
            d.role = g.soldiers[static_cast<std::size_t>(
                app_.random().integer(0, static_cast<long long>(g.soldiers.size()) - 1))];
        else
            app_.log().debug("scn_game: the level names no soldiers", g.level);
        d.name = app_.lang().getString(Value("soldier.name"));
        d.hp = lv.soldier_hp;
        d.questionList = mgr_game::splitList(lv.soldier_question);
        d.talk = lv.soldier_talk;
        d.isBoss = false;
    } else {
        d.role = lv.boss;
        d.name = lv.boss_name;
        d.hp = lv.boss_hp;
        d.questionList = mgr_game::splitList(lv.boss_question);
        d.talk = lv.boss_talk;
        d.isBoss = true;
    }
    return d;
}

void ScnGame::createOpponent() {
    clearOpponent();
    opponentData = getNextOpponent();
    double walked = walkedDistance();
    // 150 units away, or further where the screen is wider, so that it walks in from off screen.
    opponentData.position =
        walked + std::max(kOpponentStart, app_.platform().contentWidth() - opponentLayoutX_ + kOffScreen);
    auto* l = layer("layerOpponent");
    if (!l || !dynamic_cast<gfx::Group*>(&l->obj())) return;
    auto o = ObjRole::create(app_, &app_.tui(), opponentData.role, opponentData.name, opponentData.hp);
    opponent = static_cast<gfx::Group&>(l->obj()).insert(std::move(o));
    l->obj().x = opponentLayoutX_ + opponentData.position - walked;
    // Opponents come from the right and face the hero.
    if (auto* s = opponent->getRoleSprite()) s->xScale = -std::abs(s->xScale);
    opponent->stand();
    lastOpponentSprite_.reset();
    greeting_ = say(opponentData.talk); // made ahead from the next frame on
}

void ScnGame::prepareTalk(const std::string& line, int set, bool kept) {
    // As a bubble's text on one line measures and reveals it (showTalk): a line too long for that
    // is wrapped at a width only known when it shows, and rendered then.
    if (!line.empty()) gfx::Text::prepare(cardTextOptions(app_, line, kTalkFontSize, 0), set, {true, kept});
}

double ScnGame::walkedDistance() const {
    return battlescene ? battlescene->distance : distance_;
}

void ScnGame::placeOpponentLayer() {
    auto* l = layer("layerOpponent");
    if (!l) return;
    double walked = walkedDistance();
    l->obj().x = std::max(opponentLayoutX_, opponentLayoutX_ + opponentData.position - walked);
    keepNamePlateOnScreen();
}

void ScnGame::keepNamePlateOnScreen() {
    if (!opponent) return;
    auto* plate = opponent->roleName.get();
    if (!plate || !plate->parent()) return;
    // Only once the opponent stands on the screen: walking in, its plate comes in with it.
    const double cw = app_.platform().contentWidth();
    if (opponent->parent()->localToContent({opponent->x, opponent->y}).x >= cw) return;
    plate->x = ObjRole::kNameX;
    const double over = plate->contentBounds().xMax - (cw - kPlateMargin);
    if (over > 0) plate->x -= over;
}

// ---------------------------------------------------------------- state machine

std::function<void()> ScnGame::guarded(std::function<void()> fn) const {
    // The layout goes with destroy, so a follow-up that outlasts it finds its handle expired.
    return [root = root_, fn = std::move(fn)] {
        if (root && fn) fn();
    };
}

void ScnGame::onState(const statemachine::Event& e) {
    switch (e.phase) {
    case statemachine::Phase::Leave:
        if (e.prevState == ANSWERING)
            if (auto* l = layer("layerTimeProgress")) l->obj().isVisible = false;
        break;
    case statemachine::Phase::Change:
        if (onStateChanged) onStateChanged(e.prevState, e.curState);
        enterState(e.curState);
        break;
    case statemachine::Phase::Update:
        updateState(e.curState);
        prepareAhead();
        if (onFrame) onFrame();
        break;
    }
}

void ScnGame::strike(bool heroStrikes) {
    // The blow lands as the attack starts. It is dealt before the attack begins: an attack
    // without an animation ends at once, and the resolution must see the blow. The roles are read
    // when each step runs, not when the strike is ordered.
    auto attacker = [this, heroStrikes] { return (heroStrikes ? hero : opponent).get(); };
    auto blow = [this, heroStrikes, attacker] {
        if (ObjRole* target = (heroStrikes ? opponent : hero).get()) {
            target->hurt();
            if (!heroStrikes) app_.game().getGlobalData().hp = target->hp;
        }
        showTalk("hero", sayRandom(heroStrikes ? kHeroRight : kHeroWrong));
        if (ObjRole* a = attacker())
            a->attack(guarded([this] { gamestate->switchState(RESOLVE); }));
        else
            gamestate->switchState(RESOLVE);
    };
    if (ObjRole* a = attacker())
        a->preAttack(guarded(blow));
    else
        blow();
}

void ScnGame::enterState(int state) {
    auto& g = app_.game().getGlobalData();
    auto* sm = gamestate.get();
    auto setErase = [this](bool on) {
        if (auto* b = layer("btnErase")) b->obj().isVisible = on;
    };
    switch (state) {
    case WALK_START:
        if (hero) hero->move();
        sm->switchState(WALKING);
        setErase(false);
        break;
    case WALKING:
        break;
    case MEET:
        if (hero) hero->stand();
        if (opponent) opponent->stand();
        sm->switchState(GREETING);
        break;
    case GREETING:
        greet();
        break;
    case ASK:
        if (hero) hero->stand();
        if (opponent) opponent->stand();
        showQuestion();
        sm->switchState(ANSWERING);
        break;
    case ANSWERING:
        startAnswerTime();
        break;
    case TIME_UP:
        clearOptionObj();
        setErase(false); // with the options gone there is nothing left to erase
        finishQuestion(true, false);
        sm->switchState(OPPONENT_STRIKES);
        break;
    case CHECK:
        judge();
        break;
    case HERO_STRIKES:
        g.summary_correct += 1;
        strike(true);
        break;
    case OPPONENT_STRIKES:
        g.summary_incorrect += 1;
        strike(false);
        break;
    case RESOLVE:
        resolve();
        break;
    case OPPONENT_DOWN:
        opponentDown();
        break;
    case HERO_DOWN:
        heroDown();
        break;
    default:
        break;
    }
}

void ScnGame::greet() {
    clearTalk();
    clearLetterObj(); // after a revival the last question's cells go with the new greeting
    showTalk("opponent", say(opponentData.talk), std::nullopt, [this] {
        showTalk("hero", sayRandom(kHeroBegin), std::nullopt, [this] { gamestate->switchState(ASK); });
    });
}

void ScnGame::startAnswerTime() {
    // Unset is the default of 10 s, not the 0 of no limit. A question that poses nothing keeps
    // the 10 s: without a limit it would never run out and the battle would stand still.
    answerTime_ = app_.settings().get("learn.timer").isNil() || question_.idiom.empty()
                      ? cst::ANSWER_TIMELEFT
                      : answerTimeSetting(app_.settings().getInt("learn.timer"));
    // Without a limit there is no bar; the longer limit waits for the question to be read.
    if (auto* l = layer("layerTimeProgress")) l->obj().isVisible = answerTime_ > 0;
    timerRunning_ = answerTime_ == cst::ANSWER_TIMELEFT;
    answerTimeBegin = app_.platform().getTimer();
    if (!timerRunning_ && pbTime) pbTime->setProgress(100, 100); // full while the question types
}

void ScnGame::judge() {
    bool right = checkOption();
    if (app_.settings().getBool("learn.colourblind"))
        for (auto* c : gfx::live(letterObjs))
            if (c->isBlank && c->check()) c->setRight();
    finishQuestion(false, right);
    gamestate->switchState(right ? HERO_STRIKES : OPPONENT_STRIKES);
}

void ScnGame::resolve() {
    auto* sm = gamestate.get();
    if (!opponent || opponent->hp <= 0) {
        clearOpponentTalk(); // a falling opponent asks nothing more
        if (hero) hero->stand();
        if (opponent)
            opponent->die(guarded([this] { gamestate->switchState(OPPONENT_DOWN); }));
        else
            sm->switchState(OPPONENT_DOWN);
    } else if (!hero || hero->hp <= 0) {
        opponent->stand();
        if (hero)
            hero->die(guarded([this] { gamestate->switchState(HERO_DOWN); }));
        else
            sm->switchState(HERO_DOWN);
    } else if (askHeld_) {
        waitingAsk_ = true; // the tap on the held card asks
    } else {
        sm->switchState(ASK);
    }
}

void ScnGame::opponentDown() {
    auto& g = app_.game().getGlobalData();
    nextOpponentDue_ = true; // made ahead on the next frame
    clearLetterObj();
    if (opponentData.isBoss)
        g.summary_boss_killed += 1;
    else
        g.summary_soldier_killed += 1;
    clearTalk();
    showTalk("hero", sayRandom(kHeroVictory), std::nullopt, [this] {
        clearOpponent();
        if (app_.game().levelUpGlobalData()) {
            app_.platform().composer().gotoScene("scn_level_transit", app::Effect::Zoom, 300);
        } else {
            createOpponent();
            gamestate->switchState(WALK_START);
        }
    });
}

void ScnGame::heroDown() {
    clearTalk();
    showTalk("opponent", sayRandom(kOpponentVictory));
    auto& composer = app_.platform().composer();
    if (composer.hasScene("pop_defeat")) {
        app::OverlayOptions o;
        o.isModal = true;
        o.effect = app::Effect::Zoom;
        o.time = 300;
        composer.showOverlay("pop_defeat", std::move(o));
    } else {
        app_.log().debug("scn_game: the hero fell; no defeat pop-up to open");
    }
}

void ScnGame::updateState(int state) {
    switch (state) {
    case WALKING: {
        // Without a background the hero still walks: the distance is kept here.
        distance_ = walkedDistance() + kWalkPerFrame;
        if (battlescene) battlescene->setDistance(distance_);
        placeOpponentLayer();
        auto* l = layer("layerOpponent");
        if (!l || l->obj().x <= opponentLayoutX_) gamestate->nextSwitchState(MEET);
        break;
    }
    case ANSWERING: {
        if (!timerRunning_) {
            if (opponentTalk && opponentTalk->isTyping()) break;
            answerTimeBegin = app_.platform().getTimer();
            timerRunning_ = true;
        }
        if (answerTime_ <= 0) break; // no limit
        double remaining = answerTime_ - (app_.platform().getTimer() - answerTimeBegin);
        if (pbTime) pbTime->setProgress(std::max(0.0, remaining), answerTime_);
        if (remaining <= 0) gamestate->switchState(TIME_UP);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- questions

void ScnGame::showQuestion() {
    auto& game = app_.game();
    auto& g = game.getGlobalData();

    // 1. An entry of the opponent's list.
    const std::string raw = drawEntry();
    if (opponentData.questionList.empty())
        app_.log().debug("scn_game: the opponent has no questions", opponentData.role);
    currentQuestionData = splitAt(raw, '#');
    entry_ = game.parseQuestion(raw);

    // 2. The previous question goes.
    clearLetterObj();
    clearOptionObj();
    optionCount = 0;
    maxOptionCount = 0;
    question_ = QuestionReport{};
    posed_.reset();
    askHeld_ = waitingAsk_ = false;
    questionOpen_ = true;

    if (!entry_.answerable()) {
        app_.log().debug("scn_game: a question of another kind poses nothing", entry_.kind);
        if (onQuestionShown) onQuestionShown();
        return;
    }

    // 3.1 The idiom and the opponent's line.
    // With the review on, a due missed idiom comes back one time in three (the sayings keep their own
    // draw: a missed idiom need not end one).
    std::optional<mgr_game::IdiomRow> idiom = drawIdiom(entry_, &question_.review);
    if (!idiom) {
        app_.log().debug("scn_game: the dictionary gave no idiom for", entry_.kind);
        if (onQuestionShown) onQuestionShown();
        return;
    }
    if (entry_.kind == "letter")
        showTalk("opponent", say(entry_.talk));
    else
        showTalk("opponent", idiom->riddle.value_or(""));

    // 3.2-3.3 Recorded, then built.
    g.idioms.push_back(idiom->word);
    auto q = game.getLetterQuestion(idiom, entry_.blanks, entry_.options);
    if (!q) {
        app_.log().debug("scn_game: no question for", idiom->word);
        if (onQuestionShown) onQuestionShown();
        return;
    }
    question_.idiom = idiom->word;
    question_.options = q->letters;
    posed_ = q;

    // 3.4 One cell per character.
    auto* idiomLayer = layer("layerIdiom");
    auto* idiomGroup = idiomLayer ? dynamic_cast<gfx::Group*>(&idiomLayer->obj()) : nullptr;
    auto chars = TinyUtils::utf8_str2Tab(idiom->word);
    const double cellScale = cellTextScale();
    if (built_ && built_->cellScale != cellScale) built_.reset();
    for (std::size_t i = 0; i < chars.size() && idiomGroup; ++i) {
        auto cell = built_ ? BuiltAhead::take(built_->cells, chars[i]) : nullptr;
        if (!cell) cell = ObjLetter::create(app_.tui(), chars[i], cellScale);
        if (!cell) continue;
        cell->x = static_cast<double>(i) * (cell->boxWidth() + kCellGap);
        cell->y = 0;
        bool blank = i < q->blank.size() && q->blank[i];
        if (blank) {
            cell->isBlank = true;
            cell->hideLetter();
            optionCount += 1;
            question_.blanks.push_back(static_cast<int>(i) + 1);
        }
        letterObjs.push_back(idiomGroup->insert(std::move(cell)));
    }
    // 3.5 The row centred on the layer's layout position.
    maxOptionCount = optionCount;
    if (idiomLayer) idiomLayer->obj().x = idiomLayer->orgX - idiomLayer->obj().width() / 2;

    // 3.6-3.7 The options.
    auto* optionLayer = layer("layerOption");
    auto* optionGroup = optionLayer ? dynamic_cast<gfx::Group*>(&optionLayer->obj()) : nullptr;
    for (const auto& letter : q->letters) {
        if (!optionGroup) break;
        auto opt = built_ ? BuiltAhead::take(built_->options, letter) : nullptr;
        if (!opt) opt = newOption(letter);
        if (opt) optionObjs.push_back(optionGroup->insert(std::move(opt)));
    }
    built_.reset();
    layoutOptions();
    queueCardTexts();
    if (onQuestionShown) onQuestionShown();
}

double ScnGame::cellTextScale() const {
    return app_.settings().getBool("learn.bigtext") ? kBigCellText : 1;
}

std::unique_ptr<ObjOption> ScnGame::newOption(const std::string& letter) {
    return ObjOption::create(app_.tui(), letter, [this, root = root_](ObjOption& o, const std::string& ch) {
        if (root) onOptionSelected(o, ch);
    });
}

std::string ScnGame::drawEntry() {
    if (opponentData.questionList.empty()) return {};
    return opponentData.questionList[static_cast<std::size_t>(
        app_.random().integer(0, static_cast<long long>(opponentData.questionList.size()) - 1))];
}

std::optional<mgr_game::IdiomRow> ScnGame::drawIdiom(const mgr_game::QuestionEntry& entry, bool* review) {
    auto& game = app_.game();
    std::optional<mgr_game::IdiomRow> idiom;
    if (entry.kind == "letter" && app_.settings().getBool("learn.review") && game.db)
        if (auto word = LearnStore(app_.settings()).drawReview(app_.random()))
            if ((idiom = game.db->idiomByWord(*word)) && review) *review = true;
    if (!idiom) idiom = entry.kind == "letter" ? game.getRandomIdiom() : game.getRandomIdiomWithXieHouYu();
    return idiom;
}

// ---------------------------------------------------------------- rendering ahead

// A question's ten-times characters and its card's lines take a few milliseconds to render, all on
// the frame they appear. The texts are known earlier: the card's once the question is asked, the
// next question's once nothing draws from the generator before it (after the last talk line, or
// the strike). So the next question is drawn on a copy of the generator's state, which is put
// back, and its texts are handed one a frame to the text renderer's own thread (gfx::Text::prepare)
// or their glyphs made a few a frame. Only the pixels move in time: a guess that something else's
// draw later makes wrong is simply not used.
void ScnGame::prepareAhead() {
    if (!renderAhead) return;
    if (!linesPrepared_) {
        linesPrepared_ = true;
        prepareLines();
        return;
    }
    if (nextOpponentDue_) {
        nextOpponentDue_ = false;
        prepareNextOpponent();
        return;
    }
    // One piece of work a frame: a new guess waits for the next frame to load its first glyphs.
    // Before a new opponent's first question its greeting draws from the generator: no guess yet.
    // Nor on the frame that moved the generator: that frame did its own work (a line said).
    const bool greetingComes =
        gamestate && gamestate->inState({OPPONENT_DOWN, HERO_DOWN, WALK_START, WALKING, MEET});
    const Random& random = app_.random();
    const bool moved = !stillRandom_ || !(*stillRandom_ == random);
    if (moved) stillRandom_ = std::make_unique<Random>(random);
    if (!questionOpen_ && !greetingComes && !moved && guessNextQuestion()) return;
    if (!greeting_.empty()) {
        app_.fonts().forgetPrepared(kTalkSet);
        prepareTalk(greeting_, kTalkSet);
        greeting_.clear();
        return;
    }
    if (!prepares_.empty() && prepares_.front()()) prepares_.erase(prepares_.begin());
}

void ScnGame::prepareLines() {
    // The hero's lines and the opponents' last word are drawn from a few: all are made, and kept
    // for every time they are said.
    app_.fonts().forgetPrepared(kLineSet);
    for (const RandomLines& lines : {kHeroBegin, kHeroRight, kHeroWrong, kHeroVictory, kOpponentVictory})
        for (int i = 1; i <= lines.count; ++i)
            prepareTalk(say(lines.prefix + std::to_string(i)), kLineSet, true);
}

void ScnGame::prepareNextOpponent() {
    if (!renderAhead) return;
    // The boss's pictures are the largest to decode as an opponent comes; the soldiers' stay loaded.
    if (!opponentData.isBoss) app_.game().prefetchRoleSprite(app_.game().getGlobalData().levelData.boss);
    app_.fonts().forgetPrepared(kNameSet);
    if (!nameLabel_)
        if (auto o = app_.tui().labelOptionsOf("ui_rolename.tui", "lblRoleName"))
            nameLabel_ = std::make_shared<const LabelOptions>(*o);
    if (!nameLabel_) return;
    // A soldier or the boss comes next: both names are made, the other let go at the next fall.
    const auto& lv = app_.game().getGlobalData().levelData;
    for (const std::string& name : {app_.lang().getString(Value("soldier.name")), lv.boss_name})
        if (!name.empty()) prepareLabelText(*nameLabel_, name, app_.fonts(), kNameSet);
}

bool ScnGame::guessNextQuestion() {
    auto& game = app_.game();
    // Drawing must not read the question data on this thread, nor wait for it.
    if (!game.db || !game.db->questionDataReady() || !root_) return false;
    Random& random = app_.random();
    if (guessedFrom_ && *guessedFrom_ == random) return false;
    const Random saved = random;
    std::optional<mgr_game::Question> q;
    // The draws of showQuestion, in its order, without its effects (no log lines either).
    const auto entry = mgr_game::parseQuestionEntry(drawEntry());
    if (entry.answerable())
        if (auto idiom = drawIdiom(entry, nullptr))
            q = game.getLetterQuestion(idiom, entry.blanks, entry.options);
    random = saved;
    guessedFrom_ = std::make_unique<Random>(saved);
    prepares_.clear();
    built_.reset();
    app_.fonts().forgetPrepared(kGuessSet); // the last guess's, now wrong
    if (!q) return true;
    auto find = [this](std::shared_ptr<const LabelOptions>& label, const char* layout, const char* id) {
        if (!label)
            if (auto o = app_.tui().labelOptionsOf(layout, id))
                label = std::make_shared<const LabelOptions>(*o);
    };
    find(letterLabel_, "ui_letter.tui", "lblLetter");
    find(optionLabel_, "ui_option.tui", "lblOption");
    auto queue = [this](const std::shared_ptr<const LabelOptions>& label, const std::string& ch) {
        if (label) prepareLabelText(*label, ch, app_.fonts(), kGuessSet);
    };
    for (const auto& ch : TinyUtils::utf8_str2Tab(q->idiom.word))
        queue(letterLabel_, ch);
    for (const auto& ch : q->letters)
        queue(optionLabel_, ch);
    // The opponent's line that asks it, and its glyphs for a bubble that wraps a line too long for
    // one row (rendered as it shows).
    const std::string line = entry.kind == "letter" ? say(entry.talk) : q->idiom.riddle.value_or("");
    if (!line.empty()) {
        queueGlyphs(prepares_, line, kTalkFontSize);
        prepareTalk(line, kGuessSet);
    }
    // Built after those glyphs: the thread has rendered the labels' texts meanwhile.
    built_ = std::make_unique<BuiltAhead>();
    built_->cellScale = cellTextScale();
    built_->cellChars = TinyUtils::utf8_str2Tab(q->idiom.word);
    built_->optionChars = q->letters;
    prepares_.push_back([this] { return buildAhead(); });
    return true;
}

bool ScnGame::buildAhead() {
    if (!built_) return true;
    auto& b = *built_;
    if (b.cells.size() < b.cellChars.size()) {
        const std::string& ch = b.cellChars[b.cells.size()];
        b.cells.emplace_back(ch, ObjLetter::create(app_.tui(), ch, b.cellScale));
    } else if (b.options.size() < b.optionChars.size()) {
        const std::string& ch = b.optionChars[b.options.size()];
        b.options.emplace_back(ch, newOption(ch));
    }
    return b.cells.size() == b.cellChars.size() && b.options.size() == b.optionChars.size();
}

void ScnGame::queueGlyphs(std::vector<std::function<bool()>>& queue, const std::string& text, int size) {
    constexpr std::size_t kGlyphsPerFrame = 3;
    const gfx::Text::Options o = cardTextOptions(app_, text, size, 0);
    auto next = std::make_shared<std::size_t>(0);
    const std::size_t n = TinyUtils::utf8_str2Tab(text).size();
    queue.push_back([o, next, n] {
        *next = gfx::Text::loadGlyphs(o, *next, kGlyphsPerFrame);
        return *next >= n;
    });
}

void ScnGame::queueCardTexts() {
    prepares_.clear();
    // The question's own were taken as it was built.
    app_.fonts().forgetPrepared(kGuessSet);
    app_.fonts().forgetPrepared(kCardSet);
    if (!renderAhead || cardMode(app_.settings().getStr("learn.card")) == CardMode::Off) return;
    const CardText t = cardText();
    if (t.idiom.empty()) return;
    const double inner = cardInnerWidth(app_);
    auto plain = [](const gfx::Text::Options& o) { gfx::Text::prepare(o, kCardSet); };
    // A line with a height limit that may be too long for it is cut at the card by a search of its
    // heads, rendering each: left to the card. The rest is rendered ahead; a character is taken as
    // a whole em wide (the CJK width), so no line that is too long passes, and nothing is measured
    // (measuring loads every glyph: nearly the cost of rendering).
    // Their glyphs are made a few a frame first, whether or not the line is rendered ahead: the
    // search at the card then draws glyphs already made.
    auto limited = [&](gfx::Text::Options o, int size, int lines) {
        queueGlyphs(prepares_, o.text, size);
        if (double(TinyUtils::utf8_str2Tab(o.text).size()) * size <= lines * inner) plain(std::move(o));
    };
    for (const auto& ch : TinyUtils::utf8_str2Tab(t.idiom))
        plain(cardTextOptions(app_, ch, 20, 0));
    if (!t.reading.empty()) plain(cardTextOptions(app_, t.reading, 12, inner));
    if (!t.meaning.empty()) limited(cardTextOptions(app_, t.meaning, 12, inner), 12, 2);
    if (!t.gloss.empty()) limited(cardTextOptions(app_, t.gloss, 10, inner), 10, 2);
}

void ScnGame::layoutOptions() {
    if (optionObjs.empty()) return;
    bool vertical = optionObjs.front()->character.size() > 3;
    auto grid = optionArrangement(static_cast<int>(optionObjs.size()), vertical);
    if (grid.size() != optionObjs.size()) {
        // More options than any arrangement holds: one row.
        grid.clear();
        int k = static_cast<int>(optionObjs.size());
        for (int j = 1; j <= k; ++j)
            grid.push_back({j - (k + 1) / 2.0, 0});
    }
    // The arrangement's gap of 6 holds where the widest row fits inside the screen with a margin of
    // kOptionMargin; on a narrow screen the gap closes to 2 first, then the buttons shrink.
    double minCol = 0, maxCol = 0, boxW = 0;
    for (std::size_t i = 0; i < optionObjs.size(); ++i) {
        minCol = std::min(minCol, grid[i].col), maxCol = std::max(maxCol, grid[i].col);
        boxW = std::max(boxW, optionObjs[i]->boxWidth());
    }
    double gap = kOptionGapX, scale = 1;
    auto* optionLayer = layer("layerOption");
    if (optionLayer && optionLayer->obj().parent() && boxW > 0) {
        const double cx =
            optionLayer->obj().parent()->localToContent({optionLayer->obj().x, optionLayer->obj().y}).x;
        const double room =
            2 * std::min(cx - kOptionMargin, app_.platform().contentWidth() - kOptionMargin - cx);
        auto rowWidth = [&](double g, double sc) {
            return maxCol - minCol + 1 > 0 ? (maxCol - minCol) * (boxW * sc + g) + boxW * sc : 0;
        };
        if (rowWidth(gap, 1) > room && maxCol > minCol) {
            gap = std::max(kOptionGapMin, (room - boxW * (maxCol - minCol + 1)) / (maxCol - minCol));
            if (rowWidth(gap, 1) > room)
                scale = std::max(0.5, (room - gap * (maxCol - minCol)) / (boxW * (maxCol - minCol + 1)));
        }
    }
    double shiftY = 0; // local units: the grid moved down to clear the idiom row
    auto place = [&](double sc) {
        for (std::size_t i = 0; i < optionObjs.size(); ++i) {
            auto* o = optionObjs[i].get();
            if (!o) continue;
            o->xScale = o->yScale = sc;
            o->x = grid[i].col * (o->boxWidth() * sc + gap);
            o->y = grid[i].row * (o->boxHeight() * sc + kOptionGapY) + shiftY;
        }
    };
    place(scale);
    auto gridBounds = [&] {
        Bounds g{1e9, 1e9, -1e9, -1e9};
        for (const auto& h : optionObjs) {
            auto* o = h.get();
            if (!o) continue;
            const auto b = o->contentBounds();
            g.xMin = std::min(g.xMin, b.xMin), g.yMin = std::min(g.yMin, b.yMin);
            g.xMax = std::max(g.xMax, b.xMax), g.yMax = std::max(g.yMax, b.yMax);
        }
        return g;
    };
    // The cell's frame: its marks reach past it.
    auto* cell = letterObjs.empty() ? nullptr : letterObjs.front().get();
    auto* cellTree = cell ? cell->tui() : nullptr;
    auto* frame = cellTree ? cellTree->tui_all("sprCell") : nullptr;
    if (!frame || !optionLayer || !optionLayer->obj().parent()) return;
    const double rowBottom = frame->contentBounds().yMax;
    const double cw = app_.platform().contentWidth(),
                 bottom = app_.platform().contentHeight() - kOptionMargin;
    // Three rows centred on the layer reach into the idiom row on a short screen: move them down
    // as far as the bottom margin allows.
    auto& layerObj = optionLayer->obj();
    const double unitY = layerObj.localToContent({0, 1}).y - layerObj.localToContent({0, 0}).y;
    Bounds grid1 = gridBounds();
    const double over = rowBottom + kQuizGap - grid1.yMin, below = bottom - grid1.yMax;
    if (over > 0 && below > 0 && unitY > 0) {
        shiftY = std::min(over, below) / unitY;
        place(scale);
        grid1 = gridBounds();
    }
    // Big text grows the options from there by up to kBigOptionText, as far as the screen's sides
    // and bottom and the idiom row leave room (three rows have none). The gaps keep their size, so
    // the grown grid stays within the extents scaled here.
    if (!app_.settings().getBool("learn.bigtext") || vertical) return;
    Point o0 = layerObj.parent()->localToContent({layerObj.x, layerObj.y});
    o0.y += shiftY * unitY;
    const double top = std::min(grid1.yMin, rowBottom + kQuizGap);
    double grow = kBigOptionText;
    auto limit = [&grow](double room, double extent) {
        if (extent > 0) grow = std::min(grow, room / extent);
    };
    limit(o0.y - top, o0.y - grid1.yMin);
    limit(bottom - o0.y, grid1.yMax - o0.y);
    limit(o0.x - kOptionMargin, o0.x - grid1.xMin);
    limit(cw - kOptionMargin - o0.x, grid1.xMax - o0.x);
    if (grow > 1) place(scale * grow);
}

void ScnGame::onOptionSelected(ObjOption& option, const std::string& letter) {
    if (optionCount <= 0) return;
    app_.audio().playSound("click");
    optionCount -= 1;
    // A character blanked twice is offered once: its option stays enabled while another empty
    // blank cell still needs it, or the second cell could never be filled right.
    bool stillNeeded = false;
    if (entry_.answerable()) {
        bool placed = false;
        for (auto* c : gfx::live(letterObjs)) {
            if (!c->isBlank || !c->optionLetter.empty()) continue;
            if (!placed) {
                c->setOptionLetter(letter);
                placed = true;
            } else if (c->letter == letter) {
                stillNeeded = true;
            }
        }
        question_.given.push_back(letter);
    }
    option.setEnabled(stillNeeded);
    auto* erase = layer("btnErase");
    if (optionCount <= 0) {
        gamestate->nextSwitchState(CHECK);
        clearOptionObj();
        if (erase) erase->obj().isVisible = false;
    } else if (erase) {
        erase->obj().isVisible = true;
    }
}

void ScnGame::erase() {
    if (auto* b = layer("btnErase")) b->obj().isVisible = false;
    if (optionObjs.empty()) return; // nothing is being answered
    for (auto* c : gfx::live(letterObjs))
        if (c->isBlank) c->hideLetter();
    for (auto* o : gfx::live(optionObjs))
        o->setEnabled(true);
    optionCount = maxOptionCount;
    question_.given.clear();
}

bool ScnGame::checkOption() {
    if (!entry_.answerable()) return true;
    for (auto* c : gfx::live(letterObjs)) {
        if (!c->check()) {
            c->setWrong();
            return false;
        }
    }
    return true;
}

void ScnGame::finishQuestion(bool timedOut, bool right) {
    if (!questionOpen_) return;
    questionOpen_ = false;
    question_.timedOut = timedOut;
    question_.right = right;
    if (!question_.idiom.empty()) LearnStore(app_.settings()).recordAnswer(question_.idiom, right);
    if (onQuestionDone) onQuestionDone(question_);
    showCard();
}

CardText ScnGame::cardText() const {
    CardText t;
    if (!posed_ || question_.idiom.empty()) return t;
    auto& dict = app_.game().db;
    const auto& row = posed_->idiom;
    t.idiom = row.word;
    t.reading = row.pinyin;
    t.meaning = row.explanation.value_or("");
    if (dict && app_.lang().getLang() != "zh") t.gloss = dict->englishGloss(row.word);
    if (question_.right || question_.timedOut) return t;
    // The first wrong pick, against the character its cell wanted.
    const auto chars = TinyUtils::utf8_str2Tab(row.word);
    for (std::size_t k = 0; k < question_.blanks.size() && k < question_.given.size(); ++k) {
        const auto pos = std::size_t(question_.blanks[k] - 1);
        if (pos >= chars.size() || chars[pos] == question_.given[k]) continue;
        const auto& picked = question_.given[k];
        const auto& want = chars[pos];
        auto it = posed_->rules.find(picked);
        if (it == posed_->rules.end()) break;
        switch (it->second) {
        case mgr_game::DistractorRule::Sound:
        case mgr_game::DistractorRule::SoundShape: {
            std::string a = dict ? dict->readingOf(picked) : "", b = dict ? dict->readingOf(want) : "";
            t.why =
                picked + (a.empty() ? "" : " " + a) + " 与 " + want + (b.empty() ? "" : " " + b) + " 同音";
            break;
        }
        case mgr_game::DistractorRule::Shape:
            t.why = picked + " 与 " + want + " 形近";
            break;
        case mgr_game::DistractorRule::Meaning:
            t.why = picked + " 与 " + want + " 意近";
            break;
        case mgr_game::DistractorRule::Other:
            break;
        }
        break;
    }
    return t;
}

void ScnGame::showCard() {
    clearCard();
    cardVoice_ = {};
    const CardMode mode = cardMode(app_.settings().getStr("learn.card"));
    if (mode == CardMode::Off) return;
    const CardText t = cardText();
    if (t.idiom.empty()) return;
    auto* quiz = layer("layerIdiom");
    auto* parent = quiz && quiz->obj().parent() ? quiz->obj().parent() : nullptr;
    if (!parent) return;

    const double width = std::min(kCardWidth, app_.platform().contentWidth() - 2 * kOptionMargin);
    const double inner = cardInnerWidth(app_);
    auto card = std::make_unique<gfx::Group>();
    auto* g = card.get();
    auto text = [&](const std::string& s, int size, Color c, double wrap, double maxH) -> gfx::Text* {
        gfx::Text::Options o = cardTextOptions(app_, s, size, wrap);
        o.color = c;
        auto label = gfx::Text::create(std::move(o));
        if (!label) return nullptr;
        if (maxH > 0 && label->measuredHeight() > maxH) {
            // Too long for its lines: the longest head that fits, with an ellipsis.
            const auto chars = TinyUtils::utf8_str2Tab(s);
            std::size_t lo = 0, hi = chars.size();
            while (lo < hi) {
                const std::size_t mid = (lo + hi + 1) / 2;
                label->setText(cardHead(chars, mid));
                if (label->measuredHeight() <= maxH)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            label->setText(cardHead(chars, lo));
            label->setFixedHeight(maxH);
        }
        label->anchorY = 0;
        return g->insert(std::move(label));
    };
    auto panel = gfx::Rect::create(width, 10);
    panel->fill = {0.98, 0.94, 0.84, 0.96};
    panel->strokeColor = {0.55, 0.27, 0.12, 1};
    panel->strokeWidth = 2;
    panel->anchorY = 0;
    auto* bg = g->insert(std::move(panel));

    // The idiom, the blanked characters in the colour of a right answer.
    double y = kCardPad;
    const auto chars = TinyUtils::utf8_str2Tab(t.idiom);
    constexpr double kCharStep = 24;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool blanked =
            std::find(question_.blanks.begin(), question_.blanks.end(), int(i) + 1) != question_.blanks.end();
        if (auto* c = text(chars[i], 20, blanked ? kCardRight : kCardInk, 0, 0)) {
            c->x = (double(i) - (double(chars.size()) - 1) / 2) * kCharStep;
            c->y = y;
        }
    }
    if (app_.settings().getBool("learn.colourblind")) {
        // Shapes beside the colours: the filled characters underlined, a tick or a cross before the idiom.
        for (int b : question_.blanks) {
            auto bar = gfx::Rect::create(18, 2);
            bar->fill = kCardRight;
            bar->x = (double(b - 1) - (double(chars.size()) - 1) / 2) * kCharStep;
            bar->y = y + 22;
            g->insert(std::move(bar));
        }
        if (auto mark = app_.res().newImage(question_.right ? kRightMark : kWrongMark)) {
            mark->x = -(double(chars.size()) / 2) * kCharStep - 14;
            mark->y = y + 12;
            g->insert(std::move(mark));
        }
    }
    y += 24;
    auto line = [&](const std::string& s, int size, Color c, double maxH) {
        if (s.empty()) return;
        if (auto* l = text(s, size, c, inner, maxH)) {
            l->y = y;
            y += l->height() + 3;
        }
    };
    line(t.reading, 12, kCardInk, 0);
    line(t.why, 12, kCardWhy, 0);
    line(t.meaning, 12, kCardInk, 2 * 14); // one or two lines
    line(t.gloss, 10, kCardInk, 2 * 12);
    bg->setHeight(y + kCardPad - 3);
    g->y = kCardTop;
    g->x = quiz->orgX;
    bg->touchListener = [this](const gfx::TouchEvent& e) {
        if (e.phase == gfx::TouchPhase::Ended) dismissCard();
        return true;
    };
    bg->isHitTestable = true;
    // Read aloud, in the card's top-right corner; its tap does not dismiss the card.
    if (canReadAloud(app_, t.idiom))
        if (auto voice = app_.res().newImage("images/btn_voice.png")) {
            voice->xScale = voice->yScale = kCardVoiceScale;
            voice->x = width / 2 - kCardPad - 12;
            voice->y = kCardPad + 12;
            voice->isHitTestable = true;
            voice->touchListener = [this, word = t.idiom](const gfx::TouchEvent& e) {
                if (e.phase == gfx::TouchPhase::Ended) readIdiomAloud(app_, word);
                return true;
            };
            cardVoice_ = g->insert(std::move(voice))->handle();
        }
    if (auto* pg = dynamic_cast<gfx::Group*>(parent)) card_ = pg->insert(std::move(card))->handle();
    if (mode == CardMode::Hold) askHeld_ = true;

    if (onCardShown) onCardShown(t);
}

void ScnGame::clearCard() {
    if (auto* c = card_.get()) c->removeSelf();
    card_ = {};
}

void ScnGame::dismissCard() {
    clearCard();
    if (!askHeld_) return;
    askHeld_ = false;
    // The question the card held back, when the battle is waiting for it.
    if (gamestate && gamestate->inState(RESOLVE) && waitingAsk_) {
        waitingAsk_ = false;
        gamestate->nextSwitchState(ASK);
    }
}

void ScnGame::clearLetterObj() {
    clearCard();
    for (auto* c : gfx::live(letterObjs))
        c->clear();
    letterObjs.clear();
}

void ScnGame::clearOptionObj() {
    // Moved out first: a callback of an option being removed must find the list already empty.
    auto opts = std::move(optionObjs);
    optionObjs.clear();
    for (auto* o : gfx::live(opts))
        o->clear();
}

// ---------------------------------------------------------------- bubbles

std::string ScnGame::say(const std::string& key) const {
    return app_.lang().getString(Value(key));
}

std::string ScnGame::sayRandom(const RandomLines& lines) const {
    return say(lines.prefix + std::to_string(app_.random().integer(1, lines.count)));
}

void ScnGame::showTalk(const std::string& speaker, const std::string& text, std::optional<double> width,
                       std::function<void()> followUp) {
    const bool isHero = speaker == "hero";
    gfx::Handle<UiTalk>& slot = isHero ? heroTalk : opponentTalk;
    int& serial = isHero ? heroTalkSerial_ : opponentTalkSerial_;
    if (slot) slot->removeSelf();
    slot = nullptr;
    ++serial;

    auto* l = layer(isHero ? "layerRole" : "layerOpponent");
    auto* group = l ? dynamic_cast<gfx::Group*>(&l->obj()) : nullptr;
    TalkDeps deps{app_.te(), app_.res(), app_.files(), app_.fonts(), &app_.audio(), kTalkFont};
    TalkOptions o;
    o.text = text;
    o.bgPng = "res/images/pnl_white.png";
    o.pointingPng = "res/images/pnl_white_point.png";
    o.offx = isHero ? -10 : 10;
    o.font = kTalkFont;
    o.fontSize = kTalkFontSize;
    o.width = width;
    o.fontColor = std::vector<double>{0, 0, 0, 255};
    o.waitToFinish = isHero ? 300 : 500;
    const int mine = serial;
    o.onTextFinished = [this, isHero, mine, followUp, root = root_](UiTalk&) {
        // Without a follow-up the bubble stays until it is replaced or cleared.
        if (!root || !followUp) return;
        followUp();
        // The follow-up may have replaced or cleared this bubble; remove it only if it is still shown.
        int now = isHero ? heroTalkSerial_ : opponentTalkSerial_;
        gfx::Handle<UiTalk>& s = isHero ? heroTalk : opponentTalk;
        if (now == mine && s) {
            s->removeSelf();
            s = nullptr;
        }
    };
    std::unique_ptr<UiTalk> bubble = group && !text.empty() ? UiTalk::create(deps, o) : nullptr;
    if (bubble && !width && bubble->lblText) {
        // A line too long for one row (the two-part sayings run to 40 characters) would leave the
        // screen on both sides; it wraps instead at the widest bubble that fits around its speaker.
        constexpr double kMargin = 4;
        const double cx = group->localToContent({o.offx, kTalkY}).x;
        const double fit = 2 * std::min(cx, app_.content().width - cx) - 2 * kMargin;
        const double insets = bubble->insetL + bubble->insetR;
        if (bubble->lblText->width() + insets > fit && fit - insets > o.fontSize) {
            o.width = fit - insets;
            bubble = UiTalk::create(deps, o);
        }
    }
    if (!bubble || !bubble->setText(text)) {
        // Nothing to show: the exchange must still go on.
        if (!text.empty() || !group) app_.log().debug("scn_game: no bubble for", speaker, text);
        if (followUp) followUp();
        return;
    }
    bubble->y = kTalkY;
    slot = group->insert(std::move(bubble));
    slot->start(kTalkMsPerChar);
}

void ScnGame::clearOpponentTalk() {
    if (opponentTalk) opponentTalk->removeSelf();
    opponentTalk = nullptr;
    ++opponentTalkSerial_;
}

void ScnGame::clearTalk() {
    for (gfx::Handle<UiTalk>* s : {&heroTalk, &opponentTalk}) {
        if (*s) (*s)->removeSelf();
        *s = nullptr;
    }
    ++heroTalkSerial_;
    ++opponentTalkSerial_;
}

// ---------------------------------------------------------------- touches

bool ScnGame::onTouch(const TuiEvent& e) {
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended) return true;
    app_.game().audio("button");
    auto& p = app_.platform();
    const std::string& id = e.id;
    if (id == "btnErase") {
        erase();
    } else if (id == "btnStart") {
        app_.game().clearGlobalData();
        p.composer().gotoScene("scn_level_transit", app::Effect::Zoom, 300);
    } else if (id == "btnSettings") {
        app::OverlayOptions o;
        o.isModal = true;
        o.effect = app::Effect::FromBottom;
        o.time = 300;
        p.composer().showOverlay("pop_settings", std::move(o));
    } else if (auto link = app_.cfg().linkOf(id)) {
        p.openURL(*link);
    } else if (id == "btnWechat") {
        MsgBoxOptions o;
        o.msg = app_.lang().getString(Value("msgbox.wechat"));
        o.onOk = [](bool) { return false; };
        app_.msgbox().show("pop_msgbox.tui", std::move(o));
    }
    return true;
}

} // namespace bm::game
