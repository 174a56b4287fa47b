#pragma once
// A console reporter that also keeps each benchmark's real time, so a program can print ratios
// against a baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bm::bench {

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
            if (r.run_type == Run::RT_Iteration || mean)
                realUs[r.run_name.function_name] = r.GetAdjustedRealTime() * unitToUs(r.time_unit);
        }
    }
    std::map<std::string, double> realUs;

  private:
    static double unitToUs(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kNanosecond:
            return 1e-3;
        case benchmark::kMicrosecond:
            return 1;
        case benchmark::kMillisecond:
            return 1e3;
        default:
            return 1e6;
        }
    }
};

void printRatio(const RatioReporter& rep, const char* what, const char* of, const char* base) {
    auto a = rep.realUs.find(of), b = rep.realUs.find(base);
    if (a == rep.realUs.end() || b == rep.realUs.end() || b->second <= 0) return;
    std::printf("%s: %s / %s = %.2f\n", what, of, base, a->second / b->second);
}

} // namespace bm::bench
