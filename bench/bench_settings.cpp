// Saving the settings store: one save of a 60-key store (the whole file, atomic write with flush
// and rename included), scrambled as shipped and plain as in debug builds, beside the encoding
// alone so the cost of the write itself shows, and what a change costs the thread that makes it
// (the write goes to the writer thread).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_cfg.h"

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
        auto rec = [](const char* v) {
            return nlohmann::json{{"type", "bool"}, {"default", v}, {"apple", ""}, {"google", ""}};
        };
        cfg = std::make_unique<bm::Cfg>(
            nlohmann::json{{"settings_compressed", rec(scrambled ? "true" : "false")},
                           {"debug", rec("false")}},
            "Linux");
        settings = std::make_unique<bm::MgrSettings>(*fs, *cfg, "bench-device", nullptr);
        // 57 keys like the game's (counters, switches, table strings, times), plus launchTimes, key and
        // sync_ver: 60.
        for (int i = 0; i < 57; ++i) {
            std::string key = "prop." + std::to_string(i);
            if (i % 4 == 0)
                settings->set(key, i * 37, true);
            else if (i % 4 == 1)
                settings->set(key, i % 3 == 0, true);
            else if (i % 4 == 2)
                settings->set(
                    key, "achi_" + std::to_string(i) + ":3|level:12|kills:" + std::to_string(i * 11), true);
            else
                settings->set(key, 1766400000 + i, true);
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
        s.settings->set("launchTimes", n++, true);
        s.settings->save(); // one change, one whole-file save, waited for
    }
    state.counters["keys"] = static_cast<double>(s.settings->store().size());
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(s.dir / "documents/settings.jsn"));
}

void BM_SaveScrambled(benchmark::State& state) {
    saveStore(state, true);
}
void BM_SavePlain(benchmark::State& state) {
    saveStore(state, false);
}

// A change as the frame that makes it pays: stored, encoded, handed to the writer.
void BM_SetOnCaller(benchmark::State& state) {
    Store s(true);
    s.settings->save();
    double n = 0;
    for (auto _ : state)
        s.settings->set("launchTimes", n++);
    s.settings->flush();
}

// Baseline: the same store encoded and scrambled, without touching the disk.
void BM_EncodeOnly(benchmark::State& state) {
    Store s(true);
    s.settings->save();
    for (auto _ : state) {
        std::string text = bm::enc::scrambleFile(s.settings->encodeStore());
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

BENCHMARK(BM_SaveScrambled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetOnCaller)->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bm::bench::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    bm::bench::printRatio(rep, "scrambled save vs plain save", "BM_SaveScrambled", "BM_SavePlain");
    bm::bench::printRatio(rep, "scrambled save vs encoding alone", "BM_SaveScrambled", "BM_EncodeOnly");
    benchmark::Shutdown();
    return 0;
}
