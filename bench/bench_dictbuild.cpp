// Wall time of a whole dictionary build from the shipped sources (the unpaced driver), per
// sub-command and in total, over a few runs into a temporary file.
//   bench_dictbuild [--src DIR] [--runs R]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "src/game/dict/dict_build.h"

namespace {

// Swallows the builder's progress lines, so they neither break up the table nor add terminal time
// to the figures.
struct QuietSink : bm::dict::LineSink {
    void add(std::string_view) override {}
    void setLast(std::string_view) override {}
};

} // namespace

int main(int argc, char** argv) {
    std::string src = std::string(BM_SOURCE_DIR) + "/res/db";
    int runs = 3;
    // Options are read in pairs and a flag without a value is ignored: with "--runs 5 --src" argc
    // is 4, so i = 1 takes the 5 and i = 3 ends the loop.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--src")
            src = argv[i + 1];
        else if (k == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / ("bm_dictbuild_" + std::to_string(::getpid()) + ".db");
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("sources: %s\n%-6s", src.c_str(), "run");
    for (auto what : bm::dict::kSubCommands)
        std::printf(" %9.*s", int(what.size()), what.data());
    std::printf(" %10s\n", "total ms");
    for (int r = 1; r <= runs; ++r) {
        // Each run starts without the file of the run before; on the first pass there is nothing
        // to remove, which fs::remove reports as false and not as an error.
        fs::remove(out);
        QuietSink sink;
        bm::dict::Builder builder({out.string(), src, [](std::string_view) {}}, sink);
        std::printf("%-6d", r);
        // The clock starts once the builder exists, so making it counts in no column; the total
        // also holds the small cost of printing the columns.
        auto start = Clock::now();
        for (auto what : bm::dict::kSubCommands) {
            auto t0 = Clock::now();
            if (!builder.transitNow(what).ok) {
                std::fprintf(stderr, "\n%.*s failed\n", int(what.size()), what.data());
                return 1;
            }
            std::printf(" %9.1f", ms(Clock::now() - t0));
        }
        std::printf(" %10.1f\n", ms(Clock::now() - start));
    }
    fs::remove(out);
    return 0;
}
