#pragma once
// Application: the process's identity and its two base folders, kept in the global record
// g_application. The game's start names the application; the file layer fills in the folders.
#include "type/kvstring.h"

namespace Kelvane {

class Application {
public:
    Application() : engineVersion("1.0.0") {}
    Application(const Application&) = default;
    Application(Application&&) = default;
    Application& operator=(const Application&) = default;
    Application& operator=(Application&&) = default;

    bool IsPCPlatform() const { return platformType == 0; }
    bool IsMobilePlatform() const { return platformType == 1; }

    IString appName;            // last part of the per-user data folder
    IString companyName;        // the maker's name
    IString dataPath;           // the read-only data, "assets", set by File::GetDataPath
    IString persistentDataPath; // the per-user data folder, set by File::GetPersistentDataPath
    int platformType = 0;       // 0 PC, 1 mobile
    IString engineVersion;
};

extern Application g_application;

} // namespace Kelvane
