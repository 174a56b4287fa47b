// The battle played headless by the autoplay driver on the shipped data.
//
// BM_BattleFrame: CPU time of the main thread per frame (the frame step with the battle's update,
// then a software-rendered draw of the stage at content size) over 60 s of play; p50 and p99 in ms.
// BM_BattleMemory: resident memory after 1, 10 and 30 minutes of play (virtual time) and the heap
// in use at 10 and 30 minutes, drawing every tenth frame. The first minutes fill the caches (the
// run's textures, the font's glyph cache); after that the figures should stay level. Arg 0 plays
// the shipped levels in order, Arg 1 the first level again and again.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "src/game/app.h"
#include "src/game/mgr_game.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFps = 60;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Battle {
    fs::path dir = fs::temp_directory_path() / ("bm_bench_battle_" + std::to_string(::getpid()));
    bm::console::Capture quiet; // the game's own lines stay out of the report
    std::unique_ptr<bm::game::App> app;

    Battle() {
        bm::game::CliArgs a;
        a.headless = true;
        a.dataDir = dir.string();
        a.scene = "scn_game";
        a.autoplay = "right"; // right answers keep the run going level after level
        app = std::make_unique<bm::game::App>(a, "brindlemoor");
        if (app->start()) {
            app->game().clearGlobalData();
        } else {
            app.reset();
        }
    }
    ~Battle() {
        app.reset();
        fs::remove_all(dir);
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_BattleFrame(benchmark::State& state) {
    for (auto _ : state) {
        Battle b;
        if (!b.app) {
            state.SkipWithError("start-up failed");
            return;
        }
        auto& p = b.app->platform();
        auto r = bm::gfx::Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
        std::vector<double> ms;
        ms.reserve(60 * kFps);
        for (int f = 0; f < 60 * kFps; ++f) {
            double t0 = threadCpuMs();
            p.step();
            r->renderFrame(p.stage());
            ms.push_back(threadCpuMs() - t0);
        }
        state.counters["p50_ms"] = percentile(ms, 0.50);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
        state.counters["level"] = b.app->game().getGlobalData().level;
    }
}
BENCHMARK(BM_BattleFrame)->Iterations(1)->Unit(benchmark::kSecond);

// range(0) 1: every level replays the first level's record, so the same roles and pictures come
// back and any growth left once the caches are warm is not new pictures being loaded.
void BM_BattleMemory(benchmark::State& state) {
    for (auto _ : state) {
        Battle b;
        if (!b.app) {
            state.SkipWithError("start-up failed");
            return;
        }
        if (state.range(0) == 1) b.app->game().levelData.resize(1);
        auto& p = b.app->platform();
        auto r = bm::gfx::Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
        auto heapMb = [] { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); };
        double rss1 = 0, rss10 = 0, heap10 = 0;
        for (int f = 1; f <= 30 * 60 * kFps; ++f) {
            p.step();
            if (f % 10 == 0) r->renderFrame(p.stage());
            if (f == 60 * kFps) rss1 = residentMb();
            if (f == 10 * 60 * kFps) {
                rss10 = residentMb();
                heap10 = heapMb();
            }
        }
        double rss30 = residentMb(), heap30 = heapMb();
        state.counters["rss_1min_MB"] = rss1;
        state.counters["rss_10min_MB"] = rss10;
        state.counters["rss_30min_MB"] = rss30;
        state.counters["heap_10min_MB"] = heap10;
        state.counters["heap_30min_MB"] = heap30;
        state.counters["level"] = b.app->game().getGlobalData().level;
        state.counters["questions"] = static_cast<double>(b.app->game().getGlobalData().idioms.size());
    }
}
BENCHMARK(BM_BattleMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
