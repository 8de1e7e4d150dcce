// Tree types: every key of a tree's data with its default, a good value and a value of the wrong
// kind; the caps on entries, points and leaves; refused lengths and names; names registered in
// file order, then the folder, then the next mod; the base mod's types, one per sapling, with
// their two-by-two trunk blocks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/jsonids.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/textureloadcontext.h"
#include "game/blocks/basemodfixture.h"
#include "items/itemregistry.h"
#include "utils/kvjson.h"
#include "worldgen/treetypes.h"

using Kelvane::Json;

namespace {

// These tests drive tree types at two levels. The first fixture hands JSON text straight to
// TreeRegistry::InitializeTree for the single name "oak" and inspects record 1, so a rule about
// one key can be checked without any game files. The second runs the whole loader and looks at
// what arrives in g_treeRegistry and the root registries. Both levels use process-wide state, the
// root registries and the texture load context, so the first fixture has to set that state up and
// put it back around every test.
class TreeTypeReading : public testing::Test {
protected:
    void SetUp() override
    {
        // The ids noted below follow from registration order, so names left over from an earlier
        // test would shift them.
        ClearRootRegistries();
        mod.modId = "base";
        mod.isBase = true;
        // The loop variable hides the member of the same name until the loop ends; the
        // RegisterName call further down is on the TreeRegistry again.
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        RootRegistry(ModKind::BLOCK).Register("dirt"); // 1
        RootRegistry(ModKind::BLOCK).Register("sand"); // 2
        RootRegistry(ModKind::ITEM).Register("log");   // 1
        RootRegistry(ModKind::ITEM).Register("seed");  // 2
        RootRegistry(ModKind::ITEM).Register("apple"); // 3
        // The first name registered gets id 1, the id that Read and the tests below look up.
        registry.RegisterName(mod, "oak");
        // Images are only checked against the asset store; these tests read the rest.
        g_textureLoadContext.skip = true;
    }
    void TearDown() override
    {
        // The flag is global: left on, it would also switch off the image checks that the loading
        // tests in this program depend on.
        g_textureLoadContext.skip = false;
        ClearRootRegistries();
    }
    // Returns a reference into the registry, not a copy, so check the result before the next Read,
    // which rewrites record 1.
    const TreeNS::Data& Read(const std::string& data)
    {
        registry.InitializeTree(mod, "oak", Json::Load(data));
        return registry.Get(1);
    }
    // Returns the exception's message. The text for an accepted value matches none of the expected
    // fragments, so a bad value that gets through fails the comparison in the caller.
    std::string Fails(const std::string& data)
    {
        try {
            registry.InitializeTree(mod, "oak", Json::Load(data));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }
    Mod mod;
    TreeRegistry registry;
};

TEST_F(TreeTypeReading, EveryKeyWithItsDefaultAndAGoodValue)
{
    // This refers to the live record, so the defaults have to be checked before the first Read
    // changes it.
    const TreeNS::Data& fresh = registry.Get(1);
    EXPECT_EQ(fresh.length, 0);
    EXPECT_EQ(fresh.woodId, 0);
    EXPECT_EQ(fresh.saplingId, 0);
    EXPECT_TRUE(fresh.baseTiles.empty());
    EXPECT_TRUE(fresh.fruits.empty());
    EXPECT_FALSE(fresh.hasCrownOrBranch);

    // Names in baseTiles are looked up among the blocks, the other names among the items. Order
    // and repeats are kept: sand, dirt, sand becomes 2, 1, 2. The unknown key "colour" is ignored.
    const TreeNS::Data& t = Read(R"({"length": 7.9, "baseTiles": ["sand", "dirt", "sand"], "woodId": "log",
                                     "saplingId": "seed", "fruits": ["apple", "log"], "colour": 5})");
    EXPECT_EQ(t.length, 7) << "a real length is truncated";
    EXPECT_EQ(t.baseTiles, (std::vector<int32_t>{2, 1, 2}));
    EXPECT_TRUE(t.StandsOn(1));
    EXPECT_FALSE(t.StandsOn(3));
    EXPECT_EQ(t.woodId, 1);
    EXPECT_EQ(t.saplingId, 2);
    EXPECT_EQ(t.fruits, (std::vector<int32_t>{3, 1}));
    EXPECT_FALSE(t.hasCrownOrBranch);

