#pragma once
// The built-in NPC behaviours that data names in "npc_config.json" ("pAIServer", "pAIClient",
// "pOnKilled"): the sheep (grazing, wool), the villager, the dragon, the snake and destroyer
// segments and heads, the two boss deaths, and the client's frame routines. The AI calls
// RunBuiltinRoutine with the routine its AI record names for the side; the routine reaches the
// side's services through its BuiltinHost.
//
// Main thread only, inside the side's AI step; "random" values come from the NPC's generator
// except where the global generator (GameRandom) is named below.
#include <cstdint>

#include "npcs/npcmovement.h"
#include "npcs/npcroutines.h"

namespace NpcNS {

// The content the built-ins refer to, bound from the well-known names (or set by tests).
struct BuiltinIds {
    int32_t smallHellEater = 0;
    int32_t smallFireHellEater = 0;
    // The block of the snow queen's ball, and the block group whose fronts with front tag 1 are
    // grass a sheep eats.
    int32_t snowGlassBall = 0;
    int32_t grassGroup = 0;

    // From g_npcs and g_wellKnownBlocks (the grass group is the "DIRT" group: its tag 1 is the
    // grass cover).
    static BuiltinIds FromWellKnown();
};

// The sounds the built-ins play; the side's host picks the sound (or group) for each.
enum class BuiltinSound : int { DESTROYER_SPAWN = 0 };

// The effect event of a snow queen's ball breaking.
constexpr int32_t EFFECT_SNOW_BALL_BREAK = 22;
// The half-size of the box the boss deaths search for players (pixels).
constexpr double BOSS_DEATH_SEARCH_HALF = 8000.0;

// What the built-ins ask of their side beyond the movement routines' host.
class BuiltinHost : public MoveHost {
public:
    virtual bool IsServer() const = 0;
    // The AI's liquid rules (touchLiquidID, splashes; speeds and gravity of the liquid).
    virtual void CheckLiquid(Entity& npc, bool withSound) = 0;
    virtual void ApplyLiquid(Entity& npc) = 0;
    // Server: a sound at a tile; a front broken with its drops; an effect event at a pixel; the
    // players within the box (pixels, centre and half-size) into the AI's player query list.
    virtual void PlaySound(BuiltinSound sound, int32_t tileX, int32_t tileY) = 0;
    virtual void BreakFrontWithDrops(int32_t tileX, int32_t tileY) = 0;
    virtual void QueueEffect(int32_t event, double x, double y) = 0;
    virtual void SearchPlayers(double centreX, double centreY, double halfWidth, double halfHeight) = 0;
    // Client: one flame particle (pixels, pixels per tick, scale).
    virtual void SpawnFlame(double x, double y, double speedX, double speedY, float scale) = 0;

    BuiltinIds ids;
};

// Runs the routine for the host's side: the server function of an AI routine ("pAIServer") or a
// death routine ("pOnKilled"), or the client function ("pAIClient"). False when the routine has
// nothing to run on that side (NONE, the snake head on the server, a death routine on the
// client, the bone routines that no type runs, the draw routines).
bool RunBuiltinRoutine(NpcRoutine routine, BuiltinHost& host, Entity& npc);

// ---- the parts (public for the tests and for scripts' use of the same steps) --------------------------
// The sheared bit of a sheep's tag; bits 0-3 hold its wool colour.
constexpr int32_t SHEEP_SHEARED = 0x10;
constexpr int32_t SHEEP_COLOUR_MASK = 0x0F;
// Sheep states.
enum SheepState : int32_t { SHEEP_NONE = 0, SHEEP_MAY_GRAZE = 1, SHEEP_GRAZING = 5 };
// Dragon states.
enum DragonState : int32_t { DRAGON_TURNING = 18, DRAGON_DASHING = 19 };
// Ticks a sheep grazes, and a dragon dashes.
constexpr int32_t SHEEP_MEAL_TICKS = 64;
constexpr int32_t DRAGON_DASH_TICKS = 128;

// The walk shared by the sheep and the villager: liquid, gravity, hurry and the random walk.
void WalkerStep(BuiltinHost& host, Entity& npc);
// The tile in front of a sheep's feet that it grazes.
void GrazeTile(const Entity& npc, int32_t& tileX, int32_t& tileY);

// Client frames.
void WalkingFrames(Entity& npc);
void SheepFrames(Entity& npc);
void PingPongFrames(Entity& npc);
void RotatedFrames(Entity& npc);

} // namespace NpcNS
