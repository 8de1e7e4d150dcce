// The item-AI registry: AIs from the "ai" array of "data\item_config.json" and from the "item_ai"
// object folder, their ids and records, inheritance and its errors, and items naming their AI.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/userdata.h"
#include "game/loader/modfixture.h"
#include "items/itemai.h"
#include "items/itemregistry.h"

using KvTest::ModFixture;

namespace {

// Gives the id under which an AI was registered, or 0 for a name nobody registered, since ids
// start at 1.
int AIId(const std::string& name) { return RootRegistry(ModKind::ITEM_AI).FindID(name); }

} // namespace

// Follows one table through growth and shrinking. Capacity goes from 4 to 8 by doubling for a size
// of 5, but a size of 20 exceeds twice 8 and is taken exactly.
TEST(ItemAITableTest, GrowsToFourThenDoublesAndNewRecordsAreEmpty)
{
    ItemAITable table;
    table.Resize(2);
    EXPECT_EQ(table.Capacity(), 4u);
    // These values are set before the growth so that the checks after it can tell moved records
    // from new ones.
    table.At(1).crossTiles = true;
    table.At(1).hitDecreaseDurable = 3.0;
    table.Resize(5);
    EXPECT_EQ(table.Capacity(), 8u);
    EXPECT_TRUE(table.At(1).crossTiles) << "growing moves the records";
    EXPECT_EQ(table.At(1).hitDecreaseDurable, 3.0);
    EXPECT_FALSE(table.At(4).crossTiles);
    EXPECT_EQ(table.At(4).modDataType, 0);
    table.Resize(20);
    EXPECT_EQ(table.Capacity(), 20u) << "a need above twice the capacity is taken as it is";
    // Shrinking lowers the size, which is what the range checks below use; index 3 is refused
    // although storage was allocated for 20 records.
    table.Resize(3);
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_THROW(table.At(3), std::out_of_range);
    EXPECT_THROW(table.At(-1), std::out_of_range);
    // Find answers null where At throws, and it also rejects id 0, which lies inside the table.
    EXPECT_EQ(table.Find(0), nullptr) << "id 0 is never an AI";
    EXPECT_NE(table.Find(2), nullptr);
    EXPECT_EQ(table.Find(3), nullptr);
}

