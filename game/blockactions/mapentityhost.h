#pragma once
// The block actions' block entities over the world map's: the map makes a block's entity when it
// places the block and drops it with the block (the block actions drop its contents first), so
// placing and removing only confirm what the map did (and tell the entity, whose script hears of
// it); a shooter takes the facing its placer gave; a scripted entity hears its block's clicks.
#include "blockactions/blockentityhost.h"

namespace WorldNS {
class WorldMap;
}

namespace BlockNS {

class MapEntityHost : public BlockEntityHost {
public:
    explicit MapEntityHost(WorldNS::WorldMap& map) : m_map(map) {}

    // True when the map made an entity of the kind at the origin (none is made for a section
    // whose entity slots are full, or without the map's factory).
    bool PlaceEntity(int x, int y, int32_t kind, int32_t id, const PlaceParameter& p) override;
    // The entity hears of it; it goes with its block.
    void RemoveEntity(int x, int y, int32_t kind, const DestroyParameter& p) override;
    void SetShooterDirection(int x, int y, int32_t direction) override;
    // A scripted entity's click hook runs; no window opens.
    int32_t ClickEntity(int x, int y, PlayerNS::Entity& player, const ClickParameter& p) override;
    // A scripted entity's "OnActivated" runs with the signal's state.
    void ActivateEntity(int x, int y, bool on) override;

private:
    WorldNS::WorldMap& m_map;
};

} // namespace BlockNS
