// Fonts: glyphs rasterised into cache pages with their metrics, the shelf packing of the pages,
// the checks that keep a damaged or hostile font file away from the rasteriser, and the font
// manager's names and default font.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstring>
#include <stdexcept>
#include <vector>

#include "graphics/font.h"
#include "graphics/fontcheck.h"
#include "graphics/fontmanager.h"
#include "support/kvtestfiles.h"
#include "support/kvresidentpages.h"
#include "support/kvtestfont.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvassetbundle.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvexception.h"
#include "utils/kvfile.h"
#include "utils/kvsanitizer.h"

using namespace Kelvane;
using KvTest::TestFont;

namespace {

Bytes ToBytes(const std::string& s)
{
    Bytes b;
    b.Resize(static_cast<int>(s.size()));
    if (!s.empty()) std::memcpy(b.Data(), s.data(), s.size());
    return b;
}

Font MakeTestFont() { return Font("test", ToBytes(TestFont().Bytes())); }

const unsigned char* PixelAt(Font& font, unsigned page, int x, int y)
{
    return font.GetAtlasElement(page).Pixels() + (size_t(y) * Font::BUFFER_RECT_SIZE + size_t(x)) * 4;
}

unsigned char Alpha(Font& font, unsigned page, int x, int y) { return PixelAt(font, page, x, y)[3]; }

TEST(Font, GlyphMetricsAndBitmap)
{
    Font font = MakeTestFont();
    const Font::SizeData& size = font.GetSizeData(10);
    EXPECT_EQ(size.ascent, 8);
    EXPECT_EQ(size.descent, -2);
    EXPECT_FLOAT_EQ(size.scale, 0.01f);
    EXPECT_TRUE(font.HasGlyph('A'));
    EXPECT_FALSE(font.HasGlyph(0x4E2D));
    EXPECT_FALSE(font.HasGlyph(-5));

    EXPECT_TRUE(font.AddCharacter('A', 10));
    EXPECT_FALSE(font.AddCharacter('A', 10));
    const Glyph& g = font.GetGlyph('A', 10);
    EXPECT_EQ(g.advance, 10);
    EXPECT_EQ(g.bearingX, 1);
    EXPECT_EQ(g.top, 7);
    EXPECT_EQ(g.source, (Rect<int, unsigned>(1, 1, 8, 7)));
    EXPECT_EQ(font.GetModifiedElementIndexs().Vector(), std::vector<unsigned>{0});
    // White square, full coverage inside, the one-pixel border clear.
    EXPECT_EQ(Alpha(font, 0, 4, 4), 255);
    EXPECT_EQ(PixelAt(font, 0, 4, 4)[0], 255);
    EXPECT_EQ(Alpha(font, 0, 0, 4), 0);
    EXPECT_EQ(Alpha(font, 0, 9, 4), 0);
    EXPECT_EQ(Alpha(font, 0, 4, 8), 0);

    EXPECT_EQ(font.GetSpaceAdvance(10), 10u);
    EXPECT_EQ(font.GetCachedGlyphCount(), 2u);
    EXPECT_EQ(std::string(KvTest::ThrownText<std::runtime_error>([&] { font.GetGlyph('B', 10); })),
              "Cannot get key from dictionary.");
    // A character the font lacks is cached with the missing-glyph shape.
    EXPECT_TRUE(font.AddCharacter(0x4E2D, 10));
    EXPECT_EQ(font.GetGlyph(0x4E2D, 10).source.width, 8u);
}

TEST(Font, ShelvesFillPagesAndNewPagesAreReported)
{
    Font font = MakeTestFont();
    // At size 100 a glyph is 80 x 70 pixels in an 82 x 72 cell: 12 cells a shelf, 14 shelves a page.
    ASSERT_TRUE(font.AddCharacter('!', 100));
    EXPECT_EQ(font.GetGlyph('!', 100).source, (Rect<int, unsigned>(1, 1, 80, 70)));
    ASSERT_TRUE(font.AddCharacter('"', 100));
    EXPECT_EQ(font.GetGlyph('"', 100).source.x, 83);
    // The same character at another size is another glyph on the same page.
    ASSERT_TRUE(font.AddCharacter('!', 10));
    EXPECT_EQ(font.GetGlyph('!', 10).page, 0u);
    EXPECT_EQ(font.GetGlyph('!', 10).source.x, 165);
    int placed = 3;
    for (int size = 101; placed < 12; ++size, ++placed) font.AddCharacter('A', static_cast<unsigned>(size));
    // The twelfth cell ended the shelf: the next starts at x 0 below the tallest cell.
    font.AddCharacter('B', 100);
    EXPECT_EQ(font.GetGlyph('B', 100).source.x, 1);
    EXPECT_GE(font.GetGlyph('B', 100).source.y, 73);
    font.ClearModifiedElementIndexs();
    for (int c = 'C'; font.GetAtlasElementCount() == 1; ++c) font.AddCharacter(c, 100 + (c > 'z' ? c - 'z' : 0));
    EXPECT_EQ(font.GetModifiedElementIndexs().Vector(), (std::vector<unsigned>{0, 1}));
}

// A page holds a shelf of small glyphs in its top rows for most of a run: only the rows written
// take memory, not the page's 4 MB nor a huge page's 2 MB under them.
TEST(Font, ANewPageTakesMemoryOnlyForTheRowsWritten)
{
    Font font = MakeTestFont();
    ASSERT_TRUE(font.AddCharacter('A', 10));
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pageBytes = size_t(Font::BUFFER_RECT_SIZE) * Font::BUFFER_RECT_SIZE * 4;
    const size_t rowsWritten = KvTest::ResidentPages(font.GetAtlasElement(0).Pixels(), pageBytes) * page /
                               (size_t(Font::BUFFER_RECT_SIZE) * 4);
    EXPECT_GT(rowsWritten, 0u);
    EXPECT_LE(rowsWritten, 32u);
}

TEST(Font, SizesThatCannotFitAPageAreRefused)
{
    Font font = MakeTestFont();
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { font.AddCharacter('A', 1300); }),
              "Glyph U+0041 of font test at size 1300 needs a 1042 x 912 cell, larger than the 1024 x 1024 cache page");
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { font.AddCharacter('A', 5000); }), "Font size 5000 is outside 1 to 2048");
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { font.GetSizeData(0); }), "Font size 0 is outside 1 to 2048");
    EXPECT_EQ(font.GetCachedGlyphCount(), 0u);
}

