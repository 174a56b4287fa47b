#pragma once
// The achievements scene `scn_achievement`: the achievements that are listed now (those without a
// predecessor or whose predecessor is complete), each with its name, description, icon and a
// progress bar, added to a scrolling list one every 100 ms. The back button leads to the main menu.
//
// Ownership: the scene owns its layout tree, the list (inside the tree) and the filling task; all
// are released by destroy. The list reflects the table at the moment the scene is created.
#include <memory>
#include <vector>

#include "platform/app/scene.h"
#include "src/game/data/mgr_game.h"

namespace bm {
class TuiElement;
class UiCustomList;
struct Task;
struct TuiEvent;
} // namespace bm

namespace bm::game {

class App;

class ScnAchievement : public app::Scene {
  public:
    static constexpr const char* kName = "scn_achievement";
    /// Milliseconds between two items joining the list.
    static constexpr double kItemIntervalMs = 100;
    static constexpr double kListWidth = 310;
    static constexpr double kItemHeight = 100;
    /// Background tile and its grid.
    static constexpr double kTileSize = 200;

    explicit ScnAchievement(App& app);
    ~ScnAchievement() override;

    void create(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// The layout's touch handler.
    bool onTouch(const TuiEvent& e);

    /// The layout root, the list and its filling task while the scene exists.
    TuiElement* tui() const;
    UiCustomList* list() const;
    std::shared_ptr<Task> task;
    /// What the list is filled with, in list order.
    std::vector<mgr_game::AchievementRecord> items;

  private:
    std::unique_ptr<gfx::DisplayObject> makeItem(UiCustomList& list, const mgr_game::AchievementRecord& rec,
                                                 int sid);

    App& app_;
    gfx::Handle<> root_;
    gfx::Handle<UiCustomList> list_;
    std::size_t next_ = 0;
};

} // namespace bm::game
