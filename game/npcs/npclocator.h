#pragma once
// NpcNS::Locator: the NPCs' locator (grid 0 of the chunks), which finds the nearest NPC, or the
// nearest enemy, around a point for scripts. Each side builds one over its own NPC manager.
#include "entities/locatormanager.h"
#include "npcs/npcentity.h"
#include "npcs/npcmanager.h"

namespace NpcNS {

class Locator : public EntityNS::LocatorManager<Entity, WorldNS::LOCATOR_NPC> {
public:
    Locator(Npc& npcs, WorldNS::ChunkManager& chunks, WorldNS::WorldMap* map) : LocatorManager(npcs, chunks, map) {}

    // The filtered query's NPCs are the enemies: not friendly, or angry.
    bool Accept(Entity& npc) override { return npc.IsEnemy(); }

    // The nearest NPC (enemies only when onlyEnemies) in the square of side 2 x range around the
    // point; unless skipSight, one the point sees. range must be 0 or more and small enough that
    // 2 x range fits an int (the callers clamp it).
    UNIQUE_ENTITY FindNearestInRange(int range, bool skipSight, bool onlyEnemies, double centreX, double centreY)
    {
        Search(2 * range, 2 * range, centreX - range, centreY - range);
        return FindNearest(skipSight, onlyEnemies, centreX, centreY);
    }
};

} // namespace NpcNS
