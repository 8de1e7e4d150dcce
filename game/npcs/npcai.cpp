/*
 * Carries out the per-tick rules shared by the NPCs of both sides, and holds the helpers that the
 * side's AI and the built-in routines call. UpdateNpc leads: it derives liquid and sunlight state,
 * settles the target on the server, refreshes the sync snapshot, runs the script hooks, then mends
 * the motion values and handles death. Later steps read what earlier ones stored on the NPC, so
 * their order is part of the behaviour. The world is reached through the collider, and a step
 * whose collider or service is missing does nothing.
 */
#include "npcs/npcai.h"

#include <cmath>
#include <limits>

#include "entities/entitycollider.h"
#include "npcs/npcaibuiltinhost.h"
#include "npcs/npchotpath.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "players/playerlocator.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace NpcNS {

namespace {

constexpr double PI = 3.14159265358979323846;

double CentreX(const EntityNS::Active& e) { return e.x + e.width / 2; }
double CentreY(const EntityNS::Active& e) { return e.y + e.height / 2; }

// A value that is no finite number within the bound becomes the fallback; one within is kept.
bool Bound(double& value, double bound, double fallback)
{
    if (std::isfinite(value) && std::fabs(value) <= bound) return false;
    value = fallback;
    return true;
}

// A speed-like value: not finite becomes 0, beyond the bound is clamped to it.
bool Clamp(double& value, double bound)
{
    if (!std::isfinite(value)) {
        value = 0.0;
        return true;
    }
    if (value > bound) {
        value = bound;
        return true;
    }
    if (value < -bound) {
        value = -bound;
        return true;
    }
    return false;
}

// The unit holding a pixel coordinate within any world's bounds (a floor without a library call:
// every NPC's liquid check takes four).
int PixelUnit(double pixel)
{
    const double units = pixel / 16.0;
    const int truncated = static_cast<int>(units);
    // The cast rounds towards zero, which is one too high for a negative fraction: pixel -8 is
    // -0.5 units, truncates to 0 and is lowered to -1, while pixel -16 is exactly -1 and stays.
    return truncated - (units < truncated ? 1 : 0);
}

// Search ranges beyond this many pixels are taken as this: the rectangle's sides stay in int.
constexpr int MAX_SEARCH_RANGE = 1 << 20;

} // namespace

AI::AI(Npc& manager, EntityNS::EntityCollider* collider, bool isServer, bool moveEntities)
    : EntityNS::AIManager<Entity>(manager, isServer, moveEntities), m_npcs(manager), m_collider(collider)
{
    m_npcs.SetScriptMoves(this);
}

AI::~AI()
{
    // Withdraws only its own registration, so an AI installed later on the same manager keeps its
    // place when this one goes.
    if (m_npcs.GetScriptMoves() == this) m_npcs.SetScriptMoves(nullptr);
}

void AI::SetCollider(EntityNS::EntityCollider* collider)
{
    m_collider = collider;
    m_npcs.SetCollider(collider);
}

const LiquidRegistry* AI::Liquids() const { return m_services.liquids ? m_services.liquids : g_liquidRegistry; }

