#pragma once
// A small TrueType font made in memory, with exactly known metrics: 1000 units from descent -200
// to ascent 800, so that at pixel size 10 one unit is 0.01 pixel. Code points 32-126 map to glyphs
// 1-95; the space (glyph 1) has no outline, every other glyph (and the missing-glyph shape, glyph 0)
// is the square 100..900 x 0..700, advancing 1000 units: at size 10 a glyph is 8 x 7 pixels, one
// pixel right of its pen, advancing 10. The table offsets let tests damage one field at a time.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/fontmanager.h"
#include "utils/kvassetbundle.h"

namespace KvTest {

class TestFont {
public:
    static constexpr int kGlyphs = 96;

    TestFont()
    {
        head = Table("head", HeadTable());
        hhea = Table("hhea", HheaTable());
        maxp = Table("maxp", Be32(0x00005000) + Be16(kGlyphs));
        std::string hmtx;
        for (int g = 0; g < kGlyphs; ++g) hmtx += Be16(1000) + Be16(100);
        std::string glyf, loca;
        for (int g = 0; g < kGlyphs; ++g) {
            loca += Be16(static_cast<uint16_t>(glyf.size() / 2));
            if (g != 1) glyf += Square();
        }
        loca += Be16(static_cast<uint16_t>(glyf.size() / 2));
        this->hmtx = Table("hmtx", hmtx);
        this->loca = Table("loca", loca);
        this->glyf = Table("glyf", glyf);
        cmap = Table("cmap", CmapTable());
    }

    // The file: the table directory, then the tables in tag order and the extra ones after them,
    // 4-byte aligned.
    std::string Bytes() const
    {
        std::vector<const Entry*> tables{&cmap, &glyf, &head, &hhea, &hmtx, &loca, &maxp};
        for (const Entry& e : extra) tables.push_back(&e);
        const int count = static_cast<int>(tables.size());
        std::string out = Be32(0x00010000) + Be16(static_cast<uint16_t>(count)) + Be16(64) + Be16(2) +
                          Be16(static_cast<uint16_t>(count * 16 - 64));
        uint32_t offset = 12 + 16 * count;
        std::string data;
        for (const Entry* t : tables) {
            out += t->tag + Be32(0) + Be32(offset + static_cast<uint32_t>(data.size())) +
                   Be32(static_cast<uint32_t>(t->data.size()));
            data += t->data;
            while (data.size() % 4) data += '\0';
        }
        return out + data;
    }

    // Where a table starts in Bytes() (for damaging the file).
    size_t Offset(const char* tag) const
    {
        const std::string file = Bytes();
        for (size_t i = 12; i + 16 <= file.size(); i += 16)
            if (file.compare(i, 4, tag) == 0)
                return static_cast<size_t>(static_cast<unsigned char>(file[i + 8])) << 24 |
                       static_cast<size_t>(static_cast<unsigned char>(file[i + 9])) << 16 |
                       static_cast<size_t>(static_cast<unsigned char>(file[i + 10])) << 8 |
                       static_cast<unsigned char>(file[i + 11]);
        return 0;
    }

    struct Entry {
        std::string tag;
        std::string data;
    };
    Entry cmap, glyf, head, hhea, hmtx, loca, maxp;
    // Further tables (a "kern" table, say), listed and stored after the others.
    std::vector<Entry> extra;

    static std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; }
    static std::string Be32(uint32_t v) { return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v)); }

    // The square outline; endPoints and other fields may be changed by tests.
    static std::string Square()
    {
        std::string g = Be16(1) + Be16(100) + Be16(0) + Be16(900) + Be16(700);
        g += Be16(3) + Be16(0);
        g += std::string(4, '\x01');
        for (int dx : {100, 800, 0, -800}) g += Be16(static_cast<uint16_t>(dx));
        for (int dy : {0, 0, 700, 0}) g += Be16(static_cast<uint16_t>(dy));
        return g;
    }

private:
    static Entry Table(const char* tag, std::string data) { return Entry{tag, std::move(data)}; }

    static std::string HeadTable()
    {
        std::string h = Be32(0x00010000) + Be32(0) + Be32(0) + Be32(0x5F0F3CF5) + Be16(0) + Be16(1000);
        h += std::string(16, '\0');
        h += Be16(100) + Be16(0) + Be16(900) + Be16(700);
        h += Be16(0) + Be16(8) + Be16(2) + Be16(0) + Be16(0);
        return h;
    }

    static std::string HheaTable()
    {
        std::string h = Be32(0x00010000) + Be16(800) + Be16(static_cast<uint16_t>(-200)) + Be16(0) + Be16(1000);
        h += std::string(22, '\0');
        h += Be16(kGlyphs);
        return h;
    }

    // Format 4: 32..126 -> glyphs 1..95, and the closing 0xFFFF segment.
    static std::string CmapTable()
    {
        std::string sub = Be16(4) + Be16(32) + Be16(0) + Be16(4) + Be16(4) + Be16(1) + Be16(0);
        sub += Be16(126) + Be16(0xFFFF) + Be16(0);
        sub += Be16(32) + Be16(0xFFFF);
        sub += Be16(static_cast<uint16_t>(-31)) + Be16(1);
        sub += Be16(0) + Be16(0);
        return Be16(0) + Be16(1) + Be16(3) + Be16(1) + Be32(12) + sub;
    }
};

// The test font's file as the engine's byte array.
inline Kelvane::Bytes TestFontBytes()
{
    const std::string file = TestFont().Bytes();
    Kelvane::Bytes bytes;
    bytes.Resize(static_cast<int>(file.size()));
    std::memcpy(bytes.Data(), file.data(), file.size());
    return bytes;
}

// The test font under the name "test", loaded once; layouts that use it name it (fontName), so
// they get it whatever font became the default (the first one loaded) earlier in the process.
inline constexpr const char* kTestFontName = "test";
inline void LoadTestFont()
{
    if (Kelvane::g_fontManager.HasFontByName(kTestFontName)) return;
    Kelvane::AssetBundle bundle;
    bundle.AddFileData("test.ttf", Kelvane::IString(TestFont().Bytes()));
    Kelvane::g_fontManager.LoadFontFromAssetBundle(bundle, "test.ttf", kTestFontName);
}
// Frees the test font again, so that its id does not make it the default of later tests.
inline void UnloadTestFont()
{
    if (!Kelvane::g_fontManager.HasFontByName(kTestFontName)) return;
    Kelvane::g_fontManager.UnloadByID(Kelvane::g_fontManager.GetIDFromName(kTestFontName));
}

} // namespace KvTest
