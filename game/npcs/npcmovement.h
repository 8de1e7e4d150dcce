#pragma once
// The NPC movement routines: the random walk, the walk with wall jumps and computed jumps over
// gaps, swimming, flying and the random teleport. Scripts call them on an NPC (through the Lua
// API) and the built-in behaviours (npcbuiltins.h) use them. They only set speeds, the facing and
// the routine's state; the move itself is the manager's pass through the collider.
//
// Every number a script can set (maxSpeed, the type's jump force, a flier's acceleration, a
// teleport range) is taken as finite and bounded before it is used, and the speeds a routine
// leaves are finite and within MAX_ROUTINE_SPEED: nothing a script writes reaches the collider,
// the sync or an integer conversion as a NaN, an infinity or a number too large for it.
//
// "Random" draws come from the NPC's own generator (randSeed) unless a routine says otherwise.
// Main thread only, inside the side's AI step.
#include <cstdint>

#include "npcs/npcentity.h"

namespace WorldNS {
class WorldMap;
}

namespace NpcNS {

class Npc;

// moveMode values: the routine that ran this tick.
enum MoveMode : uint8_t {
    MOVE_NONE = 0,
    MOVE_RANDOM_WALK = 1,
    MOVE_WALK = 2,
    MOVE_SWIM = 4,
    MOVE_SWIM_TO_TARGET = 5,
    MOVE_FLY = 7,
    MOVE_FLY_TO_TARGET = 8,
};

// A target's box in world pixels (top-left corner and size).
struct TargetBox {
    double x = 0.0, y = 0.0;
    int32_t width = 0, height = 0;
    double CenterX() const { return x + width / 2; }
    double CenterY() const { return y + height / 2; }
};

// What the routines ask of their side. The AI implements it; tests implement it over a small map.
class MoveHost {
public:
    virtual ~MoveHost() = default;
    virtual WorldNS::WorldMap& Map() = 0;
    // The NPC manager of the side (type records, creation of NPCs, the say sound).
    virtual Npc& Manager() = 0;
    // The NPC's target's box when its target handle resolves to a live player; false otherwise.
    virtual bool ResolveTarget(const Entity& npc, TargetBox& box) = 0;
    // The type's "jumpForce" and "maxSpeed" (not the NPC's current values, which liquids and
    // scripts change); 0 for an NPC whose type the manager does not hold.
    virtual double TypeJumpForce(const Entity& npc);
    virtual double TypeMaxSpeed(const Entity& npc);
};

// The largest speed, pixels per tick on each axis, that a routine leaves on an NPC (the bound the
// type data is held to).
constexpr double MAX_ROUTINE_SPEED = 256.0;
// The largest teleport range (tiles) and the widest computed jump scanned (pixels).
constexpr int32_t MAX_TELEPORT_RANGE = 4096;
constexpr int32_t MAX_JUMP_SCAN = 4096;

// The NPC's own generator: one step, a value 0..65535.
uint32_t NpcRandom(Entity& npc);
// A script's number as a routine uses it: 0 when not finite, else clamped to +-limit.
double SafeValue(double value, double limit = MAX_ROUTINE_SPEED);

// A tick counter's step: it stays at INT32_MAX rather than wrap (scripts may set any value).
inline void CountUp(int32_t& counter)
{
    if (counter < INT32_MAX) ++counter;
}

inline bool FacingRight(const Entity& npc) { return npc.HasState(EntityNS::STATE_DIR); }
inline void Face(Entity& npc, bool right) { npc.SetState(EntityNS::STATE_DIR, right); }

// Gravity as the AI applies it: when gravity is not 0 and the NPC is not climbing, speedY grows by
// it below maxFallSpeed and is held at maxFallSpeed otherwise. The speeds are left bounded as every
// routine leaves them.
void ApplyNpcGravity(Entity& npc);

void RandomWalk(MoveHost& host, Entity& npc, int32_t idleBase, int32_t idleSpread, int32_t walkBase,
                int32_t walkSpread);
void Walk(MoveHost& host, Entity& npc, bool faceTarget);
void Swim(MoveHost& host, Entity& npc, bool toTarget);
void Fly(MoveHost& host, Entity& npc, bool toTarget, bool limitOnly, double acceleration);
// Moves the NPC to a free place within range tiles; false (nothing moved) when none is found in
// four tries, the range is below 1 or the area is not loaded. The box lands centred over the
// columns that were tested.
bool RandomTeleport(MoveHost& host, Entity& npc, int32_t range, bool needGround, bool avoidLiquid);

// ---- the parts (public for the built-ins and the tests) --------------------------------------------
struct GroundHit {
    bool found = false;
    int32_t tileX = 0, tileY = 0;
};
// The ground tile under the box's feet: the leftmost hit when moving left, else the rightmost.
// Not found over an unloaded chunk.
GroundHit FindGround(WorldNS::WorldMap& map, const Entity& npc);
// 0: no jump needed, 1: a gap or a step of more than one tile ahead, 3: the way ahead is not loaded.
int NeedsJump(MoveHost& host, Entity& npc);
// The computed jump over what lies ahead (aimed: at the farthest landing point).
void Jump(MoveHost& host, Entity& npc, bool aimed);
struct LiquidHit {
    bool found = false;
    bool right = false;
};
// Probes for liquid below and to the sides of the NPC.
LiquidHit FindLiquid(WorldNS::WorldMap& map, Entity& npc);

} // namespace NpcNS
