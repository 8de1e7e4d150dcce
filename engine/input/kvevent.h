#pragma once
// Event: how the window layer hands window and input happenings to the event queue. A plain value
// of fixed size with one element record per kind; the type says which element is meaningful.
#include "core/kvkeys.h"
#include "type/kvrect.h"
#include "type/kvvector.h"
#include "utils/kvbytestream.h"
#include "utils/kvenums.h"
#include "utils/kvjson.h"

namespace Kelvane {

// A touch or a mouse button: pointer index 0 is the left button, 1 the right one, 2 and above
// touch points. Positions and movements are fractions (0..1) of the window's size.
struct TouchEventElement {
    unsigned int touchIndex = 0;
    Vector2T<float> positionInRate;
    Vector2T<float> deltaInRate;

    TouchEventElement() = default;
    TouchEventElement(unsigned int index, const Vector2T<float>& position, const Vector2T<float>& delta)
        : touchIndex(index), positionInRate(position), deltaInRate(delta)
    {
    }

    bool IsMouse() const { return touchIndex < 2; }
    bool IsLeftMouse() const { return touchIndex == 0; }
    bool IsRightMouse() const { return touchIndex == 1; }

    // "{ touchIndex:%u positionInRate:Vector2{...} deltaInRate:Vector2{...} }"
    IString ToString() const;
    Json ToJson() const;
    IString ToJsonString() const;
    // Each of the three keys is read when present; absent ones leave their field unchanged.
    void FromJson(const Json& json);
    void FromJson(const char* text);
    // The index as 4 bytes little-endian, then both vectors (8 bytes each).
    void WriteToByteStream(ByteStream& stream) const;
    // Too few bytes raise the stream's overflow error.
    void ReadFromByteStream(ByteStream& stream);
};

struct KeyEventElement {
    Keys key = Keys::None;
    bool down = false;

    KeyEventElement() = default;
    KeyEventElement(Keys key_, bool down_) : key(key_), down(down_) {}
};

// Typing. A typed character carries its code point, or a control character (backspace 8, tab 9,
// enter 13, escape 27, Ctrl+A..Z 1..26). An editing key (an arrow, pressed or repeating) travels
// separately with editingKey set and its Keys value as the code, so that no printable character
// is ever taken for a key.
struct TextInputElement {
    unsigned int code = 0;
    // The window library's modifier bits: shift 1, control 2, alt 4, super 8, caps lock 16, num lock 32.
    int modifiers = 0;
    bool editingKey = false;

    TextInputElement() = default;
    TextInputElement(unsigned int code_, int modifiers_, bool editingKey_ = false)
        : code(code_), modifiers(modifiers_), editingKey(editingKey_)
    {
    }
};

struct ScrollChangedElement {
    double x = 0.0;
    double y = 0.0;

    ScrollChangedElement() = default;
    ScrollChangedElement(double x_, double y_) : x(x_), y(y_) {}
};

struct Event {
    EventIDType type;
    TouchEventElement touch;
    KeyEventElement key;
    TextInputElement textInput;
    Vector2T<float> mousePosition;
    ScrollChangedElement scroll;
    Rect<int, unsigned int> screenRect;

    Event() = default;
    explicit Event(EventIDType id) : type(id) {}

    static Event QuitEvent() { return Event(EventID::Quit); }
    static Event TouchDownEvent(TouchEventElement&& touch) { return WithTouch(EventID::TouchDown, touch); }
    static Event TouchMoveEvent(TouchEventElement&& touch) { return WithTouch(EventID::TouchMove, touch); }
    static Event TouchUpEvent(TouchEventElement&& touch) { return WithTouch(EventID::TouchUp, touch); }
    static Event MousePositionChangeEvent(const Vector2T<float>& position)
    {
        Event e(EventID::MousePositionChange);
        e.mousePosition = position;
        return e;
    }
    static Event ResizeScreenEvent(const Rect<int, unsigned int>& rect)
    {
        Event e(EventID::ResizeScreen);
        e.screenRect = rect;
        return e;
    }
    static Event KeyEvent(Keys key, bool down)
    {
        Event e(down ? EventID::KeyDown : EventID::KeyUp);
        e.key = KeyEventElement(key, down);
        return e;
    }
    static Event TextInputEvent(unsigned int code, int modifiers)
    {
        Event e(EventID::TextInput);
        e.textInput = TextInputElement(code, modifiers);
        return e;
    }
    static Event EditingKeyEvent(Keys key, int modifiers)
    {
        Event e(EventID::TextInput);
        e.textInput = TextInputElement(static_cast<unsigned int>(key), modifiers, true);
        return e;
    }
    static Event ScrollChangedEvent(double x, double y)
    {
        Event e(EventID::ScrollChanged);
        e.scroll = ScrollChangedElement(x, y);
        return e;
    }
    static Event KeyboardHideEvent() { return Event(EventID::KeyboardHide); }

private:
    static Event WithTouch(EventID id, const TouchEventElement& touch)
    {
        Event e(id);
        e.touch = touch;
        return e;
    }
};

} // namespace Kelvane
