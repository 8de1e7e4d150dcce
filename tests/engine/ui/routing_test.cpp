// Touches and the mouse through a canvas on the engine's touch panel: hit tests, holders, the
// hand-over to scroll views, double clicks, mouse-over events, the input focus, several canvases,
// Lua listeners, and listeners that change the tree or drop the canvas while they run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "input/kvinput.h"
#include "ui/hitrows.h"
#include "support/kvluatest.h"
#include "support/kvtestutil.h"
#include "uitestsupport.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

// Canvas and touch panel share this size, so touch coordinates in the tests are canvas pixels. The
// mouse takes normalized positions instead, hence the divisions: pixel x 110 is 110 / 400 = 0.275.
constexpr unsigned kW = 400;
constexpr unsigned kH = 300;

// A canvas of kW x kH listening to g_input, and a log of the events its nodes hear.
class UIRouting : public ::testing::Test {
protected:
    // The client thread has to be claimed before the canvas is built, because a canvas made on
    // another thread does not listen. The double click record outlives a test, so it is reset
    // here; otherwise a tap of the preceding test could pair with the first tap of this one.
    void SetUp() override
    {
        UITest::ClientThread();
        UITest::LoadTestFont();
        canvas = CanvasWrapper("canvas", 0, 0, kW, kH);
        ASSERT_TRUE(canvas.Ptr()->IsListening());
        Canvas::GetDoubleClickRecord() = Canvas::DoubleClickRecord();
    }
    void TearDown() override
    {
        // The canvas goes first, since its listeners capture the fixture and write to its log. The
        // input and the pending node events are shared by all tests, so both are brought to rest
        // for the next one.
        canvas.Release();
        g_input.Update();
        Node::ClearPendingEvents();
    }

    // Logs every touch event of the node as "<name>.<event>@x,y".
    void Watch(const NodeWrapper& node)
    {
        // The raw pointer serves just the registration. The listeners keep a copy of the label and
        // the fixture's address, so watching a node does not prolong its life.
        Node* n = node.Get();
        const std::string name = n->GetName().Str();
        // The position in this array is cast to Node::TouchEvent, so the order must match that
        // enum. A changed order would log events under wrong names.
        const char* events[] = {"down", "double", "move", "upAfterMove", "pointedMove", "up", "pointedUp"};
        for (int e = 0; e < 7; ++e) {
            const std::string label = name + "." + events[e];
            n->GetTouchListeners(static_cast<Node::TouchEvent>(e))
                .Add([this, label](Node*, const TouchLocation&, const Vector2T<float>& p) {
                    // The point is relative to the node that hears the event: a touch at 60,60 on
                    // a node placed at 50,50 is logged as 10,10. Rounding keeps float noise out of
                    // the compared strings.
                    log.push_back(label + "@" + std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y)));
                });
        }
        // The same index cast as above, here to Node::MouseEvent. These listeners get no point, so
        // the entry is the bare label.
        const char* mouse[] = {"pointed", "enter", "leave"};
        for (int e = 0; e < 3; ++e) {
            const std::string label = name + "." + mouse[e];
            n->GetMouseListeners(static_cast<Node::MouseEvent>(e)).Add([this, label](Node*) { log.push_back(label); });
        }
    }
    // Empties the log by swapping it out, so each check sees just the events since the previous
    // call.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    // Returns the wrapper with its own type, so a test can create, attach and keep a button or
    // slider in one expression. The returned wrapper refers to the node too; tests on lifetime
    // must let go of it themselves.
    template <class W>
    W Add(W node, const NodeWrapper& parent)
    {
        parent.AddChild(node);
        return node;
    }

    CanvasWrapper canvas;
    UITest::Touches touch{kW, kH};
    std::vector<std::string> log;
};

using Events = std::vector<std::string>;

} // namespace

