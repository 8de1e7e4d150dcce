// The player's scripted containers: opening and closing on both sides, the per-tick checks, the
// container slots and the slot commands the server carries out for a client. Every command case
// counts the items before and after: nothing is made or lost.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>

#include "containers/syncableslot.h"
#include "game/containers/containerfixture.h"
#include "players/playerentity.h"
#include "utils/kvexception.h"

using KvTest::ContainerItems;
using KvTest::StandInScripts;
using PlayerNS::Entity;
using Command = SlotCommandQueue::SlotCommandElement;

namespace {

// A server-side player in a world of scripted containers. The members are public because the
// lambdas in SlotCommands reach them through a PlayerContainers reference, which protected access
// would not allow from a derived test class.
class PlayerContainers : public ::testing::Test {
public:
    KvTest::ContainerWorld world;
    Entity player;

    void SetUp() override { player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true); }

    // Opens container key on the server and lets the client's answer arrive (state 2).
    BaseContainer& OpenServer(int32_t key)
    {
        // OpenGui only queues the request and UpdateContainers carries it out, so the container
        // can be looked up only after both.
        EXPECT_TRUE(player.OpenGui(world.mod, key, 0, 0, false));
        player.UpdateContainers();
        const int i = player.FindOpenGui(world.mod, key);
        // EXPECT_TRUE does not stop the test, and an index of -1 cast to size_t would read far
        // outside the vector. Throwing ends the test here instead.
        if (i < 0) throw std::runtime_error("the container did not open");
        player.containerElements[static_cast<size_t>(i)].state = 2;
        return *player.containerElements[static_cast<size_t>(i)].container;
    }
    // The total has to include the cursor as well: the case that swaps with it moves 3 dirt there
    // and still expects an unchanged sum.
    int64_t Items() const { return player.CountItems(ContainerItems::DIRT) + player.CountItems(ContainerItems::STONE); }
    // Takes a backpack index, not a container slot. The container's slots 0 to 2 are backpack
    // cells 10 to 12, so a command on slot 1 is checked with Cell(11).
    Slot& Cell(int i) { return *player.backpackInventory->GetSlot(i); }
};

// Builds a command whose two ends lie in the same container of the mod at index 0. Type 0 demands
// an empty slot, 1 a given item and size, 2 swaps and 3 moves count items from slotA to slotB.
// Slot -1 is the cursor. Type 1 also needs itemId, which the caller sets afterwards.
Command Make(int32_t type, int32_t slotA, int32_t slotB = 0, int32_t count = 0, int32_t key = 1)
{
    Command c;
    c.type = type;
    c.modA = 0;
    c.containerA = key;
    c.slotA = slotA;
    c.modB = 0;
    c.containerB = key;
    c.slotB = slotB;
    c.count = count;
    return c;
}

} // namespace

TEST_F(PlayerContainers, WatcherHoldsTheFourInventoriesInOrder)
{
    // Backpack 50, equipment 24, ender 30 and trash 1 make 105 entries. The backpack comes first,
    // so an entry's index below 50 is also its backpack cell.
    EXPECT_EQ(player.dataWatcher.Count(), 50 + 24 + 30 + 1);
    EXPECT_EQ(player.remoteDataWatcher.Count(), 0);
    // The copy is made before the push, so a change that shows up in its watcher could only come
    // from reading the original's slots.
    Entity copy(player);
    EXPECT_EQ(copy.dataWatcher.Count(), 105);
    Cell(3).PushStack(world.items.Stack(ContainerItems::DIRT, 2));
    // The copy's watcher reads the copy's own slots.
    for (const auto& o : copy.dataWatcher.Objects()) o->ClearChanged();
    EXPECT_FALSE(copy.dataWatcher.Objects()[3]->IsChanged());
    EXPECT_TRUE(player.dataWatcher.Objects()[3]->IsChanged());
}

