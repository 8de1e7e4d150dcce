// Part images: the column scan into runs, their stored form (and what a damaged one is refused
// for), the part box, links, colour groups, mask and layers, the link groups, and the PNG decode
// with its size bound.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bdtestsupport.h"
#include "buildings/buildings.h"

using BuildingNS::Building;
using BuildingNS::CommandColor;
using BuildingNS::ImageRuns;
using BuildingNS::Part;

namespace {

constexpr uint32_t kWall = BdTest::Rgba(255, 200, 0, 0);
constexpr uint32_t kRoom = BdTest::Rgba(255, 0, 200, 0);
constexpr uint32_t kPipe = BdTest::Rgba(255, 0, 0, 200);
constexpr uint32_t kNoOp = BdTest::Rgba(255, 10, 10, 10);
constexpr uint32_t kLoose = BdTest::Rgba(255, 77, 77, 77); // no command colour
const BdTest::Legend kImgLegend = {{'#', kWall}, {'o', kRoom}, {'p', kPipe}, {'n', kNoOp}, {'?', kLoose}};

// Colours 0 wall (a clear), 1 room (a clear), 2 pipe, 3 no-op.
Building ImgBuilding()
{
    Building b;
    CommandColor wall{kWall, {{BuildingNS::BC_CLEAR, 0, 0, 0}}, false};
    CommandColor room{kRoom, {{BuildingNS::BC_CLEAR_BACK, 0, 0, 0}}, false};
    CommandColor pipe{kPipe, {}, true};
    CommandColor noop{kNoOp, {{BuildingNS::BC_NO_OP, 0, 0, 0}}, false};
    b.commandColors = {wall, room, pipe, noop};
    b.noOpColor = kNoOp;
    return b;
}

TEST(PartImageRuns, ColumnsScanIntoRunsOfOneColour)
{
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<BuildingNS::Run> runs;
        size_t colors;
    };
    const Case cases[] = {
        {"a single pixel", {"#"}, {{0, 0, 1}}, 1},
        {"a gap splits a column", {"#", "#", "#", ".", "#", "#"}, {{0, 0, 3}, {0, 4, 2}}, 1},
        {"runs never span columns", {"##", "##"}, {{0, 0, 2}, {1, 0, 2}}, 1},
        {"a colour change splits a run", {"#", "o", "#"}, {{0, 0, 1}, {0, 2, 1}, {0, 1, 1}}, 2},
        {"an empty picture", {"..", ".."}, {}, 0},
    };
    for (const Case& c : cases) {
        const ImageRuns r = BdTest::RunsOf(c.rows, kImgLegend);
        EXPECT_EQ(r.runs, c.runs) << c.what;
        EXPECT_EQ(r.colors.size(), c.colors) << c.what;
        // The stored form gives back the same runs.
        const ImageRuns back = BuildingNS::ReadImageRuns(BuildingNS::WriteImageRuns(r));
        EXPECT_EQ(back.runs, r.runs) << c.what;
        EXPECT_EQ(back.colors, r.colors) << c.what;
    }
    // Colours keep the order of first appearance, their runs grouped.
    const ImageRuns mixed = BdTest::RunsOf({"#o", "o#"}, kImgLegend);
    ASSERT_EQ(mixed.colors.size(), 2u);
    EXPECT_EQ(mixed.colors[0], (BuildingNS::ColorRuns{kWall, 0, 2}));
    EXPECT_EQ(mixed.colors[1], (BuildingNS::ColorRuns{kRoom, 2, 2}));
}

TEST(PartImageRuns, DamagedStoredFormsAreRefused)
{
    const std::string good = BuildingNS::WriteImageRuns(BdTest::RunsOf({"#o", "##"}, kImgLegend));
    const auto withInt = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"a huge colour count", withInt(0, 0x7fffffffu)},
        {"a colour naming runs past the list", withInt(4 + 8, 99)},
        {"a negative first run", withInt(4 + 4, 0xffffffffu)},
        {"a huge run count", withInt(4 + 24, 0x40000000u)},
        {"a run of length 0", withInt(4 + 24 + 4 + 8, 0)},
        {"a run below the picture", withInt(4 + 24 + 4 + 4, 5000)},
    };
    for (const Case& c : cases) EXPECT_THROW(BuildingNS::ReadImageRuns(c.bytes), std::runtime_error) << c.what;
    EXPECT_NO_THROW(BuildingNS::ReadImageRuns(good));
}

