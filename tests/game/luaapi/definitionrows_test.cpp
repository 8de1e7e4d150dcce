// The loaded definitions as scripts read them, over a small base mod: every Item row, ItemUtils,
// the ore groups, Utils' math, the sides' recipe lists (Recipe, RecipeInputSlot, GetRecipe and
// the reverse searches) and the biome classes with BiomeUtils. Each class gets a table of reads
// that must match the fixture's data and a table of calls that must fail as Lua errors (ids
// outside their tables, wrong types, NaN and infinities), in the client and server machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scripting/scriptfixture.h"
#include "blocks/blockdatatable.h"
#include "items/itemregistry.h"
#include "recipes/recipestore.h"
#include "worldgen/biomes.h"

using KvTest::ScriptFixture;

namespace {

// One row of a test table. ExpectReads and ExpectErrors both take lists of it but read the second
// field differently, so a row moved from one list to the other changes its meaning.
struct DefinitionRead {
    // Evaluated as a single Lua expression. A check that needs statements, such as a loop or a
    // local, is wrapped in a function that is called on the spot, as in "(function() ... return x
    // end)()".
    const char* expression;
    // For a read, the whole text the expression must give, so numbers and booleans are written as
    // Lua prints them. For a failing call, only a part that the error text must contain.
    const char* result;
};

// Writes and loads the same small base mod before each test and offers the two table checks. The
// numbers expected throughout the tests come from this data, so an entry changed in SetUp usually
// needs changes in several tests. Loading does not start the side machines; the checks, or the
// tests themselves, do that.
class DefinitionRows : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Several entries exist to be contradicted or left bare. The pear is a material that names
        // a tool type, the plank is a block that names a wire, the desert gives nothing but its
        // type, and the type Cave has no biome at all. The order of entries matters too, since
        // tests count on the forest being biome 1 and the Grid recipe being recipe 1.
        WriteBaseMod({
            {"data/blocks.json", R"([{"ore_rock": {"hardness": 3}, "oak": {}, "cap": {}}])"},
            {"data/block_config.json",
             R"({"ores": {"OVERWORLD": [{"oreId": "ore_rock", "density": 7, "radius": 2, "startYi": 10, "endYi": 90},
                                        {"oreId": "oak", "density": 1}]}})"},
            {"data/enchantments.json", R"([{"keen": {"allowMaxLevel": 3}}])"},
            {"data/item_config.json",
             R"({"toolGrade": [["IRON", 9], ["STONE", 3]], "oreDictionary": ["fruit", "metal"],
                 "groups": [{"name": "food", "itemIconId": "apple", "list": ["FOOD"]},
                            {"name": "arms", "itemIconId": "sword", "list": ["WEAPON", "GEAR"]}]})"},
            {"data/items.json",
             R"([{"apple": {"type": "MATERIALS", "max": 64, "oreDictionary": ["fruit"], "group": "FOOD", "food": 4,
                            "eatable": true, "isSeed": true},
                  "sword": {"type": "TOOLS", "max": 1, "toolType": "SWORD", "toolGrade": "IRON", "damage": 7,
                            "knockBack": 2, "crit": 3, "durable": 100, "speed": 1.5, "efficiency": 2.5,
                            "firePoints": [[3, 4], [5, 6]], "enchantments": [{"id": "keen", "level": 2}],
                            "fuelTime": 30, "fuelReturnId": "apple", "twoHands": true, "shootable": true,
                            "group": "WEAPON", "handX": -3, "useSound": 0, "coldTime": 12},
                  "pear": {"type": "MATERIALS", "toolType": "AXE", "oreDictionary": ["fruit", "metal"]},
                  "wire": {"type": "WIRES", "wireId": 2, "blockId": "oak"},
                  "plank": {"type": "BLOCKS", "wireId": 2, "blockId": "oak"}}])"},
            {"data/recipe_config.json",
             R"([{"Grid": {"sourceGroups": [{"slotCount": 4, "align": true, "alignWidth": 2, "alignHeight": 2,
                                             "searchAction": "SA_NORMAL"}], "resultSlotCount": 2, "iconItem": "pear"},
                  "Mix": {"sourceGroups": [{"slotCount": 3, "searchAction": "SA_UNORDER"},
                                           {"slotCount": 1, "searchAction": "SA_FIX"}],
                          "resultSlotCount": 1, "iconItem": "sword", "exData": [["int", "cookTime"]]}}])"},
            {"data/recipes.json",
             R"([{"config": "Grid", "pattern": ["A ", "A "], "elements": [["A", "apple"]], "results": [{"id": "pear"}]},
                 {"config": "Mix", "pattern": ["AB D"], "elements": [["A", "apple", 2], ["B", "FOOD"], ["D", "fruit"]],
                  "importantElements": ["A"], "results": [{"id": "sword"}], "exData": {"cookTime": 150}}])"},
            {"data/biome_types.json", R"([{"Surface": {}, "Cave": {}}])"},
            {"data/biomes.json",
             R"([{"forest": {"biomeType": "Surface", "scale": 2,
                             "terrains": {"transition": "Smooth", "transitionTag": 2,
                                          "terrains": [{"name": "HillTerrain", "size": 3}, {"name": "HillTerrain"}],
                                          "specialTerrains": [{"name": "Chasm", "times": 0.5, "height": 9}]},
                             "liquidInfo": {"maxAllowCount": 4},
                             "treeInfo": {"density": 0.25, "styles": ["oak"]},
                             "mushroomInfo": {"density": 0.5, "styles": ["cap", "oak"]},
                             "oreGroupName": "OVERWORLD"},
                  "desert": {"biomeType": "Surface"}}])"},
        });
        // Comes after the files are written, because the definitions are read from them here.
        // Tests then start machines over data that is already loaded.
        LoadMods();
    }

    // Every read in the side machines.
    void ExpectReads(const std::vector<DefinitionRead>& reads,
                     const std::vector<GameVM::VMIndex>& sides = {GameVM::CLIENT, GameVM::SERVER})
    {
        // Sides are checked one after another with the same rows, so an expression here must not
        // leave behind a change that a later row would trip over.
        for (GameVM::VMIndex index : sides) {
            // The same expression runs on several machines, so a failure message needs the
            // machine's name to be of use.
            SCOPED_TRACE(GameVM::IndexName(index));
            // A machine that is already running is left alone. Starting it again would build its
            // state afresh and discard what a test did beforehand, which would make the check
            // after the writes in WritesNeverReachTheLoadedRecords meaningless.
            if (!GameVM::GetInstance().IsStarted(index)) StartVM(index);
            // An expectation and not an assertion, so one wrong row does not hide the results of
            // the rows after it.
            for (const DefinitionRead& r : reads) EXPECT_EQ(Eval(index, r.expression), r.result) << r.expression;
        }
    }
    // Every call fails as a Lua error whose text holds the part given (empty: any error).
    void ExpectErrors(const std::vector<DefinitionRead>& calls)
    {
        // Both sides are fixed here, unlike in ExpectReads, where a test may narrow the list to
        // one machine.
        for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
            SCOPED_TRACE(GameVM::IndexName(index));
            if (!GameVM::GetInstance().IsStarted(index)) StartVM(index);
            for (const DefinitionRead& c : calls) {
                // A Lua error comes back from Eval as text that begins with "error: ", so a
                // failing call can be examined like any other result.
                const std::string result = Eval(index, c.expression);
                // Searching backwards from position 0 can match only at the very start, which
                // makes this a test for the prefix. Without it, a call that succeeded and returned
                // the expected words would pass.
                EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.expression << " gave " << result;
                // Tells the intended refusal from an unrelated one. A misspelt function name, for
                // example, would also give an error, but most likely without the part asked for
                // here.
                EXPECT_NE(result.find(c.result), std::string::npos) << c.expression << " gave " << result;
            }
        }
    }
};

