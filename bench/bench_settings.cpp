// Saving the settings store: one save of a 60-key store (the whole file, atomic write with flush
// and rename included), scrambled as shipped and plain as in debug builds, beside the encoding
// alone so the cost of the write itself shows.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "src/common/enc.h"
#include "src/common/mgr_cfg.h"
#include "src/common/mgr_settings.h"

namespace {

struct Store {
    std::filesystem::path dir;
    std::unique_ptr<bm::files::FileSystem> fs;
    std::unique_ptr<bm::Cfg> cfg;
    std::unique_ptr<bm::MgrSettings> settings;

    explicit Store(bool scrambled) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bm-bench-settings-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        fs = std::make_unique<bm::files::FileSystem>(bm::files::Roots::underDataDir(dir, dir));
        auto rec = [](const char* v) { return nlohmann::json{{"type", "bool"}, {"default", v}, {"apple", ""}, {"google", ""}}; };
        cfg = std::make_unique<bm::Cfg>(
            nlohmann::json{{"settings_compressed", rec(scrambled ? "true" : "false")}, {"debug", rec("false")}}, "Linux");
        settings = std::make_unique<bm::MgrSettings>(*fs, *cfg, "bench-device", nullptr);
        // 57 keys like the game's (counters, switches, table strings, times), plus launchTimes, key and sync_ver: 60.
        for (int i = 0; i < 57; ++i) {
            std::string key = "prop." + std::to_string(i);
            if (i % 4 == 0) settings->set(key, i * 37, true);
            else if (i % 4 == 1) settings->set(key, i % 3 == 0, true);
            else if (i % 4 == 2) settings->set(key, "achi_" + std::to_string(i) + ":3|level:12|kills:" + std::to_string(i * 11), true);
            else settings->set(key, 1766400000 + i, true);
        }
    }
    ~Store() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void saveStore(benchmark::State& state, bool scrambled) {
    Store s(scrambled);
    s.settings->save(); // key and sync_ver: 60 keys from here on
    double n = 0;
    for (auto _ : state) {
        s.settings->set("launchTimes", n++); // one change, one whole-file save
    }
    state.counters["keys"] = static_cast<double>(s.settings->store().size());
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(s.dir / "documents/settings.jsn"));
}

void BM_SaveScrambled(benchmark::State& state) { saveStore(state, true); }
void BM_SavePlain(benchmark::State& state) { saveStore(state, false); }

// Baseline: the same store encoded and scrambled, without touching the disk.
void BM_EncodeOnly(benchmark::State& state) {
    Store s(true);
    s.settings->save();
    for (auto _ : state) {
        std::string text = bm::enc::scrambleFile(s.settings->encodeStore());
        benchmark::DoNotOptimize(text);
    }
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

BENCHMARK(BM_SaveScrambled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printRatio(rep, "scrambled save vs plain save", "BM_SaveScrambled", "BM_SavePlain");
    printRatio(rep, "scrambled save vs encoding alone", "BM_SaveScrambled", "BM_EncodeOnly");
    benchmark::Shutdown();
    return 0;
}
