#pragma once
// Locator grids: per chunk and entity kind, the entities whose boxes touch each 128 x 128-pixel
// cell of the chunk's 16384-pixel square, so that "which entities of this kind touch this
// rectangle" looks at a few cells instead of every entity. Each kind's manager lists its live
// entities every tick: most clear their grid in every loaded chunk and insert anew; the NPCs' grid
// is carried from tick to tick, an entity relinked only where its cells changed, in the order a
// fresh fill gives (locatorwalk.cpp). Queries go through the chunk manager
// (ChunkManager::SearchByRect and SearchByRotatedRect), which walks the chunks the query touches.
//
// An entity is listed in every cell its box touches, once per chunk it overlaps; a query reports
// it once: the visited marks skip its other cells, and entities that reach across a chunk border
// are gathered in a list checked for duplicates.
//
// Used by the thread that owns its chunk manager; a query marks the grid's entries, so two
// queries never run on one grid at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "world/rotatedbox.h"

namespace WorldNS {

// The entity kinds, each with its grid number.
enum LocatorKind : int {
    LOCATOR_NPC = 0,
    LOCATOR_DROP = 1,
    LOCATOR_PROJECTILE = 2,
    LOCATOR_PLAYER = 3,
    LOCATOR_EXPERIENCE = 4,
    LOCATOR_TREE = 5,
    LOCATOR_KINDS = 6
};

// An entity's handle as the grid keeps it: the eight bytes of the entity framework's handle
// (entityID in the low half, uniqueID in the high half), stored and handed back unchanged.
using LocatorHandle = uint64_t;

struct LocatorEntry {
    double x = 0.0, y = 0.0; // the box's top left, in pixels
    int32_t w = 0, h = 0;
    LocatorHandle handle = 0;
    // While a query runs: the index of the visitedSlot-th entry it marked (-1 unused).
    int32_t visitedSlot = -1;
    uint8_t visited = 0;
    // The box reaches outside the chunk's square.
    uint8_t crossesChunk = 0;
};

// A query: an axis-aligned box, and for a rotated query the turned box that box contains.
struct LocatorQuery {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    bool rotated = false;
    RotatedBox box;
};

class LocatorGrid {
public:
    static constexpr int CELLS = 128;         // per side
    static constexpr int CELL_PIXELS = 128;
    static constexpr int SQUARE_PIXELS = CELLS * CELL_PIXELS; // a chunk's side

    struct Link {
        int32_t entry;
        int32_t next; // -1 ends the list
    };
    // Cells [i0, i1] x [j0, j1], empty when i0 > i1 or j0 > j1.
    struct CellRange {
        int i0 = 0, i1 = -1, j0 = 0, j1 = -1;
        bool Empty() const { return i0 > i1 || j0 > j1; }
        bool operator==(const CellRange& o) const { return i0 == o.i0 && i1 == o.i1 && j0 == o.j0 && j1 == o.j1; }
        bool operator!=(const CellRange& o) const { return !(*this == o); }
    };

    LocatorGrid() = default;
    LocatorGrid(const LocatorGrid&) = delete;
    LocatorGrid& operator=(const LocatorGrid&) = delete;

    // Every cell empty, no links or entries; the storage is kept for the next tick.
    void Clear();
    // Appends the entry (its crossesChunk computed here) and links it into every cell of its box;
    // returns its index.
    int Add(LocatorHandle handle, int32_t w, int32_t h, double x, double y);
    // Links entry k into every cell its box touches, columns outer and rows inner, each link at
    // the head of its cell's list.
    void Insert(int k);
    // Entry k's box now at (x, y), its cells `from` before and `to` now: the entry is unlinked from
    // the cells it left and linked into those it reached, each cell's list kept as Add would leave
    // it (larger entry indices first), so queries see what a fresh Clear and Add would give.
    void Move(int k, double x, double y, const CellRange& from, const CellRange& to);
    // Move for a box that stays in its cells and lies strictly inside the square.
    void MoveWithin(int k, double x, double y)
    {
        LocatorEntry& e = m_entries[static_cast<size_t>(k)];
        e.x = x;
        e.y = y;
        e.crossesChunk = 0;
    }
    // Adds the handles of the entries that overlap the query to out, those that reach across a
    // chunk border to scratch instead (once each). Nothing when the query misses the square.
    void QueryRect(const LocatorQuery& query, std::vector<LocatorHandle>& out, std::vector<LocatorHandle>& scratch);

    // Whether the box (x, y, w, h) overlaps the chunk's square (strictly: touching is apart).
    bool OverlapsSquare(double x, double y, double w, double h) const;
    // The cells a box touches, clamped to the grid (edges on a cell boundary count into the next).
    CellRange RangeOf(double x, double y, double w, double h) const;

    // The first link of a cell's list, -1 when empty.
    int32_t Head(int i, int j) const { return m_cells ? m_cells[static_cast<size_t>(i) * CELLS + static_cast<size_t>(j)] : -1; }
    const std::vector<Link>& Links() const { return m_links; }
    const std::vector<LocatorEntry>& Entries() const { return m_entries; }
    int32_t VisitedCount() const { return m_visitedCount; }
    double Left() const { return static_cast<double>(cx) * SQUARE_PIXELS; }
    double Top() const { return static_cast<double>(cy) * SQUARE_PIXELS; }

    int32_t cx = 0;
    int32_t cy = 0;

private:
    void Visit(int index);
    void ClearVisits();
    // The entries keep their order by index in each cell's list (see Move).
    void LinkInOrder(size_t cell, int k);
    void Unlink(size_t cell, int k);
    void Touch(size_t cell);

    // The cells, made on the first insertion (a grid that never holds anything costs nothing),
    // and the cells given a list since the last clear, so that clearing touches only those.
    std::unique_ptr<int32_t[]> m_cells;
    std::vector<int32_t> m_touched;
    // Cells emptied and filled again by moves may repeat in m_touched: past one entry per cell
    // it stops growing and Clear empties every cell.
    bool m_touchedAll = false;
    // Links that moves have freed, taken again before the list grows.
    std::vector<int32_t> m_freeLinks;
    std::vector<Link> m_links;
    std::vector<LocatorEntry> m_entries;
    int32_t m_visitedCount = 0;
};

} // namespace WorldNS
