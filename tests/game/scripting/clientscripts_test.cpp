// The client's Lua machine in the real client under a window (Xvfb): it starts when the menu is
// entered, mods that fail are reported and skipped while the menu goes on, and a script's
// QuitGame ends the main loop through the exit screen, after the exit hooks, which still find the
// schedules the scripts made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "integrate/app/kvgame.h"
#include "platform/kvmessagebox.h"
#include "scripting/clientscripts.h"
#include "scripting/gamevm.h"
#include "loader/gamedata.h"
#include "startup/intergratedclient.h"
#include "content/loadingprogress.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvassetmanager.h"

using namespace Kelvane;

namespace {

std::string Package(const std::string& id)
{
    return "{\"id\": \"" + id + "\", \"displayName\": \"" + id +
           "\", \"version\": \"1.0\", \"gameVersion\": \"Vorrelite Edition\"}";
}

class ScriptedClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        IntegratedEnv::SetCurrentClientThread();
        KvTest::Logged([] { ReleaseGameData(); });
        GraphicsTest::UseShaderAssets();
        AssetManager::AddSourceMapping(
            "Builtin/Scripts",
            ArrayList<IString>{IString(std::string(KV_SOURCE_ROOT) + "/assets_src/Builtin/Scripts")});
        std::filesystem::remove_all(GraphicsTest::AssetFolder() / "mods");
        GraphicsTest::WriteAsset("assets/textures/logo/loading.png",
                                 GraphicsTest::PngBytes(GraphicsTest::MakeImage(
                                     8, 8, [](unsigned, unsigned) { return Color(250, 0, 250, 255); })));
        GameDataLoaded.store(false);
    }
    void TearDown() override
    {
        if (client) {
            KvTest::Logged([this] {
                if (client->GetScreenState() != ScreenState::Exit) client->OnExit();
                client.reset();
                Game::Exit();
            });
        }
        KvTest::Logged([] { ReleaseGameData(); });
        GameDataLoaded.store(false);
    }
    static void WriteMod(const std::string& id, const std::string& init)
    {
        const std::string folder = id == "base" ? "Grovanthel" : id;
        GraphicsTest::WriteAsset("mods/" + folder + "/package.json", Package(id == "base" ? "Grovanthel" : id));
        if (!init.empty()) GraphicsTest::WriteAsset("mods/" + folder + "/init.lua", init);
    }
    // Loads the mods on the loading thread, then opens the client's window.
    void StartClient()
    {
        LoadingProgress progress;
        KvTest::Logged([&] {
            // Test mods without the base content: no well-known names to bind.
            GameData data(progress, GameContentKinds(), {});
            data.Start();
            data.Join();
        });
        ASSERT_TRUE(GameDataLoaded.load()) << progress.FailureText();
        client = std::make_unique<IntergratedClient>();
        g_gameWindow.InitWindow(&client->GetEventQueue(), "scripted client test", 320, 160, false,
                                Size<unsigned int>(320, 160), 160);
        client->Start();
        client->SetUpClientWorld();
    }

    std::unique_ptr<IntergratedClient> client;
};

} // namespace

TEST_F(ScriptedClient, BadModsAreSkippedTheMenuGoesOnAndQuitGameEndsTheLoop)
{
    // The base mod counts menu ticks and frames and quits after 20 ticks; the others fail in
    // their own ways.
    WriteMod("base", "local M = class('M') "
                     "function M:ctor() self.ticks = 0 self.frames = 0 end "
                     "function M:init() print('base init, netMode ' .. netMode) end "
                     "function M:preUpdate() self.pre = true end "
                     "function M:update() self.ticks = self.ticks + 1 "
                     "  if self.ticks == 20 then print('base quits after ' .. self.ticks .. ' ticks, pre ' .. "
                     "tostring(self.pre)) ClientStateManager.QuitGame() end end "
                     "function M:render() self.frames = self.frames + 1 end "
                     "function M:exit() print('base exit after ' .. self.ticks .. ' ticks, frames ' .. "
                     "tostring(self.frames > 0)) end "
                     "return M");
    WriteMod("raises", "error('raises at load')");
    WriteMod("badargs", "local M = class('M') function M:start() Utils.RandIntArea('a', {}) end "
                        "function M:update() Reg.ItemIDName(123456) end return M");
    WriteMod("quiet", "");
    ASSERT_NO_FATAL_FAILURE(StartClient());
    const std::string log = KvTest::Logged([&] { client->Run(); });
    EXPECT_EQ(client->GetScreenState(), ScreenState::Exit);
    EXPECT_NE(log.find("base init, netMode 1"), std::string::npos) << log;
    EXPECT_NE(log.find("raises at load"), std::string::npos);
    EXPECT_NE(log.find("error in function 'RandIntArea'"), std::string::npos);
    EXPECT_NE(log.find("base quits after 20 ticks, pre true"), std::string::npos);
    // The update that enters the exit screen still runs the update hooks (and a loop behind time
    // may run one or two more before it stops).
    std::smatch exit;
    ASSERT_TRUE(std::regex_search(log, exit, std::regex("base exit after ([0-9]+) ticks, frames true")));
    EXPECT_GE(std::stoi(exit[1].str()), 21);
    EXPECT_LE(std::stoi(exit[1].str()), 25);
    // The machine stopped with the client's exit.
    EXPECT_FALSE(GameVM::GetInstance().IsStarted(GameVM::CLIENT));
}

// The exit hooks run before the schedules are cleared: a mod's hook still finds the schedule it
// made, removes it, and a schedule it makes on the way out is cleared with the rest before the
// machine stops -- none is left for the engine's exit to find.
TEST_F(ScriptedClient, TheExitHooksFindTheirSchedulesAndWhatTheyLeaveIsClearedBeforeTheMachineStops)
{
    WriteMod("base", "local M = class('M') "
                     "function M:start() self.ticks = 0 self.id = IntegratedClient.main:createSchedule(5) end "
                     "function M:update() self.ticks = self.ticks + 1 "
                     "  if self.ticks == 3 then ClientStateManager.QuitGame() end end "
                     "function M:exit() "
                     "  local found = pcall(function() return IntegratedClient.main:getSchedule(self.id) end) "
                     "  print('exit finds its schedule: ' .. tostring(found)) "
                     "  if found then IntegratedClient.main:removeSchedule(self.id) end "
                     "  IntegratedClient.main:createSchedule(1) "
                     "  print('exit made a schedule') "
                     "end "
                     "return M");
    ASSERT_NO_FATAL_FAILURE(StartClient());
    const std::string log = KvTest::Logged([&] { client->Run(); });
    EXPECT_EQ(client->GetScreenState(), ScreenState::Exit);
    EXPECT_NE(log.find("exit finds its schedule: true"), std::string::npos) << log;
    EXPECT_NE(log.find("exit made a schedule"), std::string::npos) << log;
    EXPECT_EQ(log.find("still held at exit"), std::string::npos) << log;
    EXPECT_EQ(client->ScheduleCount(), 0u);
    EXPECT_FALSE(GameVM::GetInstance().IsStarted(GameVM::CLIENT));
}
