/*
 * Visits the live NPCs through the manager; after a first overlap the visit goes on without
 * further comparisons.
 */
#include "npcs/npcbodies.h"

#include "npcs/npcmanager.h"

namespace NpcNS {

bool AnyNpcOverlaps(Npc& npcs, double left, double top, double width, double height)
{
    bool hit = false;
    npcs.ForEachLive([&](Entity& n) {
        if (!hit && n.x < left + width && left < n.x + n.width && n.y < top + height && top < n.y + n.height) hit = true;
    });
    return hit;
}

} // namespace NpcNS
