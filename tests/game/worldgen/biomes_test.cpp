// The biome registry: every key of a biome definition and extension with its default, its value
// and a value of the wrong kind; the names that must resolve and the messages when they do not;
// wall spawns, environment blocks, building order and lookups; the two loading phases with their
// file order, object folders and failure texts; the well-known biomes and layers; and the base
// mod's own biomes.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "utils/kvjson.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"

using Kelvane::Json;
using namespace BiomeNS;

namespace {

// Takes a reference to an array of exactly three channels, so a bare pointer or an array of
// another length does not compile. std::to_string promotes uint8_t to int, so a channel prints as
// a number and not as a character.
std::string Rgb(const uint8_t (&c)[3])
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Joins the blocks as "id/tag" with single spaces; an empty list gives an empty string. A lone
// block is passed as a braced one-element list, so dirt with tag 3 reads "1/3".
std::string Blocks(const std::vector<ABlock>& list)
{
    std::string out;
    for (const ABlock& b : list) out += (out.empty() ? "" : " ") + std::to_string(b.id) + "/" + std::to_string(b.tag);
    return out;
}

// Same joining for plain id lists: {1, 17} becomes "1 17", and an empty list is an empty string
// rather than a placeholder.
std::string Ints(const std::vector<int32_t>& list)
{
    std::string out;
    for (int32_t v : list) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

// The %g format drops trailing zeros and keeps six significant digits. A float widened to double,
// such as 0.1f, therefore still prints "0.1", and float and double fields can share one kind of
// expected text.
std::string Num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Registries filled by hand: blocks dirt 1, stone 2, sand 3; items torch 1, coal 2; liquid water 1;
// biome types Surface 1, Underground 2; biomes forest 1, desert 2, cave 3. The base mod "base"
// is the loading mod.
class BiomeRecords : public testing::Test {
protected:
    // The registries and name tables are process-wide, so leftovers are cleared before anything is
    // registered. The prefix and the base flag are set before the first Register call, because the
    // names below are to be registered as the base mod's.
    void SetUp() override
    {
        ClearRootRegistries();
        FillEnumNameTables();
        mod.modId = "base";
        mod.isBase = true;
        // The loop variable hides the fixture's biome registry of the same name inside these
        // braces; after the loop, "registry" means the biome registry again.
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        // Ids are handed out in registration order from 1. The numbers in the expected texts below
        // rest on this order, so a new name belongs at the end of its list.
        for (const char* block : {"dirt", "stone", "sand"}) mod.registries[ModKind::BLOCK].Register(block);
        for (const char* item : {"torch", "coal"}) mod.registries[ModKind::ITEM].Register(item);
        mod.registries[ModKind::LIQUID].Register("water");
        for (const char* type : {"Surface", "Underground"}) mod.registries[ModKind::BIOME_TYPE].Register(type);
        for (const char* biome : {"forest", "desert", "cave"}) mod.registries[ModKind::BIOME].Register(biome);
        // The sizes are one more than the highest id because record 0 stands for "none": two types
        // need 3 records and three biomes need 4.
        registry.ResizeTypes(3);
        registry.ResizeBiomes(4);
        // Points at a member of this fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        g_loadingMod = &mod;
    }
    // Undoes the global state of SetUp, so that names registered here cannot resolve in a later
    // test and no pointer to this fixture's mod is left behind.
    void TearDown() override
    {
        g_loadingMod = nullptr;
        ClearEnumNameTables();
        ClearRootRegistries();
    }
    // Reads {"biomeType": "Surface", <members>} as the definition of forest.
    const BiomeData& Define(const std::string& members, const std::string& name = "forest")
    {
        // Splices the members in after the type, with a comma only when there are any, so an empty
        // string yields an object holding nothing but "biomeType". The type is fixed to Surface; a
        // test that needs another type calls ReadBiomeDefinition itself.
        registry.ReadBiomeDefinition(mod, name, Json::Load("{\"biomeType\": \"Surface\"" +
                                                           (members.empty() ? "" : ", " + members) + "}"));
        return registry.Biome(mod.registries[ModKind::BIOME].GetID(name));
    }
    // Turns a throwing read into its message so that tests can search the text. A read that
    // succeeds gives "no failure", which contains none of the expected messages, so the comparison
    // fails and shows what happened. Exceptions not derived from std::exception pass through and
    // fail the test.
    std::string Fails(const std::function<void()>& read)
    {
        try {
            read();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }
    // Takes the whole definition, unlike Define, so that rows can leave out or spoil "biomeType"
    // itself. Parsing happens inside the guarded call, so a typing error in a row's JSON also ends
    // up as text in the failure output.
    std::string DefinitionFails(const std::string& definition)
    {
        return Fails([&] { registry.ReadBiomeDefinition(mod, "forest", Json::Load(definition)); });
    }

    Mod mod;
    Registry registry;
};

} // namespace

// The type is the one key that must be present. The values checked here are those of a record
// whose other keys were absent, which differs from a key that is present with a value of the wrong
// kind.
TEST_F(BiomeRecords, ADefinitionWithOnlyItsTypeKeepsEveryDefault)
{
    const BiomeData& b = Define("");
    EXPECT_EQ(b.biomeType, 1);
    EXPECT_EQ(b.scale, 1.0);
    EXPECT_EQ(b.dayLight, 1.0f);
    EXPECT_EQ(b.parallaxes.deepRate, 1.0);
    EXPECT_EQ(b.parallaxes.baseLight, 1.0);
    EXPECT_EQ(b.oreGroupName, "none");
    EXPECT_EQ(Rgb(b.skyColor.midDayTopColor), "0,0,0");
    EXPECT_EQ(Rgb(b.skyColor.transCBottomColor), "0,0,0");
    EXPECT_EQ(b.composition.main.id, 0);
    EXPECT_TRUE(b.composition.subs.empty());
    EXPECT_EQ(b.grass, 0);
    EXPECT_EQ(b.weather, 0);
    // The total stays 0 because the whole "environmentBlocks" object is absent; once that object
    // is there, its total is required.
    EXPECT_EQ(b.total, 0);
    EXPECT_FALSE(b.wall.isSet);
    EXPECT_FALSE(b.makeKelp);
    EXPECT_TRUE(b.pot.empty());
    EXPECT_TRUE(b.spawn.mobs.empty());
    EXPECT_EQ(b.daySpawn.mobSpeed, 0);
    EXPECT_TRUE(b.terrains.transitionName.empty());
    // The biome joins its type's list; record 0 and the records nobody defined stay defaults.
    EXPECT_EQ(registry.Type(1).biomeIds, (std::vector<int32_t>{1}));
    EXPECT_EQ(registry.Biome(0).biomeType, 0);
    EXPECT_EQ(registry.Biome(2).dayLight, 1.0f);
    EXPECT_EQ(registry.BiomeCountByType(2), 0);
    EXPECT_EQ(registry.MaxBiomeID(), 3);
    EXPECT_EQ(registry.MaxBiomeTypeID(), 2);
}

// Each row is spliced into a definition of forest, its reader turns the interesting fields into
// one string, and that string is compared. Using text lets a single table cover floats, bytes,
// lists and nested records. Many rows put a fraction or a wrong kind beside good values to show
// truncation and the fallback in the same read.
TEST_F(BiomeRecords, EveryKeyOfADefinition)
{
    struct Case {
        const char* members;
        std::function<std::string(const BiomeData&)> read;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {R"("dayLight": 0.5)", [](const BiomeData& b) { return Num(b.dayLight); }, "0.5"},
        // A value of another kind is 0, not the default.
        {R"("dayLight": "bright")", [](const BiomeData& b) { return Num(b.dayLight); }, "0"},
        {R"("skyColor": {"midDayTopColor": [1.9, 2, 300], "midDayBottomColor": [4, 5, 6], "midNightTopColor": [7, 8, 9],
            "midNightBottomColor": [0, 0, 1], "transATopColor": [0, 1, 0], "transABottomColor": [1, 0, 0],
            "transBTopColor": [2, 2, 2], "transBBottomColor": [3, 3, 3], "transCTopColor": [4, 4, 4],
            "transCBottomColor": [255, 254, -1]})",
         [](const BiomeData& b) {
             // Channels drop the fraction and keep the low byte: 1.9 becomes 1, 300 becomes 300 -
             // 256 = 44, and -1 becomes 255. Four of the ten colours are compared, but the row has
             // to supply all ten, since an absent one is refused.
             return Rgb(b.skyColor.midDayTopColor) + " " + Rgb(b.skyColor.midNightTopColor) + " " +
                    Rgb(b.skyColor.transBTopColor) + " " + Rgb(b.skyColor.transCBottomColor);
         },
         "1,2,44 7,8,9 2,2,2 255,254,255"},
        {R"("subBiomes": {"subs": [{"biome": "desert", "minSize": 2, "maxSize": 5.5, "minX": -1, "maxX": "x"}, 7]})",
         [](const BiomeData& b) {
             // The element 7 is not an object, yet it still makes an entry, whose biome is 0;
             // hence the size of 2. The size 5.5 is cut to 5, and the text "x" as maxX reads as 0.
             const SubBiome& s = b.subBiomes.at(0);
             return std::to_string(b.subBiomes.size()) + ":" + std::to_string(s.biome) + "," + std::to_string(s.minSize) +
                    "," + std::to_string(s.maxSize) + "," + std::to_string(s.minX) + "," + std::to_string(s.maxX) + "," +
                    std::to_string(b.subBiomes.at(1).biome);
         },
         "2:2,2,5,-1,0,0"},
        {R"("subBiomes": {"subs": "desert"})", [](const BiomeData& b) { return std::to_string(b.subBiomes.size()); }, "0"},
        {R"("terrains": {"transition": "Smooth", "transitionTag": 2.5,
            "terrains": [{"name": "HillTerrain", "size": 3}, {}, 4],
            "specialTerrains": [{"id": "Lake", "name": "Chasm", "times": 0.5, "height": 9}]})",
         [](const BiomeData& b) {
             // Terrain names are translated to fixed ids: HillTerrain is 4 and Chasm is 2. The
             // special terrain carries both "id" and "name", and the name decides. The elements {}
             // and 4 stay in the list with an empty name and id 0, which gives the "3,0" in the
             // middle of the expected text.
             const BiomeTerrains& t = b.terrains;
             const Terrain& hill = t.terrains.at(0);
             const Terrain& chasm = t.specialTerrains.at(0);
             return t.transitionName + "," + std::to_string(t.transitionTag) + "|" + hill.name + "," +
                    std::to_string(hill.id) + "," + std::to_string(hill.size) + "," + Num(hill.times) + "," +
                    std::to_string(hill.height) + "|" + std::to_string(t.terrains.size()) + "," + t.terrains[1].name +
                    std::to_string(t.terrains[1].id) + "|" + chasm.name + "," + std::to_string(chasm.id) + "," +
                    Num(chasm.times) + "," + std::to_string(chasm.height);
         },
         "Smooth,2|HillTerrain,4,3,0,0|3,0|Chasm,2,0.5,9"},
        {R"("terrains": {"transition": 5})", [](const BiomeData& b) { return "[" + b.terrains.transitionName + "]"; }, "[]"},
        {R"("parallaxes": {"deepRate": 0.5, "baseLight": 2, "base": [{"parallel": 0.25, "level": 3}, 1]})",
         [](const BiomeData& b) {
             // The layer has no "id", so its background id stays 0. The bare 1 still counts as a
             // second layer: the check on "parallel" refuses an object without it but lets an
             // element that is not an object through.
             const Parallaxes& p = b.parallaxes;
             return Num(p.deepRate) + "," + Num(p.baseLight) + "," + std::to_string(p.base.size()) + "," +
                    Num(p.base.at(0).parallel) + "," + std::to_string(p.base.at(0).level) + "," +
                    std::to_string(p.base.at(0).id);
         },
         "0.5,2,2,0.25,3,0"},
        {R"("musics": {"daySurface": ["day1", "night2"], "nightSurface": [], "underground": ["mcnether1"]})",
         [](const BiomeData& b) { return Ints(b.musics.daySurface) + "|" + Ints(b.musics.underground); }, "1 17|22"},
        {R"("weather": "snow")", [](const BiomeData& b) { return std::to_string(b.weather); }, "3"},
        {R"("weather": "volcano_snow")", [](const BiomeData& b) { return std::to_string(b.weather); }, "4"},
        {R"("composition": {"main": {"id": "dirt", "tag": 3}, "subs": [{"id": "stone"}, {"tag": 4}, 7]})",
         [](const BiomeData& b) { return Blocks({b.composition.main}) + "|" + Blocks(b.composition.subs); },
         "1/3|2/0 0/4 0/0"},
        // Root names: the base mod's names resolve bare.
        {R"("composition": {"main": {"id": "base:sand"}})", [](const BiomeData& b) { return Blocks({b.composition.main}); },
         "3/0"},
        {R"("ores": 2.5, "oreGroupName": "OVERWORLD")",
         [](const BiomeData& b) { return std::to_string(b.ores) + b.oreGroupName; }, "2OVERWORLD"},
        {R"("oreGroupName": 5)", [](const BiomeData& b) { return "[" + b.oreGroupName + "]"; }, "[]"},
        {R"("liquidInfo": {"liquid": "water", "maxAllowCount": 3.5})",
         [](const BiomeData& b) {
             // The liquid is a name and becomes id 1, while the count is a plain number cut from
             // 3.5 to 3.
             return std::to_string(b.liquidInfo.liquidId) + "," + std::to_string(b.liquidInfo.maxAllowCount);
         },
         "1,3"},
        {R"("treeInfo": {"density": 0.25, "styles": ["dirt", "base:stone"]})",
         [](const BiomeData& b) { return Num(b.treeInfo.density) + "|" + Ints(b.treeInfo.styles); }, "0.25|1 2"},
        {R"("treeInfo": {"styles": "dirt"})", [](const BiomeData& b) { return Ints(b.treeInfo.styles); }, ""},
        {R"("plantInfo": {"makeSugarcane": true, "makeKelp": 1})",
         [](const BiomeData& b) { return std::to_string(b.makeSugarcane) + std::to_string(b.makeKelp); }, "10"},
        {R"("mushroomInfo": {"density": 1, "styles": ["sand"]})",
         [](const BiomeData& b) { return Num(b.mushroomInfo.density) + "|" + Ints(b.mushroomInfo.styles); }, "1|3"},
        {R"("grass": 300)", [](const BiomeData& b) { return std::to_string(b.grass); }, "44"},
        {R"("grass": 2.9)", [](const BiomeData& b) { return std::to_string(b.grass); }, "2"},
        {R"("grass": "green")", [](const BiomeData& b) { return std::to_string(b.grass); }, "0"},
        {R"("distributions": {"airWeight": 5, "underWeight": 6.6, "hangingWeight": "x",
            "surfacePlaceables": [{"id": "dirt", "tag": 1, "weight": 2}],
            "undergroundPlaceables": [3], "hangingPlaceables": [{"id": "stone", "weight": 9}]})",
         [](const BiomeData& b) {
             // The kind is not a key; it follows from the list that an entry stands in: 2 for
             // surface, 0 for underground and 1 for hanging. The underground element is a bare 3
             // and so has id 0. Of the weights, 6.6 is cut to 6 and "x" reads as 0.
             const Distributions& d = b.distributions;
             const Distribution& s = d.surfacePlaceables.at(0);
             const Distribution& u = d.undergroundPlaceables.at(0);
             const Distribution& h = d.hangingPlaceables.at(0);
             return std::to_string(d.airWeight) + "," + std::to_string(d.underWeight) + "," +
                    std::to_string(d.hangingWeight) + "|" + std::to_string(s.id) + "," + std::to_string(s.tag) + "," +
                    std::to_string(s.weight) + "," + std::to_string(s.kind) + "|" + std::to_string(u.id) + "," +
                    std::to_string(u.kind) + "|" + std::to_string(h.id) + "," + std::to_string(h.weight) + "," +
                    std::to_string(h.kind);
         },
         "5,6,0|1,1,2,2|0,2|2,9,1"},
        {R"("pot": [{"itemId": "coal", "min": 1, "max": 3, "weight": 5, "tag": 2}, 7])",
         [](const BiomeData& b) {
             // Coal is the second registered item, hence id 2. The element 7 adds a pot item whose
             // fields are zero, shown as "0000" after the bar.
             const PotItem& p = b.pot.at(0);
             const PotItem& q = b.pot.at(1);
             return std::to_string(p.itemId) + "," + std::to_string(p.min) + "," + std::to_string(p.max) + "," +
                    std::to_string(p.weight) + "," + std::to_string(p.tag) + "|" + std::to_string(q.itemId) +
                    std::to_string(q.min) + std::to_string(q.max) + std::to_string(q.weight);
         },
         "2,1,3,5,2|0000"},
        {R"("pot": {"itemId": "coal"})", [](const BiomeData& b) { return std::to_string(b.pot.size()); }, "0"},
        {R"("spawn": {"mobSpeed": 30, "maxMobSpawn": 4.5, "mobs": [3], "animals": []},
            "daySpawn": {"animalSpeed": 7, "maxAnimalSpawn": 2}, "nightSpawn": 5, "underSpawn": {"mobSpeed": "x"})",
         [](const BiomeData& b) {
             // The four spawn tables are read independently of each other. A table that is the
             // number 5 keeps zeros, a mob given as 3 becomes an entry with id 0, and the limit
             // 4.5 is cut to 4.
             return std::to_string(b.spawn.mobSpeed) + "," + std::to_string(b.spawn.maxMobSpawn) + "," +
                    std::to_string(b.spawn.mobs.size()) + "," + std::to_string(b.spawn.mobs.at(0).id) + "|" +
                    std::to_string(b.daySpawn.animalSpeed) + "," + std::to_string(b.daySpawn.maxAnimalSpawn) + "|" +
                    std::to_string(b.nightSpawn.mobSpeed) + "|" + std::to_string(b.underSpawn.mobSpeed);
         },
         "30,4,1,0|7,2|0|0"},
        {R"("buildingInfo": [{"density": 0.5, "genBeginXi": 3, "isSpecificGen": true, "fixSurfaceLine": 1}, 2])",
         [](const BiomeData& b) {
             // The end bounds default to 1024 rather than 0, both for keys left out and for the
             // element 2, which is not an object. Flags accept only a JSON boolean: true gives 1,
             // while the number 1 gives 0. That is the "10" before the bar.
             const SingleBuilding& s = b.buildingInfo.at(0);
             const SingleBuilding& d = b.buildingInfo.at(1);
             return Num(s.density) + "," + std::to_string(s.genBeginXi) + "," + std::to_string(s.genEndXi) + "," +
                    std::to_string(s.genEndYi) + "," + std::to_string(s.isSpecificGen) + std::to_string(s.fixSurfaceLine) +
                    "|" + std::to_string(d.genEndXi) + "," + std::to_string(d.buildingId);
         },
         "0.5,3,1024,1024,10|1024,0"},
        {R"("environmentBlocks": {"total": 10.9, "blocks": [{"id": "sand", "weight": 2}, {"id": "dirt", "tag": 5}, 4]})",
         [](const BiomeData& b) { return std::to_string(b.total); }, "10"},
        {R"("scale": 2)", [](const BiomeData& b) { return Num(b.scale); }, "2"},
        {R"("scale": "big")", [](const BiomeData& b) { return Num(b.scale); }, "0"},
        {R"("wall": {"id": "stone", "tag": 1, "full": true})",
         [](const BiomeData& b) {
             // The text runs together as set flag, full flag, then block: "1" + "1" + "2/1" is
             // "112/1". In the next row the wall is the number 5; the key's presence alone sets
             // the flag, with block 0 and tag 0, giving "10/0".
             return std::to_string(b.wall.isSet) + std::to_string(b.wall.full) + Blocks({b.wall.block});
         },
         "112/1"},
        {R"("wall": 5)", [](const BiomeData& b) { return std::to_string(b.wall.isSet) + Blocks({b.wall.block}); }, "10/0"},
        // Unknown keys are ignored.
        {R"("colour": [1, 2, 3], "ore": "x")", [](const BiomeData& b) { return std::to_string(b.ores); }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // Shrinking to nothing and growing again gives fresh default records, so a value from the
        // previous row cannot stand in for one that this row failed to read. The readers look only
        // at the biome's record, so whatever its type has collected over the rows does not matter.
        registry.ResizeBiomes(0);
        registry.ResizeBiomes(4);
        EXPECT_EQ(c.read(Define(c.members)), c.expected);
    }
}

