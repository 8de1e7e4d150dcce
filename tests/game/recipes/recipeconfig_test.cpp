// Recipe configs read from JSON: groups and their slot numbers, the required keys, and every
// bound -- slot counts, grid sides, their product and the total are held within the config's
// limits, so no file makes a count wrap or a search allocate without bound.
#include <gtest/gtest.h>

#include <string>

#include "game/recipes/recipefixture.h"

using Kelvane::Json;
using KvTest::RecipeFixture;
using namespace RecipeNS;

namespace {

// Gives the text of the exception a config raises, or "no failure" when it is accepted. The config
// is a local one, so a half-read result is thrown away and the cases cannot affect each other.
std::string ConfigError(const std::string& json)
{
    RecipeConfig config;
    try {
        RecipeStore::ConfigFromJson(config, Json::Load(json));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Wraps the members of a single source group in a config whose result count is valid, so that a
// failure comes from the group.
std::string Group(const std::string& members) { return R"({"sourceGroups": [{)" + members + R"(}], "resultSlotCount": 1})"; }

} // namespace

// Slots are numbered through all groups: the first takes 0 to 8, the second starts at 9.
// Fractional counts are cut, not rounded, so 1.9 gives 1 slot and 2.7 gives 2 results.
TEST_F(RecipeFixture, ConfigGroupsNumberTheirSlotsInOrder)
{
    const int32_t id = Config("Two", R"({"sourceGroups": [
        {"slotCount": 9, "align": true, "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_NORMAL"},
        {"slotCount": 1.9, "searchAction": "SA_UNORDER"}], "resultSlotCount": 2.7, "iconItem": "iy"})");
    const RecipeConfig* c = store.FindConfig(id);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->sourceGroups.size(), 2u);
    EXPECT_EQ(c->sourceGroups[0].firstSlot, 0);
    EXPECT_EQ(c->sourceGroups[1].firstSlot, 9);
    EXPECT_EQ(c->sourceGroups[1].slotCount, 1);
    EXPECT_EQ(c->sourceGroups[1].searchAction, SA_UNORDER);
    // The sum after cutting: 9 + 1.
    EXPECT_EQ(c->sourceSlotTotalCount, 10);
    EXPECT_EQ(c->resultSlotCount, 2);
    EXPECT_EQ(c->resultIndexes.size(), 2u);
    EXPECT_EQ(c->iconItemID, 2);
    EXPECT_EQ(c->exDataType, 0);
    // Each of the group's index arrays holds one table per slot of the group.
    for (const auto& tables : c->sourceGroups[0].indexes) EXPECT_EQ(tables.size(), 9u);
    // Slot 9 is the first and last of the second group; 10 is one past the total and belongs to no
    // group, which gives null.
    EXPECT_EQ(c->GroupOf(9), &c->sourceGroups[1]);
    EXPECT_EQ(c->GroupOf(10), nullptr);
    // Without "align" the sides are not checked against the slot count.
    EXPECT_EQ(ConfigError(Group(R"("slotCount": 8, "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_FIX")")),
              "no failure");
    // An icon of an old numeric id the table does not hold is none.
    const int32_t icon = Config("Icon", R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}],
                                            "resultSlotCount": 1, "iconItem": 0})");
    EXPECT_EQ(store.FindConfig(icon)->iconItemID, 0);
}