TEST(Font, CopiesDrawFromTheirOwnBytes)
{
    auto original = std::make_unique<Font>(MakeTestFont());
    original->AddCharacter('A', 10);
    Font copy(*original);
    original.reset();
    EXPECT_TRUE(copy.AddCharacter('B', 10));
    EXPECT_EQ(copy.GetGlyph('A', 10).advance, 10);
    EXPECT_EQ(Alpha(copy, 0, copy.GetGlyph('B', 10).source.x + 3, 4), 255);
}

// One damaged field each: the font is refused before the rasteriser reads it.
TEST(FontCheck, DamagedFontsAreRefusedWithTheirReason)
{
    TestFont base;
    const std::string good = base.Bytes();
    auto put16 = [](std::string s, size_t at, uint16_t v) {
        s.replace(at, 2, TestFont::Be16(v));
        return s;
    };
    auto put32 = [](std::string s, size_t at, uint32_t v) {
        s.replace(at, 4, TestFont::Be32(v));
        return s;
    };
    const size_t cmap = base.Offset("cmap"), hhea = base.Offset("hhea"), head = base.Offset("head");
    const size_t maxp = base.Offset("maxp");
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {good.substr(0, 8), "the file is too short for a font"},
        {"OTTO" + good.substr(4), "not a TrueType font"},
        {put16(good, 4, 400), "the table directory runs past the end of the file"},
        {put32(good, 12 + 8, 0x7FFFFFF0), "the cmap table lies outside the file or is too short"},
        {put32(good, 12 + 16 * 2 + 12, 20), "the head table lies outside the file or is too short"},
        {std::string(good).replace(12 + 16 * 4, 4, "xxxx"), "the font has no hmtx table"},
        {put16(good, head + 50, 7), "unknown glyph location format"},
        {put16(good, maxp + 4, 0), "the font has no glyphs"},
        {put16(good, maxp + 4, 500), "the glyph locations are cut short"},
        {put16(good, hhea + 34, 0), "the font has no horizontal metrics"},
        {put32(good, 12 + 16 * 4 + 12, 100), "the horizontal metrics are cut short"},
        {put16(good, cmap + 2, 50), "the character map's encodings run past their table"},
        {put16(good, cmap + 4, 1), "the font has no Unicode character map"},
        {put32(good, cmap + 8, 0x7FFF0000), "the character map lies outside the file"},
        {put16(good, cmap + 12, 2), "unsupported character map format"},
        {put16(good, cmap + 12 + 8, 64), "the segment character map's search values do not match its segments"},
        {put16(good, cmap + 12 + 6, 3), "the segment character map has no segments"},
        {put16(good, cmap + 12 + 28, 0x7000), "a segment's glyph indexes lie outside the file"},
    };
    for (const Case& c : cases) {
        const std::string text = KvTest::ThrownText<Exception>([&] { Font("bad", ToBytes(c.bytes)); });
        EXPECT_EQ(text, std::string("Failed to init font. (") + c.reason + ")") << c.reason;
    }
}

