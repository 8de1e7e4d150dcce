// The sprite batcher drawn and read back: textured, rotated, tinted and blended quads, render
// targets drawn into and sampled, batching and sorting, loading textures, snapshots, recordings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "graphics/drawprobe.h"
#include "graphics/rendertarget.h"
#include "graphics/texturecollection.h"
#include "graphics/texturemanager.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;

namespace {

// A 4 x 4 texture whose texels all differ: (x * 60, y * 60, 200).
Color Texel(unsigned x, unsigned y) { return Color(int(x) * 60, int(y) * 60, 200, 255); }

// The tests draw through the device's own batcher and then read pixels back from the bound target.
// The batcher is fetched from the device at each call, so no test keeps a pointer to it.
class SpriteTest : public GraphicsTest::DeviceTest {
protected:
    Sprite& sprite() { return *device->GetSprite(); }
    // A source rectangle of zero size stands for the whole texture: drawn with it, the 4 x 4
    // texture below covers 4 x 4 pixels.
    const Rect<int, unsigned> kWhole{0, 0, 0, 0};
    const Color kWhite{255, 255, 255, 255};
};

TEST_F(SpriteTest, TexturedSpriteCoversExactPixels)
{
    const TextureLocation location = Upload(MakeImage(4, 4, Texel));
    sprite().Begin(Sprite::Unsorted, nullptr, nullptr, nullptr, nullptr, nullptr);
    sprite().Draw(location, Vector2T<float>(10, 20), kWhole, kWhite, 0.0f);
    sprite().End();

    // The block read starts one pixel up and left of the sprite and is two wider and higher, so a
    // border one pixel thick shows any spill over the edges.
    const std::vector<Color> pixels = Read(9, 19, 6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // In the block's own coordinates the sprite covers 1 to 4. Block pixel (1, 1) is
            // screen pixel (10, 20) and must show texel (0, 0).
            const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            const Color expected = inside ? Texel(unsigned(x - 1), unsigned(y - 1)) : Color(0, 0, 0, 255);
            EXPECT_TRUE(Near(pixels[size_t(y) * 6 + x], expected, 0, false)) << "at " << x << "," << y;
        }
}

TEST_F(SpriteTest, RotatedAndTintedSprite)
{
    // A 10 x 4 quad turned a quarter about its top-left corner at (100, 100): it covers x 96-100
    // and y 100-110, texel (x, y) landing at (99 - y, 100 + x). Rasterisation of the turned edges
    // rounds, so only pixel centres away from them are checked; the tint rounds by at most 1.
    const TextureLocation location = Upload(MakeImage(10, 4, [](unsigned x, unsigned y) {
        // Neighbouring texels differ by 25 in red or 80 in green. Even after the tint halves red,
        // a picture shifted by one texel is well outside the tolerance of 1.
        return Color(int(x) * 25, int(y) * 80, 100, 255);
    }));
    const Color tint(128, 255, 64, 255);
    sprite().Begin();
    sprite().Draw(location, Vector2T<float>(100, 100), kWhole, tint, float(M_PI / 2), Vector2T<float>(0, 0),
                  Vector2T<float>(1, 1), false, false, 0.0f);
    sprite().End();
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 10; ++x) {
            const Color texel(int(x) * 25, int(y) * 80, 100, 255);
            // The tint multiplies channel by channel, and integer division rounds down here. For x
            // = 9, red is 225 * 128 / 255 = 112.9, so 112 is expected where the drawing may give
            // 113.
            const Color expected(texel.red * 128 / 255, texel.green, texel.blue * 64 / 255, 255);
            // Texel (0, 0) is looked for at (99, 100) and texel (9, 3) at (96, 109), the two
            // opposite ends of the turned quad.
            EXPECT_TRUE(Near(Pixel(99 - int(y), 100 + int(x)), expected, 1, false)) << x << "," << y;
        }
    // These three pixels lie just outside the left, right and bottom edges, so a quad turned the
    // other way or about its centre would be noticed.
    EXPECT_TRUE(Near(Pixel(95, 105), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(100, 105), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(98, 110), Color(0, 0, 0, 255), 0, false));
}