TEST_F(PlayerContainers, ResetWatchesTheSameSlotsWithAFreshWatcher)
{
    Cell(3).PushStack(world.items.Stack(ContainerItems::DIRT, 2));
    // This shared pointer is a second owner of entry 7. Entry 8 is remembered by its raw address
    // only, which does not count as an owner, so Reset can see the difference between the two.
    const DataWatcher::Object held = player.dataWatcher.Objects()[7];
    const Kelvane::SyncableObject* unheld = player.dataWatcher.Objects()[8].get();
    // Gives the watcher a collected state and a tick count, so the zeros after Reset mean
    // something.
    player.dataWatcher.Collect(true);
    player.Reset();
    ASSERT_EQ(player.dataWatcher.Count(), 105);
    EXPECT_EQ(player.dataWatcher.TickCount(), 0);
    EXPECT_TRUE(player.dataWatcher.Collected().empty());
    // Every entry reads the slot it stands for, in the inventories' order.
    int n = 0;
    // The index n runs on across the four inventories in the same order the watcher was filled, so
    // each entry is compared with exactly one slot.
    for (const Inventory* inventory : {player.backpackInventory.get(), player.equipmentInventory.get(),
                                       player.enderInventory.get(), player.trashInventory.get()})
        for (int i = 0; i < inventory->GetSlotCount(); ++i, ++n) {
            const auto* wrapper = dynamic_cast<const SyncableSlot*>(player.dataWatcher.Objects()[static_cast<size_t>(n)].get());
            ASSERT_NE(wrapper, nullptr);
            EXPECT_EQ(wrapper->GetSlot(), inventory->GetSlot(i)) << n;
            // Entries taken over from the old watcher must come back with default settings, just
            // like newly made ones.
            EXPECT_EQ(wrapper->syncMode, 0);
            EXPECT_EQ(wrapper->keepFlag, 0);
        }
    // An entry someone still holds is not handed back to the new watcher.
    EXPECT_NE(player.dataWatcher.Objects()[7], held);
    // A count of one means the new watcher is the sole owner: the old one has let go of the entry.
    EXPECT_EQ(player.dataWatcher.Objects()[8].use_count(), 1);
    // One nobody held wraps the same slot and is taken over rather than made anew.
    EXPECT_EQ(player.dataWatcher.Objects()[8].get(), unheld);
}

TEST_F(PlayerContainers, OpenCheckUpdateAndClose)
{
    // The 5 and 6 are passed through the queue and arrive in the container as argB and argC.
    EXPECT_TRUE(player.OpenGui(world.mod, 1, 5, 6, false));
    EXPECT_FALSE(player.IsGuiOpened(world.mod, 1)) << "openings wait for the pre-update";
    player.UpdateContainers();
    ASSERT_TRUE(player.IsGuiOpened(world.mod, 1));
    const PlayerNS::ContainerElement& e = player.containerElements[0];
    // A single UpdateContainers does it all: it opens the container, visits it and runs OnUpdate
    // and OnDetectChange once each.
    EXPECT_EQ(e.visited, 1);
    EXPECT_EQ(e.opened, 1);
    EXPECT_EQ(e.container->argB, 5);
    EXPECT_EQ(e.container->argC, 6);
    EXPECT_EQ(e.container->GetSlotCount(), 4);
    EXPECT_EQ(world.scripts->Count("OnUpdate"), 1);
    EXPECT_EQ(world.scripts->Count("OnDetectChange"), 1);

    // The repeated request is accepted into the queue and only dropped by the update, so the size
    // is checked after that.
    player.OpenGui(world.mod, 1, 0, 0, false);
    player.UpdateContainers();
    EXPECT_EQ(player.containerElements.size(), 1u) << "an open container is not opened again";

    // Closing works in two steps. CloseGui marks the element and records the closing for the
    // client, so IsGuiOpened turns false at once; the element itself stays in the list until the
    // next UpdateContainers.
    player.CloseGui(world.mod, 1, false);
    EXPECT_FALSE(player.IsGuiOpened(world.mod, 1));
    EXPECT_EQ(player.FindOpenGui(world.mod, 1), 0) << "found until the per-tick check drops it";
    ASSERT_EQ(player.containerCloseElements.size(), 1u);
    player.CloseGui(world.mod, 1, false);
    EXPECT_EQ(player.containerCloseElements.size(), 1u) << "each closing is told once";
    // Reopened in the same tick: the closing record goes, the new one stays.
    player.OpenGui(world.mod, 1, 0, 0, false);
    player.UpdateContainers();
    EXPECT_EQ(player.containerElements.size(), 1u);
    EXPECT_TRUE(player.IsGuiOpened(world.mod, 1));
    EXPECT_EQ(world.scripts->Count("OnClose"), 1);

    player.OpenGui(world.mod, 0, 0, 0, false); // the hooks answer nothing for key 0
    player.UpdateContainers();
    EXPECT_EQ(player.FindOpenGui(world.mod, 0), -1);
    EXPECT_FALSE(player.OpenGui(nullptr, 1, 0, 0, false));
}

