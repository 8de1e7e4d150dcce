// What a draw probe tells of a span of draws (where two spans may leave different pixels), the
// device rehearsing draws under one without drawing, the copies that keep a frame's pixels in a
// target and put them back exactly, and a part drawn again under a scissor that draws only what
// reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "graphics/drawprobe.h"
#include "graphics/rendertarget.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "support/kvgraphicstest.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;
using GraphicsTest::kBlack;
using GraphicsTest::kBlue;
using GraphicsTest::kGreen;
using GraphicsTest::kRed;
using IRect = Rect<int, unsigned>;

namespace {

constexpr int kTile = DrawProbe::TILE;

// One draw a probe is given: a box and its hash, every tile (box unused), unknown, or an opaque
// cover of the tile at column x0, row y0.
struct ProbeDraw {
    enum Kind { BOX, EVERYWHERE, UNKNOWN, COVER } kind;
    float x0, y0, x1, y1;
    uint64_t hash;
};

DrawProbe Probed(unsigned w, unsigned h, const std::vector<ProbeDraw>& draws)
{
    DrawProbe p;
    p.Reset(w, h);
    for (const ProbeDraw& d : draws) {
        if (d.kind == ProbeDraw::BOX) p.AddBox(d.x0, d.y0, d.x1, d.y1, d.hash);
        else if (d.kind == ProbeDraw::EVERYWHERE) p.AddEverywhere(d.hash);
        else if (d.kind == ProbeDraw::COVER) p.Cover(int(d.x0), int(d.y0));
        else p.AddUnknown();
    }
    return p;
}

ProbeDraw Box(float x0, float y0, float x1, float y1, uint64_t hash) { return {ProbeDraw::BOX, x0, y0, x1, y1, hash}; }
ProbeDraw Cover(int column, int row) { return {ProbeDraw::COVER, float(column), float(row), 0, 0, 0}; }

} // namespace

TEST(DrawProbeTest, ChangedTilesAreThoseAChangedDrawMayReach)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<ProbeDraw> before, after;
        unsigned beforeW, afterW;
        IRect changed;
    };
    const unsigned w = 10 * kTile, h = 6 * kTile;
    const std::vector<ProbeDraw> scene = {Box(0, 0, float(w), float(h), 1), Box(100, 100, 120, 120, 2)};
    const std::vector<Case> cases = {
        {"the same draws", scene, scene, w, w, IRect()},
        // A changed draw (its hash holds its vertices) inside one tile, a pixel's margin from its
        // borders: that tile alone.
        {"one draw changed inside its tile", scene, {scene[0], Box(101, 100, 121, 120, 22)}, w, w, IRect(96, 96, 32, 32)},
        // Edges on a tile's border may light the neighbour's pixels: those tiles too.
        {"a draw on tile borders", {scene[0]}, {scene[0], Box(64, 64, 96, 96, 3)}, w, w, IRect(32, 32, 96, 96)},
        // Order counts: the same draws the other way round may leave other pixels.
        {"draws in another order", {Box(0, 0, 10, 10, 4), Box(0, 0, 10, 10, 5)}, {Box(0, 0, 10, 10, 5), Box(0, 0, 10, 10, 4)}, w,
         w, IRect(0, 0, 32, 32)},
        {"a draw outside the target reaches nothing", scene, {scene[0], scene[1], Box(-50, -50, -1, -1, 6)}, w, w, IRect()},
        {"a box with no area reaches nothing", scene, {scene[0], scene[1], Box(50, 50, 50, 80, 7)}, w, w, IRect()},
        {"a corner that is not a number reaches everything", scene, {scene[0], scene[1], Box(nan, 0, 10, 10, 8)}, w,
         w, IRect(0, 0, w, h)},
        {"a draw everywhere", scene, {scene[0], scene[1], {ProbeDraw::EVERYWHERE, 0, 0, 0, 0, 9}}, w, w, IRect(0, 0, w, h)},
        {"an unknown draw, even with the same tiles", {scene[0], {ProbeDraw::UNKNOWN, 0, 0, 0, 0, 0}}, scene, w,
         w, IRect(0, 0, w, h)},
        {"another size", scene, scene, w, w + 1, IRect(0, 0, w + 1, h)},
        // A tile painted over whole shows nothing drawn in it before, only what follows.
        {"a changed draw under a cover of its tile", {scene[0], scene[1], Cover(3, 3)},
         {scene[0], Box(101, 100, 121, 120, 22), Cover(3, 3)}, w, w, IRect()},
        {"a changed draw after the cover", {scene[0], Cover(3, 3), scene[1]},
         {scene[0], Cover(3, 3), Box(101, 100, 121, 120, 22)}, w, w, IRect(96, 96, 32, 32)},
        {"a changed draw reaching past the covered tile", {scene[0], Box(100, 100, 140, 120, 2), Cover(3, 3)},
         {scene[0], Box(100, 100, 141, 120, 22), Cover(3, 3)}, w, w, IRect(128, 96, 32, 32)},
        {"a cover in one of the two", scene, {scene[0], scene[1], Cover(0, 0)}, w, w, IRect(0, 0, 32, 32)},
        {"a cover outside the tiles", scene, {scene[0], scene[1], Cover(-1, 0), Cover(10, 0), Cover(0, 6)}, w, w,
         IRect()},
        // The last column of tiles is cut to the target's width.
        {"a draw at the right edge", {}, {Box(300, 0, 360, 10, 10)}, w - 5, w - 5, IRect(288, 0, w - 5 - 288, 32)},
    };
    for (const Case& c : cases) {
        const DrawProbe before = Probed(c.beforeW, h, c.before);
        const DrawProbe after = Probed(c.afterW, h, c.after);
        EXPECT_EQ(after.ChangedSince(before), c.changed) << c.name;
    }
}

