#include "platform/kvdisplayloss.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "platform/kvsignals.h"

namespace Kelvane {
namespace Platform {

namespace {
std::atomic<bool> s_displayLost{false};
std::atomic<bool> s_windowLost{false};
// The X id of the window watched (0 before the window exists).
std::atomic<unsigned long> s_window{0};
std::atomic<int> s_reportedErrors{0};

// Xlib's own protocol error handler prints the error and ends the process: a window that another
// program destroys (a window manager's kill, `xdotool windowclose`) then ends the game from inside
// the GL driver's next picture, with no save and under live threads. This one keeps the process:
// an error on the watched window says it is gone and asks for the normal stop; any other error is
// reported (the first few) and passed over.
int OnProtocolError(Display*, XErrorEvent* error)
{
    const bool gone = (error->error_code == BadWindow || error->error_code == BadDrawable) &&
                      error->resourceid != 0 && error->resourceid == s_window.load();
    if (gone) {
        if (!s_windowLost.exchange(true)) {
            std::fputs("The window was destroyed by another program.\n", stderr);
            RequestStop(SIGHUP);
        }
        return 0;
    }
    if (s_reportedErrors.fetch_add(1) < 8)
        std::fprintf(stderr, "X error %d of request %d.%d on resource 0x%lx, passed over.\n",
                     static_cast<int>(error->error_code), static_cast<int>(error->request_code),
                     static_cast<int>(error->minor_code), error->resourceid);
    return 0;
}

// Xlib's own I/O error handler ends the process; this one only reports, once.
int OnDisplayError(Display*)
{
    if (!s_displayLost.exchange(true)) std::fputs("The connection to the display was lost.\n", stderr);
    return 0;
}

// Called by Xlib after the I/O error handler; returning keeps the process alive, and every later
// call on the display fails at once.
void OnDisplayLost(Display*, void*)
{
    s_displayLost.store(true);
    RequestStop(SIGHUP);
}

using SetErrorHandler = int (*(*)(int (*)(Display*)))(Display*);
using SetExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);

// ---- the drawable geometry answered in front of Xlib (see the header) ----

using GetGeometryFunction = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*,
                                       unsigned int*, unsigned int*);

struct DrawableGeometry {
    Display* display = nullptr;
    Drawable drawable = 0;
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
};

// The last answers, for a few drawables (the window's, and the odd other one asked about). Xlib's
// function is the only way in, so this memory is the process's; any thread may ask.
struct GeometryMemory {
    std::mutex mutex;
    std::array<DrawableGeometry, 8> entries{};
    size_t next = 0;

    DrawableGeometry* Find(Display* display, Drawable drawable)
    {
        for (DrawableGeometry& e : entries)
            if (e.display == display && e.drawable == drawable) return &e;
        return nullptr;
    }
    void Remember(const DrawableGeometry& g)
    {
        std::lock_guard<std::mutex> lock(mutex);
        DrawableGeometry* slot = Find(g.display, g.drawable);
        if (slot == nullptr) {
            slot = &entries[next];
            next = (next + 1) % entries.size();
        }
        *slot = g;
    }
    DrawableGeometry Recall(Display* display, Drawable drawable)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const DrawableGeometry* known = Find(display, drawable);
        return known != nullptr ? *known : DrawableGeometry{};
    }
};

GeometryMemory& TheGeometryMemory()
{
    static GeometryMemory memory;
    return memory;
}

GetGeometryFunction XlibGetGeometry()
{
    static const GetGeometryFunction xlib = [] {
        void* found = dlsym(RTLD_NEXT, "XGetGeometry");
        if (found == nullptr) {
            // Xlib loaded in a scope of its own (opened by a library, not linked).
            if (void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) found = dlsym(library, "XGetGeometry");
        }
        return reinterpret_cast<GetGeometryFunction>(found);
    }();
    return xlib;
}

template <class T>
void Put(T* out, T value)
{
    if (out != nullptr) *out = value;
}
} // namespace

bool WatchDisplayConnection()
{
    // Null when the window library is not on X11.
    Display* display = glfwGetX11Display();
    if (display == nullptr) return false;
    // Xlib has had the exit handler since 1.7; an older one has no way to stay alive, so it is
    // looked up rather than linked.
    const auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler"));
    const auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
    if (setExitHandler == nullptr || setErrorHandler == nullptr) return false;
    setErrorHandler(OnDisplayError);
    setExitHandler(display, OnDisplayLost, nullptr);
    // A program that links Xlib ahead of the engine finds Xlib's answer first: say so, since a
    // lost display may then end it inside the GL driver.
    if (!GuardsDrawableGeometry())
        std::fputs("Window size questions reach Xlib before the engine: a lost display may end the program.\n", stderr);
    return true;
}

bool IsDisplayLost() { return s_displayLost.load(); }

bool IsWindowLost() { return s_windowLost.load(); }

void KeepProtocolErrorHandler(GLFWwindow* window)
{
    if (window != nullptr && glfwGetX11Display() != nullptr) s_window.store(glfwGetX11Window(window));
    if (s_window.load() != 0) XSetErrorHandler(OnProtocolError);
}

bool GuardsDrawableGeometry()
{
    return dlsym(RTLD_DEFAULT, "XGetGeometry") == reinterpret_cast<void*>(&::XGetGeometry);
}

} // namespace Platform
} // namespace Kelvane

// Found before Xlib's own by every caller in the process (the GL driver's too): Xlib's answer when
// it has one, otherwise the last one for the drawable.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                               unsigned int* height, unsigned int* border, unsigned int* depth)
{
    using namespace Kelvane::Platform;
    const GetGeometryFunction xlib = XlibGetGeometry();
    Kelvane::Platform::DrawableGeometry g;
    g.display = display;
    g.drawable = drawable;
    const Status status = xlib != nullptr ? xlib(display, drawable, &g.root, &g.x, &g.y, &g.width, &g.height,
                                                 &g.border, &g.depth)
                                          : 0;
    if (status != 0) TheGeometryMemory().Remember(g);
    else g = TheGeometryMemory().Recall(display, drawable);
    Put(root, g.root);
    Put(x, g.x);
    Put(y, g.y);
    Put(width, g.width);
    Put(height, g.height);
    Put(border, g.border);
    Put(depth, g.depth);
    return status;
}
