// The older native controls: the control tree and its events, the canvas that follows the window,
// push and check buttons and the two-circle joystick on the engine's touch panel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "uitestsupport.h"

using namespace Kelvane;

namespace {

// A parent that records its children's events.
class Recorder : public UIControl {
public:
    // The recorder sits at (0, 0), so its children's local positions are also canvas positions.
    // Its empty size does not keep touches from reaching them.
    Recorder() : UIControl(50, Rect<int, unsigned int>(0, 0, 0, 0)) {}
    // Packs sender and event into one number: event 2 from child 7 becomes 702. This stays
    // readable while event numbers are below 100.
    void OnChildEvent(int event, unsigned int child) override { events.push_back(int(child) * 100 + event); }
    std::vector<int> events;
};

class LegacyControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        UITest::ClientThread();
        GameWindowResolution resolution(1.0f);
        // A fixed size keeps this canvas independent of the real window; Apply divides by the same
        // 200 and 100.
        resolution.Fix(200, 100);
        canvas = std::make_shared<TCanvas>(resolution);
        recorder = std::make_shared<Recorder>();
        canvas->AddChild(recorder);
    }
    // The input is global and outlives each test, so it is updated once more before the next one
    // begins.
    void TearDown() override { g_input.Update(); }
    // A touch in the canvas's pixels (200 x 100).
    void Apply(TouchState state, float x, float y)
    {
        // The input takes positions as fractions of the window: (55, 15) becomes (0.275, 0.15).
        // The touch id is 0 throughout, so a test plays a single finger.
        g_input.AddEvent(0, state, Vector2T<float>(x / 200.0f, y / 100.0f), true, true);
        if (state == TouchState::Up) g_input.Update();
    }

    std::shared_ptr<TCanvas> canvas;
    std::shared_ptr<Recorder> recorder;
};

} // namespace

TEST_F(LegacyControls, APushAndACheckButtonSendTheirEvents)
{
    auto push = std::make_shared<UITButton>(7, Rect<int, unsigned int>(10, 10, 20, 20), Keys::None);
    auto check = std::make_shared<UITButton>(8, Rect<int, unsigned int>(50, 10, 20, 20), Keys::A);
    check->SetStyle(UITButton::CheckButton);
    recorder->AddChild(push);
    recorder->AddChild(check);
    EXPECT_TRUE(push->IsListening());
    Apply(TouchState::Down, 15, 15);
    EXPECT_TRUE(push->IsPressed());
    Apply(TouchState::Up, 15, 15);
    // Event 0 comes at the press, 2 and 3 at the release, with no move in between.
    EXPECT_EQ(recorder->events, (std::vector<int>{700, 702, 703}));
    recorder->events.clear();
    Apply(TouchState::Down, 55, 15);
    Apply(TouchState::Pressing, 56, 15);
    Apply(TouchState::Up, 56, 15);
    // Every enabled, visible button hears a move; the check button toggles at the release.
    EXPECT_EQ(recorder->events, (std::vector<int>{800, 701, 801, 804, 805, 802, 803}));
    EXPECT_TRUE(check->IsChecked());
    EXPECT_EQ(check->GetHotKey(), Keys::A);

    recorder->events.clear();
    Apply(TouchState::Down, 15, 15);
    // Disabled while held: the release clears the pressed state but sends nothing to the parent,
    // so 700 stays alone.
    push->SetEnabled(false);
    Apply(TouchState::Up, 15, 15);
    EXPECT_FALSE(push->IsPressed()) << "a held touch still ends the pressed state";
    EXPECT_EQ(recorder->events, (std::vector<int>{700}));
    Apply(TouchState::Down, 15, 15);
    EXPECT_FALSE(push->IsPressed()) << "disabled: ignored";
    Apply(TouchState::Up, 15, 15);
}

TEST_F(LegacyControls, ButtonsLeaveTheTouchPanelWithThemAndCopiesListenForThemselves)
{
    // A removed listener may still be counted until a flush, so leftovers of earlier tests are
    // dropped before the count is taken.
    g_input.GetTouchDownListeners().Flush();
    const unsigned before = g_input.GetTouchDownListeners().Count();
    {
        // Both buttons live in this inner block, so their destructors have run before the final
        // count.
        UITButton button(1, Rect<int, unsigned int>(0, 0, 10, 10), Keys::None);
        EXPECT_EQ(g_input.GetTouchDownListeners().Count(), before + 1);
        // The copy must register itself; sharing the original's entry would leave the count at one
        // more instead of two.
        UITButton copy(button);
        EXPECT_TRUE(copy.IsListening());
        EXPECT_EQ(g_input.GetTouchDownListeners().Count(), before + 2);
    }
    g_input.GetTouchDownListeners().Flush();
    EXPECT_EQ(g_input.GetTouchDownListeners().Count(), before) << "nothing is left behind to call a freed button";
    // This touch lies where the freed buttons were, so an entry left behind would be called here.
    Apply(TouchState::Down, 5, 5);
    Apply(TouchState::Up, 5, 5);
}