TEST_F(SpriteTest, HalfTransparentSpriteBlendsOverWhatIsThere)
{
    const TextureLocation red = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 0, 0, 255); }));
    // An alpha of 102 is 102 / 255 = 0.4, which makes the blended values below whole numbers: 255
    // * 0.6 = 153 red and 255 * 0.4 = 102 blue.
    const TextureLocation glass = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(0, 0, 255, 102); }));
    sprite().Begin();
    // The single texel is scaled to a 40 x 40 square. The second square starts at x 20, so x 0-19
    // is red alone, 20-39 both, and 40-59 glass alone over black.
    sprite().Draw(red, Vector2T<float>(0, 0), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f, Vector2T<float>(0, 0),
                  Vector2T<float>(40, 40), false, false, 0.0f);
    sprite().Draw(glass, Vector2T<float>(20, 0), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f, Vector2T<float>(0, 0),
                  Vector2T<float>(40, 40), false, false, 0.0f);
    sprite().End();
    // 0.4 blue over red; rounding to 8 bits gives at most one step.
    EXPECT_TRUE(Near(Pixel(30, 10), Color(153, 0, 102, 255), 1, false));
    EXPECT_TRUE(Near(Pixel(10, 10), Color(255, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(50, 10), Color(0, 0, 102, 255), 1, false));
    // With the device's blending set to opaque the same quad replaces what is there.
    device->GetBlendState()->SetBlend(Blend::One, Blend::Zero);
    // The blending was changed while no batch was open, so none of the earlier quads can be drawn
    // with it.
    sprite().Begin();
    sprite().Draw(glass, Vector2T<float>(0, 50), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f, Vector2T<float>(0, 0),
                  Vector2T<float>(10, 10), false, false, 0.0f);
    sprite().End();
    // One and Zero take the source as it is, so blue is the full 255 and not the 102 that its
    // alpha would leave.
    EXPECT_TRUE(Near(Pixel(5, 55), Color(0, 0, 255, 255), 0, false));
}

TEST_F(SpriteTest, RenderTargetIsDrawnIntoAndThenSampledTheRightWayUp)
{
    RenderTargetManager* targets = device->GetRenderTargetManager();
    // Loading gives an id, and the manager turns it into the target. The test holds a reference
    // only; it does not own the target.
    RenderTarget& target = *targets->Get(targets->LoadRenderTarget(16, 8, false, 0, DepthFormat::Depth24Stencil8, 0,
                                                                   RenderTargetUsage::DiscardContents));
    const TextureLocation dot = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 255, 255, 255); }));
    // From here until UnBind, clearing, drawing and reading pixels all act on the 16 x 8 target
    // and not on the test's own surface.
    target.Bind();
    device->Clear(Color(0, 0, 80, 255));
    sprite().Begin();
    // A green mark in the target's top-left corner, a red one at its bottom-right.
    sprite().Draw(dot, Vector2T<float>(0, 0), Rect<int, unsigned>(0, 0, 1, 1), Color(0, 255, 0, 255), 0.0f,
                  Vector2T<float>(0, 0), Vector2T<float>(3, 2), false, false, 0.0f);
    // Without a scale the dot covers one pixel, (15, 7), which is the last one of a 16 x 8 target.
    sprite().Draw(dot, Vector2T<float>(15, 7), Rect<int, unsigned>(0, 0, 1, 1), Color(255, 0, 0, 255), 0.0f);
    sprite().End();
    // Read while the target is still bound, this shows that row 0 is the top inside the target
    // too, before sampling comes into it.
    EXPECT_TRUE(Near(Pixel(0, 0), Color(0, 255, 0, 255), 0));
    // The target has to be unbound before its texture is drawn: in OpenGL, sampling a texture that
    // is also being drawn into gives undefined results.
    target.UnBind();

    sprite().Begin();
    // Twice the size of 16 x 8 gives the 32 x 16 pixels read below.
    sprite().Draw(target.GetTexture()->GetTextureLocation(), Vector2T<float>(50, 60), kWhole, kWhite, 0.0f,
                  Vector2T<float>(0, 0), Vector2T<float>(2, 2), false, false, 0.0f);
    sprite().End();
    const std::vector<Color> pixels = Read(50, 60, 32, 16);
    auto at = [&](int x, int y) { return pixels[size_t(y) * 32 + x]; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Halving maps a 2 x 2 block of pixels to its texel. With the picture upside down,
            // green would appear in the bottom rows and red in the top ones, so the two marks
            // settle the direction.
            const int tx = x / 2, ty = y / 2;
            Color expected(0, 0, 80, 255);
            if (tx < 3 && ty < 2) expected = Color(0, 255, 0, 255);
            if (tx == 15 && ty == 7) expected = Color(255, 0, 0, 255);
            EXPECT_TRUE(Near(at(x, y), expected, 0, false)) << x << "," << y;
        }
}

