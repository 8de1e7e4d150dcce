// Where effects are drawn: the screen position of a scaled effect, its colour masked by its
// opacity, and which effects the view's margin takes.
#include <gtest/gtest.h>

#include "effects/effect.h"
#include "render/effectrenderer.h"

namespace {

// The tint is opaque white and both scale rates are equal, so a test changes just the property it
// is about. Opacity keeps the entity's default here; the opacity test sets it itself.
EffectNS::Entity Box(double x, double y, int32_t w, int32_t h, float scale = 1.0f)
{
    EffectNS::Entity e;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    e.spriteEx.scaleRateX = scale;
    e.spriteEx.scaleRateY = scale;
    e.color = Kelvane::Color::FromPacked(0xFFFFFFFFu);
    return e;
}

TEST(EffectRenderTest, AScaledEffectStaysCentredOnItsBox)
{
    const EffectNS::Entity half = Box(100.7, 50.2, 16, 8, 0.5f);
    // At half scale the 16 x 8 box is drawn 8 x 4, leaving (16 - 8) / 2 = 4 pixels on the left and
    // (8 - 4) / 2 = 2 on top. The box itself starts at 10, 10: 100.7 - 90 and 50.2 - 40 without
    // their fractions.
    const EffectRender::Placement p = EffectRender::Place(half, 90, 40);
    EXPECT_FLOAT_EQ(p.x, 10 + 4) << "16 x (1 - 0.5) / 2 right of the box's whole-pixel left edge";
    EXPECT_FLOAT_EQ(p.y, 10 + 2);
    const EffectRender::Placement whole = EffectRender::Place(Box(-0.5, 3, 16, 16), 0, 0);
    EXPECT_FLOAT_EQ(whole.x, -1) << "floor, not truncation";
    EXPECT_FLOAT_EQ(whole.y, 3);
    // Above full scale the same formula goes negative, 10 x (1 - 2) / 2 = -5, so the effect grows
    // out of its box evenly on both sides.
    const EffectRender::Placement big = EffectRender::Place(Box(0, 0, 10, 10, 2.0f), 0, 0);
    EXPECT_FLOAT_EQ(big.x, -5);
}

TEST(EffectRenderTest, OpacityMasksTheTintsAlpha)
{
    struct Row {
        uint32_t tint;
        double alpha;
        uint32_t colour;
    };
    // Opacity becomes a bit mask, not a factor: 0.5 gives 127 = 0x7F, and 0x40 & 0x7F stays 0x40
    // where multiplying would give 0x20. Opacity above 1 counts as 1; 7 x 255 cut to a byte would
    // give 0xF9.
    const Row rows[] = {
        {0xFFFFFFFFu, 1.0, 0xFFFFFFFFu}, {0xFF204060u, 0.5, 0x7F204060u}, {0x40FFFFFFu, 1.0, 0x40FFFFFFu},
        {0x40FFFFFFu, 0.5, 0x00FFFFFFu | (0x40u & 0x7Fu) << 24}, {0xFF00FF00u, 0.0, 0x0000FF00u},
        {0xFF00FF00u, 7.0, 0xFF00FF00u},
    };
    for (const Row& row : rows) {
        EffectNS::Entity e = Box(0, 0, 4, 4);
        e.color = Kelvane::Color::FromPacked(row.tint);
        e.alpha = row.alpha;
        EXPECT_EQ(EffectRender::Place(e, 0, 0).colour, row.colour) << std::hex << row.tint << " " << row.alpha;
    }
}

TEST(EffectRenderTest, EffectsOverlappingTheViewWidenedByEightPixelsAreDrawn)
{
    // View 100..420 x 50..290.
    struct Row {
        double x, y;
        bool visible;
    };
    // Touching the widened edge is not enough: a 10-pixel box at x = 82 ends exactly at 100 - 8 =
    // 92 and is left out, while 82.1 reaches in.
    const Row rows[] = {
        {200, 100, true}, {100 - 8 - 10 + 0.1, 100, true}, {100 - 8 - 10, 100, false}, {420 + 8 - 0.1, 100, true},
        {420 + 8, 100, false}, {200, 290 + 8, false},     {200, 50 - 8 - 10, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EffectRender::Visible(Box(row.x, row.y, 10, 10), 100, 50, 320, 240), row.visible)
            << row.x << "," << row.y;
}

} // namespace
