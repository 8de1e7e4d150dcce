/*
 * Runs the per-frame effects of blocks and lava near the view, and answers questions about
 * placing, digging and block entities. Rebuild scans the tiles around the camera into two
 * fixed-size lists, one of blocks with screen updates and one of lava surfaces. Update refreshes
 * them when the renderer has refreshed, then walks them every frame. The lists hold positions only
 * and may outlive the blocks they were made for, so each walk looks its units up again. The
 * camera, effects, players and sounds are optional, and what depends on a missing one is skipped.
 */
#include "client/actionclient.h"

#include "blocks/blockconfig.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "client/clientcamera.h"
#include "npcs/npcbodies.h"
#include "content/gamerandom.h"
#include "players/playerclient.h"
#include "render/soundevents.h"
#include "effects/soundregistry.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

namespace BlockNS {

ActionClient::ActionClient(WorldNS::WorldMap& map) : m_map(map), m_chunks(map.Chunks()) { m_screen.map = &map; }

void ActionClient::SetManagers(const ClientCamera* camera, PlayerNS::PlayerClient* players, SoundRegistry* sounds)
{
    m_camera = camera;
    m_players = players;
    m_sounds = sounds;
}

void ActionClient::SetEffects(EffectNS::Effect* effects, decltype(ScreenContext::light) light, LightLevel level)
{
    // light goes to the native behaviours through the screen context, while level serves the
    // lighting test of EmitParticles. Without effects nothing is spawned.
    m_screen.effects = effects;
    m_screen.light = std::move(light);
    m_lightLevel = std::move(level);
}

void ActionClient::Reset()
{
    // Zeroing the counts is enough, as the arrays are read only up to them.
    m_screenUnitCount = 0;
    m_lavaUnitCount = 0;
    m_frameCount = 0;
}

// Decides whether Rebuild lists a block. The conditions mirror the consumers in UpdateScreenUnits,
// so a new kind of screen update has to be added in both places.
bool ActionClient::NeedsScreenUpdate(uint32_t frontId) const
{
    const BlockData& b = m_map.Block(static_cast<int>(frontId));
    // The flag was worked out while the game data loaded, before the client's machine bound the
    // scripts' hooks: the script is asked itself.
    return b.pOnScreenUpdate.id != 0 || b.exParticle > 0 || b.needsScreenUpdate ||
           HasScriptHook(b.clientVM, ScriptHook::UPDATE_SCREEN);
}

void ActionClient::UpdateScreenUnits()
{
    for (int i = 0; i < m_screenUnitCount; ++i) {
        const WorldNS::MapPos p = m_screenUnits[static_cast<size_t>(i)];
        // The list may be older than the world: each unit is looked at again.
        const WorldNS::Unit* u = m_chunks.IsUnitLoaded(p.x, p.y) ? m_chunks.GetUnit(p.x, p.y) : nullptr;
        // Sub-units are skipped, so a block covering several units runs once, from its main unit.
        if (!u || !u->HasFront() || u->IsSubUnit()) continue;
        const BlockData& b = m_map.Block(static_cast<int>(u->FrontID()));
        if (b.exParticle > 0) EmitParticles(b, *u, p.x, p.y);
        if (const ScreenBehaviour behaviour = FindScreenBehaviour(b.pOnScreenUpdate.id)) {
            m_screen.frameCounter = m_frameCount;
            behaviour(m_screen, p.x, p.y);
            ++m_screenBehaviourRuns;
        }
        if (!b.clientVM) continue;
        // A failed hook is only counted; the remaining units still get their update.
        if (b.clientVM->RunFrameHook(ScriptHook::UPDATE_SCREEN, p.x, p.y, m_frameCount) == HookRun::FAILED)
            ++m_screenHookFailures;
    }
}

// Applies each particle rule of the block on its own, so several can fire in one frame. A rule has
// to pass every test it switches on before its random values are drawn.
void ActionClient::EmitParticles(const BlockData& b, const WorldNS::Unit& u, int x, int y)
{
    const BlockDataTable& table = m_map.Blocks();
    if (static_cast<size_t>(b.exParticle) >= table.exParticles.size()) return;
    // A furniture's emitters are placed from its top-left unit.
    const int64_t ox = b.IsFurniture() ? int64_t(x) - b.width / 2 : x;
    const int64_t oy = b.IsFurniture() ? int64_t(y) - b.height + 1 : y;
    const auto ranged = [](const JsonRange<double>& r) {
        return r.span > 0 ? r.min + GameRandomDraw() / 65536.0 * r.span : r.min;
    };
    const auto offset = [](const JsonRange<int32_t>& r) {
        // Gives 0 to span - 1, with min added at the call below: min -2 and span 4 yield -2 to 1.
        return r.span > 0 ? static_cast<int64_t>(GameRandomDraw() % static_cast<uint32_t>(r.span)) : 0;
    };
    for (const ExParticleRule& rule : table.exParticles[static_cast<size_t>(b.exParticle)]) {
        if (rule.effectId <= 0) continue;
        if (rule.checkTag && u.frontTag != static_cast<uint32_t>(rule.tag)) continue;
        if (rule.checkAnimation && u.AnimationIndex() != static_cast<uint32_t>(rule.animationIndex)) continue;
        // The position shifts the phase so that neighbours do not fire together. With an interval
        // of 60, the unit at (10, 20) starts from 130 and first fires at frame 50, the one at (11,
        // 20) at frame 47.
        if (rule.checkInterval &&
            (rule.intervalTime <= 0 || (5 * int64_t(y) + m_frameCount + 3 * int64_t(x)) % rule.intervalTime != 0))
            continue;
        if (rule.checkRandom && (rule.randomTimes <= 0 || GameRandomDraw() % static_cast<uint32_t>(rule.randomTimes) != 0))
            continue;
        if (rule.checkLighting) {
            const int64_t level = m_lightLevel ? m_lightLevel(x, y) : 0;
            // Both ends count: min 5 and span 3 accept levels 5 to 8. Without a level function the
            // level is 0.
            if (level < rule.lightingArea.min || level > int64_t(rule.lightingArea.min) + rule.lightingArea.span) continue;
        }
        // Drawing into locals fixes the order of the random draws; C++ leaves the evaluation order
        // of call arguments open.
        const double alpha = ranged(rule.alpha), scale = ranged(rule.scale), spin = ranged(rule.rotateSpeed);
        const double speedY = ranged(rule.speedY), speedX = ranged(rule.speedX);
        const int64_t dy = offset(rule.offsetY), dx = offset(rule.offsetX);
        if (m_screen.effects)
            m_screen.effects->CreateInView(rule.effectId, rule.color, 16.0 * ox + rule.offsetX.min + dx,
                                           16.0 * oy + rule.offsetY.min + dy, speedX, speedY, spin, scale, alpha);
    }
}

void ActionClient::Rebuild()
{
    // Cleared before the early returns, so a missing camera or an area not yet loaded leaves empty
    // lists instead of old ones.
    m_screenUnitCount = 0;
    m_lavaUnitCount = 0;
    if (!m_camera) return;
    // The margin widens the scan to the left and top only; the right and bottom end with the view.
    const int x0 = m_camera->tileX - SCAN_MARGIN;
    const int y0 = m_camera->tileY - SCAN_MARGIN;
    const int x1 = m_camera->tileX + m_camera->viewTilesX; // exclusive
    const int y1 = m_camera->tileY + m_camera->viewTilesY;
    if (x1 <= x0 || y1 <= y0) return;
    // The last two arguments are distances to the last column and row, not counts: x0 = 10 and x1
    // = 50 pass 39.
    if (!m_chunks.IsAreaLoaded(x0, y0, x1 - 1 - x0, y1 - 1 - y0)) return;
    const uint32_t lava = static_cast<uint32_t>(g_wellKnownLiquids.lava);
    // One flag for the whole scan, as the columns are walked top to bottom: a liquid unit counts
    // as a surface only when the unit before it in the walk was open.
    bool openAbove = false;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            const WorldNS::Unit* u = m_chunks.GetUnit(x, y);
            if (!u) continue;
            if (u->HasFront()) {
                // Units beyond MAX_UNITS are left out, while the walk goes on for the lava list.
                if (!u->IsSubUnit() && m_screenUnitCount < MAX_UNITS && NeedsScreenUpdate(u->FrontID()))
                    m_screenUnits[static_cast<size_t>(m_screenUnitCount++)] = WorldNS::MapPos(x, y);
                openAbove = false;
            } else if (!u->HasLiquid()) {
                openAbove = true;
            } else if (openAbove) {
                // Clearing the flag lists only the top of a pool: open, lava, lava going down
                // yields the first lava unit alone.
                openAbove = false;
                if (lava != 0 && u->LiquidID() == lava && m_lavaUnitCount < MAX_UNITS)
                    m_lavaUnits[static_cast<size_t>(m_lavaUnitCount++)] = WorldNS::MapPos(x, y);
            }
        }
    }
}

