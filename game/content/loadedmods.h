#pragma once
// The loaded mods as the game-data loading thread leaves them: written by that thread alone until
// it raises GameDataLoaded (sequentially consistent); other threads read none of it before they
// have seen the flag.
#include <atomic>
#include <memory>

#include "utils/kvjson.h"

class ModList;

extern std::atomic<bool> GameDataLoaded;
// {mod id: [side, digest]} of every loaded mod, in load order; sent in the handshake.
extern Kelvane::Json g_modManifest;
extern std::unique_ptr<ModList> g_modList;
