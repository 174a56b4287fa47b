// The console pop-up on a headless App, driven by taps on its keys at their content coordinates:
// the keyboard, closing and reopening, paced builds that replace the dictionary only when done,
// builds that go on while the console is closed, broken sources, and random taps.
#include <gmock/gmock.h>

#include <random>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/game/console/console_builds.h"
#include "src/game/console/console_core.h"
#include "src/game/console/console_driver.h"
#include "src/game/console/pop_console.h"
#include "src/game/data/mgr_game.h"
#include "src/game/dict/mgr_game_questions.h"
#include "src/game/startup/app.h"
#include "tests/game/dict/dict_fixture.h"

using namespace bm;
using namespace bm::game;
using namespace dict_test;

namespace {

// Nothing is launched in SetUp: each test calls launch() itself, so that it can damage the
// resources before the App reads them. Until then app is null and the helpers that go through it
// cannot be used. app is declared after root, so it is also destroyed before the directory it
// works in.
struct PopConsoleTest : ::testing::Test {
    TempDir root;
    fs::path db = root.path / "res/db";
    std::string dictionary = (db / "db.db").string();
    std::unique_ptr<App> app;

    void SetUp() override { makeResources(); }
    /// The shipped resources, but a small dictionary and its sources of our own; a fresh data dir.
    void makeResources() {
        const fs::path res = fs::path(BM_SOURCE_DIR) / "res";
        // Both trees go first because the test of broken sources calls this again between its
        // cases, and create_symlink throws when the link is already there. remove_all deletes the
        // links, not the shipped files they point to.
        fs::remove_all(root.path / "res");
        fs::remove_all(root.path / "data");
        fs::create_directories(db);
        for (const auto& e : fs::directory_iterator(res))
            if (e.path().filename() != "db")
                fs::create_symlink(e.path(), root.path / "res" / e.path().filename());
        TempDir src;
        copySources(src);
        for (const auto& e : fs::directory_iterator(src.path))
            fs::copy_file(e.path(), db / e.path().filename());
        RecordingSink sink;
        bm::dict::Builder b({dictionary, db.string(), [](std::string_view) {}}, sink);
        for (auto what : bm::dict::kSubCommands)
            ASSERT_TRUE(b.transitNow(what).ok) << what;
    }
    void TearDown() override { app.reset(); }