TEST_F(PlayerContainers, RefusedOnTheFirstVisitClosesAtOnce)
{
    // With this off the scripts refuse the player. The container is made, refused and dropped
    // within one UpdateContainers, but the closing is still recorded and OnClose still runs.
    world.scripts->canInteract = false;
    player.OpenGui(world.mod, 2, 0, 0, false);
    player.UpdateContainers();
    EXPECT_TRUE(player.containerElements.empty());
    ASSERT_EQ(player.containerCloseElements.size(), 1u);
    EXPECT_EQ(player.containerCloseElements[0].key, 2);
    EXPECT_EQ(world.scripts->Count("OnClose"), 1);
    EXPECT_EQ(world.scripts->Count("OnUpdate"), 0) << "never updated";
    EXPECT_EQ(world.scripts->released.size(), 1u) << "its Lua object is freed";

    world.scripts->canInteract = true;
    // Opened while interaction is allowed, so the refusal below meets a container that has already
    // been visited.
    BaseContainer& c = OpenServer(3);
    (void)c;
    world.scripts->canInteract = false;
    player.UpdateContainers();
    EXPECT_TRUE(player.containerElements.empty()) << "a later refusal closes too";

    world.scripts->canInteract = true;
    OpenServer(4);
    // The state holds the client's answer: 0 for none yet, 1 for refused and 2 for opened. Index 0
    // is the container with key 4, since the earlier ones are gone.
    player.containerElements[0].state = 1; // the client refused
    player.UpdateContainers();
    EXPECT_TRUE(player.containerElements.empty());
}

TEST_F(PlayerContainers, BoundedOpenings)
{
    for (size_t i = 0; i < PlayerNS::ContainerFields::MAX_PENDING_OPENS; ++i)
        EXPECT_TRUE(player.OpenGui(world.mod, static_cast<int32_t>(i + 1), 0, 0, false));
    // The key is new, so the refusal can only come from the full queue of pending openings.
    EXPECT_FALSE(player.OpenGui(world.mod, 9999, 0, 0, false));
    player.UpdateContainers();
    // Updating after each request keeps the pending queue short, so only the limit on open
    // containers can stop these. The comma makes the update part of the loop body.
    for (int32_t k = 1000; k < 1100; ++k) player.OpenGui(world.mod, k, 0, 0, false), player.UpdateContainers();
    EXPECT_EQ(player.containerElements.size(), PlayerNS::ContainerFields::MAX_OPEN_CONTAINERS);
}

TEST_F(PlayerContainers, ClientRecordsConfirmsAndDropsItsWindowOnClose)
{
    // SetControl is not called, which leaves this entity on the client side.
    Entity client; // client side
    client.OpenGui(world.mod, 7, 0, 0, true);
    client.OpenGui(world.mod, -3, 0, 0, true);
    world.scripts->lastPlayer = &client;
    client.UpdateContainers();
    // Both requests get an answer: key 7 is confirmed as opened and key -3 as not opened, so the
    // server hears about failures too. Only the first one gets a window.
    ASSERT_EQ(client.containerConfirmElements.size(), 2u);
    EXPECT_EQ(client.containerConfirmElements[0].opened, 1);
    EXPECT_EQ(client.containerConfirmElements[1].opened, 0);
    ASSERT_EQ(client.guiContainers.size(), 1u);
    EXPECT_EQ(client.guiContainers[0]->remote, 1);
    EXPECT_EQ(world.scripts->Count("UIEnsure"), 1);
    EXPECT_EQ(world.scripts->Count("UIOnUpdate"), 1);

    // The last argument says that the server ordered the close. The window goes at once, while the
    // container element waits for the next UpdateContainers.
    client.CloseGui(world.mod, 7, true);
    EXPECT_TRUE(client.guiContainers.empty());
    EXPECT_TRUE(client.containerCloseElements.empty()) << "a close the server told is not told back";
    EXPECT_EQ(world.scripts->Count("UIOnClose"), 1);
    client.UpdateContainers();
    EXPECT_TRUE(client.containerElements.empty());
    EXPECT_EQ(world.scripts->Count("OnClose"), 1);
}

TEST_F(PlayerContainers, ContainerSlotLookups)
{
    OpenServer(1);
    EXPECT_EQ(player.GetContainerSlot(0, 1, -1), player.mouseInventory->GetSlot(0));
    EXPECT_EQ(player.GetContainerSlot(0, 1, 0), player.backpackInventory->GetSlot(10));
    EXPECT_EQ(player.GetContainerSlot(0, 1, 3), player.trashInventory->GetSlot(0));
    // The triples are mod index, container key and slot. Slot 4 is just past the four slots and -2
    // just below the cursor's -1; the rest use a huge slot, a mod index that is not known, or a
    // container that is not open.
    for (const auto& bad : {std::array<int32_t, 3>{0, 1, 4}, {0, 1, -2}, {0, 1, INT_MAX}, {1, 1, 0}, {-1, 1, 0},
                            {0, 2, 0}}) {
        try {
            player.GetContainerSlot(bad[0], bad[1], bad[2]);
            // Reached only if nothing was thrown. Without it a lookup that returned quietly would
            // pass.
            ADD_FAILURE() << bad[0] << " " << bad[1] << " " << bad[2];
        } catch (const Kelvane::Exception& e) {
            EXPECT_STREQ(e.what(), "slot not found");
        }
    }
}

