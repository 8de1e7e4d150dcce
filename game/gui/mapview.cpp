#include "gui/mapview.h"

#include <algorithm>

#include "world/mapmarkerlist.h"

namespace {

// Floor division: the grid's cells left of and above zero are negative.
int32_t FloorDiv(int64_t a, int32_t b)
{
    const int64_t q = a / b;
    return static_cast<int32_t>(q * b > a ? q - 1 : q);
}

// Room kept free around the laid-out markers inside the map's area: a name over the top row, a
// marker's half at the sides.
constexpr int32_t kFitMargin = 32;

} // namespace

int32_t MapView::ToPixels(int32_t units, int32_t zoom)
{
    if (zoom >= 0) {
        const int64_t scaled = static_cast<int64_t>(units) << std::min(zoom, 16);
        return static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
    }
    // int32 division truncates toward zero, as the marker rule says.
    return units / (1 << std::min(-zoom, 30));
}

MapMarkerRect MapView::MarkerOf(const WorldNS::Portal& portal, int32_t zoom)
{
    return MapMarkerRect{ToPixels(portal.xi, zoom) - MARKER_SIZE / 2, ToPixels(portal.yi, zoom) - MARKER_SIZE / 2,
                         MARKER_SIZE, MARKER_SIZE};
}

int32_t MapView::GridPixels() const { return std::max(1, ToPixels(GRID_UNITS, zoom)); }

MapMarkerRect MapView::Footprint(const MapMarkerRect& marker, int32_t nameWidth)
{
    if (nameWidth <= 0) return marker;
    const int32_t width = std::max(marker.w, nameWidth);
    return MapMarkerRect{marker.x + marker.w / 2 - width / 2, marker.y - NAME_HEIGHT, width, marker.h + NAME_HEIGHT};
}

int32_t MapView::SpreadRounds(size_t count)
{
    // Enough rounds for a crowd of markers to settle (a pair is parted in one), as many as the
    // pairs' budget allows: hundreds of portals in one spot would take minutes to settle.
    const int64_t n = static_cast<int64_t>(std::min<size_t>(count, 1u << 20));
    const int64_t pairs = std::max<int64_t>(1, n * (n - 1) / 2);
    return static_cast<int32_t>(std::min<int64_t>(64 + 4 * n, std::max<int64_t>(1, SPREAD_PAIRS / pairs)));
}

int32_t MapView::Spread(std::vector<MapMarkerRect>& markers, const std::vector<int32_t>& nameWidths)
{
    const auto widthOf = [&](size_t i) { return i < nameWidths.size() ? nameWidths[i] : 0; };
    const int32_t rounds = SpreadRounds(markers.size());
    for (int32_t round = 0; round < rounds; ++round) {
        bool moved = false;
        for (size_t i = 0; i < markers.size(); ++i)
            for (size_t j = i + 1; j < markers.size(); ++j) {
                const MapMarkerRect a = Footprint(markers[i], widthOf(i)), b = Footprint(markers[j], widthOf(j));
                // How much nearer than the gap they are, along each axis (positive on both: too near).
                const int32_t ox = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) + MARKER_GAP;
                const int32_t oy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) + MARKER_GAP;
                if (ox <= 0 || oy <= 0) continue;
                // The later marker goes right (down) of the earlier when their centres tie.
                if (ox <= oy) {
                    const int32_t dir = 2 * b.x + b.w >= 2 * a.x + a.w ? 1 : -1;
                    markers[i].x -= dir * (ox / 2);
                    markers[j].x += dir * (ox - ox / 2);
                } else {
                    const int32_t dir = 2 * b.y + b.h >= 2 * a.y + a.h ? 1 : -1;
                    markers[i].y -= dir * (oy / 2);
                    markers[j].y += dir * (oy - oy / 2);
                }
                moved = true;
            }
        if (!moved) return round + 1;
    }
    return rounds;
}

void MapView::Reset(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& list, int32_t areaWidth,
                    int32_t areaHeight, const NameWidth& nameWidth)
{
    originX = x;
    originY = y;
    if (&list != &portals) portals = list;
    hovered = -1;
    pressed = -1;
    markers.clear();
    currentName.clear();
    currentOwner.clear();
    dragActive = false;
    infoHovered = -2;
    info.clear();
    zoom = DEFAULT_ZOOM;
    const bool fit = areaWidth > 0 && areaHeight > 0;
    std::vector<int32_t> widths;
    if (fit) {
        // The zoom that takes every portal into the area, names and margins left room.
        int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
        int32_t widest = MARKER_SIZE;
        for (const WorldNS::Portal& p : portals) {
            left = std::min<int64_t>(left, p.xi);
            right = std::max<int64_t>(right, p.xi);
            top = std::min<int64_t>(top, p.yi);
            bottom = std::max<int64_t>(bottom, p.yi);
            widths.push_back(nameWidth && !p.name.empty() ? nameWidth(p.name) : 0);
            widest = std::max(widest, widths.back());
        }
        const int64_t roomX = areaWidth - 2 * kFitMargin - widest, roomY = areaHeight - 2 * kFitMargin - NAME_HEIGHT - MARKER_SIZE;
        while (!portals.empty() && zoom > LEAST_ZOOM &&
               ((right - left) >> -zoom > roomX || (bottom - top) >> -zoom > roomY))
            --zoom;
    }
    markers.reserve(portals.size());
    for (const WorldNS::Portal& p : portals) {
        markers.push_back(MarkerOf(p, zoom));
        if (p.xi == x && p.yi == y) {
            currentName = p.name;
            currentOwner = p.playerName;
            currentColor = static_cast<uint32_t>(p.color);
        }
    }
    viewX = ToPixels(x, zoom);
    viewY = ToPixels(y, zoom);
    if (!fit || markers.empty()) return;
    Spread(markers, widths);
    // The origin's view when it shows every marker whole; else the view on all of them.
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    bool allShown = true;
    for (size_t i = 0; i < markers.size(); ++i) {
        const MapMarkerRect f = Footprint(markers[i], widths[i]);
        left = std::min<int64_t>(left, f.x);
        right = std::max<int64_t>(right, int64_t(f.x) + f.w);
        top = std::min<int64_t>(top, f.y);
        bottom = std::max<int64_t>(bottom, int64_t(f.y) + f.h);
        const int64_t sx = int64_t(f.x) - (viewX - areaWidth / 2), sy = int64_t(f.y) - (viewY - areaHeight / 2);
        allShown = allShown && sx >= 0 && sy >= 0 && sx + f.w <= areaWidth && sy + f.h <= areaHeight;
    }
    if (allShown) return;
    viewX = static_cast<int32_t>((left + right) / 2);
    viewY = static_cast<int32_t>((top + bottom) / 2);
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
    cx = FloorDiv(left + px, GridPixels());
    cy = FloorDiv(top + py, GridPixels());
    return true;
}
