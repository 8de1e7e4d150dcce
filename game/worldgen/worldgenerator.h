#pragma once
// WorldGenerator: the chunk thread's generator of a hosted world. Each generate job runs, on the
// job's chunk, the buffer's preparation (every mod's world-generation hooks init, startGenChunk
// and exit, in load order), then fills chunks of row 3 and deeper with bedrock and runs the
// closing passes on the others.
//
// A generated chunk depends only on the world's seed, the loaded mods and its coordinates: the
// generator keeps a Noise of its own (the process's global noise is the main thread's), and every
// chunk starts from the same noise settings and program variables, so chunks come out the same in
// any order, on any thread, in any process.
#include <cstdint>
#include <memory>

#include "world/chunkjobs.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

namespace BiomeNS {
class Registry;
}

namespace GeneratorNS {

class WorldGenerator : public WorldNS::ChunkGenerator {
public:
    // Chunk rows from this one down are bedrock.
    static constexpr int32_t FIRST_BEDROCK_ROW = 3;

    struct Content {
        const BlockDataTable* blocks = nullptr;
        // What settling reads of the biomes (null: no biome settles).
        const SettleTables* biomes = nullptr;
        // Keeps the tables LoadedContent made alive with every copy of the content.
        std::shared_ptr<const SettleTables> ownedBiomes;
        // The highest liquid id scripts may name.
        int32_t liquidCount = 0;
        // The building records requests name (null: none).
        const BuildingNS::Registry* buildings = nullptr;
        uint32_t bedrockId = 0;
        // The tree types (null: no block grows a tree).
        const TreeRegistry* trees = nullptr;
        // Whether a block is a ground block of a tree type (trees' place check); empty: none is.
        WorldGenChunkBuffer::TreeBaseCheck treeBase;
    };
    // The loaded game's content (block and biome registries, liquid count, the bedrock block).
    static Content LoadedContent();
    // What settling reads of a biome registry's records, with the blocks' grass covers.
    static SettleTables SettleTablesOf(const BiomeNS::Registry& registry, const BlockDataTable& blocks);

    // hooks: the mods' world-generation hooks (null: none run). The content must outlive the
    // generator.
    WorldGenerator(int32_t seed, std::shared_ptr<GenerationHooks> hooks, const Content& content);
    ~WorldGenerator() override;

    void ThreadStarted() override;
    void ThreadStopping() override;
    // Fills the zeroed buffer with the chunk of its coordinates.
    void Generate(WorldNS::ChunkBuffer& buffer) override;

    int32_t Seed() const { return m_seed; }
    Noise& GetNoise() { return m_noise; }
    WorldGenChunkBuffer& Buffer() { return *m_buffer; }

private:
    int32_t m_seed;
    std::shared_ptr<GenerationHooks> m_hooks;
    Content m_content;
    Noise m_noise;
    std::unique_ptr<WorldGenChunkBuffer> m_buffer;
};

} // namespace GeneratorNS
