#pragma once
// MenuState: what the forms keep between handler calls -- the join request the menus assemble,
// the lists the menu pages show, the join warning and the death screen. Owned by the GUI manager
// from its build until it is destroyed; each block is refreshed by the open handler of the form
// that owns it, never by a reset of the whole record. The blocks of pages that are not built yet
// (accounts and skins, the recipe lookup, the item browser, the map view) join it with them.
#include <cstdint>
#include <string>
#include <vector>

#include "net/joindata.h"
#include "world/versiondata.h"

// One saved world as the world list shows it.
struct WorldListEntry {
    std::string name;
    std::string vname;
    int32_t vid = 0;
    std::vector<WorldNS::ModVersionData> vmods;
    int64_t gameTime = 0;
    int32_t dayTime = 0;
    int32_t worldSeed = 0;
    int32_t gameMode = 0;
};

struct ServerPageEntry {
    std::string name;
    std::string address;
    int32_t port = 0;
};

struct MenuState {
    // The join request and the value after it.
    JoinNS::Data join;
    int32_t joinValue = 0;
    // Whether the player-selection flow leads to multiplayer.
    bool multiplayer = false;

    std::vector<WorldListEntry> worlds;
    int32_t worldPage = 0;
    bool worldDeleteMode = false;
    std::string pendingDeleteWorld;

    // The join warning: the world, its version data, and what the check found.
    std::string warningWorldName;
    std::string warningVname;
    int32_t warningVid = 0;
    std::vector<WorldNS::ModVersionData> warningVmods;
    bool warningFlag = false;
    bool versionUsable = false;
    std::vector<WorldNS::ModVersionData> missingMods;
    std::vector<WorldNS::ModVersionData> changedMods;

    std::vector<ServerPageEntry> servers;
    int32_t serverPage = 0;
    bool serverDeleteMode = false;
    int32_t selectedServer = 0;

    int32_t respawnCountdown = 0;
    bool deathScreen = false;
};
