// The controls' own behaviour, without drawing: the button's state and cross-fade, the switch's
// knob, the slider's snapping and geometry, the scroll view's glide and spring-back, the
// joystick's readings, the text's layout and listeners, and the handles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/kvtestutil.h"
#include "uitestsupport.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

// One touch serves all the tests that need one. Its own position stays at (0, 0); the handlers get
// the place that matters as a separate argument.
const TouchLocation kTouch(1, TouchState::Down, Vector2T<float>(0, 0));
constexpr float kDt = 1.0f / 60.0f; // the delta time of a thread without a client

// Runs the given number of updates and then empties the static queue of pending events, so that
// nothing queued here reaches a later step or another test.
void Updates(Node& node, int count)
{
    for (int i = 0; i < count; ++i) node.Update(Vector2T<float>(0, 0));
    Node::ClearPendingEvents();
}

} // namespace

// ---- button -----------------------------------------------------------------------------------

TEST(UIButton, StatesFallBackToTheTargetSprite)
{
    // The texture pool is global. Whatever is registered here has to be cleared at the end, or the
    // names would still be there for later tests.
    g_uiTexturePool.Register("t", TextureLocation(1, false, 1));
    g_uiTexturePool.Register("h", TextureLocation(2, false, 1));
    g_uiTexturePool.Register("p", TextureLocation(3, false, 1));
    g_uiTexturePool.Register("s", TextureLocation(4, false, 1));
    Button button;
    button.GetTargetSprite().SetTextureName("t");
    // With only the target sprite named, each of these states must return that very object, which
    // is why addresses are compared and not contents.
    for (auto state : {Button::Target, Button::Highlighted, Button::Pressed, Button::Selected})
        EXPECT_EQ(&button.GetSprite(state), &button.GetTargetSprite());
    button.GetHighlightedSprite().SetTextureName("h");
    EXPECT_EQ(&button.GetSprite(Button::Pressed), &button.GetHighlightedSprite()) << "pressed falls back to highlighted";
    button.GetPressedSprite().SetTextureName("p");
    button.GetSelectedSprite().SetTextureName("s");
    EXPECT_EQ(&button.GetSprite(Button::Pressed), &button.GetPressedSprite());
    EXPECT_EQ(&button.GetSprite(Button::Selected), &button.GetSelectedSprite());
    // A value outside the enumeration gets the target sprite too, instead of leading to a lookup
    // out of range.
    EXPECT_EQ(&button.GetSprite(static_cast<Button::SpriteState>(9)), &button.GetTargetSprite());
    // Highlighted, pressed and selected all have textures by now, yet disabled passes them by and
    // falls straight back to the target.
    EXPECT_EQ(&button.GetSprite(Button::Disabled), &button.GetTargetSprite());
    // The name is the target's own, so the choice depends on whether the disabled sprite has a
    // texture, not on whether it looks different.
    button.GetDisabledSprite().SetTextureName("t");
    EXPECT_EQ(&button.GetSprite(Button::Disabled), &button.GetDisabledSprite());
    g_uiTexturePool.Clear();
}

// A button that is not touchable is disabled: that state wins over the pointer, a touch and the
// selection, and fades in and out as the others do.
TEST(UIButton, ANonTouchableButtonShowsItsDisabledState)
{
    auto button = std::make_shared<Button>();
    // Selection, touch and pointer are all set together, so each of them would have a claim on the
    // state if the button were touchable.
    button->SetSelected(true);
    button->SetTouchId(1);
    button->SetTouchable(false);
    button->SetCurrentPcMousePointedOn();
    Updates(*button, 1);
    EXPECT_EQ(button->GetCurrentState(), Button::Disabled);
    EXPECT_EQ(button->GetFadeProgress(), 1u) << "from the target look, over the fade time";
    // One update and fifteen more make the sixteen of a whole fade, after which the state faded
    // from is the current one.
    Updates(*button, 15);
    EXPECT_EQ(button->GetStateFadedFrom(), Button::Disabled);
    // With the touch released and the pointer's mark used up by the earlier update, the selection
    // is what remains. The new fade starts from the disabled look.
    button->SetTouchId(0);
    button->SetTouchable(true);
    Updates(*button, 1);
    EXPECT_EQ(button->GetCurrentState(), Button::Selected);
    EXPECT_EQ(button->GetStateFadedFrom(), Button::Disabled);
}