// The rasteriser reads a kern table's first subtable header, and its pairs when the subtable is
// horizontal, before it knows the table's length: a table too short for what it reads is refused,
// and is the last thing in the file here, so a read past it would leave the file too.
TEST(FontCheck, KernTablesHoldWhatTheRasteriserReads)
{
    using F = TestFont;
    struct Case {
        std::string kern;
        const char* reason; // nullptr: accepted
    } cases[] = {
        {F::Be16(0) + F::Be16(0), nullptr},                                   // no subtables
        {F::Be16(0) + F::Be16(1) + F::Be16(0), "the kern table is too short"}, // cut inside the subtable header
        {F::Be16(0) + F::Be16(1) + F::Be16(0) + F::Be16(6) + F::Be16(0), nullptr}, // not horizontal: not read further
        {F::Be16(0) + F::Be16(1) + F::Be16(0) + F::Be16(6) + F::Be16(1) + F::Be16(0), "the kern table is too short"},
        {F::Be16(0) + F::Be16(1) + F::Be16(0) + F::Be16(14) + F::Be16(1) + F::Be16(100) + std::string(6, '\0'),
         "the kerning pairs run past their table"},
        {F::Be16(0) + F::Be16(1) + F::Be16(0) + F::Be16(20) + F::Be16(1) + F::Be16(1) + std::string(6, '\0') +
             F::Be16(34) + F::Be16(35) + F::Be16(static_cast<uint16_t>(-50)),
         nullptr},
    };
    for (const Case& c : cases) {
        TestFont font;
        font.extra.push_back({"kern", c.kern});
        std::string file = font.Bytes();
        // Without the alignment padding the table ends the file.
        file.resize(font.Offset("kern") + c.kern.size());
        const auto kerning = [&] {
            Font made("kerned", ToBytes(file));
            return made.GetKernAdvance('"', '#', 10);
        };
        if (c.reason == nullptr) EXPECT_NO_THROW(kerning()) << c.kern.size();
        else
            EXPECT_EQ(KvTest::ThrownText<Exception>(kerning), std::string("Failed to init font. (") + c.reason + ")")
                << c.kern.size();
    }
}

// Glyph outlines are checked when first drawn; a bad one draws as the missing-glyph shape.
TEST(FontCheck, DamagedGlyphsAreNotRasterised)
{
    struct Case {
        std::string glyph;
        const char* name;
    };
    const std::string sq = TestFont::Square();
    // A composite glyph naming itself (glyph 2 is 'A' - 31 + ... : '!' maps to glyph 2).
    std::string selfComposite = TestFont::Be16(0xFFFF) + sq.substr(2, 8) + TestFont::Be16(0x0002) +
                                TestFont::Be16(2) + TestFont::Be16(0);
    selfComposite.resize(sq.size(), '\0');
    std::string shortCoords = sq;
    shortCoords.replace(10, 2, TestFont::Be16(30));
    std::string backwards = TestFont::Be16(2) + sq.substr(2, 8) + TestFont::Be16(3) + TestFont::Be16(1);
    backwards += sq.substr(14);
    backwards.resize(sq.size(), '\0');
    // One contour of a single point off the curve: the rasteriser read the point after it, past
    // the outline (found by fuzzing).
    std::string offPoint = TestFont::Be16(1) + sq.substr(2, 8) + TestFont::Be16(0) + TestFont::Be16(0) +
                           std::string(1, '\0') + TestFont::Be16(100) + TestFont::Be16(100);
    offPoint.resize(sq.size(), '\0');
    const Case cases[] = {{selfComposite, "refers to itself"},
                          {shortCoords, "coordinates past the data"},
                          {backwards, "contour ends that do not increase"},
                          {offPoint, "a last contour of one point off the curve"}};
    for (const Case& c : cases) {
        TestFont tf;
        tf.glyf.data.replace(sq.size(), sq.size(), c.glyph);
        Font font("bad", ToBytes(tf.Bytes()));
        const std::string log = KvTest::Logged([&] { ASSERT_TRUE(font.AddCharacter('!', 10)); });
        EXPECT_NE(log.find("glyph 2 is not drawn"), std::string::npos) << c.name << ": " << log;
        // Drawn as glyph 0, the square.
        EXPECT_EQ(font.GetGlyph('!', 10).source.width, 8u) << c.name;
    }
}