    // A length of the wrong kind reads as 0; reading again starts from a fresh record.
    EXPECT_EQ(Read(R"({"length": "tall"})").length, 0);
    // The previous Read left three base tiles; this one named none, so an empty list shows that
    // nothing was carried over.
    EXPECT_TRUE(registry.Get(1).baseTiles.empty());
}

TEST_F(TreeTypeReading, EntriesAndPointsAreCappedAndEachEntryMarksTheType)
{
    std::string points;
    // Builds fifteen points, [0, 100] to [14, 114]. Since the first twelve are kept, the last slot
    // must hold [11, 111]; keeping the last twelve would put [14, 114] there.
    for (int i = 0; i < 15; ++i) points += ", [" + std::to_string(i) + ", " + std::to_string(100 + i) + "]";
    const TreeNS::Data& t = Read(R"({"branches": [["b0.png")" + points + R"(], ["b1.png"], ["b2.png", [1.5, -2]],
                                                   ["b3.png", [9, 9]]],
                                     "leafs": ["a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png"]})");
    EXPECT_TRUE(t.hasCrownOrBranch);
    EXPECT_EQ(t.branches[0].count, 12) << "points past twelve are dropped";
    EXPECT_EQ(t.branches[0].points[11][0], 11);
    EXPECT_EQ(t.branches[0].points[11][1], 111);
    EXPECT_EQ(t.branches[1].count, 0);
    ASSERT_EQ(t.branches[2].count, 1);
    // The point was given as [1.5, -2]: coordinates are truncated like the length, and negative
    // ones are allowed.
    EXPECT_EQ(t.branches[2].points[0][0], 1);
    EXPECT_EQ(t.branches[2].points[0][1], -2);
    // The data has no "crowns" key, so branches alone set hasCrownOrBranch.
    for (const TreeNS::ImageEntry& crown : t.crowns) EXPECT_EQ(crown.count, 0);
    // A crown alone marks the type too.
    EXPECT_TRUE(Read(R"({"crowns": [["c.png", [3, 4]]]})").hasCrownOrBranch);
    EXPECT_EQ(registry.Get(1).crowns[0].count, 1);
}

TEST_F(TreeTypeReading, BadValuesAreRefusedNamingTheTree)
{
    struct Case {
        const char* data;
        const char* error;
    };
    // The lengths -1 and 58 are the nearest whole numbers outside the range. The names "grass",
    // "plank" and "pear" are absent from SetUp; registering one of them there would make its row
    // fail. Fragments are matched anywhere in the message, so some rows give only the part that
    // matters, as the 1e12 row does by leaving out how the number is printed.
    const Case cases[] = {
        {R"({"length": -1})", "\"length\" -1 lies outside 0..57"},
        {R"({"length": 58})", "\"length\" 58 lies outside 0..57"},
        {R"({"length": 1e12})", "lies outside 0..57"},
        {R"({"baseTiles": ["grass"]})", "Cannot get id from key: \"grass\""},
        {R"({"baseTiles": "dirt"})", "\"baseTiles\" is not an array"},
        {R"({"woodId": "plank"})", "Cannot get id from key: \"plank\""},
        {R"({"fruits": ["pear"]})", "Cannot get id from key: \"pear\""},
        {R"({"fruits": {"a": 1}})", "\"fruits\" is not an array"},
        {R"({"leafs": "a.png"})", "\"leafs\" is not an array"},
        {R"({"leafs": [7]})", "Cannot read json object: 7"},
        {R"({"crowns": "c.png"})", "\"crowns\" is not an array"},
        {R"({"crowns": ["c.png"]})", "an entry of \"crowns\" is not [image, [x, y], ...]"},
        {R"({"branches": [[]]})", "an entry of \"branches\" is not"},
        {R"({"branches": [[5, [1, 2]]]})", "Cannot read json object: 5"},
        {R"({"branches": [["b.png", [1, 2, 3]]]})", "a point of \"branches\" is not [x, y]"},
        {R"({"branches": [["b.png", ["1", 2]]]})", "a point of \"branches\" is not [x, y]"},
        {R"({"crowns": [["c.png", 4]]})", "a point of \"crowns\" is not [x, y]"},
    };
    for (const Case& c : cases) {
        const std::string error = Fails(c.data);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.data << " gave " << error;
    }
    // The record of a refused tree is left as the last good read made it.
    Read(R"({"length": 5})");
    // The length 9 is valid by itself and only the wood is refused. Still finding 5 shows that a
    // read which fails midway stores none of its values.
    Fails(R"({"length": 9, "woodId": "plank"})");
    EXPECT_EQ(registry.Get(1).length, 5);
}

