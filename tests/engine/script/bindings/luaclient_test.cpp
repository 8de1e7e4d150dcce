// Scripts inside a running client (a real window and device under the display server): the main
// client as scripts see it with its render and resize listeners, one script that loads a font,
// draws sprites and shapes each frame, plays a sound, reads the mouse and the keyboard, writes and reads
// back a file and a byte stream and runs a schedule, checked by the frame's pixels, the file and
// the log, and one that animates a textured skeleton and draws it through a camera entity.
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "audio/kvaudio.h"
#include "ecs/kvgameobject.h"
#include "engine/audio/kvwavfixture.h"
#include "engine/script/bindings/luabindtestsupport.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "support/kvclienttest.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestfont.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"

using namespace Kelvane;
using GraphicsTest::Near;

namespace {

constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 128;
const Color kClear = IntegratedClient::kClearColor;

Color Texel(unsigned x, unsigned y) { return Color(int(x) * 60, int(y) * 60, 200, 255); }

class LuaClientTest : public LuaTest::StartedVMTest {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        // Shaders and scripts from the source tree, everything else from the test's asset folder.
        std::filesystem::create_directories(LuaTest::AssetFolder());
        g_debugConfig.SetDevMode(true);
        AssetManager::ClearSourceMappings();
        const std::string builtin = std::string(KV_TEST_DATA_DIR) + "/../../assets_src/Builtin/";
        AssetManager::AddSourceMapping("Builtin/Shaders", ArrayList<IString>{IString(builtin + "Shaders")});
        AssetManager::AddSourceMapping("Builtin/Scripts", ArrayList<IString>{IString(builtin + "Scripts")});
        AssetManager::AddSourceMapping("", ArrayList<IString>{IString(LuaTest::AssetFolder().string())});

        IntegratedEnv::SetCurrentClientThread();
        ECS::EntityManager::GetInstance().RemoveAll();
        g_audio.BeginAudioEnv();
        client = std::make_unique<IntegratedClient>();
        g_gameWindow.InitWindow(&client->GetEventQueue(), "lua client test", kWidth, kHeight, false,
                                Size<unsigned int>(kWidth, kHeight), kHeight);
        client->Start();
        StartedVMTest::SetUp();
    }
    void TearDown() override
    {
        if (!client) return;
        // The environment's exit requires its schedules gone; the scripts leave theirs.
        client->ClearAllSchedules();
        client->OnExit();
        client.reset();
        Game::Exit();
        StartedVMTest::TearDown();
    }

    void Frame() { ClientTest::Frame(*client); }
    Color Pixel(int x, int y) { return ClientTest::DisplayTargetPixel(*client, x, y); }
    std::string Eval(const std::string& code) { return LuaTest::EvalOn(vm, code); }

    std::unique_ptr<IntegratedClient> client;
};

TEST_F(LuaClientTest, TheMainClientIsAnEnvironmentWithRenderAndResizeListeners)
{
    EXPECT_EQ(Eval("tolua.type(IntegratedClient.main)"), "IntegratedClient");
    EXPECT_EQ(Eval("IntegratedClient.main.gameSpeed == IntegratedClient.main.gameSpeed"), "true");
    vm.RunCode("client = IntegratedClient.main renders, resizes = 0, 0 "
               "renderID = client:addOnRenderListener(function() renders = renders + 1 "
               "  GraphicsDevice.drawRect2D(RectFloat(5, 5, 4, 4), Color(255, 0, 0, 255)) end) "
               "resizeID = client:addOnWindowResizeListener(function() resizes = resizes + 1 "
               "  lastWidth = GameWindow.width end) "
               "ticks = 0 scheduleID = client:createSchedule(1) "
               "client:getSchedule(scheduleID):addListener(function() ticks = ticks + 1 end)");
    Frame();
    Frame();
    EXPECT_EQ(Eval("renders"), "2");
    EXPECT_EQ(Eval("ticks ~= 0"), "true") << "a schedule of the client runs";
    EXPECT_TRUE(Near(Pixel(6, 6), Color(255, 0, 0, 255), 0, false)) << "drawn into the frame";
    EXPECT_TRUE(Near(Pixel(20, 20), kClear, 0, false));

    glfwSetWindowSize(g_gameWindow.GetPlatformWindow(), int(2 * kWidth), int(kHeight));
    ASSERT_TRUE(KvTest::PumpUntil([&] { client->StartProcessEvent(); },
                                  [&] { return g_gameWindow.GetWindowWidth() == 2 * kWidth; }, 5000));
    EXPECT_EQ(Eval("resizes .. ' ' .. lastWidth"), "1 " + std::to_string(2 * kWidth));

    // Removed listeners stop at the next firing; a removed one's id is no longer known.
    vm.RunCode("client:removeOnRenderListener(renderID) client:removeOnWindowResizeListener(resizeID)");
    Frame();
    EXPECT_EQ(Eval("renders"), "2");
    EXPECT_TRUE(Near(Pixel(6, 6), kClear, 0, false));

    const std::string given = LuaTest::ErrorOf(L, "IntegratedClient.main:addOnRenderListener(5)");
    EXPECT_NE(given, "");
    EXPECT_EQ(LuaTest::ErrorOf(L, "IntegratedClient.main.removeOnRenderListener(nil, ListenerID())"),
              "invalid 'self' in function 'RemoveOnRenderScriptListener'");
    EXPECT_EQ(LuaTest::ErrorOf(L, "IntegratedClient.main:removeOnRenderListener(5)"),
              BindTest::ArgumentError("removeOnRenderListener", 2, "number", "const ListenerID"));
}

