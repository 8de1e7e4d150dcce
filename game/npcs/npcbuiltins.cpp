/*
 * Gives the built-in NPC routines their behaviour on the server and their pictures on the client;
 * RunBuiltinRoutine picks one or the other for the same routine value. Server steps change the
 * NPC's speed, state and timers and reach the world through the host. Client steps mainly choose
 * the sprite's cut, angle and flip from the frame count, speed and angles. What must last between
 * ticks lives on the NPC itself, so the functions keep no state of their own.
 */
#include "npcs/npcbuiltins.h"

#include <algorithm>
#include <cmath>

#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "utils/kvlog.h"
#include "world/worldmap.h"

namespace NpcNS {

namespace {

constexpr double BUILTIN_PI = 3.14159265358979323846;

double CenterX(const Entity& npc) { return npc.x + npc.width / 2; }
double CenterY(const Entity& npc) { return npc.y + npc.height / 2; }

// A draw of the global generator scaled to [0, 1).
double GlobalUnit() { return GameRandomDraw() / 65536.0; }

bool IsGrass(BuiltinHost& host, int32_t tileX, int32_t tileY)
{
    WorldNS::WorldMap& map = host.Map();
    const WorldNS::Unit* unit = map.Chunks().FindUnit(tileX, tileY);
    if (unit == nullptr || !unit->HasFront() || unit->frontTag != 1) return false;
    // A group id of 0 means no grass is known; without that test, blocks whose group is 0 would
    // pass as grass.
    return host.ids.grassGroup != 0 && map.Block(static_cast<int>(unit->FrontID())).group == host.ids.grassGroup;
}

// The hurry and the say sound of the walkers: a hurt walker hurries until a 1/256 chance ends
// it; a calm one speaks with a 1/512 chance.
void HurryAndVoice(BuiltinHost& host, Entity& npc)
{
    // Set again on each tick the walker is hurt, so the draw below can end the hurry for good only
    // once the hurt is over.
    if (npc.hurt) npc.hurry = 1;
    if (npc.hurry) {
        if (NextRandom(256) == 0) npc.hurry = 0;
    } else if (NextRandom(512) == 0) {
        host.Manager().SaySound(npc);
    }
}

// A sheep goes from SHEEP_NONE to SHEEP_MAY_GRAZE, by chance to SHEEP_GRAZING when grass is in
// front of it, and back to SHEEP_NONE after the meal. The walk runs in every state, so grazing has
// to cancel its speed afterwards.
void SheepStep(BuiltinHost& host, Entity& npc)
{
    // A new sheep's wool colour; a saved one keeps its own (and stays shorn).
    if (npc.time == 0 && !npc.tagRestored) npc.tag = NextRandom(8) == 0 ? NextRandom(16) : 0;
    // Nothing else ever lets a sheep graze: one that is not busy may.
    if (npc.state == SHEEP_NONE) npc.state = SHEEP_MAY_GRAZE;
    host.CheckLiquid(npc, true);
    HurryAndVoice(host, npc);
    WalkerStep(host, npc);
    const bool standing = npc.HasState(EntityNS::STATE_STAND);
    const bool sheared = (npc.tag & SHEEP_SHEARED) != 0;
    if (npc.state == SHEEP_GRAZING) {
        // Losing the ground breaks off the meal: the grass stays and no wool grows back.
        if (!standing) {
            npc.state = SHEEP_NONE;
            npc.stateTimer = 0;
            return;
        }
        npc.spx = 0.0;
        CountUp(npc.stateTimer);
        if (npc.stateTimer < SHEEP_MEAL_TICKS) return;
        int32_t tx, ty;
        // The tile is worked out and tested again at the end, because the block or the sheep's
        // place may have changed during the meal.
        GrazeTile(npc, tx, ty);
        if (IsGrass(host, tx, ty)) host.Map().Chunks().SetFrontTag(tx, ty, 0);
        if (sheared && NextRandom(3) == 0) npc.tag &= ~SHEEP_SHEARED;
        npc.state = SHEEP_NONE;
        npc.stateTimer = 0;
        return;
    }
    if (npc.hurry || npc.state != SHEEP_MAY_GRAZE || npc.walkTimer != 0 || !standing) return;
    // A shorn sheep starts to graze with a chance of 1/2 on each tick that gets here, a woolly one
    // with 1/8.
    if (NextRandom(sheared ? 2 : 8) != 0) return;
    int32_t tx, ty;
    GrazeTile(npc, tx, ty);
    if (IsGrass(host, tx, ty)) {
        npc.state = SHEEP_GRAZING;
        npc.stateTimer = 0;
        npc.spx = 0.0;
    }
}

void VillagerStep(BuiltinHost& host, Entity& npc)
{
    host.CheckLiquid(npc, true);
    HurryAndVoice(host, npc);
    WalkerStep(host, npc);
}

// Alternates between turning on the spot towards the target and dashing in a straight line. The
// states are exclusive within a tick, so a dash begins on the tick after the angle has come close
// enough.
void DragonStep(BuiltinHost& host, Entity& npc)
{
    host.CheckLiquid(npc, true);
    TargetBox target;
    // Without a target the dragon keeps its speed and state until one returns.
    if (!host.ResolveTarget(npc, target)) return;
    if (!std::isfinite(npc.moveAngle)) npc.moveAngle = 0.0;
    const double toTarget =
        static_cast<float>(std::atan2(target.CenterY() - CenterY(npc), target.CenterX() - CenterX(npc)));
    if (npc.state == 0) npc.state = DRAGON_TURNING;
    if (npc.state == DRAGON_TURNING) {
        npc.spx = npc.spy = 0.0;
        const double diff = toTarget - npc.moveAngle;
        if (std::fabs(diff) < 0.1) {
            npc.state = DRAGON_DASHING;
            npc.stateTimer = 0;
        } else {
            // Turns by 0.1 a tick: for a target at 1.0, an angle of 0.75 goes to 0.85 and 0.95,
            // and the next tick finds a difference of 0.05 and starts the dash.
            npc.moveAngle += diff > 0 ? 0.1 : -0.1;
        }
        Face(npc, npc.moveAngle > -BUILTIN_PI / 2 && npc.moveAngle < BUILTIN_PI / 2);
    } else if (npc.state == DRAGON_DASHING) {
        // The speed is set only on the dash's first tick, so the dragon flies at where the target
        // was then and does not follow it.
        if (npc.stateTimer == 0) {
            const double speed = SafeValue(host.TypeMaxSpeed(npc));
            npc.spx = speed * std::cos(toTarget);
            npc.spy = speed * std::sin(toTarget);
        }
        CountUp(npc.stateTimer);
        if (npc.stateTimer >= DRAGON_DASH_TICKS) {
            ++npc.dashCount;
            // stateTimer can stay as it is: turning sets it to 0 when the next dash starts.
            npc.state = DRAGON_TURNING;
        }
    }
}

void SegmentStep(Entity& npc)
{
    if (npc.time == 0) {
        npc.spriteEx.rotateX = static_cast<float>(npc.gfxWidth / 2);
        npc.spriteEx.rotateY = static_cast<float>(npc.gfxHeight / 2);
    }
    npc.spx = npc.spy = 0.0;
}

// A small eater made at the head's centre (its box centred there), seen from the next flush.
void SpawnEater(BuiltinHost& host, Entity& head, int32_t typeId, double spread)
{
    Npc& manager = host.Manager();
    const NpcRegistry& registry = manager.Registry();
    // Each axis lies from -spread up to spread: with a spread of 2.0, a draw of 0.25 gives -1.
    // Both are drawn before the type is checked, so a missing type uses up the same numbers.
    const double sx = spread * 2 * GlobalUnit() - spread, sy = spread * 2 * GlobalUnit() - spread;
    if (!registry.IsType(typeId)) {
        Kelvane::Log::Warn("A destroyer head cannot make its eater: no NPC type has the id %d.", typeId);
        return;
    }
    const NpcTypeRecord& type = registry.Type(typeId);
    const double cx = CenterX(head), cy = CenterY(head);
    manager.CreateDeferred(typeId, cx - type.width / 2, cy - type.height / 2, sx, sy);
    host.PlaySound(BuiltinSound::DESTROYER_SPAWN, head.GetCenterTileX(), head.GetCenterTileY());
}

void DestroyerHeadStep(BuiltinHost& host, Entity& npc)
{
    // Time 0 is a multiple of any period and would make an eater at once, so it is left out, as is
    // a head the manager no longer resolves.
    if (npc.time <= 0 || host.Manager().Resolve(npc.GetKeyValue()) == nullptr) return;
    if (!std::isfinite(npc.x) || !std::isfinite(npc.y) || std::fabs(npc.x) > 1.0e9 || std::fabs(npc.y) > 1.0e9)
        return;
    const int64_t time = npc.time;
    // Makes eaters twice as often at a third of the health: with a maxHealth of 900, every 128
    // ticks from 300 down.
    const int64_t eaterPeriod = npc.health <= npc.maxHealth / 3 ? 128 : 256;
    if (time % eaterPeriod == 0) {
        const int32_t tx = npc.GetCenterTileX(), ty = npc.GetCenterTileY();
        // With the centre in a solid or unloaded tile this eater is skipped, not put off to a
        // later tick.
        if (host.Map().IsUnitLoaded(tx, ty) && !host.Map().IsSolid(tx, ty))
            SpawnEater(host, npc, host.ids.smallHellEater, 2.0);
    }
    const int64_t firePeriod = npc.health <= npc.maxHealth / 2 ? 256 : 512;
    // The shift by 64 keeps the two kinds apart: fire eaters come at 192, 448 and so on, which are
    // never multiples of 128.
    if ((time + 64) % firePeriod == 0) SpawnEater(host, npc, host.ids.smallFireHellEater, 1.0);
}

void SearchAroundBoss(BuiltinHost& host, const Entity& npc)
{
    host.SearchPlayers(CenterX(npc), CenterY(npc), BOSS_DEATH_SEARCH_HALF, BOSS_DEATH_SEARCH_HALF);
}

void SnowQueenKilled(BuiltinHost& host, Entity& npc)
{
    // The ball stands where the queen came to be (her save position).
    const int32_t tx = npc.saveXi, ty = npc.saveYi;
    // The ball may be gone or its unit not there by now; then only the player search is left to
    // do.
    const WorldNS::Unit* unit = host.Map().Chunks().FindUnit(tx, ty);
    if (unit && host.ids.snowGlassBall != 0 && static_cast<int32_t>(unit->FrontID()) == host.ids.snowGlassBall) {
        host.BreakFrontWithDrops(tx, ty);
        host.QueueEffect(EFFECT_SNOW_BALL_BREAK, tx * 16.0 - 8, ty * 16.0 - 8);
    }
    SearchAroundBoss(host, npc);
}

// The frame count restarts rather than wrap past its largest value.
void NextFrame(Entity& npc) { npc.frame = npc.frame < INT32_MAX ? npc.frame + 1 : 0; }

void FlipByFacing(Entity& npc) { npc.spriteEx.flipHorizontal = !FacingRight(npc); }

void SetCut(Entity& npc, int64_t column)
{
    // Multiplied in 64 bits and clamped, so a large column cannot overflow: column 3 of a 40 pixel
    // picture starts at 120. Negative sizes become 0 before the cast to unsigned, which would make
    // them huge.
    const int64_t x = column * npc.gfxWidth;
    npc.cut.x = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(x, INT32_MIN), INT32_MAX));
    npc.cut.y = 0;
    npc.cut.width = static_cast<uint32_t>(std::max(npc.gfxWidth, 0));
    npc.cut.height = static_cast<uint32_t>(std::max(npc.gfxHeight, 0));
}