// The Lua expression of an item's record.
#define DEFROWS_ITEM(name) "ItemRegistry.GetItemByID(Reg.ItemID('" name "'))"

// Compares the rows of the items with the values in items.json and with those derived from other
// tables. Ids are compared with what Reg returns for the name and not with written numbers, so the
// test does not depend on how items are numbered.
TEST_F(DefinitionRows, ItemRowsReadTheSharedRecord)
{
    // Fire points count from 0 while the lists count from 1: with the points [[3, 4], [5, 6]],
    // GetFirePoint(1) gives 5,6, but enchantments[1] is the first enchantment. The sword's
    // toolGrade of 9 is not in its own entry; it is looked up from "IRON" in item_config.json, and
    // a grade not listed there, such as GOLD, reads 0. Booleans go through tostring because Lua's
    // .. operator refuses them.
    ExpectReads({
        {DEFROWS_ITEM("sword") ".id == Reg.ItemID('sword')", "true"},
        {DEFROWS_ITEM("sword") ".idName", "sword"},
        {DEFROWS_ITEM("sword") ".mod.modId", "Grovanthel"},
        {DEFROWS_ITEM("sword") ".iconColor.red .. ',' .. " DEFROWS_ITEM("sword") ".iconColor6.alpha", "255,255"},
        {DEFROWS_ITEM("sword") ".maxStackSize", "1"},
        {DEFROWS_ITEM("sword") ".speed", "1.5"},
        {DEFROWS_ITEM("sword") ".efficiency", "2.5"},
        {DEFROWS_ITEM("sword") ".type", "2"},
        {DEFROWS_ITEM("sword") ".maxDurable", "100"},
        {DEFROWS_ITEM("sword") ".coldTime", "12"},
        {DEFROWS_ITEM("sword") ".handX", "-3"},
        {DEFROWS_ITEM("sword") ".toolType", "SWORD"},
        {DEFROWS_ITEM("sword") ".toolGradeName", "IRON"},
        {DEFROWS_ITEM("sword") ".toolGrade", "9"},
        {DEFROWS_ITEM("sword") ".hasEntity", "true"},
        {DEFROWS_ITEM("sword") ".isTool", "true"},
        {DEFROWS_ITEM("sword") ".isMaterial", "false"},
        {DEFROWS_ITEM("sword") ".twoHands", "true"},
        {DEFROWS_ITEM("sword") ".shootable", "true"},
        {DEFROWS_ITEM("sword") ".fuelTime", "30"},
        {DEFROWS_ITEM("sword") ".fuelReturnItemID == Reg.ItemID('apple')", "true"},
        {DEFROWS_ITEM("sword") ".baseAttack.attack .. ',' .. " DEFROWS_ITEM("sword") ".baseAttack.knockBack .. ',' .. " DEFROWS_ITEM("sword")
                       ".baseAttack.crit",
         "7,2,3"},
        {DEFROWS_ITEM("sword") ".damage", "7"},
        {DEFROWS_ITEM("sword") ".firePointCount", "2"},
        {DEFROWS_ITEM("sword") ":GetFirePoint(1).x .. ',' .. " DEFROWS_ITEM("sword") ":GetFirePoint(1).y", "5,6"},
        {DEFROWS_ITEM("sword") ":GetFirePoint(0).x", "3"},
        // Outside the points: (0, 0), never a read past the list.
        {DEFROWS_ITEM("sword") ":GetFirePoint(2).x .. ',' .. " DEFROWS_ITEM("sword") ":GetFirePoint(-1).y", "0,0"},
        {DEFROWS_ITEM("sword") ":GetFirePoint(0/0).x .. ',' .. " DEFROWS_ITEM("sword") ":GetFirePoint(1/0).x", "0,0"},
        {DEFROWS_ITEM("apple") ".firePointCount .. ',' .. " DEFROWS_ITEM("apple") ":GetFirePoint(0).x", "0,0"},
        {"#" DEFROWS_ITEM("sword") ".enchantments", "1"},
        {DEFROWS_ITEM("sword") ".enchantments[1].id == Reg.EnchantmentID('keen')", "true"},
        {DEFROWS_ITEM("sword") ".enchantments[1].level", "2"},
        {"#" DEFROWS_ITEM("sword") ".buffs", "0"},
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs.count", "1"},
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs[1] == Reg.OreDictionaryID('fruit')", "true"},
        {DEFROWS_ITEM("pear") ".oreDictionaryIDs[2] == Reg.OreDictionaryID('metal')", "true"},
        {DEFROWS_ITEM("sword") ".oreDictionaryIDs.count", "0"},
        {DEFROWS_ITEM("apple") ".food .. ',' .. tostring(" DEFROWS_ITEM("apple") ".eatable) .. ',' .. tostring(" DEFROWS_ITEM("apple") ".isSeed)",
         "4,true,true"},
        {DEFROWS_ITEM("apple") ".groupID == ItemUtils.GetGroupIDsFromRootID(1)[1]", "true"},
        {DEFROWS_ITEM("wire") ".wireID .. ',' .. tostring(" DEFROWS_ITEM("wire") ".isWire)", "2,true"},
        // A block item lays no wire whatever its data says.
        {DEFROWS_ITEM("plank") ".wireID .. ',' .. tostring(" DEFROWS_ITEM("plank") ".isBlock)", "0,true"},
        {DEFROWS_ITEM("plank") ".blockID == Reg.BlockID('oak')", "true"},
        // A copy: what a script does with it leaves the record's point alone.
        {"(function() local p = " DEFROWS_ITEM("sword") ":GetFirePoint(0) p.x = 99 return " DEFROWS_ITEM("sword") ":GetFirePoint(0).x end)()",
         "3"},
        {"Reg.GetToolGradePriority('IRON') .. ',' .. Reg.GetToolGradePriority('STONE') .. ',' .. "
         "Reg.GetToolGradePriority('GOLD')",
         "9,3,0"},
    });
    // The apple has one dictionary name, so 1 is its only good subscript and 2 is the first past
    // the end. These lists raise an error outside their range, whereas GetFirePoint answers (0, 0)
    // for a bad number and fails only for an argument of the wrong type.
    ExpectErrors({
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs[2]", "invalid vector<T> subscript"},
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs[0]", "invalid vector<T> subscript"},
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs[0/0]", "invalid vector<T> subscript"},
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs[-2^40]", "invalid vector<T> subscript"},
        {DEFROWS_ITEM("sword") ":GetFirePoint('x')", "GetFirePoint"},
    });
}

