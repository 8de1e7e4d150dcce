// Scripted containers, native side: the GUI data wire, the hooks through the side's scripts
// object (a recording stand-in here), the client's GuiContainer events.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "containers/basecontainer.h"
#include "containers/guicontainer.h"
#include "content/mod.h"
#include "support/kvtestvalues.h"
#include "utils/kvexception.h"

using Kelvane::ByteStream;
using KvTest::Hex;

namespace {

// Records every hook call; the ensure hook may fail as a Lua error would.
class RecordingScripts : public ContainerScripts {
public:
    // Names of the hooks in the order they ran. Both sides share this recorder, so a test with a
    // server and a client container sees one merged list.
    std::vector<std::string> calls;
    std::vector<int32_t> released;
    // Set it before constructing a container. Ensure records its call first and throws afterwards,
    // so the list shows the attempt even when construction fails.
    bool failEnsure = false;
    bool canInteract = true;
    bool receiveHook = true;
    std::vector<std::pair<int32_t, GuiDataValue>> received;

    int32_t RunOpenHooks(Mod*, int32_t, PlayerNS::Entity&, int32_t, int32_t) override { return NO_REF; }
    int32_t ContainerOfGui(Mod*, int32_t) override { return NO_REF; }
    void Release(int32_t ref) override { released.push_back(ref); }
    void Ensure(BaseContainer&) override
    {
        calls.push_back("Ensure");
        if (failEnsure) throw Kelvane::Exception("Container is not initialized property!");
    }
    bool CanInteractWith(BaseContainer&, PlayerNS::Entity&) override { return canInteract; }
    void OnUpdate(BaseContainer&) override { calls.push_back("OnUpdate"); }
    void OnDetectChange(BaseContainer&) override { calls.push_back("OnDetectChange"); }
    bool HasReceiveHook() const override { return receiveHook; }
    void OnReceiveChange(BaseContainer&, int32_t key, const GuiDataValue& v) override { received.push_back({key, v}); }
    void OnEvent(BaseContainer&, int32_t id, const std::string& text) override
    {
        calls.push_back("OnEvent " + std::to_string(id) + " " + text);
    }
    void OnClose(BaseContainer&) override { calls.push_back("OnClose"); }
    void UIEnsure(GuiContainer&) override { calls.push_back("UIEnsure"); }
    void UIOnClose(GuiContainer&) override { calls.push_back("UIOnClose"); }
    void UIOnUpdate(GuiContainer&) override { calls.push_back("UIOnUpdate"); }
    void Forget(const void*, size_t) override { ++forgotten; }
    int forgotten = 0;
};

class ContainerTest : public ::testing::Test {
protected:
    // One recorder serves both values of the side flag, so either kind of container reports to the
    // same lists.
    void SetUp() override
    {
        mod.index = 3;
        scripts = std::make_shared<RecordingScripts>();
        SetContainerScripts(true, scripts);
        SetContainerScripts(false, scripts);
    }
    void TearDown() override
    {
        // The scripts object is registered outside the fixture, so it must be taken out again or
        // the next test would inherit this recorder. Containers local to a test body are destroyed
        // before this runs, so their Release calls still arrive.
        SetContainerScripts(true, nullptr);
        SetContainerScripts(false, nullptr);
    }
    // Containers get a pointer to this mod. As a fixture member it outlives the containers made in
    // a test body.
    Mod mod;
    std::shared_ptr<RecordingScripts> scripts;
};

} // namespace

