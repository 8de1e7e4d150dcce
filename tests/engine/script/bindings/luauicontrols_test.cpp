// The ten control classes as scripts use them: their constructor forms, copies and casts (a cast
// of the wrong kind reaching no control), sprite references that keep their control alive, and
// each class's own members: canvas points, text layout and text-changed listeners, the button's
// selection, the switch's fade and select-changed listeners, slider values and steps, scrolling,
// the input field's style and typing, and the joystick's placement and readings.
#include <cmath>

#include "engine/script/bindings/luabindtestsupport.h"
#include "engine/ui/uitestsupport.h"
#include "input/kvinput.h"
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

namespace {

// The names are pasted into Lua code, so one set of cases runs for the ten classes. A class listed
// here must offer the same constructor, clone and cast forms.
const char* const kClasses[] = {"UIPanel",  "UIImage",      "UICanvas",     "UIText",     "UIButton",
                                "UISwitch", "UISlider",     "UIScrollView", "UIInputField", "UIJoystick"};

// Evaluates a Lua expression and returns a C++ handle sharing the node it yields, for checks that
// scripts cannot make themselves. W must match the class of the expression, as the pointer is cast
// without a check; a result that is no object gives an empty handle.
template <class W>
W HandleOf(lua_State* L, const std::string& expression)
{
    EXPECT_TRUE(LuaTest::Run(L, "__h = " + expression).ok) << expression;
    lua_getglobal(L, "__h");
    const auto* handle = static_cast<const W*>(tolua_tousertype(L, -1, nullptr));
    W copy = handle ? *handle : W(UI::NodeWrapper());
    lua_pop(L, 1);
    // Clears the helper's global, so afterwards Lua holds the node only where the caller's own
    // code stored it. The lifetime test depends on this.
    LuaTest::Run(L, "__h = nil");
    return copy;
}

} // namespace

TEST(LuaUIControls, EveryClassConstructsCopiesAndCastsAlike)
{
    BindTest::State L;
    for (const std::string cls : kClasses) {
        // Each case pairs Lua code with its results joined by commas. A missing or nil name
        // becomes empty, a number is taken as its text, the size defaults to 32 by 32, and
        // fractions are cut off, so a width of 100.9 is stored as 100.
        ExpectCases(L, {
            {"local n = " + cls + ".new() return tolua.type(n), n.name == '', n.positionX, n.positionY, n.width, n.height",
             cls + ",true,0,0,32,32"},
            {"local n = " + cls + ".new('bar') return n.name, n.width", "bar,32"},
            {"local n = " + cls + ".new(nil) return n.name == '', n.height", "true,32"},
            {"local n = " + cls + ".new(7) return n.name", "7"},
            {"local n = " + cls + ".new('bar', 10, 20, 100.9, 50) return n.positionX, n.positionY, n.width, n.height",
             "10,20,100,50"},
            {"local n = " + cls + ".new(nil, 1, 2, 3, 4) return n.name == '', n.width", "true,3"},
            // The generated forms stay reachable as new_local and the class call.
            {"local a, b, c = " + cls + ":new_local(), " + cls + "('x'), " + cls + ":new_local('y', 1, 2, 3, 4) " +
                 "return a.width, b.name, c.height, tolua.type(c)",
             "32,x,4," + cls},
            // A handle made from a node shares it.
            {"local a = " + cls + ".new('a') local b = " + cls + ".new(a) local c = " + cls + "(a) local d = " + cls +
                 ".cast(a) b.positionX = 9 return a.positionX, c.positionX, d.positionX, tolua.type(b)",
             "9,9,9," + cls},
            // A copy is a new parentless node of the class with the settings.
            {"local p = UIPanel() local a = " + cls + ".new('a', 1, 2, 30, 40) p:addChild(a) local b = a:clone() " +
                 "b.positionX = 5 return tolua.type(b), b.name, a.positionX, b.height, b:getParent():valid()",
             cls + ",a,1,40,false"},
            {"return " + cls + ".clone(" + cls + ".new('z')).name", "z"},
            // A cast of the wrong kind is valid for the node members; an empty node stays empty.
            {"local n = " + cls + ".cast(UIJoystick.new('other')) return n:valid(), n.name, n:getChildrenCount()",
             "true,other,0"},
            {"return " + cls + ".cast(UINode.new()):valid(), " + cls + ".new(UINode()):valid()", "false,false"},
        });
        // A call that fits no form is reported against its first argument, whichever one is really
        // at fault: here the height is missing, yet the message names the string.
        EXPECT_EQ(ErrorOf(L, cls + ".new('bar', 10, 20, 100)"), ArgumentError("new", 1, "string", kNoObject)) << cls;
        EXPECT_EQ(ErrorOf(L, cls + ".new({})"), ArgumentError("new", 1, "table", kNoObject)) << cls;
        // Called with a colon, the class table itself arrives as the first argument, so even a
        // call without arguments is refused.
        EXPECT_EQ(ErrorOf(L, cls + ":new()"), ArgumentError("new", 1, "class " + cls, kNoObject)) << cls;
        EXPECT_EQ(ErrorOf(L, cls + ".new(1, 2)"), ArgumentError("new", 1, "number", kNoObject)) << cls;
        // A missing argument and an explicit nil are told apart: the first names the expected
        // type, the second expects a value.
        EXPECT_EQ(ErrorOf(L, cls + ".cast()"), ArgumentError("cast", 1, kNoObject, "const UINode")) << cls;
        EXPECT_EQ(ErrorOf(L, cls + ".cast(nil)"), ArgumentError("cast", 1, "nil", "value")) << cls;
        EXPECT_EQ(ErrorOf(L, cls + ".cast(Color())"), ArgumentError("cast", 1, "Color", "const UINode")) << cls;
        EXPECT_EQ(ErrorOf(L, cls + ".cast(UIPanel(), 1)"), ArgumentError("cast", 2, "number", kNoObject)) << cls;
        // A nil self passes the type check and is caught by the check inside the binding, whose
        // message has the C++ name Clone. A value of another type is stopped earlier, under the
        // Lua name clone.
        EXPECT_EQ(ErrorOf(L, cls + ".clone(nil)"), "invalid 'self' in function 'Clone'") << cls;
        EXPECT_EQ(ErrorOf(L, cls + ".clone(Color())"), ArgumentError("clone", 1, "Color", "const " + cls)) << cls;
    }
}

