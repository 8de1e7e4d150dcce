/*
 * Checks that a script exception report goes to the raiser function installed on the reporting
 * thread, and that throwing still happens whether or not a raiser is there. The fixture installs a
 * raiser that appends to one shared vector, clears that vector first, and restores the earlier
 * raiser afterwards. Without that restoring, the plain test's demand for a null raiser would
 * depend on test order.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/kvscriptnotify.h"

using namespace Kelvane;

namespace {

std::vector<std::string> g_raised;
void RecordingRaiser(const char* text) { g_raised.push_back(text); }

// Installs the recording raiser for one test and puts back what was there.
class RaiserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_raised.clear();
        m_previous = SetCurrentThreadScriptExceptionRaiser(&RecordingRaiser);
    }
    void TearDown() override { SetCurrentThreadScriptExceptionRaiser(m_previous); }

private:
    ScriptExceptionRaiser m_previous = nullptr;
};

} // namespace

TEST(ScriptNotify, WithoutARaiserReportsDoNothingAndTheThrowReachesTheCaller)
{
    ASSERT_EQ(GetCurrentThreadScriptExceptionRaiser(), nullptr);
    NotifyScriptException("x");
    EXPECT_THROW(ReportAndThrow("failed %d", 7), Exception);
    EXPECT_TRUE(_GetNotifyInfo().notifyText.Empty()) << "recording the text is the raiser's work";
}

TEST_F(RaiserFixture, ReportsReachTheRaiserUnlessIgnored)
{
    try {
        ReportAndThrow("Cannot open %s", "a.txt");
        ADD_FAILURE() << "a raiser that returns lets the exception through";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot open a.txt");
    }
    {
        // Ignoring is counted, not switched: when the inner scope ends the outer one still holds,
        // so both texts inside are dropped and the count is back at 0 afterwards.
        IgnoreScriptExceptionScope outer;
        {
            IgnoreScriptExceptionScope inner;
            NotifyScriptException("ignored twice");
        }
        NotifyScriptException("ignored once");
    }
    NotifyScriptException("after");
    EXPECT_EQ(g_raised, (std::vector<std::string>{"Cannot open a.txt", "after"}));
    EXPECT_EQ(_GetNotifyInfo().ignoreNotifyScriptExceptionTimes, 0);
}

TEST_F(RaiserFixture, TheRaiserBelongsToItsThread)
{
    // Starts non-null, so the null check after the join shows that the worker stored its own
    // answer.
    ScriptExceptionRaiser seen = &RecordingRaiser;
    bool threw = false;
    std::thread worker([&] {
        seen = GetCurrentThreadScriptExceptionRaiser();
        try {
            ReportAndThrow(IString("worker"));
        } catch (const Exception&) {
            threw = true;
        }
    });
    worker.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(g_raised.empty()) << "a report on another thread reached this thread's raiser";
    EXPECT_EQ(SetCurrentThreadScriptExceptionRaiser(&RecordingRaiser), &RecordingRaiser) << "setting gives the replaced one";
}
