// The block drawer's passes, recorded sprite by sprite: vertical runs, border-cut and pipe
// tiles, border pieces, back shadows, cached layouts replayed with the camera, cracks, furniture
// with its draw behaviours, and liquids; content values that would divide by zero draw nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "blocks/behaviours.h"
#include "blocks/wellknownblocks.h"
#include "game/render/blockrenderfixture.h"
#include "render/drawbehaviours.h"

using KvTest::DrawnSprite;
using RenderNS::BlockPass;
using RenderNS::Border;
using RenderNS::FixedList;

namespace {

class BlockDrawerTest : public KvTest::BlockRenderFixture {
protected:
    void SetUp() override
    {
        BlockRenderFixture::SetUp();
        RenderNS::RegisterDrawBehaviours();
    }
    static BlockNS::Hook Behaviour(const char* name)
    {
        const int32_t* id = BlockNS::BehaviourNames(BlockNS::HookKind::DRAW).Find(name);
        EXPECT_NE(id, nullptr) << name;
        return BlockNS::Hook{id ? *id : 0};
    }
    // Sprites of one texture.
    static std::vector<DrawnSprite> Of(const std::vector<DrawnSprite>& all, unsigned texture)
    {
        std::vector<DrawnSprite> out;
        for (const DrawnSprite& s : all)
            if (s.texture == texture) out.push_back(s);
        return out;
    }
    // A unit whose noise lies in [lo, hi) on row y, searching right from x.
    int NoiseColumn(int x, int y, float lo, float hi)
    {
        for (int i = x; i < x + 500; ++i) {
            const float n = RenderNS::BlockRenderer::CellNoise(i, y, 0);
            if (n >= lo && n < hi) return i;
        }
        ADD_FAILURE() << "no noise in range";
        return x;
    }
};

struct Piece {
    int sx, sy, sw, sh;
    float x, y;
    bool operator==(const Piece& o) const
    {
        return sx == o.sx && sy == o.sy && sw == o.sw && sh == o.sh && x == o.x && y == o.y;
    }
};
std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << "(" << p.sx << "," << p.sy << "," << p.sw << "," << p.sh << " @ " << p.x << "," << p.y << ")";
}
std::vector<Piece> Pieces(const FixedList<Border>& list)
{
    std::vector<Piece> out;
    for (const Border& b : list) out.push_back({b.sourceX, b.sourceY, b.sourceWidth, b.sourceHeight, b.x, b.y});
    return out;
}