NPC_HOT_PATH bool AI::SanitiseMotion(Entity& npc)
{
    // Twice a tick for every NPC, and nearly always sane: one pass of comparisons, each false for
    // a value out of bounds or not a number, decides whether any needs mending.
    // Each test an int, so that the bitwise and below joins them without a branch each.
    const auto within = [](double v, double bound) -> int { return std::fabs(v) <= bound; };
    if (within(npc.x, MAX_POSITION) & within(npc.y, MAX_POSITION) & within(npc.spx, MAX_SPEED) &
        within(npc.spy, MAX_SPEED) & within(npc.gravity, MAX_SPEED) & within(npc.defaultGravity, MAX_SPEED) &
        within(npc.maxSpeed, MAX_SPEED) & within(npc.defaultMaxSpeed, MAX_SPEED) & within(npc.jumpForce, MAX_SPEED) &
        within(npc.defaultJumpForce, MAX_SPEED) & within(npc.maxFallSpeed, MAX_SPEED) &
        within(npc.defaultMaxFallSpeed, MAX_SPEED) & within(npc.watchAngle, 1.0e6) & within(npc.moveAngle, 1.0e6) &
        within(npc.rotateAngle, 1.0e6))
        return false;
    bool changed = false;
    // A position no world holds goes back to where the NPC was before its last move; when that
    // is no sane place either, to the world's origin.
    const double px = std::isfinite(npc.previous.x) && std::fabs(npc.previous.x) <= MAX_POSITION ? npc.previous.x : 0.0;
    const double py = std::isfinite(npc.previous.y) && std::fabs(npc.previous.y) <= MAX_POSITION ? npc.previous.y : 0.0;
    // Each coordinate is mended alone: with x not a number, y at 200 and a previous position of
    // (100, 196), the NPC ends at (100, 200).
    changed |= Bound(npc.x, MAX_POSITION, px);
    changed |= Bound(npc.y, MAX_POSITION, py);
    changed |= Clamp(npc.spx, MAX_SPEED);
    changed |= Clamp(npc.spy, MAX_SPEED);
    for (double* v : {&npc.gravity, &npc.defaultGravity, &npc.maxSpeed, &npc.defaultMaxSpeed, &npc.jumpForce,
                      &npc.defaultJumpForce, &npc.maxFallSpeed, &npc.defaultMaxFallSpeed})
        changed |= Clamp(*v, MAX_SPEED);
    // An angle out of bounds goes to 0 instead of to the bound, because the bound itself is no
    // meaningful direction.
    for (double* v : {&npc.watchAngle, &npc.moveAngle, &npc.rotateAngle}) changed |= Bound(*v, 1.0e6, 0.0);
    return changed;
}

// ---- liquids and sunlight -------------------------------------------------------------------------

NPC_HOT_PATH void AI::CheckLiquid(Entity& npc, bool withSound)
{
    // Kept before the reset, so that an OnLiquidChange override can compare the old liquid with
    // the new one.
    npc.oldTouchLiquidID = npc.touchLiquidID;
    npc.touchLiquidID = 0;
    WorldNS::ChunkManager* chunks = m_collider ? &m_collider->World() : nullptr;
    // The position test keeps PixelUnit's cast inside int (1.0e9 pixels is 62,500,000 units), and
    // a position that is not a number fails it too.
    if (chunks != nullptr && npc.width >= 0 && npc.height >= 0 && std::fabs(npc.x) <= MAX_POSITION &&
        std::fabs(npc.y) <= MAX_POSITION) {
        const int left = PixelUnit(npc.x);
        const int right = PixelUnit(npc.x + npc.width);
        const int top = PixelUnit(npc.y);
        const int bottom = PixelUnit(npc.y + npc.height);
        // The break further down leaves only the inner loop; the test on touchLiquidID here is
        // what stops the search at the first liquid.
        for (int ux = left; ux <= right && npc.touchLiquidID == 0; ++ux) {
            // A column is read in runs of cells that lie one after another, looked up where each
            // run ends: no section changes form (a compact one's run is decoded for the read).
            const WorldNS::Unit* cell = nullptr;
            int run = 0;
            for (int uy = top; uy <= bottom; ++uy) {
                if (run == 0) {
                    // A look-up that returns a run of 3 serves this row and the next two by
                    // stepping the pointer; run is then 0 and the fourth row looks up again.
                    cell = chunks->PeekColumnRun(ux, uy, bottom - uy + 1, run);
                    // An unloaded unit: the next row looks again.
                    if (cell == nullptr) continue;
                } else {
                    ++cell;
                }
                --run;
                if (!cell->HasLiquid()) continue;
                // An amount of 63 gives the full 16 pixels. An amount of 31 gives 7.87, cut to 7,
                // so in row 10 (pixels 160 to 176) the surface lies at 169.
                const int depth = static_cast<int>(cell->LiquidAmount() / 63.0 * 16.0);
                const double surface = uy * 16.0 + 16.0 - depth, floor = uy * 16.0 + 16.0;
                const double tileLeft = ux * 16.0;
                // The scan also visits a unit that the box merely touches: x 0 with width 16
                // reaches unit 1. The strict comparisons reject it, as 16 is not greater than its
                // left edge at 16.
                if (npc.y + npc.height > surface && npc.y < floor && npc.x < tileLeft + 16.0 &&
                    npc.x + npc.width > tileLeft) {
                    npc.touchLiquidID = static_cast<int32_t>(cell->LiquidID());
                    break;
                }
            }
        }
    }
    // Called on every check, even when the id is unchanged or no world could be read, so an
    // override must itself test for a change.
    OnLiquidChange(npc, withSound);
}

