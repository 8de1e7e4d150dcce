#pragma once
// The built-in routines of the base content that NPC AI records name ("Sheep_AI",
// "Ender_Dragon_AI", ...): the AI calls the routine of its side for every NPC whose AI names one.
#include "npcs/npcroutines.h"

namespace NpcNS {

class AI;
struct Entity;

// Runs the routine for the NPC on the AI's side (ai.IsServer()); false when the routine does
// nothing on that side.
bool RunBuiltinRoutine(NpcRoutine routine, AI& ai, Entity& npc);

} // namespace NpcNS