TEST_F(SpriteTest, ScaledLocationsFlipsAndWholeTextures)
{
    // Scale 2: the source rectangle is in logical units, half as many texels.
    const TextureLocation plain = Upload(MakeImage(32, 32, [](unsigned x, unsigned y) { return Color(int(x) * 8, int(y) * 8, 0, 255); }));
    // The same texture under another scale: the scale belongs to the location, not to the texture,
    // so nothing is uploaded twice.
    const TextureLocation scaled(plain._id, false, 2);
    sprite().Begin();
    // The odd width is on purpose: 33 / 2 is cut to 16 texels, which then cover 32 units and not
    // 33.
    sprite().Draw(scaled, Vector2T<float>(10, 10), Rect<int, unsigned>(10, 20, 33, 16), kWhite, 0.0f);
    // Both flips turn the image half round in place.
    sprite().Draw(plain, Vector2T<float>(100, 10), Rect<int, unsigned>(0, 0, 4, 4), kWhite, 0.0f, Vector2T<float>(0, 0),
                  Vector2T<float>(1, 1), true, true, 0.0f);
    sprite().End();
    // Texels (5, 10) to (21, 18), each 2 x 2 units: 32 x 16 units.
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 16; ++tx)
            EXPECT_TRUE(Near(Pixel(10 + tx * 2 + 1, 10 + ty * 2), Color((5 + tx) * 8, (10 + ty) * 8, 0, 255), 0, false))
                << tx << "," << ty;
    // x 42 is 10 + 32, the first column past the sprite; it would be filled if the 33rd unit were
    // drawn.
    EXPECT_TRUE(Near(Pixel(42, 10), Color(0, 0, 0, 255), 0, false));
    // With both flips the first pixel shows texel (3, 3), which is (24, 24, 0), and the last shows
    // texel (0, 0).
    EXPECT_TRUE(Near(Pixel(100, 10), Color(24, 24, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(103, 13), Color(0, 0, 0, 255), 0, false));

    // A batch is opened first so that the two refusals below come from the location and not from
    // the missing batch.
    sprite().Begin();
    EXPECT_EQ(KvTest::ThrownText([&] { sprite().Draw(TextureLocation(plain._id, false, 0), Vector2T<float>(0, 0), kWhole, kWhite, 0.0f); }),
              "Sprite.Draw: invalid texture location scale 0");
    EXPECT_EQ(KvTest::ThrownText([&] { sprite().Draw(TextureLocation(), Vector2T<float>(0, 0), kWhole, kWhite, 0.0f); }),
              "Sprite.Draw: the texture location names no texture");
    // The refused draws leave the batch open, so it still has to be ended, and the draw after this
    // fails for want of one.
    sprite().End();
    EXPECT_EQ(KvTest::ThrownText([&] { sprite().Draw(plain, Vector2T<float>(0, 0), kWhole, kWhite, 0.0f); }),
              "Sprite.Draw: no batch is open");
}

