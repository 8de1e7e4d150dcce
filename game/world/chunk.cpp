#include "world/chunk.h"

#include "platform/kvlargeblock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace WorldNS {

namespace {

// Every field but the stored block entities is as a new section's (list storage aside).
bool SectionIsAsNew(const Section& s)
{
    // Compared as bytes: a whole chunk's sections are asked at every load.
    static const std::array<uint32_t, SECTION_UNITS> noBits{};
    return s.entities.Count() == 0 && s.entities.Head() == -1 && s.entities.FreeHead() == -1 && s.changedUnits.empty() &&
           s.changedLiquids.empty() && s.ticket == 0 && s.spawnSums[0] == 0.0 && s.spawnSums[1] == 0.0 &&
           s.received == 0 && std::memcmp(s.changedUnitBits.data(), noBits.data(), sizeof(noBits)) == 0 &&
           std::memcmp(s.changedLiquidBits.data(), noBits.data(), sizeof(noBits)) == 0;
}

// Lists that grew past a handful give their storage back; small ones keep it for the next round.
void EmptyList(std::vector<MapPos>& list)
{
    if (list.size() > 4) std::vector<MapPos>().swap(list);
    else list.clear();
}

bool MarkBit(std::array<uint32_t, SECTION_UNITS>& bits, std::vector<MapPos>& list, int x, int y)
{
    uint32_t& word = bits[x];
    const uint32_t bit = 0x80000000u >> y;
    if (word & bit) return false;
    word |= bit;
    list.emplace_back(x, y);
    return true;
}

} // namespace

void Section::ResetChanges()
{
    changedUnitBits.fill(0);
    changedLiquidBits.fill(0);
    EmptyList(changedUnits);
    EmptyList(changedLiquids);
}

// Unit is 16 bytes of plain words whose all-zero state is the empty cell, so the system's zero
// pages are valid cells.
static_assert(std::is_trivially_copyable<Unit>::value && std::is_standard_layout<Unit>::value, "cells are plain words");

void Chunk::FreeCells::operator()(Unit* cells) const
{
    Kelvane::Platform::FreeLargeBlock(cells, sizeof(Unit) * UNITS_PER_CHUNK);
}

namespace {

bool IsEmptyCell(const Unit& u) { return u.word1 == 0 && u.word2 == 0 && u.word3 == 0 && u.frontTag == 0; }

// A region takes huge pages once this many of its 128 sections are expanded (512 KiB of cells),
// and goes back to small ones below half of it: between the two it keeps what it has.
constexpr int DENSE_SECTIONS = 32;
constexpr int SPARSE_SECTIONS = DENSE_SECTIONS / 2;

// The bytes of one section's cells in one cell column, and of one column of sections.
constexpr size_t SECTION_COLUMN_BYTES = sizeof(Unit) * SECTION_UNITS;
constexpr size_t COLUMN_OF_SECTIONS_BYTES = sizeof(Unit) * SECTION_UNITS * CHUNK_UNITS;
// A page of small pages holds this many sections of one cell column.
constexpr int BAND_SECTIONS = 8;
constexpr size_t BAND_BYTES = SECTION_COLUMN_BYTES * BAND_SECTIONS;

} // namespace

Chunk::Chunk()
    : m_units(static_cast<Unit*>(Kelvane::Platform::AllocateLargeBlock(sizeof(Unit) * UNITS_PER_CHUNK,
                                                                      Kelvane::Platform::BlockPages::Small))),
      m_cells(new SectionCells[SECTION_COUNT]), m_sections(new Section[SECTION_COUNT]())
{
    if (!m_units) throw std::bad_alloc();
}

void Chunk::SetExpanded(int section, bool expanded)
{
    const int sx = section / SECTIONS_PER_SIDE, sy = section % SECTIONS_PER_SIDE;
    const uint32_t bit = uint32_t(1) << sy;
    if (((m_expandedBits[sx] & bit) != 0) == expanded) return;
    m_expandedBits[sx] ^= bit;
    const int delta = expanded ? 1 : -1;
    m_expandedCount += delta;
    m_regionExpanded[sx / REGION_COLUMNS] += delta;
}