class ProbedDeviceTest : public GraphicsTest::DeviceTest {
protected:
    // The draws of scene rehearsed under a fresh probe of the window's size.
    DrawProbe Rehearse(const std::function<void()>& scene)
    {
        DrawProbe probe;
        probe.Reset(kWidth, kHeight);
        device->SetDrawProbe(&probe);
        scene();
        device->SetDrawProbe(nullptr);
        return probe;
    }
    void Rect2D(int x, int y, unsigned w, unsigned h, Color c)
    {
        device->DrawRect2D(Rect<float, unsigned>(float(x), float(y), w, h), c, 0.0f);
    }
    void SpriteAt(const TextureLocation& t, float x, float y)
    {
        Sprite& s = *device->GetSprite();
        s.Begin(Sprite::Unsorted, nullptr, nullptr, nullptr, nullptr, nullptr);
        s.Draw(t, Vector2T<float>(x, y), IRect(0, 0, 0, 0), Color(255, 255, 255, 255), 0.0f);
        s.End();
    }
};

TEST_F(ProbedDeviceTest, ARehearsalDrawsNothingAndTellsWhereTheDrawsDiffer)
{
    const TextureLocation dot = Upload(MakeImage(4, 4, [](unsigned, unsigned) { return Color(0, 255, 0, 255); }));
    const auto scene = [&](Color square, float spriteX) {
        return [=] {
            Rect2D(0, 0, kWidth, kHeight, kBlue);
            Rect2D(40, 40, 16, 16, square);
            SpriteAt(dot, spriteX, 100);
        };
    };
    // The passes fill their constants when first used: a first rehearsal differs from the next
    // (the layer is drawn once more than it needs, nothing worse).
    Rehearse(scene(kRed, 100));
    const DrawProbe first = Rehearse(scene(kRed, 100));
    // Nothing reached the window, and no clear waits to reach it.
    EXPECT_TRUE(Near(Pixel(45, 45), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(101, 101), kBlack, 0, false));
    EXPECT_FALSE(device->IsClearWaiting());

    EXPECT_EQ(Rehearse(scene(kRed, 100)).ChangedSince(first), IRect());
    // A square of another colour: its tile (and the margin's neighbours) only.
    EXPECT_EQ(Rehearse(scene(kGreen, 100)).ChangedSince(first), IRect(32, 32, 32, 32));
    // The sprite a pixel further: its tiles.
    EXPECT_EQ(Rehearse(scene(kRed, 101)).ChangedSince(first), IRect(96, 96, 32, 32));
    // The same draws under a scissor that cuts the square away: the square's pixels change.
    const DrawProbe cut = Rehearse([&] {
        device->GetRasterizerState()->SetScissorTestEnabled(true);
        device->SetScissorRect(IRect(0, 64, kWidth, kHeight - 64));
        scene(kRed, 100)();
        device->GetRasterizerState()->SetScissorTestEnabled(false);
    });
    EXPECT_NE(cut.ChangedSince(first), IRect());
}