TEST(BorderPieces, CutAndBorderCutOutlines)
{
    struct Case {
        const char* name;
        bool borderCut;
        uint8_t links;
        bool noLinkVertical;
        int rowOrInterval;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {"isolated, noise row 1", false, 0, false, 1,
         {{32, 8, 8, 16, -8, 0}, {56, 8, 8, 16, 16, 0}, {40, 0, 16, 8, 0, -8}, {40, 24, 16, 8, 0, 16}}},
        {"linked below and up-left", false, 0x11, false, 0,
         {{0, 16, 8, 8, -8, 8}, {24, 8, 8, 16, 16, 0}, {0, 40, 8, 8, 0, -8}, {16, 0, 8, 8, 8, -8}}},
        {"all four sides linked", false, 0x5A, false, 2, {}},
        {"all four sides linked, no vertical link", false, 0x5A, true, 0, {{8, 0, 16, 8, 0, -8}}},
        {"down-left only", false, 0x04, false, 0,
         {{0, 8, 8, 8, -8, 0}, {24, 8, 8, 16, 16, 0}, {8, 0, 16, 8, 0, -8}, {0, 32, 8, 8, 0, 16}, {16, 24, 8, 8, 8, 16}}},
        {"border-cut wall, interval 4", true, 0, false, 4,
         {{0, 120, 8, 16, -8, 0}, {24, 120, 8, 16, 16, 0}, {8, 112, 16, 8, 0, -8}, {8, 136, 16, 8, 0, 16}}},
        {"border-cut wall, up-right and down-right", true, 0xA0, false, 4,
         {{0, 120, 8, 16, -8, 0}, {24, 128, 8, 8, 16, 8}, {8, 112, 8, 8, 0, -8}, {40, 120, 8, 8, 8, -8},
          {8, 136, 8, 8, 0, 16}, {40, 112, 8, 8, 8, 16}}},
        {"border-cut wall, all linked, no vertical link", true, 0x5A, true, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedList<Border> out(64);
        if (c.borderCut) RenderNS::BorderCutWallPieces(c.links, c.noLinkVertical, c.rowOrInterval, 0, 0, 0xFFFFFFFFu, 1, out);
        else RenderNS::CutBorderPieces(c.links, c.noLinkVertical, c.rowOrInterval, 0, 0, 0xFFFFFFFFu, 1, out);
        EXPECT_EQ(Pieces(out), c.expected);
    }
    // A full list takes no more pieces.
    FixedList<Border> small(3);
    RenderNS::CutBorderPieces(0, false, 0, 0, 0, 0, 1, small);
    EXPECT_EQ(small.Count(), 3u);
    EXPECT_EQ(small.Dropped(), 1u);
    // Cleared, it is filled again from the start, over what it held.
    const std::vector<Piece> first = Pieces(small);
    small.Clear();
    Border one;
    one.sourceX = 99;
    EXPECT_TRUE(small.Push(one));
    ASSERT_EQ(small.Count(), 1u);
    EXPECT_EQ(small[0].sourceX, 99);
    EXPECT_EQ(small.Capacity(), 3u);
    RenderNS::CutBorderPieces(0, false, 0, 0, 0, 0, 1, small);
    EXPECT_EQ(small.Count(), 3u);
    EXPECT_EQ(small.Dropped(), 3u);
    EXPECT_EQ(Pieces(small)[1], first[0]);
}

TEST_F(BlockDrawerTest, AColumnOfEqualCellsBecomesRunsWithinThePatternInterval)
{
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK, 4));
    for (int y = 502; y <= 506; ++y) Front(500, y, rock);
    Tick(480, 480);
    const std::vector<DrawnSprite> all = Of(Pass(BlockPass::FRONTS, 480 * 16, 480 * 16), unsigned(rock + 100));
    ASSERT_EQ(all.size(), 2u);
    std::vector<std::pair<int, int>> runs; // (screen y, height)
    for (const DrawnSprite& s : all) runs.push_back({int(s.y), s.sh});
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{22 * 16, 32}, {24 * 16, 48}}));
    for (const DrawnSprite& s : all) {
        EXPECT_EQ(s.sx, (500 % 4) * 16);
        EXPECT_EQ(s.sy, s.y == 22 * 16 ? 2 * 16 : 0);
        EXPECT_FLOAT_EQ(s.x, 20 * 16);
    }
}

TEST_F(BlockDrawerTest, BorderCutAndPipeTilesTakeTheirPieceFromTheLinks)
{
    const int brick = AddBlock(Tile(6, BlockNS::RENDER_BORDER_CUT, 2));
    const int pipe = AddBlock(Tile(7, BlockNS::RENDER_PIPE));
    // A plus of bricks around (500, 500) and the lower diagonals: all four orthogonal links, the
    // up-left diagonal missing -> column 0, row 0.
    for (const auto& p : {std::pair<int, int>{500, 500}, {499, 500}, {501, 500}, {500, 499}, {500, 501}, {501, 499},
                          {499, 501}, {501, 501}})
        Front(p.first, p.second, brick);
    // A pipe linked left and right.
    for (int x = 519; x <= 521; ++x) Front(x, 510, pipe);
    Tick(480, 480);
    EXPECT_EQ(R(500, 500).frontLinks, 0xFE);
    const std::vector<DrawnSprite> drawn = Pass(BlockPass::FRONTS, 480 * 16, 480 * 16);
    bool foundBrick = false, foundPipe = false;
    for (const DrawnSprite& s : drawn) {
        if (s.texture == unsigned(brick + 100) && s.x == 20 * 16 && s.y == 20 * 16) {
            foundBrick = true;
            EXPECT_EQ(s.sx, 0);
            EXPECT_EQ(s.sy, 0);
        }
        if (s.texture == unsigned(pipe + 100) && s.x == 40 * 16 && s.y == 30 * 16) {
            foundPipe = true;
            EXPECT_EQ(s.sx, 16);
            EXPECT_EQ(s.sy, 0);
        }
    }
    EXPECT_TRUE(foundBrick);
    EXPECT_TRUE(foundPipe);
}

