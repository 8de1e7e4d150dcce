// UI drawing under Xvfb with Mesa's software renderer, checked by pixels read back: the four
// sprite styles and the cross-fade, container clipping, render-target caching (the same pixels
// as a direct draw, in screen and world space), the render-target pool, draw layers, text
// batching, hostile sizes, and a failed drawing that leaves the device as it was.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/rendertarget.h"
#include "graphics/texturemanager.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"
#include "ui/nodeinternal.h"
#include "ui/rttpool.h"
#include "uitestsupport.h"

using namespace Kelvane;
using namespace Kelvane::UI;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;

namespace {

const Color kBlack(0, 0, 0, 255);
const Color kRed(255, 0, 0, 255);
const Color kGreen(0, 255, 0, 255);
const Color kBlue(0, 0, 255, 255);

// A node that draws through a callback and counts its drawings.
class Probe : public Node {
public:
    Probe() : Node(UIType::Panel) {}
    // The return value says whether the picture is final. With false the node stays marked 1, and
    // so do its ancestors, so a cached ancestor draws again in the next frame.
    bool OnRender(const Vector2T<float>& at) override
    {
        ++renders;
        // Without a callback the probe draws nothing and reports that it is done, so it can also
        // serve as a plain counter.
        return draw ? draw(*this, at) : true;
    }
    std::function<bool(Probe&, const Vector2T<float>&)> draw;
    int renders = 0;
};

class UIRender : public GraphicsTest::DeviceTest {
protected:
    // The order matters: the pictures are uploaded through the device, so the base class has to
    // create that first. One test calls this again by hand after ending its device, so it must
    // also work on a fixture that has been used.
    void SetUp() override
    {
        DeviceTest::SetUp();
        UITest::LoadTestFont();
        g_uiTexturePool.Clear();
        Register("red", MakeImage(4, 4, [](unsigned, unsigned) { return kRed; }));
        Register("green", MakeImage(4, 4, [](unsigned, unsigned) { return kGreen; }));
        Register("blue", MakeImage(4, 4, [](unsigned, unsigned) { return kBlue; }));
        // Half-transparent white: blending shows.
        Register("glass", MakeImage(4, 4, [](unsigned, unsigned) { return Color(255, 255, 255, 128); }));
        // Every pixel its own colour: cropping and scaling show.
        Register("grid32", MakeImage(32, 32, [](unsigned x, unsigned y) { return Color(x * 8, y * 8, 100, 255); }));
        Register("wide", MakeImage(100, 40, [](unsigned, unsigned) { return kRed; }));
        Register("dot", MakeImage(1, 1, [](unsigned, unsigned) { return kGreen; }));
    }
    void TearDown() override
    {
        // Goes in the reverse order of SetUp, because the registered textures belong to the device
        // that the base class looks after.
        g_uiTexturePool.Clear();
        DeviceTest::TearDown();
    }
    void Register(const char* name, const ImageInfo& image) { g_uiTexturePool.Register(name, Upload(image)); }

    // Draws the canvas in its own batch onto a black screen.
    void Draw(const CanvasWrapper& canvas, bool clear = true)
    {
        if (clear) device->Clear(kBlack);
        Sprite& sprite = *device->GetSprite();
        // Unsorted leaves the sprites in the order in which the tree issues them; the tests with
        // overlapping nodes rely on it.
        sprite.Begin(Sprite::Unsorted);
        canvas.Render();
        sprite.End();
    }
    static UISpriteInfo SpriteOf(const char* name, SpriteStyle style = SpriteStyle::Filled)
    {
        UISpriteInfo sprite{IString(name)};
        sprite.SetStyle(style);
        return sprite;
    }
    // Draws one sprite into a rectangle on black.
    bool DrawSprite(const UISpriteInfo& sprite, const Rect<float, unsigned int>& rect)
    {
        device->Clear(kBlack);
        Sprite& batch = *device->GetSprite();
        batch.Begin(Sprite::Unsorted);
        // The rectangle is given in canvas units with no offset, so the pixels read back can be
        // worked out from it directly.
        const bool done = sprite.OnRender(Vector2T<float>(0, 0), rect);
        batch.End();
        return done;
    }
    unsigned Quads(const std::function<void()>& draw)
    {
        const unsigned before = device->GetPrimitiveCount();
        draw();
        // The device's counter keeps growing, so only the difference counts. A quad is two
        // triangles: 12 new primitives are 6 quads.
        return (device->GetPrimitiveCount() - before) / 2;
    }
};

} // namespace

TEST_F(UIRender, SimpleKeepsTheNaturalSizeCentred)
{
    EXPECT_TRUE(DrawSprite(SpriteOf("wide", SpriteStyle::Simple), Rect<float, unsigned int>(0, 0, 60, 60)));
    // One 100 x 40 quad at (-20, 10).
    EXPECT_TRUE(Near(Pixel(0, 10), kRed, 0));
    // The last covered pixel: the quad ends at x = -20 + 100 = 80 and y = 10 + 40 = 50, both
    // exclusive. It reaches past the 60 x 60 rectangle, which centres the picture but does not cut
    // it.
    EXPECT_TRUE(Near(Pixel(79, 49), kRed, 0));
    EXPECT_TRUE(Near(Pixel(0, 9), kBlack, 0));
    EXPECT_TRUE(Near(Pixel(80, 30), kBlack, 0));
    EXPECT_TRUE(Near(Pixel(40, 50), kBlack, 0));
}

