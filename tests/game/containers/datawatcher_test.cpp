// The data watcher: plain values and their byte forms, the server's per-session change sync
// (collect, write for a session, end of tick), the client's check batches and the server's
// reading of them, and the slot command queue's wire form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "containers/datawatcher.h"
#include "containers/slotcommandqueue.h"
#include "support/kvtestvalues.h"
#include "utils/kvexception.h"

using Kelvane::ByteStream;
using Kelvane::PlainSyncableObject;
using KvTest::Hex;

namespace {

// The type named at the call fixes the byte form: Plain<short>(1) is written as two bytes,
// Plain<int>(1) as four. A new value starts out marked as changed, which is why tests that need a
// quiet start call ClearChanged first.
template <class T>
std::shared_ptr<PlainSyncableObject<T>> Plain(T v)
{
    return std::make_shared<PlainSyncableObject<T>>(v);
}

// A length-framed block, as the packets carry change and check batches.
ByteStream Framed(const ByteStream& body)
{
    // A body of six bytes gets the single byte 06 in front. The body is only copied, so a test can
    // frame it again for a second read.
    ByteStream s;
    s.WriteVarUInt(body.Count());
    s.AddBatch(body.Data(), body.Count());
    return s;
}

} // namespace

TEST(PlainSyncable, ByteFormsOfEveryType)
{
    struct Case {
        std::shared_ptr<Kelvane::SyncableObject> object;
        const char* hex;
    };
    // Numbers are stored low byte first, so the short -2 (0xFFFE) becomes feff and the float 1.0
    // (0x3F800000) becomes 0000803f. A string is its length, its characters and a zero byte,
    // except that an empty one is just 00.
    const Case cases[] = {
        {Plain<bool>(true), "01"},
        {Plain<unsigned char>(200), "c8"},
        {Plain<short>(-2), "feff"},
        {Plain<int>(0x01020304), "04030201"},
        {Plain<float>(1.0f), "0000803f"},
        {Plain<double>(1.0), "000000000000f03f"},
        {Plain<std::string>("ab"), "02616200"},
        {Plain<std::string>(""), "00"},
    };
    for (const Case& c : cases) {
        ByteStream s;
        c.object->WriteFull(s);
        EXPECT_EQ(Hex(s), c.hex);
        ByteStream changes;
        c.object->WriteChanges(changes);
        EXPECT_EQ(Hex(changes), c.hex) << "a plain value's changes are its whole value";
    }
}

TEST(PlainSyncable, ReadsLeaveTheMarkAndSurviveShortData)
{
    auto v = Plain<int>(5);
    // Without this the mark from construction would still be set, and the check after the read
    // could not tell whether reading marks the value.
    v->ClearChanged();
    ByteStream s;
    s.WriteInt32(9);
    v->ReadFull(s);
    EXPECT_EQ(v->value, 9);
    EXPECT_FALSE(v->IsChanged()) << "reading never marks";

    ByteStream shortData;
    // Two bytes where an int needs four. The read must fail before it assigns, so the 9 from the
    // earlier read stays.
    shortData.Write<uint16_t>(7);
    EXPECT_THROW(v->ReadFull(shortData), std::overflow_error);
    EXPECT_EQ(v->value, 9);

    auto b = Plain<bool>(false);
    ByteStream two;
    two.Write<uint8_t>(2);
    b->ReadFull(two);
    EXPECT_TRUE(b->value) << "any byte but 0 reads as true";

    auto str = Plain<std::string>("keep");
    ByteStream lying;
    // The length claims 1000 characters and one follows. The old text survives, so a value is
    // replaced only after the whole string has been read.
    lying.WriteVarUInt(1000);
    lying.Write<uint8_t>('x');
    EXPECT_THROW(str->ReadFull(lying), std::overflow_error);
    EXPECT_EQ(str->value, "keep");

    // Set compares with the current value, here the 9 that came from the stream and not the 5 from
    // construction.
    v->Set(9);
    EXPECT_FALSE(v->IsChanged()) << "an equal value leaves the mark";
    v->Set(10);
    EXPECT_TRUE(v->IsChanged());
}

