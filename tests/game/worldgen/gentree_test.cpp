// The tree pass of the chunk buffer: a trunk of two-by-two segments with its tags (variant,
// branch, index, crown), the length from the type and the noise, and every reason it refuses, each
// leaving the chunk as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "blocks/blockdatatable.h"
#include "world/chunkbuffer.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"
#include "worldgen/treetypes.h"

using GeneratorNS::WorldGenChunkBuffer;

namespace {

// T_COUNT repeats the number of T_LOST, the highest block, so the table needs T_COUNT + 1 entries
// because index 0 takes one too.
enum TreeTestBlock : uint32_t { T_DIRT = 1, T_SAND = 2, T_TRUNK = 3, T_FREE_TRUNK = 4, T_STONE = 5, T_LOST = 6, T_COUNT = 6 };
// Trunks given this placeCheck are refused on ground outside their type's baseTiles; with the
// default value the last test grows one on sand.
constexpr int32_t T_TREE_CHECK = 3;

// Each test gets one prepared chunk and a tree type 1 that may stand on dirt. Rows grow downward
// here: a tree asked for at (x, y) has its ground in row y and its trunk in columns x - 1 and x
// from row y - 1 upward, so a smaller y is higher.
class TreeGenTest : public ::testing::Test {
public:
    void SetUp() override
    {
        blocks.blocks.resize(T_COUNT + 1);
        for (uint32_t b : {T_TRUNK, T_FREE_TRUNK, T_LOST}) {
            BlockData& trunk = blocks.At(static_cast<int>(b));
            trunk.type = BlockNS::FURNITURE;
            trunk.width = trunk.height = 2;
            trunk.treeId = 1;
        }
        blocks.At(T_TRUNK).placeCheck = T_TREE_CHECK;
        blocks.At(T_LOST).treeId = 9; // a type no mod defines
        TreeNS::Data oak;
        oak.length = 4;
        oak.baseTiles = {T_DIRT};
        trees.SetRecord(1, oak);
        noise.SetSeed(777);
        // RefusalsWriteNothing calls SetUp again, so the old buffer goes here first, while the old
        // chunk it is attached to still exists. Swapping the two resets would leave it attached to
        // a deleted chunk for a moment.
        buffer.reset(new WorldGenChunkBuffer(blocks, nullptr, noise));
        buffer->SetTreeTypes(&trees);
        chunk.reset(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, 1, 0));
        buffer->Attach(chunk.get());
        buffer->PrepareChunk(nullptr);
    }
    void Ground(int32_t x, int32_t y, uint32_t block = T_DIRT)
    {
        buffer->SetTileAt(x - 1, y, block, 0, false);
        buffer->SetTileAt(x, y, block, 0, false);
    }
    // The trunk length the type and the noise give at column x.
    int32_t LengthAt(int32_t x) { return 4 + static_cast<int32_t>(6.0 * std::fabs(noise.Get1D(x))); }
    // A digest of the cells and plans of the columns around a tree, to see that nothing changed.
    std::string Area(int32_t x) const
    {
        std::string out;
        // Nine columns to each side cover the x + 8 cell that one refusal case reserves. Raw bytes
        // catch a change in any field.
        for (int32_t j = 0; j < 1024; ++j)
            for (int32_t i = x - 9; i <= x + 9; ++i) {
                const WorldNS::Unit& u = chunk->At(i, j);
                const auto& e = buffer->Element(i, j);
                out.append(reinterpret_cast<const char*>(&u), sizeof u);
                out.append(reinterpret_cast<const char*>(&e), sizeof e);
            }
        return out;
    }

    BlockDataTable blocks;
    TreeRegistry trees;
    Noise noise;
    std::unique_ptr<WorldNS::ChunkBuffer> chunk;
    // Declared last so that it is destroyed first, before the chunk and the tree types whose
    // addresses it was given.
    std::unique_ptr<WorldGenChunkBuffer> buffer;
};

