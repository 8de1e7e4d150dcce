/*
 * Ends the tick for touch, mouse and keyboard, and clears mouse and keyboard listeners.
 */
#include "input/kvinput.h"

namespace Kelvane {

Input g_input;

void Input::Update()
{
    TouchPanel::Update();
    m_mouse.Update();
    m_keyboard.EndTick();
}

void Input::ClearAllListeners()
{
    m_mouse.ClearAllListeners();
    m_keyboard.ClearAllListeners();
}

} // namespace Kelvane
