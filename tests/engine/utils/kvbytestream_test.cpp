/*
 * Pins down how ByteStream encodes values, where its read position goes and what it does when data
 * runs out. Writes append at the end while reads advance a separate position from the front, so a
 * test can write values, compare the raw bytes through BytesOf() and then read the same stream
 * back in the order written. Malformed or truncated input is built byte by byte with StreamOf(),
 * and the exact error text is compared as well as the position left behind. The last two tests
 * cover a borrowing stream, which reads bytes owned by someone else and takes its own copy once
 * something could change them. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kvtestutil.h"
#include "support/kvtestvalues.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;
using KvTest::StreamOf;
using KvTest::ThrownText;

namespace {

using ByteList = std::vector<uint8_t>;

// Returns the content by value, so the list is a snapshot that later writes to the stream cannot
// alter. It includes bytes already read, since reading moves the position and removes nothing.
ByteList BytesOf(const ByteStream& s) { return s.Buffer(); }

} // namespace

TEST(ByteStream, NewStreamIsEmptyAndEveryReadOverflows)
{
    ByteStream s;
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.ReadableCount(), 0u);
    EXPECT_EQ(s.GetReadPosition(), 0u);
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.ToString(), "");

    // Each row pairs one kind of read with the error it gives on an empty stream. The size in the
    // text is the first thing the read asks for: a varint needs one byte to start, and a string
    // first reads its varint length, so both report 1.
    struct Case {
        const char* name;
        std::function<void(ByteStream&)> read;
        const char* text;
    };
    const Case cases[] = {
        {"int", [](ByteStream& b) { b.ReadInt(); }, "ByteStream.GetBatch() overflow! (count=0, size=4)"},
        {"float", [](ByteStream& b) { b.ReadFloat(); }, "ByteStream.GetBatch() overflow! (count=0, size=4)"},
        {"double", [](ByteStream& b) { b.ReadDouble(); }, "ByteStream.GetBatch() overflow! (count=0, size=8)"},
        {"boolean", [](ByteStream& b) { b.ReadBoolean(); }, "ByteStream.GetBatch() overflow! (count=0, size=1)"},
        {"varint", [](ByteStream& b) { b.ReadIntVarLen(); }, "ByteStream.GetBatch() overflow! (count=0, size=1)"},
        {"string", [](ByteStream& b) { b.ReadString(); }, "ByteStream.GetBatch() overflow! (count=0, size=1)"},
        {"batch", [](ByteStream& b) { char t[3]; b.GetBatch(t, 3); }, "ByteStream.GetBatch() overflow! (count=0, size=3)"},
        {"big-endian", [](ByteStream& b) { b.ReadUInt32BigEndian(); }, "ByteStream.GetBatch() overflow! (count=0, size=4)"},
    };
    for (const Case& c : cases) {
        ByteStream fresh;
        EXPECT_EQ(ThrownText<std::overflow_error>([&] { c.read(fresh); }), c.text) << c.name;
        EXPECT_EQ(fresh.GetReadPosition(), 0u) << c.name;
    }
}

// The size in the error text is the offset where the read would have ended, not the number of
// bytes asked for. At position 6 a four-byte int would end at 10, past the 8 bytes held. The check
// comes before the position moves, so the caller can go on with a smaller read.
TEST(ByteStream, OverflowReportsSizeAndEndOfReadAndKeepsPosition)
{
    ByteStream s = StreamOf({1, 2, 3, 4, 5, 6, 7, 8});
    s.Skip(6);
    EXPECT_EQ(ThrownText<std::overflow_error>([&] { s.ReadInt(); }), "ByteStream.GetBatch() overflow! (count=8, size=10)");
    EXPECT_EQ(s.GetReadPosition(), 6u);
    EXPECT_EQ(s.Count(), 8u);
    // The stream is still readable where it was.
    uint8_t two[2];
    s.GetBatch(two, 2);
    EXPECT_EQ(two[0], 7);
    EXPECT_EQ(two[1], 8);
    EXPECT_THROW(s.Skip(1), std::overflow_error);
    EXPECT_THROW(s.EnsureReadable(1), std::overflow_error);
    // The position is now 8, the very end. Asking for zero bytes there must succeed, as 8 + 0 does
    // not exceed the count.
    EXPECT_NO_THROW(s.EnsureReadable(0));
    // The end of the read is computed without wrapping around.
    EXPECT_EQ(ThrownText<std::overflow_error>([&] { s.EnsureReadable(0xFFFFFFFFull); }),
              "ByteStream.GetBatch() overflow! (count=8, size=4294967303)");
}

// A varint holds seven bits per byte, lowest group first, with bit 7 set on each byte but the
// last. 300 is binary 10 0101100: the low group 0x2C gets bit 7 and becomes 0xAC, then 0x02
// follows. Negative values are encoded as their unsigned 32-bit pattern, so they take five bytes;
// the fifth carries just bits 28 to 31, hence 0x0F for -1 and 0x08 for the lowest int.
TEST(ByteStream, VarIntWrittenBytes)
{
    const struct {
        int value;
        ByteList bytes;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0x80, 0x80, 0x80, 0x80, 0x01}},
        {std::numeric_limits<int>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {std::numeric_limits<int>::min(), {0x80, 0x80, 0x80, 0x80, 0x08}},
    };
    for (const auto& c : cases) {
        ByteStream s;
        s.WriteIntVarLen(c.value);
        EXPECT_EQ(BytesOf(s), c.bytes) << c.value;
        ByteStream t;
        t.WriteVarInt(c.value);
        EXPECT_EQ(BytesOf(t), c.bytes) << c.value;
        // The unsigned writer gets the same bit pattern and must give the same bytes, so the
        // signed and unsigned forms can be mixed between writer and reader.
        ByteStream u;
        u.WriteVarUInt(static_cast<uint32_t>(c.value));
        EXPECT_EQ(BytesOf(u), c.bytes) << c.value;

        // Read back with and without bytes after it (the two read paths).
        EXPECT_EQ(s.ReadIntVarLen(), c.value);
        EXPECT_EQ(s.ReadableCount(), 0u);
        ByteList padded = c.bytes;
        padded.insert(padded.end(), {9, 9, 9, 9, 9});
        ByteStream p = StreamOf(padded);
        int v = 0;
        p.ReadVarInt(v);
        EXPECT_EQ(v, c.value);
        // The position proves that the padding was not consumed: a varint ends at its first byte
        // with bit 7 clear, whatever comes after.
        EXPECT_EQ(p.GetReadPosition(), c.bytes.size());
    }
}

TEST(ByteStream, VarIntReadEdges)
{
    // Encodings the writer does not produce but the reader accepts. In the third row the fifth
    // byte 0x7F would reach past bit 31 when shifted by 28, and just its low four bits survive,
    // giving 0xF0000000. The overlong zero spends two bytes where one would do, and both are
    // consumed.
    const struct {
        const char* name;
        ByteList bytes;
        uint32_t value;
        unsigned consumed;
    } good[] = {
        {"FF 7F", {0xFF, 0x7F}, 16383, 2},
        {"only bits 28-31", {0x80, 0x80, 0x80, 0x80, 0x0F}, 0xF0000000u, 5},
        {"fifth byte bits 4-6 dropped", {0x80, 0x80, 0x80, 0x80, 0x7F}, 0xF0000000u, 5},
        {"overlong zero", {0x80, 0x00}, 0, 2},
        {"stops at clear bit 7", {0x05, 0x80}, 5, 1},
    };
    for (const auto& c : good) {
        for (int pad = 0; pad < 2; ++pad) {
            ByteList bytes = c.bytes;
            if (pad) bytes.insert(bytes.end(), {0, 0, 0, 0, 0});
            ByteStream s = StreamOf(bytes);
            EXPECT_EQ(s.ReadVarUInt(), c.value) << c.name;
            EXPECT_EQ(s.GetReadPosition(), c.consumed) << c.name;
        }
    }

    const char* tooBig = "ByteStream.ReadVarInt(int&) overflow! VarLong is too big!";
    // A varint may have five bytes at most. When the fifth still has bit 7 set, a sixth is fetched
    // before the value is refused, so a missing sixth byte gives the ordinary end-of-data error
    // instead. Unlike a failed fixed-width read, a failed varint leaves the position after the
    // bytes it has consumed: three bytes in, then an error for the fourth, leaves 3.
    const struct {
        const char* name;
        ByteList bytes;
        std::string text;
        unsigned positionAfter;
    } bad[] = {
        {"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, tooBig, 6},
        {"six bytes and more", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00, 0x00}, tooBig, 6},
        {"sixth byte of any value", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, tooBig, 6},
        {"sixth byte missing", {0x80, 0x80, 0x80, 0x80, 0x80}, "ByteStream.GetBatch() overflow! (count=5, size=6)", 5},
        {"cut after three", {0x80, 0x80, 0x80}, "ByteStream.GetBatch() overflow! (count=3, size=4)", 3},
        {"cut after one", {0xFF}, "ByteStream.GetBatch() overflow! (count=1, size=2)", 1},
    };
    for (const auto& c : bad) {
        ByteStream s = StreamOf(c.bytes);
        EXPECT_EQ(ThrownText<std::overflow_error>([&] { s.ReadIntVarLen(); }), c.text) << c.name;
        EXPECT_EQ(s.GetReadPosition(), c.positionAfter) << c.name;
    }
}

TEST(ByteStream, FixedWidthValuesAreLittleEndianImages)
{
    ByteStream s;
    s.WriteInt(0x01020304);
    s.WriteInt32(-2);
    s.WriteFloat(1.0f);
    s.WriteDouble(-2.5);
    s.WriteBoolean(true);
    s.WriteBoolean(false);
    // The bytes in write order: the two ints, where -2 is 0xFFFFFFFE; 1.0f, whose bits are
    // 0x3F800000; -2.5, whose bits are 0xC004000000000000; then one byte for each boolean. Nothing
    // is inserted between them for alignment.
    const ByteList expect = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0, 0x01, 0x00};
    EXPECT_EQ(BytesOf(s), expect);
    EXPECT_EQ(s.ReadInt(), 0x01020304);
    EXPECT_EQ(s.ReadInt32(), -2);
    EXPECT_EQ(s.ReadFloat(), 1.0f);
    EXPECT_EQ(s.ReadDouble(), -2.5);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.ReadableCount(), 0u);
}

TEST(ByteStream, BooleanReadsAnyNonZeroByteAsTrue)
{
    const struct {
        uint8_t byte;
        bool value;
    } cases[] = {{0, false}, {1, true}, {2, true}, {0x80, true}, {0xFF, true}};
    for (const auto& c : cases) {
        ByteStream s = StreamOf({c.byte});
        // The cast makes a failure print the byte as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(s.ReadBoolean(), c.value) << int(c.byte);
    }
}

// Write() and Read() copy a plain struct as its memory image, padding included, so the count is
// sizeof(Record) and not the sum of the members. With double aligned to eight bytes, the 28 bytes
// of members take 32. Such a record can be read back only by code with the same layout.
TEST(ByteStream, PlainRecordsAndBigEndianRead)
{
    struct Record {
        int32_t a;
        float b;
        double c;
        uint8_t d[12];
    };
    Record in{7, 0.25f, 1e300, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    ByteStream s;
    s.Write(in);
    EXPECT_EQ(s.Count(), sizeof(Record));
    Record out{};
    s.Read(out);
    EXPECT_EQ(out.a, 7);
    EXPECT_EQ(out.b, 0.25f);
    EXPECT_EQ(out.c, 1e300);
    // Compares just the array member; padding bytes have no defined value, so comparing whole
    // records could fail for equal members.
    EXPECT_EQ(std::memcmp(out.d, in.d, sizeof in.d), 0);

    // A short record fails and leaves the target as it was.
    ByteStream shortStream = StreamOf(ByteList(sizeof(Record) - 1, 0xAB));
    Record untouched{1, 2, 3, {}};
    EXPECT_THROW(shortStream.Read(untouched), std::overflow_error);
    EXPECT_EQ(untouched.a, 1);

    // Most significant byte first: 00 00 01 02 is 0x102, or 258. The single byte left over is too
    // short for a second read.
    ByteStream be = StreamOf({0x00, 0x00, 0x01, 0x02, 0xFF});
    EXPECT_EQ(be.ReadUInt32BigEndian(), 0x102u);
    EXPECT_THROW(be.ReadUInt32BigEndian(), std::overflow_error);
}

// A string is its length in bytes as a varint, the bytes, then a zero. The empty string is the
// exception: its length byte stands alone with no terminator, so reader and writer must both treat
// length 0 specially or everything after it shifts by one. The length counts bytes, not
// characters, so an accented letter in UTF-8 counts as 2, and a zero inside the text survives.
TEST(ByteStream, StringsWriteLengthBytesAndTerminator)
{
    const struct {
        std::string text;
        ByteList bytes;
    } cases[] = {
        {"", {0x00}},
        {"abc", {0x03, 0x61, 0x62, 0x63, 0x00}},
        {std::string("a\0b", 3), {0x03, 0x61, 0x00, 0x62, 0x00}},
        {"\xC3\xA9", {0x02, 0xC3, 0xA9, 0x00}},
    };
    for (const auto& c : cases) {
        ByteStream s;
        s.WriteString(c.text);
        EXPECT_EQ(BytesOf(s), c.bytes);
        s.WriteInt(42); // what follows must still be in place
        std::string back = "junk";
        s.ReadString(back);
        EXPECT_EQ(back, c.text);
        EXPECT_EQ(s.GetReadPosition(), c.bytes.size());
        EXPECT_EQ(s.ReadInt(), 42);
    }

    // A 200-byte string takes a two-byte length.
    const std::string longText(200, 'x');
    ByteStream s;
    s.WriteString(IString(longText.c_str()));
    // 200 exceeds 127, so the length is written as 0xC8 0x01; with the text and the terminator
    // that makes 203 bytes.
    EXPECT_EQ(s.Count(), 2u + 200u + 1u);
    EXPECT_EQ(s.ReadString(), IString(longText.c_str()));

    // The terminating byte is skipped whatever it holds.
    ByteStream odd = StreamOf({0x01, 'z', 0x7E, 0x05});
    EXPECT_EQ(odd.ReadString().Str(), "z");
    EXPECT_EQ(odd.ReadIntVarLen(), 5);
}

// The length read from the data is checked against what is left before the target is touched. For
// "bytes missing" the text would run from offset 1 to 4 with 3 bytes held; for "terminator
// missing" the text fits but the closing byte would end at 5 with 4 held. In the last two rows the
// length follows a five-byte varint, so 5 + 4294967295 gives 4294967300.
TEST(ByteStream, StringCutShortFailsWithoutTouchingTarget)
{
    const struct {
        const char* name;
        ByteList bytes;
        const char* text;
    } cases[] = {
        {"bytes missing", {0x03, 0x61, 0x62}, "ByteStream.GetBatch() overflow! (count=3, size=4)"},
        {"terminator missing", {0x03, 0x61, 0x62, 0x63}, "ByteStream.GetBatch() overflow! (count=4, size=5)"},
        {"length cut", {0x83}, "ByteStream.GetBatch() overflow! (count=1, size=2)"},
        // Five hostile bytes claim a 4 GiB string: refused before any allocation.
        {"hostile length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "ByteStream.GetBatch() overflow! (count=5, size=4294967300)"},
        {"hostile length 2 GiB", {0x80, 0x80, 0x80, 0x80, 0x08}, "ByteStream.GetBatch() overflow! (count=5, size=2147483653)"},
    };
    for (const auto& c : cases) {
        ByteStream s = StreamOf(c.bytes);
        std::string target = "keep";
        const size_t capacityBefore = target.capacity();
        EXPECT_EQ(ThrownText<std::overflow_error>([&] { s.ReadString(target); }), c.text) << c.name;
        EXPECT_EQ(target, "keep") << c.name;
        // An unchanged capacity shows that the target was not enlarged for a huge claimed length
        // and then put back.
        EXPECT_EQ(target.capacity(), capacityBefore) << c.name;
    }
}

TEST(ByteStream, ClearFreeMemoryResizeAndPosition)
{
    ByteStream s;
    for (int i = 0; i < 100; ++i) s.WriteInt(i);
    // Moves the position off zero, so that the check after Clear() can tell a reset from a
    // position that never moved.
    s.Skip(8);
    const unsigned capacity = s.Capacity();
    EXPECT_GE(capacity, 400u);

    s.Clear();
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.GetReadPosition(), 0u);
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Capacity(), capacity); // storage kept for reuse
    s.WriteInt(5);
    EXPECT_EQ(BytesOf(s), (ByteList{5, 0, 0, 0}));
    EXPECT_EQ(s.ReadInt(), 5);

    s.FreeMemory();
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.GetReadPosition(), 0u);

    // Every size change keeps the read position inside the data.
    ByteStream r = StreamOf({1, 2, 3, 4, 5, 6});
    r.Skip(5);
    // Shrinking below the position pulls it back to the new end, 3. Growing again to 5 does not
    // restore the old 5; the two new bytes are zeros waiting to be read.
    r.Resize(3);
    EXPECT_EQ(r.GetReadPosition(), 3u);
    EXPECT_EQ(r.ReadableCount(), 0u);
    r.Resize(5);
    EXPECT_EQ(BytesOf(r), (ByteList{1, 2, 3, 0, 0}));
    EXPECT_EQ(r.GetReadPosition(), 3u);
    // A position past the end is clamped to the count, where Skip() would throw.
    r.SetReadPosition(100);
    EXPECT_EQ(r.GetReadPosition(), 5u);
    r.SetReadPosition(1);
    EXPECT_EQ(*r.ReadPointer(), 2);
    r.Reserve(1000);
    EXPECT_GE(r.Capacity(), 1000u);
    EXPECT_EQ(r.GetReadPosition(), 1u);

    // Bytes written before a Clear never reappear: growing the size gives zeros.
    ByteStream stale;
    // Four bytes of 0xFF and a five-byte varint leave nine non-zero bytes in storage, exactly the
    // size asked for after the Clear(), so a stale byte at any offset would show.
    stale.WriteInt(-1);
    stale.WriteIntVarLen(-1);
    stale.Clear();
    stale.Resize(9);
    EXPECT_EQ(BytesOf(stale), ByteList(9, 0));
    stale.Clear();
    stale.WriteBoolean(true);
    EXPECT_EQ(BytesOf(stale), (ByteList{1}));
    stale.WriteIntVarLen(300); // writes after a Buffer() call continue the content
    EXPECT_EQ(BytesOf(stale), (ByteList{1, 0xAC, 0x02}));
    ByteStream copy(stale);
    EXPECT_EQ(BytesOf(copy), (ByteList{1, 0xAC, 0x02}));
    ByteStream assigned;
    assigned = stale;
    EXPECT_EQ(BytesOf(assigned), BytesOf(stale));
}

TEST(ByteStream, ManySmallWritesKeepEveryByte)
{
    // Varints of every length written back to back across many storage growths.
    ByteStream s;
    std::vector<uint32_t> values;
    // The multiplication wraps modulo 2^32 and scatters the bits; the shift by 0 to 31 then varies
    // the magnitude, giving encoded lengths from one to five bytes. The sequence is the same on
    // each run, so a failure can be repeated.
    for (uint32_t i = 0; i < 20000; ++i) values.push_back((i * 2654435761u) >> (i % 32));
    for (uint32_t v : values) {
        s.WriteVarUInt(v);
        // The extra byte after each varint changes the alignment of the next one and exposes a
        // varint that took one byte too many or too few.
        s.WriteBoolean(v & 1);
    }
    for (uint32_t v : values) {
        ASSERT_EQ(s.ReadVarUInt(), v);
        ASSERT_EQ(s.ReadBoolean(), (v & 1) != 0);
    }
    EXPECT_EQ(s.ReadableCount(), 0u);
    EXPECT_THROW(s.ReadVarUInt(), std::overflow_error);
}

TEST(ByteStream, CopyMoveAndSwapCarryDataAndPosition)
{
    ByteStream a = StreamOf({10, 20, 30});
    a.Skip(1);

    ByteStream copy(a);
    EXPECT_EQ(BytesOf(copy), BytesOf(a));
    EXPECT_EQ(copy.GetReadPosition(), 1u);
    copy.Skip(1);
    EXPECT_EQ(a.GetReadPosition(), 1u); // independent

    ByteStream assigned;
    assigned = a;
    EXPECT_EQ(assigned.GetReadPosition(), 1u);
    EXPECT_EQ(BytesOf(assigned), BytesOf(a));

    ByteStream moved(std::move(a));
    EXPECT_EQ(moved.GetReadPosition(), 1u);
    EXPECT_EQ(BytesOf(moved), (ByteList{10, 20, 30}));
    EXPECT_EQ(a.Count(), 0u);           // NOLINT: the source is left empty on purpose
    EXPECT_EQ(a.GetReadPosition(), 0u); // NOLINT

    ByteStream target = StreamOf({1});
    target = std::move(moved);
    EXPECT_EQ(target.GetReadPosition(), 1u);
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_EQ(moved.Count(), 0u); // NOLINT
    // Naming the stream through a reference makes this a self-move without the warning some
    // compilers give for the plain form.
    ByteStream& alias = target;
    target = std::move(alias); // self-move keeps the content
    EXPECT_EQ(target.Count(), 3u);

    ByteStream other = StreamOf({7, 8});
    target.Swap(other);
    EXPECT_EQ(BytesOf(target), (ByteList{7, 8}));
    EXPECT_EQ(target.GetReadPosition(), 0u);
    // Positions are exchanged together with the bytes: the 1 that came along from the first stream
    // through two moves now belongs to the other one.
    EXPECT_EQ(other.GetReadPosition(), 1u);
}

TEST(ByteStream, MixedRoundTrip)
{
    ByteStream s;
    for (int i = -1000; i < 1000; i += 7) {
        // The largest magnitude is 1000 * 1000003 = 1000003000, which fits in an int, so the
        // product cannot overflow. The negative half of the range exercises five-byte varints.
        s.WriteIntVarLen(i * 1000003);
        s.WriteString(std::to_string(i));
        s.WriteDouble(i / 3.0);
        s.WriteBoolean(i % 2 != 0);
    }
    for (int i = -1000; i < 1000; i += 7) {
        ASSERT_EQ(s.ReadIntVarLen(), i * 1000003);
        ASSERT_EQ(s.ReadString().Str(), std::to_string(i));
        // Exact equality is right here: the double travels as its bit image, and the same
        // expression gives the same value again.
        ASSERT_EQ(s.ReadDouble(), i / 3.0);
        ASSERT_EQ(s.ReadBoolean(), i % 2 != 0);
    }
    EXPECT_EQ(s.ReadableCount(), 0u);
}

// A zero count must be accepted even with a null pointer, since an empty container may hand one
// over. The count stays at the four bytes of the int.
TEST(ByteStream, AddBatchOfZeroBytesAddsNothing)
{
    ByteStream s;
    s.WriteInt32(7);
    char c = 1;
    s.AddBatch(&c, 0);
    s.AddBatch(nullptr, 0);
    EXPECT_EQ(s.ReadableCount(), 4u);
    EXPECT_EQ(s.ReadInt32(), 7);
}

TEST(ByteStream, ABorrowingStreamReadsInPlaceAndFailsAsAnOwningOne)
{
    // The same reads of the same bytes, held and borrowed: values, positions and errors agree.
    const struct {
        const char* name;
        ByteList bytes;
    } cases[] = {
        {"varint, int, string", {0xAC, 0x02, 1, 0, 0, 0, 2, 'h', 'i', 0}},
        {"string longer than what is left", {0x05, 1, 0, 0, 0, 9, 'h', 'i', 0}},
        {"string without its last byte", {0x05, 1, 0, 0, 0, 2, 'h', 'i'}},
        {"int cut short", {0x05, 1, 0}},
        {"one-byte varint alone", {0x05}},
        {"varint cut after one byte", {0xFF}},
        {"six-byte varint", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0, 0, 0}},
    };
    // Reads a varint, an int and a string and records the values, any error text and the final
    // position in one string, so a single comparison covers them all. The first row gives
    // "300,1,hi @10". A failed read adds no value: the lone byte 5 gives "5", then the error for a
    // read ending at offset 5, then "@1".
    auto readAll = [](ByteStream& s) {
        std::string log;
        try {
            log += std::to_string(s.ReadVarUInt());
            log += "," + std::to_string(s.ReadInt32());
            std::string text;
            s.ReadString(text);
            log += "," + text;
        } catch (const std::exception& e) {
            log += std::string(" !") + e.what();
        }
        return log + " @" + std::to_string(s.GetReadPosition());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteList source = c.bytes;
        ByteStream held = StreamOf(c.bytes);
        ByteStream borrowed;
        borrowed.WriteInt32(77); // content of its own, which the borrow replaces
        borrowed.Borrow(source.data(), static_cast<unsigned>(source.size()));
        EXPECT_TRUE(borrowed.Borrowed());
        // The cast selects the const Data(). The writable one would make the stream copy the bytes
        // first, and the pointer would no longer be that of the source.
        EXPECT_EQ(static_cast<const ByteStream&>(borrowed).Data(), source.data());
        EXPECT_EQ(borrowed.Count(), source.size());
        EXPECT_EQ(readAll(borrowed), readAll(held));
        EXPECT_TRUE(borrowed.Borrowed());
        EXPECT_EQ(source, c.bytes);
    }
}

TEST(ByteStream, ABorrowingStreamTakesItsBytesInBeforeAnythingChangesThem)
{
    const ByteList source = {1, 2, 3, 4};
    // Builds a stream that has at least 100 bytes of storage of its own and borrows the four
    // source bytes, with the position already moved. Returning it keeps the borrow, as a move
    // does. The source must outlive each stream that still borrows from it.
    auto borrowing = [&](unsigned position) {
        ByteStream s;
        s.Reserve(100);
        s.Borrow(source.data(), static_cast<unsigned>(source.size()));
        s.SetReadPosition(position);
        return s;
    };
    // Whatever may write to the content, or hands out writable access to it, first copies the
    // bytes into the stream's own storage. Shrinking only lowers the count and changes no byte, so
    // it can go on borrowing; growing has to add zeros and cannot.
    const struct {
        const char* name;
        std::function<void(ByteStream&)> change;
        ByteList content;
        bool stillBorrowing;
    } changes[] = {
        {"a write appends", [](ByteStream& s) { s.WriteBoolean(true); }, {1, 2, 3, 4, 1}, false},
        {"a varint appends", [](ByteStream& s) { s.WriteVarUInt(300); }, {1, 2, 3, 4, 0xAC, 0x02}, false},
        {"a batch appends", [](ByteStream& s) { s.AddBatch("xy", 2); }, {1, 2, 3, 4, 'x', 'y'}, false},
        {"writable data", [](ByteStream& s) { s.Data()[0] = 9; }, {9, 2, 3, 4}, false},
        {"growing", [](ByteStream& s) { s.Resize(6); }, {1, 2, 3, 4, 0, 0}, false},
        {"shrinking", [](ByteStream& s) { s.Resize(2); }, {1, 2}, true},
        {"the buffer", [](ByteStream& s) { (void)s.Buffer(); }, {1, 2, 3, 4}, false},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        ByteStream s = borrowing(1);
        c.change(s);
        // Asked before BytesOf(), because that calls Buffer(), and the last row shows that a
        // Buffer() call can end the borrow.
        EXPECT_EQ(s.Borrowed(), c.stillBorrowing);
        EXPECT_EQ(BytesOf(s), c.content);
        EXPECT_EQ(s.GetReadPosition(), 1u);
        EXPECT_EQ(source, (ByteList{1, 2, 3, 4}));
    }

    // Copies hold their own bytes; a move or a swap goes on reading the same place.
    ByteStream original = borrowing(2);
    ByteStream copy(original);
    EXPECT_FALSE(copy.Borrowed());
    EXPECT_EQ(BytesOf(copy), source);
    EXPECT_EQ(copy.GetReadPosition(), 2u);
    ByteStream assigned;
    assigned = original;
    EXPECT_FALSE(assigned.Borrowed());
    EXPECT_EQ(BytesOf(assigned), source);
    EXPECT_TRUE(original.Borrowed()); // copying from it changes nothing

    ByteStream moved(std::move(original));
    EXPECT_TRUE(moved.Borrowed());
    EXPECT_EQ(moved.GetReadPosition(), 2u);
    EXPECT_EQ(moved.Read<uint8_t>(), 3);
    EXPECT_EQ(original.Count(), 0u); // NOLINT: the source is left empty on purpose
    EXPECT_FALSE(original.Borrowed());
    ByteStream target = StreamOf({5});
    target = std::move(moved);
    EXPECT_TRUE(target.Borrowed());
    EXPECT_EQ(target.Read<uint8_t>(), 4);

    ByteStream other = StreamOf({7, 8});
    other.Swap(target);
    EXPECT_TRUE(other.Borrowed());
    EXPECT_FALSE(target.Borrowed());
    EXPECT_EQ(BytesOf(target), (ByteList{7, 8}));
    // The position has travelled through two moves and a swap: it started at 2, and the two
    // single-byte reads of 3 and 4 brought it to the end.
    EXPECT_EQ(other.GetReadPosition(), 4u);

    // Clearing lets go of the bytes and keeps the stream's own storage for its next content.
    ByteStream s = borrowing(0);
    const unsigned capacity = s.Capacity();
    // While borrowing, Capacity() still reports the stream's own reserved storage, not the four
    // borrowed bytes. That storage is what Clear() keeps for the next write.
    EXPECT_GE(capacity, 100u);
    s.Clear();
    EXPECT_FALSE(s.Borrowed());
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Capacity(), capacity);
    s.WriteInt32(6);
    EXPECT_EQ(BytesOf(s), (ByteList{6, 0, 0, 0}));
    s.Borrow(source.data(), 0); // nothing to borrow: an empty stream of its own
    EXPECT_FALSE(s.Borrowed());
    EXPECT_EQ(s.Count(), 0u);
    // FreeMemory() drops the stream's own storage and merely lets go of the borrowed bytes; the
    // source belongs to someone else and must come through unchanged.
    ByteStream freed = borrowing(3);
    freed.FreeMemory();
    EXPECT_FALSE(freed.Borrowed());
    EXPECT_EQ(freed.Count(), 0u);
    EXPECT_EQ(source, (ByteList{1, 2, 3, 4}));
}
