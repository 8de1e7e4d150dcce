// The locator walk that carries a grid from one tick to the next: after every tick's changes
// (moves within a cell, across cells and chunk borders, entities gone, new or resized, a chunk
// loaded), queries find the same entities in the same order as a grid cleared and filled afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "world/chunkmanager.h"
#include "world/locator.h"

using WorldNS::ChunkManager;
using WorldNS::LocatorGrid;
using WorldNS::LocatorHandle;

namespace {

constexpr int NPCS = WorldNS::LOCATOR_NPC;
constexpr double SQUARE = LocatorGrid::SQUARE_PIXELS;
constexpr int CROWD = 40;

struct WalkedBox {
    LocatorHandle handle;
    int w, h;
    double x, y;
};

// Two alike chunk managers: one carries its grid through walks, the other is refilled each tick.
struct WalkPair {
    ChunkManager carried, fresh;
    std::vector<WalkedBox> boxes;
    WalkPair()
    {
        for (ChunkManager* m : {&carried, &fresh})
            for (int cx = 0; cx < 2; ++cx)
                for (int cy = 0; cy < 2; ++cy) m->AddChunk(cx, cy);
        // A crowd well inside one chunk, several to a cell (the order within a cell's list is the
        // order a query reports them in), and two boxes lying across the chunk borders.
        for (int i = 0; i < CROWD; ++i)
            boxes.push_back({static_cast<LocatorHandle>(1000 + i), 16 + i % 3 * 8, 24 + i % 2 * 16,
                             SQUARE - 2000 + i * 23.0, SQUARE - 1000 + (i % 3) * 40.0});
        boxes.push_back({2000, 400, 30, SQUARE - 200, SQUARE - 600});
        boxes.push_back({2001, 400, 400, SQUARE - 200, SQUARE - 200});
    }
    void Tick()
    {
        carried.BeginLocatorWalk(NPCS);
        for (const WalkedBox& b : boxes) carried.PlaceInLocator(NPCS, b.handle, b.w, b.h, b.x, b.y);
        carried.EndLocatorWalk(NPCS);
        fresh.ClearLocatorGrid(NPCS);
        for (const WalkedBox& b : boxes) fresh.AddToLocator(NPCS, b.handle, b.w, b.h, b.x, b.y);
    }
};

// Queries of several sizes over the area the boxes roam, each compared in order.
void ExpectSameQueries(WalkPair& pair)
{
    std::vector<LocatorHandle> a, b;
    int found = 0;
    for (double size : {40.0, 130.0, 700.0})
        for (double y = SQUARE - 1400; y < SQUARE + 600; y += 97)
            for (double x = SQUARE - 2400; x < SQUARE + 600; x += 113) {
                pair.carried.SearchByRect(NPCS, a, static_cast<int>(size), static_cast<int>(size), x, y);
                pair.fresh.SearchByRect(NPCS, b, static_cast<int>(size), static_cast<int>(size), x, y);
                ASSERT_EQ(a, b) << "query " << size << " at " << x << ", " << y;
                found += static_cast<int>(a.size());
            }
    pair.carried.SearchByRotatedRect(NPCS, a, 900, 300, SQUARE, SQUARE, 0.7);
    pair.fresh.SearchByRotatedRect(NPCS, b, 900, 300, SQUARE, SQUARE, 0.7);
    EXPECT_EQ(a, b);
    // The comparison saw entities (the boxes did not all leave the queried area).
    EXPECT_GT(found, 0);
}

TEST(LocatorWalkTest, CarriedGridAnswersAsAFreshOneAfterEachTicksChanges)
{
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    using Change = std::function<void(WalkPair&)>;
    const struct {
        const char* what;
        Change change;
    } changes[] = {
        {"nothing moves", [](WalkPair&) {}},
        {"small moves within cells", [&](WalkPair& p) { for (WalkedBox& b : p.boxes) b.x += next() * 0.5; }},
        {"moves across cells",
         [&](WalkPair& p) {
             for (WalkedBox& b : p.boxes) {
                 b.x += (next() - 0.5) * 300;
                 b.y += (next() - 0.5) * 300;
             }
         }},
        {"a box across the chunk corner", [](WalkPair& p) { p.boxes[5].x = p.boxes[5].y = SQUARE - 4; }},
        {"it moves back inside one chunk", [](WalkPair& p) { p.boxes[5].x = p.boxes[5].y = SQUARE - 1500; }},
        {"one gone from the middle", [](WalkPair& p) { p.boxes.erase(p.boxes.begin() + 17); }},
        {"one new in the middle", [](WalkPair& p) { p.boxes.insert(p.boxes.begin() + 9, {77, 30, 30, SQUARE - 500, SQUARE - 60}); }},
        {"the last gone", [](WalkPair& p) { p.boxes.pop_back(); }},
        {"one resized", [](WalkPair& p) { p.boxes[3].w = 300; }},
        {"one outside every chunk", [](WalkPair& p) { p.boxes[4].x = -5000; }},
        {"one at a NaN place", [](WalkPair& p) { p.boxes[6].y = std::numeric_limits<double>::quiet_NaN(); }},
        {"it comes back", [](WalkPair& p) { p.boxes[6].y = SQUARE - 900; }},
        {"a chunk loaded under them",
         [](WalkPair& p) {
             p.carried.AddChunk(-1, 0);
             p.fresh.AddChunk(-1, 0);
             p.boxes[4].x = -300;
             p.boxes[4].y = SQUARE - 1000;
         }},
        {"a chunk unloaded",
         [](WalkPair& p) {
             p.carried.RemoveChunk(1, 1);
             p.fresh.RemoveChunk(1, 1);
         }},
    };
    WalkPair pair;
    pair.Tick();
    ExpectSameQueries(pair);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Each change, then two ticks of jitter: relinks after a rebuild as well as after a carry.
        c.change(pair);
        for (int tick = 0; tick < 3; ++tick) {
            pair.Tick();
            ExpectSameQueries(pair);
            for (WalkedBox& b : pair.boxes) {
                // The crowd jitters; the boxes across the borders creep and stay across them.
                const bool crowd = b.handle < 2000;
                b.x += crowd ? (next() - 0.5) * 90 : (tick - 1) * 3.0;
                b.y += crowd ? (next() - 0.5) * 90 : (1 - tick) * 5.0;
            }
        }
    }
}

TEST(LocatorWalkTest, AnotherInsertionBetweenWalksIsNotCarriedOver)
{
    WalkPair pair;
    pair.Tick();
    // Someone lists an entity in the grid outside the walk; the next walk starts afresh, as the
    // clear of a fresh fill would, and the entity is gone from both.
    pair.carried.AddToLocator(NPCS, 5, 10, 10, SQUARE - 100, SQUARE - 100);
    pair.Tick();
    ExpectSameQueries(pair);
    std::vector<LocatorHandle> found;
    pair.carried.SearchByRect(NPCS, found, 10, 10, SQUARE - 100, SQUARE - 100);
    for (LocatorHandle h : found) EXPECT_NE(h, 5u);
}

TEST(LocatorWalkTest, AnUnknownKindIsRefused)
{
    ChunkManager m;
    EXPECT_THROW(m.BeginLocatorWalk(WorldNS::LOCATOR_KINDS), std::out_of_range);
    EXPECT_THROW(m.PlaceInLocator(-1, 1, 1, 1, 0, 0), std::out_of_range);
    EXPECT_THROW(m.EndLocatorWalk(WorldNS::LOCATOR_KINDS), std::out_of_range);
}

} // namespace