TEST_F(ProbedDeviceTest, AMeshToldAgainFromWhatItReachedBeforeTellsWhatReadingItTells)
{
    // A mesh of 8-pixel squares over the window (a light map's), one square's colour given.
    constexpr int kCell = 8, kColumns = kWidth / kCell, kRows = kHeight / kCell;
    const auto mesh = [&](int litColumn, int litRow, Color lit, Blend source) {
        return [=] {
            std::vector<VertexPositionColor> vertices;
            std::vector<uint32_t> indices;
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kColumns; ++c) {
                    const Color colour = c == litColumn && r == litRow ? lit : Color(0, 0, 0, 200);
                    const uint32_t at = static_cast<uint32_t>(vertices.size());
                    for (const int corner : {0, 1, 2, 3})
                        vertices.emplace_back(Vector3T<float>(float((c + corner % 2) * kCell),
                                                              float((r + corner / 2) * kCell), 0.0f),
                                              colour);
                    for (const uint32_t k : {0u, 1u, 2u, 1u, 3u, 2u}) indices.push_back(at + k);
                }
            device->GetBlendState()->SetBlend(source, Blend::InverseSourceAlpha);
            device->ApplyNormalColorPass();
            device->_DrawIndexedPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(vertices.data()),
                                           0, static_cast<unsigned>(vertices.size()), indices.data(),
                                           IndexBuffer::ThirtyTwoBits, 0, static_cast<unsigned>(indices.size() / 3),
                                           VertexPositionColor::vertexDeclaration);
            device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
        };
    };
    const Color red(255, 0, 0, 255), green(0, 255, 0, 255);
    // The first rehearsal sets the pass's constants up (see above).
    Rehearse(mesh(5, 5, red, Blend::SourceAlpha));
    const uint64_t hits = device->ProbeMemoHits();
    const DrawProbe read = Rehearse(mesh(5, 5, red, Blend::SourceAlpha));
    struct Case {
        const char* name;
        std::function<void()> scene;
        bool told;
        IRect changed;
    };
    const std::vector<Case> cases = {
        {"the same mesh", mesh(5, 5, red, Blend::SourceAlpha), true, IRect()},
        // Square (5, 5) lies at pixels 40-47: its tile alone.
        {"one square of another colour", mesh(5, 5, green, Blend::SourceAlpha), false, IRect(32, 32, 32, 32)},
        {"another square lit", mesh(13, 2, red, Blend::SourceAlpha), false, IRect(32, 0, 96, 64)},
        {"the same mesh blended otherwise", mesh(5, 5, red, Blend::One), false, IRect(0, 0, kWidth, kHeight)},
        // After another draw the tiles it reached fold in after that draw's.
        {"the same mesh over a square", [&] { Rect2D(100, 100, 4, 4, kRed); mesh(5, 5, red, Blend::SourceAlpha)(); },
         true, IRect(96, 96, 32, 32)},
        {"the same mesh again", mesh(5, 5, red, Blend::SourceAlpha), true, IRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = device->ProbeMemoHits();
        EXPECT_EQ(Rehearse(c.scene).ChangedSince(read), c.changed);
        EXPECT_EQ(device->ProbeMemoHits() - before, c.told ? 1u : 0u);
    }
    EXPECT_GT(device->ProbeMemoHits(), hits);
    // A probe of another size reads the mesh again.
    DrawProbe smaller;
    smaller.Reset(kWidth - kTile, kHeight);
    const uint64_t before = device->ProbeMemoHits();
    device->SetDrawProbe(&smaller);
    mesh(5, 5, red, Blend::SourceAlpha)();
    device->SetDrawProbe(nullptr);
    EXPECT_EQ(device->ProbeMemoHits(), before);
}

