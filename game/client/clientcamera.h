#pragma once
// ClientCamera: the client's view of the world, a rectangle in world pixels whose size is the
// window's size times the zoom. In game it follows the local player (smoothly, a sixteenth of the
// remaining distance per tick); in the menus it jumps to where the menu world scrolls.
//
// The view never spans more than MAX_VIEW_PIXELS world pixels either way, whatever the window and
// whatever zoom is asked for: the light grid, the light map and the block renderer's ring hold
// at most 256 cells a side (byte positions), and the view plus their 32-cell margins must fit.
// A larger window therefore shows the world magnified a little, never more of it. Main thread.
#include <cstdint>

class ClientCamera {
public:
    enum Mode : int32_t { JUMP = 0, SMOOTH = 1 };

    // The largest view, in world pixels, either way; 2960 pixels is 186 cells with the partial
    // cell, which leaves the 64 cells of margin inside 256.
    static constexpr int32_t MAX_VIEW_PIXELS = 2960;
    static constexpr float MIN_ZOOM = 0.1f;

    ClientCamera(int32_t width, int32_t height);

    // Moves the view towards the world point that should become its centre: at once in mode
    // JUMP, a sixteenth of the way in mode SMOOTH. keepPrevious also makes the previous tile
    // position the new one.
    void MoveTo(double centreX, double centreY, bool keepPrevious);
    // MoveTo in mode JUMP for this call only.
    void JumpTo(double centreX, double centreY);
    // New view size in world pixels, the same world point at its centre.
    void Resize(int32_t width, int32_t height);

    // The zoom (world pixels per window pixel) that a window of that size applies for the
    // requested one: a zoom that would make the view span more than MAX_VIEW_PIXELS either way is
    // lowered until it does not (also at 1.0 and below), then raised to at least MIN_ZOOM.
    static float CapZoom(float requested, int32_t windowWidth, int32_t windowHeight);
    // A window of that size: the zoom is capped as CapZoom says (the requested one kept), and the
    // view resized to the window's size times the zoom. True when the view's size changed.
    bool FitWindow(int32_t windowWidth, int32_t windowHeight);

    int32_t mode = JUMP;
    double x = 0.0, y = 0.0;
    float zoom = 1.0f;
    float requestedZoom = 1.0f;
    double viewLeft = 0.0, viewTop = 0.0;
    int32_t width = 0, height = 0;
    int32_t tileX = 0, tileY = 0;
    int32_t previousTileX = 0, previousTileY = 0;
    // ceil(size / 16) + 1 each.
    int32_t viewTilesX = 0, viewTilesY = 0;
};
