#pragma once
// Font: a TrueType font held in memory and rasterised on demand. Each glyph is drawn once per
// pixel size into 1024 x 1024 RGBA cache pages (white, the coverage as alpha, a one-pixel clear
// border around each) and its metrics kept in a Glyph. A page is not cleared when it is made:
// each cell is written whole, border included, and nothing outside the cells is ever sampled.
// The file is checked before the rasteriser reads it, and each glyph before it is first drawn: a
// glyph that fails its check is drawn as the font's missing-glyph shape, or as nothing. Main
// thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/fontcheck.h"
#include "type/kvimageinfo.h"
#include "type/kvrect.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"
#include "utils/kvresourcemanager.h"

struct stbtt_fontinfo;

namespace Kelvane {

namespace Platform {
class MappedFile;
}

// A font file's bytes as fonts read them, and what keeps them alive: bytes read into memory, or
// the file mapped read-only. Shared by the copies of a font and the faces of one file, and never
// changed while any of them holds it.
struct FontFile {
    const unsigned char* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const void> owner;

    // Null bytes are none.
    static FontFile Of(std::shared_ptr<const Bytes> bytes);
    static FontFile Of(std::shared_ptr<const Platform::MappedFile> mapped);
};

struct Glyph {
    // The bitmap in its cache page.
    Rect<int, unsigned int> source;
    unsigned int page = 0;
    int advance = 0;
    int bearingX = 0;
    // From the baseline up to the bitmap's top row.
    int top = 0;
};

struct FontTextureAtlas {
    static constexpr unsigned int BUFFER_RECT_SIZE = 1024;
    struct Element {
        // A page as the system gives it, never cleared here (or filled with the test fill, see
        // Font::FillNewPagesForTesting). Pages are large and live long: they come from
        // Platform::AllocateLargeBlock.
        Element();
        Element(const Element& o);
        Element& operator=(const Element& o);
        Element(Element&&) noexcept = default;
        Element& operator=(Element&&) noexcept = default;

        // BUFFER_RECT_SIZE x BUFFER_RECT_SIZE RGBA pixels, row after row.
        unsigned char* Pixels() { return m_pixels.get(); }
        const unsigned char* Pixels() const { return m_pixels.get(); }
        // The texture that shows the page; 0 until the text drawer first uploads it.
        unsigned int textureID = 0;
        // The cells written since the last upload, as one rectangle; empty when none were.
        Rect<int, unsigned int> dirty;

    private:
        struct Release {
            void operator()(unsigned char* pixels) const;
        };
        static unsigned char* NewPixels();
        std::unique_ptr<unsigned char[], Release> m_pixels;
    };
    ArrayList<Element> elements;
    // The last cell allocated; its height is the current shelf's.
    Rect<int, unsigned int> area;
};

class Font : public ResourceElement {
public:
    static constexpr unsigned int BUFFER_RECT_SIZE = FontTextureAtlas::BUFFER_RECT_SIZE;
    // Pixel sizes above this are refused: no glyph of them fits a cache page.
    static constexpr unsigned int MAX_PIXEL_SIZE = 2048;

    struct SizeData {
        int ascent = 0;
        int descent = 0;
        float scale = 0;
    };

    // A file that is not a TrueType font the rasteriser can read safely is reported and thrown
    // as "Failed to init font." with the reason. face picks a font of a collection (.ttc); a
    // single font is face 0.
    Font(const IString& name, const Bytes& file, unsigned int face = 0);
    // The same over bytes shared with other fonts (faces of one collection): never changed.
    Font(const IString& name, std::shared_ptr<const Bytes> file, unsigned int face = 0);
    Font(const IString& name, FontFile file, unsigned int face = 0);
    Font(const Font& o);
    Font& operator=(const Font& o);
    ~Font();

    // The font maps the code point to a glyph other than glyph 0.
    bool HasGlyph(int codePoint) const;
    // Rasterises the glyph into the cache; false when it is cached already. A glyph whose cell
    // would not fit a cache page, and a size above MAX_PIXEL_SIZE or of 0, are reported and
    // thrown.
    bool AddCharacter(int codePoint, unsigned int size);
    // "Cannot get key from dictionary." for a glyph not added.
    const Glyph& GetGlyph(int codePoint, unsigned int size) const;
    const Glyph* FindGlyph(int codePoint, unsigned int size) const;
    const SizeData& GetSizeData(unsigned int size);
    int GetKernAdvance(int first, int second, unsigned int size);
    unsigned int GetSpaceAdvance(unsigned int size);

    // The container's range check applies.
    FontTextureAtlas::Element& GetAtlasElement(unsigned int index);
    unsigned int GetAtlasElementCount() const { return static_cast<unsigned int>(m_atlas.elements.Count()); }
    const ArrayList<unsigned int>& GetModifiedElementIndexs() const { return m_modified; }
    // Also forgets what each page had written since its last upload.
    void ClearModifiedElementIndexs();
    // The page as an image: its glyph cells, clear elsewhere.
    ImageInfo GetPageImage(unsigned int index) const;
    // The page textures are gone (their device was released): every page is uploaded again.
    void ForgetTextures();
    // Every page as "<folder>/font_<index>.png"; a debugging aid.
    void SaveCacheTextureToFileSystem(const IString& folder);

    // New pages are filled with the byte instead of being left as allocated (-1 again): lets a
    // test see that nothing outside the written cells is drawn.
    static void FillNewPagesForTesting(int byte);

    const IString& GetName() const { return m_name; }
    unsigned int GetFace() const { return m_face; }
    const FontFile& GetFile() const { return m_file; }
    unsigned int GetCachedGlyphCount() const { return static_cast<unsigned int>(m_glyphs.size()); }

private:
    void Init();
    // The glyph the rasteriser draws for the code point: 0 when missing or out of range.
    int GlyphIndex(int codePoint) const;
    // The glyph itself when its outline passed its check, else glyph 0 when that passed, else -1.
    int CheckedGlyph(int glyph);
    // A cell of the size in the cache: its page and top-left corner.
    void AllocateCell(unsigned int width, unsigned int height, unsigned int& page, int& x, int& y);
    // Writes a cell whole: the clear border and the coverage (w x h bytes) as white pixels.
    void WriteCell(unsigned int page, int x, int y, unsigned int w, unsigned int h, const unsigned char* coverage);
    static uint64_t Key(int codePoint, unsigned int size) { return uint64_t(size) << 32 | uint32_t(codePoint); }

    IString m_name;
    // The file, shared by the copies of the font and by other faces of the same file.
    FontFile m_file;
    unsigned int m_face = 0;
    std::unique_ptr<stbtt_fontinfo> m_info;
    FontCheck::Layout m_layout;
    // Per glyph: 0 not checked yet, 1 good, 2 refused.
    std::vector<uint8_t> m_glyphState;
    // What the glyph checks learnt of simple glyphs, for the components they share.
    std::vector<uint32_t> m_simpleCosts;
    FontTextureAtlas m_atlas;
    std::unordered_map<uint64_t, Glyph> m_glyphs;
    std::unordered_map<unsigned int, SizeData> m_sizes;
    std::unordered_map<unsigned int, unsigned int> m_spaces;
    ArrayList<unsigned int> m_modified;
    std::vector<unsigned char> m_scratch;
    // Glyph indexes of the basic plane, looked up once each (-1: not yet), in blocks of 256 code
    // points made when first needed: text uses few blocks.
    mutable std::vector<std::unique_ptr<int32_t[]>> m_planeGlyphs;
};

} // namespace Kelvane