// A handle whose typed pointer is empty reaches no control: every member of the class's own
// raises "<class> is nullptr.", while the node members work on the node.
TEST(LuaUIControls, TheOwnMembersOfAWrongKindCastReachNoControl)
{
    BindTest::State L;
    // Statements to run on a handle n whose typed pointer is empty. They cover reading, assigning
    // and calling, since each kind of access has to make the check itself. The canvas's two point
    // conversions are left out because they work on an empty handle, as the next test shows.
    const std::vector<std::pair<std::string, std::vector<std::string>>> members = {
        {"UIPanel", {"return n.sprite", "n.sprite = UISprite()", "n:clone()"}},
        {"UIImage", {"return n.sprite", "n.sprite = UISprite()", "n:clone()"}},
        {"UICanvas", {"n:clone()", "n:update()", "n:render()"}},
        {"UIText",
         {"return n.text", "n.text = 'x'", "return n.fontSize", "n.color = Color()", "return n.displayTextSize",
          "n.preferredSize = Size(1, 1)", "n:addTextChangedListener(print)", "n:removeTextChangedListener(ListenerID())",
          "return n.horizontalOverflow", "n.autoAdaptSize = true", "return n.outlineSize", "n.fontName = 'x'"}},
        {"UIButton", {"return n.targetSprite", "n.disabledSprite = UISprite()", "return n.selected", "n.selected = true"}},
        {"UISwitch",
         {"return n.onSliderSprite", "n:setSelected(true)", "return n.selected", "n.fadeTime = 1",
          "return n.sliderSize", "n:addSelectChangedListener(print)", "n:removeSelectChangedListener(ListenerID())"}},
        {"UISlider",
         {"return n.barSprite", "n.value = 1", "return n.rate", "n.sliderDirection = 1", "n.sliderSize = Size(1, 1)",
          "n:addValueChangedListener(print)", "n:removeValueChangedListener(ListenerID())", "return n.maxValue"}},
        {"UIScrollView",
         {"return n.sprite", "n:ScrollToTop()", "n:ScrollToBottom()", "n:ScrollToLeft()", "n:ScrollToRight()",
          "n:StopScrolling()", "return n.viewSize", "return n.isScrollable", "return n.isScrolling",
          "n.isScrollVertical = false"}},
        {"UIInputField",
         {"return n.text", "n.text = 'x'", "n.fontSize = 3", "return n.color", "n.lineType = 1",
          "n:addTextChangedListener(print)", "n:removeTextChangedListener(ListenerID())", "return n.verticalAlignment"}},
        {"UIJoystick",
         {"return n.frontSprite", "n.backSprite = UISprite()", "n:setControl(1, 0)", "n:setControl(Vector2(1, 0))",
          "n:getControlledFourDirection()", "return n.controlRadius", "return n.controlledAngle",
          "n.controlledCenter = Vector2(1, 1)", "return n.controlledDistanceRate"}},
    };
    for (const auto& [cls, codes] : members) {
        // The node must be of another kind than the class under test, so UIPanel itself is tried
        // on an image.
        const std::string other = cls == "UIPanel" ? "UIImage" : "UIPanel";
        for (const std::string& code : codes) {
            // Two ways to an empty typed pointer: a cast from a live node of the wrong kind, and a
            // handle made from a node handle that holds nothing. Both must raise the same message.
            for (const std::string& make : {cls + ".cast(" + other + ".new('o'))", cls + ".new(UINode())"}) {
                EXPECT_EQ(ErrorOf(L, "local n = " + make + " " + code), cls + " is nullptr.") << make << ": " << code;
            }
        }
        // Checked on the cast handle alone, as the one made from UINode() has no node whose
        // position could be set.
        EXPECT_EQ(Eval(L, "local n = " + cls + ".cast(" + other + ".new('o', 1, 2, 3, 4)) n.positionX = 5 "
                          "return n.positionX, n.width, n.name"),
                  "5,3,o");
    }
}

