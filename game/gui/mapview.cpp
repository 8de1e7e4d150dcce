#include "gui/mapview.h"

#include "world/mapmarkerlist.h"

namespace {

// Floor division: the grid's cells left of and above zero are negative.
int32_t FloorDiv(int64_t a, int32_t b)
{
    const int64_t q = a / b;
    return static_cast<int32_t>(q * b > a ? q - 1 : q);
}

} // namespace

MapMarkerRect MapView::MarkerOf(const WorldNS::Portal& portal)
{
    // int32 division truncates toward zero, as the marker rule says.
    return MapMarkerRect{portal.xi / UNITS_PER_PIXEL - MARKER_SIZE / 2, portal.yi / UNITS_PER_PIXEL - MARKER_SIZE / 2,
                         MARKER_SIZE, MARKER_SIZE};
}

void MapView::Reset(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& list)
{
    originX = x;
    originY = y;
    viewX = x / UNITS_PER_PIXEL;
    viewY = y / UNITS_PER_PIXEL;
    if (&list != &portals) portals = list;
    hovered = -1;
    pressed = -1;
    markers.clear();
    currentName.clear();
    currentOwner.clear();
    dragActive = false;
    infoHovered = -2;
    info.clear();
    markers.reserve(portals.size());
    for (const WorldNS::Portal& p : portals) {
        markers.push_back(MarkerOf(p));
        if (p.xi == x && p.yi == y) {
            currentName = p.name;
            currentOwner = p.playerName;
            currentColor = static_cast<uint32_t>(p.color);
        }
    }
}

int32_t MapView::MarkerAt(int32_t W, int32_t H, int32_t px, int32_t py) const
{
    const int64_t left = int64_t(viewX) - W / 2, top = int64_t(viewY) - H / 2;
    for (size_t i = markers.size(); i-- > 0;) {
        const MapMarkerRect& m = markers[i];
        const int64_t mx = m.x - left, my = m.y - top;
        if (mx <= px && px < mx + m.w && my <= py && py < my + m.h) return static_cast<int32_t>(i);
    }
    return -1;
}

bool MapView::MarkerInView(const MapMarkerRect& m, int32_t W, int32_t H) const
{
    const int64_t left = int64_t(viewX) - W / 2, top = int64_t(viewY) - H / 2;
    return int64_t(m.y) + m.h > top && top + H > m.y && int64_t(m.x) + m.w > left && left + W > m.x;
}

bool MapView::MayRename(const std::string& localName, bool isOperator) const
{
    WorldNS::Portal current;
    current.playerName = currentOwner;
    return WorldNS::MapMarkerList::MayRename(current, localName, isOperator);
}

bool MapView::CellAt(int32_t W, int32_t H, int32_t px, int32_t py, int32_t& cx, int32_t& cy) const
{
    cx = cy = 0;
    if (px < 0 || py < 0 || px >= W || py >= H) return false;
    const int64_t left = int64_t(viewX) - W / 2, top = int64_t(viewY) - H / 2;
    cx = FloorDiv(left + px, GRID);
    cy = FloorDiv(top + py, GRID);
    return true;
}
