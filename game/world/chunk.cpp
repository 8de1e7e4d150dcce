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

namespace {

// Mapped from the system, not taken from the heap: a freed chunk's cells go back to the system at
// once, and a new chunk's are never cleared by a pass over 16 MiB that an allocator reusing freed
// heap memory would make (nor poisoned and unpoisoned whole by AddressSanitizer's).
Unit* AllocateCells()
{
    void* p = Kelvane::Platform::AllocateLargeBlock(sizeof(Unit) * UNITS_PER_CHUNK);
    if (!p) throw std::bad_alloc();
    return static_cast<Unit*>(p);
}

} // namespace

void Chunk::FreeCells::operator()(Unit* cells) const
{
    Kelvane::Platform::FreeLargeBlock(cells, sizeof(Unit) * UNITS_PER_CHUNK);
}

Chunk::Chunk() : m_cells(new SectionCells[SECTION_COUNT]), m_sections(new Section[SECTION_COUNT]()) {}

Unit* Chunk::Units()
{
    if (m_units || !m_cells) return m_units.get();
    std::unique_ptr<Unit[], FreeCells> plain(AllocateCells());
    m_units = std::move(plain);
    std::array<Unit, SectionCells::CELLS> cells;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        // Sections of empty cells stay as the block came: zero.
        if (m_cells[i].IsUniform() && m_cells[i].Get(0).word1 == 0 && m_cells[i].Get(0).word2 == 0 &&
            m_cells[i].Get(0).word3 == 0 && m_cells[i].Get(0).frontTag == 0)
            continue;
        m_cells[i].CopyTo(cells.data());
        ScatterSection(i, cells.data());
        m_cells[i].Fill(Unit());
    }
    return m_units.get();
}

void Chunk::PackCells()
{
    if (!m_units) return;
    std::array<Unit, SectionCells::CELLS> cells;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        ReadSection(i, cells.data());
        m_cells[i].Assign(cells.data());
    }
    m_units.reset();
}

void Chunk::CompactSectionColumn(int sx)
{
    if (m_units) return;
    for (int sy = 0; sy < SECTIONS_PER_SIDE; ++sy) m_cells[sx * SECTIONS_PER_SIDE + sy].Compact();
}

size_t Chunk::CellBytes() const
{
    if (m_units) return sizeof(Unit) * UNITS_PER_CHUNK;
    size_t bytes = 0;
    if (m_cells)
        for (int i = 0; i < SECTION_COUNT; ++i) bytes += sizeof(SectionCells) + m_cells[i].HeldBytes();
    return bytes;
}

void Chunk::ReadSection(int section, Unit* out) const
{
    if (!m_units) {
        m_cells[section].CopyTo(out);
        return;
    }
    const int sx = section / SECTIONS_PER_SIDE, sy = section % SECTIONS_PER_SIDE;
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        std::memcpy(static_cast<void*>(out + dx * SECTION_UNITS),
                    m_units.get() + CellIndex(sx * SECTION_UNITS + dx, sy * SECTION_UNITS), sizeof(Unit) * SECTION_UNITS);
}

void Chunk::ScatterSection(int section, const Unit* in)
{
    const int sx = section / SECTIONS_PER_SIDE, sy = section % SECTIONS_PER_SIDE;
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        std::memcpy(static_cast<void*>(m_units.get() + CellIndex(sx * SECTION_UNITS + dx, sy * SECTION_UNITS)),
                    in + dx * SECTION_UNITS, sizeof(Unit) * SECTION_UNITS);
}

void Chunk::CopySectionCells(const Chunk& source, int section)
{
    if (!m_units && !source.m_units) {
        m_cells[section] = source.m_cells[section];
        return;
    }
    std::array<Unit, SectionCells::CELLS> cells;
    source.ReadSection(section, cells.data());
    if (m_units) ScatterSection(section, cells.data());
    else m_cells[section].Assign(cells.data());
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
    if (m_units && source.m_units) {
        std::memcpy(static_cast<void*>(m_units.get()), source.m_units.get(), sizeof(Unit) * UNITS_PER_CHUNK);
        return;
    }
    for (int i = 0; i < SECTION_COUNT; ++i) CopySectionCells(source, i);
}

void Chunk::CopySectionColumnFrom(const Chunk& source, int sx)
{
    if (m_units && source.m_units) {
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
    : m_units(std::move(source.m_units)), m_cells(std::move(source.m_cells)), m_sections(std::move(source.m_sections))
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
    if (!source.m_cells || !source.m_sections) return nullptr;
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
