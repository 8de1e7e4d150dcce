#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/kvtestutil.h"
#include "world/chunk.h"
#include "world/chunkbuffer.h"
#include "world/chunkmanager.h"
#include "world/chunktable.h"
#include "world/linkedpool.h"
#include "world/unitcursor.h"

using namespace WorldNS;
using KvTest::Logged;
using KvTest::Contains;

namespace {

std::unique_ptr<Chunk> MakeChunk(int cx, int cy)
{
    auto c = std::make_unique<Chunk>();
    c->cx = cx;
    c->cy = cy;
    return c;
}

} // namespace

TEST(LinkedPool, FreedEntriesAreReusedFirstAndIndexesStayStable)
{
    LinkedPool<int> pool;
    EXPECT_EQ(pool.Add(10), 0);
    EXPECT_EQ(pool.Add(11), 1);
    EXPECT_EQ(pool.Add(12), 2);
    EXPECT_TRUE(pool.Remove(1));
    EXPECT_FALSE(pool.Remove(1)) << "a freed entry is not removed twice";
    EXPECT_EQ(pool[2], 12);
    EXPECT_EQ(pool.LiveCount(), 2);
    EXPECT_EQ(pool.Add(13), 1) << "the freed entry comes back first";
    std::vector<int> order;
    pool.ForEach([&](int, int v) { order.push_back(v); });
    EXPECT_EQ(order, (std::vector<int>{10, 12, 13})) << "a reused entry links at the tail";
    EXPECT_TRUE(pool.Remove(0));
    EXPECT_TRUE(pool.Remove(2));
    EXPECT_TRUE(pool.Remove(1));
    EXPECT_EQ(pool.Head(), -1);
    EXPECT_EQ(pool.Tail(), -1);
    EXPECT_EQ(pool.LiveCount(), 0);
    pool.Clear();
    EXPECT_EQ(pool.Add(1), 0);
}

TEST(ChunkChanges, MarksAreListedOnceAndSectionsComeBackAfterAReset)
{
    auto chunk = MakeChunk(0, 0);
    chunk->MarkUnitChanged(0, 0);
    chunk->MarkUnitChanged(0, 0);
    chunk->MarkUnitChanged(31, 31);
    const Section& s = chunk->GetSection(0);
    ASSERT_EQ(s.changedUnits.size(), 2u);
    EXPECT_EQ(s.changedUnitBits[0], 0x80000000u);
    EXPECT_EQ(s.changedUnitBits[31], 1u);
    ASSERT_EQ(chunk->ChangedSections().size(), 1u);

    chunk->MarkUnitChanged(40, 1000); // section (1, 31)
    ASSERT_EQ(chunk->ChangedSections().size(), 2u);
    EXPECT_EQ(chunk->ChangedSections()[1], MapPos(1, 31));
    EXPECT_EQ(chunk->ChangedSectionBits()[1], 1u);

    // Five marks in one section and a reset: everything empties.
    for (int i = 0; i < 5; ++i) chunk->MarkLiquidChanged(64 + i, 64);
    chunk->ResetChangeLists();
    EXPECT_TRUE(chunk->ChangedSections().empty());
    EXPECT_TRUE(chunk->GetSection(0).changedUnits.empty());
    EXPECT_EQ(chunk->GetSection(0).changedUnitBits[0], 0u);
    EXPECT_TRUE(chunk->GetSection(SectionIndex(64, 64)).changedLiquids.empty());
    EXPECT_EQ(chunk->ChangedSectionBits()[1], 0u);

    chunk->MarkUnitChanged(0, 0);
    EXPECT_EQ(chunk->ChangedSections().size(), 1u);
}

