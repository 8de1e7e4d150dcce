// The item drawing worked out as sprites without a device: icon scale and layers, the shadowed
// icon's centre, the durability bar's fill and colour, and when a count is shown.
#include <gtest/gtest.h>

#include "render/itemslotrenderer.h"

namespace {

// An overlay is a second square frame under the base in the same texture, hence the doubled
// height. The two colours differ so that a test can tell which frame a piece came from.
ItemIconLook Look(int side, bool overlay, bool onTop = false)
{
    ItemIconLook look;
    look.width = side;
    look.height = overlay ? 2 * side : side;
    look.colour = 0xFF112233u;
    look.overlayColour = 0xFF445566u;
    look.hasOverlay = overlay;
    look.overlayOnTop = onTop;
    return look;
}

TEST(ItemSlotRendererTest, AnIconIsScaledToThirtyTwoPixels)
{
    // The factor is 32 / side x scale, so 16 gives 2, 64 gives 0.5, and 16 at half scale gives 1.
    // The source rectangle keeps the texture's own size.
    const struct {
        int side;
        float scale, expected;
    } rows[] = {{16, 1.0f, 2.0f}, {32, 1.0f, 1.0f}, {64, 1.0f, 0.5f}, {16, 0.5f, 1.0f}};
    for (const auto& r : rows) {
        const std::vector<ItemDrawPiece> pieces = ItemIconPieces(Look(r.side, false), r.scale, 10, 20);
        ASSERT_EQ(pieces.size(), 1u) << r.side;
        EXPECT_FLOAT_EQ(pieces[0].scaleX, r.expected) << r.side;
        EXPECT_FLOAT_EQ(pieces[0].scaleY, r.expected) << r.side;
        EXPECT_EQ(pieces[0].source.width, static_cast<unsigned>(r.side));
        EXPECT_EQ(pieces[0].colour, 0xFF112233u);
        EXPECT_EQ(pieces[0].x, 10.0f);
        EXPECT_EQ(pieces[0].y, 20.0f);
    }
}

TEST(ItemSlotRendererTest, TheOverlayFrameIsDrawnBelowOrOverTheBase)
{
    // Pieces are drawn in list order, so the first lies underneath. The overlay's source starts at
    // y = 16, one frame down, and only its place in the list changes with the flag.
    std::vector<ItemDrawPiece> under = ItemIconPieces(Look(16, true, false), 1.0f, 0, 0);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[0].source.y, 16);
    EXPECT_EQ(under[0].colour, 0xFF445566u);
    EXPECT_EQ(under[1].source.y, 0);
    std::vector<ItemDrawPiece> over = ItemIconPieces(Look(16, true, true), 1.0f, 0, 0);
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[1].source.y, 16);
}

TEST(ItemSlotRendererTest, TheShadowedIconIsCentredWithItsShadowFirst)
{
    // A 32-pixel icon centred on 100 starts at 100 - 16 = 84; its black shadow starts 4 pixels
    // further right and comes first, so the icon covers it.
    const std::vector<ItemDrawPiece> pieces = ItemIconShadowedPieces(Look(32, false), 100, 100, 1.0f);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].colour, 0xFF000000u);
    EXPECT_EQ(pieces[0].x, 88.0f);
    EXPECT_EQ(pieces[1].x, 84.0f);
    EXPECT_EQ(pieces[1].y, 84.0f);
}

TEST(ItemSlotRendererTest, TheDurabilityBarFillsAndTurnsFromGreenToRed)
{
    // Whole, or without a maximum: no bar.
    EXPECT_TRUE(DurabilityBarPieces(100, 100, 32, 8, 0, 0).empty());
    EXPECT_TRUE(DurabilityBarPieces(5, 0, 32, 8, 0, 0).empty());
    // Half worn: the background and half the fill, green and red alike.
    std::vector<ItemDrawPiece> half = DurabilityBarPieces(50, 100, 32, 8, 10, 20);
    // The 32 x 8 texture holds two strips 4 pixels high: the background at y = 0 and the fill at y
    // = 4. At 50 of 100 the fill is cut to 32 x 50 / 100 = 16 pixels wide.
    ASSERT_EQ(half.size(), 2u);
    // The bar is centred on a 32-pixel slot: 16 to the slot's middle, less half the bar's width of
    // 32.
    EXPECT_EQ(half[0].x, 10.0f + 16 - 16);
    EXPECT_EQ(half[0].y, 46.0f);
    EXPECT_EQ(half[0].source.height, 4u);
    EXPECT_EQ(half[1].source.y, 4);
    EXPECT_EQ(half[1].source.width, 16u);
    EXPECT_EQ(half[1].colour, 0xFF000000u | 106u << 8 | 106u);
    // Nearly broken: red, a sliver of fill; broken: only the background.
    std::vector<ItemDrawPiece> low = DurabilityBarPieces(4, 100, 32, 8, 0, 0);
    ASSERT_EQ(low.size(), 2u);
    // Red is the lowest byte of the packed colour and green the next one up.
    EXPECT_GT(low[1].colour & 0xFF, (low[1].colour >> 8) & 0xFF);
    // At zero the fill piece is left out of the list, not kept with no width.
    EXPECT_EQ(DurabilityBarPieces(0, 100, 32, 8, 0, 0).size(), 1u);
}

// The flag lowers only the lower limit, letting a count of 1 show; 1001 stays hidden even with it.
// NumberText knows no such limit and writes out 2000 in full.
TEST(ItemSlotRendererTest, ACountShowsFromTwoToAThousand)
{
    EXPECT_FALSE(ShowsCount(1, false));
    EXPECT_TRUE(ShowsCount(1, true));
    EXPECT_TRUE(ShowsCount(2, false));
    EXPECT_TRUE(ShowsCount(1000, false));
    EXPECT_FALSE(ShowsCount(1001, true));
    EXPECT_EQ(NumberText(2000), "2000");
}

} // namespace
