/*
 * Drives section transfer from its parts up to a whole server and client joined by packets. The
 * first tests pin the sync table, the session view's rectangles and lists, the packet bodies, and
 * the compressing and inflating of sections. The client tests then feed packet bodies to a
 * ClientChunkSync and look at the cells, acknowledgements, log lines and redraw requests that come
 * out. The last tests run a ChunkLoader over fake sessions in rounds: acknowledgements reach the
 * session views, the loader ticks, its packets are read by the clients, and the arrived sections
 * are applied. Sections are inflated apart from being applied, so the tests wait for the
 * compressor to finish before they apply or compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/world/fakeloaderhost.h"
#include "support/kvtestutil.h"
#include "support/kvtestvalues.h"
#include "utils/kvcompressor.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/sectioncompressor.h"
#include "world/sectionpackets.h"
#include "world/sectionsynctable.h"
#include "world/sessionview.h"

using namespace WorldNS;
using KvTest::Logged;
using WorldTest::FakeLoaderHost;
using WorldTest::FakeSession;
using WorldTest::Packet;
using KvTest::BytesOf;

// ---- the sync table ------------------------------------------------------------------------

TEST(SectionSyncTable, LookupsRememberTheLastChunkAndNegativeSectionsFloor)
{
    SectionSyncTable t;
    t.AddChunk(0, 0);
    t.AddChunk(-1, -1);
    t.AddChunk(3, 4);
    EXPECT_EQ(t.Count(), 3);

    // ListWalks is a running count that the calls above may already have raised, so the test
    // compares differences. Chunk (3, 4) was added third, hence three steps for the first lookup
    // and none for the next one.
    const uint64_t before = t.ListWalks();
    ASSERT_NE(t.FindChunk(3, 4), nullptr);
    const uint64_t oneWalk = t.ListWalks() - before;
    EXPECT_EQ(oneWalk, 3u) << "the list is walked to the third node";
    ASSERT_NE(t.FindChunk(3, 4), nullptr);
    EXPECT_EQ(t.ListWalks() - before, oneWalk) << "a second lookup of the same chunk walks nothing";
    EXPECT_EQ(t.FindChunk(7, 7), nullptr);
    EXPECT_TRUE(t.HasChunk(3, 4)) << "a miss leaves the remembered chunk";

    // Section (-1, -1) lies in chunk (-1, -1) at index 31 * 32 + 31.
    EXPECT_EQ(SectionSyncTable::StateIndex(-1, -1), 31 * 32 + 31);
    SectionSyncState& s = t.GetSectionState(-1, -1);
    EXPECT_EQ(&s, &t.FindChunk(-1, -1)->states[31 * 32 + 31]);
    // Section -33 floors to chunk -2, where truncating division would give the held chunk -1. The
    // two lookups answer a chunk outside the table differently: FindSectionState gives null,
    // GetSectionState throws, so the latter is for callers that know the chunk is there.
    EXPECT_EQ(t.FindSectionState(-33, 0), nullptr) << "chunk (-2, 0) is not in the table";
    EXPECT_THROW(t.GetSectionState(-33, 0), std::out_of_range);

    EXPECT_EQ(t.AddChunk(3, 4), t.FindChunk(3, 4)) << "a chunk is added once";
    EXPECT_EQ(t.Count(), 3);

    t.RemoveChunk(3, 4);
    EXPECT_FALSE(t.HasChunk(3, 4)) << "removing the remembered chunk forgets it";
    // Removing a chunk that was never added is harmless: the count stays at the two chunks left,
    // and First is still (0, 0), the one added first.
    t.RemoveChunk(9, 9);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.First()->cx, 0);
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.First(), nullptr);
}

TEST(SectionSyncTable, HeldChangesListEachUnitOnce)
{
    // Holding a change is idempotent per cell and per kind. Cell (3, 4) goes in twice as a unit
    // and twice as a liquid and ends up once in each list, in the order of first arrival, so a
    // cell that changes on many ticks cannot make the lists longer than the section.
    SectionSyncState s;
    EXPECT_EQ(s.deferred, nullptr) << "nothing is allocated while nothing is held";
    s.DeferUnit(3, 4);
    s.DeferUnit(3, 4);
    s.DeferUnit(31, 0);
    s.DeferLiquid(3, 4);
    s.DeferLiquid(3, 4);
    ASSERT_NE(s.deferred, nullptr);
    ASSERT_EQ(s.deferred->deferredUnits.size(), 2u);
    EXPECT_EQ(s.deferred->deferredUnits[0], MapPos(3, 4));
    EXPECT_EQ(s.deferred->deferredUnits[1], MapPos(31, 0));
    EXPECT_EQ(s.deferred->deferredLiquids.size(), 1u);
    s.ClearDeferred();
    EXPECT_EQ(s.deferred, nullptr);

    // Index 500 lies in the middle of the chunk's 1024 states, so the answer has to come from
    // looking through them. An acknowledged section no longer counts as in flight, which is what
    // lets its chunk be withdrawn.
    SectionSyncNode n(0, 0);
    EXPECT_FALSE(n.HasSectionInFlight());
    n.states[500].status = SectionSyncState::SENT;
    EXPECT_TRUE(n.HasSectionInFlight());
    n.states[500].status = SectionSyncState::ACKNOWLEDGED;
    EXPECT_FALSE(n.HasSectionInFlight());
}

// ---- the session's view ----------------------------------------------------------------------

TEST(SessionView, RectanglesFollowTheCentreAndTheDefaultSize)
{
    // Each rectangle starts half its size left of and above the centre. For x = 100 and a view of
    // 64: the client view starts at 100 - 32 = 68, the send area (64 + 128 = 192 wide) at 100 - 96
    // = 4, and the section keep area (64 + 256 = 320 wide) at 100 - 160 = -60. The near, load and
    // keep squares do not depend on the view size: they reach 128, 256 and 320 units each way,
    // plus the centre cell.
    SessionView v;
    v.SetViewCenter(100, 200);
    EXPECT_EQ(v.viewWidth, 64) << "an unreported size is taken as 64 and stored";
    EXPECT_EQ(v.clientView, (ViewRect{68, 168, 64, 64}));
    EXPECT_EQ(v.nearArea, (ViewRect{-28, 72, 257, 257}));
    EXPECT_EQ(v.loadArea, (ViewRect{-156, -56, 513, 513}));
    EXPECT_EQ(v.keepArea, (ViewRect{-220, -120, 641, 641}));
    EXPECT_EQ(v.sendArea, (ViewRect{4, 104, 192, 192}));
    EXPECT_EQ(v.sectionKeepArea, (ViewRect{-60, 40, 320, 320}));
}

TEST(SessionView, ViewSizeKeepsTheClientViewCentredAndIsHeldInRange)
{
    // The new client view keeps the centre and not the corner: at 100 x 50 around (1000, 1000) it
    // starts at 1000 - 50 = 950 and 1000 - 25 = 975. Zero and negative sizes fall back to 64,
    // larger ones are cut to 512, and the third value is held within 0 to 256.
    struct Case {
        int32_t w, h, value;
        ViewRect clientView;
        int32_t storedW, storedH, storedValue;
    };
    // From a centre of (1000, 1000) with the default 64 x 64 (client view 968, 968).
    const Case cases[] = {
        {100, 50, 32, {950, 975, 100, 50}, 100, 50, 32},
        {0, 0, 0, {968, 968, 64, 64}, 64, 64, 0},               // not reported
        {-5, INT32_MIN, -1, {968, 968, 64, 64}, 64, 64, 0},     // negative: as not reported
        {INT32_MAX, 513, 9999, {744, 744, 512, 512}, 512, 512, 256}, // cut to what a screen shows
        {1, 1, 1, {1000, 1000, 1, 1}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SessionView v;
        v.SetViewCenter(1000, 1000);
        v.SetViewSize(c.w, c.h, c.value);
        EXPECT_EQ(v.clientView, c.clientView) << c.w << " x " << c.h;
        EXPECT_EQ(v.viewWidth, c.storedW);
        EXPECT_EQ(v.viewHeight, c.storedH);
        EXPECT_EQ(v.clientViewValue, c.storedValue);
        // The other rectangles change at the next centre.
        EXPECT_EQ(v.sendArea.w, 192);
        // SetViewSize moves the client view at once but leaves the areas that decide what is sent
        // alone, so their width is still 64 + 128 = 192 until a centre is set again. Setting the
        // same centre is enough to bring them up to date.
        v.SetViewCenter(1000, 1000);
        EXPECT_EQ(v.sendArea.w, c.storedW + 128);
        EXPECT_EQ(v.sectionKeepArea.h, c.storedH + 256);
    }
}

TEST(SessionView, CentresNearTheEndsOfTheRangeKeepEveryRectangleInside)
{
    // The largest view at the ends of the int32 range is the worst case for the edges. The centre
    // is clamped to MAX_CENTER so that code adding a chunk's width to an edge still stays within
    // 32 bits.
    for (int32_t c : {INT32_MAX, INT32_MIN, INT32_MAX - 100, INT32_MIN + 100, 0}) {
        SessionView v;
        v.SetViewSize(SessionView::MAX_VIEW_SIZE, SessionView::MAX_VIEW_SIZE, 0);
        v.SetViewCenter(c, c);
        EXPECT_LE(v.centerX, SessionView::MAX_CENTER);
        EXPECT_GE(v.centerX, -SessionView::MAX_CENTER);
        for (const ViewRect& r : {v.clientView, v.nearArea, v.loadArea, v.keepArea, v.sendArea, v.sectionKeepArea}) {
            // The edges are summed in 64 bits so that the check itself cannot overflow. The 1024
            // units of margin are one chunk's width.
            const int64_t right = int64_t(r.x) + r.w, bottom = int64_t(r.y) + r.h;
            EXPECT_LT(right + 1024, int64_t(INT32_MAX)) << c;
            EXPECT_GT(int64_t(r.x) - 1024, int64_t(INT32_MIN)) << c;
            EXPECT_LT(bottom + 1024, int64_t(INT32_MAX)) << c;
        }
        // The chunks the rectangles reach have 32-bit units.
        EXPECT_LE((int64_t(v.keepArea.x) + v.keepArea.w) >> CHUNK_SHIFT, int64_t(INT32_MAX >> CHUNK_SHIFT));
        // The client view can be centred on its own as well, and that path has to clamp its
        // argument too.
        v.SetClientViewCenter(c, c);
        EXPECT_LT(int64_t(v.clientView.x) + v.clientView.w, int64_t(INT32_MAX));
    }
}

TEST(SessionView, AcknowledgementsCountOnlyForASectionOnItsWayAndOnlyOnce)
{
    SessionView v;
    v.sectionTable.AddChunk(0, 0);
    // Puts a section into the state it has after its data went out: marked SENT in the table and
    // listed as awaited. An acknowledgement needs the state to be SENT, as the (5, 5) case below
    // shows, where being listed as awaited is not enough.
    const auto send = [&](int sx, int sy) {
        v.sectionTable.GetSectionState(sx, sy).status = SectionSyncState::SENT;
        v.awaitedSections.Add(MapPos(sx, sy));
    };
    send(1, 2);
    send(3, 4);
    v.sectionTable.GetSectionState(5, 5).status = SectionSyncState::COMPRESSING;
    v.awaitedSections.Add(MapPos(5, 5));

    struct Case {
        int32_t sx, sy;
        bool counts;
    };
    const Case cases[] = {
        {3, 4, true},   // sent: counts
        {3, 4, false},  // a repeat
        {5, 5, false},  // still compressing: the client cannot hold it
        {6, 6, false},  // never sent
        {40, 0, false}, // a chunk the session does not know
        {-1, 0, false},
        {1, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.AcknowledgeSection(c.sx, c.sy), c.counts) << c.sx << "," << c.sy;

    // Known sections stand in the order in which their acknowledgements were accepted, not the
    // order of sending. The compressing section stays awaited because its early acknowledgement
    // was turned down.
    EXPECT_EQ(v.knownSections.ToVector(), (std::vector<MapPos>{MapPos(3, 4), MapPos(1, 2)}));
    EXPECT_EQ(v.awaitedSections.ToVector(), (std::vector<MapPos>{MapPos(5, 5)}));
    EXPECT_EQ(v.sectionTable.GetSectionState(3, 4).status, SectionSyncState::ACKNOWLEDGED);
    EXPECT_EQ(v.sectionTable.GetSectionState(6, 6).status, SectionSyncState::NOT_SENT);

    // A flood of forged acknowledgements changes nothing and grows nothing.
    for (int i = 0; i < 100000; ++i) v.AcknowledgeSection(i % 64, (i / 64) % 64);
    // The loop above runs through all 64 x 64 = 4096 positions at least 24 times. Half of them lie
    // in chunks the table does not hold, (1, 2) and (3, 4) are already acknowledged, (5, 5) is
    // still compressing and the rest were never sent, so both lists keep their sizes.
    EXPECT_EQ(v.knownSections.Count(), 2);
    EXPECT_EQ(v.awaitedSections.Count(), 1);
}

TEST(SessionView, ForgettingAChunkDropsItsSectionsFromBothLists)
{
    // Sections belong to a chunk by floored division: (-1, 1) and (-32, 31) both lie in chunk (-1,
    // 0), the latter in its corner. Forgetting must drop the sections from both lists together
    // with the table entry, or later code would look up states of a chunk that is gone.
    SessionView v;
    v.sectionTable.AddChunk(0, 0);
    v.sectionTable.AddChunk(-1, 0);
    v.knownSections.Add(MapPos(1, 1));
    v.knownSections.Add(MapPos(-1, 1));
    v.knownSections.Add(MapPos(2, 1));
    v.awaitedSections.Add(MapPos(-32, 31));
    v.ForgetChunk(-1, 0);
    EXPECT_EQ(v.knownSections.ToVector(), (std::vector<MapPos>{MapPos(1, 1), MapPos(2, 1)}));
    EXPECT_EQ(v.awaitedSections.Count(), 0);
    EXPECT_FALSE(v.sectionTable.HasChunk(-1, 0));
    EXPECT_TRUE(v.sectionTable.HasChunk(0, 0));
}

TEST(SectionList, RemovalKeepsTheOrderAndReusesEntries)
{
    SectionList l;
    // The list does not look for duplicates itself: (2, 0) is held twice after the next Add, and
    // Remove takes out the earlier one, leaving the copy at the end. Callers that want each
    // section once have to check before they add.
    for (int i = 0; i < 5; ++i) l.Add(MapPos(i, 0));
    l.Add(MapPos(2, 0));
    EXPECT_TRUE(l.Remove(MapPos(2, 0))) << "the first equal entry goes";
    EXPECT_FALSE(l.Remove(MapPos(9, 9)));
    EXPECT_EQ(l.ToVector(), (std::vector<MapPos>{MapPos(0, 0), MapPos(1, 0), MapPos(3, 0), MapPos(4, 0), MapPos(2, 0)}));
    EXPECT_EQ(l.RemoveIf([](const MapPos& p) { return p.x % 2 == 1; }), 2);
    EXPECT_EQ(l.ToVector(), (std::vector<MapPos>{MapPos(0, 0), MapPos(4, 0), MapPos(2, 0)}));
    EXPECT_TRUE(l.Contains(MapPos(4, 0)));
    l.Add(MapPos(7, 7));
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.ToVector().back(), MapPos(7, 7)) << "a reused entry goes to the end";
}

// ---- packets ---------------------------------------------------------------------------------------

namespace {

using Kelvane::ByteStream;

// A stream holding the first n of the bytes, for cutting a packet short at a chosen place. n may
// be 0, which leaves the stream empty, and must not exceed the size of the vector.
ByteStream StreamOf(const std::vector<uint8_t>& bytes, size_t n)
{
    ByteStream s;
    if (n) s.AddBatch(bytes.data(), static_cast<unsigned>(n));
    return s;
}

} // namespace

TEST(SectionPackets, BodiesReadBackAndShortOnesThrowWithoutMovingTheReader)
{
    Unit cell;
    cell.frontTag = 0xDEADBEEF;
    cell.word1 = 0x12345678;
    cell.word2 = 0x9ABCDEF0;
    cell.word3 = 0x0000073F;
    const uint8_t section[5] = {1, 2, 3, 4, 5};
    const LiquidRecord liquids[2] = {{1, 2, 63}, {31, 31, 0}};

    // Each case pairs a writer with the reader that must undo it. The same reader runs on the
    // whole body, where its checks count, and on shortened ones, where it has to throw before it
    // gets to them.
    struct Case {
        const char* name;
        std::function<void(ByteStream&)> write;
        std::function<void(ByteStream&)> readAndCheck;
    };
    const Case cases[] = {
        {"position", [](ByteStream& s) { WritePosition(s, -1, INT32_MAX); },
         [](ByteStream& s) {
             const CellPos p = ReadPosition(s);
             EXPECT_EQ(p.x, -1);
             EXPECT_EQ(p.y, INT32_MAX);
         }},
        {"clock", [](ByteStream& s) { WriteWorldClock(s, 0.25, -3.5); },
         [](ByteStream& s) {
             double t, v;
             ReadWorldClock(s, t, v);
             EXPECT_EQ(t, 0.25);
             EXPECT_EQ(v, -3.5);
         }},
        {"section", [&](ByteStream& s) { WriteSectionData(s, -40, 7, section, 5); },
         [&](ByteStream& s) {
             int32_t sx, sy;
             std::vector<uint8_t> data;
             ReadSectionData(s, sx, sy, data);
             EXPECT_EQ(sx, -40);
             EXPECT_EQ(sy, 7);
             EXPECT_EQ(data, std::vector<uint8_t>(section, section + 5));
         }},
        {"unit", [&](ByteStream& s) { WriteUnit(s, 5, -6, cell); },
         [&](ByteStream& s) {
             int32_t x, y;
             Unit back;
             ReadUnit(s, x, y, back);
             EXPECT_EQ(x, 5);
             EXPECT_EQ(y, -6);
             EXPECT_EQ(std::memcmp(&back, &cell, sizeof(Unit)), 0);
         }},
        {"liquids", [&](ByteStream& s) { WriteUnitLiquids(s, 3, 4, liquids, 2); },
         [&](ByteStream& s) {
             int32_t sx, sy;
             std::vector<LiquidRecord> back;
             ReadUnitLiquids(s, sx, sy, back);
             ASSERT_EQ(back.size(), 2u);
             EXPECT_EQ(back[0].amount, 63);
             EXPECT_EQ(back[1].dx, 31);
         }},
    };
    for (const Case& c : cases) {
        ByteStream full;
        c.write(full);
        const std::vector<uint8_t> bytes = BytesOf(full);
        ByteStream whole = StreamOf(bytes, bytes.size());
        c.readAndCheck(whole);
        EXPECT_EQ(whole.ReadableCount(), 0u) << c.name;
        // Cuts each body at every length from nothing to one byte short. Whatever field the cut
        // falls in, the read position must be back at 0 after the throw, so a reader may not leave
        // a half-read packet behind.
        for (size_t n = 0; n < bytes.size(); ++n) {
            ByteStream cut = StreamOf(bytes, n);
            EXPECT_THROW(c.readAndCheck(cut), std::overflow_error) << c.name << " cut at " << n;
            EXPECT_EQ(cut.GetReadPosition(), 0u) << c.name << " cut at " << n;
        }
    }
    // A liquid packet holds 1 to 1024 records.
    ByteStream s;
    EXPECT_THROW(WriteUnitLiquids(s, 0, 0, liquids, 0), std::invalid_argument);
    std::vector<LiquidRecord> many(MAX_LIQUID_RECORDS + 1);
    EXPECT_THROW(WriteUnitLiquids(s, 0, 0, many.data(), MAX_LIQUID_RECORDS + 1), std::invalid_argument);
    // A huge record count is refused before anything is made for it.
    ByteStream huge;
    WritePosition(huge, 0, 0);
    huge.WriteVarUInt(0xFFFFFFFFu);
    std::vector<LiquidRecord> out;
    int32_t sx, sy;
    // The stream ends right after the count, yet the error is length_error and not overflow_error.
    // So the limit on the count is checked before the bytes are, and both come before the output
    // vector is sized.
    EXPECT_THROW(ReadUnitLiquids(huge, sx, sy, out), std::length_error);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(huge.GetReadPosition(), 0u);
    // More records than a section has cells, even with the bytes for them; a count the bytes do
    // not hold.
    ByteStream tooMany;
    WritePosition(tooMany, 0, 0);
    tooMany.WriteVarUInt(MAX_LIQUID_RECORDS + 1);
    const std::vector<uint8_t> bytes((MAX_LIQUID_RECORDS + 1) * 3, 0);
    tooMany.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_THROW(ReadUnitLiquids(tooMany, sx, sy, out), std::length_error);
    ByteStream shortOfBytes;
    WritePosition(shortOfBytes, 0, 0);
    shortOfBytes.WriteVarUInt(3);
    // Three records of three bytes need 9 bytes and get 8. The count itself is allowed here, so
    // this reaches the second check, the one against the bytes present.
    shortOfBytes.AddBatch(bytes.data(), 8);
    EXPECT_THROW(ReadUnitLiquids(shortOfBytes, sx, sy, out), std::overflow_error);
    EXPECT_TRUE(out.empty());
}

// ---- compressing and inflating ----------------------------------------------------------------------

namespace {

// Cells for a section, the same on each run for the same seed. The random form barely compresses,
// while the plain one fills each 16-byte cell with one value from 0 to 6 and packs very small.
// Plain seeds that differ by a multiple of 7 give the same cells: with seed 3, as with seed 10,
// the first cell is all threes.
std::vector<uint8_t> PatternCells(uint32_t seed, bool random)
{
    std::vector<uint8_t> cells(SECTION_BYTES);
    uint32_t x = seed;
    for (size_t i = 0; i < cells.size(); ++i) {
        x = x * 1194211693u + 12345u;
        // The random bytes come from bits 16 to 23, because the low bits of a generator that wraps
        // at a power of two repeat after short periods and would compress.
        cells[i] = random ? uint8_t(x >> 16) : uint8_t((i / 16 + seed) % 7);
    }
    return cells;
}

} // namespace

TEST(SectionCompression, SectionsRoundTripAndBadStreamsAreRefused)
{
    for (bool random : {false, true}) {
        const std::vector<uint8_t> cells = PatternCells(7, random);
        ByteStream packed;
        ASSERT_TRUE(CompressSection(cells.data(), packed)) << "even cells that do not compress travel";
        // Filled with 0xAA so that bytes the inflater leaves unwritten show up in the comparison.
        std::vector<uint8_t> back(SECTION_BYTES, 0xAA);
        ASSERT_TRUE(InflateSection(packed.Data(), packed.Count(), back.data()));
        EXPECT_EQ(back, cells);
    }

    const std::vector<uint8_t> cells = PatternCells(3, false);
    ByteStream packed;
    ASSERT_TRUE(CompressSection(cells.data(), packed));
    std::vector<uint8_t> damaged(packed.Data(), packed.Data() + packed.Count());
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[2] ^= 0xFF;
    // Streams of a byte short and a byte long.
    std::vector<uint8_t> shortCells(SECTION_BYTES - 1, 1), longCells(SECTION_BYTES + 1, 1);
    // Both buffers are sized for the larger input, SECTION_BYTES + 1. The two streams are sound in
    // themselves and are refused for the size they inflate to: 16383 and 16385 bytes where a
    // section has 16384.
    std::vector<uint8_t> shortStream(Kelvane::Compressor::CompressBound(SECTION_BYTES + 1)), longStream(shortStream.size());
    // The length passed to Compress works both ways: the room in the buffer going in, the bytes
    // written coming out. It therefore has to be set before each call, and the cases below use the
    // written length, not the size of the vector.
    unsigned shortLength = static_cast<unsigned>(shortStream.size()), longLength = shortLength;
    Kelvane::Compressor::Compress(shortCells.data(), 0, SECTION_BYTES - 1, shortStream.data(), shortLength);
    Kelvane::Compressor::Compress(longCells.data(), 0, SECTION_BYTES + 1, longStream.data(), longLength);
    // One byte more than the longest stream a section can compress to, so it can be refused by its
    // length without being inflated.
    std::vector<uint8_t> oversized(Kelvane::Compressor::CompressBound(SECTION_BYTES) + 1, 0);

    struct Case {
        const char* name;
        const uint8_t* data;
        size_t size;
        const char* why;
    };
    const Case cases[] = {
        {"damaged", damaged.data(), damaged.size(), ""},
        {"truncated", packed.Data(), packed.Count() / 2, ""},
        {"short", shortStream.data(), shortLength, "inflates to 16383 bytes"},
        {"long", longStream.data(), longLength, ""},
        {"empty", packed.Data(), 0, "no data"},
        {"oversized", oversized.data(), oversized.size(), "longer than any compressed section"},
    };
    for (const Case& c : cases) {
        // Starts as 0xAA so that the zeroes expected after a refusal must have been written by
        // InflateSection, even where it had already inflated part of the stream.
        std::vector<uint8_t> out(SECTION_BYTES, 0xAA);
        std::string why;
        EXPECT_FALSE(InflateSection(c.data, c.size, out.data(), &why)) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(SECTION_BYTES, 0)) << c.name << ": a refused section is zeroed";
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// A thousand sections through the compressing and the inflating workers at once (ThreadSanitizer
// checks the hand-over of every node in the sanitizer build).
TEST(SectionCompression, AThousandSectionsTravelThroughFourWorkers)
{
    ChunkManager chunks;
    Chunk* c = chunks.AddChunk(0, 0);
    for (int x = 0; x < CHUNK_UNITS; ++x)
        for (int y = 0; y < CHUNK_UNITS; ++y) {
            Unit& u = c->At(x, y);
            u.frontTag = uint32_t(x * 7919 + y * 104729);
            u.word1 = uint32_t(x ^ (y << 3));
        }
    SectionCompressor server(chunks, 4);
    SectionCompressor client(chunks, 4);
    EXPECT_EQ(server.WorkerCount(), 4);
    constexpr int N = 1000;
    // Section i is column i % 32 and row i / 32 of the one chunk, so 1000 different sections cover
    // rows 0 to 31. The chunk is not changed while the workers run.
    for (int i = 0; i < N; ++i) server.StartCompression(i, i % 32, i / 32);
    ASSERT_TRUE(KvTest::WaitFor([&] { return server.AllFinished(); }, 60000));
    int failed = 0;
    for (SectionNode* n = server.Nodes().First(); n; n = n->next) {
        failed += n->failed;
        client.StartInflation(n->sx, n->sy, n->compressed.Data(), n->compressed.Count());
    }
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(KvTest::WaitFor([&] { return client.AllFinished(); }, 60000));
    int i = 0, wrong = 0;
    // Four workers may finish in another order than they were started in, but the node list keeps
    // the order of the Start calls. That is why node i can be expected to hold column i % 32.
    for (SectionNode* n = client.Nodes().First(); n; n = n->next, ++i) {
        EXPECT_EQ(n->sx, i % 32);
        EXPECT_FALSE(n->failed);
        // A section's cells lie column by column without gaps, while in the chunk each column of
        // 32 is a part of a longer one. So the comparison takes 32 stretches of 32 cells and
        // counts the ones that differ.
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            wrong += std::memcmp(n->cells.get() + dx * SECTION_UNITS * sizeof(Unit), &c->At(n->sx * 32 + dx, n->sy * 32),
                                 SECTION_UNITS * sizeof(Unit)) != 0;
    }
    EXPECT_EQ(i, N);
    EXPECT_EQ(wrong, 0);
    // Stopping while tasks may still be queued drops them and their nodes.
    for (int k = 0; k < 200; ++k) server.StartCompression(k, 0, 0);
    // Stop must leave no node behind, whether its task was finished, running or still queued. The
    // call after it shows that stopping is not final and that the next StartCompression is worked
    // on again.
    server.Stop();
    EXPECT_EQ(server.Nodes().Count(), 0);
    server.StartCompression(1, 2, 3);
    EXPECT_TRUE(KvTest::WaitFor([&] { return server.AllFinished(); })) << "the compressor works again after a stop";
}

TEST(SectionCompression, WorkerCountsOutsideOneToFourGiveOne)
{
    // A count outside the range falls back to 1 and is not cut to the nearest allowed one: 5 gives
    // 1, not 4.
    for (auto c : {std::make_pair(0, 1), std::make_pair(1, 1), std::make_pair(4, 4), std::make_pair(5, 1),
                   std::make_pair(-3, 1), std::make_pair(2, 2)})
        EXPECT_EQ(SectionCompressor::WorkerCountFor(c.first), c.second) << c.first;
}

// ---- the client's chunk sync ------------------------------------------------------------------------

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The compressed bytes of a section, ready for a packet. The check is an EXPECT because a gtest
// ASSERT returns without a value and cannot stand in a function that returns one.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& cells)
{
    ByteStream s;
    EXPECT_TRUE(CompressSection(cells.data(), s));
    return BytesOf(s);
}

// A client's chunk sync fed with packet bodies as the network would deliver them. Read hands over
// one body, Announce and Send build the common ones, and Apply finishes what Send started. What
// the sync reports back is collected in acks, rebuilds and dirty for the tests to look at.
class ClientSyncTest : public testing::Test {
protected:
    bool Read(int32_t id, const std::function<void(ByteStream&)>& write)
    {
        ByteStream body;
        write(body);
        return sync.ReadPacket(id, body);
    }
    void Announce(int32_t cx, int32_t cy)
    {
        Read(ClientBound::CHUNK_LOAD, [&](ByteStream& b) { WritePosition(b, cx, cy); });
    }
    void Send(int32_t sx, int32_t sy, const std::vector<uint8_t>& packed)
    {
        Read(ClientBound::SECTION_DATA, [&](ByteStream& b) { WriteSectionData(b, sx, sy, packed.data(), unsigned(packed.size())); });
    }
    // Waits for the workers before applying, so that the sections sent so far are copied into the
    // chunks in one go. Without the wait the result would depend on how far the inflating had
    // come.
    void Apply()
    {
        ASSERT_TRUE(KvTest::WaitFor([&] { return sync.Compressor().AllFinished(); }));
        sync.ApplyReceivedSections();
    }
    // The 16 bytes of every cell of the client's section, column by column.
    std::vector<uint8_t> ClientCells(int32_t sx, int32_t sy)
    {
        // Meant for sections whose chunk is held, as the chunk pointer is used directly. LocalOf
        // turns the world position into the one within the chunk, which also works for negative
        // sections.
        std::vector<uint8_t> out(SECTION_BYTES);
        Chunk* c = chunks.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy));
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            std::memcpy(out.data() + dx * SECTION_UNITS * 16, &c->At(LocalOf(sx * 32 + dx), LocalOf(sy * 32)), SECTION_UNITS * 16);
        return out;
    }

    ChunkManager chunks;
    std::vector<MapPos> acks;
    int rebuilds = 0;
    std::vector<std::pair<int, int>> dirty;
    // Declared after chunks and acks because it refers to both: members are destroyed in reverse
    // order, so the sync and its workers go before the things they use.
    ClientChunkSync sync{chunks, [this](int32_t sx, int32_t sy) { acks.emplace_back(sx, sy); }};

    void SetUp() override
    {
        // No area hook is given here, so a chunk that arrives asks for a full rebuild. The test
        // with an area hook further down expects none.
        sync.SetRedraw([this] { ++rebuilds; }, [this](int32_t x, int32_t y) { dirty.emplace_back(x, y); });
    }
};

} // namespace

TEST_F(ClientSyncTest, AnnouncedChunksAreMadeOnceAndWithdrawnOnlyWhenKnown)
{
    std::string log = Logged([&] {
        Announce(-1, 2);
        Announce(-1, 2);
    });
    // The second announcement of a held chunk must do nothing at all: one chunk, one log line and
    // one rebuild for two packets.
    EXPECT_EQ(chunks.ChunkCount(), 1);
    EXPECT_NE(chunks.GetChunk(-1, 2), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(Has(log, "Chunk(-1,2) loaded. 1 chunks exist.")) << log;
    EXPECT_EQ(rebuilds, 1);

    log = Logged([&] { Read(ClientBound::CHUNK_UNLOAD, [](ByteStream& b) { WritePosition(b, 5, 5); }); });
    EXPECT_TRUE(log.empty()) << "a chunk never announced: nothing, not even a line";
    log = Logged([&] { Read(ClientBound::CHUNK_UNLOAD, [](ByteStream& b) { WritePosition(b, -1, 2); }); });
    EXPECT_TRUE(Has(log, "Chunk(-1,2) unloaded. 0 chunks left.")) << log;
    EXPECT_EQ(chunks.ChunkCount(), 0);
    EXPECT_FALSE(sync.Table().HasChunk(-1, 2));

    // Chunks whose units leave the 32-bit range are refused.
    log = Logged([&] { Announce(MAX_CHUNK + 1, 0); });
    EXPECT_EQ(chunks.ChunkCount(), 0);
    EXPECT_TRUE(Has(log, "lies outside the world")) << log;
    // The outermost chunk positions are still accepted, so the refusal above begins exactly one
    // past MAX_CHUNK.
    Announce(MAX_CHUNK, MIN_CHUNK);
    EXPECT_EQ(chunks.ChunkCount(), 1);

    // No more chunks than a server ever leaves a client.
    for (int i = 0; i < ClientChunkSync::MAX_CHUNKS + 5; ++i) Logged([&] { Announce(i, 7); });
    // One far chunk is already held, so the loop fills the table after MAX_CHUNKS - 1
    // announcements and its last six are refused. The limit counts all held chunks, wherever they
    // lie.
    EXPECT_EQ(chunks.ChunkCount(), ClientChunkSync::MAX_CHUNKS);
    log = Logged([&] { Announce(100, 100); });
    EXPECT_TRUE(Has(log, "Chunk(100,100) is refused")) << log;

    EXPECT_FALSE(Read(ClientBound::WORLD_CLOCK, [](ByteStream& b) { WriteWorldClock(b, 1, 1); })) << "not a chunk packet";
}

TEST_F(ClientSyncTest, SectionsAreAppliedInArrivalOrderAcknowledgedAndListedOnce)
{
    Announce(0, 0);
    const std::vector<uint8_t> first = PatternCells(1, true), second = PatternCells(2, false);
    Send(3, 4, Packed(first));
    Send(3, 4, Packed(second));
    Send(40, 0, Packed(first)); // chunk (1, 0) is not held: acknowledged, listed, copied nowhere
    Apply();
    EXPECT_EQ(ClientCells(3, 4), second) << "the later copy wins";
    // Every arrived copy is acknowledged, the repeat of (3, 4) included, and so is the section
    // whose chunk is not held. The list of received sections names (3, 4) once all the same.
    EXPECT_EQ(acks, (std::vector<MapPos>{MapPos(3, 4), MapPos(3, 4), MapPos(40, 0)}));
    EXPECT_EQ(sync.ReceivedSections(), (std::vector<MapPos>{MapPos(3, 4), MapPos(40, 0)}));
    EXPECT_EQ(chunks.GetChunk(0, 0)->GetSection(3 * 32 + 4).received, 1);
    EXPECT_EQ(chunks.ChunkCount(), 1);

    // Withdrawn: emptied, marked for the renderer, out of the list.
    chunks.ResetChangeLists();
    Read(ClientBound::SECTION_CLEAR, [](ByteStream& b) { WritePosition(b, 3, 4); });
    EXPECT_EQ(ClientCells(3, 4), std::vector<uint8_t>(SECTION_BYTES, 0));
    EXPECT_EQ(chunks.GetChunk(0, 0)->GetSection(3 * 32 + 4).received, 0);
    // The change lists were reset just before the clear, so these 1024 entries, one for each of
    // the section's 32 x 32 cells, come from the clear alone.
    EXPECT_EQ(chunks.GetChunk(0, 0)->GetSection(3 * 32 + 4).changedUnits.size(), 1024u);
    EXPECT_EQ(sync.ReceivedSections(), (std::vector<MapPos>{MapPos(40, 0)}));
    // A section of a chunk not held: nothing, the list included.
    Read(ClientBound::SECTION_CLEAR, [](ByteStream& b) { WritePosition(b, 40, 0); });
    EXPECT_EQ(sync.ReceivedSections(), (std::vector<MapPos>{MapPos(40, 0)}));
}

TEST_F(ClientSyncTest, DamagedSectionsAreLoggedAndSkippedWithoutAnAcknowledgement)
{
    Announce(0, 0);
    std::vector<uint8_t> bad = Packed(PatternCells(5, false));
    bad[bad.size() / 2] ^= 0xFF;
    bad[1] ^= 0xFF;
    // One cell of 16 bytes is missing, which gives a sound stream of 16384 - 16 = 16368 bytes, the
    // number the log line below has to name.
    std::vector<uint8_t> shortCells(SECTION_BYTES - 16, 9);
    std::vector<uint8_t> shortStream(Kelvane::Compressor::CompressBound(SECTION_BYTES));
    unsigned n = unsigned(shortStream.size());
    Kelvane::Compressor::Compress(shortCells.data(), 0, unsigned(shortCells.size()), shortStream.data(), n);
    shortStream.resize(n);
    const std::vector<uint8_t> oversized(Kelvane::Compressor::CompressBound(SECTION_BYTES) + 100, 7);

    const std::string log = Logged([&] {
        Send(1, 1, bad);
        Send(1, 2, shortStream);
        Send(1, 3, oversized);
        Send(1, 4, Packed(PatternCells(6, false)));
        Apply();
    });
    EXPECT_TRUE(Has(log, "Section(1,1) is damaged")) << log;
    EXPECT_TRUE(Has(log, "Section(1,2) is damaged (inflates to 16368 bytes, not 16384)")) << log;
    EXPECT_TRUE(Has(log, "Section(1,3) came with")) << log;
    // Leaving out the acknowledgement matters because an acknowledged section counts as known to
    // the server, which would then send single cells for a section the client does not hold. One
    // bad section does not hold up the sound one sent after it.
    EXPECT_EQ(acks, (std::vector<MapPos>{MapPos(1, 4)})) << "only the sound section is acknowledged";
    EXPECT_EQ(sync.ReceivedSections(), (std::vector<MapPos>{MapPos(1, 4)}));
    EXPECT_EQ(chunks.GetChunk(0, 0)->GetSection(1 * 32 + 1).received, 0);
}

TEST_F(ClientSyncTest, CellsAndLiquidAmountsAreWrittenInPlaceWhereTheirChunkIsHeld)
{
    Announce(0, 0);
    Unit cell;
    cell.word1 = 77;
    cell.word3 = 0xC5; // marks kept as sent
    Read(ClientBound::UNIT, [&](ByteStream& b) { WriteUnit(b, 10, 20, cell); });
    // Cell 5000 lies in chunk 5000 / 1024 = 4, which was never announced. It is dropped without a
    // redraw, so dirty holds the first cell alone.
    Read(ClientBound::UNIT, [&](ByteStream& b) { WriteUnit(b, 5000, 20, cell); }); // not held
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(10, 20).word1, 77u);
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(10, 20).word3, 0xC5u);
    EXPECT_EQ(dirty, (std::vector<std::pair<int, int>>{{10, 20}}));

    // Three records of which the second lies in an unloaded chunk, and one outside its section.
    chunks.GetChunk(0, 0)->At(33, 1).word3 = 0xC0; // liquid marks above the amount stay
    dirty.clear();
    Read(ClientBound::UNIT_LIQUIDS, [&](ByteStream& b) {
        const LiquidRecord r[3] = {{1, 1, 50}, {0, 0, 9}, {2, 2, 0xFF}};
        WriteUnitLiquids(b, 1, 0, r, 3);
    });
    // Record (1, 1) of section (1, 0) is cell (32 + 1, 1). The amount takes the low six bits and
    // leaves the two marks above them: 0xC0 with 50 gives 0xF2.
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(33, 1).word3, 0xC0u | 50u);
    EXPECT_EQ(chunks.GetChunk(0, 0)->At(34, 2).word3 & 0x3F, 0x3Fu) << "only the amount's six bits are taken";
    dirty.clear();
    Read(ClientBound::UNIT_LIQUIDS, [&](ByteStream& b) {
        const LiquidRecord r[3] = {{1, 1, 5}, {0, 0, 9}, {3, 3, 7}};
        WriteUnitLiquids(b, 31 + 32, 0, r, 3); // section in chunk (1, 0), not held
    });
    EXPECT_TRUE(dirty.empty());
    // Cells (40, 1) and (1, 200) would both lie in the held chunk (0, 0), so looking up the chunk
    // does not stop these records. They are dropped because an offset above 31 leaves the section
    // they were sent for.
    Read(ClientBound::UNIT_LIQUIDS, [&](ByteStream& b) {
        const LiquidRecord r[2] = {{40, 1, 5}, {1, 200, 9}}; // outside the section
        WriteUnitLiquids(b, 0, 0, r, 2);
    });
    EXPECT_TRUE(dirty.empty());
    EXPECT_EQ(chunks.GetChunk(1, 0), nullptr);
}

TEST(ClientSync, SectionsInflatedOnTheCallersThreadAreReadyAtOnce)
{
    ChunkManager chunks;
    std::vector<MapPos> acks;
    // With the last argument true, SectionData inflates within the call itself. The section is
    // then finished on return, but its cells still reach the chunk only through
    // ApplyReceivedSections.
    ClientChunkSync sync(chunks, [&](int32_t sx, int32_t sy) { acks.emplace_back(sx, sy); }, true);
    sync.ChunkLoaded(0, 0);
    const std::vector<uint8_t> cells = PatternCells(11, true);
    ByteStream packed;
    ASSERT_TRUE(CompressSection(cells.data(), packed));
    sync.SectionData(2, 3, packed.Data(), packed.Count());
    EXPECT_TRUE(sync.Compressor().AllFinished()) << "no worker was needed";
    sync.ApplyReceivedSections();
    EXPECT_EQ(acks, (std::vector<MapPos>{MapPos(2, 3)}));
    // Section (2, 3) begins at cell (64, 96). The comparison covers its first column, 32 cells of
    // 16 bytes.
    EXPECT_EQ(std::memcmp(&chunks.GetChunk(0, 0)->At(64, 96), cells.data(), 16 * 32), 0);
}

// With the renderer's area hook, what arrives asks for its own area to be drawn again, never for
// everything; the list of received sections keeps each once, in order, however long it grows.
TEST(ClientSync, ArrivalsRedrawTheirOwnAreaAndTheListKeepsEachSectionOnce)
{
    ChunkManager chunks;
    ClientChunkSync sync(chunks, [](int32_t, int32_t) {}, true);
    int rebuilds = 0;
    std::vector<std::array<int32_t, 4>> areas;
    sync.SetRedraw([&] { ++rebuilds; }, [](int32_t, int32_t) {},
                   [&](int32_t x, int32_t y, int32_t w, int32_t h) { areas.push_back({x, y, w, h}); });
    sync.ChunkLoaded(-1, 0);
    ByteStream packed;
    ASSERT_TRUE(CompressSection(PatternCells(3, true).data(), packed));
    const auto arrive = [&](int32_t sx, int32_t sy) {
        sync.SectionData(sx, sy, packed.Data(), packed.Count());
        sync.ApplyReceivedSections();
    };
    arrive(-1, 2);
    sync.UnloadSection(-1, 2);
    // Chunk (-1, 0) asks for its 1024 x 1024 units from x = -1024, and section (-1, 2) for 32 x 32
    // units from (-32, 64), once when it arrives and once when it is withdrawn.
    EXPECT_EQ(areas, (std::vector<std::array<int32_t, 4>>{{-1024, 0, 1024, 1024}, {-32, 64, 32, 32}, {-32, 64, 32, 32}}));
    EXPECT_EQ(rebuilds, 0);
    // A thousand sections of the chunk, one of them twice; then every other one withdrawn.
    std::vector<MapPos> expected;
    // Walks the chunk's sections row by row: k = 95 is (-32 + 31, 2) = (-1, 2). That section
    // arrived before the loop and was withdrawn, so it must take its place in this order and not
    // stand first.
    for (int k = 0; k < 1000; ++k) {
        const MapPos p(-32 + k % 32, k / 32);
        arrive(p.x, p.y);
        expected.push_back(p);
    }
    // A repeat of the first section, which has to keep its place at the front and not move to the
    // end or appear twice.
    arrive(-32, 0);
    EXPECT_EQ(sync.ReceivedSections(), expected);
    std::vector<MapPos> kept;
    for (size_t k = 0; k < expected.size(); ++k) {
        if (k % 2 == 0) {
            sync.UnloadSection(expected[k].x, expected[k].y);
        } else {
            kept.push_back(expected[k]);
        }
    }
    EXPECT_EQ(sync.ReceivedSections(), kept);
    EXPECT_EQ(sync.ReceivedCount(), 500);
    // A withdrawn section leaves no trace of its old place: (-32, 0) was first before and now goes
    // behind the 500 that were kept.
    arrive(expected[0].x, expected[0].y);
    kept.push_back(expected[0]);
    EXPECT_EQ(sync.ReceivedSections(), kept) << "a section received again after its withdrawal goes last";
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(ClientSyncTest, StopDropsQueuedSectionsWithoutAcknowledgingThem)
{
    Announce(0, 0);
    for (int i = 0; i < 50; ++i) Send(i % 32, i / 32, Packed(PatternCells(uint32_t(i), true)));
    // Stop may find sections queued, being inflated or finished but not applied, and drops them
    // all along with the table. Applying afterwards finds nothing, so no acknowledgement goes out
    // for cells that were never copied.
    sync.Stop();
    EXPECT_EQ(sync.Compressor().Nodes().Count(), 0);
    EXPECT_EQ(sync.Table().Count(), 0);
    sync.ApplyReceivedSections();
    EXPECT_TRUE(acks.empty());
    // And the sync takes sections again afterwards.
    Announce(0, 0);
    Send(0, 0, Packed(PatternCells(1, false)));
    Apply();
    EXPECT_EQ(acks.size(), 1u);
}

TEST_F(ClientSyncTest, ShortBodiesThrowAndChangeNothing)
{
    Announce(0, 0);
    ByteStream full;
    // Serves as a source for one byte: a body that short does not even hold the position with
    // which each of the four packets begins.
    WriteUnit(full, 1, 1, Unit());
    for (int32_t id : {ClientBound::CHUNK_LOAD, ClientBound::SECTION_DATA, ClientBound::UNIT, ClientBound::UNIT_LIQUIDS}) {
        ByteStream cut;
        cut.AddBatch(full.Data(), 1);
        EXPECT_THROW(sync.ReadPacket(id, cut), std::overflow_error) << id;
    }
    ByteStream lying;
    WritePosition(lying, 0, 0);
    lying.WriteVarUInt(1000000); // a block length far beyond the body
    EXPECT_THROW(sync.ReadPacket(ClientBound::SECTION_DATA, lying), std::overflow_error);
    EXPECT_EQ(sync.Compressor().Nodes().Count(), 0);
    EXPECT_EQ(chunks.ChunkCount(), 1);
}

// ---- server to client ---------------------------------------------------------------------------------

namespace {

// Cells that tell every unit apart.
class PatternGenerator : public ChunkGenerator {
public:
    void Generate(ChunkBuffer& b) override
    {
        for (int lx = 0; lx < CHUNK_UNITS; ++lx)
            for (int ly = 0; ly < CHUNK_UNITS; ++ly) {
                Unit& u = b.At(lx, ly);
                // World positions, not local ones, go into the cells, so that the same local cell
                // differs from chunk to chunk and a section copied into the wrong chunk is
                // noticed.
                const int x = b.cx * CHUNK_UNITS + lx, y = b.cy * CHUNK_UNITS + ly;
                u.frontTag = uint32_t(x * 2654435761u) ^ uint32_t(y);
                u.word1 = uint32_t((x + 3 * y) & 0xFFFFF);
                u.word3 = uint32_t((x ^ y) & 0x3F);
            }
    }
};

// A server's chunk loader and a client's chunk sync joined by the sessions' packets.
class TransferTest : public testing::Test {
protected:
    void SetUp() override
    {
        host.world.worldName = "TransferTest";
        Make(1);
    }
    void Make(int workers)
    {
        // The old loader goes before the new one is made, so that two loaders never work on the
        // same chunks and sessions at once. A test that wants another worker count calls Make
        // again before anyone joins.
        loader.reset();
        ChunkLoader::Options o;
        o.sectionWorkers = workers;
        o.sectionPauseMs = 0;
        loader = std::make_unique<ChunkLoader>(server, host, files, generator, o);
        loader->StartThread();
    }
    // Adds a session on the server side and a client reading its packets. Clients stand in the
    // order of joining, so the first session's client is clients[0].
    FakeSession& Join(int32_t id, int32_t x, int32_t y)
    {
        FakeSession& s = host.AddSession(id, x, y);
        clients.push_back(std::make_unique<Client>(s));
        return s;
    }

    // The receiving end of one session, with chunks of its own. The acknowledgements gather in
    // acks until the next Round, which gives them the delay of a network. seen keeps the packets
    // read so far, and honest set to false makes the client read on but never answer.
    struct Client {
        explicit Client(FakeSession& s) : session(s), sync(chunks, [this](int32_t sx, int32_t sy) { acks.emplace_back(sx, sy); }) {}
        FakeSession& session;
        ChunkManager chunks;
        std::vector<MapPos> acks;
        ClientChunkSync sync;
        std::vector<Packet> seen;
        bool honest = true;
    };

    // One server tick with its network: the acknowledgements of the last round reach the server,
    // the loader ticks, its packets reach the clients, which take their sections in.
    void Round()
    {
        // Acknowledgements go first, so that the coming tick already sees them. Those of a client
        // that is not honest are cleared too: they are lost, not put off, and a test that needs
        // one later has to add it again.
        for (auto& c : clients) {
            for (const MapPos& a : c->acks)
                if (c->honest) c->session.view.AcknowledgeSection(a.x, a.y);
            c->acks.clear();
        }
        // Waiting for the loader's job here and for the compressor after the tick makes a round's
        // outcome independent of thread timing. Sections picked in one round are then ready to be
        // sent in the next.
        ASSERT_TRUE(KvTest::WaitFor([&] { return !loader->IsJobPending(); }, 20000));
        loader->Update();
        ASSERT_TRUE(KvTest::WaitFor([&] { return loader->Compressor().AllFinished(); }, 20000));
        for (auto& c : clients) {
            for (Packet& p : c->session.Take()) {
                ByteStream body = p.Stream();
                c->sync.ReadPacket(p.id, body);
                c->seen.push_back(std::move(p));
            }
            ASSERT_TRUE(KvTest::WaitFor([&] { return c->sync.Compressor().AllFinished(); }, 20000));
            c->sync.ApplyReceivedSections();
        }
    }
    // The sections a session is sent: those of its send area whose chunk it was told of and that
    // the server holds.
    std::vector<MapPos> Wanted(SessionView& v)
    {
        std::vector<MapPos> out;
        const ViewRect& a = v.sendArea;
        // The end section is left out even if the area reaches into it. Around (600, 500) the area
        // covers x 504 to 695: SectionOf(504) = 15 and SectionOf(696) = 21, so columns 15 to 20
        // count. With rows 12 to 17 that makes 36 sections.
        for (int32_t sx = SectionOf(a.x); sx < SectionOf(a.x + a.w); ++sx)
            for (int32_t sy = SectionOf(a.y); sy < SectionOf(a.y + a.h); ++sy)
                if (v.sectionTable.HasChunk(ChunkOfSection(sx), ChunkOfSection(sy)) &&
                    server.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy)))
                    out.emplace_back(sx, sy);
        return out;
    }
    bool AllKnown(SessionView& v)
    {
        const std::vector<MapPos> wanted = Wanted(v);
        // Nothing wanted means that no chunk is loaded and announced yet. Taking that as done
        // would end RoundsUntil before the first section was sent.
        if (wanted.empty()) return false;
        for (const MapPos& p : wanted)
            if (!v.knownSections.Contains(p)) return false;
        return v.awaitedSections.Count() == 0;
    }
    // Asks before the first round and again after each one, so a condition that already holds
    // costs no round. Some tests put work with side effects into the condition, such as moving a
    // view, and rely on it being asked once between rounds.
    bool RoundsUntil(const std::function<bool()>& done, int most = 3000)
    {
        for (int i = 0; i < most; ++i) {
            if (done()) return true;
            Round();
            // A failed ASSERT in Round leaves Round alone, so the loop has to look for it.
            // Otherwise it would wait out the same time limit again in round after round.
            if (HasFatalFailure()) return false;
        }
        return done();
    }
    static std::vector<uint8_t> CellsOf(ChunkManager& m, int32_t sx, int32_t sy)
    {
        std::vector<uint8_t> out(SECTION_BYTES);
        Chunk* c = m.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy));
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            std::memcpy(out.data() + dx * SECTION_UNITS * 16, &c->At(LocalOf(sx * 32 + dx), LocalOf(sy * 32)), SECTION_UNITS * 16);
        return out;
    }
    static std::vector<Packet> OfId(const std::vector<Packet>& packets, int32_t id)
    {
        std::vector<Packet> out;
        for (const Packet& p : packets)
            if (p.id == id) out.push_back(p);
        return out;
    }

    ChunkManager server;
    FakeLoaderHost host;
    NoChunkFiles files;
    PatternGenerator generator;
    std::unique_ptr<ChunkLoader> loader;
    std::vector<std::unique_ptr<Client>> clients;
};

// The section a packet is about, read from the position at the front of its body. The rest is
// ignored, so this suits any packet that begins with a section's position.
MapPos SectionOfPacket(const Packet& p)
{
    ByteStream b = p.Stream();
    const CellPos c = ReadPosition(b);
    return MapPos(c.x, c.y);
}

} // namespace

TEST_F(TransferTest, EveryAcknowledgedSectionMatchesTheServerAndEditsFollowAsCells)
{
    FakeSession& s = Join(1, 600, 500);
    Client& c = *clients[0];
    ASSERT_TRUE(RoundsUntil([&] { return AllKnown(s.view); }));
    EXPECT_EQ(s.view.viewReady, 1);
    EXPECT_EQ(c.sync.ReceivedSections().size(), Wanted(s.view).size());
    for (const MapPos& p : s.view.knownSections.ToVector())
        EXPECT_EQ(CellsOf(c.chunks, p.x, p.y), CellsOf(server, p.x, p.y)) << "section " << p.x << "," << p.y;
    // Sections came nearest first.
    double last = -1;
    for (const Packet& p : OfId(c.seen, ClientBound::SECTION_DATA)) {
        const MapPos q = SectionOfPacket(p);
        // Distances run from the centre of the section to the centre of the view and are cut to
        // whole units, so sections less than a unit apart may come in either order here. Section
        // (18, 15) has its centre at (592, 496), 8.9 units from (600, 500), and counts as 8. The
        // order holds over the whole run because the load square, x 344 to 856 and y 244 to 756,
        // lies in one chunk.
        const double d = std::floor(std::hypot(q.x * 32.0 + 16 - 600, q.y * 32.0 + 16 - 500));
        EXPECT_GE(d, last) << q.x << "," << q.y;
        last = d;
    }

    // A server-side edit arrives as one cell packet.
    c.seen.clear();
    server.SetFrontTag(601, 502, 0xABCDEF);
    // One round is enough: the tick turns the edit into a packet, and the client reads it in the
    // same round. The section is already acknowledged, so the change goes out as a cell at once
    // and is not held back.
    Round();
    const std::vector<Packet> cells = OfId(c.seen, ClientBound::UNIT);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(c.chunks.GetChunk(0, 0)->At(601, 502).frontTag, 0xABCDEFu);
    EXPECT_EQ(CellsOf(c.chunks, 601 >> 5, 502 >> 5), CellsOf(server, 601 >> 5, 502 >> 5));
}

TEST_F(TransferTest, ChangesWhileASectionTravelsArriveAfterItEachUnitOnce)
{
    FakeSession& s = Join(1, 600, 500);
    Client& c = *clients[0];
    // Until the first section is on its way.
    ASSERT_TRUE(RoundsUntil([&] { return s.view.awaitedSections.Count() > 0; }));
    const MapPos p = s.view.awaitedSections.ToVector()[0];
    const int32_t x = p.x * 32 + 3, y = p.y * 32 + 4;
    // The client stops answering for a while: the section stays awaited.
    c.honest = false;
    // Three ticks of edits to a section whose acknowledgement does not come. Two cells change
    // their tag on every tick and all 1024 change their liquid amount, so holding a change per
    // tick and not per cell would show as 6 units and 3072 liquids.
    for (int tick = 0; tick < 3; ++tick) {
        server.SetFrontTag(x, y, 100 + tick);     // the same unit every tick
        server.SetFrontTag(x + 1, y, 200 + tick);
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                Unit* u = server.FindUnit(p.x * 32 + i, p.y * 32 + j);
                u->word3 = (u->word3 & ~Unit::LIQUID_AMOUNT_MASK) | (uint32_t(tick + i + j) & 63);
                server.MarkLiquidChanged(p.x * 32 + i, p.y * 32 + j);
            }
        Round();
    }
    ASSERT_EQ(s.view.sectionTable.GetSectionState(p.x, p.y).status, SectionSyncState::SENT);
    ASSERT_NE(s.view.sectionTable.GetSectionState(p.x, p.y).deferred, nullptr);
    EXPECT_EQ(s.view.sectionTable.GetSectionState(p.x, p.y).deferred->deferredUnits.size(), 2u);
    EXPECT_EQ(s.view.sectionTable.GetSectionState(p.x, p.y).deferred->deferredLiquids.size(), 1024u);
    server.SetFrontTag(x + 1, y, 999); // changed again on the tick the held changes go
    c.seen.clear();
    c.honest = true;
    // The section's acknowledgement was dropped meanwhile; the client sends it again with the next.
    c.acks.emplace_back(p.x, p.y);
    Round();
    size_t unitPackets = 0, liquidRecords = 0;
    for (const Packet& q : c.seen) {
        ByteStream b = q.Stream();
        if (q.id == ClientBound::UNIT) {
            int32_t ux, uy;
            Unit u;
            ReadUnit(b, ux, uy, u);
            if (ux >> 5 == p.x && uy >> 5 == p.y) {
                ++unitPackets;
                // Positions are held, not contents. Cell x goes out with 102, the last of its
                // three values, and its neighbour with 999, set just before the release. That last
                // change must not add a packet of its own to the held one.
                EXPECT_EQ(u.frontTag, ux == x ? 102u : 999u) << "held cells go with their content now";
            }
        } else if (q.id == ClientBound::UNIT_LIQUIDS) {
            int32_t sx, sy;
            std::vector<LiquidRecord> r;
            ReadUnitLiquids(b, sx, sy, r);
            // Summed over the packets, as the records may come in more than one.
            if (sx == p.x && sy == p.y) liquidRecords += r.size();
        }
    }
    EXPECT_EQ(unitPackets, 2u) << "each held unit once, even the one changed again";
    EXPECT_EQ(liquidRecords, 1024u) << "every held liquid, none cut";
    EXPECT_EQ(CellsOf(c.chunks, p.x, p.y), CellsOf(server, p.x, p.y));
    EXPECT_EQ(s.view.sectionTable.GetSectionState(p.x, p.y).deferred, nullptr);
}

TEST_F(TransferTest, FarSectionsAndChunksAreWithdrawnOnTheirTicks)
{
    FakeSession& s = Join(1, 600, 500);
    Client& c = *clients[0];
    ASSERT_TRUE(RoundsUntil([&] { return AllKnown(s.view); }));
    const MapPos nearOld(600 / 32, 500 / 32);
    // The view moves 2000 units right: the old sections lie outside the wider view.
    s.view.SetViewCenter(2600, 500);
    c.seen.clear();
    ASSERT_TRUE(RoundsUntil([&] { return !s.view.knownSections.Contains(nearOld); }, 40));
    const std::vector<Packet> cleared = OfId(c.seen, ClientBound::SECTION_CLEAR);
    ASSERT_FALSE(cleared.empty());
    // RoundsUntil stops right after the round that withdrew the section, and the counter has
    // already moved past that tick, hence the minus one.
    EXPECT_EQ((loader->TickCount() - 1) % 16, 0) << "withdrawn only on a sixteenth tick";
    // The section is withdrawn before its chunk is, so the table still has a state to look at
    // here.
    EXPECT_EQ(s.view.sectionTable.FindSectionState(nearOld.x, nearOld.y)->status, SectionSyncState::NOT_SENT);
    EXPECT_EQ(c.chunks.GetChunk(0, 0)->GetSection(nearOld.x * 32 + nearOld.y).received, 0);
    // Chunk (0, 0) lies outside the new keep square and is withdrawn once nothing of it travels.
    ASSERT_TRUE(RoundsUntil([&] { return !s.view.sectionTable.HasChunk(0, 0); }, 200));
    EXPECT_EQ(OfId(c.seen, ClientBound::CHUNK_UNLOAD).size(), 1u);
    EXPECT_EQ(c.chunks.GetChunk(0, 0), nullptr);
    for (const MapPos& p : s.view.knownSections.ToVector()) EXPECT_NE(ChunkOfSection(p.x), 0) << "its sections are forgotten";
    EXPECT_NE(server.GetChunk(0, 0), nullptr) << "the server keeps chunk (0, 0)";
}

TEST_F(TransferTest, AChunkWithASectionOnItsWayIsNotWithdrawn)
{
    FakeSession& s = Join(1, 600, 500);
    Client& c = *clients[0];
    ASSERT_TRUE(RoundsUntil([&] { return s.view.awaitedSections.Count() > 0; }));
    c.honest = false; // nothing is acknowledged
    // The keep square now starts at 4680, far from chunk (0, 0), so distance alone would withdraw
    // it. The unanswered section holds it for all 200 rounds, the same number within which the
    // test above expects a chunk to go.
    s.view.SetViewCenter(5000, 500);
    for (int i = 0; i < 200; ++i) Round();
    EXPECT_TRUE(s.view.sectionTable.HasChunk(0, 0));
    EXPECT_TRUE(OfId(c.seen, ClientBound::CHUNK_UNLOAD).empty());
}

TEST_F(TransferTest, TheViewIsReadyOnlyWhenTheNearSquaresChunksAreLoadedAndAnnounced)
{
    // The near square runs from -28 to 228 on both axes and the load square from -156 to 356. Both
    // touch the same chunks, -1 and 0 each way, so exactly four get loaded.
    FakeSession& s = Join(1, 100, 100); // the near square reaches chunks -1 and 0
    bool sawNotReady = false;
    ASSERT_TRUE(RoundsUntil([&] {
        sawNotReady |= s.view.viewReady == 0;
        return server.ChunkCount() == 4 && s.view.viewReady == 1;
    }));
    EXPECT_TRUE(sawNotReady);
}

TEST_F(TransferTest, AnUnloadedChunkOutsideTheNearSquareLeavesTheViewReady)
{
    // Near square y 672..929 (chunk row 0), load square y 544..1057 (rows 0 and 1).
    FakeSession& s = Join(1, 512, 800);
    server.AddChunk(0, 0);
    // These steps are called one by one in place of a whole Update, which keeps chunk (0, 1)
    // unloaded while the view is looked at. The sessions are collected once, and the later
    // SendSections calls work on the same ones.
    loader->CollectSessions();
    loader->SendSections();
    EXPECT_EQ(s.view.viewReady, 0) << "a newly announced chunk clears it for that tick";
    EXPECT_EQ(s.Count(ClientBound::CHUNK_LOAD), 1u);
    loader->SendSections();
    EXPECT_EQ(s.view.viewReady, 1) << "chunk (0, 1) is not loaded, but the near square does not reach it";
    // The near square now reaches 950 + 128 = 1078, past the 1024 where chunk row 1 begins, so the
    // chunk that is not loaded starts to matter.
    s.view.SetViewCenter(512, 950); // now the near square reaches row 1
    loader->SendSections();
    EXPECT_EQ(s.view.viewReady, 0);
}

TEST_F(TransferTest, TiesGoToTheSectionMetFirst)
{
    FakeSession& s = Join(1, 32, 32);
    Client& c = *clients[0];
    ASSERT_TRUE(RoundsUntil([&] { return OfId(c.seen, ClientBound::SECTION_DATA).size() >= 4; }));
    std::vector<MapPos> order;
    for (const Packet& p : OfId(c.seen, ClientBound::SECTION_DATA)) order.push_back(SectionOfPacket(p));
    order.resize(4);
    // The four sections around (32, 32) lie at the same distance.
    EXPECT_EQ(order, (std::vector<MapPos>{MapPos(0, 0), MapPos(0, 1), MapPos(1, 0), MapPos(1, 1)}));
    // The section read last has been received, but its acknowledgement reaches the view at the
    // start of the next round, so one of the four may still be missing.
    EXPECT_GE(s.view.knownSections.Count(), 3);
}

// The pick follows a moving view: after each move -- within a section, across one, far away, back
// where sections were withdrawn -- every section the send area covers is sent, nearest to its
// centre first (ties in the order of a walk over the area), and once all are sent the pick has no
// candidate left to look at.
TEST_F(TransferTest, AMovingViewGetsEverySectionItCoversNearestFirst)
{
    FakeSession& s = Join(1, 600, 500);
    Client& c = *clients[0];
    ASSERT_TRUE(RoundsUntil([&] { return AllKnown(s.view); }));
    // From (600, 500), 601 stays in section column 18 and 633 enters column 19. (300, 300) leaves
    // the old sections outside the keep area, and (310, 290) stays within section (9, 9). The last
    // move goes back to the start, where the sections withdrawn meanwhile must be sent anew.
    const int32_t moves[][2] = {{601, 500}, {633, 500}, {700, 541}, {300, 300}, {310, 290}, {850, 700}, {600, 500}};
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m[0]) + "," + std::to_string(m[1]));
        c.seen.clear();
        s.view.SetViewCenter(m[0], m[1]);
        // Sections left behind are withdrawn every 16th tick: enough rounds for that too.
        for (int i = 0; i < 17; ++i) Round();
        ASSERT_TRUE(RoundsUntil([&] { return AllKnown(s.view); }));
        const ViewRect& a = s.view.sendArea;
        const double cx = a.x + a.w / 2, cy = a.y + a.h / 2;
        double last = -1;
        // No section has been seen yet. The first distance can never equal the starting -1, so
        // this value is not compared with anything.
        MapPos previous(INT32_MIN, INT32_MIN);
        for (const Packet& p : OfId(c.seen, ClientBound::SECTION_DATA)) {
            const MapPos q = SectionOfPacket(p);
            const double d = std::floor(std::hypot(q.x * 32.0 + 16 - cx, q.y * 32.0 + 16 - cy));
            EXPECT_GE(d, last) << q.x << "," << q.y;
            if (d == last) {
                EXPECT_TRUE(q.x > previous.x || (q.x == previous.x && q.y > previous.y)) << q.x << "," << q.y;
            }
            last = d;
            previous = q;
        }
        for (int i = 0; i < 3; ++i) Round();
        EXPECT_TRUE(s.view.sendCandidates.sections.empty());
    }
    for (const MapPos& p : s.view.knownSections.ToVector())
        EXPECT_EQ(CellsOf(c.chunks, p.x, p.y), CellsOf(server, p.x, p.y)) << "section " << p.x << "," << p.y;
}

TEST_F(TransferTest, AClientThatNeverAnswersDoesNotKeepAnHonestOneWaiting)
{
    FakeSession& bad = Join(1, 600, 500);
    FakeSession& good = Join(2, 400, 300);
    // Both sessions share the fixture's single worker, so sections sent to the silent client could
    // use up the turns of the other one. This client still reads its packets, but none of its
    // acknowledgements reach the server.
    clients[0]->honest = false;
    int round = 0;
    ASSERT_TRUE(RoundsUntil([&] {
        // The silent client wanders, so that it always has new sections to ask for.
        bad.view.SetViewCenter(600 + (round++ % 2) * 300, 500);
        return AllKnown(good.view);
    }));
    for (const MapPos& p : good.view.knownSections.ToVector())
        EXPECT_EQ(CellsOf(clients[1]->chunks, p.x, p.y), CellsOf(server, p.x, p.y));
    EXPECT_EQ(bad.view.knownSections.Count(), 0);
}

TEST_F(TransferTest, MoreWorkersCarryMoreSectionsAtOnce)
{
    // Replaces the loader from SetUp before anyone joins, so the session is served by three
    // workers from its first tick.
    Make(3);
    FakeSession& s = Join(1, 600, 500);
    int most = 0;
    ASSERT_TRUE(RoundsUntil([&] {
        // Takes the highest count between rounds, when the tick's picks are finished but not sent.
        // The send area wants 36 sections, so there is work for three workers, and the count must
        // reach 3 without going beyond it.
        most = std::max(most, loader->Compressor().Nodes().Count());
        return AllKnown(s.view);
    }));
    // Counted after each tick's picks, before the next tick sends them.
    EXPECT_EQ(most, 3) << "as many sections on their way as there are workers";
    EXPECT_EQ(loader->Compressor().WorkerCount(), 3);
    for (const MapPos& p : s.view.knownSections.ToVector())
        EXPECT_EQ(CellsOf(clients[0]->chunks, p.x, p.y), CellsOf(server, p.x, p.y));
}
