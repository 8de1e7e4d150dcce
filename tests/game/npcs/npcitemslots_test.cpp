// An NPC's item slots (its type's "tools") as the clients and the chunk files see them: every
// session that starts to see the NPC is sent each slot (41), a slot that changes is sent once to
// every session that knows the NPC, and the client's copy holds what the server's does. A slot
// packet naming a slot the copy lacks, an item the client does not know, or with bytes missing or
// left over changes nothing. The saved record carries the slots, and a restored NPC holds what it
// held (emptied slots stay empty); records without slots, or with slots that do not read, leave
// the type's items.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcclient.h"
#include "npcs/npcmanager.h"
#include "npcs/npcpackets.h"
#include "npcs/npcsaver.h"
#include "npcs/npcsync.h"
#include "npcs/npcsyncserver.h"
#include "support/kvtestutil.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"

using KvTest::ModFixture;
using NpcNS::Entity;

namespace {

// Sessions that keep what they are sent, as (id, body).
struct SlotSessions : NpcNS::SyncHost {
    // Keeps its own copy of the body, because the shared stream is started anew for the next
    // packet.
    struct Sent {
        int32_t id;
        Kelvane::ByteStream body;
    };
    struct One {
        NpcNS::SyncSession session;
        EntityNS::KnownEntityTable known;
        std::vector<Sent> sent;
    };
    // Add can move the elements to new memory, so sessions are referred to by index and pointers
    // into them are taken afresh at each collection.
    std::vector<One> sessions;
    Kelvane::ByteStream stream;
    int32_t pending = 0;

    void Add(WorldNS::ViewRect view)
    {
        sessions.emplace_back();
        sessions.back().session.view = view;
        // The size is read after the new element is added, so session numbers start at 1 while the
        // indexes start at 0.
        sessions.back().session.number = static_cast<int32_t>(sessions.size());
    }
    void CollectNpcSessions(std::vector<NpcNS::SyncSession>& out) override
    {
        out.clear();
        for (size_t i = 0; i < sessions.size(); ++i) {
            NpcNS::SyncSession s = sessions[i].session;
            // Points at the table kept here, so what a session already knows lasts from one tick
            // to the next although the SyncSession itself is a copy.
            s.known = &sessions[i].known;
            // The index is carried inside the pointer, so session 0 has a null handle. EndPacket
            // turns it back into an index and nothing here dereferences it.
            s.handle = reinterpret_cast<void*>(i);
            out.push_back(s);
        }
    }
    Kelvane::ByteStream& BeginPacket(const NpcNS::SyncSession&, int32_t id) override
    {
        // One stream and one pending id serve all sessions, so a packet must be ended before the
        // next one is begun.
        stream = Kelvane::ByteStream();
        pending = id;
        return stream;
    }
    void EndPacket(const NpcNS::SyncSession& s) override
    {
        sessions[reinterpret_cast<size_t>(s.handle)].sent.push_back(Sent{pending, stream});
    }
    int SlotPackets(size_t i) const
    {
        int n = 0;
        for (const Sent& p : sessions[i].sent) n += p.id == NpcNS::PACKET_ITEM_SLOT;
        return n;
    }
};

// Loads a small mod and runs the server side of NPC syncing on it. Tests change NPCs on the
// server, call ServerTick, and pass the recorded packets to their NpcClient objects with Deliver,
// so a client's copy is built from the packet bytes alone.
class NpcItemSlotsWorld : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // The guard has two slots, filled with a spear and a pebble; the idler has none and serves
        // as the contrast.
        WriteBaseMod({{"data/items.json", R"([
                          {"spear": {"type": "TOOLS", "durable": 50}},
                          {"pebble": {"type": "MATERIALS", "max": 64}}])"},
                      {"data/npcs.json", R"([{
                          "guard": {"width": 20, "height": 30, "health": 20, "tools": ["spear", "pebble"]},
                          "idler": {"width": 20, "height": 30, "health": 20}}])"}});
        Load();
        // Stops here if the mod did not load, because the ids below are looked up by the names it
        // defines.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        guard = RootRegistry(ModKind::NPC).GetID("guard");
        idler = RootRegistry(ModKind::NPC).GetID("idler");
        spear = RootRegistry(ModKind::ITEM).GetID("spear");
        pebble = RootRegistry(ModKind::ITEM).GetID("pebble");
        // The locator is rebuilt over the loaded chunks, so there has to be one; the tests place
        // their NPCs at x 100 or 200 and y 320.
        chunks.AddChunk(0, 0);
    }

    // The order matters: the locator is rebuilt after any NPC was created and before the sync goes
    // by it. EndSyncTick comes last, when every session has been served, since a change must reach
    // all of them in this tick and not be sent again in the next.
    void ServerTick()
    {
        server.Prepare();
        server.ForEachLive([](Entity& npc) { ++npc.time; });
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, server);
        sync.SyncToSessions(host);
        NpcNS::EndSyncTick(server);
    }
    // Reads a copy of each body, since reading moves the stream on, then forgets the packets, so a
    // later SlotPackets counts only what was sent after the delivery.
    void Deliver(size_t session, NpcNS::NpcClient& client)
    {
        for (SlotSessions::Sent& p : host.sessions[session].sent) {
            Kelvane::ByteStream body = p.body;
            NpcNS::ReadPacket(p.id, client, body);
        }
        host.sessions[session].sent.clear();
    }
    // Gives 0 for an empty slot. A slot index the NPC lacks throws through at() instead of reading
    // past the end.
    static int32_t ItemIn(const Entity& npc, size_t slot)
    {
        const ItemStack* s = npc.toolSlots.at(slot)->GetStackRaw();
        return s ? s->ItemId() : 0;
    }
    static int32_t CountIn(const Entity& npc, size_t slot)
    {
        const ItemStack* s = npc.toolSlots.at(slot)->GetStackRaw();
        return s ? s->GetStackSize() : 0;
    }

    int32_t guard = 0, idler = 0, spear = 0, pebble = 0;
    WorldNS::ChunkManager chunks;
    NpcNS::Npc server{true, nullptr};
    // Refers to server and chunks, so it is declared after both.
    NpcNS::NpcSync sync{server, chunks};
    SlotSessions host;
};

} // namespace

