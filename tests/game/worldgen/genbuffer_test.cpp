// The generation buffer: unit writers, placed blocks, masks and samples, area operations, biomes
// from a section matrix, sub-blocks, settling, random areas, boundary arrays and the per-chunk
// preparation, on a chunk of hand-made blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "utils/kvexception.h"
#include "world/chunkbuffer.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

using GeneratorNS::BufferElement;
using GeneratorNS::BufferElementMask;
using GeneratorNS::GenArea;
using GeneratorNS::SettleTables;
using GeneratorNS::WorldGenChunkBuffer;
using WorldNS::Unit;

namespace {

// BLOCK_COUNT is both the highest id and the number of real blocks, so it shares the value 7 with
// SOLID. Id 0 means no block but still takes a table entry, which is why tables are sized
// BLOCK_COUNT + 1. A block added here must keep the ids dense and raise BLOCK_COUNT, or it falls
// outside the table.
enum Block : uint32_t { STONE = 1, DIRT = 2, GRASSY = 3, CHAIR = 4, TRUNK = 5, CHEST = 6, SOLID = 7, BLOCK_COUNT = 7 };
constexpr int32_t LOG_SUB_GROUP = 9;
// Liquid ids start at 1, and SetLiquidCount(2) makes 1 and 2 the valid ones; the refusal tests
// rely on 3 being the first unknown id.
constexpr int32_t WATER = 1, LAVA = 2;

// Each test gets a freshly prepared buffer on chunk (2, 1). E() reaches the buffer's element for a
// unit (what is planned and what has been written), C() the chunk's own cell, and most tests
// compare the two after a call.
class GenBufferTest : public ::testing::Test {
protected:
    // Fills the tables and seeds the noise before the buffer is built. The buffer works from the
    // fixture's own tables, so a test may still change an entry later, as the placing test does
    // with CHEST.
    void SetUp() override
    {
        blocks.blocks.resize(BLOCK_COUNT + 1);
        blocks.At(GRASSY).hasGrassCover = true;
        BlockData& chair = blocks.At(CHAIR);
        chair.type = BlockNS::FURNITURE;
        chair.width = 3;
        chair.height = 2;
        BlockData& trunk = blocks.At(TRUNK);
        trunk.type = BlockNS::FURNITURE;
        trunk.width = 1;
        trunk.height = 2;
        trunk.subGroup = LOG_SUB_GROUP;
        blocks.At(CHEST).hasEntity = true;
        blocks.At(SOLID).collision = BlockNS::SOLID;
        // This is a process-wide global, so TearDown has to put it back to 0; otherwise the log
        // group would leak into tests that run afterwards.
        g_wellKnownBlocks.subGroupLog = LOG_SUB_GROUP;

        // Biome 1: stone with a dirt sub-block, grass 7 on a main block that takes it, a dirt wall
        // for units on the main block. Biome 2: grassy main block without sub-blocks.
        biomes.biomes.resize(3);
        biomes.biomes[1].mainBlock = GRASSY;
        // An element's subBlockIndex counts from 1 into this list: 1 gives DIRT, 2 gives SOLID,
        // and 0 means the main block.
        biomes.biomes[1].subBlocks = {DIRT, SOLID};
        biomes.biomes[1].grass = 7;
        biomes.biomes[1].mainHasGrassCover = true;
        biomes.biomes[1].wallBlock = DIRT;
        biomes.biomes[1].wallIsSet = true;
        biomes.biomes[2].mainBlock = STONE;
        biomes.biomes[2].grass = 7;
        // Types: 1 walls from the biome's wall entry, 2 walls from its blocks, 3 no walls.
        biomes.types.resize(4);
        // Type 3 keeps its defaults and so generates no walls. With four entries the valid type
        // ids are 0 to 3, which makes 4 the first one settling refuses.
        biomes.types[1].hasWallGen = true;
        biomes.types[2].hasWallGen = biomes.types[2].isWallFullGen = true;

        // The seed has to be set before MakeBuffer, because preparing a chunk derives the cave
        // walk's parameters from the noise. Tests that recompute noise values seed their own Noise
        // with the same 12345.
        noise.SetSeed(12345);
        // Chunk (2, 1) puts the origin at unit (2048, 1024). The two coordinates differ and are
        // not zero, so mixing up the axes or forgetting the origin shows in the noise and code
        // tests.
        MakeBuffer(2, 1);
    }
    void TearDown() override { g_wellKnownBlocks.subGroupLog = 0; }

    void MakeBuffer(int32_t cx, int32_t cy)
    {
        buffer.reset(new WorldGenChunkBuffer(blocks, &biomes, noise));
        buffer->SetLiquidCount(2);
        Attach(cx, cy);
    }
    // Moves the same buffer on to a new chunk, which is how tests tell state that is reset per
    // chunk from state that is kept. The previous chunk is destroyed by the reset, so references
    // obtained from C() before this call must not be used after it.
    void Attach(int32_t cx, int32_t cy)
    {
        chunk.reset(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, cx, cy));
        buffer->Attach(chunk.get());
        buffer->PrepareChunk(nullptr);
    }
    BufferElement& E(int x, int y) { return buffer->Element(x, y); }
    Unit& C(int x, int y) { return chunk->At(x, y); }

    // Members are destroyed in reverse order, so the buffer goes first, then the chunk it is
    // attached to, and last the noise and tables it was built on. Keep the buffer declared last.
    BlockDataTable blocks;
    SettleTables biomes;
    Noise noise;
    std::unique_ptr<WorldNS::ChunkBuffer> chunk;
    std::unique_ptr<WorldGenChunkBuffer> buffer;
};