// These are the inputs that stop a definition, in contrast to the wrong kinds above that quietly
// become 0 or an empty list. Required values, names to be looked up and a few guarded numbers are
// refused, and the message quotes the offending value or name.
TEST_F(BiomeRecords, NamesThatDoNotResolveAndValuesOfTheWrongKindFail)
{
    // The error is a part of the expected message, not the whole, so a row can hold just the
    // telling piece.
    struct Case {
        const char* definition;
        const char* error;
    };
    // An absent key is reported as null, which is why an object without "biomeType", the array [5]
    // and an empty sky share one message. A number in place of a name fails in two ways: a biome,
    // a liquid or a tree style is refused while being read, whereas a block or a pot item only
    // fails at the lookup.
    const Case cases[] = {
        {R"({"dayLight": 1})", "Cannot read json object: null"},
        {R"([5])", "Cannot read json object: null"},
        {R"({"biomeType": 1})", "Cannot read json object: 1"},
        {R"({"biomeType": "Sky"})", "Cannot get id from key: \"Sky\""},
        {R"({"biomeType": "Surface", "skyColor": {}})", "Cannot read json object: null"},
        {R"({"biomeType": "Surface", "skyColor": 4})", "Cannot read json object: null"},
        {R"({"biomeType": "Surface", "skyColor": {"midDayTopColor": [1, 2]}})", "Cannot read json object: [1, 2]"},
        {R"({"biomeType": "Surface", "subBiomes": {"subs": [{"biome": "jungle"}]}})", "Cannot get id from key: \"jungle\""},
        {R"({"biomeType": "Surface", "subBiomes": {"subs": [{"biome": 2}]}})", "Cannot read json object: 2"},
        {R"({"biomeType": "Surface", "terrains": {"terrains": [{"name": "Bumpy"}]}})",
         "Cannot get string key from mapper:\nBumpy\n"},
        {R"({"biomeType": "Surface", "terrains": {"specialTerrains": [{"id": "HillTerrain"}]}})",
         "Cannot get string key from mapper:\nHillTerrain\n"},
        {R"({"biomeType": "Surface", "terrains": {"terrains": [{"name": 4}]}})", "Cannot get string key from mapper"},
        {R"({"biomeType": "Surface", "parallaxes": {"deepRate": "deep"}})", "Cannot read json object: \"deep\""},
        {R"({"biomeType": "Surface", "parallaxes": {"baseLight": null}})", "Cannot read json object: null"},
        // A layer's drift divides by "parallel": 0, missing or not a number is refused.
        {R"({"biomeType": "Surface", "parallaxes": {"base": [{"parallel": 0, "level": 3}]}})",
         "A parallax layer's \"parallel\" must be a number other than 0."},
        {R"({"biomeType": "Surface", "parallaxes": {"base": [{"level": 3}]}})", "\"parallel\" must be a number"},
        // Background, NPC and building names that no mod registered.
        {R"({"biomeType": "Surface", "parallaxes": {"underground": "caves"}})", "Cannot get id from key: \"caves\""},
        {R"({"biomeType": "Surface", "parallaxes": {"base": [{"id": "hills"}]}})", "Cannot get id from key: \"hills\""},
        {R"({"biomeType": "Surface", "wallParallaxe": "rock"})", "Cannot get id from key: \"rock\""},
        {R"({"biomeType": "Surface", "spawn": {"mobs": [{"id": "zombie", "weight": 1}]}})",
         "Cannot get id from key: \"zombie\""},
        {R"({"biomeType": "Surface", "nightSpawn": {"animals": [{"id": "cow"}]}})", "Cannot get id from key: \"cow\""},
        {R"({"biomeType": "Surface", "buildingInfo": [{"buildingId": "hut"}]})", "Cannot get id from key: \"hut\""},
        {R"({"biomeType": "Surface", "musics": {"daySurface": ["day9"]}})", "Cannot get string key from mapper:\nday9\n"},
        {R"({"biomeType": "Surface", "musics": {"underground": [1]}})", "Cannot get string key from mapper"},
        {R"({"biomeType": "Surface", "weather": "hail"})", "Cannot get string key from mapper:\nhail\n"},
        {R"({"biomeType": "Surface", "weather": 1})", "Cannot get string key from mapper"},
        {R"({"biomeType": "Surface", "composition": {"main": {"id": "grass"}}})", "Cannot get id from key: \"grass\""},
        {R"({"biomeType": "Surface", "composition": {"subs": [{"id": 1}]}})", "Cannot get id from key: \"\""},
        {R"({"biomeType": "Surface", "liquidInfo": {"liquid": "tar"}})", "Cannot get id from key: \"tar\""},
        {R"({"biomeType": "Surface", "liquidInfo": {"liquid": 1}})", "Cannot read json object: 1"},
        {R"({"biomeType": "Surface", "treeInfo": {"styles": ["oak"]}})", "Cannot get id from key: \"oak\""},
        {R"({"biomeType": "Surface", "mushroomInfo": {"styles": [2]}})", "Cannot read json object: 2"},
        {R"({"biomeType": "Surface", "distributions": {"hangingPlaceables": [{"id": "vine"}]}})",
         "Cannot get id from key: \"vine\""},
        {R"({"biomeType": "Surface", "pot": [{"itemId": "apple"}]})", "Cannot get id from key: \"apple\""},
        {R"({"biomeType": "Surface", "pot": [{"itemId": 3}]})", "Cannot get id from key: \"\""},
        {R"({"biomeType": "Surface", "environmentBlocks": 5})", "Cannot read json object: null"},
        {R"({"biomeType": "Surface", "environmentBlocks": {"blocks": []}})", "Cannot read json object: null"},
        {R"({"biomeType": "Surface", "environmentBlocks": {"total": "all"}})", "Cannot read json object: \"all\""},
        {R"({"biomeType": "Surface", "environmentBlocks": {"total": 1, "blocks": [{"id": "lava"}]}})",
         "Cannot get id from key: \"lava\""},
        {R"({"biomeType": "Surface", "wall": {"id": "glass"}})", "Cannot get id from key: \"glass\""},
    };
    for (const Case& c : cases) {
        // The forest record is not reset between rows, because only the message counts here. A
        // definition that is wrongly accepted yields "no failure" and is printed together with its
        // JSON.
        const std::string error = DefinitionFails(c.definition);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.definition << " gave " << error;
    }
}

