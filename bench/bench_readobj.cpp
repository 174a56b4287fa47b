// readObjfromFile of a 1 MB JSON data file, stored scrambled versus plain: what unscrambling adds
// to reading and decoding.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "src/common/frame/log.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"

namespace {

// Writes the same JSON text twice into a temporary resource tree, plain and scrambled, and times a
// real MgrRes reading each, plus the unscrambling step without file access. The first benchmark to
// call fixture() builds the tree; later ones share it, and it is removed at program exit.
// Afterwards main prints two ratios from the collected results.
struct Fixture {
    std::filesystem::path dir;
    // Members are destroyed in reverse order, so res goes before the log, sp and fs it was built
    // from. Keep the declarations in this order.
    std::unique_ptr<bm::files::FileSystem> fs;
    std::unique_ptr<bm::Cfg> cfg;
    std::unique_ptr<bm::SpTools> sp;
    std::unique_ptr<bm::Log> log;
    std::unique_ptr<bm::MgrRes> res;
    // Size of the unscrambled text, used as the throughput basis for both files so their rates
    // compare directly.
    std::size_t bytes = 0;

    Fixture() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string.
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
            doc.push_back({{"id", i},
                           {"name", "第" + std::to_string(i) + "关 一尘不染 冰清玉洁"},
                           {"enemies", {"soldier_1", "soldier_2", "general"}},
                           {"hearts", 3 + i % 4},
                           {"questions", "letter#1#8#talk.a|letter#2#10#talk.b"},
                           {"speed", 1.25 + i * 0.001}});
            // Dumping the growing array for every record would make the set-up quadratic, so the
            // size is measured on every 500th record and the loop ends at the first such dump of
            // at least 1,000,000 bytes.
            if (i % 500 == 0) text = doc.dump();
        }
        text = doc.dump();
        bytes = text.size();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(dir / "res/dat/plain.jsn", std::ios::binary) << text;
        std::ofstream(dir / "res/dat/scrambled.jsn", std::ios::binary) << bm::enc::scrambleFile(text);
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void readObj(benchmark::State& state, const char* name) {
    // Fetched ahead of the loop so that building the fixture on first use is not timed.
    Fixture& f = fixture();
    for (auto _ : state) {
        auto doc = f.res->readObjfromFile(name);
        // SkipWithError marks the run as failed but does not leave the loop body; the lines after
        // it still run once.
        if (!doc) state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["file_bytes"] = static_cast<double>(f.bytes);
}

void BM_ReadObjPlain(benchmark::State& state) {
    readObj(state, "dat/plain.jsn");
}
void BM_ReadObjScrambled(benchmark::State& state) {
    readObj(state, "dat/scrambled.jsn");
}

// The unscrambling step alone, on the same bytes.
void BM_UnscrambleOnly(benchmark::State& state) {
    Fixture& f = fixture();
    // Loaded once here, so the loop times neither the file read nor JSON decoding.
    std::string stored = *f.res->getResString("dat/scrambled.jsn");
    for (auto _ : state) {
        std::string plain = bm::enc::unscrambleFile(stored);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

} // namespace

BENCHMARK(BM_ReadObjPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnscrambleOnly)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Held by main rather than left to BENCHMARK_MAIN, because the ratios are worked out from its
    // results after the run.
    bm::bench::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // The strings must match the registered function names; renaming a benchmark means changing
    // them here too.
    bm::bench::printRatio(rep, "scrambled read vs plain read", "BM_ReadObjScrambled", "BM_ReadObjPlain");
    bm::bench::printRatio(rep, "unscrambling share of the scrambled read", "BM_UnscrambleOnly",
                          "BM_ReadObjScrambled");
    benchmark::Shutdown();
    return 0;
}
