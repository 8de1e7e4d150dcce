#pragma once
// BlockEntityRef: a block entity named by its unit and its type, found again on the side that
// reads it. It holds no pointer: a reference kept after its block was broken, or replaced by an
// entity of another type, finds nothing; a new entity of the same type at the unit is found.
// Kinds that carry a type id (the modder block and scripted entities) keep it, so that a
// reference to one resolves to an entity of that same type only.
#include <cstdint>

#include "blockentities/entity.h"

namespace WorldNS {

class WorldMap;

struct BlockEntityRef {
    int32_t x = 0;
    int32_t y = 0;
    BlockNS::EntityDescription key;
    bool valid = false;

    void Set(const BlockNS::Entity& entity);
    void Clear() { *this = BlockEntityRef(); }
    // The entity at the unit when it is of the reference's kind (and type), else null.
    BlockNS::Entity* Resolve(WorldMap& map) const;
};

} // namespace WorldNS