TEST_F(GenBufferTest, AreasClipToTheChunk)
{
    // The input area, whether anything of it is kept, and the expected result; the last four
    // values are ignored when kept is false.
    struct Case {
        int32_t x, y, w, h;
        bool kept;
        int32_t cx, cy, cw, ch;
    };
    // A start before 0 is moved to 0 and the size shrinks by the same amount: -10 with width 20
    // leaves 0 with width 10. A start inside the chunk keeps an empty or negative size unchanged.
    // The huge values guard the arithmetic: -2147483000 + 2147483647 leaves 647, while 2000000000
    // + 2000000000 does not fit in 32 bits and must not wrap back into the chunk.
    const Case cases[] = {
        {0, 0, 1024, 1024, true, 0, 0, 1024, 1024},  {5, 6, 0, -3, true, 5, 6, 0, -3},
        {-10, -10, 20, 20, true, 0, 0, 10, 10},       {1000, 1020, 50, 50, true, 1000, 1020, 24, 4},
        {1024, 0, 5, 5, false, 0, 0, 0, 0},            {0, 1030, 5, 5, false, 0, 0, 0, 0},
        {-5, 0, 5, 5, false, 0, 0, 0, 0},              {-2147483000, -5, 2147483647, 100, true, 0, 0, 647, 95},
        {2000000000, 0, 2000000000, 1, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // ClipArea changes its arguments in place, so it works on copies and the case's own values
        // stay available for the failure message.
        int32_t x = c.x, y = c.y, w = c.w, h = c.h;
        const bool kept = WorldGenChunkBuffer::ClipArea(x, y, w, h);
        EXPECT_EQ(kept, c.kept) << c.x << "," << c.y << "," << c.w << "," << c.h;
        if (kept) {
            EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(c.cx, c.cy, c.cw, c.ch)) << c.x << "," << c.y;
        }
    }
}

TEST_F(GenBufferTest, UnitWritersKeepCellsAndMarksTogether)
{
    // A tile: front, tag and flag; the liquid goes, the wall and wires stay.
    C(3, 4).SetWallIDBits(DIRT);
    // The wire and liquid bits are written straight to the cell, so the element has no liquid
    // marks; SetTileAt must still remove the liquid from the cell.
    C(3, 4).SetWire(2);
    C(3, 4).SetLiquidBits(WATER, 40);
    buffer->SetTileAt(3, 4, STONE, 77, true);
    EXPECT_EQ(C(3, 4).FrontID(), STONE);
    EXPECT_EQ(C(3, 4).frontTag, 77u);
    EXPECT_TRUE(C(3, 4).FrontSlope());
    EXPECT_EQ(C(3, 4).WallID(), DIRT);
    EXPECT_TRUE(C(3, 4).HasWire(2));
    EXPECT_FALSE(C(3, 4).HasLiquid());
    EXPECT_TRUE(E(3, 4).isPresetFront && E(3, 4).isSetFront);
    buffer->ClearFrontAt(3, 4);
    EXPECT_FALSE(C(3, 4).HasFront());
    EXPECT_FALSE(E(3, 4).isPresetFront || E(3, 4).isSetFront);

    // A planned front alone: clearing drops the plan and leaves the cell.
    E(5, 5).isPresetFront = true;
    C(5, 5).SetFrontIDBits(DIRT);
    buffer->ClearFrontAt(5, 5);
    EXPECT_FALSE(E(5, 5).isPresetFront);
    EXPECT_EQ(C(5, 5).FrontID(), DIRT);

    // Walls: set, then cleared with their marks; a wall only planned leaves the cell.
    buffer->SetWall(6, 6, DIRT, true);
    EXPECT_EQ(C(6, 6).WallID(), DIRT);
    EXPECT_TRUE(C(6, 6).WallSlope());
    EXPECT_FALSE(C(6, 6).PlacedWall());
    // The last argument marks the wall as placed, which SetWall does not do, as the check on (6,
    // 6) shows.
    buffer->PutWall(6, 7, STONE, false, true);
    EXPECT_TRUE(C(6, 7).PlacedWall());
    buffer->ClearWallAt(6, 6);
    EXPECT_EQ(C(6, 6).WallID(), 0u);
    EXPECT_FALSE(E(6, 6).isPresetBack || E(6, 6).isSetBack);

    // Liquids: SetLiquid takes the front away first; the amount keeps its low 6 bits.
    buffer->SetTileAt(8, 8, STONE, 0, false);
    // 64 + 10 is 74, and 74 & 63 leaves 10.
    buffer->SetLiquid(8, 8, LAVA, 64 + 10);
    EXPECT_FALSE(C(8, 8).HasFront());
    EXPECT_EQ(C(8, 8).LiquidID(), static_cast<uint32_t>(LAVA));
    EXPECT_EQ(C(8, 8).LiquidAmount(), 10u);
    EXPECT_TRUE(E(8, 8).isPresetLiquid && E(8, 8).isSetLiquid);
    EXPECT_EQ(E(8, 8).liquidId, LAVA);

    // A tile on a planned liquid keeps the plan: settling puts the liquid back beside it.
    E(9, 9).isPresetLiquid = true;
    E(9, 9).liquidId = WATER;
    // Settling skips units whose biome id is 0, so the planned liquid would not be written without
    // this.
    E(9, 9).biomeId = 2;
    buffer->SetTileAt(9, 9, DIRT, 0, false);
    EXPECT_TRUE(E(9, 9).isPresetLiquid);
    buffer->SettleAllElementByBiomes();
    EXPECT_EQ(C(9, 9).FrontID(), DIRT);
    EXPECT_EQ(C(9, 9).LiquidID(), static_cast<uint32_t>(WATER));
    EXPECT_EQ(C(9, 9).LiquidAmount(), 63u);

    // Clearing a liquid that is only planned leaves the cell as it is.
    E(10, 10).isPresetLiquid = true;
    E(10, 10).liquidId = WATER;
    // The cell gets another liquid than the planned one, so the checks can tell a dropped plan
    // from a cleared cell.
    C(10, 10).SetLiquidBits(LAVA, 5);
    buffer->ClearLiquidAt(10, 10);
    EXPECT_FALSE(E(10, 10).isPresetLiquid);
    EXPECT_EQ(E(10, 10).liquidId, 0);
    EXPECT_EQ(C(10, 10).LiquidID(), static_cast<uint32_t>(LAVA));
    // A written liquid whose cell carries the no-liquid mark: the marks go, the cell's bits stay.
    buffer->PutLiquid(11, 11, WATER, 30);
    C(11, 11).SetFlag2(Unit::NO_LIQUID, true);
    buffer->ClearLiquidAt(11, 11);
    EXPECT_FALSE(E(11, 11).isSetLiquid);
    EXPECT_EQ(C(11, 11).RawLiquidID(), static_cast<uint32_t>(WATER));
    EXPECT_EQ(C(11, 11).RawLiquidAmount(), 30u);
}

TEST_F(GenBufferTest, ALiquidBodyIsRemovedSidewaysAndUpwardOnly)
{
    // A body 5 wide and 4 high, rows 30 to 33. Y grows downward, so row 34 lies under it.
    for (int x = 20; x < 25; ++x)
        for (int y = 30; y < 34; ++y) buffer->PutLiquid(x, y, WATER, 63);
    buffer->PutLiquid(22, 34, WATER, 63); // below the body: not followed
    // Starts in the middle of the bottom row, so the removal has to spread to both sides and up
    // through all four rows to empty the body.
    buffer->RemoveLiquidBody(22, 33);
    for (int x = 20; x < 25; ++x)
        for (int y = 30; y < 34; ++y) EXPECT_FALSE(C(x, y).HasLiquid()) << x << "," << y;
    EXPECT_TRUE(C(22, 34).HasLiquid());
    EXPECT_TRUE(E(22, 34).isSetLiquid);
}

