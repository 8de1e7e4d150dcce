// Stop signals and the stop deadline: a stop signal is recorded, told to the listener and arms
// the deadline; an armed deadline that passes ends the process with its status after its report,
// and one ended in time ends nothing. The deadline's ends run in child processes (death tests).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

#include "platform/kvsignals.h"

namespace Platform = Kelvane::Platform;

namespace {

void WriteOut(const char* text)
{
    // Async-signal-safe: the listener runs inside the signal handler.
    const ssize_t ignored = write(2, text, __builtin_strlen(text));
    (void)ignored;
}

void ReportExpired() { WriteOut("deadline passed\n"); }

[[noreturn]] void WaitForever()
{
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

TEST(StopDeadlineDeathTest, AnArmedDeadlineThatPassesEndsTheProcessAfterItsReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Platform::StartStopDeadline(50, &ReportExpired, 3);
            Platform::ArmStopDeadline();
            WaitForever();
        },
        testing::ExitedWithCode(3), "deadline passed");
}

TEST(StopDeadlineDeathTest, AStopSignalIsRecordedToldToTheListenerAndArmsTheDeadline)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Platform::SetStopSignalListener([] { WriteOut("listener\n"); });
            Platform::StartStopDeadline(50, &ReportExpired, 4);
            Platform::InstallStopSignalHandlers();
            raise(SIGTERM);
            if (Platform::StopSignal() == SIGTERM) WriteOut("recorded\n");
            WaitForever();
        },
        testing::ExitedWithCode(4), "listener\nrecorded\ndeadline passed");
}

// Ended before it passes, the deadline ends nothing; it can be started again, and once ended a
// stop signal arms nothing.
TEST(StopDeadlineDeathTest, EndedInTimeItEndsNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Platform::StartStopDeadline(60000, &ReportExpired, 5);
            Platform::ArmStopDeadline();
            Platform::EndStopDeadline();
            Platform::StartStopDeadline(50, &ReportExpired, 6);
            Platform::EndStopDeadline();
            Platform::InstallStopSignalHandlers();
            raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            WriteOut("still here\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "still here");
}
