// A natural-spawning step whose 16 attempts all fail: the spawner's 16 x 256 picks around a
// session's view land on solid stone (each pick two draws of the game's generator, the cell found
// through the chunk manager, its block's collision read), against the same picks -- the same draws
// -- over a plain array of the area's cells and a plain table of solid blocks. The two run in turn
// (KvBench::InTurn); the goal is a ratio within 2.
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
constexpr int kCentreX = 440, kCentreY = 300;
constexpr int kLeft = kCentreX - 84, kTop = kCentreY - 47, kWidth = 168, kHeight = 94;

// The same picks over plain arrays: two draws, the cell's block, its collision; every pick solid.
int PlainPicks(const std::vector<uint32_t>& cells, const std::vector<uint8_t>& solid)
{
    int rejected = 0;
    for (int attempt = 0; attempt < NpcNS::NpcServer::SPAWN_ATTEMPTS; ++attempt)
        for (int pick = 0; pick < NpcNS::NpcServer::SPAWN_PICKS; ++pick) {
            const int x = NextRandom(kWidth), y = NextRandom(kHeight);
            const uint32_t block = cells[static_cast<size_t>(x) * kHeight + static_cast<size_t>(y)];
            if (block < solid.size() && solid[block]) {
                ++rejected;
                continue;
            }
            return rejected;
        }
    return rejected;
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
    chunks.AddChunk(0, 0);
    std::vector<uint32_t> cells(static_cast<size_t>(kWidth) * kHeight, kStone);
    for (int x = kLeft; x < kLeft + kWidth; ++x)
        for (int y = kTop; y < kTop + kHeight; ++y) chunks.FindUnit(x, y)->WriteTileFront(kStone, 0);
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
    session.vx = kCentreX - 40;
    session.vy = kCentreY - 30;
    session.vw = 80;
    session.vh = 60;

    int made = 0, rejected = 0;
    uint32_t seed = 1;
    KvBench::InTurn<std::micro>(
        state, {"spawner_med_us", "plain_med_us"},
        [&] {
            SeedGameRandom(seed);
            made += server.NpcSpawner(session, walker) != nullptr;
        },
        [&] {
            SeedGameRandom(seed);
            rejected += PlainPicks(cells, solid);
        },
        [&] { ++seed; });
    if (made != 0) state.SkipWithError("a spawn succeeded over solid stone");
    benchmark::DoNotOptimize(rejected);
    ClearRootRegistries();
}
BENCHMARK(BM_FailedSpawnStepRatio)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace
