// Textures: loading immediately, on the worker and on first draw; the collector, which frees only
// what can be loaded again; the texture units; ids freed and reused while a load is under way.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "graphics/rendertarget.h"
#include "graphics/texturecollection.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;
using GraphicsTest::kBlack;
using GraphicsTest::kBlue;
using GraphicsTest::kGreen;
using GraphicsTest::kRed;
using GraphicsTest::kWhite;

namespace {

const Color kYellow(255, 255, 0, 255);

class TextureTest : public GraphicsTest::DeviceTest {
protected:
    TextureManager& textures() { return *device->GetTextureManager(); }

    // Writes a PNG of one colour at the asset path.
    void WritePng(const std::string& path, unsigned w, unsigned h, Color c)
    {
        GraphicsTest::WriteAsset(path, GraphicsTest::PngBytes(MakeImage(w, h, [c](unsigned, unsigned) { return c; })));
    }
    // Frames until the texture is loaded (the worker decodes, the queue makes the GL texture).
    bool PumpUntilLoaded(const std::shared_ptr<Texture>& t)
    {
        return KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); }, [&] { return t->Available(); });
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            device->RenderStart();
            device->RenderEnd();
        }
    }
    std::shared_ptr<Texture> Load(const std::string& path, LoadingStyle style)
    {
        return textures().Get(textures().LoadTextureFromAsset(IString(path), style));
    }
};

TEST_F(TextureTest, LoadingStylesDecideWhenThePixelsArrive)
{
    WritePng("t/now.png", 3, 5, kBlue);
    WritePng("t/later.png", 6, 2, kBlue);
    WritePng("t/drawn.png", 4, 4, kBlue);

    const auto now = Load("t/now.png", LoadingStyle::Immediately);
    EXPECT_EQ(now->GetLoadingState(), LoadingState::Loaded);
    EXPECT_EQ(now->GetWidth(), 3u);

    const auto later = Load("t/later.png", LoadingStyle::Asynchronous);
    EXPECT_EQ(later->GetHeight(), 2u) << "the size is known before the pixels";
    EXPECT_TRUE(PumpUntilLoaded(later));

    const auto drawn = Load("t/drawn.png", LoadingStyle::AsynchronousWhenAwake);
    EXPECT_EQ(drawn->GetLoadingState(), LoadingState::Disabled);
    EXPECT_EQ(drawn->GetWidth(), 4u);
    // Its first draw is skipped and asks for it; a later frame draws it.
    Sprite& sprite = *device->GetSprite();
    sprite.Begin();
    sprite.Draw(drawn->GetTextureLocation(), Vector2T<float>(0, 0), Rect<int, unsigned>(), Color(255, 255, 255, 255), 0);
    EXPECT_FALSE(sprite.IsLastTextureAvaliable());
    EXPECT_EQ(sprite.GetQueuedCount(), 0u);
    sprite.End();
    EXPECT_TRUE(PumpUntilLoaded(drawn));
    sprite.Begin();
    sprite.Draw(drawn->GetTextureLocation(), Vector2T<float>(0, 0), Rect<int, unsigned>(), Color(255, 255, 255, 255), 0);
    EXPECT_TRUE(sprite.IsLastTextureAvaliable());
    sprite.End();
    EXPECT_TRUE(Near(Pixel(2, 2), kBlue, 0, false));
}

TEST_F(TextureTest, WakingTwiceStartsOneLoad)
{
    WritePng("t/once.png", 2, 2, kBlue);
    const auto t = Load("t/once.png", LoadingStyle::AsynchronousWhenAwake);
    g_renderThread.GetPool().Stop(); // the decode then runs on the waking thread, the GL half waits
    t->Awake(false);
    t->Awake(false);
    EXPECT_EQ(t->GetLoadingState(), LoadingState::Loading);
    EXPECT_EQ(g_renderThread.QueuedOpCount(), 1u);
    g_renderThread.ProcessOpQueue();
    EXPECT_TRUE(t->Available());

    // A texture without an asset source cannot wake.
    const auto decoded = textures().Get(Upload(MakeImage(1, 1, [](unsigned, unsigned) { return kBlue; }))._id);
    decoded->FreeTextureHandle();
    decoded->Awake(false);
    EXPECT_EQ(decoded->GetLoadingState(), LoadingState::Disabled);
}

