// The player's items as whole sets: the starter kit, the legacy slot-array form over stacks and
// client-bound 14's single cell, with their bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "items/legacyslot.h"
#include "players/playerentity.h"
#include "players/playeritems.h"
#include "players/playerscripts.h"
#include "support/kvtestutil.h"
#include "utils/kvbytestream.h"

using namespace PlayerNS;
using Kelvane::ByteStream;
using KvTest::Logged;
using PlayerItemsTest::TestItems;

TEST(PlayerItemsTest, ANewPlayerGetsTheStarterKitInItsFirstThreeCells)
{
    TestItems items;
    Entity p;
    // One stack goes into each of the four inventories, so the checks after the call can tell
    // which ones were emptied and that the trash was spared.
    p.backpackInventory->GetSlot(40)->SetStackDirect(items.Stack(items.stone, 5));
    p.equipmentInventory->GetSlot(0)->SetStackDirect(items.Stack(items.helmet));
    p.enderInventory->GetSlot(3)->SetStackDirect(items.Stack(items.ruby, 9));
    p.trashInventory->GetSlot(0)->SetStackDirect(items.Stack(items.ruby, 1));
    // Resets the slots' change marks, so that the HasChanges check below speaks for the kit being
    // placed and not for an earlier state.
    for (int i = 0; i < 3; ++i) p.backpackInventory->GetSlot(i)->SetReplaced(false);
    ClearItemSlots(p, true, true);
    const int kit[] = {items.sword, items.axe, items.pickaxe};
    for (int i = 0; i < 3; ++i) {
        const ItemStack* s = p.backpackInventory->GetSlot(i)->GetStackRaw();
        // Asserts because the next lines dereference the stack, which is null for an empty cell.
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->ItemId(), kit[i]);
        EXPECT_EQ(s->GetStackSize(), 1);
        EXPECT_EQ(s->GetDurable(), 40.0) << "a fresh tool";
        EXPECT_TRUE(p.backpackInventory->GetSlot(i)->HasChanges());
    }
    EXPECT_TRUE(p.backpackInventory->GetSlot(40)->IsEmpty());
    EXPECT_TRUE(p.equipmentInventory->GetSlot(0)->IsEmpty());
    EXPECT_TRUE(p.enderInventory->GetSlot(3)->IsEmpty());
    EXPECT_FALSE(p.trashInventory->GetSlot(0)->IsEmpty()) << "the trash is not the kit's business";

    // Without clearEnder the personal storage stays; without the kit the cells stay empty.
    p.enderInventory->GetSlot(3)->SetStackDirect(items.Stack(items.ruby, 9));
    // The rubies were put back just above, as the first call had emptied that inventory. The
    // swords, axes and pickaxes from the first call must now be gone as well.
    ClearItemSlots(p, false, false);
    EXPECT_EQ(p.enderInventory->CountItems(items.ruby), 9);
    EXPECT_EQ(p.backpackInventory->CountItems(items.sword), 0);
}

TEST(PlayerItemsTest, AKitItemNoModDefinesIsLeftOutAndLogged)
{
    TestItems items(false);
    Entity p;
    // Gathers what is logged during the call. A missing kit item must not throw or stop the call,
    // but leave a message with its name so that the gap can be found.
    const std::string log = Logged([&] { ClearItemSlots(p, true, true); });
    EXPECT_EQ(p.backpackInventory->CountItems(items.sword), 0);
    EXPECT_NE(log.find("grass_sword"), std::string::npos) << log;
}

TEST(PlayerItemsTest, TheLegacySlotArrayFormCarriesStacksBothWays)
{
    TestItems items;
    // The filled cells are the first, one in between and the last, so an index that is off by one
    // at either end shows up. The middle one carries wear and two enchantments to exercise the
    // fuller form.
    std::shared_ptr<ItemStack> cells[50];
    cells[0] = items.Stack(items.stone, 12);
    cells[7] = items.Tool(items.sword, 12.5, {{items.sharpness, 2}, {items.unbreaking, 1}});
    cells[49] = items.Stack(items.ruby, 999);
    ByteStream s;
    WriteStacksAsLegacySlots(s, cells, 50);

    // int32 3, then each filled cell: int32 index, then the single-slot form.
    ByteStream expected;
    // The count is that of the filled cells, 3, not the array length of 50. Empty cells leave no
    // trace in the stream, which is why each entry has to carry its index.
    expected.WriteInt32(3);
    for (int i : {0, 7, 49}) {
        expected.WriteInt32(i);
        WriteStackAsLegacySlot(expected, cells[i].get());
    }
    // The sizes are compared first, so the byte comparison below never runs on forms of different
    // length.
    ASSERT_EQ(s.Count(), expected.Count());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), s.Count()),
              std::string(reinterpret_cast<const char*>(expected.Data()), expected.Count()));

    std::shared_ptr<ItemStack> back[50];
    // Index 3 is not in the stream, so nothing overwrites this stone. It disappears just because
    // reading clears the target array before filling it.
    back[3] = items.Stack(items.stone); // emptied first
    ReadLegacySlotsAsStacks(s, back, 50);
    EXPECT_EQ(s.ReadableCount(), 0u);
    for (int i = 0; i < 50; ++i) {
        // Both arrays must be empty in the same places. The contents are then compared as JSON,
        // since reading builds new stacks and the pointers differ.
        ASSERT_EQ(back[i] == nullptr, cells[i] == nullptr) << i;
        if (cells[i]) {
            EXPECT_EQ(back[i]->ToJson(), cells[i]->ToJson()) << i;
        }
    }
}

TEST(PlayerItemsTest, ASlotArrayIsBoundedByItsLengthAndItsBytes)
{
    TestItems items;
    struct Row {
        const char* what;
        int32_t count;
        bool throws;
    } rows[] = {
        {"negative", -1, true},
        {"beyond the array", 25, true},
        {"beyond the bytes", 20, true},
        {"huge", std::numeric_limits<int32_t>::max(), true},
    };
    // Each stream has a count followed by a single valid entry, so the count is what must be
    // refused. 25 is one more than the 24 cells, while 20 fits the array but promises more entries
    // than there are bytes.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ByteStream s;
        s.WriteInt32(r.count);
        s.WriteInt32(0);
        WriteStackAsLegacySlot(s, items.Stack(items.stone, 2).get());
        std::shared_ptr<ItemStack> cells[24];
        EXPECT_THROW(ReadLegacySlotsAsStacks(s, cells, 24), std::runtime_error);
    }

    // An entry whose index lies outside the array is read past and dropped; the rest stays aligned.
    ByteStream s;
    s.WriteInt32(3);
    // -1 and 24 lie just outside the two ends of a 24-cell array, and 5 is inside. The good entry
    // comes last, so it is read correctly only if both bad ones were consumed in full.
    for (int index : {-1, 24, 5}) {
        s.WriteInt32(index);
        WriteStackAsLegacySlot(s, items.Tool(items.sword, 7, {{items.sharpness, 1}}).get());
    }
    // A marker behind the last entry. Reading it back intact shows that the reader took neither
    // too few nor too many bytes.
    s.WriteInt32(0x12345678);
    std::shared_ptr<ItemStack> cells[24];
    const std::string log = Logged([&] { ReadLegacySlotsAsStacks(s, cells, 24); });
    ASSERT_NE(cells[5], nullptr);
    EXPECT_EQ(cells[5]->GetDurable(), 7.0);
    int filled = 0;
    // The comparison counts as 1 or 0, so this sums the cells in use. Exactly one means the
    // dropped entries did not land in some other cell.
    for (const auto& c : cells) filled += c != nullptr;
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(s.ReadInt32(), 0x12345678) << "aligned after the dropped entries";
    EXPECT_NE(log.find("dropped"), std::string::npos) << log;
}