TEST_F(UIRender, APictureLeafDrawsAsAnyNodeWhateverItBecomes)
{
    // The walk draws a plain picture leaf in place; whatever makes it more than that (children, a
    // render target) takes it back to the whole walk, and hiding it stops both.
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    ImageWrapper image("image", 10, 10, 20, 20);
    image.GetSpriteInfo() = SpriteOf("red", SpriteStyle::Simple); // 4 x 4, centred: (18, 18) to (22, 22)
    canvas.AddChild(image);
    // In canvas units the child covers 18 to 20 both ways, so it hides the picture at (18, 18) but
    // leaves (21, 21) to it. Those two pixels tell a drawn child from a drawn picture.
    PanelWrapper child("child", 8, 8, 2, 2);
    child.GetSpriteInfo() = SpriteOf("green");
    // One update and one draw for each state. The outer pixels (17, 18) and (22, 21) stay black
    // throughout, which shows that changing the way of drawing does not move the picture.
    auto expect = [&](const char* step, const Color& inside) {
        SCOPED_TRACE(step);
        canvas.Update();
        Draw(canvas);
        EXPECT_TRUE(Near(Pixel(18, 18), inside, 0));
        EXPECT_TRUE(Near(Pixel(21, 21), image.Get()->IsVisible() ? kRed : kBlack, 0));
        EXPECT_TRUE(Near(Pixel(17, 18), kBlack, 0));
        EXPECT_TRUE(Near(Pixel(22, 21), kBlack, 0));
    };
    expect("a leaf", kRed);
    EXPECT_EQ(image.Get()->GetRenderMark(), 2);
    image.Get()->SetVisible(false);
    expect("hidden", kBlack);
    image.Get()->SetVisible(true);
    image.AddChild(child);
    expect("with a child", kGreen);
    // Without children the node fits the short way again; its green pixel must be gone and the red
    // one below it back.
    image.Get()->RemoveChild(child.Ptr());
    expect("a leaf again", kRed);
    image.Get()->SetEnableRenderTarget(true);
    expect("cached", kRed);
    // A target id other than 0 shows that this frame went through a render target; the same red
    // pixels alone would not.
    EXPECT_NE(image.Get()->GetRenderTargetId(), 0u);
    EXPECT_EQ(image.Get()->GetRenderMark(), 2);
}

