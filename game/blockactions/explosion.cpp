/*
 * Carries out an explosion within one call. A random draw sets strength and radius, rays spread
 * from the centre over a grid of cells and mark fronts and walls, and the marked ones are
 * destroyed through the linked action server. Players and NPCs in range are struck afterwards, so
 * their shielding is judged on the map as the breaking left it. The grid and the lists of touched,
 * marked and found items are members reused from one blast to the next, and a null link skips the
 * part that needs it.
 */
#include "blockactions/explosion.h"

#include <algorithm>
#include <cmath>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "entities/locatormanager.h"
#include "npcs/npcserver.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace BlockNS {

namespace {

constexpr float kRayStep = 0.034906585f; // 2 degrees
constexpr double kFullTurn = 6.2831853071796;
constexpr float kRayAdvance = 0.3f;
constexpr float kEnergyPerStep = 0.75f;
constexpr float kMinEnergy = 0.1f;
constexpr float kStrengthPerUnit = 0.75f;
constexpr double kSightStep = 0.75;
constexpr int32_t kBlastReason = 5;

DestroyParameter BlastParameter()
{
    DestroyParameter p;
    p.boom = true;
    p.silkTouch = 0;
    p.fortune = 0;
    p.dropItem = true;
    p.showEffect = true;
    p.playSound = true;
    return p;
}

} // namespace

Explosion::Explosion(const ExplosionLinks& links)
    : m_links(links)
{
}

// Power 4 with u 0.5 gives strength 4 and radius 6, the ceiling of 4 / 0.75.
void Explosion::StrengthAndRadius(float power, float u, float& strength, int32_t& radius)
{
    strength = (u * 0.4f + 0.8f) * power;
    const float r = std::ceil(strength / kStrengthPerUnit);
    // Written as a negation so that NaN takes this branch too; converting NaN or a huge float to
    // an integer would be undefined.
    if (!(r <= static_cast<float>(MAX_RADIUS))) {
        radius = MAX_RADIUS;
        strength = MAX_STRENGTH;
        return;
    }
    radius = static_cast<int32_t>(r);
}

bool Explosion::DoExplosionFromScript(double x, double y, double power, bool hitNpcs, bool hitPlayers,
                                      bool breakFronts, bool breakWalls, bool playSound, double maxHardness)
{
    // Scripts pass doubles, so finiteness and range are checked before the conversions to integers
    // below, which are undefined for values that do not fit.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(power) || !std::isfinite(maxHardness)) return false;
    if (std::fabs(x) > MAX_CENTRE || std::fabs(y) > MAX_CENTRE) return false;
    if (!(power > 0.0)) return false;
    // A power past float's range is simply the largest explosion.
    const float p = power > 1e30 ? 1e30f : static_cast<float>(power);
    const double hardness = maxHardness > 2147483647.0 ? 2147483647.0 : maxHardness < -2147483648.0 ? -2147483648.0 : maxHardness;
    // The conversion drops the fraction towards zero, so a centre of 10.9 becomes unit 10 and -0.5
    // becomes unit 0.
    return DoExplosion(p, static_cast<int32_t>(x), static_cast<int32_t>(y), hitNpcs, hitPlayers, breakFronts,
                       breakWalls, playSound, static_cast<int32_t>(hardness));
}

bool Explosion::DoExplosion(float power, int32_t x, int32_t y, bool hitNpcs, bool hitPlayers, bool breakFronts,
                            bool breakWalls, bool playSound, int32_t maxHardness)
{
    if (!std::isfinite(power) || !(power > 0.0f)) return false;
    if (x > MAX_CENTRE || x < -MAX_CENTRE || y > MAX_CENTRE || y < -MAX_CENTRE) return false;
    // Drawn only after the checks, so a rejected call uses up no random number.
    const float u = static_cast<float>(GameRandomDraw()) / 65536.0f;
    StrengthAndRadius(power, u, m_strength, m_radius);
    // The flag is read through its pointer at every blast, so a change counts from the next one.
    // It protects blocks only; players and NPCs are still hurt.
    const bool protectedTiles = m_links.noBlowTiles && *m_links.noBlowTiles;
    // Walls can break only when fronts may, since breakWalls is acted on nowhere but inside
    // BreakBlocks.
    if (breakFronts && !protectedTiles && m_links.chunks) BreakBlocks(x, y, m_radius, m_strength, breakWalls, maxHardness);
    if (hitPlayers) HurtPlayers(x, y, m_radius, m_strength);
    if (hitNpcs) HurtNpcs(x, y, m_radius, m_strength);
    if (playSound && m_links.sounds)
        PlaySoundGroupAt(g_soundGroups.explode, x * 16.0 + 8.0, y * 16.0 + 8.0, m_links.sounds);
    return true;
}