void ActionClient::UpdateLava()
{
    const uint32_t lava = static_cast<uint32_t>(g_wellKnownLiquids.lava);
    for (int i = 0; i < m_lavaUnitCount; ++i) {
        const WorldNS::MapPos p = m_lavaUnits[static_cast<size_t>(i)];
        if (!m_chunks.IsUnitLoaded(p.x, p.y)) continue;
        const WorldNS::Unit* u = m_chunks.GetUnit(p.x, p.y);
        if (!u || lava == 0 || u->LiquidID() != lava) continue;
        // Passes when the low ten bits are zero, about once in 1024 frames for each surface unit.
        if ((GameRandomDraw() & 1023u) != 0) continue;
        // A flame thrown up from the surface; it falls back with its gravity.
        const double r1 = GameRandomDraw() / 65536.0, r2 = GameRandomDraw() / 65536.0;
        const double r3 = GameRandomDraw() / 65536.0, r4 = GameRandomDraw() / 65536.0;
        // Starts at the centre of the tile. The vertical speed is 3 * r3 - 4, so r3 = 0.5 gives
        // -2.5, which is upward because y grows downward.
        if (m_screen.effects)
            m_screen.effects->CreateInView(g_effects.fallenFlameStar, 0xFFFFFFFFu, 16.0 * p.x + 8, 16.0 * p.y + 8,
                                           2 * r4 - 1, 3 * r3 - 4, 0.25 * r2 - 0.125, 1 + r1, 1);
        // One flame in four also pops. The sound is only marked pending, so several pops in one
        // frame share a single request.
        if ((GameRandomDraw() & 3u) != 0) continue;
        ++m_lavaPopSounds;
        if (m_sounds && m_sounds->IsSound(g_sounds.lavapop)) m_sounds->GetRecord(g_sounds.lavapop).pending = true;
    }
}

