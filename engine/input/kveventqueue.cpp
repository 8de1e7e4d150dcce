#include "input/kveventqueue.h"

#include "input/kvgamewindow.h"
#include "input/kvinput.h"

namespace Kelvane {
namespace {

constexpr size_t kInitialCapacity = 256;

} // namespace

EventQueue::EventQueue() : EventQueue(g_input, g_gameWindow)
{
}

EventQueue::EventQueue(Input& input, GameWindow& window) : m_input(input), m_window(window), m_ring(kInitialCapacity)
{
}

void EventQueue::Clear()
{
    m_head = 0;
    m_count = 0;
}

void EventQueue::Push(const Event& event)
{
    if (m_count == m_ring.size()) Grow();
    m_ring[(m_head + m_count) % m_ring.size()] = event;
    ++m_count;
}

void EventQueue::Grow()
{
    std::vector<Event> bigger(m_ring.size() * 2);
    for (size_t i = 0; i < m_count; ++i) bigger[i] = m_ring[(m_head + i) % m_ring.size()];
    m_ring.swap(bigger);
    m_head = 0;
}

bool EventQueue::Pop(Event& event)
{
    if (m_count == 0) return false;
    event = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return true;
}

void EventQueue::ProcessEvents()
{
    // A tick reads the mouse as edges and one pointer position: two clicks dispatched in one slow
    // tick would count as one, made where the pointer went last, and a click after typing would
    // move the focus before the typed text reached the control it was typed into. So a tick ends
    // after a button's release, and before a press that follows a key or typed text; what is
    // left waits for the next tick.
    // A key or button pressed and released within the tick (a tap quicker than a tick) stays held
    // until the tick ends, so that what reads the devices during the tick sees it once; a key
    // pressed again while that release waits ends the tick before it.
    bool typed = false;
    m_tick = TickPresses();
    Event event; // copied out: dispatching may add events and grow the ring
    while (m_count > 0) {
        const Event& next = m_ring[m_head];
        const EventID type = static_cast<EventID>(next.type);
        if (typed && type == EventID::TouchDown) return;
        if (type == EventID::KeyDown && m_input.GetKeyboard().IsReleasePending(next.key.key)) return;
        Pop(event);
        Dispatch(event);
        if (type == EventID::TouchUp) return;
        typed = typed || type == EventID::KeyDown || type == EventID::TextInput;
    }
}

bool EventQueue::TickPresses::Has(unsigned int key) const { return key < 256u && (keys[key / 32u] >> (key % 32u) & 1u); }

void EventQueue::TickPresses::Add(unsigned int key)
{
    if (key < 256u) keys[key / 32u] |= 1u << (key % 32u);
}

void EventQueue::Dispatch(const Event& event)
{
    Mouse& mouse = m_input.GetMouse();
    Keyboard& keyboard = m_input.GetKeyboard();
    const TouchEventElement& touch = event.touch;
    switch (static_cast<EventID>(event.type)) {
    case EventID::TouchDown:
        if (touch.IsLeftMouse()) {
            mouse.SetLeftButtonInstantDown();
            mouse.SetLeftButton(true);
            m_tick.buttons |= Mouse::Left;
        } else if (touch.IsRightMouse()) {
            mouse.SetRightButtonInstantDown();
            mouse.SetRightButton(true);
            m_tick.buttons |= Mouse::Right;
        }
        m_input.AddEvent(touch.touchIndex, TouchState::Down, touch.positionInRate, touch.IsMouse(), touch.IsLeftMouse());
        break;
    case EventID::TouchMove:
        m_input.AddEvent(touch.touchIndex, TouchState::Pressing, touch.positionInRate, touch.IsMouse(),
                         touch.IsLeftMouse());
        break;
    case EventID::TouchUp:
        if (touch.IsLeftMouse()) {
            mouse.SetLeftButtonInstantUp();
            if (m_tick.buttons & Mouse::Left) mouse.ReleaseAtTickEnd(Mouse::Left); else mouse.SetLeftButton(false);
        } else if (touch.IsRightMouse()) {
            mouse.SetRightButtonInstantUp();
            if (m_tick.buttons & Mouse::Right) mouse.ReleaseAtTickEnd(Mouse::Right); else mouse.SetRightButton(false);
        }
        m_input.AddEvent(touch.touchIndex, TouchState::Up, touch.positionInRate, touch.IsMouse(), touch.IsLeftMouse());
        break;
    case EventID::MousePositionChange:
        mouse.SetNormalizedPosition(event.mousePosition);
        break;
    case EventID::ResizeScreen:
        m_window.SetWindowSize(event.screenRect.width, event.screenRect.height);
        if (m_onResize) m_onResize(event.screenRect);
        break;
    case EventID::KeyDown:
    case EventID::KeyUp: {
        // Keys outside the keyboard's set cannot come from the window; such an event is dropped.
        const unsigned int value = static_cast<unsigned int>(event.key.key);
        if (value > 255u) break;
        if (event.type == EventID::KeyDown) {
            keyboard.KeyDown(event.key.key);
            m_tick.Add(value);
        } else if (m_tick.Has(value)) {
            keyboard.KeyUpAtTickEnd(event.key.key);
        } else {
            keyboard.KeyUp(event.key.key);
        }
        break;
    }
    case EventID::TextInput:
        if (event.textInput.editingKey) {
            keyboard.EditingKey(static_cast<Keys>(event.textInput.code));
        } else {
            keyboard.TextInput(event.textInput.code);
        }
        break;
    case EventID::ScrollChanged:
        mouse.SetScroll(event.scroll.x, event.scroll.y);
        break;
    case EventID::Quit:
    case EventID::KeyboardHide:
    default:
        break;
    }
}

} // namespace Kelvane