// The point 60,60 lies in both panels, under spanning 10 to 110 and over 50 to 150, and the one
// added later wins. The canvas is watched as well, so the full comparison also proves that it
// hears nothing.
TEST_F(UIRouting, TheTopmostTouchableVisibleNodeTakesTheDown)
{
    PanelWrapper under = Add(PanelWrapper("under", 10, 10, 100, 100), canvas);
    PanelWrapper over = Add(PanelWrapper("over", 50, 50, 100, 100), canvas);
    Watch(under);
    Watch(over);
    Watch(canvas);
    touch.Down(60, 60);
    touch.Up(60, 60);
    EXPECT_EQ(Take(), (Events{"over.down@10,10", "over.pointedUp@10,10", "over.upAfterMove@10,10", "over.up@10,10"}));

    over.SetTouchable(false); // transparent, its touchable children still hit
    // Relative to over, so it covers 55 to 65 on the canvas: 60,60 hits it at 5,5. The later tap
    // at 70,70 misses it, falls through the untouchable panel and reaches under at 60,60.
    ButtonWrapper inside = Add(ButtonWrapper("inside", 5, 5, 10, 10), over);
    Watch(inside);
    touch.Down(60, 60);
    touch.Up(60, 60);
    EXPECT_EQ(Take()[0], "inside.down@5,5");
    touch.Down(70, 70);
    touch.Up(70, 70);
    EXPECT_EQ(Take()[0], "under.down@60,60");

    // With under hidden, 30,30 has no panel left, as over begins at 50.
    under.SetVisible(false);
    touch.Down(30, 30);
    touch.Up(30, 30);
    EXPECT_EQ(Take()[0], "canvas.down@30,30") << "the canvas itself takes a down nothing else takes";
}

TEST_F(UIRouting, ContainersClipHitsAndOtherNodesDoNot)
{
    PanelWrapper box = Add(PanelWrapper("box", 10, 10, 100, 50), canvas);
    // Placed relative to box, at 210,10 on the canvas and so beyond the box, which ends at x 110.
    // The touch at 215,15 is its local 5,5.
    PanelWrapper outside = Add(PanelWrapper("outside", 200, 0, 20, 20), box);
    Watch(outside);
    touch.Down(215, 15);
    touch.Up(215, 15);
    EXPECT_EQ(Take()[0], "outside.down@5,5") << "a child of a non-container is hit wherever it is";
    box.SetIsContainer(true);
    touch.Down(215, 15);
    touch.Up(215, 15);
    // The canvas is not watched in this test, so an empty log says that the child got nothing, not
    // that nobody took the down.
    EXPECT_TRUE(Take().empty());
    // Spans x 100 to 140 on the canvas, while the box ends at 110. The two touches, at 105 and
    // 125, fall on either side of that edge.
    PanelWrapper half = Add(PanelWrapper("half", 90, 0, 40, 20), box);
    Watch(half);
    touch.Down(105, 15); // inside the container and the child
    touch.Up(105, 15);
    EXPECT_EQ(Take()[0], "half.down@5,5");
    touch.Down(125, 15); // the child's part outside the container
    touch.Up(125, 15);
    EXPECT_TRUE(Take().empty());
}

// One touch addresses two nodes: the holder from the down, and the node now below the point. Each
// gets its own local point, so the move to 110,10 is 10,10 for other and 110,10 for button. The
// button hears no plain up, because the release is not over it.
TEST_F(UIRouting, ATouchThatLeavesItsButtonStaysWithIt)
{
    ButtonWrapper button = Add(ButtonWrapper("button", 0, 0, 50, 50), canvas);
    PanelWrapper other = Add(PanelWrapper("other", 100, 0, 50, 50), canvas);
    Watch(button);
    Watch(other);
    touch.Down(10, 10);
    EXPECT_TRUE(button.IsTouching());
    touch.Move(110, 10);
    touch.Up(120, 10);
    EXPECT_EQ(Take(), (Events{"button.down@10,10", "other.pointedMove@10,10", "button.move@110,10", "other.pointedUp@20,10",
                           "button.upAfterMove@120,10"}));
    EXPECT_FALSE(button.IsTouching());
}