void OriginAtHalf(Entity& npc)
{
    if (npc.time != 0) return;
    npc.spriteEx.rotateX = static_cast<float>(npc.gfxWidth / 2);
    npc.spriteEx.rotateY = static_cast<float>(npc.gfxHeight / 2);
}

// A random offset within a length: 0 for a length of 0 or less (no point to pick).
int32_t OffsetWithin(int32_t length) { return length > 0 ? static_cast<int32_t>(GameRandomDraw() % length) : 0; }

void DestroyerBodyFlame(BuiltinHost& host, Entity& npc)
{
    if (NextRandom(64) != 0) return;
    const double x = npc.x + OffsetWithin(npc.width), y = npc.y + OffsetWithin(npc.height);
    const double sx = GlobalUnit() * 4 - 2, sy = GlobalUnit() * 4 - 2;
    const float scale = static_cast<float>(0.75 + GlobalUnit() * 0.25);
    host.SpawnFlame(x, y, sx, sy, scale);
}

} // namespace

BuiltinIds BuiltinIds::FromWellKnown()
{
    BuiltinIds ids;
    ids.smallHellEater = g_npcs.smallHellEater;
    ids.smallFireHellEater = g_npcs.smallFireHellEater;
    ids.snowGlassBall = g_wellKnownBlocks.snowGlassBall;
    ids.grassGroup = g_wellKnownBlocks.groupDirt;
    return ids;
}

