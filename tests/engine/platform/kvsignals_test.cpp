// Stop signals and the stop deadline: a stop signal is recorded, told to the listener and arms
// the deadline; an armed deadline that passes ends the process with its status after its report,
// and one ended in time ends nothing; a process forked meanwhile is not held by the handler. The
// deadline's ends run in child processes (death tests).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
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

namespace {

// How a child ended, as the tests below say it.
const char* Ending(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return "ended by SIGTERM\n";
    return "outlived it\n";
}

} // namespace

// A child forked while the handler is installed (the window system's message box is shown from
// one) has no loop to read a stop request and no deadline: a stop signal ends it as it ends any
// process, and it ends with the process that forked it, which may end by the deadline while the
// child still waits. Before, such a child caught SIGTERM and stayed on the screen for good.
TEST(StopDeadlineDeathTest, AChildForkedMeanwhileEndsOnAStopSignalAndWithItsParent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SIGTERM sent to the child.
    EXPECT_EXIT(
        {
            Platform::InstallStopSignalHandlers();
            const pid_t child = fork();
            if (child == 0) {
                raise(SIGTERM);
                _exit(0);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child) _exit(2);
            WriteOut(Ending(status));
            raise(SIGTERM);
            WriteOut(Platform::StopSignal() == SIGTERM ? "the parent recorded it\n" : "the parent did not\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "ended by SIGTERM\nthe parent recorded it");
    // The parent ends (as the deadline ends it) while its child waits: the child goes with it.
    // This process adopts the orphan, to learn how it ended.
    EXPECT_EXIT(
        {
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(2);
            Platform::InstallStopSignalHandlers();
            int link[2];
            if (pipe(link) != 0) _exit(2);
            const pid_t parent = fork();
            if (parent == 0) {
                const pid_t waiting = fork();
                if (waiting == 0) {
                    // Waits for a click that never comes; a bound, so that a fault ends the test.
                    for (int i = 0; i < 300; ++i) usleep(100000);
                    _exit(0);
                }
                const ssize_t sent = write(link[1], &waiting, sizeof waiting);
                _exit(sent == sizeof waiting ? 1 : 2);
            }
            pid_t waiting = 0;
            if (parent < 0 || read(link[0], &waiting, sizeof waiting) != sizeof waiting) _exit(2);
            int status = 0;
            if (waitpid(parent, &status, 0) != parent) _exit(2);
            if (waitpid(waiting, &status, 0) != waiting) _exit(2);
            WriteOut(Ending(status));
            _exit(0);
        },
        testing::ExitedWithCode(0), "ended by SIGTERM");
}
