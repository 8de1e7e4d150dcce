// A natural-spawning step whose 16 attempts all fail, against the same steps -- the same draws --
// over a plain array of the area's cells and a plain table of solid blocks. The two run in turn
// (KvBench::InTurn); the goal is a ratio within 2. Three cases:
//   0  the spawner's 16 x 256 picks around a session's view land on solid stone (each pick two
//      draws of the game's generator, the cell found through the chunk manager, its block's
//      collision read), the area inside one chunk;
//   1  the same with the area centred on the corner of four chunks, the picks in any of them in
//      turn;
//   2  open air inside one chunk: every attempt's first pick is open and a walker's walk down from
//      it meets no ground before the area's bottom row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "kvinturn.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

constexpr int kStone = 1;
constexpr int kWidth = 168, kHeight = 94;

// The same steps over plain arrays: two draws a pick, the cell's block, its collision; from an open
// pick the walk down the column to the area's bottom row. Returns the cells read.
int PlainStep(const std::vector<uint32_t>& cells, const std::vector<uint8_t>& solid)
{
    const auto isSolid = [&](int x, int y) {
        const uint32_t block = cells[static_cast<size_t>(x) * kHeight + static_cast<size_t>(y)];
        return block < solid.size() && solid[block];
    };
    int read = 0;
    for (int attempt = 0; attempt < NpcNS::NpcServer::SPAWN_ATTEMPTS; ++attempt)
        for (int pick = 0; pick < NpcNS::NpcServer::SPAWN_PICKS; ++pick) {
            const int x = NextRandom(kWidth), y = NextRandom(kHeight);
            ++read;
            if (isSolid(x, y)) continue;
            for (int yy = y + 1; yy < kHeight; ++yy) {
                ++read;
                if (isSolid(x, yy)) return read;
            }
            break;
        }
    return read;
}

void BM_FailedSpawnStepRatio(benchmark::State& state)
{
    ClearRootRegistries();
    const int32_t walker = RootRegistry(ModKind::NPC).Register("walker");
    NpcRegistry registry;
    registry.ResizeTypes();
    registry.ResizeAIs();
    registry.Type(walker).width = 16;
    registry.Type(walker).height = 16;

    BlockDataTable blocks;
    blocks.blocks.resize(2);
    blocks.blocks[kStone].collision = BlockNS::SOLID;
    WorldNS::ChunkManager chunks;
    const bool corner = state.range(0) == 1, air = state.range(0) == 2;
    const int centreX = corner ? WorldNS::CHUNK_UNITS : 440, centreY = corner ? WorldNS::CHUNK_UNITS : 300;
    const int left = centreX - 84, top = centreY - 47;
    for (int cx = 0; cx < (corner ? 2 : 1); ++cx)
        for (int cy = 0; cy < (corner ? 2 : 1); ++cy) chunks.AddChunk(cx, cy);
    std::vector<uint32_t> cells(static_cast<size_t>(kWidth) * kHeight, air ? 0 : kStone);
    for (int x = left; x < left + kWidth; ++x)
        for (int y = top; y < top + kHeight; ++y) chunks.FindUnit(x, y)->WriteTileFront(air ? 0 : kStone, 0);
    const std::vector<uint8_t> solid = {0, 1};
    WorldNS::WorldMap map(chunks, blocks);

    NpcNS::NpcServer server(nullptr, &registry, nullptr, 0, 0);
    NpcNS::SpawnWorld world;
    world.chunks = &chunks;
    world.map = &map;
    world.blocks = &blocks;
    server.SetSpawnWorld(world);
    NpcNS::SpawnSession session;
    session.ready = true;
    session.vx = centreX - 40;
    session.vy = centreY - 30;
    session.vw = 80;
    session.vh = 60;

    int made = 0, read = 0;
    uint32_t seed = 1;
    KvBench::InTurn<std::micro>(
        state, {"spawner_med_us", "plain_med_us"},
        [&] {
            SeedGameRandom(seed);
            made += server.NpcSpawner(session, walker) != nullptr;
        },
        [&] {
            SeedGameRandom(seed);
            read += PlainStep(cells, solid);
        },
        [&] { ++seed; });
    if (made != 0) state.SkipWithError("a spawn succeeded where none can");
    benchmark::DoNotOptimize(read);
    ClearRootRegistries();
}
BENCHMARK(BM_FailedSpawnStepRatio)->ArgName("case")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace
