// A process that dies at any moment while saving must never leave a settings file that fails to load.
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/common/frame/mgr_settings.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

// Runs in the forked child. Leaving through _exit() skips the static destructors and exit handlers
// copied from the test process, so the child can't run the parent's cleanup.
[[noreturn]] void saveForever(const files::FileSystem& fs, const Cfg& cfg) {
    MgrSettings s(fs, cfg, "device-1", nullptr);
    s.load();
    std::string filler(4000, 'x'); // large enough that a write is more than one block
    // Continues from the counter already on disk, so the value grows across rounds and the parent
    // can check that it doesn't fall back.
    for (long i = s.getInt("counter") + 1; i < 1000000; ++i) {
        // The filler is set without a save, and the counter's save then writes both. A file from
        // one save therefore has a matching pair: counter 12 goes with 4002 characters.
        s.set("filler", filler + std::to_string(i), true);
        s.set("counter", i);
    }
    _exit(0);
}

TEST(SettingsCrash, KilledMidSaveNeverLeavesAnUnloadableFile) {
    testing::TempTree tree;
    auto cfg = testing::makeCfg({{"settings_compressed", "true"}, {"debug", "false"}});
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(200, 30000);
    double lastCounter = 0;
    int kills = 0;
    for (int round = 0; round < 50; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) saveForever(tree.fs(), *cfg);
        usleep(static_cast<useconds_t>(delayUs(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        kills += WIFSIGNALED(status) ? 1 : 0;

        // A kill may come before the first file is in place, so absence is accepted only while no
        // earlier round has read a counter.
        if (!std::filesystem::exists(tree.docPath("settings.jsn"))) {
            ASSERT_EQ(lastCounter, 0) << "the settings file vanished after round " << round;
            continue;
        }
        int alerts = 0;
        MgrSettings check(tree.fs(), *cfg, "device-1",
                          [&](const std::string&, const std::string&) { ++alerts; });
        ASSERT_TRUE(check.loadFrom("settings.jsn")) << "round " << round;
        EXPECT_EQ(alerts, 0);
        // Equality is allowed because the kill may land before this round's first save reaches the
        // disk.
        EXPECT_GE(check.getInt("counter"), lastCounter) << "round " << round;
        EXPECT_EQ(check.getStr("filler").size(),
                  4000 + std::to_string(static_cast<long>(check.getInt("counter"))).size());
        lastCounter = check.getInt("counter");
    }
    EXPECT_GT(kills, 40);

    // The next start clears the temporary files the killed saves left behind.
    MgrSettings next(tree.fs(), *cfg, "device-1", nullptr);
    next.init();
    EXPECT_EQ(next.getInt("counter"), lastCounter);
    for (const auto& e : std::filesystem::directory_iterator(tree.docPath("settings.jsn").parent_path()))
        EXPECT_EQ(e.path().filename(), "settings.jsn");
    EXPECT_GT(lastCounter, 0);
}

} // namespace
} // namespace bm
