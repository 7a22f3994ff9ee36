#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

// Time per pass of our code and of its baseline, in seconds.
struct BesideTimes {
    double ours;
    double baseline;
};

// Runs our code and the baseline in turns, alternating which goes first so that drift of a
// loaded machine falls on both; each returns a count that is kept from the optimiser.
template <typename Ours, typename Baseline>
BesideTimes runBeside(benchmark::State& state, Ours ours, Baseline baseline) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, baselineTime{};
    std::size_t sink = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            const auto start = Clock::now();
            sink += runOurs ? ours() : baseline();
            (runOurs ? oursTime : baselineTime) += Clock::now() - start;
        }
        oursFirst = !oursFirst;
    }
    benchmark::DoNotOptimize(sink);
    const double n = static_cast<double>(state.iterations());
    return {std::chrono::duration<double>(oursTime).count() / n, std::chrono::duration<double>(baselineTime).count() / n};
}

// As runBeside, for passes that leave set-up or tear-down out of their time: each pass times
// its own measured part and returns that duration.
template <typename Ours, typename Baseline>
BesideTimes runBesideTimed(benchmark::State& state, Ours ours, Baseline baseline) {
    std::chrono::steady_clock::duration oursTime{}, baselineTime{};
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == oursFirst) {
                oursTime += ours();
            } else {
                baselineTime += baseline();
            }
        }
        oursFirst = !oursFirst;
    }
    const double n = static_cast<double>(state.iterations());
    return {std::chrono::duration<double>(oursTime).count() / n,
            std::chrono::duration<double>(baselineTime).count() / n};
}
