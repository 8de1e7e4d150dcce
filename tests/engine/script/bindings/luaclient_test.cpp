// Scripts inside a running client (a real window and device under the display server): the main
// client as scripts see it with its render and resize listeners, and one script that loads a font,
// draws sprites and shapes each frame, plays a sound, reads the mouse and the keyboard, writes and reads
// back a file and a byte stream and runs a schedule, checked by the frame's pixels, the file and
// the log.
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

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

} // namespace