TEST_F(ContainerTest, ConstructionRunsEnsureAndFreesTheReference)
{
    {
        // The inner scope ends the container's life before the test does, so the list can be
        // checked both while reference 11 is held and after it is freed.
        BaseContainer c(true, &mod, 11, 5, 6, 7);
        EXPECT_EQ(scripts->calls, std::vector<std::string>{"Ensure"});
        EXPECT_EQ(c.ModIndex(), 3);
        EXPECT_EQ(c.id, 5);
        EXPECT_EQ(c.argB, 6);
        EXPECT_EQ(c.argC, 7);
        EXPECT_TRUE(scripts->released.empty());
    }
    EXPECT_EQ(scripts->released, std::vector<int32_t>{11});

    scripts->failEnsure = true;
    // The constructor throws out of Ensure, so no finished object is left whose destructor could
    // free 12. The release has to happen while construction is unwinding.
    EXPECT_THROW(BaseContainer(true, &mod, 12, 1, 0, 0), Kelvane::Exception);
    EXPECT_EQ(scripts->released.back(), 12) << "a failed ensure frees its reference";

    // failEnsure is still true here. Construction succeeds all the same, which shows that Ensure
    // is not run for a container without a reference.
    BaseContainer none(true, &mod, ContainerScripts::NO_REF, 1, 0, 0);
    EXPECT_EQ(none.VMRef(), nullptr);
}

TEST_F(ContainerTest, HooksWithoutALuaObjectAreSkipped)
{
    // Only the server side loses its scripts object, and the container below is a server one. The
    // fixture's own pointer keeps the recorder alive, so its lists can still be inspected.
    SetContainerScripts(true, nullptr);
    BaseContainer c(true, &mod, 11, 1, 0, 0);
    EXPECT_TRUE(scripts->calls.empty());
    c.TriggerEvent(1, "x");
    c.RunOnUpdate();
    EXPECT_TRUE(scripts->calls.empty());
    ByteStream s;
    // Kind tag 0 (integers), one entry, key 2, value 3, then the end tag 4. The reader must
    // consume these bytes even with nobody to receive them, or whatever follows in the stream
    // would be read from the wrong place.
    s.WriteVarUInt(0);
    s.WriteVarUInt(1);
    s.WriteVarUInt(2);
    s.WriteInt32(3);
    s.WriteVarUInt(4);
    c.GuiDataReader(s);
    EXPECT_EQ(s.ReadableCount(), 0u) << "the data is read past";
    EXPECT_TRUE(scripts->received.empty());
}

TEST_F(ContainerTest, DirtyKeysAreSentOnceWithTheirLatestValues)
{
    BaseContainer c(true, &mod, 11, 1, 0, 0);
    ByteStream empty;
    c.GuiDataWriter(empty);
    EXPECT_EQ(Hex(empty), "04") << "a block with nothing dirty is the byte 4";
    EXPECT_FALSE(c.HasGuiChanges());

    // Setting the same key twice before a write leaves one dirty entry, so the count byte below is
    // 01 and not 02.
    c.DetectAndSendChangeInteger(5, 7);
    c.DetectAndSendChangeInteger(5, 7);
    ByteStream once;
    c.GuiDataWriter(once);
    EXPECT_EQ(Hex(once), "00" "01" "05" "07000000" "04");
    // This drops the dirty marks but keeps the stored 7. The next call therefore compares equal
    // and marks nothing.
    c.ClearGuiChanges();

    c.DetectAndSendChangeInteger(5, 7);
    EXPECT_FALSE(c.HasGuiChanges()) << "an equal value is not dirty";
    c.DetectAndSendChangeInteger(5, 8);
    c.DetectAndSendChangeInteger(5, 9);
    ByteStream latest;
    c.GuiDataWriter(latest);
    // The 8 was replaced before the write, so it does not reach the wire. The bytes are tag 0, one
    // entry, key 5, the value 9 as four little-endian bytes, and the end tag.
    EXPECT_EQ(Hex(latest), "00" "01" "05" "09000000" "04");
}

