// Headless start-up as a player meets it.
// BM_HeadlessStartup: inside the process, from constructing the application to the first frame of
// its own first scene (the splash) drawn at content size.
// BM_HeadlessProcess: the whole process `brindlemoor --headless --frames 1`, exec, library loading
// and exit included (wall time of fork to reaped child).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "src/game/startup/app.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* what) {
    return fs::temp_directory_path() / (std::string("bm_bench_") + what + "_" + std::to_string(::getpid()));
}

void BM_HeadlessStartup(benchmark::State& state) {
    fs::path dir = scratch("startup");
    bm::game::CliArgs args;
    args.headless = true;
    args.resourceDir = BM_BINARY_DIR; // the built tree's res/, not the benchmark's folder
    args.dataDir = dir.string();
    bm::console::Capture quiet; // keep the sizing line out of the report
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            bm::game::App app(args, "brindlemoor");
            if (!app.start()) state.SkipWithError("start-up failed");
            app.platform().step(1);
            auto r = bm::gfx::Renderer::createOffscreen(app.platform().contentWidth(),
                                                        app.platform().contentHeight());
            r->renderFrame(app.platform().stage());
            benchmark::DoNotOptimize(app.platform().frameCount());
            // Leaving (and its audio shut-down) is the process figure's part.
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_HeadlessStartup)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HeadlessProcess(benchmark::State& state) {
    fs::path dir = scratch("process");
    const std::string exe = std::string(BM_BINARY_DIR) + "/brindlemoor";
    std::vector<std::string> argv = {exe, "--headless", "--frames", "1", "--data-dir", dir.string()};
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, exe.c_str(), &quiet, nullptr, cargv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(("cannot run " + exe).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    posix_spawn_file_actions_destroy(&quiet);
    fs::remove_all(dir);
}
BENCHMARK(BM_HeadlessProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
