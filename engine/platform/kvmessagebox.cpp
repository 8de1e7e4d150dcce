/*
 * Shows a modal SDL error box or logs its text, as the process-wide mode and the environment
 * decide. ShowErrorMessageBox counts the request, asks IsMessageBoxLogOnly, and turns to the log
 * also when SDL reports failure. Mode and counter are atomics, so threads can use them without a
 * lock.
 */
#include "platform/kvmessagebox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "utils/kvlog.h"

namespace Kelvane {

namespace {

std::atomic<int> s_mode{static_cast<int>(MessageBoxMode::LogOnly)};
std::atomic<unsigned> s_requests{0};

bool EnvironmentIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

// A variable that is set but empty counts as absent.
bool HasEnvironment(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

} // namespace

void SetMessageBoxMode(MessageBoxMode mode)
{
    s_mode.store(static_cast<int>(mode));
}

MessageBoxMode GetMessageBoxMode()
{
    return static_cast<MessageBoxMode>(s_mode.load());
}

bool IsMessageBoxLogOnly()
{
    switch (GetMessageBoxMode()) {
    case MessageBoxMode::LogOnly: return true;
    case MessageBoxMode::Show: return false;
    case MessageBoxMode::Auto: break;
    }
    // A modal box nobody can see would block forever: tests, CI and runs without a display log.
    if (EnvironmentIs("KV_MESSAGEBOX", "log")) return true;
    // Tested before CI and the display, so it overrides both.
    if (EnvironmentIs("KV_MESSAGEBOX", "show")) return false;
    if (HasEnvironment("CI")) return true;
    return !HasEnvironment("DISPLAY") && !HasEnvironment("WAYLAND_DISPLAY");
}

bool ShowErrorMessageBox(const char* title, const char* text)
{
    s_requests.fetch_add(1);
    // Null becomes an empty string because the log's %s must not receive a null pointer.
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!IsMessageBoxLogOnly() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0)
        return true;
    Log::Error("[MessageBox][%s] %s", title, text);
    return false;
}

unsigned GetMessageBoxRequestCount()
{
    return s_requests.load();
}

} // namespace Kelvane
