#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kvprocess.h"

using namespace Kelvane::Platform;

TEST(Process, WorkingSetGrowsWithTouchedMemory)
{
    const uint64_t before = ProcessWorkingSetBytes();
    EXPECT_GT(before, 0u);
    constexpr size_t kSize = 64u << 20;
    std::unique_ptr<char[]> block(new char[kSize]);
    std::memset(block.get(), 1, kSize); // touch every page
    const uint64_t after = ProcessWorkingSetBytes();
    EXPECT_GE(after, before + kSize / 2) << before << " -> " << after;
    EXPECT_EQ(block[kSize - 1], 1);
}

TEST(Process, ExecutablePathNamesThisProgram)
{
    const std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_NE(path.find("test_engine_platform"), std::string::npos) << path;
}

namespace {

// Everything readable from the descriptor until its other end is closed (a terminal's master side
// reports that as an error).
std::string Drain(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return text;
    }
}

} // namespace

// A child whose standard streams are a terminal (or, for its output, a pipe) writes a line to
// each, hides its console and writes again: the terminal sees only the first lines, the pipe both.
TEST(Process, HidingTheConsoleDetachesTheStreamsThatAreTerminals)
{
    for (const bool outputToPipe : {false, true}) {
        SCOPED_TRACE(outputToPipe ? "output to a pipe" : "all on the terminal");
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        int outPipe[2], reportPipe[2];
        ASSERT_EQ(pipe(outPipe), 0);
        ASSERT_EQ(pipe(reportPipe), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the child's own streams change; it reports HideConsole's result on the pipe.
            dup2(terminal, STDIN_FILENO);
            dup2(outputToPipe ? outPipe[1] : terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            close(terminal);
            close(master);
            close(outPipe[0]);
            close(outPipe[1]);
            close(reportPipe[0]);
            std::printf("out before\n");
            std::fprintf(stderr, "err before\n");
            const int detached = HideConsole();
            std::printf("out after\n");
            std::fprintf(stderr, "err after\n");
            std::fflush(nullptr);
            char in = 0;
            fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK); // a terminal would wait for a key
            const bool inputIsNull = read(STDIN_FILENO, &in, 1) == 0; // the null device ends at once
            const int report[2] = {detached, inputIsNull ? 1 : 0};
            const bool sent = write(reportPipe[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
            _exit(sent ? 0 : 1);
        }
        close(terminal);
        close(outPipe[1]);
        close(reportPipe[1]);
        const std::string shown = Drain(master);
        const std::string piped = Drain(outPipe[0]);
        int report[2] = {-2, -2};
        EXPECT_EQ(read(reportPipe[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        close(master);
        close(outPipe[0]);
        close(reportPipe[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        EXPECT_EQ(report[0], outputToPipe ? 2 : 3);
        EXPECT_EQ(report[1], 1) << "input still comes from the terminal";
        EXPECT_NE(shown.find("err before"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("err after"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("out after"), std::string::npos) << shown;
        if (outputToPipe) {
            EXPECT_EQ(piped, "out before\nout after\n");
        } else {
            EXPECT_NE(shown.find("out before"), std::string::npos) << shown;
            EXPECT_EQ(piped, "");
        }
    }
}