// Works in three passes: the rays record what they reach, the hit cells are collected and sorted,
// and only then is anything destroyed. The rays thus see the map as it was before the blast.
void Explosion::BreakBlocks(int32_t x, int32_t y, int32_t radius, float strength, bool breakWalls, int32_t maxHardness)
{
    WorldNS::ChunkManager& chunks = *m_links.chunks;
    // The grid (1.2 MB) comes with the first blast rather than with every server's start, which a
    // join waits for.
    if (m_grid.empty()) m_grid.resize(static_cast<size_t>(GRID_SIDE) * GRID_SIDE);
    CastRays(x, y, radius, strength, maxHardness);
    // Destruction in grid order (column by column, each from the top): a furniture broken early
    // is gone for the cells of it that come later. Only cells a ray reached can be marked.
    m_marked.clear();
    for (int32_t index : m_touched) {
        const Cell& cell = m_grid[static_cast<size_t>(index)];
        if (cell.frontHit || (breakWalls && cell.wallHit)) m_marked.push_back(index);
    }
    // The touched cells come in ray order. An index is column times GRID_SIDE plus row, so plain
    // ascending order gives the column-by-column order wanted.
    std::sort(m_marked.begin(), m_marked.end());
    const DestroyParameter p = BlastParameter();
    for (int32_t index : m_marked) {
        const Cell& cell = m_grid[static_cast<size_t>(index)];
        // Undoes the index: with x 100 and radius 6, an index in column 2 is unit column 96.
        const int32_t ux = x - radius + index / GRID_SIDE, uy = y - radius + index % GRID_SIDE;
        if (cell.frontHit) {
            // The unit is looked up again because an earlier destruction in this loop may have
            // emptied it.
            const WorldNS::Unit* unit = chunks.FindUnit(ux, uy);
            if (unit && unit->FrontID() != 0) {
                int ox = ux, oy = uy;
                // Without a map link the cell itself is taken as the origin.
                if (m_links.map == nullptr || m_links.map->ResolveFrontOrigin(ox, oy)) DestroyFront(ox, oy, p);
            }
        }
        if (breakWalls && cell.wallHit) {
            const WorldNS::Unit* unit = chunks.FindUnit(ux, uy);
            if (unit && unit->WallID() != 0) DestroyWall(ux, uy, p);
        }
    }
    // Only the cells the rays reached hold anything: clearing them leaves the grid all zero.
    for (int32_t index : m_touched) m_grid[static_cast<size_t>(index)] = Cell();
    // Has to go together with the reset above: an index left here would be collected again by the
    // next blast.
    m_touched.clear();
}

// Sends a ray every 2 degrees, about 180 in all, each starting with the full strength. Through
// empty cells a ray of strength 4 loses 0.75 a step and samples six points, from 0.3 to 1.8 units
// out.
void Explosion::CastRays(int32_t x, int32_t y, int32_t radius, float strength, int32_t maxHardness)
{
    WorldNS::ChunkManager& chunks = *m_links.chunks;
    const int32_t side = 2 * radius;
    const float perHardness = (1.0f / 128.0f) * 0.3f;
    for (float a = 0.0f; a < kFullTurn; a += kRayStep) {
        float e = strength;
        if (!(e > kMinEnergy)) continue;
        const float c = std::cos(a), s = std::sin(a);
        float d = kRayAdvance;
        do {
            // The centre sits at cell (radius, radius), so the grid covers the units from x -
            // radius to x + radius - 1, and likewise for y.
            const int32_t i = static_cast<int32_t>(c * d + radius);
            const int32_t j = static_cast<int32_t>(s * d + radius);
            d += kRayAdvance;
            if (i < 0 || j < 0 || i >= side || j >= side) break;
            Cell& cell = At(i, j);
            // A cell is read from the map the first time a ray reaches it: the rays see exactly
            // what a fill of the whole square would have given them.
            if (!cell.filled) {
                cell.filled = 1;
                m_touched.push_back(i * GRID_SIDE + j);
                if (const WorldNS::Unit* unit = chunks.FindUnit(x - radius + i, y - radius + j)) {
                    const uint32_t front = unit->FrontID();
                    if (front != 0) {
                        cell.hasFront = 1;
                        const int32_t hardness =
                            m_links.blocks ? m_links.blocks->Get(static_cast<int>(front)).hardness : 0;
                        // A front above a positive maxHardness gets a resistance no ordinary ray
                        // energy exceeds; a maxHardness of 0 or less sets no limit. Otherwise
                        // hardness 100 costs a ray about 0.23.
                        cell.resistance = maxHardness > 0 && hardness > maxHardness
                                              ? 1e9f
                                              : static_cast<float>(hardness) * perHardness;
                    }
                    if (unit->WallID() != 0) cell.hasWall = 1;
                }
            }
            // The first ray strong enough pays for the front, and later steps and rays cross it at
            // no extra cost. A ray too weak leaves it unmarked but still moves on. A front with
            // resistance 0 is never marked.
            if (cell.hasFront && !cell.frontHit && cell.resistance > 0.0f && e > cell.resistance) {
                e -= cell.resistance;
                cell.frontHit = 1;
            }
            // Walls have no resistance: being reached is enough.
            if (cell.hasWall) cell.wallHit = 1;
            e -= kEnergyPerStep;
        } while (e > kMinEnergy);
    }
}

