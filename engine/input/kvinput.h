#pragma once
// Input: the engine's input devices in one object, g_input. Its base part is the touch panel;
// the mouse, the keyboard and the joysticks follow. The event queue feeds them once per update
// tick on the main thread; game code, UI and scripts read their state and listen to them.
#include "core/kvkeys.h"
#include "input/kvjoystick.h"
#include "input/kvkeyboard.h"
#include "input/kvmouse.h"
#include "input/kvtouchpanel.h"

namespace Kelvane {

class Input : public TouchPanel {
public:
    Input() = default;

    TouchPanel& GetTouchPanel() { return *this; }
    Mouse& GetMouse() { return m_mouse; }
    Keyboard& GetKeyboard() { return m_keyboard; }
    Joystick& GetJoystick() { return m_joystick; }

    // End of an update tick: the touch panel's, the mouse's and the keyboard's (taps held for the
    // tick are released).
    void Update();
    // Drops the mouse's and the keyboard's listeners; the touch panel's stay.
    void ClearAllListeners();

private:
    Mouse m_mouse;
    Keyboard m_keyboard;
    Joystick m_joystick;
};

extern Input g_input;

} // namespace Kelvane