TEST_F(NpcItemSlotsWorld, EverySlotGoesToANewViewerAndAChangedSlotOnceToEveryKnowingSession)
{
    host.Add(WorldNS::ViewRect{0, 0, 64, 64});
    host.Add(WorldNS::ViewRect{0, 0, 64, 64});
    NpcNS::NpcClient a(nullptr), b(nullptr);
    Entity& npc = server.Create(guard, 100.0, 320.0, 0.0, 0.0);
    // Has no slots, so every slot packet counted in this test belongs to the guard.
    Entity& plain = server.Create(idler, 200.0, 320.0, 0.0, 0.0);
    ASSERT_EQ(npc.toolSlots.size(), 2u);
    ServerTick();
    // The first sight: the full data's two and the key properties' two (both forced).
    EXPECT_EQ(host.SlotPackets(0), 4);
    Deliver(0, a);
    Deliver(1, b);
    for (NpcNS::NpcClient* c : {&a, &b}) {
        const Entity* copy = c->FindCopy(npc.entityID);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ItemIn(*copy, 0), spear);
        EXPECT_EQ(ItemIn(*copy, 1), pebble);
        ASSERT_NE(c->FindCopy(plain.entityID), nullptr);
    }
    // Nothing changed: nothing sent.
    ServerTick();
    EXPECT_EQ(host.SlotPackets(0), 0);

    struct Row {
        const char* what;
        std::function<void()> change;
        size_t slot;
        int32_t count;
    };
    // The rows build on each other, so their order matters: slot 0 holds a worn spear, then
    // nothing, then a pebble. The first row alters the stack in place without touching the slot,
    // and that too must be noticed and sent.
    const std::vector<Row> rows = {
        {"the spear worn", [&] { npc.toolSlots[0]->GetStackRaw()->SetDurable(31.0); }, 0, 1},
        {"pebbles added", [&] { npc.toolSlots[1]->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(pebble), 9)); }, 1, 9},
        {"the spear gone", [&] { npc.toolSlots[0]->ClearStack(); }, 0, 0},
        {"a pebble for the spear", [&] { npc.toolSlots[0]->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(pebble), 1)); }, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared before the change is made, so the count of exactly one packet below belongs to
        // this row.
        for (SlotSessions::One& s : host.sessions) s.sent.clear();
        r.change();
        ServerTick();
        for (size_t s = 0; s < 2; ++s) {
            // Only the changed slot goes out (motion may go with it).
            ASSERT_EQ(host.SlotPackets(s), 1);
            for (const SlotSessions::Sent& p : host.sessions[s].sent) {
                if (p.id != NpcNS::PACKET_ITEM_SLOT) continue;
                // A copy is read, so the recorded packet is still whole when Deliver hands it
                // over.
                Kelvane::ByteStream body = p.body;
                EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), npc.entityID);
                EXPECT_EQ(body.ReadVarUInt(), r.slot);
            }
        }
        Deliver(0, a);
        Deliver(1, b);
        for (NpcNS::NpcClient* c : {&a, &b}) {
            const Entity* copy = c->FindCopy(npc.entityID);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(ItemIn(*copy, r.slot), ItemIn(npc, r.slot));
            EXPECT_EQ(CountIn(*copy, r.slot), r.count);
            // Durability is compared only for the spear, because a cleared slot has no stack. In
            // the first row both sides must read 31.
            if (ItemIn(npc, r.slot) == spear) {
                EXPECT_EQ(copy->toolSlots[r.slot]->GetStackRaw()->GetDurable(), npc.toolSlots[r.slot]->GetStackRaw()->GetDurable());
            }
        }
        ServerTick();
        EXPECT_EQ(host.SlotPackets(0), 0) << "sent once";
    }
    // After the four rows the client has followed slot 0 from spear to empty to pebble.
    EXPECT_EQ(a.FindCopy(npc.entityID)->toolSlots[0]->GetStackRaw()->ItemId(), pebble);

    // A session that comes later is sent the slots as they are now.
    host.Add(WorldNS::ViewRect{0, 0, 64, 64});
    NpcNS::NpcClient late(nullptr);
    ServerTick();
    Deliver(2, late);
    const Entity* copy = late.FindCopy(npc.entityID);
    ASSERT_NE(copy, nullptr);
    // The type would give a spear here and a single pebble in slot 1, so a pebble and a count of 9
    // show that the current contents were sent and not the type's.
    EXPECT_EQ(ItemIn(*copy, 0), pebble);
    EXPECT_EQ(CountIn(*copy, 1), 9);
}

