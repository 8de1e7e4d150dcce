// World generation: a chunk made by the base mod's "world_gen_init.lua" with every feature (the
// generator's whole job: the hooks, the script's passes -- caves, lakes, ore veins, giant
// mushrooms, decorations --, the statement language, settling, the closing mushrooms) against a
// plain loop that makes the same noise calls -- as many of each kind as the generator counted for
// that chunk -- and writes as many cells as the chunk ended with fronts, walls and liquids, and
// nothing else. The chunk and its peer run in turns in one benchmark, whose counters give
// both times per chunk and their ratio. Further benchmarks time the buffer's passes alone on a
// chunk planned through and through (the cost a script pays for each call). One more counts the
// memory a loaded chunk takes on either side.
//
// The base mod comes from the source tree (development mode); its data load once per process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "content/loadingprogress.h"
#include "platform/kvlargeblock.h"
#include "platform/kvmessagebox.h"
#include "platform/kvprocess.h"
#include "scripting/gamevm.h"
#include "scripting/worldgenscripts.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "world/chunkbuffer.h"
#include "worldgen/biomes.h"
#include "worldgen/worldgenerator.h"

namespace {

const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();

struct Game {
    Game()
    {
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/assets_src/Builtin/Scripts")});
        Kelvane::AssetManager::AddSourceMapping("mods",
                                                Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/mods")});
        GameData loading(progress, GameContentKinds(), GameWellKnownSteps());
        loading.Start();
        loading.Join();
        loaded = loading.Succeeded();
        if (loaded) GameVM::GetInstance().Start(GameVM::WORLDGEN);
    }
    LoadingProgress progress;
    bool loaded = false;
};

Game& Shared()
{
    static Game game;
    return game;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The same number of calls of each kind as the generator made, with arguments that move as the
// generator's do, and nothing else.
double PlainNoiseLoop(Noise& noise, const uint64_t (&calls)[Noise::CALL_KINDS])
{
    double sum = 0;
    for (uint64_t i = 0; i < calls[Noise::PERLIN_2D]; ++i) {
        const int32_t x = static_cast<int32_t>(i & 1023), y = static_cast<int32_t>(i >> 10);
        sum += noise.Perlin2D(x / 16.0, y / 16.0);
    }
    for (uint64_t i = 0; i < calls[Noise::GET_2D]; ++i)
        sum += noise.Get2D(static_cast<int32_t>(i & 1023), static_cast<int32_t>(i >> 10));
    for (uint64_t i = 0; i < calls[Noise::GET_1D]; ++i) sum += noise.Get1D(static_cast<int32_t>(i * 7));
    for (uint64_t i = 0; i < calls[Noise::PERLIN_1D]; ++i) sum += noise.Perlin1D(i * 0.01);
    for (uint64_t i = 0; i < calls[Noise::GET_BYTE_2D]; ++i) sum += noise.GetByte2D(static_cast<int32_t>(i), 0, 7);
    return sum;
}

// The units of the generated chunk that hold a front, a wall or a liquid: what settling and the
// features wrote, one cell write each.
uint64_t WrittenUnits(WorldNS::ChunkBuffer& chunk)
{
    uint64_t n = 0;
    const WorldNS::Unit* cells = chunk.Units();
    for (size_t i = 0; i < static_cast<size_t>(WorldNS::UNITS_PER_CHUNK); ++i)
        n += cells[i].HasFront() || cells[i].HasWall() || cells[i].HasLiquid();
    return n;
}

// The peer's cell writes: front, wall and liquid bits of that many units, in cell order.
void PlainCellWrites(WorldNS::ChunkBuffer& cells, uint64_t count)
{
    WorldNS::Unit* u = cells.Units();
    const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(WorldNS::UNITS_PER_CHUNK));
    for (uint64_t i = 0; i < n; ++i) {
        u[i].SetFrontIDBits(static_cast<uint32_t>(1 + (i & 7)));
        u[i].SetWallIDBits(static_cast<uint32_t>(1 + (i & 3)));
        u[i].frontTag = static_cast<uint32_t>(i);
    }
}

// One chunk of row cy (chunk columns go round 0 to 5), then its plain noise and write loop.
void BM_ChunkAgainstNoiseLoop(benchmark::State& state)
{
    Game& game = Shared();
    if (!game.loaded) {
        state.SkipWithError("the base mod did not load");
        return;
    }
    const int32_t cy = static_cast<int32_t>(state.range(0));
    auto generator = std::static_pointer_cast<GeneratorNS::WorldGenerator>(MakeScriptedWorldGenerator(12345));
    Noise peerNoise;
    peerNoise.SetSeed(12345);
    WorldNS::ChunkBuffer peerCells(WorldNS::ChunkBuffer::LOAD, 0, 0);
    uint64_t writtenTotal = 0;
    double chunkMs = 0, loopMs = 0, sink = 0;
    uint64_t totals[Noise::CALL_KINDS] = {};
    int64_t chunks = 0;
    int32_t cx = 0;
    for (auto _ : state) {
        WorldNS::ChunkBuffer chunk(WorldNS::ChunkBuffer::LOAD, cx, cy);
        cx = (cx + 1) % 6;
        generator->GetNoise().ResetCalls();
        const auto t0 = Clock::now();
        generator->Generate(chunk);
        const auto t1 = Clock::now();
        uint64_t calls[Noise::CALL_KINDS];
        for (int k = 0; k < Noise::CALL_KINDS; ++k) {
            calls[k] = generator->GetNoise().Calls(static_cast<Noise::CallKind>(k));
            totals[k] += calls[k];
        }
        const uint64_t written = WrittenUnits(chunk);
        writtenTotal += written;
        const auto t2 = Clock::now();
        sink += PlainNoiseLoop(peerNoise, calls);
        PlainCellWrites(peerCells, written);
        const auto t3 = Clock::now();
        chunkMs += Ms(t1 - t0);
        loopMs += Ms(t3 - t2);
        ++chunks;
        benchmark::DoNotOptimize(sink);
    }
    state.counters["chunk_ms"] = chunkMs / static_cast<double>(chunks);
    state.counters["noise_loop_ms"] = loopMs / static_cast<double>(chunks);
    state.counters["ratio"] = chunkMs / loopMs;
    state.counters["cells_written"] = static_cast<double>(writtenTotal) / static_cast<double>(chunks);
    const char* const names[] = {"perlin2D", "perlin1D", "get1D", "get2D", "getByte2D"};
    for (int k = 0; k < Noise::CALL_KINDS; ++k)
        state.counters[std::string("calls_") + names[k]] = static_cast<double>(totals[k]) / static_cast<double>(chunks);
}
BENCHMARK(BM_ChunkAgainstNoiseLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);

// ---- memory per loaded chunk ---------------------------------------------------------------------

// How much the process's resident memory grew, in bytes, while f ran (0 when it shrank).
template <class F>
double ResidentGrowth(F f)
{
    const uint64_t before = Kelvane::Platform::ProcessWorkingSetBytes();
    f();
    const uint64_t after = Kelvane::Platform::ProcessWorkingSetBytes();
    return after > before ? static_cast<double>(after - before) : 0.0;
}

// The memory a loaded chunk takes, in bytes, measured as the growth of the process's resident
// memory while a few chunks are kept: on the server, chunks made as the chunk thread makes them
// (generated into the plain block, packed into sections, then taken over by the loaded chunk); on
// the client, a new chunk that every section of such a chunk is given to as it arrives. Row 0
// holds the surface, row 1 lies underground. Counters, not a timed goal; "cell_bytes" is what
// the chunk's cells hold by their own count, "pack_ms" the time the packing takes a chunk.
void BM_LoadedChunkMemory(benchmark::State& state)
{
    Game& game = Shared();
    if (!game.loaded) {
        state.SkipWithError("the base mod did not load");
        return;
    }
    constexpr int KEPT = 4;
    const int32_t cy = static_cast<int32_t>(state.range(0));
    auto generator = std::static_pointer_cast<GeneratorNS::WorldGenerator>(MakeScriptedWorldGenerator(12345));
    double packMs = 0;
    const auto generate = [&](int32_t cx) {
        WorldNS::ChunkBuffer buffer(WorldNS::ChunkBuffer::LOAD, cx, cy);
        Kelvane::Platform::BackForWriting(buffer.Units(), sizeof(WorldNS::Unit) * WorldNS::UNITS_PER_CHUNK);
        generator->Generate(buffer);
        const auto t0 = Clock::now();
        buffer.PackCells();
        packMs += Ms(Clock::now() - t0);
        return buffer.TakeLoaded();
    };
    // The generator's own working memory is taken once, outside the measure.
    generate(KEPT);
    packMs = 0;
    double server = 0, client = 0, cells = 0, expanded = 0, uniform = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<WorldNS::Chunk>> made, received;
        server += ResidentGrowth([&] {
            for (int32_t cx = 0; cx < KEPT; ++cx) made.push_back(generate(cx));
        });
        client += ResidentGrowth([&] {
            std::vector<WorldNS::Unit> section(WorldNS::SectionCells::CELLS);
            for (const auto& source : made) {
                received.push_back(std::make_unique<WorldNS::Chunk>());
                for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) {
                    source->ReadSection(i, section.data());
                    received.back()->AssignSection(i, section.data());
                }
            }
        });
        for (const auto& c : made) {
            cells += static_cast<double>(c->CellBytes());
            for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) {
                expanded += c->IsSectionExpanded(i);
                uniform += c->Cells(i).IsUniform();
            }
        }
        ++rounds;
    }
    const double chunks = static_cast<double>(rounds * KEPT);
    state.counters["server_bytes"] = server / chunks;
    state.counters["client_bytes"] = client / chunks;
    state.counters["cell_bytes"] = cells / chunks;
    state.counters["expanded_sections"] = expanded / chunks;
    state.counters["uniform_sections"] = uniform / chunks;
    state.counters["pack_ms"] = packMs / static_cast<double>(rounds * KEPT + 0);
    state.SetLabel(cy == 0 ? "surface" : "underground");
}
BENCHMARK(BM_LoadedChunkMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- the passes alone, on a chunk planned through and through ------------------------------------

struct Planned {
    Planned() : chunk(WorldNS::ChunkBuffer::LOAD, 1, 0)
    {
        if (!Shared().loaded || g_blockDataTable == nullptr) std::abort();
        noise.SetSeed(12345);
        biomes.biomes.resize(2);
        biomes.biomes[1].mainBlock = 1;
        biomes.biomes[1].subBlocks = {1, 1, 1, 1, 1};
        biomes.types.resize(2);
        biomes.types[1].hasWallGen = biomes.types[1].isWallFullGen = true;
        // The loaded game's blocks (a table of its own would replace the game's).
        buffer.reset(new GeneratorNS::WorldGenChunkBuffer(*g_blockDataTable, &biomes, noise));
        buffer->Attach(&chunk);
        buffer->PrepareChunk(nullptr);
    }
    void Plan() { buffer->SetBiomeArea(0, 0, 1024, 1024, 1, 1, true, true); }
    GeneratorNS::SettleTables biomes;
    Noise noise;
    WorldNS::ChunkBuffer chunk;
    std::unique_ptr<GeneratorNS::WorldGenChunkBuffer> buffer;
};

void BM_PushAllSubBlocks(benchmark::State& state)
{
    Planned p;
    p.Plan();
    for (auto _ : state) p.buffer->PushAllSubBlocks();
}
BENCHMARK(BM_PushAllSubBlocks)->Unit(benchmark::kMillisecond);

void BM_SettleAllElementByBiomes(benchmark::State& state)
{
    Planned p;
    for (auto _ : state) {
        state.PauseTiming();
        p.buffer->PrepareChunk(nullptr);
        p.Plan();
        state.ResumeTiming();
        p.buffer->SettleAllElementByBiomes();
    }
}
BENCHMARK(BM_SettleAllElementByBiomes)->Unit(benchmark::kMillisecond);

void BM_SetBiomeIDFromMatrix(benchmark::State& state)
{
    Planned p;
    p.Plan();
    std::vector<int32_t> matrix(34 * 34);
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<int32_t>(i % 5);
    for (auto _ : state) p.buffer->SetBiomeIDFromMatrixByBiomeType(1, matrix);
}
BENCHMARK(BM_SetBiomeIDFromMatrix)->Unit(benchmark::kMillisecond);

// The base mod's surface program, once per column as the script runs it, and over the whole chunk.
void BM_RunCodeArea(benchmark::State& state)
{
    Planned p;
    p.buffer->GetCode().CompileCode(
        "double wave = perlin2D(mapXi * 0.0045, 0.37) + perlin2D(mapXi * 0.021, 1.7) * 0.25; int h = 360 + wave * 150;");
    const bool columns = state.range(0) == 0;
    for (auto _ : state) {
        if (columns) {
            for (int x = 0; x < 1024; ++x) p.buffer->RunCodeArea(x, 0, 1, 1);
        } else {
            p.buffer->RunCodeArea(0, 0, 1024, 1024);
        }
    }
    state.counters["units"] = columns ? 1024 : 1024 * 1024;
}
BENCHMARK(BM_RunCodeArea)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GetRandomAreas(benchmark::State& state)
{
    Planned p;
    size_t made = 0;
    for (auto _ : state) made = p.buffer->GetRandomAreas(1, GeneratorNS::GenArea{1024, 0, 1024, 1024}, 6, 40, 4, 18, 480).size();
    state.counters["areas"] = static_cast<double>(made);
}
BENCHMARK(BM_GetRandomAreas)->Unit(benchmark::kMillisecond);

// The feature passes one at a time on a chunk of settled stone (planned and written), each as the
// base mod calls it: ms per pass.
enum FeaturePass { NOISE_CAVE, TUNNEL, WINDING_CAVE, LAKES, ORE_OVALS, MUSHROOM, DECORATIONS, FINISH };

void BM_FeaturePass(benchmark::State& state)
{
    Planned p;
    const auto pass = static_cast<FeaturePass>(state.range(0));
    const uint32_t stone = 1;
    GeneratorNS::SettleTables::Biome& biome = p.biomes.biomes[1];
    biome.surface = {{stone, 0, 1}};
    biome.hanging = {{stone, 0, 1}};
    biome.mushrooms = {stone};
    biome.mushroomDensity = 0.05f;
    const GeneratorNS::CaveBand bands[3] = {{0.004, 0.5, 3, 60}, {0.03, 0.5, 2, 4}, {0.03, 0.5, 2, 4}};
    for (auto _ : state) {
        state.PauseTiming();
        p.buffer->PrepareChunk(nullptr);
        p.Plan();
        p.buffer->SettleAllElementByBiomes();
        // Hollows for lakes, floors and ceilings for decorations and mushrooms.
        for (int y = 100; y < 1000; y += 150) p.buffer->ClearFrontArea(0, y, 1024, 40);
        // The closing mushrooms grow in the underground layer only.
        if (pass == FINISH)
            for (int x = 0; x < 1024; ++x)
                for (int y = 0; y < 1024; ++y) p.buffer->Element(x, y).biomeType = g_wellKnownBiomes.underground;
        state.ResumeTiming();
        switch (pass) {
        case NOISE_CAVE: p.buffer->PerlinMakeCave(0, 0, 1024, 1024, 0.011, 0.019, -0.035, 0.035, 430, 80, 1800, 120); break;
        case TUNNEL: p.buffer->PerlinMakeCaveHorizontal(512, 420, 4096, 9, bands); break;
        case WINDING_CAVE:
            for (int i = 0; i < 12; ++i) p.buffer->MakeCaveRandomDirection(80 * i + 40, 500);
            break;
        case LAKES:
            for (int i = 0; i < 96; ++i) p.buffer->GenerateLake((i * 97) % 1000 + 10, (i * 41) % 1000 + 10, 1, 3000);
            break;
        case ORE_OVALS:
            for (int i = 0; i < 200; ++i) p.buffer->AddBlockRandomOval(stone, (i * 53) % 1024, (i * 89) % 1024, 12, 8, true, false, false, false, false);
            break;
        case MUSHROOM:
            for (int x = 20; x < 1000; x += 24) p.buffer->GenerateLargeMushroom(x, 289, stone, stone);
            break;
        case DECORATIONS: p.buffer->CreateAllPlaceableByBiomeType(0, 0, 1024, 1024, 1, 0); break;
        case FINISH: p.buffer->FinishChunk(); break;
        }
    }
}
BENCHMARK(BM_FeaturePass)->DenseRange(NOISE_CAVE, FINISH)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