TEST_F(UIRender, TiledRepeatsFromTheCornerAndCropsTheLastTiles)
{
    const UISpriteInfo tiled = SpriteOf("grid32", SpriteStyle::Tiled);
    unsigned quads = 0;
    quads = Quads([&] { EXPECT_TRUE(DrawSprite(tiled, Rect<float, unsigned int>(10, 10, 70, 40))); });
    // 70 pixels need 32 + 32 + 6 and 40 need 32 + 8, so the last column and the last row are
    // cropped tiles.
    EXPECT_EQ(quads, 6u) << "3 columns, 2 rows";
    // Texel (5, 7) of the third column's second row: cropped, never scaled.
    EXPECT_TRUE(Near(Pixel(10 + 64 + 5, 10 + 32 + 7), Color(40, 56, 100, 255), 0));
    // 33 pixels in is texel 1 of the second column, and 2 down is texel 2 of the first row: red 1
    // * 8 = 8, green 2 * 8 = 16.
    EXPECT_TRUE(Near(Pixel(10 + 33, 10 + 2), Color(8, 16, 100, 255), 0));
    EXPECT_TRUE(Near(Pixel(10 + 70, 20), kBlack, 0)) << "the last column is 6 pixels wide";
    EXPECT_TRUE(Near(Pixel(20, 10 + 40), kBlack, 0)) << "the last row is 8 pixels high";

    // A 1 x 1 texture over 4294967295 x 4294967295 draws what the screen can show, no more.
    const UISpriteInfo dot = SpriteOf("dot", SpriteStyle::Tiled);
    quads = Quads([&] { EXPECT_TRUE(DrawSprite(dot, Rect<float, unsigned int>(-5, -5, 0xFFFFFFFFu, 0xFFFFFFFFu))); });
    // The pattern starts off screen at (-5, -5), and only tiles that touch the screen may be
    // issued. The extra column and row allow for tiles cut by an edge. Without the bound the loop
    // would run over some 4 billion columns and as many rows.
    EXPECT_LE(quads, (kWidth + 1) * (kHeight + 1));
    EXPECT_TRUE(Near(Pixel(kWidth - 1, kHeight - 1), kGreen, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    quads = Quads([&] { EXPECT_TRUE(DrawSprite(dot, Rect<float, unsigned int>(500, 500, 100, 100))); });
    EXPECT_EQ(quads, 0u) << "off screen";
    quads = Quads([&] { EXPECT_TRUE(DrawSprite(dot, Rect<float, unsigned int>(0, 0, 0, 100))); });
    EXPECT_EQ(quads, 0u) << "no column";
}

TEST_F(UIRender, FilledStretchesAndSlices9KeepsItsCorners)
{
    EXPECT_TRUE(DrawSprite(SpriteOf("grid32"), Rect<float, unsigned int>(0, 0, 64, 64)));
    EXPECT_TRUE(Near(Pixel(62, 62), Color(31 * 8, 31 * 8, 100, 255), 0)) << "texel (31, 31) stretched twice";
    EXPECT_TRUE(Near(Pixel(64, 64), kBlack, 0));

    UISpriteInfo nine = SpriteOf("grid32", SpriteStyle::Slices9);
    nine.SetSlices9(Slices9(8, 8, 8, 8));
    unsigned quads = Quads([&] { EXPECT_TRUE(DrawSprite(nine, Rect<float, unsigned int>(0, 0, 100, 80))); });
    EXPECT_EQ(quads, 9u);
    EXPECT_TRUE(Near(Pixel(3, 4), Color(24, 32, 100, 255), 0)) << "top-left corner unscaled";
    // The corner starts at 100 - 8 = 92 and 80 - 8 = 72 on screen and at texel 24 in the texture.
    // Three right and four down is texel (27, 28), so the colour is (216, 224, 100).
    EXPECT_TRUE(Near(Pixel(100 - 8 + 3, 80 - 8 + 4), Color((24 + 3) * 8, (24 + 4) * 8, 100, 255), 0)) << "bottom-right";
    // Margins 8 on a 32 texture in an 8 x 100 rectangle: no top edge, bottom edge or centre.
    quads = Quads([&] { DrawSprite(nine, Rect<float, unsigned int>(0, 0, 8, 100)); });
    // The two margins of 8 already exceed the width of 8, so nothing is left for the middle column
    // and its three quads drop out: 9 - 3 = 6.
    EXPECT_EQ(quads, 6u) << "four corners and the two side edges";
    // No margins are set here. Corners and edges have no area then, and the centre is the one quad
    // that remains.
    UISpriteInfo centreOnly = SpriteOf("grid32", SpriteStyle::Slices9);
    quads = Quads([&] { DrawSprite(centreOnly, Rect<float, unsigned int>(0, 0, 64, 64)); });
    EXPECT_EQ(quads, 1u);
    EXPECT_TRUE(Near(Pixel(62, 62), Color(31 * 8, 31 * 8, 100, 255), 0)) << "the whole texture, stretched";

    // Huge margins and sizes stay in 64-bit arithmetic and draw without errors.
    UISpriteInfo hostile = SpriteOf("grid32", SpriteStyle::Slices9);
    // The sum of two such margins no longer fits 32 bits. A wrapped sum would look like a small,
    // valid margin.
    hostile.SetSlices9(Slices9(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    DrawSprite(hostile, Rect<float, unsigned int>(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    UISpriteInfo odd = SpriteOf("grid32");
    odd.SetStyle(static_cast<SpriteStyle>(7));
    // A style outside the enumeration draws nothing but still reports true. Reporting false would
    // leave its node marked and drawn again in each frame.
    EXPECT_EQ(Quads([&] { EXPECT_TRUE(DrawSprite(odd, Rect<float, unsigned int>(0, 0, 10, 10))); }), 0u);
    EXPECT_TRUE(DrawSprite(UISpriteInfo(), Rect<float, unsigned int>(0, 0, 10, 10))) << "no texture: nothing, done";
}

TEST_F(UIRender, TheCrossFadeWeighsTheTwoSprites)
{
    device->Clear(kBlack);
    Sprite& sprite = *device->GetSprite();
    sprite.Begin(Sprite::Unsorted);
    const UISpriteInfo from = SpriteOf("red");
    const UISpriteInfo to = SpriteOf("green");
    // A t of 0.25 weighs from with 0.75 * 255 = 191 and to with 0.25 * 255 = 63, both cut to whole
    // numbers. Blending to over from leaves 191 * (1 - 63 / 255) = 143.8 of the red and adds 63 of
    // green.
    EXPECT_TRUE(UISpriteInfo::OnRenderMix(from, to, Vector2T<float>(0, 0), Rect<float, unsigned int>(0, 0, 20, 20), 0.25f));
    sprite.End();
    // from at alpha 191, then to at alpha 63 over it.
    const float r = 191.0f * (1.0f - 63.0f / 255.0f);
    EXPECT_TRUE(Near(Pixel(10, 10), Color(int(std::lround(r)), 63, 0, 255), 2, false));
    // The weights must go into the drawing alone. Nodes keep these sprites for the next frame, and
    // a stored alpha would fade them further each time.
    EXPECT_EQ(from.GetColor(), Color(255, 255, 255, 255)) << "the colours stay";
    device->Clear(kBlack);
    sprite.Begin(Sprite::Unsorted);
    UISpriteInfo::OnRenderMix(from, to, Vector2T<float>(0, 0), Rect<float, unsigned int>(0, 0, 20, 20), 2.0f);
    sprite.End();
    EXPECT_TRUE(Near(Pixel(10, 10), kGreen, 1, false)) << "t is clamped to 1";
    // Two half-transparent layers of the same picture would cover just 1 - 0.5 * 0.5 = 0.75 of the
    // background, so a fade between equal sprites would flicker. Equal sprites therefore take a
    // path of their own with a single quad.
    EXPECT_EQ(Quads([&] {
                  sprite.Begin(Sprite::Unsorted);
                  UISpriteInfo::OnRenderMix(from, from, Vector2T<float>(0, 0), Rect<float, unsigned int>(0, 0, 5, 5), 0.5f);
                  sprite.End();
              }),
              1u)
        << "the same sprite is drawn once";
}

TEST_F(UIRender, ATextureStillLoadingMakesTheDrawingIncomplete)
{
    GraphicsTest::WriteAsset("later.png", GraphicsTest::PngBytes(MakeImage(4, 4, [](unsigned, unsigned) { return kRed; })));
    // The id is valid at once, while the pixels arrive later. That gap is what the first Draw
    // below runs into.
    const unsigned id = device->GetTextureManager()->LoadTextureFromAsset("later.png", LoadingStyle::AsynchronousWhenAwake);
    g_uiTexturePool.Register("later", TextureLocation(id, false, 1));
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    PanelWrapper panel("p", 0, 0, 20, 20);
    panel.GetSpriteInfo() = SpriteOf("later");
    canvas.AddChild(panel);
    Draw(canvas);
    EXPECT_EQ(panel.Get()->GetRenderMark(), 1) << "kept marked until the texture is there";
    // The unfinished panel holds back its ancestors too; a canvas marked as drawn would hide that
    // something below is still to come.
    EXPECT_EQ(canvas.Get()->GetRenderMark(), 1);
    // The test works off the render thread's queue itself until the texture reports Loaded.
    // Drawing sooner could find the panel unfinished again.
    ASSERT_TRUE(KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); },
                                  [&] { return device->GetTextureManager()->Get(id)->GetLoadingState() == LoadingState::Loaded; }));
    Draw(canvas);
    EXPECT_EQ(panel.Get()->GetRenderMark(), 2);
    EXPECT_TRUE(Near(Pixel(5, 5), kRed, 0));
}

TEST_F(UIRender, ContainersClipTheirChildrenAndNestedOnesIntersect)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    PanelWrapper box("box", 10, 10, 100, 50);
    box.SetIsContainer(true);
    canvas.AddChild(box);
    // At 10 + 200 = 210 it lies wholly to the right of the box, which ends at 110. The counter
    // shows that it is skipped and not merely cut away by the scissor.
    auto far = std::make_shared<Probe>();
    far->SetPosition(200, 10);
    far->SetSize(10, 10);
    box.AddChild(NodeWrapper(far));
    // In canvas units this is 90 to 130 across and 30 to 40 down, so the box's right edge at 110
    // runs through it and one pixel is read on each side.
    PanelWrapper half("half", 80, 20, 40, 10);
    half.GetSpriteInfo() = SpriteOf("red");
    box.AddChild(half);
    Draw(canvas);
    EXPECT_EQ(far->renders, 0) << "outside the container: not visited";
    EXPECT_TRUE(Near(Pixel(105, 35), kRed, 0));
    EXPECT_TRUE(Near(Pixel(112, 35), kBlack, 0)) << "cut at the container's right edge";
    EXPECT_FALSE(device->GetRasterizerState()->GetScissorTestEnabled()) << "the scissor test is put back";

    PanelWrapper inner("inner", 50, 0, 100, 100);
    inner.SetIsContainer(true);
    box.AddChild(inner);
    PanelWrapper fill("fill", 0, 0, 200, 200);
    fill.GetSpriteInfo() = SpriteOf("blue");
    inner.AddChild(fill);
    Draw(canvas);
    // The inner container's own rectangle is 60..160 x 10..110; the box cuts it to 60..110 x 10..60.
    EXPECT_TRUE(Near(Pixel(70, 20), kBlue, 0));
    // The last pixel inside both rectangles; (111, 20) is inside the inner container but outside
    // the box, and (70, 61) likewise.
    EXPECT_TRUE(Near(Pixel(109, 59), kBlue, 0));
    EXPECT_TRUE(Near(Pixel(111, 20), kBlack, 0));
    EXPECT_TRUE(Near(Pixel(70, 61), kBlack, 0));

    // A container of a hostile size asks the device for no rectangle beyond its range.
    box.SetSize(0xFFFFFFFFu, 0xFFFFFFFFu);
    // The box now starts far off screen and its size does not fit a signed int. The container has
    // to be cut down to the screen before a scissor rectangle is made of it.
    box.SetPosition(-100000, -100000);
    Draw(canvas);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UIRender, ACachedSubtreeShowsTheSamePixelsAsADirectDraw)
{
    // Translucent layers over a coloured background, clipped and with text.
    auto scene = [&](bool cached, bool container) {
        CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
        PanelWrapper background("bg", 0, 0, kWidth, kHeight);
        background.GetSpriteInfo() = SpriteOf("blue");
        canvas.AddChild(background);
        PanelWrapper group("group", 20, 10, 100, 90);
        group.SetEnableRenderTarget(cached);
        group.GetSpriteInfo() = SpriteOf("glass");
        canvas.AddChild(group);
        PanelWrapper red("red", 10, 10, 50, 50);
        red.GetSpriteInfo() = SpriteOf("red");
        red.GetSpriteInfo().SetColor(Color(255, 255, 255, 100));
        group.AddChild(red);
        PanelWrapper glass("glass", 30, 30, 60, 50);
        glass.GetSpriteInfo() = SpriteOf("glass");
        // A scissor rectangle is in canvas units: under a world transform it would cut elsewhere.
        glass.SetIsContainer(container);
        // Clipping and text batching take turns: the screen-space scene clips, the world-space one
        // batches its text instead. Each of the two is thus compared once between direct and
        // cached drawing.
        glass.SetTextBatchRendering(!container);
        group.AddChild(glass);
        TextWrapper text("text", 5, 5, 90, 20);
        text.SetFontSize(10);
        text.SetText("AB");
        text.SetColor(Color(0, 255, 0, 200));
        glass.AddChild(text);
        // The other wrappers end here, but the nodes live on because the tree under the canvas
        // owns them.
        return canvas;
    };
    for (bool world : {false, true}) {
        SCOPED_TRACE(world ? "world space" : "screen space");
        SpritePass& pass = device->GetSprite()->GetSpritePass();
        MatrixT<float> transform = SpritePass::DefaultTransform();
        // A world-space canvas moved 8 pixels down (the transform acts in clip space, where a pixel
        // of the 128 rows is 1/64): a transform that also scaled would sample the cached picture
        // anew, which no cache can match pixel for pixel.
        if (world)
            transform = SpritePass::DefaultTransform() * MatrixT<float>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.125f, 0, 1);
        pass.SetTransformMatrix(transform);
        // The direct picture is drawn first under the same transform and serves as the reference.
        // Apart from this fixed point, only the render-target switch differs between the two
        // scenes.
        const CanvasWrapper direct = scene(false, !world);
        Draw(direct);
        const std::vector<Color> expected = Read(0, 0, kWidth, kHeight);
        // The pixel (40, 40) lies outside the inner glass panel, so three layers count. White at
        // 128 over blue gives about (128, 128, 255); red at 100 over that gives 128 * 155 / 255 +
        // 100 = 177.8, then 77.8 and 155. In world space the same spot is 8 rows further down.
        EXPECT_TRUE(Near(expected[size_t(40 + (world ? 8 : 0)) * kWidth + 40], Color(177, 78, 155, 255), 3,
                         false))
            << "red over glass over blue, where it belongs";
        const CanvasWrapper cached = scene(true, !world);
        for (int frame = 0; frame < 2; ++frame) { // drawn into the target, then from it
            SCOPED_TRACE(frame);
            // Comes before the drawing. It clears the marks left by frame 0, so frame 1 finds an
            // unchanged group and takes the stored picture.
            cached.Get()->ClearFlushRenderState();
            Draw(cached);
            const std::vector<Color> actual = Read(0, 0, kWidth, kHeight);
            int worst = 0;
            size_t at = 0;
            // Alpha is left out, as only the visible colours are compared. The index of the worst
            // pixel is kept to name its place in the failure message.
            for (size_t i = 0; i < actual.size(); ++i) {
                const int d[3] = {actual[i].red - expected[i].red, actual[i].green - expected[i].green,
                                  actual[i].blue - expected[i].blue};
                for (int v : d)
                    if (std::abs(v) > worst) {
                        worst = std::abs(v);
                        at = i;
                    }
            }
            // Going through a target adds another rounding to 8 bits per channel, hence a small
            // tolerance. Translucent layers blended twice would miss by far more.
            EXPECT_LE(worst, 2) << "largest channel difference, at (" << at % kWidth << ", " << at / kWidth << "): "
                                << actual[at].ToString().c_str() << " against " << expected[at].ToString().c_str();
        }
        // Guards the comparison itself: had the group been drawn directly, the pictures would
        // agree without the cache being tested.
        EXPECT_NE(cached.GetChild("group").Get()->GetRenderTargetId(), 0u);
        EXPECT_EQ(pass.GetTransformMatrix(), transform) << "the transform is put back";
        // Back to the default before the second round, since the pass belongs to the device's
        // sprite and not to one canvas.
        pass.ResetTransformMatrix();
    }
}

TEST_F(UIRender, ACachedSubtreeIsDrawnAgainOnlyWhenSomethingInItChanged)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    PanelWrapper group("group", 0, 0, 50, 50);
    group.SetEnableRenderTarget(true);
    canvas.AddChild(group);
    auto probe = std::make_shared<Probe>();
    probe->SetSize(10, 10);
    // Reads its rectangle at the time of drawing, so a probe that was moved shows up at its new
    // place as soon as the cache is renewed.
    probe->draw = [this](Probe& self, const Vector2T<float>& at) {
        return SpriteOf("green").OnRender(at, self.GetRectInCanvas());
    };
    group.AddChild(NodeWrapper(probe));
    // Clearing first and drawing second is the order of a real frame. Whatever changes between two
    // calls falls after the drawing and before the clearing, and must survive the latter.
    auto frame = [&] {
        canvas.Get()->ClearFlushRenderState();
        Draw(canvas);
    };
    frame();
    EXPECT_EQ(probe->renders, 1);
    frame();
    frame();
    EXPECT_EQ(probe->renders, 1) << "drawn from the texture";
    EXPECT_TRUE(Near(Pixel(5, 5), kGreen, 0));
    // Kept for comparison, because the next frame draws into the target again and that path may
    // not leave another depth function behind.
    const CompareFunctionType depth = device->GetDepthStencilState()->GetDepthBufferFunction();
    probe->SetPosition(20, 0); // between frames, as a touch would
    frame();
    EXPECT_EQ(probe->renders, 2);
    EXPECT_TRUE(Near(Pixel(25, 5), kGreen, 0));
    // The old place has to be empty: the target is wiped before it is drawn again, or the probe
    // would show twice.
    EXPECT_TRUE(Near(Pixel(5, 5), kBlack, 0));
    EXPECT_EQ(device->GetDepthStencilState()->GetDepthBufferFunction().value, depth.value) << "the depth test is put back";

    // A child whose picture is not final keeps the target marked.
    bool done = false;
    // done is captured by reference, so the test can finish the picture later without replacing
    // the callback or marking the probe.
    probe->draw = [&done](Probe&, const Vector2T<float>&) { return done; };
    probe->FlushRender();
    frame();
    frame();
    // Two drawings so far plus one in each of these frames. Nothing was marked between the two, so
    // the second comes from the false returned in the first.
    EXPECT_EQ(probe->renders, 4);
    done = true;
    frame();
    frame();
    // The first frame draws the final picture, which makes 5, and the second uses the texture.
    EXPECT_EQ(probe->renders, 5);

    // Switched off: drawn directly again, keeping the pooled target.
    const uint32_t target = group.Get()->GetRenderTargetId();
    group.SetEnableRenderTarget(false);
    frame();
    frame();
    // Drawn directly, the probe runs once per frame, marked or not: 5 + 2 = 7.
    EXPECT_EQ(probe->renders, 7);
    // The id stays the same, so switching caching on again need not ask the pool for another
    // target.
    EXPECT_EQ(group.Get()->GetRenderTargetId(), target);
}

