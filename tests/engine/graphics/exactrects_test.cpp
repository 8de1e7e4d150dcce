// Which quads the batcher lets a renderer fill as rectangles: only those whose pixel centres sample
// clear of texel edges, with edges clear of pixel centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "graphics/exactrects.h"

using namespace Kelvane;

namespace {

struct QuadCase {
    const char* name;
    float x0, y0, x1, y1; // corners in pixels
    float u0, v0, u1, v1; // texture coordinates at the corners
    unsigned int size;    // texture side in texels
    bool turned;          // the corners given a quarter turn (still upright on screen)
    bool expected;
};

TEST(ExactRects, QuadsClearOfTiesMayFillAsRectangles)
{
    const float inf = std::numeric_limits<float>::infinity();
    const QuadCase cases[] = {
        {"whole pixels, one texel a pixel", 10, 20, 42, 52, 0, 0, 1, 1, 32, false, true},
        {"quarter pixels", 10.25f, 20.25f, 42.25f, 52.25f, 0, 0, 1, 1, 32, false, true},
        {"half pixels: edges on centres", 10.5f, 20, 42.5f, 52, 0, 0, 1, 1, 32, false, false},
        {"half pixels down", 10, 20.5f, 42, 52.5f, 0, 0, 1, 1, 32, false, false},
        {"twice the size", 10, 20, 74, 84, 0, 0, 1, 1, 32, false, true},
        {"half the size: centres on texel edges", 10, 20, 26, 36, 0, 0, 1, 1, 32, false, false},
        {"half the size from a quarter pixel", 10.25f, 20.25f, 26.25f, 36.25f, 0, 0, 1, 1, 32, false, true},
        {"one and a half: centres on texel edges", 10, 20, 58, 68, 0, 0, 1, 1, 32, false, false},
        {"three quarters down", 10, 20, 42, 44, 0, 0, 1, 1, 32, false, false},
        {"flipped", 10, 20, 42, 52, 1, 0, 0, 1, 32, false, true},
        {"part of a page", 10, 20, 18, 28, 0.25f, 0.5f, 0.5f, 0.75f, 32, false, true},
        {"a quarter turn", 10, 20, 42, 52, 0, 0, 1, 1, 32, true, false},
        {"no width", 10, 20, 10, 52, 0, 0, 1, 1, 32, false, false},
        {"infinite", 10, 20, inf, 52, 0, 0, 1, 1, 32, false, false},
        {"not a number", std::nanf(""), 20, 42, 52, 0, 0, 1, 1, 32, false, false},
        {"empty texture", 10, 20, 42, 52, 0, 0, 1, 1, 0, false, false},
        {"longer than walked", 0, 0, 5000, 10, 0, 0, 1, 1, 32, false, false},
    };
    for (const QuadCase& c : cases) {
        VertexPositionColorTexture quad[4];
        const Color white(255, 255, 255, 255);
        quad[0].Set(c.x0, c.y0, 0, white, c.u0, c.v0);
        quad[1].Set(c.x1, c.y0, 0, white, c.u1, c.v0);
        quad[2].Set(c.x0, c.y1, 0, white, c.u0, c.v1);
        quad[3].Set(c.x1, c.y1, 0, white, c.u1, c.v1);
        if (c.turned) {
            // Texture running down the screen's x: u along y, v along x.
            quad[1].textureCoordinate = Vector2T<float>(c.u0, c.v1);
            quad[2].textureCoordinate = Vector2T<float>(c.u1, c.v0);
        }
        EXPECT_EQ(QuadFillsAlikeAsRect(quad, c.size, c.size), c.expected) << c.name;
    }
}

// The rule itself, pixel by pixel: no edge near a pixel centre, and every covered centre samples
// clear of a texel edge (by a 64th of a texel). Places within rounding of that 64th go either way:
// tied is set for them.
bool EveryCentreClear(double p0, double p1, double t0, double t1, unsigned int size, bool& tied)
{
    const auto nearWhole = [&tied](double v) {
        const double off = std::fabs(v - std::nearbyint(v));
        tied = tied || std::fabs(off - 1.0 / 64) < 1e-7;
        return off < 1.0 / 64;
    };
    const double lo = std::min(p0, p1), hi = std::max(p0, p1);
    if (nearWhole(lo - 0.5) || nearWhole(hi - 0.5)) return false;
    bool clear = true;
    for (double centre = std::ceil(lo - 0.5) + 0.5; centre < hi; centre += 1)
        clear = !nearWhole((t0 + (centre - p0) * (t1 - t0) / (p1 - p0)) * size) && clear;
    return clear;
}

TEST(ExactRects, LongQuadsAtSimpleScalesAreJudgedAsEveryCentreWouldBe)
{
    // Texels a pixel: simple scales, whose centres fall at the same places within their texels
    // every few pixels, scales a hair off those, whose centres drift slowly from those places, and
    // others; placed at every 64th of a pixel along quads short and long.
    const double scales[] = {0.5, 2, 1.0 / 3, 3, 0.75, 2.5, 1.25, 0.3, 128.0 / 386,
                             17.0 / 49, 1.0 / 3 + 1e-6, 0.5 - 3e-7};
    const unsigned int lengths[] = {7, 70, 523, 2100};
    const unsigned int size = 4096;
    size_t judged = 0, accepted = 0;
    for (const double scale : scales) {
        for (const unsigned int length : lengths) {
            for (int step = 0; step < 256; ++step) {
                const float x0 = 3.0f + (step % 64) / 64.0f, x1 = x0 + static_cast<float>(length);
                // The texture starts at another place within a texel each time.
                const float u0 = static_cast<float>((17 + step * 0.0937) / size);
                const float u1 = static_cast<float>(u0 + length * scale / size);
                VertexPositionColorTexture quad[4];
                const Color white(255, 255, 255, 255);
                const float v1 = 4.0f / size;
                quad[0].Set(x0, 8.25f, 0, white, u0, 0);
                quad[1].Set(x1, 8.25f, 0, white, u1, 0);
                quad[2].Set(x0, 12.25f, 0, white, u0, v1);
                quad[3].Set(x1, 12.25f, 0, white, u1, v1);
                bool tied = false;
                const bool expected = EveryCentreClear(x0, x1, u0, u1, size, tied) &&
                                      EveryCentreClear(8.25, 12.25, 0, v1, size, tied);
                if (tied) continue;
                EXPECT_EQ(QuadFillsAlikeAsRect(quad, size, size), expected)
                    << "scale " << scale << ", length " << length << ", step " << step;
                ++judged;
                accepted += expected;
            }
        }
    }
    // Both answers are among the cases.
    EXPECT_GT(accepted, judged / 10);
    EXPECT_LT(accepted, judged - judged / 10);
}

struct TrimCase {
    const char* name;
    float x0, y0, x1, y1, u0, v0, u1, v1; // the quad
    unsigned int box[4];                  // visible texels x0, y0, x1, y1 of a 16 x 16 texture
    bool trimmed;
    float tx0, ty0, tx1, ty1;             // the narrowed quad's corners
};

TEST(ExactRects, QuadsNarrowToTheirVisibleTexels)
{
    const TrimCase cases[] = {
        {"a texel off each side", 10, 20, 26, 36, 0, 0, 1, 1, {1, 1, 15, 15}, true, 11, 21, 25, 35},
        {"twice the size", 10, 20, 42, 52, 0, 0, 1, 1, {2, 0, 16, 12}, true, 14, 20, 42, 44},
        {"flipped across", 10, 20, 26, 36, 1, 0, 0, 1, {0, 0, 12, 16}, true, 14, 20, 26, 36},
        {"part of the texture", 10, 20, 18, 28, 0.5f, 0.5f, 1, 1, {0, 0, 12, 16}, true, 10, 20, 14, 28},
        {"all visible", 10, 20, 26, 36, 0, 0, 1, 1, {0, 0, 16, 16}, false, 10, 20, 26, 36},
        {"nothing visible in it", 10, 20, 18, 28, 0.5f, 0.5f, 1, 1, {0, 0, 8, 16}, false, 10, 20, 18, 28},
        {"nothing visible at all", 10, 20, 26, 36, 0, 0, 1, 1, {0, 0, 0, 0}, false, 10, 20, 26, 36},
    };
    const Color tint(10, 20, 30, 40);
    for (const TrimCase& c : cases) {
        VertexPositionColorTexture quad[4];
        quad[0].Set(c.x0, c.y0, 0.5f, tint, c.u0, c.v0);
        quad[1].Set(c.x1, c.y0, 0.5f, tint, c.u1, c.v0);
        quad[2].Set(c.x0, c.y1, 0.5f, tint, c.u0, c.v1);
        quad[3].Set(c.x1, c.y1, 0.5f, tint, c.u1, c.v1);
        ASSERT_TRUE(QuadFillsAlikeAsRect(quad, 16, 16)) << c.name;
        EXPECT_EQ(TrimRectQuad(quad, 16, 16, c.box[0], c.box[1], c.box[2], c.box[3]), c.trimmed) << c.name;
        EXPECT_EQ(quad[0].position.x, c.tx0) << c.name;
        EXPECT_EQ(quad[0].position.y, c.ty0) << c.name;
        EXPECT_EQ(quad[3].position.x, c.tx1) << c.name;
        EXPECT_EQ(quad[3].position.y, c.ty1) << c.name;
        EXPECT_EQ(quad[1].position.x, quad[3].position.x) << c.name;
        EXPECT_EQ(quad[2].position.y, quad[3].position.y) << c.name;
        // Each corner still samples what the whole quad sampled at its place.
        const float du = (c.u1 - c.u0) / (c.x1 - c.x0), dv = (c.v1 - c.v0) / (c.y1 - c.y0);
        EXPECT_FLOAT_EQ(quad[0].textureCoordinate.x, c.u0 + (quad[0].position.x - c.x0) * du) << c.name;
        EXPECT_FLOAT_EQ(quad[3].textureCoordinate.y, c.v0 + (quad[3].position.y - c.y0) * dv) << c.name;
        EXPECT_EQ(quad[3].color.alpha, 40) << c.name;
        EXPECT_EQ(quad[3].position.z, 0.5f) << c.name;
    }
}

} // namespace