TEST_F(LuaClientTest, AScriptDrawsPlaysReadsInputKeepsAFileAndRunsASchedule)
{
    GraphicsTest::WriteAsset("e2e/tex.png", GraphicsTest::PngBytes(GraphicsTest::MakeImage(4, 4, Texel)));
    GraphicsTest::WriteAsset("e2e/font.ttf", KvTest::TestFont().Bytes());
    const std::string data = File::GetPersistentDataPath().Str();
    const Bytes wav = KvTest::MakeWav(2.0);
    KvTest::WriteAll(std::filesystem::path(data) / "e2e.wav", std::string(wav.Data(), size_t(wav.Count())));
    std::filesystem::remove(std::filesystem::path(data) / "e2e.txt");
    // The script keeps its state in globals that the test reads back; it logs what it saw.
    KvTest::WriteAll(LuaTest::AssetFolder() / "e2e" / "main.lua", R"(
local client = IntegratedClient.main
local dataPath = App.persistentDataPath
local tex = TextureManager.load('e2e/tex.png')
local bright = Color(255, 255, 255, 255)
Log.info('e2e font: ' .. tostring(FontManager.load('e2e/font.ttf', 'e2e') > 0))
frames = 0
client:addOnRenderListener(function()
  frames = frames + 1
  Sprite.beginBatch()
  Sprite.draw(tex, Vector2(20, 30), Rect(), bright)
  local ex = SpriteExData() ex.flipVertical = true
  Sprite.draw(tex, Vector2(40, 30), Rect(), bright, ex, 0)
  Sprite.endBatch()
  GraphicsDevice.drawRect2D(RectFloat(70, 30, 6, 6), Color(0, 255, 0, 255))
end)

music = Audio.loadMusicEffectFromFileSystem(dataPath .. '/e2e.wav')
Audio.playMusic(music)
Log.info('e2e playing: ' .. tostring(Audio.isMusicPlaying()))

local saved = File.saveString(dataPath .. '/e2e.txt', 'kept by the script')
Log.info('e2e file: ' .. tostring(saved) .. ' ' .. File.readAsString(dataPath .. '/e2e.txt'))
local failed, why = File.saveString(dataPath .. '/no/such/folder/x.txt', 'x')
Log.info('e2e failed save: ' .. tostring(failed) .. ' ' .. tostring(why))

local stream = ByteStream()
stream:writeInt(-1234) stream:writeString('grovanthel') stream:writeDouble(0.25) stream:writeBoolean(true)
Log.info('e2e stream: ' .. stream:readInt() .. ' ' .. stream:readString() .. ' ' .. stream:readDouble() ..
         ' ' .. tostring(stream:readBoolean()) .. ' ' .. stream.readableCount)

ticks = 0
local schedule = client:getSchedule(client:createSchedule(1))
schedule:addListener(function() ticks = ticks + 1 end)

client:addOnUpdateListener(function()
  local mouse, keyboard = Input.mouse, Input.keyboard
  if keyboard:isKeyPressed(Keys.A) and mouse.isLeftButtonPressed then
    Log.info(string.format('e2e input: A and left button at %.0f,%.0f', mouse.position.x, mouse.position.y))
  end
end)
return true
)");
    LuaTest::LogCapture log;
    vm.RunMainCode("e2e", "e2e/main.lua");
    lua_pop(L, 1);
    // The first frame wakes the texture; its pixels arrive through the render thread's queue.
    Frame();
    ASSERT_TRUE(KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); }, [] {
        const TextureLocation location = g_pGraphicsDevice->LoadTextureFromAsset("e2e/tex.png", LoadingStyle::Immediately, 2);
        return g_pGraphicsDevice->GetTexture(location)->Available();
    }));
    client->AddEvent(Event::KeyEvent(Keys::A, true));
    client->AddEvent(Event::MousePositionChangeEvent(Vector2T<float>(0.25f, 0.5f)));
    client->AddEvent(Event::TouchDownEvent(TouchEventElement(0, Vector2T<float>(0.25f, 0.5f), Vector2T<float>())));
    Frame();
    Frame();

    // Each texel 2 x 2 pixels (the texture manager's scale 2); the second sprite upside down.
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            EXPECT_TRUE(Near(Pixel(20 + 2 * int(x), 30 + 2 * int(y)), Texel(x, y), 0, false)) << x << "," << y;
            EXPECT_TRUE(Near(Pixel(41 + 2 * int(x), 31 + 2 * int(3 - y)), Texel(x, y), 0, false)) << x << "," << y;
        }
    EXPECT_TRUE(Near(Pixel(72, 32), Color(0, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(100, 100), kClear, 0, false));

    EXPECT_EQ(KvTest::ReadAll(std::filesystem::path(data) / "e2e.txt"), "kept by the script");
    EXPECT_TRUE(g_audio.IsMusicPlaying());
    EXPECT_EQ(Eval("frames"), "3");
    EXPECT_EQ(Eval("ticks >= 2"), "true");
    const std::string text = log.Text();
    for (const std::string& line : std::vector<std::string>{"e2e font: true", "e2e playing: true", "e2e file: kept by the script kept by the script",
                                    "e2e failed save: nil Cannot save file path: " + data + "/no/such/folder/x.txt",
                                    "e2e stream: -1234 grovanthel 0.25 true 0",
                                    "e2e input: A and left button at 40,64"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
}

// The skeleton's image: the body's texels grow redder to the right (so a mirrored body shows),
// the arm is green, the hand blue. TextureManager.load gives scale 2: a source rectangle is in
// logical pixels, two a texel, and each texel covers 2 x 2 pixels of a joint.
Color SkeletonTexel(unsigned x, unsigned y)
{
    if (x < 10 && y < 6) return Color(100 + 15 * int(x), 0, 0, 255);
    if (x >= 16 && x < 28 && y < 4) return Color(0, 255, 0, 255);
    if (x >= 16 && x < 20 && y >= 8 && y < 12) return Color(0, 0, 255, 255);
    return Color(0, 0, 0, 0);
}

// A three-level skeleton made from tables: a body (20 x 12) at (60, 60), its arm (24 x 8) at
// (20, 2) and the arm's hand (8 x 8) at (24, 0). Layer "base" (Override) blends "idle" (the arm at
// 0) and "wave" (the arm from 0 to pi/2 over 1 s) by speed, and goes to "up" (the arm at -pi/2) on
// the trigger raise; layer "extra" (Additive, weight 0.5) plays "nod" (the hand +0.2, the arm +1,
// which its mask leaves alone). A camera entity sees the scene; the script updates the body each
// tick (and solves IK when asked) and draws it through the camera each frame.
const char* kSkeletonScript = R"(
local client = IntegratedClient.main
local tex = TextureManager.load('skel/parts.png')
local joints = JointCollection2D()
local body = Joint2D('body', Vector2(), Size(20, 12))
joints.root = body
body:setTexture('skin', tex, Vector2(), Rect(0, 0, 20, 12))
local arm = Joint2D('arm', Vector2(), Size(24, 8))
body:addChild(Vector2(20, 2), arm)
arm:setTexture('skin', tex, Vector2(), Rect(32, 0, 24, 8))
local hand = Joint2D('hand', Vector2(), Size(8, 8))
arm:addChild(Vector2(24, 0), hand)
hand:setTexture('skin', tex, Vector2(0, 0), Rect(32, 16, 8, 8))
joints.position = Vector2(60, 60)

local clips = ClipCollection2D(joints)
local function constant(name, jointValues)
  local jc = {}
  for path, value in pairs(jointValues) do jc[#jc + 1] = {jointName = path, data = {{samples = {{value = value}}}}} end
  clips:addClip({name = name, loop = true, time = 1, jointClips = jc})
end
constant('idle', {['body.arm'] = 0})
constant('up', {['body.arm'] = -math.pi / 2})
constant('nod', {['body.arm.hand'] = 0.2, ['body.arm'] = 1})
clips:addClip({name = 'wave', loop = true, time = 1, jointClips = {{jointName = 'body.arm', data = {{variable = 'Angle',
  samples = {{time = 0, value = 0, interpolation = 'Linear'}, {time = 1, value = math.pi / 2}}}}}}})
local data = AnimatorData2D.new({parameters = {'Float speed 0', 'Trigger raise'}, layers = {
  {name = 'base', states = {
    {name = 'move', isDefault = true, blendTree = {parameter = 'speed', motions = {{clipName = 'idle', threshold = 0},
      {clipName = 'wave', threshold = 1}}}, transitions = {{nextState = 'up', conditions = {'raise == true'}}}},
    {name = 'up', clipName = 'up'}}},
  {name = 'extra', blending = 'Additive', weight = 0.5, mask = {disabledJoints = {'body.arm'}},
   states = {{name = 'n', clipName = 'nod'}}}}})
skeleton = JointBody2D(joints)
skeleton:setAnimator(clips, data)
passes = 0
skeleton.animator:createEventAtTimePoint('wave', 0.5):addListener(function() passes = passes + 1 end)

camera = GameObject.instantiate()
camera:addComponent(3)
GameObject.flush()

running, speed, raise, ikTarget, debug, updates = false, 1, false, nil, false, 0
client:addOnUpdateListener(function()
  if not running then return end
  skeleton.animator:setFloat('speed', speed)
  if raise then skeleton.animator:setTrigger('raise') raise = false end
  skeleton:update()
  updates = updates + 1
  if ikTarget then skeleton:solveIK('body.arm.hand', 'body.arm', ikTarget) skeleton:update(false) end
end)
client:addOnRenderListener(function()
  Sprite.beginBatch()
  skeleton.joints:render(camera.camera)
  Sprite.endBatch()
  if debug then skeleton.joints:renderDebug(camera.camera) end
end)
return true
)";

TEST_F(LuaClientTest, AScriptAnimatesATexturedSkeletonAndDrawsItThroughACamera)
{
    GraphicsTest::WriteAsset("skel/parts.png", GraphicsTest::PngBytes(GraphicsTest::MakeImage(32, 16, SkeletonTexel)));
    KvTest::WriteAll(LuaTest::AssetFolder() / "skel" / "main.lua", kSkeletonScript);
    vm.RunMainCode("skel", "skel/main.lua");
    lua_pop(L, 1);
    Frame();
    ASSERT_TRUE(KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); }, [] {
        const TextureLocation location = g_pGraphicsDevice->LoadTextureFromAsset("skel/parts.png", LoadingStyle::Immediately, 2);
        return g_pGraphicsDevice->GetTexture(location)->Available();
    }));
    const Color green(0, 255, 0, 255), blue(0, 0, 255, 255);
    const double dt = 1.0 / 60.0;
    // The pixel that holds a point.
    auto at = [&](double x, double y) { return Pixel(int(std::floor(x)), int(std::floor(y))); };
    // A point (x, y) of a joint's own space, the joint's pivot at (px, py) and turned by angle.
    auto place = [](double px, double py, double angle, double x, double y) {
        return std::make_pair(px + x * std::cos(angle) - y * std::sin(angle), py + x * std::sin(angle) + y * std::cos(angle));
    };
    // Body texel i of the top row is drawn over pixels x0 + 2i and x0 + 2i + 1 of rows y0 and
    // y0 + 1 (mirrored: leftwards from x0). Nothing else covers that row in these poses.
    auto bodyRowAt = [&](int x0, int y0, bool mirrored) {
        for (int i = 0; i < 10; ++i) {
            const double x = mirrored ? x0 - 2 * i - 1 : x0 + 2 * i + 1;
            EXPECT_TRUE(Near(at(x, y0 + 1), SkeletonTexel(unsigned(i), 0), 0, false)) << "body texel " << i;
        }
    };

    // 31 updates at speed 1: the 31st samples the wave at 30/60 s, so the arm stands at pi/4.
    vm.RunCode("running = true");
    for (int i = 0; i < 31; ++i) Frame();
    ASSERT_EQ(Eval("updates"), "31");
    const double armAngle = M_PI / 2 * (30 * dt);
    EXPECT_NEAR(std::stod(Eval("skeleton.joints:getJoint('body.arm').angle")), armAngle, 1e-5);
    EXPECT_NEAR(std::stod(Eval("skeleton.joints:getJoint('body.arm.hand').angle")), 0.1, 1e-6)
        << "the additive layer's half of 0.2; its mask kept it off the arm";
    bodyRowAt(60, 60, false);
    // The arm along its axis from its pivot (80, 62), at points 4 px inside its long edges (where
    // rasterisation cannot round them out); the hand's middle at the arm's end.
    for (double d = 4; d <= 20; d += 4) {
        const auto p = place(80, 62, armAngle, d, 4);
        EXPECT_TRUE(Near(at(p.first, p.second), green, 0, false)) << "arm at " << d;
    }
    const auto handPivot = place(80, 62, armAngle, 24, 0);
    const auto handMiddle = place(handPivot.first, handPivot.second, armAngle + 0.1, 4, 4);
    EXPECT_TRUE(Near(at(handMiddle.first, handMiddle.second), blue, 0, false)) << "the hand at the arm's end";
    EXPECT_TRUE(Near(at(150, 120), kClear, 0, false));

    // The event at half the wave fires once per pass: 120 updates cross it twice, 151 three times.
    for (int i = 0; i < 89; ++i) Frame();
    EXPECT_EQ(Eval("passes"), "2");
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(Eval("passes"), "2");
    Frame();
    EXPECT_EQ(Eval("passes"), "3");

    // The trigger moves the base layer to "up": the arm points up from its pivot.
    vm.RunCode("raise = true");
    Frame();
    Frame();
    EXPECT_NEAR(std::stod(Eval("skeleton.joints:getJoint('body.arm').angle")), -M_PI / 2, 1e-6);
    for (double d = 4; d <= 20; d += 4) EXPECT_TRUE(Near(at(84, 62 - d), green, 0, false)) << "arm up at " << d;

    // IK for the arm: the hand's pivot reaches a point 24 from the arm's pivot in the body's frame.
    vm.RunCode("ikTarget = Vector2(20 + 24 * math.cos(1), 2 + 24 * math.sin(1))");
    Frame();
    const double ikAngle = std::stod(Eval("skeleton.joints:getJoint('body.arm').angle"));
    const auto reached = place(80, 62, ikAngle, 24, 0);
    EXPECT_NEAR(reached.first, 80 + 24 * std::cos(1.0), 0.1);
    EXPECT_NEAR(reached.second, 62 + 24 * std::sin(1.0), 0.1);
    const auto ikHand = place(reached.first, reached.second, ikAngle + 0.1, 4, 4);
    EXPECT_TRUE(Near(at(ikHand.first, ikHand.second), blue, 0, false)) << "the hand drawn where IK put it";
    vm.RunCode("ikTarget = nil");

    // Moving the camera by (20, -10) shifts the drawing by its offset, (-20, 10).
    vm.RunCode("camera.transform.position = Vector3(20, -10, 0)");
    Frame();
    bodyRowAt(40, 70, false);
    for (int x = 72; x < 80; ++x) EXPECT_TRUE(Near(at(x, 66), kClear, 0, false)) << "nothing left where it was: " << x;
    vm.RunCode("camera.transform.position = Vector3(0, 0, 0)");

    // Flip mirrors the body about its pivot.
    vm.RunCode("skeleton.joints.flip = true");
    Frame();
    bodyRowAt(60, 60, true);
    // The debug drawing: the red corner marker at the body's W(0, 0) = (60, 60) and the white
    // outline along its top edge.
    vm.RunCode("skeleton.joints.flip = false debug = true");
    Frame();
    EXPECT_TRUE(Near(at(59, 59), Color(255, 0, 0, 255), 0, false));
    // The outline's top edge lies on y = 60, between two rows: rasterisation may light either.
    EXPECT_TRUE(Near(at(70, 60), Color(255, 255, 255, 255), 0, false) || Near(at(70, 59), Color(255, 255, 255, 255), 0, false));
    vm.RunCode("GameObject.destroy(camera) GameObject.flush()");
}

} // namespace
