#pragma once
// The settings pop-up `pop_settings` and the policy pop-up `pop_policy`, overlays of the scene
// below them.
//
// Settings: music and sound switches, the learning switches (each a button whose caption names its
// value), (each a pair of buttons of which one shows), the version, the
// developer console (when this build has one) and the reset of all game data behind a
// confirmation. Policy: accept or decline the privacy policy and user agreement, with links to both
// pages on the maker's web server; accepting initialises the plug-in bridge.
//
// Ownership: each overlay owns its layout tree; the settings pop-up also owns its dimming
// rectangle while it shows.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/app/scene.h"
#include "src/common/frame/value.h"

namespace bm {
class MgrSettings;
class TuiElement;
struct TuiEvent;
} // namespace bm

namespace bm::game {

class App;

class PopSettings : public app::Scene {
  public:
    static constexpr const char* kName = "pop_settings";
    /// The overlay the console button opens, when registered.
    static constexpr const char* kConsole = "pop_console";

    explicit PopSettings(App& app);

    void create(app::SceneEvent& e) override;
    void show(app::SceneEvent& e) override;
    void hide(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// Shows the switch of each pair that fits the settings and starts or stops the sounds.
    void updateButton();
    bool onTouch(const TuiEvent& e);

    TuiElement* tui() const;
    /// The dimming rectangle while the pop-up shows.
    gfx::DisplayObject* bg() const { return bg_.get(); }
    /// The channel of the walking sound the refresh started; 0 when none.
    int moveChannel = 0;

  private:
    void resetGame();

    App& app_;
    gfx::Handle<> root_, bg_;
};

class PopPolicy : public app::Scene {
  public:
    static constexpr const char* kName = "pop_policy";
    static constexpr const char* kPrivacyPath = "/policy/privacy.html";
    static constexpr const char* kAgreementPath = "/policy/potocol.html";

    explicit PopPolicy(App& app);

    void create(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;
    bool onTouch(const TuiEvent& e);

    TuiElement* tui() const;

  private:
    App& app_;
    gfx::Handle<> root_;
};

/// A learning switch of the settings pop-up: its button, its settings key, its values in the order
/// a tap steps through them (the default first) and the string key suffix of each value's caption
/// ("learn.value." + suffix).
struct LearnSwitch {
    const char* id;
    const char* key;
    std::vector<Value> values;
    std::vector<const char*> captions;
};
/// The six learning switches (learn.card, review, timer, bigtext, colourblind, voice).
const std::vector<LearnSwitch>& learnSwitches();
/// The position of the stored value among the switch's values; 0 (the default) when unset or unknown.
std::size_t learnSwitchIndex(const MgrSettings& settings, const LearnSwitch& sw);

/// Music counts as on unless "Settings.Music" is 0 (absent is on); likewise "Settings.Sound".
bool musicOn(App& app);
bool soundOn(App& app);

} // namespace bm::game