TEST(DataWatcher, AddGetAndFullCopies)
{
    DataWatcher w;
    // Add returns the value's number counted from 1, the same number Get takes, so Get(0) finds
    // nothing.
    EXPECT_EQ(w.Add(Plain<int>(1), 1, 0), 1);
    EXPECT_EQ(w.Add(Plain<std::string>("x"), 0, 1), 2);
    EXPECT_EQ(w.Get(2)->syncMode, 0);
    EXPECT_EQ(w.Get(2)->keepFlag, 1);
    EXPECT_EQ(w.Get(0), nullptr);
    EXPECT_EQ(w.Get(3), nullptr);
    EXPECT_THROW(w.Add(nullptr, 0, 0), std::invalid_argument);

    ByteStream all;
    // The values follow each other with no count, position or length: four bytes of int, then the
    // string. The reader can split them only if it holds the same types in the same order.
    w.WriteAll(all);
    EXPECT_EQ(Hex(all), "01000000" "017800");

    DataWatcher peer;
    // The start values differ from the sender's, so equality afterwards can only come from the
    // read.
    peer.Add(Plain<int>(0), 1, 0);
    peer.Add(Plain<std::string>(""), 0, 1);
    peer.ReadAll(all);
    // The cast is unchecked; it is valid because the matching Add above put in exactly this type.
    EXPECT_EQ(std::static_pointer_cast<PlainSyncableObject<int>>(peer.Get(1))->value, 1);
    EXPECT_EQ(std::static_pointer_cast<PlainSyncableObject<std::string>>(peer.Get(2))->value, "x");
}

TEST(DataWatcher, NothingChangedCollectsNothing)
{
    DataWatcher w;
    auto v = Plain<int>(1);
    w.Add(v, 1, 0);
    v->ClearChanged();
    w.Collect(true);
    ByteStream out;
    EXPECT_FALSE(w.WriteChangedFor(1, out));
    EXPECT_FALSE(w.WriteChangedFor(2, out));
    // Not even a zero count is written when there is nothing to send.
    EXPECT_EQ(out.Count(), 0u);
}

TEST(DataWatcher, ChangedValuesInValueOrderAndModeZeroOnlyWhenForced)
{
    DataWatcher w;
    auto a = Plain<int>(7);
    auto b = Plain<unsigned char>(3);
    auto c = Plain<short>(1);
    w.Add(a, 1, 0);
    w.Add(b, 0, 0);
    w.Add(c, 1, 0);
    // With false, the mode 0 value is passed over although it is marked.
    w.Collect(false);
    ByteStream out;
    ASSERT_TRUE(w.WriteChangedFor(5, out));
    // Count 2, then position 0 with the int 7 and position 2 with the short 1. Positions count
    // from 0, unlike the numbers Add returns, and leaving out the middle value does not renumber
    // the last.
    EXPECT_EQ(Hex(out), "02" "00" "07000000" "02" "0100");
    // A new Collect replaces the earlier list: the count becomes 3, not 2 plus 3. The marks are
    // still there because no tick has ended in between.
    w.Collect(true);
    ByteStream forced;
    ASSERT_TRUE(w.WriteChangedFor(5, forced));
    EXPECT_EQ(Hex(forced), "03" "00" "07000000" "01" "03" "02" "0100");
}

TEST(DataWatcher, KeepFlagKeepsTheMarkAcrossTicks)
{
    DataWatcher w;
    auto kept = Plain<int>(1), cleared = Plain<int>(2);
    // The last argument is the keep flag, the one difference between these two values.
    w.Add(kept, 1, 1);
    w.Add(cleared, 1, 0);
    w.Collect(true);
    w.EndTick();
    EXPECT_TRUE(kept->IsChanged());
    EXPECT_FALSE(cleared->IsChanged());
    w.Collect(true);
    // The kept value is collected again without having been set, since its mark outlived the tick.
    ASSERT_EQ(w.Collected().size(), 1u);
    EXPECT_EQ(w.Collected()[0].index, 0);
    // A cleared value comes back into the list once it is set to something different.
    cleared->Set(3);
    w.Collect(true);
    EXPECT_EQ(w.Collected().size(), 2u);
}