TEST(PartImages, BaseImageGivesBoxLinksGroupsAndMask)
{
    Building b = ImgBuilding();
    Part part;
    part.type = BuildingNS::PT_MASK;
    size_t budget = BuildingNS::MAX_BUILDING_CELLS;
    // A 4 x 3 drawing from (1, 1), a no-op pixel inside, pipes around it: left at row 2 of the
    // picture, below at column 3, one inside (no link), a loose colour widening the box.
    const ImageRuns image = BdTest::RunsOf({".....",  //
                                            ".##o.",  //
                                            "p#n#.",  //
                                            ".##p?",  //
                                            "...p."},
                                           kImgLegend);
    BuildingNS::ReadBaseImage(b, part, image, "here", budget);
    EXPECT_EQ(part.minX, 1);
    EXPECT_EQ(part.minY, 1);
    EXPECT_EQ(part.width, 4);  // columns 1..4 (the loose pixel counts)
    EXPECT_EQ(part.height, 3); // rows 1..3 (the no-op pixel and pipes do not)
    ASSERT_EQ(part.links[BuildingNS::LEFT].size(), 1u);
    EXPECT_EQ(part.links[BuildingNS::LEFT][0].x, 0);
    EXPECT_EQ(part.links[BuildingNS::LEFT][0].y, 1);
    // The pipe column at x 3 runs from the inside (row 3) down past the box: its first pixel is
    // inside, so it gives no link.
    EXPECT_TRUE(part.links[BuildingNS::BOTTOM].empty());
    EXPECT_TRUE(part.links[BuildingNS::TOP].empty());
    EXPECT_TRUE(part.links[BuildingNS::RIGHT].empty());
    // Groups for the wall and the room, none for the no-op colour, the pipe or the loose colour.
    ASSERT_EQ(part.colorGroups.size(), 2u);
    EXPECT_EQ(part.colorGroups[0].colorIndex, 0);
    EXPECT_EQ(part.colorGroups[1].colorIndex, 1);
    // The mask: wall and room cells, -1 where the no-op pixel, the pipe or nothing is.
    ASSERT_EQ(part.mask.size(), 12u);
    const auto mask = [&](int x, int y) { return part.mask[size_t(x) * 3 + size_t(y)]; };
    EXPECT_EQ(mask(0, 0), 0);
    EXPECT_EQ(mask(2, 0), 1);
    EXPECT_EQ(mask(1, 1), -1); // no-op
    EXPECT_EQ(mask(3, 0), -1); // empty
    EXPECT_EQ(mask(2, 2), -1); // pipe
    EXPECT_EQ(budget, BuildingNS::MAX_BUILDING_CELLS - image.runs.size() - 12);

    // A pipe just below the box is a bottom link at its column.
    Part below;
    budget = BuildingNS::MAX_BUILDING_CELLS;
    BuildingNS::ReadBaseImage(b, below, BdTest::RunsOf({"##", "##", ".p"}, kImgLegend), "here", budget);
    ASSERT_EQ(below.links[BuildingNS::BOTTOM].size(), 1u);
    EXPECT_EQ(below.links[BuildingNS::BOTTOM][0].x, 1);
    EXPECT_EQ(below.links[BuildingNS::BOTTOM][0].y, 2);
}

TEST(PartImages, APartWithoutACountedPixelIsRefusedNamingIt)
{
    Building b = ImgBuilding();
    const std::vector<std::vector<std::string>> pictures = {{"...", "..."}, {"p.p", ".p."}, {"nn", "pn"}};
    for (const auto& rows : pictures) {
        Part part;
        size_t budget = BuildingNS::MAX_BUILDING_CELLS;
        try {
            BuildingNS::ReadBaseImage(b, part, BdTest::RunsOf(rows, kImgLegend), "building \"hut\", part \"door\"", budget);
            ADD_FAILURE() << "a part without a box was kept";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("building \"hut\", part \"door\""), std::string::npos) << e.what();
        }
    }
}

