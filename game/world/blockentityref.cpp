/*
 * Records a block entity's unit and type, and looks the entity up through the map again on each
 * Resolve.
 */
#include "world/blockentityref.h"

#include "world/worldmap.h"

namespace WorldNS {

void BlockEntityRef::Set(const BlockNS::Entity& e)
{
    x = e.locXi;
    y = e.locYi;
    key = BlockNS::EntityDescription{e.kind, BlockNS::KindKeepsId(e.kind) ? e.id : 0, true};
    valid = true;
}

BlockNS::Entity* BlockEntityRef::Resolve(WorldMap& map) const
{
    if (!valid) return nullptr;
    BlockNS::Entity* e = map.GetBlockEntity(x, y);
    // An entity whose own coordinates differ from the stored ones is refused, even though the map
    // returned it for this unit.
    if (!e || e->locXi != x || e->locYi != y || e->kind != key.kind) return nullptr;
    return !BlockNS::KindKeepsId(key.kind) || e->id == key.id ? e : nullptr;
}

} // namespace WorldNS