// Every row of the item record answers a value of its kind (a row missing reads nil).
TEST_F(DefinitionRows, EveryItemRowIsBound)
{
    // Only the kind of value is checked, on the apple, which leaves most of these fields out of
    // its data. A row therefore has to answer with a value of its kind even when the item never
    // sets it. Note that oreDictionaryIDs is a userdata list while buffs and enchantments are
    // plain Lua tables, which is why the other test uses .count for one and # for the others.
    const struct {
        const char* row;
        // The name Lua's own type() gives, so integers and fractions are both "number".
        const char* luaType;
    } rows[] = {
        {"mod", "userdata"}, {"id", "number"}, {"idName", "string"}, {"iconTextureLocation", "userdata"},
        {"entityTextureLocation", "userdata"}, {"iconColor", "userdata"}, {"iconColor2", "userdata"},
        {"iconColor3", "userdata"}, {"iconColor4", "userdata"}, {"iconColor5", "userdata"}, {"iconColor6", "userdata"},
        {"maxStackSize", "number"}, {"speed", "number"}, {"deviation", "number"}, {"noConsumeChance", "number"},
        {"efficiency", "number"}, {"type", "number"}, {"blockID", "number"}, {"wireID", "number"},
        {"shootTimes", "number"}, {"maxDurable", "number"}, {"coldTime", "number"}, {"entityWidth", "number"},
        {"entityHeight", "number"}, {"entityOffsetX", "number"}, {"entityOffsetY", "number"}, {"handX", "number"},
        {"handY", "number"}, {"groupID", "number"}, {"toolGrade", "number"}, {"oreDictionaryIDs", "userdata"},
        {"hasEntity", "boolean"}, {"isBlock", "boolean"}, {"isTool", "boolean"}, {"isMaterial", "boolean"},
        {"isProjectile", "boolean"}, {"isWire", "boolean"}, {"twoHands", "boolean"}, {"shootable", "boolean"},
        {"toolType", "string"}, {"toolGradeName", "string"}, {"usePosture", "number"}, {"ammoID", "number"},
        {"ammoLevel", "number"}, {"shootProjectileID", "number"}, {"projectileID", "number"}, {"fuelTime", "number"},
        {"fuelReturnItemID", "number"}, {"showHair", "boolean"}, {"useSoundID", "number"}, {"useSoundGroupID", "number"},
        {"baseAttack", "userdata"}, {"defense", "number"}, {"eatable", "boolean"}, {"canThrow", "boolean"},
        {"addHealth", "number"}, {"addMagic", "number"}, {"addMaxMagic", "number"}, {"food", "number"},
        {"foodSaturation", "number"}, {"consumeMana", "number"}, {"isSeed", "boolean"}, {"firePointCount", "number"},
        {"GetFirePoint", "function"}, {"buffs", "table"}, {"enchantments", "table"},
    };
    // Eval is called directly below, without ExpectReads to start the machine on demand.
    StartVM(GameVM::CLIENT);
    // The std::string around the first literal is needed: adding a char pointer to a bare literal
    // would not compile, while here each + appends text. The row's name is added to a failure
    // because the expected kinds repeat so often.
    for (const auto& r : rows)
        EXPECT_EQ(Eval(GameVM::CLIENT, std::string("type(" DEFROWS_ITEM("apple") ".") + r.row + ")"), r.luaType) << r.row;
    // Every item type's flags, each true for its own type only (chests and untyped items have none).
    EXPECT_EQ(Eval(GameVM::CLIENT, "(function() local t = {} for _, n in ipairs({'apple', 'sword', 'wire', 'plank'}) do "
                                   "local i = ItemRegistry.GetItemByID(Reg.ItemID(n)) t[#t + 1] = (i.isBlock and 'B' or '') .. "
                                   "(i.isTool and 'T' or '') .. (i.isMaterial and 'M' or '') .. (i.isWire and 'W' or '') .. "
                                   "(i.isProjectile and 'P' or '') end return table.concat(t, ',') end)()"),
              "M,T,W,B");
}

// Covers the lookups by item id, dictionary id and group id. They differ in how they treat an id
// outside their table, and the two lists below pin down which answer with a neutral value and
// which raise an error.
TEST_F(DefinitionRows, ItemUtilsReadsTheItemTablesAndRefusesIdsOutsideThem)
{
    // Ids of 0 or less read 0 from the type, tool type and count lookups, down to the smallest
    // 32-bit value, and fractions are cut off, so the apple's id plus 0.7 is still the apple. Root
    // groups count from 1 in file order: "food" lists one group and "arms" two, hence "1,2". An
    // unknown root group or group gives an empty list instead of an error. The group 0 check looks
    // at the last n entries only: with n = 5 and 7 entries, entries 3 to 7 must be 1 to 5.
    ExpectReads({
        {"ItemUtils.GetType(Reg.ItemID('sword'))", "2"},
        {"ItemUtils.GetType(Reg.ItemID('apple') + 0.7)", "3"},
        {"ItemUtils.GetType(0) .. ',' .. ItemUtils.GetType(-5) .. ',' .. ItemUtils.GetType(-2^31)", "0,0,0"},
        {"ItemUtils.GetToolType(Reg.ItemID('sword')) == TOOL_TYPE_SWORD", "true"},
        // A material's tool type is none whatever its data names.
        {"ItemUtils.GetToolType(Reg.ItemID('pear'))", "0"},
        {"ItemUtils.GetToolType(0)", "0"},
        {"ItemUtils.GetMaxCount(Reg.ItemID('apple')) == " DEFROWS_ITEM("apple") ".maxStackSize", "true"},
        {"ItemUtils.GetMaxCount(Reg.ItemID('sword'))", "1"},
        {"ItemUtils.GetMaxCount(-1)", "0"},
        {"ItemUtils.GetOreDictionaryItemIDs(Reg.OreDictionaryID('fruit')).count", "2"},
        {"ItemUtils.GetOreDictionaryItemIDs(Reg.OreDictionaryID('fruit'))[1] == Reg.ItemID('apple')", "true"},
        {"ItemUtils.GetOreDictionaryItemIDs(Reg.OreDictionaryID('metal'))[1] == Reg.ItemID('pear')", "true"},
        {"ItemUtils.MaxRootGroupCount", "2"},
        {"ItemUtils.GetGroupIDsFromRootID(1).count .. ',' .. ItemUtils.GetGroupIDsFromRootID(2).count", "1,2"},
        {"ItemUtils.GetGroupIDsFromRootID(2)[1] == " DEFROWS_ITEM("sword") ".groupID", "true"},
        {"ItemUtils.GetGroupIDsFromRootID(0).count .. ',' .. ItemUtils.GetGroupIDsFromRootID(3).count .. ',' .. "
         "ItemUtils.GetGroupIDsFromRootID(-1).count",
         "0,0,0"},
        {"ItemUtils.GetRootGroupIconItemID(1) == Reg.ItemID('apple')", "true"},
        {"ItemUtils.GetRootGroupIconItemID(2) == Reg.ItemID('sword')", "true"},
        {"ItemUtils.GetRootGroupIconItemID(0) .. ',' .. ItemUtils.GetRootGroupIconItemID(3)", "0,0"},
        {"ItemUtils.GetGroupItemIDs(ItemUtils.GetGroupIDsFromRootID(1)[1])[1] == Reg.ItemID('apple')", "true"},
        {"ItemUtils.GetGroupItemIDs(-1).count .. ',' .. ItemUtils.GetGroupItemIDs(9999).count", "0,0"},
        // Group 0 ends with every item in id order.
        {"(function() local l, n = ItemUtils.GetGroupItemIDs(0), Reg.MaxItemID() for k = 1, n do "
         "if l[l.count - n + k] ~= k then return false end end return true end)()",
         "true"},
    });
    // The boundary is tested on both sides. 2^31 - 1 still fits 32 bits, so it gets as far as the
    // check against the highest item id, while 2^31 and -2^31 - 1 are one step too far and are
    // refused as numbers. Two dictionary names are configured, so 3 is the first id past them; 0
    // is refused here as well, unlike item id 0. The last row shows that the empty list given for
    // an unknown root group still refuses a subscript.
    ExpectErrors({
        {"ItemUtils.GetType(Reg.MaxItemID() + 1)", "lies past the highest"},
        {"ItemUtils.GetType(2^31 - 1)", "lies past the highest"},
        {"ItemUtils.GetType(2^31)", "within 32 bits"},
        {"ItemUtils.GetType(-2^31 - 1)", "within 32 bits"},
        {"ItemUtils.GetType(0/0)", "finite number"},
        {"ItemUtils.GetType(1/0)", "finite number"},
        {"ItemUtils.GetType(-1/0)", "finite number"},
        {"ItemUtils.GetType(2^40)", "finite number"},
        {"ItemUtils.GetType('sword')", "GetType"},
        {"ItemUtils.GetType()", "GetType"},
        {"ItemUtils.GetToolType(Reg.MaxItemID() + 1)", "lies past the highest"},
        {"ItemUtils.GetMaxCount(Reg.MaxItemID() + 1)", "lies past the highest"},
        {"ItemUtils.GetMaxCount(0/0)", "finite number"},
        {"ItemUtils.GetOreDictionaryItemIDs(0)", "lies outside"},
        {"ItemUtils.GetOreDictionaryItemIDs(3)", "lies outside"},
        {"ItemUtils.GetOreDictionaryItemIDs(-1)", "lies outside"},
        {"ItemUtils.GetOreDictionaryItemIDs(0/0)", "finite number"},
        {"ItemUtils.GetGroupItemIDs(0/0)", "finite number"},
        {"ItemUtils.GetGroupIDsFromRootID({})", "GetGroupIDsFromRootID"},
        {"ItemUtils.GetRootGroupIconItemID(1/0)", "finite number"},
        {"ItemUtils.GetGroupIDsFromRootID(0)[1]", "invalid vector<T> subscript"},
    });
}