TEST_F(UIRouting, AScrollViewTakesADragFromItsChildButNotFromASlider)
{
    ScrollViewWrapper view = Add(ScrollViewWrapper("view", 0, 0, 100, 100), canvas);
    // The content is 500 high in a view of 100, which gives the view something to scroll. Without
    // that it would leave the touch with the button, as the last part of this test shows.
    view.SetViewSize(Size<unsigned int>(100, 500));
    ButtonWrapper button = Add(ButtonWrapper("button", 0, 0, 50, 50), view);
    SliderWrapper slider = Add(SliderWrapper("slider", 0, 60, 100, 20), view);
    Watch(button);
    Watch(view);
    Watch(slider);
    touch.Down(10, 10);
    // Five pixels upwards are enough for the hand-over. The view starts its own drag at this
    // point, 10,5, and therefore has not scrolled yet; the next move, from y 5 to 0, yields the
    // -5.
    touch.Move(10, 5);
    EXPECT_FALSE(button.IsTouching());
    EXPECT_TRUE(view.IsTouching());
    EXPECT_EQ(view.Ptr()->GetViewPosition().y, 0.0f) << "the scroll view got a down and that move, at one place";
    touch.Move(10, 0);
    EXPECT_NEAR(view.Ptr()->GetViewPosition().y, -5.0f, 1e-4);
    touch.Up(10, 0);
    const Events events = Take();
    EXPECT_EQ(events.front(), "button.down@10,10");
    // The button loses the touch without being told of a release, so a drag does not count as a
    // click. The search text matches both up and upAfterMove, but not pointedUp.
    for (const std::string& e : events) EXPECT_EQ(e.find("button.up"), std::string::npos) << e;

    // The view is still scrolled by the first drag, so the slider part compares with this value
    // and not with zero.
    const float before = view.Ptr()->GetViewPosition().y;
    touch.Down(10, 65);
    // Moves 40 pixels sideways and 5 down, a distance that took the touch from the button before.
    // At x 50 the knob is at (50 - 10) / (90 - 10) = 0.5.
    touch.Move(50, 70);
    EXPECT_TRUE(slider.IsTouching());
    EXPECT_EQ(view.Ptr()->GetViewPosition().y, before);
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.5f) << "the knob travels from x 10 to x 90";
    touch.Up(50, 70);
    // Throws the logged events away; this part checks state only.
    Take();

    // A scroll view whose content fits keeps nothing: the button holds its touch.
    view.SetViewSize(Size<unsigned int>(100, 100));
    touch.Down(10, 10);
    // Twenty pixels, four times the move that handed the touch over while there was content to
    // scroll.
    touch.Move(10, 30);
    EXPECT_TRUE(button.IsTouching());
    touch.Up(10, 30);
}

