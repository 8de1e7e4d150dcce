// Natural spawning: one session a tick, its spawn set's mob and animal lists, and the spawner's
// picks around the session's view (beyond its inner box, never inside any session's inset view).
#include <algorithm>
#include <cmath>
#include <optional>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/unitcursor.h"
#include "world/worldmap.h"

namespace NpcNS {

namespace {

// The area NPCs spawn in, in units around the view's centre. Each half must stay exactly half its
// full size, because the left and top edges are the centre minus the half: centre column 1000
// gives columns 916 to 1083.
constexpr int OUTER_W = 168, OUTER_H = 94, OUTER_HALF_W = 84, OUTER_HALF_H = 47;
constexpr int INNER_W = 124, INNER_H = 70, INNER_HALF_W = 62, INNER_HALF_H = 35;
// The candidates one list gives; entries past it are ignored with their weights.
constexpr size_t MAX_CANDIDATES = 500;
// The row below which a surface biome uses its "underSpawn" set.
constexpr int UNDER_ROW = 432;
// Where a type may appear. The spawner tests only for air and water, so a type with another value
// is handled as land.
enum SpawnKind : int32_t { SPAWN_LAND = 0, SPAWN_AIR = 1, SPAWN_WATER = 2 };
// Indexes into a section's spawnSums; the census writes with them and SpawnStep reads with them.
enum SumKind : int { SUM_MOB = 0, SUM_ANIMAL = 1 };
enum WallCheck : int32_t { WALL_GENERABLE = 0, WALL_NATURE_ONLY = 1, WALL_NO_GENERABLE = 2 };

// Half-open boxes: two that only share an edge do not overlap.
bool Overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// Rounds down for negative units too, where plain division would round towards zero: -1 over 16
// gives -1, not 0.
int FloorDiv(int v, int d) { return static_cast<int>(std::floor(static_cast<double>(v) / d)); }

} // namespace

// The wall behind the view's centre goes first, then the type of the session's biome. Null means
// that nothing spawns for this session in this tick.
const BiomeNS::SpawnInfo* NpcServer::ChooseSet(const SpawnSession& session)
{
    const BiomeNS::Registry* biomes = m_world.biomes;
    if (biomes == nullptr) return nullptr;
    const int cx = session.vx + session.vw / 2, cy = session.vy + session.vh / 2;
    if (m_world.chunks != nullptr && ChunkLoaded(WorldNS::ChunkOf(cx), WorldNS::ChunkOf(cy))) {
        // Read only: the view's centre keeps its section's form.
        const WorldNS::Unit* u = m_world.chunks->PeekUnit(cx, cy);
        // A placed wall does not count, so a built room keeps the spawn set of the biome around
        // it.
        if (u != nullptr && u->HasWall() && !u->PlacedWall()) {
            const uint32_t wall = u->WallID();
            for (const BiomeNS::WallSpawn& entry : biomes->wallSpawns)
                for (const ABlock& w : entry.walls)
                    if (static_cast<uint32_t>(w.id) == wall) return &entry.spawn;
        }
    }
    if (session.biomeId < 0 || session.biomeId > biomes->MaxBiomeID()) return nullptr;
    const BiomeData& biome = biomes->Biome(session.biomeId);
    const NameIdMapper& types = RootRegistry(ModKind::BIOME_TYPE);
    if (biome.biomeType < 1 || biome.biomeType > types.Count()) return nullptr;
    const std::string& type = types.GetName(biome.biomeType);
    if (type == "Surface") {
        // vy is the view's top row, so the change comes at a top row of 400 (400 + 32 = 432).
        // Without a night function it is day.
        if (session.vy + 32 >= UNDER_ROW) return &biome.underSpawn;
        return m_world.night && m_world.night() ? &biome.nightSpawn : &biome.daySpawn;
    }
    if (type == "Underground" || type == "Nether") return &biome.spawn;
    return nullptr;
}

// Counts the live NPCs per section, takes the next session, sums the sections around its view and
// offers both lists a spawn. The census must be complete before the sums are read, or the caps
// would let too many through.
void NpcServer::SpawnStep()
{
    if (m_stopSpawn || m_world.chunks == nullptr || !m_world.sessions) return;
    WorldNS::ChunkManager& chunks = *m_world.chunks;
    // The census: the loader zeroes the sums each tick; here too, so that they never count twice.
    for (WorldNS::Chunk* c = chunks.FirstChunk(); c != nullptr; c = c->next) c->ClearSpawnSums();
    ForEachLive([&](Entity& npc) {
        // Pixels to units, by the NPC's centre: x 40 with width 32 has its centre at 56, which is
        // unit 3.
        const int ux = static_cast<int>(std::floor((npc.x + npc.width / 2) / 16.0));
        const int uy = static_cast<int>(std::floor((npc.y + npc.height / 2) / 16.0));
        WorldNS::Chunk* c = chunks.GetChunk(WorldNS::ChunkOf(ux), WorldNS::ChunkOf(uy));
        if (c == nullptr) return;
        c->AddSpawnSum(WorldNS::SectionIndex(WorldNS::LocalOf(ux), WorldNS::LocalOf(uy)),
                       npc.type == ANIMAL ? SUM_ANIMAL : SUM_MOB, npc.spawnCount);
    });

    m_world.sessions(m_sessions);
    const int n = static_cast<int>(m_sessions.size());
    // The index runs from 0 to n, and at n the step does nothing, so a round takes n + 1 ticks:
    // with two sessions it goes 0, 1, idle, 0. The test also brings the index back after sessions
    // have left.
    if (m_spawnIndex > n) m_spawnIndex = 0;
    const int index = m_spawnIndex++;
    if (index >= n) return;
    const SpawnSession& session = m_sessions[static_cast<size_t>(index)];
    if (!session.ready) return;

    const int cx = session.vx + session.vw / 2, cy = session.vy + session.vh / 2;
    const int top = cy - OUTER_HALF_H, height = OUTER_H;
    int left = cx - OUTER_HALF_W, width = OUTER_W;
    // For a player moving fast only the half ahead is counted, so NPCs left behind do not use up
    // the cap. The spawner still picks from the whole area.
    if (std::fabs(session.playerSpeedX) > 2.0) {
        width = OUTER_HALF_W;
        left = session.playerSpeedX > 0 ? cx : cx - OUTER_HALF_W;
    }
    double mobSum = 0.0, animalSum = 0.0;
    // Sections are summed whole, so NPCs a little outside the area count as well.
    for (int sx = FloorDiv(left, WorldNS::SECTION_UNITS); sx <= FloorDiv(left + width, WorldNS::SECTION_UNITS); ++sx)
        for (int sy = FloorDiv(top, WorldNS::SECTION_UNITS); sy <= FloorDiv(top + height, WorldNS::SECTION_UNITS); ++sy) {
            WorldNS::Chunk* c = chunks.GetChunk(WorldNS::ChunkOfSection(sx), WorldNS::ChunkOfSection(sy));
            // One chunk that is not loaded ends the step: its NPCs are missing from the sum, which
            // would then look lower than it is.
            if (c == nullptr) return;
            // Sections lie column by column in a chunk. The mask needs a power of two per side and
            // also holds for negative sections: with 4 per side, -1 gives 3.
            const WorldNS::Section& section = c->GetSection((sx & (WorldNS::SECTIONS_PER_SIDE - 1)) * WorldNS::SECTIONS_PER_SIDE +
                                                            (sy & (WorldNS::SECTIONS_PER_SIDE - 1)));
            mobSum += section.spawnSums[SUM_MOB];
            animalSum += section.spawnSums[SUM_ANIMAL];
        }
    const BiomeNS::SpawnInfo* set = ChooseSet(session);
    if (set == nullptr) return;
    // The two lists draw independently, so one tick can bring both a mob and an animal.
    SpawnFromList(session, set->mobs, set->mobSpeed, mobSum, set->maxMobSpawn, n);
    SpawnFromList(session, set->animals, set->animalSpeed, animalSum, set->maxAnimalSpawn, n);
}

// Spawns at most one NPC from the list, with a chance of about one in rate. The speed is shared
// among the sessions: 600 with 3 sessions gives a rate of 200.
void NpcServer::SpawnFromList(const SpawnSession& session, const std::vector<BiomeNS::NpcSpawn>& list, int32_t speed,
                              double sum, int32_t cap, int sessions)
{
    int32_t rate = std::max(1, speed / std::max(1, sessions));
    if (m_spawnQuick) rate = 1;
    // A list at its cap stops before any random draw; a cap of 0 turns the list off.
    if (!(sum < cap)) return;
    if (static_cast<uint16_t>(NextRandom(rate)) != 0) return;
    m_candidates.clear();
    int64_t total = 0;
    for (size_t i = 0; i < list.size() && i < MAX_CANDIDATES; ++i) {
        m_candidates.push_back(list[i]);
        total += list[i].weight;
    }
    // Must come before the modulo below, which has no result for a total of 0.
    if (total <= 0 || m_candidates.empty()) return;
    // A weighted draw: with weights 5, 3 and 2 and t = 6 the running sum goes 5, 8, and 8 is the
    // first above 6, so the second entry is taken. An entry of weight 0 is never taken.
    const int64_t t = static_cast<int64_t>(GameRandomDraw()) % total;
    int32_t type = m_candidates.back().id;
    int64_t running = 0;
    for (const BiomeNS::NpcSpawn& c : m_candidates) {
        running += c.weight;
        if (running > t) {
            type = c.id;
            break;
        }
    }
    if (type > 0 && Registry().IsType(type)) NpcSpawner(session, type);
}

// An attempt picks an open cell, for a land type goes down to the ground, then checks the room for
// the body, the distance and the liquid. A continue tries another place, while a return of null
// gives up all remaining attempts.
Entity* NpcServer::NpcSpawner(const SpawnSession& session, int32_t typeId)
{
    if (m_world.chunks == nullptr || m_world.map == nullptr || !Registry().IsType(typeId)) return nullptr;
    WorldNS::ChunkManager& chunks = *m_world.chunks;
    const BlockDataTable* blocks = m_world.blocks;
    const NpcTypeRecord& t = Registry().Type(typeId);
    const int cx = session.vx + session.vw / 2, cy = session.vy + session.vh / 2;
    const int x0 = cx - OUTER_HALF_W, y0 = cy - OUTER_HALF_H;
    const int ix = cx - INNER_HALF_W, iy = cy - INNER_HALF_H;
    // The body in whole units, rounded up: a width of 20 takes 2.
    const int w = std::max(0, (t.width + 15) / 16), h = std::max(0, (t.height + 15) / 16);
    // Without a block table no cell is solid, so land types find no ground and do not spawn.
    const auto solid = [&](const WorldNS::Unit& u) { return blocks != nullptr && blocks->Get(static_cast<int>(u.FrontID())).collision == BlockNS::SOLID; };
    // Picks in an area over a chunk border go through a cursor, which keeps every chunk of the
    // area: the manager would change its current chunk at nearly every pick. Inside one chunk the
    // manager's own lookup is the cheaper one.
    std::optional<WorldNS::UnitCursor> cursor;
    if (WorldNS::ChunkOf(x0) != WorldNS::ChunkOf(x0 + OUTER_W - 1) ||
        WorldNS::ChunkOf(y0) != WorldNS::ChunkOf(y0 + OUTER_H - 1))
        cursor.emplace(chunks);
    const auto cellAt = [&](int x, int y) { return cursor ? cursor->Find(x, y) : chunks.FindUnit(x, y); };

    for (int attempt = 0; attempt < SPAWN_ATTEMPTS; ++attempt) {
        int x = 0, y = 0;
        bool picked = false;
        for (int pick = 0; pick < SPAWN_PICKS; ++pick) {
            x = x0 + NextRandom(OUTER_W);
            y = y0 + NextRandom(OUTER_H);
            const WorldNS::Unit* u = cellAt(x, y);
            // A cell that is not loaded ends this attempt's picks; the next attempt starts afresh.
            if (u == nullptr) break;
            if (solid(*u)) continue;
            if (u->HasWall() && blocks != nullptr) {
                const int32_t check = blocks->Get(static_cast<int>(u->WallID())).wallCheck;
                if (check == WALL_NO_GENERABLE || (check == WALL_NATURE_ONLY && u->PlacedWall())) continue;
            }
            if (t.spawnWall > 0 && u->WallID() != static_cast<uint32_t>(t.spawnWall)) continue;
            picked = true;
            break;
        }
        if (!picked) continue;
        if (t.spawn != SPAWN_AIR && t.spawn != SPAWN_WATER) {
            bool ground = false, unloaded = false;
            // Down the column to the area's last row in runs of cells, one lookup per chunk.
            const int end = y0 + OUTER_H - 1;
            // Starts below the pick, which is known not to be solid. y becomes the first solid
            // row, and the body takes the h rows above it.
            for (int yy = y + 1; yy <= end && !ground && !unloaded;) {
                int run = 0;
                const WorldNS::Unit* below = chunks.PeekColumnRun(x, yy, end - yy + 1, run);
                unloaded = below == nullptr;
                for (int k = 0; k < run; ++k, ++yy)
                    if (solid(below[k])) {
                        y = yy;
                        ground = true;
                        break;
                    }
            }
            if (unloaded || !ground) continue;
        }
        // Asked before the passability test, which would otherwise judge cells that are not there.
        if (!chunks.IsAreaLoaded(x, y - h, w, h)) return nullptr;
        if (!m_world.map->IsAreaPassable(x, y - h, w, h)) continue;
        // A pick near the top row can put the whole body above the area.
        if (!Overlaps(x, y - h, w, h, x0, y0, OUTER_W, OUTER_H)) continue;
        if (Overlaps(x, y - h, w, h, ix, iy, INNER_W, INNER_H)) continue;
        // The height rounds down here, unlike h: a height of 40 looks 2 rows above y although the
        // body takes 3.
        const WorldNS::Unit* at = cellAt(x, y - t.height / 16);
        const uint32_t liquid = at != nullptr ? at->LiquidID() : 0, amount = at != nullptr ? at->LiquidAmount() : 0;
        if (m_world.lava > 0 && liquid == static_cast<uint32_t>(m_world.lava)) continue;
        const bool deepWater = m_world.water > 0 && liquid == static_cast<uint32_t>(m_world.water) && amount >= 32;
        // Works both ways: water types need deep water, and all others refuse it.
        if (deepWater != (t.spawn == SPAWN_WATER)) continue;
        // Tests the cell (x, y) against the sessions SpawnStep last collected, including those
        // that are not ready.
        for (const SpawnSession& s : m_sessions) {
            const int m = s.inset;
            if (s.vx + m <= x && x < s.vx + s.vw - m && s.vy + m <= y && y < s.vy + s.vh - m) return nullptr;
        }
        // The feet rest on the top edge of row y: row 100 with height 40 gives a top of 1600 - 40
        // = 1560.
        Entity& npc = Create(typeId, x * 16.0, y * 16.0 - t.height, 0.0, 0.0);
        Kelvane::Log::Info("Spawn %s", RootRegistry(ModKind::NPC).GetName(typeId).c_str());
        return &npc;
    }
    return nullptr;
}

} // namespace NpcNS
