// Building placement: the hash fraction and the weighted draws, the start part's tests, growing
// through links with end parts, backtracking, areas, checks, overlaps with earlier buildings,
// determinism, and the bound on the parts one request may create.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "buildings/placer.h"
#include "worldgen/noise.h"

using BuildingNS::Area;
using BuildingNS::Builder;
using BuildingNS::Building;
using BuildingNS::Part;

namespace {

constexpr int32_t kSeed = 424242;

Part PlBox(int32_t type, int32_t w, int32_t h, int32_t weight = 1)
{
    Part p;
    p.type = type;
    p.width = w;
    p.height = h;
    p.weight = weight;
    return p;
}

// Links of one pipe colour (command colour 0) at the middle row of the left and right sides.
void PlLinkLeft(Part& p) { p.links[BuildingNS::LEFT].push_back({0, 0, p.height / 2}); }
void PlLinkRight(Part& p) { p.links[BuildingNS::RIGHT].push_back({0, p.width, p.height / 2}); }

Building PlBuilding(std::vector<Part> parts, int32_t limitSize, int32_t maxGen = 10)
{
    Building b;
    b.commandColors.push_back({1u, {}, true});
    b.parts = std::move(parts);
    for (size_t i = 0; i < b.parts.size(); ++i) {
        if (b.parts[i].type == BuildingNS::PT_START) b.startParts.push_back(static_cast<int32_t>(i));
        if (b.parts[i].type == BuildingNS::PT_END) b.endParts.push_back(static_cast<int32_t>(i));
    }
    b.limitSize = limitSize;
    b.maxGenPartCount = maxGen;
    BuildingNS::BuildLinkGroups(b);
    return b;
}

// A hall: a start part opening right, corridors open both ways, an end part closing left.
Building PlHall(int32_t limitSize)
{
    Part start = PlBox(BuildingNS::PT_START, 10, 6);
    start.hotX = 5;
    start.hotY = 5;
    PlLinkRight(start);
    Part corridor = PlBox(BuildingNS::PT_NORMAL, 8, 6, 3);
    PlLinkLeft(corridor);
    PlLinkRight(corridor);
    Part end = PlBox(BuildingNS::PT_END, 4, 6);
    PlLinkLeft(end);
    return PlBuilding({start, corridor, end}, limitSize);
}

TEST(BuildingDraws, HashFractionIsTheNoiseHash)
{
    for (int32_t seed : {0, 1, kSeed, -77}) {
        Noise noise;
        noise.SetSeed(seed);
        for (int32_t key : {0, 1, 13, 999, -5, 2147483647}) {
            EXPECT_DOUBLE_EQ(BuildingNS::HashFraction(key, seed), std::fabs(noise.Get1D(key))) << seed << " " << key;
            EXPECT_LE(BuildingNS::HashFraction(key, seed), 1.0);
        }
    }
}

TEST(BuildingDraws, PicksAndBagsFollowTheirWeights)
{
    BuildingNS::WeightedPickList list;
    EXPECT_EQ(list.Pick(1, kSeed), -1);
    list.Add(7, 0);
    list.Add(8, -3);
    EXPECT_EQ(list.Pick(1, kSeed), -1); // nothing of weight
    list.Add(9, 5);
    for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(list.Pick(k, kSeed), 9);
    for (int i = 0; i < 600; ++i) list.Add(i, 1);
    EXPECT_EQ(list.Count(), BuildingNS::WeightedPickList::MAX);

    // A bag draws every entry of weight once; weight 0 never.
    BuildingNS::WeightedBag bag;
    for (int32_t p = 0; p < 6; ++p) bag.Add({p, 0, 0}, p == 3 ? 0 : p + 1);
    std::vector<BuildingNS::LinkTarget> out;
    bag.DrawAll(12345, kSeed, out);
    std::set<int32_t> parts;
    for (const auto& t : out) parts.insert(t.part);
    EXPECT_EQ(parts, (std::set<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(out.size(), 5u);
}

TEST(BuildingPlacement, TheStartPartIsTestedWhereTheRequestPutsIt)
{
    struct Case {
        const char* what;
        int32_t x, y, limitSize;
        std::vector<BuildingNS::Check> mainChecks;
        int32_t startWeight;
        bool placed;
    };
    const Case cases[] = {
        {"inside", 500, 500, 100, {}, 1, true},
        {"sticking out on the left", 4, 500, 100, {}, 1, false},
        {"sticking out at the bottom", 500, 1024, 100, {}, 1, false},
        {"touching the bottom", 500, 1023, 100, {}, 1, true},
        {"just inside the top left corner", 5, 5, 100, {}, 1, true},
        {"limitSize 0", 500, 500, 0, {}, 1, false},
        {"limitSize smaller than the part", 500, 500, 9, {}, 1, false},
        {"a main check that passes", 500, 500, 100, {{BuildingNS::IS_X_GREATER_OR_EQUAL_TO, {495, 0, 0, 0}}}, 1, true},
        {"a main check that fails", 500, 500, 100, {{BuildingNS::IS_X_GREATER_OR_EQUAL_TO, {496, 0, 0, 0}}}, 1, false},
        {"a centre check", 500, 500, 100, {{BuildingNS::IS_CENTER_Y_LESS_OR_EQUAL_TO, {498, 0, 0, 0}}}, 1, true},
        {"NO_CHECK fails", 500, 500, 100, {{BuildingNS::NO_CHECK, {0, 0, 0, 0}}}, 1, false},
        {"a start part of weight 0", 500, 500, 100, {}, 0, false},
    };
    for (const Case& c : cases) {
        Part start = PlBox(BuildingNS::PT_START, 10, 6, c.startWeight);
        start.hotX = 5;
        start.hotY = 5;
        Building b = PlBuilding({start}, c.limitSize);
        b.mainChecks = c.mainChecks;
        Builder builder;
        EXPECT_EQ(builder.PlaceBuilding(b, 1, 0, 0, c.x, c.y, Area{}, 0, kSeed), c.placed) << c.what;
        if (c.placed) {
            ASSERT_EQ(builder.placedParts.size(), 1u) << c.what;
            EXPECT_EQ(builder.placedParts[0].x, c.x - 5) << c.what;
            EXPECT_EQ(builder.placedParts[0].y, c.y - 5) << c.what;
        } else {
            EXPECT_TRUE(builder.placedParts.empty()) << c.what;
        }
    }
}

TEST(BuildingPlacement, LinksGrowAHallThatEndsInsideItsLimit)
{
    for (int32_t limit : {14, 30, 60, 200}) {
        const Building b = PlHall(limit);
        Builder builder;
        ASSERT_TRUE(builder.PlaceBuilding(b, 1, 3, 0, 100, 300, Area{}, 0, kSeed)) << limit;
        const std::vector<BuildingNS::PlacedPart>& parts = builder.placedParts;
        ASSERT_GE(parts.size(), 2u);
        // Left to right, each part against the one before it, the last one the end part.
        int32_t left = parts[0].x, right = parts[0].x + parts[0].width;
        std::vector<BuildingNS::PlacedPart> sorted = parts;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        for (size_t i = 1; i < sorted.size(); ++i) {
            EXPECT_EQ(sorted[i].x, sorted[i - 1].x + sorted[i - 1].width) << limit;
            EXPECT_EQ(sorted[i].y, sorted[0].y) << limit;
            right = std::max(right, sorted[i].x + sorted[i].width);
            left = std::min(left, sorted[i].x);
        }
        EXPECT_EQ(sorted.front().partIndex, 0);
        EXPECT_EQ(sorted.back().partIndex, 2) << "the hall is closed by its end part";
        EXPECT_LE(right - left, limit);
    }
}

TEST(BuildingPlacement, AreasEarlierBuildingsAndRestraintsHoldTheHall)
{
    const Building b = PlHall(200);
    // With an area the whole hall stays inside it.
    {
        Builder builder;
        ASSERT_TRUE(builder.PlaceBuilding(b, 1, 0, 0, 100, 300, Area{95, 295, 40, 10}, 0, kSeed));
        for (const auto& p : builder.placedParts) EXPECT_LE(p.x + p.width, 135);
        Builder tooSmall;
        EXPECT_FALSE(tooSmall.PlaceBuilding(b, 1, 0, 0, 100, 300, Area{95, 295, 13, 10}, 0, kSeed));
    }
    // A second building may touch the first but not overlap it.
    {
        Builder builder;
        Part block = PlBox(BuildingNS::PT_START, 10, 10);
        const Building square = PlBuilding({block}, 10);
        ASSERT_TRUE(builder.PlaceBuilding(square, 2, 0, 0, 100, 100, Area{}, 0, kSeed));
        EXPECT_FALSE(builder.PlaceBuilding(square, 2, 0, 0, 105, 105, Area{}, 0, kSeed));
        EXPECT_TRUE(builder.PlaceBuilding(square, 2, 0, 0, 110, 100, Area{}, 0, kSeed));
        EXPECT_TRUE(builder.PlaceBuilding(square, 2, 0, 0, 100, 110, Area{}, 0, kSeed));
        EXPECT_EQ(builder.placedParts.size(), 3u);
    }
    // A restraint that never passes keeps its part out: the corridor is never used, the end part
    // closes the hall at once.
    {
        Building restrained = b;
        restrained.restraints.push_back({{{BuildingNS::NO_CHECK, {0, 0, 0, 0}}}});
        restrained.parts[1].restraint = 0;
        Builder builder;
        ASSERT_TRUE(builder.PlaceBuilding(restrained, 1, 0, 0, 100, 300, Area{}, 0, kSeed));
        ASSERT_EQ(builder.placedParts.size(), 2u);
        EXPECT_EQ(builder.placedParts[1].partIndex, 2);
        // Checks of a restraint are relative to the request: the corridor only right of x + 20.
        Building right = b;
        right.restraints.push_back({{{BuildingNS::IS_X_GREATER_OR_EQUAL_TO, {20, 0, 0, 0}}}});
        right.parts[1].restraint = 0;
        Builder rightBuilder;
        ASSERT_TRUE(rightBuilder.PlaceBuilding(right, 1, 0, 0, 100, 300, Area{}, 0, kSeed));
        EXPECT_EQ(rightBuilder.placedParts.size(), 2u) << "the first corridor would start at x 105";
        Builder leftBuilder;
        ASSERT_TRUE(leftBuilder.PlaceBuilding(right, 1, 0, 0, 115, 300, Area{}, 0, kSeed));
        bool corridor = false;
        for (const auto& p : leftBuilder.placedParts) corridor |= p.partIndex == 1;
        EXPECT_FALSE(corridor) << "x 120 is 5 + 115: still left of the request's x + 20";
    }
    // A part of weight 0 is never tried: without it the hall cannot close and is not placed.
    {
        Building noEnd = b;
        noEnd.parts[2].weight = 0;
        Builder builder;
        EXPECT_FALSE(builder.PlaceBuilding(noEnd, 1, 0, 0, 100, 300, Area{}, 0, kSeed));
        EXPECT_TRUE(builder.placedParts.empty());
    }
}

TEST(BuildingPlacement, TheSameRequestGivesTheSameBuildingAndARetryAnother)
{
    // Three start parts of different widths: which is picked shows the key.
    std::vector<Part> parts;
    for (int32_t w : {10, 12, 14}) {
        Part start = PlBox(BuildingNS::PT_START, w, 6);
        PlLinkRight(start);
        parts.push_back(start);
    }
    Part corridor = PlBox(BuildingNS::PT_NORMAL, 8, 6, 3);
    PlLinkLeft(corridor);
    PlLinkRight(corridor);
    Part corridor2 = PlBox(BuildingNS::PT_NORMAL, 6, 6, 3);
    PlLinkLeft(corridor2);
    PlLinkRight(corridor2);
    Part end = PlBox(BuildingNS::PT_END, 4, 6);
    PlLinkLeft(end);
    parts.push_back(corridor);
    parts.push_back(corridor2);
    parts.push_back(end);
    const Building b = PlBuilding(parts, 80);
    const auto layout = [&](int32_t x, int32_t retry, int32_t seed) {
        Builder builder;
        EXPECT_TRUE(builder.PlaceBuilding(b, 1, 2, 0, x, 300, Area{}, retry, seed));
        std::vector<std::tuple<int32_t, int32_t, int32_t>> out;
        for (const auto& p : builder.placedParts) out.emplace_back(p.partIndex, p.x, p.y);
        return out;
    };
    int differentRetries = 0, differentSeeds = 0;
    for (int32_t x = 100; x < 400; x += 37) {
        EXPECT_EQ(layout(x, 0, kSeed), layout(x, 0, kSeed));
        if (layout(x, 0, kSeed) != layout(x, 13, kSeed)) ++differentRetries;
        if (layout(x, 0, kSeed) != layout(x, 0, kSeed + 1)) ++differentSeeds;
    }
    EXPECT_GT(differentRetries, 0);
    EXPECT_GT(differentSeeds, 0);
}

TEST(BuildingPlacement, ARequestThatCanNeverCloseEndsWithinItsNodeBound)
{
    // Corridors link both ways and nothing ends them: every attempt reaches the chunk's edge,
    // fails and backtracks. Two corridor sizes give the search many combinations to try.
    Part start = PlBox(BuildingNS::PT_START, 4, 4);
    PlLinkRight(start);
    Part a = PlBox(BuildingNS::PT_NORMAL, 3, 4);
    PlLinkLeft(a);
    PlLinkRight(a);
    Part c = PlBox(BuildingNS::PT_NORMAL, 5, 4);
    PlLinkLeft(c);
    PlLinkRight(c);
    const Building b = PlBuilding({start, a, c}, 1024, 1000);
    Builder builder;
    EXPECT_FALSE(builder.PlaceBuilding(b, 1, 0, 0, 10, 10, Area{}, 0, kSeed));
    EXPECT_LE(builder.NodesCreated(), Builder::MAX_NODES_PER_REQUEST);
    EXPECT_GT(builder.NodesCreated(), 200); // it did search
    EXPECT_TRUE(builder.placedParts.empty());
    // The builder is whole afterwards: a closable building places at once.
    EXPECT_TRUE(builder.PlaceBuilding(PlHall(100), 2, 0, 0, 500, 500, Area{}, 0, kSeed));
}

} // namespace