TEST(DataWatcher, ReportedValueIsNotEchoedToItsSessionUntilTheTickEnds)
{
    // The client's watcher and the server's hold the same values.
    DataWatcher server, client;
    auto sv = Plain<int>(0);
    auto cv = Plain<int>(0);
    server.Add(sv, 1, 0);
    client.Add(cv, 1, 0);
    // Both start unmarked, so what is sent below comes from the Set calls alone.
    sv->ClearChanged();
    cv->ClearChanged();

    cv->Set(42);
    // The client clears its mark as it writes, while the server keeps its marks until EndTick
    // because it writes for several sessions from the same collected list.
    ByteStream packet = Framed(client.WriteChangedBatch());
    EXPECT_FALSE(cv->IsChanged()) << "a written value is marked synced";
    // Two things happen here: the server takes over the 42, and it files the reported bytes under
    // session 7.
    ASSERT_TRUE(server.ReadCheck(packet, 7));
    EXPECT_EQ(sv->value, 42) << "a plain value of mode 1 takes the session's value";

    // Going through 43 leaves the value marked while it ends on 42. A plain Set(42) would compare
    // equal and give Collect no reason to pick it up.
    sv->Set(43);
    sv->Set(42); // the server holds exactly what session 7 reported
    server.Collect(true);
    ByteStream to7, to8;
    // The bytes for session 7 equal its report, so nothing is left to send. Session 8 reported
    // nothing and needs the value.
    EXPECT_FALSE(server.WriteChangedFor(7, to7));
    EXPECT_TRUE(server.WriteChangedFor(8, to8));
    server.EndTick();
    // The same detour as before marks the 42 again, now with the report from the last tick gone.
    sv->Set(41);
    sv->Set(42);
    server.Collect(true);
    EXPECT_TRUE(server.WriteChangedFor(7, to7)) << "after the end of tick the report no longer counts";

    // Different bytes from the report are sent back.
    cv->Set(5);
    ByteStream again = Framed(client.WriteChangedBatch());
    ASSERT_TRUE(server.ReadCheck(again, 7));
    // The report said 5 and the server now holds 6, so session 7 must get the correction even
    // though it reported this value in the same tick.
    sv->Set(6);
    server.Collect(true);
    ByteStream differs;
    EXPECT_TRUE(server.WriteChangedFor(7, differs));
}

TEST(DataWatcher, ChangeBatchRoundTripAndBadIndex)
{
    DataWatcher server, client;
    auto s1 = Plain<int>(1);
    auto s2 = Plain<std::string>("hello");
    server.Add(s1, 1, 0);
    server.Add(s2, 1, 0);
    // The client holds the same types in the same order, but other values.
    auto c1 = Plain<int>(0);
    auto c2 = Plain<std::string>("");
    client.Add(c1, 1, 0);
    client.Add(c2, 1, 0);
    server.Collect(true);
    ByteStream batch;
    ASSERT_TRUE(server.WriteChangedFor(1, batch));
    ByteStream packet = Framed(batch);
    client.ReadChanges(packet);
    EXPECT_EQ(c1->value, 1);
    EXPECT_EQ(c2->value, "hello");
    EXPECT_EQ(packet.ReadableCount(), 0u);

    ByteStream bad;
    bad.WriteVarUInt(1);
    // The list holds two values, so the valid positions are 0 and 1.
    bad.WriteVarUInt(9); // no value 9
    bad.WriteInt32(0);
    ByteStream badPacket = Framed(bad);
    try {
        client.ReadChanges(badPacket);
        ADD_FAILURE() << "an index outside the list reads";
    } catch (const std::out_of_range& e) {
        // The text is checked along with the type, so a different message for a bad position would
        // fail here.
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }

    ByteStream huge; // a count far beyond the bytes present
    huge.WriteVarUInt(0x7FFFFFFF);
    ByteStream hugePacket = Framed(huge);
    // The frame itself is complete; it is the count inside it that promises more elements than
    // there are bytes.
    EXPECT_THROW(client.ReadChanges(hugePacket), std::overflow_error);
    ByteStream lyingFrame;
    // Here the frame's own length is too large: it announces 1000 bytes and none follow.
    lyingFrame.WriteVarUInt(1000);
    EXPECT_THROW(client.ReadChanges(lyingFrame), std::overflow_error);
}

TEST(DataWatcher, EmptyBatchWritesNothing)
{
    DataWatcher w;
    auto v = Plain<int>(1);
    w.Add(v, 1, 0);
    v->ClearChanged();
    // The result is an empty stream and not a batch with count 0, so a caller can use the byte
    // count to see that there is nothing to send.
    EXPECT_EQ(w.WriteChangedBatch().Count(), 0u);
    DataWatcher none;
    EXPECT_EQ(none.WriteChangedBatch().Count(), 0u);
}

