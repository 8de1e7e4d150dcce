// The chunk manager's entry points into the locator grids of its chunks.
#include <cmath>
#include <stdexcept>

#include "world/chunkmanager.h"

namespace WorldNS {

namespace {

void CheckKind(int n)
{
    if (n < 0 || n >= LOCATOR_KINDS) throw std::out_of_range("invalid array<T, N> subscript");
}

} // namespace

// The places recorded by the kind's walk refer to entries that vanish here, so the walk is marked
// invalid and the next BeginLocatorWalk rebuilds.
void ChunkManager::ClearLocatorGrid(int n)
{
    CheckKind(n);
    m_walks[static_cast<size_t>(n)].valid = false;
    EmptyLocatorGrids(n);
}

void ChunkManager::EmptyLocatorGrids(int n)
{
    for (Chunk* c = m_head; c; c = c->next) c->locators[static_cast<size_t>(n)].Clear();
}

void ChunkManager::AddToLocator(int n, LocatorHandle handle, int w, int h, double x, double y)
{
    CheckKind(n);
    // An entry added outside the walk is not among its places, so the grids cannot be carried on
    // to the next tick.
    m_walks[static_cast<size_t>(n)].valid = false;
    for (Chunk* c = m_head; c; c = c->next) {
        LocatorGrid& grid = c->locators[static_cast<size_t>(n)];
        if (grid.OverlapsSquare(x, y, w, h)) grid.Add(handle, w, h, x, y);
    }
}

// One scratch list serves all chunks of a search, so a box found in two of them is reported once;
// these boxes follow the others in out.
void ChunkManager::SearchLocators(int n, std::vector<LocatorHandle>& out, const LocatorQuery& query)
{
    CheckKind(n);
    out.clear();
    m_locatorScratch.clear();
    for (Chunk* c = m_head; c; c = c->next) {
        LocatorGrid& grid = c->locators[static_cast<size_t>(n)];
        if (grid.OverlapsSquare(query.x, query.y, query.w, query.h)) grid.QueryRect(query, out, m_locatorScratch);
    }
    out.insert(out.end(), m_locatorScratch.begin(), m_locatorScratch.end());
}

void ChunkManager::SearchByRect(int n, std::vector<LocatorHandle>& out, int w, int h, double x, double y)
{
    LocatorQuery query;
    query.x = x;
    query.y = y;
    query.w = w;
    query.h = h;
    SearchLocators(n, out, query);
}

void ChunkManager::SearchByRotatedRect(int n, std::vector<LocatorHandle>& out, int w, int h, double cx, double cy,
                                       double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // The integer halves of the size, and the half extents of the turned rectangle.
    const double hw = w / 2, hh = h / 2;
    // Two corners are enough, as the other two mirror them through the centre. For w = h = 100 at
    // 45 degrees, ex is about 70.71, the span 141, and the query starts 70 left of cx.
    const double ex = std::fmax(std::fabs(hw * c - hh * s), std::fabs(hw * c + hh * s));
    const double ey = std::fmax(std::fabs(hh * c + hw * s), std::fabs(-hh * c + hw * s));
    // The containing box in whole pixels; a size that no int holds (or NaN) finds nothing.
    const double spanX = std::trunc(2.0 * ex), spanY = std::trunc(2.0 * ey);
    // Written as a negation so that NaN is caught too, before the casts to int. SearchLocators is
    // not reached, so out is emptied here.
    if (!(spanX < 2147483647.0 && spanY < 2147483647.0)) {
        out.clear();
        return;
    }
    const int boxW = static_cast<int>(spanX), boxH = static_cast<int>(spanY);
    LocatorQuery query;
    query.x = cx - boxW / 2;
    query.y = cy - boxH / 2;
    query.w = boxW;
    query.h = boxH;
    query.rotated = true;
    query.box = RotatedBox::Make(cx, cy, w * 0.5, h * 0.5, angle);
    SearchLocators(n, out, query);
}

} // namespace WorldNS
