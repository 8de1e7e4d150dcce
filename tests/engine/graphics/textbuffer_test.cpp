// Text layout over the test font (at size 10 every glyph is 8 x 7 pixels, one right of its pen,
// advancing 10, with the ascent at 8): scaling, tabs, lines, colour markup, wrapping, alignment,
// bounds, bad UTF-8, a buffer laid out again and the style's JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/fontmanager.h"
#include "graphics/textbuffer.h"
#include "support/kvtestfont.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

class TextBufferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvTest::LoadTestFont(); }
    static void TearDownTestSuite() { KvTest::UnloadTestFont(); }

    TextFeature Feature(unsigned size = 10) const
    {
        TextFeature f;
        f.fontName = KvTest::kTestFontName;
        f.fontSize = size;
        f.displayFontSize = size;
        return f;
    }

    const TextBuffer& Lay(const std::string& text, const TextFeature& f, Size<unsigned> area = Size<unsigned>(1000, 1000))
    {
        buffer.SaveTextUTF8ToBuffer(IString(text), Vector2T<float>(5, 7), area, f);
        return buffer;
    }

    // The glyph elements' (x, y, line) as text, for compact comparisons.
    std::string Places() const
    {
        std::string out;
        for (const TextBuffer::Element& e : buffer.GetElements())
            if (e.hasGlyph)
                out += std::string(1, char(e.codePoint)) + "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ")";
        return out;
    }

    TextBuffer buffer;
};

TEST_F(TextBufferTest, ScaleTabsAndLines)
{
    TextFeature f = Feature();
    f.displayFontSize = 20;
    Lay("Hi", f);
    EXPECT_FLOAT_EQ(buffer.GetScale(), 2.0f);
    // Advance 10 and bearing 1 doubled; y offset (ascent 8 - top 7) doubled.
    EXPECT_EQ(Places(), "H(2,2)i(22,2)");

    Lay("a\tb", Feature());
    const auto& e = buffer.GetElements();
    ASSERT_EQ(e.Count(), 3);
    EXPECT_TRUE(e[1].notLaidOut);
    EXPECT_EQ(e[1].advance, 40);
    EXPECT_EQ(e[2].penX, 50);

    TextFeature spaced = Feature();
    spaced.lineSpacing = 1.5f;
    Lay("a\nb", spaced);
    ASSERT_EQ(buffer.GetElements().Count(), 3);
    const TextBuffer::Element& br = buffer.GetElements()[1];
    EXPECT_TRUE(br.lineBreak);
    EXPECT_EQ(br.line, 0u);
    EXPECT_EQ(Places(), "a(1,1)b(1,16)");
    EXPECT_EQ(buffer.GetLineCount(), 2u);
}

TEST_F(TextBufferTest, ColourMarkup)
{
    TextFeature f = Feature();
    f.isRichText = true;
    f.color = Color(1, 2, 3, 255);
    Lay("<c=#FF0000FF>red</c>!", f);
    const auto& e = buffer.GetElements();
    ASSERT_EQ(e.Count(), 21);
    int withoutGlyph = 0;
    for (const auto& x : e.Vector()) withoutGlyph += x.hasGlyph ? 0 : 1;
    EXPECT_EQ(withoutGlyph, 17);
    EXPECT_EQ(e[13].color, Color(255, 0, 0, 255));
    EXPECT_EQ(e[15].color, Color(255, 0, 0, 255));
    EXPECT_EQ(e[20].color, Color(1, 2, 3, 255));
    // The tags take no room.
    EXPECT_EQ(Places(), "r(1,1)e(11,1)d(21,1)!(31,1)");

    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"<c=#12>x", "<c=#12>x"},
        {"a<c=#FF0000FF", "a"},
        {"</c>", "</c>"},
        {"<c=#GG0000FF>x", "<c=#GG0000FF>x"},
        {"<<c=#ff0000ff>y</c>", "<<c=#ff0000ff>y</c>"},
        {"<c=#ff0000ff>y</c>", "y"},
        {"<c=#00FF00FF><c=#0000FFFF>b</c>g</c>w", "bgw"},
    };
    for (const Case& c : cases) {
        Lay(c.text, f);
        std::string shown;
        for (const auto& x : buffer.GetElements().Vector())
            if (x.hasGlyph) shown += char(x.codePoint);
        EXPECT_EQ(shown, c.shown) << c.text;
    }
    // Nested tags: the inner colour, then the outer again, then the feature's.
    const auto& n = buffer.GetElements();
    EXPECT_EQ(n[26].color, Color(0, 0, 255, 255));
    EXPECT_EQ(n[31].color, Color(0, 255, 0, 255));
    EXPECT_EQ(n[36].color, Color(1, 2, 3, 255));
}

