// UI nodes as scripts hold them: empty handles, trees and their checks, geometry, margins, flags,
// names and tags, pointed nodes, draw layers, and the ten touch and mouse listeners heard through
// a canvas on the engine's touch panel, with arguments a script may keep after the call.
#include "engine/script/bindings/luabindtestsupport.h"
#include "engine/ui/uitestsupport.h"
#include "script/bindings/luauivalues.h"
#include "ui/ui.h"

using namespace Kelvane;
using BindTest::ArgumentError;
using BindTest::Assignment;
using BindTest::kCanvasH;
using BindTest::kCanvasW;
using BindTest::kNoObject;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

TEST(LuaUINode, EmptyHandlesAndTheirForms)
{
    // One state serves the whole test, so a global set by one script is still there for the next.
    BindTest::State L;
    // Each pair is a script and its return values joined by commas: a false and the text UINode
    // read as false,UINode.
    ExpectCases(L, {
        {"local n = UINode.new() return n:valid(), tolua.type(n)", "false,UINode"},
        {"return UINode:new_local():valid(), UINode():valid()", "false,false"},
        // The layers of an empty handle reach no node until a listener is added.
        {"return tolua.type(UINode():getPreDrawLayer(0)), tolua.type(UINode():getPostDrawLayer(3))",
         "UINodeDrawLayer,UINodeDrawLayer"},
    });
    // The colon passes the class table itself as argument 1, so the error names class UINode as
    // what was given. The form that takes the colon is new_local, used above.
    EXPECT_EQ(ErrorOf(L, "UINode:new()"), ArgumentError("new", 1, "class UINode", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UINode.new(1)"), ArgumentError("new", 1, "number", kNoObject));
    // The empty handle is tried as the object of reads, writes and calls, and also as the child
    // handed to a filled panel. The draw layer script gets past getPreDrawLayer and fails at
    // addListener, since asking for a layer does not touch the node.
    for (const char* code : {"UINode():setPosition(1, 2)", "return UINode().positionX", "UINode().width = 5",
                             "UINode():clone()", "UINode():getChildrenCount()", "UINode():addChild(UIPanel())",
                             "UIPanel():addChild(UINode())", "UIPanel():removeChild(UINode())",
                             "UINode():addTouchDownListener(print)", "UINode():removeTouchUpListener(ListenerID())",
                             "UINode():getPreDrawLayer(1):addListener(print)", "return UINode().name"}) {
        // The script is streamed into the failure text, as the loop gives all of them the same
        // line.
        EXPECT_EQ(ErrorOf(L, code), "UI Node is nullptr.") << code;
    }
}

TEST(LuaUINode, TreesTagsNamesAndTheirChecks)
{
    BindTest::State L;
    // Order matters here: root and a are globals that later cases go on using. Root holds a, b and
    // c, so the count is 3, falls to 2 when b is removed and to 0 after removeAllChildren. A child
    // added without a tag reads back 2147483647, the largest signed 32-bit number, yet looking
    // that number up finds nothing. With b and c both under tag 5 the later one, c, is found.
    // Index 2 is the third child, as indices start at 0.
    ExpectCases(L, {
        {"root = UIPanel('root') a = UIPanel('a') root:addChild(a) return a.childTag, root:getChildByTag(2147483647):valid()",
         "2147483647,false"},
        {"local b, c = UIImage('b'), UIImage('c') root:addChild(b, 5) root:addChild(c, 5) "
         "return root:getChildByTag(5).name, root:getChildrenCount(), root:getChildByIndex(2).name",
         "c,3,c"},
        // The node's own tag is not the one it was added under.
        {"local b = root:getChild('b') b.tag = 9 return root:getChildByTag(9):valid(), b.tag, b.childTag", "false,9,5"},
        {"local g = UIText('g') a:addChild(g) return root:getChild('a.g').name, root:getChild('a.'):valid(), "
         "root:getChild(''):valid(), root:getChild(nil):valid(), root:getChild('x'):valid()",
         "g,false,false,false,false"},
        {"return root:getChild('a.g'):getParent().name, root:getParent():valid(), tolua.type(root:getChild('a'))",
         "a,false,UINode"},
        // Another parent's child is left alone.
        {"local other = UIPanel('other') local x = UIPanel('x') other:addChild(x) root:removeChild(x) "
         "return other:getChildrenCount(), x:getParent().name",
         "1,other"},
        {"local b = root:getChild('b') root:removeChild(b) return root:getChildrenCount(), b:getParent():valid(), "
         "b.childTag",
         "2,false,5"},
        {"root:removeAllChildren() return root:getChildrenCount(), a:getParent():valid()", "0,false"},
        // Names: nil gives the empty name, a number its text; the parent finds the new name.
        {"local p = UIPanel() local n = UIPanel('old') p:addChild(n) n.name = 12 local found = p:getChild('12').name "
         "n.name = nil return found, n.name == '', p:getChild('old'):valid()",
         "12,true,false"},
        // Handles on one node see one state.
        {"local p = UIPanel() local q = UIPanel.new(p) p.positionX = 7 return q.positionX, UINode.new():valid()",
         "7,false"},
    });
    // The cases above ended with root emptied, so even index 0 is out of range. A negative index
    // on an empty panel gives the same error.
    EXPECT_EQ(ErrorOf(L, "root:getChildByIndex(0)"), "invalid vector<T> subscript");
    EXPECT_EQ(ErrorOf(L, "UIPanel():getChildByIndex(-1)"), "invalid vector<T> subscript");
    // The child is checked too; cycles and trees too deep are refused.
    EXPECT_EQ(ErrorOf(L, "root:addChild(nil)"), ArgumentError("addChild", 2, "nil", "value"));
    // The object before the colon counts as argument 1, so the child is argument 2 in these
    // messages. The class expected is spelled with const because the message follows the native
    // parameter type.
    EXPECT_EQ(ErrorOf(L, "root:addChild(Color())"), ArgumentError("addChild", 2, "Color", "const UINode"));
    EXPECT_EQ(ErrorOf(L, "root:removeChild(5)"), ArgumentError("removeChild", 2, "number", "const UINode"));
    EXPECT_EQ(ErrorOf(L, "root:addChild(root)"), "Cannot add a UI node to itself or to a node below it.");
    // The first call succeeds and puts c below root; the second would close the loop. Root
    // therefore keeps c as a child after this check.
    EXPECT_EQ(ErrorOf(L, "local c = UIPanel() root:addChild(c) c:addChild(root)"),
              "Cannot add a UI node to itself or to a node below it.");
    // The chain grows by one level per turn, so a loop of 200 is sure to meet the limit of 160
    // before it ends.
    EXPECT_EQ(ErrorOf(L, "local top = UIPanel() local n = top for i = 1, 200 do local c = UIPanel() n:addChild(c) n = c end"),
              "Cannot add the UI node: the tree would be deeper than 160 levels.");
    // Called with a dot, the function gets nil as its object. This message carries the native name
    // AddChild, while argument errors carry the script name addChild.
    EXPECT_EQ(ErrorOf(L, "UINode.addChild(nil, UIPanel())"), "invalid 'self' in function 'AddChild'");
    EXPECT_EQ(ErrorOf(L, "root:getChildByTag('x')"), ArgumentError("getChildByTag", 2, "string", "number"));
}

TEST(LuaUINode, GeometryMarginsAndFlags)
{
    BindTest::State L;
    // The cases use locals and do not depend on each other. The point in the canvas is the
    // parent's position plus the child's less its anchor: 100 + 10 - 4 = 106 and 50 + 10 - 2 = 58.
    // A width of -5 is stored as 4294967296 - 5 = 4294967291, which the size shows, while width
    // reads it back as -5. Fractions are cut off, so 30.9 becomes 30 and a tag of -3.7 becomes -3.
    // Flags follow Lua truth: 0 and an empty table count as true, nil as false.
    ExpectCases(L, {
        {"local n = UIPanel() return n.positionX, n.positionY, n.width, n.height, n.visible, n.touchable, "
         "n.isContainer, n.allowDoubleClick, n.textBatchRendering, n.enableRenderTarget, n.tag, n.isTouching",
         "0,0,32,32,true,true,false,false,false,false,0,false"},
        {"local p = UIPanel() p:setPosition(100, 50) local c = UIPanel() p:addChild(c) c.position = Vector2(10, 10) "
         "c.anchorPoint = Vector2(4, 2) local at = c.positionInCanvas return at.x, at.y, c.anchorPointX, c.anchorPointY",
         "106,58,4,2"},
        // The vector read is a copy; positionX moves the node.
        {"local n = UIPanel() local v = n.position v.x = 30 local before = n.positionX n.positionX = 30 "
         "return before, n.positionX, n.position.x",
         "0,30,30"},
        {"local n = UIPanel() n:setAnchorPoint(1.5, 2.5) n.anchorPointY = '3' return n.anchorPoint.x, n.anchorPoint.y",
         "1.5,3"},
        {"local n = UIPanel() n:setLocation(1, 2, 30.9, 40) return n.positionX, n.positionY, n.width, n.height",
         "1,2,30,40"},
        {"local n = UIPanel() n:setSize(7, 8) local s = n.size n.size = Size(9, 10) return s.width, s.height, n.width, "
         "n.height",
         "7,8,9,10"},
        // Sizes are unsigned and read back as signed 32-bit numbers.
        {"local n = UIPanel() n.width = -5 n.height = 'x' return n.width, n.height, n.size.width", "-5,0,4294967291"},
        {"local n = UIPanel() n:setMarginEnabled(false, true, false, false) return n.leftMarginEnabled, "
         "n.topMarginEnabled, n.rightMarginEnabled, n.bottomMarginEnabled",
         "false,true,false,false"},
        {"local n = UIPanel() n:setLeftMargin(3, true) n:setRightMargin(4, nil) n:setTopMargin(5, false) "
         "n:setBottomMargin(6, true) n.rightMargin = 8 return n.leftMargin, n.leftMarginEnabled, n.rightMargin, "
         "n.rightMarginEnabled, n.topMargin, n.bottomMarginEnabled",
         "3,true,8,false,5,true"},
        // Margins act against the parent when applied.
        {"local p = UIPanel('p', 0, 0, 200, 100) local c = UIPanel('c', 0, 0, 10, 10) p:addChild(c) "
         "c:setRightMargin(20, true) c:setBottomMargin(30, true) c:applyMargin() return c.positionX, c.positionY",
         "170,60"},
        {"local p = UIPanel('p', 0, 0, 200, 100) local c = UIPanel('c', 0, 0, 10, 10) c:setAutoStretch(true, false) "
         "c:setLeftMargin(5, true) c:setRightMargin(15, true) p:addChild(c) return c.width, c.autoStretchWidth, "
         "c.autoStretchHeight",
         "180,true,false"},
        {"local n = UIPanel() n.visible = nil n.touchable = 0 n.isContainer = 'yes' n.allowDoubleClick = true "
         "n.textBatchRendering = 1 n.enableRenderTarget = false n.autoStretchHeight = {} "
         "return n.visible, n.touchable, n.isContainer, n.allowDoubleClick, n.textBatchRendering, "
         "n.enableRenderTarget, n.autoStretchHeight",
         "false,true,true,true,true,false,true"},
        {"local n = UIPanel() n.tag = -3.7 local a = n.tag n.tag = 'x' return a, n.tag", "-3,0"},
    });
    // The Vector2, Size properties take only their class.
    EXPECT_EQ(ErrorOf(L, "UIPanel().position = 5"), Assignment("number", "Vector2"));
    // Size and Vector2 both hold a pair of numbers, but neither is accepted for the other.
    EXPECT_EQ(ErrorOf(L, "UIPanel().anchorPoint = Size(1, 1)"), Assignment("Size", "Vector2"));
    EXPECT_EQ(ErrorOf(L, "UIPanel().size = Vector2(1, 1)"), Assignment("Vector2", "Size"));
    // Nil is refused before the class is looked at, so the message asks for a value and not for a
    // Size.
    EXPECT_EQ(ErrorOf(L, "UIPanel().size = nil"), Assignment("nil", "value"));
    // With the panel as argument 1 and x as argument 2, the missing y is argument 3.
    EXPECT_EQ(ErrorOf(L, "UIPanel():setPosition(1)"), ArgumentError("setPosition", 3, "[no object]", "number"));
    EXPECT_EQ(ErrorOf(L, "UIPanel():setLeftMargin(1)"), ArgumentError("setLeftMargin", 3, "[no object]", "boolean"));
    // The panel and three flags fill arguments 1 to 4, so the fourth flag is the missing argument
    // 5. It is an error and not read as false, unlike the explicit nil given to setRightMargin
    // above.
    EXPECT_EQ(ErrorOf(L, "UIPanel():setMarginEnabled(true, true, true)"),
              ArgumentError("setMarginEnabled", 5, "[no object]", "boolean"));

    // Assigning the size a node has runs no resize: a joystick's resize would put its centre back
    // in the middle.
    EXPECT_EQ(Eval(L, "local j = UIJoystick('j', 0, 0, 40, 40) j.controlledCenter = Vector2(3, 4) "
                      "j.width = 40 j.height = 40 j.size = Size(40, 40) j:setSize(40, 40) j:setLocation(0, 0, 40, 40) "
                      "local a = j.controlledCenter j.width = 41 local b = j.controlledCenter "
                      "return a.x, a.y, b.x, b.y"),
              "3,4,20.5,20");
}

TEST(LuaUINode, PointedNodesAndDrawLayers)
{
    BindTest::State L;
    // Panel a spans 10 to 60 both ways and b spans 30 to 80, so (40, 40) lies in both and b, added
    // later, wins; (15, 15) lies in a alone. The second argument set to true leaves out nodes that
    // are not touchable, as the last case shows with one node asked both ways. In the container
    // case (35, 5) is inside the child but beyond the box's width of 20, so the result is an empty
    // handle.
    ExpectCases(L, {
        {"root = UIPanel('root', 0, 0, 100, 100) local a = UIPanel('a', 10, 10, 50, 50) "
         "local b = UIPanel('b', 30, 30, 50, 50) root:addChild(a) root:addChild(b) "
         "return root:getPointedNode(Vector2(40, 40)).name, root:getPointedNode(Vector2(15, 15)).name, "
         "root:getPointedNode(Vector2(60, 60), true).name, root:getPointedNode(Vector2(500, 5)):valid()",
         "b,a,b,false"},
        // Children outside a container cannot be pointed from it.
        {"local box = UIPanel('box', 0, 0, 20, 20) box.isContainer = true local out = UIPanel('out', 30, 0, 10, 10) "
         "box:addChild(out) return box:getPointedNode(Vector2(35, 5)):valid()",
         "false"},
        {"local n = UIPanel('n', 0, 0, 10, 10) n.touchable = false "
         "return n:getPointedNode(Vector2(5, 5)).name, n:getPointedNode(Vector2(5, 5), true):valid()",
         "n,false"},
    });
    // Layers run from 0 to 3, and 4 and -1 are the nearest numbers outside. The type given is
    // right, so the range stands in the expected part of the message.
    EXPECT_EQ(ErrorOf(L, "UIPanel():getPreDrawLayer(4)"),
              ArgumentError("getPreDrawLayer", 2, "number", "number from 0 to 3"));
    EXPECT_EQ(ErrorOf(L, "UIPanel():getPostDrawLayer(-1)"),
              ArgumentError("getPostDrawLayer", 2, "number", "number from 0 to 3"));
    // Root is the global made by the first case above.
    EXPECT_EQ(ErrorOf(L, "root:getPointedNode(nil)"), ArgumentError("getPointedNode", 2, "nil", "value"));
    EXPECT_EQ(ErrorOf(L, "UINodeDrawLayer.addListener(nil, print)"), "invalid 'self' in function 'AddScriptListener'");
    // A panel handle does not pass for one of its layers, though both lead to the same node.
    EXPECT_EQ(ErrorOf(L, "UINodeDrawLayer.addListener(UIPanel(), print)"),
              ArgumentError("addListener", 1, "UIPanel", "UINodeDrawLayer"));
    EXPECT_EQ(ErrorOf(L, "UIPanel():getPreDrawLayer(0):removeListener(nil)"),
              ArgumentError("removeListener", 2, "nil", "value"));
}

// ---- listeners through a canvas on the touch panel ----

namespace {

// Gives each test a canvas with two overlapping panels and a Lua function that records what a
// listener was passed. Tests drive touches or the mouse, then compare Calls(), which hands over
// the records made since it was last asked: entries joined by a bar, the values in one entry by
// commas.
class LuaUINodeListeners : public LuaTest::CallbackTest {
protected:
    void SetUp() override
    {
        UITest::ClientThread();
        CallbackTest::SetUp();
        // The record is shared beyond one canvas, so it is reset here; otherwise a down left by an
        // earlier test could pair with the first down of this one.
        UI::Canvas::GetDoubleClickRecord() = UI::Canvas::DoubleClickRecord();
        // Panel a covers x 100 to 200 and y 100 to 150, b covers x 150 to 250 and y 120 to 170.
        // Where they overlap b is hit, being added later. The log function writes a dash for an
        // argument that was not passed.
        vm.RunCode("canvas = UICanvas.new('canvas', 0, 0, 400, 300) "
                   "a = UIPanel.new('a', 100, 100, 100, 50) b = UIPanel.new('b', 150, 120, 100, 50) "
                   "canvas:addChild(a) canvas:addChild(b) "
                   "function log(node, touch, position) "
                   "  record(node.name, tolua.type(node), touch and tolua.type(touch) or '-', "
                   "    position and (position.x .. ';' .. position.y) or '-') end");
    }
    void TearDown() override
    {
        // The script's references go first, while the machine can still run code; kept is the
        // global in which one test stores listener arguments. The base class's teardown comes last
        // for the same reason.
        vm.RunCode("canvas = nil a = nil b = nil kept = nil collectgarbage()");
        g_input.Update();
        // Pending events are held for all nodes together, so what is left must not reach the next
        // test.
        UI::Node::ClearPendingEvents();
        CallbackTest::TearDown();
    }

    // Points are given in canvas units; a down at (160, 130) reaches b, placed at (150, 120), as
    // 10;10.
    UITest::Touches touch{kCanvasW, kCanvasH};
};

} // namespace

TEST_F(LuaUINodeListeners, TouchListenersHearTheNodeTheTouchAndThePointInTheNode)
{
    // The adders are looked up by a built name, so b has to be passed as the object by hand. Each
    // closure holds its own name and records it before log runs, which is why one event leaves two
    // entries. The ids are kept by event name for the removals below.
    vm.RunCode("ids = {} "
               "for _, name in ipairs({'TouchDown', 'TouchMove', 'TouchUp', 'TouchUpAfterMove', 'TouchPointedMove', "
               "  'TouchPointedUp', 'TouchDoubleDown'}) do "
               "  ids[name] = b['add' .. name .. 'Listener'](b, function(n, t, p) record(name) log(n, t, p) end) end");
    touch.Down(160, 130);
    EXPECT_EQ(Calls(), "TouchDown|b,UINode,Touch,10;10");
    // One move is heard twice, first by the pointed listener and then by the plain one, both at
    // 170 - 150 = 20 and 140 - 120 = 20.
    touch.Move(170, 140);
    EXPECT_EQ(Calls(), "TouchPointedMove|b,UINode,Touch,20;20|TouchMove|b,UINode,Touch,20;20");
    // The release has a fixed order too: pointed up, up after move, then up.
    touch.Up(170, 140);
    EXPECT_EQ(Calls(), "TouchPointedUp|b,UINode,Touch,20;20|TouchUpAfterMove|b,UINode,Touch,20;20|TouchUp|b,UINode,"
                       "Touch,20;20");
    // Removed by id; an id that names no listener is ignored.
    vm.RunCode("b:removeTouchDownListener(ids.TouchDown) b:removeTouchDownListener(ids.TouchDown) "
               "b:removeTouchUpListener(ListenerID()) b:removeTouchMoveListener(ids.TouchDown)");
    // The down leaves no entry now that its listener is gone, while the three up listeners still
    // answer. The mismatched removals took nothing away: the TouchDown id given to the move list
    // and the empty id given to the up list.
    touch.Down(160, 130);
    touch.Up(160, 130);
    EXPECT_EQ(Calls(), "TouchPointedUp|b,UINode,Touch,10;10|TouchUpAfterMove|b,UINode,Touch,10;10|TouchUp|b,UINode,"
                       "Touch,10;10");
    // A double down takes the place of the second down.
    vm.RunCode("b.allowDoubleClick = true");
    touch.Down(160, 130);
    touch.Up(160, 130);
    // Drops the entries of the first tap, so the next check sees the second down alone.
    Calls();
    // The second down is two units right and one below the first and still counts as a double; the
    // point heard is its own, 12;11.
    touch.Down(162, 131);
    EXPECT_EQ(Calls(), "TouchDoubleDown|b,UINode,Touch,12;11");
    touch.Up(162, 131);
    Calls();
}

// Touches that alternate between nodes, between machines on one thread, and reach a machine started
// again at the same address each hear their own node, touch and point.
TEST_F(LuaUINodeListeners, TouchArgumentsFollowTheirNodeAndTheirMachine)
{
    // Here log is the listener itself, so each down leaves one entry without an event name.
    vm.RunCode("a:addTouchDownListener(log) b:addTouchDownListener(log)");
    const auto tap = [&](float x, float y) {
        touch.Down(x, y);
        touch.Up(x, y);
    };
    // The first point is in a at 25;12.5, left of b's edge at 150. The next is in b at 75;30,
    // right of a's edge at 200. Going back to a shows that the arguments are not left over from b.
    tap(125, 112.5f);
    tap(225, 150);
    tap(125, 112.5f);
    vm.RunCode("collectgarbage() collectgarbage()"); // the handles pushed so far are gone
    tap(125, 112.5f);
    EXPECT_EQ(Calls(), "a,UINode,Touch,25;12.5|b,UINode,Touch,75;30|a,UINode,Touch,25;12.5|a,UINode,Touch,25;12.5");

    // Declared outside the loop so that both rounds use one object at one address, started and
    // shut down each time.
    LuaVirtualMachine other;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        other.Start();
        // This machine has no record function of its own from the fixture, so hear adds to a
        // string read back at the end of the round. It includes the touch id, which tells the two
        // downs apart.
        other.RunCode("heard = '' function hear(n, t, p) heard = heard .. n.name .. ':' .. t.id .. ':' .. p.x .. ';' "
                      ".. p.y .. ' ' end");
        UI::PanelWrapper node("other", 0, 0, 10, 10);
        // The callback is given only the machine, so the function has to be on top of that
        // machine's stack when it is made.
        lua_getglobal(other.GetState(), "hear");
        node.AddTouchDownScriptListener(std::make_shared<LuaCallback>(&other));
        // The node is called directly, without a canvas. The last vector is the point in the node,
        // which the script hears as 3;4; the location carries the id 7.
        node.Get()->TouchDown(TouchLocation(7, TouchState::Down, Vector2T<float>(0.5f, 0.5f)), Vector2T<float>(3, 4));
        node.Get()->CancelTouch();
        // A touch heard by the fixture's machine falls between the two downs of the other one, so
        // arguments reused across machines would show up in either result.
        tap(225, 150);
        node.Get()->TouchDown(TouchLocation(8, TouchState::Down, Vector2T<float>(0.5f, 0.5f)), Vector2T<float>(5, 6));
        node.Get()->CancelTouch();
        EXPECT_EQ(LuaTest::EvalOn(other, "heard"), "other:7:3;4 other:8:5;6 ");
        EXPECT_EQ(Calls(), "b,UINode,Touch,75;30");
        // The listener refers to the other machine and the node outlives the shutdown below, as it
        // is destroyed at the end of the loop body. Its callbacks must be dropped while that
        // machine is still running.
        node.Get()->GetTouchDownScriptListeners().Clear();
        other.Shutdown();
    }
}

TEST_F(LuaUINodeListeners, MouseListenersHearTheNodeAfterTheCanvasUpdate)
{
    // The second listener takes one parameter more than it should get, and the nil it records
    // shows that the node is the sole argument. The third is a table of a function and an object,
    // and the object is passed ahead of the node.
    vm.RunCode("a:addMousePointedEnterListener(function(n) record('enter', n.name) end) "
               "a:addMousePointedListener(function(n, extra) record('on', n.name, extra) end) "
               "leaveID = a:addMousePointedLeaveListener({function(self, n) record('leave', self, n.name) end, 'obj'})");
    // The mouse takes positions as fractions of the canvas size. The point (120, 110) is in a and
    // left of b.
    g_input.GetMouse().SetNormalizedPosition(Vector2T<float>(120.0f / kCanvasW, 110.0f / kCanvasH));
    // Moving the mouse calls nothing by itself; the update finds the node under it. Entering and
    // being pointed at are both heard in that one update, in this order.
    vm.RunCode("canvas:update()");
    EXPECT_EQ(Calls(), "enter,a|on,a,nil");
    // The point (10, 10) is still on the canvas but outside both panels, so a hears that it was
    // left and nothing else.
    g_input.GetMouse().SetNormalizedPosition(Vector2T<float>(10.0f / kCanvasW, 10.0f / kCanvasH));
    vm.RunCode("canvas:update()");
    EXPECT_EQ(Calls(), "leave,obj,a");
    vm.RunCode("a:removeMousePointedLeaveListener(leaveID) a:removeMousePointedEnterListener(leaveID) "
               "a:removeMousePointedListener(ListenerID())");
}

// A failing listener is reported and the next ones of the event still run; arguments kept past the
// call stay usable, and the node argument keeps its node alive when the tree is gone.
TEST_F(LuaUINodeListeners, FailingListenersAndKeptArguments)
{
    // Has to exist before the touch, or the report of the failing listener would not be caught.
    LuaTest::LogCapture log;
    // The failing listener is added first, so the entry from the second proves that the event went
    // on after the error.
    vm.RunCode("b:addTouchDownListener(function() error('listener fails') end) "
               "b:addTouchDownListener(function(n, t, p) kept = {n, t, p} record('second') end)");
    touch.Down(160, 130);
    touch.Up(160, 130);
    EXPECT_EQ(Calls(), "second");
    EXPECT_TRUE(log.Contains("listener fails"));
    // After this the kept table holds the script's last handle to b. Lua frees an object with a
    // finalizer in the collection after the one that runs it, hence two passes.
    vm.RunCode("canvas:removeAllChildren() canvas = nil a = nil b = nil collectgarbage() collectgarbage()");
    // The width of 100 is the one b was made with, read from the node itself after its canvas has
    // gone.
    EXPECT_EQ(Eval("kept[1].name .. ' ' .. kept[1].width .. ' ' .. tostring(kept[1]:valid())"), "b 100 true");
    // The id is checked by type alone, as its value is not set by this test; the point is still
    // 160 - 150 and 130 - 120.
    EXPECT_EQ(Eval("type(kept[2].id) .. ' ' .. kept[3].x .. ' ' .. kept[3].y"), "number 10 10");
    // Touches after it do not reach the dropped tree.
    touch.Down(160, 130);
    touch.Up(160, 130);
    EXPECT_EQ(Calls(), "");
}

TEST_F(LuaUINodeListeners, AddersCheckTheirObjectAndCallback)
{
    // Layers share their node and take listeners until removed; unknown ids are ignored.
    EXPECT_EQ(Eval("(function() local n = UIPanel() local layer = n:getPreDrawLayer(3) "
                   "local id = layer:addListener(print) layer:removeListener(id) layer:removeListener(id) "
                   "n:getPostDrawLayer(0):removeListener(ListenerID()) return tolua.type(id) end)()"),
              "ListenerID");
    // Nil as the object fails in the call itself, with the native function's name; a wrong type,
    // as in the next two checks, is reported as argument 1 under the script name.
    EXPECT_EQ(ErrorOf(L, "UINode.addTouchDownListener(nil, print)"),
              "invalid 'self' in function 'AddTouchDownScriptListener'");
    EXPECT_EQ(ErrorOf(L, "UINode.addMousePointedLeaveListener(5, print)"),
              ArgumentError("addMousePointedLeaveListener", 1, "number", "UINode"));
    EXPECT_EQ(ErrorOf(L, "UINode.addTouchUpListener(Color(), print)"),
              ArgumentError("addTouchUpListener", 1, "Color", "UINode"));
    // Only the word callback is looked for, so the rest of the message may change without breaking
    // the test.
    EXPECT_NE(ErrorOf(L, "a:addTouchMoveListener(5)").find("callback"), std::string::npos);
    EXPECT_EQ(ErrorOf(L, "a:removeTouchDownListener(5)"),
              ArgumentError("removeTouchDownListener", 2, "number", "const ListenerID"));
    EXPECT_EQ(ErrorOf(L, "UINode.removeTouchDownListener(nil, ListenerID())"),
              "invalid 'self' in function 'RemoveTouchDownScriptListener'");
}