TEST_F(UIRender, ThePoolReusesTargetsAndHostileSizesDrawDirectly)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    UIRttPool& pool = UIRttPool::Instance();
    uint32_t first = 0;
    {
        PanelWrapper a("a", 0, 0, 30, 30);
        a.SetEnableRenderTarget(true);
        canvas.AddChild(a);
        Draw(canvas);
        first = a.Get()->GetRenderTargetId();
        ASSERT_NE(first, 0u);
        // Both holders must let go before the target is free: the canvas through this call and the
        // wrapper at the end of the block.
        canvas.RemoveChild(a);
    }
    // Taken after the first node is gone. The count includes free targets, so it must not grow
    // when the next node picks one up.
    const size_t count = pool.GetCount();
    PanelWrapper b("b", 0, 0, 40, 20);
    b.SetEnableRenderTarget(true);
    b.GetSpriteInfo() = SpriteOf("red");
    canvas.AddChild(b);
    Draw(canvas);
    EXPECT_EQ(b.Get()->GetRenderTargetId(), first) << "the freed target comes back";
    EXPECT_EQ(pool.GetCount(), count);
    // The id stays but the size follows the new owner, from 30 x 30 to 40 x 20. A target of the
    // old size would cut the panel or stretch it.
    const std::shared_ptr<RenderTarget> target = device->GetRenderTargetManager()->Get(first);
    EXPECT_EQ(target->GetWidth(), 40u);
    EXPECT_EQ(target->GetHeight(), 20u);
    EXPECT_TRUE(Near(Pixel(39, 19), kRed, 0));

    // A side of zero, both sides at the largest number, and a width one pixel beyond what the
    // device can do. None of them can be a target, so caching has to give way to direct drawing.
    for (const Size<unsigned int> size : {Size<unsigned int>(0, 10), Size<unsigned int>(10, 0),
                                          Size<unsigned int>(0xFFFFFFFFu, 0xFFFFFFFFu),
                                          Size<unsigned int>(device->GetMaxRenderTargetSize() + 1, 4)}) {
        PanelWrapper huge("huge", 0, 0, size.width, size.height);
        huge.SetEnableRenderTarget(true);
        huge.GetSpriteInfo() = SpriteOf("green");
        canvas.AddChild(huge);
        Draw(canvas);
        EXPECT_EQ(huge.Get()->GetRenderTargetId(), 0u) << "drawn directly";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        canvas.RemoveChild(huge);
    }
    // Each target that was bound during drawing has been released again.
    EXPECT_EQ(device->GetRenderTargetDepth(), 0u);
}

