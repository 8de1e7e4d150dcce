#pragma once
// BlockNS::ElectricGrid: what an electric block entity asks of the world's electric network, which
// lives above the block entities. The world installs its network in the block-entity pass; the
// entities' electric step reaches it only through this interface.
#include <cstdint>

namespace BlockNS {

// A unit position in world units.
struct GridPos {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const GridPos& o) const { return x == o.x && y == o.y; }
};

class ElectricGrid {
public:
    virtual ~ElectricGrid() = default;
    // Whether the chunk holding the unit is loaded.
    virtual bool IsUnitLoaded(int x, int y) = 0;
    // Recomputes the network that holds the electric block covering the unit.
    virtual void Rebuild(int x, int y) = 0;
};

} // namespace BlockNS
