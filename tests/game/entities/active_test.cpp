/*
 * These tests fix the behaviour of the entity record and of the code that carries it between
 * server and client. An entity is set up, stepped and named by its key; its motion and text are
 * written to a byte stream and read back from that same stream, so the writer's layout and the
 * reader's checks are tested together. On the receiving side snapshots are pushed into a ring and
 * Interpolate plays them back, choosing the rate for its next call from what is left. The
 * known-entity table works in passes: BeginPass, then marking what is seen, then ForEachUnseen for
 * what has gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "entities/active.h"
#include "entities/entitymotion.h"
#include "entities/knownentitytable.h"
#include "entities/packetfields.h"
#include "utils/kvbytestream.h"

using namespace EntityNS;
using Kelvane::ByteStream;

namespace {

std::vector<uint8_t> Bytes(const ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Count()); }

// The guard keeps an empty vector's data(), which may be null, away from AddBatch. The result is
// then an empty stream, which the "empty packet" row needs.
ByteStream StreamOf(const std::vector<uint8_t>& bytes)
{
    ByteStream s;
    if (!bytes.empty()) s.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return s;
}

} // namespace

TEST(ActiveTest, ResetClearsTheRecordButKeepsTheUnusedControlBits)
{
    Active a;
    a.entityID = 4;
    a.x = 3;
    a.spy = 2;
    a.width = 10;
    a.stateBits = 0xFF;
    // Every bit is set so that the survivors show: 0xC0 is the top two bits, and the lower six are
    // cleared.
    a.controlBits = 0xFF;
    a.snapshots.count = 5;
    a.snapshots.rate = 9;
    a.spriteEx.scaleRateX = a.spriteEx.scaleRateY = 3.0f;
    a.previous.x = 8;
    a.Reset();
    EXPECT_EQ(a.entityID, 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.spy, 0);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.stateBits, 0);
    EXPECT_EQ(a.controlBits, 0xC0);
    EXPECT_EQ(a.snapshots.count, 0);
    // The playback rate and the scale rates go back to 1, not 0, so filling the record with zeros
    // would not do as a reset.
    EXPECT_EQ(a.snapshots.rate, 1.0);
    EXPECT_EQ(a.spriteEx.scaleRateX, 1.0f);
    EXPECT_EQ(a.previous.x, 0);
}

TEST(ActiveTest, SeedsOfOneSecondFollowEachOtherAndTheCounterWraps)
{
    // The counter outlives a call and may have been moved by earlier code, so the test sets it
    // before relying on exact seeds. A seed is the given time plus the counter, which then goes up
    // by one: 1000 + 0, then 1000 + 1.
    ThreadEntitySeedCounter() = 0;
    EXPECT_EQ(EntitySeed(1000), 1000u);
    EXPECT_EQ(EntitySeed(1000), 1001u);
    // The limit itself is still used, 10,000,000 + 50, and only the step after it returns the
    // counter to 0.
    ThreadEntitySeedCounter() = 10000000;
    EXPECT_EQ(EntitySeed(50), 10000050u);
    EXPECT_EQ(ThreadEntitySeedCounter(), 0u) << "past 10,000,000 the counter starts again";
    EXPECT_EQ(EntitySeed(50), 50u);
    // The call before left the counter at 1, so the sum is 0xFFFFFFFF + 1.
    EXPECT_EQ(EntitySeed(0xFFFFFFFFu), 0u) << "the sum wraps in 32 bits";
}

TEST(ActiveTest, SetupPlacesTheBoxAndTheSprite)
{
    Active a;
    // Set beforehand to show that Setup adds its own bits and keeps this one.
    a.controlBits = CONTROL_INACTIVE;
    a.Setup(true, 20, 30, 2, 33, 17, 40, 50, 2.0f, 0.5f, 1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(a.width, 20);
    EXPECT_EQ(a.height, 30);
    EXPECT_EQ(a.shape, 2);
    // The sprite is 33 x 17, and its turning point is 33 / 2 = 16 and 17 / 2 = 8, not 16.5 and
    // 8.5.
    EXPECT_EQ(a.spriteEx.rotateX, 16.0f) << "integer halves";
    EXPECT_EQ(a.spriteEx.rotateY, 8.0f);
    EXPECT_EQ(a.spriteEx.scaleRateY, 0.5f);
    EXPECT_EQ(a.cut.width, 40u);
    EXPECT_EQ(a.cut.height, 50u);
    EXPECT_EQ(a.controlBits, CONTROL_INACTIVE | CONTROL_SERVER_SIDE | CONTROL_CHECK_BLOCK);
    EXPECT_EQ(a.spy, 4.0);
    // The same record again with false: the server bit from the first call must be cleared, not
    // just left unset.
    a.Setup(false, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    EXPECT_FALSE(a.IsServerSide());
}

TEST(ActiveTest, TheFreeStepRemembersWhereItStarted)
{
    Active a;
    a.x = 10;
    a.y = 20;
    a.spx = 3;
    a.spy = -4;
    a.rotateAngle = 0.5;
    a.stateBits = 0xFF;
    a.previous.stateBits = 0;
    // The order inside the step matters: the old position and bits are stored first, then the
    // collision bits are cleared, then the speed is added. Clearing first would lose the previous
    // tick's contacts, which the 0x7F below still holds.
    a.FreeStep();
    EXPECT_EQ(a.previous.x, 10);
    EXPECT_EQ(a.previous.y, 20);
    EXPECT_EQ(a.previous.speedY, -4);
    EXPECT_EQ(a.previous.rotateAngle, 0.5);
    EXPECT_EQ(a.previous.stateBits, 0x7F) << "the killed bit is not copied";
    EXPECT_EQ(a.stateBits, STATE_DIR | STATE_ON_SLOPE | STATE_KILLED) << "collision bits cleared, the rest kept";
    EXPECT_EQ(a.x, 13);
    EXPECT_EQ(a.y, 16);
    // The other direction: the current bits are 0 and previous has the killed bit, so a plain copy
    // would erase it.
    a.previous.stateBits = 0x80;
    a.stateBits = 0;
    a.StorePrevious();
    EXPECT_EQ(a.previous.stateBits, 0x80) << "previous keeps its own killed bit";
}

TEST(ActiveTest, FrameIndexAndCentreTiles)
{
    // The index is frame / speed, modulo the frame count: 27 / 4 = 6 and 6 % 4 = 2. A speed or
    // frame count of zero gives index 0 instead of a division by zero, and so does a negative
    // speed.
    struct Frame {
        int frame, speed, frames, index;
    } frames[] = {{25, 4, 3, 0}, {27, 4, 4, 2}, {5, 0, 3, 0}, {5, 2, 0, 0}, {5, -1, 3, 0}};
    for (const Frame& f : frames) {
        Active a;
        a.frame = f.frame;
        a.frameSpeed = f.speed;
        a.frames = f.frames;
        EXPECT_EQ(a.GetFrameIndex(), f.index) << f.frame << " " << f.speed << " " << f.frames;
    }
    // The centre is x plus half the width, divided by 16 and floored. For x -9 and width 16 it is
    // pixel -1, tile -1, which truncation would turn into 0; for x 2 and width 28 it is pixel 16,
    // the first of tile 1.
    struct Tile {
        double x;
        int width, tile;
    } tiles[] = {{-8, 16, 0}, {-9, 16, -1}, {0, 28, 0}, {2, 28, 1}, {-16, 1, -1}};
    for (const Tile& t : tiles) {
        Active a;
        a.x = t.x;
        a.width = t.width;
        a.y = t.x;
        a.height = t.width;
        EXPECT_EQ(a.GetCenterTileX(), t.tile) << t.x << " " << t.width;
        EXPECT_EQ(a.GetCenterTileY(), t.tile);
    }
}

TEST(ActiveTest, TheKeyNamesTheEntityOnBothSides)
{
    Active server;
    server.SetControl(CONTROL_SERVER_SIDE, true);
    server.entityID = 7;
    server.uniqueID = 70;
    EXPECT_EQ(server.GetKey(), (UNIQUE_ENTITY{7, 70}));
    Active copy;
    // Differs from the server's 7, so a key built from the local id would fail the comparison.
    copy.entityID = 2; // the client's own entry
    copy.serverID = 7;
    copy.uniqueID = 70;
    EXPECT_EQ(copy.GetKeyValue(), (UNIQUE_ENTITY{7, 70}));
    // GetKey fills the record's own cache and returns a reference to it, so that reference must
    // not outlive the entity. GetKeyValue returns a key that can be compared by itself.
    EXPECT_EQ(&copy.GetKey(), &copy.keyCache);
    EXPECT_EQ(copy.keyCache, (UNIQUE_ENTITY{7, 70}));
}

TEST(ActiveTest, RotatedBoundsAndDefenceClamping)
{
    // The arguments are size, centre and angle, and the result is a corner: left is 100 - 20 / 2 =
    // 90 and top is 50 - 10 / 2 = 45.
    const RotatedBounds none = Active::GetRotatedBounds(20, 10, 100, 50, 0.0);
    EXPECT_EQ(none.width, 20);
    EXPECT_EQ(none.height, 10);
    EXPECT_EQ(none.left, 90);
    EXPECT_EQ(none.top, 45);
    // acos(-1) is pi, so this is a quarter turn, which swaps width and height.
    const RotatedBounds quarter = Active::GetRotatedBounds(20, 10, 100, 50, std::acos(-1.0) / 2);
    EXPECT_EQ(quarter.width, 10);
    EXPECT_EQ(quarter.height, 20);
    const RotatedBounds diagonal = Active::GetRotatedBounds(10, 10, 0, 0, std::acos(-1.0) / 4);
    EXPECT_EQ(diagonal.width, 14) << "2 * 5 * sqrt(2), truncated";
    EXPECT_EQ(diagonal.left, -7);

    // The signs alternate, so a negative field must become 0 while its positive neighbours keep
    // their values.
    BaseDefense d{-1, 2, -3, 4, -5, 6, -7};
    d.ClampNonNegative();
    EXPECT_EQ(d.defense, 0);
    EXPECT_EQ(d.blastDefense, 2);
    EXPECT_EQ(d.flameDefense, 0);
    EXPECT_EQ(d.projectileDefense, 4);
    EXPECT_EQ(d.breathDefense, 0);
    EXPECT_EQ(d.fallDefense, 6);
    EXPECT_EQ(d.knockBackDefense, 0);
}

TEST(PacketFieldsTest, PacketStringsHaveTheirLayout)
{
    // A string is a variable-length byte count, the text and a closing zero. Empty text is the
    // exception: its count of 0 stands alone, with no closing byte.
    struct Row {
        std::string text;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"", {0}},
        {"abc", {3, 'a', 'b', 'c', 0}},
        {std::string(130, 'x'), {}},
    };
    // 130 needs two length bytes: 0x82 holds the low seven bits, 2, and the flag that more
    // follows; 0x01 adds 128.
    rows[2].bytes = {0x82, 0x01};
    rows[2].bytes.insert(rows[2].bytes.end(), 130, 'x');
    rows[2].bytes.push_back(0);
    for (const Row& r : rows) {
        ByteStream s;
        WritePacketString(s, r.text);
        EXPECT_EQ(Bytes(s), r.bytes) << r.text.size();
        EXPECT_EQ(ReadPacketString(s), r.text);
        // Nothing may be left over: a reader that forgot the closing zero would make the next
        // field start one byte early.
        EXPECT_EQ(s.ReadableCount(), 0u);
    }
}

TEST(PacketFieldsTest, ReadingAPacketStringChecksItsLengthAndStopsAtAZero)
{
    // The reader advances by the declared length, not by the text it returns. "embedded zero"
    // consumes 1 + 3 + 1 bytes and leaves the 9, though its text ends after "a". The closing byte
    // must be present but its value is not checked. The huge length is 0xFFFFFFFF, where adding
    // one for the closing byte would wrap to 0 in 32 bits.
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool throws;
        std::string text;
        unsigned left;
    } rows[] = {
        {"embedded zero", {3, 'a', 0, 'b', 0, 9}, false, "a", 1},
        {"no closing byte", {3, 'a', 'b', 'c'}, true, "", 0},
        {"length beyond the packet", {10, 'a', 'b', 0}, true, "", 0},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 0}, true, "", 0},
        {"cut in the length", {0x80}, true, "", 0},
        {"empty packet", {}, true, "", 0},
        {"closing byte not zero", {1, 'a', 'z', 7}, false, "a", 1},
        {"empty text", {0, 5}, false, "", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ByteStream s = StreamOf(r.bytes);
        if (r.throws) {
            EXPECT_THROW(ReadPacketString(s), std::overflow_error);
        } else {
            EXPECT_EQ(ReadPacketString(s), r.text);
            EXPECT_EQ(s.ReadableCount(), r.left);
        }
        // Into a buffer that held a longer text: replaced whole, or left as it was on a throw.
        ByteStream again = StreamOf(r.bytes);
        std::string buffer = "an earlier, longer line";
        if (r.throws) {
            EXPECT_THROW(ReadPacketString(again, buffer), std::overflow_error);
            // The length has to be checked before the buffer is touched; assigning first would
            // destroy the caller's old text on a bad packet.
            EXPECT_EQ(buffer, "an earlier, longer line");
        } else {
            ReadPacketString(again, buffer);
            EXPECT_EQ(buffer, r.text);
            EXPECT_EQ(again.ReadableCount(), r.left);
        }
        // As a view into the packet's bytes: the same text and checks.
        ByteStream viewed = StreamOf(r.bytes);
        if (r.throws) {
            EXPECT_THROW(ReadPacketStringView(viewed), std::overflow_error);
        } else {
            // The view points into the stream's bytes, so it is good only while the stream lives
            // and its buffer stays put.
            const std::string_view text = ReadPacketStringView(viewed);
            EXPECT_EQ(text, r.text);
            EXPECT_EQ(viewed.ReadableCount(), r.left);
            if (!text.empty()) {
                // The text starts after the length, which is a single byte in these rows; hence
                // the + 1.
                EXPECT_EQ(reinterpret_cast<const uint8_t*>(text.data()), viewed.Data() + 1) << "not a copy";
            }
        }
    }
}

TEST(EntityMotionTest, TheRecordHasItsLayoutAndAStandingEntityTravelsWithoutFalling)
{
    Active a;
    a.entityID = 300;
    a.x = 1.5;
    a.y = -2.0;
    a.spx = 1.5;
    a.spy = 0.25;
    ByteStream s;
    WriteEntityMotion(s, a);
    // The record is 2 + 8 + 8 + 4 + 4 = 26 bytes here, little-endian. 0xAC 0x02 is 44 + 2 * 128 =
    // 300. Speeds are doubles in the entity but 32-bit floats in the packet; 1.5 and 0.25 fit both
    // exactly, so they can be compared without a tolerance.
    const std::vector<uint8_t> expected = {0xAC, 0x02,                                     // varint 300
                                           0, 0, 0, 0, 0, 0, 0xF8, 0x3F,                   // f64 1.5
                                           0, 0, 0, 0, 0, 0, 0x00, 0xC0,                   // f64 -2
                                           0, 0, 0xC0, 0x3F,                               // f32 1.5
                                           0, 0, 0x80, 0x3E};                              // f32 0.25
    EXPECT_EQ(Bytes(s), expected);
    const EntityMotion m = ReadEntityMotion(s);
    EXPECT_EQ(m.entityID, 300);
    EXPECT_EQ(m.x, 1.5);
    EXPECT_EQ(m.y, -2.0);
    EXPECT_EQ(m.speedX, 1.5f);
    EXPECT_EQ(m.speedY, 0.25f);

    // The record has no state bits, so the reader cannot know that the entity stands. The writer
    // has to send the vertical speed as 0 in place of the 7.
    a.SetState(STATE_STAND, true);
    a.spy = 7.0;
    ByteStream standing;
    WriteEntityMotion(standing, a);
    EXPECT_EQ(ReadEntityMotion(standing).speedY, 0.0f);

    // Every cut-short record throws, none reads outside its bytes.
    const std::vector<uint8_t> whole = expected;
    // The cuts run from 0 to 25 bytes. With one byte left the id itself is cut, since 0xAC
    // announces another.
    for (size_t n = 0; n < whole.size(); ++n) {
        ByteStream cut = StreamOf(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
        EXPECT_THROW(ReadEntityMotion(cut), std::overflow_error) << n;
    }
}

TEST(SnapshotRingTest, PushesStampStrictlyIncreasingTicksAndAFullRingStartsAnew)
{
    SnapshotRing ring;
    // Two pushes in one client tick: t and t + 1.
    ring.tickCounter = 5;
    // Push does not move the clock. The first snapshot takes tick 5; the second would take 5
    // again, so it gets the last tick plus one. Two snapshots with equal ticks would leave no time
    // between them to interpolate over.
    ring.Push(1, 2, 3, 4);
    ring.Push(5, 6, 7, 8);
    EXPECT_EQ(ring.count, 2);
    EXPECT_EQ(ring.snapshots[0].tick, 5);
    EXPECT_EQ(ring.snapshots[1].tick, 6);

    ring.Reset();
    for (int i = 0; i < 15; ++i) ring.Push(i, 0, 1, 0);
    EXPECT_EQ(ring.count, 15);
    // The sixteenth push finds the ring full, drops the whole backlog and stays as the only
    // snapshot, so playback jumps straight to 99.
    ring.Push(99, 0, 1, 0);
    EXPECT_EQ(ring.count, 1);
    SnapshotState s;
    ring.Interpolate(s);
    EXPECT_EQ(s.x, 99.0);
}

TEST(SnapshotRingTest, PlaybackFollowsTheQueueAndCatchesUpWithABacklog)
{
    // An empty ring leaves the state as it was.
    SnapshotRing ring;
    SnapshotState s{7, 8, 9, 10};
    ring.Interpolate(s);
    EXPECT_EQ(s.x, 7.0);
    EXPECT_EQ(s.speedY, 10.0);
    EXPECT_EQ(ring.rate, 1.0);

    // One snapshot: returned exactly, playback stays.
    ring.Push(16, 32, 0, 0);
    ring.Interpolate(s);
    EXPECT_EQ(s.x, 16.0);
    EXPECT_EQ(s.y, 32.0);
    EXPECT_EQ(ring.playTime, 0.0);
    EXPECT_EQ(ring.tickCounter, 0) << "a resting entity's clock stands";

    // Rate 9 with 12 snapshots one tick apart: 9 ticks of playback, 3 left, rate 1.25 next.
    ring.Reset();
    for (int i = 0; i < 12; ++i) ring.Push(i * 10.0, 0, 10, 0);
    ring.rate = 9.0;
    // Playback goes from tick 0 to tick 9, where x is 90. The snapshot at the play position is
    // kept, so ticks 9, 10 and 11 remain, and a queue of three sets the next rate to 1.25.
    ring.Interpolate(s);
    EXPECT_EQ(ring.count, 3);
    EXPECT_DOUBLE_EQ(ring.playTime, 9.0);
    EXPECT_DOUBLE_EQ(s.x, 90.0);
    EXPECT_EQ(ring.rate, 1.25);

    // A half-way playback interpolates every value.
    ring.Reset();
    ring.Push(0, 0, 0, 0);
    ring.Push(10, 20, 2, 4);
    ring.rate = 0.5;
    // Half a tick between ticks 0 and 1 gives the middle of both snapshots, for the speeds as well
    // as for the position.
    ring.Interpolate(s);
    EXPECT_DOUBLE_EQ(s.x, 5.0);
    EXPECT_DOUBLE_EQ(s.y, 10.0);
    EXPECT_DOUBLE_EQ(s.speedX, 1.0);
    EXPECT_DOUBLE_EQ(s.speedY, 2.0);

    // The rate for the next call follows the queue's length.
    const struct {
        int queued;
        double rate;
    } rates[] = {{1, 1.0}, {2, 1.25}, {3, 1.25}, {4, 1.5}, {7, 1.5}, {8, 2.0}, {9, 2.0}, {10, 5.0}, {11, 5.0}, {12, 9.0}, {14, 9.0}};
    // The rows test where the rate changes: it steps up at 2, 4, 8, 10 and 12 queued snapshots,
    // and 3, 7, 9 and 11 still have the rate of the step below.
    for (const auto& r : rates) {
        ring.Reset();
        for (int i = 0; i < r.queued; ++i) ring.Push(i, 0, 0, 0);
        // With playback frozen no snapshot is used up, so the rate is chosen from exactly the
        // queued length.
        ring.rate = 0.0; // no playback this call
        ring.Interpolate(s);
        EXPECT_EQ(ring.rate, r.rate) << r.queued;
    }
}

TEST(SnapshotRingTest, AMovingStreamPlaysAtItsPaceWithoutReplayingAPause)
{
    SnapshotRing ring;
    SnapshotState s;
    double last = 0.0;
    // One packet per tick, moving 3 pixels a tick: playback never steps back or jumps.
    for (int t = 0; t < 200; ++t) {
        ring.Push(t * 3.0, 0, 3, 0);
        ring.Interpolate(s);
        EXPECT_GE(s.x, last);
        // Up to three queued snapshots mean a rate of at most 1.25, so one call covers at most 3 *
        // 1.25 = 3.75 pixels. The small term allows for rounding.
        EXPECT_LE(s.x - last, 3.0 * 1.25 + 1e-9) << t;
        last = s.x;
        EXPECT_LE(ring.count, 3);
    }
    // It stops; after a pause the next snapshot is stamped one tick after the stop, so the idle
    // gap is not replayed.
    ring.Push(last, 0, 0, 0);
    // Without new snapshots the ring drains to the last one, which is kept as the resting
    // position.
    for (int t = 0; t < 50; ++t) ring.Interpolate(s);
    EXPECT_EQ(ring.count, 1);
    const int32_t stop = ring.snapshots[ring.readIndex].tick;
    ring.Push(last + 3.0, 0, 3, 0);
    // writeIndex is the slot for the next push, so the newest snapshot lies one before it. Adding
    // SIZE - 1 before the modulo steps back without going negative when writeIndex is 0.
    EXPECT_EQ(ring.snapshots[(ring.writeIndex + SnapshotRing::SIZE - 1) % SnapshotRing::SIZE].tick, stop + 1);
    ring.Interpolate(s);
    EXPECT_LE(s.x - last, 3.0 + 1e-9);
}

TEST(KnownEntityTableTest, APassCreatesRemovesAndCreatesAgain)
{
    KnownEntityTable table;
    // An id far beyond the table grows it with zeroed records between.
    KnownEntityTable::Record* r = table.MarkKnown(100, 7);
    ASSERT_NE(r, nullptr);
    // Ids are used as indices, so holding id 100 takes the 101 records 0 to 100.
    EXPECT_EQ(table.Count(), 101);
    EXPECT_EQ(r->state, KnownEntityTable::SEEN);
    EXPECT_EQ(r->uniqueID, 7u);
    for (int32_t id = 0; id < 100; ++id) EXPECT_EQ(table.Get(id)->state, KnownEntityTable::UNKNOWN);
    // Ids no handle table holds are not recorded.
    EXPECT_EQ(table.MarkKnown(0, 1), nullptr);
    EXPECT_EQ(table.MarkKnown(-5, 1), nullptr);
    EXPECT_EQ(table.MarkKnown(KnownEntityTable::MAX_ENTITY_ID + 1, 1), nullptr);
    // A refused id must not grow the table either.
    EXPECT_EQ(table.Count(), 101);

    // Seen in one pass, not in the next: exactly one removal, and the record is zeroed.
    r->d[0] = 5.0;
    // A new pass takes back the seen mark but not the knowledge: the id stays known until
    // ForEachUnseen reports it.
    table.BeginPass();
    EXPECT_TRUE(table.IsKnown(100));
    std::vector<int32_t> removed;
    // The callback gets the ids that were known and not marked since BeginPass. Their records are
    // then zeroed, so the next pass does not report the same removal again.
    table.ForEachUnseen([&](int32_t id) { removed.push_back(id); });
    EXPECT_EQ(removed, std::vector<int32_t>({100}));
    EXPECT_EQ(table.Get(100)->state, KnownEntityTable::UNKNOWN);
    EXPECT_EQ(table.Get(100)->d[0], 0.0);
    table.BeginPass();
    removed.clear();
    table.ForEachUnseen([&](int32_t id) { removed.push_back(id); });
    EXPECT_TRUE(removed.empty());
    // Seen again later: not known, so the kind sends a creation.
    EXPECT_FALSE(table.IsKnown(100));

    // Shrinking keeps the count low; growing again zeroes.
    table.MarkKnown(50, 1)->i = 9;
    // Record 50 is cut off while it holds 9. If growing only uncovered the old storage, that 9
    // would come back for whichever entity gets the id next.
    table.Resize(10);
    EXPECT_EQ(table.Count(), 10);
    table.Resize(60);
    EXPECT_EQ(table.Get(50)->i, 0);
    table.Resize(0, true);
    EXPECT_EQ(table.Count(), 0);
}