TEST_F(TreeGenTest, ATrunkOfTaggedSegmentsFromTheBaseToTheCrown)
{
    const int32_t x = 300, y = 600;
    Ground(x, y);
    ASSERT_TRUE(buffer->GenerateTree(T_TRUNK, x, y));
    const int32_t length = LengthAt(x);
    ASSERT_GE(length, 4);
    const uint8_t* P = noise.Permutation();
    const uint32_t S = static_cast<uint32_t>(noise.Seed());
    // Base (0), segments 1 .. length - 1, crown (length): each two units wide and high, its tag in
    // the bottom-right unit, the three others linked to it.
    for (int32_t i = 0; i <= length; ++i) {
        SCOPED_TRACE(i);
        // The origin is the bottom-right unit: with y = 600 the base sits at row 599, segment 1 at
        // 597, segment 2 at 595.
        const int32_t oy = y - 1 - 2 * i;
        const WorldNS::Unit& origin = chunk->At(x, oy);
        ASSERT_EQ(origin.FrontID(), T_TRUNK);
        for (auto [dx, dy] : {std::pair<int, int>{-1, 0}, {-1, -1}, {0, -1}}) {
            const WorldNS::Unit& part = chunk->At(x + dx, oy + dy);
            EXPECT_EQ(part.FrontID(), T_TRUNK);
            // The link holds the way back to the origin, hence the flipped signs: the unit at (-1,
            // -1) stores OriginLink(1, 1).
            EXPECT_EQ(part.frontTag, WorldNS::OriginLink(-dx, -dy));
            EXPECT_EQ(buffer->Element(x + dx, oy + dy).frontType, 1);
        }
        const uint32_t tag = origin.frontTag;
        const double angle = i == 0 ? x : (i / 3.0 + x);
        // The cast truncates toward zero rather than flooring. At the base x = 300, sin(300) is
        // about -0.9998, eight times that becomes -7, and the variant is 1; flooring would give 0.
        EXPECT_EQ(tag >> 24, static_cast<uint32_t>(8 + static_cast<int32_t>(8.0 * std::sin(angle))));
        EXPECT_LE(tag >> 24, 16u);
        const uint32_t index = tag & 0xffff;
        // Indexes of ordinary segments stay below length, at most 9 here, while the crown starts
        // at 64 + 4 = 68, so the two ranges cannot meet.
        if (i == length) {
            EXPECT_EQ(index, static_cast<uint32_t>(64 + length)) << "the crown";
            EXPECT_EQ(tag & 0xff0000, 0u);
            continue;
        }
        EXPECT_EQ(index, static_cast<uint32_t>(i));
        // Only even segments above the base can carry the branch bit, and then an even table entry
        // sets it. With S = 777 and i = 2 the sum is (825 << 6) + 143 = 52943, whose low byte
        // picks entry 207.
        const bool bit = i > 0 && i % 2 == 0 &&
                         (P[(((S ^ (24u * i)) << 6) + (S ^ static_cast<uint32_t>(x + y + i))) & 0xff] & 1) == 0;
        EXPECT_EQ((tag & 0x10000) != 0, bit);
        EXPECT_EQ(tag & 0xfe0000, 0u);
    }
    // Nothing above the crown or beside the trunk.
    EXPECT_FALSE(chunk->At(x, y - 2 * length - 3).HasFront());
    EXPECT_FALSE(chunk->At(x + 1, y - 1).HasFront());
    EXPECT_FALSE(chunk->At(x - 2, y - 1).HasFront());
    // The same place is taken now; a second tree is refused.
    EXPECT_FALSE(buffer->GenerateTree(T_TRUNK, x, y));
}

TEST_F(TreeGenTest, ColumnsAlongTheChunkGiveTheirOwnLengthsAndBranches)
{
    // Different columns give different lengths (the noise adds 0..6) and branch patterns; every
    // trunk stands within its bounds.
    std::set<int32_t> lengths;
    for (int32_t x = 20; x < 1000; x += 20) {
        Ground(x, 900);
        ASSERT_TRUE(buffer->GenerateTree(T_FREE_TRUNK, x, 900)) << x;
        const int32_t length = LengthAt(x);
        lengths.insert(length);
        EXPECT_EQ(chunk->At(x, 900 - 1 - 2 * length).frontTag & 0xffff, static_cast<uint32_t>(64 + length)) << x;
        // Get1D can return exactly 1, so the added part can reach 6, not just 5.
        EXPECT_LE(length, 4 + 6);
    }
    EXPECT_GT(lengths.size(), 2u);
}

