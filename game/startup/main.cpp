// Grovanthel's entry point. Until the game's own start-up exists, the program starts only the
// engine's foundation: it names the application, makes its per-user data folder, opens the log,
// records that it started and exits.
#include <cstdio>
#include <exception>

#include "core/kvversion.h"
#include "utils/kvapplication.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"

int main()
{
    using namespace Kelvane;
    try {
        g_application.appName = "Grovanthel";
        const IString dataFolder = File::GetPersistentDataPath();
        File::GetDataPath();
        Log::Info("Kelvane Engine Start");
        Log::Info("%s on %s %s, data folder: %s", g_application.appName.c_str(), EngineName(), EngineVersion(),
                  dataFolder.c_str());
        Log::Info("Kelvane Engine Exit");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Grovanthel could not start: %s\n", e.what());
        return 1;
    }
    return 0;
}