TEST(LuaUIControls, PanelImageAndCanvas)
{
    BindTest::State L;
    // In the third case a panel handle is made from an image and cast back. The cast goes by the
    // node's real kind, so the image's own members work again and the name is still there. The odd
    // decimals are 12.3 and -1.1 after a trip through a float, printed by Lua with 14 digits.
    ExpectCases(L, {
        // The sprite is the panel's own: changes through it reach the panel; assignment copies.
        {"local p = UIPanel() local s = p.sprite s.style = 2 s.color.red = 9 return p.sprite.style, p.sprite.color.red",
         "2,9"},
        {"local p = UIImage() local s = UISprite() s.style = 3 p.sprite = s s.style = 1 return p.sprite.style", "3"},
        {"local p = UIPanel.new(UIImage.new('i')) local i = UIImage.cast(p) i.sprite.style = 1 "
         "return i:valid(), i.sprite.style, i.name",
         "true,1,i"},
        // Points pass through in single precision on any canvas handle.
        {"local p = UICanvas():screenPointToCanvasPoint(Vector2(12.3, 45.6)) return p.x, p.y",
         "12.300000190735,45.599998474121"},
        {"local p = UICanvas.cast(UINode()):canvasPointToScreenPoint(Vector2(-1.1, 2)) return p.x, p.y",
         "-1.1000000238419,2"},
    });
    EXPECT_EQ(ErrorOf(L, "UIPanel().sprite = nil"), Assignment("nil", "value"));
    EXPECT_EQ(ErrorOf(L, "UIImage().sprite = Color()"), Assignment("Color", "UISprite"));
    // Indexing nil would fail in Lua itself, before the binding is reached. Fetching the getter
    // from the class's '.get' table allows it to be called with a nil self.
    EXPECT_EQ(ErrorOf(L, "local get = rawget(UIPanel, '.get').sprite get(nil)"),
              "invalid 'self' in accessing variable '__GetSpriteInfo'");
    // In a colon call the object is argument 1, so the point is reported as argument 2.
    EXPECT_EQ(ErrorOf(L, "UICanvas():screenPointToCanvasPoint(1)"),
              ArgumentError("screenPointToCanvasPoint", 2, "number", "const Vector2"));
    EXPECT_EQ(ErrorOf(L, "UICanvas.render(nil)"), "invalid 'self' in function 'Render'");
    // Without a device the canvas draws nothing and says why.
    EXPECT_EQ(ErrorOf(L, "UICanvas():render()"), "UICanvas render error: there is no graphics device.");
    // Updating needs no graphics device, unlike drawing.
    EXPECT_EQ(Eval(L, "local c = UICanvas('c', 0, 0, 50, 50) c:addChild(UIPanel()) c:update() return c:getChildrenCount()"),
              "1");
}

