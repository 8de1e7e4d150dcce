// A server tick of the projectiles and an explosion, each against a plain peer in the same run.
//
// BM_ProjectileTickRatio: 2,000 projectiles (a quarter fast enough for three collision sub-steps)
// among 100 NPCs and 8 players -- the flush, the synchronisation to 8 playing sessions (each
// viewing a screen around its player: creations, motion, properties, removals, every packet
// written and copied out as the transport would), the AI pass (loaded and ticket checks, gravity,
// hot points, the free move), the rebuild of grid 2, the sweep through the block collider, the four
// hit passes through the locator grids, the kill pass and its packets -- against a plain loop
// moving 2,000 boxes through the same collider and testing each against the 108 targets' boxes.
// Projectiles are put back at their start every round and the sessions forget them, so each round
// does the same work; the targets cannot be hurt, so every hit runs its rules and the strike's
// refusal. The tick without sessions is reported beside it.
//
// BM_ExplosionRatio: DoExplosion at the largest radius (158) in a field of stone, breaking nothing
// (the recorded destruction only counts), against the same grid fill, 181-ray walk, scan and clear
// over a plain float array of the same resistances.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "blockactions/explosion.h"
#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/knownentitytable.h"
#include "entities/locatormanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/playerserver.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "projectiles/projectilesync.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace {

constexpr int kBenchStone = 1;
constexpr int kShots = 2000, kNpcs = 100, kPlayers = 8;
constexpr int kTicksPerRound = 20;

struct Start {
    double x, y, speedX, speedY;
};

// Eight playing sessions, each with a screen (120 x 68 units) centred on its player; a packet is
// framed with its id and copied into the session's outgoing bytes, which a round empties.
class BenchSessions : public ProjectileNS::SyncHost {
public:
    struct One {
        ProjectileNS::SyncSession sync;
        EntityNS::KnownEntityTable known;
        std::vector<uint8_t> outgoing;
        uint64_t packets = 0;
    };

    void Add(double centreX, double centreY)
    {
        auto one = std::make_unique<One>();
        one->sync.view = WorldNS::ViewRect{static_cast<int32_t>(centreX / 16) - 60, static_cast<int32_t>(centreY / 16) - 34,
                                           120, 68};
        one->sync.known = &one->known;
        one->sync.interval = 1;
        one->sync.handle = one.get();
        m_sessions.push_back(std::move(one));
    }
    // New sessions: nothing known, nothing queued.
    void Forget()
    {
        for (auto& s : m_sessions) {
            s->known.Clear();
            s->outgoing.clear();
            s->packets = 0;
        }
    }
    uint64_t Packets() const
    {
        uint64_t n = 0;
        for (const auto& s : m_sessions) n += s->packets;
        return n;
    }
    size_t Bytes() const
    {
        size_t n = 0;
        for (const auto& s : m_sessions) n += s->outgoing.size();
        return n;
    }

    void CollectProjectileSessions(std::vector<ProjectileNS::SyncSession>& out) override
    {
        out.clear();
        for (const auto& s : m_sessions) out.push_back(s->sync);
    }
    Kelvane::ByteStream& BeginPacket(const ProjectileNS::SyncSession&, int32_t packetId) override
    {
        m_packet.Clear();
        m_packet.WriteVarInt(packetId);
        return m_packet;
    }
    void EndPacket(const ProjectileNS::SyncSession& session) override
    {
        One& one = *static_cast<One*>(session.handle);
        one.outgoing.insert(one.outgoing.end(), m_packet.Data(), m_packet.Data() + m_packet.Count());
        ++one.packets;
    }

private:
    std::vector<std::unique_ptr<One>> m_sessions;
    Kelvane::ByteStream m_packet;
};

