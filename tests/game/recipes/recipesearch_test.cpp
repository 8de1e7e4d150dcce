// The search: shaped recipes anywhere in an aligned grid, order-free and merged groups, counts,
// keys of groups and ore-dictionary entries, the highest recipe winning, several groups; and the
// take plan that maps a found recipe's counts back onto the slots that hold them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/recipes/recipefixture.h"
#include "recipes/recipeidset.h"
#include "recipes/recipeindex.h"

using KvTest::RecipeFixture;
using namespace RecipeNS;

namespace {

// Nine grid slots from a picture: '.' empty, a digit the item id with count 1.
std::vector<RecipeSlotItem> GridOf(const std::string& rows, int count = 1)
{
    std::vector<RecipeSlotItem> slots;
    for (char c : rows)
        if (c == '.') slots.push_back({0, 0});
        else if (c >= '1' && c <= '9') slots.push_back({c - '0', count});
    return slots;
}

} // namespace

TEST_F(RecipeFixture, ShapedRecipesMatchAnywhereInTheGridButOnlyInTheirShape)
{
    Grid();
    // An L of item 1 with item 2 below, written in the top-left corner.
    const int32_t l = Recipe(R"({"config": "Grid", "pattern": ["A  ", "A  ", "AB "], "elements": [["A", "ix"], ["B", "iy"]],
                                 "results": [{"id": "iv"}]})");
    // The same shape written one column to the right never matches.
    Recipe(R"({"config": "Grid", "pattern": [" A ", " A ", " AB"], "elements": [["A", "iw"], ["B", "iy"]], "results": [{"id": "iv"}]})");
    struct Case {
        const char* grid;
        int32_t expect;
    };
    const Case cases[] = {
        {"1.. 1.. 12.", l}, {".1. .1. .12", l}, {"..1 ..1 ..1", 0}, {"1.. 1.. 1..", 0}, {"1.. 1.. 21.", 0},
        {"1.. 1.. 122", 0}, {"... ... ...", 0}, {"4.. 4.. 42.", 0}, {".4. .4. .42", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Search(1, GridOf(c.grid)), c.expect) << c.grid;
    // A config id that names nothing, or no input at all.
    EXPECT_EQ(Search(7, GridOf("1.. 1.. 12.")), 0);
    EXPECT_EQ(Search(1, {}), 0);
}

TEST_F(RecipeFixture, NonSquareGridsAlignByTheirOwnRows)
{
    Config("Tall", R"({"sourceGroups": [{"slotCount": 6, "align": true, "alignWidth": 2, "alignHeight": 3,
                       "searchAction": "SA_FIX"}], "resultSlotCount": 1})");
    const int32_t one = Recipe(R"({"config": "Tall", "pattern": ["A     "], "elements": [["A", "ix"]], "results": [{"id": "iv"}]})");
    // Only slot 5 (row 2, column 1) moves to slot 0.
    EXPECT_EQ(Search(1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}}), one);
    std::vector<int32_t> take;
    ASSERT_TRUE(searcher.PlanTake(store, one, take));
    EXPECT_EQ(take, (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
}

TEST_F(RecipeFixture, OrderFreeMergedCountsAndKeys)
{
    Grid();
    const int32_t xy = Recipe(R"({"config": "Grid", "pattern": ["AB       "], "elements": [["A", "ix"], ["B", "iy"]],
                                  "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "iv"}]})");
    const int32_t three = Recipe(R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "iv", 3]],
                                     "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "ix"}]})");
    const int32_t twoInPlace = Recipe(R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "iw", 2]],
                                          "results": [{"id": "ix"}]})");
    const int32_t byKeys = Recipe(R"({"config": "Grid", "pattern": ["GO       "], "elements": [["G", "grp"], ["O", "ore"]],
                                      "results": [{"id": "ix"}]})");
    struct Case {
        std::vector<RecipeSlotItem> grid;
        int32_t expect;
    };
    const Case cases[] = {
        {GridOf("1.. .2. ..."), xy},
        {GridOf("2.. .1. ..."), xy},
        {GridOf("2.. .1. ..3"), 0},
        {GridOf("5.5 ... .5."), three},
        {{{5, 3}}, three},
        {{{5, 2}}, 0},
        {{{4, 1}}, 0},
        {{{4, 5}}, twoInPlace},
        // Item 3 is in group "grp", item 4 in the entry "ore".
        {GridOf("34. ... ..."), byKeys},
        {GridOf("43. ... ..."), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(Search(1, cases[i].grid), cases[i].expect) << "case " << i;
}

TEST_F(RecipeFixture, TheHighestRecipeWinsAndEveryGroupMustMatch)
{
    Grid();
    const char* same = R"({"config": "Grid", "pattern": ["A        "], "elements": [["A", "ix"]], "results": [{"id": "iv"}]})";
    Recipe(same);
    const int32_t later = Recipe(same);
    EXPECT_EQ(Search(1, GridOf("1.. ... ...")), later);

    Config("TwoGroups", R"({"sourceGroups": [{"slotCount": 9, "searchAction": "SA_FIX"}, {"slotCount": 1, "searchAction": "SA_FIX"}],
                            "resultSlotCount": 1})");
    const int32_t fuel = Recipe(R"({"config": "TwoGroups", "pattern": ["A        ", "B"], "elements": [["A", "ix"], ["B", "iy"]],
                                   "results": [{"id": "iv"}]})");
    std::vector<RecipeSlotItem> slots = GridOf("1.. ... ...");
    slots.push_back({2, 1});
    EXPECT_EQ(Search(2, slots), fuel);
    // An empty slot of the second group excludes what needs input slot 9; missing slots are empty.
    slots.back() = {0, 0};
    EXPECT_EQ(Search(2, slots), 0);
    EXPECT_EQ(Search(2, GridOf("1.. ... ...")), 0);
}

