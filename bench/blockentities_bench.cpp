// The world's block entities. The pass over 10,000 entities of one chunk (5,000 chests, 4,000
// furnaces smelting, 1,000 scripted entities without hooks) against a loop updating the same
// objects from a vector: what the pass adds is its walk of the sections and slot lists, its owners
// taken before each section runs, and its animation checks. And a chunk of 1,000 full chests and
// 200 furnaces written to its block-entity records and read back live, against the same records
// as JSON through flat JSON and zlib: what the entities add is their forms and the checks of each
// record against its block. BM_EntityChunkSaveReadInTurn runs both sides in turn for the ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <ratio>
#include <vector>

#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "kvinturn.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"
#include "utils/kvflatjson.h"
#include "world/blockentitypass.h"
#include "world/chunkmanager.h"

using namespace WorldNS;

namespace {

enum : int { ORE = 1, INGOT, COAL, GEM, ITEM_COUNT };
enum : int { CHEST_BLOCK = 1, FURNACE_BLOCK, SCRIPTED_BLOCK, BLOCK_COUNT };

struct EntityWorld {
    ItemRegistry items;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockDataTable blocks;
    ChunkManager chunks;

    EntityWorld()
    {
        ClearRootRegistries();
        for (const char* n : {"ore", "ingot", "coal", "gem"}) {
            RootRegistry(ModKind::ITEM).Register(n);
            ItemTypeData row;
            row.type = MATERIALS;
            row.max = 1 << 30; // the furnaces never fill up while measured
            items.rows.push_back(row);
        }
        items.rows[GEM].max = 64;
        items.rows[COAL].fuelTime = 80;
        items.Build();
        RootRegistry(ModKind::BLOCK_ENTITY).Register("scripted");
        recipes.smelt.push_back(BlockNS::SmeltRecipe{1, ORE, 1, INGOT, 1, 10});
        blocks.blocks.resize(BLOCK_COUNT);
        const int32_t kinds[] = {0, BlockNS::KIND_STORAGE, BlockNS::KIND_SMELT, BlockNS::KIND_MOD};
        for (int id = 1; id < BLOCK_COUNT; ++id) {
            blocks.blocks[id].hasEntity = true;
            blocks.blocks[id].entityKind = kinds[id];
        }
        blocks.blocks[SCRIPTED_BLOCK].blockEntityId = 1;
        chunks.AddChunk(0, 0);
    }
    ~EntityWorld() { ClearRootRegistries(); }

