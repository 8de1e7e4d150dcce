// The item-UI container: its UI table, the click and split operations over the player's cells
// (checked slots and counts, nothing made or lost), quick moves, the trash, the crafting grid and
// the held stack kept when windows close, the server's refusal and resynchronisation, block clicks
// within reach, distance closing, the stand-in block entities behind the machine and chest UIs,
// and the client applying at once and reading the server's mirror.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "game/itemui/uifixture.h"
#include "itemui/blockuis.h"
#include "itemui/playeruis.h"
#include "blocks/wellknownblocks.h"

using namespace UITest;
using ItemUICells::Backpack;
using ItemUICells::Cursor;
using ItemUICells::Equipment;
using ItemUICells::HotBar;
using ItemUICells::Trash;

namespace {

constexpr int D = Items::DIRT, S = Items::STONE, W = Items::SWORD, A = Items::APPLE, H = Items::HELMET,
              COAL = Items::COAL;

class ItemUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.SetPlayerSource([this] { return &player; });
        server.Setup(&sent, &world);
        // The player stands with its centre at (100, 100).
        player.x = 100 - PlayerNS::Entity::WIDTH / 2;
        player.y = 100 - PlayerNS::Entity::HEIGHT / 2;
    }
    int64_t Total(int id) const { return player.CountItems(id) + world.CountItems(id); }
    CellRef Held() { return server.HeldStack(); }

    Items items;
    PlayerNS::Entity player;
    StandInWorld world;
    RecordingServerSender sent;
    BuiContainerServer server;
};

// ---- the table --------------------------------------------------------------------------------------

TEST_F(ItemUITest, FixedIdsHaveTheirUIsAndModUIsReuseFreedEntries)
{
    for (GuiId id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14}) EXPECT_NE(server.FindUI(id), nullptr) << id;
    // The item browser and the recipe lookup are the client's alone.
    for (GuiId id : {12, 13}) EXPECT_EQ(server.FindUI(id), nullptr) << id;
    EXPECT_EQ(server.FindUI(0), nullptr);
    EXPECT_EQ(server.FindUIIndex(99), 0);
    try {
        server.GetUIIndex(99);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot open gui \"99\"");
    }
    for (GuiId id : {1, 2, 3, 4}) EXPECT_TRUE(server.FindUI(id)->permanent && server.FindUI(id)->open);
    EXPECT_EQ(server.FindUI(2)->SlotCount(), 41);

    ModUIRecord record;
    record.x = 3;
    record.y = 4;
    const GuiId first = server.AddModUI(record, std::make_shared<BaseUI>(&server, 2, 0));
    EXPECT_EQ(first, 15);
    EXPECT_TRUE(server.FindUI(15)->open && server.FindUI(15)->distanceBound);
    EXPECT_EQ(server.FindUI(15)->x, 3);
    const GuiId second = server.AddModUI(record, std::make_shared<BaseUI>(&server, 2, 0));
    EXPECT_EQ(second, 16);
    server.CloseUI(15);
    EXPECT_EQ(server.FindUI(15), nullptr);
    EXPECT_EQ(server.AddModUI(record, std::make_shared<BaseUI>(&server, 2, 0)), 15);

    // Closing a permanent UI keeps it open.
    server.CloseUI(GuiIds::INVENTORY);
    EXPECT_TRUE(server.FindUI(GuiIds::INVENTORY)->open);
}

// ---- clicks -----------------------------------------------------------------------------------------

TEST_F(ItemUITest, ClickTypesMoveItemsBetweenTheCursorAndACell)
{
    struct Row {
        const char* what;
        std::pair<int, int> held, cell;
        int32_t type;
        bool accepted;
        std::pair<int, int> heldAfter, cellAfter;
    };
    const Row rows[] = {
        {"pick all", {0, 0}, {D, 20}, ClickType::PICK_ALL, true, {D, 20}, {0, 0}},
        {"pick all with a held stack", {S, 1}, {D, 20}, ClickType::PICK_ALL, false, {S, 1}, {D, 20}},
        {"pick all of nothing", {0, 0}, {0, 0}, ClickType::PICK_ALL, false, {0, 0}, {0, 0}},
        {"swap", {S, 3}, {D, 20}, ClickType::SWAP, true, {D, 20}, {S, 3}},
        {"swap of one item id", {D, 3}, {D, 20}, ClickType::SWAP, false, {D, 3}, {D, 20}},
        {"collect up to the maximum exactly", {D, 40}, {D, 24}, ClickType::COLLECT, true, {D, 64}, {0, 0}},
        {"collect past the maximum", {D, 60}, {D, 10}, ClickType::COLLECT, true, {D, 64}, {D, 6}},
        {"collect onto a full cursor", {D, 64}, {D, 10}, ClickType::COLLECT, false, {D, 64}, {D, 10}},
        {"collect of another item", {S, 3}, {D, 10}, ClickType::COLLECT, false, {S, 3}, {D, 10}},
        {"half of 1", {0, 0}, {D, 1}, ClickType::PICK_HALF, true, {D, 1}, {0, 0}},
        {"half of 5", {0, 0}, {D, 5}, ClickType::PICK_HALF, true, {D, 3}, {D, 2}},
        {"notify", {0, 0}, {D, 5}, ClickType::NOTIFY_OTHER, true, {0, 0}, {D, 5}},
        {"type 6", {0, 0}, {D, 5}, 6, false, {0, 0}, {D, 5}},
        {"type -1", {0, 0}, {D, 5}, -1, false, {0, 0}, {D, 5}},
    };
    for (const Row& r : rows) {
        Put(Held(), r.held.first, r.held.second);
        Put(HotBar(player, 3), r.cell.first, r.cell.second);
        server.FindUI(GuiIds::SHORTCUT)->result = 0;
        const int64_t before = Total(D) + Total(S);
        EXPECT_EQ(server.OnSlotClick(GuiIds::SHORTCUT, 3, r.type, 0), r.accepted) << r.what;
        EXPECT_EQ(Of(Held()), r.heldAfter) << r.what;
        EXPECT_EQ(Of(HotBar(player, 3)), r.cellAfter) << r.what;
        EXPECT_EQ(Total(D) + Total(S), before) << r.what;
        EXPECT_EQ(server.FindUI(GuiIds::SHORTCUT)->result, r.accepted ? UIResult::ACCEPTED : UIResult::REFUSED) << r.what;
    }
}

