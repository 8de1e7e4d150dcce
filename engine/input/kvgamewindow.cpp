/*
 * Creates the GLFW window with its OpenGL context and works out the logical display resolution
 * from the window and design sizes. InitWindow stores the settings, derives the resolution and
 * only then opens the platform window. From there ProcessInput polls GLFW, whose callbacks pass
 * input to WindowEvents, and drains the event queue; a queued resize comes back into SetWindowSize
 * during that drain. Closing detaches the queue and the clipboard before GLFW is terminated, and a
 * null m_window stands for "no window" in the methods that use it.
 */
#include "input/kvgamewindow.h"

#include <algorithm>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include "core/kvscriptnotify.h"
#include "input/kveventqueue.h"
#include "input/kvinput.h"
#include "input/kvwindowevents.h"
#include "platform/kvdisplayloss.h"
#include "platform/kvgldriver.h"
#include "platform/kvsystemclipboard.h"
#include "utils/kvlog.h"

namespace Kelvane {

GameWindow g_gameWindow;

namespace {

// GLFW calls plain functions with no engine object attached, so this and the callbacks below reach
// the queue through the target set on WindowEvents. The sizes here are framebuffer pixels, which
// can differ from screen coordinates on a scaled display.
void FramebufferSizeCallback(GLFWwindow*, int width, int height)
{
    WindowEvents::OnFramebufferSize(width, height);
}

void MouseButtonCallback(GLFWwindow*, int button, int action, int)
{
    WindowEvents::OnMouseButton(button, action);
}

void CursorPositionCallback(GLFWwindow*, double x, double y)
{
    WindowEvents::OnCursorPosition(x, y);
}

void KeyCallback(GLFWwindow*, int key, int, int action, int modifiers)
{
    WindowEvents::OnKey(key, action, modifiers);
}

void CharacterCallback(GLFWwindow*, unsigned int codePoint, int modifiers)
{
    WindowEvents::OnCharacter(codePoint, modifiers);
}

void ScrollCallback(GLFWwindow*, double x, double y)
{
    WindowEvents::OnScroll(x, y);
}

} // namespace

GameWindow::~GameWindow()
{
    if (m_initialized) PlatformCloseWindow();
}

void GameWindow::SetDesignResolution(const Size<unsigned int>& design, unsigned int maxDesignHeight)
{
    m_designWidth = design.width;
    m_designHeight = design.height;
    // One zero side is enough to replace both sides with the window's, so the window size must
    // already be stored when this runs.
    if (m_designWidth == 0 || m_designHeight == 0) {
        m_designWidth = m_windowWidth;
        m_designHeight = m_windowHeight;
    }
    // Keeping the maximum at or above the design height means the effective height in
    // SetWindowSize never falls below the design height.
    m_maxDesignHeight = std::max(maxDesignHeight, m_designHeight);
}

void GameWindow::InitWindow(EventQueue* queue, const IString& caption, unsigned int width, unsigned int height,
                            bool fullScreen, const Size<unsigned int>& designResolution, unsigned int maxDesignHeight)
{
    // One window at a time: a second start replaces the first.
    if (m_initialized) PlatformCloseWindow();
    // Assigned after the old window is closed, because PlatformCloseWindow resets m_queue.
    m_queue = queue;
    m_windowWidth = std::max(width, kMinimumSide);
    m_windowHeight = std::max(height, kMinimumSide);
    m_caption = caption;
    m_fullScreen = fullScreen;
    // Must come before SetWindowSize, which divides by the design sides set here.
    SetDesignResolution(designResolution, maxDesignHeight);
    SetWindowSize(m_windowWidth, m_windowHeight);
    PlatformInitWindow();
    // Set last: if creation throws, the flag stays false and the destructor does not close a
    // window that was never finished.
    m_initialized = true;
}

// Keeps the window's aspect ratio by holding one design side and stretching the other. With a
// 1280x720 design and maximum height 720, a 1920x1200 window gives ratios 1.5 and 1.67, so the
// width stays 1280 and the height becomes 1200 / 1.5 = 800. A 2560x1080 window gives 2 and 1.5, so
// the height stays 720 and the width becomes 2560 / 1.5, truncated to 1706.
void GameWindow::SetWindowSize(unsigned int width, unsigned int height)
{
    const unsigned int w = std::max(width, kMinimumSide);
    const unsigned int h = std::max(height, kMinimumSide);
    m_windowWidth = w;
    m_windowHeight = h;

    // A taller window may raise the logical height up to the maximum design height.
    const unsigned int effectiveHeight = h > m_designHeight ? std::min(h, m_maxDesignHeight) : m_designHeight;
    if (w == m_designWidth && h == effectiveHeight) {
        m_displayWidth = m_designWidth;
        m_displayHeight = effectiveHeight;
    } else {
        const float rW = static_cast<float>(w) / static_cast<float>(m_designWidth);
        const float rH = static_cast<float>(h) / static_cast<float>(effectiveHeight);
        if (rH > rW) {
            m_displayWidth = m_designWidth;
            m_displayHeight = std::max(1u, static_cast<unsigned int>(static_cast<float>(h) / rW));
        } else {
            m_displayWidth = std::max(1u, static_cast<unsigned int>(static_cast<float>(w) / rH));
            m_displayHeight = effectiveHeight;
        }
    }
    // Logical units per window pixel, taken from the width: 1280 / 1920 is about 0.667.
    m_scale = static_cast<float>(m_displayWidth) / std::max(static_cast<float>(w), 1.0f);
}

void GameWindow::PlatformInitWindow()
{
    // Target and state are set before any callback is installed, so the first event already finds
    // its queue.
    WindowEvents::SetTarget(m_queue);
    WindowEvents::Reset();
    if (glfwInit() != GLFW_TRUE) {
        const char* description = nullptr;
        glfwGetError(&description);
        Log::Error("GLFW could not start: %s", description ? description : "unknown error");
    }

    // Hints affect only windows created after them, so they must precede glfwCreateWindow.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, m_depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, m_stencilBits);

    m_window = glfwCreateWindow(static_cast<int>(m_windowWidth), static_cast<int>(m_windowHeight), m_caption.c_str(),
                                nullptr, nullptr);
    // The error text is read before glfwTerminate, and GLFW is shut down here because
    // m_initialized is still false, so the destructor would not do it.
    if (m_window == nullptr) {
        const char* description = nullptr;
        glfwGetError(&description);
        Log::Error("GLFW could not create the window: %s", description ? description : "unknown error");
        glfwTerminate();
        ReportAndThrow(IString("Failed to create GLFW window."));
    }
    // The swap interval and the libepoxy version check below both need a current context.
    glfwMakeContextCurrent(m_window);
    // Interval 0 makes SwapBuffers return without waiting for the display's refresh.
    glfwSwapInterval(0);
    Platform::KeepGraphicsDriverLoaded();

    glfwSetFramebufferSizeCallback(m_window, FramebufferSizeCallback);
    glfwSetMouseButtonCallback(m_window, MouseButtonCallback);
    glfwSetCursorPosCallback(m_window, CursorPositionCallback);
    glfwSetKeyCallback(m_window, KeyCallback);
    glfwSetCharModsCallback(m_window, CharacterCallback);
    glfwSetScrollCallback(m_window, ScrollCallback);

    // libepoxy resolves the functions on first use; what must hold is a desktop 3.3 context.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
        // m_window is cleared before the throw so that the other methods see no window instead of
        // a destroyed one.
        glfwDestroyWindow(m_window);
        m_window = nullptr;
        glfwTerminate();
        ReportAndThrow(IString("Failed to initialize GLAD"));
    }
    // Copy and paste go through the desktop clipboard while the window lives.
    Platform::SetClipboardWindow(m_window);
    // A display that goes away, or a window another program destroys, ends the program through
    // its normal exit path.
    if (Platform::WatchDisplayConnection()) Platform::KeepProtocolErrorHandler(m_window);
}

