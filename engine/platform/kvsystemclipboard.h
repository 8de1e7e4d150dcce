#pragma once
// The desktop clipboard's text. While a window exists the text goes through the window library
// (the system clipboard); without one, an in-process clipboard keeps copy and paste working.
#include <string>

struct GLFWwindow;

namespace Kelvane {
namespace Platform {

// The window code hands its window over once it exists, and null before it destroys the window
// or ends the window library. Main thread only.
void SetClipboardWindow(GLFWwindow* window);
GLFWwindow* GetClipboardWindow();

// UTF-8 text; empty when the clipboard holds no text.
std::string ReadClipboardText();
void WriteClipboardText(const std::string& text);

} // namespace Platform
} // namespace Kelvane
