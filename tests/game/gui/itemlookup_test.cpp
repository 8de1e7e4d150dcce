// The item browser's list and pages and the recipe lookup's tabs, pages and history: the browser
// keeps the items whose name or description holds the whole search text; the lookup finds the
// recipes making or using an item by kind, keeps the way back, and lays each recipe's slots out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "content/enumnametables.h"
#include "content/mod.h"
#include "game/items/itemfixture.h"
#include "gui/itembrowser.h"
#include "gui/recipelookup.h"
#include "recipes/recipestore.h"

namespace {

using KvTest::TestItems;

// ---- the browser -------------------------------------------------------------------------------------

TEST(ItemBrowserTest, RowsAndPagesFollowTheWindowHeight)
{
    struct Case {
        int32_t height, rows, offset, firstRowY, perPage;
    };
    // The rows stand between the page buttons' row (48) and the search box (48), centred there:
    // the last row ends above the box.
    const Case cases[] = {
        {480, 8, 8, 56, 64},    // 384 between: 8 rows of 46 and 16 to spare
        {540, 9, 15, 63, 72},   // 444: 9 rows (a tenth would run 16 under the box), 30 to spare
        {476, 8, 6, 54, 64},    // above the hot bar on the smallest screen
        {142, 1, 0, 48, 8},     {141, 0, 22, 70, 0}, // 45 pixels hold no row
        {96, 0, 0, 48, 0},      {-5, 0, 0, 48, 0},  {5000, ItemBrowser::MAX_ROWS, 14, 62, 240}, // 4904 mod 46 = 28
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ItemBrowser b;
        b.list.assign(100, 1);
        b.Layout(c.height);
        EXPECT_EQ(b.rows, c.rows);
        EXPECT_EQ(b.offset, c.offset);
        EXPECT_EQ(b.RowY(0), c.firstRowY);
        EXPECT_EQ(b.PerPage(), c.perPage);
        EXPECT_LE(b.RowY(b.rows), std::max(c.height - ItemBrowser::BOTTOM, ItemBrowser::TOP)) << "over the search box";
        if (c.rows == 0) {
            EXPECT_EQ(b.Pages(), 0);
            EXPECT_EQ(b.Page(), 0);
            EXPECT_EQ(b.ItemAt(0, 0), 0);
        }
    }
}

TEST(ItemBrowserTest, PagingWrapsAtBothEnds)
{
    ItemBrowser b;
    for (int32_t i = 1; i <= 16; ++i) b.list.push_back(i);
    b.Layout(142); // one row: eight a page
    ASSERT_EQ(b.Pages(), 2);
    EXPECT_EQ(b.Page(), 1);
    b.Previous();
    EXPECT_EQ(b.first, 8);
    EXPECT_EQ(b.Page(), 2);
    EXPECT_EQ(b.ItemAt(0, 0), 9);
    EXPECT_EQ(b.ItemAt(0, 7), 16);
    b.Next();
    EXPECT_EQ(b.first, 0);
    b.Next();
    b.Previous();
    EXPECT_EQ(b.first, 0);
    // A short last page hides the cells past the list.
    b.list.resize(11);
    b.Next();
    EXPECT_EQ(b.ItemAt(0, 2), 11);
    EXPECT_EQ(b.ItemAt(0, 3), 0);
    // An empty list: no pages, and paging stays at the start.
    b.list.clear();
    b.first = 0;
    b.Previous();
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(b.Pages(), 0);
    EXPECT_EQ(b.Page(), 0);
}

TEST(ItemBrowserTest, TheFilterKeepsItemsHoldingTheWholeText)
{
    const std::map<int32_t, std::pair<std::string, std::string>> texts = {
        {1, {"Iron Ingot", ""}},     {2, {"Gold Ingot", "Shiny"}}, {3, {"Iron Pickaxe", "Digs stone"}},
        {4, {"Dirt", "Rich soil"}},  {5, {"", "An iron thing"}},   {6, {"Tin", ""}},
    };
    ItemBrowser::Texts t;
    t.name = [&](int32_t id) { return texts.at(id).first; };
    t.description = [&](int32_t id) { return texts.at(id).second; };
    struct Case {
        const char* search;
        std::vector<int32_t> kept;
    };
    const Case cases[] = {
        {"iron", {1, 3, 5}},
        {"INGOT", {1, 2}},
        {"on in", {1}},
        // Letters of the text in any order are not enough: the whole text must stand in it.
        {"tni", {}},
        {"nit", {}},
        {"soil", {4}},
        {"stone", {3}},
        {"", {1, 2, 3, 4, 5, 6}},
        {"xyz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        ItemBrowser b;
        b.list = {1, 2, 3, 4, 5, 6};
        b.first = 3;
        b.Filter(c.search, t);
        EXPECT_EQ(b.list, c.kept);
        if (c.search[0]) {
            EXPECT_EQ(b.first, 0);
        }
    }
    // Items that cannot be shown leave the list.
    ItemBrowser b;
    b.list = {1, 2, 3};
    t.shown = [](int32_t id) { return id != 3; };
    b.Filter("i", t);
    EXPECT_EQ(b.list, (std::vector<int32_t>{1, 2}));
}

TEST(ItemBrowserTest, ACategoryListsTheEnabledItemsOfItsSubGroups)
{
    TestItems items;
    items.registry.groupItems.resize(4);
    items.registry.groupItems[1].allItemIds = {TestItems::DIRT, TestItems::STONE};
    items.registry.groupItems[2].allItemIds = {TestItems::SWORD, 0, 999, TestItems::PICK};
    items.registry.groupItems[3].allItemIds = {TestItems::APPLE, TestItems::DIRT};
    items.registry.rootGroups.resize(2);
    items.registry.rootGroups[0].groupIds.Add(1);
    items.registry.rootGroups[0].groupIds.Add(3);
    items.registry.rootGroups[0].groupIds.Add(77); // no such sub-group
    items.registry.rootGroups[1].groupIds.Add(2);
    for (int id = 1; id <= items.registry.ItemCount(); ++id) items.registry.rows[static_cast<size_t>(id)].enabled = true;
    items.registry.rows[TestItems::APPLE].enabled = false;
    struct Case {
        int32_t category;
        std::vector<int32_t> list;
    };
    const Case cases[] = {
        {0, {TestItems::DIRT, TestItems::STONE, TestItems::DIRT}}, // duplicates stay; the apple is disabled
        {1, {TestItems::SWORD, TestItems::PICK}},
        {2, {}},
        {-2, {}},
        // A search's list: every category in order, each item once.
        {ItemBrowser::ALL, {TestItems::DIRT, TestItems::STONE, TestItems::SWORD, TestItems::PICK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        ItemBrowser b;
        b.first = 5;
        b.Fill(items.registry, c.category);
        EXPECT_EQ(b.list, c.list);
        EXPECT_EQ(b.first, 0);
        EXPECT_EQ(b.category, c.category);
    }
}

// ---- the lookup -------------------------------------------------------------------------------------

class RecipeLookupTest : public ::testing::Test {
public:
    void SetUp() override
    {
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        FillSearchActionTable();
        Config("Craft3x", R"({"sourceGroups": [{"slotCount": 9, "align": true, "alignWidth": 3, "alignHeight": 3,
            "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})");
        Config("Smelt", R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1})");
        Config("Brew", R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}, {"slotCount": 1,
            "searchAction": "SA_FIX"}], "resultSlotCount": 1})");
        lookup.SetKinds(1, 2, 3);
        // Dirt: two in a column craft stone; smelting makes a gem. Stone smelts to a gem too.
        // An apple and a gem brew an apple; a gem and a dirt... nothing.
        Recipe(R"({"config": "Craft3x", "pattern": ["D  ", "D  ", "   "], "elements": [["D", "dirt"]],
                   "results": [{"id": "stone", "stackSize": 4}]})");
        Recipe(R"({"config": "Smelt", "pattern": ["D"], "elements": [["D", "dirt"]], "results": [{"id": "gem"}]})");
        Recipe(R"({"config": "Smelt", "pattern": ["S"], "elements": [["S", "stone"]], "results": [{"id": "gem"}]})");
        Recipe(R"({"config": "Smelt", "pattern": ["A"], "elements": [["A", "apple"]], "results": [{"id": "gem"}]})");
        Recipe(R"({"config": "Brew", "pattern": ["A", "G"], "elements": [["A", "apple"], ["G", "gem"]],
                   "results": [{"id": "apple"}]})");
    }
    void Config(const char* name, const char* json)
    {
        recipes.RegisterConfigName(mod, name);
        recipes.ReadConfig(mod, name, Kelvane::Json::Load(json));
    }
    void Recipe(const char* json) { recipes.ReadRecipe(Kelvane::Json::Load(json)); }
    std::vector<int32_t> Kinds() const
    {
        std::vector<int32_t> out;
        for (const RecipeLookup::Tab& t : lookup.tabs) out.push_back(t.kind);
        return out;
    }

    TestItems items;
    Mod mod;
    RecipeStore recipes;
    RecipeLookup lookup;
};

} // namespace

