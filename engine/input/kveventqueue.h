#pragma once
// EventQueue: the window and input events waiting for the next update tick, and their dispatch
// to the input devices and the window. The client owns one and drains it at the start of every
// tick. A ring buffer that only grows, so a steady flow of events allocates nothing.
#include <functional>
#include <vector>

#include "input/kvevent.h"

namespace Kelvane {

class GameWindow;
class Input;

class EventQueue {
public:
    // Dispatches to g_input and g_gameWindow unless others are given.
    EventQueue();
    EventQueue(Input& input, GameWindow& window);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void AddEvent(Event&& event) { Push(event); }
    void AddEvent(const Event& event) { Push(event); }
    int Count() const { return static_cast<int>(m_count); }
    bool Empty() const { return m_count == 0; }
    void Clear();
    // Takes the oldest event without dispatching it; false when the queue is empty.
    bool Pop(Event& event);

    // Dispatches events oldest first until the queue is empty (events added meanwhile are
    // dispatched in the same call), or until a button was released, or up to a button press
    // that follows a key or typed text: one call, one tick, takes one click. The rest wait. A key
    // or button released in the call that pressed it stays held until the tick ends (Input's
    // Update), and a key pressed again while that release waits is left for the next call.
    void ProcessEvents();

    // Called after the window size was recorded, with the new rectangle: the client sets the
    // viewport and tells its window-resize listeners.
    void SetResizeHandler(std::function<void(const Rect<int, unsigned int>&)> handler) { m_onResize = std::move(handler); }

private:
    // The keys and mouse buttons pressed during the current call.
    struct TickPresses {
        unsigned int keys[8] = {};
        unsigned char buttons = 0;
        bool Has(unsigned int key) const;
        void Add(unsigned int key);
    };

    void Push(const Event& event);
    void Grow();
    void Dispatch(const Event& event);

    Input& m_input;
    GameWindow& m_window;
    std::vector<Event> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
    TickPresses m_tick;
    std::function<void(const Rect<int, unsigned int>&)> m_onResize;
};

} // namespace Kelvane
