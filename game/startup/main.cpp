// Grovanthel's entry point. Until the game's own start-up exists, the program starts the engine
// (data folder, log, compression, audio, joysticks, asset store), records that it started and
// exits.
#include <cstdio>
#include <exception>

#include "core/kvversion.h"
#include "integrate/kvgame.h"
#include "platform/kvmessagebox.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"

int main()
{
    using namespace Kelvane;
    try {
        // Script errors show a message box when someone can answer it; never in headless runs.
        SetMessageBoxMode(MessageBoxMode::Auto);
        Game::Start("Grovanthel", "Grovanthel Developers", true);
        Log::Info("Grovanthel on %s %s, data folder: %s", EngineName(), EngineVersion(),
                  File::GetPersistentDataPath().c_str());
        Game::Exit();
    } catch (const std::exception& e) {
        Log::Fatal("A global error was catch, Kelvane is exiting: %s", e.what());
        return 1;
    }
    return 0;
}
