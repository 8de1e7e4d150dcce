#pragma once
// SectionCells: the 32 x 32 cells of one section, kept as compactly as they allow. A compact
// section holds a palette of its distinct cells and one byte a cell naming its palette entry; a
// section of one repeated cell holds that cell alone. More than 256 distinct cells do not fit a
// byte: such a section stays expanded, 16 KiB of cells of its own. Reads never change the form;
// any mutable access expands first, and Compact brings an expanded section back where it fits.
// Expanding keeps the compact cells until the next Compact, Assign or Fill, so a const reference
// taken before a write elsewhere in the section still names memory that holds a cell (the cell as
// it was). Cells lie column by column, as in
// the chunk: index (x & 31) * 32 + (y & 31).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "world/unit.h"

namespace WorldNS {

class SectionCells {
public:
    static constexpr int CELLS = SECTION_UNITS * SECTION_UNITS;
    static constexpr int MAX_PALETTE = 256;

    // A section of empty cells (uniform, nothing held on the heap).
    SectionCells() = default;
    SectionCells(const SectionCells& other);
    SectionCells& operator=(const SectionCells& other);
    SectionCells(SectionCells&&) noexcept = default;
    SectionCells& operator=(SectionCells&&) noexcept = default;

    static int Index(int lx, int ly) { return ((lx & SECTION_MASK) << SECTION_SHIFT) | (ly & SECTION_MASK); }

    const Unit& Get(int i) const
    {
        if (m_expanded) return m_expanded[i];
        if (m_coded) return m_coded[INDEX_UNITS + reinterpret_cast<const uint8_t*>(m_coded.get())[i]];
        return m_single;
    }
    // The cells as one array of CELLS, expanded first when compact: for writes, and for walks that
    // need plain memory. The pointer holds until Compact, Assign or Fill.
    Unit* Expand();
    Unit& Mutable(int i) { return Expand()[i]; }
    // The expanded cells, or null while compact: a writer's fast path, with Expand behind it.
    Unit* ExpandedCells() { return m_expanded.get(); }

    // Takes CELLS cells in section order and keeps them compact where they fit.
    void Assign(const Unit* cells);
    // The same where the cells fit the compact form; false, with nothing changed, where they do
    // not (for holders that keep such cells elsewhere).
    bool AssignCompact(const Unit* cells) { return Encode(cells, SECTION_UNITS); }
    // The same reading the section's cells where they lie in a chunk's block: column dx's 32
    // cells from cells + dx * columnStride.
    bool AssignCompactFrom(const Unit* cells, size_t columnStride) { return Encode(cells, columnStride); }
    // Every cell the same.
    void Fill(const Unit& cell);
    // Of the 32 sections stacked in a column of sections, whose cell column dx (1024 cells, the
    // column's sections one after another) starts at column + dx * columnStride: those among
    // candidates (bit sy for section sy) whose cells are all their first cell. The cells are read
    // in the order they lie, one cell column after another, rather than section by section.
    static uint32_t UniformSections(const Unit* column, size_t columnStride, uint32_t candidates);
    // Writes the CELLS cells in section order.
    void CopyTo(Unit* out) const;
    // Brings an expanded section into the compact form where its cells fit a palette; true when
    // the section is compact afterwards.
    bool Compact();

    bool IsExpanded() const { return m_expanded != nullptr; }
    bool IsUniform() const { return !m_expanded && !m_coded; }
    // The distinct cells a compact section names (1 when uniform); 0 when expanded.
    int PaletteSize() const { return m_expanded ? 0 : m_coded ? m_paletteSize : 1; }
    // The heap memory the section's cells hold, in bytes.
    size_t HeldBytes() const;

private:
    // From cells in section order: the palette and indexes (or the single cell); false, with
    // nothing changed, when more than MAX_PALETTE distinct cells appear.
    bool Encode(const Unit* cells, size_t columnStride = SECTION_UNITS);
    void Drop();

    // The indexes' bytes take the first units of the coded block, the palette the rest.
    static constexpr int INDEX_UNITS = CELLS / static_cast<int>(sizeof(Unit));

    // The cell of a uniform section.
    Unit m_single;
    std::unique_ptr<Unit[]> m_expanded;
    std::unique_ptr<Unit[]> m_coded;
    int m_paletteSize = 0;
};

} // namespace WorldNS
