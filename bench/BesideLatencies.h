#pragma once

// Latencies of our code and of its baseline measured in turns in one run, reported side by
// side with their ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// The given percentile of the values (which it sorts); 0 when there are none.
inline double percentileOf(std::vector<double>& values, std::size_t percent) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// Counters stack_p50_us, bare_p50_us, stack_p99_us, bare_p99_us, ratio_p50 and ratio_p99.
inline void reportBeside(benchmark::State& state, std::vector<double>& ours, std::vector<double>& baseline) {
    const double oursP50 = percentileOf(ours, 50);
    const double baselineP50 = percentileOf(baseline, 50);
    const double oursP99 = percentileOf(ours, 99);
    const double baselineP99 = percentileOf(baseline, 99);
    state.counters["stack_p50_us"] = oursP50;
    state.counters["bare_p50_us"] = baselineP50;
    state.counters["stack_p99_us"] = oursP99;
    state.counters["bare_p99_us"] = baselineP99;
    state.counters["ratio_p50"] = baselineP50 > 0 ? oursP50 / baselineP50 : 0;
    state.counters["ratio_p99"] = baselineP99 > 0 ? oursP99 / baselineP99 : 0;
}
