// The crafting grids' result: slot 9 shows the grid's "Craft3x" match on both sides; a take is
// checked against the grid as it is at that moment, uses each grid slot's share (alignment and
// order-free slots mapped back), hands over the whole result or refuses, and a quick take repeats
// while the inputs and the player's room last. Every case counts the items before and after:
// nothing is made or lost.
#include <gtest/gtest.h>

#include <functional>

#include "blocks/blockdatatable.h"
#include "content/enumnametables.h"
#include "enchantments/enchantmentregistry.h"
#include "content/mod.h"
#include "game/itemui/uifixture.h"
#include "itemui/playeruis.h"
#include "recipes/recipestore.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace UITest;
using ItemUICells::Backpack;
using ItemUICells::Equipment;
using ItemUICells::HotBar;

namespace {

constexpr int DI = Items::DIRT, ST = Items::STONE, AP = Items::APPLE, GE = Items::GEM, CO = Items::COAL;

class CraftingTest : public ::testing::Test {
public:
    void SetUp() override
    {
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        FillSearchActionTable();
        recipes.RegisterConfigName(mod, "Craft3x");
        recipes.ReadConfig(mod, "Craft3x", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 9, "align": true,
            "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})"));
        saved = g_wellKnownRecipeConfigs;
        g_wellKnownRecipeConfigs.craft3x = 1;
        // Two dirt stacked make four stone, wherever the column stands.
        Recipe(R"({"config": "Craft3x", "pattern": ["D  ", "D  ", "   "], "elements": [["D", "dirt"]],
                   "results": [{"id": "stone", "stackSize": 4}]})");
        // An apple and a gem in any two slots make a coal; three apples in any slots make a gem.
        Recipe(R"({"config": "Craft3x", "pattern": ["AG       "], "elements": [["A", "apple"], ["G", "gem"]],
                   "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "coal"}]})");
        Recipe(R"({"config": "Craft3x", "pattern": ["A        "], "elements": [["A", "apple", 3]],
                   "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "gem", "stackSize": 2}]})");

        server.SetPlayerSource([this] { return &player; });
        server.Setup(&sent, &world);
    }
    void TearDown() override { g_wellKnownRecipeConfigs = saved; }
    void Recipe(const char* json) { recipes.ReadRecipe(Kelvane::Json::Load(json)); }

    CellRef Grid(int i) { return Equipment(player, ItemUICells::CRAFT_GRID_FIRST + i); }
    // Puts into the grid through the window (a split of the held stack), as a player does.
    void Place(int slot, int id, int count)
    {
        Put(server.HeldStack(), id, count);
        ASSERT_TRUE(server.OnSlotSplit(GuiIds::CRAFT, {{slot, count}}, count)) << slot;
    }
    CraftBUI& Craft() { return static_cast<CraftBUI&>(*server.FindUI(GuiIds::CRAFT)); }
    CellRef Result() { return Craft().Cell(CraftBUI::RESULT_SLOT); }
    // Every item of the ids the player can reach: its cells, the grid and the cursor; the result
    // cell shows what a take would make and is not counted.
    int64_t Total(int id) { return player.CountItems(id); }
    std::vector<int64_t> Totals() { return {Total(DI), Total(ST), Total(AP), Total(GE), Total(CO)}; }
    bool Take(int type, int flags = 0)
    {
        const bool ok = server.OnSlotClick(GuiIds::CRAFT, CraftBUI::RESULT_SLOT, type, flags);
        server.OnRefusalSeen(GuiIds::CRAFT);
        return ok;
    }

    Items items;
    Mod mod;
    RecipeStore recipes;
    WellKnownRecipeConfigIds saved;
    PlayerNS::Entity player;
    StandInWorld world;
    RecordingServerSender sent;
    BuiContainerServer server;
};

} // namespace

