/*
 * Keeps a chunk's entity boxes in singly linked lists, one per cell, joined by index: m_cells
 * gives a cell's first link, a link gives an entry and the next link, and -1 ends a list. Add puts
 * new links at the heads, so the lists run from larger entry indices to smaller, and Move relinks
 * a shifted box without breaking that order. QueryRect walks the cells under a rectangle and marks
 * the entries it meets, so none is tested twice, then takes the marks back for the next query.
 */
#include "world/locator.h"

#include <algorithm>
#include <cmath>

namespace WorldNS {

namespace {

constexpr size_t CELL_COUNT = static_cast<size_t>(LocatorGrid::CELLS) * LocatorGrid::CELLS;

// floor(offset / 128) as a cell index clamped to [-1, CELLS] (NaN gives -1).
int CellOf(double offset)
{
    // The cell size is a power of two, so the product is exact, and past the sign test the
    // truncation is the floor (no library call: every entity takes four a tick).
    const double cell = offset * (1.0 / LocatorGrid::CELL_PIXELS);
    if (!(cell >= 0.0)) return -1;
    // Tested before the cast, since a double that no int holds must not be converted. Offset 300
    // gives cell 2, 16384 gives CELLS and -5 gives -1.
    if (cell >= LocatorGrid::CELLS) return LocatorGrid::CELLS;
    return static_cast<int>(cell);
}

// 1 when a w x h box at (x, y) reaches past the square whose top left is (left, top).
uint8_t CrossesSquare(double left, double top, double x, double y, double w, double h)
{
    constexpr double side = LocatorGrid::SQUARE_PIXELS;
    // Strict like OverlapsSquare, so a box that only touches the border is not flagged: with left
    // 0, x 16380 and w 4 end at 16384 and stay inside, while w 5 crosses.
    return (x < left || y < top || x + w > left + side || y + h > top + side) ? 1 : 0;
}

} // namespace

void LocatorGrid::Clear()
{
    if (m_cells && m_touchedAll) std::fill(m_cells.get(), m_cells.get() + CELL_COUNT, -1);
    else if (m_cells)
        for (int32_t cell : m_touched) m_cells[static_cast<size_t>(cell)] = -1;
    m_touched.clear();
    m_touchedAll = false;
    m_freeLinks.clear();
    m_links.clear();
    m_entries.clear();
    m_visitedCount = 0;
}

bool LocatorGrid::OverlapsSquare(double x, double y, double w, double h) const
{
    const double left = Left(), top = Top();
    return y + h > top && y < top + SQUARE_PIXELS && x + w > left && x < left + SQUARE_PIXELS;
}

LocatorGrid::CellRange LocatorGrid::RangeOf(double x, double y, double w, double h) const
{
    CellRange r;
    const double left = Left(), top = Top();
    const int i0 = CellOf(x - left), i1 = CellOf(x + w - left);
    const int j0 = CellOf(y - top), j1 = CellOf(y + h - top);
    // A NaN anywhere leaves the range empty.
    if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h)) return r;
    // A box wholly to the left has i1 at -1 and one wholly to the right has i0 at CELLS, so after
    // clamping the range is empty. Offsets 100 to 128 give columns 0 to 1.
    r.i0 = std::max(0, i0);
    r.i1 = std::min(CELLS - 1, i1);
    r.j0 = std::max(0, j0);
    r.j1 = std::min(CELLS - 1, j1);
    return r;
}

int LocatorGrid::Add(LocatorHandle handle, int32_t w, int32_t h, double x, double y)
{
    const double left = Left(), top = Top();
    LocatorEntry entry;
    entry.x = x;
    entry.y = y;
    entry.w = w;
    entry.h = h;
    entry.handle = handle;
    entry.crossesChunk = CrossesSquare(left, top, x, y, w, h);
    m_entries.push_back(entry);
    const int k = static_cast<int>(m_entries.size()) - 1;
    Insert(k);
    return k;
}

void LocatorGrid::Insert(int k)
{
    const LocatorEntry& e = m_entries.at(static_cast<size_t>(k));
    const CellRange r = RangeOf(e.x, e.y, e.w, e.h);
    if (r.Empty()) return;
    if (!m_cells) {
        m_cells.reset(new int32_t[CELL_COUNT]);
        std::fill(m_cells.get(), m_cells.get() + CELL_COUNT, -1);
    }
    for (int i = r.i0; i <= r.i1; ++i) {
        for (int j = r.j0; j <= r.j1; ++j) {
            const size_t cell = static_cast<size_t>(i) * CELLS + static_cast<size_t>(j);
            // Must come before the head is set: a negative head is what shows that the cell has no
            // list yet.
            if (m_cells[cell] < 0) Touch(cell);
            m_links.push_back({k, m_cells[cell]});
            m_cells[cell] = static_cast<int32_t>(m_links.size() - 1);
        }
    }
}

void LocatorGrid::Touch(size_t cell)
{
    if (m_touchedAll) return;
    // With 16384 records held, the cell is not stored; the flag makes Clear refill the whole
    // array, which covers it.
    if (m_touched.size() >= CELL_COUNT) m_touchedAll = true;
    else m_touched.push_back(static_cast<int32_t>(cell));
}

