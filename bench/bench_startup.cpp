// Headless start-up: construct the application, run the start-up sequence and the first frame
// of the first scene.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "src/game/app.h"

namespace {

void BM_HeadlessStartup(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("bm_bench_startup_" + std::to_string(::getpid()));
    bm::game::CliArgs args;
    args.headless = true;
    args.dataDir = dir.string();
    args.scene = "demo_platform";
    bm::console::Capture quiet; // keep the sizing line out of the report
    for (auto _ : state) {
        bm::game::App app(args, "brindlemoor");
        if (!app.start()) state.SkipWithError("start-up failed");
        app.platform().step(1);
        benchmark::DoNotOptimize(app.platform().frameCount());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_HeadlessStartup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
