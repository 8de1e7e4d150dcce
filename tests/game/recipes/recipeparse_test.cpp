// Recipes read against their config: the pattern's letters, elements of the three kinds, counts,
// important marks, per-recipe rules and results; a recipe that fails leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "game/recipes/recipefixture.h"

using KvTest::RecipeFixture;
using namespace RecipeNS;

namespace {

// Reads recipes from JSON text into the fixture's store and compares the stored slots, rules,
// results and table entries with expected values. A config has to be registered before a recipe
// that names it, because the recipe's pattern and rules are checked against that config's groups.
// Ids writes the input slots as one line for comparison: an item as its bare id, a group with "g",
// an ore-dictionary entry with "o", an empty slot as 0, each followed by a space, so "1g 1o 2 " is
// a group, an entry and an item.
std::string Ids(const RecipeData& r)
{
    std::string s;
    for (const RecipeItem& i : r.inputs) s += std::to_string(i.id) + (i.type == GROUP ? "g" : i.type == ORE_DICTIONARY ? "o" : "") + " ";
    return s;
}

} // namespace

TEST_F(RecipeFixture, PatternLettersBecomeInputSlots)
{
    Grid();
    // The rows join to "PP PS  S ", one character per slot. "P" is defined twice, as "ix" and
    // later as "iz".
    const int32_t id = Recipe(R"({"config": "Grid", "pattern": ["PP ", "PS ", " S "],
                                  "elements": [["P", "ix"], ["S", "iy", 2.7], ["P", "iz"]], "results": [{"id": "iv"}]})");
    EXPECT_EQ(id, 1);
    const RecipeData& r = *store.FindRecipe(id);
    // The first definition of "P" wins: slots 0, 1 and 3 hold item 1 and none holds item 3. "S"
    // fills slots 4 and 7 with item 2.
    EXPECT_EQ(Ids(r), "1 1 0 1 2 0 0 2 0 ");
    // The count 2.7 is cut to 2.
    EXPECT_EQ(r.inputs[4].stackSize, 2);
    // Slot 2 is empty and still has a count of 1.
    EXPECT_EQ(r.inputs[2].stackSize, 1);
    // With no importantElements in the recipe, a filled slot is marked important.
    EXPECT_TRUE(r.inputs[0].isImportant);
    // The group's own rule is SA_NORMAL; with no rule from the recipe it is stored as SA_FIX.
    EXPECT_EQ(r.searchActions, std::vector<int32_t>{SA_FIX});
    ASSERT_EQ(r.results.size(), 1u);
    // Each input entered at its slot in the in-place tables, under its key.
    const SourceGroup& g = store.FindConfig(r.configID)->sourceGroups[0];
    EXPECT_EQ(g.indexes[POSITIONAL][4].RecipesOf(2), std::vector<int32_t>{1});
    // An empty slot gets no entry, so item 1 is not found at slot 2 although it lies in slots 0, 1
    // and 3.
    EXPECT_TRUE(g.indexes[POSITIONAL][2].RecipesOf(1).empty());
    // Results are indexed by result slot and item, here "iv" with id 5.
    EXPECT_EQ(store.FindConfig(r.configID)->resultIndexes[0].RecipesOf(5), std::vector<int32_t>{1});
}

TEST_F(RecipeFixture, ElementKindsMarksAndRules)
{
    Grid();
    // The second config gets id 2. Its group is SA_FIX from the start, for the check that a recipe
    // cannot change such a rule.
    Config("Fixed", R"({"sourceGroups": [{"slotCount": 2, "searchAction": "SA_FIX"}], "resultSlotCount": 2})");
    // A name is an item first, then a group, then an ore-dictionary entry.
    const int32_t kinds = Recipe(R"({"config": "Grid", "pattern": ["ABC", "   ", "   "],
        "elements": [["A", "grp"], ["B", "ore"], ["C", "iy"]], "importantElements": ["B"], "results": [{"id": "iy"}, 7]})");
    const RecipeData& k = *store.FindRecipe(kinds);
    EXPECT_EQ(Ids(k), "1g 1o 2 0 0 0 0 0 0 ");
    // Once a recipe lists importantElements, only the letters named there are marked; "A" loses
    // the mark it would have had by default.
    EXPECT_FALSE(k.inputs[0].isImportant);
    EXPECT_TRUE(k.inputs[1].isImportant);
    // The group and the entry both have id 1 in their own registries; the bases keep their keys
    // apart from each other and from item 1.
    EXPECT_EQ(k.inputs[0].Key(), 1 + GROUP_KEY_BASE);
    EXPECT_EQ(k.inputs[1].Key(), 1 + ORE_KEY_BASE);

    // Per-recipe rules: applied to an SA_NORMAL group only, out-of-range indexes ignored; an
    // order-free group is stored largest id first, in the sorted tables or, with a count above
    // one, the merged ones.
    const int32_t sorted = Recipe(R"({"config": "Grid", "pattern": ["AB       "], "elements": [["A", "ix"], ["B", "iv"]],
        "searchActions": [[0, "SA_UNORDER"], [5, "SA_FIX"], [-1, "SA_FIX"]], "results": [{"id": "iz"}]})");
    // Written as 1 then 5, stored as 5 then 1.
    EXPECT_EQ(Ids(*store.FindRecipe(sorted)), "5 1 0 0 0 0 0 0 0 ");
    // One rule for the one group: the entries for groups 5 and -1 add nothing and raise no error.
    EXPECT_EQ(store.FindRecipe(sorted)->searchActions, std::vector<int32_t>{SA_UNORDER});
    const int32_t merged = Recipe(R"({"config": "Grid", "pattern": ["AB       "], "elements": [["A", "ix", 2], ["B", "iv"]],
        "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "iz"}]})");
    const SourceGroup& g = store.FindConfig(1)->sourceGroups[0];
    // The merged recipe also has item 5 in its first place, but its count of 2 for item 1 puts the
    // whole recipe into the other tables, so only the sorted one is listed here.
    EXPECT_EQ(g.indexes[SORTED][0].RecipesOf(5), std::vector<int32_t>{sorted});
    // Item 1 stands at place 1 because item 5 sorts before it.
    EXPECT_EQ(g.indexes[MERGED][1].RecipesOf(1), std::vector<int32_t>{merged});
    // Only the first recipe, the one with the three kinds, was entered in place.
    EXPECT_EQ(g.entered[POSITIONAL], 1);
    const int32_t fixed = Recipe(R"({"config": "Fixed", "pattern": ["AB"], "elements": [["A", "ix"], ["B", "iy"]],
        "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "iz"}]})");
    // The order stays as written; an order-free group would have been stored as 2 then 1.
    EXPECT_EQ(Ids(*store.FindRecipe(fixed)), "1 2 ");
    EXPECT_EQ(store.FindRecipe(fixed)->searchActions, std::vector<int32_t>{SA_FIX});
    // One result for two result slots: the second is null.
    EXPECT_TRUE(store.FindRecipe(fixed)->results[1].IsNull());
}

