// Recipe configs and enchantments as scripts read them, in the client and server machines: the
// records, the conflict test, the Reg maxima; every id that names no record is a Lua error.
#include <gtest/gtest.h>

#include <string>

#include "game/scripting/scriptfixture.h"

using KvTest::ScriptFixture;

namespace {

// Loads one small base mod and compares what Lua expressions give with expected text, in the
// client machine and then in the server machine. SetUp writes the four data files and loads them;
// the test then starts each machine and asks for maxima, record fields, conflicts and recipe
// searches by numeric id. Ids count from 1 in file order, so the maxima are also the last valid
// ids, and the error checks probe just outside them.
class RecipeBindingsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The order of the entries fixes the ids used below: apple 1, pear 2, keen 1, dull 2. Only
        // keen names a conflict, so a conflict asked from dull's side shows that the test works in
        // both directions.
        WriteBaseMod({{"data/items.json", R"([{"apple": {"type": "MATERIALS", "max": 64}}, {"pear": {"type": "MATERIALS"}}])"},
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
        // The search puts apples in slots 1 and 3 and reads four slots as two rows of two. From
        // slot 0 they form the right column, from slot 1 the left one, and both give recipe 1;
        // from slot 2 only slot 3 is filled, so the result is 0. The last argument of HasRecipe is
        // a source group counted from 0, so group 1 does not exist here.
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
            {"Reg.MaxItemID()", "2"},
            // A column of two apples anywhere in the 2 x 2 grid, searched over an inventory or a range
            // (slots 2-5 hold one apple only).
            {"(function() local inv = Inventory.new(6) local apple = ItemRegistry.GetItemByIDName('apple') "
             "inv:GetSlot(1):PushStack(ItemStack.new(apple, 1)) inv:GetSlot(3):PushStack(ItemStack.new(apple, 5)) "
             "return tostring(RecipeUtils.SearchRecipe(1, inv, 0, 4)) .. tostring(RecipeUtils.SearchRecipe(1, inv)) .. "
             "tostring(RecipeUtils.SearchRecipe(1, inv, 1, 4)) .. tostring(RecipeUtils.SearchRecipe(1, inv, 2, 4)) end)()",
             "1110"},
            {"RecipeUtils.HasRecipe(1, ItemStack.new(ItemRegistry.GetItemByIDName('apple'), 1), 0)", "true"},
            {"RecipeUtils.HasRecipe(1, ItemStack.new(ItemRegistry.GetItemByIDName('apple'), 1), 1)", "false"},
            {"RecipeUtils.HasRecipe(1, ItemStack.new(ItemRegistry.GetItemByIDName('pear'), 1), 0)", "false"},
            {"RecipeUtils.HasRecipe(1, ItemStack.new(), 0)", "false"},
            // The lookups of Reg that name content still work beside the maxima.
            {"Reg.RecipeConfigID('Grid')", "1"},
            {"Reg.EnchantmentID('dull')", "2"},
        };
        for (const Case& c : cases) EXPECT_EQ(Eval(index, c.call), c.result) << c.call;
        // The ids sit just below and just past the records, outside 32-bit range, or are not a
        // number (0/0). The prefix shows that a Lua error came back, and the phrase that it was
        // the id check which raised it.
        for (const char* call : {"EnchantmentUtils.GetData(0)", "EnchantmentUtils.GetData(3)", "EnchantmentUtils.GetData(-2^40)",
                                 "EnchantmentUtils.IsConflict(1, 9)", "EnchantmentUtils.IsConflict(0/0, 1)",
                                 "RecipeUtils.GetConfig(0)", "RecipeUtils.GetConfig(2)", "RecipeUtils.GetConfig(2^31)"}) {
            const std::string result = Eval(index, call);
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << call << " gave " << result;
            EXPECT_NE(result.find("has the id"), std::string::npos) << call << " gave " << result;
        }
        // A range outside the inventory is an error, not a read past it.
        for (const char* range : {"-1, 2", "5, 2", "0, 7", "2^31 - 1, 2", "1, -1"}) {
            // The arguments are a first slot and a count: 5 and 2 would end at 7, past the 6
            // slots. With 2^31 - 1 and 2 the sum no longer fits a signed 32-bit integer, so the
            // refusal must hold there too.
            const std::string result =
                Eval(index, std::string("RecipeUtils.SearchRecipe(1, Inventory.new(6), ") + range + ")");
            EXPECT_NE(result.find("outside an inventory of 6"), std::string::npos) << range << " gave " << result;
        }
    }
}