// Each case is drawn twice on a cleared surface, first with Draw and then with ResolveWhole
// followed by DrawWhole, and the two pictures are compared pixel by pixel. Both have to treat
// scale and fractional positions alike, so a change to how one places its corners must be made in
// the other.
TEST_F(SpriteTest, WholePicturesDrawTheQuadsDrawGives)
{
    const TextureLocation plain = Upload(MakeImage(4, 4, Texel));
    struct Case {
        TextureLocation location;
        // The texture's 4 texels times the location's scale: 4, 8 and 12.
        unsigned size; // logical units
        Vector2T<float> at;
    };
    // Fractional positions too: the rasteriser rounds them, so both are drawn at the same place.
    const Case cases[] = {{plain, 4, {10, 20}}, {TextureLocation(plain._id, false, 2), 8, {10.5f, 40.25f}},
                          {TextureLocation(plain._id, false, 3), 12, {10.75f, 60.5f}}};
    for (const Case& c : cases) {
        const int x = int(c.at.x) - 1;
        const int y = int(c.at.y) - 1;
        // The extra 3 leave a margin on both sides even at fractional positions. At x 10.5 with
        // size 8 the block covers 9 to 19, while the quad ends at 18.5.
        const int side = int(c.size) + 3;
        device->Clear(Color(0, 0, 0, 255));
        sprite().Begin();
        sprite().Draw(c.location, c.at, Rect<int, unsigned>(0, 0, c.size, c.size), kWhite, 0.0f);
        sprite().End();
        const std::vector<Color> drawn = Read(x, y, side, side);

        // Without this clear, a DrawWhole that drew nothing would still leave the first picture to
        // be read, and the comparison would pass.
        device->Clear(Color(0, 0, 0, 255));
        sprite().Begin();
        Sprite::WholePicture picture;
        // Resolving needs the open batch. It looks up the texture and its size once, and DrawWhole
        // then takes only the position, colour and depth.
        ASSERT_TRUE(sprite().ResolveWhole(c.location, picture));
        ASSERT_NE(picture.texture, nullptr);
        EXPECT_TRUE(sprite().IsLastTextureAvaliable());
        // The size is in logical units, so a 4-texel texture at scale 3 reports 12.
        EXPECT_EQ(picture.width, c.size);
        EXPECT_EQ(picture.height, c.size);
        sprite().DrawWhole(picture, c.at.x, c.at.y, kWhite, 0.0f);
        sprite().End();
        const std::vector<Color> whole = Read(x, y, side, side);
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_TRUE(Near(whole[i], drawn[i], 0)) << "scale " << c.location.scale << ", pixel " << i;
        // Not empty: texel (1, 1) where it belongs.
        const float centre = 1.5f * float(c.location.scale);
        // The middle of texel (1, 1) is 1.5 texels in. At scale 3 from x 10.75 that is 15.25, so
        // pixel 15, well inside the texel's span of 13.75 to 16.75.
        EXPECT_TRUE(Near(Pixel(int(c.at.x + centre), int(c.at.y + centre)), Texel(1, 1), 0, false)) << c.location.scale;
    }

    // What only Draw handles is left to it; a quad without an open batch is refused as Draw refuses it.
    Sprite::WholePicture picture;
    EXPECT_FALSE(sprite().ResolveWhole(plain, picture)) << "no open batch";
    sprite().Begin();
    // Draw throws for an empty location and for scale 0; here the answer is just false, which lets
    // the caller fall back to Draw and get its error.
    EXPECT_FALSE(sprite().ResolveWhole(TextureLocation(), picture));
    EXPECT_FALSE(sprite().ResolveWhole(TextureLocation(plain._id, false, 0), picture));
    // 4 texels times 2^30 is 2^32 units, which a 32-bit int cannot hold.
    EXPECT_FALSE(sprite().ResolveWhole(TextureLocation(plain._id, false, 1 << 30), picture)) << "wider than int";
    // Resolved while the batch is open and used after it is closed, so the refusal that follows
    // can only be about the batch.
    ASSERT_TRUE(sprite().ResolveWhole(plain, picture));
    sprite().End();
    EXPECT_EQ(KvTest::ThrownText([&] { sprite().DrawWhole(picture, 0, 0, kWhite, 0.0f); }), "Sprite.Draw: no batch is open");

    // A texture still loading is woken and reported, as Draw reports it.
    GraphicsTest::WriteAsset("whole.png", GraphicsTest::PngBytes(MakeImage(4, 4, Texel)));
    const TextureLocation later(device->GetTextureManager()->LoadTextureFromAsset("whole.png", LoadingStyle::AsynchronousWhenAwake),
                                false, 1);
    // One try in a batch of its own. A true result with a null texture means the location is good
    // but its picture is not there yet, so callers have to check both.
    auto resolve = [&] {
        sprite().Begin();
        Sprite::WholePicture p;
        EXPECT_TRUE(sprite().ResolveWhole(later, p));
        EXPECT_EQ(p.texture != nullptr, sprite().IsLastTextureAvaliable());
        sprite().End();
        return p.texture != nullptr;
    };
    EXPECT_FALSE(resolve());
    // The render thread's queue is run along with the tries, and the wait ends at the first try
    // that gets a texture.
    EXPECT_TRUE(KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); }, resolve));
}

TEST_F(SpriteTest, RunsOfOneTextureBecomeOneDrawPerBatch)
{
    const TextureLocation a = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 0, 0, 255); }));
    const TextureLocation b = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(0, 255, 0, 255); }));
    // Counts the calls of one batch. RenderStart sets the counters back to zero, and the count is
    // read after End because quads may stay queued until then.
    auto draws = [&](int mode, int count, bool alternate) {
        device->RenderStart();
        sprite().Begin(mode);
        for (int i = 0; i < count; ++i)
            sprite().Draw(alternate && i % 2 ? b : a, Vector2T<float>(float(i % 100), 0), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f);
        sprite().End();
        return device->GetDrawCalls();
    };
    EXPECT_EQ(draws(Sprite::Unsorted, 0, false), 0u);
    // Batches of 1024, 1024 and 452 quads, each drawn in calls of at most 170 quads.
    EXPECT_EQ(draws(Sprite::Unsorted, 2500, false), 7u + 7u + 3u);
    // Two triangles for each of the 2500 quads; the counter still belongs to the run just above,
    // so this line must stay right after it.
    EXPECT_EQ(device->GetPrimitiveCount(), 5000u);
    // Alternating textures break the run at each quad, so 10 quads cost 10 calls; sorting the same
    // quads by texture leaves two runs of 5.
    EXPECT_EQ(draws(Sprite::Unsorted, 10, true), 10u);
    EXPECT_EQ(draws(Sprite::ByTexture, 10, true), 2u);
    EXPECT_EQ(draws(Sprite::ApplyAtBegin, 10, false), 1u);
}