TEST_F(UIRouting, DoubleDownsNeedTheFlagNearnessAndTime)
{
    PanelWrapper node = Add(PanelWrapper("node", 0, 0, 100, 100), canvas);
    Watch(node);
    auto tap = [&](float x, float y) {
        touch.Down(x, y);
        touch.Up(x, y);
    };
    // Time for double clicks advances through the canvas updates, so the test needs no real
    // waiting and gives the same result on a slow machine.
    auto wait = [&](int updates) {
        for (int i = 0; i < updates; ++i) canvas.Update(); // 1/60 s each
    };
    // Keeps downs and doubles in their order and drops the ups and moves. It empties the log, so
    // each call covers the taps since the one before.
    auto downs = [&] {
        Events out;
        for (const std::string& e : Take())
            if (e.find("down") != std::string::npos || e.find("double") != std::string::npos) out.push_back(e);
        return out;
    };
    tap(10, 10);
    // 30 updates are 0.5 s and the taps are 5 pixels apart, near enough in time and place; just
    // the missing flag keeps the second from being a double.
    wait(30);
    tap(15, 10);
    EXPECT_EQ(downs(), (Events{"node.down@10,10", "node.down@15,10"})) << "the flag is off";
    node.SetAllowDoubleClick(true);
    // A full second lets the earlier tap run out, so the next one starts fresh. The other waits of
    // 60 do the same.
    wait(60);
    tap(10, 10);
    wait(30);
    // From 10,10 to 14,13 is 4 across and 3 down, a distance of 5, which still counts as near.
    tap(14, 13);
    // Same place and no time passed, yet a plain down is expected: a double uses up the pair, so a
    // third tap begins a new one.
    tap(14, 13);
    EXPECT_EQ(downs(), (Events{"node.down@10,10", "node.double@14,13", "node.down@14,13"}));
    wait(60);
    tap(10, 10);
    // 20 pixels from the first tap, with no update between them, so distance alone decides.
    tap(30, 10);
    EXPECT_EQ(downs(), (Events{"node.down@10,10", "node.down@30,10"})) << "too far apart";
    wait(60);
    tap(10, 10);
    // 43 updates are 43 / 60 = 0.717 s, just past the limit, while the place is the same.
    wait(43);
    tap(10, 10);
    EXPECT_EQ(downs(), (Events{"node.down@10,10", "node.down@10,10"})) << "more than 0.7 s apart";
}

TEST_F(UIRouting, MouseOverEntersPointsAndLeaves)
{
    PanelWrapper node = Add(PanelWrapper("node", 100, 100, 50, 50), canvas);
    Watch(node);
    Mouse& mouse = g_input.GetMouse();
    mouse.SetNormalizedPosition(Vector2T<float>(110.0f / kW, 110.0f / kH));
    // The mouse events come out of the canvas update, not out of setting the position. The first
    // update over the node gives enter and then pointed, later ones repeat pointed, and the first
    // update after the mouse has gone gives a single leave.
    canvas.Update();
    EXPECT_EQ(Take(), (Events{"node.enter", "node.pointed"}));
    canvas.Update();
    EXPECT_EQ(Take(), (Events{"node.pointed"}));
    mouse.SetNormalizedPosition(Vector2T<float>(0, 0));
    canvas.Update();
    EXPECT_EQ(Take(), (Events{"node.leave"}));
    canvas.Update();
    EXPECT_TRUE(Take().empty());
}

// Both canvases cover the same area. At 10,10 each has a panel, and the later canvas answers. At
// 70,70 only older has one, since top ends at 50; newer must be untouchable there, or it would
// take the down itself.
TEST_F(UIRouting, TheNewestCanvasIsAskedFirst)
{
    PanelWrapper older = Add(PanelWrapper("older", 0, 0, 100, 100), canvas);
    CanvasWrapper newer("newer", 0, 0, kW, kH);
    newer.SetTouchable(true);
    PanelWrapper top = Add(PanelWrapper("top", 0, 0, 50, 50), newer);
    Watch(older);
    Watch(top);
    Watch(newer);
    touch.Down(10, 10);
    touch.Up(10, 10);
    EXPECT_EQ(Take()[0], "top.down@10,10");
    newer.SetTouchable(false);
    touch.Down(70, 70);
    touch.Up(70, 70);
    EXPECT_EQ(Take()[0], "older.down@70,70") << "a canvas that takes nothing passes the down on";
}

TEST_F(UIRouting, ACanvasMadeOffTheClientThreadListensToNothing)
{
    // Starts as true, so the test fails if the thread does not get as far as setting it.
    bool listening = true;
    std::thread other([&] {
        CanvasWrapper elsewhere("elsewhere", 0, 0, 10, 10);
        listening = elsewhere.Ptr()->IsListening();
        InputFieldWrapper field;
        listening = listening || field.Ptr()->IsListening();
    });
    // The join makes the thread's write visible here, and keeps the captured local alive for as
    // long as the thread uses it.
    other.join();
    EXPECT_FALSE(listening);
}

