/*
 * Feeds hand-built events to an EventQueue and checks what reaches the Input and the GameWindow it
 * was built with. The usual path is AddEvent, then ProcessEvents, which runs the listeners and
 * changes mouse, keyboard and touch state, then Input::Update, which ends the tick. ProcessEvents
 * may stop early and leave events queued, so that presses too close together land in separate
 * ticks. Many checks therefore sit between ProcessEvents and Update, where instant flags and held
 * taps can still be seen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"

using namespace Kelvane;

namespace {

using Rect2 = Rect<int, unsigned int>;

// Each test gets a new Input, window and queue, so touch ids, flags and listeners start over. The
// member order matters: the queue is built from the other two, so it is declared after them and
// destroyed before them.
class EventQueueTest : public testing::Test {
protected:
    EventQueueTest() : queue(input, window) { window.SetDesignResolution(Size<unsigned int>(1280, 720), 720); }

    // Builds mouse button events as well as touches: index 0 is the left button, 1 the right, and
    // a higher index is a touch point.
    Event Touch(EventID type, unsigned index, float x, float y)
    {
        Event e(type);
        e.touch = TouchEventElement(index, Vector2T<float>(x, y), Vector2T<float>());
        return e;
    }

    Input input;
    GameWindow window;
    EventQueue queue;
};

// The listeners see index 0 as touch id 1, so the expected string holds the mapped id and not the
// index.
TEST_F(EventQueueTest, LeftPressAndReleaseWithinOneTick)
{
    std::string seen;
    input.GetTouchDownListeners().Add([&](const TouchLocation& t, bool&) { seen += "down" + std::to_string(t.GetID()); });
    input.GetTouchUpListeners().Add([&](const TouchLocation& t, bool&) { seen += ",up" + std::to_string(t.GetID()); });
    queue.AddEvent(Touch(EventID::TouchDown, 0, 0.5f, 0.5f));
    queue.AddEvent(Touch(EventID::TouchUp, 0, 0.5f, 0.5f));
    queue.ProcessEvents();
    EXPECT_EQ(seen, "down1,up1");
    const Mouse& mouse = input.GetMouse();
    EXPECT_TRUE(mouse.IsLeftButtonInstantDown());
    EXPECT_TRUE(mouse.IsLeftButtonInstantUp());
    EXPECT_TRUE(mouse.IsLeftButtonPressed()) << "a click quicker than the tick is held for the tick";
    EXPECT_FALSE(mouse.IsRightButtonInstantDown());
    // The finished touch stays listed in state Up until Update removes it, so code that polls the
    // touches during the tick still sees the click.
    ASSERT_EQ(input.GetAllTouches().Count(), 1);
    EXPECT_EQ(static_cast<TouchState>(input.GetAllTouches()[0].GetState()), TouchState::Up);
    // The end of the tick clears both and releases the button.
    input.Update();
    EXPECT_FALSE(mouse.IsLeftButtonInstantDown());
    EXPECT_FALSE(mouse.IsLeftButtonInstantUp());
    EXPECT_FALSE(mouse.IsLeftButtonPressed());
    EXPECT_EQ(input.GetAllTouches().Count(), 0);
}

// A slow tick must not merge clicks: each tick takes one press and release, with the pointer
// where that click was made, and a press after typing waits until the typing was read.
TEST_F(EventQueueTest, EachTickTakesOneClick)
{
    // One string collects text, key and button callbacks, so it shows the order of dispatch across
    // devices as well as what each tick took.
    std::string seen;
    Keyboard& keyboard = input.GetKeyboard();
    keyboard.GetTextListeners().Add([&](unsigned c) { seen += static_cast<char>(c); });
    keyboard.GetPressDownTrigger(Keys::B).listeners->AddNativeListener([&] { seen += "[B]"; });
    input.GetTouchDownListeners().Add([&](const TouchLocation&, bool&) { seen += "down"; });
    input.GetTouchUpListeners().Add([&](const TouchLocation&, bool&) { seen += "up"; });
    const auto at = [](float x) { return Event::MousePositionChangeEvent(Vector2T<float>(x, 0.5f)); };
    queue.AddEvent(at(0.1f));
    queue.AddEvent(Touch(EventID::TouchDown, 0, 0.1f, 0.5f));
    queue.AddEvent(Touch(EventID::TouchUp, 0, 0.1f, 0.5f));
    // This move comes after the first release and must wait for the next tick. Taken early, it
    // would put the pointer at 0.2 while the first click, made at 0.1, is still being read.
    queue.AddEvent(at(0.2f));
    queue.AddEvent(Event::TextInputEvent('a', 0));
    queue.AddEvent(Touch(EventID::TouchDown, 0, 0.2f, 0.5f));
    queue.AddEvent(Touch(EventID::TouchUp, 0, 0.2f, 0.5f));
    queue.AddEvent(Event::KeyEvent(Keys::B, true));
    queue.AddEvent(Event::KeyEvent(Keys::B, false));
    queue.AddEvent(at(0.3f));
    queue.AddEvent(Touch(EventID::TouchDown, 1, 0.3f, 0.5f)); // the right button after a key
    // The touch moves to 0.4, yet the mouse is expected to stay at 0.3: its position comes from
    // the MousePositionChange events, not from the touches.
    queue.AddEvent(Touch(EventID::TouchMove, 1, 0.4f, 0.5f));
    queue.AddEvent(Event::TextInputEvent('c', 0)); // typed while the button is held
    queue.AddEvent(Touch(EventID::TouchUp, 1, 0.4f, 0.5f));
    queue.AddEvent(Event::TextInputEvent('d', 0));
    // One row per tick. In the flags, 1 is the left button and 2 the right. The last column counts
    // the events still queued out of 15: the ticks take 3, 2, 2, 3, 4 and 1, which leaves 12, 10,
    // 8, 5, 1 and 0.
    const struct {
        const char* seen;
        float x;
        unsigned char instantDown, instantUp;
        int left;
    } ticks[] = {
        {"downup", 0.1f, 1, 1, 12},
        {"a", 0.2f, 0, 0, 10},
        {"downup", 0.2f, 1, 1, 8},
        {"[B]", 0.3f, 0, 0, 5},
        {"downcup", 0.3f, 2, 2, 1},
        {"d", 0.3f, 0, 0, 0},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.seen);
        seen.clear();
        queue.ProcessEvents();
        EXPECT_EQ(seen, t.seen);
        EXPECT_EQ(input.GetMouse().GetNormalizedPosition().x, t.x);
        EXPECT_EQ(input.GetMouse().GetInstantDownFlags(), t.instantDown);
        EXPECT_EQ(input.GetMouse().GetInstantUpFlags(), t.instantUp);
        EXPECT_EQ(queue.Count(), t.left);
        // Must follow the checks, because it clears the instant flags. Without it the flags of one
        // click would still be set in the next row, which expects 0.
        input.Update();
    }
}

// A key or button pressed and released between two ticks (a tap with no hold time) is held for
// exactly one tick, whatever reads it during the tick; a second tap of the same key in the same
// span takes a tick of its own; a press held across ticks is released when its release comes.
TEST_F(EventQueueTest, TapsQuickerThanATickAreHeldForOneTickEach)
{
    Keyboard& keyboard = input.GetKeyboard();
    int downs = 0, ups = 0;
    keyboard.GetPressDownTrigger(Keys::A).listeners->AddNativeListener([&] { ++downs; });
    keyboard.GetPressUpTrigger(Keys::A).listeners->AddNativeListener([&] { ++ups; });
    const Event keyDown = Event::KeyEvent(Keys::A, true), keyUp = Event::KeyEvent(Keys::A, false);
    const Event leftDown = Touch(EventID::TouchDown, 0, 0.5f, 0.5f), leftUp = Touch(EventID::TouchUp, 0, 0.5f, 0.5f);
    const Event rightDown = Touch(EventID::TouchDown, 1, 0.5f, 0.5f), rightUp = Touch(EventID::TouchUp, 1, 0.5f, 0.5f);
    // One tick as the loop below drives it: key and buttons are read after ProcessEvents, downs
    // and ups after Update. The two counts are totals since the case began, so a double tap reads
    // 1, 1 and then 2, 2.
    struct Tick {
        std::vector<Event> arriving; // before the tick's dispatch
        bool key;
        unsigned char buttons; // held during the tick
        int downs, ups;        // trigger firings by the tick's end
    };
    // In the last case the first tick takes keyDown and stops at leftDown, so keyUp is stuck
    // behind it and ups stays 0. The second tick takes the other three: A was pressed a tick
    // earlier and is released at once, while the button, pressed and released in this tick, stays
    // held until Update.
    const struct {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        {"a key tap", {{{keyDown, keyUp}, true, 0, 1, 1}, {{}, false, 0, 1, 1}}},
        {"a double tap", {{{keyDown, keyUp, keyDown, keyUp}, true, 0, 1, 1}, {{}, true, 0, 2, 2}, {{}, false, 0, 2, 2}}},
        {"a key held over ticks", {{{keyDown}, true, 0, 1, 0}, {{}, true, 0, 1, 0}, {{keyUp}, false, 0, 1, 1}}},
        {"a left click", {{{leftDown, leftUp}, false, Mouse::Left, 0, 0}, {{}, false, 0, 0, 0}}},
        {"a right click", {{{rightDown, rightUp}, false, Mouse::Right, 0, 0}, {{}, false, 0, 0, 0}}},
        {"a button held over ticks",
         {{{leftDown}, false, Mouse::Left, 0, 0}, {{}, false, Mouse::Left, 0, 0}, {{leftUp}, false, 0, 0, 0}}},
        // The click after the key waits for the next tick (as every press after typing does).
        {"a key tap and a click together",
         {{{keyDown, leftDown, keyUp, leftUp}, true, 0, 1, 0}, {{}, false, Mouse::Left, 1, 1}, {{}, false, 0, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downs = ups = 0;
        for (size_t t = 0; t < c.ticks.size(); ++t) {
            SCOPED_TRACE(t);
            const Tick& tick = c.ticks[t];
            for (const Event& e : tick.arriving) queue.AddEvent(e);
            queue.ProcessEvents();
            EXPECT_EQ(keyboard.IsKeyPressed(Keys::A), tick.key);
            EXPECT_EQ(input.GetMouse().GetPressedFlags(), tick.buttons);
            // For a tap, this call releases the key and fires the press-up trigger, so ups already
            // reads 1 in the tick of the tap.
            input.Update();
            EXPECT_EQ(downs, tick.downs);
            EXPECT_EQ(ups, tick.ups);
        }
        // The cases share one queue and one Input, so each must end with nothing queued or
        // pressed, or the next would start from its leftovers.
        EXPECT_TRUE(queue.Empty());
        EXPECT_FALSE(keyboard.IsKeyPressed(Keys::A));
        EXPECT_EQ(input.GetMouse().GetPressedFlags(), 0);
    }
}

// No Update runs between the steps, so the instant flags pile up: 2, then 2 | 1 = 3. The pressed
// flags still drop at once, as in the fourth step where 3 becomes 1, because a release is held
// back only when its press was dispatched by the same ProcessEvents call.
TEST_F(EventQueueTest, MouseButtonsSetTheirFlagsAndTouchIds)
{
    const struct {
        EventID type;
        unsigned index;
        unsigned char pressed, instantDown, instantUp;
    } steps[] = {
        {EventID::TouchDown, 1, 2, 2, 0},
        {EventID::TouchDown, 0, 3, 3, 0},
        {EventID::TouchMove, 0, 3, 3, 0},
        {EventID::TouchUp, 1, 1, 3, 2},
        {EventID::TouchDown, 7, 1, 3, 2},  // a touch point leaves the mouse alone
        {EventID::TouchUp, 0, 0, 3, 3},
    };
    for (const auto& s : steps) {
        queue.AddEvent(Touch(s.type, s.index, 0.1f, 0.2f));
        queue.ProcessEvents();
        EXPECT_EQ(input.GetMouse().GetPressedFlags(), s.pressed) << s.index;
        EXPECT_EQ(input.GetMouse().GetInstantDownFlags(), s.instantDown) << s.index;
        EXPECT_EQ(input.GetMouse().GetInstantUpFlags(), s.instantUp) << s.index;
    }
    // The right button has gone up, but with no Update since then its touch still counts as valid.
    // The 3 is the id that index 7 was given.
    EXPECT_TRUE(input.IsTouchValid(TouchPanel::MOUSE_TOUCH_RIGHT_ID));
    EXPECT_TRUE(input.IsTouchValid(3));
    EXPECT_EQ(input.GetMouse().GetDoubleClickFlags(), 0);
}

// Index 5 has id 3 in both rounds, so an index keeps its id after the release. Index 6 then gets 5
// and not 4: the second press of index 5 moved the counter on as well, although the id it reported
// stayed 3.
TEST_F(EventQueueTest, TouchIndexKeepsItsFirstId)
{
    std::vector<unsigned> ids;
    input.GetTouchDownListeners().Add([&](const TouchLocation& t, bool&) { ids.push_back(t.GetID()); });
    for (int round = 0; round < 2; ++round) {
        queue.AddEvent(Touch(EventID::TouchDown, 5, 0.3f, 0.3f));
        queue.AddEvent(Touch(EventID::TouchUp, 5, 0.3f, 0.3f));
        queue.ProcessEvents();
        input.Update();
    }
    queue.AddEvent(Touch(EventID::TouchDown, 6, 0.3f, 0.3f));
    queue.ProcessEvents();
    EXPECT_EQ(ids, (std::vector<unsigned>{3, 3, 5}));
    EXPECT_EQ(input.GetNextTouchID(), 6u);
}

// Index 4 never went down, so there is no touch to move or to end. Both listeners add to the same
// counter, so one zero shows that neither ran.
TEST_F(EventQueueTest, MovesAndUpsWithoutADownAreDropped)
{
    int calls = 0;
    input.GetTouchMovingListeners().Add([&](const TouchLocation&, bool&) { ++calls; });
    input.GetTouchUpListeners().Add([&](const TouchLocation&, bool&) { ++calls; });
    queue.AddEvent(Touch(EventID::TouchMove, 4, 0.3f, 0.3f));
    queue.AddEvent(Touch(EventID::TouchUp, 4, 0.3f, 0.3f));
    queue.ProcessEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(input.GetAllTouches().Count(), 0);
}

TEST_F(EventQueueTest, ResizeRecordsTheWindowSizeThenCallsTheHandler)
{
    std::vector<Rect2> rects;
    Size<unsigned int> displayAtCall;
    // The handler notes the display size while it runs. The comparison further down then shows
    // that the window was updated before the call, so a handler may read the new size from it.
    queue.SetResizeHandler([&](const Rect2& r) {
        rects.push_back(r);
        displayAtCall = window.GetDisplayResolution();
    });
    queue.AddEvent(Event::ResizeScreenEvent(Rect2(0, 0, 800, 600)));
    queue.ProcessEvents();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], Rect2(0, 0, 800, 600));
    EXPECT_EQ(window.GetWindowWidth(), 800u);
    EXPECT_EQ(window.GetWindowHeight(), 600u);
    EXPECT_EQ(displayAtCall, window.GetDisplayResolution());
    // The width is scaled to the design's 1280, a factor of 1280 / 800 = 1.6, and 600 x 1.6 gives
    // the height of 960.
    EXPECT_EQ(window.GetDisplayResolution(), (Size<unsigned int>(1280, 960)));

    // A minimised window's 1 x 1 is recorded as 128 x 128.
    queue.AddEvent(Event::ResizeScreenEvent(Rect2(0, 0, 1, 1)));
    queue.ProcessEvents();
    EXPECT_EQ(window.GetWindowWidth(), 128u);
    EXPECT_EQ(window.GetWindowHeight(), 128u);
    EXPECT_EQ(rects.size(), 2u);
}

TEST_F(EventQueueTest, KeysTextAndScrollReachTheirDevices)
{
    std::vector<std::string> seen;
    Keyboard& keyboard = input.GetKeyboard();
    keyboard.GetPressDownTrigger(Keys::A).listeners->AddNativeListener([&] { seen.push_back("A down"); });
    keyboard.GetPressUpTrigger(Keys::A).listeners->AddNativeListener([&] { seen.push_back("A up"); });
    keyboard.GetTextListeners().Add([&](unsigned c) { seen.push_back("text " + std::to_string(c)); });
    keyboard.GetEditingKeyListeners().Add([&](Keys k) { seen.push_back("edit " + std::to_string(static_cast<int>(k))); });
    input.GetMouse().GetScrollListener().Add([&](double x, double y) {
        seen.push_back("scroll " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    });
    queue.AddEvent(Event::KeyEvent(Keys::A, true));
    queue.AddEvent(Event::TextInputEvent('a', 0));
    queue.AddEvent(Event::TextInputEvent(39, 0));  // an apostrophe is a character
    // Keys::Right also has the value 39, the number of the apostrophe above. The event type
    // decides which listener gets it, hence "text 39" and then "edit 39".
    queue.AddEvent(Event::EditingKeyEvent(Keys::Right, 0));
    queue.AddEvent(Event::ScrollChangedEvent(0, -3));
    queue.AddEvent(Event::KeyEvent(Keys::A, false));
    queue.AddEvent(Event::MousePositionChangeEvent(Vector2T<float>(0.75f, 0.125f)));
    queue.AddEvent(Event::QuitEvent());
    queue.AddEvent(Event::KeyboardHideEvent());
    queue.ProcessEvents();
    // "A up" is absent although the queue has been emptied: the release was taken, but its trigger
    // waits for Update. The quit and keyboard-hide events leave no entry either.
    EXPECT_EQ(seen, (std::vector<std::string>{"A down", "text 97", "text 39", "edit 39", "scroll 0,-3"}));
    EXPECT_EQ(input.GetMouse().GetNormalizedPosition(), Vector2T<float>(0.75f, 0.125f));
    EXPECT_TRUE(queue.Empty());
    // A, released in the tick that pressed it, is held until the tick ends.
    EXPECT_TRUE(keyboard.IsKeyPressed(Keys::A));
    input.Update();
    EXPECT_EQ(seen.back(), "A up");
    EXPECT_FALSE(keyboard.IsKeyPressed(Keys::A));
}

// The values 300 and -5 lie outside the keyboard's range. Dropping them must not end the dispatch,
// so a valid key queued behind them still has to arrive in the same call.
TEST_F(EventQueueTest, KeyEventsOutsideTheKeyboardAreDropped)
{
    queue.AddEvent(Event::KeyEvent(static_cast<Keys>(300), true));
    queue.AddEvent(Event::KeyEvent(static_cast<Keys>(-5), false));
    queue.AddEvent(Event::KeyEvent(Keys::B, true));
    EXPECT_NO_THROW(queue.ProcessEvents());
    EXPECT_TRUE(input.GetKeyboard().IsKeyPressed(Keys::B));
}

TEST_F(EventQueueTest, EventsAddedWhileDispatchingAreDispatchedInTheSameCall)
{
    std::vector<unsigned> typed;
    input.GetKeyboard().GetTextListeners().Add([&](unsigned c) {
        typed.push_back(c);
        // The new character goes behind the waiting x, hence a, x, b. The limit ends the chain,
        // since neither e nor x adds anything; with no limit ProcessEvents would keep finding new
        // events and not return.
        if (c < 'e') queue.AddEvent(Event::TextInputEvent(c + 1, 0));
    });
    queue.AddEvent(Event::TextInputEvent('a', 0));
    queue.AddEvent(Event::TextInputEvent('x', 0));
    queue.ProcessEvents();
    EXPECT_EQ(typed, (std::vector<unsigned>{'a', 'x', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(queue.Count(), 0);
}

TEST_F(EventQueueTest, QueueGrowsAndKeepsOrder)
{
    std::vector<unsigned> typed;
    input.GetKeyboard().GetTextListeners().Add([&](unsigned c) { typed.push_back(c); });
    // Wrap the ring first, then grow it past its size.
    for (unsigned i = 0; i < 200; ++i) queue.AddEvent(Event::TextInputEvent(i, 0));
    queue.ProcessEvents();
    typed.clear();
    // Text does not end a tick, so a single ProcessEvents call is expected to deliver all 5000,
    // including the character code 0.
    for (unsigned i = 0; i < 5000; ++i) queue.AddEvent(Event::TextInputEvent(i, 0));
    EXPECT_EQ(queue.Count(), 5000);
    queue.ProcessEvents();
    ASSERT_EQ(typed.size(), 5000u);
    for (unsigned i = 0; i < 5000; ++i) ASSERT_EQ(typed[i], i);
    queue.AddEvent(Event::TextInputEvent(1, 0));
    queue.Clear();
    queue.ProcessEvents();
    EXPECT_EQ(typed.size(), 5000u);
}

TEST_F(EventQueueTest, DoubleClickIsNeverSetByEvents)
{
    unsigned seed = 12345;
    // A linear congruential generator with a fixed seed, so each run sends the same events.
    // Unsigned overflow wraps by definition, and the comma operator updates the seed before its
    // upper bits are returned. The first draw is 21468, and 21468 % 5 = 3 picks
    // MousePositionChange.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const EventID types[] = {EventID::TouchDown, EventID::TouchUp, EventID::TouchMove, EventID::MousePositionChange,
                             EventID::ScrollChanged};
    for (int i = 0; i < 2000; ++i) {
        const EventID type = types[next() % 5];
        Event e = Touch(type, next() % 3, 0.5f, 0.5f);
        queue.AddEvent(e);
        // Ticks run after about one event in four, so batches differ in length and can hold
        // several presses of one button, the input most likely to look like a double click.
        if (next() % 4 == 0) {
            queue.ProcessEvents();
            EXPECT_EQ(input.GetMouse().GetDoubleClickFlags(), 0);
            EXPECT_FALSE(input.GetMouse().IsLeftButtonDoubleClick());
            input.Update();
        }
    }
}

} // namespace
