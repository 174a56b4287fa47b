// The battle played headless by the autoplay driver on the shipped data.
//
// BM_BattleFrame: CPU time of the main thread per frame (the frame step with the battle's update,
// then a software-rendered draw of the stage at content size) over 60 s of play (seed 3); p50 and
// p99 in ms, and the step and the draw apart (update_*, draw_*). In the same run: the bare cost of
// clearing and blitting one content-size opaque picture (bare_p50_ms), and a second play of the same
// battle drawn at 1080x1920 output, the window's scaled path (out1080_*). The frames of scene changes
// (the zoom between a battle and the level transit) are also counted and timed apart (change_*).
// With BM_BATTLE_FRAMES=FILE the content-size play's frames are written to FILE, one
// "frame step_ms draw_ms changing" line each, to see which frames are slow. BM_BATTLE_SDL_DRAWING=1
// draws through SDL's own drawing only (Renderer::setOwnDrawing), the same pixels the old way.
// BM_BattleMemory: resident memory after 1, 10 and 30 minutes of play (virtual time) and the heap
// in use at 10 and 30 minutes, drawing every tenth frame. Each repetition runs in a fresh process
// (this program started again), so no run inherits another's high-water mark. The first minutes fill the
// caches (the run's textures, the font's glyph cache); after that the figures should stay level. Arg 0 plays
// the shipped levels in order, Arg 1 the first level again and again.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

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

// The game's own lines stay out of the report, and out of memory: a capture would hold a 30-minute
// run's log (about 0.4 MB) that the game itself writes to its terminal and keeps nowhere.
struct Quiet {
    bm::console::Sink previous = bm::console::setSink([](std::string_view) {});
    Quiet() = default;
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    ~Quiet() { bm::console::setSink(std::move(previous)); }
};

struct Battle {
    fs::path dir = fs::temp_directory_path() / ("bm_bench_battle_" + std::to_string(::getpid()));
    Quiet quiet;
    std::unique_ptr<bm::game::App> app;