TEST_F(SpriteTest, DepthModesOrderTheQueue)
{
    const TextureLocation dot = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 255, 255, 255); }));
    const Color far(255, 0, 0, 255), near(0, 0, 255, 255);
    // The near quad is queued first in both modes. Ascending order therefore matches the order of
    // the calls, and it is the descending pass that proves the queue is really sorted.
    for (int mode : {Sprite::ByDepthDescending, Sprite::ByDepthAscending}) {
        sprite().Begin(mode);
        // The last argument is the depth: the larger 0.9 counts as farther away than 0.1.
        sprite().Draw(dot, Vector2T<float>(0, 0), Rect<int, unsigned>(0, 0, 1, 1), near, 0.0f, Vector2T<float>(0, 0),
                      Vector2T<float>(8, 8), false, false, 0.1f);
        sprite().Draw(dot, Vector2T<float>(0, 0), Rect<int, unsigned>(0, 0, 1, 1), far, 0.0f, Vector2T<float>(0, 0),
                      Vector2T<float>(8, 8), false, false, 0.9f);
        sprite().End();
        // Drawn last wins: the near quad when far ones come first.
        EXPECT_TRUE(Near(Pixel(4, 4), mode == Sprite::ByDepthDescending ? near : far, 0, false)) << mode;
    }
}

// An id is given out again once its texture is unloaded. A batcher that remembered its last
// texture by id alone would go on drawing the old one, so the same id is used on both sides of an
// unload.
TEST_F(SpriteTest, AReusedIdDrawsItsNewTexture)
{
    TextureManager& textures = *device->GetTextureManager();
    const TextureLocation first = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 0, 0, 255); }));
    sprite().Begin();
    sprite().Draw(first, Vector2T<float>(0, 0), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f);
    sprite().End();
    textures.UnloadByID(first._id);
    const TextureLocation second = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(0, 255, 0, 255); }));
    // The test depends on this: with a fresh id the rest would pass without showing anything about
    // reuse.
    ASSERT_EQ(second._id, first._id);
    sprite().Begin();
    // Drawn at x 5, away from the red pixel of the first texture, so the green read back can only
    // come from this draw.
    sprite().Draw(second, Vector2T<float>(5, 0), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f);
    sprite().End();
    EXPECT_TRUE(Near(Pixel(5, 0), Color(0, 255, 0, 255), 0, false));
    // A location whose texture is gone is refused with a reason.
    textures.UnloadByID(second._id);
    sprite().Begin();
    // The location still carries an id and a valid scale, so the error comes from looking up the
    // texture.
    EXPECT_EQ(KvTest::ThrownText([&] { sprite().Draw(second, Vector2T<float>(0, 0), kWhole, kWhite, 0.0f); }),
              "Resource id is not loaded.");
    sprite().End();
}

TEST_F(SpriteTest, SnapshotsRecordRunsAndDrawThemAgain)
{
    const TextureLocation a = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 0, 0, 255); }));
    const TextureLocation b = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(0, 255, 0, 255); }));
    // Records one batch. An id of 0 makes a new snapshot and returns its number, while an existing
    // id is recorded over. SnapShotEnd follows End, so the quads that End sends out are still part
    // of the recording.
    auto record = [&](unsigned id, bool both) {
        const unsigned got = sprite().SnapShotBegin(id);
        sprite().Begin();
        sprite().Draw(a, Vector2T<float>(2, 2), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f);
        if (both) sprite().Draw(b, Vector2T<float>(4, 2), Rect<int, unsigned>(0, 0, 1, 1), kWhite, 0.0f);
        sprite().End();
        sprite().SnapShotEnd();
        return got;
    };
    EXPECT_EQ(record(0, true), 1u);
    EXPECT_EQ(record(0, false), 2u);
    // Wipes whatever the recording itself may have left on the surface, so the pixels read below
    // come from DrawBySnapShot.
    device->Clear(Color(0, 0, 0, 255));
    device->RenderStart();
    sprite().DrawBySnapShot(1);
    // Two runs; a snapshot draws each as triangles: a call for the first, one for the rest.
    EXPECT_EQ(device->GetDrawCalls(), 2u * 2u);
    EXPECT_TRUE(Near(Pixel(4, 2), Color(0, 255, 0, 255), 0, false));
    // Recorded again with fewer runs, only the new runs are drawn.
    record(1, false);
    device->Clear(Color(0, 0, 0, 255));
    device->RenderStart();
    sprite().DrawBySnapShot(1);
    EXPECT_EQ(device->GetDrawCalls(), 1u * 2u);
    // The second quad belonged to the earlier recording; seeing it here would mean that old runs
    // outlive a new recording.
    EXPECT_TRUE(Near(Pixel(4, 2), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(2, 2), Color(255, 0, 0, 255), 0, false));
    // A released snapshot draws nothing and its buffers are gone.
    const int buffers = device->GetVertexBufferManager()->LiveCount();
    sprite().ReleaseSnapShot(1);
    // Two vertex buffers go with the one snapshot; the other snapshot keeps its own.
    EXPECT_EQ(device->GetVertexBufferManager()->LiveCount(), buffers - 2);
    device->RenderStart();
    sprite().DrawBySnapShot(1);
    // A released id and 0 are quietly ignored, but 3 was never given out and throws. Code that
    // keeps ids can therefore draw one after releasing it, but not make one up.
    sprite().DrawBySnapShot(0);
    EXPECT_EQ(device->GetDrawCalls(), 0u);
    EXPECT_THROW(sprite().DrawBySnapShot(3), std::out_of_range);
}

