// The window size asked of a display whose server has just died: the GL driver asks it at the
// first drawing of each frame and uses the answer unchecked, so a failed question must answer
// with the last size the drawable had (or zeros), never with what the caller's variables held.
// The questions go through the process's lookup of XGetGeometry, as the driver's do, to a display
// server of the test's own that the test ends.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "platform/kvdisplayloss.h"

namespace {

using GeometryQuery = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                                 unsigned int*);
using IoErrorHandler = int (*)(Display*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);

// What a question answers, every output first set to a value no answer holds.
struct GeometryAnswer {
    Status status = 0;
    Window root = 0xDEAD;
    int x = 0xDEAD, y = 0xDEAD;
    unsigned int width = 0xDEAD, height = 0xDEAD, border = 0xDEAD, depth = 0xDEAD;
};

GeometryAnswer AskGeometry(Display* display, Drawable drawable)
{
    // Looked up as a library the program did not link finds it.
    const auto query = reinterpret_cast<GeometryQuery>(dlsym(RTLD_DEFAULT, "XGetGeometry"));
    GeometryAnswer a;
    a.status = query(display, drawable, &a.root, &a.x, &a.y, &a.width, &a.height, &a.border, &a.depth);
    return a;
}

// A display server of the test's own (Xvfb) with a connection to it that outlives the server:
// Xlib's I/O errors are made quiet and survivable on it, as the program's are.
class DyingDisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_setIoExit = reinterpret_cast<SetIoExitHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler"));
        const auto setIoError = reinterpret_cast<SetIoErrorHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
        if (m_setIoExit == nullptr || setIoError == nullptr) GTEST_SKIP() << "this Xlib ends the process on a lost display";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_server = fork();
        if (m_server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (m_server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) GTEST_SKIP() << "no Xvfb to run on";
        m_display = XOpenDisplay((":" + number).c_str());
        ASSERT_NE(m_display, nullptr);
        m_previousIoError = setIoError([](Display*) { return 0; });
        m_setIoError = setIoError;
        m_setIoExit(m_display, [](Display*, void*) {}, nullptr);
    }
    void TearDown() override
    {
        if (m_display != nullptr) XCloseDisplay(m_display);
        if (m_setIoError != nullptr) m_setIoError(m_previousIoError);
        EndServer();
    }
    void EndServer()
    {
        if (m_server > 0) {
            kill(m_server, SIGKILL);
            waitpid(m_server, nullptr, 0);
        }
        m_server = -1;
    }
    Window MakeWindow(int x, int y, unsigned int width, unsigned int height)
    {
        const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, width, height, 0, 0, 0);
        XSync(m_display, False);
        return w;
    }

    Display* m_display = nullptr;
    pid_t m_server = -1;
    SetIoExitHandler m_setIoExit = nullptr;
    SetIoErrorHandler m_setIoError = nullptr;
    IoErrorHandler m_previousIoError = nullptr;
};

TEST_F(DyingDisplayTest, AFailedSizeQuestionAnswersTheDrawablesLastSizeOrZeros)
{
    ASSERT_TRUE(Kelvane::Platform::GuardsDrawableGeometry())
        << "XGetGeometry reaches Xlib before the engine: a failed question would leave its answers unwritten";

    struct Case {
        const char* what;
        int x, y;
        unsigned int width, height;
        bool askedWhileAlive;
    };
    const std::vector<Case> cases = {
        {"a window asked about before the server died", 7, 9, 123, 45, true},
        {"a second one, told apart from the first", 30, 2, 64, 200, true},
        {"a window never asked about", 1, 1, 300, 20, false},
    };
    std::vector<Window> windows;
    for (const Case& c : cases) {
        windows.push_back(MakeWindow(c.x, c.y, c.width, c.height));
        if (!c.askedWhileAlive) continue;
        const GeometryAnswer alive = AskGeometry(m_display, windows.back());
        EXPECT_NE(alive.status, 0) << c.what;
        EXPECT_EQ(alive.width, c.width) << c.what;
        EXPECT_EQ(alive.height, c.height) << c.what;
        EXPECT_EQ(alive.x, c.x) << c.what;
        EXPECT_EQ(alive.y, c.y) << c.what;
        EXPECT_EQ(alive.root, DefaultRootWindow(m_display)) << c.what;
    }
    const Window root = DefaultRootWindow(m_display);
    const unsigned int depth = static_cast<unsigned int>(DefaultDepth(m_display, DefaultScreen(m_display)));

    EndServer();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Asked twice: the first question finds the connection broken, the second a connection
        // Xlib already knows to be broken.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.what) + (round == 0 ? ", first question" : ", second question"));
            const GeometryAnswer dead = AskGeometry(m_display, windows[i]);
            EXPECT_EQ(dead.status, 0);
            EXPECT_EQ(dead.width, c.askedWhileAlive ? c.width : 0u);
            EXPECT_EQ(dead.height, c.askedWhileAlive ? c.height : 0u);
            EXPECT_EQ(dead.x, c.askedWhileAlive ? c.x : 0);
            EXPECT_EQ(dead.y, c.askedWhileAlive ? c.y : 0);
            EXPECT_EQ(dead.root, c.askedWhileAlive ? root : 0u);
            EXPECT_EQ(dead.depth, c.askedWhileAlive ? depth : 0u);
            EXPECT_EQ(dead.border, 0u);
        }
    }
}

} // namespace
