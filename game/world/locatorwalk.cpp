// The walk that carries a kind's locator grids from one tick to the next: most entities stay in
// their cells between ticks, so relinking the few that leave them costs less than a rebuild.
#include <stdexcept>

#include "world/chunkmanager.h"

namespace WorldNS {

namespace {

void CheckWalkKind(int n)
{
    if (n < 0 || n >= LOCATOR_KINDS) throw std::out_of_range("invalid array<T, N> subscript");
}

} // namespace

void ChunkManager::BeginLocatorWalk(int n)
{
    CheckWalkKind(n);
    LocatorWalk& walk = m_walks[static_cast<size_t>(n)];
    walk.at = 0;
    walk.rebuilding = !walk.valid || walk.epoch != m_listEpoch;
    // Until EndLocatorWalk: a walk cut short by an exception is not carried on.
    walk.valid = false;
    if (!walk.rebuilding) return;
    walk.places.clear();
    EmptyLocatorGrids(n);
}

void ChunkManager::PlaceInLocator(int n, LocatorHandle handle, int w, int h, double x, double y)
{
    CheckWalkKind(n);
    LocatorWalk& walk = m_walks[static_cast<size_t>(n)];
    if (!walk.rebuilding) {
        if (walk.at < walk.places.size()) {
            LocatorPlace& place = walk.places[walk.at];
            if (place.handle == handle && place.w == w && place.h == h && KeepPlace(n, place, x, y)) {
                ++walk.at;
                return;
            }
        }
        RelistWalk(n, walk);
    }
    AddPlace(n, walk, handle, w, h, x, y);
}

void ChunkManager::EndLocatorWalk(int n)
{
    CheckWalkKind(n);
    LocatorWalk& walk = m_walks[static_cast<size_t>(n)];
    // Entities of the last walk that this one did not reach are gone.
    if (!walk.rebuilding && walk.at < walk.places.size()) RelistWalk(n, walk);
    walk.valid = true;
    walk.rebuilding = false;
    walk.epoch = m_listEpoch;
}

void ChunkManager::AddPlace(int n, LocatorWalk& walk, LocatorHandle handle, int w, int h, double x, double y)
{
    LocatorPlace place;
    place.handle = handle;
    place.w = w;
    place.h = h;
    place.x = x;
    place.y = y;
    for (Chunk* c = m_head; c; c = c->next) {
        LocatorGrid& grid = c->locators[static_cast<size_t>(n)];
        if (!grid.OverlapsSquare(x, y, w, h)) continue;
        const int k = grid.Add(handle, w, h, x, y);
        if (place.count < 4) {
            const size_t i = static_cast<size_t>(place.count);
            place.chunks[i] = c;
            place.entries[i] = k;
            place.ranges[i] = grid.RangeOf(x, y, w, h);
        }
        ++place.count;
    }
    walk.places.push_back(place);
}

bool ChunkManager::KeepPlace(int n, LocatorPlace& place, double x, double y)
{
    if (place.count > 4) return false;
    const double w = place.w, h = place.h;
    bool sameChunks = false;
    if (place.count == 1) {
        // Strictly inside the one chunk's square: it overlaps that square and no other (and no
        // coordinate is NaN), its cells are the plain quotients, and it crosses no border.
        LocatorGrid& grid = place.chunks[0]->locators[static_cast<size_t>(n)];
        const double left = grid.Left(), top = grid.Top();
        constexpr double side = LocatorGrid::SQUARE_PIXELS, cell = 1.0 / LocatorGrid::CELL_PIXELS;
        sameChunks = x > left && y > top && x + w < left + side && y + h < top + side && w >= 0 && h >= 0;
        if (sameChunks) {
            LocatorGrid::CellRange to;
            to.i0 = static_cast<int>((x - left) * cell);
            to.i1 = static_cast<int>((x + w - left) * cell);
            to.j0 = static_cast<int>((y - top) * cell);
            to.j1 = static_cast<int>((y + h - top) * cell);
            if (to == place.ranges[0]) grid.MoveWithin(place.entries[0], x, y);
            else grid.Move(place.entries[0], x, y, place.ranges[0], to);
            place.ranges[0] = to;
            place.x = x;
            place.y = y;
            return true;
        }
    }
    if (!sameChunks) {
        int m = 0;
        for (Chunk* c = m_head; c; c = c->next) {
            if (!c->locators[static_cast<size_t>(n)].OverlapsSquare(x, y, w, h)) continue;
            if (m >= place.count || place.chunks[static_cast<size_t>(m)] != c) return false;
            ++m;
        }
        if (m != place.count) return false;
    }
    for (size_t i = 0; i < static_cast<size_t>(place.count); ++i) {
        LocatorGrid& grid = place.chunks[i]->locators[static_cast<size_t>(n)];
        const LocatorGrid::CellRange to = grid.RangeOf(x, y, w, h);
        grid.Move(place.entries[i], x, y, place.ranges[i], to);
        place.ranges[i] = to;
    }
    place.x = x;
    place.y = y;
    return true;
}

void ChunkManager::RelistWalk(int n, LocatorWalk& walk)
{
    std::vector<LocatorPlace> kept(walk.places.begin(), walk.places.begin() + static_cast<std::ptrdiff_t>(walk.at));
    walk.places.clear();
    EmptyLocatorGrids(n);
    for (const LocatorPlace& place : kept) AddPlace(n, walk, place.handle, place.w, place.h, place.x, place.y);
    walk.rebuilding = true;
}

} // namespace WorldNS
