/*
 * Storage for each side's operated mod, null at the start.
 */
#include "scripting/operatedmod.h"

Mod* gpOperatedMod_c = nullptr;
Mod* gpOperatedMod_s = nullptr;
WorldGenData g_worldGenData;
