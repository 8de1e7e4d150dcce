// Building definitions: the three passes over a definition, names local to it, command
// arguments, checks, cavers and rewards, and the errors a definition is refused with.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bdtestsupport.h"
#include "buildings/buildings.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvjson.h"

using BuildingNS::Building;

namespace {

// These two must equal the first two entries of kColors. A picture's pixel finds its commands by
// colour, so changing one side alone would leave '#' or 'p' cells without their meaning.
constexpr uint32_t kDefWall = BdTest::Rgba(255, 120, 0, 0);
constexpr uint32_t kDefPipe = BdTest::Rgba(255, 0, 0, 120);
const BdTest::Legend kDefLegend = {{'#', kDefWall}, {'p', kDefPipe}};

// Each test gets freshly registered names, a registry and a bundle of decoded pictures, so
// definitions are parsed without a mod or PNG files. Pictures must be in the bundle before the
// Parse that names them.
class BuildingDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearRootRegistries();
        stone = RootRegistry(ModKind::BLOCK).Register("stone");
        chest = RootRegistry(ModKind::BLOCK).Register("chest");
        water = RootRegistry(ModKind::LIQUID).Register("water");
        coin = RootRegistry(ModKind::ITEM).Register("coin");
        gem = RootRegistry(ModKind::ITEM).Register("gem");
        // Parse writes to id 1, so the registry must have that slot before the first call.
        registry.Resize(3);
        AddImage("a", {"##", "##", "p."});
        AddImage("b", {".p", "##"});
        AddImage("layer", {"#.", ".#"});
    }
    // The root registries are global, so names left behind would be visible to later tests in the
    // same process.
    void TearDown() override { ClearRootRegistries(); }

    void AddImage(const std::string& name, const std::vector<std::string>& rows)
    {
        // The key's mod "m" and building "hut" have to match what Parse passes, or the lookup of a
        // part's image finds nothing.
        bundle.Add(BuildingNS::GetPartImageKey("m", "hut", name), BuildingNS::WriteImageRuns(BdTest::RunsOf(rows, kDefLegend)));
    }
    // The result refers to the registry's own record 1, not to a copy. Calling Parse twice in a
    // test targets that same record, so values from the first call should be checked before the
    // second.
    const Building& Parse(const std::string& text)
    {
        registry.ParseBuilding(1, "hut", Kelvane::Json::Load(text), bundle, "m");
        return registry.Get(1);
    }
    std::string ParseError(const std::string& text)
    {
        try {
            Parse(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        // None of the error fragments the tests look for occurs in this text, so a definition that
        // is wrongly accepted fails the search and shows up as "(parsed)".
        return "(parsed)";
    }

    BuildingNS::Registry registry;
    BuildingNS::PartBundle bundle;
    int stone = 0, chest = 0, water = 0, coin = 0, gem = 0;
};

// The colours as definitions write them: [a, r, g, b].
const char* const kColors = R"(
  "commandColors": [
    {"color": [255, 120, 0, 0], "command": [["BC_PLACE_TILE", "stone", 3], ["BC_CLEAR_BACK"]]},
    {"color": [255, 0, 0, 120], "pipe": true, "command": [["BC_NO_OP"]]},
    {"color": [255, 1, 1, 1], "command": [["BC_NO_OP"]]},
    {"color": [255, 2, 2, 2], "command": [["BC_NO_OP"]]},
    {"color": [255, 3, 3, 3], "command": []},
    {"color": [255, 4, 4], "command": [["BC_CLEAR"]]}
  ])";

TEST_F(BuildingDefinitionTest, AnEmptyDefinitionIsADefaultRecord)
{
    const Building& b = Parse("{}");
    EXPECT_TRUE(b.parts.empty());
    EXPECT_TRUE(b.commandColors.empty());
    EXPECT_EQ(b.limitSize, 0);
    EXPECT_EQ(b.noOpColor, 0u);
    // The name comes from the argument to ParseBuilding, as the definition itself holds nothing.
    EXPECT_EQ(b.name, "hut");
}