TEST_F(TextureTest, BadPicturesAreRefusedAndRegisterNothing)
{
    // Words whose bytes 16-23 read as a 2 x 2 header: the size passes, the decode does not.
    GraphicsTest::WriteAsset("t/text.png", std::string("this is not a pi\0\0\0\2\0\0\0\2cture", 29));
    std::string header = GraphicsTest::PngBytes(MakeImage(1, 1, [](unsigned, unsigned) { return kBlue; }));
    header[16] = header[17] = header[18] = header[19] = 0; // width 0
    GraphicsTest::WriteAsset("t/zero.png", header);
    header[17] = 1; // width 65536
    GraphicsTest::WriteAsset("t/wide.png", header);
    const int before = textures().LiveCount();
    EXPECT_EQ(KvTest::ThrownText([&] { Load("t/zero.png", LoadingStyle::AsynchronousWhenAwake); }),
              "Invalid texture size: 0 x 1 (sides from 1 to 16384)");
    EXPECT_EQ(KvTest::ThrownText([&] { Load("t/wide.png", LoadingStyle::Asynchronous); }),
              "Invalid texture size: 65536 x 1 (sides from 1 to 16384)");
    EXPECT_EQ(KvTest::ThrownText([&] { Load("t/missing.png", LoadingStyle::Immediately); }).rfind("ByteStream.GetBatch() overflow!", 0),
              0u);
    EXPECT_EQ(KvTest::ThrownText([&] { Load("t/text.png", LoadingStyle::Immediately); }), "Cannot decode image: not a PNG file");
    EXPECT_EQ(textures().LiveCount(), before);

    // Decoded on the worker: logged, and the texture is never drawn nor decoded again.
    GraphicsTest::WriteAsset("t/late.png", GraphicsTest::PngBytes(MakeImage(2, 2, [](unsigned, unsigned) { return kBlue; })).substr(0, 40));
    const auto late = Load("t/late.png", LoadingStyle::Asynchronous);
    ASSERT_TRUE(KvTest::WaitFor([&] { return g_renderThread.GetPool().QueuedTaskCount() == 0; }));
    g_renderThread.ProcessOpQueue();
    EXPECT_EQ(late->GetLoadingState(), LoadingState::Loading);
    EXPECT_EQ(late->GetHandle(), 0u);
}

TEST_F(TextureTest, CollectorFreesOnlyIdleTexturesThatCanComeBack)
{
    // Idle passes come every 64 frames; a texture goes at the 11th idle pass, at most 10 a pass.
    std::vector<std::shared_ptr<Texture>> sourced;
    for (int i = 0; i < 25; ++i) {
        WritePng("gc/" + std::to_string(i) + ".png", 1, 1, kBlue);
        sourced.push_back(Load("gc/" + std::to_string(i) + ".png", LoadingStyle::Immediately));
    }
    const auto decoded = textures().Get(Upload(MakeImage(1, 1, [](unsigned, unsigned) { return kBlue; }))._id);
    const unsigned targetID = device->GetRenderTargetManager()->LoadRenderTarget(
        4, 4, false, 0, DepthFormat::None, 0, RenderTargetUsage::DiscardContents);
    const auto targetTexture = device->GetRenderTargetManager()->Get(targetID)->GetTexture();
    // One sourced texture stays bound in a used unit.
    device->GetTextureCollection()->SetTexture(0, sourced[24].get());

    auto loaded = [&] {
        int n = 0;
        for (const auto& t : sourced) n += t->Available();
        return n;
    };
    Frames(64 * 10);
    EXPECT_EQ(loaded(), 25);
    Frames(64);
    EXPECT_EQ(loaded(), 15);
    Frames(64);
    EXPECT_EQ(loaded(), 5);
    Frames(64);
    EXPECT_EQ(loaded(), 1) << "the bound one stays";
    EXPECT_TRUE(sourced[24]->Available());
    EXPECT_TRUE(decoded->Available()) << "a decoded image has nothing to come back from";
    EXPECT_TRUE(targetTexture->Available());
    EXPECT_EQ(sourced[0]->GetHandle(), 0u);

    // A freed texture keeps its id and comes back on its next draw.
    Sprite& sprite = *device->GetSprite();
    sprite.Begin();
    sprite.Draw(sourced[0]->GetTextureLocation(), Vector2T<float>(0, 0), Rect<int, unsigned>(), Color(255, 255, 255, 255), 0);
    sprite.End();
    EXPECT_TRUE(PumpUntilLoaded(sourced[0]));
}

