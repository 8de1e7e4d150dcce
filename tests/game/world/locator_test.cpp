// Locator grids: entities inserted into the grids of the chunks their boxes overlap, the cells
// they are linked into, rectangle and rotated queries through the chunk manager (each entity
// once), and the per-tick clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "support/kvallocationcount.h"
#include "world/chunkmanager.h"
#include "world/locator.h"

using WorldNS::Chunk;
using WorldNS::ChunkManager;
using WorldNS::LocatorGrid;
using WorldNS::LocatorHandle;

namespace {

constexpr int PLAYERS = WorldNS::LOCATOR_PLAYER;
constexpr double S = LocatorGrid::SQUARE_PIXELS;

// The entries of a cell's list, newest first.
std::vector<int> CellEntries(const LocatorGrid& grid, int i, int j)
{
    std::vector<int> out;
    for (int32_t link = grid.Head(i, j); link >= 0; link = grid.Links()[static_cast<size_t>(link)].next)
        out.push_back(grid.Links()[static_cast<size_t>(link)].entry);
    return out;
}

std::vector<LocatorHandle> Sorted(std::vector<LocatorHandle> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class LocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int cy = -1; cy <= 1; ++cy)
            for (int cx = -1; cx <= 1; ++cx) ASSERT_NE(manager.AddChunk(cx, cy), nullptr);
    }
    LocatorGrid& Grid(int cx, int cy, int kind = PLAYERS) { return manager.GetChunk(cx, cy)->locators[kind]; }
    std::vector<LocatorHandle> Search(double x, double y, int w, int h, int kind = PLAYERS)
    {
        std::vector<LocatorHandle> out{999}; // the search empties it first
        manager.SearchByRect(kind, out, w, h, x, y);
        return out;
    }
    // Every grid of the kind is free of visit marks.
    void ExpectNoVisits(int kind = PLAYERS)
    {
        for (Chunk* c = manager.FirstChunk(); c; c = c->next) {
            const LocatorGrid& grid = c->locators[kind];
            EXPECT_EQ(grid.VisitedCount(), 0);
            for (const auto& e : grid.Entries()) {
                EXPECT_EQ(e.visited, 0);
                EXPECT_EQ(e.visitedSlot, -1);
            }
        }
    }

    ChunkManager manager;
};

} // namespace

TEST_F(LocatorTest, GridsKnowTheirChunkAndAnEntityIsLinkedIntoEveryCellItTouches)
{
    EXPECT_EQ(Grid(-1, 1).cx, -1);
    EXPECT_EQ(Grid(-1, 1).cy, 1);
    manager.AddToLocator(PLAYERS, 7, 16, 16, 120, 0);
    const LocatorGrid& grid = Grid(0, 0);
    ASSERT_EQ(grid.Entries().size(), 1u);
    EXPECT_EQ(grid.Entries()[0].crossesChunk, 0);
    EXPECT_EQ(CellEntries(grid, 0, 0), std::vector<int>{0});
    EXPECT_EQ(CellEntries(grid, 1, 0), std::vector<int>{0});
    EXPECT_TRUE(CellEntries(grid, 0, 1).empty()) << "y + h = 16 stays in row 0";
    EXPECT_EQ(grid.Links().size(), 2u);
    // A box edge on a cell boundary counts into the next cell.
    manager.AddToLocator(PLAYERS, 8, 8, 8, 120, 120);
    EXPECT_EQ(CellEntries(grid, 0, 0), (std::vector<int>{1, 0})) << "newest first";
    EXPECT_EQ(CellEntries(grid, 1, 1), std::vector<int>{1});
    // The other kinds' grids are untouched.
    EXPECT_TRUE(Grid(0, 0, WorldNS::LOCATOR_NPC).Entries().empty());
}

TEST_F(LocatorTest, CellRangesAreClampedToTheGrid)
{
    const LocatorGrid& grid = Grid(0, 0);
    struct Row {
        double x, y, w, h;
        int i0, i1, j0, j1;
        bool empty;
    };
    const Row rows[] = {
        {-1e9, 10, 1e9 + 300, 10, 0, 2, 0, 0, false},   // far to the left, up to its right edge
        {S - 1, S - 1, 500, 500, 127, 127, 127, 127, false},
        {-500, -500, 100, 100, 0, -1, 0, -1, true},      // wholly before the grid
        {S, 0, 10, 10, 128, 127, 0, 0, true},            // wholly after it
        {0, 0, S, S, 0, 127, 0, 127, false},
        {std::nan(""), 0, 10, 10, 0, -1, 0, -1, true},
        {0, 0, std::numeric_limits<double>::infinity(), 10, 0, 127, 0, 0, false},
    };
    for (const Row& r : rows) {
        const LocatorGrid::CellRange range = grid.RangeOf(r.x, r.y, r.w, r.h);
        EXPECT_EQ(range.Empty(), r.empty) << r.x << "," << r.y;
        if (r.empty) continue;
        EXPECT_EQ(range.i0, r.i0) << r.x << "," << r.y;
        EXPECT_EQ(range.i1, r.i1) << r.x << "," << r.y;
        EXPECT_EQ(range.j0, r.j0) << r.x << "," << r.y;
        EXPECT_EQ(range.j1, r.j1) << r.x << "," << r.y;
    }
}