TEST_F(ContainerTest, AllFourKindsInOrderAndTheReaderHandsThemOn)
{
    BaseContainer server(true, &mod, 11, 1, 0, 0);
    // The setters run in a different order from the wire on purpose: the writer groups values by
    // kind, with integers under tag 0, doubles under 1, strings under 2 and booleans under 3.
    server.DetectAndSendChangeBoolean(1, true);
    server.DetectAndSendChangeString(2, "");
    server.DetectAndSendChangeString(3, "hi");
    server.DetectAndSendChangeDouble(4, 0.5);
    // A key above 127 needs two bytes: the low seven bits of 200 are 0x48, written with the
    // continuation bit as c8, and the rest is 01.
    server.DetectAndSendChangeInteger(200, -1);
    ByteStream s;
    server.GuiDataWriter(s);
    // 0.5 is 0x3FE0000000000000, stored low byte first. "hi" is its length 2, the two characters
    // and a closing zero that the length does not count, while an empty string is the single byte
    // 00.
    EXPECT_EQ(Hex(s), "00" "01" "c801" "ffffffff"
                      "01" "01" "04" "000000000000e03f"
                      "02" "02" "02" "00" "03" "02686900"
                      "03" "01" "01" "01"
                      "04");

    BaseContainer client(false, &mod, 12, 1, 0, 0);
    client.GuiDataReader(s);
    ASSERT_EQ(scripts->received.size(), 5u);
    // Values arrive in wire order, so the integer that was set last comes first.
    EXPECT_EQ(scripts->received[0].first, 200);
    EXPECT_EQ(scripts->received[0].second.i, -1);
    EXPECT_EQ(scripts->received[1].second.d, 0.5);
    EXPECT_EQ(scripts->received[2].second.s, "");
    EXPECT_EQ(scripts->received[3].second.s, "hi");
    EXPECT_EQ(scripts->received[4].second.kind, GuiDataValue::BOOLEAN);
    EXPECT_TRUE(scripts->received[4].second.b);
}

TEST_F(ContainerTest, ReaderEdgeCases)
{
    // One container serves the whole table, so a read that throws must not spoil the reads after
    // it.
    BaseContainer c(false, &mod, 12, 1, 0, 0);
    struct Case {
        const char* what;
        std::function<void(ByteStream&)> body;
        bool overflow;
        // How many values the hook must have received, counted for throwing reads too.
        size_t received;
    };
    // An unknown kind has no known value size, so the reader takes just its keys: tag 9 with count
    // 2 reads keys 1 and 2, and the 4 after them is the end tag. The huge count and the 5000-byte
    // string must both end in an overflow error, because the stream holds far fewer bytes than
    // they claim.
    const Case cases[] = {
        {"bool byte 2 reads true", [](ByteStream& b) { b.WriteVarUInt(3); b.WriteVarUInt(1); b.WriteVarUInt(1); b.Write<uint8_t>(2); b.WriteVarUInt(4); }, false, 1},
        {"unknown tag reads keys only", [](ByteStream& b) { b.WriteVarUInt(9); b.WriteVarUInt(2); b.WriteVarUInt(1); b.WriteVarUInt(2); b.WriteVarUInt(4); }, false, 0},
        {"no end tag", [](ByteStream& b) { b.WriteVarUInt(3); b.WriteVarUInt(0); }, true, 0},
        {"count beyond the bytes", [](ByteStream& b) { b.WriteVarUInt(0); b.WriteVarUInt(0x7FFFFFFF); b.WriteVarUInt(4); }, true, 0},
        {"string longer than the data", [](ByteStream& b) { b.WriteVarUInt(2); b.WriteVarUInt(1); b.WriteVarUInt(1); b.WriteVarUInt(5000); b.WriteVarUInt(4); }, true, 0},
    };
    for (const Case& k : cases) {
        scripts->received.clear();
        ByteStream s;
        k.body(s);
        if (k.overflow)
            EXPECT_THROW(c.GuiDataReader(s), std::overflow_error) << k.what;
        else
            c.GuiDataReader(s);
        EXPECT_EQ(scripts->received.size(), k.received) << k.what;
    }
    scripts->received.clear();
    // The same bytes as the first case of the table, read again because the table checks how many
    // values arrived and not what they were. The byte 2 must come out as true.
    ByteStream two;
    two.WriteVarUInt(3);
    two.WriteVarUInt(1);
    two.WriteVarUInt(1);
    two.Write<uint8_t>(2);
    two.WriteVarUInt(4);
    c.GuiDataReader(two);
    ASSERT_EQ(scripts->received.size(), 1u);
    EXPECT_TRUE(scripts->received[0].second.b);

    // The scripts object is still installed but reports no receive hook. The reader has to step
    // over the value exactly as if it had handed it on.
    scripts->receiveHook = false;
    scripts->received.clear();
    ByteStream again;
    again.WriteVarUInt(0);
    again.WriteVarUInt(1);
    again.WriteVarUInt(1);
    again.WriteInt32(5);
    again.WriteVarUInt(4);
    c.GuiDataReader(again);
    EXPECT_TRUE(scripts->received.empty());
    EXPECT_EQ(again.ReadableCount(), 0u);
}