TEST_F(RecipeFixture, RecipeErrorsLeaveNoRecordAndNoTableEntry)
{
    Grid();
    struct Case {
        const char* json;
        const char* error;
    };
    // The cases fail at different points of the reading: the pattern, the elements, the marks, the
    // rules, the results or the config name. The count 1e12 is reported in full, so its limit is
    // tested on the whole number.
    const Case cases[] = {
        {R"({"config": "Grid", "pattern": ["AAA", "AAA"], "elements": [["A", "ix"]], "results": [{"id": "iy"}]})",
         "pattern.length() must be equal to sourceSlotTotalCount.\n"},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["AB", "ix"]], "results": [{"id": "iy"}]})",
         "elementIndexStr.length() must be equal to 1.\n"},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "ix", 0]], "results": [{"id": "iy"}]})",
         "sourceCount must be greater than 0.\n"},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "ix", 1e12]], "results": [{"id": "iy"}]})",
         "sourceCount is 1000000000000, more than 1000000.\n"},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "ix", "2"]], "results": [{"id": "iy"}]})",
         "Cannot read json object: \"2\""},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "nothing"]], "results": [{"id": "iy"}]})",
         "Cannot get id from key: \"nothing\""},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", 40]], "results": [{"id": "iy"}]})",
         "Cannot read json object: 40"},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "ix"]], "results": [{"stackSize": 2}]})",
         "Cannot read json object"},
        {R"({"config": "Grid", "pattern": ["A", 5], "elements": [["A", "ix"]], "results": [{"id": "iy"}]})",
         "Cannot read json object: 5"},
        {R"({"config": "Grid", "pattern": ["A        "], "importantElements": ["AB"], "elements": [["A", "ix"]]})",
         "elementIndexStr.length() must be equal to 1.\n"},
        {R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "ix"]],
             "searchActions": [[0, "SA_BACKWARDS"]], "results": [{"id": "iy"}]})",
         "Cannot get string key from mapper:\nSA_BACKWARDS"},
        {R"({"config": 3, "pattern": ["A        "]})", "Cannot read json object: 3"},
        {R"({"config": "Oven", "pattern": ["A        "]})", "Cannot get id from key: \"Oven\""},
    };
    // The cases share one store with no reset between them, so anything a failed recipe left
    // behind would show in the checks after the loop.
    for (const Case& c : cases) {
        const std::string error = RecipeError(c.json);
        // A recipe that was accepted gives "no failure", which contains none of the expected texts
        // and so fails here too.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << "\ngave " << error;
    }
    // Nothing was kept: the next recipe is still the first, and no table names a failed one.
    EXPECT_EQ(Recipe(R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "iv"]], "results": [{"id": "iy"}]})"), 1);
    EXPECT_EQ(store.RecipeCount(), 1);
    // The failed recipes used "ix", key 1, while the one that was kept uses "iv", key 5. An entry
    // under key 1 at slot 0 could only come from a failed recipe.
    EXPECT_TRUE(store.FindConfig(1)->sourceGroups[0].indexes[POSITIONAL][0].RecipesOf(1).empty());
    EXPECT_EQ(store.FindRecipe(2), nullptr);
    // Recipe ids start at 1, so 0 finds nothing, just like an id past the last recipe.
    EXPECT_EQ(store.FindRecipe(0), nullptr);
}