TEST(PlayerItemsTest, ClientBound14CarriesOneCellIntoTheNamedInventory)
{
    TestItems items;
    Entity p;
    struct Row {
        int32_t kind, slot;
        bool applies;
        Inventory* target;
        int32_t cell;
    } rows[] = {
        {0, 0, true, p.backpackInventory.get(), 0},     {0, 49, true, p.backpackInventory.get(), 49},
        {0, 50, false, nullptr, 0},                      {1, 23, true, p.equipmentInventory.get(), 23},
        {1, 24, false, nullptr, 0},                      {2, 29, true, p.enderInventory.get(), 29},
        {2, -1, false, nullptr, 0},                      {3, 77, true, p.trashInventory.get(), 0},
        {0, std::numeric_limits<int32_t>::max(), false, nullptr, 0},
    };
    // The rows pair the last valid cell with the first invalid one: 49 and 50 for the backpack, 23
    // and 24 for the equipment. Kind 3 ignores the slot number, so 77 still lands in the trash's
    // cell 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + "/" + std::to_string(r.slot));
        ByteStream s;
        const auto stack = items.Tool(items.sword, 9, {{items.sharpness, 3}});
        WritePlayerItemSlot(s, 4, r.kind, r.slot, stack.get());
        const PlayerItemSlot read = ReadPlayerItemSlot(s);
        // Out-of-range slots are also read to the end. Reading keeps the stream aligned, and it is
        // ApplyPlayerItemSlot that refuses the cell.
        EXPECT_EQ(s.ReadableCount(), 0u);
        EXPECT_EQ(read.entityID, 4);
        EXPECT_EQ(read.slot, r.slot);
        ASSERT_NE(read.stack, nullptr);
        EXPECT_EQ(read.stack->ToJson(), stack->ToJson());
        // Earlier rows leave their swords in the same player, so a refused row is checked against
        // the count just before it and not against zero.
        const int64_t before = p.CountItems(items.sword);
        EXPECT_EQ(ApplyPlayerItemSlot(p, read), r.applies);
        if (r.applies) {
            // Compares pointers: the cell takes over the very stack that was read, not a copy of
            // it.
            EXPECT_EQ(r.target->GetSlot(r.cell)->GetStackRaw(), read.stack.get());
        } else {
            EXPECT_EQ(p.CountItems(items.sword), before);
        }
    }

    // An empty cell is the single byte 0 and clears the cell.
    ByteStream s;
    WritePlayerItemSlot(s, 4, 0, 0, nullptr);
    // Entity 4, kind 0 and slot 0 take one byte each as variable-length integers, and the empty
    // stack adds the fourth.
    EXPECT_EQ(s.Count(), 4u);
    const PlayerItemSlot empty = ReadPlayerItemSlot(s);
    EXPECT_EQ(empty.stack, nullptr);
    EXPECT_TRUE(ApplyPlayerItemSlot(p, empty));
    // The first row of the table put a sword into this cell, so finding it empty proves that the
    // null stack cleared it.
    EXPECT_TRUE(p.backpackInventory->GetSlot(0)->IsEmpty());

    // A kind beyond the four reads nothing more and changes nothing.
    for (int32_t kind : {4, 1000, -1}) {
        ByteStream k;
        k.WriteVarInt(4);
        k.WriteVarInt(kind);
        k.WriteVarInt(0);
        const PlayerItemSlot read = ReadPlayerItemSlot(k);
        // The one byte left is the slot number. Reading stops after an unknown kind, whose own
        // length does not matter here, so a caller must not expect the stream to be at its end.
        EXPECT_EQ(k.ReadableCount(), 1u) << kind;
        EXPECT_FALSE(ApplyPlayerItemSlot(p, read)) << kind;
    }
}

namespace {

// Hook runners that record the inventory notifications they are asked to run.
class RecordingHooks : public ScriptHooks {
public:
    void AttachScripts(Entity&) override {}
    // Records the inventory change alone and ignores the other hooks in the list, so unrelated
    // calls do not disturb the expected text.
    void RunHooks(Entity&, std::initializer_list<Hook> hooks) override
    {
        for (Hook h : hooks)
            if (h == Hook::OnInventoryChanged) calls.push_back("Changed");
    }
    void RunHook(Entity&, Hook hook, int32_t a, int32_t b) override
    {
        // Writes the hook, item id and amount as one word, for example Added7x5 for five of item
        // 7. Any hook other than OnInventoryItemAdded is written as Removed.
        calls.push_back(std::string(hook == Hook::OnInventoryItemAdded ? "Added" : "Removed") + std::to_string(a) + "x" +
                        std::to_string(b));
    }
    void RunHooksWithNpc(Entity&, std::initializer_list<Hook>, Hook, NpcNS::Entity&) override { calls.push_back("WithNpc"); }
    bool CanRender(Entity&) override { return true; }
    Kelvane::Json RunSave(Entity&) override { return Kelvane::Json(); }
    void RunLoad(Entity&, const Kelvane::Json&) override {}
    Kelvane::Json RunSaveCSC(Entity&) override { return Kelvane::Json(); }
    void RunLoadCSC(Entity&, const Kelvane::Json&) override {}
    // Answers for the three inventory hooks and only while listens is true. Turning that off lets
    // a test play a script set that has no interest in items.
    bool Defines(Hook hook) const override { return listens && (hook == Hook::OnInventoryItemAdded || hook == Hook::OnInventoryItemRemoved || hook == Hook::OnInventoryChanged); }
    void ForgetReferences(const Entity&) override {}