TEST_F(ContainerTest, EventsInteractionAndGuiContainer)
{
    // The base is built first and the GUI container is given a pointer to it, hence Ensure before
    // UIEnsure.
    auto base = std::make_shared<BaseContainer>(false, &mod, 12, 4, 0, 0);
    GuiContainer gui(&mod, 13, 4, base);
    EXPECT_EQ(scripts->calls, (std::vector<std::string>{"Ensure", "UIEnsure"}));
    // A client event goes straight to the base container's OnEvent, before the call returns.
    gui.TriggerClientEvent(2, "now");
    EXPECT_EQ(scripts->calls.back(), "OnEvent 2 now");
    // Nothing drains the queue in this test, so the loop fills it exactly. Had the client event
    // above taken a place in it, the last of these calls would already be refused.
    for (size_t i = 0; i < GuiContainer::MAX_PENDING_EVENTS; ++i) EXPECT_TRUE(gui.TriggerServerEvent(1, "e"));
    // A full queue refuses the new event and reports false; the size check below shows that the
    // queued ones stay.
    EXPECT_FALSE(gui.TriggerServerEvent(1, "one too many"));
    EXPECT_EQ(gui.events.size(), GuiContainer::MAX_PENDING_EVENTS);
    gui.RunUIOnUpdate();
    gui.RunUIOnClose();
    EXPECT_EQ(scripts->calls.back(), "UIOnClose");

    // With no reference and no base, neither the constructor nor the event may run a hook, so the
    // last recorded call is still the UIOnClose from above.
    GuiContainer orphan(&mod, ContainerScripts::NO_REF, 4, nullptr);
    orphan.TriggerClientEvent(1, "nobody"); // no container: nothing
    EXPECT_EQ(scripts->calls.back(), "UIOnClose");
}

// ---- slots --------------------------------------------------------------------------------

#include "game/containers/containerfixture.h"
#include "containers/syncableslot.h"
#include "items/inventory.h"

TEST(ContainerSlots, HookSlotsAndTheirWatcherValues)
{
    KvTest::ContainerWorld world;
    SetContainerScripts(true, nullptr);
    auto inv = Inventory::Create(3);
    BaseContainer c(true, world.mod, ContainerScripts::NO_REF, 1, 0, 0);
    // The result is the slot's position in the container, in the order of adding, and has nothing
    // to do with the inventory cell: cell 2 becomes slot 0 and cell 0 becomes slot 1.
    EXPECT_EQ(c.AddSlotToContainer(inv, 2, false), 0);
    EXPECT_EQ(c.AddSlotToContainer(inv, 0, true), 1);
    // Three cells are numbered 0 to 2, so 3 and -1 lie just outside either end.
    EXPECT_THROW(c.AddSlotToContainer(inv, 3, false), std::exception);
    EXPECT_THROW(c.AddSlotToContainer(inv, -1, false), std::exception);
    EXPECT_EQ(c.GetSlotCount(), 2);
    EXPECT_EQ(c.dataWatcher.Count(), 2) << "a refused slot adds nothing";
    EXPECT_EQ(c.GetSlot(0), inv->GetSlot(2));
    // Looking up a bad slot gives null, whereas adding a bad cell throws.
    EXPECT_EQ(c.GetSlot(-1), nullptr);
    EXPECT_EQ(c.GetSlot(2), nullptr);
    // The watcher's Get counts from 1, so container slot 0 is its value 1.
    EXPECT_EQ(c.dataWatcher.Get(1)->syncMode, 2);
    EXPECT_EQ(c.dataWatcher.Get(1)->keepFlag, 1) << "a slot the GUI does not own keeps its mark";
    // Passing true as the last argument gives keep flag 0, so the end of tick clears this slot's
    // change mark.
    EXPECT_EQ(c.dataWatcher.Get(2)->keepFlag, 0);
}