TEST_F(GenBufferTest, PlacedBlocksCoverTheirAreaAndClearWhole)
{
    // The position names the middle column and the bottom row: a 3 by 2 chair at (10, 20) covers x
    // 9 to 11 and y 19 to 20. Only that unit keeps the caller's tag; the others are sub-units with
    // a tag of their own.
    ASSERT_TRUE(buffer->PlaceBlock(10, 20, CHAIR, 5, 3, 2));
    for (int x = 9; x <= 11; ++x)
        for (int y = 19; y <= 20; ++y) {
            EXPECT_EQ(C(x, y).FrontID(), CHAIR) << x << "," << y;
            EXPECT_EQ(E(x, y).frontType, 1);
            EXPECT_TRUE(E(x, y).isSetFront);
        }
    EXPECT_EQ(C(10, 20).frontTag, 5u);
    EXPECT_FALSE(C(10, 20).IsSubUnit());
    EXPECT_EQ(C(9, 19).frontTag, (257u << 16) | 257u);
    EXPECT_TRUE(C(9, 19).IsSubUnit());
    EXPECT_FALSE(C(12, 20).HasFront());
    // Nothing is written where a front stands, where one is planned, or at the edges.
    EXPECT_FALSE(buffer->PlaceBlock(11, 21, CHAIR, 0, 3, 2));
    E(50, 50).isPresetFront = true;
    EXPECT_FALSE(buffer->PlaceBlock(50, 51, CHAIR, 0, 3, 2));
    // The planned front at (50, 50) lies in the upper row of the refused chair. The lower left
    // corner must still be empty, since the whole area is checked before the first unit is
    // written.
    EXPECT_FALSE(C(49, 51).HasFront());
    // Column 1023 and row 0 are off limits. A chair at x 1022 reaches 1023 and is refused, while a
    // single unit at 1022 fits; a chair at y 1 reaches row 0 and is refused, while at y 2 it
    // covers rows 1 and 2.
    EXPECT_FALSE(buffer->PlaceBlock(1022, 100, CHAIR, 0, 3, 2));
    EXPECT_FALSE(buffer->PlaceBlock(1023, 100, STONE, 0, 1, 1));
    EXPECT_TRUE(buffer->PlaceBlock(1022, 100, STONE, 0, 1, 1));
    EXPECT_FALSE(buffer->PlaceBlock(200, 1, CHAIR, 0, 3, 2));
    EXPECT_TRUE(buffer->PlaceBlock(200, 2, CHAIR, 0, 3, 2));
    // Clearing any unit of a placed block clears all of it, cells and marks.
    buffer->ClearFrontAt(11, 19);
    for (int x = 9; x <= 11; ++x)
        for (int y = 19; y <= 20; ++y) {
            EXPECT_FALSE(C(x, y).HasFront()) << x << "," << y;
            EXPECT_FALSE(E(x, y).isSetFront || E(x, y).isPresetFront);
        }
    // A block with a scripted block entity and no building's data for it still gets its entity,
    // with empty data, and the generation goes on (the block is logged once).
    blocks.At(CHEST).blockEntityId = 3;
    ASSERT_TRUE(buffer->PlaceBlock(400, 400, CHEST, 0x7000u, 1, 1));
    {
        // Sections are 32 by 32 units, 32 to a side, so 400 >> 5 gives 12 and the index is 12 * 32
        // + 12 = 396. Equal coordinates keep the check independent of which axis comes first in
        // the index.
        const std::vector<WorldNS::BlockSaverEntity>& scripted =
            chunk->GetSection((400 >> 5) * 32 + (400 >> 5)).savedEntities;
        ASSERT_EQ(scripted.size(), 1u);
        EXPECT_EQ(scripted[0].kind, BlockNS::KIND_MOD);
        EXPECT_EQ(scripted[0].id, 3);
        EXPECT_EQ(scripted[0].xInChunk, 400);
        EXPECT_TRUE(scripted[0].TagData().IsObject());
        EXPECT_EQ(scripted[0].TagData().Size(), 0);
        // The entity's number within its section, counted from 1, goes into the low bits of the
        // tag: 0x7000 with number 1 becomes 0x7001.
        EXPECT_EQ(C(400, 400).frontTag, 0x7001u);
    }
    // The scripted entity has to be switched off again so that the next placements create an
    // entity from the block's entityKind instead.
    blocks.At(CHEST).blockEntityId = 0;

    // A machine block needs no building: it starts with an empty entity of its kind, named by
    // its unit's tag; the tag's other bits stay.
    blocks.At(CHEST).entityKind = BlockNS::KIND_STORAGE;
    ASSERT_TRUE(buffer->PlaceBlock(300, 300, CHEST, 0x5000u, 1, 1));
    // 300 >> 5 and 301 >> 5 are both 9, so the two chests share a section and their entities are
    // numbered 1 and 2.
    ASSERT_TRUE(buffer->PlaceBlock(301, 300, CHEST, 0, 1, 1));
    const std::vector<WorldNS::BlockSaverEntity>& records = chunk->GetSection((300 >> 5) * 32 + (300 >> 5)).savedEntities;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, BlockNS::KIND_STORAGE);
    EXPECT_TRUE(records[0].TagData().IsNull());
    EXPECT_EQ(records[1].xInChunk, 301);
    EXPECT_EQ(C(300, 300).frontTag, 0x5001u);
    // Only the low 10 bits hold the entity number, so the rest is masked away before comparing.
    EXPECT_EQ(C(301, 300).frontTag & 1023u, 2u);
}

