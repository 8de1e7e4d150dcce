// Which quads the batcher lets a renderer fill as rectangles: only those whose pixel centres sample
// clear of texel edges, with edges clear of pixel centres.
#include <gtest/gtest.h>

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