TEST_F(ItemUITest, SlotsOutsideAUIAndUnknownIdsAreRefused)
{
    Put(Backpack(player, 0), D, 5);
    for (int32_t slot : {-1, 41, INT32_MAX, INT32_MIN}) {
        server.FindUI(GuiIds::INVENTORY)->result = 0;
        EXPECT_FALSE(server.OnSlotClick(GuiIds::INVENTORY, slot, ClickType::PICK_ALL, 0)) << slot;
        EXPECT_EQ(server.FindUI(GuiIds::INVENTORY)->result, UIResult::REFUSED);
    }
    for (GuiId id : {0, -5, 12, 13, 15, 99, INT32_MAX}) EXPECT_FALSE(server.OnSlotClick(id, 0, ClickType::PICK_ALL, 0)) << id;
    // A UI that is not open: 53 closes the client's window.
    EXPECT_FALSE(server.OnSlotClick(GuiIds::STORAGE, 0, ClickType::PICK_ALL, 0));
    EXPECT_EQ(sent.Count(53), 1);
    EXPECT_EQ(server.FindUI(GuiIds::STORAGE)->result, UIResult::ACCEPTED);
    EXPECT_FALSE(server.OnSlotClick(GuiIds::REPAIR, 0, ClickType::PICK_ALL, 0));
    EXPECT_EQ(sent.Count(53), 2);
    EXPECT_EQ(Total(D), 5);
}

// Backpack window slot i is player cell 10 + i; slot 40 the trash.
TEST_F(ItemUITest, BackpackSlotsAreThePlayersCellsAfterTheHotBar)
{
    Put(Backpack(player, 0), D, 7);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 0, ClickType::PICK_ALL, 0));
    EXPECT_EQ(Of(CellRef(player.backpackInventory->GetSlot(10))), std::make_pair(0, 0));
    ASSERT_TRUE(server.OnSlotSplit(GuiIds::INVENTORY, {{39, 7}}, 7));
    EXPECT_EQ(Of(CellRef(player.backpackInventory->GetSlot(49))), std::make_pair(D, 7));
    EXPECT_EQ(server.FindUI(GuiIds::INVENTORY)->Cell(40), Trash(player));
}

// ---- splits ------------------------------------------------------------------------------------------

TEST_F(ItemUITest, SplitsAreCheckedWholeBeforeAnythingMoves)
{
    struct Row {
        const char* what;
        SplitList list;
        int32_t total;
        bool accepted;
    };
    const Row rows[] = {
        {"even", {{0, 3}, {1, 3}, {2, 3}}, 9, true},
        {"the whole stack", {{0, 10}}, 10, true},
        {"counts short of the total", {{0, 3}, {1, 3}}, 9, false},
        {"a count of 0", {{0, 0}, {1, 9}}, 9, false},
        {"a negative count", {{0, -1}, {1, 10}}, 9, false},
        {"more than held", {{0, 11}}, 11, false},
        {"a sum that wraps", {{0, INT32_MAX}, {1, INT32_MAX}, {2, 4}}, 2, false},
        {"a count past the maximum", {{5, 8}}, 8, false},
        {"a slot twice", {{0, 2}, {0, 2}}, 4, false},
        {"a slot outside", {{10, 2}}, 2, false},
        {"a slot of another item", {{6, 2}}, 2, false},
        {"no entries", {}, 0, false},
        {"more entries than slots", SplitList(11, SplitEntry{0, 1}), 11, false},
    };
    for (const Row& r : rows) {
        for (int i = 0; i < 10; ++i) Put(HotBar(player, i), 0, 0);
        Put(HotBar(player, 5), D, 60);
        Put(HotBar(player, 6), S, 1);
        Put(Held(), D, 10);
        server.FindUI(GuiIds::SHORTCUT)->result = 0;
        EXPECT_EQ(server.OnSlotSplit(GuiIds::SHORTCUT, r.list, r.total), r.accepted) << r.what;
        EXPECT_EQ(Total(D), 70) << r.what;
        EXPECT_EQ(Total(S), 1) << r.what;
        if (!r.accepted) {
            EXPECT_EQ(Of(Held()), std::make_pair(D, 10)) << r.what;
            EXPECT_EQ(Of(HotBar(player, 0)), std::make_pair(0, 0)) << r.what;
        }
    }
    // The whole stack empties the cursor.
    Put(Held(), D, 4);
    for (int i = 0; i < 10; ++i) Put(HotBar(player, i), 0, 0);
    server.FindUI(GuiIds::SHORTCUT)->result = 0;
    ASSERT_TRUE(server.OnSlotSplit(GuiIds::SHORTCUT, {{0, 1}, {1, 3}}, 4));
    EXPECT_TRUE(Held().IsEmpty());
    EXPECT_EQ(Of(HotBar(player, 1)), std::make_pair(D, 3));
}

// ---- the cells' own rules ------------------------------------------------------------------------------

