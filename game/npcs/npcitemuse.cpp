/*
 * Maps a held item and an NPC type to a use kind, by comparing their ids with the well-known ones.
 */
#include "npcs/npcitemuse.h"

#include "items/item.h"
#include "npcs/npcregistry.h"

namespace NpcNS {

int32_t ItemUseKindFor(const Item* held, int32_t npcTypeId)
{
    if (held == nullptr || npcTypeId <= 0) return USE_NOTHING;
    const bool mushroomCow = npcTypeId == g_npcs.brownMushroomCow || npcTypeId == g_npcs.redMushroomCow;
    const bool cow = npcTypeId == g_npcs.cow || mushroomCow;
    // Asking for held->id above 0 keeps an item with id 0 from matching a well-known id of 0.
    if (held->id > 0 && held->id == g_wellKnownItems.bucketEmpty && cow) return USE_MILK;
    if (held->id > 0 && held->id == g_wellKnownItems.bowl && mushroomCow) return USE_STEW;
    if (held->isTool && held->toolType == "SHEARS" && npcTypeId == g_npcs.sheep) return USE_SHEARS;
    return USE_NOTHING;
}

} // namespace NpcNS
