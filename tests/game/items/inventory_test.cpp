// Inventories: slot access, adding stacks, sorting, moving everything, the JSON forms and the
// bounded read of saved inventories; nothing made or lost when slots refuse.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/items/itemfixture.h"
#include "items/inventory.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"
#include "utils/kvflatjson.h"

using Kelvane::Json;
using KvTest::TestItems;
using namespace KvTest::ItemLetters;

namespace {

// A cell of a layout: item and count (item 0 empty), optional enchantment.
struct Cell {
    // The count is written to the stack raw, so a row can hold more than the item's maximum, and
    // the enchantment is an id that Make gives level 1. A value of 0 adds nothing and leaves the
    // item's own defaults in place.
    int item = 0, count = 0, enchantment = 0;
};

// Each test fills inventories from rows of cells, runs one operation and compares layouts.
// GoogleTest builds a new fixture object per test, so the item names are registered afresh each
// time.
class InventoryTest : public ::testing::Test {
protected:
    TestItems items;

    // The stack is created with count 1 and the real count is set afterwards, because creation
    // raises counts below one to 1 and a row must get exactly the number it names.
    std::shared_ptr<ItemStack> Make(const Cell& c)
    {
        if (c.item == 0) return nullptr;
        auto s = items.Stack(c.item, 1);
        s->SetStackSizeRaw(c.count);
        if (c.enchantment) {
            // SetEnchantments replaces the whole list, so a cell with an enchantment holds that
            // single one and none of the item's defaults.
            Kelvane::ArrayList<EnchantmentNS::Entity> list;
            list.Add({c.enchantment, 1});
            s->SetEnchantments(list);
        }
        return s;
    }
    std::shared_ptr<Inventory> Fill(const std::vector<Cell>& cells)
    {
        auto inv = Inventory::Create(static_cast<int>(cells.size()));
        // The inventory gets one slot per cell in the same order; an empty cell yields a null
        // stack, which leaves its slot empty.
        for (size_t i = 0; i < cells.size(); ++i) inv->GetSlot(static_cast<int>(i))->SetStackDirect(Make(cells[i]));
        return inv;
    }
    // Turns an inventory into item and count pairs that compare with ==. An empty slot gives {0,
    // 0}, which is what {} means in the expected lists. Enchantments don't appear: dirt 5 with and
    // without one look the same here, so rows that rely on them show it through stacks that stay
    // apart.
    static std::vector<std::pair<int, int>> Layout(const Inventory& inv)
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < inv.GetSlotCount(); ++i) {
            const ItemStack* s = inv.GetSlot(i)->GetStackRaw();
            out.emplace_back(s ? s->ItemId() : 0, s ? s->GetStackSize() : 0);
        }
        return out;
    }
    using L = std::vector<std::pair<int, int>>;
};

TEST_F(InventoryTest, SlotAccessIsRangeChecked)
{
    auto inv = Inventory::Create(3);
    EXPECT_EQ(inv->GetSlotCount(), 3);
    // With 3 slots the valid indexes are 0 to 2, so 3 is the first one past the end; -1 and the
    // largest int cover both far sides.
    for (int index : {-1, 3, 0x7FFFFFFF}) {
        try {
            // GetSlot must throw here, so the failure line after it is reached just when the range
            // check lets the index through.
            inv->GetSlot(index);
            ADD_FAILURE() << index;
        } catch (const Kelvane::Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Inventory cannot get slot from index " + std::to_string(index) + " because capacity is 3!");
        }
        // FindSlot applies the same range but answers null instead of throwing, for callers that
        // want to test an index.
        EXPECT_EQ(inv->FindSlot(index), nullptr);
    }
    // This is a copy of the shared pointer, so it still names the old slot object after the resize
    // and can show that growing keeps existing slots rather than making new ones.
    auto kept = inv->GetSlot(1);
    kept->SetStackDirect(items.Stack(D, 4));
    inv->SetSlotCount(5);
    EXPECT_EQ(inv->GetSlot(1), kept);
    // Growing from 3 to 5 must also create the added slots; index 4 is the last of them.
    EXPECT_NE(inv->GetSlot(4), nullptr);
    // A negative count is taken as 0 and gives an inventory without slots instead of an error.
    EXPECT_EQ(Inventory::Create(-4)->GetSlotCount(), 0);
}