TEST_F(ProbedDeviceTest, ATextureWhosePixelsChangedOrThatIsDrawnIntoIsNotTheSameDraw)
{
    const TextureLocation location = Upload(MakeImage(4, 4, [](unsigned, unsigned) { return Color(0, 255, 0, 255); }));
    Texture* texture = device->GetTexture(location);
    ASSERT_NE(texture, nullptr);
    const auto scene = [&] { SpriteAt(location, 10, 10); };
    Rehearse(scene);
    const DrawProbe first = Rehearse(scene);
    EXPECT_FALSE(first.HasUnknown());
    const std::vector<unsigned char> red = {255, 0, 0, 255};
    texture->UpdateRegion(0, 0, 1, 1, red.data(), 1);
    EXPECT_EQ(Rehearse(scene).ChangedSince(first), IRect(0, 0, 32, 32));

    // Made anew at its size: its pixels are not the ones drawn before.
    const DrawProbe updated = Rehearse(scene);
    texture->SetSize(4, 4);
    EXPECT_EQ(Rehearse(scene).ChangedSince(updated), IRect(0, 0, 32, 32));

    // A target's texture changes with what is drawn into it: unknown.
    const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(8, 8, false, 0, DepthFormat::None, 0,
                                                                           RenderTargetUsage::PreserveContents);
    const TextureLocation drawnInto(device->GetRenderTargetManager()->Get(id)->GetTextureID(), false, 1);
    EXPECT_TRUE(Rehearse([&] { SpriteAt(drawnInto, 10, 10); }).HasUnknown());
    // So is a clear, whose reach follows the scissor last sent.
    EXPECT_TRUE(Rehearse([&] { device->Clear(kRed); }).HasUnknown());
    EXPECT_TRUE(Near(Pixel(0, 0), kBlack, 0, false));
}

TEST_F(ProbedDeviceTest, KeptPixelsComeBackExactlyAndOnlyInsideTheScissor)
{
    const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(kWidth, kHeight, false, 0, DepthFormat::None, 0,
                                                                           RenderTargetUsage::PreserveContents);
    RenderTarget& target = *device->GetRenderTargetManager()->Get(id);
    // A picture of every pixel different, half-transparent strokes blended over it.
    const TextureLocation picture = Upload(MakeImage(kWidth, kHeight, [](unsigned x, unsigned y) {
        return Color(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y), 255);
    }));
    SpriteAt(picture, 0, 0);
    Rect2D(30, 17, 50, 31, Color(255, 255, 0, 100));
    const std::vector<Color> drawn = Read(0, 0, kWidth, kHeight);

    ASSERT_TRUE(device->KeepFrameIn(target, IRect(0, 0, kWidth, kHeight)));
    device->Clear(kBlack);
    ASSERT_TRUE(device->RestoreFrom(target));
    EXPECT_EQ(Read(0, 0, kWidth, kHeight), drawn);

    // A part kept over the rest: only its box is taken; put back under a scissor, only inside it.
    Rect2D(0, 0, kWidth, kHeight, kRed);
    ASSERT_TRUE(device->KeepFrameIn(target, IRect(10, 20, 30, 40)));
    device->Clear(kBlack);
    device->GetRasterizerState()->SetScissorTestEnabled(true);
    device->SetScissorRect(IRect(0, 30, kWidth, 20));
    ASSERT_TRUE(device->RestoreFrom(target));
    device->GetRasterizerState()->SetScissorTestEnabled(false);
    const std::vector<Color> back = Read(0, 0, kWidth, kHeight);
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x) {
            const bool shown = y >= 30 && y < 50;
            const bool red = x >= 10 && x < 40 && y >= 20 && y < 60;
            const Color expected = !shown ? kBlack : red ? kRed : drawn[size_t(y) * kWidth + x];
            ASSERT_EQ(back[size_t(y) * kWidth + x], expected) << "at " << x << ", " << y;
        }

    // A target of another size is refused, and nothing is drawn.
    const unsigned small = device->GetRenderTargetManager()->LoadRenderTarget(8, 8, false, 0, DepthFormat::None, 0,
                                                                              RenderTargetUsage::PreserveContents);
    RenderTarget& other = *device->GetRenderTargetManager()->Get(small);
    EXPECT_FALSE(device->KeepFrameIn(other, IRect(0, 0, 8, 8)));
    EXPECT_FALSE(device->RestoreFrom(other));
    EXPECT_EQ(Read(0, 0, kWidth, kHeight), back);
}