TEST_F(TextBufferTest, WrappingMovesWordsAndBreaksLongOnes)
{
    // Width 50: five glyphs a line.
    Lay("xx abcdef", Feature(), Size<unsigned>(50, 1000));
    EXPECT_EQ(Places(), "x(1,1)x(11,1) (21,8)a(1,11)b(11,11)c(21,11)d(31,11)e(41,11)f(1,21)");
    Lay("abcdefgh", Feature(), Size<unsigned>(50, 1000));
    EXPECT_EQ(Places(), "a(1,1)b(11,1)c(21,1)d(31,1)e(41,1)f(1,11)g(11,11)h(21,11)");
    // An area narrower than one glyph still puts one glyph on each line, with no empty lines.
    Lay("ab", Feature(), Size<unsigned>(5, 1000));
    EXPECT_EQ(Places(), "a(1,1)b(1,11)");
    TextFeature over = Feature();
    over.horizontalOverflow = TextHorizontalOverflow::Overflow;
    Lay("abcdefgh", over, Size<unsigned>(50, 1000));
    EXPECT_EQ(buffer.GetLineWidths().Vector(), std::vector<uint32_t>{81});
    EXPECT_EQ(buffer.GetBounds().width, 80);
}

TEST_F(TextBufferTest, AlignmentAndBounds)
{
    TextFeature f = Feature();
    f.horizontalAlignment = TextAlignment::HCenter;
    f.verticalAlignment = TextAlignment::VCenter;
    Lay("abcd", f, Size<unsigned>(100, 100));
    // A line's width runs to its last glyph's advance (41 here): right by 29. One 10-pixel line
    // in 100: down by 45.
    EXPECT_EQ(Places(), "a(30,46)b(40,46)c(50,46)d(60,46)");
    EXPECT_FLOAT_EQ(buffer.GetBounds().x, 35.0f);
    EXPECT_FLOAT_EQ(buffer.GetBounds().y, 52.0f);
    EXPECT_EQ(buffer.GetBounds().width, 40);
    EXPECT_EQ(buffer.GetBounds().height, 10);

    f.horizontalAlignment = TextAlignment::Right;
    f.verticalAlignment = TextAlignment::TBottomop;
    Lay("ab\nc", f, Size<unsigned>(100, 100));
    EXPECT_EQ(Places(), "a(80,81)b(90,81)c(90,91)");
    // Truncation counts only the lines that fit for the shift.
    Lay("a\nb\nc\nd", f, Size<unsigned>(100, 25));
    EXPECT_EQ(Places(), "a(90,-4)b(90,6)c(90,16)d(90,26)");
    // Only line breaks: no glyph line, no shift.
    Lay("\n\n", f, Size<unsigned>(100, 100));
    EXPECT_EQ(buffer.GetLineCount(), 3u);
    EXPECT_FLOAT_EQ(buffer.GetBounds().y, 7.0f);
}

TEST_F(TextBufferTest, InvalidUtf8BecomesReplacementCharacters)
{
    // A cut-off three-byte sequence at the very end, a stray continuation byte and an overlong
    // form: each bad byte is one element, and nothing is read past the text. A zero byte is a
    // character like any other: it ends nothing.
    const std::string text = std::string("a\x80") + "b\xC0\xAF" + std::string("\0", 1) + "c\xE4\xB8";
    Lay(text, Feature());
    std::vector<uint32_t> cps;
    for (const auto& e : buffer.GetElements().Vector()) cps.push_back(e.codePoint);
    EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 0xFFFD, 'b', 0xFFFD, 0xFFFD, 0, 'c', 0xFFFD, 0xFFFD}));
    Lay("", Feature());
    EXPECT_EQ(buffer.GetElements().Count(), 0);
    EXPECT_FLOAT_EQ(buffer.GetBounds().x, 5.0f);
}