TEST_F(UIRouting, InputFocusFollowsTheTouches)
{
    UITest::LoadTestFont();
    InputFieldWrapper first = Add(InputFieldWrapper("first", 0, 0, 100, 20), canvas);
    InputFieldWrapper second = Add(InputFieldWrapper("second", 0, 50, 100, 20), canvas);
    // Each tap moves the focus: to first, from first to second, then to none by a tap beside both
    // fields. The field left behind must stop editing as well, so its state is checked along with
    // the global focus.
    touch.Down(5, 5);
    touch.Up(5, 5);
    EXPECT_TRUE(first.Ptr()->IsEditing());
    EXPECT_EQ(InputField::GetFocusedField(), first.Ptr());
    touch.Down(5, 55);
    touch.Up(5, 55);
    EXPECT_FALSE(first.Ptr()->IsEditing());
    EXPECT_TRUE(second.Ptr()->IsEditing());
    EXPECT_EQ(InputField::GetFocusedField(), second.Ptr());
    touch.Down(300, 200); // on the canvas, no field
    touch.Up(300, 200);
    EXPECT_FALSE(second.Ptr()->IsEditing());
    EXPECT_EQ(InputField::GetFocusedField(), nullptr);

    // Focuses second again, so that the field destroyed below is the focused one.
    touch.Down(5, 55);
    touch.Up(5, 55);
    std::weak_ptr<InputField> gone = second.Ptr();
    canvas.RemoveChild(second);
    second.Release();
    // An empty wrapper takes the place of the old one. With the tree and this local letting go,
    // the weak pointer expires only if neither the focus nor the input keeps the field alive.
    second = InputFieldWrapper(NodeWrapper());
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(InputField::GetFocusedField(), nullptr) << "the focus never names a destroyed field";
    g_input.GetKeyboard().TextInput('a'); // reaches no freed field
}

TEST_F(UIRouting, ListenersMayChangeTheTreeOrDropTheCanvasWhileTheyRun)
{
    ButtonWrapper button = Add(ButtonWrapper("button", 0, 0, 50, 50), canvas);
    ScrollViewWrapper view = Add(ScrollViewWrapper("view", 100, 0, 100, 100), canvas);
    view.SetViewSize(Size<unsigned int>(100, 400));
    ButtonWrapper inView = Add(ButtonWrapper("inView", 0, 0, 50, 50), view);
    // The down removes the button from the tree; the up drops the whole canvas.
    std::weak_ptr<Node> weakButton = button.Ptr();
    // The listener removes the very node it runs on. It gets a raw pointer and wraps the shared
    // one again, because RemoveChild takes a wrapper.
    button.Ptr()->GetTouchDownListeners().Add([this](Node* n, const TouchLocation&, const Vector2T<float>&) {
        canvas.RemoveChild(NodeWrapper(n->GetSharedPtr()));
    });
    // After this the tree is the remaining owner in the test, so the removal inside the listener
    // leaves the node to whatever the routing itself holds during the call.
    button.Release();
    button = ButtonWrapper(NodeWrapper());
    touch.Down(10, 10);
    EXPECT_TRUE(weakButton.expired()) << "released once the routing let go of it";
    // The holder of this touch no longer exists; the release has to find that out instead of
    // calling it.
    touch.Up(10, 10);

    std::weak_ptr<Node> weakCanvas = canvas.Ptr();
    inView.Ptr()->GetTouchDownListeners().Add([this](Node*, const TouchLocation&, const Vector2T<float>&) {
        canvas.Release(); // the last owner goes while the canvas routes the touch
    });
    // Gives the node a listener for the release as well, so there would be something to call if
    // the touch were still routed to it after the canvas is gone.
    inView.Ptr()->GetTouchUpAfterMoveListeners().Add([](Node*, const TouchLocation&, const Vector2T<float>&) {});
    inView.Release();
    inView = ButtonWrapper(NodeWrapper());
    // The view wrapper must go too, otherwise it would keep part of the tree alive past the
    // release of the canvas.
    view.Release();
    view = ScrollViewWrapper(NodeWrapper());
    touch.Down(110, 10);
    EXPECT_TRUE(weakCanvas.expired());
    // The rest of the touch arrives with its canvas destroyed and must pass without effect.
    // TearDown later releases the same wrapper a second time.
    touch.Move(110, 5);
    touch.Up(110, 5);
}

