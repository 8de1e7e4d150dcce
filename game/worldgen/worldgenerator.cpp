/*
 * Collects the game content that generation needs and turns each chunk job into a filled chunk.
 * LoadedContent gathers the global registries, with SettleTablesOf flattening biome records into
 * plain tables, and the constructor wires them and a seeded Noise into one buffer. Generate
 * attaches the chunk to that buffer, runs the preparation with the hooks and finishes the chunk.
 * Successive jobs reuse the same buffer and noise, so one generator handles one chunk at a time.
 */
#include "worldgen/worldgenerator.h"

#include <algorithm>
#include <stdexcept>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "buildings/buildings.h"
#include "world/chunkbuffer.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"
#include "worldgen/treetypes.h"

namespace GeneratorNS {

namespace {

// Detaches the chunk however the job ends.
class AttachScope {
public:
    AttachScope(WorldGenChunkBuffer& buffer, WorldNS::Chunk& chunk) : m_buffer(buffer) { m_buffer.Attach(&chunk); }
    ~AttachScope() { m_buffer.Detach(); }
    // A copy would detach the same buffer a second time.
    AttachScope(const AttachScope&) = delete;
    AttachScope& operator=(const AttachScope&) = delete;

private:
    WorldGenChunkBuffer& m_buffer;
};

} // namespace

WorldGenerator::Content WorldGenerator::LoadedContent()
{
    Content c;
    c.blocks = g_blockDataTable;
    // A missing or negative id becomes 0; converted directly, -1 would turn into 4294967295.
    c.bedrockId = g_wellKnownBlocks.bedrock > 0 ? static_cast<uint32_t>(g_wellKnownBlocks.bedrock) : 0;
    if (g_liquidRegistry != nullptr) c.liquidCount = g_liquidRegistry->Count();
    c.trees = g_treeRegistry;
    // Captures the registry's pointer, not its records, so the registry must outlive every copy of
    // this function.
    if (const TreeRegistry* trees = g_treeRegistry)
        c.treeBase = [trees](int32_t treeId, uint32_t ground) {
            return trees->Has(treeId) && trees->Get(treeId).StandsOn(static_cast<int32_t>(ground));
        };
    c.buildings = g_buildingRegistry;
    // Both registries are needed, because the grass cover of a biome's main block is looked up in
    // the block records.
    if (g_biomeRegistry != nullptr && c.blocks != nullptr) {
        c.ownedBiomes = std::make_shared<const SettleTables>(SettleTablesOf(*g_biomeRegistry, *c.blocks));
        // The plain pointer aims into the shared tables, so copying the Content keeps it valid for
        // as long as one copy remains.
        c.biomes = c.ownedBiomes.get();
    }
    return c;
}

SettleTables WorldGenerator::SettleTablesOf(const BiomeNS::Registry& registry, const BlockDataTable& blocks)
{
    SettleTables t;
    // Index 0 is the record of no biome (type), so the tables always have one.
    t.biomes.resize(std::max<size_t>(registry.biomes.size(), 1));
    for (size_t i = 1; i < registry.biomes.size(); ++i) {
        const BiomeData& b = registry.biomes[i];
        SettleTables::Biome& s = t.biomes[i];
        s.mainBlock = static_cast<uint32_t>(std::max(b.composition.main.id, 0));
        // An invalid sub-block is kept as 0 rather than removed, so the list keeps its length and
        // order.
        for (const ABlock& sub : b.composition.subs) s.subBlocks.push_back(static_cast<uint32_t>(std::max(sub.id, 0)));
        s.grass = b.grass;
        s.mainHasGrassCover = blocks.Get(b.composition.main.id).hasGrassCover;
        s.wallBlock = static_cast<uint32_t>(std::max(b.wall.block.id, 0));
        s.wallIsSet = b.wall.isSet;
        s.wallFull = b.wall.full;
        // Ids that name no block are left out (caps) or place nothing (decorations).
        auto known = [&blocks](int32_t id) { return id > 0 && id <= blocks.BlockCount() ? static_cast<uint32_t>(id) : 0u; };
        for (int32_t cap : b.mushroomInfo.styles)
            if (known(cap) != 0) s.mushrooms.push_back(known(cap));
        s.mushroomDensity = b.mushroomInfo.density;
        // Unknown ids become 0 but keep their entry and weight, so the list's total weight does
        // not change. With 500 blocks, the ids 4, 9999, 7 become 4, 0, 7 here, whereas the
        // mushroom list above would hold just 4 and 7.
        auto placeables = [&known](const std::vector<BiomeNS::Distribution>& from) {
            std::vector<SettleTables::Biome::Placeable> out;
            for (const BiomeNS::Distribution& d : from)
                out.push_back({known(d.id), static_cast<uint32_t>(d.tag), d.weight});
            return out;
        };
        s.surface = placeables(b.distributions.surfacePlaceables);
        s.underground = placeables(b.distributions.undergroundPlaceables);
        s.hanging = placeables(b.distributions.hangingPlaceables);
        s.surfaceNothing = b.distributions.airWeight;
        s.undergroundNothing = b.distributions.underWeight;
        s.hangingNothing = b.distributions.hangingWeight;
    }
    // Sized like the biomes: slot 0 exists even for an empty registry and keeps its default flags.
    t.types.resize(std::max<size_t>(registry.types.size(), 1));
    for (size_t i = 1; i < registry.types.size(); ++i) {
        t.types[i].hasWallGen = registry.types[i].hasWallGen;
        t.types[i].isWallFullGen = registry.types[i].isWallFullGen;
    }
    return t;
}

WorldGenerator::WorldGenerator(int32_t seed, std::shared_ptr<GenerationHooks> hooks, const Content& content)
    : m_seed(seed), m_hooks(std::move(hooks)), m_content(content)
{
    // Has to precede the buffer's construction, which dereferences the pointer.
    if (m_content.blocks == nullptr) throw std::invalid_argument("World generation needs the block records");
    // Seeded before the buffer is given the noise. The class declares m_noise ahead of m_buffer,
    // so the noise is also destroyed after the buffer.
    m_noise.SetSeed(seed);
    m_buffer.reset(new WorldGenChunkBuffer(*m_content.blocks, m_content.biomes, m_noise));
    m_buffer->SetLiquidCount(m_content.liquidCount);
    m_buffer->SetTreeTypes(m_content.trees);
    m_buffer->SetTreeBaseCheck(m_content.treeBase);
    m_buffer->SetBuildings(m_content.buildings);
}

WorldGenerator::~WorldGenerator() = default;

void WorldGenerator::ThreadStarted()
{
    if (m_hooks) m_hooks->ThreadStarted();
}

void WorldGenerator::ThreadStopping()
{
    if (m_hooks) m_hooks->ThreadStopping();
}

void WorldGenerator::Generate(WorldNS::ChunkBuffer& chunk)
{
    // Declared first so that the chunk is detached on each way out, including the two throws
    // below.
    AttachScope attached(*m_buffer, chunk);
    // Hooks run for every chunk, bedrock ones included, because the depth is tested only
    // afterwards. Both stop checks follow at once, so a half-made chunk never reaches the
    // finishing step.
    m_buffer->PrepareChunk(m_hooks.get());
    // A script the program's quitting stopped left the chunk half made: the job fails, so that
    // the chunk comes up empty and is not saved, and is generated whole next time.
    if (m_hooks && m_hooks->StoppedInChunk())
        throw std::runtime_error("its world-generation script was stopped: the program is quitting");
    // So does one that a script running past its budget left half made; that hook is off now, and
    // the chunks after it are made without it.
    if (m_hooks && m_hooks->RanAwayInChunk())
        throw std::runtime_error("its world-generation script ran past its time budget and was stopped");
    // Exactly one of the two finishes the chunk: one filled with bedrock skips the closing passes.
    if (m_buffer->DepthFlag(5)) m_buffer->FillBedrock(m_content.bedrockId);
    else m_buffer->FinishChunk();
}

} // namespace GeneratorNS