TEST(UIButton, CrossFadesOverItsUpdatesAndReversesFromTheMirroredPoint)
{
    auto button = std::make_shared<Button>();
    // Pointer enters: k/16 for k = 1..15, then the highlighted state alone.
    button->SetCurrentPcMousePointedOn();
    for (uint32_t k = 1; k <= 15; ++k) {
        // The pointer's mark lasts for one update, so it is renewed before each. An update without
        // it counts as the pointer leaving, which the second half of this test relies on.
        button->SetCurrentPcMousePointedOn();
        Updates(*button, 1);
        EXPECT_EQ(button->GetStateFadedFrom(), Button::Target);
        EXPECT_EQ(button->GetCurrentState(), Button::Highlighted);
        EXPECT_EQ(button->GetFadeProgress(), k);
    }
    // The sixteenth update ends the fade: both states are now highlighted and the progress returns
    // to 0 instead of staying at 16.
    button->SetCurrentPcMousePointedOn();
    Updates(*button, 1);
    EXPECT_EQ(button->GetStateFadedFrom(), Button::Highlighted);
    EXPECT_EQ(button->GetFadeProgress(), 0u);

    // Leaving at 12 of 16: the reversed fade goes on at 4, so the next update draws 11/16 and 5/16.
    auto leaving = std::make_shared<Button>();
    for (int k = 0; k < 12; ++k) {
        leaving->SetCurrentPcMousePointedOn();
        Updates(*leaving, 1);
    }
    EXPECT_EQ(leaving->GetFadeProgress(), 12u);
    // No mark is set this time, so the fade turns round. 16 - 12 gives 4 and this update makes it
    // 5; starting again from 0 would make the look jump.
    Updates(*leaving, 1);
    EXPECT_EQ(leaving->GetStateFadedFrom(), Button::Highlighted);
    EXPECT_EQ(leaving->GetCurrentState(), Button::Target);
    EXPECT_EQ(leaving->GetFadeProgress(), 5u);
    // 5 and ten more updates give 15, the last step of the fade. The next update finishes it.
    Updates(*leaving, 10);
    EXPECT_EQ(leaving->GetFadeProgress(), 15u);
    Updates(*leaving, 1);
    EXPECT_EQ(leaving->GetStateFadedFrom(), Button::Target);
    EXPECT_EQ(leaving->GetFadeProgress(), 0u);
}

TEST(UIButton, PressedShowsAtOnceAndZeroFadeTimeShowsEveryChangeAtOnce)
{
    auto button = std::make_shared<Button>();
    // A nonzero touch id is enough to press the button. After one update the state faded from is
    // already the pressed one, so there is no fade in between.
    button->SetTouchId(1);
    Updates(*button, 1);
    EXPECT_EQ(button->GetCurrentState(), Button::Pressed);
    EXPECT_EQ(button->GetStateFadedFrom(), Button::Pressed);

    auto instant = std::make_shared<Button>();
    instant->SetTotalFadeTime(0);
    instant->SetSelected(true);
    Updates(*instant, 1);
    EXPECT_EQ(instant->GetCurrentState(), Button::Selected);
    EXPECT_EQ(instant->GetStateFadedFrom(), Button::Selected);
}

TEST(UIButton, SelectingCallsTheHookOnlyOnChangesAndClonesKeepTheirSettings)
{
    // Counts the calls of the virtual hook, which the button makes from inside SetSelected.
    struct Hooked : Button {
        void OnSelectChange() override { ++calls; }
        int calls = 0;
    };
    Hooked button;
    // A new button is not selected, so this changes nothing and must not reach the hook.
    button.SetSelected(false);
    EXPECT_EQ(button.calls, 0);
    button.SetSelected(true);
    button.SetSelected(true);
    EXPECT_EQ(button.calls, 1);
    button.SetTotalFadeTime(3);
    // Copying into a plain Button first drops the Hooked part, so the clone is made from a Button.
    // The clone takes over the selection and the fade time but starts with no fade under way.
    const auto copy = std::static_pointer_cast<Button>(Button(button).Clone());
    EXPECT_TRUE(copy->GetSelected());
    EXPECT_EQ(copy->GetTotalFadeTime(), 3u);
    EXPECT_EQ(copy->GetFadeProgress(), 0u);
}

// ---- switch -----------------------------------------------------------------------------------