TEST_F(RecipeLookupTest, TabsGroupTheRecipesByKind)
{
    struct Case {
        const char* what;
        int32_t item, mode;
        bool found;
        std::vector<int32_t> kinds;
        int32_t pagesOfFirstTab;
    };
    const Case cases[] = {
        {"only furnaces make a gem", TestItems::GEM, 0, true, {1}, 3},
        {"stone is crafted", TestItems::STONE, 0, true, {0}, 1},
        {"dirt is used crafting and smelting", TestItems::DIRT, 1, true, {0, 1}, 1},
        {"an apple is smelted and brewed, and brewing makes one", TestItems::APPLE, 1, true, {1, 2}, 1},
        {"nothing makes dirt", TestItems::DIRT, 0, false, {}, 0},
        {"a sword has no recipes", TestItems::SWORD, 1, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lookup = RecipeLookup();
        lookup.SetKinds(1, 2, 3);
        EXPECT_EQ(lookup.Search(recipes, c.item, c.mode, true, false), c.found);
        EXPECT_EQ(Kinds(), c.kinds);
        EXPECT_EQ(lookup.PageCount(), c.pagesOfFirstTab);
        EXPECT_EQ(lookup.current.item, c.found ? c.item : 0);
        EXPECT_EQ(lookup.currentTab, c.found ? 0 : -1);
        // What found nothing is kept for the window to say so, with its direction.
        EXPECT_EQ(lookup.unmatched.item, c.found ? 0 : c.item);
        EXPECT_EQ(lookup.unmatched.mode, c.found ? 0 : c.mode);
    }
}

TEST_F(RecipeLookupTest, TheHistoryLeadsBackAndAFailedSearchKeepsTheLastOne)
{
    ASSERT_TRUE(lookup.Search(recipes, TestItems::GEM, 0, true, false));
    lookup.NextPage();
    ASSERT_EQ(lookup.current.page, 1);
    // The same item and mode: nothing changes, the page stays.
    ASSERT_TRUE(lookup.Search(recipes, TestItems::GEM, 0, false, false));
    EXPECT_EQ(lookup.current.page, 1);
    EXPECT_TRUE(lookup.history.empty());
    // Two searches from inside the lookup, then back twice.
    ASSERT_TRUE(lookup.Search(recipes, TestItems::STONE, 0, false, false));
    ASSERT_TRUE(lookup.Search(recipes, TestItems::DIRT, 1, false, false));
    EXPECT_EQ(lookup.history.size(), 2u);
    // A search that finds nothing changes nothing but the record of what found nothing.
    EXPECT_FALSE(lookup.Search(recipes, TestItems::SWORD, 0, false, false));
    EXPECT_EQ(lookup.current.item, TestItems::DIRT);
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(lookup.history.size(), 2u);
    EXPECT_EQ(lookup.unmatched.item, TestItems::SWORD);
    // The current search again: found, and the window stops saying nothing was.
    ASSERT_TRUE(lookup.Search(recipes, TestItems::DIRT, 1, false, false));
    EXPECT_EQ(lookup.unmatched.item, 0);
    EXPECT_EQ(lookup.history.size(), 2u);
    ASSERT_TRUE(lookup.Back(recipes));
    EXPECT_EQ(lookup.current.item, TestItems::STONE);
    ASSERT_TRUE(lookup.Back(recipes));
    EXPECT_EQ(lookup.current.item, TestItems::GEM);
    EXPECT_EQ(lookup.current.page, 1) << "back returns to the page left";
    EXPECT_EQ(lookup.currentTab, 0);
    EXPECT_FALSE(lookup.Back(recipes));
    EXPECT_EQ(lookup.current.item, TestItems::GEM);
    // A fresh search empties the history.
    ASSERT_TRUE(lookup.Search(recipes, TestItems::STONE, 0, false, false));
    ASSERT_TRUE(lookup.Search(recipes, TestItems::APPLE, 1, true, false));
    EXPECT_TRUE(lookup.history.empty());
}

TEST_F(RecipeLookupTest, PagesWrapAndEachShowsOneRecipe)
{
    ASSERT_TRUE(lookup.Search(recipes, TestItems::GEM, 0, true, false));
    ASSERT_EQ(lookup.PageCount(), 3);
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        seen.push_back(lookup.CurrentRecipe());
        lookup.NextPage();
    }
    EXPECT_EQ(lookup.current.page, 0) << "next on the last page goes to the first";
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4}));
    lookup.PreviousPage();
    EXPECT_EQ(lookup.current.page, 2) << "previous on the first page goes to the last";
    // Another tab starts at its first page.
    ASSERT_TRUE(lookup.Search(recipes, TestItems::DIRT, 1, true, false));
    lookup.SelectTab(1);
    EXPECT_EQ(lookup.current.page, 0);
    EXPECT_EQ(lookup.CurrentRecipe(), 2);
    lookup.SelectTab(7);
    EXPECT_EQ(lookup.currentTab, 1);
}

