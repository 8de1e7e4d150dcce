#pragma once
// GameWindow: the desktop window and its OpenGL 3.3 core context (GLFW, functions through
// libepoxy), and the relation between the window's size in pixels and the logical display
// resolution the engine renders at. The window's callbacks become queued events (see
// WindowEvents); ProcessInput polls them and the joysticks and drains the queue. g_gameWindow is
// the one instance; everything here runs on the main thread.
#include "input/kvgamewindowresolution.h"
#include "type/kvsize.h"
#include "type/kvstring.h"

struct GLFWwindow;

namespace Kelvane {

class EventQueue;

class GameWindow {
public:
    // Sides below this are raised to it.
    static constexpr unsigned int kMinimumSide = 128;

    GameWindow() = default;
    virtual ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Stores the settings and creates the window (windowed; fullScreen is stored only). A design
    // side of 0 takes the window's size. Failures are reported and thrown: "Failed to create GLFW
    // window." and "Failed to initialize GLAD".
    void InitWindow(EventQueue* queue, const IString& caption, unsigned int width, unsigned int height, bool fullScreen,
                    const Size<unsigned int>& designResolution, unsigned int maxDesignHeight);
    // Records a new window size (each side at least 128) and derives the display resolution; the
    // window itself is not resized.
    void SetWindowSize(unsigned int width, unsigned int height);
    Size<unsigned int> GetDisplayResolution() const { return Size<unsigned int>(m_displayWidth, m_displayHeight); }
    GLFWwindow* GetPlatformWindow() const { return m_window; }

    void SetCursorVisible(bool visible);
    bool IsCursorVisible() const;
    // Whether the user asked to close the window (true when there is none).
    bool IsCloseRequested() const;

    // Shows what was drawn into the back buffer.
    void SwapBuffers();

    // Polls the window and the joysticks, then dispatches the event queue.
    void ProcessInput();
    // Polls the window only (its events wait in the queue) and tells whether the user asked to
    // close it; false when there is no window. For code that runs long between two ticks.
    bool PollCloseRequest();
    // Closes the window and terminates the window library.
    void CloseWindow() { PlatformCloseWindow(); }

    const IString& GetCaption() const { return m_caption; }
    unsigned int GetWindowWidth() const { return m_windowWidth; }
    unsigned int GetWindowHeight() const { return m_windowHeight; }
    bool IsFullScreen() const { return m_fullScreen; }
    Size<unsigned int> GetDesignResolution() const { return Size<unsigned int>(m_designWidth, m_designHeight); }
    unsigned int GetMaxDesignHeight() const { return m_maxDesignHeight; }
    float GetScale() const { return m_scale; }
    EventQueue* GetEventQueue() const { return m_queue; }
    bool IsInitialized() const { return m_initialized; }

    // The bits of the depth and stencil buffers the next window asks for (24 and 8 unless set).
    // A program that draws only in call order, without depth or stencil tests, asks for none:
    // a software renderer fills a window without them by faster paths.
    void SetDepthStencilBits(int depthBits, int stencilBits)
    {
        m_depthBits = depthBits;
        m_stencilBits = stencilBits;
    }

    // Settings without a window (the display-resolution rules need no window).
    void SetDesignResolution(const Size<unsigned int>& design, unsigned int maxDesignHeight);

private:
    void PlatformInitWindow();
    void PlatformCloseWindow();

    IString m_caption;
    unsigned int m_windowWidth = kMinimumSide;
    unsigned int m_windowHeight = kMinimumSide;
    bool m_fullScreen = false;
    unsigned int m_designWidth = kMinimumSide;
    unsigned int m_designHeight = kMinimumSide;
    unsigned int m_maxDesignHeight = kMinimumSide;
    unsigned int m_displayWidth = kMinimumSide;
    unsigned int m_displayHeight = kMinimumSide;
    float m_scale = 1.0f;
    int m_depthBits = 24;
    int m_stencilBits = 8;
    EventQueue* m_queue = nullptr;
    bool m_initialized = false;
    GLFWwindow* m_window = nullptr;
};

extern GameWindow g_gameWindow;

} // namespace Kelvane
