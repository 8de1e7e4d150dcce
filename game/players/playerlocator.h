#pragma once
// PlayerNS::Locator: the players' locator (grid 3 of the chunks), which finds the nearest player
// around a point for NPC AI and scripts. A dying player is never found by the filtered queries.
#include "entities/locatormanager.h"
#include "players/player.h"
#include "players/playerentity.h"

namespace PlayerNS {

class Locator : public EntityNS::LocatorManager<Entity, WorldNS::LOCATOR_PLAYER> {
public:
    Locator(Player& players, WorldNS::ChunkManager& chunks, WorldNS::WorldMap* map)
        : LocatorManager(players, chunks, map)
    {
    }

    bool Accept(Entity& player) override { return !player.dying; }

    // The nearest accepted player in the width x height rectangle centred on the point (its left
    // edge at centreX - width / 2, integer halves); unless ignoreWalls, one the point sees.
    UNIQUE_ENTITY FindNearestInRect(int width, int height, bool ignoreWalls, double centreX, double centreY)
    {
        Search(width, height, centreX - width / 2, centreY - height / 2);
        return FindNearest(ignoreWalls, true, centreX, centreY);
    }
    // The same over the square of side 2 x range around the point.
    UNIQUE_ENTITY FindNearestInRange(int range, bool ignoreWalls, double centreX, double centreY)
    {
        Search(2 * range, 2 * range, centreX - range, centreY - range);
        return FindNearest(ignoreWalls, true, centreX, centreY);
    }
};

} // namespace PlayerNS
