#include "npcs/npcitemuse.h"

#include "items/item.h"
#include "npcs/npcregistry.h"

namespace NpcNS {

bool RequestUseTool(Entity& npc, int32_t slot, int32_t hand)
{
    if (slot < 1 || slot > NPC_ITEM_SLOTS || !npc.usingBoneModule) return false;
    npc.useRequest = 1;
    npc.useSlot = slot;
    npc.useHand = hand;
    return true;
}

bool TakeUseRequest(Entity& npc)
{
    const bool waiting = npc.useRequest != 0;
    npc.useRequest = 0;
    npc.useSlot = 0;
    npc.useHand = 0;
    return waiting;
}

int32_t ItemUseKindFor(const Item* held, int32_t npcTypeId)
{
    if (held == nullptr || npcTypeId <= 0) return USE_NOTHING;
    const bool mushroomCow = npcTypeId == g_npcs.brownMushroomCow || npcTypeId == g_npcs.redMushroomCow;
    const bool cow = npcTypeId == g_npcs.cow || mushroomCow;
    if (held->id > 0 && held->id == g_wellKnownItems.bucketEmpty && cow) return USE_MILK;
    if (held->id > 0 && held->id == g_wellKnownItems.bowl && mushroomCow) return USE_STEW;
    if (held->isTool && held->toolType == "SHEARS" && npcTypeId == g_npcs.sheep) return USE_SHEARS;
    return USE_NOTHING;
}

} // namespace NpcNS