void GameWindow::PlatformCloseWindow()
{
    // Detaches only what still points at this window; a target or clipboard window set by someone
    // else is left alone.
    if (WindowEvents::GetTarget() == m_queue) WindowEvents::SetTarget(nullptr);
    if (Platform::GetClipboardWindow() == m_window) Platform::SetClipboardWindow(nullptr);
    // glfwTerminate destroys remaining windows and their contexts too, so no separate
    // glfwDestroyWindow call is needed.
    glfwTerminate();
    m_window = nullptr;
    // The queue belongs to whoever opened the window and may go with it: a closed window drains
    // no queue.
    m_queue = nullptr;
    m_initialized = false;
}

void GameWindow::SetCursorVisible(bool visible)
{
    if (m_window == nullptr) return;
    glfwSetInputMode(m_window, GLFW_CURSOR, visible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

bool GameWindow::IsCursorVisible() const
{
    // Without a window the cursor counts as visible, since nothing has hidden it.
    return m_window == nullptr || glfwGetInputMode(m_window, GLFW_CURSOR) == GLFW_CURSOR_NORMAL;
}

bool GameWindow::IsCloseRequested() const
{
    return m_window == nullptr || glfwWindowShouldClose(m_window) == GLFW_TRUE;
}

void GameWindow::SwapBuffers()
{
    if (m_window != nullptr) glfwSwapBuffers(m_window);
}

bool GameWindow::PollCloseRequest()
{
    if (m_window == nullptr) return false;
    glfwPollEvents();
    Platform::KeepProtocolErrorHandler(nullptr);
    return glfwWindowShouldClose(m_window) == GLFW_TRUE;
}

// The order matters: polling runs the callbacks that fill the queue, so input that arrived before
// this call can be dispatched in the same tick.
void GameWindow::ProcessInput()
{
    if (m_window != nullptr) {
        glfwPollEvents();
        Platform::KeepProtocolErrorHandler(nullptr);
    }
    if (Joystick::IsSupported()) g_input.GetJoystick().ProcessPlatformEvents();
    if (m_queue != nullptr) m_queue->ProcessEvents();
}

} // namespace Kelvane
