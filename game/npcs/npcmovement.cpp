/*
 * Moves NPCs by changing their speed, facing and timers, and in the teleport their position. The
 * public routines ask the MoveHost for a target where they need one, run an aimed or a random
 * helper and record the choice in moveMode. The walks ask NeedsJump whether the ground ahead
 * breaks off and let Jump work out the upward speed; both begin with FindGround. Turns follow the
 * contact states already set on the NPC, and random choices come from its own seed, so the order
 * of draws shapes its behaviour. The routines leave the speeds finite and bounded.
 */
#include "npcs/npcmovement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "npcs/npchotpath.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "world/worldmap.h"

namespace NpcNS {

namespace {

constexpr double MOVE_PI = 3.14159265358979323846;
// Positions beyond this many pixels are not tested against tiles (no integer conversion of them).
constexpr double MAX_PIXEL = 1.0e9;
// Spreads and bases of the random walk, ticks.
constexpr int64_t MAX_PHASE = 1 << 20;
// Horizontal speeds below this (pixels per tick) make no jump.
constexpr double MIN_JUMP_SPEED = 1.0e-3;
// Tiles NeedsJump looks ahead at most.
constexpr int64_t MAX_JUMP_TILES = 64;

bool ToTile(double pixel, int32_t& tile)
{
    // On failure tile is left untouched, so callers must test the result before reading it. The
    // bound keeps the tile number within about 62.5 million, which fits an int32_t, and floor puts
    // pixel -1 in tile -1.
    if (!std::isfinite(pixel) || std::fabs(pixel) > MAX_PIXEL) return false;
    tile = static_cast<int32_t>(std::floor(pixel / 16.0));
    return true;
}

// The halving is done in whole pixels: a width of 25 puts the centre 12 pixels from the left edge.
double CenterX(const Entity& npc) { return npc.x + npc.width / 2; }
double CenterY(const Entity& npc) { return npc.y + npc.height / 2; }

double MoveToward(double value, double target, double step)
{
    // The min and max stop the value at the target, so a step never carries it past and back
    // again.
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

// The speeds a routine leaves: finite and bounded.
NPC_HOT_PATH void BoundSpeeds(Entity& npc)
{
    npc.spx = SafeValue(npc.spx);
    npc.spy = SafeValue(npc.spy);
}

bool Standing(const Entity& npc) { return npc.HasState(EntityNS::STATE_STAND); }
bool WallLeft(const Entity& npc) { return npc.HasState(EntityNS::STATE_COL_LEFT); }
bool WallRight(const Entity& npc) { return npc.HasState(EntityNS::STATE_COL_RIGHT); }

// A random angle in [-pi/2, pi/2).
double RandomHalfAngle(Entity& npc) { return NpcRandom(npc) / 65536.0 * MOVE_PI - MOVE_PI / 2; }

// The speed turned to length `speed` in its own direction (single-precision angle, as kept in
// moveAngle).
NPC_HOT_PATH void Normalise(Entity& npc, double speed)
{
    // atan2 accepts two zeros, so an NPC at rest also comes out with the full speed, where
    // dividing by its length would fail.
    npc.moveAngle = static_cast<float>(std::atan2(npc.spy, npc.spx));
    npc.spx = speed * std::cos(npc.moveAngle);
    npc.spy = speed * std::sin(npc.moveAngle);
}

// Bounds the NPC's speeds on every way out of a routine.
struct SpeedBound {
    Entity& npc;
    ~SpeedBound() { BoundSpeeds(npc); }
};

void Stop(Entity& npc)
{
    npc.spx = 0.0;
    npc.spy = 0.0;
}

// The lower bound of 8 keeps the random walk's modulus 2 * spread above zero. The upper one keeps
// a phase length, at most about three times MAX_PHASE, inside an int32_t.
int64_t ClampPhase(int64_t v) { return std::min<int64_t>(std::max<int64_t>(v, 8), MAX_PHASE); }

// speedX toward maxSpeed in the facing direction, or toward 0 (0 once below 0.1).
NPC_HOT_PATH void WalkSpeed(Entity& npc, double maxSpeed, bool moving)
{
    if (moving) {
        npc.spx = MoveToward(npc.spx, FacingRight(npc) ? maxSpeed : -maxSpeed, 0.1);
        return;
    }
    // From 0.25 the speed falls to 0.15, then 0.05, then exactly 0.
    npc.spx = std::fabs(npc.spx) < 0.1 ? 0.0 : MoveToward(npc.spx, 0.0, 0.1);
}

NPC_HOT_PATH void SwimRandom(MoveHost& host, Entity& npc)
{
    const double maxSpeed = SafeValue(npc.maxSpeed);
    if (npc.touchLiquidID > 0) {
        // With gravity 0, ApplyNpcGravity leaves a swimmer's vertical speed to this routine.
        npc.gravity = 0.0;
        if (WallLeft(npc)) Face(npc, true);
        if (WallRight(npc)) Face(npc, false);
        if (Standing(npc)) npc.spy = -maxSpeed;
        if (npc.HasState(EntityNS::STATE_COL_TOP)) npc.spy = maxSpeed;
        if (NpcRandom(npc) % 256 == 0) Face(npc, !FacingRight(npc));
        // The angle stays within a quarter turn of the horizontal, so the push never works against
        // the facing. Normalise then restores the full length, so the nudges change the direction
        // of the swim and not its speed.
        const double a = RandomHalfAngle(npc);
        npc.spx = SafeValue(npc.spx) + 0.1 * std::cos(a) * (FacingRight(npc) ? 1.0 : -1.0);
        npc.spy = SafeValue(npc.spy) + 0.1 * std::sin(a);
        Normalise(npc, maxSpeed);
    } else {
        // Out of liquid the NPC hops: each time it stands it turns toward liquid, if a sample
        // finds some, and leaps with a random part of its full speed.
        if (Standing(npc)) {
            const LiquidHit liquid = FindLiquid(host.Map(), npc);
            if (liquid.found) Face(npc, liquid.right);
            npc.spy = -SafeValue(host.TypeJumpForce(npc));
            npc.spx = NpcRandom(npc) / 65536.0 * maxSpeed * (FacingRight(npc) ? 1.0 : -1.0);
        }
        // Comes after the hop, so a wall overrides the random speed and the facing chosen above.
        if (WallLeft(npc)) {
            Face(npc, true);
            npc.spx = 0.5 * maxSpeed;
        }
        if (WallRight(npc)) {
            Face(npc, false);
            npc.spx = -0.5 * maxSpeed;
        }
    }
    npc.moveMode = MOVE_SWIM;
}

NPC_HOT_PATH void SwimToTarget(MoveHost& host, Entity& npc, const TargetBox& target)
{
    const double maxSpeed = SafeValue(npc.maxSpeed);
    const double dx = target.CenterX() - CenterX(npc), dy = target.CenterY() - CenterY(npc);
    if (npc.touchLiquidID > 0) {
        npc.gravity = 0.0;
        if (Standing(npc)) npc.spy = -0.5 * maxSpeed;
        // Beyond 640 pixels, 40 tiles, the swimmer waits. The test is negated so that a distance
        // that is not a number also stops it instead of reaching the steering.
        if (!(dx * dx + dy * dy < 640.0 * 640.0)) {
            Stop(npc);
        } else {
            npc.moveAngle = std::atan2(dy, dx);
            Face(npc, dx >= 0);
            const double a = std::atan2(target.y - CenterY(npc), target.x - CenterX(npc));
            npc.spx = SafeValue(npc.spx) + 0.1 * std::cos(a);
            npc.spy = SafeValue(npc.spy) + 0.1 * std::sin(a);
            // Scales the speed to maxSpeed without changing its direction: (3, 4) with maxSpeed 2
            // becomes (1.2, 1.6). A length of 0 has no direction and is left alone, which avoids
            // dividing by zero.
            const double length = std::hypot(npc.spx, npc.spy);
            if (length > 0) {
                npc.spx = npc.spx / length * maxSpeed;
                npc.spy = npc.spy / length * maxSpeed;
            }
        }
    } else {
        Face(npc, dx >= 0);
        if (Standing(npc)) {
            npc.spy = -SafeValue(host.TypeJumpForce(npc));
            npc.spx = NpcRandom(npc) / 65536.0 * maxSpeed * (FacingRight(npc) ? 1.0 : -1.0);
        }
        if (WallLeft(npc)) {
            Face(npc, true);
            npc.spx = maxSpeed;
        }
        if (WallRight(npc)) {
            Face(npc, false);
            npc.spx = -maxSpeed;
        }
    }
    npc.moveMode = MOVE_SWIM_TO_TARGET;
}

NPC_HOT_PATH void FlyRandom(Entity& npc)
{
    // One chance in four on every 64th tick makes a turn about every 256 ticks. The random number
    // is drawn on those ticks only.
    if (npc.time % 64 == 0 && NpcRandom(npc) % 4 == 0) Face(npc, !FacingRight(npc));
    const double a = RandomHalfAngle(npc);
    npc.spx = SafeValue(npc.spx) + 0.1 * std::cos(a) * (FacingRight(npc) ? 1.0 : -1.0);
    npc.spy = SafeValue(npc.spy) + 0.1 * std::sin(a);
    Normalise(npc, SafeValue(npc.maxSpeed));
    npc.moveMode = MOVE_FLY;
}

NPC_HOT_PATH void FlyToTarget(Entity& npc, const TargetBox& target, double acceleration, bool limitOnly)
{
    // Lifts the flier off the ground, except one that blocks do not stop.
    if (Standing(npc) && !npc.noFixByBlock) npc.spy = -3.0;
    Face(npc, target.CenterX() >= CenterX(npc));
    const double a = std::atan2(target.y - CenterY(npc), target.x - CenterX(npc));
    npc.spx = SafeValue(npc.spx) + acceleration * std::cos(a);
    npc.spy = SafeValue(npc.spy) + acceleration * std::sin(a);
    const double maxSpeed = SafeValue(npc.maxSpeed);
    // A maxSpeed of 0 means no limit. With a limit of 4, a speed of (1, 0) is raised to (4, 0);
    // under limitOnly (1, 0) stays as it is, while (6, 0) is still cut to (4, 0).
    if (maxSpeed != 0) {
        const double angle = std::atan2(npc.spy, npc.spx);
        const double lx = maxSpeed * std::cos(angle), ly = maxSpeed * std::sin(angle);
        if (!limitOnly) {
            npc.spx = lx;
            npc.spy = ly;
        } else {
            // Only a component beyond the limit's, in the limit's direction, is cut back.
            if ((lx > 0 && npc.spx > lx) || (lx < 0 && npc.spx < lx)) npc.spx = lx;
            if ((ly > 0 && npc.spy > ly) || (ly < 0 && npc.spy < ly)) npc.spy = ly;
        }
    }
    npc.moveMode = MOVE_FLY_TO_TARGET;
}

} // namespace

// Reads the type's value, not the NPC's own jumpForce. An id the registry lacks gives 0, for which
// Jump does nothing, instead of a read outside the table.
NPC_HOT_PATH double MoveHost::TypeJumpForce(const Entity& npc)
{
    const NpcRegistry& registry = Manager().Registry();
    return registry.IsType(npc.id) ? registry.Type(npc.id).jumpForce : 0.0;
}

NPC_HOT_PATH double MoveHost::TypeMaxSpeed(const Entity& npc)
{
    const NpcRegistry& registry = Manager().Registry();
    return registry.IsType(npc.id) ? registry.Type(npc.id).maxSpeed : 0.0;
}

// A linear congruential step on the NPC's seed; unsigned overflow wraps and is intended. The upper
// 16 bits are returned, so results run from 0 to 65535 and dividing by 65536.0 gives a fraction
// below 1. Adding or dropping a call shifts all later choices of that NPC.
NPC_HOT_PATH uint32_t NpcRandom(Entity& npc)
{
    npc.randSeed = npc.randSeed * 1194211693u + 12345u;
    return npc.randSeed >> 16;
}

double SafeValue(double value, double limit)
{
    // Infinities become 0 like NaN, not the limit, so a broken speed stops the NPC instead of
    // sending it off at the greatest one.
    if (!std::isfinite(value)) return 0.0;
    return std::min(std::max(value, -limit), limit);
}

NPC_HOT_PATH void ApplyNpcGravity(Entity& npc)
{
    const SpeedBound bound{npc};
    if (npc.gravity == 0 || npc.climbing) return;
    // The limit is tested before adding, so one tick may pass it: at 5.9 with gravity 0.40625 and
    // limit 6 the speed becomes 6.30625, and the next tick sets it back to 6.
    if (npc.spy < npc.maxFallSpeed)
        npc.spy += npc.gravity;
    else
        npc.spy = npc.maxFallSpeed;
}

// ---- walking ----------------------------------------------------------------------------------------

NPC_HOT_PATH void RandomWalk(MoveHost& host, Entity& npc, int32_t idleBase, int32_t idleSpread, int32_t walkBase,
                int32_t walkSpread)
{
    // The spread is taken off the base and a draw from 0 to 2 * spread - 1 is added later, so
    // lengths centre on the base: idle base 100 and spread 20 give 80 to 119 ticks. The
    // subtraction is done in 64 bits because the arguments may be any int32_t.
    const int64_t spreadI = ClampPhase(idleSpread), baseI = ClampPhase(int64_t(idleBase) - spreadI);
    const int64_t spreadW = ClampPhase(walkSpread), baseW = ClampPhase(int64_t(walkBase) - spreadW);
    const double maxSpeed = SafeValue(npc.maxSpeed);
    const double jumpForce = SafeValue(host.TypeJumpForce(npc));
    if (npc.hurry) npc.walking = 1;
    // Tested after hurry, so noMove wins when both are set.
    if (npc.noMove) npc.walking = 0;
    if (npc.walking) {
        WalkSpeed(npc, maxSpeed, true);
        if (Standing(npc)) {
            // jumpCount holds the jumps tried against a wall. Standing clear of walls starts the
            // count again; when the tries run out the NPC turns round.
            if (!WallLeft(npc) && !WallRight(npc)) npc.jumpCount = 0;
            if (WallLeft(npc) && !FacingRight(npc)) {
                if (npc.jumpCount < 3) {
                    npc.spy = -jumpForce;
                    ++npc.jumpCount;
                } else {
                    Face(npc, true);
                    npc.jumpCount = 0;
                }
            } else if (WallRight(npc) && FacingRight(npc)) {
                if (npc.jumpCount < 1) {
                    npc.spy = -jumpForce;
                    ++npc.jumpCount;
                } else {
                    Face(npc, false);
                    npc.jumpCount = 0;
                }
            } else if (npc.time % 24 == 0 && NeedsJump(host, npc) == 1) {
                // Only the answer 1 leads here, so the NPC does not jump toward ground that is not
                // loaded (3). The 24-tick gate keeps the tile probing rare.
                Jump(host, npc, false);
            }
        }
        // A timer of 0 marks the start of a phase, so the length is drawn then and holds until the
        // phase ends. Walk base 200 with spread 50 gives 150 to 249 ticks, or 75 to 174 in a
        // hurry.
        if (npc.walkTimer == 0)
            npc.phaseLength = static_cast<int32_t>(NpcRandom(npc) % (2 * spreadW) + (npc.hurry ? baseW / 2 : baseW));
        CountUp(npc.walkTimer);
        // A phase ends only on the ground, so an NPC in the air finishes its jump first. Of the 16
        // draws, two set a facing and keep it walking; the other 14 make it idle.
        if (Standing(npc) && npc.walkTimer > npc.phaseLength) {
            const uint32_t v = NpcRandom(npc) & 15;
            if (v == 0)
                Face(npc, false);
            else if (v == 1)
                Face(npc, true);
            else
                npc.walking = 0;
            npc.walkTimer = 0;
        }
    } else {
        WalkSpeed(npc, maxSpeed, false);
        if (npc.walkTimer == 0) npc.phaseLength = static_cast<int32_t>(baseI + NpcRandom(npc) % (2 * spreadI));
        CountUp(npc.walkTimer);
        if (Standing(npc) && npc.walkTimer > npc.phaseLength) {
            npc.walking = 1;
            Face(npc, (NpcRandom(npc) & 1) != 0);
            npc.walkTimer = 0;
        }
    }
    npc.moveMode = MOVE_RANDOM_WALK;
    BoundSpeeds(npc);
}

NPC_HOT_PATH void Walk(MoveHost& host, Entity& npc, bool faceTarget)
{
    TargetBox target;
    const bool hasTarget = host.ResolveTarget(npc, target);
    // Written as a negated comparison, so an NPC level with its target faces right. Looking only
    // every 64 ticks keeps it from flipping about while it passes the target.
    if (faceTarget && npc.time % 64 == 0 && hasTarget) Face(npc, !(CenterX(npc) > target.CenterX()));
    WalkSpeed(npc, SafeValue(npc.maxSpeed), !npc.noMove);
    const double jumpForce = SafeValue(host.TypeJumpForce(npc));
    const bool wall = WallLeft(npc) || WallRight(npc);
    if (Standing(npc)) {
        npc.climbing = 0;
        if (!wall) npc.jumpCount = 0;
        const bool wallAhead = FacingRight(npc) ? WallRight(npc) : WallLeft(npc);
        // A climber jumps at the wall twice and starts to climb on the third try. climbing
        // switches gravity off in ApplyNpcGravity and stays set until the NPC stands again or
        // loses the wall.
        if (npc.canClimbWall && wall && npc.jumpCount == 2) {
            npc.spy = -jumpForce;
            npc.jumpCount = 0;
            npc.climbing = 1;
        } else if (wallAhead) {
            if (npc.jumpCount < 3) {
                npc.spy = -jumpForce;
                ++npc.jumpCount;
            } else {
                Face(npc, !FacingRight(npc));
                npc.jumpCount = 0;
            }
        } else if (npc.time % 16 == 0) {
            // Within 160 pixels of the target gaps are no longer probed: the NPC jumps only if the
            // target's centre is more than 48 pixels, three tiles, above its own.
            if (hasTarget && std::fabs(target.CenterX() - CenterX(npc)) < 160) {
                if (CenterY(npc) - target.CenterY() > 48) Jump(host, npc, true);
            } else if (NeedsJump(host, npc) == 1) {
                Jump(host, npc, false);
            }
        }
    } else if (npc.climbing) {
        // While the wall lasts the climber rises 3 pixels a tick; without it the flag is dropped
        // and gravity acts again.
        if (wall)
            npc.spy = -3.0;
        else
            npc.climbing = 0;
    }
    npc.moveMode = MOVE_WALK;
    BoundSpeeds(npc);
}

NPC_HOT_PATH GroundHit FindGround(WorldNS::WorldMap& map, const Entity& npc)
{
    GroundHit hit;
    int32_t row, left, right;
    // The extra 0.1 reaches into the row under the feet: y 0 and height 32 give 32.1 / 16, row 2.
    if (!ToTile(npc.y + npc.height + 0.1, row) || !ToTile(npc.x, left) || !ToTile(npc.x + npc.width, right))
        return hit;
    for (int64_t column = left; column <= right; ++column) {
        const int32_t c = static_cast<int32_t>(column);
        // One column that is not loaded voids the whole search, including ground already found.
        if (!map.IsUnitLoaded(c, row)) return GroundHit();
        if (!map.IsSolidOrPlatformTop(c, row)) continue;
        hit.found = true;
        hit.tileX = c;
        hit.tileY = row;
        // Moving left, the first solid column is the leading one. Otherwise the loop runs on and
        // the rightmost one stays, so the result lies on the side the NPC moves toward.
        if (npc.spx < 0) break;
    }
    return hit;
}

// Answers 0 for no jump, 1 for a gap or a step of more than one tile ahead, and 3 when the probing
// meets ground that is not loaded. Standing over no ground that FindGround accepts also gives 1;
// Jump makes the same search and then does nothing.
NPC_HOT_PATH int NeedsJump(MoveHost& host, Entity& npc)
{
    if (npc.spx == 0 || !(npc.gravity > 0)) return 0;
    WorldNS::WorldMap& map = host.Map();
    const GroundHit ground = FindGround(map, npc);
    if (!ground.found) return 1;
    const int32_t hT = (npc.height + 15) / 16;
    // The length of a full jump in tiles, from its flight time 2 * J / g. Speed 2, force 6.5 and
    // gravity 0.40625 give 64 pixels, so 4 tiles, and the loop makes 3 probes.
    const double span = std::fabs(SafeValue(npc.spx)) * 2 * SafeValue(host.TypeJumpForce(npc)) / npc.gravity / 16;
    // A negative jump force looks nowhere ahead.
    const int64_t n =
        std::isfinite(span) && span > 0 ? static_cast<int64_t>(std::min(std::floor(span), double(MAX_JUMP_TILES))) : 0;
    const int dir = npc.spx < 0 ? -1 : 1;
    int32_t probe = ground.tileX, groundRow = ground.tileY;
    int answer = 0;
    for (int64_t step = 0; step < n - 1; ++step) {
        const int32_t column = probe + dir;
        bool notFound = false;
        int32_t found = 0;
        if (map.FindGroundBelow(column, groundRow - hT - 1, hT + 3, notFound, found) == WorldNS::WorldMap::NOT_LOADED)
            return 3;
        if (notFound || std::abs(found - groundRow) > 1)
            answer = 1;
        else
            probe = column;
        groundRow = found;
    }
    return answer;
}

// Follows the arc of a full jump pixel by pixel from the column next to the NPC's ground until it
// meets a solid tile, then sets only as much upward speed as that landing needs. Unless aimed, the
// landing is first moved back to the near edge of its ground, and no jump is made when the ground
// runs on unbroken to the start. Where tiles are not loaded the NPC is stopped, so that it does
// not move on into them.
NPC_HOT_PATH void Jump(MoveHost& host, Entity& npc, bool aimed)
{
    const SpeedBound bound{npc};
    const double J = SafeValue(host.TypeJumpForce(npc));
    const double g = npc.gravity;
    const double v = std::fabs(SafeValue(npc.spx));
    // Without horizontal speed or an upward force there is no arc to follow: no jump. (A speed so
    // small that the arc's terms overflow is none either.)
    if (!(g > 0) || !std::isfinite(g) || v < MIN_JUMP_SPEED || !(J > 0)) return;
    WorldNS::WorldMap& map = host.Map();
    const GroundHit ground = FindGround(map, npc);
    if (!ground.found) return;
    const int dir = npc.spx < 0 ? -1 : 1;
    const int32_t c0 = ground.tileX + dir, r0 = ground.tileY;
    const int32_t hT = (npc.height + 15) / 16;

    int32_t landX = 0, landY = 0, lastX = 0, lastY = 0;
    bool hit = false, first = true;
    int32_t d = 1;
    for (; d <= MAX_JUMP_SCAN; ++d) {
        // Height after d pixels, J * t - g * t * t / 2 with t = d / v. With J 6.5, g 0.40625 and v
        // 2 the top is at d = v * J / g = 32, where the height is 104 - 52 = 52.
        const double arc = d * J / v - double(d) * d * g / (2 * v * v);
        if (std::isnan(arc)) return;
        // Bounded before the conversion, because turning a double outside the int32_t range into
        // an integer is undefined.
        const int32_t h = static_cast<int32_t>(std::max(std::min(arc, 1.0e6), -1.0e6));
        const int32_t column = c0 + dir * (d / 16), row = r0 - h / 16;
        // Several pixels of the arc fall in one tile, so a tile is looked up only when the arc
        // enters it.
        if (first || column != lastX || row != lastY) {
            first = false;
            lastX = column;
            lastY = row;
            if (!map.IsUnitLoaded(column, row)) {
                Stop(npc);
                return;
            }
            if (map.IsSolidOrPlatformTop(column, row)) {
                hit = true;
                landX = column;
                landY = row;
                break;
            }
        }
        // More than two tiles below the start there is no landing worth a jump, and the NPC simply
        // walks off the edge.
        if (h < -32) return;
    }
    // Blocked before the top of the arc: a jump would only hit it.
    if (!hit || d < v * J / g) return;

    bool notFound = false;
    int32_t found = 0;
    if (map.FindGroundBelow(landX, landY - hT - 1, hT, notFound, found) == WorldNS::WorldMap::NOT_LOADED) {
        Stop(npc);
        return;
    }
    if (!notFound) {
        // No head room over the landing tile: a full jump.
        npc.spy = -J;
        return;
    }
    if (!aimed) {
        // Steps back one column at a time while there is ground behind. A gap ends the walk with
        // the landing on its far edge; reaching c0 means there is no gap to cross. The landing
        // lies on dir's side of c0, so the loop ends.
        for (;;) {
            if (landX == c0) return;
            const int32_t behind = landX - dir;
            if (map.FindGroundBelow(behind, landY - hT - 1, hT + 3, notFound, found) == WorldNS::WorldMap::NOT_LOADED) {
                Stop(npc);
                return;
            }
            if (notFound) break;
            landX = behind;
            landY = found;
        }
    }
    const double dx = 16.0 * std::abs(landX - c0), dy = 16.0 * (r0 - landY);
    // A landing in the start column leaves no distance to spread the jump over: a full one.
    const double wanted = dx > 0 ? dx * g / (2 * v) + dy * v / dx + 4 : J;
    // The wanted speed reaches height dy after dx pixels, plus a margin of 4. With v 2 and g
    // 0.40625, dx 16 and dy 0 need 1.625 + 4 = 5.625; a rise of 16 adds 2, and 7.625 is capped at
    // a force of 6.5.
    npc.spy = -std::min(J, wanted);
    npc.syncAllRequest = 1;
}

// ---- swimming and flying -----------------------------------------------------------------------------

NPC_HOT_PATH LiquidHit FindLiquid(WorldNS::WorldMap& map, Entity& npc)
{
    int32_t cx, cy;
    if (!ToTile(CenterX(npc), cx) || !ToTile(CenterY(npc), cy)) return LiquidHit();
    // The samples below lie 4 to 19 columns to either side and 3 to 10 rows down, inside the area
    // tested here.
    if (!map.Chunks().IsAreaLoaded(cx - 24, cy, 48, 16)) return LiquidHit();
    const int32_t depth = cy;
    // Takes up to 16 random samples, left before right in each round, and stops at the first
    // liquid. A small pool can be missed, so not found does not prove that there is none.
    for (int i = 0; i < 8; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool right = side == 1;
            const int32_t offset = 4 + static_cast<int32_t>(NpcRandom(npc) % 16);
            const int32_t column = right ? cx + offset : cx - offset;
            const int32_t row = depth + 3 + static_cast<int32_t>(NpcRandom(npc) % 8);
            const WorldNS::Unit* unit = map.Chunks().FindUnit(column, row);
            if (unit && unit->HasLiquid()) return LiquidHit{true, right};
        }
    }
    return LiquidHit();
}

NPC_HOT_PATH void Swim(MoveHost& host, Entity& npc, bool toTarget)
{
    // Without a target that resolves, the NPC swims at random even when toTarget is set.
    TargetBox target;
    if (toTarget && host.ResolveTarget(npc, target))
        SwimToTarget(host, npc, target);
    else
        SwimRandom(host, npc);
    BoundSpeeds(npc);
}

NPC_HOT_PATH void Fly(MoveHost& host, Entity& npc, bool toTarget, bool limitOnly, double acceleration)
{
    // Falls back to random flight in the same way; acceleration then has no effect, as FlyRandom
    // uses its own step of 0.1.
    TargetBox target;
    if (toTarget && host.ResolveTarget(npc, target))
        FlyToTarget(npc, target, SafeValue(acceleration), limitOnly);
    else
        FlyRandom(npc);
    BoundSpeeds(npc);
}

// ---- teleport ------------------------------------------------------------------------------------------

bool RandomTeleport(MoveHost& host, Entity& npc, int32_t range, bool needGround, bool avoidLiquid)
{
    const SpeedBound bound{npc};
    // A range of 0 would make the modulus below zero, and the cap keeps 2 * range small. Every
    // refusal in this routine leaves the position as it was.
    if (range < 1) return false;
    range = std::min(range, MAX_TELEPORT_RANGE);
    int32_t tileX, tileY;
    if (!ToTile(npc.x, tileX) || !ToTile(npc.y, tileY)) return false;
    WorldNS::WorldMap& map = host.Map();
    WorldNS::ChunkManager& chunks = map.Chunks();
    bool picked = false;
    int32_t px = 0, py = 0;
    for (int attempt = 0; attempt < 4 && !picked; ++attempt) {
        // Offsets run from -range to range - 1: range 10 picks from 10 tiles left to 9 tiles
        // right.
        px = tileX + static_cast<int32_t>(NpcRandom(npc) % (2 * range)) - range;
        py = tileY - range + static_cast<int32_t>(NpcRandom(npc) % (2 * range));
        const WorldNS::Unit* unit = chunks.FindUnit(px, py);
        // A null unit fails the attempt, so only tiles that exist are picked.
        picked = unit && !map.IsSolid(px, py) && !(avoidLiquid && unit->HasLiquid());
    }
    if (!picked) return false;
    int32_t groundRow = py;
    if (needGround) {
        bool found = false;
        // Looks down from the picked tile for the first solid one, no lower than range tiles under
        // the start. A column that ends in unloaded tiles is refused, since its ground is unknown.
        for (int64_t row = int64_t(py) + 1; row <= int64_t(tileY) + range; ++row) {
            const int32_t r = static_cast<int32_t>(row);
            if (!chunks.IsUnitLoaded(px, r)) return false;
            if (map.IsSolid(px, r)) {
                groundRow = r;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    const int32_t w = std::max(npc.width, 0), h = std::max(npc.height, 0);
    // The box is rounded up to whole tiles: 20 by 40 pixels needs 2 by 3 tiles. They fill the rows
    // just above groundRow, and the 12 pixels left over in width put 6 on either side.
    const int32_t tilesW = (w + 15) / 16, tilesH = (h + 15) / 16;
    const int32_t top = groundRow - tilesH;
    if (!chunks.IsAreaLoaded(px, top, std::max(tilesW - 1, 0), std::max(tilesH - 1, 0))) return false;
    if (!map.IsAreaPassable(px, top, tilesW, tilesH)) return false;
    // Centred over the columns that were found free, so no part of the box overhangs untested tiles.
    npc.x = px * 16.0 + (tilesW * 16 - w) / 2;
    npc.y = groundRow * 16.0 - h;
    // The previous position moves along, so the teleport does not show as a long movement between
    // the two.
    npc.previous.x = npc.x;
    npc.previous.y = npc.y;
    Stop(npc);
    npc.teleported = 1;
    return true;
}

} // namespace NpcNS
