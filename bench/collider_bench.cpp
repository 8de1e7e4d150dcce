// The entity collider moving a player's box (28 x 46) along rough terrain, against a plain loop
// that reads the same tiles (the box's tiles within 12 pixels, and one ring more) and tests the
// box for overlap with each solid one. The terrain is a seeded random walk of stone with steps,
// one-tile bumps and platforms; the path is the one a player walking right at 3 pixels a tick
// under gravity takes over it (recorded once with the collider), replayed move by move.
// BM_ColliderRatio alternates the two and reports the best time of each and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "world/chunkmanager.h"

namespace {

enum : int { STONE = 1, PLANK, COUNT };
constexpr int WIDTH = 28, HEIGHT = 46;

struct Move {
    double px, py, x, y, spx, spy;
};

class Terrain {
public:
    Terrain()
    {
        table.blocks.resize(COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[PLANK].collision = BlockNS::PLATFORM;
        chunks.AddChunk(0, 0);
        uint32_t seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1194211693u + 12345u;
            return seed >> 16;
        };
        int surface = 500;
        for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x) {
            const uint32_t r = next() % 8;
            if (r == 0 && surface > 470) --surface;
            if (r == 1 && surface < 530) ++surface;
            for (int y = surface; y < WorldNS::CHUNK_UNITS; ++y) chunks.FindUnit(x, y)->WriteTileFront(STONE, 0);
            if (next() % 11 == 0) chunks.FindUnit(x, surface - 1)->WriteTileFront(STONE, 0); // a bump
            if (next() % 17 == 0) chunks.FindUnit(x, surface - 4)->WriteTileFront(PLANK, 0);
        }
        Record();
    }

    // The path of a player walking right from column 100 to column 900.
    void Record()
    {
        EntityNS::Active e;
        e.Setup(false, WIDTH, HEIGHT, 0, WIDTH, HEIGHT, WIDTH, HEIGHT, 1.0f, 1.0f, 100 * 16.0, 400 * 16.0, 0, 0);
        while (e.x < 900 * 16.0) {
            e.spx = 3.0;
            e.spy = std::min(e.spy + 0.40625, 12.0);
            e.FreeStep();
            moves.push_back({e.previous.x, e.previous.y, e.x, e.y, e.spx, e.spy});
            if (!collider.Move(e, false)) continue;
            e.x = e.resolved.x;
            e.y = e.resolved.y;
            e.spy = e.resolved.speedY;
            if (e.HasState(EntityNS::STATE_STAND) && !e.HasState(EntityNS::STATE_ON_SLOPE)) e.spy = 0;
            if (e.HasState(EntityNS::STATE_COL_TOP)) e.spy = 0;
            // A wall: hop it.
            if (e.HasState(EntityNS::STATE_COL_RIGHT)) e.y -= 20;
        }
    }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
    std::vector<Move> moves;
};

Terrain& World()
{
    static Terrain terrain;
    return terrain;
}

// Every recorded move through the collider; returns a checksum of the results.
double ColliderPass(Terrain& t)
{
    double sum = 0;
    EntityNS::Active e;
    e.Setup(false, WIDTH, HEIGHT, 0, WIDTH, HEIGHT, WIDTH, HEIGHT, 1.0f, 1.0f, 0, 0, 0, 0);
    for (const Move& m : t.moves) {
        e.previous.x = m.px;
        e.previous.y = m.py;
        e.x = m.x;
        e.y = m.y;
        e.spx = m.spx;
        e.spy = m.spy;
        if (t.collider.Move(e, false)) sum += e.resolved.y + e.stateBits;
    }
    return sum;
}

// The same tiles read one by one, each solid one tested against the moved box.
double PlainPass(Terrain& t)
{
    double sum = 0;
    for (const Move& m : t.moves) {
        const int x0 = static_cast<int>(std::floor((m.x - 12) / 16)) - 1;
        const int y0 = static_cast<int>(std::floor((m.y - 12) / 16)) - 1;
        const int x1 = static_cast<int>(std::floor((m.x + WIDTH + 12) / 16)) + 1;
        const int y1 = static_cast<int>(std::floor((m.y + HEIGHT + 12) / 16)) + 1;
        int hits = 0;
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                const WorldNS::Unit* u = t.chunks.FindUnit(x, y);
                if (u == nullptr || t.table.Get(static_cast<int>(u->FrontID())).collision != BlockNS::SOLID) continue;
                const double tx = x * 16.0, ty = y * 16.0;
                hits += m.x < tx + 16 && tx < m.x + WIDTH && m.y < ty + 16 && ty < m.y + HEIGHT;
            }
        }
        sum += hits;
    }
    return sum;
}

void BM_ColliderMoves(benchmark::State& state)
{
    Terrain& t = World();
    for (auto _ : state) benchmark::DoNotOptimize(ColliderPass(t));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.moves.size()));
}

void BM_PlainTileLoop(benchmark::State& state)
{
    Terrain& t = World();
    for (auto _ : state) benchmark::DoNotOptimize(PlainPass(t));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.moves.size()));
}

template <class F>
double Seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColliderRatio(benchmark::State& state)
{
    Terrain& t = World();
    for (auto _ : state) {
        double bestCollider = 1e9, bestPlain = 1e9;
        for (int round = 0; round < 50; ++round) {
            bestCollider = std::min(bestCollider, Seconds([&] { return ColliderPass(t); }));
            bestPlain = std::min(bestPlain, Seconds([&] { return PlainPass(t); }));
        }
        const double moves = static_cast<double>(t.moves.size());
        state.counters["moves"] = moves;
        state.counters["collider_ns_per_move"] = bestCollider * 1e9 / moves;
        state.counters["plain_ns_per_move"] = bestPlain * 1e9 / moves;
        state.counters["ratio"] = bestCollider / bestPlain;
    }
}

} // namespace

BENCHMARK(BM_ColliderMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTileLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColliderRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