// Each case: the cells' contents before, the commands, whether all held, and a check after.
TEST_F(PlayerContainers, SlotCommands)
{
    // arrange and check may be null. all is the value RunSlotCommands must return, true only if
    // every command in the queue held.
    struct Case {
        const char* what;
        std::function<void(PlayerContainers&)> arrange;
        std::vector<Command> commands;
        bool all;
        std::function<void(PlayerContainers&)> check;
    };
    using T = PlayerContainers;
    const int D = ContainerItems::DIRT, S = ContainerItems::STONE;
    // A move is all or nothing. With 60 in a stack of at most 64, moving 4 gives 64, but moving 5
    // would give 65 and leaves the 60 untouched instead of moving 4. Counts of 0 and below are
    // refused, and INT_MAX must fail without overflowing the sum. In the last case slot 2 is
    // empty, so the first command holds; the listener on cell 11 then refuses the swap and the
    // third command never runs.
    const Case cases[] = {
        {"ensure empty holds on an empty cell", nullptr, {Make(0, 0)}, true, nullptr},
        {"ensure empty fails on a full cell", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 3)); }, {Make(0, 0)}, false, nullptr},
        {"ensure has: right item and size", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 3)); },
         {[] { Command c = Make(1, 0); c.itemId = ContainerItems::DIRT; c.count = 3; return c; }()}, true, nullptr},
        {"ensure has: right item, other size", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 3)); },
         {[] { Command c = Make(1, 0); c.itemId = ContainerItems::DIRT; c.count = 4; return c; }()}, false, nullptr},
        {"swap two empty cells", nullptr, {Make(2, 0, 1)}, true, nullptr},
        {"swap a full cell with an empty one", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 3)); }, {Make(2, 0, 1)}, true,
         [&](T& t) { EXPECT_TRUE(t.Cell(10).IsEmpty()); EXPECT_EQ(t.Cell(11).GetStack()->GetStackSize(), 3); }},
        {"swap with the cursor", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 3)); }, {Make(2, 0, -1)}, true,
         [&](T& t) { EXPECT_EQ(t.player.mouseInventory->GetSlot(0)->GetStack()->GetStackSize(), 3); }},
        {"move 5 onto a stack with room for 4",
         [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 10)); t.Cell(11).PushStack(t.world.items.Stack(D, 60)); },
         {Make(3, 0, 1, 5)}, false, [&](T& t) { EXPECT_EQ(t.Cell(11).GetStack()->GetStackSize(), 60); }},
        {"move 4 onto a stack with room for 4",
         [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 10)); t.Cell(11).PushStack(t.world.items.Stack(D, 60)); },
         {Make(3, 0, 1, 4)}, true,
         [&](T& t) { EXPECT_EQ(t.Cell(11).GetStack()->GetStackSize(), 64); EXPECT_EQ(t.Cell(10).GetStack()->GetStackSize(), 6); }},
        {"move onto another item", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 10)); t.Cell(11).PushStack(t.world.items.Stack(S, 1)); },
         {Make(3, 0, 1, 1)}, false, nullptr},
        {"move 5 into an empty cell", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 10)); }, {Make(3, 0, 1, 5)}, true,
         [&](T& t) { EXPECT_EQ(t.Cell(11).GetStack()->GetStackSize(), 5); EXPECT_EQ(t.Cell(10).GetStack()->GetStackSize(), 5); }},
        {"move more than the source holds", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); }, {Make(3, 0, 1, 5)}, false,
         [&](T& t) { EXPECT_TRUE(t.Cell(11).IsEmpty()); }},
        {"move count 0", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); }, {Make(3, 0, 1, 0)}, false,
         [&](T& t) { EXPECT_TRUE(t.Cell(11).IsEmpty()); }},
        {"move count -1", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); }, {Make(3, 0, 1, -1)}, false,
         [&](T& t) { EXPECT_TRUE(t.Cell(11).IsEmpty()); }},
        {"move count -1 onto a stack", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); t.Cell(11).PushStack(t.world.items.Stack(D, 4)); },
         {Make(3, 0, 1, -1)}, false, nullptr},
        {"move INT_MAX", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); t.Cell(11).PushStack(t.world.items.Stack(D, 4)); },
         {Make(3, 0, 1, INT_MAX)}, false, nullptr},
        {"move onto itself", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); }, {Make(3, 0, 0, 2)}, true,
         [&](T& t) { EXPECT_EQ(t.Cell(10).GetStack()->GetStackSize(), 4); }},
        {"slot 4 outside the container", [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); }, {Make(2, 0, 4)}, false, nullptr},
        {"slot -2", nullptr, {Make(0, -2)}, false, nullptr},
        {"slot 2^31-1", nullptr, {Make(0, INT_MAX)}, false, nullptr},
        {"unknown mod index", nullptr, {[] { Command c = Make(0, 0); c.modA = 5; return c; }()}, false, nullptr},
        {"unknown container", nullptr, {Make(0, 0, 0, 0, 9)}, false, nullptr},
        {"queue stops at the first failure",
         [&](T& t) { t.Cell(10).PushStack(t.world.items.Stack(D, 4)); t.Cell(11).CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>&) { return false; }); },
         {Make(0, 2), Make(2, 0, 1), Make(3, 0, 2, 1)}, false,
         [&](T& t) { EXPECT_TRUE(t.Cell(12).IsEmpty()) << "the third command is skipped"; EXPECT_EQ(t.Cell(10).GetStack()->GetStackSize(), 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset player. The side is set again after the Reset, and the
        // container is opened anew because the commands need it in state 2.
        player.Reset();
        player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
        OpenServer(1);
        if (c.arrange) c.arrange(*this);
        // Counted after arrange, so that the items it places belong to the total that must not
        // change.
        const int64_t before = Items() + player.CountItems(ContainerItems::SWORD);
        for (const Command& cmd : c.commands) player.slotCommands.Append(cmd);
        EXPECT_EQ(player.RunSlotCommands(), c.all);
        // The queue is empty even after a failure: the commands behind the failed one are thrown
        // away, not kept for a later run.
        EXPECT_TRUE(player.slotCommands.Empty());
        EXPECT_EQ(Items() + player.CountItems(ContainerItems::SWORD), before) << "nothing made or lost";
        if (c.check) c.check(*this);
    }
}