TEST_F(TreeTypeReading, RecordsOutsideTheRegistry)
{
    // Registering a name is enough to create its record; no data has been read yet.
    EXPECT_EQ(registry.Count(), 1);
    EXPECT_TRUE(registry.Has(1));
    // Zero, a negative id, the id just past the end and a huge one all fall back to the same
    // record 0.
    for (int id : {0, -1, 2, 1 << 30}) {
        EXPECT_FALSE(registry.Has(id)) << id;
        EXPECT_EQ(&registry.Get(id), &registry.Get(0)) << id;
    }
    // Record 0 is what every unknown id reads, so it cannot be replaced.
    EXPECT_THROW(registry.SetRecord(0, TreeNS::Data()), std::out_of_range);
    TreeNS::Data d;
    d.length = 4;
    // Writing id 3 when only one record exists grows the registry to three; the skipped record 2
    // holds the defaults.
    registry.SetRecord(3, d);
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_EQ(registry.Get(3).length, 4);
    EXPECT_EQ(registry.Get(2).length, 0);
}

// ---- loading -------------------------------------------------------------------------------------

class TreeTypeLoading : public KvTest::BaseModFixture {
protected:
    // Looks in the shared root registry, so it is useful only after a load has filled it.
    static int TreeId(const std::string& name) { return RootRegistry(ModKind::TREE).FindID(name); }
};

TEST_F(TreeTypeLoading, TheBaseModHasATypePerSaplingWithTwoByTwoLogTrunks)
{
    LoadOk();
    ASSERT_NE(g_treeRegistry, nullptr);
    const std::vector<std::string> saplings = {"oak",    "birch",   "spruce", "jungle",   "acacia", "dark_oak",
                                               "cactus", "tainted", "palm",   "bare_oak", "volcano"};
    // Collects the tree types named by at least one block, so that the loop over the saplings can
    // tell whether each type has a trunk.
    std::set<int> trunked;
    for (int id = 1; id <= g_blockDataTable->BlockCount(); ++id) {
        const BlockData& b = g_blockDataTable->Get(id);
        // A treeId below 1 means the block is no trunk.
        if (b.treeId < 1) continue;
        trunked.insert(b.treeId);
        EXPECT_EQ(b.width, 2);
        EXPECT_EQ(b.height, 2);
        EXPECT_EQ(b.type, BlockNS::FURNITURE);
        EXPECT_EQ(b.subGroup, g_wellKnownBlocks.subGroupLog) << "trunks are logs";
        EXPECT_EQ(b.group, g_wellKnownBlocks.groupTreeAll);
        EXPECT_EQ(b.placeCheck, g_wellKnownBlocks.placeTreeCheck);
    }
    for (const std::string& name : saplings) {
        SCOPED_TRACE(name);
        const int id = TreeId(name);
        // Stops here for an unknown name, since Get would quietly answer with the fallback record.
        ASSERT_GT(id, 0);
        const TreeNS::Data& t = g_treeRegistry->Get(id);
        EXPECT_EQ(t.saplingId, ItemId("sapling_" + name));
        EXPECT_GT(t.length, 1);
        EXPECT_FALSE(t.baseTiles.empty());
        EXPECT_TRUE(t.hasCrownOrBranch);
        for (const TreeNS::ImageEntry& e : t.crowns) EXPECT_GT(e.count, 0);
        EXPECT_TRUE(trunked.count(id)) << "a trunk block grows this type";
        // The sapling grows into the trunk block of its type.
        EXPECT_EQ(g_blockDataTable->Get(Block("sapling_" + name).transformId).treeId, id);
        // Every type but the cactus yields wood.
        if (name != "cactus") {
            EXPECT_GT(t.woodId, 0);
        }
    }
    // With every listed name found above, an equal count means there are no further types; a tree
    // added to the base mod must be added to the list too.
    EXPECT_EQ(g_treeRegistry->Count(), static_cast<int>(saplings.size()));
    EXPECT_EQ(g_treeRegistry->Get(TreeId("oak")).fruits, (std::vector<int32_t>{ItemId("apple"), ItemId("leaves_oak")}));
}

