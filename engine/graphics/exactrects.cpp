#include "graphics/exactrects.h"

#include <algorithm>
#include <cmath>

namespace Kelvane {

namespace {

// How far from a pixel centre or a texel edge counts as clear of it: far beyond the rounding
// of either path (a few millionths of a texel over a few thousand pixels).
constexpr double kClearance = 1.0 / 64.0;
// Longer sides are not walked; their quads keep the triangle path.
constexpr double kLongestSide = 4096.0;

bool NearWhole(double v) { return std::fabs(v - std::nearbyint(v)) < kClearance; }

// The fewest pixels (at most kLongestRepeat, and fewer than half of centres) after which a step of
// perPixel texels a pixel comes back to nearly the same place within a texel: so nearly that over
// all the centres it drifts by a small part of the clearance at most. 0 when there is none.
constexpr unsigned int kLongestRepeat = 64;
unsigned int RepeatOf(double perPixel, unsigned int centres)
{
    for (unsigned int q = 1; q <= kLongestRepeat && 2 * q < centres; ++q) {
        const double miss = std::fabs(q * perPixel - std::nearbyint(q * perPixel));
        if ((double(centres) / q + 1) * miss <= kClearance / 4) return q;
    }
    return 0;
}

// One axis: the quad spans p0..p1 (either order) with texture coordinates t0..t1 in a texture of
// size texels.
bool AxisFillsAlike(float p0, float p1, float t0, float t1, unsigned int size)
{
    if (size == 0 || !std::isfinite(p0) || !std::isfinite(p1) || !std::isfinite(t0) || !std::isfinite(t1))
        return false;
    const double lo = std::min(p0, p1), hi = std::max(p0, p1);
    if (!(hi > lo) || hi - lo > kLongestSide) return false;
    // Pixel centres lie at whole numbers and a half.
    if (NearWhole(lo - 0.5) || NearWhole(hi - 0.5)) return false;
    const double perPixel = (double(t1) - double(t0)) * size / (double(p1) - double(p0));
    const double first = std::ceil(lo - 0.5) + 0.5;
    const double atFirst = (double(t0) + (first - p0) * (double(t1) - double(t0)) / (double(p1) - double(p0))) * size;
    // A whole number of texels a pixel: every centre sits where the first does within a texel.
    const unsigned int centres =
        std::nearbyint(perPixel) == perPixel ? 1u : static_cast<unsigned int>(std::ceil(hi - first));
    const auto walk = [&](unsigned int from, unsigned int to) {
        for (unsigned int i = from; i < to; ++i)
            if (NearWhole(atFirst + i * perPixel)) return false;
        return true;
    };
    // Most quads are drawn at a simple scale (twice, a half, 17 texels over 49 pixels): then the
    // centres' places within their texels repeat every few pixels but for a small drift, and the
    // first repeat tells the rest. Only a place within that drift of the clearance walks every
    // centre.
    const unsigned int period = RepeatOf(perPixel, centres);
    if (period == 0) return walk(0, centres);
    const double miss = std::fabs(period * perPixel - std::nearbyint(period * perPixel));
    const double drift = (double(centres) / period + 1) * miss + 1e-9;
    bool unsure = false;
    for (unsigned int i = 0; i < period; ++i) {
        const double v = atFirst + i * perPixel;
        const double off = std::fabs(v - std::nearbyint(v));
        if (off < kClearance) return false;
        unsure = unsure || off < kClearance + drift;
    }
    return !unsure || walk(period, centres);
}

// One axis of a trim: the side at p0 samples texel coordinate a, the side at p1 b; the sides move
// to the part of a..b within lo..hi. False when nothing is left.
bool TrimAxis(float& p0, float& p1, float& t0, float& t1, unsigned int size, unsigned int lo, unsigned int hi)
{
    const double a = double(t0) * size, b = double(t1) * size;
    const double na = a < b ? std::max(a, double(lo)) : std::min(a, double(hi));
    const double nb = a < b ? std::min(b, double(hi)) : std::max(b, double(lo));
    if (a < b ? na >= nb : na <= nb) return false;
    const double perTexel = (double(p1) - double(p0)) / (b - a);
    const float np0 = static_cast<float>(p0 + (na - a) * perTexel);
    const float np1 = static_cast<float>(p0 + (nb - a) * perTexel);
    p0 = np0;
    p1 = np1;
    t0 = static_cast<float>(na / size);
    t1 = static_cast<float>(nb / size);
    return true;
}

} // namespace

bool TrimRectQuad(VertexPositionColorTexture* corners, unsigned int textureWidth, unsigned int textureHeight,
                  unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1)
{
    float left = corners[0].position.x, right = corners[1].position.x;
    float top = corners[0].position.y, bottom = corners[2].position.y;
    float uLeft = corners[0].textureCoordinate.x, uRight = corners[1].textureCoordinate.x;
    float vTop = corners[0].textureCoordinate.y, vBottom = corners[2].textureCoordinate.y;
    if (!TrimAxis(left, right, uLeft, uRight, textureWidth, x0, x1) ||
        !TrimAxis(top, bottom, vTop, vBottom, textureHeight, y0, y1))
        return false;
    if (left == corners[0].position.x && right == corners[1].position.x && top == corners[0].position.y &&
        bottom == corners[2].position.y)
        return false;
    VertexPositionColorTexture trimmed[4] = {corners[0], corners[1], corners[2], corners[3]};
    trimmed[0].Set(left, top, corners[0].position.z, corners[0].color, uLeft, vTop);
    trimmed[1].Set(right, top, corners[1].position.z, corners[1].color, uRight, vTop);
    trimmed[2].Set(left, bottom, corners[2].position.z, corners[2].color, uLeft, vBottom);
    trimmed[3].Set(right, bottom, corners[3].position.z, corners[3].color, uRight, vBottom);
    if (!QuadFillsAlikeAsRect(trimmed, textureWidth, textureHeight)) return false;
    std::copy(trimmed, trimmed + 4, corners);
    return true;
}

bool QuadFillsAlikeAsRect(const VertexPositionColorTexture* corners, unsigned int textureWidth,
                          unsigned int textureHeight)
{
    const VertexPositionColorTexture& tl = corners[0];
    const VertexPositionColorTexture& tr = corners[1];
    const VertexPositionColorTexture& bl = corners[2];
    const VertexPositionColorTexture& br = corners[3];
    const bool upright = tl.position.y == tr.position.y && bl.position.y == br.position.y &&
                         tl.position.x == bl.position.x && tr.position.x == br.position.x;
    const bool alongSides = tl.textureCoordinate.x == bl.textureCoordinate.x &&
                            tr.textureCoordinate.x == br.textureCoordinate.x &&
                            tl.textureCoordinate.y == tr.textureCoordinate.y &&
                            bl.textureCoordinate.y == br.textureCoordinate.y;
    return upright && alongSides &&
           AxisFillsAlike(tl.position.x, tr.position.x, tl.textureCoordinate.x, tr.textureCoordinate.x, textureWidth) &&
           AxisFillsAlike(tl.position.y, bl.position.y, tl.textureCoordinate.y, bl.textureCoordinate.y, textureHeight);
}

} // namespace Kelvane