TEST(ChunkTakeFrom, TheNewChunkOwnsTheCellsAndEntitiesAndStartsItsOwnMarksAfresh)
{
    ChunkBuffer buffer(ChunkBuffer::LOAD, 3, -2);
    buffer.At(5, 400).WriteTileFront(7, 0);
    buffer.At(1023, 1023).WriteTileFront(9, 3);
    BlockSaverEntity entity;
    entity.id = 4;
    entity.xInChunk = 40;
    entity.yInChunk = 41;
    buffer.GetSection(SectionIndex(40, 41)).savedEntities.push_back(entity);
    // Per-area state of the buffer is not the loaded chunk's.
    buffer.MarkUnitChanged(5, 400);
    buffer.GetSection(0).ticket = 4;
    buffer.GetSection(0).spawnSums[0] = 2.5;
    const Unit* cells = buffer.Units();

    std::unique_ptr<Chunk> chunk = buffer.TakeLoaded();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->Units(), cells) << "the cell block is handed over, not copied";
    EXPECT_EQ(chunk->cx, 3);
    EXPECT_EQ(chunk->cy, -2);
    EXPECT_EQ(chunk->At(5, 400).FrontID(), 7u);
    EXPECT_EQ(chunk->At(1023, 1023).FrontID(), 9u);
    ASSERT_EQ(chunk->GetSection(SectionIndex(40, 41)).savedEntities.size(), 1u);
    EXPECT_EQ(chunk->GetSection(SectionIndex(40, 41)).savedEntities[0], entity);
    EXPECT_TRUE(chunk->ChangedSections().empty());
    EXPECT_TRUE(chunk->GetSection(SectionIndex(5, 400)).changedUnits.empty());
    EXPECT_EQ(chunk->GetSection(SectionIndex(5, 400)).changedUnitBits[5], 0u);
    EXPECT_EQ(chunk->GetSection(0).ticket, 0);
    EXPECT_EQ(chunk->GetSection(0).spawnSums[0], 0.0);
    EXPECT_EQ(chunk->prev, nullptr);
    EXPECT_EQ(chunk->next, nullptr);
    // A fresh mark on the new chunk is listed as on any chunk.
    EXPECT_FALSE(chunk->MarkUnitChanged(5, 400));
    EXPECT_EQ(chunk->ChangedSections().size(), 1u);

    // The buffer is spent: nothing left to hand over a second time.
    EXPECT_EQ(buffer.Units(), nullptr);
    EXPECT_EQ(buffer.TakeLoaded(), nullptr);
    EXPECT_EQ(buffer.cx, 3);
    EXPECT_EQ(buffer.cy, -2);
}

namespace {

// Every field but the stored block entities is as a new section's.
bool TakenSectionIsFresh(const Section& s)
{
    const std::array<uint32_t, SECTION_UNITS> none{};
    return s.entities.Count() == 0 && s.entities.Head() == -1 && s.changedUnits.empty() && s.changedLiquids.empty() &&
           s.changedUnitBits == none && s.changedLiquidBits == none && s.ticket == 0 &&
           s.spawnSums == (std::array<double, 2>{0.0, 0.0}) && s.received == 0;
}

} // namespace

// Each kind of per-area state, left in a section of its own: every one is gone from the loaded
// chunk, while the untouched sections beside them stay as they were.
TEST(ChunkTakeFrom, EveryKindOfPerAreaStateIsClearedWhereverItWasLeft)
{
    struct Case {
        const char* what;
        int lx, ly;
        std::function<void(ChunkBuffer&, Section&)> touch;
    };
    const Case cases[] = {
        {"a unit mark", 70, 90, [](ChunkBuffer& b, Section&) { b.MarkUnitChanged(70, 90); }},
        {"a liquid mark", 200, 900, [](ChunkBuffer& b, Section&) { b.MarkLiquidChanged(200, 900); }},
        {"unit bits alone", 300, 10, [](ChunkBuffer&, Section& s) { s.changedUnitBits[31] = 1; }},
        {"liquid bits alone", 310, 10, [](ChunkBuffer&, Section& s) { s.changedLiquidBits[0] = 0x80000000u; }},
        {"a ticket", 500, 500, [](ChunkBuffer&, Section& s) { s.ticket = 2; }},
        {"a spawn sum", 640, 20, [](ChunkBuffer&, Section& s) { s.spawnSums[1] = 0.5; }},
        {"a received mark", 1000, 1000, [](ChunkBuffer&, Section& s) { s.received = 1; }},
    };
    for (const Case& c : cases) {
        ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
        BlockSaverEntity kept;
        kept.id = 6;
        Section& touched = buffer.GetSection(SectionIndex(c.lx, c.ly));
        touched.savedEntities.push_back(kept);
        c.touch(buffer, touched);
        EXPECT_FALSE(TakenSectionIsFresh(touched)) << c.what;

        std::unique_ptr<Chunk> chunk = buffer.TakeLoaded();
        ASSERT_NE(chunk, nullptr) << c.what;
        for (int i = 0; i < SECTION_COUNT; ++i) EXPECT_TRUE(TakenSectionIsFresh(chunk->GetSection(i))) << c.what << ", section " << i;
        const Section& after = chunk->GetSection(SectionIndex(c.lx, c.ly));
        ASSERT_EQ(after.savedEntities.size(), 1u) << c.what;
        EXPECT_EQ(after.savedEntities[0], kept) << c.what;
        EXPECT_TRUE(chunk->ChangedSections().empty()) << c.what;
    }
}

class ChunkManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& c : {std::pair<int, int>{0, 0}, {1, 0}, {-1, 0}}) ASSERT_NE(m.AddChunk(MakeChunk(c.first, c.second)), nullptr);
    }
    ChunkManager m;
};

TEST_F(ChunkManagerTest, UnitsAreFoundInTheirChunkCell)
{
    Unit* u = m.GetUnit(-1, 5);
    ASSERT_NE(u, nullptr);
    Chunk* left = m.GetChunk(-1, 0);
    EXPECT_EQ(u, &left->At(1023, 5));
    EXPECT_EQ(m.AddChunk(MakeChunk(1, 0)), nullptr) << "a second chunk at the same place is refused";
    EXPECT_TRUE(m.IsAreaLoaded(1023, 0, 1, 0));
    EXPECT_FALSE(m.IsAreaLoaded(2047, 0, 1, 0));
    EXPECT_FALSE(m.IsAreaLoaded(2147483640, 0, 100, 0)) << "no wrap-around near the end of the range";

    const std::string out = Logged([&] { EXPECT_EQ(m.GetUnit(5000, 7), nullptr); });
    EXPECT_TRUE(Contains(out, "Unit(5000,7) is not exist because chunk(4,0) is unloaded.")) << out;
    const std::string marked = Logged([&] { m.MarkUnitChanged(5000, 7); });
    EXPECT_TRUE(Contains(marked, "Chunk (4,0) is not exist.")) << marked;
}

TEST_F(ChunkManagerTest, TheCacheAnswersRepeatedAndAlternatingLookups)
{
    Chunk* a = m.GetChunk(0, 0);
    Chunk* b = m.GetChunk(1, 0);
    const uint64_t misses = m.CacheMisses();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(m.GetChunk(0, 0), a);
        EXPECT_EQ(m.GetChunk(1, 0), b);
    }
    EXPECT_EQ(m.CacheMisses(), misses) << "alternating chunks are answered from the cache";

    // The second list hit copied the first into every empty recent entry; a third overwrites
    // entry 0 and moves the rotation on.
    for (const auto& e : m.Recent()) EXPECT_NE(e.chunk, nullptr);
    ChunkManager fresh;
    for (int i = 0; i < 6; ++i) fresh.AddChunk(MakeChunk(i, 0));
    fresh.GetChunk(0, 0);
    fresh.GetChunk(1, 0);
    for (const auto& e : fresh.Recent()) EXPECT_EQ(e.cx, 0);
    fresh.GetChunk(2, 0);
    EXPECT_EQ(fresh.Recent()[0].cx, 1);
    EXPECT_EQ(fresh.Rotation(), 1);

    // A removed chunk leaves no cache entry behind.
    ASSERT_TRUE(m.RemoveChunk(0, 0));
    EXPECT_EQ(m.GetChunk(0, 0), nullptr);
    for (const auto& e : m.Recent()) EXPECT_NE(e.chunk, a);
    EXPECT_EQ(m.ChunkCount(), 2);
    EXPECT_FALSE(m.RemoveChunk(0, 0));
}

TEST_F(ChunkManagerTest, EditsWriteTheirFieldsAndMarkTheUnits)
{
    m.SetWire(5, 5, 2);
    m.SetLiquidAt(5, 5, 9, 70);
    int id = -1, amount = -1;
    m.GetLiquidIDAmount(5, 5, id, amount);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(amount, 70 & 63);
    m.RemoveLiquidAt(5, 5);
    m.GetLiquidIDAmount(5, 5, id, amount);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(m.GetUnit(5, 5)->HasWire(2));

    // An empty unit's liquid removal still marks it.
    m.ResetChangeLists();
    m.RemoveLiquidAt(6, 6);
    EXPECT_EQ(m.GetChunk(0, 0)->GetSection(0).changedUnits.size(), 1u);

    // Liquid ids are seven bits: 128 would wrap to "no liquid"; it is refused and logged.
    const std::string out = Logged([&] { m.SetLiquidAt(7, 7, 128, 10); });
    EXPECT_TRUE(Contains(out, "Liquid id 128")) << out;
    EXPECT_FALSE(m.GetUnit(7, 7)->HasLiquid());
    m.GetLiquidID(5000, 0, id);
    EXPECT_EQ(id, 0);

    m.SetLiquidAt(1, 1, 4, 63);
    m.GetUnit(1, 1)->SetFlag3(Unit::LIQUID_QUEUED, true);
    m.SwapLiquids(1, 1, 1, 2);
    EXPECT_FALSE(m.GetUnit(1, 1)->HasLiquid());
    EXPECT_EQ(m.GetUnit(1, 2)->LiquidID(), 4u);
    EXPECT_FALSE(m.GetUnit(1, 1)->LiquidQueued());
}