TEST(PartImages, LayersKeepLooseColoursAsMinusOneAndCountTheirPixels)
{
    Building b = ImgBuilding();
    b.emptyColor = kRoom;
    Part part;
    size_t budget = BuildingNS::MAX_BUILDING_CELLS;
    BuildingNS::ReadBaseImage(b, part, BdTest::RunsOf({"..", ".#"}, kImgLegend), "base", budget);
    BuildingNS::ReadLayerImage(b, part, BdTest::RunsOf({"?#", "no"}, kImgLegend), "layer", budget);
    ASSERT_EQ(part.layers.size(), 1u);
    // Box coordinates of the base image; the no-op and the empty colour give nothing.
    const std::vector<BuildingNS::LayerPixel>& layer = part.layers[0];
    ASSERT_EQ(layer.size(), 2u);
    EXPECT_EQ(layer[0].colorIndex, -1);
    EXPECT_EQ(layer[0].x, -1);
    EXPECT_EQ(layer[0].y, -1);
    EXPECT_EQ(layer[1].colorIndex, 0);
    EXPECT_EQ(layer[1].x, 0);
    EXPECT_EQ(layer[1].y, -1);
    EXPECT_FALSE(b.Counts(-1));

    // The building's cells are bounded: a layer larger than what is left is refused.
    budget = 1;
    EXPECT_THROW(BuildingNS::ReadLayerImage(b, part, BdTest::RunsOf({"##", "##"}, kImgLegend), "layer", budget),
                 std::runtime_error);
    EXPECT_EQ(part.layers.size(), 1u);
}

TEST(PartImages, LinkGroupsListOppositeLinksOfEveryNonStartPart)
{
    Building b = ImgBuilding();
    b.commandColors.push_back(CommandColor{BdTest::Rgba(255, 1, 2, 3), {}, true}); // an unused pipe (4)
    b.parts.resize(3);
    b.parts[0].type = BuildingNS::PT_START;
    b.parts[0].links[BuildingNS::RIGHT] = {{2, 3, 1}};
    b.parts[1].links[BuildingNS::LEFT] = {{2, 0, 1}, {2, 0, 4}};
    b.parts[2].type = BuildingNS::PT_END;
    b.parts[2].links[BuildingNS::LEFT] = {{2, 0, 0}};
    b.parts[2].links[BuildingNS::RIGHT] = {{2, 2, 0}}; // a start part's right links are never targets
    BuildingNS::BuildLinkGroups(b);
    ASSERT_EQ(b.linkGroups.size(), 8u); // two pipes, four sides each
    // The group for a right link of pipe 2 lists the left links of parts 1 and 2.
    const BuildingNS::LinkGroup& right = b.linkGroups[BuildingNS::RIGHT];
    EXPECT_EQ(right.side, BuildingNS::RIGHT);
    ASSERT_EQ(right.targets.size(), 3u);
    EXPECT_EQ(right.targets[0].part, 1);
    EXPECT_EQ(right.targets[1].link, 1);
    EXPECT_EQ(right.targets[2].part, 2);
    // Left links look for right links of non-start parts: only part 2's.
    ASSERT_EQ(b.linkGroups[BuildingNS::LEFT].targets.size(), 1u);
    EXPECT_EQ(b.linkGroups[BuildingNS::LEFT].targets[0].part, 2);
    for (int s = 4; s < 8; ++s) EXPECT_TRUE(b.linkGroups[static_cast<size_t>(s)].targets.empty());
    // Every link now names its group.
    EXPECT_EQ(b.parts[0].links[BuildingNS::RIGHT][0].group, BuildingNS::RIGHT);
    EXPECT_EQ(b.parts[1].links[BuildingNS::LEFT][0].group, BuildingNS::LEFT);
}

TEST(PartImages, PngPartsDecodeOnceAndBadOnesAreRefusedNamingTheImage)
{
    BuildingNS::PartBundle bundle;
    BuildingNS::DecodePartImage(bundle, "k", BdTest::PngOf({"#o", ".#"}, kImgLegend), "buildings\\hut\\a.png");
    const ImageRuns runs = BuildingNS::ReadImageRuns(bundle.Get("k"));
    EXPECT_EQ(runs.runs, (std::vector<BuildingNS::Run>{{0, 0, 1}, {1, 1, 1}, {1, 0, 1}}));
    EXPECT_THROW(bundle.Get("missing"), std::runtime_error);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wide = BdTest::PngOf({std::string(BuildingNS::MAX_PART_IMAGE_SIDE + 1, '#')}, kImgLegend);
    const Case cases[] = {{"no bytes", ""}, {"not a PNG", "hello, this is text"}, {"wider than a chunk", wide}};
    for (const Case& c : cases) {
        try {
            BuildingNS::DecodePartImage(bundle, "bad", c.bytes, "buildings\\hut\\bad.png");
            ADD_FAILURE() << c.what << " decoded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("bad.png"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(bundle.Has("bad"));
    // The widest picture that may still be placed decodes.
    BuildingNS::DecodePartImage(bundle, "edge", BdTest::PngOf({std::string(BuildingNS::MAX_PART_IMAGE_SIDE, '#')}, kImgLegend),
                                "edge.png");
    EXPECT_TRUE(bundle.Has("edge"));
}

} // namespace
