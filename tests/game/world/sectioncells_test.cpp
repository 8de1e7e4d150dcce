#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "world/sectioncells.h"

using namespace WorldNS;

namespace {

// A cell told apart from the others by n alone (front, wall and tag all move with it).
Unit NumberedCell(int n)
{
    Unit u;
    u.SetFrontIDBits(static_cast<uint32_t>(n + 1));
    u.SetWallIDBits(static_cast<uint32_t>(n * 7));
    u.frontTag = static_cast<uint32_t>(n) * 0x01000193u;
    return u;
}

bool SameBytes(const Unit& a, const Unit& b) { return std::memcmp(&a, &b, sizeof(Unit)) == 0; }

// Every cell of the section against the expected cells, in section order.
::testing::AssertionResult HoldsCells(const SectionCells& s, const std::vector<Unit>& want)
{
    std::vector<Unit> out(SectionCells::CELLS);
    s.CopyTo(out.data());
    for (int i = 0; i < SectionCells::CELLS; ++i) {
        if (!SameBytes(s.Get(i), want[static_cast<size_t>(i)]))
            return ::testing::AssertionFailure() << "Get differs at cell " << i;
        if (!SameBytes(out[static_cast<size_t>(i)], want[static_cast<size_t>(i)]))
            return ::testing::AssertionFailure() << "CopyTo differs at cell " << i;
    }
    return ::testing::AssertionSuccess();
}

// Cells in section order with `distinct` different cells: cell i is NumberedCell(i % distinct).
std::vector<Unit> CellsOfDistinct(int distinct)
{
    std::vector<Unit> cells(SectionCells::CELLS);
    for (int i = 0; i < SectionCells::CELLS; ++i) cells[static_cast<size_t>(i)] = NumberedCell(i % distinct);
    return cells;
}

} // namespace

TEST(SectionCells, NewSectionIsUniformEmptyAndHoldsNothing)
{
    const SectionCells s;
    EXPECT_TRUE(s.IsUniform());
    EXPECT_EQ(s.HeldBytes(), 0u);
    EXPECT_TRUE(HoldsCells(s, std::vector<Unit>(SectionCells::CELLS)));
}

TEST(SectionCells, AssignTakesTheSmallestFormThatHoldsTheCells)
{
    struct Case {
        int distinct;
        bool expanded;
        bool uniform;
        int palette;
    };
    // 256 distinct cells is the last that a byte names; 257 stays expanded.
    for (const Case& c : {Case{1, false, true, 1}, Case{2, false, false, 2}, Case{200, false, false, 200},
                          Case{256, false, false, 256}, Case{257, true, false, 0}, Case{1024, true, false, 0}}) {
        SectionCells s;
        const std::vector<Unit> cells = CellsOfDistinct(c.distinct);
        s.Assign(cells.data());
        EXPECT_EQ(s.IsExpanded(), c.expanded) << c.distinct;
        EXPECT_EQ(s.IsUniform(), c.uniform) << c.distinct;
        EXPECT_EQ(s.PaletteSize(), c.palette) << c.distinct;
        EXPECT_TRUE(HoldsCells(s, cells)) << c.distinct;
        if (!c.expanded) {
            EXPECT_LT(s.HeldBytes(), sizeof(Unit) * SectionCells::CELLS) << c.distinct;
        }
    }
}

TEST(SectionCells, ReadAfterWriteExpandsAndKeepsEveryOtherCell)
{
    for (const int distinct : {1, 3, 256}) {
        SectionCells s;
        std::vector<Unit> cells = CellsOfDistinct(distinct);
        s.Assign(cells.data());
        const int at = SectionCells::Index(5, 17);
        // Taken before the write: it must still name the cell as it was (memory the section keeps).
        const Unit& before = s.Get(at);
        Unit& cell = s.Mutable(at);
        EXPECT_TRUE(s.IsExpanded()) << distinct;
        cell.SetFrontIDBits(0xABCDE);
        EXPECT_TRUE(SameBytes(before, cells[static_cast<size_t>(at)])) << distinct;
        cells[static_cast<size_t>(at)].SetFrontIDBits(0xABCDE);
        EXPECT_EQ(s.Get(at).FrontID(), 0xABCDEu) << distinct;
        EXPECT_TRUE(HoldsCells(s, cells)) << distinct;
    }
}