TEST(UISwitch, TheKnobMovesAlongItsCurve)
{
    // The knob's centre runs from 20 to 80, half the 40 pixel height in from either end. Fifteen
    // updates are half of the way in time: the linear curve gives 20 + 60 * 0.5 = 50, quad in
    // gives 20 + 60 * 0.25 = 35. Curves that do not interpolate leave the knob at the off end even
    // when the time is up.
    struct Case {
        const char* what;
        Interpolation curve;
        int updates;
        float x, y;
    } cases[] = {
        {"linear, halfway", Interpolation::Linear, 15, 50, 20},
        {"linear, at the end", Interpolation::Linear, 30, 80, 20},
        {"linear, past the end", Interpolation::Linear, 40, 80, 20},
        {"none stays at the off end", Interpolation::None, 30, 20, 20},
        {"constant stays at the off end", Interpolation::Constant, 30, 20, 20},
        {"quad in, halfway", Interpolation::QuadIn, 15, 35, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto toggle = std::make_shared<Switch>();
        toggle->SetSize(100, 40);
        // Half of this knob would be 15, while the expected ends lie 20 in, so they follow from
        // the switch's shorter side and not from the knob's size.
        toggle->SetSliderSize(Size<unsigned int>(30, 30));
        toggle->SetSliderInterpolation(c.curve);
        toggle->OnTouchUp(kTouch, Vector2T<float>(5, 5)); // a tap: on, sliding
        EXPECT_TRUE(toggle->GetSelected());
        Updates(*toggle, c.updates);
        const Vector2T<float> centre = toggle->GetKnobCenter();
        // The position is the sum of many float steps of 1/60, hence a tolerance and not equality.
        EXPECT_NEAR(centre.x, c.x, 1e-3);
        EXPECT_NEAR(centre.y, c.y, 1e-3);
    }
    auto tall = std::make_shared<Switch>();
    tall->SetSize(40, 100);
    tall->SetSliderInterpolation(Interpolation::Linear);
    // Without animation the knob is at its end before any update has run: 100 - 20 = 80 along the
    // longer side.
    tall->SetSelected(true, false);
    EXPECT_EQ(tall->GetKnobCenter(), Vector2T<float>(20, 80)) << "a tall switch moves its knob down";
}

TEST(UISwitch, SettingWithoutAnimationJumpsAndListenersHearEachChangeOnce)
{
    auto toggle = std::make_shared<Switch>();
    std::vector<std::string> heard;
    toggle->GetSelectChangedListeners().Add([&](Node* node, bool on) {
        // A question mark is added when the listener is handed some other node, so one comparison
        // of the texts checks the sender as well.
        heard.push_back(std::string(on ? "on" : "off") + (node == toggle.get() ? "" : "?"));
    });
    toggle->GetTouchUpListeners().Add([&](Node*, const TouchLocation&, const Vector2T<float>&) { heard.push_back("up"); });
    toggle->SetSelected(true, false);
    // The progress counts in seconds, and 0.5 is the whole fade time, so the weight is already 1.
    EXPECT_EQ(toggle->GetFadeProgress(), 0.5f);
    EXPECT_EQ(toggle->GetWeight(), 1.0f);
    // The switch is on already, so asking for it again tells no listener, even with animation.
    toggle->SetSelected(true, true);
    toggle->OnTouchUp(kTouch, Vector2T<float>(1, 1));
    // The tap turns the switch off, and the selection listeners hear of it before the touch
    // listeners do.
    EXPECT_EQ(heard, (std::vector<std::string>{"on", "off", "up"}));
    EXPECT_EQ(toggle->GetFadeProgress(), 0.5f) << "a tap leaves the knob for the updates";
    Updates(*toggle, 1);
    // The way back uses the same progress, counted down by one delta time for each update.
    EXPECT_NEAR(toggle->GetFadeProgress(), 0.5f - kDt, 1e-6);
}

TEST(UISwitch, WithoutFadeTimeItShowsWhereItIs)
{
    Switch toggle;
    // Progress over fade time would be 0 / 0 here, so the weight has to come from the selected
    // state itself.
    toggle.SetFadeTime(0);
    EXPECT_EQ(toggle.GetWeight(), 0.0f) << "off draws off";
    toggle.SetSelected(true, true);
    EXPECT_EQ(toggle.GetWeight(), 1.0f);
    // A negative time counts as no fade as well. The switch jumps although animation is asked for.
    toggle.SetFadeTime(-1);
    toggle.SetSelected(false, true);
    EXPECT_EQ(toggle.GetWeight(), 0.0f);
}

// ---- slider -----------------------------------------------------------------------------------

TEST(UISlider, SnapsWithinTheBoundsAndTellsEachChange)
{
    // Steps are counted from the minimum: 2..10 by 3 allows 2, 5 and 8. A value goes to the
    // nearest step, but never to one beyond the maximum, so 9.9 gives 8 and not 11. Halves go up,
    // as 6 in steps of 4 gives 8. Crossed bounds and NaN give the minimum. In the last row 5 /
    // 1e-9 is 5e9 steps, more than a 32-bit integer can count.
    struct Case {
        float min, max, step, input, expected;
    } cases[] = {
        {0, 1, 0, 0.3f, 0.3f},   {0, 1, 0, 2, 1},         {10, 20, 1, 15.4f, 15}, {10, 20, 1, 15.5f, 16},
        {10, 20, 1, 3, 10},      {0, 10, 4, 10, 8},       {2, 10, 3, 9.9f, 8},    {0, 10, 4, 5.9f, 4},
        {0, 10, 4, 6, 8},        {5, 5, 1, 9, 5},         {5, 1, 1, 3, 5},        {0, 1, 0.25f, NAN, 0},
        {0, 1e9f, 1e-9f, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " step " + std::to_string(c.step) + " at " +
                     std::to_string(c.input));
        Slider slider;
        // The new minimum may lie above the maximum still in place until the next line sets that,
        // so the setters must accept the bounds in either order.
        slider.SetMinValue(c.min);
        slider.SetMaxValue(c.max);
        slider.SetValueStep(c.step);
        EXPECT_FLOAT_EQ(slider.FixValue(c.input), c.expected);
        EXPECT_GE(slider.FixValue(c.input), std::min(c.min, c.max));
    }
    Slider slider;
    int events = 0;
    slider.GetValueChangedListeners().Add([&](Node*, float) { ++events; });
    slider.SetValue(0.3f);
    slider.SetValue(0.3f);
    EXPECT_EQ(events, 1);
    slider.SetValueStep(0.25f);
    // 0.6 is 2.4 steps of 0.25 and goes down to 0.5; 0.63 is 2.52 steps and goes up to 0.75.
    slider.SetRate(0.6f);
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.5f);
    slider.SetRate(0.63f);
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.75f);
    slider.SetRate(7);
    EXPECT_FLOAT_EQ(slider.GetValue(), 1.0f);
    // The events are for 0.3, 0.5, 0.75 and 1. Setting the step sent none, and neither did the
    // repeated value.
    EXPECT_EQ(events, 4);
}