// The groups come from block_config.json, where ores are named by block. The rows must show the
// resolved block ids, in the order the file lists the ores.
TEST_F(DefinitionRows, OreGroupsListTheBlockConfigurationsOres)
{
    // The second ore is configured with a density alone. Only its id is read here, which is enough
    // to show that an entry without radius and heights is kept in its place.
    ExpectReads({
        {"BlockUtils.oreGroups.count", "1"},
        {"BlockUtils.oreGroups[1].name", "OVERWORLD"},
        {"BlockUtils.oreGroups[1].dataList.count", "2"},
        {"BlockUtils.oreGroups[1].dataList[1].oreID == Reg.BlockID('ore_rock')", "true"},
        {"BlockUtils.oreGroups[1].dataList[1].density", "7"},
        {"BlockUtils.oreGroups[1].dataList[1].radius", "2"},
        {"BlockUtils.oreGroups[1].dataList[1].startYi", "10"},
        {"BlockUtils.oreGroups[1].dataList[1].endYi", "90"},
        {"BlockUtils.oreGroups[1].dataList[2].oreID == Reg.BlockID('oak')", "true"},
    });
    // One group with two ores is loaded, so 2 and 3 are the first subscripts past each list.
    // Infinity fails with the same subscript error as an ordinary index out of range.
    ExpectErrors({
        {"BlockUtils.oreGroups[2]", "invalid vector<T> subscript"},
        {"BlockUtils.oreGroups[0]", "invalid vector<T> subscript"},
        {"BlockUtils.oreGroups[1].dataList[3]", "invalid vector<T> subscript"},
        {"BlockUtils.oreGroups[1].dataList[1/0]", "invalid vector<T> subscript"},
    });
}

// Many rows compare with == inside Lua, so their constants must match to the last bit. They are
// written out as 3.1415926535898 and the like because Utils.PI is only single precision,
// 3.14159274, and would not give the same results. Functions that return two numbers are wrapped
// in a table and joined, so both are checked in one row.
TEST_F(DefinitionRows, UtilsMathGivesTheStatedResults)
{
    // PositiveMod adds the divisor to a negative remainder: -1 by 3 gives -1 + 3 = 2, but by -3 it
    // gives -1 - 3 = -4, so a negative divisor yields no positive result. A zero divisor gives 0
    // in both divisions. FixAngle keeps -pi and pi as they are and brings 3 * pi back to pi. For
    // SinValue, 25 of a period of 100 is a quarter turn, and 125 counts as 25. SlowSpeed1D stops
    // at zero instead of reversing. Cells are 16 units wide and rounded down, so 31.9 lies in cell
    // 1 and -1 in cell -1.
    ExpectReads({
        {"Utils.PositiveMod(-1, 3)", "2"},
        {"Utils.PositiveMod(5, 0)", "0"},
        {"Utils.PositiveMod(-1, -3)", "-4"},
        {"Utils.PositiveMod(7.9, 3)", "1"},
        // The 32-bit extremes do not overflow.
        {"Utils.PositiveMod(-2^31, -1)", "0"},
        {"Utils.FloorDivide(-7, 2)", "-4"},
        {"Utils.FloorDivide(7, 2)", "3"},
        {"Utils.FloorDivide(-7, -2)", "2"},
        {"Utils.FloorDivide(1, 0)", "0"},
        {"Utils.FloorDivide(-2^31, -1)", "2147483648"},
        {"Utils.FixAngle(4) == 4 - 6.2831853071796", "true"},
        {"Utils.FixAngle(-3.1415926535898) == -3.1415926535898", "true"},
        {"Utils.FixAngle(3 * 3.1415926535898) == 3.1415926535898", "true"},
        {"Utils.FixAngle(1)", "1"},
        {"Utils.SinValue(25, 100) == math.sin(1.5707963267949)", "true"},
        {"Utils.SinValue(125, 100, 1) == math.sin(1 + 1.5707963267949)", "true"},
        {"Utils.CosValue(0, 7)", "1"},
        {"Utils.SlowSpeed1D(0.5, 1)", "0"},
        {"Utils.SlowSpeed1D(-3, 1)", "-2"},
        {"Utils.ToTargetValue(1, 5, 10) .. ',' .. Utils.ToTargetValue(1, 5, 1) .. ',' .. Utils.ToTargetValue(5, 1, 1)",
         "5,2,4"},
        {"Utils.Cell(-1) .. ',' .. Utils.Cell(31.9) .. ',' .. Utils.Cell(16)", "-1,1,1"},
        {"Utils.GetPointsDistance(0, 0, 3, 4)", "5"},
        {"Utils.GetDistance(-3, 4)", "5"},
        {"Utils.GetPointSegmentDistance(0, 1, -1, 0, 1, 0)", "1"},
        {"Utils.GetPointSegmentDistance(3, 0, -1, 0, 1, 0)", "2"},
        {"Utils.GetPointSegmentDistance(-4, 0, -1, 0, 1, 0)", "3"},
        {"Utils.GetAngle(0, 1) == math.pi / 2", "true"},
        {"select('#', Utils.RotateXY(1, 0, 0)) .. ',' .. table.concat({Utils.RotateXY(1, 2, 0)}, ',')", "2,1,2"},
        {"table.concat({Utils.GetXYFromPolar(2, 0, 7, 8)}, ',')", "2,0"},
        {"table.concat({Utils.SlowSpeed2D(3, 0, 1)}, ',')", "2,0"},
        {"table.concat({Utils.SlowSpeed2D(0, -0.5, 1)}, ',')", "0,0"},
        // Pushed to the right at 10 from rest, limited to 4.
        {"table.concat({Utils.ForceSpeed2D(0, 0, 10, 0, 4)}, ',')", "4,0"},
        {"table.concat({Utils.ForceSpeed2D(-1, 0, 0.5, 0, 4)}, ',')", "-0.5,0"},
        {"Utils.PI .. ',' .. Utils.TWO_PI .. ',' .. Utils.E", "3.14159274,6.28318548,2.71828175"},
    });
    // A period of zero or NaN cannot place a value within a wave, and NaN, infinity or 1e300
    // cannot become a whole cell number, so these raise an error, unlike the zero divisors above,
    // which give 0. The last two rows check a wrong type and a missing argument.
    ExpectErrors({
        {"Utils.SinValue(1, 0)", "period"},
        {"Utils.CosValue(1, 0/0)", "period"},
        {"Utils.Cell(0/0)", "no unit"},
        {"Utils.Cell(1e300)", "no unit"},
        {"Utils.Cell(-1/0)", "no unit"},
        {"Utils.PositiveMod('a', 1)", "PositiveMod"},
        {"Utils.GetDistance(1)", "GetDistance"},
    });
}