TEST_F(TextureTest, UnitsRebindOnlyWhenTheirTextureChanged)
{
    TextureCollection& units = *device->GetTextureCollection();
    const auto a = textures().Get(Upload(MakeImage(1, 1, [](unsigned, unsigned) { return kBlue; }))._id);
    units.SetTextures();
    units.SetTexture(2, a.get());
    EXPECT_EQ(units.GetDirtyMask(), 4u);
    EXPECT_EQ(units.GetUsedCount(), 3u);
    units.SetTextures();
    units.SetTexture(2, a.get());
    EXPECT_EQ(units.GetDirtyMask(), 0u);
    a->SetData(MakeImage(2, 2, [](unsigned, unsigned) { return kYellow; }), 0, 0);
    units.SetTextures();
    units.SetTexture(2, a.get());
    EXPECT_EQ(units.GetDirtyMask(), 4u) << "a new GL texture behind the same object";
    EXPECT_TRUE(units.HasTexture(a.get()));
    // An unloaded texture leaves every unit it was in.
    textures().Unload(a);
    EXPECT_FALSE(units.HasTexture(a.get()));
    EXPECT_EQ(ITexture::CalculateMipLevels(1, 1, 1), 1u);
    EXPECT_EQ(ITexture::CalculateMipLevels(256, 16, 0), 9u);
    EXPECT_EQ(ITexture::CalculateMipLevels(300, 1, 1), 9u);
}

TEST_F(TextureTest, ALoadForAnIdFreedMeanwhileLeavesTheIdsNewTexture)
{
    WritePng("t/old.png", 2, 2, kBlue);
    g_renderThread.GetPool().Stop();
    const auto old = Load("t/old.png", LoadingStyle::Asynchronous); // decoded now, GL texture queued
    const unsigned id = old->GetID();
    textures().Unload(old);
    const auto replacement = textures().Get(Upload(MakeImage(3, 3, [](unsigned, unsigned) { return kYellow; }))._id);
    ASSERT_EQ(replacement->GetID(), id);
    const unsigned name = replacement->GetHandle();
    g_renderThread.ProcessOpQueue();
    EXPECT_EQ(replacement->GetHandle(), name);
    EXPECT_EQ(replacement->GetWidth(), 3u);
    EXPECT_EQ(old->GetHandle(), 0u);
}

