// The client's NPC rows against packets a broken or hostile server could send: ids that name no
// copy are dropped, ids the client cannot hold, item slots the NPC lacks, types the registry does
// not hold, places, speeds and angles that are not numbers and bodies that end early or go on
// past their record fail; none of them changes a copy or makes one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/loader/modfixture.h"
#include "npcs/npcclient.h"
#include "npcs/npcpackets.h"
#include "npcs/npcsync.h"
#include "utils/kvbytestream.h"

using KvTest::ModFixture;

namespace {

// Gives each test a freshly loaded registry and a client that holds one live copy. That copy is
// made by a create packet through ReadPacket, the function under test, so the rows have something
// real to change or leave alone.
class NpcRowsWorld : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // With a single NPC type in the mod, its registry id is 1, the plain number the create
        // rows below write. The type is given no item slots, which the slot rows rely on.
        WriteBaseMod({{"data/npcs.json", R"([{"row_npc": {"width": 20, "height": 20, "health": 10}}])"}});
        Load();
        // A fatal failure in SetUp keeps the test body from running, so no row is tried against a
        // world that never loaded.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        type = RootRegistry(ModKind::NPC).GetID("row_npc");
        // The fields must go out in the order the reader takes them: copy id, a second number,
        // type id, four doubles, then the buff count, here 0. The 55 differs from the 1 in the
        // create rows, so a copy made anew by one of them would not pass for this one.
        Kelvane::ByteStream create;
        create.WriteVarUInt(KNOWN);
        create.WriteVarUInt(55);
        create.WriteVarUInt(static_cast<uint32_t>(type));
        create.WriteDouble(110.0);
        create.WriteDouble(210.0);
        create.WriteDouble(0.0);
        create.WriteDouble(0.0);
        create.WriteVarUInt(0);
        ASSERT_TRUE(NpcNS::ReadPacket(NpcNS::PACKET_CREATE, npcs, create));
        ASSERT_NE(npcs.FindCopy(KNOWN), nullptr);
    }

    // Id of the one copy that exists. Being a static constant, it can be named in lambdas that
    // capture nothing; the type id below is an ordinary member, so a lambda that uses it has to
    // capture.
    static constexpr int32_t KNOWN = 4;
    int32_t type = 0;
    NpcNS::NpcClient npcs{nullptr};
};

// The three ways ReadPacket can end: APPLIED returns true, DROPPED returns false, FAILS throws.
enum class RowsOutcome { APPLIED, DROPPED, FAILS };

// Runs the filler once, on the spot, and returns the finished stream, so a table can hold ready
// bodies beside their expected outcome.
Kelvane::ByteStream RowsBody(const std::function<void(Kelvane::ByteStream&)>& fill)
{
    Kelvane::ByteStream b;
    fill(b);
    return b;
}

} // namespace

