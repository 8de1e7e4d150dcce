/*
 * Checks the mouse's four flag bytes, its position and its scroll listeners. The pressed byte
 * lasts until a button is let go, while instant down, instant up and double click are marks for
 * one tick that Update wipes. A table of member pointers runs the same checks on every button.
 * SetScroll calls the listeners at once, with no Update needed.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "input/kvmouse.h"

using namespace Kelvane;

namespace {

// One row per button, with the accessors that belong to it. Only setPressed takes a bool: the
// other setters can just raise a mark, which Update takes away again. The bit is the same in all
// four flag bytes.
struct Button {
    const char* name;
    bool (Mouse::*pressed)() const;
    void (Mouse::*setPressed)(bool);
    bool (Mouse::*instantDown)() const;
    void (Mouse::*setInstantDown)();
    bool (Mouse::*instantUp)() const;
    void (Mouse::*setInstantUp)();
    bool (Mouse::*doubleClick)() const;
    void (Mouse::*setDoubleClick)();
    unsigned char bit;
};

const Button kButtons[] = {
    {"left", &Mouse::IsLeftButtonPressed, &Mouse::SetLeftButton, &Mouse::IsLeftButtonInstantDown,
     &Mouse::SetLeftButtonInstantDown, &Mouse::IsLeftButtonInstantUp, &Mouse::SetLeftButtonInstantUp,
     &Mouse::IsLeftButtonDoubleClick, &Mouse::SetLeftButtonDoubleClick, 1},
    {"right", &Mouse::IsRightButtonPressed, &Mouse::SetRightButton, &Mouse::IsRightButtonInstantDown,
     &Mouse::SetRightButtonInstantDown, &Mouse::IsRightButtonInstantUp, &Mouse::SetRightButtonInstantUp,
     &Mouse::IsRightButtonDoubleClick, &Mouse::SetRightButtonDoubleClick, 2},
    {"middle", &Mouse::IsMiddleButtonPressed, &Mouse::SetMiddleButton, &Mouse::IsMiddleButtonInstantDown,
     &Mouse::SetMiddleButtonInstantDown, &Mouse::IsMiddleButtonInstantUp, &Mouse::SetMiddleButtonInstantUp,
     &Mouse::IsMiddleButtonDoubleClick, &Mouse::SetMiddleButtonDoubleClick, 4},
};

TEST(Mouse, EachButtonHasItsOwnBitInEachFlagByte)
{
    for (const Button& b : kButtons) {
        // A new Mouse for each button, so bits left by the previous one cannot hide a mistake.
        Mouse mouse;
        (mouse.*b.setPressed)(true);
        EXPECT_TRUE((mouse.*b.pressed)()) << b.name;
        // Compares the whole byte and not just one bit, so a setter that also touched another
        // button would fail here.
        EXPECT_EQ(mouse.GetPressedFlags(), b.bit) << b.name;
        (mouse.*b.setInstantDown)();
        EXPECT_EQ(mouse.GetInstantDownFlags(), b.bit) << b.name;
        (mouse.*b.setInstantUp)();
        EXPECT_EQ(mouse.GetInstantUpFlags(), b.bit) << b.name;
        (mouse.*b.setDoubleClick)();
        EXPECT_EQ(mouse.GetDoubleClickFlags(), b.bit) << b.name;
        EXPECT_TRUE((mouse.*b.instantDown)() && (mouse.*b.instantUp)() && (mouse.*b.doubleClick)()) << b.name;
        for (const Button& other : kButtons) {
            // Rows are told apart by their address in the table.
            if (&other == &b) continue;
            EXPECT_FALSE((mouse.*other.pressed)()) << b.name << " / " << other.name;
            EXPECT_FALSE((mouse.*other.instantDown)()) << b.name << " / " << other.name;
            EXPECT_FALSE((mouse.*other.instantUp)()) << b.name << " / " << other.name;
            EXPECT_FALSE((mouse.*other.doubleClick)()) << b.name << " / " << other.name;
        }
        (mouse.*b.setPressed)(false);
        EXPECT_FALSE((mouse.*b.pressed)()) << b.name;
        EXPECT_EQ(mouse.GetPressedFlags(), 0) << b.name;
    }
}

TEST(Mouse, UpdateClearsTheTickFlagsOnly)
{
    Mouse mouse;
    for (const Button& b : kButtons) {
        (mouse.*b.setPressed)(true);
        (mouse.*b.setInstantDown)();
        (mouse.*b.setInstantUp)();
        (mouse.*b.setDoubleClick)();
    }
    mouse.SetNormalizedPosition(Vector2T<float>(0.25f, 0.5f));
    mouse.Update();
    // 1 + 2 + 4: all three buttons are still held after the tick.
    EXPECT_EQ(mouse.GetPressedFlags(), 7);
    EXPECT_EQ(mouse.GetInstantDownFlags(), 0);
    EXPECT_EQ(mouse.GetInstantUpFlags(), 0);
    EXPECT_EQ(mouse.GetDoubleClickFlags(), 0);
    EXPECT_EQ(mouse.GetNormalizedPosition(), Vector2T<float>(0.25f, 0.5f));
}

TEST(Mouse, PositionScalesToASize)
{
    Mouse mouse;
    // The position is multiplied by the size: 0.5 * 800 = 400 and 0.25 * 600 = 150. Positions
    // outside 0 to 1 are not clamped, so -0.5 * 100 gives -50; as the size is unsigned, the
    // product has to be formed in float. An empty size gives 0 without any division.
    const struct {
        Vector2T<float> normalized;
        Size<unsigned int> size;
        Vector2T<float> expected;
    } cases[] = {
        {{0.5f, 0.25f}, {800, 600}, {400.0f, 150.0f}},
        {{0.0f, 0.0f}, {800, 600}, {0.0f, 0.0f}},
        {{1.0f, 1.0f}, {1280, 720}, {1280.0f, 720.0f}},
        {{0.5f, 0.5f}, {0, 0}, {0.0f, 0.0f}},
        {{-0.5f, 1.5f}, {100, 100}, {-50.0f, 150.0f}},
    };
    for (const auto& c : cases) {
        mouse.SetNormalizedPosition(c.normalized);
        EXPECT_EQ(mouse.GetPosition(c.size), c.expected);
    }
}

TEST(Mouse, ScrollListenersGetTheOffsetsInOrder)
{
    Mouse mouse;
    std::vector<std::pair<int, std::pair<double, double>>> calls;
    // The leading number tells which listener ran, so the list records the order of the calls as
    // well as the offsets.
    mouse.GetScrollListener().Add([&](double x, double y) { calls.push_back({1, {x, y}}); });
    const EntityID second = mouse.GetScrollListener().Add([&](double x, double y) { calls.push_back({2, {x, y}}); });
    mouse.SetScroll(0.0, -1.5);
    mouse.GetScrollListener().Remove(second);
    mouse.SetScroll(2.0, 3.0);
    // The first scroll reaches both listeners in the order they were added; the second comes after
    // the removal and reaches only the first.
    const std::vector<std::pair<int, std::pair<double, double>>> expected = {
        {1, {0.0, -1.5}}, {2, {0.0, -1.5}}, {1, {2.0, 3.0}}};
    EXPECT_EQ(calls, expected);

    mouse.ClearAllListeners();
    mouse.SetScroll(1.0, 1.0);
    // Still three calls, so the scroll after the clear reached nobody.
    EXPECT_EQ(calls.size(), expected.size());
    // Removing an unknown script listener is harmless.
    mouse.RemoveScriptScrollListener(EntityID(3, 3));
}

// A stand-in script callback: only whether the list still holds it matters here.
std::shared_ptr<LuaCallback> TrackedScrollCallback(int& releases)
{
    // A shared_ptr runs its deleter even for a null pointer, so releases goes up when the last
    // owner lets go.
    return std::shared_ptr<LuaCallback>(nullptr, [&releases](LuaCallback*) { ++releases; });
}

TEST(Mouse, ScriptScrollListenersAreHeldUntilRemovedOrCleared)
{
    Mouse mouse;
    int removed = 0, cleared = 0;
    const EntityID id = mouse.AddScriptScrollListener(TrackedScrollCallback(removed));
    mouse.AddScriptScrollListener(TrackedScrollCallback(cleared));
    EXPECT_TRUE(id.IsValid());
    // The temporary pointers are gone by now, so only the listener list can be keeping the
    // callbacks alive.
    EXPECT_EQ(removed + cleared, 0);
    mouse.RemoveScriptScrollListener(id);
    // Released at the next flush, which firing does.
    mouse.SetScroll(1, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(cleared, 0);
    mouse.ClearAllListeners();
    // No scroll is needed here: the clear releases at once, whereas a single removal waits for the
    // next firing.
    EXPECT_EQ(cleared, 1);
}

} // namespace
