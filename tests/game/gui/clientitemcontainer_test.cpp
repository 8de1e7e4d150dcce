// The cells' view of the client's item-UI container: what the backpack, the hot bar and the cursor
// show of the local player's cells, the cells' clicks and splits carried out on them, and the
// server's window packets opening and closing the windows.
#include <gtest/gtest.h>

#include <memory>

#include "game/items/itemfixture.h"
#include "gui/clientitemcontainer.h"
#include "gui/guimanager.h"
#include "gui/itemwindows.h"
#include "players/playerentity.h"
#include "render/textrenderer.h"

namespace {

using KvTest::TestItems;

class ClientItemContainerTest : public testing::Test {
protected:
    void SetUp() override
    {
        container.SetPlayerSource([this] { return &player; });
        container.Setup(nullptr);
        player.backpackInventory->GetSlot(12)->SetStackDirect(items.Stack(TestItems::DIRT, 20));
        std::shared_ptr<ItemStack> sword = items.Stack(TestItems::SWORD, 1);
        sword->SetDurable(40);
        player.backpackInventory->GetSlot(3)->SetStackDirect(sword);
    }

    TestItems items;
    PlayerNS::Entity player;
    BuiContainerClient container;
    TextRenderer renderer;
    GuiManager manager;
    ClientItemContainer cells{container, manager};
};

TEST_F(ClientItemContainerTest, CellsShowThePlayersCellsThroughTheirUis)
{
    // Backpack window slot i is the player's cell 10 + i; hot-bar slot i its cell i.
    const SlotItemView dirt = cells.SlotItem(ItemWindows::BACKPACK, 2);
    EXPECT_EQ(dirt.itemId, TestItems::DIRT);
    EXPECT_EQ(dirt.count, 20);
    EXPECT_FALSE(dirt.tool);
    const SlotItemView sword = cells.SlotItem(ItemWindows::HOT_BAR, 3);
    EXPECT_EQ(sword.itemId, TestItems::SWORD);
    EXPECT_TRUE(sword.tool);
    EXPECT_EQ(sword.durable, 40.0);
    // The cell's own stack comes along (its script may draw its icon).
    EXPECT_EQ(sword.stack, player.backpackInventory->GetSlot(3)->GetStack());
    // Slots outside a UI, unknown UIs: nothing.
    EXPECT_TRUE(cells.SlotItem(ItemWindows::BACKPACK, 41).Empty());
    EXPECT_TRUE(cells.SlotItem(ItemWindows::BACKPACK, -1).Empty());
    EXPECT_TRUE(cells.SlotItem(99, 0).Empty());
    EXPECT_TRUE(cells.HeldItem().Empty());
    EXPECT_TRUE(cells.IsOpen(ItemWindows::BACKPACK));
    EXPECT_FALSE(cells.IsOpen(ItemWindows::FURNACE));
    EXPECT_FALSE(cells.IsOpen(99));
    EXPECT_EQ(cells.UIValue(ItemWindows::FURNACE, 7), 0);
}

TEST_F(ClientItemContainerTest, ClicksAndSplitsMoveThePlayersItems)
{
    ASSERT_TRUE(cells.OnSlotClick(ItemWindows::BACKPACK, 2, CellContainer::PICK, 0));
    EXPECT_EQ(cells.HeldItem().count, 20);
    EXPECT_TRUE(player.backpackInventory->GetSlot(12)->GetStackRaw() == nullptr);
    ASSERT_TRUE(cells.OnSlotSplit(ItemWindows::BACKPACK, {{5, 1}, {6, 1}, {7, 1}}, 3));
    for (int cell : {15, 16, 17}) {
        const ItemStack* s = player.backpackInventory->GetSlot(cell)->GetStackRaw();
        ASSERT_NE(s, nullptr) << cell;
        EXPECT_EQ(s->GetStackSize(), 1);
    }
    EXPECT_EQ(cells.HeldItem().count, 17);
    // A split onto a hot-bar cell holding the sword is refused and changes nothing.
    EXPECT_FALSE(cells.OnSlotSplit(ItemWindows::HOT_BAR, {{3, 1}}, 1));
    EXPECT_EQ(cells.HeldItem().count, 17);
    // Closing the backpack puts the cursor's stack back into the player's cells.
    cells.CloseUI(ItemWindows::BACKPACK);
    EXPECT_TRUE(cells.HeldItem().Empty());
    EXPECT_TRUE(cells.IsOpen(ItemWindows::BACKPACK)); // permanent
    int64_t dirt = 0;
    for (int i = 0; i < player.backpackInventory->GetSlotCount(); ++i)
        if (const ItemStack* s = player.backpackInventory->GetSlot(i)->GetStackRaw())
            if (s->ItemId() == TestItems::DIRT) dirt += s->GetStackSize();
    EXPECT_EQ(dirt, 20);
}

TEST_F(ClientItemContainerTest, TheServersWindowPacketsOpenAndCloseTheWindows)
{
    GuiManager::Collaborators c;
    c.textRenderer = &renderer;
    c.screenSize = [](int32_t& w, int32_t& h) {
        w = 1080;
        h = 540;
    };
    manager.Bind(c);
    manager.SetItemContainer(&cells);
    manager.Build();
    container.OnServerOpened(ItemWindows::CHEST);
    // The packet's reader reaches only the container: the window shows at the GUI's next update.
    manager.DrawForms();
    EXPECT_FALSE(manager.chest->shown);
    manager.UpdateForms();
    manager.DrawForms();
    EXPECT_TRUE(manager.chest->shown);
    EXPECT_TRUE(manager.backpack->shown);
    EXPECT_TRUE(cells.IsOpen(ItemWindows::CHEST));
    container.OnServerClosed(ItemWindows::CHEST);
    manager.UpdateForms();
    manager.DrawForms();
    EXPECT_FALSE(manager.chest->shown);
    EXPECT_FALSE(manager.backpack->shown);
    EXPECT_FALSE(cells.IsOpen(ItemWindows::CHEST));
    manager.Destroy();
}

} // namespace