// Reads both recipes through each side's list, then tries the fill masks, then the refusals. The
// three parts run in this order because the mask loop uses the machines that the first part
// started.
TEST_F(DefinitionRows, RecipeListsShowTheLoadedRecipesOnEachSide)
{
    // Recipe and config ids count from 1 in file order. Slot counts come from the config, not the
    // pattern: Mix has 3 + 1 = 4 inputs. Its pattern "AB D" fills them with two apples marked
    // important (1!+), the group FOOD (2), an empty slot (0) and the dictionary name "fruit" (3).
    // Only the item input carries a valid stack. The texts are sorted before joining, so the row
    // does not rely on the order within the first source group; input 4 is the second group's only
    // slot, so its position is certain. SA_UNORDER reads 2 and SA_FIX reads 1.
    ExpectReads({
        {"Reg.MaxRecipeID()", "2"},
        {"RecipeUtils.GetRecipe(1).recipeID .. ',' .. RecipeUtils.GetRecipe(1).configID", "1,1"},
        {"RecipeUtils.GetRecipe(2).recipeID .. ',' .. RecipeUtils.GetRecipe(2).configID", "2,2"},
        {"RecipeUtils.GetRecipe(1.9).recipeID", "1"},
        {"RecipeUtils.GetRecipe(1).inputs.count .. ',' .. RecipeUtils.GetRecipe(1).outputs.count", "4,2"},
        // The pattern "A ", "A ": slots 0 and 2 hold one apple each.
        {"(function() local t = {} for i = 1, 4 do local s = RecipeUtils.GetRecipe(1).inputs[i] "
         "t[i] = s.type .. ':' .. s.stackSize end return table.concat(t, ' ') end)()",
         "1:1 0:1 1:1 0:1"},
        {"RecipeUtils.GetRecipe(1).inputs[1].id == Reg.ItemID('apple')", "true"},
        {"RecipeUtils.GetRecipe(1).inputs[1].itemStack:GetItem().idName", "apple"},
        {"RecipeUtils.GetRecipe(1).inputs[1].itemStack.stackSize", "1"},
        {"RecipeUtils.GetRecipe(1).inputs[2].itemStack:Valid()", "false"},
        {"RecipeUtils.GetRecipe(1).outputs[1]:GetStack():GetItem().idName", "pear"},
        // One result for two result slots: the second slot holds nothing.
        {"RecipeUtils.GetRecipe(1).outputs[2].hasStack", "false"},
        // The order-free group's inputs are kept in its sorted order; the types tell them apart.
        {"(function() local t = {} for i = 1, 4 do local s = RecipeUtils.GetRecipe(2).inputs[i] "
         "t[#t + 1] = s.type .. (s.isImportant and '!' or '') .. (s.itemStack:Valid() and '+' or '') end "
         "table.sort(t) return table.concat(t, ' ') end)()",
         "0 1!+ 2 3"},
        {"(function() for i = 1, 4 do local s = RecipeUtils.GetRecipe(2).inputs[i] "
         "if s.type == RecipeInputSlotType.Item then return s.stackSize .. ',' .. s.itemStack.stackSize end end end)()",
         "2,2"},
        {"RecipeUtils.GetRecipe(2).inputs[4].type == RecipeInputSlotType.OreDictionary", "true"},
        {"RecipeUtils.GetRecipe(2).inputs[4].id == Reg.OreDictionaryID('fruit')", "true"},
        {"RecipeInputSlotType.Empty .. RecipeInputSlotType.Item .. RecipeInputSlotType.Group .. "
         "RecipeInputSlotType.OreDictionary",
         "0123"},
        {"RecipeUtils.GetRecipe(2).exData.cookTime", "150"},
        // Group rules: a configured SA_NORMAL group reads 1 (in place); outside the groups 1.
        {"(function() local r = RecipeUtils.GetRecipe(1) return r:GetGroupSearchAction(0) .. r:GetGroupSearchAction(1) .. "
         "r:GetGroupSearchAction(-1) .. r:GetGroupSearchAction(0/0) .. r:GetGroupSearchAction(1/0) end)()",
         "11111"},
        {"(function() local r = RecipeUtils.GetRecipe(2) return r:GetGroupSearchAction(0) .. r:GetGroupSearchAction(1) end)()",
         "21"},
    });
    // The mask check: recipe 1 is shaped (slots 0 and 2), recipe 2 needs two of the three
    // order-free slots and slot 3.
    const struct {
        int recipe;
        // One character for each input slot, starting with slot 0: '1' for filled, '0' for empty.
        // Positions past the end of a short mask do not count against the recipe, so "1" passes
        // recipe 1 although slot 2 is needed, and "110" passes recipe 2 without saying anything
        // about slot 3. Characters past the last slot are ignored, as in "10101111". Another
        // character fails the mask even in a slot the recipe leaves empty, as "111x" shows.
        const char* mask;
        // Traced for recipe 2: "1101" has two filled among the first three and slot 3 filled, so
        // it passes; "1001" has only one of the first three, and "1110" lacks slot 3.
        const char* result;
    } masks[] = {
        {1, "1111", "true"}, {1, "", "true"},      {1, "1", "true"},      {1, "1010", "true"},  {1, "1100", "false"},
        {1, "111x", "false"}, {1, "1012", "false"}, {1, "10101111", "true"}, {1, "0", "false"}, {2, "1111", "true"},
        {2, "1101", "true"},  {2, "0111", "true"},  {2, "1001", "false"}, {2, "1110", "false"}, {2, "110", "true"},
    };
    // Both machines are already running because ExpectReads above started them; nothing in this
    // loop does.
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER})
        for (const auto& m : masks) {
            // The mask goes between single quotes in the Lua text, so a mask in the table must not
            // hold a quote or a backslash.
            const std::string call = "RecipeUtils.GetRecipe(" + std::to_string(m.recipe) + "):IsValidByMask('" + m.mask + "')";
            EXPECT_EQ(Eval(index, call), m.result) << call << " on " << GameVM::IndexName(index);
        }
    // An integer id outside the list fails like a subscript, while NaN and infinity are refused
    // earlier as numbers. The lists inside a recipe make no such difference. An empty mask is
    // accepted above, but leaving the argument out is an error.
    ExpectErrors({
        {"RecipeUtils.GetRecipe(0)", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(3)", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(-1)", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(0/0)", "finite number"},
        {"RecipeUtils.GetRecipe(1/0)", "finite number"},
        {"RecipeUtils.GetRecipe('x')", "GetRecipe"},
        {"RecipeUtils.GetRecipe()", "GetRecipe"},
        {"RecipeUtils.GetRecipe(1).inputs[5]", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(1).inputs[0]", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(1).outputs[3]", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(1).outputs[-2^53]", "invalid vector<T> subscript"},
        {"RecipeUtils.GetRecipe(1):IsValidByMask()", "IsValidByMask"},
        {"RecipeUtils.GetRecipe(1):IsValidByMask({})", "IsValidByMask"},
        {"RecipeUtils.GetRecipe(1):GetGroupSearchAction('x')", "GetGroupSearchAction"},
    });
}

// Recipe objects can be changed by scripts, so each side must work on its own copies. The test
// changes something on each side and then looks at the other side and at the loaded recipes in the
// C++ store.
TEST_F(DefinitionRows, AScriptEmptyingAnOutputChangesOnlyItsSidesView)
{
    // Both sides run before anything is changed. If the server started later, its list would be
    // new anyway, and the comparison would show nothing about sharing.
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // Two changes of different kinds: one empties an output slot, the other alters a stack reached
    // through an input. The second would slip through if the slots were copied but still shared
    // their stacks.
    Run(GameVM::CLIENT, "RecipeUtils.GetRecipe(1).outputs[1]:ClearStack() RecipeUtils.GetRecipe(1).inputs[1].itemStack:SetStackSize(5)");
    EXPECT_EQ(Eval(GameVM::CLIENT, "RecipeUtils.GetRecipe(1).outputs[1].hasStack"), "false");
    EXPECT_EQ(Eval(GameVM::SERVER, "RecipeUtils.GetRecipe(1).outputs[1].hasStack"), "true");
    EXPECT_EQ(Eval(GameVM::SERVER, "RecipeUtils.GetRecipe(1).inputs[1].itemStack.stackSize"), "1");
    // The same check in the other direction, and for the extra data, which is a table of its own
    // in the recipe.
    Run(GameVM::SERVER, "RecipeUtils.GetRecipe(2).exData.cookTime = 7");
    EXPECT_EQ(Eval(GameVM::CLIENT, "RecipeUtils.GetRecipe(2).exData.cookTime"), "150");
    // An assertion, because the lines below go through this pointer and must not run if it is
    // null.
    ASSERT_NE(g_recipeStore, nullptr);
    // The store is indexed by recipe id, so recipe 1 is at 1, while its results and inputs count
    // from 0. Lua's outputs[1] is therefore results.at(0) here.
    EXPECT_FALSE(g_recipeStore->recipes.at(1).results.at(0).IsNull());
    // Mix declares a single extra value, cookTime, so it is the integer at index 0. Scripts reach
    // the same value by name.
    EXPECT_EQ(g_recipeStore->recipes.at(2).exData.GetInt(0), 150);
    EXPECT_EQ(g_recipeStore->recipes.at(1).inputs.at(0).stackSize, 1);
    // A restarted side builds its list afresh from the loaded recipes; a stopped one has none.
    StartVM(GameVM::CLIENT);
    // The emptied output and the stack size of 5 are both gone after the restart, so changes made
    // by scripts last only as long as the machine.
    EXPECT_EQ(Eval(GameVM::CLIENT, "RecipeUtils.GetRecipe(1).outputs[1].hasStack"), "true");
    EXPECT_EQ(Eval(GameVM::CLIENT, "RecipeUtils.GetRecipe(1).inputs[1].itemStack.stackSize"), "1");
    // Stopping one side must clear its own list and leave the other side's list alone, which the
    // two counts check.
    GameVM::GetInstance().Stop(GameVM::SERVER);
    EXPECT_EQ(GameVM::GetInstance().RecipeEntities(GameVM::SERVER).Count(), 0);
    EXPECT_EQ(GameVM::GetInstance().RecipeEntities(GameVM::CLIENT).Count(), 2);
    // Only the client and server have a list. Asking for the world generator's throws in C++, and
    // in Lua the same question becomes an ordinary error.
    EXPECT_THROW(GameVM::GetInstance().RecipeEntities(GameVM::WORLDGEN), std::out_of_range);
    // The world generator's thread never reads a side's list.
    StartVM(GameVM::WORLDGEN);
    // The machine has to be running for this, so that the error comes from the missing list and
    // not from evaluating on a stopped machine.
    const std::string fromWorldGen = Eval(GameVM::WORLDGEN, "RecipeUtils.GetRecipe(1)");
    EXPECT_NE(fromWorldGen.find("has no recipe list"), std::string::npos) << fromWorldGen;
}

// Starts from the plain script fixture and not from DefinitionRows, because the test needs a base
// mod with its own init.lua, written before the mods are loaded.
class DefinitionRowsAtInit : public ScriptFixture {};

// Checks the order of steps when a machine starts: the side's recipe list must be filled before
// the mods' entry scripts run. The script stores what it sees in a global, which can be read once
// the start is over.
TEST_F(DefinitionRowsAtInit, ModEntryScriptsAlreadySeeTheRecipes)
{
    // The result's stack size of 3 is set on purpose, so the value read back must come from this
    // recipe. If the list were still empty when init.lua ran, GetRecipe(1) would raise an error
    // and seenAtInit would stay nil.
    WriteBaseMod({{"data/recipe_config.json",
                   R"([{"One": {"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1,
                                "iconItem": "apple"}}])"},
                  {"data/items.json", R"([{"apple": {"type": "MATERIALS"}}])"},
                  {"data/recipes.json", R"([{"config": "One", "pattern": ["A"], "elements": [["A", "apple"]],
                                             "results": [{"id": "apple", "stackSize": 3}]}])"},
                  {"init.lua", "seenAtInit = RecipeUtils.GetRecipe(1).outputs[1]:GetStack().stackSize\nreturn {}\n"}});
    LoadMods();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        // Runs the entry script anew in this machine. Globals belong to one machine, so the
        // client's value cannot stand in for the server's.
        StartVM(index);
        EXPECT_EQ(Eval(index, "seenAtInit"), "3") << GameVM::IndexName(index);
    }
}