TEST(ContainerSlots, SlotChangesReachTheClientAndChecksNeverChangeASlot)
{
    KvTest::ContainerWorld world;
    auto serverInv = Inventory::Create(2), clientInv = Inventory::Create(2);
    DataWatcher server, client;
    // Adds one value per slot. Both ends must add the same slots in the same order, because a
    // batch names a value by its position alone.
    server.AddInventory(*serverInv);
    client.AddInventory(*clientInv);
    EXPECT_EQ(server.Count(), 2);

    serverInv->GetSlot(1)->PushStack(world.items.Stack(KvTest::ContainerItems::DIRT, 7));
    // The order matters: Collect gathers the marked slots, the write uses what was gathered, and
    // EndTick clears the marks. Ending the tick first would lose the change.
    server.Collect(true);
    ByteStream batch;
    ASSERT_TRUE(server.WriteChangedFor(1, batch));
    server.EndTick();
    EXPECT_FALSE(serverInv->GetSlot(1)->HasChanges()) << "the end of tick clears a slot without its keep flag";
    ByteStream framed;
    // WriteChangedFor gives the bare batch, while ReadChanges expects its length in front.
    framed.WriteVarUInt(batch.Count());
    framed.AddBatch(batch.Data(), batch.Count());
    client.ReadChanges(framed);
    ASSERT_NE(clientInv->GetSlot(1)->GetStack(), nullptr);
    EXPECT_EQ(clientInv->GetSlot(1)->GetStack()->GetStackSize(), 7);

    // A count change travels as the stack's changed fields only.
    serverInv->GetSlot(1)->GetStack()->SetStackSize(9);
    server.Collect(true);
    ByteStream small;
    ASSERT_TRUE(server.WriteChangedFor(1, small));
    EXPECT_LT(small.Count(), batch.Count());
    ByteStream framed2;
    framed2.WriteVarUInt(small.Count());
    framed2.AddBatch(small.Data(), small.Count());
    // The small batch carries no complete stack, so it works only because the first batch already
    // put one into the client's slot.
    client.ReadChanges(framed2);
    EXPECT_EQ(clientInv->GetSlot(1)->GetStack()->GetStackSize(), 9);

    // A check naming a slot, in mode 2 (a container's) or 0 (the player's): never read.
    DataWatcher containerWatcher;
    containerWatcher.AddSlot(serverInv->GetSlot(0), 2, 1);
    ByteStream body;
    ByteStream full;
    // The check carries slot 1's stack of 9 dirt but names the empty slot 0, so reading it by
    // mistake would show up as a filled slot.
    serverInv->GetSlot(1)->WriteFull(full);
    // A check is a count, then for each value its position from 0, its byte length and its bytes.
    body.WriteVarUInt(1);
    body.WriteVarUInt(0);
    body.WriteVarUInt(full.Count());
    body.AddBatch(full.Data(), full.Count());
    ByteStream check;
    check.WriteVarUInt(body.Count());
    check.AddBatch(body.Data(), body.Count());
    // Reading consumes the stream, so the second watcher needs a copy taken before the first read.
    ByteStream check2 = check;
    EXPECT_TRUE(containerWatcher.ReadCheck(check, 4)) << "filed for the echo test";
    EXPECT_TRUE(serverInv->GetSlot(0)->IsEmpty()) << "the slot is not changed";
    EXPECT_FALSE(server.ReadCheck(check2, 4)) << "mode 0 values take no check";
    EXPECT_TRUE(serverInv->GetSlot(0)->IsEmpty());
}