NPC_HOT_PATH double AI::LiquidFactor(int32_t liquidId) const
{
    const LiquidRegistry* liquids = Liquids();
    if (liquids == nullptr) return 1.0;
    const double f = liquids->Get(liquidId).stickyRate;
    // A factor of 0 is accepted and stops movement entirely; a negative one, one above 16 or one
    // that is not a number becomes 1.
    return std::isfinite(f) && f >= 0.0 && f <= 16.0 ? f : 1.0;
}

NPC_HOT_PATH void AI::ApplyLiquid(Entity& npc)
{
    // Starting from the defaults each time keeps the factor from compounding: a default of 0.4
    // with factor 0.5 gives 0.2 on every tick. It also means that a script's change to gravity
    // lasts only until the next step, while a change to defaultGravity stays.
    npc.gravity = npc.defaultGravity;
    npc.maxSpeed = npc.defaultMaxSpeed;
    npc.jumpForce = npc.defaultJumpForce;
    npc.maxFallSpeed = npc.defaultMaxFallSpeed;
    if (npc.touchLiquidID <= 0) return;
    const double f = LiquidFactor(npc.touchLiquidID);
    // The fall speed is halved on top of the factor: a default of 10 with factor 0.8 becomes 4,
    // while a maxSpeed of 10 becomes 8.
    npc.maxFallSpeed = f * 0.5 * npc.defaultMaxFallSpeed;
    npc.gravity = npc.defaultGravity * f;
    npc.maxSpeed = npc.defaultMaxSpeed * f;
    npc.jumpForce = npc.defaultJumpForce * f;
}

NPC_HOT_PATH void AI::CheckSunBurn(Entity& npc)
{
    // Cleared first, so that each early return below leaves the NPC not burning.
    npc.burning = 0;
    if (!npc.willBurnUnderSun || !m_services.isDay || !m_services.isDay()) return;
    // Smaller y is higher up. Written as a negation so that a y that is not a number also counts
    // as out of the sun.
    if (!(npc.y <= SUN_DEPTH)) return;
    if (m_services.rain && m_services.rain() > SUN_RAIN) return;
    if (m_collider == nullptr) return;
    // A read: the section keeps its form.
    const WorldNS::Unit* centre = m_collider->World().PeekUnit(npc.GetCenterTileX(), npc.GetCenterTileY());
    if (centre == nullptr || centre->HasWall()) return;
    // Only water shields the NPC. A water id of 0 or less is not compared, so it cannot match a
    // unit whose liquid id is 0.
    if (g_wellKnownLiquids.water > 0 && centre->LiquidID() == static_cast<uint32_t>(g_wellKnownLiquids.water)) return;
    npc.burning = 1;
}

// ---- targeting ------------------------------------------------------------------------------------

NPC_HOT_PATH bool AI::ResolveTarget(const Entity& npc, double& x, double& y, int32_t& width, int32_t& height) const
{
    if (npc.playerTargetIndex.entityID == 0 || m_services.players == nullptr) return false;
    const PlayerNS::Entity* player = m_services.players->Resolve(npc.playerTargetIndex);
    if (player == nullptr) return false;
    // The outputs are written only on success; after a false return they still hold the caller's
    // values.
    x = player->x;
    y = player->y;
    width = player->width;
    height = player->height;
    return true;
}

