/*
 * Starts the application headless in a temporary directory and checks what it does around the
 * game: counting launches, refusing bad resources or an unknown scene, answering keys and system
 * events, and saving. After start() a test either calls run() for the few frames set in args() or
 * drives the platform by hand with events and steps. State passes from one App to the next through
 * the data directory they share. Start-up messages are read through a console capture made before
 * the App.
 */
#include "src/game/startup/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/display_object.h"
#include "platform/display/text.h"
#include "src/common/frame/mgr_settings.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/fps.h"

namespace fs = std::filesystem;
using namespace bm;
using bm::game::App;
using bm::game::CliArgs;

namespace {
struct AppTest : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() / ("bm_app_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override { fs::remove_all(dir); }
    CliArgs args() const {
        CliArgs a;
        a.headless = true;
        a.dataDir = dir.string();
        a.frames = 2;
        // Port 9 (discard) refuses at once: no server another run left on the configured port is asked.
        a.server = "http://127.0.0.1:9";
        return a;
    }
};
} // namespace

// Each App in the loop is destroyed at the end of its round, so the count passes on through the
// directory. start() does the counting: the third App has not run and already reads 3.
TEST_F(AppTest, LaunchesAreCountedAcrossRuns) {
    for (int i = 0; i < 2; ++i) {
        App app(args(), "brindlemoor");
        ASSERT_TRUE(app.start());
        EXPECT_EQ(app.run(), 0);
    }
    App app(args(), "brindlemoor");
    ASSERT_TRUE(app.start()); // the third launch counts itself
    EXPECT_EQ(app.settings().getInt("launchTimes"), 3);
    EXPECT_FALSE(app.settings().getStr("key").empty());
}

TEST_F(AppTest, MissingConfigurationStopsStartUpNamingTheFile) {
    fs::create_directories(dir / "res" / "dat");
    CliArgs a = args();
    a.resourceDir = dir.string();
    console::Capture out;
    App app(a, "brindlemoor");
    EXPECT_FALSE(app.start());
    EXPECT_TRUE(out.contains("cfgex.jsn")) << out.text();

    std::ofstream(dir / "res" / "dat" / "cfgex.jsn") << "{ not json";
    App again(a, "brindlemoor");
    EXPECT_FALSE(again.start());
}

TEST_F(AppTest, MissingOrUnreadableDictionaryStopsStartUpNamingTheFile) {
    // The shipped resources, all but the dictionary.
    const fs::path shipped = fs::path(BM_SOURCE_DIR) / "res";
    // A real db directory is made here and the other entries of res are linked, so the dictionary
    // alone differs from the shipped resources and nothing is written into them.
    fs::create_directories(dir / "res" / "db");
    for (const auto& e : fs::directory_iterator(shipped))
        if (e.path().filename() != "db")
            fs::create_directory_symlink(e.path(), dir / "res" / e.path().filename());
    CliArgs a = args();
    a.resourceDir = dir.string();
    for (const char* content : {"", "this is not a database, only text standing in its place"}) {
        // The file is written only when there is content to put in it; otherwise the dictionary
        // stays missing.
        if (*content) std::ofstream(dir / "res" / "db" / "db.db") << content;
        console::Capture out;
        App app(a, "brindlemoor");
        EXPECT_FALSE(app.start()) << content;
        std::istringstream text(out.text());
        int lines = 0;
        for (std::string line; std::getline(text, line);)
            lines += line.find("res/db/db.db") != std::string::npos;
        // Exactly one line: the failure must be reported with the path, and not repeated.
        EXPECT_EQ(lines, 1) << out.text();
    }
}

TEST_F(AppTest, KeysAreSwallowedAndBackDoesNotLeave) {
    App app(args(), "brindlemoor");
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.platform().key("back", app::KeyPhase::Down));
    EXPECT_TRUE(app.platform().key("a", app::KeyPhase::Up));
    EXPECT_FALSE(app.platform().quitRequested());
}