TEST(UISlider, RateIsUnclampedAndBoundsDoNotResnap)
{
    Slider slider;
    slider.SetValue(0.2f);
    int events = 0;
    slider.GetValueChangedListeners().Add([&](Node*, float) { ++events; });
    slider.SetMinValue(0.5f);
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.2f);
    // (0.2 - 0.5) / (1 - 0.5) is -0.6. The value stays below the new minimum until it is set
    // again, and the rate shows that instead of hiding it.
    EXPECT_FLOAT_EQ(slider.GetRate(), -0.6f);
    EXPECT_EQ(events, 0);
    // Both bounds are now 0.5, so the range is zero and the rate must be 0 rather than the result
    // of a division by zero.
    slider.SetMaxValue(0.5f);
    EXPECT_EQ(slider.GetRate(), 0.0f);
    EXPECT_TRUE(slider.IsSwallowScroll());
}

TEST(UISlider, DragsAndKnobsInEveryDirection)
{
    // The knob's centre keeps half the thickness, 10, away from either end, which leaves a run of
    // 180 pixels. A value of 0.25 is 45 pixels along it: 55 counted from the start, 145 in the two
    // reversed directions.
    struct Case {
        SliderDirection direction;
        unsigned w, h;
        float value;
        float knobX, knobY;
    } cases[] = {
        {SliderDirection::LeftRight, 200, 20, 0.5f, 100, 10},
        {SliderDirection::RightLeft, 200, 20, 0.25f, 145, 10},
        {SliderDirection::TopBottom, 20, 200, 0.25f, 10, 55},
        {SliderDirection::BottomTop, 20, 200, 0.25f, 10, 145},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        Slider slider;
        slider.SetSize(c.w, c.h);
        slider.SetSliderDirection(c.direction);
        slider.SetValue(c.value);
        EXPECT_EQ(slider.GetSliderPos(), Vector2T<float>(c.knobX, c.knobY));
        // Back to 0 first, so that the value checked next can only come from the drag.
        slider.SetValue(0);
        slider.OnTouchMove(kTouch, Vector2T<float>(c.knobX, c.knobY));
        EXPECT_FLOAT_EQ(slider.GetValue(), c.value) << "a drag to the knob's place gives its value";
    }
    Slider slider;
    slider.SetSize(200, 20);
    Vector2T<float> a, b;
    slider.GetTwoEndPoints(a, b);
    EXPECT_EQ(a, Vector2T<float>(10, 10));
    EXPECT_EQ(b, Vector2T<float>(190, 10));
    // (55 - 10) / 180 is 0.25. Places beyond the ends are held to 0 and 1, and the 3 across the
    // slider, off its middle line, has no effect.
    for (auto drag : {std::make_pair(55.0f, 0.25f), std::make_pair(-40.0f, 0.0f), std::make_pair(500.0f, 1.0f)}) {
        slider.OnTouchMove(kTouch, Vector2T<float>(drag.first, 3));
        EXPECT_FLOAT_EQ(slider.GetValue(), drag.second);
    }
}

// ---- scroll view ------------------------------------------------------------------------------

TEST(UIScrollView, ScrollabilityFollowsTheContentArea)
{
    ScrollView view;
    view.SetSize(100, 100);
    EXPECT_FALSE(view.IsScrollable());
    // The content area is left alone; making the view lower is what lets the content stick out,
    // and only downwards.
    view.SetSize(100, 50);
    EXPECT_TRUE(view.IsScrollable());
    EXPECT_TRUE(view.IsVerticallyScrollable());
    EXPECT_FALSE(view.IsHorizontallyScrollable());
    // Width gives nothing to scroll, so with the vertical direction switched off no direction
    // remains.
    view.SetIsScrollVertical(false);
    EXPECT_FALSE(view.IsScrollable());
    EXPECT_TRUE(view.GetIsContainer());

    ScrollViewWrapper made("made", 0, 0, 200, 100);
    // A view made with a size takes it for its content area too, and so starts with nothing to
    // scroll.
    EXPECT_EQ(made.GetViewSize(), Size<unsigned int>(200, 100));
    EXPECT_FALSE(made.IsScrollable());
    EXPECT_EQ(ScrollViewWrapper().GetViewSize(), Size<unsigned int>(32, 32)) << "a script's scroll view is its own size";
}

