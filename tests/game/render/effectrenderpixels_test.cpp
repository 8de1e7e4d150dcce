// Effects drawn for real into an off-screen target and read back: each layer in its pass, where
// the view puts it, the frame of the texture grid its cut picks, its tint and opacity, and the
// pieces of a kind-6 event counted from its texture.
#include <gtest/gtest.h>

#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "graphics/rendertarget.h"
#include "render/effectrenderer.h"
#include "support/kvgraphicstest.h"

using Kelvane::Color;

namespace {

class EffectRenderPixels : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Two frames across: red, then blue; 8 x 8 each.
        const Kelvane::TextureLocation strip = Upload(GraphicsTest::MakeImage(16, 8, [](unsigned x, unsigned) {
            return x < 8 ? Color(255, 0, 0, 255) : Color(0, 0, 255, 255);
        }));
        EffectType back;
        back.textureData = strip;
        back.width = back.height = back.gfxWidth = back.gfxHeight = 8;
        back.frames = 2;
        back.frameSpeed = 1;
        back.frameStyles = 1;
        back.disappearTime = 100;
        backId = registry.AddType(back);
        EffectType front = back;
        front.isForeground = true;
        front.frames = 1;
        frontId = registry.AddType(front);
        const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(
            kWidth, kHeight, false, 0, Kelvane::DepthFormat::Depth24Stencil8, 0, Kelvane::RenderTargetUsage::DiscardContents);
        target = device->GetRenderTargetManager()->Get(id);
        effects.SetView(EffectNS::View{1000, 2000, kWidth, kHeight});
    }
    void TearDown() override
    {
        effects.Clear();
        DeviceTest::TearDown();
    }
    int Frame(bool foreground)
    {
        target->Bind();
        device->Clear(Color(0, 0, 0, 255));
        return EffectRender::DrawEffects(effects, 1000, 2000, kWidth, kHeight, foreground);
    }

    EffectRegistry registry;
    EffectNS::Effect effects{nullptr, &registry};
    int32_t backId = 0, frontId = 0;
    std::shared_ptr<Kelvane::RenderTarget> target;
};

TEST_F(EffectRenderPixels, EachLayerDrawsInItsPassWhereTheViewPutsIt)
{
    // Box centres at screen (24, 24) and (104, 64).
    effects.CreateInView(backId, 0xFFFFFFFFu, 1024, 2024, 0, 0, 0, 1, 1);
    effects.CreateInView(frontId, 0xFF00FF00u, 1104, 2064, 0, 0, 0, 1, 1);
    effects.CreateInView(backId, 0xFFFFFFFFu, 1000 - 40, 2024, 0, 0, 0, 1, 1); // beyond the drawing margin
    effects.Tick();
    EXPECT_EQ(Frame(false), 1);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(22, 22), Color(255, 0, 0, 255), 0, false)) << "frame 0: red";
    EXPECT_TRUE(GraphicsTest::Near(Pixel(18, 22), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(104, 64), Color(0, 0, 0, 255), 0, false)) << "the foreground waits";
    EXPECT_EQ(Frame(true), 1);
    // The green tint keeps only the texture's green: red times green is black, yet drawn opaque.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(102, 62), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(22, 22), Color(0, 0, 0, 255), 0, false));

    // The next frame of the strip, one tick later: blue.
    effects.Tick();
    Frame(false);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(22, 22), Color(0, 0, 255, 255), 0, false));
    target->UnBind();
}

TEST_F(EffectRenderPixels, OneWalkDrawsBothLayersAsEachLayersOwnPass)
{
    // Back at screen (24, 24), foreground (tinted blue) at (104, 64), one beyond the margin.
    effects.CreateInView(backId, 0xFFFFFFFFu, 1024, 2024, 0, 0, 0, 1, 1);
    effects.CreateInView(frontId, 0xFFFF0000u, 1104, 2064, 0, 0, 0, 1, 1);
    effects.CreateInView(frontId, 0xFFFFFFFFu, 1000 - 40, 2064, 0, 0, 0, 1, 1);
    effects.Tick();
    EffectRender::LayeredDraw layers;
    target->Bind();
    device->Clear(Color(0, 255, 0, 255));
    EXPECT_EQ(layers.DrawBack(effects, 1000, 2000, kWidth, kHeight), 1);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(22, 22), Color(255, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(102, 62), Color(0, 255, 0, 255), 0, false)) << "the foreground waits";
    EXPECT_EQ(layers.DrawFront(), 1);
    // The blue tint keeps only the red texture's blue: black, drawn opaque over the green.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(102, 62), Color(0, 0, 0, 255), 0, false)) << "drawn in the front pass";
    EXPECT_TRUE(GraphicsTest::Near(Pixel(90, 62), Color(0, 255, 0, 255), 0, false));
    EXPECT_EQ(layers.DrawFront(), 0) << "kept sprites are drawn once";
    target->UnBind();
}

TEST_F(EffectRenderPixels, OpacityBlendsTheEffectOverWhatIsBehind)
{
    effects.CreateInView(backId, 0xFFFFFFFFu, 1024, 2024, 0, 0, 0, 1, 0.5);
    effects.Tick();
    Frame(false);
    const Color c = Pixel(22, 22);
    EXPECT_NEAR(c.red, 127, 3);
    EXPECT_EQ(c.blue, 0);
    target->UnBind();
}

TEST_F(EffectRenderPixels, PiecesAreTheFramesAcrossTheTexture)
{
    EffectEvent e;
    e.kind = EffectEventKind::PIECES;
    e.x = 1050;
    e.y = 2050;
    e.i3 = backId;
    effects.PlayEvent(e);
    effects.Prepare();
    int pieces = 0;
    effects.ForEachLive([&](EffectNS::Entity& piece) {
        EXPECT_EQ(piece.frameRow, pieces);
        ++pieces;
    });
    EXPECT_EQ(pieces, 2) << "a 16-pixel texture of 8-pixel frames";
    e.i3 = 9999;
    effects.PlayEvent(e);
    effects.Prepare();
    EXPECT_EQ(effects.Count(), 2u) << "an unknown type makes no pieces";
}

} // namespace