// All rows run against the same copy. That works because none may change it: each row reads the
// state before its packet and wants the same state after it, so no row depends on the one before.
TEST_F(NpcRowsWorld, BadRowsAreDroppedOrFailAndChangeNothing)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A well-formed id that was never created. Packets for it are dropped rather than failed, so
    // the other fields of those rows are kept valid.
    constexpr int32_t unknown = 9;
    struct Row {
        const char* what;
        // The packet's id, not the NPC's; the NPC's id is the first value inside the body.
        int32_t id;
        Kelvane::ByteStream body;
        RowsOutcome outcome;
    };
    // Writes a complete create record in the order SetUp uses, with only the id, the type and the
    // first double open to the caller. A row spoils one of these and leaves the rest sound, so the
    // failure can have only that cause.
    const auto create = [&](uint32_t id, uint32_t t, double cx) {
        return RowsBody([=](Kelvane::ByteStream& b) {
            b.WriteVarUInt(id);
            b.WriteVarUInt(1);
            b.WriteVarUInt(t);
            b.WriteDouble(cx);
            b.WriteDouble(50.0);
            b.WriteDouble(0.0);
            b.WriteDouble(0.0);
            b.WriteVarUInt(0);
        });
    };
    // A whole motion record whose first double is the caller's. The row for no copy passes a
    // finite 5.0, so the missing copy alone decides its outcome.
    const auto motion = [](int32_t id, double x) {
        return RowsBody([=](Kelvane::ByteStream& b) {
            b.WriteVarInt(id);
            b.WriteDouble(x);
            b.WriteDouble(0.0);
            b.WriteFloat(0.0f);
            b.WriteFloat(0.0f);
        });
    };
    const auto idOnly = [](uint32_t id) { return RowsBody([=](Kelvane::ByteStream& b) { b.WriteVarUInt(id); }); };
    const std::vector<Row> rows = {
        {"37 of a type no one defined", NpcNS::PACKET_CREATE, create(KNOWN, 99, 10.0), RowsOutcome::FAILS},
        {"37 of type 0", NpcNS::PACKET_CREATE, create(KNOWN, 0, 10.0), RowsOutcome::FAILS},
        {"37 of id 0", NpcNS::PACKET_CREATE, create(0, 1, 10.0), RowsOutcome::FAILS},
        {"37 of an id past the map", NpcNS::PACKET_CREATE, create(1u << 30, 1, 10.0), RowsOutcome::FAILS},
        {"37 at no number", NpcNS::PACKET_CREATE, create(KNOWN, 1, nan), RowsOutcome::FAILS},
        {"37 with a buff count past its bytes", NpcNS::PACKET_CREATE, RowsBody([&](Kelvane::ByteStream& b) {
             // An id without a copy is used here, so a create that made the NPC before reading its
             // buffs would leave a second copy and break the count check at the end of the loop.
             b.WriteVarUInt(unknown);
             b.WriteVarUInt(1);
             b.WriteVarUInt(static_cast<uint32_t>(type));
             for (int i = 0; i < 4; ++i) b.WriteDouble(0.0);
             // Claims 4294967295 buffs with no byte after the count; the read has to fail.
             b.WriteVarUInt(0xFFFFFFFFu);
         }),
         RowsOutcome::FAILS},
        {"38 for no copy", NpcNS::PACKET_MOTION, motion(unknown, 5.0), RowsOutcome::DROPPED},
        {"38 to infinity", NpcNS::PACKET_MOTION, motion(KNOWN, std::numeric_limits<double>::infinity()), RowsOutcome::FAILS},
        {"39 for no copy", NpcNS::PACKET_REMOVE, idOnly(unknown), RowsOutcome::DROPPED},
        {"39 going on past its id", NpcNS::PACKET_REMOVE, RowsBody([](Kelvane::ByteStream& b) {
             // The id alone would be a valid removal of the live copy. The extra zero makes the
             // body too long, and as the copy must still be found afterwards, the length has to be
             // checked before anything is removed.
             b.WriteVarUInt(KNOWN);
             b.WriteVarUInt(0);
         }),
         RowsOutcome::FAILS},
        {"40 index 10 with bytes after", NpcNS::PACKET_PROPERTY, RowsBody([](Kelvane::ByteStream& b) {
             // Index 10 is dropped, not failed, even though an int32 follows it: the bytes left
             // over are not held against this packet.
             b.WriteVarUInt(KNOWN);
             b.WriteVarUInt(10);
             b.WriteInt32(77);
         }),
         RowsOutcome::DROPPED},
        {"40 health cut short", NpcNS::PACKET_PROPERTY, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             b.WriteVarUInt(4);
             // Two bytes follow the index where the health value needs more, so the read runs off
             // the end.
             b.Write<uint16_t>(1);
         }),
         RowsOutcome::FAILS},
        {"41 slot 0 of an NPC without slots", NpcNS::PACKET_ITEM_SLOT, RowsBody([](Kelvane::ByteStream& b) {
             // The id is valid and 0 is the lowest slot there could be, yet the type has none, so
             // even this one is out of range.
             b.WriteVarUInt(KNOWN);
             b.WriteVarUInt(0);
             b.WriteVarUInt(0);
         }),
         RowsOutcome::FAILS},
        {"41 slot -1", NpcNS::PACKET_ITEM_SLOT, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             // Written signed, so that the reader meets a negative slot and not just one that is
             // too high.
             b.WriteVarInt(-1);
             b.WriteVarUInt(0);
         }),
         RowsOutcome::FAILS},
        {"43 for no copy", NpcNS::PACKET_ANIMATION_RESET, idOnly(unknown), RowsOutcome::DROPPED},
        {"44 at no number", NpcNS::PACKET_WATCH_ANGLE, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             // NaN is unequal even to itself, so if it reached the copy, the watchAngle comparison
             // after the switch would fail as well.
             b.WriteFloat(std::numeric_limits<float>::quiet_NaN());
         }),
         RowsOutcome::FAILS},
        {"46 a buff (buffs wait)", NpcNS::PACKET_ADD_BUFF, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             b.WriteVarUInt(1);
             b.WriteVarUInt(60);
             b.WriteBoolean(true);
         }),
         RowsOutcome::DROPPED},
        {"75 for no copy", NpcNS::PACKET_ALL_DATA, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(unknown);
             b.WriteBoolean(false);
             // The real writer fills the record from a default entity, which leaves the unknown id
             // as the only reason to drop the packet.
             NpcNS::WriteNpcSyncData(nullptr, NpcNS::Entity(), b, false);
         }),
         RowsOutcome::DROPPED},
        {"75 cut in its record", NpcNS::PACKET_ALL_DATA, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             b.WriteBoolean(false);
             // One double is far short of a full record. The copy has to stay as it was, so what
             // was read before the end must not remain in it.
             b.WriteDouble(1.0);
         }),
         RowsOutcome::FAILS},
        {"76 flung to infinity", NpcNS::PACKET_HURT, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             b.WriteDouble(0.0);
             b.WriteDouble(0.0);
             // One infinite value among finite ones is enough to refuse the whole hurt packet.
             b.WriteDouble(std::numeric_limits<double>::infinity());
             b.WriteDouble(0.0);
             b.WriteBoolean(true);
             b.WriteVarUInt(1);
             b.WriteVarUInt(1);
         }),
         RowsOutcome::FAILS},
        {"77 for no copy", NpcNS::PACKET_SYNC_DATA, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(unknown);
             NpcNS::WriteNpcShortSyncData(NpcNS::Entity(), b);
         }),
         RowsOutcome::DROPPED},
        {"92 for no copy", NpcNS::PACKET_WATCHER_CHANGES, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(unknown);
             b.WriteVarUInt(0);
         }),
         RowsOutcome::DROPPED},
        {"92 longer than its bytes", NpcNS::PACKET_WATCHER_CHANGES, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             // Announces 1000 bytes of changes and supplies none.
             b.WriteVarUInt(1000);
         }),
         RowsOutcome::FAILS},
        {"93 cut short", NpcNS::PACKET_BASE_ATTACK, RowsBody([](Kelvane::ByteStream& b) {
             b.WriteVarUInt(KNOWN);
             b.WriteVarUInt(5);
         }),
         RowsOutcome::FAILS},
        {"94 for no copy", NpcNS::PACKET_REMOVE_CONFIRM, idOnly(unknown), RowsOutcome::DROPPED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Looked up again for each row, and once more after the packet, because a packet that
        // replaced or removed the copy would leave an old pointer dangling.
        NpcNS::Entity* copy = npcs.FindCopy(KNOWN);
        ASSERT_NE(copy, nullptr);
        const double x = copy->x;
        const int32_t health = copy->health;
        const double angle = copy->watchAngle;
        const uint32_t unique = copy->uniqueID;
        // The table is const, so the reader gets a stream of its own and the row's body stays as
        // built.
        Kelvane::ByteStream body = r.body;
        switch (r.outcome) {
        // Accepts an exception of whatever type; which one a bad body raises is not fixed here.
        case RowsOutcome::FAILS: EXPECT_ANY_THROW(NpcNS::ReadPacket(r.id, npcs, body)); break;
        case RowsOutcome::DROPPED: EXPECT_FALSE(NpcNS::ReadPacket(r.id, npcs, body)); break;
        case RowsOutcome::APPLIED: EXPECT_TRUE(NpcNS::ReadPacket(r.id, npcs, body)); break;
        }
        copy = npcs.FindCopy(KNOWN);
        ASSERT_NE(copy, nullptr) << "the copy stays";
        EXPECT_EQ(copy->x, x);
        EXPECT_EQ(copy->health, health);
        EXPECT_EQ(copy->watchAngle, angle);
        EXPECT_EQ(copy->uniqueID, unique) << "not replaced";
        // Motion can wait in the snapshots while x still reads the same, so the position check
        // alone would miss it.
        EXPECT_EQ(copy->snapshots.count, 0) << "no motion queued";
        EXPECT_EQ(npcs.CopyCount(), 1) << "nothing made";
    }
}