// Each slot is owned on its own: one kept outlives its inventory while the others go with it, and
// every slot hands out shared pointers to itself (containers and script handles reach slots so).
TEST_F(InventoryTest, EachSlotIsOwnedOnItsOwnAndHandsOutItself)
{
    auto inv = Inventory::Create(4);
    for (int i = 0; i < 4; ++i) {
        const std::shared_ptr<Slot>& slot = inv->GetSlot(i);
        EXPECT_EQ(slot->shared_from_this(), slot) << i;
        // Comparing each slot with those before it covers all six pairs, so no two indexes may
        // share one slot object.
        for (int j = 0; j < i; ++j) EXPECT_NE(inv->GetSlot(j), slot) << j << " " << i;
    }
    std::shared_ptr<Slot> kept = inv->GetSlot(1);
    // A weak pointer watches slot 3 without owning it, which lets the test see the slot die with
    // the inventory.
    const std::weak_ptr<Slot> other = inv->GetSlot(3);
    // The count is measured instead of assumed, since the inventory holds the slot as well; the
    // checks below rely just on the difference.
    const long held = kept.use_count();
    {
        // A pointer from shared_from_this must join the existing ownership. If it had a control
        // block of its own, the count of kept would not rise by one and the slot would be deleted
        // twice.
        const std::shared_ptr<Slot> again = kept->shared_from_this();
        EXPECT_EQ(kept.use_count(), held + 1);
    }
    EXPECT_EQ(kept.use_count(), held);
    kept->SetStackDirect(items.Stack(D, 4));
    inv.reset();
    EXPECT_TRUE(other.expired()) << "a slot nobody holds goes with its inventory";
    // With the inventory gone, kept is the last owner, and its stack must have survived with it.
    EXPECT_EQ(kept.use_count(), 1);
    ASSERT_NE(kept->GetStackRaw(), nullptr);
    EXPECT_EQ(kept->GetStackRaw()->GetStackSize(), 4);
    EXPECT_EQ(kept->shared_from_this(), kept);
}

// Each row offers one stack to a filled inventory and checks three things: the slots afterwards,
// the size of what comes back, and that the offered stack itself is untouched.
TEST_F(InventoryTest, AddingMergesIntoEqualStacksThenTakesOneEmptySlot)
{
    struct Row {
        const char* what;
        std::vector<Cell> before;
        Cell offered;
        L after;
        int remainder;
    };
    // In the first row dirt 60 takes 4 of the 10 and reaches 64, and the other 6 go to slot 0. The
    // merge comes first although the empty slot has the lower index. In "partial room" the same 4
    // fit but no slot is empty, so 6 come back.
    const Row rows[] = {
        {"merge then empty", {{}, {S, 5}, {D, 60}}, {D, 10}, {{D, 6}, {S, 5}, {D, 64}}, 0},
        {"full, no room", {{D, 64}, {S, 64}}, {D, 10}, {{D, 64}, {S, 64}}, 10},
        {"partial room", {{D, 60}, {S, 64}}, {D, 10}, {{D, 64}, {S, 64}}, 6},
        {"other enchantments", {{D, 5, 1}, {}}, {D, 5}, {{D, 5}, {D, 5}}, 0},
        {"tools never merge", {{W, 1}, {}}, {W, 1}, {{W, 1}, {W, 1}}, 0},
        // An offered stack above one full stack: one stack is placed, the rest returned.
        {"oversized", {{}, {}}, {A, 25}, {{A, 10}, {}}, 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto inv = Fill(r.before);
        auto offered = Make(r.offered);
        auto remainder = inv->AddItemStack(offered);
        EXPECT_EQ(Layout(*inv), r.after);
        // A null remainder means that everything was placed, so it counts as 0.
        EXPECT_EQ(remainder ? remainder->GetStackSize() : 0, r.remainder);
        EXPECT_EQ(offered->GetStackSize(), r.offered.count); // never changed
        if (remainder) {
            // The remainder has to be a stack of its own: the offered one keeps its full count, so
            // handing it back would return items that were already placed.
            EXPECT_NE(remainder, offered);
        }
    }
}

TEST_F(InventoryTest, ARefusedPushReturnsTheRemainderInsteadOfDroppingIt)
{
    auto inv = Fill({{}, {}});
    // Slot 0 refuses every push, so the add has to go on to the next empty slot instead of
    // stopping or losing the stack.
    inv->GetSlot(0)->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>&) { return false; });
    auto remainder = inv->AddItemStack(items.Stack(D, 7));
    EXPECT_EQ(remainder, nullptr); // slot 1 took it
    EXPECT_EQ(Layout(*inv), (L{{0, 0}, {D, 7}}));
    inv->GetSlot(1)->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>&) { return false; });
    // Slot 1 is emptied so that the second offer finds two empty slots that both refuse. With the
    // 7 dirt left there, the offer would meet an equal stack with room instead.
    inv->GetSlot(1)->ClearStack();
    remainder = inv->AddItemStack(items.Stack(D, 7));
    // The assert stops the test before the remainder is dereferenced; all 7 must come back, as no
    // slot took a part.
    ASSERT_NE(remainder, nullptr);
    EXPECT_EQ(remainder->GetStackSize(), 7);
}

