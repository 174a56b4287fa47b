#pragma once
// The splash scene `scn_splash`: the maker's two-icon logo animation with the sound "logo", then
// the main menu. It builds nothing that outlives it.
#include <memory>

#include "platform/app/scene.h"

namespace bm {
class TuiElement;
} // namespace bm

namespace bm::game {

class App;

class ScnSplash : public app::Scene {
  public:
    static constexpr const char* kName = "scn_splash";
    /// Where the splash goes on, and how.
    static constexpr const char* kNext = "scn_mainmenu";
    static constexpr double kTransitionMs = 300;
    /// From building the splash to asking for the main menu.
    static constexpr double kTotalMs = 2720;

    explicit ScnSplash(App& app);
    ~ScnSplash() override;

    void create(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// Icon animations still running (2 at the start).
    int countdown = 2;
    /// The layout root while the scene exists.
    TuiElement* tui() const;

  private:
    void goOn();

    App& app_;
    gfx::Handle<> root_;
};

} // namespace bm::game