// A glyph made of many copies of one square: the points of every copy count against the limit,
// whether the square was read for this glyph or remembered from an earlier check.
TEST(FontCheck, RememberedComponentsStillCountTheirPoints)
{
    // The square has 4 points and 1 contour: 6 against the limit per copy.
    const std::string square = TestFont::Square();
    auto composite = [](unsigned copies) {
        std::string g = TestFont::Be16(0xFFFF) + std::string(8, '\0');
        for (unsigned i = 0; i < copies; ++i)
            g += TestFont::Be16(i + 1 < copies ? 0x22 : 0x02) + TestFont::Be16(0) + TestFont::Be16(0);
        return g;
    };
    const unsigned limit = FontCheck::MAX_GLYPH_POINTS / 6;
    for (unsigned copies : {limit, limit + 1}) {
        const std::string glyphs = square + composite(copies);
        std::string data = TestFont::Be32(0) + TestFont::Be32(uint32_t(square.size())) + TestFont::Be32(uint32_t(glyphs.size()));
        FontCheck::Layout layout;
        layout.loca = 0;
        layout.glyf = static_cast<uint32_t>(data.size());
        data += glyphs;
        layout.glyfEnd = static_cast<uint32_t>(data.size());
        layout.indexToLocFormat = 1;
        layout.numGlyphs = 2;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
        const bool fits = copies == limit;
        IString why;
        EXPECT_EQ(FontCheck::CheckGlyph(bytes, data.size(), layout, 1, why), fits) << copies << why.c_str();
        // Remembered while checking the glyph, then before it.
        std::vector<uint32_t> costs(2, 0);
        EXPECT_EQ(FontCheck::CheckGlyph(bytes, data.size(), layout, 1, why, &costs), fits) << copies;
        EXPECT_EQ(costs[0], 7u);
        EXPECT_EQ(FontCheck::CheckGlyph(bytes, data.size(), layout, 1, why, &costs), fits) << copies;
        if (!fits) {
            EXPECT_EQ(why, "a glyph has too many points");
        }
        std::vector<uint32_t> first(2, 0);
        EXPECT_TRUE(FontCheck::CheckGlyph(bytes, data.size(), layout, 0, why, &first));
        EXPECT_EQ(FontCheck::CheckGlyph(bytes, data.size(), layout, 1, why, &first), fits) << copies;
    }
}

class FontManagerTest : public KvTest::FolderTest {
protected:
    FontManagerTest() : FolderTest("fonts") {}
    // The default font as the asset "fonts/c.ttc", a source file of development mode; its bytes
    // go to bytes. The caller clears the source mappings once it has loaded what it needs.
    void DefaultFontAsSourceAsset(Bytes& bytes)
    {
        ASSERT_TRUE(File::Open(KV_DEFAULT_FONT_FILE, bytes));
        Write("store/fonts/c.ttc", std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Count())));
        g_debugConfig.SetDevMode(true);
        AssetManager::ClearSourceMappings();
        AssetManager::AddSourceMapping("fonts", ArrayList<IString>{P("store/fonts")});
    }
    FontManager manager;
};