void Chunk::ExpandSection(int section)
{
    if (IsSectionExpanded(section)) return;
    const SectionCells& compact = m_cells[section];
    const int sx = section / SECTIONS_PER_SIDE;
    const uint32_t bit = uint32_t(1) << (section % SECTIONS_PER_SIDE);
    const bool stale = (m_staleBits[sx] & bit) != 0;
    m_staleBits[sx] &= ~bit;
    // Unless stale, the reserve's cells of a compact section read zero already.
    if (stale || !compact.IsUniform() || !IsEmptyCell(compact.Get(0))) {
        std::array<Unit, SectionCells::CELLS> cells;
        compact.CopyTo(cells.data());
        ScatterSection(section, cells.data());
    }
    // The compact cells stay until the next quiet point: a const reference taken before this
    // write still names a cell (as it was).
    SetExpanded(section, true);
    const int region = section / REGION_SECTIONS;
    if (!m_regionHuge[region] && m_regionExpanded[region] >= DENSE_SECTIONS) {
        m_regionHuge[region] = true;
        Kelvane::Platform::AdvisePages(RegionStart(region), COLUMN_OF_SECTIONS_BYTES * REGION_COLUMNS,
                                       Kelvane::Platform::BlockPages::Huge, true);
    }
}

Unit* Chunk::ExpandedUnitAt(uint32_t lx, uint32_t ly)
{
    ExpandSection(SectionIndex(static_cast<int>(lx), static_cast<int>(ly)));
    return m_units.get() + ((static_cast<size_t>(lx) << CHUNK_SHIFT) | ly);
}

Unit* Chunk::Units()
{
    if (!m_units || IsPlain()) return m_units.get();
    // Written all over by the jobs: huge pages, each region taking one fault.
    Kelvane::Platform::AdvisePages(m_units.get(), sizeof(Unit) * UNITS_PER_CHUNK, Kelvane::Platform::BlockPages::Huge);
    m_regionHuge.fill(true);
    for (int i = 0; i < SECTION_COUNT; ++i) {
        ExpandSection(i);
        // No reference into the compact cells outlives a whole-chunk walk's start.
        m_cells[i].Fill(Unit());
    }
    return m_units.get();
}

bool Chunk::CompactSection(int section)
{
    if (!IsSectionExpanded(section)) return true;
    const int sx = section / SECTIONS_PER_SIDE, sy = section % SECTIONS_PER_SIDE;
    if (!m_cells[section].AssignCompactFrom(m_units.get() + CellIndex(sx * SECTION_UNITS, sy * SECTION_UNITS), CHUNK_UNITS)) {
        // A quiet point: compact cells kept for references taken before the expansion go now.
        m_cells[section].Fill(Unit());
        return false;
    }
    SetExpanded(section, false);
    m_staleBits[section / SECTIONS_PER_SIDE] |= uint32_t(1) << (section % SECTIONS_PER_SIDE);
    return true;
}

Unit* Chunk::RegionStart(int region)
{
    return m_units.get() + static_cast<size_t>(region) * REGION_SECTIONS * SectionCells::CELLS;
}

