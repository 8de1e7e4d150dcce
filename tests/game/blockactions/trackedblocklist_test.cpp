#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/trackedblocklist.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace WorldNS;
using BlockNS::BlockData;

namespace {

constexpr int32_t LOG_GROUP = 7;

// Chunks (0, 0) and (1, 0) loaded, stone, sand (gravity), a trunk of the "LOG" sub-group and a
// chest furniture.
class TrackedBlockListTest : public testing::Test {
protected:
    // The ids are the fixture's own: other tests of the folder number their blocks otherwise.
    enum : int { STONE = 1, SAND, LOG, CHEST, COUNT };

    void SetUp() override
    {
        table.blocks.resize(COUNT);
        Def(STONE).collision = BlockNS::SOLID;
        Def(SAND).collision = BlockNS::SOLID;
        Def(SAND).gravity = true;
        Def(LOG).collision = BlockNS::SOLID;
        Def(LOG).subGroup = LOG_GROUP;
        Def(CHEST).type = BlockNS::FURNITURE;
        Def(CHEST).width = 2;
        g_wellKnownBlocks.subGroupLog = LOG_GROUP;
        chunks.AddChunk(0, 0);
        chunks.AddChunk(1, 0);
    }
    void TearDown() override { ClearWellKnownBlockNames(); }

    BlockData& Def(int id) { return table.blocks[static_cast<size_t>(id)]; }
    Unit& U(int x, int y) { return *chunks.FindUnit(x, y); }
    int Front(int x, int y) { return static_cast<int>(U(x, y).FrontID()); }
    void Put(int x, int y, int id) { map.SetFront(x, y, id, 0, false); }
    void Floor(int y, int x0, int x1)
    {
        for (int x = x0; x <= x1; ++x) Put(x, y, STONE);
    }
    // World ticks until the list is empty (at most limit); the ticks it took.
    int RunUntilEmpty(int limit = 4000)
    {
        for (int t = 0; t < limit; ++t) {
            if (list.ActiveCount() == 0 && list.PendingCount() == 0) return t;
            list.Update();
        }
        return limit;
    }

    BlockDataTable table;
    ChunkManager chunks;
    WorldMap map{chunks, table};
    TrackedBlockList list{map, chunks};
};

} // namespace

TEST_F(TrackedBlockListTest, WhatIsAddedAndWhatIsNot)
{
    Put(100, 100, SAND);
    list.Add(100, 100);
    EXPECT_EQ(list.ActiveCount(), 1);
    EXPECT_EQ(U(100, 100).frontTag, 1u);
    list.Add(100, 100);
    EXPECT_EQ(list.ActiveCount(), 1) << "a tracked unit is never listed twice";

    struct Case {
        const char* name;
        int x, y;
        int front;
    };
    const Case cases[] = {
        {"stone does not fall", 200, 100, STONE},
        {"nothing there", 201, 100, 0},
        {"the unit above is off the loaded chunks", 202, 0, SAND},
        {"its chunk is not loaded", 2100, 100, 0},
    };
    for (const Case& c : cases) {
        if (c.front) Put(c.x, c.y, c.front);
        list.Add(c.x, c.y);
        EXPECT_EQ(list.ActiveCount(), 1) << c.name;
    }
    // A trunk standing on the sand holds it.
    Put(300, 100, SAND);
    Put(300, 99, LOG);
    list.Add(300, 100);
    EXPECT_EQ(list.ActiveCount(), 1);
    EXPECT_EQ(U(300, 100).frontTag, 0u);
    // Without a bound "LOG" group no block counts as a trunk.
    g_wellKnownBlocks.subGroupLog = 0;
    list.Add(300, 100);
    EXPECT_EQ(list.ActiveCount(), 2);
}

