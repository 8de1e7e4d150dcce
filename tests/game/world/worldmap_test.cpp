/*
 * Tests a world map's block placement, removal, change marks, spatial queries and rays against
 * small hand-made worlds. Both fixtures fill a block table and load a single chunk at (0, 0),
 * which spans units 0 to 1023 on each axis; a few tests add more chunks or use a bare one. Blocks
 * mostly go in through the map, and the tests then check what it answers or read the units back
 * through the chunk manager. States the map would not produce are written straight into the units.
 * Rows grow downwards, a unit is 16 pixels wide and high, and a wide furniture's origin is the
 * unit at x + width / 2 in its bottom row. Queries that must leave sections compact are asked
 * twice, as placed and after compaction, with the same answers expected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "support/kvtestutil.h"
#include "world/chunkmanager.h"
#include "world/rays.h"
#include "world/worldmap.h"

using namespace WorldNS;
using BlockNS::BlockData;

namespace {

// These ids index the block table directly. They start at 1, so entry 0 stays at its defaults, as
// does PLANK's, and COUNT must stay last because it sizes the table.
enum : int { STONE = 1, GRASS, CHEST, TORCH, ODD, LOG, PLANK, BARE, BOAT, SHELF, HUGE, HUGE2, COUNT };
// A subgroup number, not a block id; that it equals CHEST's id means nothing.
constexpr int32_t WOOD = 3;

// A world of one loaded chunk, (0, 0), and a handful of blocks.
class WorldMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Sized once, before any reference is taken: grass, chest, torch and the others below
        // refer into this vector, and a later resize could leave them dangling.
        table.blocks.resize(COUNT);
        Def(STONE).collision = BlockNS::SOLID;
        BlockData& grass = Def(GRASS); // tall grass: a fragile one-unit furniture
        grass.type = BlockNS::FURNITURE;
        grass.isFragile = true;
        grass.attach = BlockNS::ATTACH_BOTTOM;
        BlockData& chest = Def(CHEST);
        chest.type = BlockNS::FURNITURE;
        chest.width = 3;
        chest.height = 2;
        chest.attach = BlockNS::ATTACH_BOTTOM;
        chest.attachable = BlockNS::ATTACH_TOP;
        chest.hasEntity = true;
        BlockData& torch = Def(TORCH);
        torch.type = BlockNS::FURNITURE;
        torch.attach = 30;
        // A type that is neither the default tile type nor furniture, for the case where placement
        // is refused.
        Def(ODD).type = 2;
        // Transforming needs both this subgroup and the transform id on the next line; STONE has
        // neither and stays as it is.
        Def(LOG).subGroup = WOOD;
        Def(LOG).transformId = PLANK;
        Def(LOG).collision = BlockNS::SOLID;
        Def(BARE).type = BlockNS::FURNITURE;
        BlockData& boat = Def(BOAT);
        boat.type = BlockNS::FURNITURE;
        boat.width = 2;
        boat.attach = BlockNS::ATTACH_BOTTOM;
        boat.isNoWater = true;
        BlockData& shelf = Def(SHELF); // a furniture offering no top
        shelf.type = BlockNS::FURNITURE;
        shelf.width = 3;
        shelf.attach = BlockNS::ATTACH_BOTTOM;
        // Two ids with the same shape let a test ask whether one huge furniture may overwrite a
        // different one.
        for (int huge : {HUGE, HUGE2}) { // fragile furniture as large as a block may be
            BlockData& b = Def(huge);
            b.type = BlockNS::FURNITURE;
            b.width = b.height = BlockDataTable::MAX_BLOCK_SIZE;
            b.isFragile = true;
        }
        // This setting is global, so unlike table, chunks and map it is not made afresh with each
        // test's fixture.
        g_wellKnownBlocks.subGroupWood = WOOD;

        auto chunk = std::make_unique<Chunk>();
        chunks.AddChunk(std::move(chunk));
    }
    void TearDown() override { ClearWellKnownBlockNames(); }

    // The index is not checked, so id must lie between 0 and COUNT - 1.
    BlockData& Def(int id) { return table.blocks[static_cast<size_t>(id)]; }
    // The looked-up pointer is dereferenced unchecked, so x and y must lie in a loaded chunk, here
    // 0 to 1023.
    Unit& U(int x, int y) { return *chunks.FindUnit(x, y); }
    int Front(int x, int y) { return static_cast<int>(U(x, y).FrontID()); }
    // A floor of stone along row y from x0 to x1.
    void Floor(int y, int x0, int x1)
    {
        // SetFront does not ask for support, so a floor can be laid in mid-air; both x0 and x1 are
        // included.
        for (int x = x0; x <= x1; ++x) map.SetFront(x, y, STONE, 0, false);
    }
    size_t MarkedUnits()
    {
        size_t n = 0;
        // Sums the change lists of chunk (0, 0) alone, so marks made in another chunk would not
        // show in the count.
        for (int s = 0; s < SECTION_COUNT; ++s) n += chunks.GetChunk(0, 0)->GetSection(s).changedUnits.size();
        return n;
    }

    BlockDataTable table;
    ChunkManager chunks;
    // The map is built before SetUp fills the table, so it works on these two objects themselves
    // and not on copies. Declared after them, it is constructed last and destroyed first.
    WorldMap map{chunks, table};
};

} // namespace

TEST_F(WorldMapTest, ATileReplacesWaterButKeepsTheWallAndWires)
{
    // The unit gets liquid, a wall and a wire first, so that one SetFront shows which of them a
    // tile displaces: only the liquid goes.
    U(5, 5).SetLiquidBits(1, 40);
    U(5, 5).WriteWall(STONE);
    chunks.SetWire(5, 5, 2);
    EXPECT_EQ(map.SetFront(5, 5, STONE, 7, false), WorldMap::OK);
    EXPECT_EQ(Front(5, 5), STONE);
    EXPECT_EQ(U(5, 5).frontTag, 7u);
    EXPECT_FALSE(U(5, 5).HasLiquid());
    EXPECT_EQ(U(5, 5).WallID(), static_cast<uint32_t>(STONE));
    EXPECT_TRUE(U(5, 5).HasWire(2));
    // A refused block leaves the unit empty.
    EXPECT_EQ(map.SetFront(5, 6, ODD, 0, true), WorldMap::NOT_PLACEABLE);
    EXPECT_FALSE(U(5, 6).HasFront());
    // Column 2000 belongs to the next chunk, 1024 to 2047, which is not loaded.
    EXPECT_EQ(map.SetFront(2000, 5, STONE, 0, true), WorldMap::NOT_LOADED);
    int id = -1;
    // On failure the out parameter keeps the caller's value, hence the -1 it starts with.
    EXPECT_EQ(map.GetFrontID(-1, 0, id), WorldMap::NOT_LOADED);
    EXPECT_EQ(id, -1);
}

TEST_F(WorldMapTest, AFurnitureCoversItsAreaAndGoesWholeFromAnyUnit)
{
    // This stone lies in the top left unit of the chest's area, and the chest simply replaces it.
    map.SetFront(9, 19, STONE, 0, false);
    // Width 3 and height 2 at origin (10, 20) cover columns 10 - 3 / 2 = 9 to 11 and rows 20 - 2 +
    // 1 = 19 to 20.
    ASSERT_EQ(map.SetFront(10, 20, CHEST, 5, true), WorldMap::OK);
    for (int x = 9; x <= 11; ++x)
        for (int y = 19; y <= 20; ++y) EXPECT_EQ(Front(x, y), CHEST) << x << "," << y;
    EXPECT_FALSE(U(10, 20).IsSubUnit());
    EXPECT_TRUE(U(9, 19).IsSubUnit());
    int id = 0;
    uint32_t tag = 0;
    EXPECT_EQ(map.GetFrontIDTag(11, 19, id, tag), WorldMap::OK);
    EXPECT_EQ(id, CHEST);
    EXPECT_EQ(tag, 5u) << "a sub-unit reads its origin's tag";
    int x = 9, y = 19;
    // The coordinates go in as a sub-unit's and come back as the origin's, (9, 19) becoming (10,
    // 20).
    EXPECT_TRUE(map.ResolveFrontOrigin(x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_FALSE(map.CanSetFrontTag(10, 20)) << "a block entity's slot lives in the tag";

    // Removal starts from the top right sub-unit and still has to clear all six units, the origin
    // included.
    map.RemoveFront(11, 19);
    for (int xx = 9; xx <= 11; ++xx)
        for (int yy = 19; yy <= 20; ++yy) EXPECT_FALSE(U(xx, yy).HasFront()) << xx << "," << yy;
    // x and y now name the former origin, which is empty, and an empty unit has no origin to
    // resolve.
    EXPECT_FALSE(map.ResolveFrontOrigin(x, y));
}

TEST_F(WorldMapTest, PlacementChecksOfTiles)
{
    // The fourth argument makes the placement exclusive, so that nothing may be overwritten; the
    // fifth skips the support check.
    EXPECT_FALSE(map.CanPlaceFront(50, 50, STONE, false, false)) << "mid-air";
    EXPECT_TRUE(map.CanPlaceFront(50, 50, STONE, false, true)) << "support ignored";
    map.SetWall(50, 50, STONE);
    EXPECT_TRUE(map.CanPlaceFront(50, 50, STONE, false, false)) << "on its wall";
    // The wall has to go again, or the next check could pass because of it and not because of the
    // tile at (51, 51).
    map.RemoveWall(50, 50);
    map.SetFront(51, 51, STONE, 0, false);
    EXPECT_TRUE(map.CanPlaceFront(50, 50, STONE, false, false)) << "a diagonal tile neighbour";
    EXPECT_FALSE(map.CanPlaceFront(51, 51, STONE, false, true)) << "its own block";
    // Three units wide at column 1023, the chest covers 1022 to 1024, and 1024 is already in the
    // next chunk.
    EXPECT_FALSE(map.CanPlaceFront(1023, 50, CHEST, false, true)) << "an area reaching an unloaded chunk";

    // Tall grass may be overwritten, unless the placement is exclusive.
    map.PlaceFront(52, 50, GRASS);
    // The support here is the stone at (51, 51), diagonal to this unit; only the exclusive flag
    // makes the next answer differ.
    EXPECT_TRUE(map.CanPlaceFront(52, 50, STONE, false, false));
    EXPECT_FALSE(map.CanPlaceFront(52, 50, STONE, true, false));
    map.PlaceFront(52, 50, STONE);
    EXPECT_EQ(Front(52, 50), STONE);
}

TEST_F(WorldMapTest, PlacementChecksOfFurniture)
{
    Floor(31, 8, 12);
    EXPECT_TRUE(map.CanPlaceFront(10, 30, CHEST, false, false)) << "standing on stone";
    // The chest would cover columns 9 to 11, so this takes the ground from under its leftmost unit
    // only.
    map.RemoveFront(9, 31);
    EXPECT_FALSE(map.CanPlaceFront(10, 30, CHEST, false, false)) << "one unit of ground missing";
    map.SetFront(9, 31, STONE, 0, false);
    // The shelf covers columns 11 to 13 of row 31, replacing the stones at 11 and 12. A chest at
    // (12, 30) would therefore stand on the shelf alone.
    map.SetFront(12, 31, SHELF, 0, true);
    EXPECT_FALSE(map.CanPlaceFront(12, 30, CHEST, false, false)) << "on furniture offering no top";

    // A torch needs a wall under every unit, or ground beside or below.
    EXPECT_FALSE(map.CanPlaceFront(40, 40, TORCH, false, false));
    map.SetWall(40, 40, STONE);
    EXPECT_TRUE(map.CanPlaceFront(40, 40, TORCH, false, false));
    EXPECT_FALSE(map.CanPlaceFront(60, 60, BARE, false, false)) << "no attach sides: only with support ignored";
    EXPECT_TRUE(map.CanPlaceFront(60, 60, BARE, false, true));

    // A chest stands on a chest, which offers its top.
    Floor(71, 9, 11);
    map.PlaceFront(10, 70, CHEST);
    // The lower chest covers rows 69 and 70, so one with its origin in row 68 rests on its top
    // row.
    EXPECT_TRUE(map.CanPlaceFront(10, 68, CHEST, false, false));

    Floor(81, 0, 3);
    EXPECT_TRUE(map.CanPlaceFront(2, 80, BOAT, false, false));
    // The boat would cover columns 1 and 2; liquid in one of them is enough to refuse it.
    U(1, 80).SetLiquidBits(1, 10);
    EXPECT_FALSE(map.CanPlaceFront(2, 80, BOAT, false, false)) << "a block that refuses water";
}

TEST_F(WorldMapTest, WallsAndTransforms)
{
    EXPECT_FALSE(map.CanSetWall(5, 5, CHEST, false)) << "only solid tiles make walls";
    EXPECT_TRUE(map.CanSetWall(5, 5, STONE, false));
    // The last argument asks for something to hold the wall, either near the unit or, as below,
    // its own front.
    EXPECT_FALSE(map.CanSetWall(5, 5, STONE, true)) << "nothing around";
    map.SetFront(5, 5, STONE, 0, false);
    EXPECT_TRUE(map.CanSetWall(5, 5, STONE, true)) << "its own front counts";
    map.SetWall(5, 5, STONE);
    EXPECT_FALSE(map.CanSetWall(5, 5, STONE, false)) << "already has a wall";

    EXPECT_FALSE(map.TransformFront(5, 5)) << "stone is no wood";
    EXPECT_EQ(Front(5, 5), STONE);
    map.SetFront(6, 5, LOG, 0, false);
    EXPECT_TRUE(map.IsFrontOfSubGroup(6, 5));
    EXPECT_TRUE(map.TransformFront(6, 5));
    EXPECT_EQ(Front(6, 5), PLANK);
}

// The map's reads and placement checks answer alike on sections in their compact form and leave
// them compact (the ticks' growths, movers and checks ask them all over the world).
TEST_F(WorldMapTest, ReadsAndChecksAnswerAlikeOnCompactSectionsAndLeaveThemCompact)
{
    Floor(31, 8, 12);
    map.PlaceFront(10, 30, CHEST);
    map.SetWall(40, 40, STONE);
    map.SetFront(6, 5, LOG, 0, false);
    Floor(81, 0, 3);
    U(1, 80).SetLiquidBits(1, 10);
    // Each read folds its status and outputs into one number, such as status * 1000 + id, so a
    // change in any of them shows in a single comparison. Comparing doubles exactly is sound here
    // because both rounds do the same arithmetic.
    const std::function<double()> reads[] = {
        [&] { int id = 0; return map.GetFrontID(10, 30, id) * 1000.0 + id; },
        [&] { int id = 0; return map.GetWallID(40, 40, id) * 1000.0 + id; },
        [&] { int id = 0; uint32_t tag = 0; return map.GetFrontIDTag(9, 29, id, tag) * 1000.0 + id + tag / 1e6; },
        [&] { return map.CanSetFrontTag(10, 30) * 2.0 + map.CanSetFrontTag(9, 31); },
        [&] { return static_cast<double>(map.CanAttachTo(10, 29, BlockNS::ATTACH_TOP)); },
        [&] { int x = 11, y = 29; return map.ResolveFrontOrigin(x, y) * 1e6 + x * 1000.0 + y; },
        [&] { return static_cast<double>(map.IsFrontOfSubGroup(6, 5)); },
        [&] { return static_cast<double>(map.CanPlaceFront(10, 28, CHEST, false, false)); },
        [&] { return static_cast<double>(map.CanPlaceFront(2, 80, BOAT, false, false)); },
        [&] { return static_cast<double>(map.CanPlaceFront(40, 40, TORCH, false, false)); },
        [&] { return static_cast<double>(map.CanPlaceFront(50, 50, STONE, false, false)); },
        [&] { return map.CanSetWall(5, 5, STONE, true) * 2.0 + map.CanSetWall(9, 30, STONE, true); },
        [&] { double px = 0, py = 0; map.GetFrontCenterXY(10, 30, px, py); return px * 1000.0 + py; },
        [&] { return static_cast<double>(map.IsAreaDry(0, 79, 4, 2)); },
    };
    std::vector<double> asPlaced;
    // These answers must be taken before the sections are compacted below, as they are what the
    // second round is measured against.
    for (const auto& read : reads) asPlaced.push_back(read());
    Chunk& chunk = *chunks.GetChunk(0, 0);
    for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) chunk.CompactSectionColumn(sx);
    // Checked first, because the comparison would prove nothing if some section had stayed
    // expanded.
    ASSERT_EQ(chunk.ExpandedSectionCount(), 0);
    for (size_t i = 0; i < asPlaced.size(); ++i) EXPECT_EQ(reads[i](), asPlaced[i]) << "read " << i;
    EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
}

TEST_F(WorldMapTest, LinkCyclesAndBrokenChainsEndTheWalk)
{
    // Two sub-units pointing at each other, as a damaged save may hold them.
    Unit& a = U(100, 100);
    Unit& b = U(101, 100);
    a.SetFrontIDBits(CHEST);
    b.SetFrontIDBits(CHEST);
    a.SetFlag2(Unit::SUB_UNIT, true);
    b.SetFlag2(Unit::SUB_UNIT, true);
    // A link holds the offset from a sub-unit to the unit it belongs to: (100, 100) points one to
    // the right and (101, 100) one to the left, so following them never reaches an origin.
    a.frontTag = OriginLink(1, 0);
    b.frontTag = OriginLink(-1, 0);
    int x = 100, y = 100;
    EXPECT_FALSE(map.ResolveFrontOrigin(x, y));
    // A failed walk leaves the caller's x where it was, not at the unit where the walk gave up.
    EXPECT_EQ(x, 100);
    int id = 0;
    uint32_t tag = 0;
    // Reading still succeeds on a cycle; it is overwriting that is refused, as no whole furniture
    // can be found.
    EXPECT_EQ(map.GetFrontIDTag(100, 100, id, tag), WorldMap::OK);
    EXPECT_FALSE(map.CanPlaceFront(100, 100, STONE, false, true));
    map.RemoveFront(100, 100);
    EXPECT_FALSE(U(100, 100).HasFront()) << "only the unit asked for goes";
    EXPECT_TRUE(U(101, 100).HasFront());

    // A link into an unloaded chunk, and a unit linking to itself.
    Unit& edge = U(0, 200);
    edge.SetFrontIDBits(CHEST);
    edge.SetFlag2(Unit::SUB_UNIT, true);
    // From column 0 this link leads to column -5, outside the loaded chunk, and the read reports
    // that instead of a tag.
    edge.frontTag = OriginLink(-5, 0);
    EXPECT_EQ(map.GetFrontIDTag(0, 200, id, tag), WorldMap::NOT_LOADED);
    Unit& self = U(300, 300);
    self.SetFrontIDBits(CHEST);
    self.SetFlag2(Unit::SUB_UNIT, true);
    // An offset of zero on a unit flagged as a sub-unit is the shortest possible cycle.
    self.frontTag = OriginLink(0, 0);
    x = 300;
    y = 300;
    EXPECT_FALSE(map.ResolveFrontOrigin(x, y));
    map.RemoveFront(300, 300);
    EXPECT_FALSE(U(300, 300).HasFront());
}

TEST_F(WorldMapTest, ChangeMarksCoverTheAreaAndItsMargin)
{
    chunks.ResetChangeLists();
    // No chest stands here; the area comes from the id passed in. Columns 9 to 11 and rows 19 to
    // 20, widened by one unit on each side, give 8 to 12 and 18 to 21, which is 5 by 4.
    map.MarkFrontAreaChanged(10, 20, CHEST);
    EXPECT_EQ(MarkedUnits(), 5u * 4u);
    chunks.ResetChangeLists();
    // The unit and its neighbours form a 3 by 3 square, of which only columns and rows 0 and 1 lie
    // in the loaded chunk.
    map.MarkNeighboursChanged(0, 0);
    EXPECT_EQ(MarkedUnits(), 4u) << "units in unloaded chunks are skipped";
}

TEST_F(WorldMapTest, ChangeMarksAtTheEdgesOfTheCoordinateRangeEnd)
{
    // A refused placement marks the area a client named, wherever it lies; at the range's edges the
    // area must end rather than wrap round.
    const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    const int corners[][2] = {{hi, hi}, {lo, lo}, {hi, lo}, {lo, hi}};
    for (const auto& c : corners) {
        chunks.ResetChangeLists();
        // At the largest int a chest would end one column past the range and its margin two, so a
        // plain loop up to that bound could overflow or run on. The calls must return, and must
        // mark nothing in chunk (0, 0).
        map.MarkFrontAreaChanged(c[0], c[1], HUGE2);
        map.MarkFrontAreaChanged(c[0], c[1], CHEST);
        map.MarkNeighboursChanged(c[0], c[1]);
        EXPECT_EQ(MarkedUnits(), 0u) << c[0] << ", " << c[1];
    }
}

TEST_F(WorldMapTest, AFurnitureAsLargeAsABlockMayBeIsCheckedAndMarkedAsOneFurniture)
{
    // Each of its 65025 units leads to the same origin; checking or marking the whole furniture
    // again from every unit would take billions of steps.
    const int n = BlockDataTable::MAX_BLOCK_SIZE;
    // With n = 255 the furniture covers columns 373 to 627 and rows 346 to 600, well inside the
    // chunk.
    ASSERT_EQ(map.SetFront(500, 600, HUGE, 0, false), WorldMap::OK);
    EXPECT_TRUE(map.CanPlaceFront(500, 600, HUGE2, false, true)) << "a whole fragile furniture may be overwritten";
    EXPECT_FALSE(map.CanPlaceFront(500, 600, HUGE2, true, true));
    chunks.ResetChangeLists();
    // Two columns to the right, the new area with its margin spans columns 374 to 630 and rows 345
    // to 601, 257 by 257 units. The standing furniture begins at column 373, so that one column of
    // 255 units is added.
    map.MarkFrontAreaChanged(502, 600, HUGE2);
    // The area widened by one unit, and the column of the furniture met that lies left of it.
    EXPECT_EQ(MarkedUnits(), static_cast<size_t>((n + 2) * (n + 2) + n));
    // With one unit gone the furniture is no longer whole and may not be overwritten.
    U(500 - n / 2, 600 - n + 1).ClearFront();
    EXPECT_FALSE(map.CanPlaceFront(500, 600, HUGE2, false, true));
}

TEST_F(WorldMapTest, TheGeneratorClearsAWholeFurnitureInABareChunk)
{
    // This chunk belongs to no manager; the static functions used here work on its unit array
    // alone.
    Chunk bare;
    ChunkManager::SetFrontInUnits(bare.Units(), 3, 3, STONE, 0, false);
    // A 3 x 2 chest at origin (10, 20) written by hand.
    for (int x = 9; x <= 11; ++x)
        for (int y = 19; y <= 20; ++y) {
            Unit& u = bare.At(x, y);
            u.SetFrontIDBits(CHEST);
            // The origin carries no sub-unit flag; the other five units link back to it, (11, 19)
            // for example with (-1, 1).
            if (x != 10 || y != 20) {
                u.SetFlag2(Unit::SUB_UNIT, true);
                u.frontTag = OriginLink(10 - x, 20 - y);
            }
        }
    // The clearing starts at a sub-unit, so it has to follow the link to the origin before it can
    // cover the area.
    WorldMap::ClearFrontInUnits(bare.Units(), 11, 19, table);
    for (int x = 9; x <= 11; ++x)
        for (int y = 19; y <= 20; ++y) EXPECT_FALSE(bare.At(x, y).HasFront());
    EXPECT_TRUE(bare.At(3, 3).HasFront());
    WorldMap::ClearFrontInUnits(bare.Units(), 3, 3, table);
    EXPECT_FALSE(bare.At(3, 3).HasFront());
    // A furniture reaching past the chunk's edge is left alone.
    bare.At(0, 5).SetFrontIDBits(CHEST);
    // A chest with its origin at column 0 would cover columns -1 to 1, and -1 is not in this
    // chunk's units.
    WorldMap::ClearFrontInUnits(bare.Units(), 0, 5, table);
    EXPECT_TRUE(bare.At(0, 5).HasFront());
}

// ---- spatial queries and rays -----------------------------------------------------------------------

namespace {

// Unnamed namespaces in one source file are the same namespace, so these names must not repeat
// those of the first enum. SOFT_TILE keeps the default entry: a tile without collision.
enum : int { SOLID_TILE = 1, SOFT_TILE, LADDER, PLATFORM_TILE, PLATFORM_1, PLATFORM_2, SOLID_FURNITURE, SAND, ODD_TYPE, KINDS };

// A second world in which blocks differ mainly in type and collision, the two properties the
// spatial queries and rays go by.
class SpatialTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(KINDS);
        Def(SOLID_TILE).collision = BlockNS::SOLID;
        Def(PLATFORM_TILE).collision = BlockNS::PLATFORM;
        Def(LADDER).type = BlockNS::FURNITURE;
        for (int id : {PLATFORM_1, PLATFORM_2, SOLID_FURNITURE}) Def(id).type = BlockNS::FURNITURE;
        Def(PLATFORM_1).collision = BlockNS::PLATFORM;
        Def(PLATFORM_2).collision = BlockNS::PLATFORM;
        Def(PLATFORM_2).width = Def(PLATFORM_2).height = 2;
        Def(SOLID_FURNITURE).collision = BlockNS::SOLID;
        Def(SAND).collision = BlockNS::SOLID;
        Def(SAND).gravity = true;
        Def(ODD_TYPE).type = 2;
        Def(ODD_TYPE).collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
    }
    BlockData& Def(int id) { return table.blocks[static_cast<size_t>(id)]; }
    // Places without a support check and drops the result, so a block the map refuses would
    // silently be missing.
    void Put(int x, int y, int id) { map.SetFront(x, y, id, 0, false); }
    // Every section of chunk (0, 0) in its compact form; the queries that follow only read them.
    Chunk& CompactAll()
    {
        Chunk& c = *chunks.GetChunk(0, 0);
        for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) c.CompactSectionColumn(sx);
        return c;
    }
    void Row(int y, int x0, int x1, int id)
    {
        for (int x = x0; x <= x1; ++x) Put(x, y, id);
    }

    BlockDataTable table;
    ChunkManager chunks;
    WorldMap map{chunks, table};
};

} // namespace

TEST_F(SpatialTest, SolidityPassageAndGroundFollowTheBlocks)
{
    Put(1, 1, SOLID_TILE);
    Put(2, 1, SOFT_TILE);
    Put(3, 1, LADDER);
    Put(4, 1, SOLID_FURNITURE);
    chunks.FindUnit(5, 1)->SetFrontIDBits(ODD_TYPE); // the world map places no such block
    Put(6, 1, PLATFORM_TILE);
    Put(7, 1, PLATFORM_1);
    Put(9, 11, PLATFORM_2); // covers x 8-9, y 10-11
    Put(12, 1, SAND);
    struct Case {
        int x, y;
        bool solid, passable, ground;
    };
    // Solid and passable are not opposites. A tile refuses passage even without collision, a
    // platform furniture lets bodies through yet gives ground, and the odd type is both solid and
    // passable. Of the 2 x 2 platform only the top row, 10, is ground.
    const Case cases[] = {
        {1, 1, true, false, true},     {2, 1, false, false, false},   {3, 1, false, true, false},
        {4, 1, true, false, true},     {5, 1, true, true, true},      {6, 1, false, false, true},
        {7, 1, false, true, true},     {8, 10, false, true, true},    {9, 10, false, true, true},
        {8, 11, false, true, false},   {9, 11, false, true, false},   {0, 0, false, true, false},
        {5000, 1, false, true, false}, // unloaded
    };
    // As placed, then with every section compact: the queries read those as they are and leave
    // them compact (the ticks' movers and growths ask them all over the world).
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "as placed");
        const Chunk& chunk = compact ? CompactAll() : *chunks.GetChunk(0, 0);
        for (const Case& c : cases) {
            EXPECT_EQ(map.IsSolid(c.x, c.y), c.solid) << c.x << "," << c.y;
            EXPECT_EQ(map.IsSolidFast(c.x, c.y), c.solid) << c.x << "," << c.y;
            EXPECT_EQ(map.IsAreaPassable(c.x, c.y, 1, 1), c.passable) << c.x << "," << c.y;
            EXPECT_EQ(map.IsSolidOrPlatformTop(c.x, c.y), c.ground) << c.x << "," << c.y;
        }
        EXPECT_FALSE(map.IsAreaPassable(0, 0, 3, 3)) << "any tile in the area refuses it";
        EXPECT_TRUE(map.IsAreaPassable(INT32_MAX - 1, INT32_MAX - 1, 5, 5)) << "units past the range count as unloaded";
        if (compact) {
            EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
        }
    }
    // The two tiles differ in gravity: SAND has it, SOLID_TILE does not.
    EXPECT_TRUE(map.HasSupportCheckFlag(*chunks.FindUnit(12, 1)));
    EXPECT_FALSE(map.HasSupportCheckFlag(*chunks.FindUnit(1, 1)));
    // A copy of the unit, so that setting the flag leaves the world untouched.
    Unit sub = *chunks.FindUnit(12, 1);
    sub.SetFlag2(Unit::SUB_UNIT, true);
    EXPECT_FALSE(map.HasSupportCheckFlag(sub)) << "only a front that is not a sub-unit";
}

TEST_F(SpatialTest, GroundIsFoundBelowWithinItsReach)
{
    Put(20, 13, SOLID_TILE);
    bool notFound = true;
    int groundY = 0;
    EXPECT_EQ(map.FindGroundBelow(20, 10, 10, notFound, groundY), WorldMap::OK);
    EXPECT_FALSE(notFound);
    EXPECT_EQ(groundY, 13);
    // A reach of 3 from row 10 looks at rows 10, 11 and 12 and just misses the tile in row 13;
    // groundY then falls back to the starting row.
    EXPECT_EQ(map.FindGroundBelow(20, 10, 3, notFound, groundY), WorldMap::OK);
    EXPECT_TRUE(notFound);
    EXPECT_EQ(groundY, 10);
    EXPECT_EQ(map.FindGroundBelow(20, 1020, 10, notFound, groundY), WorldMap::NOT_LOADED) << "the column runs into chunk (0, 1)";
}

TEST_F(SpatialTest, TheSpawnBoxRisesOutOfBlocksAndFallsOntoGround)
{
    Row(400, 500, 520, SOLID_TILE);
    struct Case {
        int x, y, expectedY;
    };
    // The position is the top left unit of a box 2 wide and 4 high. Standing on the floor in row
    // 400 it fills rows 396 to 399, hence the 396.
    const Case cases[] = {
        {512, 360, 396},  // falls onto the floor
        {512, 396, 396},  // already standing
        {512, 398, 396},  // inside the floor: rises until free
        {600, 1000, 1019}, // no ground: stops where the 2 x 5 area test reaches chunk (0, 1)
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        map.AdjustSpawnPosition(x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.expectedY) << c.x << "," << c.y;
    }
    // A hill: the box rises until it is free.
    for (int y = 300; y < 340; ++y) Row(y, 700, 701, SOLID_TILE);
    int x = 700, y = 330;
    map.AdjustSpawnPosition(x, y);
    // The hill's top row is 300, so the lowest free place for the box is rows 296 to 299.
    EXPECT_EQ(y, 296);
    // At most 1024 steps.
    chunks.AddChunk(0, 1);
    chunks.AddChunk(0, 2);
    x = 800;
    y = 0;
    map.AdjustSpawnPosition(x, y);
    EXPECT_EQ(y, 1024);
}

// The fall of the spawn box ends on a lake's floor; the dry search takes the nearest column whose
// fall ends on dry ground instead (right before left at the same distance), leaves a dry fall
// alone, and with no dry land within its reach raises the box out of the liquid. Land at row 400,
// a lake over columns 500..530 from row 396 down to its floor at row 420, lava in a pit at
// 600..603.
TEST_F(SpatialTest, TheSpawnGoesToTheNearestDryGroundBesideALake)
{
    Row(400, 400, 499, SOLID_TILE);
    Row(400, 531, 599, SOLID_TILE);
    Row(400, 604, 700, SOLID_TILE);
    Row(401, 600, 603, SOLID_TILE);
    Row(420, 500, 530, SOLID_TILE);
    for (int x = 500; x <= 530; ++x)
        for (int y = 396; y < 420; ++y) chunks.SetLiquidAt(x, y, 1, 63);
    for (int x = 600; x <= 603; ++x) {
        chunks.SetLiquidAt(x, 400, 2, 63);
        chunks.SetLiquidAt(x, 399, 2, 20);
    }
    struct Case {
        int x, y, expectedX, expectedY;
        const char* what;
    };
    // From 515 the right shore is 531 - 515 = 16 away; on the left the box needs columns 498 and
    // 499, which is 17. From 601 both 604 and 598 are 3 away, so this case settles the tie to the
    // right.
    const Case cases[] = {
        {450, 360, 450, 396, "dry land: the fall as it was"},
        {450, 398, 450, 396, "inside the ground: the rise as it was"},
        {515, 360, 531, 396, "mid-lake: the right shore is nearer"},
        {505, 360, 498, 396, "near the left shore"},
        {529, 360, 531, 396, "the box half over the water"},
        {601, 360, 604, 396, "lava is no place either"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ax = c.x, ay = c.y;
        // The plain fall from the same start, kept to check that the dry search changes nothing
        // when that fall already ends dry.
        map.AdjustSpawnPosition(ax, ay);
        int x = c.x, y = c.y;
        map.FindDrySpawnPosition(x, y);
        EXPECT_EQ(x, c.expectedX);
        EXPECT_EQ(y, c.expectedY);
        EXPECT_TRUE(map.IsDrySpawnPosition(x, y));
        if (map.IsDrySpawnPosition(ax, ay)) {
            EXPECT_EQ(x, ax) << "a dry fall is kept";
            EXPECT_EQ(y, ay);
        }
    }
    // A sea wider than the search, over every column of the chunk: the box stands just above the
    // water, where a body breathes, in its own column.
    Row(800, 0, 1023, SOLID_TILE);
    for (int x = 0; x < 1024; ++x)
        for (int y = 760; y < 800; ++y) chunks.SetLiquidAt(x, y, 1, 63);
    int x = 512, y = 700;
    map.FindDrySpawnPosition(x, y);
    EXPECT_EQ(x, 512);
    // The water begins in row 760, so the box fills rows 756 to 759; one row lower its last row
    // would be wet.
    EXPECT_EQ(y, 756);
    EXPECT_TRUE(map.IsAreaDry(x, y, 2, 4));
    EXPECT_FALSE(map.IsAreaDry(x, y + 1, 2, 4));
}

TEST_F(SpatialTest, FrontCentres)
{
    Def(LADDER).width = 2;
    Def(LADDER).height = 3;
    Put(10, 20, LADDER);
    double px = 0, py = 0;
    map.GetFrontCenterXY(10, 20, px, py);
    // Width 2 and height 3 at (10, 20) cover columns 9 to 10 and rows 18 to 20, in pixels 144 to
    // 176 and 288 to 336, so the centre is (160, 312).
    EXPECT_EQ(px, 160.0);
    EXPECT_EQ(py, 312.0);
    Put(30, 20, SOLID_TILE);
    map.GetFrontCenterXY(30, 20, px, py);
    EXPECT_EQ(px, 488.0);
    EXPECT_EQ(py, 328.0);
    // No front stands here, and the answer is the centre of the unit itself: 10 * 16 + 8 and 40 *
    // 16 + 8.
    map.GetFrontCenterXY(10, 40, px, py);
    EXPECT_EQ(px, 168.0);
    EXPECT_EQ(py, 648.0);
}

TEST(Rays, AnglesWrapByWholeTurns)
{
    const double pi = 3.1415926535898, twoPi = 6.2831853071796;
    struct Case {
        double in, out;
    };
    // Both pi and -pi are kept as they are, so either end of the range may come back.
    const Case cases[] = {{7.0, 7.0 - twoPi}, {-4.0, -4.0 + twoPi}, {pi, pi}, {3 * pi, pi}, {0.5, 0.5}, {-pi, -pi}};
    for (const Case& c : cases) EXPECT_NEAR(FixAngle(c.in), c.out, 1e-12) << c.in;
}

TEST_F(SpatialTest, RaysStopAtTheEdgeOfTheFirstSolidUnit)
{
    const double pi = 3.1415926535898;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> solids;
        double maxLength, angle, x, y, expected;
    };
    // Lengths run to the edge where the ray enters the unit: column 3 starts at pixel 48, which is
    // 40 from x 8. A result can exceed maxLength, because the column after the one where the ray
    // ends is still looked at: a limit of 50 ends at pixel 58 in column 3, yet the solid in column
    // 4 gives 64 - 8 = 56. Unloaded units do not stop a ray.
    const Case cases[] = {
        {"right", {{3, 0}}, 1000, 0, 8, 8, 40},
        {"left", {{0, 0}}, 1000, pi, 88, 8, 72},
        {"down", {{0, 4}}, 1000, pi / 2, 8, 8, 56},
        {"up", {{0, 0}}, 1000, -pi / 2, 8, 72, 56},
        {"diagonal", {{2, 2}}, 1000, pi / 4, 8, 8, 24 * std::sqrt(2.0)},
        {"through a top edge", {{2, 1}}, 1000, std::atan2(1, 4), 8, 8, std::sqrt(32.0 * 32 + 8 * 8)},
        {"from inside a solid", {{0, 0}}, 1000, 0, 8, 8, 8},
        {"nothing, limited", {}, 100, 0, 8, 8, 100},
        {"beyond the limit", {{5, 0}}, 50, 0, 8, 8, 50},
        {"the last column looked at", {{4, 0}}, 50, 0, 8, 8, 56},
        {"unloaded columns", {}, 100, pi, 8, 8, 100},
        {"held to the longest ray", {}, 1e12, 0, 8, 8, MAX_RAY_LENGTH},
    };
    for (const Case& c : cases) {
        for (const auto& p : c.solids) Put(p.first, p.second, SOLID_TILE);
        EXPECT_NEAR(RayDistance(c.maxLength, c.angle, c.x, c.y, map), c.expected, 1e-6) << c.name;
        // The same over compact sections, which the ray reads as they are and leaves compact.
        const Chunk& chunk = CompactAll();
        EXPECT_NEAR(RayDistance(c.maxLength, c.angle, c.x, c.y, map), c.expected, 1e-6) << c.name << ", compact";
        EXPECT_EQ(chunk.ExpandedSectionCount(), 0) << c.name;
        // The next case shares this world, so its row of units must start empty.
        for (const auto& p : c.solids) map.RemoveFront(p.first, p.second);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Values that are not finite give 0, and so does a start far outside the world such as 1e300.
    // An infinite length is refused as well, whereas the finite 1e12 above is cut to the longest
    // ray.
    for (const auto& bad : std::vector<std::vector<double>>{
             {nan, 0, 8, 8}, {100, nan, 8, 8}, {100, 0, inf, 8}, {100, 0, 8, -inf}, {inf, 0, 8, 8}, {100, 0, 1e300, 8}})
        EXPECT_EQ(RayDistance(bad[0], bad[1], bad[2], bad[3], map), 0.0) << bad[0] << " " << bad[1] << " " << bad[2];
}

TEST_F(SpatialTest, SightIsBlockedByDistanceBySolidsAndByNonsense)
{
    EXPECT_FALSE(IsLineOfSightBlocked(8, 8, 200, 8, map));
    // Nothing solid stands between the points; the distance of 2000.5 alone makes the answer
    // blocked.
    EXPECT_TRUE(IsLineOfSightBlocked(8, 8, 8 + 2000.5, 8, map)) << "too far apart";
    // This unit spans pixels 80 to 96 of the row, between the viewer at 8 and the target at 200
    // but behind the one at 60.
    Put(5, 0, SOLID_TILE);
    EXPECT_TRUE(IsLineOfSightBlocked(8, 8, 200, 8, map));
    EXPECT_FALSE(IsLineOfSightBlocked(8, 8, 60, 8, map)) << "the solid lies beyond the target";
    EXPECT_TRUE(IsLineOfSightBlocked(8, std::numeric_limits<double>::quiet_NaN(), 60, 8, map));
}

TEST(Rays, BoxesThatOnlyTouchDoNotOverlap)
{
    // A box is its top left corner followed by width and height, so this one ends at 10 on both
    // axes; a box starting exactly at 10 only touches it, one starting at 9.999 overlaps.
    const Box a{0, 0, 10, 10};
    EXPECT_TRUE(OverlapAABB(a, Box{5, 5, 10, 10}));
    EXPECT_FALSE(OverlapAABB(a, Box{10, 0, 5, 5}));
    EXPECT_FALSE(OverlapAABB(a, Box{0, 10, 5, 5}));
    EXPECT_TRUE(OverlapAABB(a, Box{9.999, 9.999, 1, 1}));
}
