// Frame pass of the task engine with 2,000 live tasks: time per frame.
#include "src/common/tasks/taskengine.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

// A mix like a busy battle screen: per-frame steps, sprite-like playbacks with progress callbacks,
// and paced batches that end every few frames.
void fill(bm::TaskEngine& te, int n, double& sink) {
    for (int i = 0; i < n; ++i) {
        switch (i % 3) {
        case 0:
            te.addTask({.spendTime = 1, .loop = -1, .onEnded = [&sink](bm::TaskEngine&) { sink += 1; }});
            break;
        case 1:
            te.addTask({.name = "asprite",
                        .spendTime = 400,
                        .loop = -1,
                        .onProgressing = [&sink](double e, double s) { sink += e / s; }});
            break;
        default:
            te.addTask({.spendTime = 100, .loop = -1, .onEnded = [&sink](bm::TaskEngine&) { sink -= 1; }});
            break;
        }
    }
}

void BM_FramePass(benchmark::State& state) {
    bm::TaskEngine te;
    double sink = 0;
    fill(te, static_cast<int>(state.range(0)), sink);
    double now = 0;
    for (auto _ : state) {
        now += 1000.0 / 60;
        te.update(now);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["tasks"] = static_cast<double>(te.getActualTaskCount());
}
BENCHMARK(BM_FramePass)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Baseline: the same callbacks called straight from a vector, with no task bookkeeping. The
// engine's cost per frame is the ratio of BM_FramePass to this.
void BM_BaselineCallbacks(benchmark::State& state) {
    double sink = 0;
    std::vector<std::function<void(double, double)>> calls;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 1)
            calls.emplace_back([&sink](double e, double s) { sink += e / s; });
        else
            calls.emplace_back([&sink, i](double, double) { sink += i % 3 ? -1 : 1; });
    }
    double now = 0;
    for (auto _ : state) {
        now += 1000.0 / 60;
        for (auto& c : calls)
            c(now, 400);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_BaselineCallbacks)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Same load plus 20 short-lived tasks added each frame and closed and removed on the next.
void BM_FramePassWithChurn(benchmark::State& state) {
    bm::TaskEngine te;
    double sink = 0;
    fill(te, static_cast<int>(state.range(0)), sink);
    double now = 0;
    std::vector<bm::TaskPtr> last;
    for (auto _ : state) {
        now += 1000.0 / 60;
        for (auto& t : last) {
            t->close();
            t->remove();
        }
        last.clear();
        for (int i = 0; i < 20; ++i)
            last.push_back(
                te.addTask({.spendTime = 100, .onEnded = [&sink](bm::TaskEngine&) { sink += 2; }}));
        te.update(now);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_FramePassWithChurn)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