TEST_F(LocatorTest, AnEntityAcrossAChunkBorderIsInBothGridsAndFoundOnce)
{
    // Across the border of chunks (0, 0) and (1, 0).
    manager.AddToLocator(PLAYERS, 42, 40, 20, S - 20, 100);
    ASSERT_EQ(Grid(0, 0).Entries().size(), 1u);
    ASSERT_EQ(Grid(1, 0).Entries().size(), 1u);
    EXPECT_EQ(Grid(0, 0).Entries()[0].crossesChunk, 1);
    EXPECT_EQ(Grid(1, 0).Entries()[0].crossesChunk, 1);
    EXPECT_TRUE(Grid(0, 1).Entries().empty());
    EXPECT_EQ(Search(S - 100, 50, 200, 200), std::vector<LocatorHandle>{42});
    EXPECT_EQ(Search(S + 5, 105, 2, 2), std::vector<LocatorHandle>{42}) << "from one side only";
    // At the corner of four chunks.
    manager.AddToLocator(PLAYERS, 43, 10, 10, -5, -5);
    for (int cy = -1; cy <= 0; ++cy)
        for (int cx = -1; cx <= 0; ++cx) EXPECT_EQ(Grid(cx, cy).Entries().size(), cx == 0 && cy == 0 ? 2u : 1u);
    EXPECT_EQ(Search(-100, -100, 200, 200), std::vector<LocatorHandle>{43});
    ExpectNoVisits();
}

TEST_F(LocatorTest, AnEntityOverManyCellsIsReportedOnceAndCrossingEntitiesComeLast)
{
    manager.AddToLocator(PLAYERS, 1, 600, 600, 1000, 1000); // many cells of chunk (0, 0)
    manager.AddToLocator(PLAYERS, 2, 20, 20, S - 10, 1100); // across into (1, 0)
    manager.AddToLocator(PLAYERS, 3, 10, 10, S + 500, 1100); // inside (1, 0)
    manager.AddToLocator(PLAYERS, 4, 10, 10, 5000, 5000);    // outside the query
    const std::vector<LocatorHandle> found = Search(900, 900, 20000, 1000);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.back(), 2u) << "border-crossing entities follow the others";
    EXPECT_EQ(Sorted(found), (std::vector<LocatorHandle>{1, 2, 3}));
    ExpectNoVisits();
    // A second search sees the same.
    EXPECT_EQ(Sorted(Search(900, 900, 20000, 1000)), (std::vector<LocatorHandle>{1, 2, 3}));
}

