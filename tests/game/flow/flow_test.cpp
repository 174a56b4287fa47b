// The splash and the level transit on a headless App: timing of the hand-over to the next scene,
// the caption's numerals, the panel's growth, and the start straight into a run.
#include <gmock/gmock.h>

#include <filesystem>
#include <memory>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "platform/core/console.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/battle/scn_level_transit.h"
#include "src/game/data/mgr_game.h"
#include "src/game/screens/scn_splash.h"
#include "src/game/startup/app.h"

namespace fs = std::filesystem;
using namespace bm;
using namespace bm::game;

namespace {

// One frame at 60 per second, about 16.67 ms. The tests divide durations by it to get step counts,
// and allow it as slack after a deadline, since a scene can act only when a frame is stepped.
constexpr double kFrameMs = 1000.0 / 60;

// A stand-in for a scene of another screen: counts its builds.
struct Probe {
    int created = 0;
    double createdAt = -1;
};
// Its counts live in the test's Probe, so they stay readable whether or not the scene still
// exists. The Probe must outlive each scene built on it.
class ProbeScene : public app::Scene {
  public:
    ProbeScene(Probe& p, app::Platform& pf) : p_(p), pf_(pf) {}
    void create(app::SceneEvent&) override {
        ++p_.created;
        p_.createdAt = pf_.getTimer();
    }

  private:
    Probe& p_;
    app::Platform& pf_;
};

class FlowTest : public ::testing::Test {
  protected:
    // The process id and test name keep tests that run in parallel out of each other's data.
    fs::path dir =
        fs::temp_directory_path() / ("bm_flow_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<App> app;

    // The app goes first, so that nothing of it still uses the directory when that is removed.
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }
    // Starts the app but steps no frame, which leaves room to register probes or change the run
    // before the first scene is built. A failed ASSERT here returns from this helper only, not
    // from the calling test.
    void launch(const std::string& scene = "") {
        CliArgs a;
        a.headless = true;
        a.dataDir = dir.string();
        a.scene = scene;
        app = std::make_unique<App>(a, "brindlemoor");
        ASSERT_TRUE(app->start());
    }
    // Needs a launched app, and must come before the named scene is entered. Each entry builds a
    // new ProbeScene on the same p, so a second entry shows as created == 2.
    void probe(const std::string& name, Probe& p) {
        app->platform().composer().registerScene(
            name, [this, &p] { return std::make_unique<ProbeScene>(p, app->platform()); });
    }
    app::SceneManager& composer() { return app->platform().composer(); }
    // Covers both halves of a scene change: the request still waiting and the transition under
    // way.
    bool leaving() { return composer().hasPending() || composer().isChanging(); }
    /// Steps until the current scene asks to leave; the frame time then, or -1 within maxFrames.
    double stepUntilLeaving(int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            app->platform().step(1);
            if (leaving()) return app->platform().getTimer();
        }
        return -1;
    }
    int soundsNamed(const std::string& part) {
        int n = 0;
        for (const auto& r : app->mixer().played())
            if (r.name.find(part) != std::string::npos) ++n;
        return n;
    }
    // Null when no scene of that name exists, which the tests also use to see that the transit is
    // gone.
    ScnLevelTransit* transit() {
        return dynamic_cast<ScnLevelTransit*>(composer().getScene(ScnLevelTransit::kName));
    }
    /// The caption the layout's template gives for a numeral.
    static std::string expectedCaption(const UiLabel& l, const std::string& numeral) {
        std::string t = l.data.text;
        auto at = t.find("{1}");
        // 3 is the length of "{1}". A template without the placeholder is expected unchanged.
        return at == std::string::npos ? t : t.replace(at, 3, numeral);
    }
};

} // namespace

TEST_F(FlowTest, SplashEntersTheMainMenuOnce2720msAfterItWasBuilt) {
    launch();
    Probe menu;
    probe(ScnSplash::kNext, menu);
    app->platform().step(1);
    ASSERT_EQ(composer().currentSceneName(), ScnSplash::kName);
    const double built = app->platform().getTimer();
    EXPECT_EQ(soundsNamed("logo"), 1);

    // 400 frames are about 6.7 s, well past the 2720 ms, so -1 means the splash hung.
    double asked = stepUntilLeaving(400);
    ASSERT_GT(asked, 0);
    // With the 2720 ms total, the 163rd frame after the build falls at 2716.7 ms and the 164th at
    // 2733.3 ms, so the request belongs to the latter. The 1e-6 absorbs rounding in the summed
    // frame times.
    EXPECT_GE(asked, built + ScnSplash::kTotalMs - 1e-6);
    EXPECT_LT(asked, built + ScnSplash::kTotalMs + kFrameMs + 1e-6);
    EXPECT_EQ(menu.created, 0);

    // The cast drops a part frame, so extra frames make sure the transition has ended.
    app->platform().step(static_cast<int>(ScnSplash::kTransitionMs / kFrameMs) + 3);
    EXPECT_EQ(composer().currentSceneName(), ScnSplash::kNext);
    EXPECT_EQ(menu.created, 1);
    // Five more seconds, in which a timer that fired again would build the menu a second time.
    app->platform().step(300);
    EXPECT_EQ(menu.created, 1);
    EXPECT_EQ(soundsNamed("logo"), 1);
}

