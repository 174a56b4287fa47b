#pragma once
// The defeat pop-up `pop_defeat`, the battle's overlay when the hero falls: a list summing up the
// run, the run's counts added to the lifetime sums (which drive the achievements), the way back
// to the main menu and, once per run, a revival paid for by a rewarded advert.
//
// Ownership: the overlay owns its layout tree and the list inside it, and its plug-in listener
// (removed by destroy). Closing the overlay destroys it; a later defeat builds it afresh.
#include <string>
#include <vector>

#include "platform/app/scene.h"
#include "src/common/frame/value.h"

namespace bm {
class TuiElement;
class UiCustomList;
struct TuiEvent;
} // namespace bm

namespace bm::mgr_game {
struct GlobalData;
class MgrGame;
} // namespace bm::mgr_game

namespace bm::game {

class App;

/// One row of the summary list.
struct DefeatRow {
    bool title = false;
    std::string text;
};

/// The summary rows of a run: the four counts, an empty heading, then the idioms four to a row.
std::vector<DefeatRow> defeatSummary(const mgr_game::GlobalData& run);

/// Adds what the run gained since it was last summed to the lifetime sums (killed, boss_killed,
/// idioms, correct, incorrect, in that order) and remembers the run's counts as summed.
void sumRun(mgr_game::MgrGame& game, mgr_game::GlobalData& run);

class PopDefeat : public app::Scene {
  public:
    static constexpr const char* kName = "pop_defeat";
    static constexpr double kListSize = 240;
    /// How long the activity indicator shows after asking for an advert.
    static constexpr double kIndicatorMs = 5000;

    explicit PopDefeat(App& app);
    ~PopDefeat() override;

    void create(app::SceneEvent& e) override;
    void show(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    bool onTouch(const TuiEvent& e);
    /// The plug-in listener.
    void onPluginEvent(const Table& event);

    TuiElement* tui() const;
    UiCustomList* list() const;
    /// The key of the plug-in listener; "" until shown.
    std::string eventIdx;

  private:
    App& app_;
    gfx::Handle<> root_;
    gfx::Handle<UiCustomList> list_;
};

} // namespace bm::game
