#pragma once
// The level transit scene `scn_level_transit`: before every level a panel unrolls, the level's
// number shows in Chinese numerals, and the battle scene opens.
//
// Entered first thing at start-up (the --scene flag), it starts a fresh run record at level 1.
#include <memory>

#include "platform/app/scene.h"

namespace bm {
class TuiElement;
class TuiScale9;
class UiLabel;
struct Task;
} // namespace bm

namespace bm::game {

class App;

class ScnLevelTransit : public app::Scene {
  public:
    static constexpr const char* kName = "scn_level_transit";
    static constexpr const char* kNext = "scn_game";
    static constexpr double kTransitionMs = 300;
    /// The panel's growth: height reached and the time it takes.
    static constexpr double kPanelHeight = 120;
    static constexpr double kPanelMs = 600;
    /// The caption's fade-in and hold.
    static constexpr double kFadeMs = 500, kHoldMs = 500;
    /// From building the transit to asking for the battle.
    static constexpr double kTotalMs = kPanelMs + kFadeMs + kHoldMs;

    explicit ScnLevelTransit(App& app);
    ~ScnLevelTransit() override;

    void create(app::SceneEvent& e) override;
    void show(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// The caption label, the panel and the panel's growth task while the scene exists.
    UiLabel* lblCaption() const;
    TuiScale9* pnl() const;
    std::shared_ptr<Task> task;
    /// The layout root while the scene exists.
    TuiElement* tui() const;

  private:
    void goOn();

    App& app_;
    gfx::Handle<> root_, panel_;
    gfx::Handle<UiLabel> caption_;
    double panelWidth_ = 0;
    double builtAt_ = 0;
};

} // namespace bm::game
