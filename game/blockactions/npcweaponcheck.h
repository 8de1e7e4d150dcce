#pragma once
// The scripts' weapon hit query over NPCs (NpcUtils.WeaponCollide): the first live NPC under a
// rotated box that weapons may hit and that is not the skipped one; the weapon's item script may
// change the attack or refuse the hit. Main thread of the side.
#include <memory>
#include <vector>

#include "blockactions/toolcheck.h"
#include "npcs/npcmanager.h"

class ItemStack;

namespace ToolNS {

// hit becomes {0, 0}, then the handle (the side's own) of the NPC tried; outAttack starts as a copy
// of attack. Answers whether the hit counts. A box with a non-finite centre or angle finds nothing.
// scratch: the caller's list, refilled.
bool WeaponCollideNpcs(WorldNS::ChunkManager& chunks, NpcNS::Npc& npcs, const std::shared_ptr<ItemStack>& stack,
                       const ObbDouble& box, const BaseAttack& attack, const UNIQUE_ENTITY& skip, BaseAttack& outAttack,
                       UNIQUE_ENTITY& hit, std::vector<WorldNS::LocatorHandle>& scratch);

// The NPCs' item uses of a tick, after the players': each live NPC whose script asked for a use
// (UseTool) has the request cleared, its chosen slot used by the side's checker (Check::UseNpcItem;
// none: the request is only consumed) and its use slot and value set back to 0.
void UpdateNpcUses(NpcNS::Npc& npcs, Check* check = nullptr);

} // namespace ToolNS
