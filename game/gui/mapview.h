#pragma once
// MapView: what the client keeps for the map screen -- the portal list the server offered
// (client-bound 69), a marker square per portal in map pixels (one map pixel for four units), the
// drag that moves the view, the hovered marker and the portal the player came from. The
// computations here are pure; the map form (mapscreen.h) draws and sends.
#include <cstdint>
#include <string>
#include <vector>

#include "world/worlddata.h"

struct MapMarkerRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

struct MapView {
    static constexpr int32_t MARKER_SIZE = 16;
    // Units per map pixel.
    static constexpr int32_t UNITS_PER_PIXEL = 4;
    static constexpr int32_t GRID = 256;

    std::vector<WorldNS::Portal> portals;
    std::vector<MapMarkerRect> markers;
    int32_t dragStartPointerX = 0, dragStartPointerY = 0, dragStartViewX = 0, dragStartViewY = 0;
    bool dragActive = false;
    int32_t viewX = 0, viewY = 0;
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

    // The list offered from the portal at (x, y): the view centres on it, the markers are made
    // and the portal at the origin (the last one there) gives the current name, owner and colour.
    void Reset(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& list);
    // The marker square of a portal: (xi / 4 - 8, yi / 4 - 8, 16, 16), dividing toward zero.
    static MapMarkerRect MarkerOf(const WorldNS::Portal& portal);
    // The marker under the screen point (px, py) on a W x H screen, the last one in the list
    // winning; -1 for none.
    int32_t MarkerAt(int32_t W, int32_t H, int32_t px, int32_t py) const;
    // Whether a marker lies (partly) within the W x H view.
    bool MarkerInView(const MapMarkerRect& m, int32_t W, int32_t H) const;
    // Whether the local player may rename the portal at the origin: an operator, or the portal has
    // no owner, or the owner is the player (letter case ignored).
    bool MayRename(const std::string& localName, bool isOperator) const;
    // The grid cell (256 map pixels a side) under the screen point, or false with (0, 0) when the
    // point lies outside the screen.
    bool CellAt(int32_t W, int32_t H, int32_t px, int32_t py, int32_t& cx, int32_t& cy) const;
};
