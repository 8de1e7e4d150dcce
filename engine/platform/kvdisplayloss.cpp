#include "platform/kvdisplayloss.h"

#include <atomic>
#include <csignal>
#include <cstdio>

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
    return true;
}

bool IsDisplayLost() { return s_displayLost.load(); }

} // namespace Platform
} // namespace Kelvane
