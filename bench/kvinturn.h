#pragma once
// Two sides of a benchmark run in turn: one run of each per iteration, their order alternating, so
// that a burst of other work on a shared machine (or disk) falls on both sides alike. The counters
// give each side's median time of one call and the first side's ratios to the second (of the
// medians and of the totals).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <ratio>
#include <string>
#include <vector>

namespace KvBench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The counter names of the two sides' medians, e.g. {"ours_med_us", "stdio_med_us"}.
struct InTurnNames {
    const char* ours;
    const char* theirs;
};

// The calling thread's CPU time: a side's run is not charged for the time other programs had the
// core, which on a shared machine falls more often on the longer of two runs.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// Period is the unit of the medians (std::micro, std::milli, std::nano); Clock what is read (wall
// time unless told). A run of a side makes callsPerRun calls; the medians are per call. after,
// untimed, ends each turn.
template <class Period = std::micro, class Clock = std::chrono::steady_clock, class Ours, class Theirs, class After>
void InTurn(benchmark::State& state, const InTurnNames& names, Ours&& ours, Theirs&& theirs, After&& after,
            double callsPerRun = 1.0)
{
    std::vector<double> mine, peer;
    const auto Timed = [callsPerRun](auto& run, std::vector<double>& into) {
        const auto t = Clock::now();
        run();
        into.push_back(std::chrono::duration<double, Period>(Clock::now() - t).count() / callsPerRun);
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            Timed(ours, mine);
            Timed(theirs, peer);
        } else {
            Timed(theirs, peer);
            Timed(ours, mine);
        }
        after();
        oursFirst = !oursFirst;
    }
    const double mineTotal = std::accumulate(mine.begin(), mine.end(), 0.0);
    const double peerTotal = std::accumulate(peer.begin(), peer.end(), 0.0);
    state.counters[names.ours] = Median(mine);
    state.counters[names.theirs] = Median(peer);
    state.counters["ratio_med"] = Median(peer) > 0 ? Median(mine) / Median(peer) : 0.0;
    state.counters["ratio_total"] = peerTotal > 0 ? mineTotal / peerTotal : 0.0;
}

template <class Period = std::micro, class Ours, class Theirs>
void InTurn(benchmark::State& state, const InTurnNames& names, Ours&& ours, Theirs&& theirs)
{
    InTurn<Period>(state, names, ours, theirs, [] {});
}

} // namespace KvBench
