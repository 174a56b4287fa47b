#pragma once
// The player's driver behind --autoplay and the game's part of --trace, attached by the App.
//
// Autoplay plays the whole game through the screens' own buttons, found by id in the layout trees
// and tapped at their content coordinates: it accepts the policy, presses Start, lets the battle
// driver answer, uses the revival once per run, goes back to the main menu and starts again; when
// energy runs out it answers the energy box with OK (a rewarded run). "menu" instead walks every
// screen and pop-up of the menus once and then ends the program.
//
// Trace prints one line per scene, overlay and message-box change, per level started, per change
// of the stored energy, per completed achievement and per plug-in event.
#include <string>
#include <vector>

#include "src/common/frame/value.h"
#include "src/game/startup/autoplay.h"

namespace bm::gfx {
class DisplayObject;
}
namespace bm::mgr_game {
struct AchievementRecord;
}

namespace bm::game {

class App;

class GameDriver {
  public:
    GameDriver(App& app, AutoplayMode mode, bool trace);
    GameDriver(const GameDriver&) = delete;
    GameDriver& operator=(const GameDriver&) = delete;

    /// Once per frame, after the scenes' own work.
    void frame();
    /// Trace lines of the events the App forwards.
    void achievementCompleted(const mgr_game::AchievementRecord& record);
    void pluginEvent(const Table& event);

    /// While set, the player taps nothing (the trace goes on).
    bool paused = false;

    /// Frames a player waits on a screen before tapping, and between two taps.
    static constexpr int kSettleFrames = 30;

    /// The menu walk: which screen must be on top, and the button tapped there.
    struct Step {
        std::string screen; ///< scene or overlay name, or "msgbox"
        std::string button;
    };
    /// The menu walk in order.
    static const std::vector<Step>& menuWalk();
    /// Steps of the walk done so far.
    std::size_t walked() const { return step_; }

  private:
    void trace();
    void play();
    void walk();
    /// The name of what is on top: "msgbox", the overlay, or the scene.
    std::string top() const;
    /// The visible, enabled element with that id on the top screen; null when there is none.
    gfx::DisplayObject* find(const std::string& id) const;
    /// Taps an element of the top screen; false when it is not there.
    bool tap(const std::string& id);
    /// Nothing moving: no scene change, alert or activity indicator.
    bool settled() const;

    App& app_;
    AutoplayMode mode_;
    bool trace_;
    int wait_ = kSettleFrames;
    std::string lastTop_;
    // What the trace has seen.
    std::string scene_, overlay_, msgbox_;
    double energy_ = -1;
    bool energyKnown_ = false;
    // The player.
    bool revivalTried_ = false;
    std::size_t step_ = 0;
};

} // namespace bm::game