TEST_F(BlockDrawerTest, SlopedWallsTakeTheSlopeColumnsByVariantAndNoise)
{
    BlockData wallData = Tile(5, BlockNS::RENDER_BLOCK);
    wallData.allowSlope = true;
    const int wall = AddBlock(wallData);
    // A ceiling edge of walls stepping up on the left (variant 3) at a unit whose noise is in [0.5, 0.75).
    const int x = NoiseColumn(490, 500, 0.5f, 0.75f);
    ASSERT_LT(x, 540);
    Wall(x, 500, wall);
    U(x, 500).SetFlag2(WorldNS::Unit::WALL_SLOPE, true);
    Wall(x, 499, wall);
    Wall(x - 1, 499, wall);
    Wall(x + 1, 500, wall);
    Tick(480, 480);
    ASSERT_EQ(R(x, 500).WallVariant(), 3);
    bool found = false;
    for (const DrawnSprite& s : Pass(BlockPass::WALLS, 480 * 16, 480 * 16))
        if (s.x == (x - 480) * 16 && s.y == 20 * 16) {
            found = true;
            EXPECT_EQ(s.sx, 128);
            EXPECT_EQ(s.sy, 144);
            EXPECT_EQ(s.colour, 0xFFA7A7A7u);
        }
    EXPECT_TRUE(found);
}

TEST_F(BlockDrawerTest, CachedLayoutsAreReplayedWithTheCameraUntilTheWindowChanges)
{
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    Front(500, 500, rock);
    Tick(480, 480);
    ASSERT_TRUE(renderer->Rebatch());
    const std::vector<DrawnSprite> first = Pass(BlockPass::FRONTS, 480 * 16, 480 * 16);
    const size_t commands = renderer->Drawer().Commands(BlockPass::FRONTS).Commands().size();
    renderer->EndFrame();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FLOAT_EQ(first[0].x, 320);
    // One unit right (no new window) and 0.6 px more: the list is replayed shifted, not rebuilt.
    // Changing the world without marking it shows that nothing is laid out again.
    Front(501, 500, rock);
    Tick(481, 480);
    ASSERT_FALSE(renderer->Rebatch());
    const std::vector<DrawnSprite> moved = Pass(BlockPass::FRONTS, 481 * 16 + 0.6, 480 * 16);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FLOAT_EQ(moved[0].x, 304);
    EXPECT_EQ(renderer->Drawer().Commands(BlockPass::FRONTS).Commands().size(), commands);
    // Marking the cell lays the pass out again.
    renderer->MarkCellDirty(501, 500);
    Tick(481, 480);
    ASSERT_TRUE(renderer->Rebatch());
    EXPECT_EQ(Pass(BlockPass::FRONTS, 481 * 16, 480 * 16).size(), 2u); // a sprite per column
}

