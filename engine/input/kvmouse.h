#pragma once
// Mouse: the normalised cursor position (0..1 of the window), the held buttons, the buttons that
// went down or up during the current update tick, and the scroll listeners.
#include <functional>
#include <memory>

#include "type/kvsize.h"
#include "type/kvvector.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class LuaCallback;

class Mouse {
public:
    enum ButtonFlag : unsigned char { Left = 1, Right = 2, Middle = 4 };

    Mouse() = default;
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // The position in a space of the given size: (width x position x, height x position y).
    Vector2T<float> GetPosition(const Size<unsigned int>& size) const;
    const Vector2T<float>& GetNormalizedPosition() const { return m_position; }
    void SetNormalizedPosition(const Vector2T<float>& position) { m_position = position; }

    bool IsLeftButtonPressed() const { return _CheckFlag(m_pressed, Left); }
    bool IsRightButtonPressed() const { return _CheckFlag(m_pressed, Right); }
    bool IsMiddleButtonPressed() const { return _CheckFlag(m_pressed, Middle); }
    // Set or clear the pressed bit at once (a release waiting for the tick's end is dropped).
    void SetLeftButton(bool pressed) { SetButton(Left, pressed); }
    void SetRightButton(bool pressed) { SetButton(Right, pressed); }
    void SetMiddleButton(bool pressed) { SetButton(Middle, pressed); }
    // The release of a button that went down during the current update tick (a click quicker
    // than a tick): it stays pressed until Update ends the tick, so that whatever reads the
    // buttons during the tick sees it held once.
    void ReleaseAtTickEnd(ButtonFlag flag);
    bool IsReleasePending(ButtonFlag flag) const { return _CheckFlag(m_releasePending, flag); }

    bool IsLeftButtonInstantDown() const { return _CheckFlag(m_instantDown, Left); }
    bool IsRightButtonInstantDown() const { return _CheckFlag(m_instantDown, Right); }
    bool IsMiddleButtonInstantDown() const { return _CheckFlag(m_instantDown, Middle); }
    void SetLeftButtonInstantDown() { _SetFlag(m_instantDown, true, Left); }
    void SetRightButtonInstantDown() { _SetFlag(m_instantDown, true, Right); }
    void SetMiddleButtonInstantDown() { _SetFlag(m_instantDown, true, Middle); }

    bool IsLeftButtonInstantUp() const { return _CheckFlag(m_instantUp, Left); }
    bool IsRightButtonInstantUp() const { return _CheckFlag(m_instantUp, Right); }
    bool IsMiddleButtonInstantUp() const { return _CheckFlag(m_instantUp, Middle); }
    void SetLeftButtonInstantUp() { _SetFlag(m_instantUp, true, Left); }
    void SetRightButtonInstantUp() { _SetFlag(m_instantUp, true, Right); }
    void SetMiddleButtonInstantUp() { _SetFlag(m_instantUp, true, Middle); }

    // Set only through these setters: no window event produces a double click.
    bool IsLeftButtonDoubleClick() const { return _CheckFlag(m_doubleClick, Left); }
    bool IsRightButtonDoubleClick() const { return _CheckFlag(m_doubleClick, Right); }
    bool IsMiddleButtonDoubleClick() const { return _CheckFlag(m_doubleClick, Middle); }
    void SetLeftButtonDoubleClick() { _SetFlag(m_doubleClick, true, Left); }
    void SetRightButtonDoubleClick() { _SetFlag(m_doubleClick, true, Right); }
    void SetMiddleButtonDoubleClick() { _SetFlag(m_doubleClick, true, Middle); }

    unsigned char GetPressedFlags() const { return m_pressed; }
    unsigned char GetInstantDownFlags() const { return m_instantDown; }
    unsigned char GetInstantUpFlags() const { return m_instantUp; }
    unsigned char GetDoubleClickFlags() const { return m_doubleClick; }

    // End of an update tick: the waiting releases take effect; clears the instant-down, instant-up
    // and double-click flags.
    void Update();

    // Fires the scroll listeners with the offsets.
    void SetScroll(double x, double y);
    Listeners<std::function<void(double, double)>>& GetScrollListener() { return m_scrollListeners.GetNativeListeners(); }
    EntityID AddScriptScrollListener(std::shared_ptr<LuaCallback> callback);
    void RemoveScriptScrollListener(EntityID id);
    void ClearAllListeners();

    // Shows or hides the window's cursor; a request equal to the last one changes nothing.
    void SetCursorVisible(bool visible);

private:
    void SetButton(ButtonFlag flag, bool pressed)
    {
        _SetFlag(m_releasePending, false, flag);
        _SetFlag(m_pressed, pressed, flag);
    }
    static bool _CheckFlag(unsigned char flags, ButtonFlag flag) { return (flags & flag) != 0; }
    static void _SetFlag(unsigned char& flags, bool set, ButtonFlag flag)
    {
        flags = static_cast<unsigned char>(set ? (flags | flag) : (flags & ~flag));
    }

    Vector2T<float> m_position;
    unsigned char m_pressed = 0;
    unsigned char m_instantDown = 0;
    unsigned char m_instantUp = 0;
    unsigned char m_doubleClick = 0;
    unsigned char m_releasePending = 0;
    CommonListeners<std::function<void(double, double)>> m_scrollListeners;
};

} // namespace Kelvane
