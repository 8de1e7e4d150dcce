// A script's own UI inside a running client (a real window and device under the display server):
// the script registers its pictures from PNG files, builds a canvas holding every control kind,
// updates it from an update listener and draws it between Sprite.beginBatch and Sprite.endBatch
// from a render listener. Pointer and key events through the client's queue press the button, tap
// the switch, drag the slider, the scroll view and the joystick, and type and paste into the
// field; the test reads the pixels, the script's log of what its listeners were given, and that
// the tree's design string and bytes give back the same tree, drawn to the same pixels.
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ecs/kvgameobject.h"
#include "engine/script/bindings/luabindtestsupport.h"
#include "engine/ui/uitestsupport.h"
#include "graphics/graphicsdevice.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "support/kvclienttest.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "ui/ui.h"
#include "utils/kvclipboard.h"
#include "utils/kvfile.h"

using namespace Kelvane;
using GraphicsTest::Near;

namespace {

// The window, the display target and the script's canvas share this size, so a canvas unit is a
// pixel and the points sampled below can be worked out from the positions in kScript. The script
// spells 320 and 240 out itself, so a change here needs the same change there.
constexpr unsigned kW = 320;
constexpr unsigned kH = 240;
const std::string kTextures = std::string(KV_TEST_DATA_DIR) + "/ui/textures";

// What the pictures show at the sampled points. These must agree with the PNG files under
// kTextures, as the test compares drawn pixels with them.
const Color kButton(60, 110, 220, 255);
const Color kButtonPressed(250, 160, 40, 255);
const Color kActiveBar(40, 200, 80, 255);
const Color kItem(230, 180, 40, 255);
const Color kStickFront(255, 220, 0, 255);

// The script: every control kind from Lua, with listeners that log what they are given.
const char* const kScript = R"(
local client = IntegratedClient.main
local folder = App.persistentDataPath .. '/luaui/'
for _, name in ipairs({'ui_panel', 'ui_button', 'ui_button_pressed', 'ui_bar', 'ui_active', 'ui_knob',
                       'ui_switch_off', 'ui_switch_on', 'ui_stick_back', 'ui_stick_front', 'ui_item', 'ui_tile'}) do
  UITexturePool.registerFromFileSystem(name, folder .. name .. '.png')
end

logged = {}
local function log(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
  logged[#logged + 1] = table.concat(parts, ' ')
end
local function sprite(name, style)
  local s = UISprite.new(name)
  s.style = style or UISpriteStyle.Filled
  return s
end

canvas = UICanvas.new('root', 0, 0, 320, 240)
local frame = UIPanel.new('frame', 8, 8, 200, 124)
frame.isContainer = true
frame.sprite = sprite('ui_panel', UISpriteStyle.Slices9)
frame.sprite.slices9 = UISlices9.new(4, 4, 4, 4)
canvas:addChild(frame, 1)
layerCalls = 0
frame:getPostDrawLayer(0):addListener(function(node, position)
  layerCalls = layerCalls + 1
  lastLayer = node.name .. ' ' .. position.x .. ',' .. position.y
end)

local title = UIText.new('title', 8, 6, 184, 20)
title.fontName = 'squares' title.fontSize = 10 title.color = Color(20, 20, 20, 255) title.text = 'Every control'
frame:addChild(title, 10)

local button = UIButton.new('button', 8, 30, 80, 24)
button.targetSprite = sprite('ui_button', UISpriteStyle.Slices9)
button.targetSprite.slices9 = UISlices9.new(2, 2, 2, 2)
button.pressedSprite = sprite('ui_button_pressed', UISpriteStyle.Slices9)
button.pressedSprite.slices9 = UISlices9.new(2, 2, 2, 2)
frame:addChild(button, 11)
button:addTouchUpListener(function(n, t, p) log('click', tolua.type(n), n.name, tolua.type(t), t.id, p.x, p.y) end)
button:addMousePointedEnterListener(function(n) log('enter', n.name) end)

local switch = UISwitch.new('switch', 100, 30, 60, 24)
switch.offBackgroundSprite = sprite('ui_switch_off') switch.onBackgroundSprite = sprite('ui_switch_on')
switch.offSliderSprite = sprite('ui_knob') switch.onSliderSprite = sprite('ui_knob')
switch.sliderSize = Size(20, 20) switch.fadeTime = 0.25
frame:addChild(switch, 12)
switch:addSelectChangedListener(function(n, on) log('switch', n.name, on) end)

local slider = UISlider.new('slider', 8, 62, 184, 16)
slider.barSprite = sprite('ui_bar') slider.activeBarSprite = sprite('ui_active') slider.sliderSprite = sprite('ui_knob')
slider.sliderSize = Size(16, 16) slider.value = 0.25
frame:addChild(slider, 13)
slider:addValueChangedListener(function(n, v) log('slider', n.name, v) end)

local field = UIInputField.new('field', 8, 88, 184, 24)
field.fontName = 'squares' field.fontSize = 10 field.color = Color(0, 0, 90, 255)
frame:addChild(field, 14)
field:addTextChangedListener(function(f, text) log('field', tolua.type(f), f.name, text) end)

local tiles = UIImage.new('tiles', 216, 8, 96, 58)
tiles.sprite = sprite('ui_tile', UISpriteStyle.Tiled)
canvas:addChild(tiles, 2)

local scroll = UIScrollView.new('scroll', 216, 74, 96, 100)
scroll.isContainer = true scroll.viewSize = Size(96, 300) scroll.isScrollHorizontal = false
scroll.sprite = sprite('ui_bar')
for i = 0, 4 do
  local item = UIImage.new('item' .. i, 8, 4 + 40 * i, 80, 30)
  item.sprite = sprite(i % 2 == 0 and 'ui_item' or 'ui_active')
  scroll:addChild(item, i)
end
canvas:addChild(scroll, 3)

local stick = UIJoystick.new('stick', 8, 138, 96, 96)
stick.backSprite = sprite('ui_stick_back') stick.frontSprite = sprite('ui_stick_front', UISpriteStyle.Simple)
stick.controlRadius = 24
canvas:addChild(stick, 4)

shown = canvas
client:addOnUpdateListener(function() UICanvas.cast(shown):update() end)
client:addOnRenderListener(function()
  Sprite.beginBatch()
  UICanvas.cast(shown):render()
  Sprite.endBatch()
end)
return true
)";

// Owns a started client with its window beside the script VM of the base class. Events are queued
// through Touch and AddEvent and acted on when Frame runs the client, so a check that follows an
// event needs a Frame in between.
class LuaUIClientTest : public LuaTest::StartedVMTest {
protected:
    void SetUp() override
    {
        // The skip comes before the client is made. GoogleTest still calls TearDown after a
        // skipped SetUp, which is why TearDown tests for an empty client first.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        std::filesystem::create_directories(LuaTest::AssetFolder());
        g_debugConfig.SetDevMode(true);
        // Mappings left by an earlier test in the same process would otherwise decide where
        // shaders and scripts are found. The built-in ones are read from the source tree, reached
        // relative to the test data folder.
        AssetManager::ClearSourceMappings();
        const std::string builtin = std::string(KV_TEST_DATA_DIR) + "/../../assets_src/Builtin/";
        AssetManager::AddSourceMapping("Builtin/Shaders", ArrayList<IString>{IString(builtin + "Shaders")});
        AssetManager::AddSourceMapping("Builtin/Scripts", ArrayList<IString>{IString(builtin + "Scripts")});
        AssetManager::AddSourceMapping("", ArrayList<IString>{IString(LuaTest::AssetFolder().string())});
        IntegratedEnv::SetCurrentClientThread();
        ECS::EntityManager::GetInstance().RemoveAll();
        // Loaded before the script runs, because the script's title and input field name their
        // font.
        UITest::LoadTestFont();
        // The window is handed a pointer to the client's own event queue, so the client has to
        // exist before InitWindow and has to be started after it. The VM comes last, once the
        // client it is to work with is running.
        client = std::make_unique<IntegratedClient>();
        g_gameWindow.InitWindow(&client->GetEventQueue(), "lua ui test", kW, kH, false, Size<unsigned int>(kW, kH), kH);
        client->Start();
        StartedVMTest::SetUp();
        // The pictures lie in the per-user data folder, where scripts may read files.
        const std::filesystem::path folder = std::filesystem::path(File::GetPersistentDataPath().Str()) / "luaui";
        std::filesystem::create_directories(folder);
        // Overwriting replaces pictures left by an earlier run, and without it copy_file would
        // throw on the second run. It also throws for an entry that is not a regular file, so
        // kTextures must hold no subfolders.
        for (const auto& entry : std::filesystem::directory_iterator(kTextures))
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        if (!client) return;
        // Releases the script's trees while the client still exists; the explicit collection makes
        // their handles go now instead of when the VM closes. No frame may run after this line, as
        // the script's update and render listeners cast shown, and casting nil raises an error.
        if (vm.GetState() != nullptr) vm.RunCode("shown = nil canvas = nil collectgarbage()");
        client->OnExit();
        client.reset();
        Game::Exit();
        StartedVMTest::TearDown();
    }

    // Runs whole client frames, in which queued events are handled and the script's update and
    // render listeners are called.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) ClientTest::Frame(*client);
    }
    Color Pixel(int x, int y) { return ClientTest::DisplayTargetPixel(*client, x, y); }
    std::string Eval(const std::string& code) { return LuaTest::EvalOn(vm, code); }
    // The script's log lines since the last call.
    std::vector<std::string> Logged()
    {
        std::vector<std::string> out;
        const int n = std::stoi(Eval("#logged"));
        for (int i = 1; i <= n; ++i) out.push_back(Eval("logged[" + std::to_string(i) + "]"));
        // The script's log function looks the global logged up at each call, so replacing the
        // table empties the log for the next step without touching the listeners.
        vm.RunCode("logged = {}");
        return out;
    }
    // Reads the whole display target back in one go. The target is bound for the reading and
    // unbound again, so the next frame does not start with it bound.
    ImageInfo Picture()
    {
        RenderTarget& target = *g_pGraphicsDevice->GetRenderTargetManager()->Get(client->GetDisplayRenderTargetID());
        target.Bind();
        ImageInfo image = g_pGraphicsDevice->ReadPixels(0, 0, kW, kH);
        target.UnBind();
        return image;
    }

    // Takes canvas pixels and queues them as fractions of the window, so x = 160 becomes 0.5. A
    // kind other than TouchDown or TouchMove is sent as a release.
    void Touch(EventID kind, float x, float y)
    {
        TouchEventElement element(0, Vector2T<float>(x / kW, y / kH), Vector2T<float>(0, 0));
        if (kind == EventID::TouchDown) client->AddEvent(Event::TouchDownEvent(std::move(element)));
        else if (kind == EventID::TouchMove) client->AddEvent(Event::TouchMoveEvent(std::move(element)));
        else client->AddEvent(Event::TouchUpEvent(std::move(element)));
    }
    // The frame between press and release lets the control see the press by itself before the
    // release arrives.
    void Tap(float x, float y)
    {
        Touch(EventID::TouchDown, x, y);
        Frame();
        Touch(EventID::TouchUp, x, y);
        Frame();
    }
    // Gives each point its own frame, so the control follows the path step by step, then releases
    // at the last point. The path must hold at least one point, as front and back are read
    // unchecked.
    void Drag(const std::vector<Vector2T<float>>& path)
    {
        Touch(EventID::TouchDown, path.front().x, path.front().y);
        Frame();
        for (size_t i = 1; i < path.size(); ++i) {
            Touch(EventID::TouchMove, path[i].x, path[i].y);
            Frame();
        }
        Touch(EventID::TouchUp, path.back().x, path.back().y);
        Frame();
    }

    // Empty until SetUp has found a display; TearDown relies on that to tell a skipped test.
    std::unique_ptr<IntegratedClient> client;
};

// How many pixels of two pictures differ by more than 2 in a channel.
int Differing(const ImageInfo& a, const ImageInfo& b)
{
    // The pixels are read as four bytes each, of which the first three are compared and the fourth
    // is ignored. Both pictures must be kW by kH, since the loop takes its bounds from the
    // constants and not from the pictures.
    const auto* p = reinterpret_cast<const unsigned char*>(a.data.Data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data.Data());
    int differing = 0;
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[i * 4 + c]) - int(q[i * 4 + c])) > 2) {
                // A pixel counts once, however many of its channels differ.
                ++differing;
                break;
            }
    return differing;
}

} // namespace