TEST_F(GenBufferTest, ClearingATrunkSegmentClearsItsWholeRun)
{
    // Each trunk is 1 by 2, so anchors 100, 98 and 96 fill rows 95 to 100 without a gap. The one
    // at 104 fills rows 103 and 104, leaving 101 and 102 empty, which ends the run.
    for (int y : {100, 98, 96}) ASSERT_TRUE(buffer->PlaceBlock(50, y, TRUNK, 0, 1, 2));
    ASSERT_TRUE(buffer->PlaceBlock(50, 104, TRUNK, 0, 1, 2)); // after a gap: another run
    // Row 97 belongs to the middle segment, so the clearing must follow the trunk both up and
    // down. The segments are recognised by the log sub-group set in SetUp, since each was placed
    // as a block of its own.
    buffer->ClearFrontAt(50, 97);
    for (int y = 95; y <= 100; ++y) {
        EXPECT_FALSE(C(50, y).HasFront()) << y;
        EXPECT_FALSE(E(50, y).isSetFront) << y;
    }
    EXPECT_EQ(C(50, 104).FrontID(), TRUNK);
    EXPECT_TRUE(E(50, 103).isSetFront);
}

TEST_F(GenBufferTest, SampleAndMaskNumbersAddressSlotsOrTheSpare)
{
    // Slots 1 to 100 are separate, and numbers outside that range share slot 0. A bad number from
    // a caller therefore reaches a valid object, never memory past the array.
    EXPECT_EQ(&buffer->GetMask(0), &buffer->GetMask(-3));
    EXPECT_EQ(&buffer->GetMask(0), &buffer->GetMask(101));
    EXPECT_NE(&buffer->GetMask(1), &buffer->GetMask(100));
    EXPECT_NE(&buffer->GetMask(100), &buffer->GetMask(0));
    EXPECT_EQ(&buffer->GetSample(0), &buffer->GetSample(101));
    EXPECT_NE(&buffer->GetSample(100), &buffer->GetSample(99));
    buffer->GetSample(100).biomeId = 4;
    buffer->GetMask(100).biomeID = true;
    buffer->ClearSample(100);
    buffer->ClearMask(100);
    EXPECT_EQ(buffer->GetSample(100).biomeId, 0);
    EXPECT_FALSE(buffer->GetMask(100).biomeID);
    // Every slot is cleared when the next chunk starts.
    buffer->GetSample(7).biomeType = 3;
    // The spare slot can be written through any bad number, so it has to be reset with the others
    // or its content would carry over into the next chunk.
    buffer->GetMask(0).isFrontPreset = true;
    Attach(0, 0);
    EXPECT_EQ(buffer->GetSample(7).biomeType, 0);
    EXPECT_FALSE(buffer->GetMask(0).isFrontPreset);
}

TEST_F(GenBufferTest, MatchingCountsTheMaskedFields)
{
    BufferElement e;
    e.biomeType = 1;
    e.isSetFront = true;
    BufferElement s;
    s.biomeType = 1;
    BufferElementMask m;
    m.biomeType = m.isFrontSettled = true;
    // The biome type agrees but isSetFront does not, so one of two masked fields matches: not
    // enough when all are asked for, enough with the last argument true.
    EXPECT_FALSE(WorldGenChunkBuffer::Matches(e, s, m, false));
    EXPECT_TRUE(WorldGenChunkBuffer::Matches(e, s, m, true));
    s.isSetFront = true;
    EXPECT_TRUE(WorldGenChunkBuffer::Matches(e, s, m, false));
    // An empty mask matches nothing in either mode. Without that rule, asking for all of no fields
    // would be true for every unit, and a forgotten mask would overwrite the whole area.
    EXPECT_FALSE(WorldGenChunkBuffer::Matches(e, s, BufferElementMask(), true));
    EXPECT_FALSE(WorldGenChunkBuffer::Matches(e, s, BufferElementMask(), false));
    // Copying sets exactly the masked fields.
    BufferElement target;
    // The mask does not name the biome id, so 9 must survive although the sample holds 3.
    target.biomeId = 9;
    s.biomeId = 3;
    WorldGenChunkBuffer::CopyByMask(target, s, m);
    EXPECT_EQ(target.biomeType, 1);
    EXPECT_TRUE(target.isSetFront);
    EXPECT_EQ(target.biomeId, 9);
}

TEST_F(GenBufferTest, ConditionsPickTheUnitsThatAreWritten)
{
    // The second call overwrites rows 5 to 9, leaving type 1 in rows 0 to 4 and type 2 below.
    // Every later condition on type 2 should therefore touch only the lower half.
    buffer->SetBiomeArea(0, 0, 10, 10, 1, 1, true, false);
    buffer->SetBiomeArea(0, 5, 10, 5, 2, 2, false, false);
    BufferElement& s = buffer->GetSample(1);
    s.biomeType = 2;
    BufferElementMask& m = buffer->GetMask(1);
    m.biomeType = true;
    // The arguments 1, 1 are the sample and mask numbers and the last one asks for any instead of
    // all fields. Units beyond the 10 by 10 square are in the area too but have type 0, so they do
    // not match.
    buffer->SetTileAreaByCondition(-5, -5, 20, 20, STONE, 3, true, 1, 1, false);
    EXPECT_FALSE(C(2, 2).HasFront());
    EXPECT_EQ(C(2, 7).FrontID(), STONE);
    EXPECT_EQ(C(2, 7).frontTag, 3u);
    buffer->SetWallAreaByCondition(0, 0, 10, 10, DIRT, false, 1, 1, true);
    EXPECT_EQ(C(9, 9).WallID(), DIRT);
    EXPECT_EQ(C(9, 4).WallID(), 0u);
    buffer->SetLiquidAreaByCondition(0, 0, 10, 10, WATER, 63, 1, 1, false);
    EXPECT_FALSE(C(3, 6).HasFront()); // the liquid took the front
    EXPECT_EQ(C(3, 6).LiquidID(), static_cast<uint32_t>(WATER));
    // A mask without a field makes every ByCondition operation a no-op, whatever any says.
    buffer->SetTileAreaByCondition(0, 0, 10, 10, SOLID, 0, true, 1, 2, true);
    buffer->SetWallAreaByCondition(0, 0, 10, 10, SOLID, false, 1, 2, false);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) EXPECT_NE(C(x, y).FrontID(), SOLID);
    EXPECT_FALSE(buffer->HasAreaSameSampleByMask(0, 0, 10, 10, 1, 2, true));
    // Samples through masks, with and without a condition.
    EXPECT_TRUE(buffer->HasAreaSameSampleByMask(-100, -100, 1000, 1000, 1, 1, false));
    EXPECT_FALSE(buffer->HasAreaSameSampleByMask(0, 0, 10, 5, 1, 1, false));
    BufferElement& apply = buffer->GetSample(3);
    apply.isGrassCoverPreset = true;
    // Set in the sample but not in mask 3, so it must not reach any element.
    apply.biomeId = 44;
    BufferElementMask& applyMask = buffer->GetMask(3);
    applyMask.isGrassCoverPreset = true;
    // The first pair of numbers names what is written, the second pair the condition, so only
    // units of type 2 get the grass mark.
    buffer->ApplySampleByMaskByCondition(0, 0, 10, 10, 3, 3, 1, 1, false);
    EXPECT_TRUE(E(4, 8).isGrassCoverPreset);
    EXPECT_FALSE(E(4, 1).isGrassCoverPreset);
    EXPECT_NE(E(4, 8).biomeId, 44);
    buffer->ApplySampleByMask(1020, 1020, 100, 100, 3, 3);
    EXPECT_TRUE(E(1023, 1023).isGrassCoverPreset);
    EXPECT_FALSE(E(1019, 1023).isGrassCoverPreset);
}