TEST_F(NpcItemSlotsWorld, BadSlotPacketsChangeNothing)
{
    host.Add(WorldNS::ViewRect{0, 0, 64, 64});
    NpcNS::NpcClient client(nullptr);
    Entity& npc = server.Create(guard, 100.0, 320.0, 0.0, 0.0);
    ServerTick();
    Deliver(0, client);
    ASSERT_NE(client.FindCopy(npc.entityID), nullptr);
    // Writes the NPC id and the slot number as a correct packet has them and leaves the rest to
    // form, so each row can spoil just the part it is about.
    const auto slotBody = [&](uint32_t id, uint32_t slot, const std::function<void(Kelvane::ByteStream&)>& form) {
        Kelvane::ByteStream b;
        b.WriteVarUInt(id);
        b.WriteVarUInt(slot);
        form(b);
        return b;
    };
    const auto pebbles = [&](int n) {
        // Takes n by value, because the returned function runs after pebbles has returned. It
        // fills a loose slot and lets that write itself, which yields a well-formed slot body.
        return [this, n](Kelvane::ByteStream& b) {
            const std::shared_ptr<Slot> s = Slot::Create();
            s->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(pebble), n));
            s->WriteFull(b);
        };
    };
    const uint32_t id = static_cast<uint32_t>(npc.entityID);
    // FAILS means that reading throws, DROPPED that it returns false without an error, and APPLIED
    // that it returns true.
    enum Outcome { APPLIED, DROPPED, FAILS };
    struct Row {
        const char* what;
        Kelvane::ByteStream body;
        Outcome outcome;
    };
    // The good packet comes last because it is the only one that may change the copy; every
    // earlier row is compared with the same untouched state.
    const std::vector<Row> rows = {
        {"slot 2 of two", slotBody(id, 2, pebbles(3)), FAILS},
        {"slot 7 of two", slotBody(id, 7, pebbles(3)), FAILS},
        {"slot 2^32-1", slotBody(id, 0xFFFFFFFFu, pebbles(3)), FAILS},
        {"an item the client does not know", slotBody(id, 1, [](Kelvane::ByteStream& b) {
             b.WriteBoolean(true);
             b.WriteBoolean(true);
             // No loaded item has the id 4000, so the stack cannot be built even though the bytes
             // are well formed.
             b.WriteVarUInt(4000);
             b.WriteVarUInt(1);
         }),
         FAILS},
        {"cut in the stack", slotBody(id, 1, [](Kelvane::ByteStream& b) {
             // Two set flags announce a stack, and the body ends before any of it follows.
             b.WriteBoolean(true);
             b.WriteBoolean(true);
         }),
         FAILS},
        {"no slot form at all", slotBody(id, 1, [](Kelvane::ByteStream&) {}), FAILS},
        {"bytes after the slot", slotBody(id, 1, [&](Kelvane::ByteStream& b) {
             // The slot itself is complete and valid here, so the surplus bytes must be found
             // before it is applied; otherwise the copy would show 3 pebbles.
             pebbles(3)(b);
             b.WriteInt32(5);
         }),
         FAILS},
        {"an NPC the client does not hold", slotBody(id + 1, 1, pebbles(3)), DROPPED},
        {"the good one", slotBody(id, 1, pebbles(5)), APPLIED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Entity* copy = client.FindCopy(npc.entityID);
        ASSERT_NE(copy, nullptr);
        Kelvane::ByteStream body = r.body;
        switch (r.outcome) {
        case FAILS: KvTest::Logged([&] { EXPECT_ANY_THROW(NpcNS::ReadPacket(NpcNS::PACKET_ITEM_SLOT, client, body)); }); break;
        case DROPPED: EXPECT_FALSE(NpcNS::ReadPacket(NpcNS::PACKET_ITEM_SLOT, client, body)); break;
        case APPLIED: EXPECT_TRUE(NpcNS::ReadPacket(NpcNS::PACKET_ITEM_SLOT, client, body)); break;
        }
        ASSERT_EQ(copy->toolSlots.size(), 2u) << "no slot made";
        EXPECT_EQ(ItemIn(*copy, 0), spear);
        EXPECT_EQ(ItemIn(*copy, 1), pebble);
        // A guard starts with 1 pebble, the bad rows carry 3 and the good one 5, so a bad packet
        // that got through would show by its number.
        EXPECT_EQ(CountIn(*copy, 1), r.outcome == APPLIED ? 5 : 1);
    }
}