TEST_F(PlayerContainers, SwapNotifiesOncePerSide)
{
    OpenServer(1);
    int picks = 0, pushes = 0;
    for (int cell : {10, 11}) {
        // The comma counts the call and then returns true, since a listener that returns false
        // would refuse the pick.
        Cell(cell).OnPickListeners().AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) { return ++picks, true; });
        Cell(cell).OnPushListeners().AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) { return ++pushes, true; });
    }
    Cell(10).PushStack(world.items.Stack(ContainerItems::DIRT, 1));
    // Filling the cell was itself a push and has been counted, so the counter starts again before
    // the swap.
    pushes = 0;
    player.slotCommands.Append(Make(2, 0, 1));
    EXPECT_TRUE(player.RunSlotCommands());
    // Cell 10 is picked from and cell 11 is pushed into. The empty half of the exchange notifies
    // nobody, so each counter ends at 1, not 2.
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(pushes, 1);
    picks = pushes = 0;
    player.slotCommands.Append(Make(2, 2, 3));
    EXPECT_TRUE(player.RunSlotCommands());
    EXPECT_EQ(picks + pushes, 0) << "two empty cells notify nobody";
}

TEST_F(PlayerContainers, CommandsOnlyOnContainersTheClientOpenedAndNobodyCloses)
{
    // Opened by hand, because OpenServer would set state 2 and skip the waiting period this test
    // is about.
    player.OpenGui(world.mod, 1, 0, 0, false);
    player.UpdateContainers();
    Cell(10).PushStack(world.items.Stack(ContainerItems::DIRT, 4));
    player.slotCommands.Append(Make(3, 0, 1, 1));
    EXPECT_FALSE(player.RunSlotCommands()) << "state 0: the client has not opened it";
    // Now the client has answered, so the closing mark is the only thing left that can refuse the
    // second command.
    player.containerElements[0].state = 2;
    player.CloseGui(world.mod, 1, false);
    player.slotCommands.Append(Make(3, 0, 1, 1));
    EXPECT_FALSE(player.RunSlotCommands()) << "a closing container takes no commands";
    EXPECT_TRUE(Cell(11).IsEmpty());
    // Neither refused move took anything: the 4 dirt are still in the source cell.
    EXPECT_EQ(Cell(10).GetStack()->GetStackSize(), 4);
}