TEST_F(CraftingTest, TheResultShowsTheMatchAndATakeUsesEachSlotsShare)
{
    Place(5, DI, 3);
    EXPECT_TRUE(Result().IsEmpty());
    Place(8, DI, 3);
    // The column in the grid's right-hand corner matches the recipe written at the left.
    EXPECT_EQ(Of(Result()), std::make_pair(ST, 4));
    const std::vector<int64_t> before = Totals();
    ASSERT_TRUE(Take(ClickType::PICK_ALL));
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(ST, 4));
    EXPECT_EQ(Of(Grid(5)), std::make_pair(DI, 2));
    EXPECT_EQ(Of(Grid(8)), std::make_pair(DI, 2));
    EXPECT_EQ(Total(DI), before[0] - 2);
    EXPECT_EQ(Total(ST), before[1] + 4);
    // Still enough for another: shown again. A take onto the same item with room adds the whole.
    EXPECT_EQ(Of(Result()), std::make_pair(ST, 4));
    ASSERT_TRUE(Take(ClickType::COLLECT));
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(ST, 8));
    EXPECT_EQ(Of(Grid(5)), std::make_pair(DI, 1));
}

TEST_F(CraftingTest, OrderFreeAndMergedTakesUseTheSlotsHoldingEachIngredient)
{
    Place(7, GE, 5);
    Place(0, AP, 2);
    EXPECT_EQ(Of(Result()), std::make_pair(CO, 1));
    ASSERT_TRUE(Take(ClickType::PICK_HALF)) << "a half take hands over the whole result";
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(CO, 1));
    EXPECT_EQ(Of(Grid(7)), std::make_pair(GE, 4));
    EXPECT_EQ(Of(Grid(0)), std::make_pair(AP, 1));
    Put(server.HeldStack(), 0, 0);
    Put(Grid(7), 0, 0);
    Put(Grid(0), 0, 0);

    // Three apples over three slots: one from each, or the first slots first.
    Place(2, AP, 1);
    Place(4, AP, 5);
    EXPECT_EQ(Of(Result()), std::make_pair(GE, 2));
    const int64_t apples = Total(AP);
    ASSERT_TRUE(Take(ClickType::PICK_ALL));
    EXPECT_EQ(Of(Grid(2)), std::make_pair(0, 0));
    EXPECT_EQ(Of(Grid(4)), std::make_pair(AP, 3));
    EXPECT_EQ(Total(AP), apples - 3);
}

TEST_F(CraftingTest, HostileTakesChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(CraftingTest&)> arrange;
        int type, flags;
    };
    const Case cases[] = {
        {"the grid lost an item that tick: the stale result is not handed out",
         [](CraftingTest& t) { Put(t.Grid(4), 0, 0); }, ClickType::PICK_ALL, 0},
        {"the cursor holds another item", [](CraftingTest& t) { Put(t.server.HeldStack(), AP, 1); }, ClickType::COLLECT, 0},
        {"the cursor holds the item without room for the whole result",
         [](CraftingTest& t) { Put(t.server.HeldStack(), ST, 62); }, ClickType::COLLECT, 0},
        {"a pick onto a full cursor", [](CraftingTest& t) { Put(t.server.HeldStack(), ST, 1); }, ClickType::PICK_ALL, 0},
        {"a swap", [](CraftingTest& t) { Put(t.server.HeldStack(), DI, 1); }, ClickType::SWAP, 0},
        {"to the trash", [](CraftingTest&) {}, ClickType::NOTIFY_OTHER, SlotFlags::TRASH},
        {"a type out of range", [](CraftingTest&) {}, 99, 0},
        {"a quick take without room for one result",
         [](CraftingTest& t) {
             for (int i = 0; i < 10; ++i) Put(HotBar(t.player, i), GE, 1);
             for (int i = 0; i < 40; ++i) Put(Backpack(t.player, i), GE, 1);
         },
         ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 9; ++i) Put(Grid(i), 0, 0);
        Put(server.HeldStack(), 0, 0);
        for (int i = 0; i < 50; ++i) Put(i < 10 ? HotBar(player, i) : Backpack(player, i - 10), 0, 0);
        Place(1, DI, 2);
        Place(4, DI, 2);
        ASSERT_EQ(Of(Result()), std::make_pair(ST, 4));
        c.arrange(*this);
        const std::vector<int64_t> before = Totals();
        const std::pair<int, int> held = Of(server.HeldStack());
        EXPECT_FALSE(Take(c.type, c.flags));
        EXPECT_EQ(Totals(), before);
        EXPECT_EQ(Of(server.HeldStack()), held);
    }
    // A split onto the result cell is refused with nothing moved.
    Put(server.HeldStack(), DI, 4);
    const std::vector<int64_t> before = Totals();
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::CRAFT, {{CraftBUI::RESULT_SLOT, 2}, {0, 2}}, 4));
    EXPECT_EQ(Totals(), before);
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(DI, 4));
}

