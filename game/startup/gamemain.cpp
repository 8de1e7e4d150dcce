#include "startup/gamemain.h"

#include <exception>

#include "core/kvversion.h"
#include "graphics/graphicsdevice.h"
#include "graphics/texturemanager.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "platform/kvprocess.h"
#include "platform/kvsignals.h"
#include "players/account.h"
#include "script/luacallback.h"
#include "loader/gamedata.h"
#include "script/luainterrupt.h"
#include "scripting/gamevm.h"
#include "startup/intergratedclient.h"
#include "content/loadingprogress.h"
#include "content/gamedebug.h"
#include "content/languagestore.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

using namespace Kelvane;

GameMain::GameMain() = default;
GameMain::~GameMain() = default;

namespace {

// How long the program may take to end once asked to stop (a stop signal, or the join of a
// loading thread that is inside a script) before it is ended at once.
constexpr unsigned kStopGraceMs = 10000;

void OnStopDeadlineExpired()
{
    Log::Fatal("The program did not end within %u s of the stop request: a thread is stuck, most likely in a "
               "script loop that LuaJIT compiled, which cannot be interrupted. It ends now, without releasing "
               "its resources.",
               kStopGraceMs / 1000);
}

} // namespace

void LogStartupMemoryUsage()
{
    const float megabytes = static_cast<float>(static_cast<double>(Platform::ProcessWorkingSetBytes()) / 1048576.0);
    Log::Debug("%s Memory Usage:%fMB", "Startup", static_cast<double>(megabytes));
}

void GameMain::PrepareUserData()
{
    WorldNS::EnsureFolder(WorldNS::Data::WorldsFolder());
    WorldNS::EnsureFolder(AccountUtils::AccountsFolder());
    LoadCaptions();
}

void GameMain::ApplyConsoleSwitch()
{
    if (!GameDebug::GetFlag(GameDebug::HIDE_CMD)) return;
    // Said while the terminal still shows it: where the rest of the log goes.
    Log::Info("The console is hidden (debug switch \"hideCmd\"); the log goes on in %s", Log::GetLogFilePath().c_str());
    if (Platform::HideConsole() < 0) Log::Warn("The console cannot be hidden: the null device cannot be opened");
}

int GameMain::Run(uint64_t startTick)
{
    // The main thread runs the client's Lua callbacks; a mod's script that runs away there is
    // stopped past its budget, and the game goes on.
    LuaCallback::SetCurrentStubIndex(0);
    LuaInterrupt::SetCurrentThreadBudget(GameVM::SCRIPT_BUDGET_MS);
    bool engineStarted = false;
    bool failed = false;
    std::shared_ptr<IntergratedClient> client;
    try {
        Game::Start("Grovanthel", "Grovanthel Developers", true);
        engineStarted = true;
        Log::Info("Grovanthel on %s %s, data folder: %s", EngineName(), EngineVersion(),
                  File::GetPersistentDataPath().c_str());
        PrepareUserData();

        client = std::make_shared<IntergratedClient>(startTick);
        LogStartupMemoryUsage();
        ApplyConsoleSwitch();
        g_gameWindow.InitWindow(&client->GetEventQueue(), WINDOW_CAPTION, WINDOW_WIDTH, WINDOW_HEIGHT, false,
                                Size<unsigned int>(WINDOW_WIDTH, WINDOW_HEIGHT), MAX_DISPLAY_HEIGHT);
        Log::Info("Game window init success");
        client->Start();
        Log::Info("Intergrated Client init success");
        client->SetUpClientWorld();
        // The loading thread may create textures: the texture manager locks from now on.
        g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);

        gameData = std::make_unique<GameData>(client->GetLoadingProgress());
        Log::Info("Start loading game data thread");
        gameData->Start();
        // From here on a signal stops the loop like closing the window does.
        Platform::InstallStopSignalHandlers();
        Platform::StartStopDeadline(kStopGraceMs, &OnStopDeadlineExpired, 1);
        Log::Info("Main loop starting: close the window or send SIGINT or SIGTERM to quit");
        try {
            client->Run();
        } catch (const std::exception& e) {
            // The loop has logged it as fatal; the game data and the engine are still released.
            Log::Error("Exception: %s", e.what());
            failed = true;
        } catch (...) {
            Log::Error("An unknown error has occurred.");
            failed = true;
        }
        Platform::RemoveStopSignalHandlers();
    } catch (const std::exception& e) {
        Log::Error("Exception: %s", e.what());
        failed = true;
    }
    if (gameData) {
        // The game data must not be released while the loading thread fills them: a loading
        // still under way stops at the next mod.
        if (client) client->GetLoadingProgress().RequestStop();
        // A mod script on the loading thread that does not return is stopped, and the join may
        // wait only so long for one that cannot be.
        LuaInterrupt::RequestStop();
        if (LuaInterrupt::RunningCallCount() > 0) Platform::ArmStopDeadline();
        gameData->Join();
        if (!gameData->Succeeded() && !gameData->Stopped()) failed = true;
        ReleaseGameData();
        gameData.reset();
    }
    client.reset();
    if (engineStarted) Game::Exit();
    Platform::EndStopDeadline();
    return failed ? 1 : 0;
}