TEST_F(LocatorTest, BoxesThatOnlyTouchDoNotOverlap)
{
    manager.AddToLocator(PLAYERS, 5, 10, 10, 100, 100);
    struct Row {
        double x, y;
        int w, h;
        bool found;
    };
    const Row rows[] = {
        {90, 100, 10, 10, false},  // ends where the entity starts
        {110, 100, 10, 10, false}, // starts where it ends
        {100, 90, 10, 10, false},
        {100, 110, 10, 10, false},
        {91, 91, 10, 10, true},
        {104, 104, 1, 1, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Search(r.x, r.y, r.w, r.h).size(), r.found ? 1u : 0u) << r.x << "," << r.y;
    // A query that touches a chunk's square only at its edge does not visit that chunk.
    manager.AddToLocator(PLAYERS, 6, 10, 10, -S + 10, 10); // in chunk (-1, 0)
    EXPECT_TRUE(Search(-S - 100, 0, 100, 50).empty());
    EXPECT_EQ(Grid(-1, 0).VisitedCount(), 0);
}

TEST_F(LocatorTest, RotatedQueriesTestTheTurnedRectangle)
{
    const double cx = 3000, cy = 3000;
    manager.AddToLocator(PLAYERS, 10, 4, 4, cx - 2, cy - 42); // 40 above the centre
    manager.AddToLocator(PLAYERS, 11, 4, 4, cx + 38, cy - 2); // 40 to the right
    std::vector<LocatorHandle> out;
    manager.SearchByRotatedRect(PLAYERS, out, 100, 10, cx, cy, M_PI / 2);
    EXPECT_EQ(out, std::vector<LocatorHandle>{10});
    manager.SearchByRotatedRect(PLAYERS, out, 100, 10, cx, cy, 0.0);
    EXPECT_EQ(out, std::vector<LocatorHandle>{11});
    // Turned by 45 degrees, a long thin rectangle misses what lies in the corners of its
    // containing box but finds what lies along it.
    manager.AddToLocator(PLAYERS, 12, 4, 4, cx + 28, cy - 32); // up and right: outside the band
    manager.AddToLocator(PLAYERS, 13, 4, 4, cx + 28, cy + 26); // down and right: along the band
    manager.SearchByRotatedRect(PLAYERS, out, 100, 4, cx, cy, M_PI / 4);
    EXPECT_EQ(Sorted(out), std::vector<LocatorHandle>{13});
    ExpectNoVisits();
    // A size no int holds finds nothing rather than wrapping.
    out = {1};
    manager.SearchByRotatedRect(PLAYERS, out, 100, 10, cx, cy, std::nan(""));
    EXPECT_TRUE(out.empty());
}

TEST_F(LocatorTest, ClearingEmptiesEveryChunksGridOfTheKindAndKeepsTheStorage)
{
    for (int k = 0; k < 50; ++k) manager.AddToLocator(PLAYERS, 100 + k, 300, 300, k * 200.0, 0);
    manager.AddToLocator(WorldNS::LOCATOR_NPC, 1, 10, 10, 0, 0);
    const size_t links = Grid(0, 0).Links().capacity();
    ASSERT_GT(links, 0u);
    manager.ClearLocatorGrid(PLAYERS);
    for (Chunk* c = manager.FirstChunk(); c; c = c->next) {
        const LocatorGrid& grid = c->locators[PLAYERS];
        EXPECT_TRUE(grid.Entries().empty());
        EXPECT_TRUE(grid.Links().empty());
        for (int i = 0; i < LocatorGrid::CELLS; ++i)
            for (int j = 0; j < LocatorGrid::CELLS; ++j) ASSERT_EQ(grid.Head(i, j), -1) << i << "," << j;
    }
    EXPECT_EQ(Grid(0, 0).Links().capacity(), links);
    EXPECT_TRUE(Search(0, 0, 20000, 20000).empty());
    EXPECT_EQ(Search(0, 0, 20, 20, WorldNS::LOCATOR_NPC), std::vector<LocatorHandle>{1}) << "other kinds stay";
    // The next tick inserts afresh.
    manager.AddToLocator(PLAYERS, 9, 10, 10, 50, 50);
    EXPECT_EQ(Search(0, 0, 100, 100), std::vector<LocatorHandle>{9});
}

TEST_F(LocatorTest, BadKindsAndPositionsAreRefusedOrIgnored)
{
    std::vector<LocatorHandle> out;
    EXPECT_THROW(manager.ClearLocatorGrid(6), std::out_of_range);
    EXPECT_THROW(manager.AddToLocator(-1, 1, 1, 1, 0, 0), std::out_of_range);
    EXPECT_THROW(manager.SearchByRect(WorldNS::LOCATOR_KINDS, out, 1, 1, 0, 0), std::out_of_range);
    manager.AddToLocator(PLAYERS, 1, 10, 10, std::nan(""), 0);
    manager.AddToLocator(PLAYERS, 2, 10, 10, 1e300, 0);
    for (Chunk* c = manager.FirstChunk(); c; c = c->next) EXPECT_TRUE(c->locators[PLAYERS].Entries().empty());
    EXPECT_TRUE(Search(std::nan(""), 0, 100, 100).empty());
}

TEST_F(LocatorTest, ATickOfTheSameEntitiesAllocatesNothingOnceTheGridsHaveGrown)
{
    std::vector<LocatorHandle> out;
    out.reserve(256);
    const auto tick = [&] {
        manager.ClearLocatorGrid(PLAYERS);
        for (int k = 0; k < 100; ++k) manager.AddToLocator(PLAYERS, k, 40, 60, S - 2000 + k * 37.0, -30 + k * 3.0);
        manager.SearchByRect(PLAYERS, out, 6000, 500, S - 3000, -100);
    };
    tick();
    ASSERT_EQ(out.size(), 100u);
    const unsigned long long before = KvTest::NewBytes();
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(KvTest::NewBytes(), before);
    EXPECT_EQ(out.size(), 100u);
}