NPC_HOT_PATH void AI::SearchTarget(Entity& npc, bool visionCrossesTiles)
{
    // Searches happen at time 0, 64, 128 and so on. In between the target is kept, and
    // ValidateTarget alone can drop it.
    if (m_isServer && m_services.playerLocator != nullptr && npc.time % SEARCH_PERIOD == 0) {
        const double cx = CentreX(npc), cy = CentreY(npc);
        if (npc.checkTargetDistance > 0) {
            const int range = npc.checkTargetDistance < MAX_SEARCH_RANGE ? npc.checkTargetDistance : MAX_SEARCH_RANGE;
            npc.playerTargetIndex = m_services.playerLocator->FindNearestInRange(range, visionCrossesTiles, cx, cy);
        } else if (visionCrossesTiles) {
            npc.playerTargetIndex =
                m_services.playerLocator->FindNearestInRect(SEARCH_WIDE_W, SEARCH_WIDE_H, true, cx, cy);
        } else {
            npc.playerTargetIndex =
                m_services.playerLocator->FindNearestInRect(SEARCH_NARROW_W, SEARCH_NARROW_H, false, cx, cy);
        }
    }
    ValidateTarget(npc);
}

NPC_HOT_PATH void AI::ValidateTarget(Entity& npc)
{
    double x = 0, y = 0;
    int32_t w = 0, h = 0;
    if (npc.playerTargetIndex.entityID != 0) {
        bool keep = ResolveTarget(npc, x, y, w, h);
        if (keep) {
            const double dx = x + w / 2 - CentreX(npc), dy = y + h / 2 - CentreY(npc);
            keep = std::sqrt(dx * dx + dy * dy) <= TARGET_KEEP;
        }
        if (!keep) npc.playerTargetIndex = UNIQUE_ENTITY();
    }
    // Tested outside the block above, so that anger ends both when the target was dropped just now
    // and when there was none to begin with.
    if (npc.playerTargetIndex.entityID == 0) npc.angry = 0;
}

NPC_HOT_PATH void AI::UpdateWatchAngle(Entity& npc)
{
    double x = 0, y = 0;
    int32_t w = 0, h = 0;
    if (ResolveTarget(npc, x, y, w, h)) {
        // With isWatchAngleForTarget off, a target leaves the angle untouched, so a value set
        // elsewhere survives.
        if (npc.isWatchAngleForTarget) npc.watchAngle = std::atan2(y + h / 2 - CentreY(npc), x + w / 2 - CentreX(npc));
        return;
    }
    // Without a target the NPC looks straight ahead: 0 along positive x when STATE_DIR is set, -PI
    // along negative x when it is not.
    npc.watchAngle = npc.HasState(EntityNS::STATE_DIR) ? 0.0 : -PI;
}

bool AI::AnyPlayerAround(double centreX, double centreY, int w, int h)
{
    // Emptied before the null check, so a search that cannot run leaves no players from an earlier
    // one. The accepted handles stay readable through PlayerQuery until the next call.
    m_playerQuery.clear();
    if (m_services.playerLocator == nullptr) return false;
    // Search takes the rectangle's corner, not its centre: a centre of 1000 with a width of 400
    // starts at 800.
    for (WorldNS::LocatorHandle key : m_services.playerLocator->Search(w, h, centreX - w / 2, centreY - h / 2)) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        PlayerNS::Entity* player = m_services.players ? m_services.players->Resolve(handle) : nullptr;
        if (player != nullptr && !player->dying) m_playerQuery.push_back(handle);
    }
    return !m_playerQuery.empty();
}

// ---- the step -------------------------------------------------------------------------------------

NPC_HOT_PATH void AI::RunBuiltin(Entity& npc)
{
    const NpcRegistry* registry = g_npcRegistry;
    const NpcTypeRecord* type = nullptr;
    // Only the look-ups are guarded. A runtime_error from them means no routine runs this time,
    // while one thrown by the routine itself reaches the caller.
    try {
        const NpcRegistry& r = m_npcs.Registry();
        registry = &r;
        if (r.IsType(npc.id)) type = &r.Type(npc.id);
    } catch (const std::runtime_error&) {
        return;
    }
    if (type == nullptr || registry == nullptr) return;
    const NpcAIRecord& ai = registry->AIOf(*type);
    RunRoutine(m_isServer ? ai.aiServer : ai.aiClient, npc);
}