    // Joins the calls with single spaces and forgets them, so each check sees just what happened
    // since the one before.
    std::string Take()
    {
        std::string out;
        for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
        calls.clear();
        return out;
    }
    std::vector<std::string> calls;
    bool listens = true;
};

} // namespace

TEST(PlayerItemsTest, TheInventoryNotificationsReportWhatEachTickAddedAndRemoved)
{
    TestItems items;
    RecordingHooks hooks;
    // The runner is shared state outside this test. The old one is kept and set again at the end,
    // because hooks is a local object and must not be used after the test returns.
    ScriptHooks* before = SideScripts(true);
    SetSideScripts(true, &hooks);
    Entity p;
    // Marks the player as server side, to match the side whose runner was replaced above.
    p.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
    const std::string stone = std::to_string(items.stone), ruby = std::to_string(items.ruby);

    p.backpackInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 5));
    p.trashInventory->GetSlot(0)->SetStackDirect(items.Stack(items.ruby, 2));
    NotifyItemCounts(p);
    // Items are reported by ascending id, and which of the two ids is lower depends on
    // registration. The expected text is therefore built for either order, with a single Changed
    // after both items.
    const std::string first = "Added" + (items.stone < items.ruby ? stone + "x5 Added" + ruby + "x2" : ruby + "x2 Added" + stone + "x5") + " Changed";
    EXPECT_EQ(hooks.Take(), first);
    // The call before stored the totals it saw, and this one compares against them, so equal
    // totals give no report.
    NotifyItemCounts(p);
    EXPECT_EQ(hooks.Take(), "") << "nothing changed, nothing reported";

    // 5 stones into the personal storage: removed; onto the cursor: nothing.
    p.enderInventory->GetSlot(0)->SetStackDirect(p.backpackInventory->GetSlot(0)->GetStack());
    // The stack now sits in the personal storage, which is not part of the totals. Emptying the
    // backpack cell completes the move, and the count of stones falls from 5 to 0.
    p.backpackInventory->GetSlot(0)->SetStackDirect(nullptr);
    NotifyItemCounts(p);
    EXPECT_EQ(hooks.Take(), "Removed" + stone + "x5 Changed");
    p.mouseInventory->GetSlot(0)->SetStackDirect(p.trashInventory->GetSlot(0)->GetStack());
    // The trash and the cursor are both part of the totals. Moving the 2 rubies between them
    // leaves the sum at 2, so there is nothing to report.
    p.trashInventory->GetSlot(0)->SetStackDirect(nullptr);
    NotifyItemCounts(p);
    EXPECT_EQ(hooks.Take(), "");
    // The equipment counts too.
    p.equipmentInventory->GetSlot(9)->SetStackDirect(items.Stack(items.ruby, 3));
    NotifyItemCounts(p);
    EXPECT_EQ(hooks.Take(), "Added" + ruby + "x3 Changed");

    // Without listeners nothing is counted (and nothing reported).
    hooks.listens = false;
    // Three rubies really do vanish here. With listeners this would give a Removed entry and a
    // Changed, so the empty result comes from listens being false.
    p.equipmentInventory->GetSlot(9)->SetStackDirect(nullptr);
    NotifyItemCounts(p);
    EXPECT_EQ(hooks.Take(), "");
    SetSideScripts(true, before);
}