    // count entities of the block spread over the chunk from unit index `first`, every 97th unit.
    void Place(int block, int count, int first, bool fill)
    {
        Chunk& c = *chunks.GetChunk(0, 0);
        for (int k = 0; k < count; ++k) {
            const int i = (first + k) * 97;
            const int x = i % CHUNK_UNITS, y = (i / CHUNK_UNITS) * 7 % CHUNK_UNITS;
            c.At(x, y).WriteTileFront(static_cast<uint32_t>(block), 0);
            const BlockNS::BlockData& b = blocks.Get(block);
            auto e = factory.Create({b.entityKind, b.blockEntityId, true}, x, y, 0, 0);
            if (fill) Fill(*e);
            c.AddEntity(x, y, e);
        }
    }
    static void Fill(BlockNS::Entity& e)
    {
        if (e.kind == BlockNS::KIND_STORAGE)
            for (int s = 0; s < e.SlotCount(); ++s) SPIE::Create(e.Slots()[s], GEM, 64);
        if (e.kind == BlockNS::KIND_SMELT) {
            SPIE::Create(e.Slots()[BlockNS::SmeltEntity::INPUT], ORE, 1 << 29);
            SPIE::Create(e.Slots()[BlockNS::SmeltEntity::FUEL], COAL, 1 << 29);
        }
    }
    void ActivateAll()
    {
        Chunk& c = *chunks.GetChunk(0, 0);
        for (int i = 0; i < SECTION_COUNT; ++i) c.GetSection(i).ticket = BlockEntityPass::ACTIVE_TICKET;
    }
};

void BuildPassWorld(EntityWorld& w)
{
    w.Place(CHEST_BLOCK, 5000, 0, true);
    w.Place(FURNACE_BLOCK, 4000, 5000, true);
    w.Place(SCRIPTED_BLOCK, 1000, 9000, false);
    w.ActivateAll();
}

void BM_EntityPass(benchmark::State& state)
{
    EntityWorld w;
    BuildPassWorld(w);
    BlockEntityPass pass(w.chunks);
    for (auto _ : state) pass.RunPass();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_EntityPass)->Unit(benchmark::kMicrosecond);

void BM_EntityVectorLoop(benchmark::State& state)
{
    EntityWorld w;
    BuildPassWorld(w);
    std::vector<BlockNS::Entity*> all;
    w.chunks.GetChunk(0, 0)->ForEachEntity([&](BlockNS::Entity& e) { all.push_back(&e); });
    for (auto _ : state)
        for (BlockNS::Entity* e : all) {
            if (!e->started) {
                e->started = true;
                e->OnFirstUpdate();
            }
            if (e->updating) e->Update();
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_EntityVectorLoop)->Unit(benchmark::kMicrosecond);

// Both in turn, in one run, over the same world: the pass's median against the loop's and the
// ratio (the goal's figure: at most 1.5).
void BM_EntityPassInTurn(benchmark::State& state)
{
    EntityWorld w;
    BuildPassWorld(w);
    BlockEntityPass pass(w.chunks);
    std::vector<BlockNS::Entity*> all;
    w.chunks.GetChunk(0, 0)->ForEachEntity([&](BlockNS::Entity& e) { all.push_back(&e); });
    KvBench::InTurn<std::micro>(
        state, {"pass_us", "vector_loop_us"}, [&] { pass.RunPass(); },
        [&] {
            for (BlockNS::Entity* e : all) {
                if (!e->started) {
                    e->started = true;
                    e->OnFirstUpdate();
                }
                if (e->updating) e->Update();
            }
        },
        [] {});
}
BENCHMARK(BM_EntityPassInTurn)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BuildSaveWorld(EntityWorld& w)
{
    w.Place(CHEST_BLOCK, 1000, 0, true);
    w.Place(FURNACE_BLOCK, 200, 1000, true);
}

// Live entities to records, records to flat JSON deflated; and back: inflated, read, adopted.
struct ChunkSaveRead {
    EntityWorld w;
    const NameIdMapper& kinds = RootRegistry(ModKind::BLOCK_ENTITY);
    Chunk buffer;
    Kelvane::ByteStream out;
    Kelvane::FlatJson codec;
    size_t bytes = 0;

    ChunkSaveRead()
    {
        BuildSaveWorld(w);
        buffer.CopyUnitsFrom(*w.chunks.GetChunk(0, 0));
    }
    void Run()
    {
        w.chunks.GetChunk(0, 0)->StoreLiveEntitiesInto(buffer);
        out.Clear();
        // As the chunk file writes them.
        for (int i = 0; i < SECTION_COUNT; ++i)
            for (const BlockSaverEntity& r : buffer.GetSection(i).savedEntities) r.WriteFlat(kinds, r.chunkXi, r.chunkYi, codec, out);
        const unsigned raw = out.Count();
        Kelvane::Compressor::Compress(out);
        bytes = out.Count();
        Kelvane::Compressor::UnCompress(out, raw);
        buffer.ReleaseEntities();
        // As the chunk file reads them.
        for (int i = 0; i < SECTION_COUNT; ++i) {
            std::vector<BlockSaverEntity>& records = buffer.GetSection(i).savedEntities;
            for (BlockSaverEntity& r : records) {
                codec.ReadStreams(out);
                r.ReadFlat(codec, kinds);
            }
        }
        buffer.AdoptSavedEntities(w.blocks, w.factory);
        benchmark::DoNotOptimize(buffer.LiveEntityCount());
    }
};

// The same records kept as JSON: written as flat JSON, deflated, inflated and read back.
struct RecordsFlatJsonZlib {
    std::vector<Kelvane::Json> records;
    Kelvane::ByteStream out;
    size_t bytes = 0;

    explicit RecordsFlatJsonZlib(EntityWorld& w)
    {
        const NameIdMapper& kinds = RootRegistry(ModKind::BLOCK_ENTITY);
        Chunk buffer;
        w.chunks.GetChunk(0, 0)->StoreLiveEntitiesInto(buffer);
        for (int i = 0; i < SECTION_COUNT; ++i)
            for (const BlockSaverEntity& r : buffer.GetSection(i).savedEntities) records.push_back(r.ToJson(kinds));
    }
    void Run()
    {
        out.Clear();
        for (const Kelvane::Json& j : records) Kelvane::FlatJson::Write(j, out);
        const unsigned raw = out.Count();
        Kelvane::Compressor::Compress(out);
        bytes = out.Count();
        Kelvane::Compressor::UnCompress(out, raw);
        for (Kelvane::Json& j : records) j = Kelvane::FlatJson::Read(out);
        benchmark::DoNotOptimize(records.data());
    }
};

void BM_EntityChunkSaveRead(benchmark::State& state)
{
    ChunkSaveRead ours;
    for (auto _ : state) ours.Run();
    state.counters["bytes"] = static_cast<double>(ours.bytes);
}
BENCHMARK(BM_EntityChunkSaveRead)->Unit(benchmark::kMillisecond);

void BM_EntityRecordsFlatJsonZlib(benchmark::State& state)
{
    EntityWorld w;
    BuildSaveWorld(w);
    RecordsFlatJsonZlib peer(w);
    for (auto _ : state) peer.Run();
    state.counters["bytes"] = static_cast<double>(peer.bytes);
}
BENCHMARK(BM_EntityRecordsFlatJsonZlib)->Unit(benchmark::kMillisecond);

// Both in turn, in one run: each side's median and the ratio.
void BM_EntityChunkSaveReadInTurn(benchmark::State& state)
{
    ChunkSaveRead ours;
    RecordsFlatJsonZlib peer(ours.w);
    KvBench::InTurn<std::milli>(state, {"chunk_ms", "flat_json_zlib_ms"}, [&] { ours.Run(); }, [&] { peer.Run(); });
}
BENCHMARK(BM_EntityChunkSaveReadInTurn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
