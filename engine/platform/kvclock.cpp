/*
 * Reads the kernel's monotonic and per-thread CPU clocks, turns their second and nanosecond pairs
 * into single numbers, and sleeps on the same monotonic clock.
 */
#include "platform/kvclock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace Kelvane {
namespace Platform {

namespace {
timespec MonotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}
} // namespace

uint64_t TickCountMs()
{
    const timespec ts = MonotonicNow();
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int64_t HighResolutionCounter()
{
    const timespec ts = MonotonicNow();
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + static_cast<int64_t>(ts.tv_nsec);
}

int64_t HighResolutionFrequency() { return 1000000000LL; }

void SleepMs(unsigned int milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // Sleep against an absolute deadline so that signals interrupting the sleep do not shorten it.
    timespec deadline = MonotonicNow();
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
    // The nanosecond part must stay below one second or the sleep is refused as invalid. Sleeping
    // 1500 ms from 10 s + 700000000 ns gives 11 s + 1200000000 ns, carried to 12 s + 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The error comes back as the return value, not in errno; the deadline is absolute, so
    // repeating the call adds no time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace Platform
} // namespace Kelvane