// Checks the server refuses: each leaves every value and the session's record as they were.
TEST(DataWatcher, RefusedChecksChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(ByteStream&)> body;
        // Bad counts and lengths that run out of bytes throw; a check that can be read but is not
        // acceptable returns false.
        bool throws;
    };
    // Position 0 is an int of mode 1 and position 1 an int of mode 0; each element is position,
    // length, bytes. In the case with a bad second element, the 99 for position 0 is valid by
    // itself, yet it must not be applied, so the whole check has to pass before any value changes.
    // With length 5 the int takes four bytes and leaves one over, which is refused as well.
    const Case cases[] = {
        {"index beyond the list", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(5); b.WriteVarUInt(4); b.WriteInt32(1); }, false},
        {"value of mode 0", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(1); b.WriteVarUInt(4); b.WriteInt32(1); }, false},
        {"length longer than the value", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(0); b.WriteVarUInt(5); b.WriteInt32(1); b.Write<uint8_t>(0); }, false},
        {"length shorter than the value", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(0); b.WriteVarUInt(2); b.Write<uint16_t>(1); }, false},
        {"second element bad after a good first", [](ByteStream& b) { b.WriteVarUInt(2); b.WriteVarUInt(0); b.WriteVarUInt(4); b.WriteInt32(99); b.WriteVarUInt(0); b.WriteVarUInt(1); b.Write<uint8_t>(1); }, false},
        {"bytes after the last element", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(0); b.WriteVarUInt(4); b.WriteInt32(99); b.Write<uint8_t>(0); }, false},
        {"count beyond the bytes", [](ByteStream& b) { b.WriteVarUInt(0x7FFFFFFF); b.WriteVarUInt(0); }, true},
        {"length beyond the bytes", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(0); b.WriteVarUInt(0xFFFFFFF0u); }, true},
    };
    for (const Case& c : cases) {
        // A fresh watcher for each case keeps values and records from one refusal out of the next.
        DataWatcher w;
        auto v = Plain<int>(3), modeZero = Plain<int>(4);
        w.Add(v, 1, 0);
        w.Add(modeZero, 0, 0);
        ByteStream body;
        c.body(body);
        ByteStream packet = Framed(body);
        if (c.throws)
            EXPECT_THROW(w.ReadCheck(packet, 1), std::overflow_error) << c.what;
        else
            EXPECT_FALSE(w.ReadCheck(packet, 1)) << c.what;
        EXPECT_EQ(v->value, 3) << c.what;
        EXPECT_EQ(modeZero->value, 4) << c.what;
        // Either no record at all or one without areas is fine; what must not remain is a filed
        // area from the refused check.
        const DataWatcher::CheckRecord* r = w.RecordOf(1);
        EXPECT_TRUE(r == nullptr || r->areas.empty()) << c.what;
    }
}

TEST(DataWatcher, SessionCheckBudgetIsBounded)
{
    DataWatcher w;
    // Mode 2 also explains why 60000 bytes are accepted for a four-byte int: they are stored for
    // comparison and not parsed.
    w.Add(Plain<int>(0), 2, 0); // raw: filed, never read
    ByteStream body;
    body.WriteVarUInt(1);
    body.WriteVarUInt(0);
    body.WriteVarUInt(60000);
    std::string filler(60000, 'x');
    body.AddBatch(filler.data(), static_cast<unsigned>(filler.size()));
    ByteStream first = Framed(body), second = Framed(body);
    EXPECT_TRUE(w.ReadCheck(first, 3));
    EXPECT_FALSE(w.ReadCheck(second, 3)) << "a second 60000 bytes pass the session's budget in one tick";
    // The refused check added nothing, and what is counted is the value's bytes without the
    // position and length in front of them.
    EXPECT_EQ(w.RecordOf(3)->bytes.Count(), 60000u);
    w.EndTick();
    ByteStream third = Framed(body);
    EXPECT_TRUE(w.ReadCheck(third, 3)) << "the budget is per tick";
    EXPECT_EQ(std::static_pointer_cast<PlainSyncableObject<int>>(w.Get(1))->value, 0) << "raw values are never read";
}

TEST(DataWatcher, RecordsAreDroppedEvery1024Ticks)
{
    DataWatcher w;
    w.Add(Plain<int>(0), 2, 0);
    ByteStream body;
    body.WriteVarUInt(1);
    body.WriteVarUInt(0);
    body.WriteVarUInt(1);
    body.Write<uint8_t>(1);
    // Stops one tick short of the reset, so the check below is filed in the last tick before the
    // records are dropped.
    for (int t = 0; t < DataWatcher::RECORD_RESET_TICKS - 1; ++t) w.EndTick();
    ByteStream p = Framed(body);
    ASSERT_TRUE(w.ReadCheck(p, 9));
    EXPECT_NE(w.RecordOf(9), nullptr);
    w.EndTick();
    // The record itself is gone and not merely emptied, so callers of RecordOf must expect null.
    EXPECT_EQ(w.RecordOf(9), nullptr);
    // Dropping the records does not start the tick count over.
    EXPECT_EQ(w.TickCount(), DataWatcher::RECORD_RESET_TICKS);
}

// ---- slot command queue -------------------------------------------------------------------