TEST(ItemAIRegistryTest, FlagsTakeOnlyValuesOfTheirType)
{
    struct Row {
        const char* key;
        const char* value;
        bool crossTiles;
        double hit;
        double shoot;
    };
    // A boolean flag takes JSON true but neither 1 nor "true". A number flag takes whole and
    // fractional numbers, negative ones unchanged, and ignores booleans and strings. A refused
    // value leaves the field at its default.
    const Row rows[] = {
        {"crossTiles", "true", true, 0.0, 0.0},
        {"crossTiles", "1", false, 0.0, 0.0},
        {"crossTiles", "\"true\"", false, 0.0, 0.0},
        {"hitDecreaseDurable", "2", false, 2.0, 0.0},
        {"hitDecreaseDurable", "0.25", false, 0.25, 0.0},
        {"hitDecreaseDurable", "true", false, 0.0, 0.0},
        {"shootDecreaseDurable", "-1.5", false, 0.0, -1.5},
        {"shootDecreaseDurable", "\"3\"", false, 0.0, 0.0},
        {"unknownKey", "true", false, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        // Every row needs a new record, otherwise a value accepted by an earlier row would hide a
        // refusal.
        ItemAIData record;
        const Kelvane::Json holder = Kelvane::Json::Parse(std::string("[") + row.value + "]");
        ItemAIRegistry::ReadFlag(record, row.key, holder[0]);
        // All three fields are checked in each row, so a value stored under the wrong flag shows
        // too.
        EXPECT_EQ(record.crossTiles, row.crossTiles) << row.key << " = " << row.value;
        EXPECT_EQ(record.hitDecreaseDurable, row.hit) << row.key << " = " << row.value;
        EXPECT_EQ(record.shootDecreaseDurable, row.shoot) << row.key << " = " << row.value;
    }
    // One record collects the five remaining flags, so each key must reach a field of its own for
    // the combined check to hold.
    ItemAIData record;
    for (const char* key : {"destroyFragileBlocks", "consumeItems", "consumeMana", "directHitPlayer", "directHitNpc"})
        ItemAIRegistry::ReadFlag(record, key, Kelvane::Json(true));
    EXPECT_TRUE(record.destroyFragileBlocks && record.consumeItems && record.consumeMana && record.directHitPlayer &&
                record.directHitNpc);
}

class ItemAILoading : public ModFixture {
protected:
    // Writes a mod whose item config holds the given text as its "ai" value, so the text must be
    // valid JSON by itself. Further files are added as path and content pairs, and package is
    // extra text for the mod's package file, used here for object folders.
    void WriteConfig(const std::string& ai, const std::vector<std::pair<std::string, std::string>>& more = {},
                     const std::string& package = "")
    {
        std::vector<std::pair<std::string, std::string>> files{{"data/item_config.json", "{\"ai\": " + ai + "}"}};
        files.insert(files.end(), more.begin(), more.end());
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    // An assert that fails in this helper ends the helper and not the calling test, which then
    // runs on.
    void LoadOk()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_itemAIRegistry, nullptr);
    }
    // Expects the load to fail and hands back the failure text, so each test can look for the part
    // that matters to it.
    std::string LoadFails()
    {
        Load();
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    // Goes from name to id to record. An unregistered name gives id 0, so tests ask just for AIs
    // they have registered.
    const ItemAIData& Record(const std::string& name) { return g_itemAIRegistry->table.At(AIId(name)); }
};

TEST_F(ItemAILoading, TheDataFileRegistersAIsInArrayOrderWithTheirFlags)
{
    // One array element may hold several AIs: bow and staff share an object and get ids 2 and 3 in
    // turn. The string and the number are passed over without an error or an id.
    WriteConfig(R"([{"sword": {"directHitNpc": true, "hitDecreaseDurable": 1, "crossTiles": 1}},
                    {"bow": {"consumeItems": true, "shootDecreaseDurable": 0.5}, "staff": {"consumeMana": true}},
                    "not an object", 7])");
    LoadOk();
    EXPECT_EQ(AIId("sword"), 1);
    EXPECT_EQ(AIId("bow"), 2);
    EXPECT_EQ(AIId("staff"), 3);
    // Three AIs need a size of 4, because index 0 is kept free for "no AI".
    EXPECT_EQ(g_itemAIRegistry->table.Size(), 4u);
    EXPECT_TRUE(Record("sword").directHitNpc);
    EXPECT_EQ(Record("sword").hitDecreaseDurable, 1.0);
    // The config gives crossTiles the number 1, which is not a boolean and so is ignored.
    EXPECT_FALSE(Record("sword").crossTiles);
    EXPECT_TRUE(Record("bow").consumeItems);
    EXPECT_EQ(Record("bow").shootDecreaseDurable, 0.5);
    EXPECT_TRUE(Record("staff").consumeMana);
    EXPECT_FALSE(Record("sword").hasScript);
    EXPECT_FALSE(Record("sword").serverScript);
    EXPECT_FALSE(Record("sword").data);
}

TEST_F(ItemAILoading, AnAIListThatIsNoArrayRegistersNothing)
{
    // An object in place of the array is no load error; its members are simply not registered.
    WriteConfig(R"({"sword": {"crossTiles": true}})");
    LoadOk();
    EXPECT_EQ(AIId("sword"), 0);
    // With no AI the table may be empty or hold just the unused entry 0; the test accepts both.
    EXPECT_LE(g_itemAIRegistry->table.Size(), 1u);
}