class ShotWorld {
public:
    ShotWorld()
    {
        table.blocks.resize(2);
        table.blocks[kBenchStone].collision = BlockNS::SOLID;
        table.blocks[kBenchStone].hardness = 60;
        for (int cx = 0; cx < 2; ++cx) {
            WorldNS::Chunk* chunk = chunks.AddChunk(cx, 0);
            for (int i = 0; i < 32 * 32; ++i) chunk->GetSection(i).ticket = 5;
        }
        // A stone floor at unit row 600 across both chunks.
        for (int x = 0; x < 2 * WorldNS::CHUNK_UNITS; ++x)
            for (int y = 600; y < 604; ++y) chunks.FindUnit(x, y)->WriteTileFront(kBenchStone, 0);
        ProjectileNS::ProjectileAIData ai;
        ProjectileNS::ProjectileTypeData type;
        type.ai = projectileTypes.AddAI(ai);
        type.width = 8;
        type.height = 8;
        type.gravity = true;
        type.fixByBlocks = true;
        shot = projectileTypes.AddType(type);
        NpcTypeRecord npcType;
        npcType.width = 20;
        npcType.height = 30;
        npcType.health = 100;
        const int beast = npcTypes.AddType(npcType, NpcAIRecord());
        npcs.reset(new NpcNS::NpcServer(nullptr, &npcTypes, nullptr, 0, 0));
        // Targets stand in rows through the field the projectiles cross.
        for (int i = 0; i < kNpcs; ++i) {
            NpcNS::Entity& npc = npcs->Create(beast, 2000 + (i % 25) * 1100, 2000 + (i / 25) * 1800, 0, 0);
            npc.noHurt = 1;
        }
        for (int i = 0; i < kPlayers; ++i) {
            PlayerNS::Entity& p = *players.GetPlayer(players.CreatePlayer(2600 + i * 3300, 5000, Account()));
            p.isInvincible = 1;
            sessions.Add(p.x + p.width / 2, p.y + p.height / 2);
        }
        for (int i = 0; i < kShots; ++i) {
            const bool fast = i % 4 == 0;
            starts.push_back(Start{1000.0 + (i % 200) * 140.0, 1500.0 + (i / 200) * 700.0, fast ? 24.0 : 6.0,
                                   fast ? 0.0 : -1.0});
        }
        ProjectileNS::ServerLinks links;
        links.chunks = &chunks;
        links.collider = &collider;
        links.blocks = &table;
        links.npcs = npcs.get();
        links.players = &players;
        server.reset(new ProjectileNS::ProjectileServer(links, &projectileTypes));
        for (const Start& s : starts) targets.push_back(s);
        Place();
        for (const Start& s : starts) {
            EntityNS::Active box;
            box.width = box.height = 8;
            box.x = s.x;
            box.y = s.y;
            box.SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
            boxes.push_back(box);
        }
        npcs->ForEachLive([&](NpcNS::Entity& n) { targetBoxes.push_back(n); });
        players.ForEachLive([&](PlayerNS::Entity& p) { targetBoxes.push_back(p); });
    }

    // Every projectile at its start, live, and sessions that know none of them.
    void Place()
    {
        server->Clear();
        sessions.Forget();
        for (const Start& s : starts)
            server->Create(true, shot, BaseAttack{5, 1, 0}, true, true, 0, s.x, s.y, s.speedX, s.speedY);
    }
    void Tick(bool synced)
    {
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        server->Tick(synced ? &sessions : nullptr);
    }
    void ResetBoxes()
    {
        for (size_t i = 0; i < boxes.size(); ++i) {
            boxes[i].x = starts[i].x - 4;
            boxes[i].y = starts[i].y - 4;
            boxes[i].spx = starts[i].speedX;
            boxes[i].spy = starts[i].speedY;
        }
    }
    // The peer: gravity, the free move, the sweep, the response, and a test against every target.
    int PlainTick()
    {
        int touching = 0;
        for (EntityNS::Active& b : boxes) {
            b.StorePrevious();
            b.spy += 0.1;
            b.x += b.spx;
            b.y += b.spy;
            if (collider.Move(b, true)) {
                b.x = b.resolved.x;
                b.y = b.resolved.y;
                b.spx = b.resolved.speedX;
                b.spy = b.HasState(EntityNS::STATE_STAND) ? 0.0 : b.resolved.speedY;
            }
            for (const EntityNS::Active& t : targetBoxes)
                if (b.x < t.x + t.width && t.x < b.x + b.width && b.y < t.y + t.height && t.y < b.y + b.height) ++touching;
        }
        return touching;
    }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, &table};
    ProjectileRegistry projectileTypes;
    NpcRegistry npcTypes;
    std::unique_ptr<NpcNS::NpcServer> npcs;
    PlayerNS::PlayerServer players;
    std::unique_ptr<ProjectileNS::ProjectileServer> server;
    int shot = 0;
    std::vector<Start> starts, targets;
    std::vector<EntityNS::Active> boxes;
    std::vector<EntityNS::Active> targetBoxes;
    BenchSessions sessions;
};

ShotWorld& TheShotWorld()
{
    static ShotWorld world;
    return world;
}

double ShotRound(ShotWorld& w, bool synced)
{
    w.Place();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicksPerRound; ++i) w.Tick(synced);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BoxRound(ShotWorld& w)
{
    w.ResetBoxes();
    int sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicksPerRound; ++i) sum += w.PlainTick();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ProjectileTickRatio(benchmark::State& state)
{
    ShotWorld& w = TheShotWorld();
    for (auto _ : state) {
        double bestShots = 1e9, bestUnsynced = 1e9, bestBoxes = 1e9;
        for (int round = 0; round < 20; ++round) {
            bestShots = std::min(bestShots, ShotRound(w, true));
            bestUnsynced = std::min(bestUnsynced, ShotRound(w, false));
            bestBoxes = std::min(bestBoxes, BoxRound(w));
        }
        // What one synchronised round sends.
        ShotRound(w, true);
        state.counters["projectiles"] = w.server->ProjectileCount();
        state.counters["packets_per_tick"] = static_cast<double>(w.sessions.Packets()) / kTicksPerRound;
        state.counters["bytes_per_tick"] = static_cast<double>(w.sessions.Bytes()) / kTicksPerRound;
        state.counters["projectile_ms_per_tick"] = bestShots * 1e3 / kTicksPerRound;
        state.counters["unsynced_ms_per_tick"] = bestUnsynced * 1e3 / kTicksPerRound;
        state.counters["plain_ms_per_tick"] = bestBoxes * 1e3 / kTicksPerRound;
        state.counters["ratio"] = bestShots / bestBoxes;
        state.counters["unsynced_ratio"] = bestUnsynced / bestBoxes;
    }
}