TEST_F(LegacyControls, AJoystickHoldsItsStickWithinTheRadius)
{
    auto stick = std::make_shared<UITJoystick>(3, Point<int>(100, 50), 50, 30);
    recorder->AddChild(stick);
    // The centre (100, 50) less the outer radius 50 gives the corner (50, 0), and twice the radius
    // gives the size.
    EXPECT_EQ(stick->GetBoundInCanvas(), (Rect<int, unsigned int>(50, 0, 100, 100)));
    Apply(TouchState::Down, 100, 50);
    // The touch is 60 pixels right of the centre, but the stick may go only 30, so it stops at x
    // 130 and the rate is 30 / 30 = 1.
    Apply(TouchState::Pressing, 160, 50);
    EXPECT_EQ(stick->GetStick(), Point<int>(130, 50));
    EXPECT_EQ(stick->GetControlledDistance(), 30u);
    EXPECT_NEAR(stick->GetControlledAngle(), 3.14159265f, 1e-5) << "from the stick back to the centre";
    EXPECT_FLOAT_EQ(stick->GetControlledDistanceRate(), 1.0f);
    bool up, down, left, right;
    // The four flags start without a value, so the call has to set each of them. They tell where
    // the stick was pushed, which is opposite to the angle above.
    stick->GetControlledFourDirection(up, down, left, right);
    EXPECT_TRUE(right && !left && !up && !down);
    Apply(TouchState::Up, 160, 50);
    EXPECT_EQ(stick->GetStick(), Point<int>(100, 50));
    EXPECT_EQ(stick->GetControlledDistance(), 0u);

    auto floating = std::make_shared<UITJoystick>(4, Rect<int, unsigned int>(0, 0, 100, 100), 40, 20, TextureLocation(),
                                                  TextureLocation());
    canvas->AddChild(floating);
    // Built from a rectangle, this joystick starts with its centre in the middle of it.
    EXPECT_EQ(floating->GetCenter(), Point<int>(50, 50));
    Apply(TouchState::Down, 30, 70);
    EXPECT_EQ(floating->GetCenter(), Point<int>(30, 70)) << "a floating centre moves to the touch";
    Apply(TouchState::Up, 30, 70);
    // A new bound replaces the centre that the touch had set: 10 + 40 / 2 = 30 and 0 + 40 / 2 =
    // 20.
    floating->SetLocalBound(Rect<int, unsigned int>(10, 0, 40, 40));
    EXPECT_EQ(floating->GetCenter(), Point<int>(30, 20));
}

TEST_F(LegacyControls, TheCanvasFollowsTheWindowAndControlsAnswerTheirPlaces)
{
    GameWindowResolution half(0.5f);
    TCanvas scaled(half);
    const unsigned width = g_gameWindow.GetWindowWidth();
    const unsigned height = g_gameWindow.GetWindowHeight();
    // This resolution is not fixed, so Update takes it from the window's current size; the cast
    // drops any fraction, as for an odd width.
    scaled.Update();
    EXPECT_EQ(scaled.GetResolution().width, static_cast<unsigned>(width * 0.5f));
    EXPECT_EQ(scaled.GetResolution().height, static_cast<unsigned>(height * 0.5f));

    auto parent = std::make_shared<UIControl>(9, Rect<int, unsigned int>(5, 6, 50, 50));
    auto child = std::make_shared<UIControl>(10, Rect<int, unsigned int>(1, 2, 3, 4));
    // The child joins before its parent is on a canvas, so the later AddChild has to hand the
    // canvas down to it.
    parent->AddChild(child);
    canvas->AddChild(parent);
    EXPECT_EQ(child->GetPositionInCanvas(), Point<int>(6, 8));
    EXPECT_EQ(child->GetResolution().width, 200u) << "the canvas reaches the whole subtree";
    EXPECT_EQ(parent->TryGetChildByID(10), child.get());
    EXPECT_EQ(parent->TryGetChildByID(11), nullptr);
    // Half the size is subtracted in whole numbers: 20 - 3 / 2 = 19 and 20 - 4 / 2 = 18.
    child->SetLocalCenterPosition(20, 20);
    EXPECT_EQ(child->GetLocalBound(), (Rect<int, unsigned int>(19, 18, 3, 4)));
    std::weak_ptr<UIControl> weakParent = parent;
    // The parent is held by the canvas and by the local pointer, so both must go before it can be
    // freed. The child's link to its parent must not keep it alive.
    canvas.reset();
    recorder.reset();
    parent.reset();
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(child->GetParent(), nullptr) << "a freed parent leaves no link";
}