// One long scenario in which each step starts from the state the step before left: Logged is
// emptied along the way, and the trees compared at the end carry the switch, slider and field
// values set by the touches.
TEST_F(LuaUIClientTest, AScriptBuildsDrawsAndWorksEveryControl)
{
    vm.RunCode(kScript);
    // Takes the script's return value off the stack again.
    lua_pop(L, 1);
    Frame(2);
    // The button starts at 8 + 8 = 16 across and 8 + 30 = 38 down, so (20, 42) lies 4 pixels
    // inside its corner, past the 2-pixel slice borders.
    EXPECT_TRUE(Near(Pixel(20, 42), kButton, 2, false)) << "button";
    // At 0.25 the knob's centre is at x = 66 and the knob covers 58 to 74, so x = 20 shows the
    // filled part of the bar.
    EXPECT_TRUE(Near(Pixel(20, 78), kActiveBar, 2, false)) << "slider's active bar";
    // The first item starts at (216 + 8, 74 + 4) = (224, 78) and is 80 by 30, so the point is
    // inside it.
    EXPECT_TRUE(Near(Pixel(230, 90), kItem, 2, false)) << "scroll view's first item";
    EXPECT_TRUE(Near(Pixel(8 + 48, 138 + 48), kStickFront, 2, false)) << "joystick's stick";
    // Two points inside the title's box, ten pixels apart in height. One falls on a glyph and the
    // other beside it; without text both would show the frame's picture.
    EXPECT_NE(Pixel(16 + 8 + 4, 8 + 6 + 4), Pixel(16 + 8 + 4, 8 + 6 + 14)) << "title text drawn";
    // Drawn straight into the frame, the layer's drawing offset is none.
    EXPECT_EQ(Eval("layerCalls > 0 and lastLayer"), "frame 0,0") << "the post-draw layer of the frame";

    // The mouse over the button, then a press: pressed at once, a click on release.
    client->AddEvent(Event::MousePositionChangeEvent(Vector2T<float>(30.0f / kW, 40.0f / kH)));
    // The pointer's move gets a frame of its own, so the enter listener is logged ahead of the
    // click.
    Frame();
    Touch(EventID::TouchDown, 30, 40);
    Frame();
    EXPECT_TRUE(Near(Pixel(20, 42), kButtonPressed, 2, false)) << "pressed";
    Touch(EventID::TouchUp, 30, 40);
    Frame();
    // The click's position is relative to the button: 30 - 16 = 14 and 40 - 38 = 2. The node
    // reaches the listener as a plain UINode handle, not as a UIButton.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"enter button", "click UINode button Touch 1 14 2"}));

    // The switch covers x from 108 to 168 and y from 38 to 62.
    Tap(130, 50);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"switch switch true"}));

    // The slider's knob at a quarter: x = 16 + 8 + (184 - 16) x 0.25.
    Drag({{16 + 8 + 42, 78}, {100, 78}, {250, 78}});
    const std::vector<std::string> moves = Logged();
    // The drag passes x = 100, a value of about 0.45, before it runs past the slider's end at x =
    // 200, where the value stops at 1. The assertion also keeps back() off an empty vector.
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves.back(), "slider slider 1");
    // At value 1 the knob covers 184 to 200, so x = 170 is now filled, which it was not at a
    // quarter.
    EXPECT_TRUE(Near(Pixel(170, 78), kActiveBar, 2, false)) << "the active bar reaches the right";

    // Dragged up, the scroll view's content follows.
    Drag({{264, 160}, {264, 140}, {264, 120}, {264, 100}});
    // The item started at 4 inside the view. The exact distance is left open, as the content may
    // keep moving after the release.
    EXPECT_EQ(Eval("canvas:getChild('scroll.item0').positionY < 4"), "true");
    // Brings the content to rest at the top, so the pictures compared later do not depend on how
    // far the drag carried it.
    vm.RunCode("local s = UIScrollView.cast(canvas:getChild('scroll')) s:StopScrolling() s:ScrollToTop()");

    // The joystick held to the right at its radius.
    Touch(EventID::TouchDown, 56, 186);
    Frame();
    Touch(EventID::TouchMove, 100, 186);
    Frame();
    // The touch is 100 - 56 = 44 pixels from the centre, but the distance read is held at the
    // control radius of 24. The directions come back in the order up, down, left, right.
    EXPECT_EQ(Eval("(function() local j = UIJoystick.cast(canvas:getChild('stick')) "
                   "local up, down, left, right = j:getControlledFourDirection() "
                   "return j.controlledDistance .. ' ' .. tostring(up) .. tostring(down) .. tostring(left) .. "
                   "tostring(right) end)()"),
              "24 falsefalsefalsetrue");
    EXPECT_TRUE(Near(Pixel(56 + 24, 186), kStickFront, 2, false)) << "the stick at the radius";
    Touch(EventID::TouchUp, 100, 186);
    Frame();

    // Typed and pasted into the field.
    Tap(180, 100);
    // The percent sign and the bracket have a meaning in Lua patterns and format strings, so text
    // passed through either on its way to the field or the listener would not arrive unchanged.
    for (unsigned code : {unsigned('a'), unsigned('%'), unsigned('(')}) client->AddEvent(Event::TextInputEvent(code, 0));
    Frame();
    Clipboard::CopyTextTo(IString("[pasted]"));
    // The order matters: V has to go down while Control is held for the pair to count as a paste.
    client->AddEvent(Event::KeyEvent(Keys::LeftControl, true));
    client->AddEvent(Event::KeyEvent(Keys::V, true));
    client->AddEvent(Event::KeyEvent(Keys::V, false));
    client->AddEvent(Event::KeyEvent(Keys::LeftControl, false));
    Frame();
    // Three characters typed in one frame are told one by one, while the paste is told as a single
    // change. The scrolling and joystick steps add no lines, since the script has no logging
    // listener on those two controls.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"field UIInputField field a", "field UIInputField field a%",
                                                  "field UIInputField field a%(", "field UIInputField field a%([pasted]"}));
    // Ends the editing: the copies below hold no caret.
    Tap(300, 230);
    // The tap at (300, 230) lands on bare canvas, below the scroll view's end at 174 and right of
    // the joystick's end at 104. The frames after it give movement still under way time to settle
    // before the tree is written and drawn for comparison.
    Frame(40);

    // The design string and the bytes give back the tree, which draws the same pixels.
    EXPECT_EQ(Eval("(function() local text = UISerializable.toDesignString(canvas) "
                   "local copy, given = UISerializable.loadDesignString(text) "
                   "return given == text and UISerializable.toDesignString(copy) == text end)()"),
              "true");
    // The trees are compared through their design strings, so a setting lost in the bytes shows as
    // a difference in text.
    EXPECT_EQ(Eval("(function() local copy = UISerializable.loadBinary(UISerializable.toBinary(canvas)) "
                   "return UISerializable.toDesignString(copy) == UISerializable.toDesignString(canvas) end)()"),
              "true");
    const ImageInfo original = Picture();
    // A loaded switch slides to its state over its fade time (0.25 s).
    vm.RunCode("shown = UISerializable.loadDesignString(UISerializable.toDesignString(canvas))");
    // The script's listeners read shown in each frame, so assigning it is enough to switch the
    // drawing to the copy. At 60 frames a second, 20 frames are a third of a second, longer than
    // the switch's fade.
    Frame(20);
    EXPECT_LE(Differing(original, Picture()), 0) << "the design string's tree";
    // Made from canvas, the original tree, and not from the copy shown before it, so the two
    // formats are checked independently.
    vm.RunCode("shown = UISerializable.loadBinary(UISerializable.toBinary(canvas))");
    Frame(20);
    EXPECT_LE(Differing(original, Picture()), 0) << "the bytes' tree";
    EXPECT_TRUE(Near(Pixel(170, 78), kActiveBar, 2, false)) << "the copy keeps the slider's value";
}