TEST_F(BuildingDefinitionTest, ColoursCommandsAndSpecialColours)
{
    const Building& b = Parse(std::string("{") + kColors + "}");
    ASSERT_EQ(b.commandColors.size(), 6u);
    EXPECT_EQ(b.commandColors[0].color, kDefWall);
    ASSERT_EQ(b.commandColors[0].commands.size(), 2u);
    EXPECT_EQ(b.commandColors[0].commands[0].type, BuildingNS::BC_PLACE_TILE);
    EXPECT_EQ(b.commandColors[0].commands[0].id, stone);
    EXPECT_EQ(b.commandColors[0].commands[0].value, 3);
    // The later no-op colour wins, a pipe never counts, an empty command list is the empty colour.
    EXPECT_EQ(b.noOpColor, BdTest::Rgba(255, 2, 2, 2));
    EXPECT_EQ(b.emptyColor, BdTest::Rgba(255, 3, 3, 3));
    // Three numbers are not a colour.
    EXPECT_EQ(b.commandColors[5].color, 0u);
    // Counts takes an index into commandColors: 0 is the wall, 1 the pipe, 3 the winning no-op
    // colour and 4 the empty one. Of these only the wall counts.
    EXPECT_TRUE(b.Counts(0));
    EXPECT_FALSE(b.Counts(1));
    EXPECT_FALSE(b.Counts(3));
    EXPECT_FALSE(b.Counts(4));
}

TEST_F(BuildingDefinitionTest, CommandArgumentsByType)
{
    const Building& b = Parse(R"({
      "blockEntityFormat": {"first": {"formatId": "loot", "data": {"n": 1}}, "second": {"formatId": "x"}},
      "rewards": [{"name": "r0"}, {"name": "r1"}],
      "commandColors": [{"color": [1, 1, 1, 1], "command": [
        ["BC_PLACE_LIQUID", "water"],
        ["BC_PLACE_LIQUID", "water", 10],
        ["BC_CAVER_START", 2, 5],
        ["BC_PLACE_CHEST", "chest", "r1", "second"],
        ["BC_PLACE_SHOOTER", "chest", "r0", 7],
        ["BC_PLACE_FURNITURE", "chest", 4, "first"],
        ["BC_PLACE_WIRE", 3, 1]
      ]}]})");
    const std::vector<BuildingNS::Command>& c = b.commandColors.at(0).commands;
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0].id, water);
    // A liquid given without an amount gets 63, while the next command's explicit 10 is kept.
    EXPECT_EQ(c[0].value, 63);
    EXPECT_EQ(c[1].value, 10);
    EXPECT_EQ(c[2].value, 5);
    // Rewards are numbered from 0 and formats from 1: "r1" is the second reward and gives 1,
    // "second" is the second format and gives 2. Code that reads extra must take one off to index
    // blockEntityFormats, where "first" is at 0.
    EXPECT_EQ(std::make_tuple(c[3].id, c[3].value, c[3].extra), std::make_tuple(chest, 1, 2));
    // For a shooter the last argument is a plain number, so 7 arrives unchanged instead of being
    // looked up as a format name.
    EXPECT_EQ(std::make_tuple(c[4].value, c[4].extra), std::make_tuple(0, 7));
    EXPECT_EQ(std::make_tuple(c[5].value, c[5].extra), std::make_tuple(4, 1));
    EXPECT_EQ(std::make_tuple(c[6].id, c[6].value), std::make_tuple(3, 1));
    ASSERT_EQ(b.blockEntityFormats.size(), 2u);
    EXPECT_EQ(b.blockEntityFormats[0].formatId, "loot");
    EXPECT_EQ(b.blockEntityFormats[0].data["n"].ToInt(), 1);
}