TEST_F(InventoryTest, CanAddWhenEmptyOrSomeStackHasRoom)
{
    // The empty slot alone is enough, although the dirt stack is full.
    EXPECT_TRUE(Fill({{D, 64}, {}})->CanAddItemStack(items.Stack(D, 1)));
    // No slot is empty here; the answer rests on the last slot, where 63 of 64 leaves room for
    // exactly one.
    EXPECT_TRUE(Fill({{D, 64}, {S, 64}, {S, 64}, {D, 63}})->CanAddItemStack(items.Stack(D, 1)));
    EXPECT_FALSE(Fill({{D, 64}, {S, 64}})->CanAddItemStack(items.Stack(D, 1)));
    // A sword has a maximum of 1, so an equal sword in the slot offers no room.
    EXPECT_FALSE(Fill({{W, 1}})->CanAddItemStack(items.Stack(W, 1)));
}

// Each row sorts a range given by start and count, then checks the layout and that the number of
// items is the same as before.
TEST_F(InventoryTest, SortingOrdersMergesEqualStacksAndPacks)
{
    struct Row {
        const char* what;
        std::vector<Cell> before;
        int start, count;
        L after;
    };
    // Merging joins neighbours: in "range" slots 1 and 2 become dirt 3, stone 2, and the dirt 4
    // further on stays apart because stone lies between. In "counts ascending" the 144 dirt end as
    // 64, 64 and 16. A start past the end or a count of 0 changes nothing, not even the gap at the
    // front.
    const Row rows[] = {
        {"whole", {{}, {D, 3}, {W, 1}, {D, 5}}, 0, 4, {{D, 8}, {W, 1}, {}, {}}},
        {"range past the end", {{}, {D, 3}, {W, 1}, {D, 5}}, 0, 100, {{D, 8}, {W, 1}, {}, {}}},
        {"start past the end", {{}, {D, 3}}, 2, 1, {{}, {D, 3}}},
        {"count 0", {{}, {D, 3}}, 0, 0, {{}, {D, 3}}},
        // Outside the range the order stays; merging and packing still cover everything.
        {"range", {{W, 1}, {S, 2}, {D, 3}, {}, {D, 4}}, 1, 2, {{W, 1}, {D, 3}, {S, 2}, {D, 4}, {}}},
        {"counts ascending", {{D, 64}, {D, 30}, {D, 50}}, 0, 3, {{D, 64}, {D, 64}, {D, 16}}},
        {"full heads", {{D, 64}, {D, 64}}, 0, 2, {{D, 64}, {D, 64}}},
        {"over max", {{D, 40}, {D, 40}}, 0, 2, {{D, 64}, {D, 16}}},
        // Different enchantments: unequal stacks never merge.
        {"unequal", {{D, 3, 1}, {D, 5}}, 0, 2, {{D, 3}, {D, 5}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto inv = Fill(r.before);
        // The three item kinds used by the rows are totalled before the sort, so that a lost or
        // doubled item shows even if an expected layout is mistaken.
        int64_t before = inv->CountItems(D) + inv->CountItems(S) + inv->CountItems(W);
        inv->Sort(r.start, r.count);
        L after = Layout(*inv);
        EXPECT_EQ(after, r.after);
        EXPECT_EQ(inv->CountItems(D) + inv->CountItems(S) + inv->CountItems(W), before);
    }
}

TEST_F(InventoryTest, SortingNeverDropsAStackARefusingSlotWouldNotTake)
{
    auto inv = Fill({{}, {D, 3}, {S, 5}});
    // The listener lets a null stack through, so slot 0 may be emptied but not filled. Sorting
    // would move the dirt there.
    inv->GetSlot(0)->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>& s) { return s == nullptr; });
    const std::string log = KvTest::Logged([&] { inv->SortAll(); });
    // The refusal leaves the layout as it was, gap included, and the log says why.
    EXPECT_EQ(Layout(*inv), (L{{}, {D, 3}, {S, 5}}));
    EXPECT_NE(log.find("refuses"), std::string::npos) << log;
}