TEST_F(FlowTest, CaptionShowsTheLevelInChineseNumerals) {
    // Ten keeps its leading one: 10 gives 一十, not the everyday 十.
    const std::pair<int, const char*> cases[] = {{1, "一"}, {2, "二"}, {10, "一十"}, {12, "一十二"}};
    for (const auto& [level, numeral] : cases) {
        SCOPED_TRACE(level);
        launch();
        // Makes the splash current first. Started directly, the transit would begin a fresh run
        // and put the level back to 1.
        app->platform().step(1);
        app->game().clearGlobalData();
        app->game().getGlobalData().level = level;
        composer().gotoScene(ScnLevelTransit::kName, app::Effect::None, 0);
        app->platform().step(1);
        ASSERT_NE(transit(), nullptr);
        UiLabel* caption = transit()->lblCaption();
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->getText(), expectedCaption(*caption, numeral));
        EXPECT_EQ(caption->getText().find("{1}"), std::string::npos);
        EXPECT_EQ(app->game().getGlobalData().level, level); // entered from another scene: the run goes on
        // Assigning a new App in launch() would destroy the old one only after the new one was
        // built, leaving two alive on the same directory.
        app.reset();
    }
}

TEST_F(FlowTest, PanelUnrollsToExactly120ThenTheCaptionFadesInAndTheBattleOpens) {
    launch();
    Probe battle;
    probe(ScnLevelTransit::kNext, battle);
    app->platform().step(1);
    composer().gotoScene(ScnLevelTransit::kName, app::Effect::None, 0);
    app->platform().step(1);
    ScnLevelTransit* scene = transit();
    ASSERT_NE(scene, nullptr);
    const double built = app->platform().getTimer();
    TuiScale9* pnl = scene->pnl();
    ASSERT_NE(pnl, nullptr);
    ASSERT_NE(scene->task, nullptr);
    // Copied, because the task is looked up again after it and its scene are gone.
    const std::string taskId = scene->task->id;
    EXPECT_GE(soundsNamed("sfx_begin"), 1);

    double lastHeight = 0;
    while (!scene->task->isFinished) {
        ASSERT_LT(app->platform().getTimer(), built + 1000) << "the panel task never ended";
        EXPECT_LE(pnl->boxHeight, ScnLevelTransit::kPanelHeight);
        EXPECT_GE(pnl->boxHeight, lastHeight);
        // Position must follow size in every frame: at height 60, y is 30, and at the full 120 it
        // is 60.
        EXPECT_DOUBLE_EQ(pnl->x, -pnl->boxWidth / 2);
        EXPECT_DOUBLE_EQ(pnl->y, pnl->boxHeight / 2);
        EXPECT_DOUBLE_EQ(scene->lblCaption()->alpha, 0);
        lastHeight = pnl->boxHeight;
        app->platform().step(1);
    }
    EXPECT_DOUBLE_EQ(pnl->boxHeight, ScnLevelTransit::kPanelHeight);
    EXPECT_GE(app->platform().getTimer(), built + ScnLevelTransit::kPanelMs - 1e-6);

    // One frame more than the truncated fade length, so alpha has reached its end value while the
    // scene is still holding.
    app->platform().step(static_cast<int>(ScnLevelTransit::kFadeMs / kFrameMs) + 1);
    EXPECT_DOUBLE_EQ(scene->lblCaption()->alpha, 1);
    EXPECT_FALSE(leaving());

    double asked = stepUntilLeaving(120);
    ASSERT_GT(asked, 0);
    // Counted from the build, not from the end of the fade, so delays in the single phases must
    // not add up.
    EXPECT_GE(asked, built + ScnLevelTransit::kTotalMs - 1e-6);
    EXPECT_LT(asked, built + ScnLevelTransit::kTotalMs + kFrameMs + 1e-6);
    // The transit is destroyed during these steps, so scene, pnl and the caption must not be used
    // after them.
    app->platform().step(static_cast<int>(ScnLevelTransit::kTransitionMs / kFrameMs) + 3);
    EXPECT_EQ(composer().currentSceneName(), ScnLevelTransit::kNext);
    EXPECT_EQ(battle.created, 1);
    // The transit's task went with it.
    app->platform().step(2);
    EXPECT_EQ(app->te().findTask(taskId), nullptr);
    EXPECT_EQ(transit(), nullptr);
}

TEST_F(FlowTest, StartingAtTheTransitBeginsAFreshRunAtLevelOneAndGoesOnToTheBattle) {
    launch(ScnLevelTransit::kName);
    Probe battle;
    probe(ScnLevelTransit::kNext, battle);
    // A reference to the live run, so the reset made by the first step shows through it. The stale
    // values have to be set before that step, which builds the start scene.
    auto& run = app->game().getGlobalData();
    run.level = 7;
    run.summary_correct = 5;
    run.hp = 0;
    app->platform().step(1);
    EXPECT_EQ(run.level, 1);
    EXPECT_EQ(run.summary_correct, 0);
    EXPECT_GT(run.hp, 0);
    ASSERT_NE(transit(), nullptr);
    UiLabel* caption = transit()->lblCaption();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), expectedCaption(*caption, "一"));

    EXPECT_GT(stepUntilLeaving(150), 0);
    // Half a second for the transition to finish and the battle probe to become current.
    app->platform().step(30);
    EXPECT_EQ(battle.created, 1);
    EXPECT_EQ(composer().currentSceneName(), ScnLevelTransit::kNext);
}