// ---- explosions ---------------------------------------------------------------------------------

// Counts what the rays would break and leaves it standing, so every explosion does the same work.
class CountingExplosion : public BlockNS::Explosion {
public:
    using Explosion::Explosion;
    int64_t broken = 0;

protected:
    void DestroyFront(int32_t, int32_t, const BlockNS::DestroyParameter&) override { ++broken; }
    void DestroyWall(int32_t, int32_t, const BlockNS::DestroyParameter&) override {}
};

class BlastWorld {
public:
    static constexpr int kCentre = 512, kRadius = 158;

    BlastWorld()
    {
        table.blocks.resize(2);
        table.blocks[kBenchStone].collision = BlockNS::SOLID;
        table.blocks[kBenchStone].hardness = 60;
        chunks.AddChunk(0, 0);
        for (int x = kCentre - 200; x < kCentre + 200; ++x)
            for (int y = kCentre - 200; y < kCentre + 200; ++y) chunks.FindUnit(x, y)->WriteTileFront(kBenchStone, 0);
        BlockNS::ExplosionLinks links;
        links.chunks = &chunks;
        links.blocks = &table;
        blast.reset(new CountingExplosion(links));
        // The peer's field: the same resistances in a plain array.
        field.assign(static_cast<size_t>(2 * kRadius) * 2 * kRadius, 60.0f * (1.0f / 128.0f) * 0.3f);
        cells.assign(static_cast<size_t>(320) * 320, PeerCell());
    }

    struct PeerCell {
        float resistance = 0.0f;
        uint8_t hasFront = 0, frontHit = 0;
    };

    // The peer: fill, 181 rays, scan, clear, over plain arrays.
    int64_t PlainBlast()
    {
        const int side = 2 * kRadius;
        const float strength = 118.5f;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                PeerCell& c = cells[static_cast<size_t>(i) * 320 + j];
                c.resistance = field[static_cast<size_t>(i) * side + j];
                c.hasFront = 1;
            }
        for (float a = 0.0f; a < 6.2831853071796; a += 0.034906585f) {
            float e = strength, d = 0.3f;
            const float cs = std::cos(a), sn = std::sin(a);
            do {
                const int i = static_cast<int>(cs * d + kRadius), j = static_cast<int>(sn * d + kRadius);
                d += 0.3f;
                if (i < 0 || j < 0 || i >= side || j >= side) break;
                PeerCell& c = cells[static_cast<size_t>(i) * 320 + j];
                if (c.hasFront && !c.frontHit && c.resistance > 0 && e > c.resistance) {
                    e -= c.resistance;
                    c.frontHit = 1;
                }
                e -= 0.75f;
            } while (e > 0.1f);
        }
        int64_t hit = 0;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) hit += cells[static_cast<size_t>(i) * 320 + j].frontHit;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) cells[static_cast<size_t>(i) * 320 + j] = PeerCell();
        return hit;
    }
    void Blast() { blast->DoExplosion(1000.0f, kCentre, kCentre, false, false, true, false, false, -1); }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    std::unique_ptr<CountingExplosion> blast;
    std::vector<float> field;
    std::vector<PeerCell> cells;
};

BlastWorld& TheBlastWorld()
{
    static BlastWorld world;
    return world;
}

void BM_ExplosionRatio(benchmark::State& state)
{
    BlastWorld& w = TheBlastWorld();
    for (auto _ : state) {
        double best = 1e9, bestPlain = 1e9;
        int64_t peerHits = 0;
        for (int round = 0; round < 30; ++round) {
            auto start = std::chrono::steady_clock::now();
            w.Blast();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            start = std::chrono::steady_clock::now();
            peerHits = w.PlainBlast();
            bestPlain = std::min(bestPlain, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(peerHits);
        state.counters["radius"] = w.blast->LastRadius();
        state.counters["explosion_ms"] = best * 1e3;
        state.counters["plain_ms"] = bestPlain * 1e3;
        state.counters["ratio"] = best / bestPlain;
        state.counters["peer_breaks"] = static_cast<double>(peerHits);
    }
}

} // namespace

BENCHMARK(BM_ProjectileTickRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExplosionRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