TEST_F(ProbedDeviceTest, ABoxOfTheKeptPixelsComesBackInItsPlaceWhateverTheScissor)
{
    const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(kWidth, kHeight, false, 0, DepthFormat::None, 0,
                                                                           RenderTargetUsage::PreserveContents);
    RenderTarget& target = *device->GetRenderTargetManager()->Get(id);
    const TextureLocation picture = Upload(MakeImage(kWidth, kHeight, [](unsigned x, unsigned y) {
        return Color(static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y), 255);
    }));
    SpriteAt(picture, 0, 0);
    const std::vector<Color> drawn = Read(0, 0, kWidth, kHeight);
    ASSERT_TRUE(device->KeepFrameIn(target, IRect(0, 0, kWidth, kHeight)));

    struct Case {
        const char* name;
        IRect box;
        // What comes back: the box cut to the view.
        IRect shown;
    };
    const Case cases[] = {
        {"inside the view", IRect(5, 40, 50, 30), IRect(5, 40, 50, 30)},
        {"rows across the view", IRect(0, 0, kWidth, 7), IRect(0, 0, kWidth, 7)},
        {"past the bottom-left corner", IRect(-10, int(kHeight) - 5, 30, 20), IRect(0, int(kHeight) - 5, 20, 5)},
        {"outside the view", IRect(int(kWidth) + 4, 0, 10, 10), IRect()},
        {"empty", IRect(10, 10, 0, 5), IRect()},
    };
    for (const Case& c : cases) {
        // Painted, not cleared: a clear obeys the scissor last sent.
        Rect2D(0, 0, kWidth, kHeight, kBlack);
        // A scissor elsewhere does not cut the copy, and is in force afterwards.
        device->GetRasterizerState()->SetScissorTestEnabled(true);
        device->SetScissorRect(IRect(0, 100, 4, 4));
        ASSERT_TRUE(device->RestoreFrom(target, c.box)) << c.name;
        Rect2D(0, 0, kWidth, kHeight, kRed);
        device->GetRasterizerState()->SetScissorTestEnabled(false);
        const std::vector<Color> back = Read(0, 0, kWidth, kHeight);
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x) {
                const bool shown = x >= c.shown.x && x < c.shown.x + int(c.shown.width) && y >= c.shown.y &&
                                   y < c.shown.y + int(c.shown.height);
                const bool red = x < 4 && y >= 100 && y < 104;
                const Color expected = red ? kRed : shown ? drawn[size_t(y) * kWidth + x] : kBlack;
                ASSERT_EQ(back[size_t(y) * kWidth + x], expected) << c.name << " at " << x << ", " << y;
            }
    }

    // Under a probe nothing is copied, and the rehearsal cannot tell what it would show.
    Rect2D(0, 0, kWidth, kHeight, kBlack);
    const std::vector<Color> black = Read(0, 0, kWidth, kHeight);
    EXPECT_TRUE(Rehearse([&] { device->RestoreFrom(target, IRect(0, 0, kWidth, kHeight)); }).HasUnknown());
    EXPECT_EQ(Read(0, 0, kWidth, kHeight), black);
    // A target of another size is refused.
    const unsigned small = device->GetRenderTargetManager()->LoadRenderTarget(8, 8, false, 0, DepthFormat::None, 0,
                                                                              RenderTargetUsage::PreserveContents);
    EXPECT_FALSE(device->RestoreFrom(*device->GetRenderTargetManager()->Get(small), IRect(0, 0, 8, 8)));
    EXPECT_EQ(Read(0, 0, kWidth, kHeight), black);
}