TEST_F(ItemUITest, ResultOutputAndEquipmentCellsTakeOnlyWhatTheirWindowsWould)
{
    // The crafting result takes nothing.
    Put(Held(), D, 5);
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::CRAFT, {{CraftBUI::RESULT_SLOT, 5}}, 5));
    server.OnRefusalSeen(GuiIds::CRAFT);
    // The grid does, and keeps it in the player's saved cells.
    ASSERT_TRUE(server.OnSlotSplit(GuiIds::CRAFT, {{4, 5}}, 5));
    EXPECT_EQ(Of(Equipment(player, ItemUICells::CRAFT_GRID_FIRST + 4)), std::make_pair(D, 5));

    // The equipment takes a helmet on slots 0 and 3 only, and no sword anywhere.
    Put(Held(), H, 1);
    for (int32_t slot : {1, 2, 4, 5, 6, 7}) {
        EXPECT_FALSE(server.OnSlotSplit(GuiIds::STATS, {{slot, 1}}, 1)) << slot;
        server.OnRefusalSeen(GuiIds::STATS);
    }
    EXPECT_TRUE(server.OnSlotSplit(GuiIds::STATS, {{0, 1}}, 1));
    Put(Held(), W, 1);
    EXPECT_FALSE(server.OnSlotClick(GuiIds::STATS, 0, ClickType::SWAP, 0));
    EXPECT_EQ(Of(Equipment(player, 0)), std::make_pair(H, 1));
    EXPECT_EQ(Of(Held()), std::make_pair(W, 1));
}

// ---- quick moves and the trash ----------------------------------------------------------------------------

TEST_F(ItemUITest, QuickMovesGoToTheOpenBlockUIElseTheOtherHalf)
{
    // Nothing open: backpack to hot bar and back.
    Put(Backpack(player, 2), D, 10);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 2, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(Of(HotBar(player, 0)), std::make_pair(D, 10));
    ASSERT_TRUE(server.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(Of(Backpack(player, 0)), std::make_pair(D, 10));
    // A helmet goes onto the equipment first.
    Put(Backpack(player, 5), H, 1);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 5, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(Of(Equipment(player, 0)), std::make_pair(H, 1));

    // An open chest takes it; a full chest takes nothing and nothing else does either.
    auto chest = world.Place(3, 3, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    server.OnBlockClick(3, 3);
    ASSERT_TRUE(server.FindUI(GuiIds::STORAGE)->open);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(chest->CountItems(D), 10);
    for (SPIE& s : chest->slots) SPIE::Create(s, S, 64);
    Put(Backpack(player, 1), A, 4);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 1, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(Of(Backpack(player, 1)), std::make_pair(A, 4));
    EXPECT_EQ(Total(A), 4);
}

TEST_F(ItemUITest, TheTrashFlagMovesAStackToTheTrash)
{
    Put(Backpack(player, 3), D, 5);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 3, ClickType::NOTIFY_OTHER, SlotFlags::TRASH));
    EXPECT_EQ(Of(Trash(player)), std::make_pair(D, 5));
    EXPECT_TRUE(Backpack(player, 3).IsEmpty());
    // The trash slot itself is not trashed into itself.
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 40, ClickType::NOTIFY_OTHER, SlotFlags::TRASH));
    EXPECT_EQ(Of(Trash(player)), std::make_pair(D, 5));
}

// ---- closing keeps every item ------------------------------------------------------------------------------

TEST_F(ItemUITest, ClosingACraftingTableWithAFullInventoryKeepsWhatDoesNotFit)
{
    for (int i = 0; i < 50; ++i) Put(CellRef(player.backpackInventory->GetSlot(i)), S, 64);
    Put(Backpack(player, 0), D, 60);
    world.Place(1, 1, 0, 0, GuiIds::CRAFT_TABLE);
    server.OnBlockClick(1, 1);
    ASSERT_TRUE(server.FindUI(GuiIds::CRAFT_TABLE)->open);
    Put(server.FindUI(GuiIds::CRAFT_TABLE)->Cell(0), D, 10);
    Put(server.FindUI(GuiIds::CRAFT_TABLE)->Cell(8), A, 3);
    server.OnCloseRequest(GuiIds::CRAFT_TABLE);
    EXPECT_EQ(Of(Backpack(player, 0)), std::make_pair(D, 64));
    // The rest stays in the grid, which the player's file keeps.
    EXPECT_EQ(Of(Equipment(player, ItemUICells::CRAFT_GRID_FIRST)), std::make_pair(D, 6));
    EXPECT_EQ(Of(Equipment(player, ItemUICells::CRAFT_GRID_FIRST + 8)), std::make_pair(A, 3));
    EXPECT_EQ(Total(D), 70);
}

