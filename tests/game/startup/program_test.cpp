// The game program as a user runs it: started in the build folder (its working folder, where the
// asset store lies) with the test's data folder, then stopped by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"

namespace {

const std::filesystem::path kProgram = std::filesystem::path(KV_BUILD_ROOT) / "game" / "Grovanthel";

// Starts the program with its standard output and error going to the file; the process id.
pid_t Launch(const std::filesystem::path& output)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || chdir(KV_BUILD_ROOT) != 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The wait status of the process once it ended, or -1 after the time is up (it is then killed).
int WaitForExit(pid_t pid, int timeoutMs)
{
    int status = 0;
    const bool ended = KvTest::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (ended) return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

// SIGINT and SIGTERM end the running game through its normal exit: the loop stops, the game
// data are released, the engine ends and the status is 0.
TEST(Program, StopSignalsEndTheGameCleanly)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::filesystem::path output = KvTest::TempRoot() / ("program-" + std::to_string(signal) + ".txt");
        const pid_t pid = Launch(output);
        ASSERT_GT(pid, 0);
        const bool running = KvTest::WaitFor(
            [&] { return KvTest::ReadAll(output.string()).find("Main loop starting") != std::string::npos; }, 30000);
        if (!running) {
            WaitForExit(pid, 0);
            FAIL() << "the main loop did not start:\n" << KvTest::ReadAll(output.string());
        }
        kill(pid, signal);
        const int status = WaitForExit(pid, 30000);
        const std::string text = KvTest::ReadAll(output.string());
        ASSERT_NE(status, -1) << "the program did not end:\n" << text;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_NE(text.find("Game window init success"), std::string::npos) << text;
        EXPECT_NE(text.find("Stop signal " + std::to_string(signal) + " received"), std::string::npos) << text;
        EXPECT_NE(text.find("Releasing game resources."), std::string::npos) << text;
        EXPECT_NE(text.find("Kelvane Engine Exit"), std::string::npos) << text;
    }
    // The per-user folders the game keeps its saves in.
    const std::filesystem::path data = KvTest::TempRoot() / "data" / "Grovanthel";
    EXPECT_TRUE(std::filesystem::is_directory(data / "worlds"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "accounts"));
}
