/*
 * Keeps the list of current touches and calls the listeners for each change. AddEvent turns a
 * pointer index into a touch id and hands over to ApplyTouch, which records the touch before it
 * notifies, so a listener that looks at the list finds the new state. Update closes the tick by
 * dropping the released touches and ageing the new ones, so the queries for fresh touches have to
 * run before it. A listener may apply further touches, which is why the dispatch depth and the id
 * buffer are shared by nested calls.
 */
#include "input/kvtouchpanel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Kelvane {
namespace {

constexpr size_t kMapBuckets = 8;

// Counts a dispatch for the life of the scope. The destructor lowers the count even when a
// listener throws, so later flushes aren't blocked.
struct DepthScope {
    explicit DepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    int& m_depth;
};

} // namespace

TouchPanel::TouchPanel() : m_touchMap(kMapBuckets)
{
    m_touches.Vector().reserve(16);
    m_dispatchIds.Vector().reserve(16);
}

void TouchPanel::AddEvent(unsigned int index, TouchState state, const Vector2T<float>& position, bool isMouse,
                          bool isLeft)
{
    if (state == TouchState::Down) {
        unsigned int candidate;
        if (isMouse) {
            candidate = isLeft ? MOUSE_TOUCH_LEFT_ID : MOUSE_TOUCH_RIGHT_ID;
        } else {
            // With the counter at 3, the first Down of index 7 takes 3. Its second Down draws 4
            // but stays with 3, so the next new index gets 5.
            candidate = m_nextTouchId++;
        }
        // An index keeps the id of its first Down; the counter has grown all the same.
        m_touchMap.try_emplace(index, candidate);
    }
    const auto it = m_touchMap.find(index);
    if (it == m_touchMap.end()) return;
    ApplyTouch(TouchLocation(it->second, state, position));
}

void TouchPanel::FlushListeners()
{
    if (m_dispatchDepth != 0) return;
    m_downListeners.FlushBoth();
    m_upListeners.FlushBoth();
    m_movingListeners.FlushBoth();
    m_finishCheckingListeners.FlushBoth();
}

void TouchPanel::ApplyTouch(const TouchLocation& applied)
{
    // A copy: the argument may live in the touch list, which this call can grow.
    const TouchLocation touch = applied;
    // Has to come before the scope below: once the depth is raised, FlushListeners returns without
    // doing anything.
    FlushListeners();
    DepthScope scope(m_dispatchDepth);
    if (touch.state == TouchState::Down) {
        m_touches.Add(touch);
        NotifyTouchDown(touch);
        return;
    }
    // A released touch stays in the list as Up until Update, so it can still be read during the
    // tick. An id that isn't listed changes nothing here, but the listeners below are called all
    // the same.
    for (TouchLocation& t : m_touches) {
        if (t.id == touch.id) t = touch;
    }
    if (touch.state == TouchState::Pressing) {
        NotifyAll(m_movingListeners.GetNativeListeners(), touch);
    } else if (touch.state == TouchState::Up) {
        NotifyAll(m_upListeners.GetNativeListeners(), touch);
    }
}

void TouchPanel::NotifyTouchDown(const TouchLocation& touch)
{
    Listeners<TouchListener>& listeners = m_downListeners.GetNativeListeners();
    // The id buffer works as a stack. If an outer walk has put 4 ids in it, a nested one starts at
    // 4, appends behind them and cuts the buffer back to 4 when it ends.
    const int start = m_dispatchIds.Count();
    // The ids are collected first, so a listener added during the walk isn't asked about this
    // touch.
    for (uint32_t i = listeners.Begin(); i != 0; i = listeners.Next(i)) m_dispatchIds.Add(listeners.GetElement(i).entityID);
    // Newest first; stop at the first listener that claims the touch.
    for (int i = m_dispatchIds.Count() - 1; i >= start; --i) {
        // Copied by value, because a nested dispatch can grow the buffer and move its elements.
        const EntityID id = m_dispatchIds[i];
        TouchListener* callback = listeners.Get(id);
        // Skip listeners removed by an earlier one in this walk.
        if (callback == nullptr || !listeners.GetElement(id.index).exist) continue;
        bool handled = false;
        (*callback)(touch, handled);
        if (handled) break;
    }
    m_dispatchIds.Vector().resize(static_cast<size_t>(start));
    // Runs whether or not a listener claimed the touch.
    m_finishCheckingListeners.GetNativeListeners().CallAll(touch);
}