TEST_F(TextBufferTest, GlyphsAreLookedUpAgainForEachLayout)
{
    // Repeated characters share one glyph; characters the font lacks (ASCII or not) have none
    // each time they appear; a buffer laid out again at another size has that size's glyphs.
    const std::string text = std::string("AbA") + std::string("\0", 1) + "\xE4\xB8\xAD" + std::string("\0", 1) + "\xE4\xB8\xAD" "b";
    for (unsigned size : {10u, 40u, 10u}) {
        Lay(text, Feature(size));
        const auto& e = buffer.GetElements();
        ASSERT_EQ(e.Count(), 8) << size;
        EXPECT_EQ(buffer.GetGlyphs().Count(), 2) << size;
        EXPECT_EQ(e[0].glyphIndex, e[2].glyphIndex);
        EXPECT_EQ(e[1].glyphIndex, e[7].glyphIndex);
        EXPECT_NE(e[0].glyphIndex, e[1].glyphIndex);
        for (int i : {3, 4, 5, 6}) EXPECT_FALSE(e[i].hasGlyph) << size << " " << i;
        for (int i : {0, 1, 2, 7}) {
            ASSERT_TRUE(e[i].hasGlyph) << size << " " << i;
            EXPECT_EQ(e[i].advance, int(size)) << size;
            EXPECT_EQ(buffer.GetGlyphs()[int(e[i].glyphIndex)].source.width, size * 8 / 10) << size;
        }
    }
}

TEST_F(TextBufferTest, LayingOutAgainMatchesAFreshBuffer)
{
    // An edit lays its text out again in the same buffer, a character longer or shorter each time
    // (narrow, so that words wrap): nothing of the layout before may be left in the one after.
    const std::string typed = "ab cd\nef\tgh ijklmnop qr\xE4\xB8\xAD st";
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= typed.size(); ++n) lengths.push_back(n);
    for (size_t n = typed.size(); n-- > 0;) lengths.push_back(n);
    for (size_t n : lengths) {
        const std::string text = typed.substr(0, n);
        Lay(text, Feature(), Size<unsigned>(60, 1000));
        TextBuffer fresh;
        fresh.SaveTextUTF8ToBuffer(IString(text), Vector2T<float>(5, 7), Size<unsigned>(60, 1000), Feature());
        const auto& a = buffer.GetElements();
        const auto& b = fresh.GetElements();
        ASSERT_EQ(a.Count(), b.Count()) << n;
        for (int i = 0; i < a.Count(); ++i) {
            EXPECT_EQ(a[i].codePoint, b[i].codePoint) << n << " " << i;
            EXPECT_EQ(a[i].hasGlyph, b[i].hasGlyph) << n << " " << i;
            EXPECT_EQ(a[i].x, b[i].x) << n << " " << i;
            EXPECT_EQ(a[i].y, b[i].y) << n << " " << i;
            EXPECT_EQ(a[i].line, b[i].line) << n << " " << i;
        }
        EXPECT_EQ(buffer.GetLineCount(), fresh.GetLineCount()) << n;
        EXPECT_EQ(buffer.GetGlyphs().Count(), fresh.GetGlyphs().Count()) << n;
    }
}

TEST_F(TextBufferTest, FeatureJsonForm)
{
    TextFeature f;
    f.FromJson(Json::Load(R"({"fontName": "ui", "fontSize": 20.9, "displayFontSize": "12", "lineSpacing": 2,
        "isRichText": 1, "edgeSize": 3, "horizontalAlignment": 4, "horizontalOverflow": "Overflow",
        "color": {"red": 10, "alpha": 20}})"));
    EXPECT_EQ(f.fontName, "ui");
    EXPECT_EQ(f.fontSize, 20u);
    EXPECT_EQ(f.displayFontSize, 0u);
    EXPECT_FLOAT_EQ(f.lineSpacing, 2.0f);
    EXPECT_FALSE(f.isRichText);
    EXPECT_EQ(f.edgeSize, 3);
    EXPECT_EQ(f.horizontalAlignment, TextAlignment::HCenter);
    EXPECT_EQ(f.verticalAlignment, TextAlignment::Top);
    EXPECT_EQ(f.horizontalOverflow, TextHorizontalOverflow::Overflow);
    EXPECT_EQ(f.color, Color(10, 255, 255, 20));
    TextFeature back;
    back.FromJson(f.ToJson());
    EXPECT_EQ(back.ToJson().Dump(), f.ToJson().Dump());
    EXPECT_EQ(f.ToJson().Size(), 12);
    // A zero size is raised to 1 when laid out.
    Lay("a", f);
    EXPECT_EQ(buffer.GetFeature().displayFontSize, 1u);
}

} // namespace
