#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "audio/kvaudio.h"
#include "ecs/kvgameobject.h"
#include "graphics/rendertarget.h"
#include "integrate/app/kvgame.h"
#include "integrate/app/kvintegratedclient.h"
#include "integrate/kvintegratedenv.h"
#include "platform/kvmessagebox.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "support/kvgraphicstest.h"
#include "support/kvluatest.h"
#include "support/kvtestutil.h"
#include "utils/kvapplication.h"
#include "utils/kvlog.h"

using namespace Kelvane;

namespace {

std::string ReadLogFile()
{
    std::ifstream in(Log::GetLogFilePath().c_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Game, ClientStartMarksTheThreadNamesTheAppAndOpensAudio)
{
    Game::Start("GameTestApp", "GameTestMaker", true);
    EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Client);
    EXPECT_STREQ(g_application.appName.c_str(), "GameTestApp");
    EXPECT_STREQ(g_application.companyName.c_str(), "GameTestMaker");
    EXPECT_STREQ(g_application.dataPath.c_str(), "assets");
    // The per-user data folder is named after the application, under XDG_DATA_HOME.
    EXPECT_TRUE(std::filesystem::is_directory(KvTest::TempRoot() / "data" / "GameTestApp"));
    // No sound card here: audio falls back to a silent device instead of failing the start.
    EXPECT_TRUE(g_audio.IsOpened());
    Game::Exit();
    EXPECT_FALSE(g_audio.IsOpened());
    const std::string log = ReadLogFile();
    EXPECT_NE(log.find("[INFO]Kelvane Engine Start"), std::string::npos);
    EXPECT_NE(log.find("[INFO]Kelvane Engine Exit"), std::string::npos);
}

TEST(Game, ServerStartMarksTheThreadAndLeavesAudioClosed)
{
    Game::Start("GameTestServer", "GameTestMaker", false);
    EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Server);
    EXPECT_FALSE(g_audio.IsOpened());
    Game::Exit();
}

TEST(Game, StartingWithTheRecordsOwnFieldsKeepsThem)
{
    g_application.appName = "SameName";
    g_application.companyName = "SameMaker";
    Game::Start(g_application.appName, g_application.companyName, false);
    EXPECT_STREQ(g_application.appName.c_str(), "SameName");
    EXPECT_STREQ(g_application.companyName.c_str(), "SameMaker");
    Game::Exit();
}

namespace {

size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

} // namespace

// A client process from start to exit, twice: a window, the device with its render worker, a
// scene entity and Lua listeners; after each exit no thread, OpenGL object, entity, window or Lua
// reference of the engine is left, and the second run works like the first.
TEST(GameClient, StartsAndExitsTwiceLeavingNothingBehind)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    SetMessageBoxMode(MessageBoxMode::LogOnly);
    // ThreadSanitizer starts a thread of its own, for the whole process, with the first thread
    // the program starts: one thread started and ended before counting puts it in the count.
    std::thread([] {}).join();
    const size_t threadsBefore = ThreadCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Game::Start("GameTwice", "GameTestMaker", true);
        // After the start, which reads the engine's configuration afresh.
        GraphicsTest::UseShaderAssets();
        LuaVirtualMachine vm;
        vm.Start();
        vm.RunCode("ticks = 0 return function() ticks = ticks + 1 end");
        const auto tick = std::make_shared<LuaCallback>(&vm);
        std::shared_ptr<RenderTarget> display;
        GameObject entity;
        {
            IntegratedClient client;
            g_gameWindow.InitWindow(&client.GetEventQueue(), "twice", 160, 128, false, Size<unsigned int>(160, 128), 128);
            client.Start();
            ASSERT_NE(g_pGraphicsDevice, nullptr);
            EXPECT_TRUE(g_renderThread.GetPool().IsRunning());
            display = g_pGraphicsDevice->GetRenderTargetManager()->Get(client.GetDisplayRenderTargetID());
            entity = GameObject::Instantiate();
            client.AddOnUpdateScriptListener(tick);
            client.AddOnRenderScriptListener(tick);
            int frames = 0;
            client.GetOnRenderListeners().Add([&] {
                if (++frames == 3) glfwSetWindowShouldClose(g_gameWindow.GetPlatformWindow(), GLFW_TRUE);
            });
            client.Run();
            EXPECT_EQ(frames, 3);
            EXPECT_TRUE(entity.IsAlive());
            EXPECT_EQ(tick.use_count(), 1) << "the client keeps no Lua callback after its loop";
        }
        EXPECT_GE(std::stoi(LuaTest::EvalOn(vm, "ticks")), 6);
        vm.Shutdown();
        Game::Exit();
        EXPECT_EQ(g_pGraphicsDevice, nullptr);
        EXPECT_FALSE(g_gameWindow.IsInitialized());
        EXPECT_FALSE(g_renderThread.GetPool().IsRunning());
        EXPECT_FALSE(entity.IsAlive());
        // The device released the display target's framebuffer, renderbuffer and texture.
        EXPECT_EQ(display->GetHandle(), 0u);
        EXPECT_EQ(display->GetDepthBufferGL(), 0u);
        EXPECT_EQ(display->GetTextureID(), 0u);
        EXPECT_EQ(ThreadCount(), threadsBefore);
    }
}
