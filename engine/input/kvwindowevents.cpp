/*
 * Turns window input, given in GLFW's codes, into engine events for the queue chosen with
 * SetTarget; without a target they are dropped. The cursor position and the two pointer records
 * are shared by the handlers: OnCursorPosition stores the position, and OnMouseButton, which
 * receives none, uses the stored one. A key press can produce two events, one for the held key and
 * one for typing or editing, while printable text arrives through OnCharacter.
 */
#include "input/kvwindowevents.h"

#include <algorithm>

#include <GLFW/glfw3.h>

#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "platform/kvkeymap.h"

namespace Kelvane {
namespace {

constexpr int kModifierMask = 0x3F;

// lastPosition is the point from which the next movement is measured; it advances with each move
// while the button is pressed.
struct PointerState {
    bool pressed = false;
    Vector2T<float> lastPosition;
};

EventQueue* s_target = nullptr;
Vector2T<float> s_cursor;
PointerState s_pointers[2];

void Queue(Event&& event)
{
    if (s_target != nullptr) s_target->AddEvent(std::move(event));
}

Vector2T<float> Minus(const Vector2T<float>& a, const Vector2T<float>& b)
{
    return Vector2T<float>(a.x - b.x, a.y - b.y);
}

} // namespace

void WindowEvents::SetTarget(EventQueue* queue)
{
    s_target = queue;
}

EventQueue* WindowEvents::GetTarget()
{
    return s_target;
}

// Forgets the cursor and the held buttons but keeps the target. A button still down afterwards
// sends no moves until it is pressed again.
void WindowEvents::Reset()
{
    s_cursor = Vector2T<float>();
    for (PointerState& p : s_pointers) p = PointerState();
}

void WindowEvents::OnFramebufferSize(int width, int height)
{
    // A minimised window reports 0 x 0.
    Queue(Event::ResizeScreenEvent(Rect<int, unsigned int>(0, 0, static_cast<unsigned int>(std::max(width, 1)),
                                                           static_cast<unsigned int>(std::max(height, 1)))));
}

void WindowEvents::OnMouseButton(int button, int action)
{
    const int index = TouchIndexFromGlfwMouseButton(button);
    if (index < 0) return;
    PointerState& pointer = s_pointers[index];
    if (action == GLFW_PRESS) {
        pointer.lastPosition = s_cursor;
        pointer.pressed = true;
        Queue(Event::TouchDownEvent(TouchEventElement(static_cast<unsigned int>(index), s_cursor, Vector2T<float>())));
    } else if (action == GLFW_RELEASE) {
        // Moves of a pressed pointer already set lastPosition to the cursor, so the release of
        // such a pointer carries a zero movement.
        Queue(Event::TouchUpEvent(
            TouchEventElement(static_cast<unsigned int>(index), s_cursor, Minus(s_cursor, pointer.lastPosition))));
        pointer.pressed = false;
    }
}

void WindowEvents::OnCursorPosition(double x, double y)
{
    const unsigned int width = g_gameWindow.GetWindowWidth();
    const unsigned int height = g_gameWindow.GetWindowHeight();
    // A cursor at 400 in a window 800 wide gives 0.5. A zero size gives 0 instead of a division by
    // zero.
    s_cursor = Vector2T<float>(width == 0 ? 0.0f : static_cast<float>(x / width),
                               height == 0 ? 0.0f : static_cast<float>(y / height));
    for (unsigned int index = 0; index < 2; ++index) {
        PointerState& pointer = s_pointers[index];
        if (!pointer.pressed) continue;
        Queue(Event::TouchMoveEvent(TouchEventElement(index, s_cursor, Minus(s_cursor, pointer.lastPosition))));
        // Updated only after the event is built: a move from 0.25 to 0.75 reports 0.5, and the
        // next one is measured from 0.75.
        pointer.lastPosition = s_cursor;
    }
    Queue(Event::MousePositionChangeEvent(s_cursor));
}

bool WindowEvents::IsEditingKey(Keys key)
{
    return key == Keys::Left || key == Keys::Up || key == Keys::Right || key == Keys::Down;
}

unsigned int WindowEvents::TypedControlCharacter(Keys key, int modifiers)
{
    // These four keys give their character whatever the modifiers are, since they are matched
    // before Ctrl is looked at.
    switch (key) {
    case Keys::Back: return 8;
    case Keys::Tab: return 9;
    case Keys::Enter: return 13;
    case Keys::Escape: return 27;
    default: break;
    }
    // Ctrl+Alt is AltGr on many layouts: that types a character, not a control code.
    const bool control = (modifiers & GLFW_MOD_CONTROL) != 0 && (modifiers & GLFW_MOD_ALT) == 0;
    const int value = static_cast<int>(key);
    // Counts from A as 1, so Ctrl+C gives 3. This relies on Keys::A to Keys::Z having consecutive
    // values.
    if (control && value >= static_cast<int>(Keys::A) && value <= static_cast<int>(Keys::Z))
        return static_cast<unsigned int>(value - static_cast<int>(Keys::A) + 1);
    return 0;
}

void WindowEvents::OnKey(int key, int action, int modifiers)
{
    const Keys k = KeyFromGlfwKey(key);
    if (k == Keys::None) return;
    if (action == GLFW_RELEASE) {
        Queue(Event::KeyEvent(k, false));
        return;
    }
    // Repeats are left out here, so a held key sends one key down, yet they go on below to repeat
    // the arrows and control characters.
    if (action == GLFW_PRESS) Queue(Event::KeyEvent(k, true));
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
    if (IsEditingKey(k)) {
        // Editing keys and typed characters exclude each other; a key that yields 0 from
        // TypedControlCharacter queues no text.
        Queue(Event::EditingKeyEvent(k, modifiers & kModifierMask));
    } else if (const unsigned int c = TypedControlCharacter(k, modifiers)) {
        Queue(Event::TextInputEvent(c, modifiers & kModifierMask));
    }
}

void WindowEvents::OnCharacter(unsigned int codePoint, int modifiers)
{
    // With Ctrl held (and no Alt) the key is a shortcut; its control character came with the key.
    if ((modifiers & GLFW_MOD_CONTROL) != 0 && (modifiers & GLFW_MOD_ALT) == 0) return;
    Queue(Event::TextInputEvent(codePoint, modifiers & kModifierMask));
}

void WindowEvents::OnScroll(double x, double y)
{
    Queue(Event::ScrollChangedEvent(x, y));
}

} // namespace Kelvane
