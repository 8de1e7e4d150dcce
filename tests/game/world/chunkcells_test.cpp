// The two forms of a chunk's cells: kept by section (compact where the cells fit, expanded by a
// write) and plain (one block for the chunk jobs). Whatever the form and whatever moves them
// between chunks, every cell reads back as written.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "support/kvresidentpages.h"
#include "world/chunkbuffer.h"
#include "world/chunkmanager.h"

using namespace WorldNS;

namespace {

// Terrain in few cells: sky above row 300, a dirt band, stone with ore specks below; and one
// section (column 20, row 25 of sections) of more distinct cells than a palette holds.
Unit TerrainCell(int lx, int ly)
{
    Unit u;
    if (ly < 300) return u;
    u.SetWallIDBits(2);
    if (ly < 320) {
        u.WriteTileFront(3, 0);
    } else {
        u.WriteTileFront(((lx * 7 + ly * 13) % 97) == 0 ? 5 : 4, 0);
    }
    if (lx / SECTION_UNITS == 20 && ly / SECTION_UNITS == 25) u.frontTag = static_cast<uint32_t>(lx * CHUNK_UNITS + ly);
    return u;
}

constexpr int kManySection = 20 * SECTIONS_PER_SIDE + 25;

void WriteTerrain(Chunk& chunk)
{
    Unit* cells = chunk.Units();
    for (int lx = 0; lx < CHUNK_UNITS; ++lx)
        for (int ly = 0; ly < CHUNK_UNITS; ++ly) cells[CellIndex(lx, ly)] = TerrainCell(lx, ly);
}

bool Same(const Unit& a, const Unit& b) { return std::memcmp(&a, &b, sizeof(Unit)) == 0; }

// Every cell of the chunk, read without changing its form, against the terrain.
::testing::AssertionResult HoldsTerrain(const Chunk& chunk)
{
    for (int lx = 0; lx < CHUNK_UNITS; ++lx)
        for (int ly = 0; ly < CHUNK_UNITS; ++ly)
            if (!Same(chunk.At(lx, ly), TerrainCell(lx, ly)))
                return ::testing::AssertionFailure() << "cell (" << lx << "," << ly << ") differs";
    return ::testing::AssertionSuccess();
}

std::unique_ptr<Chunk> PackedTerrain()
{
    auto chunk = std::make_unique<Chunk>();
    WriteTerrain(*chunk);
    chunk->PackCells();
    return chunk;
}

} // namespace

TEST(ChunkCells, APackedChunkHoldsItsCellsInAFractionOfThePlainBlock)
{
    Chunk chunk;
    EXPECT_FALSE(chunk.IsPlain()) << "a new chunk is kept by section";
    WriteTerrain(chunk);
    EXPECT_TRUE(chunk.IsPlain());
    EXPECT_GE(chunk.CellBytes(), sizeof(Unit) * UNITS_PER_CHUNK);
    chunk.PackCells();
    EXPECT_FALSE(chunk.IsPlain());
    EXPECT_EQ(chunk.PlainUnits(), nullptr);
    EXPECT_TRUE(HoldsTerrain(chunk));
    EXPECT_TRUE(chunk.Cells(SectionIndex(100, 100)).IsUniform()) << "sky";
    EXPECT_FALSE(chunk.IsSectionExpanded(SectionIndex(100, 900))) << "stone with ore specks";
    EXPECT_LE(chunk.Cells(SectionIndex(100, 900)).PaletteSize(), 2);
    EXPECT_TRUE(chunk.IsSectionExpanded(kManySection)) << "more distinct cells than a byte names";
    EXPECT_FALSE(chunk.IsSectionExpanded(SectionIndex(0, 310)));
    EXPECT_LT(chunk.CellBytes(), size_t{2} << 20);

    // Back to the plain form for a job: the same cells.
    ASSERT_NE(chunk.Units(), nullptr);
    EXPECT_TRUE(chunk.IsPlain());
    EXPECT_TRUE(HoldsTerrain(chunk));
}

