#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace VelmBench {

/// Runs `ours` and `theirs` in turn, once an iteration; each returns whether it did its work. Reports our time, and as
/// "speedup" their best time over ours.
template <typename Ours, typename Theirs>
void race(benchmark::State& state, Ours&& ours, Theirs&& theirs)
{
    bool worked = true;
    const auto secondsOf = [&](auto& work) {
        const auto start = std::chrono::steady_clock::now();
        worked = work() && worked;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double ourBest = std::numeric_limits<double>::max();
    double theirBest = ourBest;
    for (auto _ : state) {
        const double seconds = secondsOf(ours);
        state.SetIterationTime(seconds);
        ourBest = std::min(ourBest, seconds);
        theirBest = std::min(theirBest, secondsOf(theirs));
    }
    state.counters["speedup"] = theirBest / ourBest;
    if (!worked)
        state.SkipWithError("a contestant failed");
}

/// For `BENCHMARK(...)->Apply(asRace)`.
inline void asRace(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace VelmBench