TEST_F(ItemAILoading, ADefaultAIMustBeAnotherAIRegisteredBefore)
{
    struct Row {
        const char* ai;
        const char* message;
    };
    // The second row shows that order matters: blade exists, but it comes after sword in the array
    // and can't be inherited yet. The last row gives a number where a name is needed.
    const Row rows[] = {
        {R"([{"sword": {"defaultAI": "sword"}}])", "Cannot use AI itself as default AI: sword\n"},
        {R"([{"sword": {"defaultAI": "blade"}}, {"blade": {}}])", "AI \"sword\" Cannot inherit AI \"blade\".\n"},
        {R"([{"sword": {"defaultAI": "nowhere"}}])", "nowhere"},
        {R"([{"sword": {"defaultAI": 3}}])", "Cannot read json object"},
    };
    for (const Row& row : rows) {
        WriteConfig(row.ai);
        const std::string failure = LoadFails();
        EXPECT_NE(failure.find("data\\item_config.json Register Error:\n"), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        // Every row loads a whole mod in the same process, so the data of one load is released
        // before the next begins.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

TEST_F(ItemAILoading, AnAIWithoutModDataSharesItsDefaultAIsType)
{
    WriteConfig(R"([{"base": {"modData": [["int", "power"]]}},
                    {"child": {"defaultAI": "base"}},
                    {"own": {"defaultAI": "base", "modData": [["double", "speed"]]}},
                    {"plain": {}}])");
    LoadOk();
    const int base = Record("base").modDataType;
    // A type of 0 means no mod data. Without this check, the comparison with child could pass on
    // two zeros.
    ASSERT_GT(base, 0);
    EXPECT_EQ(Record("child").modDataType, base);
    const int own = Record("own").modDataType;
    ASSERT_GT(own, 0);
    // The AI with its own modData gets a new type even though it names a default AI; the fields of
    // base are copied into it next to its own.
    EXPECT_NE(own, base);
    EXPECT_EQ(g_userDataTypes->Get(own).fieldNames.count("power"), 1u) << "the own type copies its base's fields";
    EXPECT_EQ(g_userDataTypes->Get(own).fieldNames.count("speed"), 1u);
    EXPECT_EQ(Record("plain").modDataType, 0);
}

TEST_F(ItemAILoading, FolderAIsFollowTheirDefaultAIsAndComeAfterTheDataFile)
{
    // "a_child" sorts before "z_parent" by name; the link puts it after.
    WriteConfig(R"([{"first": {}}])",
                {{"ais/a_child.json", R"({"a_child": {"defaultAI": "z_parent", "directHitPlayer": true}})"},
                 {"ais/z_parent.json", R"({"z_parent": {"modData": [["int", "level"]]}})"}},
                R"("objectFolders": {"item_ai": "ais"})");
    LoadOk();
    EXPECT_EQ(AIId("first"), 1);
    // The data file takes id 1 first. Then the folder's files follow their links, so the parent
    // gets 2 and the child 3, against the order of their file names.
    EXPECT_EQ(AIId("z_parent"), 2);
    EXPECT_EQ(AIId("a_child"), 3);
    EXPECT_TRUE(Record("a_child").directHitPlayer);
    EXPECT_GT(Record("z_parent").modDataType, 0);
    EXPECT_EQ(Record("a_child").modDataType, Record("z_parent").modDataType);
}

TEST_F(ItemAILoading, AFolderAIsFailureNamesItsFile)
{
    // The field type is unknown, which makes this AI fail; the message must lead with its own
    // folder file rather than the data file.
    WriteConfig("[]", {{"ais/bad.json", R"({"bad": {"modData": [["nosuchtype", "x"]]}})"}},
                R"("objectFolders": {"item_ai": "ais"})");
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("ais/bad.json Register Error:\n"), std::string::npos) << failure;
}

TEST_F(ItemAILoading, ItemsNameTheirAIAndFindItsRecord)
{
    WriteConfig(R"([{"sword": {"directHitNpc": true}}])",
                {{"data/items.json", R"([{"blade": {"type": "TOOLS", "ai": "sword"}}, {"rock": {"type": "MATERIALS"}}])"}});
    LoadOk();
    const int blade = RootRegistry(ModKind::ITEM).FindID("blade");
    const int rock = RootRegistry(ModKind::ITEM).FindID("rock");
    ASSERT_GT(blade, 0);
    const ItemAIData* ai = ItemAIOf(blade);
    ASSERT_NE(ai, nullptr);
    // The address is compared, so the look-up must return the registry's own record and not a
    // copy.
    EXPECT_EQ(ai, &Record("sword"));
    // An item without "ai", the id 0 and an id past the last item all give null, so callers need
    // one check for the three cases.
    EXPECT_EQ(ItemAIOf(rock), nullptr);
    EXPECT_EQ(ItemAIOf(0), nullptr);
    EXPECT_EQ(ItemAIOf(1000), nullptr);
}

TEST_F(ItemAILoading, AnItemNamingAnUnknownAIFailsItsFile)
{
    // The item names an AI that no file defines. This is a load error that quotes the name, not an
    // item silently left without AI.
    WriteConfig("[]", {{"data/items.json", R"([{"blade": {"type": "TOOLS", "ai": "nosuchai"}}])"}});
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("nosuchai"), std::string::npos) << failure;
}
