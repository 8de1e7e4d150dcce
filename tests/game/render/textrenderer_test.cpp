// The GUI's text layout on its grid (a 16-unit cell a character below 0x80, two cells any other,
// whatever its UTF-8 length; no character split by wrapping), and the text as drawn with the
// monospace face, read back from the window: even gaps between letters, Chinese characters filling
// their two cells as the face sets them, and wrapped lines where the grid breaks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/fontmanager.h"
#include "graphics/sprite.h"
#include "render/textrenderer.h"
#include "support/kvgraphicstest.h"

namespace {

// 单人游戏 and 单人游戏单人游戏.
const std::string kSingle = "\xE5\x8D\x95\xE4\xBA\xBA\xE6\xB8\xB8\xE6\x88\x8F";
const std::string kTwice = kSingle + kSingle;

struct Placed {
    float x, y;
    uint8_t cells;
    char32_t codePoint;
    bool operator==(const Placed& o) const
    {
        return x == o.x && y == o.y && cells == o.cells && codePoint == o.codePoint;
    }
};

std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "(" << p.x << ", " << p.y << ", cells " << int(p.cells) << ", U+" << std::hex << uint32_t(p.codePoint)
               << std::dec << ")";
}

std::vector<Placed> Glyphs(const TextRenderer& renderer)
{
    std::vector<Placed> out;
    for (const TextGlyph& g : renderer.GetLayout().glyphs) out.push_back({g.x, g.y, g.cells, g.codePoint});
    return out;
}