// Shows the two ways of resolving a bare name side by side, using a block name that both mods
// have. Tree styles look in the reading mod first, while composition and wall blocks are looked up
// from the root.
TEST_F(BiomeRecords, ModRelativeAndRootNames)
{
    // A second mod with a stone of its own: its bare names come first where names are mod-relative;
    // root names see only the base mod's bare names and qualified names.
    Mod other;
    // The second mod is not flagged as base, so its names live under the "other:" prefix. Ids
    // still come from the shared root registries: with three base blocks already there, its own
    // blocks get 4 and 5.
    other.modId = "other";
    for (NameIdMapper& r : other.registries) r.SetPrefix("other:");
    other.registries[ModKind::BLOCK].Register("stone"); // 4
    other.registries[ModKind::BLOCK].Register("moss");  // 5
    other.registries[ModKind::BIOME].Register("swamp"); // 4
    // The swamp has biome id 4, one past the records made in SetUp, so the registry needs 5
    // records before the definition is read.
    registry.ResizeBiomes(5);
    // Both the loading mod and the mod handed to the reader are now the second one, as they would
    // be while that mod's own files load.
    g_loadingMod = &other;
    registry.ReadBiomeDefinition(other, "swamp",
                                 Json::Load(R"({"biomeType": "Surface", "treeInfo": {"styles": ["stone", "moss", "dirt"]},
                                                "composition": {"main": {"id": "stone"}, "subs": [{"id": "other:moss"}]}})"));
    const BiomeData& swamp = registry.Biome(4);
    // "stone" finds the mod's own block 4 although the base mod has one too, "moss" is 5, and
    // "dirt", which this mod lacks, falls back to the base mod's 1.
    EXPECT_EQ(Ints(swamp.treeInfo.styles), "4 5 1");
    // The same bare "stone" in a composition is a root name and gives the base mod's block 2.
    EXPECT_EQ(Blocks({swamp.composition.main}), "2/0");
    EXPECT_EQ(Blocks(swamp.composition.subs), "5/0");
    // "moss" resolved as a tree style above, but as a wall it is looked up from the root, where
    // only "other:moss" exists.
    EXPECT_NE(Fails([&] {
                  registry.ReadBiomeDefinition(other, "swamp",
                                               Json::Load(R"({"biomeType": "Surface", "wall": {"id": "moss"}})"));
              }).find("Cannot get id from key: \"moss\""),
              std::string::npos);
    // A definition of a name nobody registered.
    EXPECT_NE(Fails([&] { registry.ReadBiomeDefinition(other, "jungle", Json::Load(R"({"biomeType": "Surface"})")); })
                  .find("Cannot get id from key: \"jungle\""),
              std::string::npos);
}