TEST_F(GenBufferTest, AreaWritersClipAndBiomeAreasSkipOutside)
{
    // Clipped to x and y 0 to 9. The clearing below is clipped to 0 to 4, so (5, 9) keeps its
    // tile.
    buffer->SetTileArea(-10, -10, 20, 20, STONE, 0, true);
    EXPECT_EQ(C(9, 9).FrontID(), STONE);
    EXPECT_FALSE(C(10, 9).HasFront());
    buffer->ClearFrontArea(-10, -10, 15, 15);
    EXPECT_FALSE(C(4, 4).HasFront());
    EXPECT_EQ(C(5, 9).FrontID(), STONE);
    buffer->ClearFrontArea(1030, 0, 5, 5);
    // Clipped to columns 1020 to 1023 and rows 0 and 1: the two rows above the chunk are taken off
    // the height, not shifted down into it.
    buffer->SetBiomeArea(1020, -2, 10, 4, 3, 2, true, true);
    EXPECT_EQ(E(1023, 1).biomeId, 2);
    EXPECT_TRUE(E(1023, 1).isPresetBack);
    EXPECT_EQ(E(1019, 1).biomeId, 0);
    // Changes the biome id from 2 to 1 only where the type is already 3; the type is the condition
    // here and is not written.
    buffer->SetBiomeIDAreaByBiomeType(1000, 0, 24, 2, 3, 1);
    EXPECT_EQ(E(1023, 0).biomeId, 1);
    EXPECT_EQ(E(1023, 2).biomeId, 0);
    buffer->SetWallArea(0, 1020, 2, 10, DIRT, true);
    EXPECT_EQ(C(1, 1023).WallID(), DIRT);
    buffer->ClearFrontAndWallArea(0, 1022, 2, 2);
    EXPECT_EQ(C(1, 1023).WallID(), 0u);
    EXPECT_EQ(C(1, 1021).WallID(), DIRT);
    buffer->SetLiquidArea(500, 500, 2, 2, LAVA, 63);
    // One column wide, so x 501 keeps its lava.
    buffer->ClearLiquidArea(500, 500, 1, 2);
    EXPECT_FALSE(C(500, 501).HasLiquid());
    EXPECT_TRUE(C(501, 501).HasLiquid());
}

TEST_F(GenBufferTest, FloorsAndSolidsAreFoundInsideTheArea)
{
    // A pile in rows 10 to 12 has one floor, its top unit: a floor is a front with no front
    // directly above it. The fronts at 11 and 12 are covered.
    for (int y = 10; y < 13; ++y) buffer->SetTileAt(4, y, STONE, 0, false);
    buffer->SetTileAt(5, 0, STONE, 0, false);
    buffer->SetTileAt(6, 1, SOLID, 0, false);
    const auto& floors = buffer->GetAllFloors(0, 0, 10, 20);
    ASSERT_EQ(floors.size(), 2u);
    EXPECT_EQ(floors[0], WorldNS::MapPos(4, 10));
    EXPECT_EQ(floors[1], WorldNS::MapPos(6, 1));
    // The first unit of each scanned column is never a floor; areas outside are clipped.
    EXPECT_TRUE(buffer->GetAllFloors(4, 10, 1, 5).empty());
    EXPECT_EQ(buffer->GetAllFloors(-100, -100, 2000, 2000).size(), 2u);
    EXPECT_TRUE(buffer->GetAllFloors(2000, 0, 5, 5).empty());
    EXPECT_TRUE(buffer->IsAreaHasSolid(0, 0, 10, 10));
    // Stone fronts lie in this area, but solidity comes from the block's collision, which only
    // SOLID has, and that one stands in row 1.
    EXPECT_FALSE(buffer->IsAreaHasSolid(0, 2, 10, 20));
    EXPECT_FALSE(buffer->IsAreaHasSolid(-50, -50, 10, 10));
}

TEST_F(GenBufferTest, AMatrixGivesSectionsTheirBiomesWithWavyBorders)
{
    buffer->SetBiomeArea(0, 0, 1024, 1024, 1, 0, true, false);
    E(40, 40).biomeType = 2; // not eligible: another type
    E(41, 41).isPresetFront = false; // not eligible: no planned front
    // 34 by 34 values are the chunk's 32 by 32 sections with a border of one on each side, so
    // sections at the edge have neighbours too. Section (x, y) is at (x + 1) * 34 + (y + 1), which
    // makes index 1 the left neighbour of section (0, 0).
    std::vector<int32_t> matrix(34 * 34, 1);
    matrix[0 * 34 + 1] = 3; // left of section (0, 0)
    buffer->SetBiomeIDFromMatrixByBiomeType(1, matrix);
    EXPECT_EQ(E(40, 40).biomeId, 0);
    EXPECT_EQ(E(41, 41).biomeId, 0);
    EXPECT_EQ(E(500, 500).biomeId, 1);
    // Row 16 of section (0, 0): |3 sin(22 pi) + 6 sin(pi / 2)| = 6 units from the left take 3.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(E(x, 16).biomeId, 3) << x;
    EXPECT_EQ(E(6, 16).biomeId, 1);
    // Row 0: both sines are 0.
    EXPECT_EQ(E(0, 0).biomeId, 1);
    // Too short a matrix: the sections before the failing one are written.
    std::vector<int32_t> shortMatrix(34 * 5, 8);
    EXPECT_THROW(buffer->SetBiomeIDFromMatrixByBiomeType(1, shortMatrix), std::out_of_range);
    EXPECT_EQ(E(2 * 32 + 5, 1000).biomeId, 8);
    EXPECT_EQ(E(3 * 32 + 5, 5).biomeId, 1);
}

