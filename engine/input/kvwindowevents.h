#pragma once
// WindowEvents: turns the window library's callbacks into engine events on the target queue.
// The callbacks run inside GameWindow::ProcessInput; their shared state (cursor, held buttons)
// is one set for the process. Arguments are the window library's own values (actions: release 0,
// press 1, repeat 2; modifier bits as in TextInputElement).
#include "core/kvkeys.h"

namespace Kelvane {

class EventQueue;

class WindowEvents {
public:
    static void SetTarget(EventQueue* queue);
    static EventQueue* GetTarget();
    // Forgets the cursor and the held buttons.
    static void Reset();

    static void OnFramebufferSize(int width, int height);
    static void OnMouseButton(int button, int action);
    static void OnCursorPosition(double x, double y);
    static void OnKey(int key, int action, int modifiers);
    static void OnCharacter(unsigned int codePoint, int modifiers);
    static void OnScroll(double x, double y);

    // The control character a key press types (backspace 8, tab 9, enter 13, escape 27,
    // Ctrl+A..Z 1..26), or 0.
    static unsigned int TypedControlCharacter(Keys key, int modifiers);
    // Left, Up, Right, Down: sent on the editing-key channel on press and repeat.
    static bool IsEditingKey(Keys key);
};

} // namespace Kelvane