// Starts from a definition with distinctive values and then reads an extension that touches nearly
// every key. The outcome of a key shows which group it belongs to: lists grow, a few values are
// replaced, and the rest stay as defined.
TEST_F(BiomeRecords, ExtensionsAppendWhatTheyMayAndIgnoreTheRest)
{
    Define(R"("composition": {"main": {"id": "dirt"}, "subs": [{"id": "stone"}]}, "dayLight": 0.5,
              "terrains": {"transition": "T", "terrains": [{"name": "FlatTerrain"}]}, "parallaxes": {"deepRate": 0.5},
              "treeInfo": {"density": 0.5, "styles": ["dirt"]}, "distributions": {"airWeight": 5},
              "pot": [{"itemId": "torch"}], "spawn": {"mobSpeed": 3, "maxMobSpawn": 4}, "scale": 3, "weather": "rain",
              "environmentBlocks": {"total": 9, "blocks": [{"id": "dirt", "weight": 1}]})");
    // Several ignored keys hold values that a definition would refuse: text for "deepRate", an
    // unknown liquid and an empty sky. That the call returns at all proves that they are skipped
    // and not merely overwritten afterwards.
    registry.ReadBiomeExtension(
        mod, "forest",
        Json::Load(R"({"composition": {"main": {"id": "sand"}, "subs": [{"id": "sand", "tag": 2}]},
                       "terrains": {"transition": "U", "transitionTag": 4, "terrains": [{"name": "HillTerrain"}],
                                    "specialTerrains": [{"name": "Gap"}]},
                       "parallaxes": {"deepRate": "not read", "underground": "not read",
                                      "base": [{"level": 2, "parallel": 1.5}]},
                       "treeInfo": {"density": 0.9, "styles": ["stone"]}, "mushroomInfo": {"styles": ["sand"]},
                       "distributions": {"airWeight": 50, "surfacePlaceables": [{"id": "stone", "weight": 1}]},
                       "pot": [{"itemId": "coal"}], "spawn": {"mobSpeed": 30}, "musics": {"daySurface": ["day2"]},
                       "subBiomes": {"subs": [{"biome": "cave"}]}, "buildingInfo": [{"density": 1}],
                       "environmentBlocks": {"blocks": [{"id": "sand", "weight": 3}]},
                       "scale": 4, "wall": {"id": "stone", "full": true},
                       "biomeType": "Underground", "dayLight": 0.1, "weather": "snow", "grass": 9, "ores": 3,
                       "oreGroupName": "X", "liquidInfo": {"liquid": "nothing"}, "plantInfo": {"makeKelp": true},
                       "skyColor": {}})"));
    const BiomeData& b = registry.Biome(1);
    // The main block stays dirt, while the extension's sub-block is added after the defined one:
    // stone without a tag, then sand with tag 2.
    EXPECT_EQ(Blocks({b.composition.main}), "1/0");
    EXPECT_EQ(Blocks(b.composition.subs), "2/0 3/2");
    // Both transition values are kept. The tag is still 0 because the definition left it out, so
    // an extension does not even fill a gap here.
    EXPECT_EQ(b.terrains.transitionName, "T");
    EXPECT_EQ(b.terrains.transitionTag, 0);
    EXPECT_EQ(b.terrains.terrains.size(), 2u);
    EXPECT_EQ(b.terrains.specialTerrains.at(0).id, 5);
    EXPECT_EQ(b.parallaxes.deepRate, 0.5);
    EXPECT_EQ(b.parallaxes.base.at(0).level, 2);
    // Density and styles sit in the same object but behave differently: the number stays 0.5 and
    // the style list grows from "1" to "1 2".
    EXPECT_EQ(Num(b.treeInfo.density), "0.5");
    EXPECT_EQ(Ints(b.treeInfo.styles), "1 2");
    EXPECT_EQ(Ints(b.mushroomInfo.styles), "3");
    EXPECT_EQ(b.distributions.airWeight, 5);
    EXPECT_EQ(b.distributions.surfacePlaceables.at(0).id, 2);
    EXPECT_EQ(b.pot.size(), 2u);
    // Spawn tables merge key by key. The speed goes from 3 to 30 because the extension names it,
    // and the limit stays 4 because it does not.
    EXPECT_EQ(b.spawn.mobSpeed, 30);
    EXPECT_EQ(b.spawn.maxMobSpawn, 4);
    EXPECT_EQ(Ints(b.musics.daySurface), "2");
    EXPECT_EQ(b.subBiomes.at(0).biome, 3);
    EXPECT_EQ(b.buildingInfo.size(), 1u);
    // The extension lists blocks without a total and is accepted, whereas a definition needs the
    // total. The defined 9 stays.
    EXPECT_EQ(b.total, 9);
    // Scale and wall are the single values that an extension may set: the scale changes from 3 to
    // 4, and a biome without a wall receives one.
    EXPECT_EQ(b.scale, 4.0);
    EXPECT_TRUE(b.wall.isSet);
    EXPECT_TRUE(b.wall.full);
    // The extension names another type, but the biome keeps its own; otherwise it would also have
    // to move between the types' lists.
    EXPECT_EQ(b.biomeType, 1);
    EXPECT_EQ(Num(b.dayLight), "0.5");
    EXPECT_EQ(b.weather, 1);
    EXPECT_EQ(b.grass, 0);
    EXPECT_EQ(b.oreGroupName, "none");
    EXPECT_FALSE(b.makeKelp);
    // The table belongs to the biome's type and is indexed by block id. Slot 1 (dirt) comes from
    // the definition, and slot 3 (sand) with weight 3 from the extension.
    const std::vector<EnvironmentBlock>& table = registry.Type(1).environmentBlocks;
    EXPECT_EQ(table.at(1).biome, 1);
    EXPECT_EQ(table.at(3).weight, 3);
    // The extended biome must be registered.
    EXPECT_NE(Fails([&] { registry.ReadBiomeExtension(mod, "jungle", Json::Load("{}")); })
                  .find("Cannot get id from key: \"jungle\""),
              std::string::npos);
}