TEST_F(GenBufferTest, SubBlocksFollowTheNoiseOfEachPass)
{
    buffer->SetBiomeArea(0, 0, 64, 64, 1, 1, true, false);
    buffer->PushAllSubBlocks();
    // Recomputed here pass by pass: the last pass that hits a unit decides.
    Noise n;
    n.SetSeed(12345);
    // In the order they run. Pass 6 marks only walls, on plain Perlin noise; passes 5 to 1 also
    // choose the sub-block with the pass's number and add a small hash term to the noise.
    const struct {
        int pass, scale;
        double threshold;
    } passes[] = {{6, 32, 0.6}, {5, 12, 0.1}, {4, 14, 0.15}, {3, 16, 0.24}, {2, 18, 0.32}, {1, 20, 0.45}};
    int withSub = 0, withWall = 0;
    for (int x = 0; x < 64; x += 7) {
        for (int y = 0; y < 64; y += 5) {
            // The noise is taken at world coordinates, so the origin of chunk (2, 1) is added;
            // this keeps patterns continuous across chunk borders.
            const int X = 2 * 1024 + x, Y = 1024 + y;
            int sub = 0;
            bool wall = false;
            for (const auto& p : passes) {
                double v = n.Perlin2D(static_cast<double>(X) / p.scale, static_cast<double>(Y) / p.scale);
                if (p.pass < 6) v = v + n.Get2D(X, Y) / p.scale * 0.5;
                if (p.threshold > v) {
                    // A wall mark stays once any pass hits, while the sub-block is replaced by
                    // each later hit.
                    wall = true;
                    if (p.pass < 6) sub = p.pass;
                }
            }
            EXPECT_EQ(E(x, y).subBlockIndex, sub) << x << "," << y;
            EXPECT_EQ(E(x, y).isPresetWall, wall) << x << "," << y;
            withSub += sub != 0;
            withWall += wall;
        }
    }
    // Guards against a test that passes because nothing happened. The next check also needs at
    // least one sampled unit that only pass 6 hit.
    EXPECT_GT(withSub, 0);
    EXPECT_GT(withWall, withSub);
    // Units without a planned front are left alone.
    EXPECT_EQ(E(100, 100).subBlockIndex, 0);
    EXPECT_FALSE(E(100, 100).isPresetWall);
}

TEST_F(GenBufferTest, SettlingWritesFrontsWallsAndLiquidsFromTheBiomes)
{
    // Plans both a front and a back. Each unit below then differs in its biome, type or marks, so
    // each shows one branch of settling.
    auto plan = [this](int x, int y, int biome, int type) {
        BufferElement& e = E(x, y);
        e.biomeId = biome;
        e.biomeType = type;
        e.isPresetFront = true;
        e.isPresetBack = true;
    };
    plan(0, 0, 1, 1); // main block, wall entry (sub-block 0)
    plan(1, 0, 1, 1);
    E(1, 0).subBlockIndex = 1; // sub-block 1: dirt, no wall entry for sub-blocks
    plan(2, 0, 1, 1);
    E(2, 0).isGrassCoverPreset = true;
    E(2, 0).isPresetWall = true;
    plan(3, 0, 1, 2);
    E(3, 0).subBlockIndex = 2; // full wall generation: the sub-block as wall
    plan(4, 0, 1, 3); // no wall generation
    plan(5, 0, 1, 1);
    E(5, 0).subBlockIndex = 9; // beyond the list: the main block
    plan(6, 0, 2, 1);
    E(6, 0).isGrassCoverPreset = true; // grass set but the main block takes no cover
    plan(7, 0, 0, 1); // no biome: untouched
    E(7, 0).isPresetLiquid = true;
    E(7, 0).liquidId = WATER;
    E(0, 0).isPresetWall = true;
    // Only a liquid is planned here, with no front, which must be enough for settling to write it
    // at the full amount of 63.
    E(8, 0).biomeId = 1;
    E(8, 0).isPresetLiquid = true;
    E(8, 0).liquidId = LAVA;
    buffer->SettleAllElementByBiomes();

    EXPECT_EQ(C(0, 0).FrontID(), GRASSY);
    EXPECT_EQ(C(0, 0).frontTag, 0u);
    EXPECT_TRUE(C(0, 0).FrontSlope());
    EXPECT_EQ(C(0, 0).WallID(), DIRT);
    EXPECT_TRUE(C(0, 0).WallSlope());
    EXPECT_EQ(C(1, 0).FrontID(), DIRT);
    EXPECT_EQ(C(1, 0).WallID(), 0u);
    EXPECT_EQ(C(2, 0).FrontID(), GRASSY);
    // The grass value goes into the front's tag only if the element asks for cover and the biome's
    // main block takes it. Units (0, 0) and (6, 0) each lack one of the two and keep tag 0.
    EXPECT_EQ(C(2, 0).frontTag, 7u);
    EXPECT_EQ(C(3, 0).FrontID(), SOLID);
    // This wall appears although isPresetWall was not set for the unit: the planned back and a
    // type with full wall generation are enough.
    EXPECT_EQ(C(3, 0).WallID(), SOLID);
    EXPECT_TRUE(E(3, 0).isSetBack);
    EXPECT_EQ(C(4, 0).WallID(), 0u);
    EXPECT_EQ(C(5, 0).FrontID(), GRASSY);
    EXPECT_EQ(C(6, 0).FrontID(), STONE);
    EXPECT_EQ(C(6, 0).frontTag, 0u);
    EXPECT_FALSE(C(7, 0).HasFront());
    EXPECT_FALSE(C(7, 0).HasLiquid());
    EXPECT_FALSE(E(7, 0).isSetFront);
    EXPECT_EQ(C(8, 0).LiquidID(), static_cast<uint32_t>(LAVA));
    EXPECT_EQ(C(8, 0).LiquidAmount(), 63u);
    EXPECT_TRUE(E(8, 0).isSetLiquid);
    // Settling again writes nothing new over what is set.
    C(0, 0).SetFrontIDBits(STONE);
    buffer->SettleAllElementByBiomes();
    EXPECT_EQ(C(0, 0).FrontID(), STONE);
}