TEST_F(BuildingDefinitionTest, ChecksCaversRewardsAndNumbers)
{
    const Building& b = Parse(R"({
      "limitSize": 40.9, "maxGenPartCount": "many", "noGenSubBiome": 1,
      "mainRestraints": {"checks": [["IS_X_LESS_OR_EQUAL_TO", 40], ["NO_CHECK", 1, 2, 3, 4, 5, 6]]},
      "cavers": [3, {"angles": [90, "x"], "removeFrontBlockIDs": ["stone"], "keepDigBlockIDs": ["stone", "chest"]}, "odd"],
      "rewards": [{"name": "loot", "rareGenCount": 2,
                   "rares": [{"itemId": "gem", "min": 2, "max": 5}, {"itemId": "coin", "count": 3}],
                   "normals": [{"itemIds": ["coin", "gem"], "rate": 0.5, "max": 4, "count": 1}]}]
    })");
    // Fractions are cut off, so 40.9 becomes 40. Values of the wrong type are not refused but read
    // as the default: "many" gives 0 and the number 1 is not taken as true.
    EXPECT_EQ(b.limitSize, 40);
    EXPECT_EQ(b.maxGenPartCount, 0);
    EXPECT_FALSE(b.noGenSubBiome);
    ASSERT_EQ(b.mainChecks.size(), 2u);
    EXPECT_EQ(b.mainChecks[0].kind, BuildingNS::IS_X_LESS_OR_EQUAL_TO);
    EXPECT_EQ(b.mainChecks[0].values[0], 40);
    // Values the check does not give are zero, so a check can be read to its fourth value whatever
    // its length.
    EXPECT_EQ(b.mainChecks[0].values[1], 0);
    EXPECT_EQ(b.mainChecks[1].values[3], 4); // values past the fourth are left out
    ASSERT_EQ(b.cavers.size(), 3u);
    // A caver written as a bare number is just its step. An object without a step and an entry of
    // another type both get step 1, so entries keep their positions and the index in
    // BC_CAVER_START still fits.
    EXPECT_EQ(b.cavers[0].step, 3);
    EXPECT_TRUE(b.cavers[0].angles.empty());
    EXPECT_EQ(b.cavers[1].step, 1);
    // An angle that is no number becomes 0 and keeps its place in the list.
    EXPECT_EQ(b.cavers[1].angles, (std::vector<double>{90.0, 0.0}));
    EXPECT_EQ(b.cavers[1].keepDigBlockIds, (std::vector<int32_t>{stone, chest}));
    EXPECT_EQ(b.cavers[2].step, 1);
    ASSERT_EQ(b.rewards.size(), 1u);
    const BuildingNS::Reward& r = b.rewards[0];
    EXPECT_EQ(r.rareGenCount, 2);
    ASSERT_EQ(r.rares.size(), 2u);
    // The span counts both ends: min 2 and max 5 give 5 - 2 + 1 = 4 possible amounts. A "count" of
    // 3 is a range of one, min 3 and span 1.
    EXPECT_EQ(std::make_tuple(r.rares[0].itemId, r.rares[0].min, r.rares[0].span), std::make_tuple(gem, 2, 4));
    EXPECT_EQ(std::make_tuple(r.rares[1].min, r.rares[1].span), std::make_tuple(3, 1));
    // A member visited later overrides: "count" after "max" sets both ends.
    EXPECT_EQ(std::make_tuple(r.normals.at(0).min, r.normals[0].span), std::make_tuple(1, 1));
    EXPECT_DOUBLE_EQ(r.normals[0].rate, 0.5);
}