// The counterpart of the bad rows: the server's own writers make each body from one entity, the
// client reads it, and the copy must then show that entity's values.
TEST_F(NpcRowsWorld, GoodRowsReachTheCopy)
{
    NpcNS::Entity server;
    // The writers take the id from the entity, so it must match the copy's or the packets would be
    // dropped.
    server.entityID = KNOWN;
    server.health = 3;
    server.tag = 0x15;
    server.angry = 1;
    server.baseAttack = BaseAttack{5, 2, 1};
    server.x = 140.0;
    server.y = 200.0;
    struct Row {
        const char* what;
        int32_t id;
        // Called only when its row runs, unlike the ready bodies of the first test. Several of
        // these capture the server entity by reference, so it must outlive the table.
        std::function<void(Kelvane::ByteStream&)> write;
        std::function<bool(const NpcNS::Entity&)> holds;
    };
    // The rows act on one copy in turn and their effects add up: once the hurt row has run, x is
    // 140 for those after it. Removal must stay last, as it leaves no copy to read. The angle 0.5
    // is exact as a float and as a double, so it can be compared with ==.
    const std::vector<Row> rows = {
        {"40 health", NpcNS::PACKET_PROPERTY, [&](Kelvane::ByteStream& b) { NpcNS::WriteProperty(server, NpcNS::PROPERTY_HEALTH, b); },
         [](const NpcNS::Entity& c) { return c.health == 3; }},
        {"40 tag", NpcNS::PACKET_PROPERTY, [&](Kelvane::ByteStream& b) { NpcNS::WriteProperty(server, NpcNS::PROPERTY_TAG, b); },
         [](const NpcNS::Entity& c) { return c.tag == 0x15; }},
        {"40 angry", NpcNS::PACKET_PROPERTY, [&](Kelvane::ByteStream& b) { NpcNS::WriteProperty(server, NpcNS::PROPERTY_ANGRY, b); },
         [](const NpcNS::Entity& c) { return c.angry == 1; }},
        {"44 watch angle", NpcNS::PACKET_WATCH_ANGLE, [](Kelvane::ByteStream& b) { NpcNS::WriteWatchAngle(KNOWN, 0.5f, b); },
         [](const NpcNS::Entity& c) { return c.watchAngle == 0.5; }},
        {"93 attack", NpcNS::PACKET_BASE_ATTACK, [&](Kelvane::ByteStream& b) { NpcNS::WriteBaseAttack(server, b); },
         [](const NpcNS::Entity& c) { return c.baseAttack.attack == 5 && c.baseAttack.knockBack == 2 && c.baseAttack.crit == 1; }},
        {"43 animation reset", NpcNS::PACKET_ANIMATION_RESET, [](Kelvane::ByteStream& b) { NpcNS::WriteIdOnly(KNOWN, b); },
         [](const NpcNS::Entity& c) { return c.animationResetFlag == 1 && c.animation == 0; }},
        {"76 hurt", NpcNS::PACKET_HURT, [&](Kelvane::ByteStream& b) { NpcNS::WriteHurt(server, b); },
         [](const NpcNS::Entity& c) { return c.hurt == 1 && c.x == 140.0 && c.angry == 1; }},
        {"77 short record", NpcNS::PACKET_SYNC_DATA, [&](Kelvane::ByteStream& b) { NpcNS::WriteShortSync(server, b); },
         [](const NpcNS::Entity& c) { return c.x == 140.0 && c.previous.x == 140.0; }},
        {"75 all data", NpcNS::PACKET_ALL_DATA, [&](Kelvane::ByteStream& b) { NpcNS::WriteAllData(server, false, b); },
         [](const NpcNS::Entity& c) { return c.x == 140.0 && c.y == 200.0 && c.angry == 1; }},
        {"39 removal", NpcNS::PACKET_REMOVE, [](Kelvane::ByteStream& b) { NpcNS::WriteIdOnly(KNOWN, b); },
         [](const NpcNS::Entity&) { return true; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Kelvane::ByteStream body;
        r.write(body);
        EXPECT_TRUE(NpcNS::ReadPacket(r.id, npcs, body));
        // After a removal there is nothing to hand to the row's check, so the lookup and the
        // count, now 0, are tested in its place.
        if (r.id == NpcNS::PACKET_REMOVE) {
            EXPECT_EQ(npcs.FindCopy(KNOWN), nullptr);
            EXPECT_EQ(npcs.CopyCount(), 0);
            continue;
        }
        ASSERT_NE(npcs.FindCopy(KNOWN), nullptr);
        EXPECT_TRUE(r.holds(*npcs.FindCopy(KNOWN)));
    }
}