// Spans of calls, each drawn straight and recorded then done again, over the same start: the
// pictures are the same whatever the span did with the batch.
TEST_F(SpriteTest, ARecordingDoesAgainWhatItsSpanDrew)
{
    const TextureLocation a = Upload(MakeImage(4, 4, Texel));
    // Half transparent on purpose: a quad drawn twice, left out or drawn in another order changes
    // the blended colour, which an opaque one could hide.
    const TextureLocation b = Upload(MakeImage(2, 2, [](unsigned, unsigned) { return Color(0, 200, 0, 128); }));
    struct Span {
        const char* name;
        std::function<void(Sprite&)> calls;
    };
    const std::vector<Span> spans{
        {"quads into the open batch",
         [&](Sprite& s) {
             s.Draw(a, Vector2T<float>(10, 10), kWhole, kWhite, 0.0f);
             s.Draw(b, Vector2T<float>(12, 12), kWhole, kWhite, 0.0f);
             s.Draw(a, Vector2T<float>(30, 5), kWhole, Color(255, 0, 0, 255), float(M_PI / 4), Vector2T<float>(2, 2),
                    Vector2T<float>(2, 3), true, false, 0.0f);
         }},
        {"flushed in the middle",
         [&](Sprite& s) {
             s.Draw(b, Vector2T<float>(40, 40), kWhole, kWhite, 0.0f);
             // Sends out what is queued, including the quad that was waiting before the span
             // began, so a replay has to flush at the same place.
             s.Flush();
             s.Draw(a, Vector2T<float>(41, 41), kWhole, kWhite, 0.0f);
         }},
        {"the batch closed and one sorted by depth opened",
         [&](Sprite& s) {
             s.Draw(a, Vector2T<float>(60, 20), kWhole, kWhite, 0.0f);
             s.End();
             s.Begin(Sprite::ByDepthAscending);
             s.Draw(b, Vector2T<float>(61, 21), kWhole, kWhite, 0.9f);
             s.Draw(a, Vector2T<float>(60, 20), kWhole, kWhite, 0.1f);
             s.End();
             // The span has to leave an unsorted batch open, as it found it, because another quad
             // is drawn and the batch ended after it.
             s.Begin(Sprite::Unsorted);
         }},
        {"nothing drawn", [&](Sprite&) {}},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.name);
        // Quads queued before and after the span share its batch.
        const auto around = [&](const std::function<void()>& middle) {
            device->Clear(Color(0, 0, 0, 255));
            sprite().Begin();
            sprite().Draw(b, Vector2T<float>(9, 9), kWhole, kWhite, 0.0f);
            middle();
            sprite().Draw(b, Vector2T<float>(11, 11), kWhole, kWhite, 0.0f);
            sprite().End();
            // The whole surface is read, so quads landing in the wrong place are caught as well as
            // missing ones.
            return Read(0, 0, kWidth, kHeight);
        };
        // The reference picture, made with no recording involved; both kinds of recording are
        // measured against it.
        const std::vector<Color> straight = around([&] { span.calls(sprite()); });
        // Recorded under a probe, as a rehearsal that draws nothing does, and while drawing (a
        // flush then draws a run of quads in more than one call).
        for (const bool probed : {true, false}) {
            SCOPED_TRACE(probed ? "recorded under a probe" : "recorded while drawing");
            Sprite::Recording recording;
            DrawProbe probe;
            probe.Reset(kWidth, kHeight);
            // The probe is set before the batch opens and taken away after it ends, so all the
            // drawing in between goes to it. It must also be removed before it goes out of scope,
            // since the device holds its address.
            if (probed) device->SetDrawProbe(&probe);
            sprite().Begin();
            sprite().BeginRecording(recording);
            EXPECT_TRUE(sprite().IsRecordingCalls());
            span.calls(sprite());
            // The recording ends before the batch does, so the closing End is not part of it, and
            // a replay leaves the batch open for the quad that follows.
            EXPECT_TRUE(sprite().EndRecording());
            sprite().End();
            device->SetDrawProbe(nullptr);
            EXPECT_FALSE(sprite().IsRecordingCalls());
            EXPECT_TRUE(recording.complete);
            // Done again twice over: a recording is not used up.
            for (int time = 0; time < 2; ++time) {
                bool replayed = false;
                const std::vector<Color> again = around([&] { replayed = sprite().Replay(recording); });
                EXPECT_TRUE(replayed);
                size_t differing = 0;
                // Counted rather than checked one by one, so a bad replay gives one failure with a
                // number and not thousands.
                for (size_t i = 0; i < again.size(); ++i) differing += again[i] == straight[i] ? 0 : 1;
                EXPECT_EQ(differing, 0u) << "time " << time;
            }
        }
    }
}