TEST(TextLayout, CharactersTakeTheirCodePageCellsWhateverTheirUtf8Length)
{
    const struct {
        const char* name;
        std::string text;
        int32_t wrap; // in units; 0: none
        std::vector<Placed> glyphs;
        int32_t width, height;
    } cases[] = {
        {"letters", "Ab", 0, {{0, 0, 1, 'A'}, {16, 0, 1, 'b'}}, 32, 40},
        {"Chinese: two cells each", kSingle, 0,
         {{0, 0, 2, 0x5355}, {32, 0, 2, 0x4EBA}, {64, 0, 2, 0x6E38}, {96, 0, 2, 0x620F}}, 128, 40},
        {"mixed", "a\xE5\x8D\x95" "b", 0, {{0, 0, 1, 'a'}, {16, 0, 2, 0x5355}, {48, 0, 1, 'b'}}, 64, 40},
        {"an accented letter is wide too", "\xC3\xA9x", 0, {{0, 0, 2, 0xE9}, {32, 0, 1, 'x'}}, 48, 40},
        {"a four-byte character", "\xF0\x9F\x98\x80", 0, {{0, 0, 2, 0x1F600}}, 32, 40},
        {"a byte that starts no character", "\xFF" "a\xE5\x8D", 0,
         {{0, 0, 2, 0xFFFD}, {32, 0, 1, 'a'}, {48, 0, 2, 0xFFFD}, {80, 0, 2, 0xFFFD}}, 112, 40},
        {"a space moves the pen only", "\xE5\x8D\x95 \xE4\xBA\xBA", 0, {{0, 0, 2, 0x5355}, {48, 0, 2, 0x4EBA}}, 80, 40},
        // Wrapping: three characters fit in 100 units, a fourth would end at 128.
        {"a wrapped Chinese line", kTwice, 100,
         {{0, 0, 2, 0x5355}, {32, 0, 2, 0x4EBA}, {64, 0, 2, 0x6E38},
          {0, 40, 2, 0x620F}, {32, 40, 2, 0x5355}, {64, 40, 2, 0x4EBA},
          {0, 80, 2, 0x6E38}, {32, 80, 2, 0x620F}}, 96, 120},
        // The code page's two bytes would split here (the first cell ends at 48, within 60); the
        // character moves whole to the next line.
        {"never split", "aa\xE5\x8D\x95", 60, {{0, 0, 1, 'a'}, {16, 0, 1, 'a'}, {0, 40, 2, 0x5355}}, 32, 80},
        // A colour code takes the whole character after the number sign, never one byte of it.
        {"a code before a wide character", "#\xE5\x8D\x95x", 0, {{0, 0, 1, 'x'}}, 16, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextRenderer renderer;
        renderer.Layout(0, 0, c.text.c_str(), static_cast<int>(c.text.size()), c.wrap, 400, TextAlign::LEFT, 1.0f, 0, 0,
                        c.wrap > 0);
        EXPECT_EQ(Glyphs(renderer), c.glyphs);
        EXPECT_EQ(renderer.GetLayout().measuredWidth, c.width);
        EXPECT_EQ(renderer.GetLayout().measuredHeight, c.height);
        EXPECT_EQ(renderer.GetLayout().glyphCount, static_cast<int32_t>(c.glyphs.size()));
    }
}

TEST(TextLayout, ColourCodesPlacementAndEmptyText)
{
    TextRenderer renderer;
    const std::string text = "#Cab #Hc#Zd#";
    renderer.Layout(10, 20, text.c_str(), static_cast<int>(text.size()), 200, 100, 36, 1.0f, 0, 0, false);
    const TextLayout& layout = renderer.GetLayout();
    ASSERT_EQ(layout.glyphs.size(), 4u);
    EXPECT_EQ(layout.glyphs[0].colour, 0xFF0000FFu);
    EXPECT_EQ(layout.glyphs[1].colour, 0xFF0000FFu);
    EXPECT_EQ(layout.glyphs[2].colour, 0xFFFF8080u);
    EXPECT_EQ(layout.glyphs[3].colour, 0xFFFF8080u); // Z leaves the colour
    EXPECT_EQ(layout.measuredWidth, 80); // a, b, the space, c, d
    // Centred both ways in 200 x 100: (10 + 100 - 40, 20 + 50 - 20).
    EXPECT_EQ(layout.placedX, 70);
    EXPECT_EQ(layout.placedY, 50);
    renderer.LayoutText(0, 0, Kelvane::IString(), 10, 10, 9, 1.0f, 0, false);
    EXPECT_EQ(renderer.GetLayout().glyphs.size(), 4u); // an empty text leaves the last layout
}

// Columns of ink (any channel above the threshold) within rows [top, bottom) of a picture.
struct InkRun {
    int start, end; // [start, end)
    int Width() const { return end - start; }
};

std::vector<InkRun> InkRuns(const std::vector<Kelvane::Color>& pixels, int width, int top, int bottom)
{
    std::vector<InkRun> runs;
    bool inside = false;
    for (int x = 0; x < width; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y) {
            const Kelvane::Color& c = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            ink = c.red > 100 || c.green > 100 || c.blue > 100;
        }
        if (ink && !inside) runs.push_back({x, x + 1});
        if (ink) runs.back().end = x + 1;
        inside = ink;
    }
    return runs;
}

std::vector<int> Gaps(const std::vector<InkRun>& runs)
{
    std::vector<int> gaps;
    for (size_t i = 1; i < runs.size(); ++i) gaps.push_back(runs[i].start - runs[i - 1].end);
    return gaps;
}

std::string Describe(const std::vector<InkRun>& runs)
{
    std::string out;
    for (const InkRun& r : runs) out += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ") ";
    return out;
}

class TextDrawTest : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        TextRenderer::LoadFont();
        ASSERT_TRUE(Kelvane::g_fontManager.HasFontByName(TextRenderer::FONT_NAME));
    }

    // The text in white at (4, 4), left and top, at the menus' scale; the window read back.
    std::vector<Kelvane::Color> Draw(const std::string& text, int boxWidth, bool wrap)
    {
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        Kelvane::Sprite& sprite = *device->GetSprite();
        sprite.Begin(Kelvane::Sprite::Unsorted);
        renderer.Layout(4, 4, text.c_str(), static_cast<int>(text.size()), boxWidth, 120,
                        TextAlign::LEFT | TextAlign::TOP, kScale, 0, 0xFFFFFFFF, wrap);
        renderer.End();
        sprite.End();
        return Read(0, 0, kWidth, kHeight);
    }

    static constexpr float kScale = 0.5f;
    TextRenderer renderer;
};