void LocatorGrid::Move(int k, double x, double y, const CellRange& from, const CellRange& to)
{
    LocatorEntry& e = m_entries[static_cast<size_t>(k)];
    e.x = x;
    e.y = y;
    const double left = Left(), top = Top();
    e.crossesChunk = CrossesSquare(left, top, x, y, e.w, e.h);
    if (from == to) return;
    const auto inside = [](const CellRange& r, int i, int j) { return i >= r.i0 && i <= r.i1 && j >= r.j0 && j <= r.j1; };
    // Cells in both ranges keep their links: going from columns 0-1 to 1-2 on the same rows
    // unlinks column 0 and links column 2. `from` must be the range the entry is linked under, or
    // old links stay behind. Unlinking first lets the freed links be reused below.
    for (int i = from.i0; i <= from.i1; ++i)
        for (int j = from.j0; j <= from.j1; ++j)
            if (!inside(to, i, j)) Unlink(static_cast<size_t>(i) * CELLS + static_cast<size_t>(j), k);
    if (to.Empty()) return;
    if (!m_cells) {
        m_cells.reset(new int32_t[CELL_COUNT]);
        std::fill(m_cells.get(), m_cells.get() + CELL_COUNT, -1);
    }
    for (int i = to.i0; i <= to.i1; ++i)
        for (int j = to.j0; j <= to.j1; ++j)
            if (!inside(from, i, j)) LinkInOrder(static_cast<size_t>(i) * CELLS + static_cast<size_t>(j), k);
}

void LocatorGrid::Unlink(size_t cell, int k)
{
    int32_t previous = -1;
    for (int32_t link = m_cells[cell]; link >= 0; previous = link, link = m_links[static_cast<size_t>(link)].next) {
        if (m_links[static_cast<size_t>(link)].entry != k) continue;
        const int32_t next = m_links[static_cast<size_t>(link)].next;
        if (previous < 0) m_cells[cell] = next;
        else m_links[static_cast<size_t>(previous)].next = next;
        // The slot stays in m_links, because links are referred to by index and erasing one would
        // shift the others.
        m_freeLinks.push_back(link);
        return;
    }
}

void LocatorGrid::LinkInOrder(size_t cell, int k)
{
    if (m_cells[cell] < 0) Touch(cell);
    int32_t previous = -1, link = m_cells[cell];
    // Stops at the first smaller index: with entries 9, 5, 2 in the list, k = 6 goes between 9 and
    // 5.
    while (link >= 0 && m_links[static_cast<size_t>(link)].entry > k) {
        previous = link;
        link = m_links[static_cast<size_t>(link)].next;
    }
    int32_t made;
    if (!m_freeLinks.empty()) {
        made = m_freeLinks.back();
        m_freeLinks.pop_back();
        m_links[static_cast<size_t>(made)] = {k, link};
    } else {
        m_links.push_back({k, link});
        made = static_cast<int32_t>(m_links.size() - 1);
    }
    if (previous < 0) m_cells[cell] = made;
    else m_links[static_cast<size_t>(previous)].next = made;
}

// The first m_visitedCount entries lend their visitedSlot fields as the list of marked indices: if
// entry 7 is marked first, entry 0 gets visitedSlot 7 and entry 7 gets visited 1. Marking an entry
// only once per query keeps the count within m_entries.
void LocatorGrid::Visit(int index)
{
    m_entries[static_cast<size_t>(index)].visited = 1;
    m_entries[static_cast<size_t>(m_visitedCount)].visitedSlot = index;
    ++m_visitedCount;
}

void LocatorGrid::ClearVisits()
{
    for (int32_t s = 0; s < m_visitedCount; ++s) {
        LocatorEntry& slot = m_entries[static_cast<size_t>(s)];
        m_entries[static_cast<size_t>(slot.visitedSlot)].visited = 0;
        slot.visitedSlot = -1;
    }
    m_visitedCount = 0;
}

void LocatorGrid::QueryRect(const LocatorQuery& q, std::vector<LocatorHandle>& out, std::vector<LocatorHandle>& scratch)
{
    if (!m_cells || !OverlapsSquare(q.x, q.y, q.w, q.h)) return;
    const CellRange r = RangeOf(q.x, q.y, q.w, q.h);
    for (int i = r.i0; i <= r.i1; ++i) {
        for (int j = r.j0; j <= r.j1; ++j) {
            for (int32_t link = Head(i, j); link >= 0; link = m_links[static_cast<size_t>(link)].next) {
                const int index = m_links[static_cast<size_t>(link)].entry;
                LocatorEntry& e = m_entries[static_cast<size_t>(index)];
                if (e.visited) continue;
                // Marked before the overlap tests, so an entry that fails them is not tested again
                // in its other cells.
                Visit(index);
                if (!(e.y < q.y + q.h && q.y < e.y + e.h && e.x < q.x + q.w && q.x < e.x + e.w)) continue;
                if (q.rotated) {
                    const RotatedBox box = RotatedBox::Make(e.x + e.w * 0.5, e.y + e.h * 0.5, e.w * 0.5, e.h * 0.5, 0.0);
                    if (!box.Overlap(q.box)) continue;
                }
                // Only a box that crosses the border can also be in a neighbouring chunk's grid,
                // so only these pay for the linear search through scratch.
                if (!e.crossesChunk) {
                    out.push_back(e.handle);
                } else if (std::find(scratch.begin(), scratch.end(), e.handle) == scratch.end()) {
                    scratch.push_back(e.handle);
                }
            }
        }
    }
    ClearVisits();
}

} // namespace WorldNS