TEST_F(ItemUITest, TheHeldStackGoesBackIntoThePlayerOrStaysOnTheCursor)
{
    Put(Held(), D, 30);
    // The hot bar does not keep the cursor: closing any UI then releases it into the player.
    server.OnCloseRequest(GuiIds::STORAGE);
    EXPECT_TRUE(Held().IsEmpty());
    EXPECT_EQ(Total(D), 30);
    // While an open chest keeps the cursor, closing another UI leaves it held.
    world.Place(2, 2, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    server.OnBlockClick(2, 2);
    Put(Held(), D, 5);
    server.OnCloseRequest(GuiIds::CRAFT);
    EXPECT_EQ(Of(Held()), std::make_pair(D, 5));
    server.OnCloseRequest(GuiIds::STORAGE);
    EXPECT_TRUE(Held().IsEmpty());
    // A full player keeps it on the cursor.
    for (int i = 0; i < 50; ++i) Put(CellRef(player.backpackInventory->GetSlot(i)), S, 64);
    Put(Held(), D, 30);
    server.OnCloseRequest(GuiIds::STORAGE);
    EXPECT_EQ(Of(Held()), std::make_pair(D, 30));
    EXPECT_EQ(Of(Cursor(player)), std::make_pair(D, 30));
}

// ---- refusal and resynchronisation ---------------------------------------------------------------------------

TEST_F(ItemUITest, ARefusalMirrorsTheUIWithTheCursorAndBlocksUntilAcknowledged)
{
    Put(HotBar(player, 0), D, 5);
    Put(Held(), S, 2);
    sent.sent.clear();
    EXPECT_FALSE(server.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::PICK_ALL, 0));
    ASSERT_EQ(sent.sent.size(), 2u);
    EXPECT_EQ(sent.sent[0].id, 55);
    EXPECT_EQ(sent.sent[1].id, 54);
    // The forced mirror holds all ten slots and the cursor's entry (slot -1).
    Kelvane::ByteStream block;
    block.AddBatch(sent.sent[0].body.data(), static_cast<unsigned>(sent.sent[0].body.size()));
    std::vector<int32_t> slots;
    while (block.ReadableCount() > 0) {
        slots.push_back(block.ReadIntVarLen());
        SPIE s;
        SPIE::ReadFromByteStream(block, s);
        if (slots.back() == BuiContainerServer::CURSOR_ENTRY) {
            EXPECT_EQ(SPIE::ItemId(s), S);
        }
    }
    ASSERT_EQ(slots.size(), 11u);
    EXPECT_EQ(slots.back(), BuiContainerServer::CURSOR_ENTRY);

    // Even a valid click is refused until the client answers 54.
    Put(Held(), 0, 0);
    EXPECT_FALSE(server.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::PICK_ALL, 0));
    EXPECT_EQ(Of(HotBar(player, 0)), std::make_pair(D, 5));
    server.OnRefusalSeen(GuiIds::SHORTCUT);
    EXPECT_TRUE(server.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::PICK_ALL, 0));
}

// ---- blocks: reach, distance, validity ------------------------------------------------------------------------

TEST_F(ItemUITest, ABlockClickOpensItsUIOnlyWithinReach)
{
    // Player centre (100, 100); unit 5 has its centre at 88. Unit 17 (280) is 180 away, 18 (296)
    // 196.
    world.Place(17, 5, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    world.Place(18, 5, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    world.Place(1000, 5, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    server.OnBlockClick(18, 5);
    server.OnBlockClick(1000, 5);
    EXPECT_FALSE(server.FindUI(GuiIds::STORAGE)->open);
    EXPECT_EQ(sent.Count(56), 0);
    server.OnBlockClick(17, 5);
    EXPECT_TRUE(server.FindUI(GuiIds::STORAGE)->open);
    EXPECT_EQ(sent.Count(56), 1);
    EXPECT_EQ(sent.Count(55), 1);
    EXPECT_EQ(world.AnimationIndex(17, 5), 1);
    // A block without a UI opens nothing.
    server.OnBlockClick(40, 40);
    EXPECT_EQ(sent.Count(56), 1);
}

TEST_F(ItemUITest, AUIClosesPast192PixelsAndWhenItsBlockIsGone)
{
    // Unit 10: centre (168, 88) from the player's centre (100, 100).
    auto furnace = world.Place(10, 5, BlockEntityKind::FURNACE, 4, GuiIds::SMELT);
    server.OnBlockClick(10, 5);
    ASSERT_TRUE(server.FindUI(GuiIds::SMELT)->open);
    // Exactly 192 from the block's centre: (168 - 192, 88) stays open; one pixel more closes.
    player.x = (168 - 192) - PlayerNS::Entity::WIDTH / 2;
    player.y = 88 - PlayerNS::Entity::HEIGHT / 2;
    server.Update();
    EXPECT_TRUE(server.FindUI(GuiIds::SMELT)->open);
    player.x -= 1;
    server.Update();
    EXPECT_FALSE(server.FindUI(GuiIds::SMELT)->open);
    EXPECT_EQ(sent.Count(53), 1);

    // Back near; the furnace is destroyed while open.
    player.x = 100 - PlayerNS::Entity::WIDTH / 2;
    player.y = 100 - PlayerNS::Entity::HEIGHT / 2;
    server.OnBlockClick(10, 5);
    ASSERT_TRUE(server.FindUI(GuiIds::SMELT)->open);
    furnace->alive = false;
    Put(Held(), D, 3);
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::SMELT, {{0, 3}}, 3));
    EXPECT_EQ(Of(Held()), std::make_pair(D, 3));
    EXPECT_EQ(server.FindUI(GuiIds::SMELT)->result, UIResult::ACCEPTED);
    server.Update();
    EXPECT_FALSE(server.FindUI(GuiIds::SMELT)->open);
    EXPECT_EQ(sent.Count(53), 2);
}

// ---- the machine and chest UIs over a stand-in block entity ------------------------------------------------------

TEST_F(ItemUITest, TheFurnaceTakesFuelAndInputAndShowsItsProgress)
{
    auto furnace = world.Place(2, 2, BlockEntityKind::FURNACE, 4, GuiIds::SMELT);
    server.OnBlockClick(2, 2);
    ASSERT_TRUE(server.FindUI(GuiIds::SMELT)->open);
    // Coal quick-moved from the backpack goes onto the fuel slot; dirt is no smelting input here.
    Put(Backpack(player, 0), COAL, 12);
    Put(Backpack(player, 1), D, 12);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 1, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(SPIE::Count(furnace->slots[1]), 12);
    EXPECT_EQ(Of(Backpack(player, 1)), std::make_pair(D, 12));
    EXPECT_GT(furnace->notified, 0);
    // The output cells take nothing.
    Put(Held(), D, 2);
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::SMELT, {{2, 2}}, 2));
    server.OnRefusalSeen(GuiIds::SMELT);
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::SMELT, {{3, 2}}, 2));
    server.OnRefusalSeen(GuiIds::SMELT);
    // Values in sixteenths, ceil.
    furnace->cook = 5;
    furnace->recipe = 1;
    furnace->cookTime = 20;
    furnace->burn = 1;
    furnace->burnFull = 200;
    sent.sent.clear();
    server.Update();
    EXPECT_EQ(server.FindUI(GuiIds::SMELT)->values[0].value, 4);
    EXPECT_EQ(server.FindUI(GuiIds::SMELT)->values[1].value, 1);
    EXPECT_EQ(sent.Count(57), 1);
    // Unchanged values are not sent again.
    server.Update();
    EXPECT_EQ(sent.Count(57), 1);
}