// The table maps a block id to one biome and weight within a type, so two biomes of the same type
// cannot both count the same block. The order of the reads below decides who gets it.
TEST_F(BiomeRecords, EnvironmentBlocksBelongToTheLastBiomeOfTheTypeThatListsThem)
{
    EXPECT_TRUE(registry.Type(1).environmentBlocks.empty());
    Define(R"("environmentBlocks": {"total": 5, "blocks": [{"id": "dirt", "weight": 2}, {"id": "sand", "weight": 1}]})");
    // Sand passes from forest, with weight 1, to desert, with weight 7. Dirt is not listed here
    // and stays with forest.
    Define(R"("environmentBlocks": {"total": 5, "blocks": [{"id": "sand", "weight": 7}, {"weight": 9}]})", "desert");
    registry.ReadBiomeDefinition(mod, "cave", Json::Load(R"({"biomeType": "Underground",
        "environmentBlocks": {"total": 1, "blocks": [{"id": "sand", "weight": 4}]}})"));
    // The index is the block id: 1 dirt, 2 stone, 3 sand. Nobody lists stone, so its slot keeps
    // biome 0.
    const std::vector<EnvironmentBlock>& surface = registry.Type(1).environmentBlocks;
    ASSERT_EQ(surface.size(), 4u); // the block count + 1
    EXPECT_EQ(surface[1].biome, 1);
    EXPECT_EQ(surface[1].weight, 2);
    EXPECT_EQ(surface[3].biome, 2);
    EXPECT_EQ(surface[3].weight, 7);
    EXPECT_EQ(surface[2].biome, 0);
    // An entry naming no block counts no empty unit for the biome.
    EXPECT_EQ(surface[0].biome, 0);
    // Cave also lists sand, but under the other type, so it does not take the slot from desert.
    // Claims compete only within one type.
    EXPECT_EQ(registry.Type(2).environmentBlocks.at(3).biome, 3);
    EXPECT_EQ(registry.Type(1).biomeIds, (std::vector<int32_t>{1, 2}));
    // The second argument is a position in the type's list counted from 0, not a biome id: the
    // first biome of type 2 is cave, with id 3.
    EXPECT_EQ(registry.BiomeIdByType(2, 0), 3);
}

