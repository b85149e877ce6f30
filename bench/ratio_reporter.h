// A console reporter that also remembers each benchmark's real times per
// iteration, so that a benchmark's main can print ratios of their medians.
#pragma once
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kemo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            times_[name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "label: a / b = ratio of the medians (ratio of the fastest runs)"
    // when both were run.
    void ratio(const char* label, const std::string& a, const std::string& b) const {
        const Summary sa = summary(a);
        const Summary sb = summary(b);
        if (sa.median <= 0 || sb.median <= 0) return;
        std::printf("%s: %s / %s = %.2f median (%.2f fastest)\n", label, a.c_str(), b.c_str(), sa.median / sb.median,
                    sa.fastest / sb.fastest);
    }

  private:
    struct Summary {
        double median = 0;
        double fastest = 0;
    };

    Summary summary(const std::string& name) const {
        const auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return {};
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return {n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2, t.front()};
    }

    std::map<std::string, std::vector<double>> times_;
};

}  // namespace kemo::bench