TEST(ChunkCells, AWriteExpandsOnlyItsSectionAndCompactionBringsItBack)
{
    std::unique_ptr<Chunk> chunk = PackedTerrain();
    ChunkManager manager;
    Chunk* c = manager.AddChunk(std::move(chunk));
    ASSERT_NE(c, nullptr);
    const size_t packed = c->CellBytes();
    // A reference read from the compact form before the write still names the cell as it was.
    const Chunk& reader = *c;
    const Unit& before = reader.At(40, 600);
    Unit* written = manager.GetUnit(40, 600);
    ASSERT_NE(written, nullptr);
    written->WriteTileFront(9, 0);
    EXPECT_TRUE(Same(before, TerrainCell(40, 600)));
    EXPECT_EQ(reader.At(40, 600).FrontID(), 9u);
    EXPECT_TRUE(c->IsSectionExpanded(SectionIndex(40, 600)));
    // A pointer into one section holds across writes that expand others.
    Unit* other = manager.GetUnit(500, 700);
    other->WriteTileFront(11, 0);
    EXPECT_EQ(written->FrontID(), 9u);
    EXPECT_EQ(manager.GetUnit(40, 600), written);
    int expanded = 0;
    for (int i = 0; i < SECTION_COUNT; ++i) expanded += c->IsSectionExpanded(i);
    EXPECT_EQ(expanded, 3) << "the two written sections and the one of many cells";

    for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) c->CompactSectionColumn(sx);
    EXPECT_FALSE(c->IsSectionExpanded(SectionIndex(40, 600)));
    EXPECT_TRUE(c->IsSectionExpanded(kManySection));
    EXPECT_EQ(reader.At(40, 600).FrontID(), 9u);
    EXPECT_EQ(reader.At(500, 700).FrontID(), 11u);
    EXPECT_EQ(reader.At(41, 600).FrontID(), TerrainCell(41, 600).FrontID());
    EXPECT_LT(c->CellBytes(), packed + 4096);
}

TEST(ChunkCells, CopiesBetweenFormsCarryEveryCell)
{
    enum Form { SECTIONED, PLAIN };
    const auto make = [](Form form, bool terrain) {
        auto c = std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, 4, -3);
        if (terrain) WriteTerrain(*c);
        if (form == PLAIN) c->Units();
        else c->PackCells();
        return c;
    };
    for (const Form from : {SECTIONED, PLAIN})
        for (const Form to : {SECTIONED, PLAIN}) {
            const std::unique_ptr<ChunkBuffer> source = make(from, true);
            std::unique_ptr<ChunkBuffer> whole = make(to, false);
            whole->CopyUnitsFrom(*source);
            EXPECT_EQ(whole->IsPlain(), to == PLAIN) << from << "->" << to;
            EXPECT_TRUE(HoldsTerrain(*whole)) << "whole, " << from << "->" << to;

            std::unique_ptr<ChunkBuffer> parts = make(to, false);
            for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) {
                if (sx % 2 == 0) {
                    parts->CopySectionColumnFrom(*source, sx);
                    continue;
                }
                for (int sy = 0; sy < SECTIONS_PER_SIDE; ++sy) parts->CopySectionFrom(*source, sx, sy);
            }
            EXPECT_TRUE(HoldsTerrain(*parts)) << "by sections, " << from << "->" << to;
        }
}

TEST(ChunkCells, TakeFromHandsTheSectionsOverInEitherForm)
{
    for (const bool plain : {false, true}) {
        ChunkBuffer buffer(ChunkBuffer::LOAD, 2, 2);
        WriteTerrain(buffer);
        if (!plain) buffer.PackCells();
        std::unique_ptr<Chunk> taken = buffer.TakeLoaded();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->IsPlain(), plain);
        EXPECT_TRUE(HoldsTerrain(*taken)) << plain;
        EXPECT_FALSE(buffer.HasCells());
        EXPECT_EQ(buffer.Units(), nullptr) << "a spent buffer has no cells to give";
    }
}