TEST_F(TrackedBlockListTest, SandFallsToTheFloorAndIsReleasedAfterThreeChecksAtRest)
{
    Floor(110, 95, 105);
    Put(100, 100, SAND);
    U(100, 105).SetLiquidBits(1, 30);
    list.Add(100, 100);
    // The first pass runs on tick 0 and moves it one unit; with a short list every pass is a
    // whole cycle, so the old entry is settled at once and the new unit tracked.
    list.Update();
    EXPECT_EQ(Front(100, 100), 0);
    EXPECT_EQ(Front(100, 101), SAND);
    EXPECT_EQ(U(100, 101).frontTag, 1u);
    EXPECT_EQ(U(100, 100).frontTag, 0u);
    ASSERT_EQ(list.ActiveCount(), 1);
    EXPECT_EQ(list.Active(0).y, 101);
    // Passes run on every fourth tick only.
    for (int t = 0; t < 3; ++t) list.Update();
    EXPECT_EQ(Front(100, 101), SAND);
    list.Update();
    EXPECT_EQ(Front(100, 102), SAND);

    RunUntilEmpty();
    EXPECT_EQ(Front(100, 109), SAND);
    EXPECT_EQ(U(100, 109).frontTag, 0u) << "released";
    for (int y = 100; y < 109; ++y) EXPECT_EQ(Front(100, y), 0) << y;
    // The water it fell through was pushed up, not lost.
    EXPECT_FALSE(U(100, 109).HasLiquid());
    EXPECT_EQ(U(100, 104).LiquidAmount(), 30u);
    // Every move was marked for the sessions.
    EXPECT_FALSE(chunks.GetChunk(0, 0)->ChangedSections().empty());
}

TEST_F(TrackedBlockListTest, ReleaseTakesThreeRestingChecksThenTheCycleEnd)
{
    Floor(101, 95, 105);
    Put(100, 100, SAND);
    list.Add(100, 100);
    const int ticks = RunUntilEmpty();
    // Passes on ticks 0, 4 and 8 find it at rest (state 1, 2, 3); the cycle end of the third
    // settles it.
    EXPECT_EQ(ticks, 9);
    EXPECT_EQ(U(100, 100).frontTag, 0u);
    EXPECT_EQ(Front(100, 100), SAND);
}

TEST_F(TrackedBlockListTest, SlidesOffSandDiagonallyLeftFirst)
{
    struct Case {
        const char* name;
        bool leftOpen, rightOpen;
        int endX, endY;
    };
    const Case cases[] = {
        {"both open: left", true, true, 99, 100},
        {"only right open", false, true, 101, 100},
        {"both closed: rests", false, false, 100, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int x = 95; x <= 105; ++x)
            for (int y = 95; y <= 101; ++y) chunks.RemoveFrontAt(x, y);
        Floor(101, 95, 105);
        Put(100, 100, STONE);
        if (!c.leftOpen) Put(99, 100, STONE);
        if (!c.rightOpen) Put(101, 100, STONE);
        Put(100, 100, SAND);
        Put(100, 99, SAND);
        list.Add(100, 99);
        RunUntilEmpty();
        EXPECT_EQ(Front(c.endX, c.endY), SAND);
        EXPECT_EQ(U(c.endX, c.endY).frontTag, 0u);
        // A slide that leaves the lower sand exposed does not move it: it rests on stone.
        EXPECT_EQ(Front(100, 100), SAND);
    }
}

TEST_F(TrackedBlockListTest, AColumnWhoseFootIsDugAwayFallsIntoAPile)
{
    Floor(120, 90, 110);
    for (int y = 100; y <= 104; ++y) Put(100, y, SAND);
    Put(100, 105, STONE);
    // Digging the stone away: the block layer tracks the sand that lost its support.
    chunks.RemoveFrontAt(100, 105);
    list.Add(100, 104);
    RunUntilEmpty();
    // Blocks that find sand under them slide off it, so the column lands as a pile: every block
    // kept, each resting on something, none tracked any more.
    int sand = 0;
    for (int x = 90; x <= 110; ++x)
        for (int y = 90; y < 120; ++y)
            if (Front(x, y) == SAND) {
                ++sand;
                EXPECT_NE(Front(x, y + 1), 0) << x << "," << y;
                EXPECT_EQ(U(x, y).frontTag, 0u) << x << "," << y;
                EXPECT_GE(y, 117) << x;
            }
    EXPECT_EQ(sand, 5);
    EXPECT_EQ(Front(100, 119), SAND);
}

TEST_F(TrackedBlockListTest, ANewBlockOnAReleasedUnitKeepsItsTag)
{
    Floor(101, 95, 105);
    Put(100, 100, SAND);
    list.Add(100, 100);
    list.Update();
    // The sand is dug while tracked and a chest put there, its block entity in its tag.
    chunks.RemoveFrontAt(100, 100);
    map.SetFront(100, 100, CHEST, 42, false);
    RunUntilEmpty();
    EXPECT_EQ(U(100, 100).frontTag, 42u);
}