TEST(UIScrollView, ADragGlidesAndSlowsByTheFriction)
{
    auto view = std::make_shared<ScrollView>();
    view->SetSize(100, 100);
    view->SetViewSize(Size<unsigned int>(100, 10000));
    auto child = std::make_shared<Node>(UIType::Panel);
    view->AddChild(child);
    // The bottom is at 100 - 10000 = -9900. Coming back by 5000 leaves thousands of pixels on both
    // sides, so no spring-back mixes with the glide measured below.
    view->ScrollToBottom();
    view->Scroll(0, 5000); // far from both edges
    const float start = child->GetPosition().y;
    view->TouchDown(kTouch, Vector2T<float>(50, 10));
    view->TouchMove(kTouch, Vector2T<float>(50, 40));
    EXPECT_EQ(child->GetPosition().y - start, 20.0f) << "a move is held to 20 pixels";
    EXPECT_EQ(view->GetVelocity().y, 20.0f);
    view->TouchUp(kTouch, Vector2T<float>(50, 40), true);
    float expected = 20.0f;
    float last = child->GetPosition().y;
    for (int i = 0; i < 80 && expected > 0; ++i) {
        // The speed drops before the node moves, so the first update moves it by 19.7. After 66
        // updates 0.2 is left, which is below the friction and becomes 0 instead of turning
        // negative. The limit of 80 only guards the loop.
        expected = std::fabs(expected) < 0.3f ? 0.0f : expected - 0.3f;
        view->Update(Vector2T<float>(0, 0));
        EXPECT_NEAR(child->GetPosition().y - last, expected, 1e-3);
        last = child->GetPosition().y;
    }
    EXPECT_FALSE(view->IsScrolling());
    // This loop calls Update directly and not through Updates, so the queue has to be emptied
    // here.
    Node::ClearPendingEvents();
}

TEST(UIScrollView, PulledBeyondAnEdgeItResistsAndSpringsBack)
{
    auto view = std::make_shared<ScrollView>();
    view->SetSize(100, 100);
    view->SetViewSize(Size<unsigned int>(100, 300));
    auto child = std::make_shared<Node>(UIType::Panel);
    view->AddChild(child);

    // Scroll from code is not held at the edge, which is how the view gets beyond it without a
    // touch.
    view->Scroll(0, 50); // 50 below the top edge
    view->TouchDown(kTouch, Vector2T<float>(0, 0));
    // 30 pixels are halved to 15 and then held to 10, so 50 becomes 60.
    view->TouchMove(kTouch, Vector2T<float>(0, 30));
    EXPECT_EQ(view->GetViewPosition().y, 60.0f) << "half the movement, at most 10";
    view->TouchUp(kTouch, Vector2T<float>(0, 30), true);

    // A second view that was never dragged has no speed left over, so what moves it below is the
    // spring-back alone.
    auto resting = std::make_shared<ScrollView>();
    resting->SetSize(100, 100);
    resting->SetViewSize(Size<unsigned int>(100, 300));
    auto item = std::make_shared<Node>(UIType::Panel);
    resting->AddChild(item);
    resting->Scroll(0, 30);
    Updates(*resting, 1);
    EXPECT_EQ(resting->GetSpringBackTarget(), -30.0f);
    EXPECT_EQ(resting->GetViewPosition().y, 30.0f) << "the spring-back starts without moving";
    EXPECT_FALSE(resting->IsScrolling());
    // The distance of 30 is covered in ten equal updates of 3, not in shrinking steps.
    for (int i = 0; i < 10; ++i) {
        const float before = item->GetPosition().y;
        Updates(*resting, 1);
        EXPECT_NEAR(item->GetPosition().y - before, -3.0f, 1e-4);
    }
    EXPECT_NEAR(resting->GetViewPosition().y, 0.0f, 1e-4);
    // Further updates must neither overshoot the edge nor start another spring-back.
    Updates(*resting, 3);
    EXPECT_NEAR(resting->GetViewPosition().y, 0.0f, 1e-4);
    EXPECT_EQ(resting->GetSpringBackTarget(), 0.0f) << "over at the edge";

    // Content shorter than the view rests with its bottom at the view's bottom.
    auto shortContent = std::make_shared<ScrollView>();
    shortContent->SetSize(100, 100);
    // The content is 50 high in a view of 100, so its resting place is 100 - 50 = 50. The target
    // is positive this time, and the ten updates move down by 5 each.
    shortContent->SetViewSize(Size<unsigned int>(100, 50));
    auto piece = std::make_shared<Node>(UIType::Panel);
    shortContent->AddChild(piece);
    Updates(*shortContent, 1);
    EXPECT_EQ(shortContent->GetSpringBackTarget(), 50.0f);
    for (int i = 0; i < 10; ++i) {
        const float before = piece->GetPosition().y;
        Updates(*shortContent, 1);
        EXPECT_NEAR(piece->GetPosition().y - before, 5.0f, 1e-4);
    }
    EXPECT_NEAR(shortContent->GetViewPosition().y, 50.0f, 1e-4);
}

