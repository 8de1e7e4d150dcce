// The generator keeps no surface table: a chunk's closing passes plant no sugar cane and no kelp
// along its surface, however well a surface suits them. Those plants come from the biomes'
// placeables and from random events (grass sprouts cane from its grow group, cane and kelp grow
// from there).
#include <gtest/gtest.h>

#include <memory>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "world/chunkbuffer.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

namespace {

enum SurfaceBlock : uint32_t { SURFACE_SAND = 1, SURFACE_CANE = 2, SURFACE_KELP = 3, SURFACE_BLOCK_COUNT = 3 };
constexpr int32_t SURFACE_WATER = 1;

TEST(SurfacePlants, AChunkOfWaterOverSandEveryPassCouldUseGetsNoCaneOrKelpFromItsClosingPasses)
{
    BlockDataTable blocks;
    blocks.blocks.resize(SURFACE_BLOCK_COUNT + 1);
    blocks.At(SURFACE_SAND).collision = BlockNS::SOLID;
    for (uint32_t id : {SURFACE_CANE, SURFACE_KELP}) {
        blocks.At(id).type = BlockNS::FURNITURE;
        blocks.At(id).attach = BlockNS::ATTACH_BOTTOM;
    }
    g_wellKnownBlocks.sugarCane = SURFACE_CANE;
    g_wellKnownBlocks.kelp = SURFACE_KELP;
    GeneratorNS::SettleTables biomes;
    Noise noise;
    noise.SetSeed(777);
    GeneratorNS::WorldGenChunkBuffer buffer(blocks, &biomes, noise);
    buffer.SetLiquidCount(1);
    // Chunk (0, 0): the surface chunk whose closing passes would plant along the surface.
    WorldNS::ChunkBuffer chunk(WorldNS::ChunkBuffer::LOAD, 0, 0);
    buffer.Attach(&chunk);
    buffer.PrepareChunk(nullptr);
    ASSERT_TRUE(buffer.DepthFlag(0));
    // Sand at row 450 under 40 rows of deep water, and sand at row 300 under one unit of water
    // with air above: kelp's and cane's ground in every column.
    for (int32_t x = 0; x < 1024; ++x) {
        buffer.SetTileAt(x, 450, SURFACE_SAND, 0, true);
        for (int32_t y = 410; y < 450; ++y) buffer.SetLiquid(x, y, SURFACE_WATER, 63);
        buffer.SetTileAt(x, 300, SURFACE_SAND, 0, true);
        buffer.SetLiquid(x, 299, SURFACE_WATER, 40);
    }
    buffer.FinishChunk();
    buffer.Detach();
    int plants = 0;
    for (int32_t x = 0; x < 1024; ++x)
        for (int32_t y = 0; y < 1024; ++y) {
            const uint32_t id = chunk.At(x, y).FrontID();
            plants += id == SURFACE_CANE || id == SURFACE_KELP;
        }
    EXPECT_EQ(plants, 0);
    g_wellKnownBlocks = WellKnownBlockIds();
}

} // namespace