TEST_F(CraftingTest, TheGridChangedToAnotherRecipeHandsOutWhatItMakesNow)
{
    Place(0, DI, 1);
    Place(3, DI, 1);
    ASSERT_EQ(Of(Result()), std::make_pair(ST, 4));
    // Replaced without the window noticing: the take searches again.
    Put(Grid(0), AP, 1);
    Put(Grid(3), GE, 1);
    const std::vector<int64_t> before = Totals();
    ASSERT_TRUE(Take(ClickType::PICK_ALL));
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(CO, 1));
    EXPECT_EQ(Total(AP), before[2] - 1);
    EXPECT_EQ(Total(GE), before[3] - 1);
    EXPECT_EQ(Total(DI), before[0]);
    EXPECT_TRUE(Result().IsEmpty());
}

TEST_F(CraftingTest, AQuickTakeRepeatsWhileInputsAndRoomLast)
{
    Place(0, DI, 7);
    Place(3, DI, 5);
    ASSERT_TRUE(Take(ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    // Five takes: the shorter slot ran out.
    EXPECT_EQ(Total(ST), 20);
    EXPECT_EQ(Of(Grid(0)), std::make_pair(DI, 2));
    EXPECT_TRUE(Grid(3).IsEmpty());
    EXPECT_TRUE(Result().IsEmpty());

    // Room for exactly two results: every cell full but one holding 56 stone.
    for (int i = 0; i < 50; ++i) Put(i < 10 ? HotBar(player, i) : Backpack(player, i - 10), GE, 1);
    Put(Backpack(player, 0), ST, 56);
    Place(0, DI, 8);
    Place(3, DI, 8);
    const int64_t stone = Total(ST), dirt = Total(DI);
    ASSERT_TRUE(Take(ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(Total(ST), stone + 8);
    EXPECT_EQ(Total(DI), dirt - 4);
    EXPECT_EQ(Of(Backpack(player, 0)), std::make_pair(ST, 64));
}

TEST_F(CraftingTest, ClosingTheTableLeavesNoResult)
{
    world.Place(1, 1, 0, 0, GuiIds::CRAFT_TABLE);
    player.x = 1 * 16;
    player.y = 1 * 16;
    Place(0, DI, 1);
    Place(3, DI, 1);
    ASSERT_FALSE(Result().IsEmpty());
    // The table's window shares the grid; closing it clears its result and returns the grid.
    CraftBUI& table = static_cast<CraftBUI&>(*server.FindUI(GuiIds::CRAFT_TABLE));
    table.Refresh();
    EXPECT_FALSE(table.Cell(CraftBUI::RESULT_SLOT).IsEmpty());
    table.OnClose();
    EXPECT_TRUE(table.Cell(CraftBUI::RESULT_SLOT).IsEmpty());
    EXPECT_EQ(Total(DI), 2);
}

TEST_F(CraftingTest, TheWorldAnswersFromTheLoadedRecipesAndEnchantments)
{
    recipes.RegisterConfigName(mod, "Smelt");
    recipes.ReadConfig(mod, "Smelt", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}],
                                                             "resultSlotCount": 1})"));
    recipes.RegisterConfigName(mod, "Brew");
    recipes.ReadConfig(mod, "Brew", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"},
        {"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1})"));
    g_wellKnownRecipeConfigs.smelt = 2;
    g_wellKnownRecipeConfigs.brew = 3;
    Recipe(R"({"config": "Smelt", "pattern": ["D"], "elements": [["D", "dirt"]], "results": [{"id": "stone"}]})");
    Recipe(R"({"config": "Brew", "pattern": ["A", "G"], "elements": [["A", "apple"], ["G", "gem"]], "results": [{"id": "coal"}]})");
    EnchantmentRegistry enchantments;
    enchantments.Resize(3);
    enchantments.At(1).minCreatingLevel = 5;
    enchantments.At(2).noCreating = true;

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map(chunks, table);
    MapBuiWorld world(map);
    struct Case {
        int item, slot;
        bool smelts, brews;
    };
    const Case cases[] = {{DI, 0, true, false}, {ST, 0, false, false}, {AP, 0, false, true}, {AP, 1, false, false},
                          {GE, 1, false, true}, {GE, 2, false, false}, {0, 0, false, false}, {999, 0, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(world.IsSmeltable(c.item), c.smelts && c.slot == 0) << c.item;
        EXPECT_EQ(world.IsBrewInput(c.item, c.slot), c.brews) << c.item << " in " << c.slot;
    }
    EXPECT_EQ(world.EnchantCandidates(0), 1);
    EXPECT_EQ(world.EnchantCandidates(5), 2);
    // The pick: among the candidates by the draw, its level climbing with the offer's.
    enchantments.At(1).allowMaxLevel = 5;
    enchantments.At(3).allowMaxLevel = 0;
    struct Pick {
        int32_t level;
        uint32_t draw;
        int32_t id, enchantLevel;
    };
    const Pick picks[] = {{1, 0, 3, 1}, {5, 0, 1, 1}, {5, 1, 3, 1}, {30, 0, 1, 5}, {16, 2, 1, 3}, {99, 0, 1, 5}};
    for (const Pick& p : picks) {
        const EnchantmentNS::Entity e = world.PickEnchantment(p.level, p.draw);
        EXPECT_EQ(e.id, p.id) << p.level << "/" << p.draw;
        EXPECT_EQ(e.level, p.enchantLevel) << p.level << "/" << p.draw;
    }
    enchantments.At(3).noCreating = true;
    EXPECT_EQ(world.PickEnchantment(1, 0).id, 0) << "nothing may be chosen below level 5";
}

TEST_F(CraftingTest, TheClientShowsAndTakesWhatTheServerWill)
{
    PlayerNS::Entity local;
    RecordingClientSender toServer;
    BuiContainerClient client;
    client.SetPlayerSource([&local] { return &local; });
    client.Setup(&toServer);
    // Both sides hold the same grid, put there through their windows.
    for (BuiContainer* side : {static_cast<BuiContainer*>(&server), static_cast<BuiContainer*>(&client)}) {
        for (int slot : {2, 5}) {
            Put(side->HeldStack(), DI, 2);
            ASSERT_TRUE(side->OnSlotSplit(GuiIds::CRAFT, {{slot, 2}}, 2));
        }
    }
    CellRef clientResult = client.FindUI(GuiIds::CRAFT)->Cell(CraftBUI::RESULT_SLOT);
    EXPECT_EQ(Of(clientResult), std::make_pair(ST, 4));
    toServer.ops.clear();
    // The client takes at once and sends the click; the server, given it, does the same.
    ASSERT_TRUE(client.OnSlotClick(GuiIds::CRAFT, CraftBUI::RESULT_SLOT, ClickType::PICK_ALL, 0));
    EXPECT_EQ(Of(client.HeldStack()), std::make_pair(ST, 4));
    ASSERT_EQ(toServer.ops.size(), 1u);
    const RecordingClientSender::Op& op = toServer.ops[0];
    EXPECT_EQ(op.id, 16);
    ASSERT_TRUE(server.OnSlotClick(op.gui, op.a, op.b, op.c));
    EXPECT_EQ(Of(server.HeldStack()), std::make_pair(ST, 4));
    EXPECT_EQ(local.CountItems(DI), player.CountItems(DI));
    EXPECT_EQ(local.CountItems(ST), player.CountItems(ST));
    EXPECT_EQ(Of(clientResult), Of(Result()));
}
