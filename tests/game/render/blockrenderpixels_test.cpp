// The block passes drawn for real into an off-screen target and read back: walls darkened,
// fronts, liquids and back shadows where the camera puts them, and a camera move replayed from
// the cached layout.
#include <gtest/gtest.h>

#include "graphics/rendertarget.h"
#include "render/blockdrawer.h"
#include "render/blockrenderer.h"
#include "support/kvgraphicstest.h"
#include "blocks/blockdatatable.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using Kelvane::Color;
using RenderNS::BlockPass;

namespace {

class BlockRenderPixels : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        chunks.AddChunk(0, 0);
        auto solid = [&](Color c) { return Upload(GraphicsTest::MakeImage(16, 16, [c](unsigned, unsigned) { return c; })); };
        table.blocks.resize(1);
        BlockData rockData;
        rockData.group = 4;
        rockData.renderMode = BlockNS::RENDER_BLOCK;
        rockData.textureData = solid(Color(255, 0, 0, 255));
        table.blocks.push_back(rockData);
        BlockData wallData = rockData;
        wallData.group = 5;
        wallData.textureData = solid(Color(255, 255, 255, 255));
        table.blocks.push_back(wallData);
        LiquidData water;
        water.textureData = solid(Color(0, 0, 255, 255));
        water.borderTextureData = water.textureData;
        water.texWidth = water.texHeight = 16;
        water.color = 0xFFFFFFFFu;
        liquids.SetRecord(1, water);
        RenderNS::BlockContent content;
        content.blocks = &table;
        content.liquids = &liquids;
        renderer = std::make_unique<RenderNS::BlockRenderer>(chunks, content);

        const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(
            kWidth, kHeight, false, 0, Kelvane::DepthFormat::Depth24Stencil8, 0, Kelvane::RenderTargetUsage::DiscardContents);
        target = device->GetRenderTargetManager()->Get(id);
    }
    void TearDown() override
    {
        renderer.reset();
        DeviceTest::TearDown();
    }

    

    // The ten by eight units from (480, 480) that the tests draw.
    static RenderNS::BlockView TestView()
    {
        RenderNS::BlockView view;
        view.x = 480;
        view.y = 480;
        view.width = 10;
        view.height = 8;
        return view;
    }

    // One frame of the block passes into the target, cleared black.
    void Frame(double cx, double cy)
    {
        target->Bind();
        device->Clear(Color(0, 0, 0, 255));
        for (BlockPass pass : {BlockPass::WALLS, BlockPass::WALL_CRACKS, BlockPass::BACK_SHADOWS, BlockPass::FURNITURE,
                               BlockPass::BACKGROUND_FRONTS, BlockPass::LIQUIDS, BlockPass::FRONTS,
                               BlockPass::FRONT_CRACKS, BlockPass::DISCARDED_MODS, BlockPass::PLACEMENT_PREVIEW})
            renderer->Draw(pass, cx, cy);
        renderer->EndFrame();
    }

    WorldNS::ChunkManager chunks;
    BlockDataTable table;
    LiquidRegistry liquids;
    std::unique_ptr<RenderNS::BlockRenderer> renderer;
    std::shared_ptr<Kelvane::RenderTarget> target;
};

TEST_F(BlockRenderPixels, PassesDrawWhereTheCameraPutsTheCells)
{
    const int rock = 1, wall = 2;
    for (int x = 482; x <= 484; ++x) chunks.GetUnit(x, 482)->WriteWall(wall);
    chunks.GetUnit(485, 482)->WriteTileFront(rock, 0);
    chunks.GetUnit(486, 483)->WriteTileFront(rock, 0);
    // A full liquid cell on a floor between two rocks.
    chunks.GetUnit(488, 484)->SetLiquidBits(1, 63);
    chunks.GetUnit(488, 485)->WriteTileFront(rock, 0);
    chunks.GetUnit(487, 484)->WriteTileFront(rock, 0);
    chunks.GetUnit(489, 484)->WriteTileFront(rock, 0);
    const RenderNS::BlockView view = TestView();
    renderer->Update(view);
    Frame(480 * 16, 480 * 16);

    // Walls are darkened to 0xA7; the wall beside the rock is shaded on its right edge.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(40, 40), Color(167, 167, 167, 255), 2, false));
    const Color left = Pixel(64, 40), right = Pixel(79, 40);
    EXPECT_TRUE(GraphicsTest::Near(left, Color(167, 167, 167, 255), 2, false));
    EXPECT_LT(right.red + 8, left.red);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(104, 56), Color(255, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(136, 72), Color(0, 0, 255, 255), 2, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(8, 120), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(96, 56), Color(255, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(95, 56), Color(0, 0, 0, 255), 0, false));

    // Three pixels to the right within the same window: the cached layout, shifted.
    renderer->Update(view);
    ASSERT_FALSE(renderer->Rebatch());
    Frame(480 * 16 + 3, 480 * 16);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(93, 56), Color(255, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(92, 56), Color(0, 0, 0, 255), 0, false));
    target->UnBind();
}

// A pond whose surface row is not full (level 15 of 16) over a full row, its liquid's textures at
// the scale the liquid registry loads them with and scrolling a pixel a frame: the surface row's
// body reaches down to the full row and across every cell, in frames of odd and of even scroll
// offsets (a texture loaded coarser than a texel a pixel draws such pieces a pixel short, and the
// background shows through the seams).
TEST_F(BlockRenderPixels, APartlyFilledSurfaceRowLeavesNoSeamsAtAnyScroll)
{
    constexpr int kScale = LiquidRegistry::TEXTURE_SCALE;
    const Kelvane::TextureLocation uploaded =
        Upload(GraphicsTest::MakeImage(64 / kScale, 64 / kScale, [](unsigned, unsigned) { return Color(0, 0, 255, 255); }));
    LiquidData pond;
    pond.textureData = Kelvane::TextureLocation(uploaded._id, false, kScale);
    pond.borderTextureData = pond.textureData;
    pond.texWidth = pond.texHeight = 64;
    pond.offsetSpeedX = 1.0;
    pond.color = 0xFFFFFFFFu;
    liquids.SetRecord(1, pond);
    const int rock = 1;
    for (int x = 481; x <= 486; ++x) chunks.GetUnit(x, 485)->WriteTileFront(rock, 0);
    for (int y = 483; y <= 484; ++y) {
        chunks.GetUnit(481, y)->WriteTileFront(rock, 0);
        chunks.GetUnit(486, y)->WriteTileFront(rock, 0);
    }
    for (int x = 482; x <= 485; ++x) {
        chunks.GetUnit(x, 483)->SetLiquidBits(1, 60); // 60 * 16 / 63: 15 pixels high
        chunks.GetUnit(x, 484)->SetLiquidBits(1, 63);
    }
    renderer->Update(TestView());
    // Screen rows 49..63 hold the surface row's body (its edge and waves reach row 53 at most),
    // 64..79 the full row; columns 32..95 the pond.
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        Frame(480 * 16, 480 * 16);
        const std::vector<Color> pixels = Read(32, 54, 64, 26);
        int seams = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (!GraphicsTest::Near(pixels[i], Color(0, 0, 255, 255), 8, false)) {
                if (seams++ == 0)
                    ADD_FAILURE() << "the background shows at (" << 32 + int(i % 64) << ", " << 54 + int(i / 64) << ")";
            }
        EXPECT_EQ(seams, 0);
    }
    target->UnBind();
}

} // namespace
