#pragma once
// The client's smart cursor: the unit a digging tool would reach first along the direction from
// the local player toward a unit, searched by a box the player's size stepping outward, so that
// scripts can dig where the player points without aiming at a single unit.
#include <cstdint>
#include <string>

class BlockDataTable;
class ItemStack;
namespace WorldNS {
class ChunkManager;
}

namespace PlayerNS {

class Entity;

enum SmartMode : int32_t { SMART_NONE = 0, SMART_PLACING = 1, SMART_DIGGING = 2 };

struct SmartCursor {
    int32_t mode = SMART_NONE;
    bool found = false;
    // The last unit found (kept while later searches find none).
    int32_t x = 0, y = 0;

    // Searches from the player toward unit (x, y). Only digging with a stack and a tool-type name
    // searches; any other call leaves the state reset (mode None, not found).
    void Set(const Entity& player, WorldNS::ChunkManager& chunks, const BlockDataTable& blocks, int32_t mode, int32_t x,
             int32_t y, bool wall, const ItemStack* stack, const std::string* toolType);
};

} // namespace PlayerNS