TEST_F(TreeTypeLoading, NamesRegisterInFileOrderThenTheFolderThenTheNextMod)
{
    // The bare 7 between the objects is skipped without using up an id, and "yew" registers
    // although its data is empty. In the folder, elm sits in b.json and oak in a.json, so elm
    // coming first shows that object names decide the order, not file names.
    WriteMod("later", Package("later", R"("objectFolders": {"trees": "trees"})"),
             {{"data/trees.json", R"([{"fir": {"length": 3}, "ash": {"length": 4}}, 7, {"yew": {}}])"},
              {"trees/b.json", R"({"tree": {"elm": {"length": 9, "baseTiles": ["dirt"]}}})"},
              {"trees/a.json", R"({"tree": {"oak": {"length": 2}}})"}});
    LoadOk();
    const NameIdMapper& root = RootRegistry(ModKind::TREE);
    // The other ids are checked relative to this one, so the test does not depend on how many
    // types the base mod has.
    const int first = TreeId("later:fir");
    ASSERT_GT(first, 0);
    EXPECT_EQ(TreeId("later:ash"), first + 1);
    EXPECT_EQ(TreeId("later:yew"), first + 2);
    EXPECT_EQ(TreeId("later:elm"), first + 3) << "the folder's objects in name order";
    EXPECT_EQ(TreeId("later:oak"), first + 4);
    EXPECT_EQ(root.Count(), first + 4);
    EXPECT_EQ(g_treeRegistry->Count(), root.Count());
    EXPECT_EQ(g_treeRegistry->Get(TreeId("later:ash")).length, 4);
    EXPECT_EQ(g_treeRegistry->Get(TreeId("later:elm")).length, 9);
    // A plain "dirt" in the later mod's data finds the base mod's block.
    EXPECT_EQ(g_treeRegistry->Get(TreeId("later:elm")).baseTiles, (std::vector<int32_t>{BlockId("dirt")}));
    // The base mod's oak is another type than the later mod's.
    EXPECT_EQ(g_treeRegistry->Get(TreeId("later:oak")).length, 2);
    EXPECT_NE(g_treeRegistry->Get(TreeId("oak")).length, 2);
}

TEST_F(TreeTypeLoading, AModWithABadTreeIsLeftOutNamingTheFileAndTheTree)
{
    struct Case {
        const char* file;
        const char* error;
    };
    // One row for each stage that can refuse: a value out of range, an image that does not exist,
    // an image path that climbs out of the mod, and JSON that breaks off.
    const Case cases[] = {
        {R"([{"fir": {"length": 300}}])", "The tree \"fir\": \"length\" 300 lies outside 0..57"},
        {R"([{"fir": {"leafs": ["trees/none.png"]}}])", "none.png"},
        {R"([{"fir": {"leafs": ["../../x.png"]}}])", "lies outside its folder"},
        {R"([{"fir": )", "Cannot parse data\\trees.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteMod("later", Package("later"), {{"data/trees.json", c.file}});
        const std::string refusal = LoadFails();
        // The file was written with a forward slash, but the message names it with a backslash.
        EXPECT_NE(refusal.find("data\\trees.json"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(c.error), std::string::npos) << refusal;
        // Drops what the failed load left behind, so the next row's load starts afresh.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

} // namespace