TEST_F(ChunkManagerTest, SwappedFrontsTakeTheirTagsAlong)
{
    m.GetUnit(0, 0)->WriteTileFront(3, 5);
    m.GetUnit(0, 1)->WriteTileFront(4, 9);
    m.SwapFronts(0, 0, 0, 1);
    EXPECT_EQ(m.GetUnit(0, 0)->FrontID(), 4u);
    EXPECT_EQ(m.GetUnit(0, 0)->frontTag, 9u) << "a unit must not keep the tag of the block that left it";
    EXPECT_EQ(m.GetUnit(0, 1)->FrontID(), 3u);
    EXPECT_EQ(m.GetUnit(0, 1)->frontTag, 5u);
    // Across a chunk border.
    m.SwapFronts(0, 0, -1, 0);
    EXPECT_EQ(m.GetUnit(-1, 0)->FrontID(), 4u);
    EXPECT_EQ(m.GetUnit(-1, 0)->frontTag, 9u);
    EXPECT_FALSE(m.GetUnit(0, 0)->HasFront());
    EXPECT_EQ(m.GetUnit(0, 0)->frontTag, 0u);
}

TEST_F(ChunkManagerTest, FurnitureUnitsLinkToTheirOriginAcrossChunks)
{
    m.PlaceFurniture(10, 10, 77, 123, 2, 2);
    EXPECT_EQ(m.GetUnit(10, 10)->frontTag, 123u);
    EXPECT_FALSE(m.GetUnit(10, 10)->IsSubUnit());
    EXPECT_EQ(m.GetUnit(9, 9)->frontTag, ((1u + 256) << 16) | (1u + 256));
    EXPECT_TRUE(m.GetUnit(9, 9)->IsSubUnit());
    int ox, oy;
    m.GetOrigin(9, 9, ox, oy);
    EXPECT_EQ(ox, 10);
    EXPECT_EQ(oy, 10);

    // A 3 x 2 furniture straddling chunks 0 and -1.
    m.PlaceFurniture(0, 5, 80, 1, 3, 2);
    int x = -1, y = 4;
    EXPECT_TRUE(m.ResolveOriginUnit(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 5);
    EXPECT_FALSE(m.IsAreaFrontEmpty(-1, 4, 3, 2));

    // Placing over a front logs the conflict and writes anyway.
    const std::string out = Logged([&] { m.PlaceFurniture(10, 10, 78, 0, 1, 1); });
    EXPECT_TRUE(Contains(out, "Error when place a furniture over another tile.")) << out;
    EXPECT_TRUE(Contains(out, "Conflict tile info: [77,123]")) << out;
    EXPECT_EQ(m.GetUnit(10, 10)->FrontID(), 78u);

    m.RemoveFrontAt(9, 9);
    EXPECT_TRUE(m.IsFrontEmpty(9, 9));
    EXPECT_FALSE(m.GetUnit(9, 9)->IsSubUnit());
}

TEST(ChunkManagerSections, SectionsAndTicketsAreFoundByWorldCoordinates)
{
    ChunkManager m;
    Chunk* a = m.AddChunk(-1, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(m.AddChunk(-1, 1), nullptr) << "one chunk a place";
    EXPECT_EQ(m.ChunkCount(), 1);

    // Section (-1, 33) lies in chunk (-1, 1), number 31 * 32 + 1.
    EXPECT_EQ(m.GetSection(-1, 33), &a->GetSection(31 * 32 + 1));
    a->GetSection(31 * 32 + 1).ticket = 3;
    // Unit (-1, 1024 + 32) lies in that section.
    EXPECT_EQ(m.GetTicket(-1, 1056), 3);

    const std::string sectionLog = Logged([&] { EXPECT_EQ(m.GetSection(40, 0), nullptr); });
    EXPECT_TRUE(Contains(sectionLog, "Section(40,0) is not exist because chunk(1,0) is unloaded.")) << sectionLog;
    int ticket = -1;
    const std::string ticketLog = Logged([&] { ticket = m.GetTicket(-1025, 5); });
    EXPECT_EQ(ticket, 0);
    EXPECT_TRUE(Contains(ticketLog, "Cannot get ticket in unit(-1025,5) because chunk(-2,0) is unloaded.")) << ticketLog;

    m.Clear();
    EXPECT_EQ(m.ChunkCount(), 0);
    EXPECT_EQ(m.Current().chunk, nullptr);
}

// The fast test of the current chunk compares 32-bit offsets: chunks that no unit with 32-bit
// coordinates lies in are refused, those at the ends of the range hold the extreme units, and the
// many chunks of a table keep their lookups, removals and order.
TEST_F(ChunkManagerTest, ChunksAtTheEndsOfTheRangeAndManyChunksKeepTheirCells)
{
    for (const auto& far : {std::pair<int, int>{1 << 21, 0}, {0, -(1 << 21) - 1}, {1 << 22, 0}, {INT32_MIN, 5}})
        EXPECT_EQ(m.AddChunk(MakeChunk(far.first, far.second)), nullptr) << far.first << "," << far.second;
    Chunk* low = m.AddChunk(MakeChunk(-(1 << 21), -(1 << 21)));
    Chunk* high = m.AddChunk(MakeChunk((1 << 21) - 1, (1 << 21) - 1));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    Chunk* zero = m.GetChunk(0, 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(m.GetUnit(INT32_MIN, INT32_MIN), low->Units());
        EXPECT_EQ(m.GetUnit(INT32_MAX, INT32_MAX), high->Units() + 1024 * 1024 - 1);
        EXPECT_EQ(m.GetUnit(5, 7), zero->Units() + 5 * 1024 + 7);
        EXPECT_EQ(m.FindUnit(INT32_MAX, INT32_MIN), nullptr);
    }
    EXPECT_FALSE(m.IsAreaLoaded(INT32_MAX, INT32_MAX, 1, 0)) << "no wrap-around past the last chunk";

    ChunkManager many;
    for (int i = 0; i < 12; ++i) ASSERT_NE(many.AddChunk(MakeChunk(i % 4 - 2, i / 4 - 1)), nullptr);
    EXPECT_EQ(many.AddChunk(MakeChunk(1, 1)), nullptr);
    for (int i = 0; i < 12; i += 3) ASSERT_TRUE(many.RemoveChunk(i % 4 - 2, i / 4 - 1));
    int seen = 0;
    for (Chunk* c = many.FirstChunk(); c; c = c->next, ++seen) {
        const int i = (c->cy + 1) * 4 + c->cx + 2;
        EXPECT_NE(i % 3, 0);
        EXPECT_EQ(many.GetChunk(c->cx, c->cy), c);
        EXPECT_EQ(many.GetUnit(c->cx * 1024 + 3, c->cy * 1024 + 4), c->Units() + 3 * 1024 + 4);
    }
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(many.ChunkCount(), 8);
    EXPECT_EQ(many.GetChunk(-2, -1), nullptr);
}

// The table of chunks by coordinates against a map of the same keys, through growth and removals
// that leave holes in runs of neighbouring slots (the chunks are stand-in addresses, never read).
TEST(ChunkTable, FindsWhatWasAddedAndNotWhatWasRemoved)
{
    ChunkTable table;
    std::map<uint64_t, Chunk*> expected;
    uint32_t state = 7;
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 4000; ++round) {
        const int cx = static_cast<int>(next() % 40) - 20, cy = static_cast<int>(next() % 40) - 20;
        const uint64_t key = ChunkTable::Key(cx, cy);
        if (expected.count(key)) {
            table.Remove(key);
            expected.erase(key);
        } else {
            Chunk* fake = reinterpret_cast<Chunk*>(static_cast<uintptr_t>(round + 1) * 64);
            table.Add(key, fake);
            expected[key] = fake;
        }
        if (round % 97 == 0)
            for (int x = -21; x <= 21; ++x)
                for (int y = -21; y <= 21; ++y) {
                    const auto it = expected.find(ChunkTable::Key(x, y));
                    ASSERT_EQ(table.Find(ChunkTable::Key(x, y)), it == expected.end() ? nullptr : it->second);
                }
    }
    table.Clear();
    EXPECT_EQ(table.Find(expected.begin()->first), nullptr);
}

// Runs of a column end at the chunk's last row; a missing chunk gives none, with GetUnit's line.
// Cells kept by section lie one after another to the section's last row; a plain chunk's to the
// chunk's.
TEST_F(ChunkManagerTest, ColumnRunsStopAtTheSectionOrPlainChunkBorder)
{
    m.GetChunk(1, 0)->Units();
    const struct {
        int x, y, want;
        int count;
    } cases[] = {{5, 0, 2000, 32},       {5, 1000, 10, 10},  {5, 1000, 100, 24},  {-1, 1021, 50, 3},
                 {1024, 0, 2000, 1024}, {1029, 900, 200, 124}, {2047, 1023, 1, 1}, {5, 40, 100, 24}};
    for (const auto& c : cases) {
        int count = -1;
        Unit* run = m.GetColumnRun(c.x, c.y, c.want, count);
        EXPECT_EQ(run, m.GetUnit(c.x, c.y)) << c.x << "," << c.y;
        EXPECT_EQ(count, c.count) << c.x << "," << c.y;
        EXPECT_EQ(run + count - 1, m.GetUnit(c.x, c.y + count - 1));
    }
    int count = -1;
    const std::string out = Logged([&] { EXPECT_EQ(m.GetColumnRun(5000, 7, 10, count), nullptr); });
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Contains(out, "Unit(5000,7) is not exist because chunk(4,0) is unloaded.")) << out;
}

