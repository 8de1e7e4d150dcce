#pragma once
// For a case that needs a process nothing else has touched (a global that must start empty, a
// subsystem that must never have started, a file opened once per process). ctest runs each suite
// in a process of its own, but the whole test program run at once runs the case after others: then
// the case runs again alone in a fresh copy of the program, and its result is that run's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace KvTest {

// True when the case ran in a fresh copy of the program (its result recorded here): the caller
// returns. False inside that copy, where the caller goes on with the case.
inline bool RanAloneInAFreshProcess()
{
    if (std::getenv("KV_TEST_CASE_ALONE")) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KV_TEST_CASE_ALONE", "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed when run alone (" << filter << ")";
    return true;
}

} // namespace KvTest
