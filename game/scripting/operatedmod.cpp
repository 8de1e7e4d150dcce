#include "scripting/operatedmod.h"

Mod* gpOperatedMod_c = nullptr;
Mod* gpOperatedMod_s = nullptr;
WorldGenData g_worldGenData;

Mod*& OperatedMod(int side)
{
    if (side == ScriptSide::CLIENT) return gpOperatedMod_c;
    if (side == ScriptSide::SERVER) return gpOperatedMod_s;
    return g_worldGenData.pOperatedMod;
}
