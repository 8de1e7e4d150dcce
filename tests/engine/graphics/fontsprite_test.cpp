// Text drawn through the sprite batcher and read back: English and Chinese in the engine's default
// font (coverage where the glyphs are and nowhere else), and over the test font, whose glyphs are
// solid squares: wrapping, alignment, a colour tag, an outline, the clip rectangle, and pages that
// come back after the device is released.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/font.h"
#include "graphics/fontmanager.h"
#include "graphics/fontsprite.h"
#include "graphics/textbuffer.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestfont.h"
#include "utils/kvassetbundle.h"

using namespace Kelvane;
using GraphicsTest::Near;
using GraphicsTest::kBlack;
using GraphicsTest::kBlue;
using GraphicsTest::kGreen;
using GraphicsTest::kRed;
using GraphicsTest::kWhite;

namespace {

bool Lit(const Color& c) { return c.red > 40 || c.green > 40 || c.blue > 40; }

class FontSpriteTest : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (!g_fontManager.HasFontByName("squares")) {
            AssetBundle bundle;
            bundle.AddFileData("squares.ttf", IString(KvTest::TestFont().Bytes()));
            g_fontManager.LoadFontFromAssetBundle(bundle, "squares.ttf", "squares");
        }
    }

    void Draw(const TextBuffer& text, Vector2T<float> at = Vector2T<float>(0, 0))
    {
        Sprite& sprite = *device->GetSprite();
        sprite.Begin();
        device->GetFontSprite()->DrawTextUTF8(at, text);
        sprite.End();
    }

    // Square glyphs at size 40: 32 x 28 pixels, 4 right of the pen and 4 below the line top,
    // advancing 40.
    TextFeature Squares() const
    {
        TextFeature f;
        f.fontName = "squares";
        f.fontSize = 40;
        f.displayFontSize = 40;
        return f;
    }

    TextBuffer buffer;
};

TEST_F(FontSpriteTest, EnglishAndChineseInTheDefaultFont)
{
    // The device loaded the engine's default font first: it is the default.
    ASSERT_TRUE(g_fontManager.HasFontByName("default"));
    ASSERT_EQ(g_fontManager.GetFontOrDefault("")->GetName(), "default");
    TextFeature f;
    f.fontSize = 24;
    f.displayFontSize = 24;
    TextBuffer english, chinese;
    english.SaveTextUTF8ToBuffer("Hello", Vector2T<float>(8, 8), Size<unsigned>(150, 40), f);
    chinese.SaveTextUTF8ToBuffer("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", Vector2T<float>(8, 64), Size<unsigned>(150, 40), f);
    Draw(english);
    Draw(chinese);

    const std::vector<Color> pixels = Read(0, 0, kWidth, kHeight);
    std::vector<char> inGlyph(pixels.size(), 0);
    for (const TextBuffer* text : {&english, &chinese}) {
        ASSERT_EQ(text->GetElements().Count(), text == &english ? 5 : 3);
        for (const TextBuffer::Element& e : text->GetElements()) {
            ASSERT_TRUE(e.hasGlyph) << e.codePoint;
            const Glyph& g = text->GetGlyphs()[static_cast<int>(e.glyphIndex)];
            const int x0 = int(text->GetPosition().x) + e.x, y0 = int(text->GetPosition().y) + e.y;
            int lit = 0;
            for (int y = y0 - 1; y <= y0 + int(g.source.height); ++y)
                for (int x = x0 - 1; x <= x0 + int(g.source.width); ++x) {
                    inGlyph[size_t(y) * kWidth + size_t(x)] = 1;
                    lit += Lit(pixels[size_t(y) * kWidth + size_t(x)]) ? 1 : 0;
                }
            // Strokes cover a good part of each glyph's box.
            EXPECT_GT(lit, int(g.source.width * g.source.height) / 8) << "U+" << std::hex << e.codePoint;
        }
    }
    int stray = 0;
    for (size_t i = 0; i < pixels.size(); ++i) stray += !inGlyph[i] && Lit(pixels[i]) ? 1 : 0;
    EXPECT_EQ(stray, 0);
}

TEST_F(FontSpriteTest, WrappingAlignmentAndColourTag)
{
    TextFeature f = Squares();
    f.isRichText = true;
    f.horizontalAlignment = TextAlignment::Right;
    // Three squares fit a 150-wide line: the word "bc" would end at 160, so it wraps as a whole.
    buffer.SaveTextUTF8ToBuffer("a <c=#FF0000FF>bc</c>", Vector2T<float>(0, 0), Size<unsigned>(150, 120), f);
    Draw(buffer, Vector2T<float>(5, 10));
    // Line 0 is 84 wide (the space counts), so 'a' moves right by 66: x 75-106.
    EXPECT_TRUE(Near(Pixel(90, 25), kWhite, 0, false));
    EXPECT_TRUE(Near(Pixel(125, 25), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(60, 25), kBlack, 0, false));
    // The space draws nothing; 'b' and 'c' wrapped to line 1 (y 54-81), red, line width 84 -> +66.
    EXPECT_TRUE(Near(Pixel(5 + 66 + 4 + 16, 60), kRed, 0, false));
    EXPECT_TRUE(Near(Pixel(5 + 66 + 44 + 16, 60), kRed, 0, false));
    EXPECT_TRUE(Near(Pixel(5 + 66 + 38, 60), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(40, 60), kBlack, 0, false));
}

