// The server's effect queue: the event layout on the wire, the helpers' arguments, who receives
// events, records and explosions (in-game sessions whose view in pixels holds the point), the
// record packet, emptying and the bounds on a tick's lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effects/effectbroadcaster.h"
#include "effects/effectregistry.h"
#include "game/world/fakeloaderhost.h"

namespace {

using WorldTest::FakeLoaderHost;
using WorldTest::FakeSession;
using WorldTest::SessionWithView;

// Drives the effect queue through fake sessions and checks the bytes each one receives. A test
// builds a FakeLoaderHost, gives it sessions with a view in block units, queues events, records
// and explosions, then calls Flush, which turns the queues into packets and empties them. Until
// Flush the queued entries can be inspected directly, and after it only the sessions' packet lists
// tell what happened. Fixed-layout event bodies are read by byte offset, copying with memcpy so
// that alignment does not matter, while the variable-length record bodies are read in sequence
// from a stream.
template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST(EffectBroadcasterTest, AnEventIsItsFiftySixBytesOnTheWire)
{
    FakeLoaderHost host;
    FakeSession& s = SessionWithView(host, 0, 0, 64, 64);
    EffectBroadcaster effects(host);
    // The arguments are not in wire order: kind, i1, i2, d1, d2, i3, b, x, y go in, but the
    // position leaves right after the kind, the doubles follow it, and i3 comes last. Each
    // argument has a different value, so two swapped fields would show.
    effects.Add(30, 11, 12, 1.5, -2.5, 0x11223344, 9, 100.25, 200.5);
    effects.Flush();
    ASSERT_EQ(s.packets.size(), 1u);
    EXPECT_EQ(s.packets[0].id, 19);
    const std::vector<uint8_t>& b = s.packets[0].body;
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(At<int32_t>(b, 0), 30);
    // The doubles start at offset 8, so the four bytes after the kind are padding. They must be
    // zero, as must the three between b at 48 and i3 at 52; 4 + 4 + 4*8 + 2*4 + 1 + 3 + 4 gives
    // the 56 bytes.
    EXPECT_EQ(At<int32_t>(b, 4), 0);
    EXPECT_EQ(At<double>(b, 8), 100.25);
    EXPECT_EQ(At<double>(b, 16), 200.5);
    EXPECT_EQ(At<double>(b, 24), 1.5);
    EXPECT_EQ(At<double>(b, 32), -2.5);
    EXPECT_EQ(At<int32_t>(b, 40), 11);
    EXPECT_EQ(At<int32_t>(b, 44), 12);
    EXPECT_EQ(b[48], 9);
    EXPECT_EQ(b[49] | b[50] | b[51], 0);
    EXPECT_EQ(At<int32_t>(b, 52), 0x11223344);
}

TEST(EffectBroadcasterTest, HelpersFillTheirKinds)
{
    FakeLoaderHost host;
    EffectBroadcaster effects(host);
    // The first argument of AddPieces travels in i3, the next two are the position and the last
    // two fill d1 and d2. What the helper does not use stays zero, checked below by OR-ing the
    // fields together.
    effects.AddPieces(17, 5, 6, 0.5, -0.5);
    effects.AddBlockChips(10, -3, 2, 1, 0xFF00FF00u, 3);
    ASSERT_EQ(effects.Events().size(), 2u);
    const EffectEvent& pieces = effects.Events()[0];
    EXPECT_EQ(pieces.kind, EffectEventKind::PIECES);
    EXPECT_EQ(pieces.i3, 17);
    EXPECT_EQ(pieces.x, 5);
    EXPECT_EQ(pieces.y, 6);
    EXPECT_EQ(pieces.d1, 0.5);
    EXPECT_EQ(pieces.d2, -0.5);
    EXPECT_EQ(pieces.i1 | pieces.i2 | pieces.b, 0);
    const EffectEvent& chips = effects.Events()[1];
    EXPECT_EQ(chips.kind, EffectEventKind::BLOCK_CHIPS);
    // The centre of units 10..11 x -3: pixels 160..192 x -48..-32.
    EXPECT_EQ(chips.x, 176);
    EXPECT_EQ(chips.y, -40);
    // The size is sent in pixels too: 2 by 1 units at 16 pixels each give 32 by 16, and half of
    // that added to the corner 160, -48 gives the centre 176, -40.
    EXPECT_EQ(chips.i1, 32);
    EXPECT_EQ(chips.i2, 16);
    EXPECT_EQ(static_cast<uint32_t>(chips.i3), 0xFF00FF00u);
    EXPECT_EQ(chips.b, 3);
}

TEST(EffectBroadcasterTest, SessionsReceiveWhatTheirViewHolds)
{
    struct Row {
        double x, y;
        // One flag serves all three kinds, because events, records and explosions at the same
        // point must pass the same view test.
        bool sent;
    };
    // View units 10..19 x 20..29: pixels 160..320 x 320..480, right and bottom edges outside.
    const Row rows[] = {
        {160, 320, true},   {319.9, 479.9, true}, {320, 400, false},   {200, 480, false},
        {159.9, 400, false}, {200, 319.9, false},  {std::nan(""), 400, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        FakeLoaderHost host;
        FakeSession& s = SessionWithView(host, 10, 20, 10, 10);
        EffectBroadcaster effects(host);
        effects.Add(24, 0, 0, 0, 0, -1, 0, row.x, row.y);
        EffectRecord record;
        // A record is judged by its centre, not its corner. The corner is moved back by the
        // integer halves, 9 / 2 = 4 and 7 / 2 = 3, so that the centre falls on the row's point.
        record.x = row.x - 4;
        record.y = row.y - 3;
        record.width = 9; // centre x + 4 (integer half)
        record.height = 7;
        effects.AddRecord(record);
        effects.AddExplosion(row.x, row.y);
        effects.Flush();
        EXPECT_EQ(s.Count(19), row.sent ? 1u : 0u);
        EXPECT_EQ(s.Count(81), row.sent ? 1u : 0u);
        EXPECT_EQ(s.Count(97), row.sent ? 1u : 0u);
        // The queues must be empty for the refused rows too: an entry that nobody sees is
        // discarded, not kept for a later Flush.
        EXPECT_TRUE(effects.Events().empty());
        EXPECT_TRUE(effects.Records().empty());
        EXPECT_TRUE(effects.Explosions().empty());
    }
}

TEST(EffectBroadcasterTest, EventsThenRecordsPerSessionExplosionsAfterAllSessions)
{
    FakeLoaderHost host;
    FakeSession& a = SessionWithView(host, 0, 0, 64, 64);
    // This session has the same view as the other two and differs only in its state, so its empty
    // packet list at the end comes from the state alone.
    FakeSession& placed = SessionWithView(host, 0, 0, 64, 64, WorldNS::SESSION_PLACED);
    FakeSession& b = SessionWithView(host, 0, 0, 64, 64);
    EffectBroadcaster effects(host);
    // Queued in the reverse of the expected sending order, so the order seen by a session comes
    // from Flush and not from the calls. Within one kind the order of adding is kept: event 7
    // before event 24.
    effects.AddExplosion(10, 10);
    EffectRecord r;
    r.x = 10;
    r.y = 10;
    effects.AddRecord(r);
    effects.Add(7, 0, 0, 0, 0, -1, 0, 10, 10);
    effects.Add(24, 0, 0, 0, 0, -1, 0, 10, 10);
    effects.Flush();
    for (FakeSession* s : {&a, &b}) {
        ASSERT_EQ(s->packets.size(), 4u);
        EXPECT_EQ(s->packets[0].id, 19);
        EXPECT_EQ(At<int32_t>(s->packets[0].body, 0), 7);
        EXPECT_EQ(At<int32_t>(s->packets[1].body, 0), 24);
        EXPECT_EQ(s->packets[2].id, 81);
        EXPECT_EQ(s->packets[3].id, 97);
    }
    EXPECT_TRUE(placed.packets.empty());
}

TEST(EffectBroadcasterTest, ARecordCarriesItsCentreAndValues)
{
    FakeLoaderHost host;
    FakeSession& s = SessionWithView(host, 0, 0, 64, 64);
    EffectBroadcaster effects(host);
    EffectRecord r;
    r.type = 300; // two varint bytes
    r.x = 100.5;
    r.y = 50;
    // The odd width shows the integer half: 15 / 2 is 7, so the centre is sent as 100.5 + 7 =
    // 107.5 and not 108. The height gives 50 + 4 = 54.
    r.width = 15;
    r.height = 8;
    r.speedX = 1;
    r.speedY = -2;
    r.rotateSpeed = 0.25;
    r.scale = 1.5;
    r.alpha = 0.75;
    r.color = 0x80FF0000u;
    r.disappearTime = 90;
    r.gravity = true;
    effects.AddRecord(r);
    effects.AddExplosion(33.5, 44.5);
    effects.Flush();
    ASSERT_EQ(s.packets.size(), 2u);
    Kelvane::ByteStream in = s.packets[0].Stream();
    EXPECT_EQ(in.ReadIntVarLen(), 300);
    EXPECT_EQ(in.ReadDouble(), 107.5);
    EXPECT_EQ(in.ReadDouble(), 54.0);
    EXPECT_EQ(in.ReadDouble(), 1.0);
    EXPECT_EQ(in.ReadDouble(), -2.0);
    EXPECT_EQ(in.ReadDouble(), 0.25);
    EXPECT_EQ(in.ReadDouble(), 1.5);
    EXPECT_EQ(in.ReadDouble(), 0.75);
    EXPECT_EQ(static_cast<uint32_t>(in.ReadInt32()), 0x80FF0000u);
    EXPECT_EQ(in.ReadInt32(), 90);
    EXPECT_TRUE(in.ReadBoolean());
    // Nothing may be left over, so a field added to the packet must be added to this reading as
    // well.
    EXPECT_EQ(in.ReadableCount(), 0u);
    Kelvane::ByteStream ex = s.packets[1].Stream();
    EXPECT_EQ(ex.ReadDouble(), 33.5);
    EXPECT_EQ(ex.ReadDouble(), 44.5);
    EXPECT_EQ(ex.ReadableCount(), 0u);
}

TEST(EffectBroadcasterTest, ATicksListsAreBoundedAndEmptiedUnseen)
{
    FakeLoaderHost host;
    EffectBroadcaster effects(host);
    // The three lists overshoot their bounds by different amounts, 1, 2 and 3, so the shared drop
    // counter must reach 6 only if each list counts every refused entry once.
    for (size_t i = 0; i < EffectBroadcaster::MAX_EVENTS_PER_TICK + 1; ++i) effects.Add(24, 0, 0, 0, 0, -1, 0, 0, 0);
    for (size_t i = 0; i < EffectBroadcaster::MAX_RECORDS_PER_TICK + 2; ++i) effects.AddRecord(EffectRecord());
    for (size_t i = 0; i < EffectBroadcaster::MAX_EXPLOSIONS_PER_TICK + 3; ++i) effects.AddExplosion(0, 0);
    EXPECT_EQ(effects.Events().size(), EffectBroadcaster::MAX_EVENTS_PER_TICK);
    EXPECT_EQ(effects.Records().size(), EffectBroadcaster::MAX_RECORDS_PER_TICK);
    EXPECT_EQ(effects.Explosions().size(), EffectBroadcaster::MAX_EXPLOSIONS_PER_TICK);
    EXPECT_EQ(effects.Dropped(), 6u);
    // No session at all: the lists empty all the same, and give back their storage.
    effects.Flush();
    EXPECT_TRUE(effects.Events().empty());
    EXPECT_EQ(effects.Events().capacity(), 0u);
    EXPECT_TRUE(effects.Records().empty());
    EXPECT_TRUE(effects.Explosions().empty());
}

TEST(EffectBroadcasterTest, AScriptsRecordTakesItsTypesBoxLifeAndGravityAndCentresAsTheClientDoes)
{
    EffectRegistry registry;
    EffectType t;
    t.width = 9;
    t.height = 6;
    t.disappearTime = 45;
    t.gravity = true;
    const int32_t id = registry.AddType(t);
    EffectRecord r;
    // The position given is the centre, and the record stores the corner: 100 - 9 / 2 = 96 and 50
    // - 6 / 2 = 47. CenterX and CenterY add the same integer halves, so the odd width loses
    // nothing on the way back.
    ASSERT_TRUE(MakeEffectRecord(registry, id, 0xFF00FF00u, 100, 50, 1, 2, 0.5, 1.5, 0.25, r));
    EXPECT_EQ(r.type, id);
    EXPECT_EQ(r.x, 96);
    EXPECT_EQ(r.y, 47);
    EXPECT_EQ(r.CenterX(), 100) << "the centre the client gets back is the one given";
    EXPECT_EQ(r.CenterY(), 50);
    EXPECT_EQ(r.disappearTime, 45);
    EXPECT_TRUE(r.gravity);
    EXPECT_EQ(r.color, 0xFF00FF00u);
    EXPECT_EQ(r.rotateSpeed, 0.5);
    EffectRecord untouched;
    // The id after the last registered one and id 0 are both refused with false, and the output
    // record keeps its type of 0.
    EXPECT_FALSE(MakeEffectRecord(registry, id + 1, 0, 0, 0, 0, 0, 0, 1, 1, untouched));
    EXPECT_FALSE(MakeEffectRecord(registry, 0, 0, 0, 0, 0, 0, 0, 1, 1, untouched));
    EXPECT_EQ(untouched.type, 0);
}

} // namespace