// A cursor gives the cells GetUnit gives, asks the manager (and moves its cache) only for chunks
// it does not keep, logs and gives null for a missing chunk as GetUnit does, and forgets chunks
// the manager removes.
TEST_F(ChunkManagerTest, CursorsGiveTheManagersCells)
{
    UnitCursor cursor(m);
    const int xs[] = {-1024, -1, 0, 5, 1023, 1024, 2047};
    for (int round = 0; round < 2; ++round)
        for (int x : xs)
            for (int y : {0, 1, 511, 1023})
                ASSERT_EQ(cursor.Get(x, y), m.GetUnit(x, y)) << x << "," << y;

    // Kept chunks are not asked again: the manager's current chunk stays what it was.
    m.GetChunk(1, 0);
    EXPECT_NE(cursor.Get(-5, 3), nullptr);
    EXPECT_EQ(m.Current().cx, 1);
    // A chunk the cursor keeps nothing for (same low bits as chunk 0 being kept) goes to the manager.
    ASSERT_NE(m.AddChunk(MakeChunk(4, 0)), nullptr);
    EXPECT_EQ(cursor.Get(4 * 1024 + 2, 9), m.GetChunk(4, 0)->Units() + 2 * 1024 + 9);
    m.GetChunk(1, 0);
    EXPECT_EQ(cursor.Get(4 * 1024 + 2, 9), m.GetChunk(4, 0)->Units() + 2 * 1024 + 9);

    const std::string out = Logged([&] { EXPECT_EQ(cursor.Get(9000, 7), nullptr); });
    EXPECT_TRUE(Contains(out, "Unit(9000,7) is not exist because chunk(8,0) is unloaded.")) << out;
    EXPECT_TRUE(Logged([&] { EXPECT_EQ(cursor.Find(9000, 7), nullptr); }).empty());

    ASSERT_TRUE(m.RemoveChunk(-1, 0));
    EXPECT_TRUE(Contains(Logged([&] { EXPECT_EQ(cursor.Get(-5, 3), nullptr); }), "chunk(-1,0) is unloaded"));
    ASSERT_NE(m.AddChunk(MakeChunk(-1, 0)), nullptr);
    EXPECT_EQ(cursor.Get(-5, 3), m.GetChunk(-1, 0)->Units() + 1019 * 1024 + 3);

    // A cursor made before its manager went gives nothing rather than freed cells.
    auto brief = std::make_unique<ChunkManager>();
    brief->AddChunk(MakeChunk(0, 0));
    UnitCursor late(*brief);
    EXPECT_NE(late.Get(1, 1), nullptr);
    brief.reset();
    EXPECT_EQ(late.Get(1, 1), nullptr);
    EXPECT_EQ(late.Find(2000, 1), nullptr);
}