TEST_F(UIRender, TheDevicesEndDropsThePoolsAndASecondDeviceWorks)
{
    // The generation changes when the pool is dropped. It tells an id handed out before from one
    // of the new device, which might have the same number.
    uint32_t generation = UIRttPool::Instance().GetGeneration();
    {
        CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
        PanelWrapper cached("cached", 0, 0, 20, 20);
        cached.SetEnableRenderTarget(true);
        canvas.AddChild(cached);
        Draw(canvas);
        // The seven pictures that SetUp registers; the number has to follow if one is added there.
        EXPECT_EQ(g_uiTexturePool.Count(), 7u);
        // The canvas and the cached node are still alive at this point, so they outlive the device
        // their target came from.
        EndDevice();
        EXPECT_EQ(g_uiTexturePool.Count(), 0u);
        EXPECT_NE(UIRttPool::Instance().GetGeneration(), generation);
        EXPECT_EQ(UIRttPool::Instance().GetCount(), 0u);
        EXPECT_EQ(cached.Get()->GetRenderTargetId(), 0u) << "a target of the ended device is forgotten";
        // Registers the pictures again as well, which the sprite set on the next line needs. The
        // fixture's own TearDown then ends this second device.
        SetUp(); // a new device and window
        cached.GetSpriteInfo() = SpriteOf("red");
        Draw(canvas);
        EXPECT_NE(cached.Get()->GetRenderTargetId(), 0u);
        EXPECT_TRUE(Near(Pixel(10, 10), kRed, 0));
    }
}