TEST_F(InventoryTest, QuickPushAllMovesMergesAndKeepsWhatFindsNoPlace)
{
    struct Row {
        const char* what;
        std::vector<Cell> source, target;
        // When set, stacks may join equal ones in the target but not take its empty slots.
        bool mergeOnly;
        L sourceAfter, targetAfter;
    };
    // In "merge and place" dirt 60 takes 4 and the remaining 6 fill the empty slot, so stone finds
    // nothing left and stays in source slot 1. With merge only, those 6 stay in the source
    // instead. In "unequal" the enchanted dirt can't join the plain one and may not use the empty
    // slot.
    const Row rows[] = {
        {"merge and place", {{D, 10}, {S, 3}}, {{D, 60}, {}}, false, {{}, {S, 3}}, {{D, 64}, {D, 6}}},
        {"rest of a merge placed", {{D, 10}}, {{D, 60}, {}, {}}, false, {{}}, {{D, 64}, {D, 6}, {}}},
        {"merge only", {{D, 10}, {S, 3}}, {{D, 60}, {}}, true, {{D, 6}, {S, 3}}, {{D, 64}, {}}},
        {"unequal", {{D, 10, 1}}, {{D, 10}, {}}, true, {{D, 10}}, {{D, 10}, {}}},
        {"no room", {{D, 10}}, {{S, 1}}, false, {{D, 10}}, {{S, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto src = Fill(r.source), dst = Fill(r.target);
        // The arguments are start and count in the source, then the target with its own start and
        // count; here both ranges cover the whole inventories.
        src->QuickPushAllTo(0, src->GetSlotCount(), *dst, 0, dst->GetSlotCount(), r.mergeOnly);
        EXPECT_EQ(Layout(*src), r.sourceAfter);
        EXPECT_EQ(Layout(*dst), r.targetAfter);
    }
    // Bad and overlapping ranges do nothing.
    auto inv = Fill({{D, 5}, {}, {}, {}});
    // Source slots 0 and 1 and target slots 1 and 2 share slot 1, so the call must do nothing.
    inv->QuickPushAllTo(0, 2, *inv, 1, 2, false);
    inv->QuickPushAllTo(0, 5, *inv, 0, 1, false);
    inv->QuickPushAllTo(-1, 2, *inv, 2, 2, false);
    // Start 2 plus this count exceeds the int range, so a bounds check that adds them in int could
    // wrap to a negative number and pass.
    inv->QuickPushAllTo(0, 1, *inv, 2, 0x7FFFFFFF, false);
    EXPECT_EQ(Layout(*inv), (L{{D, 5}, {}, {}, {}}));
    // Source and target may be the same inventory as long as the ranges are apart: slot 0 moves to
    // slot 2.
    inv->QuickPushAllTo(0, 1, *inv, 2, 2, false);
    EXPECT_EQ(Layout(*inv), (L{{}, {}, {D, 5}, {}}));
    // A refusing target slot leaves the stack in its source slot.
    auto src = Fill({{D, 5}}), dst = Fill({{}});
    dst->GetSlot(0)->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>&) { return false; });
    src->QuickPushAllTo(0, 1, *dst, 0, 1, false);
    // The stack must not leave its source slot before the target has accepted it, otherwise the
    // refusal would lose the 5 dirt.
    EXPECT_EQ(Layout(*src), (L{{D, 5}}));
    EXPECT_EQ(Layout(*dst), (L{{}}));
}

TEST_F(InventoryTest, JsonWritesNonEmptySlotsAndReadsThemBack)
{
    auto inv = Fill({{}, {D, 7}, {}});
    // Empty slots get no entry; their number is known from slotCount, which is why index is
    // written with each stack.
    EXPECT_EQ(inv->ToJson(), Json::Load(R"({"slotCount":3,"stacks":[{"index":1,"stack":{"id":"dirt","stackSize":7}}]})"));
    auto back = Inventory::CreateFromJson(inv->ToJson());
    EXPECT_EQ(Layout(*back), Layout(*inv));
    // Without a slotCount the inventory gets one slot.
    EXPECT_EQ(Inventory::CreateFromJson(Json::Load(R"({"stacks":[]})"))->GetSlotCount(), 1);
    // A fractional count is cut, not rounded: 2.7 gives 2.
    EXPECT_EQ(Inventory::CreateFromJson(Json::Load(R"({"slotCount":2.7})"))->GetSlotCount(), 2);
    // A later entry of one index replaces the earlier one; an element that is not an object
    // reads as index 0 without a stack.
    auto twice = Inventory::CreateFromJson(
        Json::Load(R"({"slotCount":2,"stacks":[{"index":1,"stack":{"id":"dirt"}},{"index":1,"stack":{"id":"stone"}}]})"));
    // The stone entry names no stackSize, so its count is 1.
    EXPECT_EQ(Layout(*twice), (L{{}, {S, 1}}));
    for (const char* bad : {R"({"slotCount":-1})", R"({"slotCount":100000000})",
                            R"({"slotCount":2,"stacks":[{"index":2,"stack":null}]})",
                            R"({"slotCount":2,"stacks":[{"index":-1,"stack":null}]})"})
        EXPECT_ANY_THROW(Inventory::ReadJson(Json::Load(bad))) << bad;
    // A stack that fails to read leaves its slot empty and the others are read.
    std::shared_ptr<Inventory> partly;
    const std::string log = KvTest::Logged([&] {
        partly = Inventory::CreateFromJson(Json::Load(
            R"({"slotCount":3,"stacks":[{"index":0,"stack":{"id":"dirt"}},{"index":1,"stack":{"id":-4}},{"index":2,"stack":{"id":"stone"}}]})"));
    });
    // The middle stack has an id that names no item. Its slot stays empty, the stacks before and
    // after it are still read, and the log names the slot.
    EXPECT_EQ(Layout(*partly), (L{{D, 1}, {}, {S, 1}}));
    EXPECT_NE(log.find("Slot 1"), std::string::npos) << log;
}

TEST_F(InventoryTest, SavedInventoriesKeepTheirSizeAndSkipBadEntries)
{
    auto inv = Inventory::Create(4);
    inv->GetSlot(3)->SetStackDirect(items.Stack(W, 1)); // emptied by the read
    // The saved slotCount of 900 is ignored in favour of the 4 slots that exist, and the seven
    // entries mix two usable ones with five that must be skipped.
    const Json saved = Json::Load(R"({"slotCount": 900, "stacks": [
        {"index": 0, "stack": {"id": "dirt", "stackSize": 5}},
        {"index": 1, "stack": {"id": "removed_mod_item"}},
        {"index": 9, "stack": {"id": "stone"}},
        {"index": -1, "stack": {"id": "stone"}},
        {"index": "x", "stack": {"id": "stone"}},
        7,
        {"index": 2, "stack": {"id": "stone", "stackSize": 99999}}]})");
    int skipped = 0;
    const std::string log = KvTest::Logged([&] { skipped = inv->ReadSavedJson(saved, "backpack"); });
    EXPECT_EQ(inv->GetSlotCount(), 4);
    // Stone 99999 is clamped to 64 and kept, so it isn't among the skipped entries. The sword is
    // gone although no entry names slot 3.
    EXPECT_EQ(Layout(*inv), (L{{D, 5}, {}, {S, 64}, {}}));
    // Skipped are the unknown item, the indexes 9, -1 and "x", and the bare 7.
    EXPECT_EQ(skipped, 5);
    EXPECT_NE(log.find("Slot 9 of the saved backpack lies outside its 4 slots"), std::string::npos) << log;
    EXPECT_NE(log.find("removed_mod_item"), std::string::npos) << log;
    // A value that is no object counts as one skipped entry, and the slots are emptied all the
    // same.
    EXPECT_EQ(inv->ReadSavedJson(Json::Load("[1,2]"), "backpack"), 1);
    EXPECT_EQ(Layout(*inv), (L{{}, {}, {}, {}}));
}