TEST_F(BlockDrawerTest, BackShadowCornersCountTheirShadowingNeighbours)
{
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    const int back = AddBlock(Tile(5, BlockNS::RENDER_BLOCK));
    // A wall framed by rocks on every side but the right column.
    Wall(500, 500, back);
    for (const auto& p : {std::pair<int, int>{499, 499}, {499, 500}, {499, 501}, {500, 499}, {500, 501}}) Front(p.first, p.second, rock);
    Tick(480, 480);
    EXPECT_EQ(R(500, 500).backShadowMask, 0x1Fu);
    Pass(BlockPass::WALLS, 480 * 16, 480 * 16);
    Pass(BlockPass::BACK_SHADOWS, 480 * 16, 480 * 16);
    ASSERT_EQ(out.quads.size(), 4u);
    // Top-left: bits 0, 1, 3 -> 75; bottom-left: 1, 2, 4 -> 75; top-right: 3 -> 25; bottom-right: 4 -> 25.
    EXPECT_EQ(out.quads[0].color.alpha, 75);
    EXPECT_EQ(out.quads[1].color.alpha, 25);
    EXPECT_EQ(out.quads[2].color.alpha, 25);
    EXPECT_EQ(out.quads[3].color.alpha, 75);
    EXPECT_FLOAT_EQ(out.quads[0].position.x, 320);
    // Never more than 80: all nine bits on a wall behind glass.
    BlockData glassData = Tile(8, BlockNS::RENDER_BLOCK);
    glassData.lightTransparent = true;
    glassData.isBackground = true;
    const int glass = AddBlock(glassData);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) Front(520 + dx, 500 + dy, glass);
    Wall(520, 500, back);
    renderer->RequestFullRebuild();
    Tick(480, 480);
    EXPECT_EQ(R(520, 500).backShadowMask, 0x1FFu);
    renderer->EndFrame();
    renderer->RequestFullRebuild();
    Tick(480, 480);
    Pass(BlockPass::WALLS, 480 * 16, 480 * 16);
    Pass(BlockPass::BACK_SHADOWS, 480 * 16, 480 * 16);
    bool found = false;
    for (size_t i = 0; i + 3 < out.quads.size(); i += 4)
        if (out.quads[i].position.x == 40 * 16) {
            found = true;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(out.quads[i + k].color.alpha, 80);
        }
    EXPECT_TRUE(found);
    // A later frame without a new layout moves the cached quads with the camera.
    renderer->EndFrame();
    Tick(480, 480);
    Pass(BlockPass::BACK_SHADOWS, 480 * 16 + 5, 480 * 16);
    EXPECT_FLOAT_EQ(out.quads[0].position.x, 315);
}

TEST_F(BlockDrawerTest, CracksDrawOnTilesOnlyAndNeverPastTheirCapacity)
{
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    BlockNS::ModTextureData crack;
    crack.textureData._id = 77;
    crack.width = crack.height = 16;
    table.modTextures.resize(3);
    table.modTextures[2] = crack;
    const int saved = g_wellKnownBlocks.crackTexture;
    g_wellKnownBlocks.crackTexture = 2;
    const int box = AddBlock(Furniture(1, 1));
    Front(500, 500, rock);
    PlaceFurniture(501, 500, box);
    Tick(480, 480);
    std::array<std::vector<RenderNS::DigCrack>, 2> digs;
    digs[0].push_back({500, 500, 3});
    digs[0].push_back({501, 500, 2}); // furniture: no crack
    digs[0].push_back({502, 500, 2}); // nothing there
    renderer->SetDigList(&digs);
    std::vector<DrawnSprite> drawn = Pass(BlockPass::FRONT_CRACKS, 480 * 16, 480 * 16);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, 77u);
    EXPECT_EQ(drawn[0].sy, 32);
    EXPECT_EQ(drawn[0].colour, 0x80FFFFFFu);
    EXPECT_TRUE(Pass(BlockPass::WALL_CRACKS, 480 * 16, 480 * 16).empty());
    // 70000 cracks in one frame: 65536 are drawn.
    digs[0].assign(70000, RenderNS::DigCrack{500, 500, 1});
    EXPECT_EQ(Pass(BlockPass::FRONT_CRACKS, 480 * 16, 480 * 16).size(), 65536u);
    g_wellKnownBlocks.crackTexture = saved;
    renderer->SetDigList(nullptr);
}

