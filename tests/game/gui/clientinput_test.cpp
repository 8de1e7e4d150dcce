#include <gtest/gtest.h>

#include "input/kvkeyboard.h"
#include "input/kvmouse.h"
#include "gui/clientinput.h"

using Kelvane::Keys;

namespace {

constexpr int kW = 87;
constexpr int kEscape = 27;

struct Input {
    Kelvane::Keyboard keyboard;
    ClientInput input;
    Input() { input.enabled = true; }
    void Tick()
    {
        input.SampleKeys(keyboard);
        input.EndTick();
    }
    void Hold(int key) { keyboard.KeyDown(static_cast<Keys>(key)); }
    void Release(int key) { keyboard.KeyUp(static_cast<Keys>(key)); }
};

} // namespace

TEST(ClientInput, AKeyIsDownWhileHeldAndWentDownOnlyInItsFirstTick)
{
    Input in;
    in.Hold(kW);
    in.Tick();
    EXPECT_TRUE(in.input.IsDown(kW));
    EXPECT_TRUE(in.input.WentDown(kW));
    in.Tick();
    EXPECT_TRUE(in.input.IsDown(kW));
    EXPECT_FALSE(in.input.WentDown(kW));
    in.Release(kW);
    in.Tick();
    EXPECT_FALSE(in.input.IsDown(kW));
    // Keys the game does not read are never sampled.
    in.Hold(75); // K
    in.Tick();
    EXPECT_FALSE(in.input.IsDown(75));
}

// A slow frame may take a key's press and release together before the tick samples: the tap
// still goes down for one tick, and a key released and pressed again between two samples goes
// down again.
TEST(ClientInput, ATapBetweenTwoSamplesGoesDownForOneTick)
{
    Input in;
    in.Hold(kEscape);
    in.Release(kEscape);
    in.Tick();
    EXPECT_TRUE(in.input.IsDown(kEscape));
    EXPECT_TRUE(in.input.WentDown(kEscape));
    in.Tick();
    EXPECT_FALSE(in.input.IsDown(kEscape));
    EXPECT_FALSE(in.input.WentDown(kEscape));

    in.Hold(kW);
    in.Tick();
    EXPECT_TRUE(in.input.WentDown(kW));
    in.Release(kW);
    in.Hold(kW);
    in.Tick();
    EXPECT_TRUE(in.input.IsDown(kW));
    EXPECT_TRUE(in.input.WentDown(kW));
}

TEST(ClientInput, DisabledOrBlockedInputReadsKeysAsUp)
{
    Input in;
    in.Hold(kW);
    in.Hold(51); // 3
    in.Hold(112); // F1
    in.Hold(kEscape);
    in.input.blocked = true;
    in.Tick();
    EXPECT_FALSE(in.input.IsDown(kW));
    EXPECT_FALSE(in.input.WentDown(112));
    EXPECT_EQ(in.input.selectedDigit, -1);
    // Escape still leaves the text box that blocks the keys.
    EXPECT_TRUE(in.input.WentDown(kEscape));
    in.Release(112);
    in.Release(kEscape);
    in.input.blocked = false;
    in.input.enabled = false;
    in.input.SampleKeys(in.keyboard);
    EXPECT_FALSE(in.input.IsDown(kW));
    EXPECT_FALSE(in.input.WentDown(kW));
    EXPECT_EQ(in.input.selectedDigit, -1);
    // Enabled again, the held key goes down now.
    in.input.enabled = true;
    in.input.SampleKeys(in.keyboard);
    EXPECT_TRUE(in.input.WentDown(kW));
}

TEST(ClientInput, TheLowestHeldDigitIsSelectedForOneTick)
{
    Input in;
    in.Hold(48 + 7);
    in.Hold(96 + 3); // numeric pad 3
    in.input.SampleKeys(in.keyboard);
    EXPECT_EQ(in.input.selectedDigit, 3);
    in.input.EndTick();
    EXPECT_EQ(in.input.selectedDigit, -1);
}

TEST(ClientInput, AHeldWaitKeyHoldsAllSamplingUntilItIsReleased)
{
    Input in;
    in.Hold(kEscape);
    in.Tick();
    ASSERT_TRUE(in.input.WentDown(kEscape));
    in.input.requestedWaitKey = kEscape;
    // The request takes effect at the end of the tick.
    in.input.SampleKeys(in.keyboard);
    in.input.EndTick();
    EXPECT_EQ(in.input.waitKey, kEscape);

    in.Hold(kW);
    for (int i = 0; i < 3; ++i) {
        in.input.SampleKeys(in.keyboard);
        EXPECT_FALSE(in.input.WentDown(kW));
        EXPECT_FALSE(in.input.WentDown(kEscape)) << "a key went down again while the wait lasted";
        EXPECT_FALSE(in.input.IsDown(kW));
        in.input.EndTick();
    }
    in.Release(kEscape);
    in.input.SampleKeys(in.keyboard);
    EXPECT_EQ(in.input.waitKey, 0);
    EXPECT_TRUE(in.input.WentDown(kW));
    EXPECT_FALSE(in.input.IsDown(kEscape));
}

TEST(ClientInput, TheMouseIsSampledIntoTheViewAndClearedAtTheEndOfTheTick)
{
    Kelvane::Mouse mouse;
    mouse.SetLeftButton(true);
    mouse.SetRightButtonInstantDown();
    mouse.SetNormalizedPosition(Kelvane::Vector2T<float>(0.5f, 0.999f));
    ClientInput input;
    input.SampleMouse(mouse, 1080, 540);
    EXPECT_EQ(input.mouseHeld, Kelvane::Mouse::Left);
    EXPECT_EQ(input.mouseWentDown, Kelvane::Mouse::Right);
    EXPECT_EQ(input.mouseX, 540);
    EXPECT_EQ(input.mouseY, 539);
    input.EndTick();
    EXPECT_EQ(input.mouseHeld, 0);
    EXPECT_EQ(input.mouseWentDown, 0);
}
