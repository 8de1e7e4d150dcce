#pragma once
// MapView: what the client keeps for the map screen -- the portal list the server offered
// (client-bound 69), a marker square per portal in map pixels (one map pixel for four units, or
// fewer when the portals lie further apart than the map shows), moved apart where markers would
// hide one another, the drag that moves the view, the hovered marker and the portal the player
// came from. The computations here are pure; the map form (mapscreen.h) draws and sends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "world/worlddata.h"

struct MapMarkerRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

struct MapView {
    static constexpr int32_t MARKER_SIZE = 16;
    // Units per map pixel at the default zoom.
    static constexpr int32_t UNITS_PER_PIXEL = 4;
    // The grid's cells: 256 map pixels at the default zoom, 1024 units at any.
    static constexpr int32_t GRID = 256;
    static constexpr int32_t GRID_UNITS = GRID * UNITS_PER_PIXEL;
    // Map pixels per unit are 2 to the zoom: -2 (a pixel for four units) unless the portals need
    // more room; down to -8 (a pixel for 256 units).
    static constexpr int32_t DEFAULT_ZOOM = -2, LEAST_ZOOM = -8;
    // Between two spread markers (their names above them included) at least this many pixels.
    static constexpr int32_t MARKER_GAP = 8;
    // The height a marker's name takes above it.
    static constexpr int32_t NAME_HEIGHT = 28;

    std::vector<WorldNS::Portal> portals;
    std::vector<MapMarkerRect> markers;
    int32_t dragStartPointerX = 0, dragStartPointerY = 0, dragStartViewX = 0, dragStartViewY = 0;
    bool dragActive = false;
    // The map pixel shown at the centre of the map's area.
    int32_t viewX = 0, viewY = 0;
    int32_t zoom = DEFAULT_ZOOM;
    int32_t hovered = -1;
    // The marker the left button went down on, -1 none: its release over the same marker travels
    // even when the frame that saw the release was not drawn.
    int32_t pressed = -1;
    int32_t originX = 0, originY = 0;
    std::string currentName;
    std::string currentOwner;
    uint32_t currentColor = 0xC8969696u;
    // What the information text was last built for, and the text.
    int32_t infoCx = 0, infoCy = 0, infoHovered = -2;
    std::string info;

    // The width a portal's name takes drawn over its marker.
    using NameWidth = std::function<int32_t(const std::string& name)>;
    // The list offered from the portal at (x, y): the markers are made and the portal at the
    // origin (the last one there) gives the current name, owner and colour. The view centres on
    // the origin. Given the map's area (areaWidth x areaHeight above 0), the portals are laid out
    // for it: the zoom is the largest that takes every portal into the area, the markers that would
    // cover one another (or their names) are moved apart, and the view centres on all of them when
    // the origin's does not show them all.
    void Reset(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& list, int32_t areaWidth = 0,
               int32_t areaHeight = 0, const NameWidth& nameWidth = {});
    // The marker square of a portal: (xi / 4 - 8, yi / 4 - 8, 16, 16) at the default zoom, dividing
    // toward zero; at another zoom the position scaled by 2 to the zoom.
    static MapMarkerRect MarkerOf(const WorldNS::Portal& portal, int32_t zoom = DEFAULT_ZOOM);
    // Units to map pixels at the zoom (toward zero).
    static int32_t ToPixels(int32_t units, int32_t zoom);
    // The grid cell's side in map pixels.
    int32_t GridPixels() const;
    // The marker under the point (px, py) of a W x H map area, the last one in the list winning;
    // -1 for none.
    int32_t MarkerAt(int32_t W, int32_t H, int32_t px, int32_t py) const;
    // Whether a marker lies (partly) within the W x H view.
    bool MarkerInView(const MapMarkerRect& m, int32_t W, int32_t H) const;
    // Whether the local player may rename the portal at the origin: an operator, or the portal has
    // no owner, or the owner is the player (letter case ignored).
    bool MayRename(const std::string& localName, bool isOperator) const;
    // The grid cell (1024 units a side) under the point of the W x H area, or false with (0, 0)
    // when the point lies outside it.
    bool CellAt(int32_t W, int32_t H, int32_t px, int32_t py, int32_t& cx, int32_t& cy) const;

    // What a marker and its name take: the square, widened to the name's width and raised by the
    // name's row when it has one.
    static MapMarkerRect Footprint(const MapMarkerRect& marker, int32_t nameWidth);
    // Moves markers apart until no two footprints (and their gap) meet: each pair that does is
    // pushed apart along the axis that needs the shorter move, half each. Deterministic. It stops
    // after SpreadRounds rounds, settled or not; the rounds it ran.
    static int32_t Spread(std::vector<MapMarkerRect>& markers, const std::vector<int32_t>& nameWidths);
    // The pairs of markers Spread compares at most, over all its rounds (one round at least).
    static constexpr int64_t SPREAD_PAIRS = 4000000;
    static int32_t SpreadRounds(size_t count);
};