TEST(UIScrollView, ScrollingToEdgesMovesEveryChildAndStopEndsAGlide)
{
    auto view = std::make_shared<ScrollView>();
    view->SetSize(100, 50);
    view->SetViewSize(Size<unsigned int>(400, 300));
    auto a = std::make_shared<Node>(UIType::Panel);
    auto b = std::make_shared<Node>(UIType::Panel);
    b->SetPosition(10, 10);
    view->AddChild(a);
    view->AddChild(b);
    // The edge is the view's size less the content's: 50 - 300 = -250, and 100 - 400 = -300 to the
    // right. The second child began at (10, 10) and ends at -240, since all children move by the
    // same distance and keep their spacing.
    view->ScrollToBottom();
    EXPECT_EQ(view->GetViewPosition().y, -250.0f);
    EXPECT_EQ(b->GetPosition(), Vector2T<float>(10, -240));
    view->ScrollToRight();
    EXPECT_EQ(view->GetViewPosition(), Vector2T<float>(-300, -250));
    EXPECT_EQ(a->GetPosition(), Vector2T<float>(-300, -250));
    view->ScrollToLeft();
    view->ScrollToTop();
    EXPECT_EQ(a->GetPosition(), Vector2T<float>(0, 0));

    view->Scroll(40, 0); // past the right edge: no spring-back sideways
    // -20 lies within the vertical range, so no vertical spring-back interferes with the glide.
    view->Scroll(0, -20);
    view->TouchDown(kTouch, Vector2T<float>(50, 25));
    view->TouchMove(kTouch, Vector2T<float>(50, 20));
    view->TouchUp(kTouch, Vector2T<float>(50, 20), true);
    EXPECT_TRUE(view->IsScrolling());
    view->StopScrolling();
    EXPECT_FALSE(view->IsScrolling());
    // Ten updates would complete a spring-back, so thirty leave ample time for one. The 40 pixels
    // past the side edge are still there afterwards.
    Updates(*view, 30);
    EXPECT_EQ(view->GetViewPosition().x, 40.0f);
}

// ---- joystick ---------------------------------------------------------------------------------

TEST(UIJoystick, ReadingsFollowTheTouchWithinTheRadius)
{
    JoystickWrapper made("stick", 0, 0, 100, 100);
    EXPECT_EQ(made.GetControlCenter(), Vector2T<float>(50, 50));
    EXPECT_EQ(made.Ptr()->GetDragPosition(), Vector2T<float>(50, 50));

    // The touch goes down at (30, 40), and offsets count from there with y pointing down. 70
    // pixels to the right are held at the radius, 32, with the knob at 62. (20, 20) is 28.28 away
    // at a quarter of pi and reads as down and right, while 70 degrees reads as down alone.
    // Directions need half the radius: 15.9 gives none, and 16 is just enough.
    struct Case {
        Vector2T<float> move;
        Vector2T<float> knob;
        float distance, angle;
        bool up, down, left, right;
    } cases[] = {
        {{100, 40}, {62, 40}, 32, 0, false, false, false, true},
        {{50, 60}, {50, 60}, 28.2842712f, 0.78539816f, false, true, false, true},
        {{30, 10}, {30, 10}, 30, -1.57079633f, true, false, false, false},
        {{30 + 30 * 0.34202014f, 40 + 30 * 0.93969262f}, {30 + 30 * 0.34202014f, 40 + 30 * 0.93969262f}, 30, 1.22173048f,
         false, true, false, false},
        {{45.9f, 40}, {45.9f, 40}, 15.9f, 0, false, false, false, false},
        {{46, 40}, {46, 40}, 16, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.move.x) + "," + std::to_string(c.move.y));
        auto stick = std::make_shared<UI::Joystick>();
        stick->SetSize(100, 100);
        stick->SetControlRadius(32);
        stick->SetActiveDistanceRate(0.5f);
        // The control's centre moves to where the touch lands, away from the middle of the node at
        // (50, 50).
        stick->TouchDown(kTouch, Vector2T<float>(30, 40));
        stick->TouchMove(kTouch, c.move);
        EXPECT_NEAR(stick->GetDragPosition().x, c.knob.x, 1e-3);
        EXPECT_NEAR(stick->GetDragPosition().y, c.knob.y, 1e-3);
        EXPECT_NEAR(stick->GetControlledDistance(), c.distance, 1e-3);
        EXPECT_NEAR(stick->GetControlledAngle(), c.angle, 1e-5);
        EXPECT_NEAR(stick->GetControlledDistanceRate(), c.distance / 32, 1e-4);
        bool up, down, left, right;
        stick->GetControlledFourDirection(up, down, left, right);
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        // The release brings the knob back to the centre, but that centre stays where the touch
        // began.
        stick->TouchUp(kTouch, c.move, true);
        EXPECT_EQ(stick->GetDragPosition(), Vector2T<float>(30, 40)) << "back at the centre";
        EXPECT_EQ(stick->GetControlCenter(), Vector2T<float>(30, 40));
        EXPECT_EQ(stick->GetControlledDistance(), 0.0f);
        stick->GetControlledFourDirection(up, down, left, right);
        EXPECT_FALSE(up || down || left || right);
    }
}