// The shared step of sheep and villagers. Liquid, gravity and the hurry's doubled maxSpeed come
// first, so that they are in place when RandomWalk runs.
void WalkerStep(BuiltinHost& host, Entity& npc)
{
    host.ApplyLiquid(npc);
    ApplyNpcGravity(npc);
    if (npc.hurry) npc.maxSpeed = SafeValue(npc.maxSpeed) * 2;
    RandomWalk(host, npc, 128, 64, 96, 32);
}

void GrazeTile(const Entity& npc, int32_t& tileX, int32_t& tileY)
{
    // Looks 8 pixels inside the front edge and 8 below the feet. At x 100 and width 32, facing
    // right gives 124, tile 7; facing left gives 108, tile 6.
    const double px = FacingRight(npc) ? npc.x + npc.width - 8 : npc.x + 8;
    const double py = npc.y + npc.height + 8;
    // SafeValue comes before the cast because converting a NaN or out-of-range double to an
    // integer is undefined.
    tileX = static_cast<int32_t>(std::floor(SafeValue(px, 1.0e9) / 16.0));
    tileY = static_cast<int32_t>(std::floor(SafeValue(py, 1.0e9) / 16.0));
}

void WalkingFrames(Entity& npc)
{
    // Reset, cut, then advance: a standing NPC is back at frame 0 before its picture is chosen.
    // Frame styles other than 1 stay on column 0.
    if (npc.spx == 0) npc.frame = 0;
    SetCut(npc, npc.frameStyle == 1 ? npc.GetFrameIndex() : 0);
    NextFrame(npc);
    FlipByFacing(npc);
}

