// Grovanthel's entry point. It starts the engine as a client, makes the per-user folders, opens
// the game window with the client, starts the game-data loading thread and runs the main loop
// until the window is closed or SIGINT/SIGTERM asks the program to stop; then it waits for the
// loading thread, releases the game data and ends the engine. The exit status is 0, or 1 when
// the game data could not be loaded, the engine could not start or the main loop failed.
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "core/kvversion.h"
#include "graphics/graphicsdevice.h"
#include "graphics/texturemanager.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "integrate/app/kvintegratedclient.h"
#include "platform/kvmessagebox.h"
#include "platform/kvsignals.h"
#include "players/account.h"
#include "render/gamerandom.h"
#include "script/luacallback.h"
#include "startup/gamedata.h"
#include "startup/loadingprogress.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

namespace {

using namespace Kelvane;

// The window the game asks for.
constexpr const char* kWindowCaption = "Grovanthel - Vorrelite Edition";
constexpr unsigned int kWindowWidth = 1080;
constexpr unsigned int kWindowHeight = 540;
constexpr unsigned int kMaxDisplayHeight = 2160;

// The game's client. Until the game's own client application (its screen states and loading
// screen) exists, the engine's client runs the loop and draws the cleared display.
std::shared_ptr<IntegratedClient> CreateClient() { return std::make_shared<IntegratedClient>(); }

// Runs the game from the engine's start to its exit; the exit status.
int RunGame()
{
    // The main thread runs the client's Lua callbacks.
    LuaCallback::SetCurrentStubIndex(0);
    Game::Start("Grovanthel", "Grovanthel Developers", true);
    Log::Info("Grovanthel on %s %s, data folder: %s", EngineName(), EngineVersion(),
              File::GetPersistentDataPath().c_str());
    WorldNS::EnsureFolder(WorldNS::Data::WorldsFolder());
    WorldNS::EnsureFolder(AccountUtils::AccountsFolder());

    LoadingProgress progress;
    GameData gameData(progress);
    bool loopFailed = false;
    {
        std::shared_ptr<IntegratedClient> client = CreateClient();
        g_gameWindow.InitWindow(&client->GetEventQueue(), kWindowCaption, kWindowWidth, kWindowHeight, false,
                                Size<unsigned int>(kWindowWidth, kWindowHeight), kMaxDisplayHeight);
        Log::Info("Game window init success");
        client->Start();
        Log::Info("Intergrated Client init success");
        // The loading thread may create textures: the texture manager locks from now on.
        g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);

        // A failed load ends the run: there is nothing to play without the game data.
        client->GetOnUpdateListeners().Add([&progress, client = client.get()] {
            if (progress.Failed()) client->Stop();
        });
        Log::Info("Start loading game data thread");
        gameData.Start();
        // From here on a signal stops the loop like closing the window does.
        Platform::InstallStopSignalHandlers();
        Log::Info("Main loop starting: close the window or send SIGINT or SIGTERM to quit");
        try {
            client->Run();
        } catch (const std::exception& e) {
            // The loop has logged it as fatal; the game data and the engine are still released.
            Log::Error("Exception: %s", e.what());
            loopFailed = true;
        }
        Platform::RemoveStopSignalHandlers();
    }
    // The game data must not be released while the loading thread fills it.
    gameData.Join();
    const bool loaded = gameData.Succeeded();
    ReleaseGameData();
    Game::Exit();
    return loaded && !loopFailed ? 0 : 1;
}

} // namespace

int main()
{
    SeedGameRandom(static_cast<uint32_t>(std::time(nullptr)));
    try {
        // Script errors show a message box when someone can answer it; never in headless runs.
        SetMessageBoxMode(MessageBoxMode::Auto);
        return RunGame();
    } catch (const std::exception& e) {
        Log::Fatal("A global error was catch, Kelvane is exiting: %s", e.what());
        return 1;
    }
}