// Listeners are kept by layer for the children of one parent. Layers before drawing run for all
// siblings, then the siblings are drawn, then the layers after drawing run.
TEST_F(UIRender, DrawLayersRunAroundTheirSiblings)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    std::vector<std::string> order;
    auto parent = std::make_shared<Probe>();
    parent->SetSize(100, 100);
    parent->draw = [&](Probe&, const Vector2T<float>&) {
        order.push_back("parent");
        return true;
    };
    canvas.AddChild(NodeWrapper(parent));
    for (const char* name : {"first", "second"}) {
        auto child = std::make_shared<Probe>();
        child->SetName(name);
        child->SetSize(10, 10);
        // name is copied as a pointer, which holds because it leads to a string literal; the loop
        // variable itself is gone when the callback runs.
        child->draw = [&order, name](Probe&, const Vector2T<float>&) {
            order.push_back(name);
            return true;
        };
        parent->AddChild(child);
        child->GetPreDrawListeners(1).Add([&order, name](Node* n, const Vector2T<float>&) {
            // The question mark appears in the log if the listener is handed another node than the
            // one it was registered on.
            order.push_back(std::string("pre1 ") + name + (n->GetName() == IString(name) ? "" : "?"));
        });
        child->GetPostDrawListeners(3).Add(
            [&order, name](Node*, const Vector2T<float>&) { order.push_back(std::string("post3 ") + name); });
    }
    Draw(canvas);
    // "pre1 second" comes ahead of "first": a layer is finished for the whole group of siblings
    // before any of them draws. Drawing each child together with its own layers would mix the two
    // up.
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "pre1 first", "pre1 second", "first", "second", "post3 first",
                                               "post3 second"}));
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { parent->GetPreDrawListeners(4); }),
              "invalid array<T, N> subscript");

    // The layers go with their node: made before it is added, or carried to another parent.
    order.clear();
    auto other = std::make_shared<Probe>();
    other->SetSize(100, 100);
    other->draw = [&](Probe&, const Vector2T<float>&) {
        order.push_back("other");
        return true;
    };
    canvas.AddChild(NodeWrapper(other));
    // The node moves to another parent with its listeners on it; its layers must leave the old
    // parent's round and join the new one's.
    other->AddChild(parent->GetChild("first"));
    ImageWrapper picture("picture", 0, 0, 10, 10);
    // The picture has no parent yet when the listener is added, so the node has to keep it until
    // AddChild brings it into a parent's round.
    picture.Get()->GetPreDrawListeners(0).Add([&order](Node*, const Vector2T<float>&) { order.push_back("pre0 picture"); });
    parent->AddChild(picture.Ptr());
    Draw(canvas);
    // Layer 0 comes before layer 1, although picture was added after second. Picture logs nothing
    // while drawing, as it is no probe. The layers of first now run within other.
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "pre0 picture", "pre1 second", "second", "post3 second", "other",
                                               "pre1 first", "first", "post3 first"}));
    parent->RemoveAllChildren();
    order.clear();
    Draw(canvas);
    // The layers of second and picture went with their nodes. The tree under other is not
    // affected.
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "other", "pre1 first", "first", "post3 first"}));
}

