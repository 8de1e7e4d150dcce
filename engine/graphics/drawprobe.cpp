/*
 * Detects which part of the screen changed by keeping one 64-bit hash per tile instead of
 * comparing pixels. Each draw folds its hash into the tiles its box touches, and ChangedSince
 * returns the rectangle around the tiles that differ between two probes. Between BeginGroup and
 * EndGroup the draws gather in a side grid, which is then folded in as one value per tile and can
 * be replayed with AddGroup. Reset sizes the grid and so comes before any draw.
 */
#include "graphics/drawprobe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kelvane {

namespace {

constexpr uint64_t kProbeMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kCoveredTile = 0xC0BE7ED0C0BE7ED0ull;

// Rounds down rather than towards zero, so a coordinate just left of the screen gives -1, which
// AddBox clamps to 0.
int FloorTile(float v) { return static_cast<int>(std::floor(v / static_cast<float>(DrawProbe::TILE))); }

} // namespace

// The result depends on the order of the values, so the same draws in another order also count as
// a change.
uint64_t DrawProbe::Mix(uint64_t hash, uint64_t value)
{
    hash ^= value + kProbeMultiplier + (hash << 6) + (hash >> 2);
    hash *= 0xBF58476D1CE4E5B9ull;
    return hash ^ (hash >> 31);
}

uint64_t DrawProbe::HashBytes(const void* data, size_t size, uint64_t seed)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The size goes in first: three bytes, and the same three followed by a zero, give the same
    // tail word below but different hashes.
    uint64_t hash = Mix(seed, size);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * kProbeMultiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    if (i < size) std::memcpy(&tail, bytes + i, size - i);
    return Mix(hash, tail);
}

void DrawProbe::Reset(unsigned int width, unsigned int height)
{
    m_width = width;
    m_height = height;
    // Rounded up so that a partial tile at the edge is counted: with 32-pixel tiles, a width of
    // 100 gives 4 columns. A width of 0 gives none.
    m_columns = static_cast<int>((width + TILE - 1) / TILE);
    m_rows = static_cast<int>((height + TILE - 1) / TILE);
    m_tiles.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), 0);
    m_unknown = false;
    m_grouping = false;
    m_group.clear();
    m_groupTiles.clear();
}

// Both ends are inclusive and unchecked here; callers must clamp them to the grid.
void DrawProbe::AddTiles(int c0, int r0, int c1, int r1, uint64_t hash)
{
    if (m_grouping) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const uint32_t i = static_cast<uint32_t>(r * m_columns + c);
                // 0 marks a tile the group has not reached, so each index is listed once and
                // EndGroup visits only those tiles.
                if (m_group[i] == 0) m_groupTiles.push_back(i);
                m_group[i] = Mix(m_group[i], hash);
                // A value of 0 would read as a tile not reached.
                if (m_group[i] == 0) m_group[i] = 1;
            }
        return;
    }
    for (int r = r0; r <= r1; ++r) {
        uint64_t* row = m_tiles.data() + static_cast<size_t>(r) * static_cast<size_t>(m_columns);
        for (int c = c0; c <= c1; ++c) row[c] = Mix(row[c], hash);
    }
}

void DrawProbe::AddBox(float x0, float y0, float x1, float y1, uint64_t hash)
{
    // NaN fails every comparison, so such a box cannot be clamped; it counts as touching the whole
    // screen.
    if (std::isnan(x0) || std::isnan(x1) || std::isnan(y0) || std::isnan(y1)) {
        AddEverywhere(hash);
        return;
    }
    x0 = std::max(x0, 0.0f);
    y0 = std::max(y0, 0.0f);
    x1 = std::min(x1, static_cast<float>(m_width));
    y1 = std::min(y1, static_cast<float>(m_height));
    // Tested before the margin is added, so an empty or off-screen box marks no tile.
    if (!(x0 < x1) || !(y0 < y1)) return;
    // A primitive's edge on a pixel's border may still light that pixel: one more on each side.
    const int c0 = std::max(FloorTile(x0 - 1.0f), 0), r0 = std::max(FloorTile(y0 - 1.0f), 0);
    const int c1 = std::min(FloorTile(x1 + 1.0f), m_columns - 1), r1 = std::min(FloorTile(y1 + 1.0f), m_rows - 1);
    AddTiles(c0, r0, c1, r1, hash);
}

void DrawProbe::AddEverywhere(uint64_t hash)
{
    if (m_columns > 0 && m_rows > 0) AddTiles(0, 0, m_columns - 1, m_rows - 1, hash);
}

// Groups do not nest: a second call drops what the first one gathered.
void DrawProbe::BeginGroup()
{
    m_grouping = true;
    m_group.assign(m_tiles.size(), 0);
    m_groupTiles.clear();
}

void DrawProbe::EndGroup(Group* into)
{
    m_grouping = false;
    if (into) into->clear();
    for (const uint32_t i : m_groupTiles) {
        // The same fold as in AddGroup, so replaying a kept group on an equal tile gives the same
        // hash as drawing it again.
        m_tiles[i] = Mix(m_tiles[i], m_group[i]);
        if (into) into->emplace_back(i, m_group[i]);
    }
    // Emptied, not zeroed: the probe is copied every frame.
    m_group.clear();
    m_groupTiles.clear();
}

// Indexes run row by row across m_columns, so a group fits only a probe with the same number of
// columns.
void DrawProbe::AddGroup(const Group& group)
{
    for (const std::pair<uint32_t, uint64_t>& g : group)
        if (g.first < m_tiles.size()) m_tiles[g.first] = Mix(m_tiles[g.first], g.second);
}

// Replaces the tile's hash instead of folding into it, so earlier draws there no longer count,
// while later ones fold on top. Ignored while a group is open.
void DrawProbe::Cover(int column, int row)
{
    if (m_grouping || column < 0 || row < 0 || column >= m_columns || row >= m_rows) return;
    // A value no fold of draws is likely to give: a covered tile equals only a covered one.
    m_tiles[static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column)] =
        kCoveredTile;
}

void DrawProbe::AddUnknown() { m_unknown = true; }

Rect<int, unsigned int> DrawProbe::ChangedSince(const DrawProbe& other) const
{
    // Differing sizes must return here, since the loop below indexes both grids alike. An unknown
    // draw in either probe also gives the whole screen, until Reset clears the flag.
    if (other.m_width != m_width || other.m_height != m_height || m_unknown || other.m_unknown)
        return Rect<int, unsigned int>(0, 0, m_width, m_height);
    // The bounds start inverted, so c1 stays -1 if no tile differs.
    int c0 = m_columns, r0 = m_rows, c1 = -1, r1 = -1;
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c) {
            const size_t i = static_cast<size_t>(r) * static_cast<size_t>(m_columns) + static_cast<size_t>(c);
            if (m_tiles[i] == other.m_tiles[i]) continue;
            c0 = std::min(c0, c), r0 = std::min(r0, r), c1 = std::max(c1, c), r1 = std::max(r1, r);
        }
    if (c1 < 0) return Rect<int, unsigned int>();
    const int x0 = c0 * TILE, y0 = r0 * TILE;
    // Cut to the screen, as the last tile may reach past it: with 32-pixel tiles and a width of
    // 100, changed columns 1 to 3 give x 32 and width 68.
    const int x1 = std::min((c1 + 1) * TILE, static_cast<int>(m_width));
    const int y1 = std::min((r1 + 1) * TILE, static_cast<int>(m_height));
    return Rect<int, unsigned int>(x0, y0, static_cast<unsigned int>(x1 - x0), static_cast<unsigned int>(y1 - y0));
}

} // namespace Kelvane