NPC_HOT_PATH bool AI::RunRoutine(NpcRoutine routine, Entity& npc)
{
    if (routine == NpcRoutine::NONE || m_collider == nullptr) return false;
    const BlockDataTable* blocks = m_collider->Blocks();
    if (blocks == nullptr) return false;
    // The map and the host live on the stack for this one call, so a routine must not keep a
    // reference to either.
    WorldNS::WorldMap map(m_collider->World(), *blocks);
    AIBuiltinHost builtins(*this, map);
    return RunBuiltinRoutine(routine, builtins, npc);
}

// Any hook may kill the NPC, so the state is asked again before each one. True means that
// CanUpdate agreed, not that all three later hooks ran.
NPC_HOT_PATH bool ScriptHost::RunUpdateHooks(Entity& npc)
{
    auto alive = [&npc] { return !npc.HasState(EntityNS::STATE_KILLED); };
    if (!alive() || !RunCanUpdate(npc)) return false;
    if (alive()) RunPreUpdate(npc);
    if (alive()) RunUpdate(npc);
    if (alive()) RunPostUpdate(npc);
    return true;
}

NPC_HOT_PATH void ScriptHost::RunDrawHooks(Entity& npc)
{
    // The killed state is tested after CanDraw, because that hook can itself kill the NPC.
    if (RunCanDraw(npc) && !npc.HasState(EntityNS::STATE_KILLED)) RunOnDraw(npc);
}

NPC_HOT_PATH void AI::RunHooks(Entity& npc, ScriptHost& host)
{
    host.PrepareHooks(npc);
    RunHookSequence(npc, host);
    host.FinishHooks(npc);
}

NPC_HOT_PATH void AI::RunHookSequence(Entity& npc, ScriptHost& host)
{
    auto alive = [&npc] { return !npc.HasState(EntityNS::STATE_KILLED); };
    if (alive() && npc.time == 0 && !npc.initialized) {
        // Set before the call, so that Init is not repeated even if the hook throws.
        npc.initialized = 1;
        host.RunInit(npc);
    }
    if (alive() && npc.hurt) host.RunOnHit(npc);
    if (alive() && npc.HasState(EntityNS::STATE_COLLISIONS))
        host.RunOnTileCollide(npc, npc.previous.speedX, npc.previous.speedY);
    // The result is ignored on purpose of the sequence: a refusal by CanUpdate stops the update
    // hooks but not the sprite frame or the drawing below.
    host.RunUpdateHooks(npc);
    if (alive() && npc.spriteDefaultWidth > 0 && npc.spriteDefaultHeight > 0 && npc.frameSpeed > 0 && npc.frames > 0) {
        const int i = npc.GetFrameIndex();
        // Frames lie side by side in one row: index 3 with a width of 40 cuts from x 120.
        npc.cut.x = i * npc.spriteDefaultWidth;
        npc.cut.y = 0;
        npc.cut.width = static_cast<uint32_t>(npc.spriteDefaultWidth);
        npc.cut.height = static_cast<uint32_t>(npc.spriteDefaultHeight);
        if (npc.frameStyle == 1) npc.spriteEx.flipHorizontal = !npc.HasState(EntityNS::STATE_DIR);
    }
    if (alive()) host.RunDrawHooks(npc);
}

void AI::Die(Entity& npc, ScriptHost* host)
{
    // Marking the NPC inactive and clearing the killed state first keeps UpdateNpc from starting
    // the same death again on a later step.
    npc.SetControl(EntityNS::CONTROL_INACTIVE, true);
    npc.SetState(EntityNS::STATE_KILLED, false);
    if (npc.killedByStrike) {
        npc.killedByStrike = 0;
        m_npcs.Kill(npc, npc.killAngle != 0.0, npc.killAngle, npc.killLooting, true);
        // A death ends with the NPC's removal, whatever the manager's Kill did.
        if (m_isServer && m_npcs.GetByEntityID(npc.entityID) == &npc) m_npcs.Remove(npc);
        return;
    }
    // A killed state set without a strike skips the manager's Kill and goes straight to the
    // script's hook, then to removal on the server.
    if (host != nullptr && npc.scripts) host->RunOnKilled(npc);
    if (m_isServer) m_npcs.Remove(npc);
}

