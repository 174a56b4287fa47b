/*
 * Runs the main menu: it builds the animated title screen, restores energy over time and decides
 * whether a game may start. A task with no end moves the background and calls updateEnergy, which
 * works on the stored energy and energy_last. Pressing Start goes through start, which spends a
 * unit of the same energy or offers an advert. The advert's outcome comes back later through the
 * plug-in listener, and a reward starts the game without spending. The task, the listener and the
 * pulse on the button outlive create and have to be stopped in destroy.
 */
#include "src/game/screens/scn_mainmenu.h"

#include <algorithm>
#include <cmath>

#include "platform/app/platform.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/services/mgr_ads.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/common/widgets/ui_talk.h"
#include "src/game/battle/obj_battle_scene.h"
#include "src/game/battle/obj_role.h"
#include "src/game/data/cst.h"
#include "src/game/data/mgr_game.h"
#include "src/game/data/texture_items.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {

constexpr double kTalkY = -60;
constexpr double kTalkMsPerChar = 100;
constexpr double kTalkHoldMs = 2000;
constexpr double kTitleScale = 1.25;

/// A stored energy property as a whole number of at least 0. A value of another type, negative,
/// not whole or not finite (a hand-edited or older store) is logged once and written back
/// repaired, so that every later frame reads a sound number.
double storedWhole(App& app, const char* name) {
    auto& game = app.game();
    const auto* p = game.property(name);
    // An unknown property name reads as 0 and nothing is written.
    if (!p) return 0;
    const Value raw = app.settings().get(p->key);
    const double v = game.getInt(name);
    // A property never stored passes with the value getInt gives for it, so it is not logged as
    // damaged.
    if (raw.isNil() || (raw.isNumber() && std::isfinite(v) && v >= 0 && std::floor(v) == v)) return v;
    // Rounds down and lifts to 0: 2.7 becomes 2, -3 becomes 0 and an infinite value becomes 0.
    const double fixed = std::isfinite(v) ? std::max(0.0, std::floor(v)) : 0.0;
    app.log().debug(std::string("scn_mainmenu: stored ") + name + " is not a whole number from 0 up, using",
                    raw, fixed);
    game.set(name, Value(fixed));
    return fixed;
}

double storedEnergy(App& app) {
    return storedWhole(app, "energy");
}

// Events with another phase do not concern this scene, and onPluginEvent drops them by this test.
bool isAdvertPhase(const Value& phase) {
    return phase == Value("chartboost") || phase == Value("vungle") || phase == Value("ttad");
}

} // namespace

void openPolicyOverlay(App& app) {
    app::OverlayOptions o;
    o.isModal = true;
    o.dimOpacity = 0.75;
    o.effect = app::Effect::Fade;
    o.time = 300;
    app.platform().composer().showOverlay("pop_policy", std::move(o));
}

ScnMainmenu::ScnMainmenu(App& app) : app_(app) {}

ScnMainmenu::~ScnMainmenu() {
    // Dropped without destroy (the program ending): no task may call back into it. The plug-in
    // bridge goes before the scenes then, taking the listener with it.
    if (svrTimeTask) {
        svrTimeTask->close();
        svrTimeTask->remove();
    }
    // Also runs after destroy, when startTrans has already been reset.
    transitionSP::cancel(startTrans);
}

TuiElement* ScnMainmenu::tui() const {
    return tui::element(root_.get());
}
ObjBattleScene* ScnMainmenu::battlescene() const {
    return battlescene_.get();
}
ObjRole* ScnMainmenu::hero() const {
    return hero_.get();
}
UiTalk* ScnMainmenu::talk() const {
    return talk_.get();
}
UiLabel* ScnMainmenu::lblTimeleft() const {
    return timeleft_.get();
}

