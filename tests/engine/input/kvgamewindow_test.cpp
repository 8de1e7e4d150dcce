/*
 * Checks the size arithmetic on plain GameWindow objects, then drives the global g_gameWindow with
 * a real GLFW window and OpenGL context. The GameWindowTest cases share one window and one event
 * queue, opened before the first and closed after the last, so a case has to undo handlers,
 * listeners and flags that would disturb later ones. Window changes come back through
 * ProcessInput, which feeds the queue and dispatches it. Cases that need a window are skipped when
 * DISPLAY is unset.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <functional>

#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "platform/kvsystemclipboard.h"
#include "support/kvtestutil.h"
#include "utils/kvclipboard.h"

// The engine links the window library and libepoxy privately; these resolve at run time through it.
#pragma weak glfwGetWindowAttrib
#pragma weak glfwGetCurrentContext
#pragma weak glfwSetWindowSize
#pragma weak glfwGetFramebufferSize
#pragma weak glfwSetWindowShouldClose
#pragma weak glfwGetClipboardString
#pragma weak epoxy_glClearColor
#pragma weak epoxy_glClear
#pragma weak epoxy_glReadPixels
#pragma weak epoxy_glGetString

using namespace Kelvane;

namespace {

using Size2 = Size<unsigned int>;

// Each side is raised on its own and the shape is not kept: 127 x 129 becomes 128 x 129, and 5000
// x 1 becomes 5000 x 128.
TEST(GameWindowSize, SidesAreAtLeast128)
{
    GameWindow window;
    window.SetDesignResolution(Size2(1280, 720), 720);
    const struct {
        unsigned w, h, ew, eh;
    } cases[] = {{100, 50, 128, 128}, {0, 0, 128, 128}, {127, 129, 128, 129}, {128, 128, 128, 128}, {5000, 1, 5000, 128}};
    for (const auto& c : cases) {
        window.SetWindowSize(c.w, c.h);
        EXPECT_EQ(window.GetWindowWidth(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(window.GetWindowHeight(), c.eh) << c.w << "x" << c.h;
    }
}

TEST(GameWindowSize, DisplayResolutionFollowsTheDesign)
{
    // The scale is the display width over the window width. For 1000 x 1000 it is 1280 / 1000 =
    // 1.28, which makes the display 1280 x 1280. In the last row 100 x 50 is first raised to 128 x
    // 128, so the scale is 1280 / 128 = 10.
    const struct {
        unsigned designW, designH, maxH, w, h;
        unsigned displayW, displayH;
        float scale;
    } cases[] = {
        {1280, 720, 720, 1920, 1080, 1280, 720, 1280.0f / 1920.0f},
        {1280, 720, 720, 1000, 1000, 1280, 1280, 1.28f},
        {1280, 720, 900, 1280, 900, 1280, 900, 1.0f},
        {1280, 720, 720, 1280, 720, 1280, 720, 1.0f},
        {1280, 720, 720, 640, 360, 1280, 720, 2.0f},
        {1280, 720, 720, 2560, 720, 2560, 720, 1.0f},   // wider: the height stays, the width follows
        {1280, 720, 900, 1280, 1000, 1280, 1000, 1.0f},  // taller: up to the maximum height
        {1280, 720, 900, 1280, 800, 1280, 800, 1.0f},
        {1280, 720, 900, 1000, 1000, 1280, 1280, 1.28f},
        {1280, 720, 100, 1280, 720, 1280, 720, 1.0f},    // a maximum below the design height is raised to it
        {1280, 720, 720, 100, 50, 1280, 1280, 10.0f},    // 128 x 128
    };
    for (const auto& c : cases) {
        GameWindow window;
        window.SetDesignResolution(Size2(c.designW, c.designH), c.maxH);
        EXPECT_GE(window.GetMaxDesignHeight(), c.designH);
        window.SetWindowSize(c.w, c.h);
        EXPECT_EQ(window.GetDisplayResolution(), Size2(c.displayW, c.displayH)) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(window.GetScale(), c.scale) << c.w << "x" << c.h;
    }
}

TEST(GameWindowSize, ZeroDesignTakesTheWindowSize)
{
    GameWindow window;
    window.SetWindowSize(1080, 540);
    // One zero side is enough for the whole design to come from the window: the result is 1080 x
    // 540, and the 720 given here is ignored. The maximum height of 0 is then raised to the new
    // design height, 540.
    window.SetDesignResolution(Size2(0, 720), 0);
    EXPECT_EQ(window.GetDesignResolution(), Size2(1080, 540));
    EXPECT_EQ(window.GetMaxDesignHeight(), 540u);
    window.SetWindowSize(1080, 540);
    EXPECT_EQ(window.GetDisplayResolution(), Size2(1080, 540));
    EXPECT_FLOAT_EQ(window.GetScale(), 1.0f);
}

TEST(GameWindowResolution, FixScalesAndTruncates)
{
    // Fractions are cut, not rounded: 801 x 0.5 = 400.5 gives 400, and 3 x 0.333 = 0.999 gives 0.
    // The 1.28 row depends on float arithmetic: 1.28f lies just below 1.28, and 1000 times it
    // rounds to 1280 as a float, while a double product would be cut to 1279.
    const struct {
        float scale;
        unsigned w, h, ew, eh;
    } cases[] = {{1.0f, 800, 600, 800, 600}, {0.5f, 801, 599, 400, 299}, {1.28f, 1000, 1000, 1280, 1280},
                 {0.0f, 800, 600, 0, 0}, {0.333f, 3, 10, 0, 3}};
    for (const auto& c : cases) {
        GameWindowResolution r(c.scale);
        EXPECT_EQ(r.GetResolution(), Size2(0, 0));
        r.Fix(c.w, c.h);
        EXPECT_EQ(r.GetResolution(), Size2(c.ew, c.eh)) << c.scale;
        EXPECT_FLOAT_EQ(r.GetScale(), c.scale);
        // Starts with a scale that no row uses, so the checks below fail if the assignment leaves
        // the old scale in place.
        GameWindowResolution copy(2.0f);
        copy = r;
        EXPECT_EQ(copy.GetResolution(), r.GetResolution());
        EXPECT_FLOAT_EQ(copy.GetScale(), c.scale);
    }
}

// A real window on the display (Xvfb in the test suite).
class GameWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr) return;
        s_queue = new EventQueue();
        // The window keeps the queue pointer, so the queue is created first here and deleted only
        // after CloseWindow in the teardown.
        g_gameWindow.InitWindow(s_queue, "Kelvane test window", 1280, 720, true, Size2(1280, 720), 720);
    }
    static void TearDownTestSuite()
    {
        g_gameWindow.CloseWindow();
        delete s_queue;
        s_queue = nullptr;
    }
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // window pointer without checking it again.
        ASSERT_NE(g_gameWindow.GetPlatformWindow(), nullptr);
    }

    // Processes input until the condition holds or a few seconds pass.
    static bool PollUntil(const std::function<bool()>& condition)
    {
        return KvTest::PumpUntil([] { g_gameWindow.ProcessInput(); }, condition, 5000);
    }

    // Outlives the single tests, so a handler that captures a test's locals must be taken off
    // again before that test returns.
    static EventQueue* s_queue;
};

EventQueue* GameWindowTest::s_queue = nullptr;

TEST_F(GameWindowTest, OpensACoreForwardCompatibleContext)
{
    GLFWwindow* window = g_gameWindow.GetPlatformWindow();
    EXPECT_TRUE(g_gameWindow.IsInitialized());
    EXPECT_EQ(glfwGetCurrentContext(), window);
    const int major = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR);
    const int minor = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
    // Joins the version into one number, so 3.3 is 33 and 4.1 is 41, and a newer major version
    // with a small minor still passes.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_FORWARD_COMPAT), GLFW_TRUE);
    EXPECT_TRUE(g_gameWindow.IsFullScreen());
    EXPECT_EQ(g_gameWindow.GetCaption(), "Kelvane test window");
    EXPECT_FALSE(g_gameWindow.IsCloseRequested());
    EXPECT_EQ(g_gameWindow.GetEventQueue(), s_queue);
}

TEST_F(GameWindowTest, TheContextDrawsAndReadsBack)
{
    int w = 0, h = 0;
    glfwGetFramebufferSize(g_gameWindow.GetPlatformWindow(), &w, &h);
    ASSERT_GT(w, 0);
    epoxy_glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    epoxy_glClear(GL_COLOR_BUFFER_BIT);
    // The starting values differ from the expected 0, 0, 255, 255 in each channel, so a read that
    // writes nothing fails all four checks.
    unsigned char pixel[4] = {1, 2, 3, 4};
    epoxy_glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[3], 255);
}

TEST_F(GameWindowTest, ResizingTheWindowGivesTheDisplayResolution)
{
    std::vector<Rect<int, unsigned int>> resizes;
    s_queue->SetResizeHandler([&](const Rect<int, unsigned int>& r) { resizes.push_back(r); });
    const struct {
        int w, h;
        Size2 display;
        float scale;
    } cases[] = {{1000, 1000, Size2(1280, 1280), 1.28f}, {1920, 1080, Size2(1280, 720), 1280.0f / 1920.0f},
                 {640, 360, Size2(1280, 720), 2.0f}};
    for (const auto& c : cases) {
        resizes.clear();
        glfwSetWindowSize(g_gameWindow.GetPlatformWindow(), c.w, c.h);
        // The window system applies a new size in its own time and reports it as an event, so
        // input is pumped until the window has recorded it.
        ASSERT_TRUE(PollUntil([&] {
            return g_gameWindow.GetWindowWidth() == static_cast<unsigned>(c.w) &&
                   g_gameWindow.GetWindowHeight() == static_cast<unsigned>(c.h);
        })) << c.w << "x" << c.h;
        EXPECT_EQ(g_gameWindow.GetDisplayResolution(), c.display);
        EXPECT_FLOAT_EQ(g_gameWindow.GetScale(), c.scale);
        ASSERT_FALSE(resizes.empty());
        // A single request may lead to more than one resize event, so only the last rectangle has
        // to match.
        EXPECT_EQ(resizes.back(), (Rect<int, unsigned int>(0, 0, c.w, c.h)));
    }
    // The handler refers to the local resizes vector, while the queue lives on into the next
    // tests.
    s_queue->SetResizeHandler(nullptr);
}

// The mouse remembers the last visibility asked of it and passes on only a change. The test alters
// the window directly to make the two disagree: a repeated request then leaves the window as it
// is, and a different one reaches it. The last line brings the window back in step with the mouse.
TEST_F(GameWindowTest, CursorVisibilityRequestedTwiceChangesTheModeOnce)
{
    Mouse& mouse = g_input.GetMouse();
    mouse.SetCursorVisible(false);
    EXPECT_FALSE(g_gameWindow.IsCursorVisible());
    // Shown behind the mouse's back: a repeated request to hide must not touch the window.
    g_gameWindow.SetCursorVisible(true);
    mouse.SetCursorVisible(false);
    EXPECT_TRUE(g_gameWindow.IsCursorVisible());
    // A different request does.
    g_gameWindow.SetCursorVisible(false);
    mouse.SetCursorVisible(true);
    EXPECT_TRUE(g_gameWindow.IsCursorVisible());
    g_gameWindow.SetCursorVisible(false);
    mouse.SetCursorVisible(true);
    EXPECT_FALSE(g_gameWindow.IsCursorVisible());
    g_gameWindow.SetCursorVisible(true);
}

TEST_F(GameWindowTest, ProcessInputDrainsTheQueue)
{
    std::vector<unsigned> typed;
    const EntityID id = g_input.GetKeyboard().GetTextListeners().Add([&](unsigned c) { typed.push_back(c); });
    s_queue->AddEvent(Event::TextInputEvent('k', 0));
    s_queue->AddEvent(Event::TextInputEvent('v', 0));
    g_gameWindow.ProcessInput();
    EXPECT_EQ(typed, (std::vector<unsigned>{'k', 'v'}));
    EXPECT_TRUE(s_queue->Empty());
    // The listener writes to the local vector and sits in the global input, so it must be removed
    // before the vector goes.
    g_input.GetKeyboard().GetTextListeners().Remove(id);
}

TEST_F(GameWindowTest, CloseRequestIsSeen)
{
    glfwSetWindowShouldClose(g_gameWindow.GetPlatformWindow(), GLFW_TRUE);
    EXPECT_TRUE(g_gameWindow.IsCloseRequested());
    glfwSetWindowShouldClose(g_gameWindow.GetPlatformWindow(), GLFW_FALSE);
    EXPECT_FALSE(g_gameWindow.IsCloseRequested());
}

TEST_F(GameWindowTest, StartingAgainReplacesTheWindow)
{
    // The zero design size makes the design follow the window, here 800 x 600. This second window
    // stays open for the tests that run after this one.
    g_gameWindow.InitWindow(s_queue, "second window", 800, 600, false, Size2(0, 0), 0);
    GLFWwindow* window = g_gameWindow.GetPlatformWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(glfwGetCurrentContext(), window);
    EXPECT_EQ(g_gameWindow.GetCaption(), "second window");
    EXPECT_FALSE(g_gameWindow.IsFullScreen());
    EXPECT_EQ(g_gameWindow.GetDesignResolution(), Size2(800, 600));
    EXPECT_EQ(g_gameWindow.GetDisplayResolution(), Size2(800, 600));
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(GameWindowTest, TheClipboardGoesThroughTheWindow)
{
    EXPECT_EQ(Platform::GetClipboardWindow(), g_gameWindow.GetPlatformWindow());
    Clipboard::CopyTextTo(IString("copied from the engine"));
    // GLFW owns this string and keeps it only until the next clipboard call, so it is compared
    // before Clipboard::GetText runs.
    const char* system = glfwGetClipboardString(g_gameWindow.GetPlatformWindow());
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(system, "copied from the engine");
    EXPECT_STREQ(Clipboard::GetText().c_str(), "copied from the engine");
}

// Stands outside the shared fixture because it closes the window itself, which would leave later
// fixture tests without one. The queue is a local, so the window is closed before it goes out of
// scope.
TEST(GameWindowClosing, HandsTheClipboardBack)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    EventQueue queue;
    g_gameWindow.InitWindow(&queue, "clipboard window", 640, 480, false, Size2(0, 0), 0);
    ASSERT_NE(Platform::GetClipboardWindow(), nullptr);
    g_gameWindow.CloseWindow();
    EXPECT_EQ(Platform::GetClipboardWindow(), nullptr);
    // Without a window the in-process clipboard keeps working.
    Clipboard::CopyTextTo(IString("after close"));
    EXPECT_STREQ(Clipboard::GetText().c_str(), "after close");
}

TEST(GameWindowWithoutWindow, OperationsAreHarmless)
{
    GameWindow window;
    EXPECT_EQ(window.GetPlatformWindow(), nullptr);
    EXPECT_FALSE(window.IsInitialized());
    // With no window a close counts as requested, so a loop that runs until then ends instead of
    // spinning without a window.
    EXPECT_TRUE(window.IsCloseRequested());
    EXPECT_TRUE(window.IsCursorVisible());
    window.SetCursorVisible(false);
    EXPECT_NO_THROW(window.ProcessInput());
}

} // namespace
