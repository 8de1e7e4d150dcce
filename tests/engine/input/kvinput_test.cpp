/*
 * Checks the object that joins touch panel, mouse, keyboard and joystick: one Update ends the tick
 * for touches and mouse alike, and ClearAllListeners reaches keyboard and mouse but neither the
 * held keys nor the touch listeners. The first two cases build their own Input, while the last
 * reads the shared g_input and therefore needs a process in which nothing has filled it.
 */
#include <gtest/gtest.h>

#include "input/kvinput.h"
#include "support/kvfreshprocess.h"

using namespace Kelvane;

namespace {

TEST(Input, UpdateEndsTheTickOfTheTouchPanelAndTheMouse)
{
    Input input;
    input.ApplyTouch(TouchLocation(1, TouchState::Down, Vector2T<float>(0.5f, 0.5f)));
    // Touch 3 goes down and up within one tick, so Update drops it; touch 1 has no up and moves
    // from Down to Pressing, which leaves a count of 1.
    input.ApplyTouch(TouchLocation(3, TouchState::Down, Vector2T<float>(0.5f, 0.5f)));
    input.ApplyTouch(TouchLocation(3, TouchState::Up, Vector2T<float>(0.5f, 0.5f)));
    input.GetMouse().SetLeftButtonInstantDown();
    input.GetMouse().SetLeftButton(true);
    input.Update();
    ASSERT_EQ(input.GetAllTouches().Count(), 1);
    EXPECT_EQ(static_cast<TouchState>(input.GetAllTouches()[0].GetState()), TouchState::Pressing);
    EXPECT_FALSE(input.GetMouse().IsLeftButtonInstantDown());
    EXPECT_TRUE(input.GetMouse().IsLeftButtonPressed());
    // GetTouchPanel hands out the Input itself seen as a TouchPanel, so touches applied through
    // either name reach the same state.
    EXPECT_EQ(&input.GetTouchPanel(), static_cast<TouchPanel*>(&input));
}

TEST(Input, ClearingListenersKeepsThePressedSetAndTheTouchListeners)
{
    Input input;
    Keyboard& keyboard = input.GetKeyboard();
    int down = 0, touch = 0, scroll = 0;
    keyboard.GetPressDownTrigger(Keys::LeftShift).listeners->AddNativeListener([&] { ++down; });
    input.GetTouchDownListeners().Add([&](const TouchLocation&, bool&) { ++touch; });
    input.GetMouse().GetScrollListener().Add([&](double, double) { ++scroll; });
    keyboard.KeyDown(Keys::LeftShift);
    ASSERT_EQ(down, 1);

    input.ClearAllListeners();
    EXPECT_TRUE(keyboard.IsKeyPressed(Keys::LeftShift));
    // LeftShift is still held after the clear, so the KeyDown that follows is ignored and the new
    // listener has to wait for a KeyUp first.
    keyboard.GetPressDownTrigger(Keys::LeftShift).listeners->AddNativeListener([&] { ++down; });
    keyboard.KeyDown(Keys::LeftShift);
    EXPECT_EQ(down, 1);
    keyboard.KeyUp(Keys::LeftShift);
    keyboard.KeyDown(Keys::LeftShift);
    EXPECT_EQ(down, 2);

    input.GetMouse().SetScroll(1, 1);
    EXPECT_EQ(scroll, 0);
    input.ApplyTouch(TouchLocation(3, TouchState::Down, Vector2T<float>()));
    EXPECT_EQ(touch, 1);
}

TEST(Input, TheGlobalStartsEmpty)
{
    // The other cases of this program fill the global.
    if (KvTest::RanAloneInAFreshProcess()) return;
    EXPECT_EQ(g_input.GetAllTouches().Count(), 0);
    EXPECT_EQ(g_input.GetMouse().GetPressedFlags(), 0);
    EXPECT_EQ(g_input.GetMouse().GetNormalizedPosition(), Vector2T<float>());
    for (int k = 0; k < 256; ++k) EXPECT_FALSE(g_input.GetKeyboard().IsKeyPressed(static_cast<Keys>(k)));
    EXPECT_EQ(g_input.GetJoystick().GetDeviceCount(), 0);
    EXPECT_EQ(g_input.GetNextTouchID(), 3u);
}

} // namespace
