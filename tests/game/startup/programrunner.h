#pragma once
// Running the built game program as a user does, for the program tests: a working folder that
// holds the build's asset store, the program started in it on a display of the test's own with
// its output in a file, and the ways of waiting for it to end. Include after the gtest and before
// the window system's headers (x11display.h), whose macros clash with names used here.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "startup/gamemain.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"

namespace ProgramRun {

namespace fs = std::filesystem;

inline const fs::path& ProgramPath()
{
    static const fs::path program = fs::path(KV_BUILD_ROOT) / "game" / "Grovanthel";
    return program;
}
constexpr int kWidth = static_cast<int>(GameMain::WINDOW_WIDTH);
constexpr int kHeight = static_cast<int>(GameMain::WINDOW_HEIGHT);

// A working folder holding the build's asset store and "config/debug.json": by default the menus
// show their plain colour instead of the sky, so that tests tell their forms from the background.
inline fs::path WorkFolder(const std::string& debugConfig = R"({"menuSky": false})")
{
    const fs::path dir = KvTest::TestFolder("program") / "work";
    fs::create_directories(dir);
    fs::create_directory_symlink(fs::path(KV_BUILD_ROOT) / "assets", dir / "assets");
    if (!debugConfig.empty()) KvTest::WriteAll(dir / "config/debug.json", debugConfig);
    return dir;
}

// The per-user data folder the program keeps its saves in (the test process's, which the
// program inherits).
inline fs::path GameDataFolder() { return KvTest::TempRoot() / "data" / "Grovanthel"; }

struct Program {
    pid_t pid = -1;
    fs::path output;

    // Starts the program in the folder on the display, its standard output and error to a file
    // beside the folder (outputName tells apart the runs of one test), or, when a terminal is
    // given, all three standard streams on that terminal.
    Program(const fs::path& work, const std::string& display, const std::string& outputName = "output.txt",
            int terminal = -1)
    {
        output = work.parent_path() / outputName;
        pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            const int fd = terminal >= 0 ? terminal : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || chdir(work.c_str()) != 0) _exit(126);
            if (terminal >= 0) dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("DISPLAY", display.c_str(), 1);
            // Errors go to the log, as in CI: nobody is there to close a box.
            setenv("KV_MESSAGEBOX", "log", 1);
            execl(ProgramPath().c_str(), ProgramPath().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program()
    {
        if (!Ended() && WaitForExit(0) == -1) ADD_FAILURE() << "the program was still running:\n" << Text();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::string Text() const { return KvTest::ReadAll(output); }
    bool Logged(const std::string& text) const { return Text().find(text) != std::string::npos; }

    // Whether the program has ended (its status is then kept).
    bool Ended()
    {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
        return pid <= 0;
    }
    // The wait status once the program ended, or -1 after the time is up (it is then killed).
    int WaitForExit(int timeoutMs)
    {
        if (KvTest::WaitFor([&] { return Ended(); }, timeoutMs)) return status;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    // Holds the program still until Resume (SIGSTOP, waited for): its window then keeps showing
    // the last frame it drew. False when the program has ended.
    bool Pause()
    {
        if (Ended() || kill(pid, SIGSTOP) != 0) return false;
        int stopped = 0;
        if (waitpid(pid, &stopped, WUNTRACED) == pid && !WIFSTOPPED(stopped)) {
            status = stopped;
            pid = -1;
        }
        return pid > 0;
    }
    void Resume()
    {
        if (pid > 0) kill(pid, SIGCONT);
    }

    // The exit code once the program ended by itself, or -1 with a failure reported (it did not
    // end in time, or a signal ended it).
    int ExitCode(int timeoutMs)
    {
        const int ended = WaitForExit(timeoutMs);
        if (ended == -1) {
            ADD_FAILURE() << "the program did not end:\n" << Text();
            return -1;
        }
        if (!WIFEXITED(ended)) {
            ADD_FAILURE() << "ended by signal " << WTERMSIG(ended) << ":\n" << Text();
            return -1;
        }
        return WEXITSTATUS(ended);
    }

    int status = 0;
};

// Calls look until it returns true, the program ends or the time is up; true when look did. The
// program is held still during each look and runs for sliceMs between looks, so a look sees one
// whole frame, and the program cannot go through a screen unseen however slowly the looks come on
// a busy machine: a screen it shows for longer than a slice of its own running is looked at.
template <class F>
bool WatchInSlices(Program& program, F look, int timeoutMs, int sliceMs = 20)
{
    bool seen = false;
    KvTest::WaitFor(
        [&] {
            if (!program.Pause()) return true;
            seen = look();
            program.Resume();
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
            return seen;
        },
        timeoutMs);
    return seen;
}

// The text after tag on each line of the program's output that holds it. A line the program is
// still writing (no line end yet) is left out: read half-written, it would hold fewer fields than
// the program logs, and a test would take a missing field for a missing thing.
inline std::vector<std::string> TaggedLines(const std::string& text, const std::string& tag)
{
    std::vector<std::string> lines;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at + tag.size(), end - at - tag.size()));
    }
    return lines;
}

} // namespace ProgramRun