// Only the pages under expanded sections stay backed: a small page holds one cell column of eight
// sections, so an expanded section keeps one page in each of its 32 cell columns.
TEST(ChunkCells, OnlyThePagesOfExpandedSectionsStayInMemory)
{
    std::unique_ptr<Chunk> chunk = PackedTerrain();
    ChunkManager manager;
    Chunk* c = manager.AddChunk(std::move(chunk));
    ASSERT_NE(c, nullptr);
    const size_t bytes = sizeof(Unit) * UNITS_PER_CHUNK;
    ASSERT_EQ(c->ExpandedSectionCount(), 1) << "the section of many cells";
    EXPECT_EQ(KvTest::ResidentPages(c->Reserve(), bytes), size_t(SECTION_UNITS)) << "its pages alone";

    manager.GetUnit(40, 600)->WriteTileFront(9, 0);
    EXPECT_EQ(c->ExpandedSectionCount(), 2);
    EXPECT_EQ(KvTest::ResidentPages(c->Reserve(), bytes), size_t(2 * SECTION_UNITS)) << "a write backs its section's pages";

    c->CompactSectionColumn(SectionOf(40));
    EXPECT_EQ(c->ExpandedSectionCount(), 1);
    EXPECT_EQ(KvTest::ResidentPages(c->Reserve(), bytes), size_t(SECTION_UNITS)) << "compaction gives them back";
    EXPECT_EQ(manager.ReadUnit(40, 600)->FrontID(), 9u);
    EXPECT_TRUE(Same(*manager.ReadUnit(41, 600), TerrainCell(41, 600)));

    // A compact section sharing its pages with an expanded one keeps its old cells there; cells
    // given to it while compact are what a later write finds around it, never the old ones.
    const int sx = 20 * SECTION_UNITS, sy = 24 * SECTION_UNITS;
    manager.GetUnit(sx + 3, sy + 1)->WriteTileFront(12, 0);
    c->CompactSectionColumn(20);
    ASSERT_FALSE(c->IsSectionExpanded(20 * SECTIONS_PER_SIDE + 24));
    EXPECT_EQ(KvTest::ResidentPages(c->Reserve(), bytes), size_t(SECTION_UNITS));
    static const std::array<Unit, SectionCells::CELLS> empty{};
    c->AssignSection(20 * SECTIONS_PER_SIDE + 24, empty.data());
    ASSERT_FALSE(c->IsSectionExpanded(20 * SECTIONS_PER_SIDE + 24)) << "air fits the compact form";
    manager.GetUnit(sx + 4, sy)->WriteTileFront(13, 0);
    EXPECT_EQ(manager.ReadUnit(sx + 4, sy)->FrontID(), 13u);
    EXPECT_TRUE(Same(*manager.ReadUnit(sx + 3, sy + 1), Unit()));
    EXPECT_TRUE(Same(*manager.ReadUnit(sx + 5, sy + 2), Unit()));
    // Expanded whole for a job: the same.
    c->CompactSectionColumn(20);
    c->AssignSection(20 * SECTIONS_PER_SIDE + 24, empty.data());
    EXPECT_TRUE(Same(c->Units()[CellIndex(sx + 4, sy)], Unit()));
    EXPECT_TRUE(Same(c->Units()[CellIndex(sx + 5, sy + 2)], Unit()));
}

TEST(ChunkCells, ReadsThroughTheManagerLeaveEverySectionAsItIs)
{
    std::unique_ptr<Chunk> chunk = PackedTerrain();
    ChunkManager manager;
    Chunk* c = manager.AddChunk(std::move(chunk));
    ASSERT_NE(c, nullptr);
    const int expanded = c->ExpandedSectionCount();
    for (int x = 0; x < CHUNK_UNITS; x += 37)
        for (int y = 0; y < CHUNK_UNITS; y += 29) {
            ASSERT_TRUE(Same(*manager.ReadUnit(x, y), TerrainCell(x, y))) << x << "," << y;
            ASSERT_TRUE(Same(*manager.PeekUnit(x, y), TerrainCell(x, y))) << x << "," << y;
            int id = -1;
            manager.GetLiquidID(x, y, id);
            EXPECT_EQ(id, 0);
            EXPECT_EQ(manager.IsFrontEmpty(x, y), y < 300);
        }
    EXPECT_EQ(manager.PeekUnit(CHUNK_UNITS, 0), nullptr) << "no chunk there";
    EXPECT_EQ(c->ExpandedSectionCount(), expanded) << "no read expanded a section";

    // Runs down a column: in a compact section, decoded to the section's end; across expanded
    // sections, to the end of their run, in place.
    struct Case {
        const char* name;
        std::vector<int> writtenRows; // rows written in column 100 first (expanding their sections)
        int y, want, count;
        bool inPlace;
    };
    const Case cases[] = {
        {"compact", {}, 290, 100, 30, false},
        {"compact, asking less", {}, 290, 5, 5, false},
        {"one expanded section", {300}, 290, 100, 30, true},
        {"two expanded sections", {300, 340}, 290, 100, 62, true},
        {"expanded to the chunk's end", {1000}, 999, 100, 25, true},
    };
    for (const Case& k : cases) {
        std::unique_ptr<Chunk> fresh = PackedTerrain();
        ChunkManager m;
        Chunk* f = m.AddChunk(std::move(fresh));
        ASSERT_NE(f, nullptr);
        for (int row : k.writtenRows) *m.GetUnit(100, row) = TerrainCell(100, row);
        const int before = f->ExpandedSectionCount();
        int count = 0;
        const Unit* run = m.ReadColumnRun(100, k.y, k.want, count);
        ASSERT_NE(run, nullptr) << k.name;
        EXPECT_EQ(count, k.count) << k.name;
        EXPECT_EQ(run == f->Reserve() + CellIndex(100, k.y), k.inPlace) << k.name;
        for (int i = 0; i < count; ++i) EXPECT_TRUE(Same(run[i], TerrainCell(100, k.y + i))) << k.name << " cell " << i;
        EXPECT_EQ(f->ExpandedSectionCount(), before) << k.name;
    }
}
