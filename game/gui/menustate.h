#pragma once
// MenuState: what the forms keep between handler calls -- the join request the menus assemble,
// the lists the menu pages show, the join warning and the death screen. Owned by the GUI manager
// from its build until it is destroyed; each block is refreshed by the open handler of the form
// that owns it, never by a reset of the whole record. The recipe lookup and the item browser keep
// their state in records of their own, which the GUI manager holds beside this one
// (gui/recipelookup.h, gui/itembrowser.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entities/skeleton.h"
#include "gui/mapview.h"
#include "net/joindata.h"
#include "utils/kvjson.h"
#include "world/versiondata.h"

// One account as the account list shows it. The name is the one stored in the file; file is the
// file's own name, which deleting goes by, so that a stored name never picks another file.
struct AccountListEntry {
    std::string name;
    std::string file;
    int32_t skinId = 1;
    Kelvane::Json data;
};

// One saved world as the world list shows it. The name is the one stored in base.dat; folder is
// the folder it was read from, which starting and deleting go by.
struct WorldListEntry {
    std::string name;
    std::string folder;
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
    // Whether the player-selection flow leads to multiplayer (the main menu sets it together
    // with the join request's own flag, which the account list reads).
    bool multiplayer = false;

    std::vector<AccountListEntry> accounts;
    int32_t accountPage = 0;
    bool accountDeleteMode = false;
    std::string pendingDeleteAccount;
    std::string pendingDeleteAccountFile;
    // The skins the character creation offers (one gender), their page and the chosen index.
    std::vector<int32_t> skins;
    int32_t skinPage = 0;
    int32_t skinSelection = 0;
    // Set at the end of the creation screen's first opening; from then on gender changes click.
    bool creationReady = false;
    // The figure drawn beside the hovered account (made on first use) and the frame counters of
    // its animation and of the creation previews'.
    std::shared_ptr<SkeletonNS::Entity> accountPreviewSkeleton;
    int32_t accountPreviewCounter = 0;
    int32_t skinPreviewCounter = 0;

    std::vector<WorldListEntry> worlds;
    int32_t worldPage = 0;
    bool worldDeleteMode = false;
    std::string pendingDeleteWorld;
    std::string pendingDeleteWorldFolder;
    // 0 survival, 1 creative, 2 adventure.
    int32_t newWorldGameMode = 0;

    // The join warning: the world (its stored name and the folder it was read from), its version
    // data, and what the check found.
    std::string warningWorldName;
    std::string warningWorldFolder;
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
    // The map screen (client-bound 69 fills it).
    MapView mapView;
};