// Runs without the recipe fixture, as ConfigError needs no store.
TEST(RecipeConfigErrors, MalformedAndUnboundedConfigsAreRefusedWithTheirKey)
{
    // The search action names are looked up in a table, which has to be filled before a case can
    // get past its searchAction.
    FillSearchActionTable();
    struct Case {
        std::string json;
        // A part of the expected message; the search below allows other text around it.
        const char* error;
    };
    // The large sides are chosen for 32-bit wrapping: 4294967298 * 2 is 8589934596, which wraps to
    // 4, the slot count given, and 65536 * 65536 wraps to 0. Likewise a result count of 4294967297
    // would wrap to a harmless 1. The messages show the full numbers, except that 1e300 is
    // reported as 1000000000000000. The two groups of 1000 and 100 slots each pass on their own
    // and fail by their sum of 1100.
    const Case cases[] = {
        {Group(R"("slotCount": 8, "align": true, "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_FIX")"),
         "slotCount must be equal to alignWidth * alignHeight.\n"},
        {Group(R"("slotCount": "3", "searchAction": "SA_FIX")"), "Cannot read json object: \"3\""},
        {Group(R"("slotCount": 3, "searchAction": "SA_SIDEWAYS")"), "Cannot get string key from mapper:\nSA_SIDEWAYS"},
        {Group(R"("slotCount": 3, "searchAction": 2)"), "Cannot read json object: 2"},
        {Group(R"("slotCount": 0, "searchAction": "SA_FIX")"), "slotCount must be greater than 0.\n"},
        {Group(R"("slotCount": 4, "align": true, "alignWidth": 0, "alignHeight": 4, "searchAction": "SA_FIX")"),
         "alignWidth must be greater than 0.\n"},
        {Group(R"("slotCount": 4, "align": true, "alignWidth": 4, "alignHeight": -1, "searchAction": "SA_FIX")"),
         "alignHeight must be greater than 0.\n"},
        {R"({"sourceGroups": [], "resultSlotCount": 0})", "sourceGroups.Count() must be greater than 0.\n"},
        {R"({"sourceGroups": {}, "resultSlotCount": 1})", "sourceGroups.Count() must be greater than 0.\n"},
        {R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 0})",
         "resultSlotCount must be greater than 0.\n"},
        {R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}]})", "Cannot read json object: null"},
        // The bounds: a slot count, a total and a result count far beyond any grid.
        {Group(R"("slotCount": 5000000000, "searchAction": "SA_FIX")"), "slotCount is 5000000000, more than 1024.\n"},
        {Group(R"("slotCount": 1e300, "searchAction": "SA_FIX")"), "slotCount is 1000000000000000, more than 1024.\n"},
        // Sides whose 32-bit product wraps to the slot count.
        {Group(R"("slotCount": 4, "align": true, "alignWidth": 4294967298, "alignHeight": 2, "searchAction": "SA_FIX")"),
         "slotCount must be equal to alignWidth * alignHeight.\n"},
        {Group(R"("slotCount": 0, "align": true, "alignWidth": 65536, "alignHeight": 65536, "searchAction": "SA_FIX")"),
         "slotCount must be greater than 0.\n"},
        {R"({"sourceGroups": [{"slotCount": 1000, "searchAction": "SA_FIX"}, {"slotCount": 100, "searchAction": "SA_FIX"}],
             "resultSlotCount": 1})",
         "sourceSlotTotalCount is 1100, more than 1024.\n"},
        {R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 4294967297})",
         "resultSlotCount is 4294967297, more than 256.\n"},
    };
    // An accepted config yields "no failure", which contains none of the expected texts, so it
    // fails here too.
    for (const Case& c : cases) EXPECT_NE(ConfigError(c.json).find(c.error), std::string::npos) << c.json << "\ngave " << ConfigError(c.json);
}

// Extra data is declared by the config as typed fields and filled in by each recipe, here a single
// int.
TEST_F(RecipeFixture, ConfigExtraDataAndIcons)
{
    UserDataTypes types;
    UserDataTypes* saved = g_userDataTypes;
    // The global points at a local table while config and recipe are read. It has to be put back
    // before the test ends, or it would point at a destroyed object.
    g_userDataTypes = &types;
    const int32_t id = Config("Smelt", R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}],
                                           "resultSlotCount": 1, "iconItem": 7, "exData": [["int", "cookTime"]]})");
    // Names the config, so it has to be read after it.
    const int32_t recipe = Recipe(R"({"config": "Smelt", "pattern": ["A"], "elements": [["A", "ix"]],
                                      "results": [{"id": "iy"}], "exData": {"cookTime": 150}})");
    g_userDataTypes = saved;
    // A config without exData has type 0, as the first test shows; a declared layout gets an id
    // above that.
    EXPECT_GT(store.FindConfig(id)->exDataType, 0);
    EXPECT_EQ(store.FindConfig(id)->iconItemID, 0);
    // Field 0 is cookTime, the first and only one declared.
    EXPECT_EQ(store.FindRecipe(recipe)->exData.GetInt(0), 150);
    // An icon named but not registered fails.
    EXPECT_THROW(Config("Bad", R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}],
                                   "resultSlotCount": 1, "iconItem": "nothing"})"),
                 std::exception);
    // A failing config leaves its record as it was.
    EXPECT_TRUE(store.configs.back().sourceGroups.empty());
}
