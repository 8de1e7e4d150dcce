#pragma once
// The liquid a player's box dips into: both sides compute it every tick, the server for every
// player and the client for its own, so that the client's player swims in the tick it enters the
// water rather than a round trip later.
namespace WorldNS {
class ChunkManager;
}

namespace PlayerNS {

class Entity;

// touchLiquidID becomes the first liquid, column by column, whose surface the box reaches below
// (0 none); oldInLiquid keeps the last tick's. Nothing is found when the area is not wholly loaded.
void UpdateTouchLiquid(Entity& player, WorldNS::ChunkManager& chunks);

} // namespace PlayerNS