TEST_F(AppTest, BadgeClearedOnStartAndResumeAndMeterOnlyWhenAsked) {
    // Made before the App because the constructor already prints the sizing line. 320 x 568 at
    // scale 0.5 is a device of 640 x 1136.
    console::Capture out;
    App app(args(), "brindlemoor");
    // the content area is fixed and announced before anything else starts
    EXPECT_TRUE(out.contains("fixedWidth, fixedHeight, screenScale\t320\t568\t0.5")) << out.text();
    ASSERT_TRUE(app.start());
    EXPECT_EQ(app.fps(), nullptr); // shipped configuration has debugfps off
    for (auto e : {app::SystemEvent::Start, app::SystemEvent::Resume}) {
        // Set anew for each event, so the zero afterwards is the work of that event.
        app.platform().setBadge(5);
        app.platform().systemEvent(e);
        EXPECT_EQ(app.platform().badge(), 0);
    }
    // fps() is null until this call, which makes the meter; a second call returns the same object.
    auto& meter = app.fpsNew();
    EXPECT_EQ(&meter, &app.fpsNew());
    EXPECT_DOUBLE_EQ(meter.group()->x, app.content().width / 2);
    ASSERT_TRUE(meter.memory() && meter.framerate());
    EXPECT_EQ(meter.memory()->text(), "0/10");
    EXPECT_EQ(meter.framerate()->text(), "0");
    app.platform().step(2); // the meter follows every frame
    EXPECT_TRUE(meter.framerate()->text().starts_with("FPS: ")) << meter.framerate()->text();
    EXPECT_TRUE(meter.memory()->text().starts_with("Mem: ")) << meter.memory()->text();
    // Both lines lie inside the content area, however long the memory figure gets.
    meter.frame(app.platform().getTimer() + 17, 123456789.0);
    for (const gfx::Text* line : {meter.memory(), meter.framerate()}) {
        SCOPED_TRACE(line->text());
        auto b = line->contentBounds();
        EXPECT_GE(b.yMin, 0);
        EXPECT_LE(b.yMax, app.content().height);
        EXPECT_GE(b.xMin, 0);
        EXPECT_LE(b.xMax, app.content().width);
    }
    EXPECT_LT(meter.memory()->contentBounds().yMax, meter.framerate()->contentBounds().yMin + 1);
    // The stage owns the meter's group: once something clears it, the meter draws nothing more.
    meter.group()->removeSelf();
    // framerate() turns null once its text is gone, and the frames that follow must run without
    // it.
    EXPECT_EQ(meter.framerate(), nullptr);
    app.platform().step(2);
}

TEST_F(AppTest, UnknownStartSceneIsRefused) {
    CliArgs a = args();
    a.scene = "scn_nowhere";
    App app(a, "brindlemoor");
    EXPECT_FALSE(app.start());
}

TEST_F(AppTest, OnlyTheFirstSuspendTimeIsKept) {
    App app(args(), "brindlemoor");
    ASSERT_TRUE(app.start());
    // Zero counts as no time stored, so the next suspend writes one; the 12345 set later is kept.
    app.game().set("last_suspend_time", Value(0));
    app.platform().systemEvent(app::SystemEvent::Suspend);
    double first = app.game().getInt("last_suspend_time");
    // 1.7e9 seconds after 1970 falls in late 2023, so the value must be wall-clock time and not
    // time since launch.
    EXPECT_GT(first, 1.7e9);
    app.game().set("last_suspend_time", Value(12345));
    app.platform().systemEvent(app::SystemEvent::Suspend);
    EXPECT_EQ(app.game().getInt("last_suspend_time"), 12345);
}

TEST_F(AppTest, SuspendAndQuitLeaveTheLatestChangeOnDisk) {
    App app(args(), "brindlemoor");
    ASSERT_TRUE(app.start());
    // Reads the files through a separate MgrSettings, so a value held only in the App's memory
    // cannot pass for a saved one. The store is returned by value, as fresh ends with the call.
    auto onDisk = [&] {
        MgrSettings fresh(app.files(), app.cfg(), "reader", nullptr);
        fresh.load();
        return fresh.store();
    };
    // A game sent to the background may be ended without another event.
    app.settings().set("probe", 1);
    app.platform().systemEvent(app::SystemEvent::Suspend);
    // The whole store is compared, so the save has to come after last_suspend_time is set.
    EXPECT_EQ(onDisk(), app.settings().store()); // the probe and the suspend time
    EXPECT_EQ(onDisk()["probe"], 1);

    app.settings().set("probe", 2);
    app.platform().requestQuit(); // a quit that sends no Exit event
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(onDisk()["probe"], 2);
}
