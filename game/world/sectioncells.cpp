#include "world/sectioncells.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace WorldNS {

namespace {

static_assert(sizeof(Unit) == 2 * sizeof(uint64_t), "a cell is two words");

// As two words and without branches: the coding compares every cell of a chunk.
bool SameCell(const Unit& a, const Unit& b)
{
    uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof(x));
    std::memcpy(y, &b, sizeof(y));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Whether the run of SECTION_UNITS cells at cells all equal first: a cell (16 bytes) an
// instruction, the differences gathered with no test per cell, in two sums so that each load waits
// on no other.
inline bool RunIs(const Unit* cells, const Unit& first)
{
#if defined(__SSE2__)
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&first));
    const __m128i* run = reinterpret_cast<const __m128i*>(cells);
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (int dy = 0; dy < SECTION_UNITS; dy += 2) {
        a = _mm_or_si128(a, _mm_xor_si128(_mm_loadu_si128(run + dy), f));
        b = _mm_or_si128(b, _mm_xor_si128(_mm_loadu_si128(run + dy + 1), f));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), _mm_setzero_si128())) == 0xFFFF;
#else
    bool same = true;
    for (int dy = 0; dy < SECTION_UNITS; ++dy) same &= SameCell(cells[dy], first);
    return same;
#endif
}

// Whether every cell of a section equals first. Every section loaded or written passes here
// before it is coded.
bool AllCellsAre(const Unit* cells, size_t columnStride, const Unit& first)
{
    for (size_t dx = 0; dx < static_cast<size_t>(SECTION_UNITS); ++dx)
        if (!RunIs(cells + dx * columnStride, first)) return false;
    return true;
}

// Twice the palette's room: probes stay short while the palette fills.
constexpr int CODING_SLOTS = 2 * SectionCells::MAX_PALETTE;

uint32_t CellHash(const Unit& u)
{
    uint64_t h = (static_cast<uint64_t>(u.word1) << 32 | u.word2) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(u.frontTag) << 32 | u.word3) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<uint32_t>(h >> 40);
}

} // namespace

SectionCells::SectionCells(const SectionCells& other) { *this = other; }

SectionCells& SectionCells::operator=(const SectionCells& other)
{
    if (this == &other) return *this;
    Drop();
    m_single = other.m_single;
    // An expanded copy needs no compact cells: nothing refers to the copy's yet.
    if (other.m_expanded) {
        m_expanded.reset(new Unit[CELLS]);
        std::memcpy(static_cast<void*>(m_expanded.get()), other.m_expanded.get(), sizeof(Unit) * CELLS);
    } else if (other.m_coded) {
        const size_t units = static_cast<size_t>(INDEX_UNITS + other.m_paletteSize);
        m_coded.reset(new Unit[units]);
        std::memcpy(static_cast<void*>(m_coded.get()), other.m_coded.get(), sizeof(Unit) * units);
        m_paletteSize = other.m_paletteSize;
    }
    return *this;
}

void SectionCells::Drop()
{
    m_expanded.reset();
    m_coded.reset();
    m_paletteSize = 0;
    m_single = Unit();
}