// A coverage texture keeps only the alpha of the RGBA pixels it is given and is sampled as white
// with that alpha: drawn on black it shows white, grey or nothing whatever colour the pixels had,
// tinted by the sprite's colour; a rectangle updated later changes only its texels, read from
// rows of the image's length.
TEST_F(TextureTest, CoverageTexturesShowWhiteWithTheAlphaOfTheirPixels)
{
    auto coverage = std::make_shared<Texture>(device, 4, 2);
    coverage->SetMagFilter(TextureMagFilter::Nearest);
    coverage->SetMinFilter(TextureMinFilter::Nearest);
    coverage->CreateCoverageTextureHandle(4, 2);
    ASSERT_TRUE(coverage->IsCoverage());
    // Row 0: opaque red, clear blue, half green, opaque black; row 1 clear.
    const Color row0[4] = {Color(255, 0, 0, 255), Color(0, 0, 255, 0), Color(0, 255, 0, 128), Color(0, 0, 0, 255)};
    std::vector<unsigned char> pixels(4 * 2 * 4, 0);
    for (int i = 0; i < 4; ++i) {
        pixels[size_t(i) * 4 + 0] = row0[i].red;
        pixels[size_t(i) * 4 + 1] = row0[i].green;
        pixels[size_t(i) * 4 + 2] = row0[i].blue;
        pixels[size_t(i) * 4 + 3] = row0[i].alpha;
    }
    coverage->UpdateRegion(0, 0, 4, 2, pixels.data(), 4);
    const TextureLocation location(textures().Load(coverage), false, 1);

    const auto Draw = [&](Color tint) {
        device->Clear(kBlack);
        Sprite& sprite = *device->GetSprite();
        sprite.Begin();
        sprite.Draw(location, Vector2T<float>(10, 10), Rect<int, unsigned>(0, 0, 4, 2), tint, 0.0f);
        sprite.End();
    };
    Draw(kWhite);
    EXPECT_TRUE(Near(Pixel(10, 10), kWhite, 0, false));
    EXPECT_TRUE(Near(Pixel(11, 10), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(12, 10), Color(128, 128, 128, 255), 3, false));
    EXPECT_TRUE(Near(Pixel(13, 10), kWhite, 0, false)) << "black pixels with full coverage are white";
    EXPECT_TRUE(Near(Pixel(10, 11), kBlack, 0, false));
    Draw(kRed);
    EXPECT_TRUE(Near(Pixel(10, 10), kRed, 0, false));

    // Texel (1, 1) from an image 4 wide: only it changes.
    std::vector<unsigned char> update(4 * 2 * 4, 0);
    update[(size_t(1) * 4 + 1) * 4 + 3] = 255;
    update[(size_t(1) * 4 + 2) * 4 + 3] = 255; // outside the rectangle: not taken
    coverage->UpdateRegion(1, 1, 1, 1, update.data(), 4);
    Draw(kWhite);
    EXPECT_TRUE(Near(Pixel(11, 11), kWhite, 0, false));
    EXPECT_TRUE(Near(Pixel(12, 11), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(10, 10), kWhite, 0, false));
    EXPECT_TRUE(Near(Pixel(11, 10), kBlack, 0, false));
}

} // namespace

namespace {

// A colour texture takes RGBA pixels whatever it keeps them as: read back as RGBA, a texture
// made from an image and a rectangle written into it from a wider image give those pixels.
TEST_F(TextureTest, ColourPixelsReadBackAsTheyWereGivenWholeAndByRectangle)
{
    // Every texel of every image its own colour and alpha.
    const auto pixel = [](unsigned int seed, unsigned int x, unsigned int y) {
        return Color(int(seed * 40 + x * 20 + 1), int(200 - y * 30), int(x * 7 + y * 50 + seed), int(60 + x * 10 + y));
    };
    const auto image = [&](unsigned int seed, unsigned int width, unsigned int height) {
        std::vector<unsigned char> bytes(size_t(width) * height * 4);
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x) {
                const Color c = pixel(seed, x, y);
                unsigned char* p = bytes.data() + (size_t(y) * width + x) * 4;
                p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
            }
        return bytes;
    };
    struct RegionCase {
        const char* name;
        unsigned int x, y, width, height, rowLength;
    };
    const RegionCase cases[] = {
        {"the whole texture", 0, 0, 6, 4, 6},
        {"inside, from a wider image", 2, 1, 3, 2, 7},
        {"the last texel, from a much wider image", 5, 3, 1, 1, 9},
    };
    for (const RegionCase& c : cases) {
        Texture texture(device, 6, 4);
        texture.CreateTextureHandle(6, 4, image(1, 6, 4).data());
        // The wider image holds the rectangle at the same place.
        texture.UpdateRegion(c.x, c.y, c.width, c.height, image(2, c.rowLength, c.y + c.height).data(), c.rowLength);
        std::vector<unsigned char> back(6 * 4 * 4, 0);
        glBindTexture(GL_TEXTURE_2D, texture.GetHandle());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        device->GetTextureCollection()->SetAllDirty();
        for (unsigned int y = 0; y < 4; ++y)
            for (unsigned int x = 0; x < 6; ++x) {
                const bool written = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                const Color want = pixel(written ? 2 : 1, x, y);
                const unsigned char* got = back.data() + (size_t(y) * 6 + x) * 4;
                const Color have(got[0], got[1], got[2], got[3]);
                EXPECT_EQ(have.ToPacked(), want.ToPacked()) << c.name << ": texel " << x << "," << y << " is "
                                                            << have.ToString().c_str() << ", not "
                                                            << want.ToString().c_str();
            }
    }
}

