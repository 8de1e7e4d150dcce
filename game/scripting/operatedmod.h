#pragma once
// The operated mod: the mod on whose behalf Lua code runs, one pointer per side (client, server
// and set-up, world generation), null while no mod code runs. Script lookups of content names
// resolve in its scope. Each pointer is written only by the thread of its side.
class Mod;

extern Mod* gpOperatedMod_c;
extern Mod* gpOperatedMod_s;

// The world generator's state as far as scripts need it.
struct WorldGenData {
    Mod* pOperatedMod = nullptr;
};
extern WorldGenData g_worldGenData;

namespace ScriptSide {
enum : int { CLIENT = 0, SERVER = 1, WORLDGEN = 2 };
}

// The operated-mod pointer of a side (CLIENT, SERVER or WORLDGEN). Inline: every scripted NPC's
// hooks ask it each tick.
inline Mod*& OperatedMod(int side)
{
    if (side == ScriptSide::CLIENT) return gpOperatedMod_c;
    if (side == ScriptSide::SERVER) return gpOperatedMod_s;
    return g_worldGenData.pOperatedMod;
}

// Sets a side's operated mod for the scope's life and puts back the one it replaced, so that
// nested calls on behalf of different mods each return to their caller's mod.
class OperatedModScope {
public:
    OperatedModScope(int side, Mod* mod) : m_slot(OperatedMod(side)), m_previous(m_slot) { m_slot = mod; }
    ~OperatedModScope() { m_slot = m_previous; }
    OperatedModScope(const OperatedModScope&) = delete;
    OperatedModScope& operator=(const OperatedModScope&) = delete;

private:
    Mod*& m_slot;
    Mod* m_previous;
};