void Chunk::ReleaseRegionPages(int region)
{
    using namespace Kelvane::Platform;
    const int count = m_regionExpanded[region];
    if (m_regionHuge[region] && count >= SPARSE_SECTIONS) {
        // Dense: the huge page stays whole, the compact sections' cells in it stale.
        return;
    }
    if (m_regionHuge[region]) {
        // Sparse again: the few expanded sections move to small pages. The whole huge page goes
        // back at once: given back in part it would stay in memory until the system splits it.
        std::vector<Unit> kept(static_cast<size_t>(count) * SectionCells::CELLS);
        std::vector<int> sections;
        for (int i = region * REGION_SECTIONS; i < (region + 1) * REGION_SECTIONS; ++i)
            if (IsSectionExpanded(i)) {
                ReadSection(i, kept.data() + sections.size() * SectionCells::CELLS);
                sections.push_back(i);
            }
        m_regionHuge[region] = false;
        AdvisePages(RegionStart(region), COLUMN_OF_SECTIONS_BYTES * REGION_COLUMNS, BlockPages::Small);
        ReleasePages(RegionStart(region), COLUMN_OF_SECTIONS_BYTES * REGION_COLUMNS);
        for (int sx = region * REGION_COLUMNS; sx < (region + 1) * REGION_COLUMNS; ++sx) m_staleBits[sx] = 0;
        for (size_t k = 0; k < sections.size(); ++k) ScatterSection(sections[k], kept.data() + k * SectionCells::CELLS);
        return;
    }
    for (int sx = region * REGION_COLUMNS; sx < (region + 1) * REGION_COLUMNS; ++sx) ReleaseColumnPages(sx);
}

void Chunk::ReleaseColumnPages(int sx)
{
    using Kelvane::Platform::ReleasePages;
    Unit* column = m_units.get() + static_cast<size_t>(sx) * SECTION_UNITS * CHUNK_UNITS;
    const uint32_t bits = m_expandedBits[sx];
    if (bits == 0) {
        ReleasePages(column, COLUMN_OF_SECTIONS_BYTES);
        m_staleBits[sx] = 0;
        return;
    }
    for (int band = 0; band < SECTIONS_PER_SIDE / BAND_SECTIONS; ++band) {
        const uint32_t bandBits = (bits >> (band * BAND_SECTIONS)) & ((1u << BAND_SECTIONS) - 1);
        // A small page of each cell column, where no expanded section shares it.
        // The others keep their pages, the compact sections' cells there stale.
        if (bandBits != 0) continue;
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            ReleasePages(column + CellIndex(dx, band * BAND_SECTIONS * SECTION_UNITS), BAND_BYTES);
        m_staleBits[sx] &= ~(((1u << BAND_SECTIONS) - 1) << (band * BAND_SECTIONS));
    }
}

void Chunk::PackCells()
{
    if (!m_units) return;
    for (int region = 0; region < REGION_COUNT; ++region) {
        const int first = region * REGION_COLUMNS;
        for (int sx = first; sx < first + REGION_COLUMNS; ++sx) CompactColumnSections(sx);
        ReleaseRegionPages(region);
    }
}

void Chunk::CompactColumnSections(int sx)
{
    if (m_expandedBits[sx] == 0) return;
    // Most sections are one cell (a chunk comes in expanded whole): those are found in one pass
    // over the column's cells in the order they lie, and only the rest are coded one by one.
    const Unit* column = m_units.get() + CellIndex(sx * SECTION_UNITS, 0);
    const uint32_t uniform = SectionCells::UniformSections(column, CHUNK_UNITS, m_expandedBits[sx]);
    for (int sy = 0; sy < SECTIONS_PER_SIDE; ++sy) {
        const int section = sx * SECTIONS_PER_SIDE + sy;
        if (!IsSectionExpanded(section)) continue;
        if (((uniform >> sy) & 1u) == 0) {
            CompactSection(section);
            continue;
        }
        m_cells[section].Fill(column[sy * SECTION_UNITS]);
        SetExpanded(section, false);
        m_staleBits[sx] |= uint32_t(1) << sy;
    }
}

void Chunk::CompactSectionColumn(int sx)
{
    if (!m_units || m_expandedBits[sx] == 0) return;
    CompactColumnSections(sx);
    const int region = sx / REGION_COLUMNS;
    if (m_regionHuge[region] && m_regionExpanded[region] < SPARSE_SECTIONS) ReleaseRegionPages(region);
    else if (!m_regionHuge[region]) ReleaseColumnPages(sx);
}