// The first argument of both searches is a config id, here 1 for Grid and 2 for Mix, and the
// answer is a Lua table of recipe ids. An empty stack matches nothing.
TEST_F(DefinitionRows, ReverseSearchesAnswerFreshTables)
{
    // Searching twice still gives one id, so results do not pile up from call to call. The pear is
    // found among the inputs of Mix although the recipe never names it: slot D accepts the
    // dictionary name "fruit", which the pear carries. The output search takes a result slot
    // counted from 0. Recipe 1 makes the pear in slot 0, so slot 1 finds nothing, and slots that
    // do not exist, 99 and -1, also give an empty table.
    ExpectReads({
        {"table.concat(RecipeUtils.SearchRecipeHasInputItem(1, ItemStack.new(" DEFROWS_ITEM("apple") ")), ',')", "1"},
        {"#RecipeUtils.SearchRecipeHasInputItem(1, ItemStack.new(" DEFROWS_ITEM("pear") "))", "0"},
        {"#RecipeUtils.SearchRecipeHasInputItem(1, ItemStack.new())", "0"},
        {"(function() RecipeUtils.SearchRecipeHasInputItem(1, ItemStack.new(" DEFROWS_ITEM("apple") ")) "
         "return #RecipeUtils.SearchRecipeHasInputItem(1, ItemStack.new(" DEFROWS_ITEM("apple") ")) end)()",
         "1"},
        {"table.concat(RecipeUtils.SearchRecipeHasInputItem(2, ItemStack.new(" DEFROWS_ITEM("pear") ")), ',')", "2"},
        {"table.concat(RecipeUtils.SearchRecipeHasOutputItem(1, ItemStack.new(" DEFROWS_ITEM("pear") "), 0), ',')", "1"},
        {"#RecipeUtils.SearchRecipeHasOutputItem(1, ItemStack.new(" DEFROWS_ITEM("pear") "), 1)", "0"},
        {"#RecipeUtils.SearchRecipeHasOutputItem(1, ItemStack.new(" DEFROWS_ITEM("pear") "), 99)", "0"},
        {"#RecipeUtils.SearchRecipeHasOutputItem(1, ItemStack.new(" DEFROWS_ITEM("pear") "), -1)", "0"},
        {"#RecipeUtils.SearchRecipeHasOutputItem(1, ItemStack.new(), 0)", "0"},
    });
    // A config id that does not exist is an error, whereas a result slot that does not exist is
    // merely an empty answer. The slot argument has no default, so leaving it out fails too.
    ExpectErrors({
        {"RecipeUtils.SearchRecipeHasInputItem(3, ItemStack.new())", "has the id"},
        {"RecipeUtils.SearchRecipeHasInputItem(0/0, ItemStack.new())", "has the id"},
        {"RecipeUtils.SearchRecipeHasInputItem(1, nil)", "SearchRecipeHasInputItem"},
        {"RecipeUtils.SearchRecipeHasInputItem(1, 5)", "SearchRecipeHasInputItem"},
        {"RecipeUtils.SearchRecipeHasOutputItem(1, ItemStack.new())", "SearchRecipeHasOutputItem"},
        {"RecipeUtils.SearchRecipeHasOutputItem(-1, ItemStack.new(), 0)", "has the id"},
    });
}