    Battle() {
        bm::game::CliArgs a;
        a.headless = true;
        a.resourceDir = BM_BINARY_DIR; // the built tree's res/, not the benchmark's folder
        a.dataDir = dir.string();
        a.scene = "scn_game";
        a.autoplay = "right"; // right answers keep the run going level after level
        a.seed = 3;           // every run plays the same battle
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

// One 60 s play drawn by `draw` after every step; the per-frame CPU times of the step and the draw.
struct Played {
    std::vector<double> update, draw;
    std::vector<char> changing; // a scene change (its zoom) ran in the frame
    int level = 0;
};
bool play(const std::function<void(bm::app::Platform&, std::vector<double>&)>& draw, Played& out) {
    Battle b;
    if (!b.app) return false;
    auto& p = b.app->platform();
    out.update.reserve(60 * kFps);
    out.draw.reserve(60 * kFps);
    for (int f = 0; f < 60 * kFps; ++f) {
        double t0 = threadCpuMs();
        p.step();
        out.update.push_back(threadCpuMs() - t0);
        out.changing.push_back(p.composer().isChanging());
        draw(p, out.draw);
    }
    out.level = b.app->game().getGlobalData().level;
    return true;
}

void BM_BattleFrame(benchmark::State& state) {
    const bool sdlOnly = std::getenv("BM_BATTLE_SDL_DRAWING") != nullptr;
    for (auto _ : state) {
        // Each renderer keeps its stretched copies while the same scene comes back frame after
        // frame, as the game's one renderer does: so the content-size frame, the baseline and the
        // 1080x1920 frame are drawn by renderers of their own, and the large frame in a play of its
        // own (its 8 MB a frame would also push the small frame's pictures out of the caches).
        std::unique_ptr<bm::gfx::Renderer> r, bareR;
        bm::gfx::Group bare;
        std::vector<double> bareMs;
        Played small, large;
        bool ok = play(
            [&](bm::app::Platform& p, std::vector<double>& ms) {
                if (!r) {
                    r = bm::gfx::Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
                    r->setOwnDrawing(!sdlOnly);
                    bareR = bm::gfx::Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
                    // The baseline: one opaque picture of the content size, drawn unscaled.
                    const int bw = int(p.contentWidth()), bh = int(p.contentHeight());
                    std::vector<std::uint8_t> px(std::size_t(bw) * std::size_t(bh) * 4);
                    for (std::size_t i = 0; i < px.size(); ++i)
                        px[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7);
                    auto* pic =
                        bare.insert(bm::gfx::Image::create(bm::gfx::Texture::fromRGBA(bw, bh, px.data())));
                    pic->anchorX = pic->anchorY = 0;
                }
                double t0 = threadCpuMs();
                r->renderFrame(p.stage());
                double t1 = threadCpuMs();
                bareR->renderFrame(bare);
                ms.push_back(t1 - t0);
                bareMs.push_back(threadCpuMs() - t1);
            },
            small);
        std::unique_ptr<bm::gfx::Renderer> big;
        ok = ok && play(
                       [&](bm::app::Platform& p, std::vector<double>& ms) {
                           if (!big) {
                               big = bm::gfx::Renderer::createOffscreenLetterboxed(
                                   p.contentWidth(), p.contentHeight(), 1080, 1920);
                               big->setOwnDrawing(!sdlOnly);
                           }
                           double t0 = threadCpuMs();
                           big->renderFrame(p.stage());
                           ms.push_back(threadCpuMs() - t0);
                       },
                       large);
        if (!ok) {
            state.SkipWithError("start-up failed");
            return;
        }
        auto frames = [](const Played& pl) {
            std::vector<double> ms(pl.update.size());
            for (std::size_t i = 0; i < ms.size(); ++i)
                ms[i] = pl.update[i] + pl.draw[i];
            return ms;
        };
        const auto ms = frames(small), bigMs = frames(large);
        if (const char* file = std::getenv("BM_BATTLE_FRAMES"))
            if (std::ofstream out(file); out)
                for (std::size_t i = 0; i < ms.size(); ++i)
                    out << i << ' ' << small.update[i] << ' ' << small.draw[i] << ' '
                        << int(small.changing[i]) << '\n';
        std::vector<double> change;
        for (std::size_t i = 0; i < ms.size(); ++i)
            if (small.changing[i]) change.push_back(small.draw[i]);
        double changeSum = 0;
        for (double d : change)
            changeSum += d;
        state.counters["change_frames"] = double(change.size());
        state.counters["change_draw_mean_ms"] = change.empty() ? 0 : changeSum / double(change.size());
        state.counters["change_draw_p50_ms"] = percentile(change, 0.50);
        state.counters["p50_ms"] = percentile(ms, 0.50);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
        state.counters["update_p50_ms"] = percentile(small.update, 0.50);
        state.counters["update_p99_ms"] = percentile(small.update, 0.99);
        state.counters["draw_p50_ms"] = percentile(small.draw, 0.50);
        state.counters["draw_p99_ms"] = percentile(small.draw, 0.99);
        state.counters["bare_p50_ms"] = percentile(bareMs, 0.50);
        state.counters["out1080_p50_ms"] = percentile(bigMs, 0.50);
        state.counters["out1080_p99_ms"] = percentile(bigMs, 0.99);
        state.counters["level"] = small.level;
    }
}
BENCHMARK(BM_BattleFrame)->Iterations(1)->Unit(benchmark::kSecond);

// range(0) 1: every level replays the first level's record, so the same roles and pictures come
// back and any growth left once the caches are warm is not new pictures being loaded.
struct MemoryFigures {
    double rss1 = 0, rss10 = 0, rss30 = 0, heap10 = 0, heap30 = 0, level = 0, questions = 0;
};

// The measured run itself, in the child process.
bool measureMemory(int mode, MemoryFigures& out) {
    Battle b;
    if (!b.app) return false;
    if (mode == 1) b.app->game().levelData.resize(1);
    auto& p = b.app->platform();
    auto r = bm::gfx::Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
    // Blocks in the heap and those given pages of their own (large images and text renderings).
    auto heapMb = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    };
    for (int f = 1; f <= 30 * 60 * kFps; ++f) {
        p.step();
        if (f % 10 == 0) r->renderFrame(p.stage());
        if (f == 60 * kFps) out.rss1 = residentMb();
        if (f == 10 * 60 * kFps) {
            out.rss10 = residentMb();
            out.heap10 = heapMb();
        }
    }
    out.rss30 = residentMb();
    out.heap30 = heapMb();
    out.level = b.app->game().getGlobalData().level;
    out.questions = static_cast<double>(b.app->game().getGlobalData().idioms.size());
    return true;
}

constexpr const char* kMemoryChild = "BM_BATTLE_MEMORY_CHILD";

void BM_BattleMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::string cmd = std::string(kMemoryChild) + "=" + std::to_string(state.range(0)) + " /proc/" +
                          std::to_string(::getpid()) + "/exe";
        FILE* child = ::popen(cmd.c_str(), "r");
        MemoryFigures m;
        bool ok = child && std::fscanf(child, "%lf %lf %lf %lf %lf %lf %lf", &m.rss1, &m.rss10, &m.rss30,
                                       &m.heap10, &m.heap30, &m.level, &m.questions) == 7;
        if (child) ok = ::pclose(child) == 0 && ok;
        if (!ok) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        state.counters["rss_1min_MB"] = m.rss1;
        state.counters["rss_10min_MB"] = m.rss10;
        state.counters["rss_30min_MB"] = m.rss30;
        state.counters["heap_10min_MB"] = m.heap10;
        state.counters["heap_30min_MB"] = m.heap30;
        state.counters["level"] = m.level;
        state.counters["questions"] = m.questions;
    }
}
BENCHMARK(BM_BattleMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (const char* mode = std::getenv(kMemoryChild)) {
        MemoryFigures m;
        if (!measureMemory(std::atoi(mode), m)) return 1;
        std::printf("%f %f %f %f %f %f %f\n", m.rss1, m.rss10, m.rss30, m.heap10, m.heap30, m.level,
                    m.questions);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
