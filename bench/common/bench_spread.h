#pragma once

// Medians and ranges of repeated timings, and a Google Benchmark reporter
// that keeps every repetition's time for them. Times in whatever unit the
// caller records (the reporter: milliseconds of real time).

// std
#include <algorithm>
#include <map>
#include <string>
#include <vector>

struct Spread {
    double median = -1, low = -1, high = -1;  // -1: no runs
};

inline Spread spread(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

#ifdef BENCHMARK_BENCHMARK_H_
// Keeps every repetition's time per benchmark, keyed by the name without
// its "/min_time:..." suffix ("Compare/1/min_time:0.300/..." -> "Compare/1").
class SpreadReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const std::string name = r.benchmark_name();
                times[name.substr(0, name.find("/min_time"))].push_back(r.GetAdjustedRealTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};
#endif