TEST_F(FontManagerTest, NamesDefaultAndFailures)
{
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { manager.GetFontOrDefault(""); }), "The default font is not exist.");
    Write("a.ttf", TestFont().Bytes());
    const unsigned first = manager.LoadFontFromFileSystem(P("a.ttf"), "ui");
    const unsigned second = manager.LoadFontFromFileSystem(P("a.ttf"), "ui");
    AssetBundle bundle;
    bundle.AddFileData("fonts/b.ttf", ToBytes(TestFont().Bytes()));
    const unsigned third = manager.LoadFontFromAssetBundle(bundle, "fonts/b.ttf", "title");
    EXPECT_EQ(manager.LiveCount(), 3);
    EXPECT_EQ(manager.GetIDFromName("ui"), first);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager.GetFontOrDefault("title")->GetID(), third);
    EXPECT_EQ(manager.GetFontOrDefault("")->GetID(), first);
    EXPECT_EQ(manager.GetFontOrDefault("unknown")->GetID(), first);
    EXPECT_FALSE(manager.HasFontByName("unknown"));
    EXPECT_EQ(std::string(KvTest::ThrownText<std::runtime_error>([&] { manager.GetIDFromName("unknown"); })),
              "Cannot get key from dictionary.");

    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { manager.LoadFontFromFileSystem(P("none.ttf"), "x"); }),
              "Cannot load font: " + P("none.ttf").Str());
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { manager.LoadFontFromAssetBundle(bundle, "nothing.ttf", "x"); }),
              "Cannot load font: nothing.ttf");
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { manager.LoadFontFromAsset("no/such/asset.ttf", "x"); }),
              "Failed to init font. (the file is too short for a font)");
    EXPECT_EQ(manager.LiveCount(), 3);
    EXPECT_FALSE(manager.HasFontByName("x"));

    // An unloaded font's name no longer leads anywhere.
    manager.Unload(manager.GetFontOrDefault("title"));
    EXPECT_FALSE(manager.HasFontByName("title"));
    EXPECT_EQ(manager.GetFontOrDefault("title")->GetID(), first);
}

TEST(DefaultFont, LatinAndChineseGlyphsAndCachePagesAsPictures)
{
    Bytes bytes;
    ASSERT_TRUE(File::Open(KV_DEFAULT_FONT_FILE, bytes));
    Font font("default", bytes);
    for (int cp : {int('A'), int('g'), 0x4E2D, 0x6587, 0x3002}) {
        EXPECT_TRUE(font.HasGlyph(cp)) << cp;
        ASSERT_TRUE(font.AddCharacter(cp, 32)) << cp;
        const Glyph& g = font.GetGlyph(cp, 32);
        EXPECT_GT(g.source.width * g.source.height, 0u) << cp;
        EXPECT_GT(g.advance, 0) << cp;
    }
    // A CJK ideograph is about as wide as the size; a Latin capital clearly narrower.
    EXPECT_GT(font.GetGlyph(0x4E2D, 32).advance, font.GetGlyph('A', 32).advance);
    const std::filesystem::path dir = KvTest::TestFolder("fontpages");
    font.SaveCacheTextureToFileSystem(dir.string());
    EXPECT_TRUE(std::filesystem::exists(dir / "font_0.png"));
}

// The default font file is a collection: its second face is the monospaced one, whose half-width
// glyphs all advance half the (pixel-height) size and whose Chinese glyphs all advance one em.
TEST(DefaultFont, TheCollectionsMonospacedFaceIsChosenByItsIndex)
{
    Bytes bytes;
    ASSERT_TRUE(File::Open(KV_DEFAULT_FONT_FILE, bytes));
    Font proportional("default", bytes);
    Font mono("mono", bytes, FontManager::DEFAULT_FONT_MONO_FACE);
    EXPECT_EQ(mono.GetFace(), FontManager::DEFAULT_FONT_MONO_FACE);
    const auto advance = [](Font& font, int cp) {
        font.AddCharacter(cp, 32);
        return font.GetGlyph(cp, 32).advance;
    };
    EXPECT_LT(advance(proportional, 'i'), advance(proportional, 'W'));
    for (int cp : {int('i'), int('l'), int('W'), int('m'), int('0'), int(' ')})
        EXPECT_EQ(advance(mono, cp), 16) << cp;
    for (int cp : {0x5355, 0x4EBA, 0x6E38, 0x620F}) // 单人游戏
        EXPECT_EQ(advance(mono, cp), 27) << cp;   // an em: 2048 of the face's 2401 units of height
    // A copy reads the same face.
    Font copy(mono);
    EXPECT_EQ(advance(copy, 'i'), 16);

    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { Font("third", bytes, 2); }),
              "Failed to init font. (the font collection holds no font 2 (it holds 2))");
}