TEST_F(ItemUITest, TheBrewingStandShooterAndPersonalStorageMapTheirSlots)
{
    // Brewing stand: UI slots 0-3 are the stand's 0, 1, 3, 2; blaze powder goes onto UI slot 2;
    // UI slot 3 (the stand's 2) takes nothing.
    const WellKnownItemIds itemsBefore = g_wellKnownItems;
    const WellKnownBlockIds blocksBefore = g_wellKnownBlocks;
    g_wellKnownItems.blazePowder = A;
    auto stand = world.Place(1, 5, BlockEntityKind::BREWING_STAND, 4, GuiIds::BREW);
    server.OnBlockClick(1, 5);
    ASSERT_TRUE(server.FindUI(GuiIds::BREW)->open);
    Put(Backpack(player, 0), A, 6);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(SPIE::Count(stand->slots[3]), 6);
    EXPECT_EQ(Of(server.FindUI(GuiIds::BREW)->Cell(2)), std::make_pair(A, 6));
    SPIE::Create(stand->slots[2], S, 1);
    EXPECT_EQ(Of(server.FindUI(GuiIds::BREW)->Cell(3)), std::make_pair(S, 1));
    Put(Held(), D, 1);
    EXPECT_FALSE(server.OnSlotSplit(GuiIds::BREW, {{3, 1}}, 1));
    server.OnRefusalSeen(GuiIds::BREW);
    stand->fuel = -3;
    server.Update();
    EXPECT_EQ(server.FindUI(GuiIds::BREW)->values[1].value, 0);
    stand->fuel = 12;
    server.Update();
    EXPECT_EQ(server.FindUI(GuiIds::BREW)->values[1].value, 12);
    Put(Held(), 0, 0);

    // Shooter: quick moves fill its nine slots and mark it changed.
    auto shooter = world.Place(3, 5, BlockEntityKind::SHOOTER, 9, GuiIds::SHOOTER);
    server.OnBlockClick(3, 5);
    ASSERT_TRUE(server.FindUI(GuiIds::SHOOTER)->open);
    const int marked = shooter->marked;
    EXPECT_GT(marked, 0);
    Put(Backpack(player, 1), D, 10);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::INVENTORY, 1, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(shooter->CountItems(D), 10);
    EXPECT_GT(shooter->marked, marked);
    // Quick-moved back out of it into the player.
    ASSERT_TRUE(server.OnSlotClick(GuiIds::SHOOTER, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_EQ(shooter->CountItems(D), 0);
    EXPECT_EQ(player.CountItems(D), 10);

    // An ender chest's window shows the player's personal storage.
    g_wellKnownBlocks.enderChest = 555;
    world.fronts[{5, 5}] = 555;
    world.guis[{5, 5}] = GuiIds::STORAGE;
    server.OnBlockClick(5, 5);
    auto* storage = static_cast<StorageBUIServer*>(server.FindUI(GuiIds::STORAGE));
    ASSERT_TRUE(storage->open);
    EXPECT_TRUE(storage->IsPersonal());
    EXPECT_EQ(storage->Cell(29), ItemUICells::Ender(player, 29));
    Put(Backpack(player, 1), S, 3);
    server.OnAction(GuiIds::STORAGE, StorageBUIServer::PUT_ALL, 0);
    EXPECT_EQ(Of(ItemUICells::Ender(player, 0)), std::make_pair(D, 10));
    EXPECT_EQ(Of(ItemUICells::Ender(player, 1)), std::make_pair(S, 3));
    EXPECT_EQ(player.CountItems(D), 10);
    EXPECT_TRUE(storage->IsStillValid());
    g_wellKnownItems = itemsBefore;
    g_wellKnownBlocks = blocksBefore;
}

TEST_F(ItemUITest, ValuesWaitForTheSessionsIntervalUnlessForced)
{
    auto stand = world.Place(2, 2, BlockEntityKind::BREWING_STAND, 4, GuiIds::BREW);
    server.OnBlockClick(2, 2);
    server.SetRoundTrip(240); // ceil(240 x 0.5 / 60) = 2 ticks
    sent.sent.clear();
    int sentTicks = 0;
    for (int tick = 0; tick < 6; ++tick) {
        stand->fuel = tick + 1;
        const int before = sent.Count(57);
        server.Update();
        sentTicks += sent.Count(57) > before;
    }
    EXPECT_EQ(sentTicks, 3);
    stand->fuel = -4;
    server.SyncUI(GuiIds::BREW, true);
    EXPECT_EQ(server.FindUI(GuiIds::BREW)->values[1].value, 6) << "values are recomputed by Update only";
}

TEST_F(ItemUITest, ChestActionsSortTakePutAndFill)
{
    auto chest = world.Place(4, 4, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    server.OnBlockClick(4, 4);
    ASSERT_TRUE(server.FindUI(GuiIds::STORAGE)->open);
    // Put all: 10 onto the chest's 60 fills it to 64 and puts 6 into the first empty slot.
    SPIE::Create(chest->slots[2], D, 60);
    Put(Backpack(player, 0), D, 10);
    server.OnAction(GuiIds::STORAGE, StorageBUIServer::PUT_ALL, 0);
    EXPECT_EQ(SPIE::Count(chest->slots[2]), 64);
    EXPECT_EQ(SPIE::Count(chest->slots[0]), 6);
    EXPECT_TRUE(Backpack(player, 0).IsEmpty());
    // Fill up takes from the backpack until full.
    Put(Backpack(player, 7), D, 70 - 64);
    server.OnAction(GuiIds::STORAGE, StorageBUIServer::FILL_UP, 0);
    EXPECT_EQ(SPIE::Count(chest->slots[0]), 12);
    // Sort merges; take all empties the chest into the backpack.
    server.OnAction(GuiIds::STORAGE, StorageBUIServer::SORT, 0);
    EXPECT_EQ(SPIE::Count(chest->slots[0]), 64);
    EXPECT_EQ(SPIE::Count(chest->slots[1]), 12);
    server.OnAction(GuiIds::STORAGE, StorageBUIServer::TAKE_ALL, 0);
    EXPECT_EQ(chest->CountItems(D), 0);
    EXPECT_EQ(Total(D), 76);
    EXPECT_GT(chest->marked, 0);
    // Another chest: the first one's lid goes down, the second's up; the same chest again changes
    // nothing but shows the window again.
    world.Place(6, 4, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    server.OnBlockClick(6, 4);
    EXPECT_EQ(world.AnimationIndex(4, 4), 0);
    EXPECT_EQ(world.AnimationIndex(6, 4), 1);
    const int opened = sent.Count(56);
    server.OnBlockClick(6, 4);
    EXPECT_EQ(sent.Count(56), opened + 1);
    EXPECT_EQ(world.AnimationIndex(6, 4), 1);
    // Closing puts the lid down.
    server.OnCloseRequest(GuiIds::STORAGE);
    EXPECT_EQ(world.AnimationIndex(6, 4), 0);
}

TEST_F(ItemUITest, TheEnchantingTableCountsBooksAroundItAndOffersLevelsForOneBook)
{
    const WellKnownBlockIds blocksBefore = g_wellKnownBlocks;
    const WellKnownItemIds itemsBefore = g_wellKnownItems;
    g_wellKnownBlocks.book = 900;
    g_wellKnownBlocks.subGroupBookcase = 7;
    g_wellKnownItems.book = Items::BOOK;
    g_wellKnownItems.enchantedBook = Items::APPLE;
    world.Place(20, 20, 0, 0, GuiIds::ENCHANT);
    // Two book blocks and one bookcase within 5 columns and 6 rows above: power 2 + 2 + 8.
    world.fronts[{15, 20}] = 900;
    world.fronts[{25, 14}] = 900;
    world.fronts[{20, 17}] = 901;
    world.subGroups[{20, 17}] = 7;
    world.fronts[{26, 20}] = 900; // outside the area
    world.fronts[{20, 21}] = 900; // below the table
    world.candidates = 3;
    player.x = 20 * 16 - PlayerNS::Entity::WIDTH / 2;
    player.y = 20 * 16 - PlayerNS::Entity::HEIGHT / 2;
    server.OnBlockClick(20, 20);
    auto* table = static_cast<EnchantBUIServer*>(server.FindUI(GuiIds::ENCHANT));
    ASSERT_TRUE(table->open);
    // Two books offer nothing; one book offers three levels near the power.
    Put(Held(), Items::BOOK, 2);
    ASSERT_TRUE(server.OnSlotSplit(GuiIds::ENCHANT, {{0, 2}}, 2));
    EXPECT_EQ(table->Power(), 12);
    EXPECT_EQ(table->values[0].value, 0);
    ASSERT_TRUE(server.OnSlotClick(GuiIds::ENCHANT, 0, ClickType::PICK_HALF, 0));
    ASSERT_TRUE(server.OnSlotSplit(GuiIds::ENCHANT, {{1, 1}}, 1));
    ASSERT_EQ(Of(table->Cell(0)), std::make_pair(int(Items::BOOK), 1));
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(table->Level(k), 10);
        EXPECT_LE(table->Level(k), 13);
        // A player of level 0 who is not in creative mode sees the levels negated; each offer also
        // tells the enchantment it gives, and its level.
        EXPECT_EQ(table->values[static_cast<size_t>(EnchantValues::LEVEL + k)].value, -table->Level(k));
        EXPECT_EQ(table->values[static_cast<size_t>(EnchantValues::ENCHANTMENT + k)].value, table->Pick(k).id);
        EXPECT_EQ(table->values[static_cast<size_t>(EnchantValues::ENCHANTMENT_LEVEL + k)].value, table->Pick(k).level);
        EXPECT_GE(table->Pick(k).id, 1);
    }
    // Choosing one it cannot pay changes nothing; paid, the book becomes an enchanted book.
    server.OnAction(GuiIds::ENCHANT, 0, 1);
    EXPECT_EQ(Of(table->Cell(0)), std::make_pair(int(Items::BOOK), 1));
    player.expLevel = 20;
    const int32_t level = table->Level(1);
    const EnchantmentNS::Entity pick = table->Pick(1);
    ASSERT_GE(pick.id, 1);
    ASSERT_LE(pick.id, 3);
    EXPECT_EQ(pick.level, 1 + level / 10);
    server.OnAction(GuiIds::ENCHANT, 0, 1);
    EXPECT_EQ(Of(table->Cell(0)), std::make_pair(int(Items::APPLE), 1));
    // The enchanted book carries the offer's pick.
    const std::shared_ptr<ItemStack> book = table->Cell(0).GetStack();
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetEnchantments().Count(), 1);
    EXPECT_EQ(book->GetEnchantments()[0].id, pick.id);
    EXPECT_EQ(book->GetEnchantments()[0].level, pick.level);
    EXPECT_EQ(player.expLevel, 20 - level);
    EXPECT_EQ(world.sounds, std::vector<std::string>{"enchant"});
    // The enchanted book is no book: no offers, no enchantments told.
    for (const BaseUI::Value& v : table->values) EXPECT_EQ(v.value, 0);
    // Closing moves both slots into the player.
    server.OnCloseRequest(GuiIds::ENCHANT);
    EXPECT_TRUE(table->Cell(0).IsEmpty());
    EXPECT_TRUE(table->Cell(1).IsEmpty());
    EXPECT_EQ(player.CountItems(Items::BOOK), 1);
    g_wellKnownBlocks = blocksBefore;
    g_wellKnownItems = itemsBefore;
}

// ---- the client applies at once, the server re-applies and mirrors -------------------------------------------------

class ClientServerTest : public ItemUITest {
protected:
    void SetUp() override
    {
        ItemUITest::SetUp();
        client.SetPlayerSource([this] { return &local; });
        client.Setup(&toServer);
    }
    // What the client sent goes to the server; what the server sent comes back.
    void Exchange()
    {
        for (const RecordingClientSender::Op& op : toServer.ops) {
            switch (op.id) {
            case 16: server.OnSlotClick(op.gui, op.a, op.b, op.c); break;
            case 17: server.OnCloseRequest(op.gui); break;
            case 18: server.OnSlotSplit(op.gui, op.list, op.a); break;
            case 19: server.OnRefusalSeen(op.gui); break;
            default: break;
            }
        }
        toServer.ops.clear();
        server.Update();
        for (const Packet& p : sent.sent) {
            Kelvane::ByteStream body;
            body.AddBatch(p.body.data(), static_cast<unsigned>(p.body.size()));
            switch (p.id) {
            case 53: client.OnServerClosed(p.gui); break;
            case 54: client.OnRefused(p.gui); break;
            case 55: client.ReadSlots(p.gui, body); break;
            case 56: client.OnServerOpened(p.gui); break;
            case 57: client.ReadValues(p.gui, body); break;
            default: break;
            }
        }
        sent.sent.clear();
    }
    void Both(int cell, int id, int count)
    {
        Put(CellRef(player.backpackInventory->GetSlot(cell)), id, count);
        Put(CellRef(local.backpackInventory->GetSlot(cell)), id, count);
    }
    bool Same()
    {
        for (int i = 0; i < 50; ++i)
            if (Of(CellRef(player.backpackInventory->GetSlot(i))) != Of(CellRef(local.backpackInventory->GetSlot(i)))) return false;
        return Of(Cursor(player)) == Of(Cursor(local));
    }

    PlayerNS::Entity local;
    RecordingClientSender toServer;
    BuiContainerClient client;
};

TEST_F(ClientServerTest, BothSidesApplyTheSameOperations)
{
    Both(12, D, 20);
    Both(0, S, 5);
    ASSERT_TRUE(client.OnSlotClick(GuiIds::INVENTORY, 2, ClickType::PICK_HALF, 0));
    EXPECT_EQ(Of(Cursor(local)), std::make_pair(D, 10));
    Exchange();
    EXPECT_TRUE(Same());
    ASSERT_TRUE(client.OnSlotSplit(GuiIds::SHORTCUT, {{1, 1}, {2, 1}, {3, 1}}, 3));
    Exchange();
    ASSERT_TRUE(client.OnSlotSplit(GuiIds::SHORTCUT, {{5, 7}}, 7));
    EXPECT_TRUE(Cursor(local).IsEmpty());
    Exchange();
    EXPECT_TRUE(Same());
    ASSERT_TRUE(client.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    Exchange();
    EXPECT_TRUE(Same());
    EXPECT_EQ(Of(Backpack(local, 0)), std::make_pair(S, 5));
    EXPECT_EQ(server.Refusals(), 0u);
}

TEST_F(ClientServerTest, ARefusedOperationBringsTheClientBackToTheServersCells)
{
    // The client believes it has 20 dirt; the server holds 2 stone there.
    Put(CellRef(local.backpackInventory->GetSlot(1)), D, 20);
    Put(CellRef(player.backpackInventory->GetSlot(1)), S, 2);
    ASSERT_TRUE(client.OnSlotClick(GuiIds::SHORTCUT, 1, ClickType::PICK_ALL, 0));
    ASSERT_TRUE(client.OnSlotSplit(GuiIds::SHORTCUT, {{4, 20}}, 20));
    Exchange(); // 16 accepted on the server (it picks the stone), 18 refused: mirror, 54
    Exchange(); // 19 goes back
    EXPECT_TRUE(Same());
    EXPECT_EQ(Of(Cursor(local)), std::make_pair(S, 2));
    EXPECT_TRUE(HotBar(local, 4).IsEmpty());
    EXPECT_EQ(server.FindUI(GuiIds::SHORTCUT)->result, UIResult::ACCEPTED);
}

TEST_F(ClientServerTest, BlockWindowsOpenCloseAndMirrorTheirSlots)
{
    auto chest = world.Place(3, 3, BlockEntityKind::CHEST, 30, GuiIds::STORAGE);
    SPIE::Create(chest->slots[4], A, 7);
    server.OnBlockClick(3, 3);
    Exchange();
    BaseUI* ui = client.FindUI(GuiIds::STORAGE);
    ASSERT_TRUE(ui->open);
    EXPECT_EQ(Of(ui->Cell(4)), std::make_pair(A, 7));
    // A change on the server reaches the open window.
    SPIE::Create(chest->slots[5], D, 3);
    Exchange();
    EXPECT_EQ(Of(ui->Cell(5)), std::make_pair(D, 3));
    // A quick move from the hot bar lands in the chest on both sides at once.
    Both(3, S, 9);
    ASSERT_TRUE(client.OnSlotClick(GuiIds::SHORTCUT, 3, ClickType::NOTIFY_QUICK, SlotFlags::QUICK_MOVE));
    EXPECT_TRUE(HotBar(local, 3).IsEmpty());
    Exchange();
    EXPECT_EQ(chest->CountItems(S), 9);
    EXPECT_EQ(Of(ui->Cell(0)), std::make_pair(S, 9));
    EXPECT_TRUE(Same());
    // Taking from it on the client: the server agrees.
    ASSERT_TRUE(client.OnSlotClick(GuiIds::STORAGE, 4, ClickType::PICK_ALL, 0));
    Exchange();
    EXPECT_EQ(Of(Cursor(player)), std::make_pair(A, 7));
    EXPECT_TRUE(SPIE::Count(chest->slots[4]) == 0);
    // The player closes the window: the server closes it and the cursor goes back into the cells.
    client.CloseWindow(GuiIds::STORAGE);
    EXPECT_TRUE(ui->Cell(5).IsEmpty());
    Exchange();
    EXPECT_FALSE(server.FindUI(GuiIds::STORAGE)->open);
    EXPECT_TRUE(Cursor(player).IsEmpty());
    EXPECT_EQ(Total(A), 7);
    EXPECT_TRUE(Same());
}

TEST_F(ClientServerTest, MirrorsNamingNoOpenUIOrBadFormsChangeNothing)
{
    Kelvane::ByteStream bad;
    bad.WriteVarInt(0);
    bad.WriteVarInt(9999); // no such item
    bad.WriteVarInt(1);
    Put(HotBar(local, 0), D, 4);
    EXPECT_ANY_THROW(client.ReadSlots(GuiIds::SHORTCUT, bad));
    EXPECT_EQ(Of(HotBar(local, 0)), std::make_pair(D, 4));
    Kelvane::ByteStream closed;
    closed.WriteVarInt(0);
    SPIE::WriteToByteStream(closed, SPIE());
    client.ReadSlots(GuiIds::STORAGE, closed);
    client.ReadSlots(0, closed);
    client.ReadSlots(77, closed);
    EXPECT_EQ(client.IgnoredPackets(), 2u);
    Kelvane::ByteStream values;
    values.WriteVarInt(1);
    values.WriteVarInt(5);
    client.ReadValues(GuiIds::SMELT, values);
    EXPECT_EQ(client.FindUI(GuiIds::SMELT)->values[1].value, 0);
}

// The server's window packets leave changes for the GUI to take, in order and once; a server
// flooding them fills the list only to its bound, and leaving the game drops what was not taken.
TEST_F(ClientServerTest, TheServersWindowPacketsWaitForTheGuiBounded)
{
    ModUIRecord record;
    record.typeId = 4;
    client.OnServerOpened(GuiIds::STORAGE);
    client.OnServerClosed(GuiIds::STORAGE);
    client.OnModUIOpened(GuiIds::FIRST_MOD, record);
    client.OnServerOpened(0);                  // no UI: ignored, no change
    client.OnModUIOpened(GuiIds::FIRST_MOD - 1, record); // not a mod id: ignored
    const std::vector<BuiWindowChange> changes = client.TakeWindowChanges();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, BuiWindowChange::OPENED);
    EXPECT_EQ(changes[1].kind, BuiWindowChange::CLOSED);
    EXPECT_EQ(changes[2].kind, BuiWindowChange::MOD_OPENED);
    EXPECT_EQ(changes[2].id, GuiIds::FIRST_MOD);
    EXPECT_EQ(changes[2].record.typeId, 4);
    EXPECT_TRUE(client.TakeWindowChanges().empty());
    EXPECT_EQ(client.IgnoredPackets(), 2u);

    for (size_t i = 0; i < BuiContainerClient::MAX_WINDOW_CHANGES + 10; ++i) client.OnServerOpened(GuiIds::STORAGE);
    EXPECT_EQ(client.IgnoredPackets(), 12u);
    EXPECT_EQ(client.TakeWindowChanges().size(), BuiContainerClient::MAX_WINDOW_CHANGES);
    client.OnServerOpened(GuiIds::STORAGE);
    client.Reset();
    EXPECT_TRUE(client.TakeWindowChanges().empty());
}

} // namespace

// A click whose chest window cannot open (its entity is gone, or is of another kind) shuts the
// lid the click opened; a window that opens keeps it open until it closes.
TEST_F(ItemUITest, AChestWindowThatFailsToOpenClosesItsLidAgain)
{
    struct Case {
        const char* what;
        bool alive;
        int32_t kind;
        bool opens;
    };
    const Case cases[] = {
        {"a live chest", true, BlockEntityKind::CHEST, true},
        {"a chest broken that tick", false, BlockEntityKind::CHEST, false},
        {"another kind's entity", true, BlockEntityKind::FURNACE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.lidCloses.clear();
        std::shared_ptr<StandInEntity> chest = world.Place(6, 6, c.kind, 30, GuiIds::STORAGE);
        chest->alive = c.alive;
        world.animations[{6, 6}] = 0;
        server.OnBlockClick(6, 6);
        EXPECT_EQ(server.FindUI(GuiIds::STORAGE)->open, c.opens);
        EXPECT_EQ(world.animations[StandInWorld::Pos(6, 6)], c.opens ? 1 : 0);
        EXPECT_EQ(world.lidCloses.size(), c.opens ? 0u : 1u);
        server.OnCloseRequest(GuiIds::STORAGE);
        EXPECT_EQ(world.animations[StandInWorld::Pos(6, 6)], 0);
        world.entities.erase({6, 6});
    }
}