size_t Chunk::CellBytes() const
{
    if (!m_units) return 0;
    size_t bytes = sizeof(SectionCells) * SECTION_COUNT;
    for (int i = 0; i < SECTION_COUNT; ++i) bytes += m_cells[i].HeldBytes();
    for (int region = 0; region < REGION_COUNT; ++region) {
        if (m_regionExpanded[region] == 0) continue;
        if (m_regionHuge[region]) {
            bytes += COLUMN_OF_SECTIONS_BYTES * REGION_COLUMNS;
            continue;
        }
        // Small pages: a band of each of the 32 cell columns wherever an expanded section lies.
        for (int sx = region * REGION_COLUMNS; sx < (region + 1) * REGION_COLUMNS; ++sx)
            for (int band = 0; band < SECTIONS_PER_SIDE / BAND_SECTIONS; ++band)
                if ((m_expandedBits[sx] >> (band * BAND_SECTIONS)) & ((1u << BAND_SECTIONS) - 1))
                    bytes += BAND_BYTES * SECTION_UNITS;
    }
    return bytes;
}

void Chunk::ReadSection(int section, Unit* out) const
{
    if (!IsSectionExpanded(section)) {
        m_cells[section].CopyTo(out);
        return;
    }
    const int sx = section / SECTIONS_PER_SIDE, sy = section % SECTIONS_PER_SIDE;
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        std::memcpy(static_cast<void*>(out + dx * SECTION_UNITS),
                    m_units.get() + CellIndex(sx * SECTION_UNITS + dx, sy * SECTION_UNITS), SECTION_COLUMN_BYTES);
}

void Chunk::ScatterSection(int section, const Unit* in)
{
    const int sx = section / SECTIONS_PER_SIDE, sy = section % SECTIONS_PER_SIDE;
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        std::memcpy(static_cast<void*>(m_units.get() + CellIndex(sx * SECTION_UNITS + dx, sy * SECTION_UNITS)),
                    in + dx * SECTION_UNITS, SECTION_COLUMN_BYTES);
}

void Chunk::AssignSection(int section, const Unit* cells)
{
    if (IsSectionExpanded(section)) {
        ScatterSection(section, cells);
        return;
    }
    if (m_cells[section].AssignCompact(cells)) return;
    m_cells[section].Fill(Unit());
    ExpandSection(section);
    ScatterSection(section, cells);
}

void Chunk::CopySectionCells(const Chunk& source, int section)
{
    if (!IsSectionExpanded(section) && !source.IsSectionExpanded(section)) {
        m_cells[section] = source.m_cells[section];
        return;
    }
    std::array<Unit, SectionCells::CELLS> cells;
    source.ReadSection(section, cells.data());
    AssignSection(section, cells.data());
}

Chunk::~Chunk() { ReleaseEntities(); }

bool Chunk::MarkSection(int lx, int ly)
{
    const int sx = lx >> SECTION_SHIFT;
    const int sy = ly >> SECTION_SHIFT;
    const uint32_t bit = 0x80000000u >> sy;
    autoSaved = 0;
    m_unsavedSectionBits[sx] |= bit;
    uint32_t& word = m_changedSectionBits[sx];
    if (word & bit) return true;
    word |= bit;
    m_changedSections.emplace_back(sx, sy);
    return false;
}

bool Chunk::MarkUnitChanged(int lx, int ly)
{
    Section& s = m_sections[SectionIndex(lx, ly)];
    MarkBit(s.changedUnitBits, s.changedUnits, lx & SECTION_MASK, ly & SECTION_MASK);
    // The section is listed again even when the unit was already marked: a reset may have
    // emptied the section list since.
    return MarkSection(lx, ly);
}

bool Chunk::MarkLiquidChanged(int lx, int ly)
{
    Section& s = m_sections[SectionIndex(lx, ly)];
    MarkBit(s.changedLiquidBits, s.changedLiquids, lx & SECTION_MASK, ly & SECTION_MASK);
    return MarkSection(lx, ly);
}

void Chunk::ResetChangeLists()
{
    for (const MapPos& s : m_changedSections) m_sections[s.x * SECTIONS_PER_SIDE + s.y].ResetChanges();
    m_changedSectionBits.fill(0);
    EmptyList(m_changedSections);
}