// A span that drew past the batcher or changed what its quads are drawn under cannot be done
// again from what the batcher saw: its recording says so and is refused.
TEST_F(SpriteTest, ARecordingOfWhatTheBatcherDidNotSeeIsIncompleteAndRefused)
{
    const TextureLocation a = Upload(MakeImage(4, 4, Texel));
    struct Span {
        const char* name;
        std::function<void()> calls;
        // Puts back the device state that the span changed, for the spans that leave it changed.
        std::function<void()> undo;
    };
    const std::vector<Span> spans{
        {"a debug shape drawn", [&] { device->DrawRect2D(Rect<float, unsigned>(5, 5, 4, 4), Color(255, 0, 0, 255), 0); },
         [] {}},
        {"a clear", [&] { device->Clear(Color(9, 9, 9, 255)); }, [] {}},
        {"the blending changed",
         [&] { device->GetBlendState()->SetBlend(Blend::One, Blend::One); },
         [&] { device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha); }},
        {"the scissor turned on",
         [&] {
             // Undoing this turns the scissor test off but leaves the rectangle, which has no
             // effect while the test is off.
             device->SetScissorRect(Rect<int, unsigned>(0, 0, 8, 8));
             device->GetRasterizerState()->SetScissorTestEnabled(true);
         },
         [&] { device->GetRasterizerState()->SetScissorTestEnabled(false); }},
        {"the blending changed for a flush and set back",
         [&] {
             // The state is the same at the start and the end of this span, so comparing those two
             // moments is not enough: the change has to be noticed at the flush.
             device->GetBlendState()->SetBlend(Blend::One, Blend::One);
             sprite().Flush();
             device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
         },
         [] {}},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.name);
        Sprite::Recording recording;
        sprite().Begin();
        sprite().BeginRecording(recording);
        // Ordinary quads before and after the odd call, so the recording is refused although it
        // does hold quads that could be drawn.
        sprite().Draw(a, Vector2T<float>(20, 20), kWhole, kWhite, 0.0f);
        span.calls();
        sprite().Draw(a, Vector2T<float>(30, 20), kWhole, kWhite, 0.0f);
        EXPECT_FALSE(sprite().EndRecording());
        sprite().End();
        // Undone before the replay, so the refusal comes from the recording itself and not from a
        // state that still differs.
        span.undo();
        EXPECT_FALSE(recording.complete);
        device->Clear(Color(0, 0, 0, 255));
        device->RenderStart();
        sprite().Begin();
        EXPECT_FALSE(sprite().Replay(recording));
        sprite().End();
        // The refusal comes before anything is drawn: no calls are counted, and a caller can run
        // the span itself without getting its quads twice.
        EXPECT_EQ(device->GetDrawCalls(), 0u);
        EXPECT_TRUE(Near(Pixel(21, 21), Color(0, 0, 0, 255), 0, false));
    }
}

TEST_F(SpriteTest, ARecordingIsRefusedOnceATextureWasUnloadedAndOneAtATimeIsOpen)
{
    const TextureLocation a = Upload(MakeImage(4, 4, Texel));
    // Uploaded before the recording starts and never drawn in it; its unloading alone decides the
    // result below.
    const TextureLocation gone = Upload(MakeImage(4, 4, Texel));
    Sprite::Recording recording, other;
    sprite().Begin();
    sprite().BeginRecording(recording);
    // The refused second start leaves the first recording open and intact, as the successful end
    // below shows.
    EXPECT_THROW(sprite().BeginRecording(other), std::exception);
    sprite().Draw(a, Vector2T<float>(20, 20), kWhole, kWhite, 0.0f);
    EXPECT_TRUE(sprite().EndRecording());
    sprite().End();
    // Without a recording open, ending one says nothing was recorded.
    EXPECT_FALSE(sprite().EndRecording());
    // The recording's quads may point at what an unload freed.
    TextureManager& textures = *device->GetTextureManager();
    // The recording never used this texture, yet its unloading is enough for a refusal: what
    // counts is that an unload happened, not which texture went.
    textures.Unload(textures.Get(gone._id));
    device->Clear(Color(0, 0, 0, 255));
    sprite().Begin();
    EXPECT_FALSE(sprite().Replay(recording));
    sprite().End();
    // The recorded quad would have covered this pixel, so black shows that nothing of it was
    // replayed.
    EXPECT_TRUE(Near(Pixel(21, 21), Color(0, 0, 0, 255), 0, false));
}