void TouchPanel::NotifyAll(Listeners<TouchListener>& listeners, const TouchLocation& touch)
{
    // The flag is reset for each listener and then ignored: moves and releases can't be claimed,
    // so every listener hears them.
    listeners.Walk([&](TouchListener& callback) {
        bool handled = false;
        callback(touch, handled);
    });
}

void TouchPanel::Update()
{
    auto& touches = m_touches.Vector();
    // A touch that went down and up within one tick is already Up here, so it goes without ever
    // becoming Pressing.
    touches.erase(std::remove_if(touches.begin(), touches.end(),
                                 [](const TouchLocation& t) { return t.state == TouchState::Up; }),
                  touches.end());
    for (TouchLocation& t : touches) {
        if (t.state == TouchState::Down) t.state = TouchState::Pressing;
    }
}

const TouchLocation* TouchPanel::TryGetTouchByID(unsigned int id) const
{
    // The returned pointer refers into the list, so adding a touch or calling Update can
    // invalidate it.
    for (const TouchLocation& t : m_touches) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

const TouchLocation& TouchPanel::GetTouchByID(unsigned int id) const
{
    const TouchLocation* p = TryGetTouchByID(id);
    if (p == nullptr) throw std::out_of_range(IString("No touch has the id %u.", id).Str());
    return *p;
}

bool TouchPanel::IsTouchUp(unsigned int id) const
{
    const TouchLocation* p = TryGetTouchByID(id);
    return p == nullptr || p->state == TouchState::Up;
}

unsigned int TouchPanel::GetTouchDown(const Rect<int, unsigned int>& view, const Rect<int, unsigned int>& area) const
{
    const float viewWidth = static_cast<float>(view.width);
    const float viewHeight = static_cast<float>(view.height);
    // The area is converted to the 0..1 space of the touches: in a view at x 0 and 800 wide, an
    // area at 200 with width 100 spans 0.25 to 0.375. Widening to long long keeps the difference
    // of two ints from overflowing.
    const float left = static_cast<float>(static_cast<long long>(area.x) - view.x) / viewWidth;
    const float top = static_cast<float>(static_cast<long long>(area.y) - view.y) / viewHeight;
    const float right = left + static_cast<float>(area.width) / viewWidth;
    const float bottom = top + static_cast<float>(area.height) / viewHeight;
    for (const TouchLocation& t : m_touches) {
        if (t.state != TouchState::Down) continue;
        // The right and bottom edges are excluded, so a touch on the border of two adjoining areas
        // counts for one of them.
        if (left <= t.position.x && t.position.x < right && top <= t.position.y && t.position.y < bottom) return t.id;
    }
    return 0;
}

namespace {

// A pixel coordinate: positions far outside the view (they come from events, which may carry any
// number) stop at the int range, and a position that is not a number gives 0.
int PixelOf(float rate, unsigned int size, int origin)
{
    // Rounds down rather than towards zero, so -0.5 becomes -1 and not 0. A rate of 0.25 in a size
    // of 800 with origin 10 gives 210.
    const double pixel = std::floor(static_cast<double>(static_cast<float>(size) * rate + static_cast<float>(origin)));
    if (std::isnan(pixel)) return 0;
    if (pixel <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (pixel >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(pixel);
}

} // namespace

Point<int> TouchPanel::GetTouchPosition(const Rect<int, unsigned int>& view, unsigned int id) const
{
    const TouchLocation& t = GetTouchByID(id);
    return Point<int>(PixelOf(t.position.x, view.width, view.x), PixelOf(t.position.y, view.height, view.y));
}

} // namespace Kelvane