TEST(FontCheck, FacesOfCollectionsAndSingleFonts)
{
    const std::string single = TestFont().Bytes();
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { Font("x", ToBytes(single), 1); }),
              "Failed to init font. (the file holds one font, not a collection with a font 1)");
    // A collection header that names more faces than it has room to locate.
    const std::string header = "ttcf" + TestFont::Be32(0x00010000) + TestFont::Be32(3) + TestFont::Be32(16);
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { Font("x", ToBytes(header), 2); }),
              "Failed to init font. (the font collection header is cut short)");
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { Font("x", ToBytes(header), 7); }),
              "Failed to init font. (the font collection holds no font 7 (it holds 3))");
    // A collection of two faces, both the test font placed after the header (its table offsets
    // moved by the header's size): each face loads from where the header says and draws.
    const uint32_t start = 20;
    std::string font = single;
    const int tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (int i = 0; i < tables; ++i) {
        const size_t at = 12 + 16 * static_cast<size_t>(i) + 8;
        uint32_t offset = 0;
        for (int k = 0; k < 4; ++k) offset = offset << 8 | static_cast<unsigned char>(font[at + static_cast<size_t>(k)]);
        font.replace(at, 4, TestFont::Be32(offset + start));
    }
    const std::string collection =
        "ttcf" + TestFont::Be32(0x00020000) + TestFont::Be32(2) + TestFont::Be32(start) + TestFont::Be32(start) + font;
    for (unsigned face : {0u, 1u}) {
        Font f("x", ToBytes(collection), face);
        ASSERT_TRUE(f.AddCharacter('A', 10)) << face;
        EXPECT_EQ(f.GetGlyph('A', 10).advance, 10) << face;
    }
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { Font("x", ToBytes(collection), 2); }),
              "Failed to init font. (the font collection holds no font 2 (it holds 2))");
}

TEST_F(FontManagerTest, FacesOfACollectionLoadUnderTheirNames)
{
    Bytes bytes;
    ASSERT_TRUE(File::Open(KV_DEFAULT_FONT_FILE, bytes));
    Write("c.ttc", std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Count())));
    const unsigned text = manager.LoadFontFromFileSystem(P("c.ttc"), "text");
    const unsigned mono = manager.LoadFontFromFileSystem(P("c.ttc"), "mono", 1);
    AssetBundle bundle;
    bundle.AddFileData("c.ttc", bytes);
    const unsigned bundled = manager.LoadFontFromAssetBundle(bundle, "c.ttc", "bundled", 1);
    EXPECT_EQ(manager.GetFontOrDefault("text")->GetFace(), 0u);
    EXPECT_EQ(manager.GetFontOrDefault("mono")->GetFace(), 1u);
    EXPECT_EQ(manager.GetFontOrDefault("bundled")->GetFace(), 1u);
    EXPECT_NE(text, mono);
    EXPECT_NE(mono, bundled);
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { manager.LoadFontFromFileSystem(P("c.ttc"), "none", 5); }),
              "Failed to init font. (the font collection holds no font 5 (it holds 2))");
    EXPECT_FALSE(manager.HasFontByName("none"));
}

} // namespace

TEST(Font, PointsOutsideTheGlyphsBoxWidenItsBitmap)
{
    // Fonts often leave control points out of a glyph's box (the default font does for some of its
    // Chinese glyphs): such a glyph is drawn, with a bitmap that holds every point, so that the
    // rasteriser never meets an edge outside it, and the square stays where the box puts it.
    const std::string sq = TestFont::Square();
    TestFont tf;
    std::string wide = sq;
    wide.replace(18, 2, TestFont::Be16(5000));
    tf.glyf.data.replace(sq.size(), sq.size(), wide);
    Font font("wide", ToBytes(tf.Bytes()));
    const std::string log = KvTest::Logged([&] {
        ASSERT_TRUE(font.AddCharacter('!', 10));
        ASSERT_TRUE(font.AddCharacter('"', 10));
    });
    EXPECT_EQ(log.find("not drawn"), std::string::npos) << log;
    const Glyph& g = font.GetGlyph('!', 10);
    const Glyph& square = font.GetGlyph('"', 10);
    EXPECT_GT(g.source.width + g.source.height, square.source.width + square.source.height);
    // The glyph has coverage, and its cell's transparent border is left untouched.
    unsigned covered = 0;
    for (int y = 0; y < int(g.source.height); ++y)
        for (int x = 0; x < int(g.source.width); ++x) covered += Alpha(font, g.page, g.source.x + x, g.source.y + y) > 0;
    EXPECT_GT(covered, 0u);
    for (int y = 0; y < int(g.source.height) + 2; ++y)
        EXPECT_EQ(Alpha(font, g.page, g.source.x + int(g.source.width), g.source.y - 1 + y), 0) << y;
}