void SheepFrames(Entity& npc)
{
    const bool grazing = npc.state == SHEEP_GRAZING;
    // A grazing sheep has no speed either, so without the exception its frame count would restart
    // on every call and the meal would not animate.
    if (npc.spx == 0 && !grazing) npc.frame = 0;
    int64_t column = 0;
    // The grazing pictures follow the walking ones: with 4 frames, index 2 becomes column 6.
    if (npc.frameStyle == 1) column = npc.GetFrameIndex() + (grazing ? std::max(npc.frames, 0) : 0);
    SetCut(npc, column);
    NextFrame(npc);
    FlipByFacing(npc);
}

void PingPongFrames(Entity& npc)
{
    OriginAtHalf(npc);
    const int64_t a = npc.frameSpeed, b = npc.frames, t = npc.frame;
    int64_t index = 0;
    // Without a frame count or speed there is one frame to show (as GetFrameIndex).
    if (a > 0 && b > 0) {
        if (t >= 0 && t < a * b) {
            index = t / a;
        } else if (t >= 0 && t < a * (2 * b - 1)) {
            // The way back. With a speed of 5 and 4 frames, counts 0 to 19 show 0, 1, 2, 3 and
            // counts 20 to 34 show 3, 2, 1; count 35 restarts at 0.
            index = 2 * b - t / a - 1;
        } else {
            npc.frame = 0;
        }
    }
    SetCut(npc, b > 0 ? std::min(index, b - 1) : 0);
    // A sprite facing left is mirrored, so half a turn is added: moving straight left, pi becomes
    // 2 pi and the mirrored picture lies level.
    npc.spriteEx.angle = static_cast<float>(npc.moveAngle + (FacingRight(npc) ? 0.0 : BUILTIN_PI));
    FlipByFacing(npc);
}

void RotatedFrames(Entity& npc)
{
    OriginAtHalf(npc);
    npc.rotateAngle = npc.watchAngle;
    // Other frame styles keep the cut they have; only the angle is renewed.
    if (npc.frameStyle == 1) WalkingFrames(npc);
    npc.spriteEx.angle = static_cast<float>(npc.rotateAngle);
}

// Returns false when the routine has nothing to do on this side: SNAKE_HEAD_AI is handled only on
// the client, the two killed routines only on the server. A new routine needs a case in each
// switch where it should act.
bool RunBuiltinRoutine(NpcRoutine routine, BuiltinHost& host, Entity& npc)
{
    if (host.IsServer()) {
        switch (routine) {
        case NpcRoutine::SHEEP_AI: SheepStep(host, npc); return true;
        case NpcRoutine::VILLAGER_AI: VillagerStep(host, npc); return true;
        case NpcRoutine::ENDER_DRAGON_AI: DragonStep(host, npc); return true;
        case NpcRoutine::SNAKE_BODY_AI:
        case NpcRoutine::HELL_DESTROYER_BODY_AI: SegmentStep(npc); return true;
        case NpcRoutine::HELL_DESTROYER_HEAD_AI: DestroyerHeadStep(host, npc); return true;
        case NpcRoutine::ON_SNOW_QUEEN_KILLED: SnowQueenKilled(host, npc); return true;
        case NpcRoutine::ON_NETHER_DESTROYER_KILLED: SearchAroundBoss(host, npc); return true;
        default: return false;
        }
    }
    switch (routine) {
    case NpcRoutine::SHEEP_AI: SheepFrames(npc); return true;
    case NpcRoutine::VILLAGER_AI: WalkingFrames(npc); return true;
    case NpcRoutine::ENDER_DRAGON_AI: PingPongFrames(npc); return true;
    case NpcRoutine::HELL_DESTROYER_BODY_AI: DestroyerBodyFlame(host, npc); RotatedFrames(npc); return true;
    case NpcRoutine::SNAKE_HEAD_AI:
    case NpcRoutine::SNAKE_BODY_AI:
    case NpcRoutine::HELL_DESTROYER_HEAD_AI: RotatedFrames(npc); return true;
    default: return false;
    }
}

} // namespace NpcNS
