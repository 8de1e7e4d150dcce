/*
 * Keeps a view in world pixels centred on a point and derives from it the whole-pixel corner and
 * the tiles of the current and the previous move. MoveTo does the placing; JumpTo and Resize
 * switch the mode to JUMP for one call of it and then restore it. FitWindow turns a window's size
 * and the capped zoom into a view size.
 */
#include "client/clientcamera.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds up and adds one, since a view starting inside a tile can touch one more: 1280 pixels give
// 81.
int32_t TilesOf(int32_t pixels) { return (pixels + 15) / 16 + 1; }

// A pixel position's tile, kept where the int cannot overflow.
int32_t TileOf(double pixel)
{
    const double tile = std::floor(pixel / 16.0);
    // Written negated so that a NaN, which fails every comparison, ends here and never reaches the
    // cast.
    if (!(tile > -2.0e9)) return -2000000000;
    if (!(tile < 2.0e9)) return 2000000000;
    return static_cast<int32_t>(tile);
}

} // namespace

ClientCamera::ClientCamera(int32_t w, int32_t h)
{
    width = w;
    height = h;
    Resize(w, h);
}

void ClientCamera::MoveTo(double centreX, double centreY, bool keepPrevious)
{
    const double targetX = centreX - static_cast<double>(width / 2);
    const double targetY = centreY - static_cast<double>(height / 2);
    if (mode == JUMP) {
        x = targetX;
        y = targetY;
    } else if (mode == SMOOTH) {
        const double dx = x - targetX;
        const double dy = y - targetY;
        // The cosine and sine times d give back dx and dy, so each call closes a sixteenth of the
        // gap: 160 pixels off becomes 150.
        const double d = std::sqrt(dx * dx + dy * dy);
        const float a = static_cast<float>(std::atan2(dy, dx));
        x -= static_cast<double>(static_cast<float>(std::cos(a))) * d / 16.0;
        y -= static_cast<double>(static_cast<float>(std::sin(a))) * d / 16.0;
    }
    // A position that is not a number (a player's copy gone wrong) would poison every later move.
    if (!std::isfinite(x)) x = 0.0;
    if (!std::isfinite(y)) y = 0.0;
    viewLeft = std::floor(x);
    viewTop = std::floor(y);
    previousTileX = tileX;
    previousTileY = tileY;
    tileX = TileOf(viewLeft);
    tileY = TileOf(viewTop);
    if (keepPrevious) {
        previousTileX = tileX;
        previousTileY = tileY;
    }
}

void ClientCamera::JumpTo(double centreX, double centreY)
{
    const int32_t kept = mode;
    mode = JUMP;
    MoveTo(centreX, centreY, false);
    mode = kept;
}

void ClientCamera::Resize(int32_t w, int32_t h)
{
    // Taken with the old size, before it is overwritten, so the view grows or shrinks around its
    // middle.
    const double centreX = static_cast<double>(width / 2) + x;
    const double centreY = static_cast<double>(height / 2) + y;
    width = std::max(0, w);
    height = std::max(0, h);
    viewTilesX = TilesOf(width);
    viewTilesY = TilesOf(height);
    // The jump below decides where the view ends; the tiles set here become its previous ones.
    MoveTo(centreX, centreY, true);
    const int32_t kept = mode;
    mode = JUMP;
    MoveTo(centreX, centreY, false);
    mode = kept;
}

float ClientCamera::CapZoom(float requested, int32_t windowWidth, int32_t windowHeight)
{
    float z = std::isfinite(requested) ? requested : 1.0f;
    const float limit = static_cast<float>(MAX_VIEW_PIXELS);
    if (windowWidth > 0 && static_cast<float>(windowWidth) * z > limit) z = limit / static_cast<float>(windowWidth);
    if (windowHeight > 0 && static_cast<float>(windowHeight) * z > limit) z = limit / static_cast<float>(windowHeight);
    // The minimum comes last and wins over the cap, so FitWindow limits the size again.
    return std::max(z, MIN_ZOOM);
}

bool ClientCamera::FitWindow(int32_t windowWidth, int32_t windowHeight)
{
    zoom = CapZoom(requestedZoom, windowWidth, windowHeight);
    // Truncated, and never past the cap by a rounding of the float.
    const int32_t w = std::min(MAX_VIEW_PIXELS, static_cast<int32_t>(static_cast<float>(std::max(0, windowWidth)) * zoom));
    const int32_t h = std::min(MAX_VIEW_PIXELS, static_cast<int32_t>(static_cast<float>(std::max(0, windowHeight)) * zoom));
    if (w == width && h == height) return false;
    Resize(w, h);
    return true;
}