TEST_F(InventoryTest, TheFlatFormIsTheJsonFormWithoutTheTree)
{
    // Written: the records of the tree, empty and full slots alike.
    for (const std::vector<Cell>& cells : std::vector<std::vector<Cell>>{
             {}, {{}, {}}, {{D, 7}, {}, {W, 1, TestItems::SHARP}, {S, 64}}}) {
        auto inv = Fill(cells);
        Kelvane::FlatJson flat, tree;
        inv->EncodeFlat(flat);
        tree.Encode(inv->ToJson());
        // Both parts of the encoding are compared byte for byte, so the direct writer must give
        // the same members in the same order as the tree.
        EXPECT_EQ(flat.Structure().Buffer(), tree.Structure().Buffer()) << inv->ToJson().Dump();
        EXPECT_EQ(flat.Data().Buffer(), tree.Data().Buffer()) << inv->ToJson().Dump();
    }

    // Read: the cells, the count of skipped entries and the log lines of the tree reader.
    const char* saved[] = {
        R"({"slotCount": 900, "stacks": [
            {"index": 0, "stack": {"id": "dirt", "stackSize": 5}},
            {"index": 1, "stack": {"id": "removed_mod_item"}},
            {"index": 9, "stack": {"id": "stone"}},
            {"index": -1, "stack": {"id": "stone"}},
            {"index": "x", "stack": {"id": "stone"}},
            7,
            {"stack": {"id": "stone"}},
            {"index": 3},
            {"index": 3, "stack": null},
            {"stack": {"id": "sword"}, "index": 1.5},
            {"index": 2, "stack": {"id": "stone", "stackSize": 99999}},
            {"index": 0, "stack": {"id": "pick", "enchantments": [{"id": "sharp"}]}}]})",
        R"({"stacks": {"index": 0}})",
        R"({"stacks": []})",
        R"({})",
        R"([1, 2])",
        R"(null)",
        R"("backpack")",
    };
    for (const char* text : saved) {
        const Json json = Json::Load(text);
        // Both inventories start with the same stacks in slots 0 and 3, so a reader that forgot to
        // empty the slots would differ from the other.
        auto byTree = Fill({{W, 1}, {}, {}, {A, 2}});
        auto byFlat = Fill({{W, 1}, {}, {}, {A, 2}});
        int treeSkipped = 0, flatSkipped = 0;
        const std::string treeLog = KvTest::Logged([&] { treeSkipped = byTree->ReadSavedJson(json, "backpack"); });
        Kelvane::FlatJson doc;
        // The saved value is the first of two array elements, and the string after it serves as a
        // marker: it can be read correctly just when the reader consumed exactly the value.
        doc.EncodeArrayHead(2);
        doc.Encode(json);
        doc.EncodeString("after");
        doc.BeginReading();
        doc.ReadArrayHead(0);
        const std::string flatLog = KvTest::Logged([&] { flatSkipped = byFlat->ReadSavedFlat(doc, 1, "backpack"); });
        EXPECT_EQ(Layout(*byFlat), Layout(*byTree)) << text;
        EXPECT_EQ(flatSkipped, treeSkipped) << text;
        // A name no mod defines is reported once per process, by whichever reader meets it first.
        const auto withoutOnce = [](const std::string& log) {
            // The tree reader runs first and may use up the once-per-process line, so that line is
            // removed from both logs before they are compared.
            std::string kept, line;
            std::istringstream lines(log);
            while (std::getline(lines, line))
                if (line.find("is not defined by any loaded mod") == std::string::npos) kept += line + "\n";
            return kept;
        };
        EXPECT_EQ(withoutOnce(flatLog), withoutOnce(treeLog)) << text;
        EXPECT_EQ(doc.ReadValue(1), Json("after")) << "read past the value: " << text;
    }

    // Repeated members count as their last values, as decoding into a tree keeps them.
    Kelvane::FlatJson repeated;
    // The object head counts repeated keys too, so two "stacks" members need a head of 2. The
    // first list would put dirt in slot 0 and stone in slot 1, and nothing of it may remain.
    repeated.EncodeObjectHead(2);
    repeated.EncodeKey("stacks");
    repeated.Encode(Json::Load(R"([{"index": 0, "stack": {"id": "dirt"}}, {"index": 1, "stack": {"id": "stone"}}])"));
    repeated.EncodeKey("stacks");
    repeated.EncodeArrayHead(2);
    // {"index": 0, "stack": {"id": "apple"}, "index": 3}: the apple goes to slot 3.
    repeated.EncodeObjectHead(3);
    repeated.EncodeKey("index");
    repeated.EncodeInt(0);
    repeated.EncodeKey("stack");
    repeated.Encode(Json::Load(R"({"id": "apple", "stackSize": 4})"));
    repeated.EncodeKey("index");
    repeated.EncodeInt(3);
    // {"index": 2, "stack": {"id": "dirt"}, "stack": {"id": "stone"}}: stone in slot 2.
    repeated.EncodeObjectHead(3);
    repeated.EncodeKey("index");
    repeated.EncodeInt(2);
    repeated.EncodeKey("stack");
    repeated.Encode(Json::Load(R"({"id": "dirt"})"));
    repeated.EncodeKey("stack");
    repeated.Encode(Json::Load(R"({"id": "stone", "stackSize": 6})"));
    auto inv = Inventory::Create(4);
    Kelvane::FlatJson reader;
    reader.Borrow(repeated);
    // Values that a later member replaced are not skipped entries, so the count is 0.
    EXPECT_EQ(inv->ReadSavedFlat(reader, 0, "backpack"), 0);
    EXPECT_EQ(Layout(*inv), (L{{}, {}, {S, 6}, {A, 4}}));
    auto byTree = Inventory::Create(4);
    // Decoding the same records into a tree gives a second, independent answer to compare with.
    byTree->ReadSavedJson(repeated.Value(), "backpack");
    EXPECT_EQ(Layout(*inv), Layout(*byTree));
}