namespace {

// Pages are not cleared when made: a page filled with a marker byte shows what the font writes.
struct MarkedPages {
    MarkedPages() { Font::FillNewPagesForTesting(0xCD); }
    ~MarkedPages() { Font::FillNewPagesForTesting(-1); }
};

TEST(Font, CellsAreWrittenWholeOnPagesThatAreNotCleared)
{
    MarkedPages marked;
    Font font = MakeTestFont();
    // A tall cell, then shorter ones and an empty one (the space) on the same shelf.
    ASSERT_TRUE(font.AddCharacter('A', 60));
    ASSERT_TRUE(font.AddCharacter('B', 10));
    ASSERT_TRUE(font.AddCharacter(' ', 20));
    ASSERT_TRUE(font.AddCharacter(0x4E2D, 12));
    for (int cp : {int('A'), int('B'), int(' '), 0x4E2D}) {
        const unsigned size = cp == 'A' ? 60 : cp == 'B' ? 10 : cp == ' ' ? 20 : 12;
        const Glyph& g = font.GetGlyph(cp, size);
        const int x0 = g.source.x - 1, y0 = g.source.y - 1;
        const int x1 = g.source.x + int(g.source.width), y1 = g.source.y + int(g.source.height);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const unsigned char* p = PixelAt(font, g.page, x, y);
                const bool border = x == x0 || x == x1 || y == y0 || y == y1;
                if (border) {
                    ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << cp << " at " << x << "," << y;
                } else {
                    ASSERT_EQ(p[0] & p[1] & p[2], 255) << cp << " at " << x << "," << y;
                }
            }
    }
    // The page as an image holds the cells and nothing of what the allocation held.
    const ImageInfo image = font.GetPageImage(0);
    const Glyph& a = font.GetGlyph('A', 60);
    const Glyph& b = font.GetGlyph('B', 10);
    auto imageAlpha = [&](int x, int y) { return static_cast<unsigned char>(image.data.Data()[(size_t(y) * 1024 + size_t(x)) * 4 + 3]); };
    EXPECT_EQ(imageAlpha(a.source.x + 5, a.source.y + 5), Alpha(font, 0, a.source.x + 5, a.source.y + 5));
    EXPECT_EQ(imageAlpha(a.source.x + 5, a.source.y + 5), 255);
    // Below the short cell, inside the shelf: never written.
    EXPECT_EQ(Alpha(font, 0, b.source.x + 2, b.source.y + int(b.source.height) + 4), 0xCD);
    EXPECT_EQ(imageAlpha(b.source.x + 2, b.source.y + int(b.source.height) + 4), 0);
    EXPECT_EQ(imageAlpha(1000, 1000), 0);
}

