/*
 * Feeds window callbacks with raw values and checks the events they put in a queue. The static
 * WindowEvents functions write to whichever queue was set as target, so the fixture points them at
 * its own and clears their state before each test. Tests then either drain the queue to look at
 * the events themselves, or call ProcessEvents to see the effect on the keyboard or window. Cursor
 * positions are divided by the size held in the global g_gameWindow, while dispatched resizes
 * arrive at the fixture's own window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "input/kvwindowevents.h"

using namespace Kelvane;

namespace {

// The window library's values.
constexpr int kRelease = 0, kPress = 1, kRepeat = 2;
// Modifiers are single bits that can be combined; these six together make 0x3F, the mask a test
// below applies to the modifiers it expects back.
constexpr int kShift = 1, kControl = 2, kAlt = 4, kSuper = 8, kCapsLock = 16, kNumLock = 32;
constexpr int kKeyA = 65, kKeyC = 67, kKeyZ = 90, kKeyLeft = 263, kKeyRight = 262, kKeyUp = 265, kKeyDown = 264;
constexpr int kKeyBackspace = 259, kKeyTab = 258, kKeyEnter = 257, kKeyKpEnter = 335, kKeyEscape = 256;
constexpr int kKeyApostrophe = 39, kKeyMenu = 348, kKeyUnknown = -1, kKeyF1 = 290, kKeyHome = 268;

// The target, the button and cursor state and g_gameWindow outlive a single test, so they are set
// up again here for each one. Without that, results would depend on which test ran before.
class WindowEventsTest : public testing::Test {
protected:
    // With a size of 800 by 600, cursor pixels turn into easy fractions: 200, 150 becomes 0.25,
    // 0.25. Reset puts the cursor back at 0, 0, which the release test relies on when it presses
    // before any move.
    WindowEventsTest() : queue(input, window)
    {
        g_gameWindow.SetDesignResolution(Size<unsigned int>(800, 600), 600);
        g_gameWindow.SetWindowSize(800, 600);
        WindowEvents::SetTarget(&queue);
        WindowEvents::Reset();
    }
    // Runs before the members are destroyed, so WindowEvents is never left pointing at a dead
    // queue.
    ~WindowEventsTest() override { WindowEvents::SetTarget(nullptr); }

    // Takes events out without dispatching them, so input and window stay untouched. It also
    // empties the queue, which lets each round of a loop count from zero.
    std::vector<Event> Drain()
    {
        std::vector<Event> events;
        Event e;
        while (queue.Pop(e)) events.push_back(e);
        return events;
    }

    Input input;
    GameWindow window;
    // Must stay below input and window: members are built in the order they are declared, and the
    // queue is constructed from both.
    EventQueue queue;
};

EventID TypeOf(const Event& e)
{
    return static_cast<EventID>(e.type);
}

TEST_F(WindowEventsTest, ZeroSizedFramebufferQueuesAOnePixelResize)
{
    // Each axis is raised to at least 1 on its own, so 0 by 500 becomes 1 by 500 and a negative
    // width becomes 1.
    const struct {
        int w, h;
        unsigned ew, eh;
    } cases[] = {{0, 0, 1, 1}, {1920, 1080, 1920, 1080}, {0, 500, 1, 500}, {-4, 7, 1, 7}};
    for (const auto& c : cases) {
        WindowEvents::OnFramebufferSize(c.w, c.h);
        const auto events = Drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(TypeOf(events[0]), EventID::ResizeScreen);
        EXPECT_EQ(events[0].screenRect, (Rect<int, unsigned int>(0, 0, c.ew, c.eh)));
    }
    // Dispatched, the minimised window records 128 x 128.
    WindowEvents::OnFramebufferSize(0, 0);
    queue.ProcessEvents();
    EXPECT_EQ(window.GetWindowWidth(), 128u);
    EXPECT_EQ(window.GetWindowHeight(), 128u);
}

TEST_F(WindowEventsTest, CursorIsNormalisedByTheRecordedWindowSize)
{
    WindowEvents::OnCursorPosition(200, 150);
    auto events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(TypeOf(events[0]), EventID::MousePositionChange);
    EXPECT_EQ(events[0].mousePosition, Vector2T<float>(0.25f, 0.25f));
    // The same pixel now gives 200 / 400 = 0.5, so the size has to be read at each callback and
    // not remembered.
    g_gameWindow.SetWindowSize(400, 300);
    WindowEvents::OnCursorPosition(200, 150);
    events = Drain();
    EXPECT_EQ(events[0].mousePosition, Vector2T<float>(0.5f, 0.5f));
}

TEST_F(WindowEventsTest, DraggingQueuesMovesWhoseDeltasAddUp)
{
    // A button callback carries no position, so the press takes the cursor position from the last
    // move. That is why the cursor is placed before the button goes down.
    WindowEvents::OnCursorPosition(80, 60);     // 0.1, 0.1
    WindowEvents::OnMouseButton(0, kPress);
    WindowEvents::OnCursorPosition(240, 120);   // 0.3, 0.2
    WindowEvents::OnCursorPosition(400, 420);   // 0.5, 0.7
    WindowEvents::OnMouseButton(0, kRelease);
    WindowEvents::OnCursorPosition(800, 600);   // released: position only
    const auto events = Drain();
    std::vector<EventID> types;
    for (const Event& e : events) types.push_back(TypeOf(e));
    // While a button is held, one cursor callback queues the touch move first and the mouse
    // position second. With no button held, only the position is queued.
    EXPECT_EQ(types, (std::vector<EventID>{EventID::MousePositionChange, EventID::TouchDown, EventID::TouchMove,
                                           EventID::MousePositionChange, EventID::TouchMove,
                                           EventID::MousePositionChange, EventID::TouchUp,
                                           EventID::MousePositionChange}));
    const Event& down = events[1];
    EXPECT_EQ(down.touch.touchIndex, 0u);
    EXPECT_EQ(down.touch.positionInRate, Vector2T<float>(0.1f, 0.1f));
    EXPECT_EQ(down.touch.deltaInRate, Vector2T<float>());
    const Event& move1 = events[2];
    const Event& move2 = events[4];
    EXPECT_EQ(move1.touch.positionInRate, Vector2T<float>(0.3f, 0.2f));
    EXPECT_NEAR(move1.touch.deltaInRate.x, 0.2f, 1e-6f);
    EXPECT_NEAR(move1.touch.deltaInRate.y, 0.1f, 1e-6f);
    // Each delta runs from the previous position, not from the press: 0.2 + 0.2 = 0.4 across and
    // 0.1 + 0.5 = 0.6 down. The comparison allows a small error because the fractions are not
    // exact in binary.
    EXPECT_NEAR(move1.touch.deltaInRate.x + move2.touch.deltaInRate.x, 0.4f, 1e-6f);
    EXPECT_NEAR(move1.touch.deltaInRate.y + move2.touch.deltaInRate.y, 0.6f, 1e-6f);
    const Event& up = events[6];
    EXPECT_EQ(up.touch.touchIndex, 0u);
    EXPECT_EQ(up.touch.positionInRate, Vector2T<float>(0.5f, 0.7f));
    // Since the last move: nothing.
    EXPECT_EQ(up.touch.deltaInRate, Vector2T<float>());
}

TEST_F(WindowEventsTest, ReleaseDeltaIsSinceTheLastMove)
{
    WindowEvents::OnMouseButton(1, kPress);       // right, at 0,0
    WindowEvents::OnCursorPosition(400, 300);     // move: 0.5, 0.5
    WindowEvents::OnMouseButton(0, kPress);       // left joins at 0.5, 0.5
    WindowEvents::OnCursorPosition(600, 450);     // both move
    WindowEvents::OnMouseButton(1, kRelease);
    const auto events = Drain();
    std::vector<std::pair<EventID, unsigned>> seen;
    // Position events are left out, since one accompanies each cursor move whatever the buttons
    // do.
    for (const Event& e : events)
        if (TypeOf(e) != EventID::MousePositionChange) seen.push_back({TypeOf(e), e.touch.touchIndex});
    // With both buttons held, the moves come in index order, 0 before 1, although the right button
    // was pressed first. The left one stays held, so only index 1 gets a release.
    EXPECT_EQ(seen, (std::vector<std::pair<EventID, unsigned>>{{EventID::TouchDown, 1},
                                                                {EventID::TouchMove, 1},
                                                                {EventID::TouchDown, 0},
                                                                {EventID::TouchMove, 0},
                                                                {EventID::TouchMove, 1},
                                                                {EventID::TouchUp, 1}}));
    EXPECT_EQ(events.back().touch.deltaInRate, Vector2T<float>());
    EXPECT_EQ(events.back().touch.positionInRate, Vector2T<float>(0.75f, 0.75f));
}

TEST_F(WindowEventsTest, OtherMouseButtonsAndRepeatsProduceNothing)
{
    // Only buttons 0 and 1 act as touches, and only on press and release. The queue is not drained
    // between rows, so a single stray event would also fail the rows after it.
    const struct {
        int button, action;
    } cases[] = {{2, kPress}, {2, kRelease}, {3, kPress}, {7, kRelease}, {-1, kPress}, {0, kRepeat}};
    for (const auto& c : cases) {
        WindowEvents::OnMouseButton(c.button, c.action);
        EXPECT_EQ(queue.Count(), 0) << c.button << "/" << c.action;
    }
}

TEST_F(WindowEventsTest, HeldArrowRepeatsOnTheEditingChannelWithOneKeyDown)
{
    // Matched by position with the list of values below, so both must keep the same order.
    const int arrows[] = {kKeyLeft, kKeyUp, kKeyRight, kKeyDown};
    const Keys values[] = {Keys::Left, Keys::Up, Keys::Right, Keys::Down};
    for (int i = 0; i < 4; ++i) {
        // The press queues a key down and one editing event, each repeat only an editing event,
        // and the release a key up: 2 + 1 + 1 + 1 = 5. The extra bit 0x40 is no known modifier and
        // must be missing from the queued event.
        WindowEvents::OnKey(arrows[i], kPress, kShift | kNumLock | 0x40);
        WindowEvents::OnKey(arrows[i], kRepeat, kShift);
        WindowEvents::OnKey(arrows[i], kRepeat, kShift);
        WindowEvents::OnKey(arrows[i], kRelease, 0);
        const auto events = Drain();
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(TypeOf(events[0]), EventID::KeyDown);
        EXPECT_EQ(events[0].key.key, values[i]);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(TypeOf(events[k]), EventID::TextInput);
            // The flag tells the two kinds of text event apart: here the code is a Keys value,
            // whereas for typed text it is a character.
            EXPECT_TRUE(events[k].textInput.editingKey);
            EXPECT_EQ(events[k].textInput.code, static_cast<unsigned>(values[i]));
        }
        EXPECT_EQ(events[1].textInput.modifiers, kShift | kNumLock);
        EXPECT_EQ(TypeOf(events[4]), EventID::KeyUp);
        EXPECT_FALSE(events[4].key.down);
    }
}

TEST_F(WindowEventsTest, KeysTypeTheControlCharactersOnPressAndRepeat)
{
    // Control with a letter types the letter's place in the alphabet: key code 67 for C gives 67 -
    // 64 = 3. Shift or caps lock does not change that, but adding Alt stops it.
    const struct {
        int key, mods;
        unsigned typed;  // 0: no text event
        Keys value;
    } cases[] = {
        {kKeyBackspace, 0, 8, Keys::Back},
        {kKeyTab, kShift, 9, Keys::Tab},
        {kKeyEnter, 0, 13, Keys::Enter},
        {kKeyKpEnter, 0, 13, Keys::Enter},
        {kKeyEscape, 0, 27, Keys::Escape},
        {kKeyA, kControl, 1, Keys::A},
        {kKeyC, kControl | kShift, 3, Keys::C},
        {kKeyZ, kControl | kCapsLock, 26, Keys::Z},
        {kKeyA, 0, 0, Keys::A},                  // the character comes from the character callback
        {kKeyA, kControl | kAlt, 0, Keys::A},    // AltGr types a character
        {kKeyA, kSuper, 0, Keys::A},
        {kKeyF1, kControl, 0, Keys::F1},
        {kKeyHome, 0, 0, Keys::Home},
    };
    for (const auto& c : cases) {
        for (int action : {kPress, kRepeat}) {
            WindowEvents::OnKey(c.key, action, c.mods);
            const auto events = Drain();
            // Index at which the text event is expected: 1 after a press, behind the key down, and
            // 0 after a repeat, which queues no second key down.
            size_t at = 0;
            if (action == kPress) {
                ASSERT_GE(events.size(), 1u);
                EXPECT_EQ(TypeOf(events[0]), EventID::KeyDown);
                EXPECT_EQ(events[0].key.key, c.value);
                at = 1;
            }
            if (c.typed == 0) {
                EXPECT_EQ(events.size(), at) << c.key << "/" << c.mods;
                // Goes on to the repeat rather than to the next row, so the release is still
                // checked for keys that type nothing.
                continue;
            }
            ASSERT_EQ(events.size(), at + 1) << c.key << "/" << c.mods;
            EXPECT_EQ(TypeOf(events[at]), EventID::TextInput);
            EXPECT_FALSE(events[at].textInput.editingKey);
            EXPECT_EQ(events[at].textInput.code, c.typed);
            EXPECT_EQ(events[at].textInput.modifiers, c.mods & 0x3F);
        }
        WindowEvents::OnKey(c.key, kRelease, c.mods);
        const auto events = Drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(TypeOf(events[0]), EventID::KeyUp);
    }
}

TEST_F(WindowEventsTest, KeysWithoutValueProduceNothing)
{
    // Control is held so that a control character would show up if one were typed. The apostrophe
    // key gives no key event, but its character still arrives through OnCharacter, as the next
    // test shows.
    for (int key : {kKeyApostrophe, kKeyMenu, kKeyUnknown, 96, 161, 162, 314, 343, 347}) {
        for (int action : {kPress, kRepeat, kRelease}) WindowEvents::OnKey(key, action, kControl);
        EXPECT_EQ(queue.Count(), 0) << key;
    }
}

TEST_F(WindowEventsTest, CharactersAreTypedWithTheirModifiers)
{
    // Control alone suppresses a character, while Alt, or Control with Alt, lets it through.
    // 0x1F600 does not fit in 16 bits and must still arrive as one event with its full code.
    const struct {
        unsigned codePoint;
        int mods;
        bool typed;
    } cases[] = {
        {'a', 0, true},          {'A', kShift, true},      {'%', kShift, true},  {'\'', 0, true},
        {'(', kShift, true},     {0x4E2D, 0, true},        {0x1F600, 0, true},   {0xE9, kAlt | kControl, true},
        {'a', kControl, false},  {'s', kControl | kShift, false},             {'x', kAlt, true},
    };
    for (const auto& c : cases) {
        // Num lock is added to every row to show that a lock neither blocks a character nor gets
        // lost from the event.
        WindowEvents::OnCharacter(c.codePoint, c.mods | kNumLock);
        const auto events = Drain();
        if (!c.typed) {
            EXPECT_TRUE(events.empty()) << c.codePoint;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.codePoint;
        EXPECT_EQ(TypeOf(events[0]), EventID::TextInput);
        EXPECT_FALSE(events[0].textInput.editingKey);
        EXPECT_EQ(events[0].textInput.code, c.codePoint);
        EXPECT_EQ(events[0].textInput.modifiers, c.mods | kNumLock);
    }
}

TEST_F(WindowEventsTest, TypingReachesTheKeyboardOnItsTwoChannels)
{
    std::u32string typed;
    std::vector<Keys> edits;
    input.GetKeyboard().GetTextListeners().Add([&](unsigned c) { typed += static_cast<char32_t>(c); });
    input.GetKeyboard().GetEditingKeyListeners().Add([&](Keys k) { edits.push_back(k); });
    // "it's (50%)", a backspace, Ctrl+A, then two lefts.
    for (char32_t c : std::u32string(U"it's (50%)")) WindowEvents::OnCharacter(c, 0);
    WindowEvents::OnKey(kKeyBackspace, kPress, 0);
    WindowEvents::OnKey(kKeyBackspace, kRelease, 0);
    WindowEvents::OnKey(341, kPress, kControl);  // left control
    // The control character comes from this key press, and the 'a' that follows with Control held
    // is dropped. Typing both would put a stray letter after \x01.
    WindowEvents::OnKey(kKeyA, kPress, kControl);
    WindowEvents::OnCharacter('a', kControl);
    WindowEvents::OnKey(kKeyA, kRelease, kControl);
    WindowEvents::OnKey(kKeyLeft, kPress, 0);
    WindowEvents::OnKey(kKeyLeft, kRepeat, 0);
    // Nothing has reached the keyboard until now; the listeners run during this call, in the order
    // the events were queued.
    queue.ProcessEvents();
    EXPECT_EQ(typed, std::u32string(U"it's (50%)\b\x01"));
    EXPECT_EQ(edits, (std::vector<Keys>{Keys::Left, Keys::Left}));
    EXPECT_TRUE(input.GetKeyboard().IsKeyPressed(Keys::LeftControl));
    EXPECT_TRUE(input.GetKeyboard().IsKeyPressed(Keys::Left));
    // A, pressed and released within the tick, is held until the tick ends.
    EXPECT_TRUE(input.GetKeyboard().IsKeyPressed(Keys::A));
    // Ends the tick, and only then does the release of A take effect.
    input.Update();
    EXPECT_FALSE(input.GetKeyboard().IsKeyPressed(Keys::A));
}

TEST_F(WindowEventsTest, ScrollIsQueuedAsGiven)
{
    // Scroll amounts are not divided by the window size as cursor positions are; both axes keep
    // their sign and value.
    WindowEvents::OnScroll(-1.5, 3.0);
    const auto events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(TypeOf(events[0]), EventID::ScrollChanged);
    EXPECT_EQ(events[0].scroll.x, -1.5);
    EXPECT_EQ(events[0].scroll.y, 3.0);
}

TEST_F(WindowEventsTest, WithoutATargetNothingIsQueued)
{
    // Replaces the target the fixture set. Its queue still exists, so the count of 0 shows that no
    // callback kept writing to the former target.
    WindowEvents::SetTarget(nullptr);
    WindowEvents::OnScroll(1, 1);
    WindowEvents::OnKey(kKeyA, kPress, 0);
    WindowEvents::OnMouseButton(0, kPress);
    WindowEvents::OnCursorPosition(5, 5);
    WindowEvents::OnFramebufferSize(5, 5);
    WindowEvents::OnCharacter('a', 0);
    EXPECT_EQ(queue.Count(), 0);
}

} // namespace