TEST_F(BuildingDefinitionTest, PartsResolveNamesAndImagesInAnyKeyOrder)
{
    // The parts stand before the restraints and colours they depend on, so a single pass in key
    // order could not resolve them.
    const Building& b = Parse(std::string(R"({
      "parts": [
        {"name": "door", "type": "PT_START", "image": ["a", "layer"], "hotX": 1, "hotY": 2, "weight": 3,
         "unlinkParts": ["door", "end"], "restraint": "low"},
        {"name": "end", "type": "PT_END", "image": ["b"]},
        {"name": "door", "type": "PT_START", "image": ["b"], "unlinkParts": ["door"]},
        {"name": "mask", "image": ["a"], "type": "PT_MASK"}
      ],
      "restraints": [{"name": "low", "checks": [["IS_Y_GREATER_OR_EQUAL_TO", 3]]}],)") +
                                    kColors + "}");
    ASSERT_EQ(b.parts.size(), 4u);
    EXPECT_EQ(b.startParts, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(b.endParts, (std::vector<int32_t>{1}));
    EXPECT_EQ(b.maskParts, (std::vector<int32_t>{3}));
    const BuildingNS::Part& door = b.parts[0];
    // A part may name itself and a later part; a name defined twice means the first.
    EXPECT_EQ(door.unlinkParts, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(b.parts[2].unlinkParts, (std::vector<int32_t>{0}));
    EXPECT_EQ(door.restraint, 0);
    EXPECT_EQ(door.weight, 3);
    // The size is that of the counted pixels only: image "a" is three rows high, but its last row
    // holds just a pipe, so the box is 2 by 2. The hot point is taken as written, even though hotY
    // 2 lies below the box's last row, 1.
    EXPECT_EQ(std::make_tuple(door.width, door.height, door.hotX, door.hotY), std::make_tuple(2, 2, 1, 2));
    // The first image is the part itself and only those after it are layers, so two images give
    // one layer.
    ASSERT_EQ(door.layers.size(), 1u);
    // The pipe of "a" is at (0, 2), directly under the box, which makes it a bottom link.
    EXPECT_EQ(door.links[BuildingNS::BOTTOM].size(), 1u);
    // The mask part knew its type before its image was read.
    EXPECT_EQ(b.parts[3].mask.size(), 4u);
    // Link groups of the one pipe: the start part's bottom link finds the end part's top link.
    ASSERT_EQ(b.linkGroups.size(), 4u);
    // A link stores the index of its group, and the group lists the parts that can be joined
    // there. Part 2 uses the same picture "b" as part 1 and so has the same top pipe, but being a
    // start part it is not among the targets. Naming "end" in the door's unlinkParts does not
    // remove it from the group either.
    const BuildingNS::LinkGroup& g = b.linkGroups[static_cast<size_t>(door.links[BuildingNS::BOTTOM][0].group)];
    ASSERT_EQ(g.targets.size(), 1u);
    EXPECT_EQ(g.targets[0].part, 1);
}

TEST_F(BuildingDefinitionTest, BadDefinitionsAreRefusedSayingWhy)
{
    // The error is a fragment that has to appear in the exception's text, normally the offending
    // name, so messages can be reworded as long as they still say what was wrong.
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const std::string colors = kColors;
    // Parts without a usable name are reported by their index from 0, which is why the bare 0
    // after "roof" is part "1".
    const Case cases[] = {
        {"an unknown command", R"({"commandColors": [{"color": [1,1,1,1], "command": [["BC_FLY"]]}]})", "BC_FLY"},
        {"an unknown check", R"({"mainRestraints": {"checks": [["IS_TALL", 1]]}})", "IS_TALL"},
        {"an unknown part type", R"({"parts": [{"type": "PT_ROOF"}]})", "PT_ROOF"},
        {"an unknown part name", R"({"parts": [{"image": ["a"], "unlinkParts": ["nobody"]}]})", "nobody"},
        {"an unknown restraint", R"({"parts": [{"image": ["a"], "restraint": "tight"}]})", "tight"},
        {"an unknown reward",
         R"({"commandColors": [{"color": [1,1,1,1], "command": [["BC_PLACE_CHEST", "chest", "gold"]]}]})", "gold"},
        {"an unknown format",
         R"({"commandColors": [{"color": [1,1,1,1], "command": [["BC_PLACE_TILE", "stone", 0, "f"]]}]})", "dictionary"},
        {"an unknown block", R"({"commandColors": [{"color": [1,1,1,1], "command": [["BC_PLACE_TILE", "lava_rock"]]}]})",
         "lava_rock"},
        {"an unknown item", R"({"rewards": [{"rares": [{"itemId": "crown"}]}]})", "crown"},
        {"a wire of no colour", R"({"commandColors": [{"color": [1,1,1,1], "command": [["BC_PLACE_WIRE", 5]]}]})",
         "wire colour"},
        {"a missing image", R"({"parts": [{"name": "roof", "image": ["nothing"]}]})", "nothing"},
        {"a part without an image", R"({"parts": [{"name": "roof"}]})", "part \"roof\""},
        {"a part that is no object", R"({"parts": [{"name": "roof", "image": ["a"]}, 0]})", "part \"1\""},
    };
    // All cases parse into the same record, so a refused definition must not change how the next
    // one is refused. EXPECT lets the loop go on after a failure, and the label tells which case
    // it was.
    for (const Case& c : cases) {
        const std::string error = ParseError(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // A picture with nothing but pipes is refused, naming building, part and image.
    AddImage("pipes", {".p.", "p.p"});
    // The colours are needed here because only they declare 'p' a pipe.
    const std::string error = ParseError("{\"parts\": [{\"name\": \"gate\", \"image\": [\"pipes\"]}], " + colors + "}");
    EXPECT_NE(error.find("building \"hut\", part \"gate\", image \"pipes\""), std::string::npos) << error;
}

} // namespace