// Every letter in the centre of its 8-pixel cell in a monospace face: the gaps between letters
// differ by no more than 2 pixels, and the space adds one cell.
TEST_F(TextDrawTest, LettersStandEvenlyOnTheGrid)
{
    const std::vector<Kelvane::Color> pixels = Draw("Single Player", 0, false);
    const std::vector<InkRun> runs = InkRuns(pixels, kWidth, 4, 24);
    ASSERT_EQ(runs.size(), 12u) << Describe(runs);
    std::vector<int> gaps = Gaps(runs);
    const int space = gaps[5]; // between "Single" and "Player"
    gaps.erase(gaps.begin() + 5);
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_LE(*high - *low, 2) << Describe(runs);
    EXPECT_NEAR(space, *low + 8, 2) << Describe(runs);
    // The text starts where the box does and each letter stays in its cell.
    for (size_t i = 0; i < runs.size(); ++i) {
        const int cell = 4 + 8 * static_cast<int>(i < 6 ? i : i + 1);
        EXPECT_GE(runs[i].start, cell) << i << ": " << Describe(runs);
        EXPECT_LE(runs[i].end, cell + 8) << i << ": " << Describe(runs);
    }
}

// Chinese characters fill their two cells (16 pixels at this scale) as the monospace face sets
// them: each stays in its cells and the gaps between them are even and no wider than the gaps
// between letters, never a gap after each character.
TEST_F(TextDrawTest, ChineseCharactersFillTheirTwoCells)
{
    const std::vector<Kelvane::Color> pixels = Draw(kSingle, 0, false);
    const std::vector<InkRun> runs = InkRuns(pixels, kWidth, 4, 24);
    ASSERT_EQ(runs.size(), 4u) << Describe(runs);
    const std::vector<int> gaps = Gaps(runs);
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_LE(*high - *low, 2) << Describe(runs);
    EXPECT_LE(*high, 4) << Describe(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const int cell = 4 + 16 * static_cast<int>(i);
        EXPECT_GE(runs[i].start, cell) << i << ": " << Describe(runs);
        EXPECT_LE(runs[i].end, cell + 16) << i << ": " << Describe(runs);
        EXPECT_GE(runs[i].Width(), 12) << i << ": " << Describe(runs);
    }
}

// A Chinese line wrapped in a 50-pixel box (100 units at this scale) breaks after every third
// character, as the grid says: 3, 3 and 2 characters on lines 20 pixels apart, in the same
// columns.
TEST_F(TextDrawTest, AWrappedChineseLineBreaksWhereTheGridSays)
{
    const std::vector<Kelvane::Color> pixels = Draw(kTwice, 50, true);
    std::vector<float> lineTops;
    for (const TextGlyph& g : renderer.GetLayout().glyphs)
        if (lineTops.empty() || lineTops.back() != g.y) lineTops.push_back(g.y);
    EXPECT_EQ(lineTops, (std::vector<float>{0, 40, 80}));
    const size_t expected[] = {3, 3, 2};
    for (int line = 0; line < 3; ++line) {
        const int top = 4 + 20 * line;
        const std::vector<InkRun> runs = InkRuns(pixels, kWidth, top, top + 20);
        ASSERT_EQ(runs.size(), expected[line]) << "line " << line << ": " << Describe(runs);
        for (size_t i = 0; i < runs.size(); ++i) {
            const int cell = 4 + 16 * static_cast<int>(i);
            EXPECT_GE(runs[i].start, cell) << "line " << line << ": " << Describe(runs);
            EXPECT_LE(runs[i].end, cell + 16) << "line " << line << ": " << Describe(runs);
        }
    }
    // Nothing below the third line.
    EXPECT_TRUE(InkRuns(pixels, kWidth, 4 + 60, kHeight).empty());
}

} // namespace