TEST_F(TreeGenTest, RefusalsWriteNothing)
{
    struct Case {
        const char* what;
        int32_t x, y;
        uint32_t block;
        std::function<void(TreeGenTest&, int32_t x, int32_t y)> prepare;
    };
    auto ground = [](TreeGenTest& t, int32_t x, int32_t y) { t.Ground(x, y); };
    const Case cases[] = {
        {"column too far left", 16, 600, T_TRUNK, ground},
        {"column too far right", 1008, 600, T_TRUNK, ground},
        {"row too high", 200, 10, T_TRUNK, ground},
        {"row too low", 200, 1020, T_TRUNK, ground},
        {"too tall for the chunk", 200, 15, T_TRUNK, ground},
        {"no ground", 200, 600, T_TRUNK, [](TreeGenTest&, int32_t, int32_t) {}},
        {"half the ground", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) { t.buffer->SetTileAt(x, y, T_DIRT, 0, false); }},
        {"ground of a placed block", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) {
             t.Ground(x, y);
             t.buffer->Element(x - 1, y).frontType = 1;
         }},
        {"a planned front in the trunk", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) {
             t.Ground(x, y);
             // Row y - 5 is the lower left unit of segment 2, inside the trunk for every length
             // since that is at least 4.
             t.buffer->Element(x - 1, y - 5).isPresetFront = true;
         }},
        {"a cell's front in the trunk", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) {
             t.Ground(x, y);
             t.chunk->At(x, y - 3).SetFrontIDBits(T_STONE);
         }},
        {"a front above the crown", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) {
             t.Ground(x, y);
             // The highest row the tree would fill: the crown's origin is at y - 1 - 2 * length
             // and its upper units are one row above.
             t.buffer->Element(x, y - 2 * t.LengthAt(x) - 2).isPresetFront = true;
         }},
        {"no room for the top branch", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) {
             t.Ground(x, y);
             // Eight columns to the right lies outside the trunk, so this case fails unless the
             // search for room reaches past the trunk's own columns.
             t.buffer->Element(x + 8, y - 2 * (t.LengthAt(x) - 1)).isSetFront = true;
         }},
        {"ground its type does not stand on", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) { t.Ground(x, y, T_SAND); }},
        {"liquid where it stands", 200, 600, T_TRUNK,
         [](TreeGenTest& t, int32_t x, int32_t y) {
             t.Ground(x, y);
             t.chunk->At(x, y - 1).SetLiquidBits(1, 40);
         }},
        {"a block that grows no tree", 200, 600, T_STONE, ground},
        {"a type nobody defined", 200, 600, T_LOST, ground},
        {"a block past the table", 200, 600, 4000, ground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Many cases use column 200, so without a fresh chunk the leftovers of one could refuse
        // the next and hide the reason under test.
        SetUp();
        c.prepare(*this, c.x, c.y);
        const std::string before = Area(std::max(9, std::min(1014, c.x)));
        EXPECT_FALSE(buffer->GenerateTree(c.block, c.x, c.y));
        EXPECT_EQ(Area(std::max(9, std::min(1014, c.x))), before);
    }
}

TEST_F(TreeGenTest, ATrunkWithoutAPlaceCheckTakesAnyGroundAndNoTypesNoTree)
{
    Ground(400, 600, T_SAND);
    EXPECT_FALSE(buffer->GenerateTree(T_TRUNK, 400, 600));
    EXPECT_TRUE(buffer->GenerateTree(T_FREE_TRUNK, 400, 600));
    // A buffer that was given no tree types grows none.
    Ground(500, 600);
    // The ground is dirt again, so the missing types are what refuses the tree here.
    buffer->SetTreeTypes(nullptr);
    EXPECT_FALSE(buffer->GenerateTree(T_TRUNK, 500, 600));
}

} // namespace