TEST_F(UIRender, TextsComeAfterTheSpritesOfTheirSubtreeAtTheirCurrentPlace)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    PanelWrapper box("box", 0, 0, 100, 100);
    // Holds back the texts below the box until its sprites are drawn. The text and the cover
    // overlap, and the cover comes later in the tree, so without batching the glyph would be
    // hidden.
    box.SetTextBatchRendering(true);
    canvas.AddChild(box);
    TextWrapper text("text", 0, 0, 60, 20);
    text.SetFontName("squares");
    text.SetFontSize(10);
    text.SetText("A");
    text.SetColor(kGreen);
    box.AddChild(text);
    PanelWrapper cover("cover", 0, 0, 30, 30); // drawn after the text in tree order
    cover.GetSpriteInfo() = SpriteOf("red");
    box.AddChild(cover);
    Draw(canvas);
    // The glyph square (one pixel right of the pen, 8 x 7) is above the red cover.
    const Color glyph = Pixel(4, 6);
    EXPECT_GT(glyph.green, 200) << glyph.ToString().c_str();
    EXPECT_LT(glyph.red, 60);
    // An empty text queues nothing; a batch ends at the text's position at that time.
    size_t entries = 0, starts = 0;
    // Both counts must be back at 0 after a frame; a leftover entry would be drawn by a later,
    // unrelated batch.
    Text::GetBatchState(entries, starts);
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(starts, 0u);
    Text::BeginBatchRender();
    Text::EndBatchRender();
    Text::EndBatchRender(); // unmatched: ignored
}

// A button set untouchable draws its disabled sprite once its fade is over; touchable again, its
// target sprite.
TEST_F(UIRender, AnUntouchableButtonDrawsItsDisabledSprite)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    ButtonWrapper button("b", 0, 0, 20, 20);
    canvas.AddChild(button);
    button.GetTargetSprite() = SpriteOf("green");
    button.GetDisabledSprite() = SpriteOf("red");
    // One update more than the fade time, as the loop includes the upper end, so that the fade has
    // ended before the pixel is read.
    const auto settle = [&] {
        for (uint32_t i = 0; i <= button.Ptr()->GetTotalFadeTime(); ++i) canvas.Update();
        Draw(canvas);
        return Pixel(10, 10);
    };
    EXPECT_TRUE(Near(settle(), kGreen, 1));
    button.SetTouchable(false);
    EXPECT_TRUE(Near(settle(), kRed, 1));
    // Checks the way back too: the disabled sprite must not stick once the button can be touched
    // again.
    button.SetTouchable(true);
    EXPECT_TRUE(Near(settle(), kGreen, 1));
}