// The item browser's cells show one item of each enabled id, also past the fixed 100 slots when the
// items were loaded after the container was made; the recipe lookup's slots show what the page
// puts there. Neither takes nor gives anything.
TEST_F(ClientItemContainerTest, TheBrowserAndTheLookupShowItemsTheyDoNotHold)
{
    for (int i = 0; i < 120; ++i) RootRegistry(ModKind::ITEM).Register("extra" + std::to_string(i));
    for (int i = 0; i < 120; ++i) {
        ItemTypeData row;
        row.type = MATERIALS;
        row.max = 64;
        row.enabled = true;
        items.registry.rows.push_back(row);
    }
    items.registry.Build();
    for (int id = 1; id <= TestItems::GEM; ++id) items.registry.rows[static_cast<size_t>(id)].enabled = id != TestItems::APPLE;
    const int32_t last = items.registry.ItemCount();
    ASSERT_GT(last, 100);
    EXPECT_TRUE(cells.SlotItem(12, last).Empty()) << "sized before the items were loaded";
    cells.OpenUI(12);
    struct Case {
        int32_t id;
        bool shown;
    };
    const Case cases[] = {{TestItems::DIRT, true}, {TestItems::APPLE, false}, {last, true}, {last + 1, false},
                          {0, false}, {-3, false}};
    for (const Case& c : cases) {
        const SlotItemView v = cells.SlotItem(12, c.id);
        EXPECT_EQ(!v.Empty(), c.shown) << c.id;
        if (c.shown) {
            EXPECT_EQ(v.itemId, c.id);
            EXPECT_EQ(v.count, 1);
        }
    }
    // Clicks change nothing and reach no server.
    for (int type = 0; type <= 5; ++type) EXPECT_FALSE(cells.OnSlotClick(12, TestItems::DIRT, type, 0)) << type;
    EXPECT_TRUE(cells.HeldItem().Empty());
    EXPECT_FALSE(cells.SlotItem(12, TestItems::DIRT).Empty());

    cells.OpenUI(13);
    cells.ShowLookupItem(0, TestItems::STONE, 4);
    cells.ShowLookupItem(99, TestItems::GEM, 1);
    cells.ShowLookupItem(100, TestItems::GEM, 1); // beyond the slots: nothing
    cells.ShowLookupItem(1, last + 5, 1);         // no such item: empty
    EXPECT_EQ(cells.SlotItem(13, 0).itemId, TestItems::STONE);
    EXPECT_EQ(cells.SlotItem(13, 0).count, 4);
    EXPECT_EQ(cells.SlotItem(13, 99).itemId, TestItems::GEM);
    EXPECT_TRUE(cells.SlotItem(13, 1).Empty());
    EXPECT_FALSE(cells.OnSlotClick(13, 0, 0, 0));
    EXPECT_TRUE(cells.HeldItem().Empty());
    cells.ShowLookupItem(0, 0, 0);
    EXPECT_TRUE(cells.SlotItem(13, 0).Empty());
}