    void launch(const std::string& consoleArg = "") {
        CliArgs a;
        a.headless = true;
        a.dataDir = (root.path / "data").string();
        a.resourceDir = root.path.string();
        a.console = consoleArg;
        app = std::make_unique<App>(a, "brindlemoor");
        ASSERT_TRUE(app->start());
        // The splash goes on to the main menu, which opens the policy pop-up over the console
        // until the policy is accepted.
        app->settings().set("policy.accept", Value(true));
        app->platform().step(1);
        open();
    }
    app::SceneManager& composer() { return app->platform().composer(); }
    // Runs frames until no scene change is under way or waiting. The limit of 60 frames keeps a
    // change that does not end from hanging the test; the check of pop() in open() and close()
    // then reports it.
    void settle() {
        for (int i = 0; i < 60 && (composer().isChanging() || composer().hasPending()); ++i)
            app->platform().step(1);
    }
    void open() {
        openConsole(*app);
        app->platform().step(1);
        settle();
        ASSERT_NE(pop(), nullptr);
    }
    void close() {
        tap("btnClose");
        settle();
        ASSERT_EQ(pop(), nullptr);
    }
    // Null when there is no overlay and also when the overlay is some other pop-up, so null means
    // that the console is not the one on top.
    PopConsole* pop() { return dynamic_cast<PopConsole*>(composer().overlay()); }
    ConsoleCore& core() { return app->console(); }
    /// Taps a key where it is drawn and runs the frame.
    void tap(const std::string& key) {
        // Needs an open console, since pop() is used unchecked. A hidden key can still be looked
        // up, as u_a is in the first test, so finding the key is not enough and its visibility is
        // checked too.
        auto* k = pop()->key(key);
        ASSERT_NE(k, nullptr) << key;
        ASSERT_TRUE(k->isVisible) << key;
        auto b = k->contentBounds();
        app->platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        app->platform().step(1);
    }
    void type(const std::string& text, bool enter = true) {
        for (char c : text) {
            const std::string key = ConsoleDriver::keyFor(c);
            const bool upper = std::isupper(static_cast<unsigned char>(c));
            // Shift stays on until it is tapped again, so it is tapped when the letter's case
            // differs from the current one. Typing VER from lower case taps it once, before the V;
            // digits and spaces leave the case alone. The cast is needed because the ctype
            // functions are undefined for negative char values.
            if (std::isalpha(static_cast<unsigned char>(c)) && upper != (core().currentCase() == 1))
                tap("shift");
            tap(key);
        }
        if (enter) tap("enter");
    }
    // An idle console returns true without running a frame. The check after the loop counts a job
    // that ended in the last allowed frame.
    bool stepUntilIdle(int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (core().runningJobs() == 0) return true;
            app->platform().step(1);
        }
        return core().runningJobs() == 0;
    }
    // The last line is the prompt, so the reply is the one before it. There must be at least two
    // lines.
    std::string lastReply() { return core().lines()[core().lines().size() - 2]; }
    // Looks for the whole line, prompt sign included, in the history kept by the game, which can
    // be read with the console closed.
    bool logged(const std::string& line) {
        const auto& l = *app->game().consoleHistory;
        return std::find(l.begin(), l.end(), line) != l.end();
    }
};

TEST_F(PopConsoleTest, KeysTappedOnScreenTypeAndRunACommand) {
    launch();
    EXPECT_FALSE(pop()->key("u_a")->isVisible); // the lowercase set shows first
    EXPECT_TRUE(pop()->key("a")->isVisible);
    type("VER");
    EXPECT_EQ(lastReply(), "Version 1.0.0");
    EXPECT_EQ(core().lines().back(), ">_");
    EXPECT_TRUE(pop()->key("u_a")->isVisible); // shift stays until pressed again
    EXPECT_EQ(pop()->list()->count(), static_cast<int>(core().lines().size()));
    int keySounds = 0;
    for (const auto& r : app->mixer().played())
        keySounds += r.name.find("keyboard") != std::string::npos;
    EXPECT_GE(keySounds, 1); // repeats within a few frames are merged by the audio module
    tap("btnHistory");
    EXPECT_EQ(core().lines().back(), ">VER_");
}

TEST_F(PopConsoleTest, AHardwareKeyboardTypesWhileTheConsoleIsOpen) {
    launch();
    EXPECT_TRUE(app->platform().textInputActive());
    app->platform().textInput("vEr 中");
    app->platform().key("backspace", app::KeyPhase::Down);
    app->platform().key("enter", app::KeyPhase::Down);
    app->platform().step(1);
    EXPECT_EQ(lastReply(), "Version 1.0.0");
    // The log holds exactly >vEr, so neither the Chinese character nor the space before it is part
    // of the command, while the letters keep their case. The reply above shows that the command
    // name is matched without regard to case.
    EXPECT_TRUE(logged(">vEr"));
    close();
    EXPECT_FALSE(app->platform().textInputActive());
    app->platform().key("enter", app::KeyPhase::Down); // nothing listens any more
    EXPECT_EQ(app->game().cmdHistoryList.size(), 1u);
}

TEST_F(PopConsoleTest, TransitWithAnUnknownWordPrintsOnlyTheConnectionLines) {
    launch();
    const std::string bytes = readFile(dictionary);
    type("transit words");
    ASSERT_TRUE(stepUntilIdle(10));
    app->platform().step(2);
    const auto& l = core().lines();
    // Comparing the last four lines in sequence leaves out what the console printed earlier, and
    // shows that no error or abort line came between the connection and the new prompt.
    EXPECT_EQ(
        std::vector<std::string>(l.end() - 4, l.end()),
        (std::vector<std::string>{">transit words", "Connecting sqlite db...", "Sqlite DB connected", ">_"}));
    EXPECT_EQ(readFile(dictionary), bytes);
    EXPECT_FALSE(fs::exists(dictionary + ".building"));
}