TEST(UIJoystick, PlacedFromCodeOnlyWithoutATouch)
{
    UI::Joystick stick;
    stick.SetSize(100, 100);
    // The arguments are parts of the radius, which is 32 here: 50 + 32 = 82.
    stick.SetControl(1, 0);
    EXPECT_EQ(stick.GetDragPosition(), Vector2T<float>(82, 50));
    EXPECT_EQ(stick.GetControlledDistance(), 0.0f) << "readings need a touch";
    // (2, 2) is longer than 1, so its direction is kept and its length reduced to 1, which puts
    // the knob on the rim at about 72.6 on both axes.
    stick.SetControl(2, 2);
    EXPECT_NEAR(stick.GetDragPosition().x, 50 + 32 * 0.70710678f, 1e-3);
    EXPECT_NEAR(stick.GetDragPosition().y, 50 + 32 * 0.70710678f, 1e-3);
    stick.SetTouchId(3);
    stick.SetControl(-1, 0);
    EXPECT_NEAR(stick.GetDragPosition().x, 50 + 32 * 0.70710678f, 1e-3) << "ignored while touched";
    // With no radius the rate must be 0 instead of a division by zero.
    stick.SetControlRadius(0);
    EXPECT_EQ(stick.GetControlledDistanceRate(), 0.0f);
    // The original is still marked as touched, but that touch belongs to it alone and is not
    // carried over to the copy.
    const auto copy = std::static_pointer_cast<UI::Joystick>(stick.Clone());
    EXPECT_EQ(copy->GetControlCenter(), Vector2T<float>(50, 50));
    EXPECT_NEAR(copy->GetDragPosition().x, stick.GetDragPosition().x, 1e-6) << "the copy keeps its knob";
    EXPECT_FALSE(copy->IsTouching());
}

// ---- text -------------------------------------------------------------------------------------

TEST(UIText, SettersLayOutAndTellListenersOnChangesOnly)
{
    // The font has to be in place before the first layout. At size 10 its letters are 10 pixels
    // wide, which the expected sizes below rest on.
    UITest::LoadTestFont();
    auto text = std::make_shared<Text>();
    EXPECT_FALSE(text->GetTouchable());
    text->SetSize(200, 50);
    // A size of 0 is raised to 1, in the display size as well.
    text->SetFontSize(0);
    EXPECT_EQ(text->GetFontSize(), 1u);
    EXPECT_EQ(text->GetFeature().displayFontSize, 1u);
    text->SetFontSize(10);
    std::vector<std::string> heard;
    text->GetTextChangedListeners().Add([&](Node* node, const IString& value) {
        // The listener measures the text at the moment it is called. Had the layout come later, it
        // would not yet see the 30 pixels of "abc".
        heard.push_back(value.Str() + ":" + std::to_string(static_cast<Text*>(node)->GetDisplayTextSize().width));
    });
    text->SetText("abc");
    text->SetText("abc");
    EXPECT_EQ(heard, (std::vector<std::string>{"abc:30"})) << "laid out before the listeners";
    EXPECT_EQ(text->GetDisplayTextSize(), Size<unsigned int>(30, 10));
}

TEST(UIText, AutoAdaptTakesTheDisplaySizeAndKeepsIt)
{
    UITest::LoadTestFont();
    auto text = std::make_shared<Text>();
    text->SetFontSize(10);
    text->SetText("aa bb");
    // Five characters need 50 pixels, so a preferred width of 30 breaks the text at the space. The
    // preferred size is the room given to the layout; the node's size is what comes out of it.
    text->SetPreferredSize(30, 50);
    text->SetAutoAdaptSize(true);
    EXPECT_EQ(text->GetSize(), text->GetDisplayTextSize());
    text->SetPreferredSize(200, 50);
    EXPECT_EQ(text->GetSize(), Size<unsigned int>(50, 10)) << "one line now";
    text->SetSize(400, 400);
    EXPECT_EQ(text->GetSize(), Size<unsigned int>(50, 10)) << "the node goes back to the display size";
    // The preferred width alone is enough to lay the text out again, and the node's own size
    // follows in the same call.
    text->SetPreferredWidth(30);
    EXPECT_EQ(text->GetSize().height, 20u) << "two lines";
    EXPECT_EQ(text->GetSize(), text->GetDisplayTextSize());
}