TEST_F(ProbedDeviceTest, PixelsCopiedInsideATargetLandWhereAskedAndNothingElseChanges)
{
    RenderTargetManager& targets = *device->GetRenderTargetManager();
    const unsigned id = targets.LoadRenderTarget(kWidth, kHeight, false, 0, DepthFormat::None, 0,
                                                 RenderTargetUsage::PreserveContents);
    RenderTarget& target = *targets.Get(id);
    const TextureLocation picture = Upload(MakeImage(kWidth, kHeight, [](unsigned x, unsigned y) {
        return Color(static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y), 255);
    }));
    struct Case {
        const char* name;
        IRect box;
        int toX, toY;
        bool copied;
    };
    const int w = int(kWidth), h = int(kHeight);
    const Case cases[] = {
        {"a column to the right", IRect(0, 10, 1, 50), 1, 10, true},
        {"a box right and down", IRect(3, 4, 20, 30), 40, 50, true},
        {"beside, on the same rows", IRect(0, 0, 16, h), 16, 0, true},
        {"up and left, to the corner", IRect(w - 10, h - 8, 10, 8), 0, 0, true},
        {"overlapping", IRect(0, 0, 20, 20), 10, 5, false},
        {"onto itself", IRect(5, 5, 8, 8), 5, 5, false},
        {"from past the edge", IRect(w - 4, 0, 8, 8), 0, 0, false},
        {"to past the edge", IRect(0, 0, 8, 8), w - 4, h - 4, false},
        {"to before the corner", IRect(10, 10, 8, 8), -1, 0, false},
        {"empty", IRect(10, 10, 0, 8), 40, 40, false},
    };
    for (const Case& c : cases) {
        target.Bind();
        SpriteAt(picture, 0, 0);
        const std::vector<Color> before = Read(0, 0, w, h);
        // A scissor elsewhere does not cut the copy, and is in force afterwards.
        device->GetRasterizerState()->SetScissorTestEnabled(true);
        device->SetScissorRect(IRect(0, h - 4, 4, 4));
        EXPECT_EQ(device->CopyInsideTarget(c.box, c.toX, c.toY), c.copied) << c.name;
        Rect2D(0, 0, w, h, kRed);
        device->GetRasterizerState()->SetScissorTestEnabled(false);
        const std::vector<Color> after = Read(0, 0, w, h);
        target.UnBind();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx = x - c.toX, dy = y - c.toY;
                const bool landed = c.copied && dx >= 0 && dy >= 0 && dx < int(c.box.width) && dy < int(c.box.height);
                Color expected = landed ? before[size_t(c.box.y + dy) * kWidth + size_t(c.box.x + dx)]
                                        : before[size_t(y) * kWidth + x];
                if (x < 4 && y >= h - 4) expected = kRed;
                ASSERT_EQ(after[size_t(y) * kWidth + x], expected) << c.name << " at " << x << ", " << y;
            }
    }

    // Into the window nothing is copied.
    SpriteAt(picture, 0, 0);
    const std::vector<Color> window = Read(0, 0, w, h);
    EXPECT_FALSE(device->CopyInsideTarget(IRect(0, 0, 8, 8), 20, 20));
    EXPECT_EQ(Read(0, 0, w, h), window);
    // Under a probe nothing is copied, and the rehearsal cannot tell what it would show.
    target.Bind();
    SpriteAt(picture, 0, 0);
    const std::vector<Color> drawn = Read(0, 0, w, h);
    EXPECT_TRUE(Rehearse([&] { EXPECT_TRUE(device->CopyInsideTarget(IRect(0, 0, 8, 8), 20, 20)); }).HasUnknown());
    EXPECT_EQ(Read(0, 0, w, h), drawn);
    target.UnBind();
    targets.Unload(targets.Get(id));
}