TEST_F(BlockDrawerTest, FurnitureIsDrawnByItsBehaviourAnimationOrPlainly)
{
    const int cx = 480 * 16, cy = 480 * 16;
    // Plain: a 3 x 2 furniture at (510, 520) is drawn from x - 1, y - 1.
    BlockData tableData = Furniture(3, 2);
    tableData.directionDraw = true;
    const int desk = AddBlock(tableData);
    PlaceFurniture(510, 520, desk, 1);
    // DrawGeneral on a 64-pixel picture for a 2-wide furniture: 2 frames, chosen by noise.
    BlockData generalData = Furniture(2, 1);
    generalData.pOnDraw = Behaviour("DrawGeneral");
    const int general = AddBlock(generalData);
    textureSizes.push_back({unsigned(general + 100), {64, 16}});
    const int lowX = NoiseColumn(490, 530, 0.0f, 0.5f), highX = NoiseColumn(lowX + 3, 530, 0.5f, 1.0f);
    PlaceFurniture(lowX, 530, general);
    PlaceFurniture(highX, 530, general);
    // A chest shown open by its animation index.
    BlockData chestData = Furniture(2, 2);
    chestData.pOnDraw = Behaviour("DrawChest");
    const int chest = AddBlock(chestData);
    PlaceFurniture(500, 505, chest);
    U(500, 505).SetAnimationIndex(1);
    // An animation entry with frameStart 2 and frameSpeed 0 shows frame 0.
    BlockData lampData = Furniture(1, 1);
    lampData.animation = BlockNS::DeepPtr<BlockNS::AnimationData>(std::make_shared<BlockNS::AnimationData>());
    lampData.animation->main.frameStart = 2;
    lampData.animation->main.frameCount = 3;
    lampData.animation->main.frameSpeed = 0;
    const int lamp = AddBlock(lampData);
    PlaceFurniture(505, 500, lamp);
    // frameSpeed 4, frameCount 3: one frame every 4 ticks, the next column a tick ahead.
    BlockData fanData = lampData;
    fanData.animation->main.frameStart = 0;
    fanData.animation->main.frameSpeed = 4;
    const int fan = AddBlock(fanData);
    PlaceFurniture(506, 500, fan);
    PlaceFurniture(507, 500, fan);
    // A torch on the ground, and one on a wall with a tile to its left.
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    BlockData torchData = Furniture(1, 1);
    torchData.pOnDraw = Behaviour("DrawTorch");
    const int torch = AddBlock(torchData);
    PlaceFurniture(512, 500, torch);
    Front(512, 501, rock);
    Wall(513, 500, rock);
    Front(514, 499, rock);
    Front(513, 500, rock);
    PlaceFurniture(514, 500, torch); // left of it (513, 500) is a flat tile, nothing below
    // An electric storage blinking at animation index 2.
    BlockData storeData = Furniture(1, 1);
    storeData.pOnDraw = Behaviour("DrawElectricStorage");
    const int store = AddBlock(storeData);
    PlaceFurniture(516, 500, store);
    U(516, 500).SetAnimationIndex(2);

    // Cables joined left and right (mask 9, frame 1): one idle, one carrying power, and a
    // powered one whose picture has no lit half.
    BlockData cableData = Furniture(1, 1);
    cableData.pOnDraw = Behaviour("DrawCable");
    const int cable = AddBlock(cableData);
    textureSizes.push_back({unsigned(cable + 100), {64, 128}});
    const int flatCable = AddBlock(cableData);
    textureSizes.push_back({unsigned(flatCable + 100), {64, 64}});
    PlaceFurniture(518, 500, cable);
    PlaceFurniture(519, 500, cable);
    PlaceFurniture(520, 500, flatCable);
    U(518, 500).frontTag = 0x9u << 28;
    U(519, 500).frontTag = (0x9u << 28) | (1u << 27) | 40u;
    U(520, 500).frontTag = (0x9u << 28) | (1u << 27);

    // A crop drawn by its growth stage: its tag adds to the frame (tags 0 to 3 at x 522 to 525).
    BlockData cropData = Furniture(1, 1);
    cropData.animation = BlockNS::DeepPtr<BlockNS::AnimationData>(std::make_shared<BlockNS::AnimationData>());
    cropData.animation->main.frameCount = 1;
    cropData.animation->main.tagUsage = BlockNS::TAG_ADD_FRAME_INDEX_X;
    const int crop = AddBlock(cropData);
    for (uint32_t tag = 0; tag < 4; ++tag) PlaceFurniture(522 + int(tag), 500, crop, tag);

    renderer->SetFrameCounter(0);
    Tick(480, 480);
    const std::vector<DrawnSprite> drawn = Pass(BlockPass::FURNITURE, cx, cy);
    auto at = [&](unsigned texture, float x, float y) -> const DrawnSprite* {
        for (const DrawnSprite& s : drawn)
            if (s.texture == texture && s.x == x && s.y == y) return &s;
        return nullptr;
    };
    const DrawnSprite* d = at(unsigned(desk + 100), float((509 - 480) * 16), float((519 - 480) * 16));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sx, 48); // directionDraw with tag 1
    EXPECT_EQ(d->sw, 48);
    EXPECT_EQ(d->sh, 32);
    const DrawnSprite* low = at(unsigned(general + 100), float((lowX - 1 - 480) * 16), float((530 - 480) * 16));
    const DrawnSprite* high = at(unsigned(general + 100), float((highX - 1 - 480) * 16), float((530 - 480) * 16));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(low->sx, 0);
    EXPECT_EQ(high->sx, 32);
    const DrawnSprite* c = at(unsigned(chest + 100), float((499 - 480) * 16), float((504 - 480) * 16));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sx, 3 * 32);
    const DrawnSprite* l = at(unsigned(lamp + 100), float((505 - 480) * 16), float((500 - 480) * 16));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->sx, 0);
    const DrawnSprite* t0 = at(unsigned(torch + 100), float((512 - 480) * 16), float((500 - 480) * 16));
    const DrawnSprite* t1 = at(unsigned(torch + 100), float((514 - 480) * 16), float((500 - 480) * 16));
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t0->sx, 0);
    EXPECT_EQ(t1->sx, 16);
    const struct {
        int texture, x, sy;
    } cables[] = {{cable, 518, 0}, {cable, 519, 64}, {flatCable, 520, 0}};
    for (const auto& k : cables) {
        SCOPED_TRACE(k.x);
        const DrawnSprite* s = at(unsigned(k.texture + 100), float((k.x - 480) * 16), float((500 - 480) * 16));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sx, 16);
        EXPECT_EQ(s->sy, k.sy);
    }
    for (int tag = 0; tag < 4; ++tag) {
        const DrawnSprite* s = at(unsigned(crop + 100), float((522 + tag - 480) * 16), float((500 - 480) * 16));
        ASSERT_NE(s, nullptr) << tag;
        EXPECT_EQ(s->sx, tag * 16) << "the stage of tag " << tag;
    }

    // The frame counter drives the fan (frame = ((counter + x) / 4) mod 3) and the blink.
    std::vector<int> fanA, fanB, blink;
    for (int counter = 0; counter < 40; ++counter) {
        renderer->SetFrameCounter(counter);
        const std::vector<DrawnSprite> f = Pass(BlockPass::FURNITURE, cx, cy);
        for (const DrawnSprite& s : f) {
            if (s.texture == unsigned(fan + 100) && s.x == (506 - 480) * 16) fanA.push_back(s.sx / 16);
            if (s.texture == unsigned(fan + 100) && s.x == (507 - 480) * 16) fanB.push_back(s.sx / 16);
            if (s.texture == unsigned(store + 100)) blink.push_back(s.sx / 16);
        }
    }
    ASSERT_EQ(fanA.size(), 40u);
    ASSERT_EQ(blink.size(), 40u);
    for (int counter = 0; counter < 40; ++counter) {
        EXPECT_EQ(fanA[size_t(counter)], ((counter + 506) / 4) % 3);
        EXPECT_EQ(fanB[size_t(counter)], ((counter + 507) / 4) % 3);
        EXPECT_EQ(blink[size_t(counter)], counter % 32 <= 15 ? 2 : 0);
    }
}

