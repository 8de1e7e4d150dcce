#pragma once
// TouchPanel: turns pointer events (the two mouse buttons and touch points) into touches with a
// stable id, a state and a normalised position, kept for the life of the touch, and tells its
// listeners. Touch-down listeners are asked newest first, and the first that sets the handled
// flag claims the touch; the UI relies on that order.
#include <functional>
#include <memory>
#include <unordered_map>

#include "input/kvpoint.h"
#include "type/kvrect.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"
#include "utils/kvenums.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class LuaCallback;

struct TouchLocation {
    unsigned int id = 0;
    TouchStateType state;
    Vector2T<float> position;

    TouchLocation() = default;
    TouchLocation(unsigned int id_, TouchStateType state_, const Vector2T<float>& position_)
        : id(id_), state(state_), position(position_)
    {
    }

    unsigned int GetID() const { return id; }
    TouchStateType GetState() const { return state; }
    void SetState(TouchStateType value) { state = value; }
    const Vector2T<float>& GetPosition() const { return position; }
};

class TouchPanel {
public:
    // Touch ids: 1 the left mouse button, 2 the right one, 3 and up touch points, 0 no touch.
    static constexpr unsigned int MOUSE_TOUCH_LEFT_ID = 1;
    static constexpr unsigned int MOUSE_TOUCH_RIGHT_ID = 2;
    static constexpr unsigned int FIRST_TOUCH_POINT_ID = 3;

    using TouchListener = std::function<void(const TouchLocation&, bool&)>;
    using FinishCheckingListener = std::function<void(const TouchLocation&)>;

    TouchPanel();
    TouchPanel(const TouchPanel&) = delete;
    TouchPanel& operator=(const TouchPanel&) = delete;

    // Maps a pointer index to a touch id (given at its first Down and kept for the life of the
    // process) and applies the touch; an index that never went down is ignored.
    void AddEvent(unsigned int index, TouchState state, const Vector2T<float>& position, bool isMouse, bool isLeft);
    // Records the touch and notifies the listeners.
    void ApplyTouch(const TouchLocation& touch);
    // End of an update tick: touches that went up are dropped, touches that went down are pressing.
    void Update();

    const ArrayList<TouchLocation>& GetAllTouches() const { return m_touches; }
    const TouchLocation* TryGetTouchByID(unsigned int id) const;
    // A missing id raises std::out_of_range.
    const TouchLocation& GetTouchByID(unsigned int id) const;
    bool IsTouchValid(unsigned int id) const { return TryGetTouchByID(id) != nullptr; }
    // True when the touch is up, or when no touch has the id.
    bool IsTouchUp(unsigned int id) const;
    // The first touch that went down this tick inside the area (both rectangles in the same pixel
    // space, view being the window's), or 0.
    unsigned int GetTouchDown(const Rect<int, unsigned int>& view, const Rect<int, unsigned int>& area) const;
    // The touch's position in the view's pixels; a missing id raises std::out_of_range.
    Point<int> GetTouchPosition(const Rect<int, unsigned int>& view, unsigned int id) const;

    Listeners<TouchListener>& GetTouchDownListeners() { return m_downListeners.GetNativeListeners(); }
    Listeners<TouchListener>& GetTouchUpListeners() { return m_upListeners.GetNativeListeners(); }
    Listeners<TouchListener>& GetTouchMovingListeners() { return m_movingListeners.GetNativeListeners(); }
    Listeners<FinishCheckingListener>& GetTouchDownFinishCheckingListeners()
    {
        return m_finishCheckingListeners.GetNativeListeners();
    }
    // Offered to the layers above; the touch panel flushes them but never calls them.
    Listeners<std::shared_ptr<LuaCallback>>& GetTouchDownScriptListeners() { return m_downListeners.GetScriptListeners(); }
    Listeners<std::shared_ptr<LuaCallback>>& GetTouchUpScriptListeners() { return m_upListeners.GetScriptListeners(); }
    Listeners<std::shared_ptr<LuaCallback>>& GetTouchMovingScriptListeners()
    {
        return m_movingListeners.GetScriptListeners();
    }

    unsigned int GetNextTouchID() const { return m_nextTouchId; }

private:
    void FlushListeners();
    void NotifyTouchDown(const TouchLocation& touch);
    static void NotifyAll(Listeners<TouchListener>& listeners, const TouchLocation& touch);

    CommonListeners<TouchListener> m_downListeners;
    CommonListeners<TouchListener> m_upListeners;
    CommonListeners<TouchListener> m_movingListeners;
    CommonListeners<FinishCheckingListener> m_finishCheckingListeners;
    ArrayList<TouchLocation> m_touches;
    std::unordered_map<unsigned int, unsigned int> m_touchMap;
    unsigned int m_nextTouchId = FIRST_TOUCH_POINT_ID;
    // Ids of the touch-down listeners being asked; nested dispatches append after the outer ones.
    ArrayList<EntityID> m_dispatchIds;
    // Listeners are flushed only outside every dispatch, so none is released while it runs.
    int m_dispatchDepth = 0;
};

} // namespace Kelvane
