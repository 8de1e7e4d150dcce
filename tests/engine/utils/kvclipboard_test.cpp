/*
 * Checks the engine clipboard in its two modes: kept inside the process while no window is
 * registered, and passed through GLFW's system clipboard once one is. The first test depends on no
 * window being registered when it starts, and the second hands back a null window before it ends.
 * GLFW is loaded at run time through a small table of function pointers, so the windowed test can
 * act as a foreign program that reads and writes the same clipboard.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "platform/kvsystemclipboard.h"
#include "utils/kvclipboard.h"

using Kelvane::Clipboard;
using Kelvane::IString;

TEST(Clipboard, WithoutAWindowTextRoundTripsInProcess)
{
    ASSERT_EQ(Kelvane::Platform::GetClipboardWindow(), nullptr);
    Clipboard::CopyTextTo(IString(""));
    EXPECT_STREQ(Clipboard::GetText().c_str(), ""); // an empty clipboard pastes nothing
    Clipboard::CopyTextTo(IString("into an empty clipboard"));
    EXPECT_STREQ(Clipboard::GetText().c_str(), "into an empty clipboard");
    // The expected text is stored separately because one case differs: the string built with
    // length 8 keeps its embedded null, yet only "cut", the part before that null, is pasted.
    struct Case {
        std::string copied;
        std::string pasted;
    } cases[] = {
        {"plain", "plain"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"}, // Chinese
        // Characters outside the Chinese code page survive: the text is exchanged as UTF-8.
        {"\xf0\x9f\x98\x80 \xed\x95\x9c", "\xf0\x9f\x98\x80 \xed\x95\x9c"},
        {"line1\nline2\ttab", "line1\nline2\ttab"},
        {std::string("cut\0here", 8), "cut"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Gives the clipboard known content first, so a copy of "" that was ignored would show up
        // as "previous content".
        Clipboard::CopyTextTo(IString("previous content"));
        Clipboard::CopyTextTo(IString(c.copied)); // replaces whatever was there
        EXPECT_EQ(Clipboard::GetText().Str(), c.pasted);
    }
}

namespace {
// The window library as the engine loaded it. The test opens its window through the same
// instance, as the window code will.
struct Glfw {
    void* lib = nullptr;
    decltype(&glfwInit) init = nullptr;
    decltype(&glfwTerminate) terminate = nullptr;
    decltype(&glfwWindowHint) hint = nullptr;
    decltype(&glfwCreateWindow) create = nullptr;
    decltype(&glfwDestroyWindow) destroy = nullptr;
    decltype(&glfwGetClipboardString) get = nullptr;
    decltype(&glfwSetClipboardString) set = nullptr;

    bool Load()
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process. Trying it
        // first shares GLFW's state with the engine; the plain load below covers the case where
        // nothing has loaded it yet.
        lib = dlopen("libglfw.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (!lib) lib = dlopen("libglfw.so.3", RTLD_NOW);
        if (!lib) return false;
        init = reinterpret_cast<decltype(init)>(dlsym(lib, "glfwInit"));
        terminate = reinterpret_cast<decltype(terminate)>(dlsym(lib, "glfwTerminate"));
        hint = reinterpret_cast<decltype(hint)>(dlsym(lib, "glfwWindowHint"));
        create = reinterpret_cast<decltype(create)>(dlsym(lib, "glfwCreateWindow"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "glfwDestroyWindow"));
        get = reinterpret_cast<decltype(get)>(dlsym(lib, "glfwGetClipboardString"));
        set = reinterpret_cast<decltype(set)>(dlsym(lib, "glfwSetClipboardString"));
        // One missing symbol fails the load, so the test never calls through a null pointer.
        return init && terminate && hint && create && destroy && get && set;
    }
};
} // namespace

TEST(Clipboard, WithAWindowTextGoesThroughTheSystemClipboard)
{
    Glfw glfw;
    ASSERT_TRUE(glfw.Load());
    if (!glfw.init()) GTEST_SKIP() << "no display for the window library";
    // The window exists only to own the clipboard: it stays hidden and asks for no graphics
    // context.
    glfw.hint(GLFW_VISIBLE, GLFW_FALSE);
    glfw.hint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfw.create(64, 64, "clipboard", nullptr, nullptr);
    if (!window) {
        glfw.terminate();
        GTEST_SKIP() << "no window could be made";
    }

    Clipboard::CopyTextTo(IString("kept while there is no window"));
    Kelvane::Platform::SetClipboardWindow(window);

    const std::string text = "\xe7\xaa\x97\xe5\x8f\xa3 text \xf0\x9f\x98\x80";
    Clipboard::CopyTextTo(IString(text));
    // GLFW owns the returned string, and a later clipboard call may invalidate it, so it is
    // compared at once and fetched again after the next copy.
    const char* system = glfw.get(window);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(std::string(system), text);
    EXPECT_EQ(Clipboard::GetText().Str(), text);

    // Writes past the engine, so a Clipboard that answered from its own last copy would return the
    // old text here.
    glfw.set(window, "put there by another program");
    EXPECT_STREQ(Clipboard::GetText().c_str(), "put there by another program");

    Clipboard::CopyTextTo(IString(""));
    system = glfw.get(window);
    // Both a null pointer and an empty string count as an empty system clipboard.
    EXPECT_TRUE(system == nullptr || std::string(system).empty());
    EXPECT_STREQ(Clipboard::GetText().c_str(), "");

    // When the window goes, the in-process clipboard takes over with the last copied text.
    Clipboard::CopyTextTo(IString("last"));
    // Unregistering comes before destroying, so Clipboard never holds a handle to a dead window.
    Kelvane::Platform::SetClipboardWindow(nullptr);
    glfw.destroy(window);
    glfw.terminate();
    EXPECT_STREQ(Clipboard::GetText().c_str(), "last");
    Clipboard::CopyTextTo(IString("after"));
    EXPECT_STREQ(Clipboard::GetText().c_str(), "after");
}