// A sprite reference keeps its control alive after every other holder is gone.
TEST(LuaUIControls, SpriteReferencesKeepTheirControlAlive)
{
    BindTest::State L;
    // A weak pointer observes the button without holding it. The handle returned by HandleOf ends
    // with this statement and its global is already cleared, so just Lua garbage is left.
    std::weak_ptr<UI::Node> node = HandleOf<UI::ButtonWrapper>(L, "UIButton('kept')").Ptr();
    // The locals end with the chunk, leaving two globals that point inside controls: a sprite
    // inside a button, and a colour inside a sprite inside a slider. The second checks that the
    // hold passes through two levels.
    Eval(L, "local b = UIButton('kept') b.targetSprite.style = 2 sprite = b.targetSprite "
            "color = UISlider().barSprite.color");
    // The first collection runs the finalizers of dead userdata; the second frees what was kept
    // until its finalizer had run.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Shows that a control without references really is destroyed here. Without this check, the
    // one below would also pass if nothing were ever freed.
    EXPECT_TRUE(node.expired()) << "the first button had no reference left";
    // A hundred new buttons with style 1 are likely to reuse freed memory, so a sprite left
    // dangling would probably read 1 instead of 2. The 255 is the default red of the slider's bar.
    EXPECT_EQ(Eval(L, "for i = 1, 100 do local x = UIButton() x.targetSprite.style = 1 end collectgarbage() "
                      "return sprite.style, color.red"),
              "2,255");
    // The comma expression pushes the global and then reads it. The pointer stays valid after the
    // pop below because the global sprite still holds the object.
    const UI::UISpriteInfo* shown = static_cast<const UI::UISpriteInfo*>(
        (lua_getglobal(L, "sprite"), tolua_tousertype(L, -1, nullptr)));
    lua_pop(L, 1);
    EXPECT_EQ(static_cast<int>(static_cast<UI::SpriteStyle>(shown->GetStyle())), 2);
    // Drops the last references and collects while the state is open, so the two controls are
    // destroyed through the references that kept them.
    Eval(L, "sprite = nil color = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

namespace {

// Adds the test font to the callback fixture, whose record function and Calls collect what
// listeners were given. The font is loaded before the VM starts, as the layout cases measure text
// in it.
class LuaUITextTest : public LuaTest::CallbackTest {
protected:
    void SetUp() override
    {
        UITest::LoadTestFont();
        CallbackTest::SetUp();
    }
};

} // namespace

TEST_F(LuaUITextTest, TextStyleLayoutAndTextChangedListeners)
{
    // Values are converted, not refused: a font size of 0 or 'x' becomes 1, an alignment of 2.9
    // becomes 2, and nil or a table as text becomes empty. The layout cases share the global t and
    // must keep their order. At size 10 a character is 10 wide, so 'a b c' measures 50; in 25
    // pixels two characters fit on a line, giving a width of 20 and three lines of 10.
    ExpectCases(L, {
        {"local t = UIText() return t.text == '', t.fontName == '', t.fontSize, t.isRichText, t.outlineSize, "
         "t.horizontalAlignment, t.verticalAlignment, t.horizontalOverflow, t.verticalOverflow, t.autoAdaptSize, "
         "t.touchable, table.concat({t.color.red, t.color.green, t.color.blue, t.color.alpha}, ' '), "
         "table.concat({t.outlineColor.red, t.outlineColor.green, t.outlineColor.blue, t.outlineColor.alpha}, ' '), "
         "t.preferredWidth, t.preferredHeight",
         "true,true,32,false,0,1,8,0,0,false,false,255 255 255 255,0 0 0 255,0,0"},
        {"local t = UIText() t.fontSize = 0 local a = t.fontSize t.fontSize = 'x' return a, t.fontSize", "1,1"},
        {"local t = UIText() t.text = 42 local a = t.text t.text = nil local b = t.text == '' t.text = {} "
         "return a, b, t.text == ''",
         "42,true,true"},
        {"local t = UIText() t.horizontalAlignment = TextAlignment.HCenter t.verticalAlignment = 2.9 "
         "t.horizontalOverflow = 1 t.verticalOverflow = 'x' t.isRichText = 1 t.outlineSize = -2 "
         "t.color = Color(1, 2, 3, 4) t.outlineColor = Color.Red t.fontName = 5 "
         "return t.horizontalAlignment, t.verticalAlignment, t.horizontalOverflow, t.verticalOverflow, t.isRichText, "
         "t.outlineSize, t.color.green, t.outlineColor.red, t.fontName",
         "4,2,1,0,true,-2,2,255,5"},
        // With auto-adapt off the preferred size is only stored; on, the text is laid out in it and
        // the node takes the laid-out size.
        {"t = UIText('t', 0, 0, 300, 100) t.fontName = 'squares' t.fontSize = 10 t.text = 'a b c' "
         "t.preferredWidth = 15 return t.width, t.height, t.displayTextSize.width, t.preferredWidth",
         "300,100,50,15"},
        {"t.autoAdaptSize = true return t.width, t.height == t.displayTextSize.height, t.displayTextSize.width",
         "50,true,50"},
        // Wrapped at 25 pixels: three lines.
        {"t.preferredWidth = 25 return t.displayTextSize.width, t.width, t.height", "20,20,30"},
        {"t.preferredSize = Size(200, 40) return t.preferredHeight, t.displayTextSize.width, t.width", "40,50,50"},
    });
    // Objects are strict where numbers and strings are lenient: a value of another type raises an
    // error and is not converted.
    EXPECT_EQ(ErrorOf(L, "UIText().color = 5"), Assignment("number", "Color"));
    EXPECT_EQ(ErrorOf(L, "UIText().outlineColor = Size(1, 1)"), Assignment("Size", "Color"));
    EXPECT_EQ(ErrorOf(L, "UIText().preferredSize = Vector2(1, 1)"), Assignment("Vector2", "Size"));

    // The same text twice tells once; a listener table passes its object first; the handle is a UIText.
    vm.RunCode("words = UIText('words') id = words:addTextChangedListener(function(t, text) "
               "record(tolua.type(t), t.name, text) end) "
               "words:addTextChangedListener({function(self, t, text) record(self, text) end, 'obj'})");
    vm.RunCode("words.text = 'one' words.text = 'one' words.text = 'two'");
    // Listeners are called in the order they were added. Calls empties the record as it returns
    // it, so the next check sees later calls alone.
    EXPECT_EQ(Calls(), "UIText,words,one|obj,one|UIText,words,two|obj,two");
    // Removing an id a second time does nothing, and the table listener is still told.
    vm.RunCode("words:removeTextChangedListener(id) words:removeTextChangedListener(id) words.text = 'three'");
    EXPECT_EQ(Calls(), "obj,three");
    EXPECT_EQ(ErrorOf(L, "UIText.addTextChangedListener(nil, print)"),
              "invalid 'self' in function 'AddTextChangedScriptListener'");
    // A control of another class is refused by the type check, so it never reaches the nullptr
    // message that a wrong-kind cast gives.
    EXPECT_EQ(ErrorOf(L, "UIText.addTextChangedListener(UIPanel(), print)"),
              ArgumentError("addTextChangedListener", 1, "UIPanel", "UIText"));
    EXPECT_EQ(ErrorOf(L, "words:removeTextChangedListener(nil)"),
              ArgumentError("removeTextChangedListener", 2, "nil", "value"));
}

TEST_F(LuaUITextTest, ButtonSwitchAndSlider)
{
    // Slider steps are counted from the minimum and rounded down: with minimum 2 and step 3, the
    // value 6 becomes 2 + 3 = 5, and 9.9 becomes 2 + 6 = 8. An empty range reads a rate of 0.
    // Lowering the maximum does not pull the value along, so 0.8 stays above 0.5 until it is set
    // again. In the sprite case s still refers to the pressed sprite after the assignment, so its
    // later change does not reach the selected sprite.
    ExpectCases(L, {
        {"local b = UIButton() local a = b.selected b.selected = 1 local c = b.selected b.selected = nil "
         "return a, c, b.selected",
         "false,true,false"},
        {"local b = UIButton() local s = b.pressedSprite s.style = 2 b.selectedSprite = s s.style = 1 "
         "return b.pressedSprite.style, b.selectedSprite.style, b.highlightedSprite.style, b.disabledSprite.style, "
         "b.targetSprite.style",
         "1,2,0,0,0"},
        // Switch defaults and its fade.
        {"local s = UISwitch() return s.selected, s.fadeTime, s.sliderSize.width, s.sliderSize.height", "false,0.5,32,32"},
        {"local s = UISwitch() s.fadeTime = -3 s.sliderSize = Size(7, 8) return s.fadeTime, s.sliderSize.width", "-3,7"},
        // Sliders.
        {"local s = UISlider() s.value = 2 local a = s.value s.value = -1 local b = s.value s.rate = 1.5 local c = s.value "
         "s.value = 0.5 return a, b, c, s.rate",
         "1,0,1,0.5"},
        {"local s = UISlider() s.minValue = 2 s.maxValue = 10 s.valueStep = 3 s.value = 6 local a = s.value "
         "s.value = 9.9 return a, s.value",
         "5,8"},
        {"local s = UISlider() s.minValue = 3 s.maxValue = 3 s.value = 7 return s.value, s.rate", "3,0"},
        {"local s = UISlider() s.value = 0.8 s.maxValue = 0.5 return s.value, s.maxValue", "0.80000001192093,0.5"},
        {"local s = UISlider() s.sliderDirection = 2.9 local a = s.sliderDirection s.sliderDirection = 'x' "
         "local b = s.sliderDirection s.sliderDirection = 9 return a, b, s.sliderDirection",
         "2,0,9"},
        {"local s = UISlider() s.sliderSize = Size(5, 6) return s.sliderSize.height, s.valueStep, s.minValue, s.maxValue",
         "6,0,0,1"},
        // Classes called and new_local with a name; the extension's new given a slider shares it.
        {"local a = UISlider('n') local b = UISlider:new_local('m') local c = UISlider.new(a) c.value = 0.25 "
         "return a.name, b.name, a.width, a.value",
         "n,m,32,0.25"},
    });
    // Select-changed: once per change, inside the call, node first; setSelected without animation
    // puts the knob at its end.
    vm.RunCode("sw = UISwitch('sw') swID = sw:addSelectChangedListener(function(n, on) "
               "record(tolua.type(n), n.name, on, sw.selected) end)");
    // Shares the node with the Lua global sw, so the knob's fade progress can be read, which the
    // script code here has no member for.
    const UI::SwitchWrapper sw = HandleOf<UI::SwitchWrapper>(L, "sw");
    // A nil second argument counts as no animation. The 'after' entry follows the listener's,
    // which proves that the listener ran inside the call.
    vm.RunCode("sw:setSelected(true, nil) record('after')");
    EXPECT_EQ(Calls(), "UINode,sw,true,true|after");
    // The default fade time is 0.5 seconds, so a progress of 0.5 means the fade has run its full
    // length.
    EXPECT_FLOAT_EQ(sw.Ptr()->GetFadeProgress(), 0.5f);
    // The first two statements ask for the state the switch already has and tell nobody; just the
    // change to false is recorded.
    vm.RunCode("sw.selected = true sw:setSelected(true) sw.selected = false");
    EXPECT_EQ(Calls(), "UINode,sw,false,false");
    EXPECT_FLOAT_EQ(sw.Ptr()->GetFadeProgress(), 0.5f) << "an assignment leaves the knob to move";
    vm.RunCode("sw:setSelected(true)");
    EXPECT_EQ(Calls(), "UINode,sw,true,true");
    vm.RunCode("sw:removeSelectChangedListener(swID) sw:removeSelectChangedListener(swID) sw.selected = false");
    EXPECT_EQ(Calls(), "");
    // The method takes real booleans, so 1 is refused here, although the button's selected
    // property accepts 1 as true. The switch itself is argument 1, so the flag is reported as
    // argument 2.
    EXPECT_EQ(ErrorOf(L, "sw:setSelected()"), ArgumentError("setSelected", 2, kNoObject, "boolean"));
    EXPECT_EQ(ErrorOf(L, "sw:setSelected(1)"), ArgumentError("setSelected", 2, "number", "boolean"));
    EXPECT_EQ(ErrorOf(L, "sw:setSelected(true, true, true)"), ArgumentError("setSelected", 4, "boolean", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UISwitch.setSelected(nil, true)"), "invalid 'self' in function 'SetSelected'");
    EXPECT_EQ(LuaTest::Eval(L, "local t = UISwitch.cast(UIText('t')) t.positionY = 3 return t:valid(), t.positionY"), "true,3");

    // Value-changed: assignments and rate, once per change.
    vm.RunCode("sl = UISlider('sl') slID = sl:addValueChangedListener(function(n, v) record(n.name, v) end) "
               "sl.value = 0.5 sl.value = 0.5 sl.rate = 1 sl.maxValue = 2");
    // Four assignments give two calls: the repeated 0.5 changes nothing, a rate of 1 moves the
    // value to 1, and raising the maximum leaves the value at 1.
    EXPECT_EQ(Calls(), "sl,0.5|sl,1");
    vm.RunCode("sl:removeValueChangedListener(slID) sl.value = 0");
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(ErrorOf(L, "UISlider.addValueChangedListener(nil, print)"),
              "invalid 'self' in function 'AddValueChangedScriptListener'");
    // A slider is not accepted in place of a switch, although both are nodes.
    EXPECT_EQ(ErrorOf(L, "UISwitch.addSelectChangedListener(UISlider(), print)"),
              ArgumentError("addSelectChangedListener", 1, "UISlider", "UISwitch"));
    EXPECT_EQ(ErrorOf(L, "sl:removeValueChangedListener()"),
              ArgumentError("removeValueChangedListener", 2, kNoObject, "const ListenerID"));
}

TEST(LuaUIControls, ScrollViewsScrollTheirChildren)
{
    BindTest::State L;
    // The global sv and its child carry over from case to case, so their order counts. Content 200
    // high in a view of 50 scrolls by 150, moving the child from 5 to -145; sideways 120 - 50 = 70
    // moves it from 5 to -65. Assigning nil to a scroll flag turns that direction off, and with
    // both off the view is not scrollable even though its content is larger.
    ExpectCases(L, {
        // Made with a size, the content is as large as the view: nothing to scroll.
        {"local s = UIScrollView.new() return s.viewSize.width, s.viewSize.height, s.isScrollable, s.isScrolling, "
         "s.isScrollHorizontal, s.isScrollVertical",
         "32,32,false,false,true,true"},
        {"local s = UIScrollView.new('s', 0, 0, 50, 60) return s.viewSize.width, s.viewSize.height", "50,60"},
        {"local s = UIScrollView() s.viewSize = Size(100, 100) local a = s.isScrollable s.isScrollHorizontal = false "
         "s.isScrollVertical = nil return a, s.isScrollable",
         "true,false"},
        {"sv = UIScrollView('sv', 0, 0, 50, 50) sv.viewSize = Size(120, 200) child = UIPanel('c', 5, 5, 10, 10) "
         "sv:addChild(child) sv:ScrollToBottom() return child.positionX, child.positionY",
         "5,-145"},
        {"sv:ScrollToTop() return child.positionY", "5"},
        {"sv:ScrollToRight() local x = child.positionX sv:ScrollToLeft() return x, child.positionX, child.positionY",
         "-65,5,5"},
        {"sv:StopScrolling() return sv.isScrolling", "false"},
        {"local s = UIScrollView() local r = s.sprite r.style = 3 return s.sprite.style", "3"},
    });
    // Surplus arguments are refused, not ignored; the view is argument 1, so the 1 is argument 2.
    EXPECT_EQ(ErrorOf(L, "sv:ScrollToTop(1)"), ArgumentError("ScrollToTop", 2, "number", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UIScrollView.StopScrolling(nil)"), "invalid 'self' in function 'StopScrolling'");
    EXPECT_EQ(ErrorOf(L, "sv.viewSize = 4"), Assignment("number", "Size"));
    EXPECT_EQ(ErrorOf(L, "sv.sprite = 4"), Assignment("number", "UISprite"));
}

namespace {

// Drives controls with touches and keys without a client or a window: events go straight to the
// input objects, so listeners have run by the time the call returns and no frame is needed.
class LuaUIInputTest : public LuaTest::CallbackTest {
protected:
    void SetUp() override
    {
        UITest::ClientThread();
        UITest::LoadTestFont();
        CallbackTest::SetUp();
        // The record is shared by the canvases of the process. Resetting it keeps a tap from an
        // earlier test from pairing with the first tap here as a double click.
        UI::Canvas::GetDoubleClickRecord() = UI::Canvas::DoubleClickRecord();
        vm.RunCode("canvas = UICanvas.new('canvas', 0, 0, 400, 300)");
    }
    void TearDown() override
    {
        // The controls go first, while the VM can still collect them. The input state and the
        // pending node events outlive the test, so they are cleared before the base class takes
        // the VM down.
        vm.RunCode("canvas = nil field = nil stick = nil collectgarbage()");
        g_input.Update();
        UI::Node::ClearPendingEvents();
        CallbackTest::TearDown();
    }

    UITest::Touches touch{kCanvasW, kCanvasH};
};

} // namespace

TEST_F(LuaUIInputTest, InputFieldsTakeTheirStyleAndTellTypedText)
{
    // Numbers are converted as for a text: size 0 becomes 1, line type 2.7 becomes 2 and the
    // alignment 'x' becomes 0. Unlike a text's, the field's text of nil reads back as empty after
    // 42 was stored as a string.
    ExpectCases(L, {
        {"local f = UIInputField() return f.text == '', f.fontSize, f.lineType, f.horizontalAlignment, "
         "f.verticalAlignment",
         "true,32,0,1,8"},
        {"local f = UIInputField() f.text = 42 local a = f.text f.text = nil return a, f.text == ''", "42,true"},
        {"local f = UIInputField() f.fontSize = 0 local a = f.fontSize f.lineType = 2.7 f.horizontalAlignment = 'x' "
         "f.fontName = 'squares' f.color = Color(9, 8, 7, 6) return a, f.lineType, f.horizontalAlignment, f.fontName, "
         "f.color.red",
         "1,2,0,squares,9"},
    });
    EXPECT_EQ(ErrorOf(L, "UIInputField().color = 'red'"), Assignment("string", "Color"));
    // A line kind out of the three is refused, and the field keeps its kind and can still be written out.
    for (const char* kind : {"-1", "3", "2147483647"}) {
        // The values just outside 0 to 2 on both sides, and the largest int. The message is
        // searched for and not compared whole, so text around it does not matter.
        EXPECT_NE(ErrorOf(L, std::string("local f = UIInputField() f.lineType = 1 f.lineType = ") + kind)
                      .find("lineType must be 0, 1 or 2"),
                  std::string::npos)
            << kind;
    }
    // pcall swallows the error so that the same field can be looked at afterwards: it still has
    // line type 1, and writing it gives more than four bytes.
    EXPECT_EQ(LuaTest::Eval(L, "local f = UIInputField() f.lineType = 1 pcall(function() f.lineType = 7 end) "
                               "return f.lineType, UISerializable.toBinary(f).count > 4"),
              "1,true");
    vm.RunCode("field = UIInputField('field', 10, 10, 200, 40) field.fontName = 'squares' field.fontSize = 10 "
               "canvas:addChild(field) "
               "fieldID = field:addTextChangedListener(function(f, text) record(tolua.type(f), f.name, text) end) "
               "field.text = 'set'");
    EXPECT_EQ(Calls(), "") << "a script's assignment tells no listener";
    // Into the last letter: the caret goes after it.
    touch.Down(38, 20);
    touch.Up(38, 20);
    // Going through unsigned char keeps a character above 127 from turning into a huge code where
    // char is signed.
    for (char c : std::string("a%(")) g_input.GetKeyboard().TextInput(static_cast<unsigned char>(c));
    EXPECT_EQ(Calls(), "UIInputField,field,seta|UIInputField,field,seta%|UIInputField,field,seta%(");
    vm.RunCode("field:removeTextChangedListener(fieldID) field:removeTextChangedListener(fieldID)");
    // Typing goes on changing the field when no listener is left; the text is checked for that
    // below.
    g_input.GetKeyboard().TextInput('b');
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Eval("field.text"), "seta%(b");
    // A script's character limit holds the typing.
    vm.RunCode("field.characterLimit = 8");
    // The field holds seven characters, 'seta%(b'. The c makes eight, which is the limit, and the
    // d is dropped.
    for (char c : std::string("cd")) g_input.GetKeyboard().TextInput(static_cast<unsigned char>(c));
    EXPECT_EQ(Eval("field.text"), "seta%(bc");
    EXPECT_EQ(LuaTest::Eval(L, "return field.characterLimit, UIInputField().characterLimit"), "8,0");
    // A font size no font rasterises: typing still reaches the field (it threw out of the key
    // handler before, ending the program).
    vm.RunCode("field.characterLimit = 0 field.fontSize = 5000");
    // A limit of 0 means none: the field already holds eight characters, and the e becomes the
    // ninth.
    g_input.GetKeyboard().TextInput('e');
    EXPECT_EQ(Eval("field.text"), "seta%(bce");
}

TEST_F(LuaUIInputTest, JoysticksArePlacedByScriptsAndReadByTouches)
{
    // The defaults follow from the 32 by 32 size, with the centre at (16, 16). The last case
    // passes four optional flags and gets four times false, so the results are not the arguments
    // handed back, and setControl without a touch gives no direction.
    ExpectCases(L, {
        {"local j = UIJoystick() return j.activeDistanceRate, j.controlRadius, j.controlledCenter.x, "
         "j.controlledCenter.y, j.controlledDistance, j.controlledDistanceRate, j.controlledAngle",
         "0.5,32,16,16,0,0,0"},
        {"local j = UIJoystick() j.controlRadius = -4 j.activeDistanceRate = 'x' return j.controlRadius, "
         "j.activeDistanceRate",
         "-4,0"},
        {"local j = UIJoystick() j:setControl(1, 0) return j:getControlledFourDirection(true, nil, false, true)",
         "false,false,false,false"},
    });
    // The C++ handle and the Lua global free share one joystick: scripts move it, and the test
    // reads its drag position from C++.
    const UI::JoystickWrapper free = HandleOf<UI::JoystickWrapper>(L, "UIJoystick()");
    // The nil lies below the pushed handle. Setting the global takes the handle off and the pop
    // takes the nil, so the stack ends where it began.
    lua_pushnil(L);
    LuaBind::PushValue(L, UI::JoystickWrapper(free));
    lua_setglobal(L, "free");
    lua_pop(L, 1);
    // A script call and the place where the stick should stand after it, in the joystick's own
    // coordinates.
    struct Case {
        std::string call;
        float x, y;
    };
    // The input is a fraction of the control radius of 32, measured from the centre at 16, and its
    // length is held to 1. So 2 gives 16 + 32 = 48, 0.5 gives 32 and -0.25 gives 8. The pair ('1',
    // '1') is read as numbers and shortened from a length of 1.41, which puts each axis at about
    // 38.6.
    for (const Case& c : std::vector<Case>{{"free:setControl(2, 0)", 48, 16},
                                           {"free:setControl(0.5, 0)", 32, 16},
                                           {"free:setControl(Vector2(0, -0.25))", 16, 8},
                                           {"free:setControl('1', '1')", 16 + 32 / std::sqrt(2.0f), 16 + 32 / std::sqrt(2.0f)}}) {
        vm.RunCode(c.call.c_str());
        EXPECT_NEAR(free.Ptr()->GetDragPosition().x, c.x, 1e-4) << c.call;
        EXPECT_NEAR(free.Ptr()->GetDragPosition().y, c.y, 1e-4) << c.call;
    }
    // setControl has moved the stick, but the readings are taken from a touch.
    EXPECT_EQ(Eval("free.controlledDistance"), "0") << "no touch holds it";
    vm.RunCode("free.controlledCenter = Vector2(3.25, 4)");
    EXPECT_EQ(Eval("free.controlledCenter.x .. ' ' .. free.controlledCenter.y"), "3.25 4");
    // Text that reads as a number was accepted above, while 'x' is refused as argument 2.
    EXPECT_EQ(ErrorOf(L, "free:setControl('x', 1)"), ArgumentError("setControl", 2, "string", "number"));
    EXPECT_EQ(ErrorOf(L, "free:setControl(1, 2, 3)"), ArgumentError("setControl", 4, "number", kNoObject));
    EXPECT_EQ(ErrorOf(L, "free:getControlledFourDirection(5)"),
              ArgumentError("getControlledFourDirection", 2, "number", "boolean"));
    EXPECT_EQ(ErrorOf(L, "free:getControlledFourDirection(true, true, true, true, true)"),
              ArgumentError("getControlledFourDirection", 6, "boolean", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UIJoystick.setControl(nil, 1, 2)"), "invalid 'self' in function 'SetControl'");
    EXPECT_EQ(ErrorOf(L, "free.controlledCenter = Size(1, 1)"), Assignment("Size", "Vector2"));

    // A touch on the stick: it reads while held, and scripts cannot move it meanwhile.
    vm.RunCode("stick = UIJoystick('stick', 0, 0, 100, 100) canvas:addChild(stick)");
    // The touch's offset from the centre and the directions expected for it, in the order up,
    // down, left, right. y grows downwards, so a positive dy means down.
    struct Reading {
        float dx, dy;
        std::string four;
    };
    // Pressed at the centre of the 100 by 100 stick, so the offsets below are also the distances
    // read.
    touch.Down(50, 50);
    EXPECT_EQ(Eval("stick.isTouching"), "true");
    // A direction needs a distance of at least the active rate times the radius, 0.5 x 32 = 16:
    // the offset of 5 gives none, and 20 gives one. The diagonal (20, 20) is 28.3 long and gives
    // two. No offset goes beyond 32, so the distance is not cut short.
    for (const Reading& r : std::vector<Reading>{{20, 20, "false,true,false,true"},
                                                {0, -20, "true,false,false,false"},
                                                {-25, 0, "false,false,true,false"},
                                                {5, 0, "false,false,false,false"}}) {
        touch.Move(50 + r.dx, 50 + r.dy);
        // The method returns four values. The extra brackets keep the first alone, and select(n,
        // ...) hands on the results from the nth, of which tostring uses the first.
        EXPECT_EQ(Eval("table.concat({tostring((stick:getControlledFourDirection()))}, ',') .. ',' .. "
                       "tostring(select(2, stick:getControlledFourDirection())) .. ',' .. "
                       "tostring(select(3, stick:getControlledFourDirection())) .. ',' .. "
                       "tostring(select(4, stick:getControlledFourDirection()))"),
                  r.four)
            << r.dx << "," << r.dy;
        // The angle is in radians with y downwards: (20, 20) gives about 0.785, (0, -20) about
        // -1.571 and (-25, 0) about 3.142.
        const float distance = std::sqrt(r.dx * r.dx + r.dy * r.dy);
        EXPECT_NEAR(std::stof(Eval("stick.controlledDistance")), distance, 1e-3);
        EXPECT_NEAR(std::stof(Eval("stick.controlledDistanceRate")), distance / 32, 1e-3);
        EXPECT_NEAR(std::stof(Eval("stick.controlledAngle")), std::atan2(r.dy, r.dx), 1e-3);
    }
    // The last reading was 5; on a free stick this call would go to the full radius of 32, but the
    // held touch keeps control.
    vm.RunCode("before = stick.controlledDistance stick:setControl(1, 0)");
    EXPECT_EQ(Eval("stick.controlledDistance == before"), "true");
    // Releasing sets the readings back to zero, although the touch ended 5 pixels from the centre.
    touch.Up(55, 50);
    EXPECT_EQ(Eval("stick.controlledDistance .. ' ' .. stick.controlledAngle"), "0 0");
}