TEST_F(PopConsoleTest, ClosingAndReopeningShowsTheSameOutput) {
    launch();
    type("hello");
    // A copy, because the lines are compared after the pop-up has been closed and opened again.
    // They are read from the App's console core, not from the pop-up, and the new pop-up has to
    // fill its list from them.
    const std::vector<std::string> before(core().lines().begin(), core().lines().end());
    close();
    open();
    EXPECT_THAT(core().lines(), ::testing::ElementsAreArray(before));
    EXPECT_EQ(pop()->list()->count(), static_cast<int>(before.size()));
}

TEST_F(PopConsoleTest, APacedBuildReplacesTheDictionaryOnlyOnceItHasFinished) {
    launch();
    const auto* oldDict = app->game().db.get();
    const std::string ciBefore = scalar(dictionary, "SELECT count(*) FROM ci");
    type("transit ci");
    app->platform().step(3);
    // Running: the progress line counts up above the prompt; the game still reads the old file.
    EXPECT_THAT(lastReply(), ::testing::StartsWith("Ci are transiting ... "));
    EXPECT_TRUE(fs::exists(dictionary + ".building"));
    EXPECT_EQ(scalar(dictionary, "SELECT count(*) FROM ci"), ciBefore);
    EXPECT_EQ(app->game().db.get(), oldDict);
    // Typing goes on meanwhile and is never overwritten by the progress.
    type("he", false);
    app->platform().step(1);
    EXPECT_EQ(core().lines().back(), ">he_");

    ASSERT_TRUE(stepUntilIdle(200));
    EXPECT_THAT(lastReply(), ::testing::EndsWith(" -100%"));
    // SetUp has already built ci once and this build adds the entries again, so the count doubles:
    // 5 rows would become 10.
    EXPECT_EQ(std::stoi(scalar(dictionary, "SELECT count(*) FROM ci")), 2 * std::stoi(ciBefore));
    EXPECT_FALSE(fs::exists(dictionary + ".building"));
    // A different object means that the game opened the dictionary again after the swap, and the
    // query below runs on the new connection.
    EXPECT_NE(app->game().db.get(), oldDict);
    EXPECT_TRUE(app->game().getRandomIdiom().has_value());
}

TEST_F(PopConsoleTest, ABuildGoesOnWhileTheConsoleIsClosedAndReopeningShowsItsLines) {
    launch();
    type("transit xhy");
    app->platform().step(2);
    close();
    ASSERT_TRUE(stepUntilIdle(200));
    // The progress line names the entry just written, so the expected text takes the riddle with
    // the highest rowid. It is read after the build has finished, as the dictionary keeps its old
    // content until then.
    const std::string last = "XieHouYu are transiting ... " +
                             scalar(dictionary, "SELECT riddle FROM xiehouyu ORDER BY rowid DESC LIMIT 1") +
                             " -100%";
    EXPECT_TRUE(logged(last));
    open();
    EXPECT_EQ(lastReply(), last);
    EXPECT_EQ(core().lines().back(), ">_");
    // Progress lines keep one entry in the log, not one per entry.
    EXPECT_EQ(
        std::count_if(app->game().consoleHistory->begin(), app->game().consoleHistory->end(),
                      [](const std::string& l) { return l.rfind("XieHouYu are transiting ... ", 0) == 0; }),
        1);
}