TEST_F(GenBufferTest, SettlingRefusesIdsThatNameNothingBeforeWritingAnything)
{
    struct Case {
        int biome, type, liquid;
        const char* error;
    };
    // The fixture has biomes 0 to 2, types 0 to 3 and liquids 1 and 2, so each case goes just past
    // an end. 129 would turn into WATER if only its low 7 bits were looked at, so it has to be
    // checked at full width.
    const Case cases[] = {
        {3, 1, 0, "Unknown biome id 3 at unit (9, 9)"},
        {-1, 1, 0, "Unknown biome id -1 at unit (9, 9)"},
        {1, 4, 0, "Unknown biome type id 4 at unit (9, 9)"},
        {1, 1, 3, "Unknown liquid id 3 at unit (9, 9)"},
        {1, 1, 128 + WATER, "Unknown liquid id 129 at unit (9, 9)"},
    };
    for (const Case& c : cases) {
        // Clears the bad plan of the previous case; otherwise its error would be reported again.
        Attach(0, 0);
        // A valid unit that settling could write. It must stay empty, which shows that all ids are
        // checked before the first write, not unit by unit.
        E(0, 0).biomeId = 1;
        E(0, 0).isPresetFront = true;
        E(9, 9).biomeId = c.biome;
        E(9, 9).biomeType = c.type;
        E(9, 9).isPresetLiquid = c.liquid != 0;
        E(9, 9).liquidId = c.liquid;
        try {
            buffer->SettleAllElementByBiomes();
            ADD_FAILURE() << c.error;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_FALSE(C(0, 0).HasFront()) << c.error;
    }
}

TEST_F(GenBufferTest, ScriptIdsAreCheckedAgainstTheRegistries)
{
    EXPECT_EQ(buffer->CheckBlockId(BLOCK_COUNT), static_cast<uint32_t>(BLOCK_COUNT));
    EXPECT_EQ(buffer->CheckBlockId(0), 0u);
    // 0x100000 + STONE has the id of stone in its low 20 bits, so the full value has to be
    // compared before any bits are cut off. Id 0 is accepted above because it stands for no block.
    for (int32_t bad : {int32_t(BLOCK_COUNT) + 1, -1, 0x100000 + int32_t(STONE), INT32_MAX}) EXPECT_THROW(buffer->CheckBlockId(bad), std::out_of_range);
    EXPECT_EQ(buffer->CheckLiquidId(LAVA), LAVA);
    for (int32_t bad : {3, -1, 128 + WATER}) EXPECT_THROW(buffer->CheckLiquidId(bad), std::out_of_range);
}

TEST_F(GenBufferTest, RandomAreasAreTheSameForEveryChunkThatAsks)
{
    const GenArea a{0, 0, 100, 100}, b{50, 50, 100, 100};
    const auto first = buffer->GetRandomAreas(7, a, 4, 10, 3, 6, 4096);
    const auto second = buffer->GetRandomAreas(7, b, 4, 10, 3, 6, 4096);
    // Per 16-unit cell of the widened area (100 + 2 * 10 by 100 + 2 * 6): one or two areas.
    const int64_t cells = ((110 - (-16)) / 16 + 1) * ((106 - (-16)) / 16 + 1);
    EXPECT_GE(static_cast<int64_t>(first.size()), cells);
    EXPECT_LE(static_cast<int64_t>(first.size()), 2 * cells);
    for (const GenArea& r : first) {
        EXPECT_GE(r.wi, 4);
        EXPECT_LE(r.wi, 10);
        EXPECT_GE(r.hi, 3);
        EXPECT_LE(r.hi, 6);
    }
    // The cells both requests scan give the same areas.
    auto cellOf = [](const GenArea& r) { return std::make_pair(r.xi >> 4, r.yi >> 4); };
    // A multiset ignores the order in which the two requests list their areas but still counts
    // duplicates.
    std::multiset<std::tuple<int, int, int, int>> inA, inB;
    for (const GenArea& r : first) {
        auto c = cellOf(r);
        // The first request reaches to (110, 106) and the second starts at (40, 44), so both scan
        // cells 2 to 6 on each axis. Areas from other cells may be in one list only and are left
        // out.
        if (c.first >= (40 >> 4) && c.first <= (110 >> 4) && c.second >= (44 >> 4) && c.second <= (106 >> 4))
            inA.emplace(r.xi, r.yi, r.wi, r.hi);
    }
    for (const GenArea& r : second) {
        auto c = cellOf(r);
        if (c.first >= (40 >> 4) && c.first <= (110 >> 4) && c.second >= (44 >> 4) && c.second <= (106 >> 4))
            inB.emplace(r.xi, r.yi, r.wi, r.hi);
    }
    EXPECT_FALSE(inA.empty());
    EXPECT_EQ(inA, inB);
    // Another chunk asking the same gets the same.
    Attach(-3, 5);
    EXPECT_EQ(buffer->GetRandomAreas(7, a, 4, 10, 3, 6, 4096), first);
    EXPECT_TRUE(buffer->GetRandomAreas(7, a, 4, 10, 3, 6, 0).empty());
    EXPECT_TRUE(buffer->GetRandomAreas(7, GenArea{0, 0, 0, 5}, 4, 10, 3, 6, 4096).empty());
    EXPECT_TRUE(buffer->GetRandomAreas(7, a, 0, 10, 3, 6, 4096).empty());
    // Requests that would scan or make millions of areas are refused.
    EXPECT_THROW(buffer->GetRandomAreas(7, GenArea{0, 0, 2000000000, 2000000000}, 1, 1, 1, 1, 0), std::out_of_range);
    EXPECT_THROW(buffer->GetRandomAreas(7, a, 1, 1, 1, 1, 1e15), std::out_of_range);
    EXPECT_THROW(buffer->GetRandomAreas(7, a, 1, 1, 1, 1, std::nan("")), std::out_of_range);
    // Widening by the height of 1 would take y below INT32_MIN, so the sum must not be formed in
    // 32 bits.
    EXPECT_THROW(buffer->GetRandomAreas(7, GenArea{INT32_MAX - 10, INT32_MIN, 5, 5}, 1, 1, 1, 1, 100), std::out_of_range);
    for (const GenArea& r : buffer->GetRandomAreas(3, GenArea{-100000, -50, 10, 10}, 2, 2, 2, 2, 8192)) {
        EXPECT_GE(r.xi, -100000 - 2 - 16);
        EXPECT_LE(r.xi, -100000 + 10 + 2 + 16);
    }
}

TEST_F(GenBufferTest, BoundaryArraysKeepTheirValuesFromChunkToChunk)
{
    // Numbers are returned counting from 1. Values are cut towards zero, so 2.9 becomes 2 and -3.5
    // becomes -3, and entries past the list are 0.
    EXPECT_EQ(buffer->AddBoundaryArray({1, 2.9, -3.5}), 1);
    EXPECT_EQ(buffer->AddBoundaryArray({}), 2);
    EXPECT_EQ(buffer->BoundaryArray(1)[1], 2);
    EXPECT_EQ(buffer->BoundaryArray(1)[2], -3);
    EXPECT_EQ(buffer->BoundaryArray(1)[3], 0);
    // NaN has no integer value, so it is stored as 0 rather than converted.
    buffer->UpdateBoundaryArray(1, {7, std::nan("")});
    EXPECT_EQ(buffer->BoundaryArray(1)[0], 7);
    EXPECT_EQ(buffer->BoundaryArray(1)[1], 0);
    EXPECT_EQ(buffer->BoundaryArray(1)[2], -3); // past the new list's end: kept
    EXPECT_THROW(buffer->UpdateBoundaryArray(3, {1}), std::out_of_range);
    EXPECT_THROW(buffer->UpdateBoundaryArray(0, {1}), std::out_of_range);
    // An array holds 1024 entries; the rest of a longer list is dropped without an error.
    std::vector<double> many(5000, 4.0);
    buffer->UpdateBoundaryArray(2, many);
    EXPECT_EQ(buffer->BoundaryArray(2)[1023], 4);
    Attach(1, 1);
    EXPECT_EQ(buffer->BoundaryArrayCount(), 2);
    EXPECT_EQ(buffer->BoundaryArray(1)[0], 7);
    while (buffer->BoundaryArrayCount() < WorldGenChunkBuffer::MAX_BOUNDARY_ARRAYS) buffer->AddBoundaryArray({});
    EXPECT_THROW(buffer->AddBoundaryArray({}), std::out_of_range);
}

TEST_F(GenBufferTest, PreparationStartsEveryChunkAlike)
{
    struct Case {
        int32_t cy;
        bool flags[6];
    };
    const Case cases[] = {
        {-1, {false, false, false, true, false, false}}, {0, {true, true, false, false, false, false}},
        {1, {false, true, false, false, false, false}},  {2, {false, true, true, false, false, false}},
        {3, {false, false, false, false, true, true}},    {7, {false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        // Only the chunk's row changes between cases. Rows 3 and 7 expect the same flags, since
        // the deepest setting holds for everything further down.
        Attach(-4, c.cy);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer->DepthFlag(i), c.flags[i]) << "cy " << c.cy << " flag " << i;
        EXPECT_EQ(buffer->OriginX(), -4096);
        EXPECT_EQ(buffer->OriginY(), c.cy * 1024);
    }
    // The noise's settings, the program's variables and the grid go back to where they start.
    buffer->GetCode().CompileCode("int n = n + 1;");
    buffer->RunCodeArea(0, 0, 5, 5);
    EXPECT_EQ(buffer->GetCode().FindVar("n")->value.i, 25);
    // The buffer uses this same Noise object, so settings changed by one chunk's program would
    // alter the next chunk if preparation did not restore them.
    noise.SetData(0.9, 7);
    E(3, 3).isSetBack = true;
    Attach(0, 0);
    EXPECT_EQ(noise.Persistence(), 0.1);
    EXPECT_EQ(noise.Octaves(), 3);
    EXPECT_EQ(buffer->GetCode().FindVar("n")->value.i, 0);
    EXPECT_FALSE(E(3, 3).isSetBack);
    // The cave walk's parameters come from the noise's hashes.
    Noise n;
    n.SetSeed(12345);
    // The comparison is exact, so the casts matter: the product is formed in double, rounded to
    // float, and only then is the offset added in float. Another order can differ in the last bit.
    const float f0 = static_cast<float>(static_cast<double>(0.005f) * std::fabs(n.Get1D(0x1bf52))) + 0.02f;
    const float f4 = static_cast<float>(static_cast<double>(0.05f) * std::fabs(n.Get1D(0x1bf56))) + 2.1f;
    EXPECT_EQ(buffer->Params().f[0], f0);
    EXPECT_EQ(buffer->Params().f[4], f4);
    EXPECT_EQ(buffer->Params().p[2], 52);
    EXPECT_EQ(buffer->Params().p5, 1.51f);
}

TEST_F(GenBufferTest, BedrockFillsEveryUnitAndKeepsWalls)
{
    // A wall and a liquid are put in first, because filling with bedrock must keep the one and
    // remove the other.
    buffer->SetWall(1, 1, DIRT, false);
    buffer->PutLiquid(2, 2, WATER, 20);
    buffer->FillBedrock(SOLID);
    EXPECT_EQ(C(1, 1).FrontID(), SOLID);
    EXPECT_EQ(C(1, 1).WallID(), DIRT);
    EXPECT_FALSE(C(2, 2).HasLiquid());
    EXPECT_EQ(C(1023, 1023).FrontID(), SOLID);
    EXPECT_TRUE(E(1023, 1023).isSetFront);
}

TEST_F(GenBufferTest, RunningCodeChangesNoUnit)
{
    buffer->SetTileArea(0, 0, 4, 4, STONE, 0, true);
    // The program reads positions, keeps a running sum and calls noise, so it does real work in
    // every unit without touching the chunk.
    buffer->GetCode().CompileCode("int s = s + xi * yi; double p = perlin2D(mapXi * 0.1, mapYi * 0.1);");
    // Copies the first 16 * 1024 units and elements as raw memory; this relies on both grids being
    // stored without gaps from (0, 0) on. The stone square gives the copy some content that is not
    // zero.
    std::vector<Unit> before(chunk->Units(), chunk->Units() + 16 * 1024);
    std::vector<BufferElement> elements(&E(0, 0), &E(0, 0) + 16 * 1024);
    // Clipped to the whole chunk, so the program runs 1024 * 1024 times, and its single perlin2D
    // call per run gives the expected count below.
    buffer->RunCodeArea(-2, -2, 1030, 1030);
    EXPECT_EQ(0, std::memcmp(before.data(), chunk->Units(), before.size() * sizeof(Unit)));
    EXPECT_EQ(0, std::memcmp(elements.data(), &E(0, 0), elements.size() * sizeof(BufferElement)));
    // After the run the variables still hold the values of the last unit: xi is 1023, and mapYi
    // adds the chunk's origin of 1024 for 2047.
    EXPECT_EQ(buffer->GetCode().FindVar("xi")->value.i, 1023);
    EXPECT_EQ(buffer->GetCode().FindVar("mapYi")->value.i, 1024 + 1023);
    EXPECT_EQ(noise.Calls(Noise::PERLIN_2D), 1024u * 1024u);
    buffer->RunCodeArea(2000, 0, 5, 5); // outside: nothing runs
    EXPECT_EQ(noise.Calls(Noise::PERLIN_2D), 1024u * 1024u);
}

} // namespace
