// Grovanthel's entry point: seeds the game's random sources and the global noise with the time and runs the game.
// Its exit status is 0 after a normal quit and 1 when the game could not start, its data could
// not be loaded or its main loop failed.
#include <ctime>
#include <exception>

#include "platform/kvclock.h"
#include "platform/kvlargeblock.h"
#include "platform/kvmessagebox.h"
#include "content/gamerandom.h"
#include "startup/gamemain.h"
#include "utils/kvlog.h"
#include "worldgen/noise.h"

int main()
{
    const uint64_t startTick = Kelvane::Platform::TickCountMs();
    Kelvane::Platform::KeepHeapSlack(GameMain::HEAP_SLACK);
    SeedGameRandom(static_cast<uint32_t>(std::time(nullptr)));
    SeedLibraryRandom(static_cast<uint32_t>(std::time(nullptr)));
    // The process's noise (what the main thread reads); a hosted world's generation has its own.
    GetGlobalNoise().SetSeed(static_cast<int32_t>(std::time(nullptr)));
    try {
        // Script errors show a message box when someone can answer it; never in headless runs.
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::Auto);
        GameMain game;
        return game.Run(startTick);
    } catch (const std::exception& e) {
        Kelvane::Log::Fatal("A global error was catch, Kelvane is exiting: %s", e.what());
        return 1;
    }
}
