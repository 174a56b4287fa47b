// The developer console on a headless App: wall time of every frame while each build sub-command
// runs as a paced job from the shipped sources into an empty dictionary, against frames with the
// console open and idle (the baseline); then resident memory over many frames of random taps.
//   bench_console [--taps N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/value.h"
#include "src/common/tasks/taskengine.h"
#include "src/game/console/console_builds.h"
#include "src/game/console/console_core.h"
#include "src/game/console/pop_console.h"
#include "src/game/data/mgr_game.h"
#include "src/game/dict/dict_build.h"
#include "src/game/dict/dict_db.h"
#include "src/game/startup/app.h"

namespace fs = std::filesystem;
using namespace bm;
using namespace bm::game;
using Clock = std::chrono::steady_clock;

namespace {

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Stats {
    std::vector<double> ms;
    void print(const char* name, double baseline) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        const double mean = sum / ms.size();
        std::printf("%-8s %7zu %9.3f %9.3f %9.3f %9.1f\n", name, ms.size(), mean, ms[ms.size() * 99 / 100],
                    ms.back(), baseline > 0 ? mean / baseline : 0.0);
    }
};

} // namespace

int main(int argc, char** argv) {
    long taps = 60000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--taps") taps = std::atol(argv[i + 1]);

    // The shipped resources, with the shipped sources and an empty dictionary to build into.
    const fs::path root = fs::temp_directory_path() / ("bm_bench_console_" + std::to_string(::getpid()));
    const fs::path res = fs::path(BM_SOURCE_DIR) / "res";
    fs::create_directories(root / "res/db");
    for (const auto& e : fs::directory_iterator(res))
        if (e.path().filename() != "db") fs::create_symlink(e.path(), root / "res" / e.path().filename());
    for (const auto& e : fs::directory_iterator(res / "db"))
        if (e.path().filename().string().rfind("db.db", 0) != 0)
            fs::copy_file(e.path(), root / "res/db" / e.path().filename());
    {
        auto db = dict::Db::open((root / "res/db/db.db").string(), dict::Db::Mode::Create);
        if (!db || dict::ensureSchema(*db) != dict::kOk) return 1;
    }

    CliArgs a;
    a.headless = true;
    a.dataDir = (root / "data").string();
    a.resourceDir = root.string();
    auto app = std::make_unique<App>(a, "brindlemoor");
    if (!app->start()) return 1;
    app->settings().set("policy.accept", Value(true));
    auto& platform = app->platform();
    auto& core = app->console();
    auto& builds = app->consoleBuilds();
    auto settle = [&] {
        for (int i = 0; i < 600 && (platform.composer().isChanging() || platform.composer().hasPending() ||
                                    platform.composer().overlayName() != PopConsole::kName);
             ++i) {
            if (platform.composer().overlayName() != PopConsole::kName && !platform.composer().isChanging() &&
                !platform.composer().hasPending())
                openConsole(*app);
            platform.step(1);
        }
    };
    platform.step(200); // past the splash
    settle();

    // One frame's wall time, less the wait for the builds' worker that only headless runs make.
    auto frame = [&] {
        const double waited = builds.waitedMs();
        auto t0 = Clock::now();
        platform.step(1);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() -
               (builds.waitedMs() - waited);
    };
    auto typeKeys = [&](const std::string& text) {
        for (char c : text)
            core.press(c == ' ' ? std::string("space") : std::string(1, c));
        core.press("enter");
    };

    std::printf("frame wall time in ms while each paced build runs (ratio: mean against idle frames)\n");
    std::printf("%-8s %7s %9s %9s %9s %9s\n", "job", "frames", "mean", "p99", "max", "ratio");
    Stats idle;
    for (int i = 0; i < 600; ++i)
        idle.ms.push_back(frame());
    std::sort(idle.ms.begin(), idle.ms.end());
    double idleMean = 0;
    for (double v : idle.ms)
        idleMean += v;
    idleMean /= idle.ms.size();
    idle.print("idle", idleMean);
    for (auto what : dict::kSubCommands) {
        typeKeys("transit " + std::string(what));
        Stats s;
        while (core.runningJobs() > 0)
            s.ms.push_back(frame());
        s.print(std::string(what).c_str(), idleMean);
        settle(); // the main menu may have taken the overlay's place meanwhile
    }

    // Random taps all over the console: memory stays flat once the console log has its lines.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, app->content().width), y(0, app->content().height);
    // What grows by design: the console log and the command history (kept for the launch); the
    // mixer's record of the sounds played (the latest only), the tasks and the shown lines stay bounded.
    std::printf("%8s %9s %9s %9s %9s %6s %6s\n", "taps", "rss kB", "log", "commands", "sounds", "tasks",
                "lines");
    for (long i = 1; i <= taps; ++i) {
        if (platform.composer().overlayName() != PopConsole::kName) settle();
        platform.tap(x(rng), y(rng));
        platform.step(1);
        if (i % (taps / 4) == 0)
            std::printf("%8ld %9ld %9zu %9zu %9zu %6d %6zu\n", i, residentKb(),
                        app->game().consoleHistory ? app->game().consoleHistory->size() : 0,
                        app->game().cmdHistoryList.size(), app->mixer().played().size(), app->te().size(),
                        core.lines().size());
    }
    app.reset();
    fs::remove_all(root);
    return 0;
}
