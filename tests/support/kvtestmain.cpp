// Test entry: every test process gets its own temporary per-user data folder, so tests never
// touch the real one and parallel test processes never share files, and holds a connection to the
// display while its tests run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "support/kvtestutil.h"

// Last: its macros (None, Bool, Status) would rename words of the headers above.
#include <X11/Xlib.h>

namespace {
std::filesystem::path g_tempRoot;

// The socket of a display on this machine (":N", ":N.S", "unix:N"), or "" for any other name.
std::string LocalDisplaySocket(const std::string& name)
{
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos || (colon != 0 && name.compare(0, colon, "unix") != 0)) return "";
    const std::string number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return "";
    return "/tmp/.X11-unix/X" + number;
}

// A connection to the display held from the process's start to its end. A display server that
// may reset (one started without -noreset: a plain xvfb-run, a private Xvfb) resets whenever its
// last client leaves and drops a client that connects meanwhile, so a window test would fail to
// open its display when another test process had just left, or when it opens a window again
// after closing its first. While this connection is held the server cannot reset under the
// process; the connection itself waits out a reset that is under way.
class DisplayHold {
public:
    DisplayHold()
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') return;
        m_display = XOpenDisplay(name);
        // A refused connection to a server that is there is a reset under way; with no server
        // there is nothing to wait for.
        const std::string socket = LocalDisplaySocket(name);
        struct stat st {};
        if (m_display || socket.empty() || stat(socket.c_str(), &st) != 0) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_display && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_display = XOpenDisplay(name);
        }
    }
    ~DisplayHold()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;

private:
    Display* m_display = nullptr;
};
} // namespace

namespace KvTest {
const std::filesystem::path& TempRoot() { return g_tempRoot; }
}

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) g_tempRoot = made;
    setenv("XDG_DATA_HOME", (g_tempRoot / "data").c_str(), 1);
    setenv("HOME", (g_tempRoot / "home").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Tests read every line the code logs from standard output, the least important too.
    setenv("KV_LOG_LEVEL", "debug", 1);
    std::filesystem::create_directories(g_tempRoot / "data");
    std::filesystem::create_directories(g_tempRoot / "home");

    testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        const DisplayHold display;
        rc = RUN_ALL_TESTS();
    }
    // CTest runs a suite in one process and reports it skipped only by this exit code: asked for
    // when every test that ran was skipped and none failed.
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (const char* skipped = std::getenv("KV_SKIPPED_EXIT_CODE");
        skipped && rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
        rc = std::atoi(skipped);
    std::error_code ec;
    std::filesystem::remove_all(g_tempRoot, ec);
    return rc;
}
