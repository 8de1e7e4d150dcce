#pragma once
// What a tool does to a block when a player digs: the enchantment levels it digs with, whether it
// may dig the block at all, and how fast. The client's dig request and the server's dig list use
// these same functions, so the server reckons a dig exactly as the client does -- from the stack
// it holds itself.
#include <cstdint>
#include <string>

class ItemStack;
namespace BlockNS {
struct BlockData;
}

namespace PlayerNS {

class Entity;

struct DigLevels {
    int32_t efficiency = 0;
    int32_t fortune = 0;
    int32_t silkTouch = 0;
};

// The stack's "efficiency", "fortune" and "silk_touch" levels, each modulo 16; a later entry of
// the same enchantment overrides an earlier one.
DigLevels ReadDigLevels(const ItemStack& stack);

// Whether the stack may dig the block as a tool of the kind: a tool that never breaks must have
// durability for the whole dig (hardness / 60, integer division); unless the block is fragile,
// the kind must be the block's and the tool's grade at least the block's. The server passes the
// item's own kind; the client's scripts name the kind they dig with.
bool ToolDigsBlock(const ItemStack& stack, const BlockNS::BlockData& block, const std::string& toolType);
bool ToolDigsBlock(const ItemStack& stack, const BlockNS::BlockData& block);

// Progress per tick: (efficiency x 0.25 + 1) x the item's efficiency x the player's dig rate, in
// single precision as the client reckons it; 0 when the result is not finite or below 0.
float DigSpeed(const Entity& player, const ItemStack& stack, int32_t efficiencyLevel);

// The placing facing bits from the player's centre toward the unit's: 4 when the player is right
// of it, 8 when below it; 1 right, 2 above, 3 below by the angle (none to the left).
int32_t PlaceFacing(const Entity& player, int32_t x, int32_t y);

// An axe is a tool item of the kind "AXE"; it strips a front of the "WOOD" sub-group that has a
// transformed form (the log's stripped form). The client's right click and the server's check
// share these.
bool IsAxe(const ItemStack& stack);
bool AxeStrips(const BlockNS::BlockData& block);

// Block reach: the pixel distance from the player's centre to a unit's centre within which a
// player digs, places, uses tools on blocks and opens block windows.
constexpr double BLOCK_REACH = 192.0;
bool UnitWithinReach(const Entity& player, int32_t x, int32_t y);
// The client's own requests at the pointer (digs, placements, wires, tool uses) keep a margin
// inside that, since the server's copy of the player lags a little behind; the base mod's pointer
// script measures with the same figure.
constexpr double POINTER_REACH = 176.0;
bool UnitWithinPointerReach(const Entity& player, int32_t x, int32_t y);

} // namespace PlayerNS
