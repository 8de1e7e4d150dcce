// Grovanthel's entry point. Until the game's client and window exist, the program starts the
// engine (data folder, log, compression, audio, joysticks, asset store), loads the game data on
// the loading thread, reports the result and exits: 0 when the data loaded, 1 when not.
#include <cstdio>
#include <ctime>
#include <exception>

#include "core/kvversion.h"
#include "integrate/kvgame.h"
#include "platform/kvmessagebox.h"
#include "render/gamerandom.h"
#include "startup/gamedata.h"
#include "startup/loadingprogress.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"

int main()
{
    using namespace Kelvane;
    SeedGameRandom(static_cast<uint32_t>(std::time(nullptr)));
    int status = 0;
    try {
        // Script errors show a message box when someone can answer it; never in headless runs.
        SetMessageBoxMode(MessageBoxMode::Auto);
        Game::Start("Grovanthel", "Grovanthel Developers", true);
        Log::Info("Grovanthel on %s %s, data folder: %s", EngineName(), EngineVersion(),
                  File::GetPersistentDataPath().c_str());
        LoadingProgress progress;
        {
            GameData gameData(progress);
            Log::Info("Start loading game data thread");
            gameData.Start();
            gameData.Join();
            if (!gameData.Succeeded()) status = 1;
        }
        ReleaseGameData();
        Game::Exit();
    } catch (const std::exception& e) {
        Log::Fatal("A global error was catch, Kelvane is exiting: %s", e.what());
        return 1;
    }
    return status;
}