void ActionClient::Update(bool rendererRefreshed)
{
    // The rebuild comes first so that this frame already works on the new view; the frame counter
    // moves last, so all of the frame's updates see the same value.
    if (rendererRefreshed) Rebuild();
    // The listed units' screen updates: their particle emitters, their native screen-update
    // behaviours, then the scripts' hooks.
    UpdateScreenUnits();
    UpdateLava();
    ++m_frameCount;
}

// Asks the map's own rules first, then keeps a solid block from being placed into a player or NPC.
// Blocks that are not solid, or a call with skipBodies, leave the bodies out.
bool ActionClient::CanPlaceFront(int x, int y, int id, bool exclusive, bool skipBodies, bool ignoreSupport)
{
    if (!m_map.CanPlaceFront(x, y, id, exclusive, ignoreSupport)) return false;
    if (m_map.Block(id).collision != SOLID || skipBodies) return true;
    const double left = 16.0 * x, top = 16.0 * y, right = left + 16.0, bottom = top + 16.0;
    bool overlap = false;
    if (m_players) {
        m_players->ForEachLive([&](const PlayerNS::Entity& p) {
            // Strict comparisons let a body touch the tile: a player at x = 16 does not block tile
            // 0, which ends at 16.
            if (left < p.x + p.width && p.x < right && top < p.y + p.height && p.y < bottom) overlap = true;
        });
    }
    if (!overlap && m_npcs) overlap = NpcNS::AnyNpcOverlaps(*m_npcs, left, top, 16.0, 16.0);
    return !overlap;
}

bool ActionClient::CanDigFront(int x, int y)
{
    if (!m_chunks.IsUnitLoaded(x, y)) return false;
    const WorldNS::Unit* u = m_chunks.GetUnit(x, y);
    if (u && u->HasFront() && m_chunks.IsUnitLoaded(x, y - 1)) {
        const BlockData& here = m_map.Block(static_cast<int>(u->FrontID()));
        const WorldNS::Unit* above = m_chunks.GetUnit(x, y - 1);
        // A tile carrying a tree block cannot be dug out from under it. If the unit above is not
        // loaded, this test is passed over.
        if (here.type == TILE && above && above->HasFront() && m_map.Block(static_cast<int>(above->FrontID())).treeId > 0)
            return false;
    }
    // Copies, because the call takes the position by reference; only its result matters here.
    int ox = x, oy = y;
    return m_map.ResolveFrontOrigin(ox, oy);
}

bool ActionClient::HasWall(int x, int y)
{
    if (!m_chunks.IsUnitLoaded(x, y)) return false;
    const WorldNS::Unit* u = m_chunks.GetUnit(x, y);
    return u && u->HasWall();
}

// Matches only at a block's main unit, and only when entity kind, entity id and the has-entity
// flag all agree with the descriptor. An unloaded or empty position gives false.
bool ActionClient::IsEntityBlockAt(int x, int y, const BlockEntityDescriptor& descriptor)
{
    if (!m_chunks.IsUnitLoaded(x, y)) return false;
    int id = 0;
    uint32_t tag = 0;
    m_map.GetFrontIDTag(x, y, id, tag);
    if (id < 1) return false;
    const WorldNS::Unit* u = m_chunks.GetUnit(x, y);
    if (!u || u->IsSubUnit()) return false;
    const BlockData& b = m_map.Block(id);
    return BlockEntityDescriptor{b.entityKind, b.blockEntityId, b.hasEntity} == descriptor;
}

} // namespace BlockNS