TEST_F(InventoryTest, AFixedSizeRefusesAnotherSizeAndKeepsItsSlots)
{
    auto inv = Inventory::CreateFixed(3);
    inv->GetSlot(2)->SetStackDirect(items.Stack(D, 4));
    // The address is kept to show later that a refused resize leaves the slot object itself in
    // place, not just an equal stack.
    const Slot* kept = inv->GetSlotRaw(2);
    KvTest::Logged([&] {
        EXPECT_THROW(inv->SetSlotCount(1), Kelvane::Exception);
        // Reading JSON with another slotCount is a resize as well and is refused in the same way.
        EXPECT_THROW(inv->ReadFromJson(Json::Load(R"({"slotCount": 5})")), Kelvane::Exception);
    });
    inv->SetSlotCount(3); // its own size is no change
    EXPECT_EQ(inv->GetSlotCount(), 3);
    EXPECT_EQ(inv->GetSlotRaw(2), kept);
    EXPECT_EQ(Layout(*inv), (L{{}, {}, {D, 4}}));
    EXPECT_FALSE(Inventory::Create(3)->IsFixedSize());
}

// A default-made handle holds no inventory, and Get reports that by throwing instead of returning
// null.
TEST_F(InventoryTest, EmptyHandleThrows) { EXPECT_THROW(InventoryPtr().Get(), Kelvane::Exception); }

} // namespace
