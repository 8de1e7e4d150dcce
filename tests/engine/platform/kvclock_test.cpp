#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/kvclock.h"

using namespace Kelvane::Platform;

TEST(Clock, TickCountNeverGoesBackwards)
{
    uint64_t last = TickCountMs();
    int64_t lastHr = HighResolutionCounter();
    for (int i = 0; i < 100000; ++i) {
        const uint64_t now = TickCountMs();
        const int64_t hr = HighResolutionCounter();
        ASSERT_GE(now, last);
        ASSERT_GE(hr, lastHr);
        last = now;
        lastHr = hr;
    }
}

TEST(Clock, SleepLastsAtLeastTheRequestAndCountersAgree)
{
    struct Case {
        unsigned ms;
    };
    for (const Case c : {Case{1}, Case{15}, Case{40}}) {
        const uint64_t t0 = TickCountMs();
        const int64_t h0 = HighResolutionCounter();
        SleepMs(c.ms);
        const uint64_t t1 = TickCountMs();
        const int64_t h1 = HighResolutionCounter();
        const double hrMs = double(h1 - h0) * 1000.0 / double(HighResolutionFrequency());
        EXPECT_GE(hrMs, double(c.ms)) << c.ms;
        // The millisecond count truncates, so it can trail the exact span by under one tick.
        EXPECT_GE(t1 - t0 + 1, c.ms) << c.ms;
        EXPECT_LT(hrMs, c.ms + 1000.0) << c.ms;
        EXPECT_NEAR(double(t1 - t0), hrMs, 25.0) << c.ms;
    }
}

TEST(Clock, SleepZeroOnlyYields)
{
    const int64_t h0 = HighResolutionCounter();
    SleepMs(0);
    EXPECT_LT(HighResolutionCounter() - h0, HighResolutionFrequency() / 10);
}

namespace {
std::atomic<int> g_signals{0};
void CountSignal(int) { g_signals.fetch_add(1); }
} // namespace

TEST(Clock, SignalsDoNotShortenASleep)
{
    struct sigaction sa {};
    sa.sa_handler = CountSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    const pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread pester([&] {
        while (!done.load()) {
            pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int64_t h0 = HighResolutionCounter();
    SleepMs(60);
    const int64_t elapsed = HighResolutionCounter() - h0;
    done = true;
    pester.join();
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_GT(g_signals.load(), 0);
    EXPECT_GE(elapsed, 60LL * HighResolutionFrequency() / 1000);
}

// A thread's processor time counts its own work only: it never goes backwards, grows while the
// thread computes, and another thread's work does not show in it.
TEST(Clock, ThreadCpuTimeCountsTheCallingThreadOnly)
{
    const double before = ThreadCpuMs();
    volatile uint64_t sink = 0;
    for (uint64_t i = 0; i < 50000000; ++i) sink = sink + i * i;
    const double afterWork = ThreadCpuMs();
    EXPECT_GT(afterWork, before);
    double otherBefore = 0, otherAfter = 0;
    std::thread other([&] {
        otherBefore = ThreadCpuMs();
        volatile uint64_t s = 0;
        for (uint64_t i = 0; i < 50000000; ++i) s = s + i;
        otherAfter = ThreadCpuMs();
    });
    other.join();
    // The other thread's count started near zero and grew by its own work, which this one's
    // count did not take in.
    EXPECT_LT(otherBefore, afterWork - before + 5.0);
    EXPECT_GT(otherAfter, otherBefore);
    EXPECT_LT(ThreadCpuMs() - afterWork, otherAfter - otherBefore);
}
