/*
 * Translates GLFW key codes through a table built at compile time, and mouse buttons through a
 * switch. BuildKeyTable first fills the table with Keys::None, then overwrites the known slots
 * singly or by MapRange; KeyFromGlfwKey checks the range and indexes the result. Nothing here
 * changes at run time, so lookups need no lock.
 */
#include "platform/kvkeymap.h"

#include <array>

#include <GLFW/glfw3.h>

namespace Kelvane {
namespace {

using KeyTable = std::array<Keys, GLFW_KEY_LAST + 1>;

// Both ends are included, and both enums must number the range consecutively, since one offset
// serves both: from GLFW_KEY_0 to Keys::D0, GLFW_KEY_3 has offset 3 and gets D0 + 3.
constexpr void MapRange(KeyTable& table, int firstGlfw, int lastGlfw, Keys firstKey)
{
    for (int k = firstGlfw; k <= lastGlfw; ++k)
        table[static_cast<size_t>(k)] = static_cast<Keys>(static_cast<int>(firstKey) + (k - firstGlfw));
}

constexpr KeyTable BuildKeyTable()
{
    KeyTable t{};
    // Filled explicitly, so that an unmapped code gives None whatever number that enumerator has.
    for (auto& k : t) k = Keys::None;

    t[GLFW_KEY_SPACE] = Keys::Space;
    t[GLFW_KEY_COMMA] = Keys::OemComma;
    t[GLFW_KEY_MINUS] = Keys::OemMinus;
    t[GLFW_KEY_PERIOD] = Keys::OemPeriod;
    // Slash and equal share the keypad values (not OemQuestion / OemPlus); existing key
    // bindings expect them.
    t[GLFW_KEY_SLASH] = Keys::Divide;
    MapRange(t, GLFW_KEY_0, GLFW_KEY_9, Keys::D0);
    t[GLFW_KEY_SEMICOLON] = Keys::OemSemicolon;
    t[GLFW_KEY_EQUAL] = Keys::Add;
    MapRange(t, GLFW_KEY_A, GLFW_KEY_Z, Keys::A);
    t[GLFW_KEY_LEFT_BRACKET] = Keys::OemOpenBrackets;
    t[GLFW_KEY_BACKSLASH] = Keys::OemBackslash;
    t[GLFW_KEY_RIGHT_BRACKET] = Keys::OemCloseBrackets;

    t[GLFW_KEY_ESCAPE] = Keys::Escape;
    t[GLFW_KEY_ENTER] = Keys::Enter;
    t[GLFW_KEY_TAB] = Keys::Tab;
    t[GLFW_KEY_BACKSPACE] = Keys::Back;
    t[GLFW_KEY_INSERT] = Keys::Insert;
    t[GLFW_KEY_DELETE] = Keys::Delete;
    t[GLFW_KEY_RIGHT] = Keys::Right;
    t[GLFW_KEY_LEFT] = Keys::Left;
    t[GLFW_KEY_DOWN] = Keys::Down;
    t[GLFW_KEY_UP] = Keys::Up;
    t[GLFW_KEY_PAGE_UP] = Keys::PageUp;
    t[GLFW_KEY_PAGE_DOWN] = Keys::PageDown;
    t[GLFW_KEY_HOME] = Keys::Home;
    t[GLFW_KEY_END] = Keys::End;
    t[GLFW_KEY_CAPS_LOCK] = Keys::CapsLock;
    t[GLFW_KEY_SCROLL_LOCK] = Keys::Scroll;
    t[GLFW_KEY_NUM_LOCK] = Keys::NumLock;
    t[GLFW_KEY_PRINT_SCREEN] = Keys::PrintScreen;
    t[GLFW_KEY_PAUSE] = Keys::Pause;
    // GLFW also defines F25, which stays None.
    MapRange(t, GLFW_KEY_F1, GLFW_KEY_F24, Keys::F1);
    MapRange(t, GLFW_KEY_KP_0, GLFW_KEY_KP_9, Keys::NumPad0);
    t[GLFW_KEY_KP_DECIMAL] = Keys::Decimal;
    t[GLFW_KEY_KP_DIVIDE] = Keys::Divide;
    t[GLFW_KEY_KP_MULTIPLY] = Keys::Multiply;
    t[GLFW_KEY_KP_SUBTRACT] = Keys::Subtract;
    t[GLFW_KEY_KP_ADD] = Keys::Add;
    // Same value as the main Enter key, so callers cannot tell the two apart.
    t[GLFW_KEY_KP_ENTER] = Keys::Enter;
    t[GLFW_KEY_KP_EQUAL] = Keys::Add;
    t[GLFW_KEY_LEFT_SHIFT] = Keys::LeftShift;
    t[GLFW_KEY_LEFT_CONTROL] = Keys::LeftControl;
    t[GLFW_KEY_LEFT_ALT] = Keys::LeftAlt;
    t[GLFW_KEY_RIGHT_SHIFT] = Keys::RightShift;
    t[GLFW_KEY_RIGHT_CONTROL] = Keys::RightControl;
    t[GLFW_KEY_RIGHT_ALT] = Keys::RightAlt;
    return t;
}

// Being constexpr, the table costs no start-up work, and an index outside it would stop the build.
constexpr KeyTable kKeyTable = BuildKeyTable();

} // namespace

Keys KeyFromGlfwKey(int glfwKey)
{
    // GLFW reports a key it has no code for as -1, which would become a huge index in the cast
    // below.
    if (glfwKey < 0 || glfwKey > GLFW_KEY_LAST) return Keys::None;
    return kKeyTable[static_cast<size_t>(glfwKey)];
}

int TouchIndexFromGlfwMouseButton(int glfwButton)
{
    switch (glfwButton) {
    case GLFW_MOUSE_BUTTON_LEFT: return 0;
    case GLFW_MOUSE_BUTTON_RIGHT: return 1;
    default: return -1;
    }
}

} // namespace Kelvane
