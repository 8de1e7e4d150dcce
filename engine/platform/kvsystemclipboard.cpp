#include "platform/kvsystemclipboard.h"

#include <mutex>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace Kelvane {
namespace Platform {

namespace {
struct ClipboardState {
    std::mutex mutex;
    GLFWwindow* window = nullptr;
    std::string text; // the in-process clipboard, used while there is no window
};

ClipboardState& State()
{
    static ClipboardState s_state;
    return s_state;
}
} // namespace

void SetClipboardWindow(GLFWwindow* window)
{
    ClipboardState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.window = window;
}

GLFWwindow* GetClipboardWindow()
{
    ClipboardState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.window;
}

std::string ReadClipboardText()
{
    ClipboardState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.window) return s.text;
    const char* text = glfwGetClipboardString(s.window);
    return text ? std::string(text) : std::string();
}

void WriteClipboardText(const std::string& text)
{
    ClipboardState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The system clipboard carries C strings: the text ends at its first zero byte there too.
    s.text = text.substr(0, text.find('\0'));
    if (s.window) glfwSetClipboardString(s.window, s.text.c_str());
}

} // namespace Platform
} // namespace Kelvane
