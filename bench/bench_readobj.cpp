// readObjfromFile of a 1 MB JSON data file, stored scrambled versus plain: what unscrambling adds
// to reading and decoding.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "src/common/enc.h"
#include "src/common/log.h"
#include "src/common/mgr_cfg.h"
#include "src/common/mgr_res.h"
#include "src/common/sptools.h"

namespace {

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<bm::files::FileSystem> fs;
    std::unique_ptr<bm::Cfg> cfg;
    std::unique_ptr<bm::SpTools> sp;
    std::unique_ptr<bm::Log> log;
    std::unique_ptr<bm::MgrRes> res;
    std::size_t bytes = 0;

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bm-bench-readobj-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        std::filesystem::create_directories(dir / "res/dat");
        fs = std::make_unique<bm::files::FileSystem>(bm::files::Roots::underDataDir(dir, dir));
        cfg = std::make_unique<bm::Cfg>(nlohmann::json::object(), "Linux");
        sp = std::make_unique<bm::SpTools>(*fs, *cfg, "Linux", false);
        log = std::make_unique<bm::Log>(*cfg, *fs, "Linux", [] { return std::int64_t{0}; });
        res = std::make_unique<bm::MgrRes>(*fs, *sp, *log, nullptr, [] { return std::string("zh"); });

        // Level-table-like records until the text passes 1 MB.
        nlohmann::json doc = nlohmann::json::array();
        std::string text;
        for (int i = 0; text.size() < 1000000; ++i) {
            doc.push_back({{"id", i}, {"name", "第" + std::to_string(i) + "关 一尘不染 冰清玉洁"},
                           {"enemies", {"soldier_1", "soldier_2", "general"}}, {"hearts", 3 + i % 4},
                           {"questions", "letter#1#8#talk.a|letter#2#10#talk.b"}, {"speed", 1.25 + i * 0.001}});
            if (i % 500 == 0) text = doc.dump();
        }
        text = doc.dump();
        bytes = text.size();
        std::ofstream(dir / "res/dat/plain.jsn", std::ios::binary) << text;
        std::ofstream(dir / "res/dat/scrambled.jsn", std::ios::binary) << bm::enc::scrambleFile(text);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void readObj(benchmark::State& state, const char* name) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto doc = f.res->readObjfromFile(name);
        if (!doc) state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["file_bytes"] = static_cast<double>(f.bytes);
}

void BM_ReadObjPlain(benchmark::State& state) { readObj(state, "dat/plain.jsn"); }
void BM_ReadObjScrambled(benchmark::State& state) { readObj(state, "dat/scrambled.jsn"); }

// The unscrambling step alone, on the same bytes.
void BM_UnscrambleOnly(benchmark::State& state) {
    Fixture& f = fixture();
    std::string stored = *f.res->getResString("dat/scrambled.jsn");
    for (auto _ : state) {
        std::string plain = bm::enc::unscrambleFile(stored);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

// Console output as usual, plus the real time per iteration of every benchmark (the mean when
// repeated), so main() can print ratios against the baseline measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {} // plain text: the output is read from logs
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
            if (r.run_type == Run::RT_Iteration || mean) realUs[r.run_name.function_name] = r.GetAdjustedRealTime() * unitToUs(r.time_unit);
        }
    }
    std::map<std::string, double> realUs;

private:
    static double unitToUs(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMicrosecond: return 1;
        case benchmark::kMillisecond: return 1e3;
        default: return 1e6;
        }
    }
};

void printRatio(const RatioReporter& rep, const char* what, const char* of, const char* base) {
    auto a = rep.realUs.find(of), b = rep.realUs.find(base);
    if (a == rep.realUs.end() || b == rep.realUs.end() || b->second <= 0) return;
    std::printf("%s: %s / %s = %.2f\n", what, of, base, a->second / b->second);
}

} // namespace

BENCHMARK(BM_ReadObjPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnscrambleOnly)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printRatio(rep, "scrambled read vs plain read", "BM_ReadObjScrambled", "BM_ReadObjPlain");
    printRatio(rep, "unscrambling share of the scrambled read", "BM_UnscrambleOnly", "BM_ReadObjScrambled");
    benchmark::Shutdown();
    return 0;
}