bool SectionCells::Encode(const Unit* cells, size_t columnStride)
{
    // Most sections of a world are one cell (sky, solid rock): found by one plain pass.
    const Unit& first = cells[0];
    if (AllCellsAre(cells, columnStride, first)) {
        const Unit single = first;
        Drop();
        m_single = single;
        return true;
    }
    std::array<uint16_t, CODING_SLOTS> slots{}; // palette entry + 1, 0 free
    std::array<Unit, MAX_PALETTE> palette;
    std::array<uint8_t, CELLS> indexes;
    int count = 0;
    int last = -1;
    for (int i = 0; i < CELLS; ++i) {
        const Unit& cell = cells[static_cast<size_t>(i >> SECTION_SHIFT) * columnStride + static_cast<size_t>(i & SECTION_MASK)];
        // Runs down a column are the common case: the previous cell's entry first.
        if (last >= 0 && SameCell(palette[static_cast<size_t>(last)], cell)) {
            indexes[static_cast<size_t>(i)] = static_cast<uint8_t>(last);
            continue;
        }
        uint32_t slot = CellHash(cell) & (CODING_SLOTS - 1);
        int entry = -1;
        while (slots[slot] != 0) {
            const int at = slots[slot] - 1;
            if (SameCell(palette[static_cast<size_t>(at)], cell)) {
                entry = at;
                break;
            }
            slot = (slot + 1) & (CODING_SLOTS - 1);
        }
        if (entry < 0) {
            if (count == MAX_PALETTE) return false;
            entry = count++;
            palette[static_cast<size_t>(entry)] = cell;
            slots[slot] = static_cast<uint16_t>(entry + 1);
        }
        indexes[static_cast<size_t>(i)] = static_cast<uint8_t>(entry);
        last = entry;
    }
    Drop();
    if (count == 1) {
        m_single = palette[0];
        return true;
    }
    m_coded.reset(new Unit[static_cast<size_t>(INDEX_UNITS + count)]);
    std::memcpy(static_cast<void*>(m_coded.get()), indexes.data(), CELLS);
    std::memcpy(static_cast<void*>(m_coded.get() + INDEX_UNITS), palette.data(), sizeof(Unit) * static_cast<size_t>(count));
    m_paletteSize = count;
    return true;
}

Unit* SectionCells::Expand()
{
    if (m_expanded) return m_expanded.get();
    std::unique_ptr<Unit[]> cells(new Unit[CELLS]);
    CopyTo(cells.get());
    m_expanded = std::move(cells);
    return m_expanded.get();
}

void SectionCells::Assign(const Unit* cells)
{
    if (Encode(cells)) return;
    if (!m_expanded) {
        Drop();
        m_expanded.reset(new Unit[CELLS]);
    }
    std::memcpy(static_cast<void*>(m_expanded.get()), cells, sizeof(Unit) * CELLS);
}

uint32_t SectionCells::UniformSections(const Unit* column, size_t columnStride, uint32_t candidates)
{
    // Section by section the reads jump a cell column's length every 32 cells, which the
    // processor's prefetch does not follow; cell column by cell column they run straight on.
    for (size_t dx = 0; dx < static_cast<size_t>(SECTION_UNITS) && candidates != 0; ++dx) {
        const Unit* cells = column + dx * columnStride;
        for (uint32_t left = candidates; left != 0; left &= left - 1) {
            const int sy = __builtin_ctz(left);
            if (!RunIs(cells + sy * SECTION_UNITS, column[sy * SECTION_UNITS])) candidates &= ~(uint32_t(1) << sy);
        }
    }
    return candidates;
}

void SectionCells::Fill(const Unit& cell)
{
    Drop();
    m_single = cell;
}

void SectionCells::CopyTo(Unit* out) const
{
    if (m_expanded) {
        std::memcpy(static_cast<void*>(out), m_expanded.get(), sizeof(Unit) * CELLS);
    } else if (m_coded) {
        const uint8_t* indexes = reinterpret_cast<const uint8_t*>(m_coded.get());
        const Unit* palette = m_coded.get() + INDEX_UNITS;
        for (int i = 0; i < CELLS; ++i) out[i] = palette[indexes[i]];
    } else {
        for (int i = 0; i < CELLS; ++i) out[i] = m_single;
    }
}

bool SectionCells::Compact()
{
    if (!m_expanded) return true;
    // Encode drops the expanded cells only once the coding is made: it reads them meanwhile.
    std::unique_ptr<Unit[]> cells = std::move(m_expanded);
    if (Encode(cells.get())) return true;
    m_expanded = std::move(cells);
    // A quiet point: the compact cells kept for references taken before the expansion go now.
    m_coded.reset();
    m_paletteSize = 0;
    return false;
}

size_t SectionCells::HeldBytes() const
{
    return (m_expanded ? sizeof(Unit) * CELLS : 0) + (m_coded ? sizeof(Unit) * static_cast<size_t>(INDEX_UNITS + m_paletteSize) : 0);
}

} // namespace WorldNS