TEST_F(RecipeFixture, ATakeUsesEachSlotsShareThroughAlignmentAndOrder)
{
    Grid();
    const int32_t shaped = Recipe(R"({"config": "Grid", "pattern": ["AA ", "B  ", "   "], "elements": [["A", "ix"], ["B", "iy", 2]],
                                      "results": [{"id": "iv"}]})");
    const int32_t merged = Recipe(R"({"config": "Grid", "pattern": ["AB       "], "elements": [["A", "iv", 3], ["B", "iw"]],
                                      "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "ix"}]})");
    struct Case {
        std::vector<RecipeSlotItem> grid;
        int32_t recipe;
        std::vector<int32_t> take;
    };
    const Case cases[] = {
        // The shape in the bottom-right corner: its slots, its counts.
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 5}, {1, 1}, {0, 0}, {2, 7}, {0, 0}}, shaped, {0, 0, 0, 0, 1, 1, 0, 2, 0}},
        // Three of item 5 spread over two slots, in slot order; item 4 anywhere.
        {{{5, 1}, {0, 0}, {4, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 6}}, merged, {1, 0, 1, 0, 0, 0, 0, 0, 2}},
        {{{0, 0}, {5, 9}, {4, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, merged, {0, 3, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Search(1, cases[i].grid), cases[i].recipe);
        std::vector<int32_t> take;
        ASSERT_TRUE(searcher.PlanTake(store, cases[i].recipe, take));
        EXPECT_EQ(take, cases[i].take);
    }
    // The plan of a recipe the slots do not hold is refused.
    searcher.input = GridOf("1.. ... ...");
    std::vector<int32_t> take{9};
    EXPECT_FALSE(searcher.PlanTake(store, shaped, take));
    EXPECT_TRUE(take.empty());
    EXPECT_FALSE(searcher.PlanTake(store, 99, take));
}

TEST(RecipeIndexTable, ChainsRunHighestFirstThroughRehashes)
{
    RecipeIndex index;
    // Keys of all three kinds, many enough to double the table several times.
    std::vector<int32_t> keys;
    for (int32_t k = 1; k <= 300; ++k) keys.push_back(k % 3 == 0 ? k : k % 3 == 1 ? k + GROUP_KEY_BASE : k + ORE_KEY_BASE);
    for (int32_t recipe = 1; recipe <= 4; ++recipe)
        for (int32_t key : keys) index.Add(key, recipe * 1000 + key % 7);
    EXPECT_EQ(index.EntryCount(), 300);
    EXPECT_GE(index.BucketCount(), 400);
    for (int32_t key : keys)
        EXPECT_EQ(index.RecipesOf(key), (std::vector<int32_t>{4000 + key % 7, 3000 + key % 7, 2000 + key % 7, 1000 + key % 7}));
    EXPECT_EQ(index.Find(5), -1);
    // Laid out for the searches, and still open to more recipes.
    index.Compact();
    for (int32_t key : keys)
        EXPECT_EQ(index.RecipesOf(key), (std::vector<int32_t>{4000 + key % 7, 3000 + key % 7, 2000 + key % 7, 1000 + key % 7}));
    index.Add(keys[0], 5000);
    EXPECT_EQ(index.RecipesOf(keys[0]).front(), 5000);
    EXPECT_EQ(index.RecipesOf(keys[0]).size(), 5u);
    EXPECT_EQ(index.ChainLength(index.Find(keys[0])), 5);
    EXPECT_TRUE(index.RecipesOf(-7).empty());
    // Keys whose shifts overflow 32 bits still land in a bucket.
    EXPECT_LT(RecipeIndex::Bucket(INT32_MIN, 3), 3u);
    EXPECT_LT(RecipeIndex::Bucket(INT32_MAX, 7), 7u);
}

TEST(RecipeIdSets, UnionIntersectRemoveAndMove)
{
    RecipeIdSet a, b;
    for (int32_t v : {9, 7, 5, 3}) a.Append(v);
    for (int32_t v : {8, 7, 3, 1}) b.Append(v);
    RecipeIdSet u;
    u.UnionWith(a);
    u.UnionWith(b);
    EXPECT_EQ(u.Values(), (std::vector<int32_t>{9, 8, 7, 5, 3, 1}));
    u.IntersectWith(b);
    EXPECT_EQ(u.Values(), (std::vector<int32_t>{8, 7, 3, 1}));
    EXPECT_EQ(u.Head(), 8);
    // Removing while walking, and reusing the freed nodes.
    for (int32_t n = u.First(); n >= 0;) {
        const int32_t next = u.Next(n);
        if (u.Value(n) % 2 == 1) u.RemoveAt(n);
        n = next;
    }
    EXPECT_EQ(u.Values(), std::vector<int32_t>{8});
    u.Append(2);
    EXPECT_EQ(u.Count(), 2);
    RecipeIdSet m;
    m.MoveFrom(u);
    EXPECT_EQ(m.Values(), (std::vector<int32_t>{8, 2}));
    EXPECT_TRUE(u.IsEmpty());
    EXPECT_EQ(u.Head(), 0);
    m.Clear();
    EXPECT_TRUE(m.Values().empty());
}