TEST_F(NpcItemSlotsWorld, TheSavedRecordCarriesTheSlotsAndARestoredNpcHoldsThem)
{
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    Entity& npc = server.Create(guard, 100.0, 320.0, 0.0, 0.0);
    // Both slots are made to differ from the type's, durability 12 instead of 50 and no pebble, so
    // a restore that merely took the type's items would fail the checks.
    npc.toolSlots[0]->GetStackRaw()->SetDurable(12.0);
    npc.toolSlots[1]->ClearStack();
    const Kelvane::Json saved = NpcNS::WriteSaverJson(NpcNS::Capture(npc, nullptr), names);
    const Kelvane::Json* items = saved.TryGetMember("items");
    ASSERT_NE(items, nullptr);
    ASSERT_TRUE(items->IsArray());
    // The emptied slot is written as null and not left out, since an entry's place in the list is
    // what ties it to its slot.
    ASSERT_EQ(items->Size(), 2);
    EXPECT_TRUE((*items)[1].IsNull()) << "the emptied slot";

    // Read back through the file's text, as a chunk file would be.
    const Kelvane::Json again = Kelvane::Json::Load(saved.Dump());
    // Returns a reference to the NPC that Restore made in the server. The same server still holds
    // the original, so each call adds one more NPC.
    const auto restore = [&](const Kelvane::Json& json) -> Entity& {
        NpcNS::SaverEntity record;
        std::string why;
        EXPECT_EQ(NpcNS::ReadSaverJson(json, names, record, why), NpcNS::ReadResult::OK) << why;
        return NpcNS::Restore(record, server);
    };
    Entity& back = restore(again);
    EXPECT_EQ(ItemIn(back, 0), spear);
    EXPECT_EQ(back.toolSlots[0]->GetStackRaw()->GetDurable(), 12.0);
    EXPECT_EQ(ItemIn(back, 1), 0) << "an emptied slot stays empty";

    // Records that hold no slots, or slots that do not read, leave the type's items in those slots.
    struct Row {
        const char* what;
        const char* items; // null: no "items" key
        int32_t slot0, slot1;
    };
    // A null entry empties its slot, while an entry that does not read leaves the type's item:
    // [gone_sword, null] gives the spear and an empty slot. Entries beyond the type's two slots
    // are ignored, and slots beyond the end of the list keep the type's item, so a lone pebble
    // gives pebble and pebble.
    const Row rows[] = {
        {"no items key (an older record)", nullptr, spear, pebble},
        {"items that are no list", R"("spear")", spear, pebble},
        {"an item no loaded mod defines", R"([{"id": "gone_sword"}, null])", spear, 0},
        {"a slot that is no object", R"([17, {"id": "pebble", "stackSize": 4}])", spear, pebble},
        {"more slots than the type has", R"([null, null, {"id": "spear"}])", 0, 0},
        {"fewer slots than the type has", R"([{"id": "pebble"}])", pebble, pebble},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Kelvane::Json json = Kelvane::Json::Load(saved.Dump());
        // Each row starts from the saved text again and loses its items, so the row with a null
        // text is a record without the key.
        json.RemoveMember("items");
        if (r.items) json["items"] = Kelvane::Json::Load(r.items);
        Entity* restored = nullptr;
        // Several of these records are meant to be faulty, yet restore still expects a result of
        // OK for each: bad items must not cost the NPC.
        KvTest::Logged([&] { restored = &restore(json); });
        ASSERT_NE(restored, nullptr);
        ASSERT_EQ(restored->toolSlots.size(), 2u);
        EXPECT_EQ(ItemIn(*restored, 0), r.slot0);
        EXPECT_EQ(ItemIn(*restored, 1), r.slot1);
    }

    // An NPC without slots writes none.
    Entity& plain = server.Create(idler, 200.0, 320.0, 0.0, 0.0);
    // A null member means that the key is absent, which is different from an empty list.
    EXPECT_EQ(NpcNS::WriteSaverJson(NpcNS::Capture(plain, nullptr), names).TryGetMember("items"), nullptr);
}
