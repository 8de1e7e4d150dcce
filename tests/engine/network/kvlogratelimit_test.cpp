/*
 * Checks that a log limiter lets a fixed number of lines through per time window, counts the rest
 * and hands each count out once. The first test passes its own times in, so it needs no waiting.
 * The second runs on the real clock, captures the written log and searches it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "network/kvlogratelimit.h"
#include "support/kvtestutil.h"

using namespace Kelvane;

TEST(LogRateLimit, LetsABurstThroughPerWindowAndCountsTheRest)
{
    LogRateLimit limit("test", 3, 1000);
    // Starts nonzero so that the zero checks prove Allow writes it even when nothing was held
    // back.
    unsigned suppressed = 99;
    // Times are arbitrary: the first line opens the window.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limit.Allow(5000 + i, suppressed)) << i;
        EXPECT_EQ(suppressed, 0u);
    }
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(limit.Allow(5100 + i, suppressed));
    EXPECT_EQ(limit.TakeSuppressed(5999), 0u) << "the window is still open";
    // The next line let through carries the count, and the count starts again.
    EXPECT_TRUE(limit.Allow(6000, suppressed));
    EXPECT_EQ(suppressed, 4u);
    EXPECT_TRUE(limit.Allow(6001, suppressed));
    EXPECT_EQ(suppressed, 0u);
    EXPECT_TRUE(limit.Allow(6002, suppressed));
    // The line at 6000 opened a new window and took the first of its three places; 6001 and 6002
    // filled it.
    EXPECT_FALSE(limit.Allow(6003, suppressed));
    EXPECT_FALSE(limit.Allow(6004, suppressed));
    // When no line follows, the count is handed out once its window has ended.
    EXPECT_EQ(limit.TakeSuppressed(6500), 0u);
    EXPECT_EQ(limit.TakeSuppressed(7000), 2u);
    EXPECT_EQ(limit.TakeSuppressed(9000), 0u) << "only once";
    EXPECT_TRUE(limit.Allow(9001, suppressed));
    EXPECT_EQ(suppressed, 0u);
}

TEST(LogRateLimit, WritesTheLinesItLetsThroughAndSaysHowManyItHeldBack)
{
    LogRateLimit limit("flood", 2, 400);
    const std::string log = KvTest::Logged([&] {
        for (int i = 0; i < 10; ++i) limit.Debug("line %d", i);
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        limit.Debug("later");
        for (int i = 0; i < 3; ++i) limit.Debug("more %d", i);
        limit.ReportSuppressed(); // the window is still open: nothing yet
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        limit.ReportSuppressed();
        limit.ReportSuppressed();
    });
    EXPECT_NE(log.find("line 0"), std::string::npos) << log;
    EXPECT_NE(log.find("line 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("line 2"), std::string::npos) << log;
    const size_t count = log.find("8 flood lines were suppressed.");
    ASSERT_NE(count, std::string::npos) << log;
    EXPECT_LT(count, log.find("later")) << "the count comes before the next line";
    EXPECT_NE(log.find("more 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("more 1"), std::string::npos) << log;
    EXPECT_NE(log.find("2 flood lines were suppressed."), std::string::npos) << log;
    // The text before "suppressed" in this report is 19 characters, so an offset of 20 starts
    // inside that word and only a later report can match.
    EXPECT_EQ(log.find("suppressed", log.find("2 flood lines") + 20), std::string::npos) << "reported once: " << log;
}
