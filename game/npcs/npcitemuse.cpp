#include "npcs/npcitemuse.h"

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

} // namespace NpcNS
