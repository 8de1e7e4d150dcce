/*
 * Defines the globals that carry the loaded mods between threads.
 */
#include "content/loadedmods.h"

#include "content/mod.h"

std::atomic<bool> GameDataLoaded{false};
Kelvane::Json g_modManifest;
std::unique_ptr<ModList> g_modList;