void ScnMainmenu::create(app::SceneEvent& e) {
    auto& game = app_.game();
    // 1. The layout.
    auto tree = app_.tui().loadtui("scn_mainmenu.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (!tree) {
        app_.log().debug("scn_mainmenu: scn_mainmenu.tui cannot be built");
        return;
    }
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();
    // Gives null when the element is missing or is no group, and each step below then skips its
    // part while the rest of the menu is still built.
    auto group = [root](const char* id) { return dynamic_cast<gfx::Group*>(root->tui_all(id)); };

    // 2. The version.
    if (auto* ver = root->tui_all<UiLabel>("lblVer")) ver->setTextParams({Value(app_.cfg().version)});

    // 3. The endless pulse on Start.
    if (auto* btn = root->tui_all("btnStart")) {
        // One round takes 500 + 100 + 500 = 1100 ms: a rest at normal size, a quick growth to 1.05
        // and a slow return. The last frame ends at the size the first one holds, so the repeat
        // shows no jump.
        transitionSP::Keyframe a, b, c;
        a.time = 500;
        a.props = {{gfx::Prop::XScale, 1}, {gfx::Prop::YScale, 1}};
        b.time = 100;
        b.props = {{gfx::Prop::XScale, 1.05}, {gfx::Prop::YScale, 1.05}};
        c.time = 500;
        c.props = {{gfx::Prop::XScale, 1}, {gfx::Prop::YScale, 1}};
        startTrans = transitionSP::to(app_.platform().transition(), *btn, transitionSP::KeyframeList{a, b, c},
                                      {}, true);
    }

    // 4. The battle background of a random scene.
    if (auto* layer = group("layerBG")) {
        if (auto bg = ObjBattleScene::create(app_, game.getRandomScene())) {
            bg->x = bg->y = 0;
            battlescene_ = layer->insert(std::move(bg));
        }
    }

    // 5. The per-frame task: the background creeps on, then the energy meter.
    Task t;
    t.name = "svrTimeTask";
    // A period of 1 ms is shorter than a frame, so with a loop of -1 the end callback serves as
    // the hook for work on every frame.
    t.spendTime = 1;
    t.loop = -1;
    t.onEnded = [this](TaskEngine&) {
        // The background is looked up on each call, since step 4 may have made none and destroy
        // clears the handle.
        if (auto* bg = battlescene()) bg->setDistance(bg->distance + kCreepPerFrame);
        updateEnergy();
    };
    svrTimeTask = app_.te().addTask(std::move(t));

    // 6. The title, played once.
    if (auto* layer = group("layerTitle")) {
        if (auto title = game.newASprite("sprite_common.jsn")) {
            title->x = title->y = 0;
            title->setAnimation("title");
            title->play(1);
            title->xScale = title->yScale = kTitleScale;
            titleSprite = layer->insert(std::move(title))->handle();
        }
    }

    // 7. The hero walking, no name plate, no hearts.
    auto* roles = group("layerRole");
    if (roles) {
        auto h = ObjRole::create(app_, &app_.tui(), game.getString("hero_role"));
        ObjRole* hero = roles->insert(std::move(h));
        hero->move();
        hero_ = hero;
    }

    // 8. The bubble cycling through idioms.
    if (roles) {
        TalkDeps deps{app_.te(), app_.res(), app_.files(), app_.fonts(), &app_.audio(), "res/font/IPix.ttf"};
        TalkOptions o;
        auto idiom = game.getRandomIdiom();
        o.text = idiom ? idiom->word : "";
        o.bgPng = "res/images/pnl_white.png";
        o.pointingPng = "res/images/pnl_white_point.png";
        o.offx = 0;
        o.font = "res/font/IPix.ttf";
        o.fontSize = 12;
        o.fontColor = std::vector<double>{0, 0, 0, 255};
        o.waitToFinish = kTalkHoldMs;
        // This closes the cycle: when a text has finished, nextIdiom sets another and starts the
        // bubble again.
        o.onTextFinished = [this](UiTalk& bubble) { nextIdiom(bubble); };
        if (auto bubble = UiTalk::create(deps, o)) {
            bubble->y = kTalkY;
            UiTalk* b = roles->insert(std::move(bubble));
            talk_ = b;
            // The text has to be accepted before the bubble is started, and the short circuit
            // keeps that order. If either fails it is logged and the menu goes on.
            if (!b->setText(o.text) || !b->start(kTalkMsPerChar))
                app_.log().debug("scn_mainmenu: no idiom for the bubble");
        }
    }

    // 9. The energy meter: a blank icon under a full one in each slot.
    if (auto* layer = group("layerEnergy")) {
        for (int i = 0; i < cst::MAX_ENERGY; ++i) {
            auto blank = game.newItemSprite("icon_energy_blank");
            auto icon = game.newItemSprite("icon_energy");
            // A slot gets both icons or neither. A skipped slot keeps empty handles, which
            // updateEnergy tests for.
            if (!blank || !icon) continue;
            blank->x = icon->x = i * kSlotStep;
            blank->y = icon->y = 0;
            // The blank goes in before the full icon, so that it lies underneath and appears when
            // updateEnergy hides the full one.
            items[static_cast<std::size_t>(i)].blank = layer->insert(std::move(blank))->handle();
            items[static_cast<std::size_t>(i)].icon = layer->insert(std::move(icon))->handle();
        }
    }
    if (auto* l = root->tui_all<UiLabel>("lblTimeleft")) timeleft_ = l;

    // 10. Rewarded advert results.
    eventIdx = app_.plugin().addListener([this](const Table& ev) { onPluginEvent(ev); });
}

// If no idiom is found or the text is refused, the bubble is not started again and the cycle ends
// there.
void ScnMainmenu::nextIdiom(UiTalk& bubble) {
    auto idiom = app_.game().getRandomIdiom();
    if (idiom && bubble.setText(idiom->word)) bubble.start(kTalkMsPerChar);
}

