// Recipe configs and enchantments as scripts read them, in the client and server machines: the
// records, the conflict test, the Reg maxima; every id that names no record is a Lua error.
#include <gtest/gtest.h>

#include <string>

#include "game/scripting/scriptfixture.h"

using KvTest::ScriptFixture;

namespace {

class RecipeBindingsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        UseItemsRow();
        WriteBaseMod({{"data/items.json", R"(["apple", "pear"])"},
                      {"data/enchantments.json", R"([{"keen": {"allowMaxLevel": 3, "minCreatingLevel": 7, "tool": ["AXE"],
                                                              "conflict": ["dull"]},
                                                     "dull": {"noCreating": true}}])"},
                      {"data/recipe_config.json", R"([{"Grid": {"sourceGroups": [{"slotCount": 4, "align": true,
                          "alignWidth": 2, "alignHeight": 2, "searchAction": "SA_NORMAL"}], "resultSlotCount": 1,
                          "iconItem": "pear"}}])"},
                      {"data/recipes.json", R"([{"config": "Grid", "pattern": ["A ", "A "], "elements": [["A", "apple"]],
                                                 "results": [{"id": "pear"}]}])"}});
        LoadMods();
    }
};

} // namespace

TEST_F(RecipeBindingsTest, RecordsMaximaAndCheckedIds)
{
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        struct Case {
            const char* call;
            const char* result;
        };
        const Case cases[] = {
            {"Reg.MaxEnchantmentID()", "2"},
            {"Reg.MaxRecipeConfigID()", "1"},
            {"Reg.MaxRecipeID()", "1"},
            {"EnchantmentUtils.GetData(1).allowMaxLevel", "3"},
            {"EnchantmentUtils.GetData(1).minCreatingLevel", "7"},
            {"EnchantmentUtils.GetData(2).noCreating", "true"},
            {"EnchantmentUtils.GetData(1):IsToolTypeValid('AXE')", "true"},
            {"EnchantmentUtils.GetData(1):IsToolTypeValid('axe')", "false"},
            {"EnchantmentUtils.IsConflict(1, 2)", "true"},
            {"EnchantmentUtils.IsConflict(2, 1)", "true"},
            {"EnchantmentUtils.IsConflict(2, 2)", "false"},
            {"RecipeUtils.GetConfig(1).inputCount", "4"},
            {"RecipeUtils.GetConfig(1).outputCount", "1"},
            {"RecipeUtils.GetConfig(1).iconItemID", "2"},
            // The lookups of Reg that name content still work beside the maxima.
            {"Reg.RecipeConfigID('Grid')", "1"},
            {"Reg.EnchantmentID('dull')", "2"},
        };
        for (const Case& c : cases) EXPECT_EQ(Eval(index, c.call), c.result) << c.call;
        for (const char* call : {"EnchantmentUtils.GetData(0)", "EnchantmentUtils.GetData(3)", "EnchantmentUtils.GetData(-2^40)",
                                 "EnchantmentUtils.IsConflict(1, 9)", "EnchantmentUtils.IsConflict(0/0, 1)",
                                 "RecipeUtils.GetConfig(0)", "RecipeUtils.GetConfig(2)", "RecipeUtils.GetConfig(2^31)"}) {
            const std::string result = Eval(index, call);
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << call << " gave " << result;
            EXPECT_NE(result.find("has the id"), std::string::npos) << call << " gave " << result;
        }
    }
}