TEST_F(SpriteTest, DebugShapesGiveTheirPixels)
{
    // y 20.5 is the centre line of pixel row 20, so a thin line fills that row alone and does not
    // fall between two.
    device->DrawLine2D(Vector2T<float>(10, 20.5f), Vector2T<float>(50, 20.5f), Color(255, 0, 0, 255), 0.0f);
    device->DrawRect2D(Rect<float, unsigned>(60, 10, 5, 3), Color(0, 255, 0, 255), 0.0f);
    // From 80.5, a width of 6 and a height of 4 put the sides on columns 80 and 86 and rows 10 and
    // 14, the ones checked below.
    device->DrawRectHollow2D(Rect<float, unsigned>(80.5f, 10.5f, 6, 4), Color(0, 0, 255, 255), 0.0f);
    // The order runs down the left side and then down the right: top-left, bottom-left, top-right,
    // bottom-right. Listing the corners clockwise would swap colours.
    const unsigned corners[4] = {Color(255, 0, 0, 255).ToPacked(), Color(0, 255, 0, 255).ToPacked(),
                                 Color(0, 0, 255, 255).ToPacked(), Color(255, 255, 255, 255).ToPacked()};
    device->DrawRect2D(Rect<float, unsigned>(100, 40, 40, 40), corners, 0.0f);
    // The line: every pixel of row 20 from x 11 to 48; nothing above or below (ends round).
    for (int x = 11; x < 49; ++x) {
        EXPECT_TRUE(Near(Pixel(x, 20), Color(255, 0, 0, 255), 0, false)) << x;
        EXPECT_TRUE(Near(Pixel(x, 19), Color(0, 0, 0, 255), 0, false)) << x;
        EXPECT_TRUE(Near(Pixel(x, 21), Color(0, 0, 0, 255), 0, false)) << x;
    }
    // The filled rectangle exactly.
    const std::vector<Color> rect = Read(59, 9, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The block starts at (59, 9), one pixel outside the 5 x 3 rectangle, so the border
            // around it is checked for spill too.
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 3;
            EXPECT_TRUE(Near(rect[size_t(y) * 7 + x], inside ? Color(0, 255, 0, 255) : Color(0, 0, 0, 255), 0, false)) << x << "," << y;
        }
    // The outline's sides, not its inside.
    EXPECT_TRUE(Near(Pixel(83, 10), Color(0, 0, 255, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(86, 12), Color(0, 0, 255, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(83, 14), Color(0, 0, 255, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(80, 12), Color(0, 0, 255, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(83, 12), Color(0, 0, 0, 255), 0, false));
    // Corner colours: top-left red, bottom-left green, top-right blue, bottom-right white.
    EXPECT_TRUE(Near(Pixel(100, 40), Color(255, 0, 0, 255), 8, false));
    // The tolerance is 8 because a corner pixel's centre lies half a pixel inside. Over 40 pixels
    // that shifts a channel by about 255 * 0.5 / 40 = 3.2 along each axis, so roughly 6 in all.
    EXPECT_TRUE(Near(Pixel(100, 79), Color(0, 255, 0, 255), 8, false));
    EXPECT_TRUE(Near(Pixel(139, 40), Color(0, 0, 255, 255), 8, false));
    EXPECT_TRUE(Near(Pixel(139, 79), Color(255, 255, 255, 255), 8, false));
}

TEST_F(SpriteTest, OddSizedBoxesReachFurtherRightAndDown)
{
    // Half of the width 5 is cut to 2 and half of the height 3 to 1. The box starts at 40.5 - 2 =
    // 38.5 and 40.5 - 1 = 39.5, and the full size is added from there, so the odd unit falls to
    // the right and below.
    device->DrawObbHollow2D(OBB<double, unsigned>(40.5, 40.5, 5, 3, 0.0), Color(255, 255, 0, 255), 0.0f);
    // Corners at (38.5, 39.5) and (43.5, 42.5): columns 38 and 43, rows 39 and 42.
    EXPECT_TRUE(Near(Pixel(38, 41), Color(255, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(43, 41), Color(255, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(41, 39), Color(255, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(41, 42), Color(255, 255, 0, 255), 0, false));
    // The columns next to both sides stay black, so the box is neither wider than 5 nor shifted by
    // one.
    EXPECT_TRUE(Near(Pixel(37, 41), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(44, 41), Color(0, 0, 0, 255), 0, false));
}

} // namespace
