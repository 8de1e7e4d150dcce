#include "worldgen/worldgenerator.h"

#include <stdexcept>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "world/chunkbuffer.h"

namespace GeneratorNS {

namespace {

// Detaches the chunk however the job ends.
class AttachScope {
public:
    AttachScope(WorldGenChunkBuffer& buffer, WorldNS::Chunk& chunk) : m_buffer(buffer) { m_buffer.Attach(&chunk); }
    ~AttachScope() { m_buffer.Detach(); }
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
    c.bedrockId = g_wellKnownBlocks.bedrock > 0 ? static_cast<uint32_t>(g_wellKnownBlocks.bedrock) : 0;
    return c;
}

WorldGenerator::WorldGenerator(int32_t seed, std::shared_ptr<GenerationHooks> hooks, const Content& content)
    : m_seed(seed), m_hooks(std::move(hooks)), m_content(content)
{
    if (m_content.blocks == nullptr) throw std::invalid_argument("World generation needs the block records");
    m_noise.SetSeed(seed);
    m_buffer.reset(new WorldGenChunkBuffer(*m_content.blocks, m_content.biomes, m_noise));
    m_buffer->SetLiquidCount(m_content.liquidCount);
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
    AttachScope attached(*m_buffer, chunk);
    m_buffer->PrepareChunk(m_hooks.get());
    if (m_buffer->DepthFlag(5)) m_buffer->FillBedrock(m_content.bedrockId);
    else m_buffer->FinishChunk();
}

} // namespace GeneratorNS