NPC_HOT_PATH void AI::SimulatedMotion(Entity& npc)
{
    if (npc.gravity != 0.0 && !npc.climbing) {
        // The speed may pass the limit for one tick: at 9.9 with gravity 0.4 and a limit of 10 it
        // becomes 10.3, and the next call sets it to 10.
        if (npc.spy < npc.maxFallSpeed) npc.spy += npc.gravity;
        else npc.spy = npc.maxFallSpeed;
    }
    if (!m_isServer) {
        npc.FreeStep();
        return;
    }
    if (m_snapshots != nullptr && m_snapshots->HasSnapshot(npc)) {
        // Relies on UpdateNpc clearing teleported only at its end; cleared earlier, a teleport
        // would not request a resync here.
        if (npc.time == 0 || npc.HasControl(EntityNS::CONTROL_INACTIVE) || m_snapshots->StateOrAnimationChanged(npc) ||
            npc.teleported)
            m_snapshots->RequestResync(npc);
    }
}

NPC_HOT_PATH void AI::UpdateNpc(Entity& npc)
{
    ScriptHost* host = Host();
    const bool scripted = host != nullptr && npc.scripts != nullptr;
    // Taken before the search below can replace the target, so it holds the one this step began
    // with.
    if (m_isServer) npc.lastTarget = npc.playerTargetIndex;
    // CheckLiquid must come first, since ApplyLiquid picks its factor by the touchLiquidID found
    // here.
    CheckLiquid(npc, false);
    ApplyLiquid(npc);
    CheckSunBurn(npc);
    ApplySunBurn(npc);
    // The target comes from the server: the client's copy only follows it.
    if (m_isServer && npc.isCheckPlayerTarget) {
        SearchTarget(npc, !npc.isVisionNoCrossTile);
        UpdateWatchAngle(npc);
    }
    // Refreshed before the hooks, so that the comparisons further down show what the hooks and a
    // death changed during this step.
    if (m_isServer && m_snapshots != nullptr && m_snapshots->HasSnapshot(npc)) m_snapshots->Refresh(npc);
    if (scripted) RunHooks(npc, *host);
    // A script that took the last of the health without a strike: the death a strike would have
    // given, so that no NPC stays in the world at no health. Types without health never die so.
    if (m_isServer && npc.maxHealth > 0 && npc.health <= 0 && !npc.HasState(EntityNS::STATE_KILLED) &&
        !npc.HasControl(EntityNS::CONTROL_INACTIVE)) {
        npc.SetState(EntityNS::STATE_KILLED, true);
        // Sends Die through the manager's Kill within this same step. An NPC already marked killed
        // does not get here and keeps its own cause, angle and looting.
        npc.killedByStrike = 1;
        npc.killAngle = 0.0;
        npc.killLooting = 0;
    }
    // Placed after the hooks, which may have set any number, and before death handling and gravity
    // use the values.
    SanitiseMotion(npc);
    if (npc.HasState(EntityNS::STATE_KILLED)) Die(npc, host);
    if (npc.netUpdate) SimulatedMotion(npc);
    // The animation counters of every NPC.
    if (m_snapshots != nullptr && m_snapshots->HasSnapshot(npc) && m_snapshots->AnimationChanged(npc))
        npc.animationTickTime = 0;
    else if (npc.animationTickTime < std::numeric_limits<int32_t>::max())
        ++npc.animationTickTime;
    // At the int limit frame starts again from 0, whereas animationTickTime stays there; neither
    // overflows.
    npc.frame = npc.frame < std::numeric_limits<int32_t>::max() ? npc.frame + 1 : 0;
    // Both flags last one step and are cleared at its end, after the hooks have read hurt and
    // SimulatedMotion has read teleported.
    npc.teleported = 0;
    npc.hurt = 0;
}

} // namespace NpcNS
