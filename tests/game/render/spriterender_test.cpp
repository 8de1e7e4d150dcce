// Drawing helpers without a device: the pieces of a nine-slice and the order of draw commands.
#include <gtest/gtest.h>

#include <vector>

#include "render/spriterender.h"

namespace {

struct Expected {
    int sx, sy, sw, sh;
    float x, y, scaleX, scaleY;
};

void ExpectPieces(const std::vector<NineSlicePiece>& pieces, const std::vector<Expected>& expected)
{
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const NineSlicePiece& p = pieces[i];
        const Expected& e = expected[i];
        EXPECT_EQ(p.source.x, e.sx);
        EXPECT_EQ(p.source.y, e.sy);
        EXPECT_EQ(static_cast<int>(p.source.width), e.sw);
        EXPECT_EQ(static_cast<int>(p.source.height), e.sh);
        EXPECT_FLOAT_EQ(p.x, e.x);
        EXPECT_FLOAT_EQ(p.y, e.y);
        EXPECT_FLOAT_EQ(p.scaleX, e.scaleX);
        EXPECT_FLOAT_EQ(p.scaleY, e.scaleY);
    }
}

TEST(NineSlice, AllBordersKeepCornersAndStretchTheRest)
{
    // Frame 1 of a 48-pixel strip (source x 48), border 16, over 100 x 40 at (10, 20).
    ExpectPieces(NineSlicePieces(48, 16, 1, 10, 20, 100, 40, NineSliceEdge::ALL),
                 {{48, 0, 16, 16, 10, 20, 1, 1},        // top-left
                  {80, 0, 16, 16, 94, 20, 1, 1},        // top-right
                  {48, 32, 16, 16, 10, 44, 1, 1},       // bottom-left
                  {80, 32, 16, 16, 94, 44, 1, 1},       // bottom-right
                  {64, 0, 16, 16, 26, 20, 4.25f, 1},    // top
                  {64, 32, 16, 16, 26, 44, 4.25f, 1},   // bottom
                  {48, 16, 16, 16, 10, 36, 1, 0.5f},    // left
                  {80, 16, 16, 16, 94, 36, 1, 0.5f},    // right
                  {64, 16, 16, 16, 26, 36, 4.25f, 0.5f}}); // centre
}

TEST(NineSlice, SidesWithoutBorderAreFilledFromTheCentre)
{
    // No flags: nine centre pieces.
    for (const NineSlicePiece& p : NineSlicePieces(48, 16, 0, 0, 0, 100, 40, 0)) {
        EXPECT_EQ(p.source.x, 16);
        EXPECT_EQ(p.source.y, 16);
    }
    // Left and bottom only: the top-left corner takes the left middle squeezed to the border,
    // the bottom-right corner the bottom middle, the top edge the centre.
    const std::vector<NineSlicePiece> pieces =
        NineSlicePieces(48, 16, 0, 0, 0, 100, 40, NineSliceEdge::LEFT | NineSliceEdge::BOTTOM);
    ASSERT_EQ(pieces.size(), 9u);
    EXPECT_EQ(pieces[0].source.x, 0);
    EXPECT_EQ(pieces[0].source.y, 16);
    EXPECT_FLOAT_EQ(pieces[0].scaleX, 1);
    EXPECT_FLOAT_EQ(pieces[0].scaleY, 1);
    EXPECT_EQ(pieces[3].source.y, 32);
    EXPECT_FLOAT_EQ(pieces[3].scaleX, 1);
    EXPECT_EQ(pieces[4].source.x, 16);
    EXPECT_FLOAT_EQ(pieces[4].scaleY, 1); // b / o = 16 / 16
    // A width of exactly 2b: zero horizontal scale in the middle column.
    const std::vector<NineSlicePiece> thin = NineSlicePieces(48, 16, 0, 0, 0, 32, 40, NineSliceEdge::ALL);
    EXPECT_FLOAT_EQ(thin[4].scaleX, 0);
    EXPECT_FLOAT_EQ(thin[8].scaleX, 0);
    // A border that leaves no middle draws nothing rather than dividing by zero.
    EXPECT_TRUE(NineSlicePieces(32, 16, 0, 0, 0, 100, 40, NineSliceEdge::ALL).empty());
    EXPECT_TRUE(NineSlicePieces(0, 0, 0, 0, 0, 100, 40, NineSliceEdge::ALL).empty());
}

TEST(DrawCommandList, AddsInOrderAndSortsByDepthThenTexture)
{
    DrawCommandList list;
    Kelvane::TextureLocation a, b, c, d;
    a._id = 9;
    b._id = 2;
    c._id = 100;
    d._id = 0x80000000u;
    const Kelvane::Rect<int, unsigned int> source(0, 0, 16, 16);
    EXPECT_EQ(list.Add(a, source, 0, 0, 0, 5), 0);
    EXPECT_EQ(list.Add(b, source, 0, 0, 0, 5), 1);
    EXPECT_EQ(list.Add(c, source, 0, 0, 0, 7), 2);
    EXPECT_EQ(list.Add(d, source, 0, 0, 0, -1000000), 3);
    Kelvane::TextureLocation e;
    e._id = 1;
    list.Add(e, source, 0, 0, 0, -1000000);
    list.Sort();
    std::vector<std::pair<int32_t, uint32_t>> order;
    for (const SpriteInfo& info : list.Commands()) order.push_back({info.depth, info.textureKey});
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, uint32_t>>{
                         {7, 100}, {5, 2}, {5, 9}, {-1000000, 1}, {-1000000, 0x80000000u}}));
}

} // namespace