TEST_F(RecipeLookupTest, ThePageLaysOutTheRecipesSlots)
{
    ASSERT_TRUE(lookup.Search(recipes, TestItems::STONE, 0, true, false));
    auto page = lookup.DrawPage(recipes);
    // The crafting grid: nine cells three a row, the result beside them.
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(page[static_cast<size_t>(i)].used) << i;
        EXPECT_EQ(page[static_cast<size_t>(i)].x, page[0].x + 48 * (i % 3)) << i;
        EXPECT_EQ(page[static_cast<size_t>(i)].y, page[0].y + 48 * (i / 3)) << i;
    }
    EXPECT_EQ(page[0].itemId, TestItems::DIRT);
    EXPECT_EQ(page[3].itemId, TestItems::DIRT);
    EXPECT_EQ(page[1].itemId, 0);
    EXPECT_EQ(page[9].itemId, TestItems::STONE);
    EXPECT_EQ(page[9].count, 4);
    EXPECT_GT(page[9].x, page[2].x);
    EXPECT_FALSE(page[10].used);
    // Brewing: two inputs in a row and the result.
    ASSERT_TRUE(lookup.Search(recipes, TestItems::APPLE, 0, true, false));
    page = lookup.DrawPage(recipes);
    EXPECT_EQ(page[0].itemId, TestItems::APPLE);
    EXPECT_EQ(page[1].itemId, TestItems::GEM);
    EXPECT_EQ(page[1].y, page[0].y);
    EXPECT_EQ(page[2].itemId, TestItems::APPLE);
    EXPECT_FALSE(page[3].used);
}

TEST_F(RecipeLookupTest, ACyclingSlotShowsEachMemberInTurn)
{
    items.registry.oreDictionaryItems.resize(2);
    items.registry.oreDictionaryItems[1].Add(TestItems::DIRT);
    items.registry.oreDictionaryItems[1].Add(TestItems::STONE);
    items.registry.oreDictionaryItems[1].Add(TestItems::GEM);
    const std::pair<int32_t, int32_t> frames[] = {{0, TestItems::DIRT},   {63, TestItems::DIRT}, {64, TestItems::STONE},
                                                  {128, TestItems::GEM},  {192, TestItems::DIRT}};
    for (const auto& [frame, member] : frames) EXPECT_EQ(RecipeLookup::CycleMember(1, frame), member) << frame;
    EXPECT_EQ(RecipeLookup::CycleMember(0, 64), 0) << "an entry without members";
    EXPECT_EQ(RecipeLookup::CycleMember(5, 64), 0) << "no such entry";
}
