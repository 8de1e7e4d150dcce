/*
 * Scales the normalised cursor position, ends the mouse's update tick and passes scroll offsets to
 * the listeners. Button state lives in bit sets of each object, while the requested cursor
 * visibility is shared by every Mouse.
 */
#include "input/kvmouse.h"

#include "input/kvgamewindow.h"
#include "script/luacallback.h"

namespace Kelvane {
namespace {

// The last visibility requested through any mouse, and whether one was requested at all.
bool s_cursorRequested = false;
bool s_cursorVisible = true;

} // namespace

Vector2T<float> Mouse::GetPosition(const Size<unsigned int>& size) const
{
    return Vector2T<float>(static_cast<float>(size.width) * m_position.x, static_cast<float>(size.height) * m_position.y);
}

void Mouse::ReleaseAtTickEnd(ButtonFlag flag)
{
    // A button that isn't held gets no pending bit.
    if (_CheckFlag(m_pressed, flag)) _SetFlag(m_releasePending, true, flag);
}

void Mouse::Update()
{
    // Pending buttons must leave the held set before the pending set is zeroed: held 3 with
    // pending 1 leaves 2.
    m_pressed = static_cast<unsigned char>(m_pressed & ~m_releasePending);
    m_releasePending = 0;
    m_instantDown = 0;
    m_instantUp = 0;
    m_doubleClick = 0;
}

void Mouse::SetScroll(double x, double y)
{
    m_scrollListeners.Fire(x, y);
}

EntityID Mouse::AddScriptScrollListener(std::shared_ptr<LuaCallback> callback)
{
    return m_scrollListeners.AddScriptListener(std::move(callback));
}

void Mouse::RemoveScriptScrollListener(EntityID id)
{
    m_scrollListeners.RemoveScriptListener(id);
}

void Mouse::ClearAllListeners()
{
    m_scrollListeners.Clear();
}

void Mouse::SetCursorVisible(bool visible)
{
    // The first request reaches the window even when it equals the initial value of
    // s_cursorVisible.
    if (s_cursorRequested && visible == s_cursorVisible) return;
    s_cursorRequested = true;
    s_cursorVisible = visible;
    g_gameWindow.SetCursorVisible(visible);
}

} // namespace Kelvane