// Biome and biome type ids count from 1 in file order, so forest is 1 and desert 2, Surface is 1
// and Cave 2. Positions within a type count from 0.
TEST_F(DefinitionRows, BiomesReadTheRegistryAndRefuseIdsOutsideIt)
{
    // In GetBiomeIDByType the position 0.9 is cut to 0 and gives the forest, the first Surface
    // biome; position 1 gives the desert. Cave is a known type with no biomes and counts 0, which
    // is not an error. The desert shows the defaults, an ore group named "none" and a scale of 1,
    // and the forest's liquidInfo shows that a partly filled section reads 0 for the liquid it
    // leaves out.
    ExpectReads({
        {"Reg.MaxBiomeID() .. ',' .. Reg.MaxBiomeTypeID()", "2,2"},
        {"BiomeUtils.GetBiomeCountByType(Reg.BiomeTypeID('Surface'))", "2"},
        {"BiomeUtils.GetBiomeCountByType(Reg.BiomeTypeID('Cave'))", "0"},
        {"BiomeUtils.GetBiomeIDByType(Reg.BiomeTypeID('Surface'), 1) == Reg.BiomeID('desert')", "true"},
        {"BiomeUtils.GetBiomeIDByType(1, 0.9) == Reg.BiomeID('forest')", "true"},
        {"BiomeUtils.GetData(Reg.BiomeID('forest')).biomeType == Reg.BiomeTypeID('Surface')", "true"},
        {"BiomeUtils.GetData(1).scale", "2"},
        {"BiomeUtils.GetData(1).terrains.transition .. ',' .. BiomeUtils.GetData(1).terrains.transitionTag", "Smooth,2"},
        {"BiomeUtils.GetData(1).terrains.terrains.count .. ',' .. BiomeUtils.GetData(1).terrains.specialTerrains.count", "2,1"},
        {"BiomeUtils.GetData(1).terrains.terrains[1].name .. ',' .. BiomeUtils.GetData(1).terrains.terrains[1].size",
         "HillTerrain,3"},
        {"BiomeUtils.GetData(1).terrains.specialTerrains[1].times .. ',' .. "
         "BiomeUtils.GetData(1).terrains.specialTerrains[1].height",
         "0.5,9"},
        {"BiomeUtils.GetData(1).liquidInfo.maxAllowCount .. ',' .. BiomeUtils.GetData(1).liquidInfo.liquidID", "4,0"},
        {"BiomeUtils.GetData(1).treeInfo.density .. ',' .. BiomeUtils.GetData(1).treeInfo.styles.count", "0.25,1"},
        {"BiomeUtils.GetData(1).treeInfo.styles[1] == Reg.BlockID('oak')", "true"},
        {"BiomeUtils.GetData(1).mushroomInfo.density .. ',' .. BiomeUtils.GetData(1).mushroomInfo.styles.count", "0.5,2"},
        {"BiomeUtils.GetData(1).mushroomInfo.styles[1] == Reg.BlockID('cap')", "true"},
        {"BiomeUtils.GetData(1).oreGroupName", "OVERWORLD"},
        {"BiomeUtils.GetData(2).oreGroupName .. ',' .. BiomeUtils.GetData(2).scale", "none,1"},
    });
    // The accepted range begins at 0, although the mod's own biomes begin at 1, so the first ids
    // refused are -1 and 3. For GetBiomeIDByType the second limit depends on the type: Surface has
    // 2 biomes, so position 2 fails, while Cave has none, so even position 0 fails.
    ExpectErrors({
        {"BiomeUtils.GetData(3)", "lies outside 0..2"},
        {"BiomeUtils.GetData(-1)", "lies outside 0..2"},
        {"BiomeUtils.GetData(2^31 - 1)", "lies outside 0..2"},
        {"BiomeUtils.GetData(0/0)", "finite number"},
        {"BiomeUtils.GetData(2^53)", "finite number"},
        {"BiomeUtils.GetData('forest')", "GetData"},
        {"BiomeUtils.GetData()", "GetData"},
        {"BiomeUtils.GetBiomeCountByType(3)", "lies outside 0..2"},
        {"BiomeUtils.GetBiomeCountByType(-1)", "lies outside 0..2"},
        {"BiomeUtils.GetBiomeCountByType(1/0)", "finite number"},
        {"BiomeUtils.GetBiomeIDByType(1, 2)", "lies outside the type's 2 biomes"},
        {"BiomeUtils.GetBiomeIDByType(1, -1)", "lies outside the type's 2 biomes"},
        {"BiomeUtils.GetBiomeIDByType(2, 0)", "lies outside the type's 0 biomes"},
        {"BiomeUtils.GetBiomeIDByType(9, 0)", "lies outside 0..2"},
        {"BiomeUtils.GetBiomeIDByType(1, 0/0)", "finite number"},
        {"BiomeUtils.GetBiomeIDByType(0/0, 0)", "finite number"},
        {"BiomeUtils.GetData(1).terrains.terrains[3]", "invalid vector<T> subscript"},
        {"BiomeUtils.GetData(1).treeInfo.styles[2]", "invalid vector<T> subscript"},
    });
}