TEST_F(UIRouting, MouseListenersThatDropTheirNodeOrFail)
{
    PanelWrapper node = Add(PanelWrapper("node", 0, 0, 50, 50), canvas);
    std::weak_ptr<Node> weak = node.Ptr();
    // Enter and pointed are queued in the same update. The first removes the node while the second
    // still waits, so the queue has to keep the node alive until both have run.
    node.Ptr()->GetMousePointedEnterListeners().Add([this](Node* n) { canvas.RemoveChild(NodeWrapper(n->GetSharedPtr())); });
    node.Ptr()->GetMousePointedListeners().Add([](Node*) {}); // queued after the enter, still reached safely
    node.Release();
    node = PanelWrapper(NodeWrapper());
    // On the canvas this is pixel 4,3, inside the 50 by 50 node.
    g_input.GetMouse().SetNormalizedPosition(Vector2T<float>(0.01f, 0.01f));
    canvas.Update();
    EXPECT_TRUE(weak.expired());

    PanelWrapper failing = Add(PanelWrapper("failing", 0, 0, 50, 50), canvas);
    failing.Ptr()->GetMousePointedListeners().Add([](Node*) { throw std::runtime_error("listener broke"); });
    // The canvas turns the listener's standard exception into the engine's Exception and puts its
    // own text in front, so the caller can tell where it came from.
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { canvas.Update(); }), "UICanvas update error: listener broke");
    // Pixel 360,270 is off the node, so no new pointed event arises. If the failed one were still
    // queued, the next update would throw again and fail the test.
    g_input.GetMouse().SetNormalizedPosition(Vector2T<float>(0.9f, 0.9f));
    canvas.Update(); // the queue was emptied: nothing stale is dispatched
}

TEST_F(UIRouting, UpdatingByTheSameResolutionDoesNothing)
{
    struct Resizing : Canvas {
        // Counts the calls, which shows whether a resolution update really went through a resize.
        void OnResize() override { ++resizes; }
        int resizes = 0;
    };
    auto c = std::make_shared<Resizing>();
    c->SetSize(100, 100);
    c->ClearFlushRenderState();
    bool complete = true;
    // Rendering once settles the render mark, which reads 2 until a change sets it to 1. Without
    // this step the canvas would still be marked from SetSize, and the check below could not tell
    // the cases apart.
    c->Render(Vector2T<float>(0, 0), false, Rect<float, unsigned int>(), Vector2T<float>(0, 0), complete);
    // SetSize may already have counted a resize, so the checks are relative to this value.
    const int before = c->resizes;
    c->UpdateByActualResolution(Size<unsigned int>(100, 100));
    EXPECT_EQ(c->resizes, before);
    EXPECT_EQ(c->GetRenderMark(), 2) << "not marked";
    // Only the width differs, which is enough for a resize and a new mark.
    c->UpdateByActualResolution(Size<unsigned int>(120, 100));
    EXPECT_EQ(c->resizes, before + 1);
    EXPECT_EQ(c->GetSize(), Size<unsigned int>(120, 100));
    EXPECT_EQ(c->GetRenderMark(), 1);
}

// ---- Lua listeners ------------------------------------------------------------------------------

