/*
 * Plays the game by tapping its buttons and prints what changes on the screen. Each frame() traces
 * first and then, unless paused, runs either the fixed menu walk or the endless play loop. Both
 * work alike: top() names what is in front, a new name restarts the wait, the wait counts down
 * only while settled() holds, and tap() looks the button up with find() and restarts the wait.
 * top() and find() both look at the message box first, then the overlay, then the scene.
 */
#include "src/game/startup/game_driver.h"

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/tui_element.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/game/data/mgr_game.h"
#include "src/game/screens/scn_achievement.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {

/// The layout root among a view's children.
TuiElement* layoutOf(gfx::Group* view) {
    for (int i = 0; view && i < view->numChildren(); ++i)
        if (auto* e = tui::element(view->child(i))) return e;
    return nullptr;
}

/// Shown on the screen: the object and all its ancestors visible.
bool shown(const gfx::DisplayObject* o) {
    // An ancestor that is hidden or has alpha 0 hides the object too. A null object would count as
    // shown, so find() tests for null first.
    for (; o; o = o->parent())
        if (!o->isVisible || o->alpha <= 0) return false;
    return true;
}

} // namespace

const std::vector<GameDriver::Step>& GameDriver::menuWalk() {
    // The order matters, as each entry needs the screen that the taps before it left on top: the
    // message box after btnRestart has to be answered before btnClose can be tapped in
    // pop_settings.
    static const std::vector<Step> steps{
        {"scn_mainmenu", "btnPolicy"},      {"pop_policy", "btnPrivacy"},
        {"pop_policy", "btnPotocol"},       {"pop_policy", "btnNo"},
        {"pop_policy", "btnYes"},           {"scn_mainmenu", "btnSettings"},
        {"pop_settings", "btnBGMOff"},      {"pop_settings", "btnBGMOn"},
        {"pop_settings", "btnSFXOff"},      {"pop_settings", "btnSFXOn"},
        {"pop_settings", "btnRestart"},     {"msgbox", "btnCancel"},
        {"pop_settings", "btnClose"},       {"scn_mainmenu", "btnSettings"},
        {"pop_settings", "btnConsole"},     {"pop_console", "btnClose"},
        {"scn_mainmenu", "btnAchievement"}, {"scn_achievement", "btnQuit"},
        {"scn_mainmenu", "btnIdiombook"},   {"scn_idiombook", "btnQuit"},
        {"scn_mainmenu", "btnWechat"},      {"msgbox", "btnOk"},
    };
    return steps;
}

GameDriver::GameDriver(App& app, AutoplayMode mode, bool trace) : app_(app), mode_(mode), trace_(trace) {}

void GameDriver::frame() {
    if (trace_) trace();
    if (paused) return;
    if (mode_ == AutoplayMode::Menu)
        walk();
    else if (mode_ != AutoplayMode::Off)
        play();
}

void GameDriver::achievementCompleted(const mgr_game::AchievementRecord& record) {
    if (trace_) console::print("achievement: " + record.id + " completed");
}

void GameDriver::pluginEvent(const Table& event) {
    if (trace_) console::print("plugin: " + TinyUtils::table2Str(Value(std::make_shared<Table>(event))));
}

void GameDriver::trace() {
    auto& composer = app_.platform().composer();
    const std::string scene = composer.currentSceneName();
    if (scene != scene_) {
        scene_ = scene;
        console::print("screen: scene " + scene);
        if (scene == "scn_level_transit")
            console::print("run: level " + std::to_string(app_.game().getGlobalData().level));
    }
    const std::string overlay = composer.overlayName();
    if (overlay != overlay_) {
        overlay_ = overlay;
        console::print("screen: overlay " + (overlay.empty() ? std::string("closed") : overlay));
    }
    MsgBox* box = app_.msgbox().top();
    // A box without a layout counts as no box here.
    const std::string msgbox = box && box->tui ? box->tui->filename : "";
    if (msgbox != msgbox_) {
        msgbox_ = msgbox;
        console::print("screen: msgbox " + (msgbox.empty() ? std::string("closed") : msgbox));
    }
    const double energy = app_.game().getInt("energy");
    // The first frame has no earlier value to compare with, so it prints "energy: 10"; a later
    // change prints "energy: 10 -> 9".
    if (!energyKnown_ || energy != energy_) {
        console::print("energy: " + (energyKnown_ ? numberToText(energy_) + " -> " : std::string()) +
                       numberToText(energy));
        energy_ = energy;
        energyKnown_ = true;
    }
}

std::string GameDriver::top() const {
    // A box that is closing no longer counts, so the overlay or scene under it is already on top.
    if (MsgBox* box = app_.msgbox().top(); box && !box->isClosing()) return "msgbox";
    auto& composer = app_.platform().composer();
    return composer.overlayName().empty() ? composer.currentSceneName() : composer.overlayName();
}