// An editing field fills its selection and its caret with the colours it holds; one that never
// had them set (all channels 0) keeps the blue selection and the white caret.
TEST_F(UIRender, AnInputFieldFillsItsSelectionAndCaretInItsColours)
{
    UITest::ClientThread();
    struct Case {
        const char* what;
        Color selection, caret;
        Color selectionShown, caretShown;
    };
    // What is set and what is shown are listed apart because they differ in the second row, where
    // the field falls back to colours of its own.
    const Case cases[] = {
        {"colours set", kRed, kGreen, kRed, kGreen},
        {"never set", Color(), Color(), Color(100, 100, 200, 255), Color(255, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
        InputFieldWrapper wrapper("field", 10, 10, 100, 20);
        canvas.AddChild(wrapper);
        const std::shared_ptr<InputField> field = wrapper.Ptr();
        field->SetFontName("squares");
        field->SetFontSize(10);
        field->SetText("abcd");
        field->SetSelectionColor(c.selection);
        field->SetCaretColor(c.caret);
        // Down between 'a' and 'b', dragged to between 'c' and 'd': "bc" selected, the caret after it.
        const TouchLocation touch(1, TouchState::Down, Vector2T<float>(0, 0));
        // The points are relative to the field, and each glyph advances by 10: x = 10 lies after
        // 'a' and x = 30 after 'c'. With the field at 10 on the canvas, the selection spans 20 to
        // 40.
        field->TouchDown(touch, Vector2T<float>(10, 5));
        field->TouchMove(touch, Vector2T<float>(30, 5));
        ASSERT_TRUE(field->IsEditing());
        canvas.Update();
        Draw(canvas);
        // The selection spans x 20-40 of the canvas, 10 high; each glyph's square starts a pixel right
        // of its pen, so the pens' columns show the fill. The caret is 2 wide at x 39-40.
        EXPECT_TRUE(Near(Pixel(20, 15), c.selectionShown, 2)) << Pixel(20, 15).ToString().c_str();
        // The pen of 'd' is at 40 but its square starts at 41, so this column shows the caret
        // alone.
        EXPECT_TRUE(Near(Pixel(40, 15), c.caretShown, 2)) << Pixel(40, 15).ToString().c_str();
        // The four glyphs end at 10 + 40 = 50, so x = 52 is still inside the field but behind its
        // text.
        EXPECT_TRUE(Near(Pixel(52, 15), kBlack, 2)) << "nothing past the text";
        // Ends the editing while the field still exists, so the next case starts with no field
        // being edited.
        field->CancelEditing();
    }
}

// The exception leaves from the deepest point of the walk, with a scissor rectangle set and a
// render target bound. Each of these has to be undone on the way out, in the reverse order of
// setting it up.
TEST_F(UIRender, AFailedDrawingLeavesTheDeviceAndBatchesAsTheyWere)
{
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    PanelWrapper clip("clip", 0, 0, 100, 100);
    clip.SetIsContainer(true);
    canvas.AddChild(clip);
    PanelWrapper cached("cached", 10, 10, 50, 50);
    cached.SetEnableRenderTarget(true);
    clip.AddChild(cached);
    TextWrapper text("text", 0, 0, 50, 20);
    text.SetText("queued");
    clip.AddChild(text, 0); // queued in the container's batch
    // cached is already a child of clip, so this moves it to the end. The text is then visited
    // first, and the exception comes while it is waiting.
    clip.Get()->AddChild(cached.Ptr()); // after the text
    auto failing = std::make_shared<Probe>();
    failing->SetSize(5, 5);
    failing->draw = [](Probe&, const Vector2T<float>&) -> bool { throw std::runtime_error("drawing broke"); };
    cached.AddChild(NodeWrapper(failing));

    // A copy by value, since a reference would show the state after the failure and agree with
    // itself.
    const BlendState blend = *device->GetBlendState();
    const CompareFunctionType depth = device->GetDepthStencilState()->GetDepthBufferFunction();
    const Rect<int, unsigned int> scissor = device->GetScissorRect();
    Sprite& sprite = *device->GetSprite();
    // The batch is opened here and not through Draw, because the batch belongs to the caller: the
    // failed Render must leave it running so that End still has something to close.
    sprite.Begin(Sprite::Unsorted);
    // The runtime_error reaches the caller as the engine's own Exception, with the canvas's prefix
    // in front of the first message.
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { canvas.Render(); }), "UICanvas render error: drawing broke");
    EXPECT_TRUE(sprite.IsRunning());
    sprite.End();
    EXPECT_EQ(device->GetRenderTargetDepth(), 0u);
    EXPECT_FALSE(device->GetRasterizerState()->GetScissorTestEnabled());
    EXPECT_EQ(device->GetScissorRect(), scissor);
    EXPECT_EQ(device->GetDepthStencilState()->GetDepthBufferFunction().value, depth.value);
    EXPECT_TRUE(device->GetBlendState()->GetAt(0).SameFactors(blend.GetAt(0)));
    size_t entries = 0, starts = 0;
    Text::GetBatchState(entries, starts);
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(starts, 0u);
    // The UI keeps its own account of nested targets beside the device's, and the two must agree.
    // A count left above 0 would make later frames believe they are still drawing into a target.
    EXPECT_EQ(Internal::RenderTargetDepth(), 0);
    EXPECT_EQ(Internal::RenderTargetFrameCount(), 0u);

    // The same tree draws without the throwing callback, so nothing in it was left unusable. The
    // null callback makes the probe report success.
    failing->draw = nullptr;
    Draw(canvas); // the next frame draws
    EXPECT_EQ(device->GetRenderTargetDepth(), 0u);

    // A wrapper may hold no node at all; rendering it has to end in an exception with a clear text
    // and not in a null pointer being followed.
    CanvasWrapper empty(NodeWrapper{});
    EXPECT_EQ(KvTest::ThrownText([&] { empty.Render(); }), "UICanvas is nullptr.");
}


TEST_F(UIRender, HostileTreesDrawWithoutErrors)
{
    // A chain at the depth limit, every node huge, containers and cached nodes by turns, each
    // with a sprite; the deepest one tiles a single pixel over its whole size.
    CanvasWrapper canvas("c", 0, 0, kWidth, kHeight);
    NodeWrapper bottom = canvas;
    for (unsigned i = 0; i < Node::MAX_TREE_DEPTH; ++i) {
        // The offsets cycle through -1 to 1 and -2 to 2, so they cancel out along the chain and
        // the deepest node still starts near the corner. Steps in one direction would carry it
        // away from the screen.
        PanelWrapper next("n", static_cast<float>(i % 3) - 1.0f, static_cast<float>(i % 5) - 2.0f, 0xFFFFFFFFu, 0xFFFFFFFFu);
        next.SetIsContainer(i % 2 == 0);
        // At this size no target can be made, so the setting tests the fall-back to direct drawing
        // at many depths, mixed with containers.
        next.SetEnableRenderTarget(i % 3 == 0);
        const SpriteStyle styles[] = {SpriteStyle::Simple, SpriteStyle::Filled, SpriteStyle::Slices9};
        next.GetSpriteInfo() = SpriteOf("grid32", styles[i % 3]);
        // Replaces the style chosen above for the last node, the only one that tiles.
        if (i + 1 == Node::MAX_TREE_DEPTH) next.GetSpriteInfo() = SpriteOf("dot", SpriteStyle::Tiled);
        bottom.AddChild(next);
        bottom = next;
    }
    const unsigned quads = Quads([&] {
        // Two frames, so that the marks and batches left by the first are also put to use.
        for (int frame = 0; frame < 2; ++frame) {
            canvas.Get()->ClearFlushRenderState();
            Draw(canvas);
        }
    });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(device->GetRenderTargetDepth(), 0u);
    // The 2 stands for the frames. In each, a node of the chain adds at most the 9 quads of a
    // sliced sprite, and the tiled one at most a screen of single pixels plus the cut edges.
    EXPECT_LE(quads, 2u * (9 * Node::MAX_TREE_DEPTH + (kWidth + 1) * (kHeight + 1))) << "the tiles of one screen, no more";
    // The deepest node is drawn last, and its green tiles cover the pictures of the levels above.
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), kGreen, 0));
}