TEST_F(BlockDrawerTest, ContentValuesThatWouldDivideDrawNothing)
{
    // A picture of no size for DrawGeneral and the door, a liquid texture of no size, a mod
    // texture of no size as a cover, a pattern interval of 0 in a table built past the loader.
    BlockData generalData = Furniture(2, 1);
    generalData.pOnDraw = Behaviour("DrawGeneral");
    const int general = AddBlock(generalData);
    BlockData doorData = Furniture(1, 3);
    doorData.pOnDraw = Behaviour("DrawDoorClosed");
    const int door = AddBlock(doorData);
    BlockNS::ModTextureData empty;
    empty.textureData._id = 88;
    empty.loopPlay = true;
    empty.frameSpeed = 0;
    empty.frameXs = 0;
    table.modTextures.resize(2);
    table.modTextures[1] = empty;
    BlockData coveredData = Furniture(1, 1);
    coveredData.covers = BlockNS::DeepPtr<BlockNS::CoverCheckData>(std::make_shared<BlockNS::CoverCheckData>());
    coveredData.covers->main.modTextureId = 1;
    const int covered = AddBlock(coveredData);
    const int zero = AddBlock(Tile(4, BlockNS::RENDER_CUT, 0));
    LiquidData flat;
    flat.textureData._id = 99;
    flat.texWidth = 0;
    flat.texHeight = 16;
    liquids.SetRecord(1, flat);

    // Furniture of width 0 in a table built past the loader (which refuses it).
    BlockData flatData = Furniture(0, 1);
    flatData.pOnDraw = Behaviour("DrawGeneral");
    const int flat0 = AddBlock(flatData);
    textureSizes.push_back({unsigned(flat0 + 100), {64, 16}});
    BlockData flatPlain = Furniture(0, 2);
    const int flat1 = AddBlock(flatPlain);
    U(510, 500).SetFrontIDBits(static_cast<uint32_t>(flat0));
    U(512, 500).SetFrontIDBits(static_cast<uint32_t>(flat1));
    PlaceFurniture(500, 500, general);
    PlaceFurniture(503, 500, door);
    PlaceFurniture(505, 500, covered);
    for (int y = 510; y < 514; ++y) Front(500, y, zero);
    for (int x = 520; x < 524; ++x) Liquid(x, 520, 1, 30 + x);
    Liquid(520, 519, 1, 63);
    Tick(480, 480);
    const std::vector<DrawnSprite> furniture = Pass(BlockPass::FURNITURE, 480 * 16, 480 * 16);
    EXPECT_TRUE(Of(furniture, unsigned(general + 100)).empty());
    EXPECT_TRUE(Of(furniture, unsigned(door + 100)).empty());
    EXPECT_TRUE(Of(furniture, 88).empty());
    ASSERT_TRUE(R(510, 500).kind & 32);
    EXPECT_TRUE(Of(furniture, unsigned(flat0 + 100)).empty());
    EXPECT_TRUE(Of(furniture, unsigned(flat1 + 100)).empty());
    // The liquid draws only its droplets (whose source needs no wrapping), never a body.
    const std::vector<DrawnSprite> drops = Of(Pass(BlockPass::LIQUIDS, 480 * 16, 480 * 16), 99);
    EXPECT_EQ(drops.size(), 4u);
    for (const DrawnSprite& s : drops) {
        EXPECT_EQ(s.sx, 0);
        EXPECT_GE(s.sw, 10);
    }
    // The tiles with interval 0 are drawn as interval 1.
    const std::vector<DrawnSprite> fronts = Of(Pass(BlockPass::FRONTS, 480 * 16, 480 * 16), unsigned(zero + 100));
    EXPECT_FALSE(fronts.empty());
}