void Chunk::AddSpawnSum(int sectionIndex, int kind, double amount)
{
    uint32_t& word = m_spawnSumBits[static_cast<size_t>(sectionIndex / SECTIONS_PER_SIDE)];
    const uint32_t bit = 0x80000000u >> (sectionIndex % SECTIONS_PER_SIDE);
    if (!(word & bit)) {
        word |= bit;
        m_spawnSumSections.push_back(static_cast<uint16_t>(sectionIndex));
    }
    m_sections[sectionIndex].spawnSums[static_cast<size_t>(kind)] += amount;
}

void Chunk::ClearSpawnSums()
{
    for (const uint16_t s : m_spawnSumSections) m_sections[s].spawnSums.fill(0.0);
    m_spawnSumSections.clear();
    m_spawnSumBits.fill(0);
}

void Chunk::CopyUnitsFrom(const Chunk& source)
{
    cx = source.cx;
    cy = source.cy;
    if (IsPlain() && source.IsPlain()) {
        std::memcpy(static_cast<void*>(m_units.get()), source.m_units.get(), sizeof(Unit) * UNITS_PER_CHUNK);
        return;
    }
    for (int i = 0; i < SECTION_COUNT; ++i) CopySectionCells(source, i);
}

void Chunk::CopySectionColumnFrom(const Chunk& source, int sx)
{
    if (m_expandedBits[sx] == ~0u && source.m_expandedBits[sx] == ~0u) {
        const size_t first = static_cast<size_t>(CellIndex(sx * SECTION_UNITS, 0));
        std::memcpy(static_cast<void*>(m_units.get() + first), source.m_units.get() + first,
                    sizeof(Unit) * SECTION_UNITS * CHUNK_UNITS);
        return;
    }
    for (int sy = 0; sy < SECTIONS_PER_SIDE; ++sy) CopySectionCells(source, sx * SECTIONS_PER_SIDE + sy);
}

void Chunk::CopySectionFrom(const Chunk& source, int sx, int sy) { CopySectionCells(source, sx * SECTIONS_PER_SIDE + sy); }

void Chunk::CopySavedEntitiesFrom(const Chunk& source)
{
    for (int i = 0; i < SECTION_COUNT; ++i) m_sections[i].savedEntities = source.m_sections[i].savedEntities;
}

Chunk::Chunk(Chunk& source, Spent)
    : m_units(std::move(source.m_units)), m_cells(std::move(source.m_cells)), m_expandedBits(source.m_expandedBits),
      m_expandedCount(source.m_expandedCount), m_regionExpanded(source.m_regionExpanded), m_regionHuge(source.m_regionHuge),
      m_staleBits(source.m_staleBits),
      m_sections(std::move(source.m_sections))
{
    cx = source.cx;
    cy = source.cy;
    // Only the cells and the stored block entities come along: per-area state starts as a new
    // chunk's does.
    for (int i = 0; i < SECTION_COUNT; ++i) {
        // Most sections of a loaded buffer were never touched: rebuilding them would only rewrite
        // what is already there.
        if (SectionIsAsNew(m_sections[i])) continue;
        std::vector<BlockSaverEntity> entities;
        entities.swap(m_sections[i].savedEntities);
        for (int s = m_sections[i].entities.Head(); s != -1; s = m_sections[i].entities.Next(s))
            m_sections[i].entities[s].entity->alive = false;
        m_sections[i] = Section();
        m_sections[i].savedEntities.swap(entities);
    }
}

std::unique_ptr<Chunk> Chunk::TakeFrom(Chunk& source)
{
    if (!source.m_units || !source.m_sections) return nullptr;
    return std::unique_ptr<Chunk>(new Chunk(source, Spent()));
}

void Chunk::ClearSavedEntities()
{
    for (int i = 0; i < SECTION_COUNT; ++i) std::vector<BlockSaverEntity>().swap(m_sections[i].savedEntities);
}

bool Chunk::HasSavedEntities() const
{
    for (int i = 0; i < SECTION_COUNT; ++i)
        if (!m_sections[i].savedEntities.empty()) return true;
    return false;
}

} // namespace WorldNS