TEST_F(TextureTest, VisibleTexelsAreFoundFromThePixelsAndForgottenWhenChanged)
{
    struct VisibleCase {
        const char* name;
        unsigned int width, height;
        std::vector<unsigned int> opaque; // x, y pairs of texels with alpha; the rest is transparent
        Texture::TexelBox expected;
    };
    const VisibleCase cases[] = {
        {"one texel inside", 6, 5, {2, 3}, {2, 3, 3, 4}},
        {"two corners", 6, 5, {1, 0, 5, 4}, {1, 0, 6, 5}},
        {"a row", 6, 5, {0, 2, 5, 2}, {0, 2, 6, 3}},
        {"none", 6, 5, {}, {0, 0, 0, 0}},
    };
    for (const VisibleCase& c : cases) {
        std::vector<unsigned char> pixels(size_t(c.width) * c.height * 4, 255);
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
        for (size_t i = 0; i + 1 < c.opaque.size(); i += 2)
            pixels[(size_t(c.opaque[i + 1]) * c.width + c.opaque[i]) * 4 + 3] = 1;
        Texture texture(device, c.width, c.height);
        texture.CreateTextureHandle(c.width, c.height, pixels.data());
        const Texture::TexelBox& box = texture.GetVisibleTexels();
        EXPECT_EQ(box.x0, c.expected.x0) << c.name;
        EXPECT_EQ(box.y0, c.expected.y0) << c.name;
        EXPECT_EQ(box.x1, c.expected.x1) << c.name;
        EXPECT_EQ(box.y1, c.expected.y1) << c.name;
        // A part written later may hold anything: the whole texture counts.
        texture.UpdateRegion(0, 0, 1, 1, pixels.data(), c.width);
        EXPECT_EQ(texture.GetVisibleTexels().x1, c.width) << c.name;
        EXPECT_EQ(texture.GetVisibleTexels().y1, c.height) << c.name;
        // Made again without pixels, nothing is known.
        texture.CreateTextureHandle(c.width, c.height, nullptr);
        EXPECT_EQ(texture.GetVisibleTexels().x0, 0u) << c.name;
        EXPECT_EQ(texture.GetVisibleTexels().x1, c.width) << c.name;
    }
}

TEST_F(TextureTest, OpaqueTexturesAreKnownFromThePixelsAndForgottenWhenChanged)
{
    struct OpaqueCase {
        const char* name;
        int lowered; // the texel given alpha 254, or -1 for none
        bool opaque;
    };
    const OpaqueCase cases[] = {
        {"every texel opaque", -1, true},
        {"the first texel not quite", 0, false},
        {"the last texel not quite", 4 * 3 - 1, false},
    };
    for (const OpaqueCase& c : cases) {
        std::vector<unsigned char> pixels(4 * 3 * 4, 255);
        if (c.lowered >= 0) pixels[size_t(c.lowered) * 4 + 3] = 254;
        Texture texture(device, 4, 3);
        texture.CreateTextureHandle(4, 3, pixels.data());
        EXPECT_EQ(texture.IsOpaque(), c.opaque) << c.name;
        // A part written later may hold anything.
        texture.UpdateRegion(1, 1, 1, 1, pixels.data(), 4);
        EXPECT_FALSE(texture.IsOpaque()) << c.name;
        texture.CreateTextureHandle(4, 3, pixels.data());
        EXPECT_EQ(texture.IsOpaque(), c.opaque) << c.name;
        // Made again without pixels, or resized, nothing is known.
        texture.SetSize(4, 3);
        EXPECT_FALSE(texture.IsOpaque()) << c.name;
        texture.CreateTextureHandle(4, 3, pixels.data());
        texture.CreateTextureHandle(4, 3, nullptr);
        EXPECT_FALSE(texture.IsOpaque()) << c.name;
    }
    // A coverage texture is sampled with its bytes as alpha: never known opaque.
    Texture coverage(device, 4, 3);
    coverage.CreateCoverageTextureHandle(4, 3);
    EXPECT_FALSE(coverage.IsOpaque());
}

} // namespace