class UIRoutingLua : public UIRouting {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as it sets up the client thread and the canvas. One test
        // breaks a listener on purpose, so message boxes are switched to logging. The pushers are
        // saved after the start, because the first Lua state installs them.
        UIRouting::SetUp();
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        vm.Start();
        L = vm.GetState();
        LuaTest::Run(L, "calls = {}");
        saved = GetScriptPushers();
    }
    void TearDown() override
    {
        // Releasing the canvas first drops its script listeners while the vm they point to still
        // exists. The pushers are global, so the saved ones are put back for later tests.
        UIRouting::TearDown();
        SetScriptPushers(saved);
    }
    // The code must be an expression giving a function. Loading it behind a return and calling the
    // chunk leaves that function on top of the Lua stack, which is where the callback has to find
    // it, as it is handed nothing but the vm.
    std::shared_ptr<LuaCallback> Callback(const std::string& code)
    {
        EXPECT_EQ(luaL_loadstring(L, ("return " + code).c_str()), 0);
        lua_call(L, 0, 1);
        return std::make_shared<LuaCallback>(&vm);
    }

    LuaVirtualMachine vm;
    lua_State* L = nullptr;
    ScriptPushers saved;
};

TEST_F(UIRoutingLua, LuaListenersGetTheirArgumentsAfterTheNativeOnes)
{
    // The Lua API's pushers (installed with the first Lua state) push the node as a handle;
    // without pushers each argument is nil; with others, whatever they push.
    PanelWrapper node = Add(PanelWrapper("node", 0, 0, 50, 50), canvas);
    // Records the number of arguments and the types of the first two. The extra parentheses cut
    // select down to one value, since it returns all arguments from that position on.
    node.AddTouchDownScriptListener(Callback("function(...) calls[#calls + 1] = select('#', ...) .. ':' .. "
                                             "tolua.type((select(1, ...))) .. ':' .. tolua.type((select(2, ...))) end"));
    touch.Down(5, 6);
    touch.Up(5, 6);
    EXPECT_EQ(LuaTest::Eval(L, "return calls[1]"), "3:UINode:Touch");
    // With empty pushers the count stays 3 although the values are nil, so a script's parameters
    // keep their positions.
    SetScriptPushers(ScriptPushers());
    node.AddTouchDownScriptListener(
        Callback("function(...) calls[#calls + 1] = select('#', ...) .. ':' .. tostring(select(1, ...)) end"));
    touch.Down(5, 6);
    touch.Up(5, 6);
    // Both down listeners run on the second tap: the first one writes calls[2] and the new one
    // calls[3].
    EXPECT_EQ(LuaTest::Eval(L, "return calls[3]"), "3:nil");

    ScriptPushers pushers;
    // Each pusher leaves exactly one value on the stack, which keeps the argument count right. The
    // class name goes into the text, so the test also sees which class the node is pushed as.
    pushers.node = [](lua_State* state, const std::shared_ptr<Node>& n, const char* cls) {
        lua_pushstring(state, (std::string(cls) + ":" + n->GetName().Str()).c_str());
    };
    pushers.touch = [](lua_State* state, const TouchLocation& t) { lua_pushnumber(state, t.id); };
    pushers.vector2 = [](lua_State* state, const Vector2T<float>& p) {
        lua_pushstring(state, (std::to_string(int(p.x)) + "," + std::to_string(int(p.y))).c_str());
    };
    SetScriptPushers(pushers);
    // Clears the record but not the listeners: the two for the down are still attached and supply
    // the first two entries of the expected text.
    LuaTest::Run(L, "calls = {}");
    node.AddMousePointedEnterScriptListener(Callback("function(n) calls[#calls + 1] = 'enter ' .. n end"));
    const EntityID id = node.AddTouchUpScriptListener(
        Callback("function(n, t, p) calls[#calls + 1] = 'up ' .. n .. ' ' .. t .. ' ' .. p end"));
    // Sits between two working listeners, so the entry of the next one proves that an error in one
    // script does not stop the others.
    node.AddTouchUpScriptListener(Callback("function() error('broken listener') end"));
    node.AddTouchUpScriptListener(Callback("function() calls[#calls + 1] = 'after the broken one' end"));
    touch.Down(5, 6);
    touch.Up(7, 8);
    // Pixel 1,1 lies on the node. The enter is recorded last, because it waits for the canvas
    // update while the touches are dispatched at once.
    g_input.GetMouse().SetNormalizedPosition(Vector2T<float>(1.0f / kW, 1.0f / kH));
    canvas.Update();
    EXPECT_EQ(LuaTest::Eval(L, "return table.concat(calls, '|')"),
              "3:string:number|3:UINode:node|up UINode:node 1 7,8|after the broken one|enter UINode:node");
    node.RemoveTouchUpScriptListener(id);
    node.RemoveTouchUpScriptListener(id); // an id that names no listener any more is ignored
    node.RemoveTouchUpScriptListener(EntityID(999, 1));
}