TEST(SectionCells, WriteThroughAFullPaletteStaysExpandedUntilItFitsAgain)
{
    SectionCells s;
    std::vector<Unit> cells = CellsOfDistinct(256);
    s.Assign(cells.data());
    ASSERT_EQ(s.PaletteSize(), 256);
    // A 257th distinct cell: compaction must refuse and keep every cell as written.
    s.Mutable(1000) = NumberedCell(999);
    cells[1000] = NumberedCell(999);
    EXPECT_FALSE(s.Compact());
    EXPECT_TRUE(s.IsExpanded());
    EXPECT_TRUE(HoldsCells(s, cells));
    // Writing the only other cell of that kind back over it lets the section fit again.
    s.Mutable(1000) = NumberedCell(1000 % 256);
    cells[1000] = NumberedCell(1000 % 256);
    EXPECT_TRUE(s.Compact());
    EXPECT_EQ(s.PaletteSize(), 256);
    EXPECT_TRUE(HoldsCells(s, cells));
}

TEST(SectionCells, CompactionAfterWritesComesBackToTheSmallestForm)
{
    SectionCells s;
    const Unit stone = NumberedCell(3);
    s.Fill(stone);
    // Dug out and filled in again: one cell once more.
    s.Mutable(10) = Unit();
    EXPECT_TRUE(s.Compact());
    EXPECT_EQ(s.PaletteSize(), 2);
    s.Mutable(10) = stone;
    EXPECT_TRUE(s.Compact());
    EXPECT_TRUE(s.IsUniform());
    EXPECT_EQ(s.HeldBytes(), 0u);
    EXPECT_TRUE(HoldsCells(s, std::vector<Unit>(SectionCells::CELLS, stone)));
}

TEST(SectionCells, CopiesAreIndependentAndMovesCarryTheCells)
{
    for (const int distinct : {1, 5, 300}) {
        SectionCells a;
        const std::vector<Unit> cells = CellsOfDistinct(distinct);
        a.Assign(cells.data());
        SectionCells b(a);
        b.Mutable(0) = NumberedCell(777);
        EXPECT_TRUE(HoldsCells(a, cells)) << distinct;
        SectionCells c;
        c = a;
        EXPECT_TRUE(HoldsCells(c, cells)) << distinct;
        SectionCells d(std::move(c));
        EXPECT_TRUE(HoldsCells(d, cells)) << distinct;
        EXPECT_EQ(d.PaletteSize(), a.PaletteSize()) << distinct;
    }
}

// A column of sections laid out as in a chunk (cell column dx at dx * stride, its 32 sections one
// after another), each section of one cell of its own: one cell changed anywhere in a section
// takes that section, and that one alone, out of the uniform ones.
TEST(SectionCells, UniformSectionsOfAColumnFindEveryCellThatDiffers)
{
    // Wider than a column, so that a cell past a column's end is never read as part of it.
    const size_t stride = CHUNK_UNITS + 16;
    const auto column = [&] {
        std::vector<Unit> cells(stride * SECTION_UNITS, NumberedCell(999));
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            for (int y = 0; y < CHUNK_UNITS; ++y) cells[dx * stride + static_cast<size_t>(y)] = NumberedCell(y / SECTION_UNITS);
        return cells;
    };
    const uint32_t all = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        int dx, y; // the cell changed, -1: none
        uint32_t word3; // what its word 3 becomes (the last of its bytes)
        uint32_t candidates, uniform;
    };
    const Case cases[] = {
        {"nothing changed", -1, 0, 0, all, all},
        {"the first cell of a section (the one compared with)", 0, 5 * SECTION_UNITS, 1, all, all & ~(1u << 5)},
        {"the last cell of the last cell column", SECTION_UNITS - 1, CHUNK_UNITS - 1, 1, all, all & ~(1u << 31)},
        {"the last row of a middle column", 17, 9 * SECTION_UNITS + SECTION_UNITS - 1, 1, all, all & ~(1u << 9)},
        {"the second row of the first column", 0, 1, 1, all, all & ~1u},
        {"an odd row (the second of each pair of loads)", 3, 20 * SECTION_UNITS + 13, 1, all, all & ~(1u << 20)},
        {"only the last byte of the cell", 30, 12 * SECTION_UNITS + 6, 0x01000000u, all, all & ~(1u << 12)},
        {"sections outside the candidates are never named", -1, 0, 0, 0x0000F0F0u, 0x0000F0F0u},
        {"a change outside the candidates is not looked at", 2, 3 * SECTION_UNITS + 4, 1, 0x00000006u, 0x00000006u},
        {"no candidates", -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Unit> cells = column();
        if (c.dx >= 0) cells[static_cast<size_t>(c.dx) * stride + static_cast<size_t>(c.y)].word3 ^= c.word3;
        EXPECT_EQ(SectionCells::UniformSections(cells.data(), stride, c.candidates), c.uniform) << c.what;
    }
}