TEST_F(BlockDrawerTest, LiquidsDrawTheirLevelDropletsAndRuns)
{
    LiquidData water;
    water.textureData._id = 50;
    water.borderTextureData._id = 51;
    water.texWidth = 64;
    water.texHeight = 64;
    water.color = 0xC0FF8040u;
    liquids.SetRecord(2, water);
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    // Amount 31 on the floor: 7 pixels high at the cell's bottom.
    Liquid(500, 500, 2, 31);
    Front(500, 501, rock);
    Front(499, 500, rock);
    Front(501, 500, rock);
    // A thin cell with air below: a droplet of at least 10 x 10.
    Liquid(510, 500, 2, 5);
    // A column of three full cells on the floor: one run.
    for (int y = 520; y < 523; ++y) Liquid(530, y, 2, 63);
    Front(530, 523, rock);
    Front(529, 520, rock);
    Front(529, 521, rock);
    Front(529, 522, rock);
    Front(531, 520, rock);
    Front(531, 521, rock);
    Front(531, 522, rock);
    // Two full cells of the next column: the first is drawn alone (the run of the column before
    // breaks there), the second starts a run.
    Liquid(534, 521, 2, 63);
    Liquid(534, 522, 2, 63);
    Front(534, 523, rock);
    Front(533, 521, rock);
    Front(533, 522, rock);
    Front(535, 521, rock);
    Front(535, 522, rock);
    Tick(480, 480);
    const std::vector<DrawnSprite> drawn = Pass(BlockPass::LIQUIDS, 480 * 16, 480 * 16);
    const std::vector<DrawnSprite> bodies = Of(drawn, 50);
    auto find = [&](float x) {
        std::vector<DrawnSprite> at;
        for (const DrawnSprite& s : bodies)
            if (s.x == x) at.push_back(s);
        return at;
    };
    const std::vector<DrawnSprite> shallow = find(20 * 16);
    ASSERT_EQ(shallow.size(), 1u);
    EXPECT_EQ(shallow[0].sh, 7);
    EXPECT_FLOAT_EQ(shallow[0].y, 20 * 16 + 9);
    EXPECT_EQ(shallow[0].colour, 0xC0FF8040u);
    const std::vector<DrawnSprite> drop = find(30 * 16 + 3);
    ASSERT_EQ(drop.size(), 1u);
    EXPECT_EQ(drop[0].sw, 10);
    EXPECT_EQ(drop[0].sh, 10);
    const std::vector<DrawnSprite> column = find(50 * 16);
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0].sh, 48);
    const std::vector<DrawnSprite> next = find(54 * 16);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].sh, 16);
    EXPECT_EQ(next[1].sh, 16);
    // Surface lines come from the border texture.
    EXPECT_FALSE(Of(drawn, 51).empty());
    // Scrolling: speed 0.5 moves the texture a pixel every second frame. A frame whose pass is
    // drawn twice (rehearsed, or drawn again to compare) draws the same both times.
    water.offsetSpeedX = 0.5;
    liquids.SetRecord(2, water);
    std::vector<int> u;
    for (int i = 0; i < 4; ++i) {
        std::vector<int> frame;
        for (int again = 0; again < 2; ++again)
            for (const DrawnSprite& s : Of(Pass(BlockPass::LIQUIDS, 480 * 16, 480 * 16), 50))
                if (s.x == 20 * 16) frame.push_back(s.sx);
        ASSERT_EQ(frame.size(), 2u);
        EXPECT_EQ(frame[0], frame[1]) << "frame " << i;
        u.push_back(frame[0]);
        renderer->EndFrame();
    }
    ASSERT_EQ(u.size(), 4u);
    // Over four frames the texture moved two pixels (wrapping at its width of 64).
    EXPECT_EQ((u[0] - u[2] + 64) % 64, 1);
    EXPECT_EQ((u[1] - u[3] + 64) % 64, 1);
    EXPECT_NE(u[0], u[3]);
}

} // namespace