TEST_F(ProbedDeviceTest, UnderAScissorOnlyWhatReachesItIsDrawnAndItsPixelsAreTheSame)
{
    // Squares of 8 pixels, 16 apart, each its own colour: the upper rows a mesh, the lower ones
    // sprites of a picture whose every texel differs.
    constexpr int kSide = 8, kStep = 16, kColumns = kWidth / kStep, kMeshRows = 4, kSpriteRows = 3;
    const auto left = [](int column) { return 4 + kStep * column; };
    const auto top = [](int row) { return 4 + kStep * row; };
    const TextureLocation picture = Upload(MakeImage(kSide, kSide, [](unsigned x, unsigned y) {
        return Color(static_cast<uint8_t>(30 * x), static_cast<uint8_t>(30 * y), 200, 255);
    }));
    const auto scene = [&] {
        std::vector<VertexPositionColor> vertices;
        std::vector<uint32_t> indices;
        for (int r = 0; r < kMeshRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const Color colour(static_cast<uint8_t>(20 * c), static_cast<uint8_t>(60 * r), 255, 255);
                const uint32_t at = static_cast<uint32_t>(vertices.size());
                for (const int corner : {0, 1, 2, 3})
                    vertices.emplace_back(Vector3T<float>(float(left(c) + corner % 2 * kSide),
                                                          float(top(r) + corner / 2 * kSide), 0.0f),
                                          colour);
                for (const uint32_t k : {0u, 1u, 2u, 1u, 3u, 2u}) indices.push_back(at + k);
            }
        device->ApplyNormalColorPass();
        device->_DrawIndexedPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(vertices.data()),
                                       0, static_cast<unsigned>(vertices.size()), indices.data(),
                                       IndexBuffer::ThirtyTwoBits, 0, static_cast<unsigned>(indices.size() / 3),
                                       VertexPositionColor::vertexDeclaration);
        Sprite& s = *device->GetSprite();
        s.Begin(Sprite::Unsorted, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int r = kMeshRows; r < kMeshRows + kSpriteRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                s.Draw(picture, Vector2T<float>(float(left(c)), float(top(r))), IRect(0, 0, 0, 0),
                       Color(255, 255, 255, 255), 0.0f);
        s.End();
    };
    // The squares a box reaches, widened by spare pixels on each side.
    const auto squaresReaching = [&](const IRect& box, int spare) {
        int n = 0;
        for (int r = 0; r < kMeshRows + kSpriteRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                n += left(c) - spare < box.x + int(box.width) && left(c) + kSide + spare > box.x &&
                     top(r) - spare < box.y + int(box.height) && top(r) + kSide + spare > box.y;
        return n;
    };
    struct Case {
        const char* name;
        IRect scissor;
        // Where the viewport starts (the scene's positions count from there, the scissor from the
        // window's corner): away from the corner nothing is left out.
        int viewportX = 0;
    };
    const std::vector<Case> cases = {
        {"inside one square of the mesh", IRect(6, 6, 3, 3)},
        {"inside one sprite", IRect(38, 70, 4, 4)},
        {"in a gap, a pixel from the squares around it", IRect(13, 13, 6, 6)},
        {"its edges on the edges of two squares", IRect(12, 4, 8, 8)},
        {"a square's last column of pixels alone", IRect(11, 4, 1, 8)},
        {"a sprite's first row of pixels alone", IRect(20, 68, 8, 1)},
        {"across the mesh and the sprites", IRect(30, 50, 40, 40)},
        {"past the window's corner", IRect(150, 100, 40, 40)},
        {"the whole window", IRect(0, 0, kWidth, kHeight)},
        {"a viewport away from the window's corner", IRect(30, 6, 20, 20), 24},
    };
    const Viewport full = device->GetViewport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetViewport(Viewport(c.viewportX, 0, kWidth - unsigned(c.viewportX), kHeight));
        device->Clear(kBlack);
        scene();
        const std::vector<Color> whole = Read(0, 0, kWidth, kHeight);
        device->Clear(kBlack);
        device->GetRasterizerState()->SetScissorTestEnabled(true);
        device->SetScissorRect(c.scissor);
        const unsigned before = device->GetPrimitiveCount();
        scene();
        const unsigned drawn = device->GetPrimitiveCount() - before;
        device->GetRasterizerState()->SetScissorTestEnabled(false);
        device->SetViewport(full);
        // Two triangles a square: at least those that leave pixels, at most those a pixel or two
        // away besides.
        if (c.viewportX == 0) {
            EXPECT_GE(drawn, 2u * unsigned(squaresReaching(c.scissor, 0)));
            EXPECT_LE(drawn, 2u * unsigned(squaresReaching(c.scissor, 2)));
        } else {
            EXPECT_EQ(drawn, 2u * unsigned(kColumns * (kMeshRows + kSpriteRows)));
        }
        const std::vector<Color> cut = Read(0, 0, kWidth, kHeight);
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x) {
                const bool inside = x >= c.scissor.x && x < c.scissor.x + int(c.scissor.width) && y >= c.scissor.y &&
                                    y < c.scissor.y + int(c.scissor.height);
                ASSERT_EQ(cut[size_t(y) * kWidth + x], inside ? whole[size_t(y) * kWidth + x] : kBlack)
                    << "at " << x << ", " << y;
            }
    }
}