TEST(Font, WrittenCellsAreKeptForTheNextUpload)
{
    MarkedPages marked;
    Font font = MakeTestFont();
    using R = Rect<int, unsigned>;
    EXPECT_EQ(font.GetAtlasElementCount(), 0u);
    ASSERT_TRUE(font.AddCharacter('!', 100));
    ASSERT_TRUE(font.AddCharacter('"', 10));
    // An 82 x 72 cell, then a 10 x 9 one beside it.
    EXPECT_EQ(font.GetAtlasElement(0).dirty, (R(0, 0, 92, 72)));
    font.ClearModifiedElementIndexs();
    EXPECT_EQ(font.GetAtlasElement(0).dirty.width, 0u);
    ASSERT_TRUE(font.AddCharacter('#', 10));
    EXPECT_EQ(font.GetAtlasElement(0).dirty, (R(92, 0, 10, 9)));
    EXPECT_EQ(font.GetModifiedElementIndexs().Vector(), std::vector<unsigned>{0});
    // Textures lost: every cell goes up again.
    font.ClearModifiedElementIndexs();
    font.ForgetTextures();
    EXPECT_EQ(font.GetAtlasElement(0).dirty, (R(0, 0, 102, 72)));
    // A copy, and a font assigned over one with pages of its own, have their own pixels.
    Font copy(font);
    Font assigned = MakeTestFont();
    ASSERT_TRUE(assigned.AddCharacter('A', 300));
    assigned = font;
    for (Font* other : {&copy, &assigned}) {
        ASSERT_EQ(other->GetAtlasElementCount(), 1u);
        EXPECT_NE(other->GetAtlasElement(0).Pixels(), font.GetAtlasElement(0).Pixels());
        EXPECT_EQ(std::memcmp(other->GetAtlasElement(0).Pixels(), font.GetAtlasElement(0).Pixels(), 1024 * 72 * 4), 0);
        EXPECT_EQ(other->GetAtlasElement(0).dirty, (R(0, 0, 102, 72)));
    }
}

// Faces of one asset loaded from the store share its bytes, and so do copies of a font.
TEST_F(FontManagerTest, FacesOfOneAssetShareItsBytes)
{
    Bytes bytes;
    ASSERT_NO_FATAL_FAILURE(DefaultFontAsSourceAsset(bytes));
    const std::shared_ptr<Font> text = manager.Get(manager.LoadFontFromAsset("fonts/c.ttc", "text"));
    const std::shared_ptr<Font> mono = manager.Get(manager.LoadFontFromAsset("fonts/c.ttc", "mono", 1));
    AssetManager::ClearSourceMappings();
    EXPECT_EQ(text->GetFace(), 0u);
    EXPECT_EQ(mono->GetFace(), 1u);
    ASSERT_EQ(text->GetFile().owner, mono->GetFile().owner);
    ASSERT_EQ(text->GetFile().data, mono->GetFile().data);
    EXPECT_EQ(text->GetFile().size, static_cast<size_t>(bytes.Count()));
    EXPECT_TRUE(text->AddCharacter('A', 16));
    EXPECT_TRUE(mono->AddCharacter('A', 16));
    EXPECT_EQ(mono->GetGlyph('A', 16).advance, 8) << "the mono face is drawn from the shared bytes";
    const std::weak_ptr<const void> shared = text->GetFile().owner;
    manager.Unload(text);
    manager.Unload(mono);
    const Font copy(*mono);
    EXPECT_EQ(copy.GetFile().owner, shared.lock()) << "a copy shares them too";
}

#if defined(__GLIBC__) && !KV_ADDRESS_SANITIZER
// A font asset that lies plainly in a file is mapped, not read into the heap: the collection is
// megabytes, of which the glyphs drawn read a few pages. Its glyphs are drawn from the file as
// from bytes read.
TEST_F(FontManagerTest, APlainFontAssetIsNotCopiedIntoTheHeap)
{
    Bytes bytes;
    ASSERT_NO_FATAL_FAILURE(DefaultFontAsSourceAsset(bytes));
    const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    const std::shared_ptr<Font> mapped = manager.Get(manager.LoadFontFromAsset("fonts/c.ttc", "mapped"));
    const size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
    AssetManager::ClearSourceMappings();
    EXPECT_LT(heapAfter - heapBefore, static_cast<size_t>(bytes.Count()) / 4);
    ASSERT_EQ(mapped->GetFile().size, static_cast<size_t>(bytes.Count()));
    EXPECT_EQ(std::memcmp(mapped->GetFile().data, bytes.Data(), mapped->GetFile().size), 0);

    Font read("read", bytes);
    for (int cp : {int('A'), 0x4E2D}) {
        ASSERT_TRUE(mapped->AddCharacter(cp, 24)) << cp;
        ASSERT_TRUE(read.AddCharacter(cp, 24)) << cp;
        const Glyph& a = mapped->GetGlyph(cp, 24);
        const Glyph& b = read.GetGlyph(cp, 24);
        EXPECT_EQ(a.advance, b.advance) << cp;
        EXPECT_EQ(a.source, b.source) << cp;
    }
}
#endif

} // namespace