TEST_F(FontSpriteTest, OutlineAndClip)
{
    TextFeature f = Squares();
    f.edgeSize = 2;
    f.edgeColor = kBlue;
    buffer.SaveTextUTF8ToBuffer("A", Vector2T<float>(0, 0), Size<unsigned>(150, 60), f);
    const unsigned before = device->GetDrawCalls();
    Draw(buffer, Vector2T<float>(10, 10));
    // The square covers x 14-45, y 14-41; the outline copies reach 2 further out on every side.
    EXPECT_TRUE(Near(Pixel(30, 25), kWhite, 0, false));
    EXPECT_TRUE(Near(Pixel(13, 25), kBlue, 0, false));
    EXPECT_TRUE(Near(Pixel(46, 40), kBlue, 0, false));
    EXPECT_TRUE(Near(Pixel(30, 43), kBlue, 0, false));
    EXPECT_TRUE(Near(Pixel(30, 44), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(48, 25), kBlack, 0, false));
    EXPECT_GE(device->GetDrawCalls(), before + 1);

    // A clip rectangle keeps only the glyphs whose cells lie inside it.
    device->Clear(kBlack);
    f.edgeSize = 0;
    buffer.SaveTextUTF8ToBuffer("AB", Vector2T<float>(0, 0), Size<unsigned>(150, 60), f);
    buffer.SetRenderArea(Rect<float, unsigned>(40, 0, 60, 40));
    Draw(buffer, Vector2T<float>(10, 10));
    EXPECT_TRUE(Near(Pixel(30, 25), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(70, 25), kWhite, 0, false));
}

TEST_F(FontSpriteTest, PagesAreUploadedAgainToANewDevice)
{
    TextFeature f = Squares();
    device->GetSprite()->Begin();
    device->GetFontSprite()->DrawTextUTF8("A", Vector2T<float>(0, 0), Size<unsigned>(100, 50), f);
    device->GetSprite()->End();
    EndDevice();
    SetUp();
    device->GetSprite()->Begin();
    device->GetFontSprite()->DrawTextUTF8("A", Vector2T<float>(20, 20), Size<unsigned>(100, 50), f);
    device->GetSprite()->End();
    EXPECT_TRUE(Near(Pixel(40, 35), kWhite, 0, false));
}

TEST_F(FontSpriteTest, NothingOutsideTheCellsOfAnUnclearedPageIsDrawn)
{
    // Two fonts alike but for what their new pages held: opaque white, and clear. Tall and short
    // cells share a shelf, and the text is drawn three times its size, so that filtering samples
    // the cells' borders. Both must draw the same pixels.
    std::vector<Color> drawn[2];
    for (int fill : {0xFF, 0x00}) {
        const IString name(fill ? "squares-white-pages" : "squares-clear-pages");
        Font::FillNewPagesForTesting(fill);
        AssetBundle bundle;
        bundle.AddFileData("squares.ttf", IString(KvTest::TestFont().Bytes()));
        g_fontManager.LoadFontFromAssetBundle(bundle, "squares.ttf", name);
        device->Clear(kBlack);
        TextFeature tall = Squares(), small = Squares();
        tall.fontName = small.fontName = name;
        small.fontSize = 8;
        small.displayFontSize = 24;
        TextBuffer big, scaled;
        big.SaveTextUTF8ToBuffer("A", Vector2T<float>(0, 0), Size<unsigned>(60, 60), tall);
        scaled.SaveTextUTF8ToBuffer("B C", Vector2T<float>(0, 0), Size<unsigned>(100, 60), small);
        Font::FillNewPagesForTesting(-1);
        Draw(big, Vector2T<float>(4, 4));
        Draw(scaled, Vector2T<float>(50, 70));
        drawn[fill ? 0 : 1] = Read(0, 0, kWidth, kHeight);
    }
    int lit = 0, different = 0;
    for (size_t i = 0; i < drawn[0].size(); ++i) {
        lit += Lit(drawn[1][i]) ? 1 : 0;
        different += Near(drawn[0][i], drawn[1][i], 0, false) ? 0 : 1;
    }
    EXPECT_GT(lit, 28 * 32);
    EXPECT_EQ(different, 0);
}

} // namespace
