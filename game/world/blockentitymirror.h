#pragma once
// The client's mirror of the server's block entities, as client-bound 82 to 84 keep it: an
// entity placed from its description where the unit's is not of that type, removed, or placed
// and then given the state of one freshly built from the description. Each answers whether the
// mirror changed; a unit outside the loaded chunks, or a section without room, changes nothing.
#include <cstdint>

#include "blockentities/entityfactory.h"

namespace WorldNS {

class WorldMap;

bool MirrorPlaceBlockEntity(WorldMap& map, const BlockNS::EntityFactory& factory, int32_t x, int32_t y,
                            const BlockNS::EntityDescription& description);
bool MirrorRemoveBlockEntity(WorldMap& map, int32_t x, int32_t y);
bool MirrorCopyBlockEntity(WorldMap& map, const BlockNS::EntityFactory& factory, int32_t x, int32_t y,
                           const BlockNS::EntityDescription& description);

} // namespace WorldNS