void ScnMainmenu::show(app::SceneEvent& e) {
    // The scene manager reports more than one phase of showing; the music and the policy check
    // belong to the last, when the menu is fully on screen.
    if (e.phase != app::ScenePhase::Did) return;
    app_.game().audio("mainmenu");
    if (app_.settings().getBool("policy.accept") || !tui()) return;
    // Not accepted yet: every button waits, then the policy pop-up opens.
    tui()->tui_all_type("button", [](TuiElement& b) {
        if (auto* btn = dynamic_cast<TuiButton*>(&b)) btn->setEnabled(false);
    });
    app_.platform().timer().performWithDelay(
        kPolicyDelayMs,
        [this](const app::TimerEvent&) {
            // The scene may have been left during the delay, in which case there is no root to
            // work on.
            if (!tui()) return;
            tui()->tui_all_type("button", [](TuiElement& b) {
                if (auto* btn = dynamic_cast<TuiButton*>(&b)) btn->setEnabled(true);
            });
            openPolicy();
        },
        1, root_);
}

void ScnMainmenu::openPolicy() {
    openPolicyOverlay(app_);
}

// Called by the frame task, so whatever it writes is read back on the next frame. It credits whole
// periods gone since energy_last and moves that mark on by the same amount, which keeps the part
// of a period already waited.
void ScnMainmenu::updateEnergy() {
    auto& game = app_.game();
    // 1. The stored value, not capped.
    const double E = storedEnergy(app_);
    if (E < cst::MAX_ENERGY) {
        const double period = cst::ENERGY_RESTORE_TIME;
        const double now = static_cast<double>(game.getTimeStamp());
        const double last = storedWhole(app_, "energy_last");
        double elapsed = now - last;
        // Taking a period of 600 s as an example, a mark 700 s ahead of the clock is replaced by
        // the present time, while one 200 s ahead is kept and waited out.
        if (elapsed < -period) {
            // A start more than a period ahead of the clock never came from spending here.
            app_.log().debug("scn_mainmenu: energy_last lies ahead of the clock, counting from now", last);
            game.set("energy_last", Value(now));
            elapsed = 0;
        }
        // Until the clock passes energy_last again the countdown shows a whole period.
        const double rem = elapsed < 0 ? 0 : std::fmod(elapsed, period);
        // With a period of 600 and 1300 s elapsed, rem is 100 and whole is 2. A mark still ahead
        // gives 0 for both, because fmod of a negative number is negative and would show more than
        // a full period left.
        const double whole = elapsed < 0 ? 0 : (elapsed - rem) / period;
        if (whole >= 1) {
            // The mark moves only by the units really credited. With a maximum of 5, 4 units
            // stored and 3 periods gone, N is 5 and energy_last advances by a single period.
            const double N = std::min<double>(cst::MAX_ENERGY, E + whole);
            game.set("energy", Value(N));
            game.set("energy_last", Value(last + period * (N - E)));
        }
        // Shows the time to the next unit: 600 - 100 gives 500 s in the example above.
        if (auto* l = lblTimeleft()) l->setText(TinyUtils::getTimeStringBySec(period - rem));
    }
    // 3. The meter shows what was read before any credit.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (auto* icon = items[i].icon.get()) icon->isVisible = static_cast<double>(i + 1) <= E;
    // The countdown shows only below the maximum. A stored value above it counts as full here.
    if (auto* l = lblTimeleft()) l->isVisible = E < cst::MAX_ENERGY;
}

// The checks run in a fixed order, and each one that fails shows its own pop-up and returns before
// any energy is touched. Only the last step spends a unit and changes the scene.
void ScnMainmenu::start() {
    auto& game = app_.game();
    // 1. A remote configuration must have arrived in this launch.
    if (!app_.ads().inited) {
        MsgBoxOptions o;
        o.msg = app_.lang().getString(Value("msgbox.networkerror"));
        o.onOk = [this](bool) {
            // Sends the request again; nothing while one is under way.
            app_.ads().init();
            return false;
        };
        app_.msgbox().show("pop_msgbox.tui", std::move(o));
        return;
    }
    // 2. The policy must have been accepted.
    if (!app_.settings().getBool("policy.accept")) {
        openPolicy();
        return;
    }
    // 3. Energy.
    const double E = std::min<double>(cst::MAX_ENERGY, storedEnergy(app_));
    if (E > 0) {
        game.clearGlobalData();
        app_.platform().composer().gotoScene("scn_level_transit", app::Effect::Zoom, 300);
        // Restoring begins with the first unit taken from a full meter, so the mark is set to now.
        // Below the maximum a period is already running, and resetting the mark would throw away
        // the time waited.
        if (E == cst::MAX_ENERGY) game.set("energy_last", Value(static_cast<double>(game.getTimeStamp())));
        game.set("energy", Value(E - 1));
        return;
    }
    MsgBoxOptions o;
    o.msg = app_.lang().getString(Value("msgbox.needenergy"));
    // Only asks for the advert. The game itself starts in onPluginEvent once the reward is
    // reported, so closing the advert early starts nothing.
    o.onOk = [this](bool) {
        auto& p = app_.platform();
        app_.plugin().showADRewarded();
        p.setActivityIndicator(true);
        // Takes the indicator down after a fixed time even if no advert event arrives;
        // onPluginEvent may do so sooner. The callback holds the platform and not the scene, so it
        // does not depend on the menu still being there.
        p.timer().performWithDelay(kIndicatorMs,
                                   [&p](const app::TimerEvent&) { p.setActivityIndicator(false); });
        return false;
    };
    o.onCancel = [](bool) {};
    app_.msgbox().show("pop_msgbox_energy.tui", std::move(o));
}