TEST_F(TrackedBlockListTest, AFullListQueuesUnitsAndOffersThemAgainAtTheCycleEnd)
{
    // 5100 sand blocks resting on stone shelves: rows 10, 20, 30, ..., 1000 units a row.
    int placed = 0;
    for (int row = 10; placed < 5100; row += 10) {
        Floor(row + 1, 0, 1999);
        for (int x = 1; x < 1999 && placed < 5100; x += 2, ++placed) Put(x, row, SAND);
    }
    placed = 0;
    for (int row = 10; placed < 5100; row += 10)
        for (int x = 1; x < 1999 && placed < 5100; x += 2, ++placed) list.Add(x, row);
    EXPECT_EQ(list.ActiveCount(), TrackedBlockList::ACTIVE_LIMIT);
    EXPECT_EQ(list.PendingCount(), 5100 - TrackedBlockList::ACTIVE_LIMIT);
    // A full cycle is ten passes, one every fourth tick.
    for (int t = 0; t < 36; ++t) list.Update();
    EXPECT_EQ(list.SliceIndex(), 9);
    list.Update();
    EXPECT_EQ(list.SliceIndex(), 0);
    RunUntilEmpty(2000);
    EXPECT_EQ(list.ActiveCount(), 0);
    EXPECT_EQ(list.PendingCount(), 0);
    placed = 0;
    for (int row = 10; placed < 5100; row += 10)
        for (int x = 1; x < 1999 && placed < 5100; x += 2, ++placed) {
            ASSERT_EQ(Front(x, row), SAND);
            ASSERT_EQ(U(x, row).frontTag, 0u) << x << "," << row;
        }
}

TEST_F(TrackedBlockListTest, AnEntryWhoseChunkUnloadsIsDropped)
{
    Put(1500, 100, SAND);
    list.Add(1500, 100);
    ASSERT_EQ(list.ActiveCount(), 1);
    chunks.RemoveChunk(1, 0);
    list.Update();
    EXPECT_EQ(list.ActiveCount(), 0);
}

TEST_F(TrackedBlockListTest, AUnitMarkedToSkipIsPassedOverOnce)
{
    Put(100, 100, SAND);
    list.Add(100, 100);
    U(100, 100).SetFlag3(Unit::TRACK_SKIP, true);
    list.Update();
    EXPECT_EQ(Front(100, 100), SAND);
    EXPECT_FALSE(U(100, 100).TrackSkip());
    for (int t = 0; t < 4; ++t) list.Update();
    EXPECT_EQ(Front(100, 101), SAND);
}

TEST_F(TrackedBlockListTest, UnitsAtTheEndsOfTheCoordinateRangeAreNeverTracked)
{
    // The chunk holding the largest coordinates: a neighbour of its last unit would wrap.
    ASSERT_TRUE(chunks.AddChunk(ChunkOf(INT32_MAX), ChunkOf(INT32_MAX)));
    ASSERT_TRUE(chunks.AddChunk(ChunkOf(INT32_MAX), ChunkOf(INT32_MAX) - 1));
    Put(INT32_MAX, INT32_MAX - 1, SAND);
    list.Add(INT32_MAX, INT32_MAX - 1);
    EXPECT_EQ(list.ActiveCount(), 0);
}

TEST_F(TrackedBlockListTest, TheBlockActionsTrackWhatTheyPlaceAndWhatLosesItsSupport)
{
    BlockNS::ActionServer actions({&map, nullptr, nullptr, nullptr, nullptr, nullptr, &list, nullptr});
    list.SetActions(&actions);
    Def(STONE).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    Def(SAND).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    Floor(110, 90, 110);
    // Placed in mid-air, it falls.
    ASSERT_TRUE(actions.PlaceFront(95, 100, SAND, 0, true, false, false));
    EXPECT_EQ(list.ActiveCount(), 1);
    // Resting on stone that is broken, it falls.
    Put(105, 105, STONE);
    Put(105, 104, SAND);
    actions.BreakFrontAt(105, 105, 0, 0);
    EXPECT_EQ(list.ActiveCount(), 2);
    RunUntilEmpty();
    EXPECT_EQ(Front(95, 109), SAND);
    EXPECT_EQ(Front(105, 109), SAND);
    EXPECT_EQ(U(95, 109).frontTag, 0u);
    EXPECT_EQ(U(105, 109).frontTag, 0u);
}
