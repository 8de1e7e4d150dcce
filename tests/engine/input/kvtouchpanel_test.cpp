/*
 * Drives a touch panel with hand-made touches and checks two results: the list of current touches
 * and the listener calls. Touches enter through ApplyTouch, or through AddEvent, which first turns
 * a pointer index into a touch id; Update then ends the tick by dropping released touches and
 * turning fresh ones into held ones. Listeners append letters to a string, so one comparison
 * covers which of them ran, how often and in what order. Each panel is local to its test or to one
 * round of a loop, so no touches or listeners carry over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/kvtouchpanel.h"

using namespace Kelvane;

namespace {

using Rect2 = Rect<int, unsigned int>;

// Positions are fractions of the view, not pixels, so the default lies at its centre. Tests that
// look only at ids, states or call order leave it out.
TouchLocation Touch(unsigned id, TouchState state, float x = 0.5f, float y = 0.5f)
{
    return TouchLocation(id, state, Vector2T<float>(x, y));
}

TEST(TouchPanel, DownListenersAreAskedNewestFirstUntilOneClaimsTheTouch)
{
    // The expected string for each answer of B. A is added first and B second, so B is asked
    // first: unclaimed gives B, A, F, while a claim by B skips A but not F.
    const struct {
        bool bHandles;
        std::string calls;
    } cases[] = {{false, "BAF"}, {true, "BF"}};
    for (const auto& c : cases) {
        TouchPanel panel;
        std::string calls;
        panel.GetTouchDownListeners().Add([&](const TouchLocation&, bool& handled) {
            EXPECT_FALSE(handled);
            calls += "A";
        });
        // The case is captured by copy and the string by reference, so B answers with its own
        // round's flag while all three listeners write to one string.
        panel.GetTouchDownListeners().Add([&, c](const TouchLocation&, bool& handled) {
            EXPECT_FALSE(handled);
            calls += "B";
            handled = c.bHandles;
        });
        panel.GetTouchDownFinishCheckingListeners().Add([&](const TouchLocation& t) {
            EXPECT_EQ(t.GetID(), 7u);
            calls += "F";
        });
        panel.ApplyTouch(Touch(7, TouchState::Down));
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(TouchPanel, FinishCheckingListenersRunInOrderAfterTheDownListeners)
{
    TouchPanel panel;
    std::string calls;
    // The name is copied into each lambda because the loop variable is gone by the time the
    // listener runs.
    for (char name : std::string("xyz"))
        panel.GetTouchDownFinishCheckingListeners().Add([&, name](const TouchLocation&) { calls += name; });
    // Added last and claiming the touch, yet "d" still comes first and all three finish listeners
    // follow: neither the order of adding across the two lists nor the flag affects them.
    panel.GetTouchDownListeners().Add([&](const TouchLocation&, bool& handled) {
        calls += "d";
        handled = true;
    });
    panel.ApplyTouch(Touch(3, TouchState::Down));
    EXPECT_EQ(calls, "dxyz");
}

TEST(TouchPanel, MovingAndUpListenersAreAllCalledWhateverTheFlag)
{
    // Unlike down listeners, these run in the order they were added. Each sets the flag to true
    // and the next still expects false, so the flag must start afresh for every listener.
    const TouchState states[] = {TouchState::Pressing, TouchState::Up};
    for (TouchState state : states) {
        TouchPanel panel;
        // The touch has to be listed before it can be changed. Applying it before the listeners
        // exist also keeps this step out of the recorded calls.
        panel.ApplyTouch(Touch(3, TouchState::Down));
        std::string calls;
        auto& list = state == TouchState::Pressing ? panel.GetTouchMovingListeners() : panel.GetTouchUpListeners();
        auto& other = state == TouchState::Pressing ? panel.GetTouchUpListeners() : panel.GetTouchMovingListeners();
        for (char name : std::string("abc")) {
            list.Add([&, name](const TouchLocation& t, bool& handled) {
                EXPECT_FALSE(handled);
                EXPECT_EQ(static_cast<TouchState>(t.GetState()), state);
                calls += name;
                handled = true;
            });
        }
        // A touch sent to the wrong list would leave a "!" in the string and fail the comparison
        // with "abc".
        other.Add([&](const TouchLocation&, bool&) { calls += "!"; });
        panel.ApplyTouch(Touch(3, state, 0.1f, 0.2f));
        EXPECT_EQ(calls, "abc");
        // The count is 1 in the Up round too: a released touch stays listed, with its new state
        // and position, until Update.
        ASSERT_EQ(panel.GetAllTouches().Count(), 1);
        EXPECT_EQ(static_cast<TouchState>(panel.GetAllTouches()[0].GetState()), state);
        EXPECT_EQ(panel.GetAllTouches()[0].GetPosition(), Vector2T<float>(0.1f, 0.2f));
    }
}

TEST(TouchPanel, OtherStatesUpdateTheTouchButNotifyNobody)
{
    TouchPanel panel;
    panel.ApplyTouch(Touch(3, TouchState::Down));
    int calls = 0;
    panel.GetTouchMovingListeners().Add([&](const TouchLocation&, bool&) { ++calls; });
    panel.GetTouchUpListeners().Add([&](const TouchLocation&, bool&) { ++calls; });
    panel.GetTouchDownListeners().Add([&](const TouchLocation&, bool&) { ++calls; });
    // The state is overwritten with Invalid, but none of the three lists is notified for it, so
    // the shared counter stays at 0.
    panel.ApplyTouch(Touch(3, TouchState::Invalid, 0.9f, 0.9f));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(static_cast<TouchState>(panel.GetAllTouches()[0].GetState()), TouchState::Invalid);
    // An update for an id that is not listed changes nothing but still notifies.
    panel.ApplyTouch(Touch(99, TouchState::Pressing));
    // The single call comes from the moving listener, for id 99. The count of 1 below shows that
    // the unknown id was not added to the list.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(panel.GetAllTouches().Count(), 1);
}

TEST(TouchPanel, TouchDownAndUpWithinATickIsListedUpUntilUpdate)
{
    TouchPanel panel;
    panel.ApplyTouch(Touch(3, TouchState::Down));
    panel.ApplyTouch(Touch(4, TouchState::Down));
    // The release changes the entry in place. Until Update, touch 3 is both up and valid, so code
    // that polls once per tick can still see a tap that began and ended between two updates.
    panel.ApplyTouch(Touch(3, TouchState::Up));
    ASSERT_EQ(panel.GetAllTouches().Count(), 2);
    EXPECT_EQ(static_cast<TouchState>(panel.GetTouchByID(3).GetState()), TouchState::Up);
    EXPECT_TRUE(panel.IsTouchUp(3));
    EXPECT_TRUE(panel.IsTouchValid(3));
    panel.Update();
    ASSERT_EQ(panel.GetAllTouches().Count(), 1);
    EXPECT_EQ(panel.GetAllTouches()[0].GetID(), 4u);
    EXPECT_EQ(static_cast<TouchState>(panel.GetAllTouches()[0].GetState()), TouchState::Pressing);
    EXPECT_FALSE(panel.IsTouchValid(3));
    EXPECT_EQ(panel.TryGetTouchByID(3), nullptr);
}

TEST(TouchPanel, UpdateKeepsTheOrderOfTheRemainingTouches)
{
    TouchPanel panel;
    // Ids 3 to 8 go down, then 4 and 6 are released. Update must close two separate gaps without
    // reordering the rest, because GetTouchDown answers with the first match in list order. Touch
    // 8 is already Pressing and stays so, while 3, 5 and 7 change from Down.
    for (unsigned id = 3; id < 9; ++id) panel.ApplyTouch(Touch(id, TouchState::Down));
    panel.ApplyTouch(Touch(4, TouchState::Up));
    panel.ApplyTouch(Touch(6, TouchState::Up));
    panel.ApplyTouch(Touch(8, TouchState::Pressing));
    panel.Update();
    std::vector<unsigned> ids;
    for (const TouchLocation& t : panel.GetAllTouches()) {
        ids.push_back(t.GetID());
        EXPECT_EQ(static_cast<TouchState>(t.GetState()), TouchState::Pressing);
    }
    EXPECT_EQ(ids, (std::vector<unsigned>{3, 5, 7, 8}));
}

TEST(TouchPanel, UnknownIdsAreUpAndInvalid)
{
    TouchPanel panel;
    panel.ApplyTouch(Touch(3, TouchState::Down));
    // Covers 0, the two ids the mouse buttons use, the neighbour of the listed id and the largest
    // unsigned value. An id that is not listed counts as up, so IsTouchUp alone cannot tell it
    // from a touch released in this tick; IsTouchValid can.
    for (unsigned id : {0u, 1u, 2u, 4u, 0xFFFFFFFFu}) {
        EXPECT_TRUE(panel.IsTouchUp(id)) << id;
        EXPECT_FALSE(panel.IsTouchValid(id)) << id;
        EXPECT_EQ(panel.TryGetTouchByID(id), nullptr) << id;
        EXPECT_THROW(panel.GetTouchByID(id), std::out_of_range) << id;
        EXPECT_THROW(panel.GetTouchPosition(Rect2(0, 0, 800, 600), id), std::out_of_range) << id;
    }
    EXPECT_FALSE(panel.IsTouchUp(3));
}

TEST(TouchPanel, AddEventMapsPointerIndexesToTouchIds)
{
    TouchPanel panel;
    // The rows run in sequence on one panel, so each depends on those above it. Inserting or
    // moving a row changes the ids and counters expected further down.
    const struct {
        unsigned index;
        TouchState state;
        bool isMouse, isLeft;
        unsigned expectedId;  // 0: nothing applied
        // The counter after the step. In these rows it grows only when a touch point goes down:
        // the mouse rows leave it at 3, and moves and releases do not change it.
        unsigned nextId;
    } steps[] = {
        {9, TouchState::Pressing, false, false, 0, 3},  // never went down: ignored
        {9, TouchState::Up, false, false, 0, 3},
        {0, TouchState::Down, true, true, 1, 3},        // left button
        {1, TouchState::Down, true, false, 2, 3},       // right button
        {5, TouchState::Down, false, false, 3, 4},      // first touch point
        {6, TouchState::Down, false, false, 4, 5},      // next new index
        {5, TouchState::Up, false, false, 3, 5},
        {5, TouchState::Down, false, false, 3, 6},      // keeps its first id, the counter grows
        {5, TouchState::Pressing, false, false, 3, 6},
        {0, TouchState::Up, true, true, 1, 6},
    };
    for (const auto& s : steps) {
        // Reset for each step, so a 0 after AddEvent means that no listener was called, which is
        // what the ignored rows expect.
        unsigned seen = 0;
        auto grab = [&](const TouchLocation& t, bool&) { seen = t.GetID(); };
        const EntityID a = panel.GetTouchDownListeners().Add(grab);
        const EntityID b = panel.GetTouchMovingListeners().Add(grab);
        const EntityID c = panel.GetTouchUpListeners().Add(grab);
        panel.AddEvent(s.index, s.state, Vector2T<float>(0.25f, 0.75f), s.isMouse, s.isLeft);
        EXPECT_EQ(seen, s.expectedId) << "index " << s.index;
        EXPECT_EQ(panel.GetNextTouchID(), s.nextId) << "index " << s.index;
        // The listeners hold a reference to this step's local variable, so they must be gone
        // before the next step; one left behind would write to a variable that no longer exists.
        panel.GetTouchDownListeners().Remove(a);
        panel.GetTouchMovingListeners().Remove(b);
        panel.GetTouchUpListeners().Remove(c);
    }
}

TEST(TouchPanel, GetTouchDownFindsDownTouchesInsideTheArea)
{
    const Rect2 view(0, 0, 800, 600);
    // The lower right quarter of the view, or 0.5 to 1.0 on both axes. For example, 0.6, 0.7 is
    // pixel 480, 420 and lies inside, while x = 0.4 is pixel 320, left of the edge at 400.
    const Rect2 area(400, 300, 400, 300);
    const struct {
        float x, y;
        TouchState state;
        bool found;
    } cases[] = {
        {0.6f, 0.7f, TouchState::Down, true},
        {0.4f, 0.7f, TouchState::Down, false},
        {0.5f, 0.5f, TouchState::Down, true},       // the left and top edges are inside
        {1.0f, 0.7f, TouchState::Down, false},      // the right edge is outside
        {0.6f, 1.0f, TouchState::Down, false},
        {0.6f, 0.7f, TouchState::Pressing, false},  // not down this tick
        {0.6f, 0.7f, TouchState::Up, false},
    };
    for (const auto& c : cases) {
        TouchPanel panel;
        // Touch 5 is down but outside the area and comes first in the list, so the search has to
        // pass over it rather than stop at the first touch that is down.
        panel.ApplyTouch(Touch(5, TouchState::Down, 0.1f, 0.1f));
        panel.ApplyTouch(Touch(6, TouchState::Down, c.x, c.y));
        // The touch goes down first in every case, so the last two rows test a listed touch whose
        // state has moved on, not a missing one. An id of 0 means nothing was found.
        if (c.state != TouchState::Down) panel.ApplyTouch(Touch(6, c.state, c.x, c.y));
        EXPECT_EQ(panel.GetTouchDown(view, area), c.found ? 6u : 0u) << c.x << "," << c.y;
    }
    // The first qualifying touch in list order; an offset view moves the area.
    TouchPanel panel;
    panel.ApplyTouch(Touch(8, TouchState::Down, 0.7f, 0.7f));
    panel.ApplyTouch(Touch(9, TouchState::Down, 0.6f, 0.6f));
    EXPECT_EQ(panel.GetTouchDown(view, area), 8u);
    // Seen from a view at (200, 150) the area covers 0.25..0.75 of it.
    EXPECT_EQ(panel.GetTouchDown(Rect2(200, 150, 800, 600), area), 8u);
    // From this view the area covers 0 to 0.5, which leaves out both 0.7 and 0.6. From the next
    // one it starts at (400 + 400) / 800 = 1.0, beyond both touches.
    EXPECT_EQ(panel.GetTouchDown(Rect2(400, 300, 800, 600), area), 0u);
    EXPECT_EQ(panel.GetTouchDown(Rect2(-400, -300, 800, 600), area), 0u);
    // An empty view contains nothing.
    EXPECT_EQ(panel.GetTouchDown(Rect2(0, 0, 0, 0), area), 0u);
}

TEST(TouchPanel, TouchPositionInViewPixels)
{
    TouchPanel panel;
    panel.ApplyTouch(Touch(3, TouchState::Down, 0.5f, 0.25f));
    panel.ApplyTouch(Touch(4, TouchState::Down, 0.999f, 0.0f));
    // The pixel is the view's corner plus the fraction of its size, rounded down: 10 + 0.5 * 800 =
    // 410 and -20 + 0.25 * 600 = 130. For touch 4, 0.999 * 100 = 99.9 gives 99.
    const struct {
        Rect2 view;
        unsigned id;
        int x, y;
    } cases[] = {
        {Rect2(0, 0, 800, 600), 3, 400, 150},
        {Rect2(10, -20, 800, 600), 3, 410, 130},
        {Rect2(0, 0, 100, 100), 4, 99, 0},
        {Rect2(-100, -100, 100, 100), 4, -1, -100},  // floor(-0.1)
    };
    for (const auto& c : cases) {
        const Point<int> p = panel.GetTouchPosition(c.view, c.id);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

// Positions come from events, which may carry any number: far outside the view they stop at the
// int range, and one that is not a number gives 0 (the conversion was undefined for them).
TEST(TouchPanel, TouchPositionsBeyondTheIntRangeSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The fraction is scaled before the limit applies, so modest values overflow too: 1e7 * 600 is
    // 6e9 and -3e6 * 800 is -2.4e9, both outside a 32-bit int. The axes are independent: a NaN in
    // x gives 0 there while y still saturates.
    const struct {
        float x, y;
        int px, py;
    } cases[] = {
        {1e30f, -1e30f, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
        {inf, -inf, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
        {std::nanf(""), 1e7f, 0, std::numeric_limits<int>::max()},
        {-3e6f, 0.5f, std::numeric_limits<int>::min(), 300},
    };
    for (const auto& c : cases) {
        TouchPanel panel;
        panel.ApplyTouch(Touch(3, TouchState::Down, c.x, c.y));
        const Point<int> p = panel.GetTouchPosition(Rect2(0, 0, 800, 600), 3);
        EXPECT_EQ(p.x, c.px) << c.x;
        EXPECT_EQ(p.y, c.py) << c.y;
    }
}

TEST(TouchPanel, ListenerRemovedByAnEarlierOneIsSkipped)
{
    TouchPanel panel;
    std::string calls;
    // Declared ahead of the lambdas because the newer listener reads it by reference. That
    // listener is asked first, so it removes the older one before its turn in the same walk.
    EntityID older;
    older = panel.GetTouchDownListeners().Add([&](const TouchLocation&, bool&) { calls += "old"; });
    panel.GetTouchDownListeners().Add([&](const TouchLocation&, bool&) {
        calls += "new,";
        panel.GetTouchDownListeners().Remove(older);
        // Added during the walk: first asked at the next touch.
        panel.GetTouchDownListeners().Add([&](const TouchLocation&, bool&) { calls += "added,"; });
    });
    panel.ApplyTouch(Touch(3, TouchState::Down));
    EXPECT_EQ(calls, "new,");
    calls.clear();
    panel.ApplyTouch(Touch(4, TouchState::Down));
    // The listener added during the first touch is now the newest and answers first. The second
    // removal of the same id has no visible effect, and the further listener added in this walk
    // again stays silent.
    EXPECT_EQ(calls, "added,new,");
}

TEST(TouchPanel, NestedTouchesDuringADownDispatch)
{
    TouchPanel panel;
    std::string calls;
    // Limits the injection to one run. If the listener were still called after removing itself, it
    // would otherwise inject touches without end.
    bool injected = false;
    panel.GetTouchDownListeners().Add([&](const TouchLocation& t, bool&) { calls += "a" + std::to_string(t.GetID()); });
    EntityID self;
    self = panel.GetTouchDownListeners().Add([&](const TouchLocation& t, bool&) {
        calls += "b" + std::to_string(t.GetID());
        if (!injected) {
            injected = true;
            // Removing itself and injecting a touch must not release it while it runs.
            panel.GetTouchDownListeners().Remove(self);
            for (unsigned id = 10; id < 40; ++id) panel.ApplyTouch(Touch(id, TouchState::Down));
            calls += "|";
        }
    });
    panel.ApplyTouch(Touch(3, TouchState::Down));
    // The whole string is b3, then a10 to a39, then the bar, then a3. The inner touches reach only
    // the remaining listener, and the outer walk resumes afterwards with touch 3 still readable
    // although 30 more were listed meanwhile.
    EXPECT_EQ(calls.substr(0, 6), "b3a10a");
    EXPECT_EQ(calls.substr(calls.size() - 6), "a39|a3");
    EXPECT_EQ(panel.GetAllTouches().Count(), 31);
    // Touch 3 comes before the injected ones, so a touch is listed before its listeners are
    // called.
    EXPECT_EQ(panel.GetAllTouches()[0].GetID(), 3u);
    calls.clear();
    panel.ApplyTouch(Touch(50, TouchState::Down));
    EXPECT_EQ(calls, "a50");
}

TEST(TouchPanel, ScriptListsAreOfferedButNeverCalled)
{
    TouchPanel panel;
    EXPECT_EQ(panel.GetTouchDownScriptListeners().Begin(), 0u);
    EXPECT_EQ(panel.GetTouchUpScriptListeners().Begin(), 0u);
    EXPECT_EQ(panel.GetTouchMovingScriptListeners().Begin(), 0u);
    // A null callback is enough here because the panel never invokes this list. The new entry is
    // not linked at once; Begin returns 0 for a list with nothing linked.
    const EntityID id = panel.GetTouchDownScriptListeners().Add(nullptr);
    panel.ApplyTouch(Touch(3, TouchState::Down));
    // Flushed by the touch: now linked.
    EXPECT_NE(panel.GetTouchDownScriptListeners().Begin(), 0u);
    EXPECT_EQ(panel.GetTouchDownScriptListeners().GetElement(panel.GetTouchDownScriptListeners().Begin()).entityID, id);
}

TEST(TouchLocation, Accessors)
{
    TouchLocation t;
    EXPECT_EQ(t.GetID(), 0u);
    EXPECT_EQ(static_cast<TouchState>(t.GetState()), TouchState::Invalid);
    EXPECT_EQ(t.GetPosition(), Vector2T<float>());
    // The id and position must survive SetState, which replaces the state alone.
    t = Touch(5, TouchState::Down, 0.1f, 0.9f);
    t.SetState(TouchState::Up);
    EXPECT_EQ(t.GetID(), 5u);
    EXPECT_EQ(static_cast<TouchState>(t.GetState()), TouchState::Up);
    EXPECT_EQ(t.GetPosition(), Vector2T<float>(0.1f, 0.9f));
}

} // namespace
