#pragma once
// DropNS: item stacks lying in the world as entities. A drop falls, slides to a stop, is pulled
// toward a nearby player with room for it, merges with equal drops it touches, burns in lava,
// despawns after LIFETIME ticks and is picked up into a player's backpack. The server simulates
// drops (DropServer, dropserver.h); every client that sees one mirrors it (DropClient,
// dropclient.h) and runs the same motion between updates.
//
// This file holds the drop record and the manager both sides share. Positions are world pixels
// (16 a unit, the top-left corner of the 16 x 16 box), speeds pixels per tick, times ticks.
// Main thread only.
#include <cstdint>
#include <memory>

#include "entities/active.h"
#include "entities/manager.h"
#include "entities/uniqueentity.h"

class ItemStack;
namespace WorldNS {
class ChunkManager;
}

namespace DropNS {

// A drop: the entity base record and the drop's own fields.
struct Entity : EntityNS::Active {
    // What the drop carries; replaced when a pick-up leaves a remainder. Never null on a live drop.
    std::shared_ptr<ItemStack> itemStack;
    // The drop's own speed, without the pull toward a player.
    double baseSpeedX = 0.0, baseSpeedY = 0.0;
    // While not 0 the drop is neither pulled nor picked up; counts down on steps not pulled.
    int32_t pickupDelay = 0;
    // Steps since the current pull began; 0 when not pulled.
    int32_t pullTicks = 0;
    // Server only: ticks lived.
    int32_t age = 0;
    // The player pulling the drop (a handle of the side's player table); {0, 0} none.
    UNIQUE_ENTITY target;
    // Server only: target as it stood at the start of the tick (the sync compares it).
    UNIQUE_ENTITY lastTarget;
    bool attracted = false;
    // Server only: the stack was replaced or its count changed since the sessions were told
    // (they are sent the drop again).
    bool stackChanged = false;
    // Whether the block collision runs for the drop this tick.
    bool collides = true;
    // Client only: the sprite angle (radians), following the horizontal speed.
    float spriteAngle = 0.0f;

    // The centre of the box (integer halves of the size).
    double CentreX() const { return x + width / 2; }
    double CentreY() const { return y + height / 2; }
};

// The manager of one side's drops.
class Drop : public EntityNS::Manager<Entity> {
public:
    static constexpr int32_t SIZE = 16;             // the box, pixels a side
    static constexpr int32_t SPRITE_SIZE = 32;
    static constexpr int32_t LIFETIME = 18000;      // ticks a drop lives
    static constexpr int32_t ADD_BACKPACK_DELAY = 100; // the pick-up delay of what a full backpack drops

    Drop(bool isServer, EntityNS::Collider* collider) : Manager(isServer, collider) {}

    // Takes a drop from the pool into the table (live: walks see it at once, as on the client;
    // else from the next flush, as on the server), InitEntity, base speeds = the speed. (x, y) is
    // the centre. stack must not be null. Throws std::length_error when the table is full.
    Entity& Create(bool live, int32_t pickupDelay, std::shared_ptr<ItemStack> stack, double x, double y,
                   double speedX, double speedY);
    // The box 16 x 16 around the centre, the sprite 32 x 32 with origin (16, 16), the speed, the
    // side bit, block collision (on the client too), collides set.
    void InitEntity(Entity& drop, double x, double y, double speedX, double speedY) const;

    // Drops alive (added or live).
    int32_t DropCount() const { return m_table.LiveCount(); }

    // The standard response: position and speed from the sweep; a drop standing on flat ground
    // or touching a ceiling stops falling, one touching a wall stops sliding.
    void OnCollide(Entity& drop) override;
    // The sweep runs while the drop's own collides flag is set (not the base record's bit), on a
    // client for the drops it moves.
    void MoveEntity(Entity& drop, bool passPlatforms) override;

protected:
    // The AI pass's common tail for one drop: the sub-step count from the speed, the tick count.
    static void CountTick(Entity& drop);
    // The step both sides run (after the side's target search): the pull toward target (the side
    // resolves it; null: the pull ends), gravity and friction, collides, liquids. Returns whether
    // the drop stands in lava (the server burns it unless the item resists lava).
    bool StepMotion(Entity& drop, const EntityNS::Active* player, WorldNS::ChunkManager& chunks) const;
};

} // namespace DropNS