gfx::DisplayObject* GameDriver::find(const std::string& id) const {
    TuiElement* root = nullptr;
    auto& composer = app_.platform().composer();
    if (MsgBox* box = app_.msgbox().top(); box && !box->isClosing())
        root = box->tui;
    else if (auto* o = composer.overlay())
        root = layoutOf(o->view());
    else if (auto* s = composer.currentScene())
        root = layoutOf(s->view());
    gfx::DisplayObject* obj = root ? root->tui_all(id) : nullptr;
    if (!obj || !shown(obj)) return nullptr;
    // Only buttons have an enabled state to check; any other element passes once it is shown.
    if (auto* b = dynamic_cast<TuiButton*>(obj); b && !b->getEnabled()) return nullptr;
    return obj;
}

bool GameDriver::tap(const std::string& id) {
    gfx::DisplayObject* obj = find(id);
    if (!obj) return false;
    // The tap goes through the platform at the middle of the bounds: xMin 100 and xMax 140 give x
    // 120. True means that the tap was sent, not that the screen reacted.
    auto b = obj->contentBounds();
    app_.platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    wait_ = kSettleFrames;
    return true;
}

bool GameDriver::settled() const {
    auto& p = app_.platform();
    return !p.composer().isChanging() && !p.composer().hasPending() && !p.activityIndicator() &&
           p.alerts().empty();
}

void GameDriver::play() {
    const std::string now = top();
    if (now != lastTop_) {
        // A new screen: look at it a moment first.
        lastTop_ = now;
        wait_ = kSettleFrames;
        // A defeat in a run without a revival arms the attempt again; after a used revival the
        // flag stays set, so the next defeat leads to btnBack.
        if (now == "pop_defeat" && app_.game().getGlobalData().isRevivaled == false) revivalTried_ = false;
    }
    // While something moves, the countdown stands still. From 30 it reaches 0 on the 30th settled
    // frame, counting the one that noticed the new screen.
    if (!settled() || --wait_ > 0) return;
    if (now == "msgbox") {
        // The energy box's OK asks for the rewarded run; every other box just closes.
        if (!tap("btnOk")) tap("btnCancel");
    } else if (now == "pop_policy") {
        tap("btnYes");
    } else if (now == "pop_defeat") {
        // The revival once per run (the advert plays to its end), then the way back.
        if (!revivalTried_ && find("btnRevival")) {
            // Set before the tap, so if the pop-up is still there after the wait, btnBack is
            // tapped instead.
            revivalTried_ = true;
            tap("btnRevival");
        } else {
            tap("btnBack");
        }
    } else if (now == "pop_settings") {
        tap("btnClose");
    } else if (now == "scn_mainmenu") {
        tap("btnStart");
    } else if (now == "scn_achievement") {
        tap("btnQuit");
    }
    // When nothing was tapped the wait is used up; without a new one the search would repeat on
    // each frame.
    if (wait_ <= 0) wait_ = kSettleFrames;
}

void GameDriver::walk() {
    const auto& steps = menuWalk();
    if (step_ >= steps.size()) {
        // The program ends only from a settled main menu, after the last box has closed. Testing
        // quitRequested() keeps the line and the request from repeating.
        if (settled() && top() == "scn_mainmenu" && !app_.platform().quitRequested()) {
            if (trace_) console::print("menu: every screen walked");
            app_.platform().requestQuit();
        }
        return;
    }
    const std::string now = top();
    if (now != lastTop_) {
        lastTop_ = now;
        wait_ = kSettleFrames;
    }
    if (!settled() || --wait_ > 0) return;
    // The policy pop-up opens by itself until accepted: its opening step is then done already.
    if (step_ == 0 && now == "pop_policy") ++step_;
    const Step& s = steps[step_];
    // Not the expected screen yet: the step stays, and the test repeats each frame until the name
    // on top changes and starts a new wait.
    if (now != s.screen) return;
    std::string listed;
    if (now == "scn_achievement") {
        // The list fills one item every 100 ms: look at it once it is complete.
        auto* scene = dynamic_cast<ScnAchievement*>(app_.platform().composer().currentScene());
        if (scene && scene->list() && scene->list()->count() < static_cast<int>(scene->items.size())) return;
        if (scene) {
            // What the list shows, completed ones marked, so a run's output tells what was kept.
            listed = "achievements: listed";
            for (const auto& a : scene->items)
                listed += " " + a.id + (a.completed ? "*" : "");
        }
    }
    if (!tap(s.button)) return;
    // Printed only after a successful tap, so a button that is not there yet does not repeat the
    // list on each frame.
    if (trace_ && !listed.empty()) console::print(listed);
    // Counted before printing, so the first step reads "menu: 1/22". When the policy opened by
    // itself, the first line is 2/22.
    ++step_;
    if (trace_)
        console::print("menu: " + std::to_string(step_) + "/" + std::to_string(steps.size()) + " " +
                       s.screen + " " + s.button);
}

} // namespace bm::game
