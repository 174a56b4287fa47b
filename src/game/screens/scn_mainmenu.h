#pragma once
// The main menu `scn_mainmenu`: the hub between runs. The title, the hero walking on a slowly
// scrolling battle background under a bubble of idioms, the energy meter with its countdown, and
// the buttons: start a run, settings, policy, achievements, the idiom book, the maker's web, social and mail
// addresses.
//
// It owns the energy rules: a run costs one unit; units come back one per ENERGY_RESTORE_TIME
// seconds up to MAX_ENERGY; with none left a rewarded advert grants a run. A run starts only once a
// remote configuration has been applied in this launch and the policy has been accepted.
//
// Ownership: the scene owns its layout tree and everything inserted into it (background, title,
// hero, bubble, energy icons), the per-frame task, the pulse on Start and its plug-in listener; all
// are released by destroy. Cross-frame references are handles.
#include <array>
#include <memory>
#include <string>

#include "platform/app/scene.h"
#include "src/common/frame/value.h"
#include "src/common/tasks/transitionSP.h"

namespace bm {
class TuiElement;
class UiTalk;
class UiLabel;
struct Task;
struct TuiEvent;
} // namespace bm

namespace bm::game {

class App;
class ObjRole;
class ObjBattleScene;

class ScnMainmenu : public app::Scene {
  public:
    static constexpr const char* kName = "scn_mainmenu";
    /// How far the background creeps each frame.
    static constexpr double kCreepPerFrame = 0.75;
    /// Horizontal step between two energy slots.
    static constexpr double kSlotStep = 17;
    /// How long the activity indicator shows after asking for an advert.
    static constexpr double kIndicatorMs = 5000;
    /// Delay before the policy pop-up opens when the policy is not accepted.
    static constexpr double kPolicyDelayMs = 300;

    explicit ScnMainmenu(App& app);
    ~ScnMainmenu() override;

    void create(app::SceneEvent& e) override;
    void show(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// The energy regain and the meter, once per display frame.
    void updateEnergy();
    /// The start rules, in order: remote configuration, policy, energy.
    void start();
    /// The layout's touch handler.
    bool onTouch(const TuiEvent& e);
    /// The plug-in listener: rewarded advert results.
    void onPluginEvent(const Table& event);

    /// The layout root while the scene exists.
    TuiElement* tui() const;
    ObjBattleScene* battlescene() const;
    ObjRole* hero() const;
    UiTalk* talk() const;
    UiLabel* lblTimeleft() const;

    struct Slot {
        gfx::Handle<> icon, blank;
    };
    /// The five energy slots, left to right.
    std::array<Slot, 5> items{};
    std::shared_ptr<Task> svrTimeTask;
    transitionSP::TransitionPtr startTrans;
    gfx::Handle<> titleSprite;
    std::string eventIdx;

  private:
    void openPolicy();
    void nextIdiom(UiTalk& talk);

    App& app_;
    gfx::Handle<> root_;
    gfx::Handle<ObjBattleScene> battlescene_;
    gfx::Handle<ObjRole> hero_;
    gfx::Handle<UiTalk> talk_;
    gfx::Handle<UiLabel> timeleft_;
};

/// The policy pop-up as the main menu opens it: modal, dimmed to 0.75, fading in over 300 ms.
void openPolicyOverlay(App& app);

} // namespace bm::game