// The hit rows answer the last row holding the point or having children, whether it lies in the
// rows tested one by one or in a group of four, at each place in a group; a NaN point holds no
// leaf but still enters rows with children.
TEST(HitRowsTest, TheLastCandidateIsFoundAtEveryPlaceOfEveryGroup)
{
    using Kelvane::UI::HitRows;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Counts up to 13 cover zero to three full groups of four, with every possible remainder. A
    // target equal to the count means that no row holds the point.
    for (size_t count = 0; count <= 13; ++count) {
        for (size_t target = 0; target <= count; ++target) {
            HitRows rows;
            for (size_t i = 0; i < count; ++i) {
                HitRows::Entry e;
                // Only the target row holds (5, 5); the others lie to its right.
                e.left = i == target ? 0.0f : 100.0f;
                e.top = 0;
                e.right = e.left + 10;
                e.bottom = 10;
                e.flags = HitRows::Entry::Visible;
                rows.PushBack(e);
            }
            const size_t expected = target < count ? target : HitRows::NONE;
            EXPECT_EQ(rows.LastCandidate(rows.Size(), Kelvane::Vector2T<float>(5, 5)), expected)
                << count << " rows, target " << target;
            // A search that ends at the target or before it does not see it.
            if (target < count) {
                // The first argument is an exclusive end, so passing the target searches the rows
                // before it, and none of those holds the point.
                EXPECT_EQ(rows.LastCandidate(target, Kelvane::Vector2T<float>(5, 5)), HitRows::NONE) << count << " " << target;
            }
            // The right and bottom edges hold nothing; a NaN point holds nothing.
            EXPECT_EQ(rows.LastCandidate(rows.Size(), Kelvane::Vector2T<float>(10, 5)), HitRows::NONE) << count;
            // Only x is NaN, while y 5 lies within the rows. The miss therefore rests on the x
            // comparison alone, which is false for NaN in each direction.
            EXPECT_EQ(rows.LastCandidate(rows.Size(), Kelvane::Vector2T<float>(nan, 5)), HitRows::NONE) << count;
            if (target < count) {
                // A row with children is a candidate wherever the point is.
                HitRows::Entry parent;
                // Far from every tested point, so only the HasChildren flag can make this row a
                // candidate. The rows after it are leaves and must not be answered in its place.
                parent.left = 500;
                parent.right = 510;
                parent.flags = HitRows::Entry::Visible | HitRows::Entry::HasChildren;
                rows.Set(target, parent);
                EXPECT_EQ(rows.LastCandidate(rows.Size(), Kelvane::Vector2T<float>(nan, nan)), target) << count << " " << target;
                // Erasing moves the later rows down by one. If the flag of the erased row stayed
                // behind in its place, the search would still answer it, since such a row matches
                // any point.
                rows.Erase(target);
                EXPECT_EQ(rows.LastCandidate(rows.Size(), Kelvane::Vector2T<float>(5, 5)), HitRows::NONE) << count << " " << target;
            }
        }
    }
}