TEST(SlotCommandQueue, WireFormRoundTripsEveryType)
{
    SlotCommandQueue q;
    // One command of each type, 0 to 3. A null first argument is stored as -1 in modA, and -1 is a
    // legal slot number too, so negative values have to survive the trip.
    q.EnsureSlotEmpty(nullptr, -1);
    q.EnsureSlotHasItem(nullptr, 2, 17, 5);
    q.SwapSlot(nullptr, 1, nullptr, 2);
    q.SlotMoveTo(nullptr, 3, nullptr, -1, 9);
    ByteStream s;
    q.Write(s);
    SlotCommandQueue r;
    r.Read(s);
    ASSERT_EQ(r.Size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(r.Elements()[i] == q.Elements()[i]) << i;
    EXPECT_EQ(r.Elements()[0].modA, -1);
    EXPECT_EQ(r.Elements()[3].count, 9) << "a move carries its count: seven values";
    EXPECT_EQ(s.ReadableCount(), 0u);

    ByteStream move;
    // As an unsigned 32-bit number -1 has all bits set, and at seven bits per byte that takes five
    // bytes. Slot 3 and count 9 take one byte each, which brings the element to 28 bytes.
    SlotCommandQueue::WriteElement(move, q.Elements()[3]);
    // type, then six slot values (two of them -1 in five bytes each, one -1 slot) and the count
    EXPECT_EQ(move.Count(), 1u + 5 + 5 + 1 + 5 + 5 + 5 + 1);
}

TEST(SlotCommandQueue, BadWireFormsLeaveTheQueueEmpty)
{
    struct Case {
        const char* what;
        std::function<void(ByteStream&)> body;
        bool overflow; // else Kelvane::Exception "Failed to read slot command"
    };
    // Valid types are 0 to 3, so 4 and -1 lie just outside. The last case gives a move six of its
    // seven values, so the read of the count runs out of data.
    const Case cases[] = {
        {"type 4", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(4); b.WriteVarUInt(0); b.WriteVarUInt(0); b.WriteVarUInt(0); }, false},
        {"type -1", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarInt(-1); b.WriteVarUInt(0); b.WriteVarUInt(0); b.WriteVarUInt(0); }, false},
        {"n = 2^31-1", [](ByteStream& b) { b.WriteVarUInt(0x7FFFFFFF); b.WriteVarUInt(0); }, true},
        {"move without its count", [](ByteStream& b) { b.WriteVarUInt(1); b.WriteVarUInt(3); for (int i = 0; i < 6; ++i) b.WriteVarUInt(0); }, true},
    };
    for (const Case& c : cases) {
        SlotCommandQueue q;
        // The queue starts with one command, so finding it empty afterwards shows that a failed
        // read also drops what was there before.
        q.EnsureSlotEmpty(nullptr, 0);
        ByteStream s;
        c.body(s);
        if (c.overflow) {
            EXPECT_THROW(q.Read(s), std::overflow_error) << c.what;
        } else {
            // Written out as a try block because the message is checked, not just the type.
            try {
                q.Read(s);
                ADD_FAILURE() << c.what;
            } catch (const Kelvane::Exception& e) {
                EXPECT_STREQ(e.what(), "Failed to read slot command") << c.what;
            }
        }
        EXPECT_TRUE(q.Empty()) << c.what;
    }
    SlotCommandQueue q;
    q.EnsureSlotEmpty(nullptr, 0);
    ByteStream zero;
    zero.WriteVarUInt(0);
    q.Read(zero);
    EXPECT_TRUE(q.Empty()) << "n = 0 empties the queue";
}

TEST(SlotCommandQueue, Texts)
{
    // One element is reused with only its type changing, and each text picks the fields it needs:
    // the first shows slotA alone although slotB and count are set.
    SlotCommandQueue::SlotCommandElement e;
    e.slotA = 3;
    e.slotB = -1;
    e.count = 5;
    e.type = 0;
    EXPECT_EQ(SlotCommandQueue::Text(e), "[3] empty");
    e.type = 1;
    // The element holds no item name; the caller passes the text to show.
    EXPECT_EQ(SlotCommandQueue::Text(e, "Grovanthel:dirt"), "[3] has Grovanthel:dirt(size:5)");
    e.type = 2;
    EXPECT_EQ(SlotCommandQueue::Text(e), "[3]<==>[-1]");
    e.type = 3;
    EXPECT_EQ(SlotCommandQueue::Text(e), "[3]==>(5)==>[-1]");
    // An unknown type gives an empty text and does not throw.
    e.type = 7;
    EXPECT_EQ(SlotCommandQueue::Text(e), "");
}