TEST_F(PopConsoleTest, BrokenSourcesAbortAndTheOldDictionaryStaysInUse) {
    struct Case {
        const char* name;
        std::function<void(PopConsoleTest&)> breakIt;
        const char* command;
        std::vector<std::string> lines;
        bool afterLaunch = false; // the game does not start on a damaged dictionary
    };
    const std::vector<Case> cases = {
        {"missing source",
         [](PopConsoleTest& t) { fs::remove(t.db / "ci.json"); },
         "transit ci",
         {"Ci database load failed."}},
        {"damaged source",
         [](PopConsoleTest& t) { writeFile(t.db / "idiom.json", "[{\"word\":"); },
         "transit idiom",
         {"Idiom database load failed."}},
        {"damaged dictionary",
         [](PopConsoleTest& t) {
             // Renamed over it: the game's open connection keeps the old file.
             writeFile(t.dictionary + ".new", std::string(4096, 'x'));
             fs::rename(t.dictionary + ".new", t.dictionary);
         },
         "transit near",
         {"Sqlite DB connect failed.", "Transit abort."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.afterLaunch) c.breakIt(*this);
        launch();
        if (c.afterLaunch) c.breakIt(*this);
        // Read after the damage is done: in the dictionary case the comparison below means that
        // the damaged file itself is left as it is.
        const std::string bytes = readFile(dictionary);
        const auto* oldDict = app->game().db.get();
        type(c.command);
        ASSERT_TRUE(stepUntilIdle(60));
        app->platform().step(2);
        for (const auto& l : c.lines)
            EXPECT_TRUE(logged(l)) << l;
        EXPECT_EQ(readFile(dictionary), bytes);
        EXPECT_EQ(app->game().db.get(), oldDict);
        EXPECT_FALSE(fs::exists(dictionary + ".building"));
        // The App must be gone before makeResources() deletes the data directory and the
        // dictionary it has open. The next case then starts from whole files.
        app.reset();
        makeResources();
    }
}

TEST_F(PopConsoleTest, PlugInEventsWithAMessagePrintItAboveThePromptWhileOpen) {
    launch();
    type("ab", false);
    // Sends the text in a table under the key message and runs enough frames for the delayed
    // delivery. The text is a list of key:value parts split by |.
    auto send = [this](const std::string& message) {
        auto record = Table::make();
        record->set(Value("message"), Value(message));
        app->plugin().dispatchPlugin(record);
        app->platform().step(12); // delivered 100 ms later
    };
    send("phase:rewarded|action:show|message:Advert closed");
    EXPECT_EQ(lastReply(), "Advert closed");
    EXPECT_EQ(core().lines().back(), ">ab_");
    const auto shown = core().lines().size();
    send("phase:rewarded|action:show|result:true");
    EXPECT_EQ(core().lines().size(), shown);
    close();
    send("phase:rewarded|action:show|message:Nobody listens");
    EXPECT_FALSE(logged("Nobody listens"));
}

TEST_F(PopConsoleTest, RandomTapsForThousandsOfFramesKeepEverythingBounded) {
    launch();
    // The fixed seed repeats the same taps from run to run, so a failure can be reproduced.
    std::mt19937 rng(20261224);
    std::uniform_real_distribution<double> x(0, app->content().width), y(0, app->content().height);
    for (int frame = 0; frame < 20000; ++frame) {
        if (!pop()) {
            ASSERT_TRUE(stepUntilIdle(100000)); // a random "transit" may have started a build
            open();
        }
        app->platform().tap(x(rng), y(rng));
        app->platform().step(1);
        ASSERT_LE(core().lines().size(), ConsoleCore::kMaxLines);
        ASSERT_LE(core().input().size(), ConsoleCore::kMaxInput);
        if (pop()) {
            ASSERT_EQ(pop()->list()->count(), static_cast<int>(core().lines().size()));
        }
    }
    ASSERT_TRUE(stepUntilIdle(100000));
    EXPECT_LT(app->te().size(), 64); // no task is left behind
    // Guards against a run in which the taps hit nothing: more than ten commands must have been
    // entered.
    EXPECT_GT(app->game().cmdHistoryList.size(), 10u);
}

} // namespace