void ScnMainmenu::onPluginEvent(const Table& event) {
    if (!isAdvertPhase(event.get(Value("phase")))) return;
    const Value action = event.get(Value("action"));
    auto& p = app_.platform();
    if (action == Value("showInterstitial") || action == Value("showRewarded")) {
        // The advert has reported back, so the waiting indicator has done its work.
        p.setActivityIndicator(false);
    } else if (action == Value("earnReward")) {
        // The advert stands in for a unit: energy stays as it is.
        p.setActivityIndicator(false);
        // The same steps as a paid start: the global data is cleared before the next scene is
        // requested.
        app_.game().clearGlobalData();
        p.composer().gotoScene("scn_level_transit", app::Effect::Zoom, 300);
    }
}

bool ScnMainmenu::onTouch(const TuiEvent& e) {
    // Events other than the end of a button press are reported as handled and ignored, so a press
    // acts once, on release.
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended) return true;
    app_.game().audio("button");
    auto& p = app_.platform();
    auto& cfg = app_.cfg();
    const std::string& id = e.id;
    if (id == "btnStart") {
        start();
    } else if (id == "btnPolicy") {
        openPolicy();
    } else if (id == "btnSettings") {
        app::OverlayOptions o;
        o.isModal = true;
        o.dimOpacity = 0; // the pop-up dims the screen itself once shown
        o.effect = app::Effect::FromBottom;
        o.time = 300;
        p.composer().showOverlay("pop_settings", std::move(o));
    } else if (id == "btnAchievement") {
        p.composer().gotoScene("scn_achievement", app::Effect::Fade, 300);
    } else if (id == "btnIdiombook") {
        p.composer().gotoScene("scn_idiombook", app::Effect::Fade, 300);
    } else if (auto link = cfg.linkOf(id)) {
        // Links from the configuration are looked up by button id after the fixed buttons but
        // before btnWechat, so a configured link with that id would be opened here.
        p.openURL(*link);
    } else if (id == "btnWechat") {
        // Opens the address and also puts up a message, whose OK button does nothing further.
        p.openURL(cfg.weixinurl);
        MsgBoxOptions o;
        o.msg = app_.lang().getString(Value("msgbox.wechat"));
        o.onOk = [](bool) { return false; };
        app_.msgbox().show("pop_msgbox.tui", std::move(o));
    }
    return true;
}

void ScnMainmenu::destroy(app::SceneEvent&) {
    // The listener goes first, so that no advert result reaches a scene being taken down. The id
    // is empty when create gave up early, as registering is its last step.
    if (!eventIdx.empty()) app_.plugin().removeListener(eventIdx);
    eventIdx.clear();
    // The background, hero, title and bubble are parts of the layout tree, so they are cleared and
    // removed one by one before the root is.
    if (auto* bg = battlescene()) {
        bg->clear();
        bg->removeSelf();
    }
    if (auto* h = hero()) {
        h->clear();
        h->removeSelf();
    }
    if (auto* t = titleSprite.get()) t->removeSelf();
    if (auto* b = talk()) {
        b->clear();
        b->removeSelf();
    }
    if (svrTimeTask) {
        // The frame callback holds this scene's pointer. Closing the task here means no more
        // energy updates from this scene, and resetting the pointer leaves the destructor nothing
        // to repeat.
        svrTimeTask->close();
        svrTimeTask->remove();
        svrTimeTask.reset();
    }
    // The pulse acts on the Start button, so it has to end before the tree with the button is
    // removed.
    transitionSP::cancel(startTrans);
    startTrans.reset();
    if (auto* root = tui()) root->tui_removeSelf();
    // With the handles empty the accessors return null. The delayed policy callback in show tests
    // tui() for this reason.
    root_ = titleSprite = {};
    battlescene_ = {};
    hero_ = {};
    talk_ = {};
    timeleft_ = {};
}

} // namespace bm::game