// Definitions are read-only: an assignment through any row leaves the loaded record as it was,
// and the other side's machine still reads the loaded value.
TEST_F(DefinitionRows, WritesNeverReachTheLoadedRecords)
{
    // Both machines start before the writes, so the server is already holding its view of the data
    // while the client tries to change it.
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // Covers plain fields, list elements, whole lists and nested records, as these can be bound in
    // different ways. A new writable-looking row should get an entry here and a matching read
    // below.
    const char* writes[] = {
        DEFROWS_ITEM("sword") ".maxStackSize = 5",
        DEFROWS_ITEM("sword") ".toolType = 'AXE'",
        DEFROWS_ITEM("sword") ".firePointCount = 9",
        DEFROWS_ITEM("apple") ".oreDictionaryIDs[1] = 5",
        "ItemUtils.MaxRootGroupCount = 4",
        "ItemUtils.GetGroupIDsFromRootID(2)[1] = 5",
        "ItemUtils.GetGroupIDsFromRootID(0)[1] = 5",
        "BlockUtils.oreGroups[1].dataList[1].density = 1",
        "BlockUtils.oreGroups[1].name = 'x'",
        "BlockUtils.oreGroups = 1",
        "RecipeUtils.GetRecipe(1).recipeID = 2",
        "RecipeUtils.GetRecipe(1).inputs[1].id = 2",
        "RecipeUtils.GetRecipe(1).inputs[1] = RecipeUtils.GetRecipe(1).inputs[2]",
        "RecipeUtils.GetConfig(1).inputCount = 9",
        "BiomeUtils.GetData(1).scale = 3",
        "BiomeUtils.GetData(1).terrains.terrains[1].size = 3",
        "BiomeUtils.GetData(1).treeInfo.styles[1] = 3",
        "BiomeUtils.GetData(1).oreGroupName = 'x'",
    };
    // The pcall makes the test indifferent to how a write is turned away, by an error or by having
    // no effect. Only the values read afterwards decide.
    for (const char* w : writes) Run(GameVM::CLIENT, std::string("pcall(function() ") + w + " end)");
    // Read on the server alone, since the claim is about the data behind both sides; what the
    // client sees after its own writes is not checked. The server is still running, so ExpectReads
    // does not restart it and its view is the one from before the writes.
    ExpectReads({
        {DEFROWS_ITEM("sword") ".maxStackSize .. ',' .. " DEFROWS_ITEM("sword") ".toolType .. ',' .. " DEFROWS_ITEM("sword") ".firePointCount",
         "1,SWORD,2"},
        {DEFROWS_ITEM("apple") ".oreDictionaryIDs[1] == Reg.OreDictionaryID('fruit')", "true"},
        {"ItemUtils.MaxRootGroupCount .. ',' .. ItemUtils.GetGroupIDsFromRootID(0).count", "2,0"},
        {"BlockUtils.oreGroups[1].dataList[1].density .. ',' .. BlockUtils.oreGroups[1].name", "7,OVERWORLD"},
        {"RecipeUtils.GetConfig(1).inputCount", "4"},
        {"BiomeUtils.GetData(1).scale .. ',' .. BiomeUtils.GetData(1).terrains.terrains[1].size", "2,3"},
        {"BiomeUtils.GetData(1).oreGroupName", "OVERWORLD"},
    }, {GameVM::SERVER});
    // The records are now read directly in C++, so a server that merely held an old copy could not
    // hide a changed original.
    const Item* sword = g_itemRegistry->GetItemByIDName(nullptr, "sword");
    EXPECT_EQ(sword->maxStackSize, 1);
    EXPECT_EQ(sword->toolType, "SWORD");
    // The lines below follow this pointer, so a missing registry ends the test here.
    ASSERT_NE(g_biomeRegistry, nullptr);
    EXPECT_EQ(g_biomeRegistry->Biome(1).scale, 2.0);
    EXPECT_EQ(g_biomeRegistry->Biome(1).terrains.terrains.at(0).size, 3);
    // Both entries are the block "oak", the first tree style and the second mushroom style.
    // Comparing them shows that the attempted value 3 was not stored in the tree styles without
    // writing oak's id as a number.
    EXPECT_EQ(g_biomeRegistry->Biome(1).treeInfo.styles.at(0), g_biomeRegistry->Biome(1).mushroomInfo.styles.at(1));
    ASSERT_NE(g_blockDataTable, nullptr);
    // The loaded tables count from 0, so this is what Lua calls oreGroups[1].dataList[1], where
    // the client tried to store 1.
    EXPECT_EQ(g_blockDataTable->oreGroups[0].dataList[0].density, 7);
    // Grid has one source group of 4 slots. The script tried to set this total to 9 through
    // inputCount.
    EXPECT_EQ(g_recipeStore->configs.at(1).sourceSlotTotalCount, 4);
    // The first input of recipe 1 is the apple, and the apple is also what the sword returns as
    // fuel, so the two ids must be equal. A stored 2 from the client's write would break that
    // unless 2 were the apple's own id.
    EXPECT_EQ(g_recipeStore->recipes.at(1).inputs.at(0).id, sword->fuelReturnItemID);
    ASSERT_NE(g_itemRegistry, nullptr);
    // The root group at index 1 is "arms", whose two groups are WEAPON and GEAR. It is the list
    // the client tried to write into.
    EXPECT_TRUE(g_itemRegistry->rootGroups.size() == 2 && g_itemRegistry->rootGroups[1].groupIds.Count() == 2);
}

} // namespace

#undef DEFROWS_ITEM