// Wall spawns are a plain list in reading order, without names or ids. The second half checks the
// bounds of the lookups.
TEST_F(BiomeRecords, WallSpawnsAndLookups)
{
    registry.ReadWallSpawn(Json::Load(R"({"walls": [{"id": "stone", "tag": 3}, 2], "spawn": {"mobSpeed": 9, "mobs": [{}]}})"));
    // A value that is not an object still adds an entry, with no walls. This keeps the entries in
    // step with the elements of their file.
    registry.ReadWallSpawn(Json::Load("[1, 2]"));
    ASSERT_EQ(registry.wallSpawns.size(), 2u);
    EXPECT_EQ(Blocks(registry.wallSpawns[0].walls), "2/3 0/0");
    EXPECT_EQ(registry.wallSpawns[0].spawn.mobSpeed, 9);
    EXPECT_EQ(registry.wallSpawns[0].spawn.mobs.size(), 1u);
    EXPECT_TRUE(registry.wallSpawns[1].walls.empty());
    EXPECT_NE(Fails([&] { registry.ReadWallSpawn(Json::Load(R"({"walls": [{"id": "brick"}]})")); })
                  .find("Cannot get id from key: \"brick\""),
              std::string::npos);
    // An entry added from the list itself is copied before the list grows.
    for (int i = 0; i < 20; ++i) registry.AddWallSpawn(registry.wallSpawns[0]);
    // The last of twenty copies still has the first entry's walls. Appending through a reference
    // into the same vector without copying first could read freed storage once the vector moves.
    EXPECT_EQ(Blocks(registry.wallSpawns.back().walls), "2/3 0/0");

    // The ids on either side of the valid range 0 to 3. A negative id has to be caught as well as
    // one that is too large.
    for (int id : {-1, 4}) {
        EXPECT_THROW(registry.Biome(id), std::out_of_range);
        // EXPECT_THROW checks only the exception's type, so the call is repeated to compare its
        // text, which must match to the letter.
        try {
            registry.Biome(id);
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
    }
    EXPECT_THROW(registry.Type(3), std::out_of_range);
    // Type 2 exists but no biome has joined it, so even position 0 is outside its list. This is a
    // different bound from that of an unknown type, checked on the next line.
    EXPECT_THROW(registry.BiomeIdByType(2, 0), std::out_of_range);
    EXPECT_THROW(registry.BiomeCountByType(9), std::out_of_range);
}

// The sorter receives the limit size through a callback, so it can be tested with a small array
// and no loaded buildings.
TEST(BiomeBuildings, BuildingEntriesOrderByLimitSizeLargestFirst)
{
    std::vector<SingleBuilding> list(3);
    list[0].buildingId = 1;
    list[1].buildingId = 2;
    list[2].buildingId = 3;
    // Indexed by building id, with slot 0 as filler: building 1 has 10, building 2 has 30 and
    // building 3 has 20, so the order must become 2, 3, 1.
    const int32_t limits[] = {0, 10, 30, 20};
    SortBuildingInfo(list, [&](int32_t id) { return limits[id]; });
    EXPECT_EQ(list[0].buildingId, 2);
    EXPECT_EQ(list[1].buildingId, 3);
    EXPECT_EQ(list[2].buildingId, 1);
    std::vector<SingleBuilding> empty;
    SortBuildingInfo(empty, [](int32_t) { return 0; });
    EXPECT_TRUE(empty.empty());
}

// ---- loading -------------------------------------------------------------------------------------

class BiomeLoading : public KvTest::ModFixture {
protected:
    // The refusal of a load that fails (the base mod) or leaves a mod out (any other).
    std::string LoadFails()
    {
        // A failing base mod stops the load, while another failing mod is left out and the load
        // goes on. RefusalText covers both, so callers need not know which one happened.
        Load();
        const std::string refusal = RefusalText();
        // An EXPECT and not an ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_FALSE(refusal.empty()) << "the load neither failed nor left a mod out";
        return refusal;
    }
    // Walks the ids from 1 up to and including Count(), so a name's position in the result plus
    // one is its id. Tests compare the list to pin the registration order.
    static std::vector<std::string> Names(int kind)
    {
        std::vector<std::string> names;
        const NameIdMapper& root = RootRegistry(kind);
        for (int id = 1; id <= root.Count(); ++id) names.push_back(root.GetName(id));
        return names;
    }
    // Releases the game data and removes the mods written so far.
    void Release()
    {
        // The loaded data goes first and the folders after it. Without the removal, a mod written
        // for one case would be loaded again together with the next one.
        KvTest::Logged([] { ReleaseGameData(); });
        std::filesystem::remove_all(Abs("mods"));
    }
};

// Names are registered for the mods before definitions are read, which lets a biome refer to types
// and biomes of a mod that loads later. The files are written so that a wrong order would show in
// the ids.
TEST_F(BiomeLoading, NamesRegisterInFileOrderAndDefinitionsReadAcrossMods)
{
    // The base mod extends "later:tundra", which its own files never define. The trailing 3 in the
    // biome list is not an object and registers nothing.
    WriteBaseMod({{"data/biome_types.json", R"([{"Surface": {"hasWallGen": true}, "Deep": {"isWallFullGen": 1}}])"},
                  {"data/biomes.json",
                   R"([{"forest": {"biomeType": "Surface"}}, {"desert": {"biomeType": "Surface", "scale": 2}}, 3])"},
                  {"data/biomes_externs.json", R"([{"later:tundra": {"scale": 5}}])"}});
    // The folder files are written with b.json first to show that their names decide the order.
    // The types are named in three ways: qualified with the base mod's id, bare from the base mod,
    // and bare from this mod.
    WriteMod("later", Package("later", R"("objectFolders": {"biomes": "biomes", "biome_types": "types"})"),
             {{"data/biomes.json", R"([{"tundra": {"biomeType": "Grovanthel:Surface", "dayLight": 0.5}}])"},
              {"biomes/b.json", R"({"marsh": {"biomeType": "Deep"}})"},
              {"biomes/a.json", R"({"fen": {"biomeType": "Ice"}})"},
              {"types/ice.json", R"({"Ice": {"isSurface": true}})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // The base mod's biomes come first, then the later mod's data file, then its folder by file
    // name: a.json with fen as 4 and b.json with marsh as 5. Only names from other mods carry a
    // prefix.
    EXPECT_EQ(Names(ModKind::BIOME), (std::vector<std::string>{"forest", "desert", "later:tundra", "later:fen", "later:marsh"}));
    EXPECT_EQ(Names(ModKind::BIOME_TYPE), (std::vector<std::string>{"Surface", "Deep", "later:Ice"}));
    ASSERT_NE(g_biomeRegistry, nullptr);
    const Registry& r = *g_biomeRegistry;
    EXPECT_EQ(r.MaxBiomeID(), 5);
    EXPECT_EQ(r.MaxBiomeTypeID(), 3);
    EXPECT_TRUE(r.Type(1).hasWallGen);
    // The file gives the number 1 for this flag, and only a JSON boolean counts as true.
    EXPECT_FALSE(r.Type(2).isWallFullGen);
    EXPECT_TRUE(r.Type(3).isSurface);
    // The base mod extended the later mod's biome: every name exists before any definition is read.
    EXPECT_EQ(r.Biome(3).scale, 5.0);
    // The extension changed just the scale; the daylight is from tundra's own definition in the
    // other mod.
    EXPECT_EQ(r.Biome(3).dayLight, 0.5f);
    EXPECT_EQ(r.Biome(2).scale, 2.0);
    EXPECT_EQ(r.Type(1).biomeIds, (std::vector<int32_t>{1, 2, 3}));
    // Deep was registered by the base mod and has marsh (5) as its only biome, while Ice comes
    // from the later mod and holds fen (4).
    EXPECT_EQ(r.BiomeIdByType(2, 0), 5);
    EXPECT_EQ(r.BiomeIdByType(3, 0), 4);
}

// The same spawn file is read in two ways, depending on whether the mod's package declares a
// "spawns" folder, so the two halves share its text.
TEST_F(BiomeLoading, WallSpawnFilesWithAndWithoutTheirFolder)
{
    const std::string spawns = R"([{"walls": [], "spawn": {"mobSpeed": 4}}, 7])";
    // Without a "spawns" folder every member of every object element is an entry.
    WriteBaseMod({{"data/spawns.json", spawns}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // The first element has two members, "walls" and "spawn", and each of their values is taken as
    // an entry of its own. The value {"mobSpeed": 4} has no "spawn" key inside it, so the speed
    // reads 0. The element 7 has no members and adds nothing.
    ASSERT_EQ(g_biomeRegistry->wallSpawns.size(), 2u);
    EXPECT_EQ(g_biomeRegistry->wallSpawns[0].spawn.mobSpeed, 0);
    EXPECT_EQ(g_biomeRegistry->wallSpawns[1].spawn.mobSpeed, 0);
    // The second half writes a base mod with a different package, so the first one has to be
    // unloaded and deleted.
    Release();
    // With one, every element of the file is an entry, then the folder's files.
    WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"spawns": "spawns"})"),
             {{"data/spawns.json", spawns}, {"spawns/x.json", R"({"spawn": {"mobSpeed": 8}})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // Two from the file, since the 7 now counts as an empty entry, plus one from x.json. The first
    // entry is read whole this time and has its speed of 4.
    ASSERT_EQ(g_biomeRegistry->wallSpawns.size(), 3u);
    EXPECT_EQ(g_biomeRegistry->wallSpawns[0].spawn.mobSpeed, 4);
    EXPECT_TRUE(g_biomeRegistry->wallSpawns[1].walls.empty());
    EXPECT_EQ(g_biomeRegistry->wallSpawns[2].spawn.mobSpeed, 8);
}

TEST_F(BiomeLoading, FailuresNameTheirFileAndPhase)
{
    // The files go into the base mod, whose failure ends the load, and each text has to occur
    // somewhere in the refusal.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<const char*> texts;
    };
    // "Register Error" alone comes from the phase that collects names, and "Initialize Error"
    // followed by "Register Error" from the one that reads definitions. Wall spawns have no names
    // to collect, so even a file that does not parse is reported in the second phase. The
    // backslashes are part of the messages.
    const std::vector<Case> cases = {
        {"a biome defined twice",
         {{"data/biomes.json", R"([{"forest": {"biomeType": "S"}}, {"forest": {"biomeType": "S"}}])"}},
         {"data\\biomes.json Register Error:\n"}},
        {"a biome type name breaking the rules", {{"data/biome_types.json", R"([{"Sur face": {}}])"}},
         {"data\\biome_types.json Register Error:\n"}},
        {"a biome file that does not parse", {{"data/biomes.json", "[{"}}, {"data\\biomes.json Register Error:\n"}},
        {"a biome without a type",
         {{"data/biome_types.json", R"([{"S": {}}])"}, {"data/biomes.json", R"([{"forest": {"scale": 1}}])"}},
         {"data\\biomes.json Initialize Error:\ndata\\biomes.json Register Error:\nCannot read json object: null"}},
        {"a biome type file that does not parse",
         {{"data/biomes.json", R"([{"f": {"biomeType": "S"}}])"}, {"data/biome_types.json", "[{\"S\": {}}"}},
         {"data\\biome_types.json Register Error:\nCannot parse"}},
        {"an extension of nothing",
         {{"data/biome_types.json", R"([{"S": {}}])"}, {"data/biomes_externs.json", R"([{"nowhere": {}}])"}},
         {"data\\biomes_externs.json Initialize Error:\ndata\\biomes_externs.json Register Error:\n"
          "Cannot get id from key: \"nowhere\""}},
        {"a wall spawn naming no block", {{"data/spawns.json", R"([{"a": {"walls": [{"id": "brick"}]}}])"}},
         {"data\\spawns.json Initialize Error:\ndata\\spawns.json Register Error:\nCannot get id from key: \"brick\""}},
        {"a wall spawn file that does not parse", {{"data/spawns.json", "[1,"}},
         {"data\\spawns.json Initialize Error:\ndata\\spawns.json Register Error:\nCannot parse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBaseMod(c.files);
        const std::string error = LoadFails();
        for (const char* text : c.texts) EXPECT_NE(error.find(text), std::string::npos) << error;
        // Each row needs a clean start: without this the previous row's failing files could answer
        // for the next row.
        Release();
    }
    // A bad biome-type file is reported under the biomes' initialisation.
    WriteBaseMod({{"data/biome_types.json", R"([{"S": {"isSurface": true}}])"}});
    WriteMod("m", Package("m", R"("objectFolders": {"biomes": "biomes", "biome_types": "types"})"),
             {{"biomes/f.json", R"({"f": {"biomeType": "T", "weather": "hail"}})"}, {"types/t.json", R"({"T": {}})"}});
    // Mod "m" is not the base mod, so this refusal is about a mod left out and not about a failed
    // load.
    std::string error = LoadFails();
    // The error of a folder file is nested under the "data\biomes.json" heading, though neither
    // mod has that file here. The folder file's own name is given with a forward slash.
    EXPECT_NE(error.find("data\\biomes.json Initialize Error:\nbiomes/f.json Initialize Error:\n"
                         "Cannot get string key from mapper:\nhail\n"),
              std::string::npos)
        << error;
    Release();
    WriteBaseMod();
    // The folder files accepted in the other tests hold one name with its object. This one has two
    // names with plain numbers and is refused with a message about its format.
    WriteMod("m", Package("m", R"("objectFolders": {"biomes": "biomes"})"), {{"biomes/f.json", R"({"f": 1, "g": 2})"}});
    error = LoadFails();
    EXPECT_NE(error.find("Bad format."), std::string::npos) << error;
}

// The registry object exists even when there is nothing to put in it, so code that uses it after a
// load does not need a null check. Both highest ids are 0 because there are no records beyond the
// default one.
TEST_F(BiomeLoading, AModWithoutBiomeFilesChangesNothing)
{
    WriteBaseMod();
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_NE(g_biomeRegistry, nullptr);
    EXPECT_EQ(g_biomeRegistry->MaxBiomeID(), 0);
    EXPECT_EQ(g_biomeRegistry->MaxBiomeTypeID(), 0);
    EXPECT_TRUE(g_biomeRegistry->wallSpawns.empty());
}

TEST_F(BiomeLoading, WellKnownNamesBindInOrderAndStopAtTheFirstMissingOne)
{
    // Binds the well-known names in this test's loads. The other loading tests go without it,
    // since their few biomes would not satisfy it.
    wellKnown = {WellKnownBiomeNames};
    // The biomes are written to the file in this order and so receive the ids 1 to 26. The id
    // checks below are positions in this list: "ocean" is sixth and "lava_cave" fifteenth.
    const std::vector<std::string> biomes = {
        "forest", "desert", "snow_land", "jungle", "tainted_land", "ocean", "badland", "flesh", "mushroom_fields",
        "volcano", "nether", "normal_cave", "mud_cave", "stone_cave", "lava_cave", "desert_cave", "tainted_cave",
        "jungle_cave", "ice_cave", "waste_cave", "flesh_cave", "mushroom_cave", "magma_cave", "andesite_cave",
        "diorite_cave", "granite_cave"};
    // Builds a base mod with the first "count" biomes and with the third layer named as given, so
    // that a failing case differs from the good one in a single name.
    auto files = [&](size_t count, const char* layer) {
        std::string b = "[{";
        // A comma goes before every biome but the first, which keeps the object valid JSON. All of
        // them use Surface, since only the names matter to the binding.
        for (size_t i = 0; i < count; ++i) b += (i ? ", \"" : "\"") + biomes[i] + "\": {\"biomeType\": \"Surface\"}";
        b += "}]";
        return std::vector<std::pair<std::string, std::string>>{
            {"data/biomes.json", b},
            {"data/biome_types.json", std::string(R"([{"Surface": {}, "Underground": {}, ")") + layer + "\": {}}]"}};
    };
    WriteBaseMod(files(biomes.size(), "Nether"));
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const WellKnownBiomeIds& w = g_wellKnownBiomes;
    EXPECT_EQ(w.forest, 1);
    EXPECT_EQ(w.ocean, 6);
    EXPECT_EQ(w.flesh, 8);
    EXPECT_EQ(w.nether, 11);
    EXPECT_EQ(w.normalCave, 12);
    EXPECT_EQ(w.lavaCave, 15);
    // The layers are bound from the type registry, so their ids count separately from the biomes':
    // 1, 2 and 3 in the order of the type file.
    EXPECT_EQ(w.surface, 1);
    EXPECT_EQ(w.underground, 2);
    EXPECT_EQ(w.netherLayer, 3);
    Release();
    // Releasing the game data also resets the bound ids to 0, so the next load does not start with
    // ids of the previous one.
    EXPECT_EQ(g_wellKnownBiomes.forest, 0);

    // Without "granite_cave" the start fails after every other biome id is bound.
    WriteBaseMod(files(biomes.size() - 1, "Nether"));
    // Dropping the last name tests the end of the list; the message names exactly the one that was
    // not found.
    std::string error = LoadFails();
    EXPECT_NE(error.find("Cannot get id from key: \"granite_cave\""), std::string::npos) << error;
    Release();
    // Names are matched exactly.
    WriteBaseMod(files(biomes.size(), "nether"));
    // The layer is written in lower case here, while the biome "nether" exists as before. The
    // lookup for the layer still fails because it wants a capital letter.
    error = LoadFails();
    EXPECT_NE(error.find("Cannot get id from key: \"Nether\""), std::string::npos) << error;
}

// ---- the base mod --------------------------------------------------------------------------------

using BaseModBiomes = KvTest::BaseModFixture;

// Runs against the real game files, so it checks relations and presence rather than tuned values
// where it can. A change to the base mod's biomes, spawns or liquids may need a matching change
// here.
TEST_F(BaseModBiomes, TheBaseModDefinesEveryWellKnownBiomeLayerAndLiquid)
{
    LoadOk();
    ASSERT_NE(g_biomeRegistry, nullptr);
    ASSERT_NE(g_liquidRegistry, nullptr);
    const Registry& r = *g_biomeRegistry;
    // The three layer counts further down, 10 + 15 + 1, add up to these 26, so no biome is left
    // without one of the three layers.
    EXPECT_EQ(r.MaxBiomeID(), 26);
    EXPECT_EQ(r.MaxBiomeTypeID(), 3);
    const WellKnownBiomeIds& w = g_wellKnownBiomes;
    EXPECT_EQ(r.Biome(w.forest).biomeType, w.surface);
    EXPECT_EQ(r.Biome(w.ocean).biomeType, w.surface);
    EXPECT_EQ(r.Biome(w.nether).biomeType, w.netherLayer);
    for (int32_t cave : {w.normalCave, w.mudCave, w.stoneCave, w.lavaCave}) EXPECT_EQ(r.Biome(cave).biomeType, w.underground);
    EXPECT_EQ(r.BiomeCountByType(w.surface), 10);
    EXPECT_EQ(r.BiomeCountByType(w.underground), 15);
    EXPECT_EQ(r.BiomeCountByType(w.netherLayer), 1);
    EXPECT_TRUE(r.Type(w.surface).isSurface);

    const NameIdMapper& liquids = RootRegistry(ModKind::LIQUID);
    // Starts at 1 because record 0 is the default record and would fail these checks.
    for (int id = 1; id <= r.MaxBiomeID(); ++id) {
        const BiomeData& b = r.Biome(id);
        const std::string& name = RootRegistry(ModKind::BIOME).GetName(id);
        SCOPED_TRACE(name);
        EXPECT_GT(b.composition.main.id, 0);
        EXPECT_FALSE(b.composition.subs.empty());
        EXPECT_TRUE(b.wall.isSet);
        EXPECT_GT(b.wall.block.id, 0);
        EXPECT_GT(b.total, 0);
        EXPECT_FALSE(b.pot.empty());
        // The sizes are added up because a biome may use any of the three lists; at least one of
        // them has to hold something.
        EXPECT_GT(b.distributions.hangingPlaceables.size() + b.distributions.surfacePlaceables.size() +
                      b.distributions.undergroundPlaceables.size(),
                  0u);
        const int32_t liquid = b.liquidInfo.liquidId;
        // Liquid 0, meaning none, is not accepted: each biome of the base mod names water or lava.
        EXPECT_TRUE(liquid == g_wellKnownLiquids.water || liquid == g_wellKnownLiquids.lava);
        if (b.biomeType == w.surface) {
            // The sky's midday colours and the weather belong to the surface.
            EXPECT_GT(b.skyColor.midDayTopColor[2], 0);
            EXPECT_GT(b.weather, 0);
        }
    }
    EXPECT_EQ(r.Biome(w.nether).liquidInfo.liquidId, g_wellKnownLiquids.lava);
    // The extensions added ores to the caves' sub-blocks, after their own.
    EXPECT_EQ(r.Biome(w.normalCave).composition.subs.back().id, BlockId("redstone_ore"));
    // Two wall spawns; the dungeon's spawns monsters, the houses' villagers.
    ASSERT_EQ(r.wallSpawns.size(), 2u);
    // The list has no names, so the two entries are told apart by their order in the file.
    // Swapping them there breaks these checks.
    EXPECT_EQ(r.wallSpawns[0].walls.at(0).id, BlockId("stone_brick"));
    ASSERT_FALSE(r.wallSpawns[0].spawn.mobs.empty());
    EXPECT_EQ(r.wallSpawns[0].spawn.mobs[0].id, RootRegistry(ModKind::NPC).FindID("small_hell_eater"));
    ASSERT_FALSE(r.wallSpawns[1].spawn.animals.empty());
    EXPECT_EQ(r.wallSpawns[1].spawn.animals[0].id, RootRegistry(ModKind::NPC).FindID("villager"));
    // The comparison above would also hold if both ids were 0, so this line makes sure that the
    // villager was really found.
    EXPECT_GT(r.wallSpawns[1].spawn.animals[0].id, 0);

    EXPECT_EQ(liquids.Count(), 2);
    EXPECT_EQ(g_wellKnownLiquids.water, liquids.FindID("water"));
    EXPECT_EQ(g_wellKnownLiquids.lava, liquids.FindID("lava"));
    const LiquidData& water = g_liquidRegistry->Get(g_wellKnownLiquids.water);
    const LiquidData& lava = g_liquidRegistry->Get(g_wellKnownLiquids.lava);
    // Only the order of the two delays is fixed, which leaves both values free to be tuned.
    EXPECT_LT(water.delay, lava.delay);
    EXPECT_EQ(water.damage, 0);
    EXPECT_GT(lava.damage, 0);
    EXPECT_TRUE(lava.isLighting);
    EXPECT_FALSE(water.isLighting);
    EXPECT_NE(water.color, 0xFFFFFFFFu);
    EXPECT_GT(water.texWidth, 0);

    // Every biome, layer and liquid has its name in both languages.
    Mod* base = g_modList->GetByID("Grovanthel");
    ASSERT_NE(base, nullptr);
    // The selected language is state of a shared store, so the loop changes it for everyone;
    // English is selected again after it.
    LanguageStore& store = LanguageStore::GetInstance();
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        store.Select(language);
        const std::pair<int, const char*> kinds[] = {
            {ModKind::BIOME, "biomes."}, {ModKind::BIOME_TYPE, "biome_types."}, {ModKind::LIQUID, "liquids."}};
        for (const auto& kind : kinds)
            for (int id = 1; id <= RootRegistry(kind.first).Count(); ++id) {
                // Language keys are a plural kind and the registered name, for instance
                // "biomes.snow_land". The base mod's names carry no prefix in the root registry,
                // so they fit the keys as they are.
                const std::string key = kind.second + RootRegistry(kind.first).GetName(id);
                const std::string* text = store.ModText(*base, key);
                // The pointer is tested before the text, so a key without a translation is
                // reported with its language instead of crashing the test.
                EXPECT_TRUE(text && !text->empty()) << language << " lacks " << key;
            }
    }
    store.Select(LANGUAGE_ENGLISH);
    ASSERT_NE(store.ModText(*base, "biomes.snow_land"), nullptr);
    // One exact text shows that the lookup gives the English wording and not just something that
    // is not empty.
    EXPECT_EQ(*store.ModText(*base, "biomes.snow_land"), "Snowy Land");
}

// Reads the mod's JSON and image files straight from the source tree, without loading the game, so
// that a texture replaced with one of another size is noticed here.
TEST_F(BaseModBiomes, TheBaseModsLiquidTexturesAreLaidOutForTheirSize)
{
    const std::filesystem::path mod = std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel";
    const Json liquids = Json::Load(KvTest::ReadAll(mod / "data/liquids.json"));
    // Counts the images that were really examined, since a loop over an empty list would otherwise
    // pass without checking anything.
    int checked = 0;
    for (const Json& element : liquids.Elements())
        for (const Json::Member& m : element.Members()) {
            SCOPED_TRACE(m.first.str());
            for (const char* key : {"textureData", "borderTextureData"}) {
                const std::string png = KvTest::ReadAll(mod / "textures" / m.second.Get(key).ToString());
                // A PNG starts with 8 signature bytes, then the length and type of the header
                // chunk, then four bytes of width and four of height. Those end at byte 24, so a
                // shorter file cannot be read here.
                ASSERT_GE(png.size(), 24u) << key;
                ASSERT_EQ(png.substr(1, 3), "PNG") << key;
                // Width and height are big-endian at bytes 16 and 20. Only the low two bytes of
                // each are used, which covers sizes up to 65535: the bytes 1 and 0 give 256. The
                // cast to uint8_t keeps a byte of 128 or more from turning negative where char is
                // signed.
                const uint32_t w = uint32_t(uint8_t(png[18])) << 8 | uint8_t(png[19]);
                const uint32_t h = uint32_t(uint8_t(png[22])) << 8 | uint8_t(png[23]);
                // A texel covers the registry's load scale in pixels.
                const uint32_t scale = static_cast<uint32_t>(LiquidRegistry::TEXTURE_SCALE);
                if (std::string(key) == "textureData") {
                    // The JSON states the size after scaling, so the image's own size is
                    // multiplied before the comparison. Replacing an image means changing texWidth
                    // and texHeight along with it.
                    EXPECT_EQ(w * scale, static_cast<uint32_t>(m.second.Get("texWidth").ToInt()));
                    EXPECT_EQ(h * scale, static_cast<uint32_t>(m.second.Get("texHeight").ToInt()));
                } else {
                    // A border has to be as wide as the liquid's texture, but its height is not
                    // stated in the JSON, so it only must not be zero.
                    EXPECT_EQ(w * scale, static_cast<uint32_t>(m.second.Get("texWidth").ToInt()));
                    EXPECT_GT(h, 0u);
                }
                ++checked;
            }
        }
    // Two liquids with two images each. A liquid added to the base mod raises this number by two.
    EXPECT_EQ(checked, 4);
}