// ---- handles ----------------------------------------------------------------------------------

TEST(UIHandles, EmptyAndWrongKindHandlesFailClearly)
{
    NodeWrapper empty;
    EXPECT_FALSE(empty.Valid());
    EXPECT_EQ(KvTest::ThrownText([&] { empty.GetPosition(); }), "UI Node is nullptr.");
    EXPECT_EQ(KvTest::ThrownText([&] { empty.GetPointedNode(Vector2T<float>(0, 0), true); }), "UI Node is nullptr.");
    // Unlike the calls above, asking for a layer does not throw; the empty handle shows in the
    // layer's node instead.
    EXPECT_FALSE(empty.GetPreDrawLayer(0).node) << "a layer of an empty handle names no node";

    // A default handle of a particular kind makes a node of its own, 32 by 32 and without a name,
    // whereas a default NodeWrapper holds none.
    const ButtonWrapper button;
    EXPECT_EQ(button.GetName(), IString(""));
    EXPECT_EQ(button.GetSize(), Size<unsigned int>(32, 32));
    EXPECT_EQ(button.GetPosition(), Vector2T<float>(0, 0));
    // The handle keeps the button as its node but has no slider to point to. That is why there are
    // two checks: the common members go through the node, the slider's own members through the
    // typed pointer.
    const SliderWrapper cast(button);
    EXPECT_TRUE(cast.Valid());
    EXPECT_FALSE(cast.TypedValid());
    EXPECT_EQ(cast.GetWidth(), 32u) << "the base members work";
    EXPECT_EQ(KvTest::ThrownText([&] { cast.GetValue(); }), "UISlider is nullptr.");
    EXPECT_EQ(KvTest::ThrownText([&] { button.AddChild(NodeWrapper()); }), "UI Node is nullptr.");
    EXPECT_EQ(KvTest::ThrownText([&] { button.RemoveChild(NodeWrapper()); }), "UI Node is nullptr.");
    // A missing parent or child comes back as an empty handle and not as an error, so a caller has
    // to ask Valid before using it.
    EXPECT_FALSE(button.GetParent().Valid());
    EXPECT_FALSE(button.GetChild("nobody").Valid());

    const ButtonWrapper copy = button.Clone();
    // The handle is const, but the node it points to can still be changed. The original keeps its
    // empty name, so the clone has a node of its own.
    copy.SetName("copy");
    EXPECT_EQ(button.GetName(), IString(""));
    // Release does not do the same for both kinds: a canvas handle loses its node and its typed
    // pointer, a panel handle only its node.
    CanvasWrapper canvas;
    canvas.Release();
    EXPECT_FALSE(canvas.Valid());
    EXPECT_FALSE(canvas.TypedValid());
    PanelWrapper panel;
    panel.Release();
    EXPECT_FALSE(panel.Valid());
    EXPECT_TRUE(panel.TypedValid()) << "a typed handle keeps its typed pointer";
}

// Found by fuzzing: hostile styles saturate instead of overflowing the layout's integers, and a
// field read without its own object writes what it reads back.
TEST(UIText, HostileStylesLayOutWithinRange)
{
    UITest::LoadTestFont();
    // The display size is the largest 32-bit number, so even two letters side by side exceed an
    // integer's range, and there are 3000 of them. The line spacing is far above the largest
    // float, about 3.4e38.
    const std::string design = R"({"uiType": "Text", "size": {"width": 4294967295, "height": 10},
        "text": {"text": ")" + std::string(3000, 'W') + R"(", "feature": {"fontSize": 10, "displayFontSize": 4294967295,
        "lineSpacing": 1e300, "horizontalAlignment": 4, "verticalAlignment": 32, "horizontalOverflow": "Overflow"}}})";
    const TextWrapper text(Serializable::LoadDesignString(IString(design)));
    // A width that had wrapped round could come out as 0; one held at the limit stays above it.
    EXPECT_GT(text.GetDisplayTextSize().width, 0u);
    EXPECT_EQ(text.Ptr()->GetFeature().lineSpacing, 0.0f) << "beyond the float range: read as 0";
    // The design names nothing but the type, so reading has to manage without the field's own
    // object.
    const NodeWrapper field = Serializable::LoadDesignString(R"({"uiType": "InputField"})");
    const IString written = Serializable::ToDesignString(field);
    // Comparing the second text with the first shows that loading what was written loses and adds
    // nothing.
    EXPECT_EQ(Serializable::ToDesignString(Serializable::LoadDesignString(written)), written);
}