// Walks from the centre towards the target and reports whether a solid front lies between. The
// distance is in pixels and q in units, hence the factor 16: a distance of 40 samples q at 0,
// 0.75, 1.5 and 2.25. The centre's own unit counts as well. An absent unit ends the walk as
// unshielded.
bool Explosion::Shielded(int32_t x, int32_t y, double angle, double dist)
{
    if (m_links.chunks == nullptr || !(dist > 0.0)) return false;
    const double c = std::cos(angle), s = std::sin(angle);
    for (double q = 0.0; 16.0 * q < dist; q += kSightStep) {
        const WorldNS::Unit* unit = m_links.chunks->FindUnit(static_cast<int32_t>(c * q + x), static_cast<int32_t>(s * q + y));
        if (unit == nullptr) return false;
        if (unit->FrontID() != 0 && m_links.blocks &&
            m_links.blocks->Get(static_cast<int>(unit->FrontID())).collision == SOLID)
            return true;
    }
    return false;
}

void Explosion::HurtPlayers(int32_t x, int32_t y, int32_t radius, float strength)
{
    if (m_links.players == nullptr || m_links.chunks == nullptr) return;
    // The square is 2 * radius + 1 units wide in pixels: radius 6 gives 208.
    const int32_t size = 32 * radius + 16;
    m_links.chunks->SearchByRect(WorldNS::LOCATOR_PLAYER, m_found, size, size, (x - radius) * 16.0, (y - radius) * 16.0);
    // The loop runs over a copy, so a strike that leads to another search into m_found cannot
    // disturb it.
    const std::vector<WorldNS::LocatorHandle> found = m_found;
    for (WorldNS::LocatorHandle key : found) {
        PlayerNS::Entity* player = m_links.players->Resolve(EntityNS::EntityOfLocatorHandle(key));
        if (player == nullptr || player->dying) continue;
        const double dx = player->x + player->width / 2 - (16.0 * x + 8.0);
        const double dy = player->y + player->height / 2 - (16.0 * y + 8.0);
        const double dist = std::sqrt(dx * dx + dy * dy);
        // The search returns a square; this cuts it down to the circle of the blast.
        if (dist >= 16.0 * radius) continue;
        const double angle = std::atan2(dy, dx);
        const double falloff = 1.0 - dist / (16.0 * radius);
        if (Shielded(x, y, angle, dist) || !(falloff > 0.0)) continue;
        // Strength 4 and radius 6 at a distance of 48 pixels give a falloff of 0.5 and 16 damage.
        const int32_t damage = static_cast<int32_t>(strength * 8.0 * falloff);
        PlayerNS::DamageSource cause;
        cause.reason = kBlastReason;
        PlayerNS::StrikePlayer(*m_links.players, cause, *player, BaseAttack{damage, damage, 0},
                               PlayerNS::HIT_SOUND_DEFAULT, true, angle);
    }
}

// Uses the same square, circle, shielding and falloff as HurtPlayers, so a change to one usually
// belongs in both.
void Explosion::HurtNpcs(int32_t x, int32_t y, int32_t radius, float strength)
{
    if (m_links.npcs == nullptr || m_links.chunks == nullptr) return;
    const int32_t size = 32 * radius + 16;
    m_links.chunks->SearchByRect(WorldNS::LOCATOR_NPC, m_found, size, size, (x - radius) * 16.0, (y - radius) * 16.0);
    const std::vector<WorldNS::LocatorHandle> found = m_found;
    for (WorldNS::LocatorHandle key : found) {
        NpcNS::Entity* npc = m_links.npcs->Resolve(EntityNS::EntityOfLocatorHandle(key));
        // A handle may no longer resolve by the time its turn comes, and NPCs with either flag are
        // left out of the blast entirely.
        if (npc == nullptr || npc->noCollisionByWeapon || npc->noHurt) continue;
        const double dx = npc->x + npc->width / 2 - (16.0 * x + 8.0);
        const double dy = npc->y + npc->height / 2 - (16.0 * y + 8.0);
        const double dist = std::sqrt(dx * dx + dy * dy);
        if (dist >= 16.0 * radius) continue;
        const double angle = std::atan2(dy, dx);
        const double falloff = 1.0 - dist / (16.0 * radius);
        if (Shielded(x, y, angle, dist) || !(falloff > 0.0)) continue;
        const int32_t damage = static_cast<int32_t>(strength * 8.0 * falloff);
        m_links.npcs->Strike(NpcNS::SOURCE_NONE, 0, 0, *npc, BaseAttack{damage, damage, 0}, true, angle, true, 0,
                             false, false);
    }
}

// Without an action server the marked blocks stay, while the strikes and the sound still happen.
void Explosion::DestroyFront(int32_t x, int32_t y, const DestroyParameter& p)
{
    if (m_links.actions) m_links.actions->DestroyFront(x, y, p);
}

void Explosion::DestroyWall(int32_t x, int32_t y, const DestroyParameter& p)
{
    if (m_links.actions) m_links.actions->DestroyWall(x, y, p);
}

} // namespace BlockNS
