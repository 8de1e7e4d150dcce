/*
 * Renders characters of a TrueType font into shared RGBA pages and keeps the metrics needed to
 * place them. Init checks the font bytes before setting up stb_truetype over them. AddCharacter
 * then maps a code point to a checked glyph, takes a cell in the newest page, rasterises into a
 * scratch buffer and writes the cell out. Each write grows the page's dirty rectangle and lists
 * the page as modified; clearing that list drops both, so it belongs after the upload. Lookups by
 * code point and size do not rasterise, so a character has to be added before it can be found.
 */
#include "graphics/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "core/kvscriptnotify.h"
#include "graphics/image.h"
#include "platform/kvlargeblock.h"
#include "platform/kvmappedfile.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {

// 1024 x 1024 pixels of 4 bytes, 4194304 in all. Release passes this size back along with the
// block, so allocating and freeing must go on using the same figure.
constexpr size_t kPageBytes = size_t(FontTextureAtlas::BUFFER_RECT_SIZE) * FontTextureAtlas::BUFFER_RECT_SIZE * 4;
// A byte value from 0 to 255, or -1 for no fill. It is shared by all fonts and read only when a
// page is default-constructed; copying a page ignores it.
int s_newPageFill = -1;

// An RGBA pixel as it lies in memory: white with the coverage as alpha.
inline uint32_t WhitePixel(unsigned char alpha)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are packed as little-endian words");
    // Coverage 0x80 gives 0x80FFFFFF, which lies in memory as FF FF FF 80: red, green, blue,
    // alpha. Coverage 0 gives transparent white, unlike the border pixels, which are 0 in all four
    // bytes.
    return 0x00FFFFFFu | uint32_t(alpha) << 24;
}

// One row of a cell: the clear border pixels and the coverage between them as white pixels.
void ExpandRow(uint32_t* __restrict out, const unsigned char* __restrict coverage, unsigned int w)
{
    // The row is w + 2 pixels long. Stepping past the left border lets out and coverage share the
    // index c, and puts the right border at out[w]; with w = 0 just the two border pixels are
    // written.
    out[0] = 0;
    ++out;
    unsigned int c = 0;
    // Four at a time, spelled out so that the compiler packs them into vector operations.
    for (; c + 4 <= w; c += 4) {
        out[c] = WhitePixel(coverage[c]);
        out[c + 1] = WhitePixel(coverage[c + 1]);
        out[c + 2] = WhitePixel(coverage[c + 2]);
        out[c + 3] = WhitePixel(coverage[c + 3]);
    }
    // Takes the up to three pixels left over: for w = 6 the loop above does 0 to 3 and this one 4
    // and 5.
    for (; c < w; ++c) out[c] = WhitePixel(coverage[c]);
    out[w] = 0;
}

// Grows the rectangle to hold the cell.
void Cover(Rect<int, unsigned int>& d, int x, int y, unsigned int w, unsigned int h)
{
    // An empty rectangle is replaced, not merged: its 0, 0 corner would otherwise stretch the
    // result to the page's origin.
    if (d.width == 0 || d.height == 0) {
        d = Rect<int, unsigned int>(x, y, w, h);
        return;
    }
    // The union of both: 10 x 12 at (0, 0) with 8 x 14 at (10, 0) becomes 18 x 14 at (0, 0).
    const int l = std::min(d.x, x), t = std::min(d.y, y);
    const int r = std::max(d.x + static_cast<int>(d.width), x + static_cast<int>(w));
    const int b = std::max(d.y + static_cast<int>(d.height), y + static_cast<int>(h));
    d = Rect<int, unsigned int>(l, t, static_cast<unsigned int>(r - l), static_cast<unsigned int>(b - t));
}

} // namespace

void FontTextureAtlas::Element::Release::operator()(unsigned char* pixels) const
{
    Platform::FreeLargeBlock(pixels, kPageBytes);
}

unsigned char* FontTextureAtlas::Element::NewPixels()
{
    // A page fills row by row as glyphs come: only the rows written take memory.
    void* block = Platform::AllocateLargeBlock(kPageBytes, Platform::BlockPages::Small);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<unsigned char*>(block);
}

FontTextureAtlas::Element::Element() : m_pixels(NewPixels())
{
    if (s_newPageFill >= 0) std::memset(m_pixels.get(), s_newPageFill, kPageBytes);
}

FontTextureAtlas::Element::Element(const Element& o) : textureID(o.textureID), dirty(o.dirty)
{
    if (o.m_pixels) {
        m_pixels.reset(NewPixels());
        std::memcpy(m_pixels.get(), o.m_pixels.get(), kPageBytes);
    }
}

FontTextureAtlas::Element& FontTextureAtlas::Element::operator=(const Element& o)
{
    if (this != &o) {
        textureID = o.textureID;
        dirty = o.dirty;
        // A page moved from has no pixels.
        if (!o.m_pixels) {
            m_pixels.reset();
        } else {
            // A page that has a block keeps it and is overwritten; only one whose pixels were
            // moved away needs a new block.
            if (!m_pixels) m_pixels.reset(NewPixels());
            std::memcpy(m_pixels.get(), o.m_pixels.get(), kPageBytes);
        }
    }
    return *this;
}

// Masking keeps the stored value within 0 to 255, so a large argument cannot be mistaken for the
// -1 that turns the fill off.
void Font::FillNewPagesForTesting(int byte) { s_newPageFill = byte < 0 ? -1 : byte & 0xFF; }

Font::Font(const IString& name, const Bytes& file, unsigned int face)
    : Font(name, std::make_shared<const Bytes>(file), face)
{
}

FontFile FontFile::Of(std::shared_ptr<const Bytes> bytes)
{
    FontFile file;
    if (!bytes) return file;
    file.data = reinterpret_cast<const unsigned char*>(bytes->Data());
    file.size = static_cast<size_t>(bytes->Count());
    // Moved last, because data and size are read through the pointer above and a moved-from
    // shared_ptr is null. The owner forgets the type but still releases the bytes correctly.
    file.owner = std::move(bytes);
    return file;
}

FontFile FontFile::Of(std::shared_ptr<const Platform::MappedFile> mapped)
{
    FontFile file;
    if (!mapped) return file;
    file.data = mapped->Data();
    file.size = mapped->Size();
    file.owner = std::move(mapped);
    return file;
}

Font::Font(const IString& name, std::shared_ptr<const Bytes> file, unsigned int face)
    : Font(name, FontFile::Of(std::move(file)), face)
{
}

Font::Font(const IString& name, FontFile file, unsigned int face) : m_name(name), m_file(std::move(file)), m_face(face)
{
    Init();
}

Font::Font(const Font& o)
    : ResourceElement(o), m_name(o.m_name), m_file(o.m_file), m_face(o.m_face), m_layout(o.m_layout), m_glyphState(o.m_glyphState),
      m_atlas(o.m_atlas), m_glyphs(o.m_glyphs), m_sizes(o.m_sizes), m_spaces(o.m_spaces), m_modified(o.m_modified)
{
    // The bytes are shared and never change; the copy makes its own rasteriser over them.
    Init();
}

Font& Font::operator=(const Font& o)
{
    if (this == &o) return *this;
    ResourceElement::operator=(o);
    m_name = o.m_name;
    m_file = o.m_file;
    m_face = o.m_face;
    m_layout = o.m_layout;
    m_glyphState = o.m_glyphState;
    m_atlas = o.m_atlas;
    m_glyphs = o.m_glyphs;
    m_sizes = o.m_sizes;
    m_spaces = o.m_spaces;
    m_modified = o.m_modified;
    // The old rasteriser state points into the previous file's bytes, which may have been released
    // when m_file was replaced. It has to be rebuilt before anything reads a glyph.
    Init();
    return *this;
}

Font::~Font() = default;

void Font::Init()
{
    const unsigned char* data = m_file.data;
    const size_t size = m_file.size;
    IString why;
    // Has to come first: it fills m_layout, whose fontStart and numGlyphs are used below, and
    // stb_truetype does not itself range-check the offsets it follows in a file.
    if (!FontCheck::CheckFont(data, size, m_layout, why, m_face)) ReportAndThrow(IString("Failed to init font. (%s)", why.c_str()));
    m_info = std::make_unique<stbtt_fontinfo>();
    if (!stbtt_InitFont(m_info.get(), data, static_cast<int>(m_layout.fontStart)))
        ReportAndThrow(IString("Failed to init font."));
    // Pair positioning tables are not checked; kerning comes from the checked kern table only.
    m_info->gpos = 0;
    // resize keeps the verdicts a copied font brought along, since the same face has the same
    // number of glyphs, and gives a new font zeros. The costs are not copied and start from zero.
    m_glyphState.resize(static_cast<size_t>(m_layout.numGlyphs), 0);
    m_simpleCosts.assign(static_cast<size_t>(m_layout.numGlyphs), 0);
    // After an assignment the cached indexes may belong to another file, so they are looked up
    // afresh.
    m_planeGlyphs.clear();
}

int Font::GlyphIndex(int codePoint) const
{
    if (codePoint < 0 || codePoint > 0x10FFFF) return 0;
    if (codePoint < 0x10000) {
        if (m_planeGlyphs.empty()) m_planeGlyphs.resize(256);
        // The high byte picks the block and the low byte the entry: U+4E2D is entry 45 of block
        // 78.
        std::unique_ptr<int32_t[]>& block = m_planeGlyphs[static_cast<size_t>(codePoint) >> 8];
        if (!block) {
            block.reset(new int32_t[256]);
            std::fill(block.get(), block.get() + 256, -1);
        }
        int32_t& cached = block[static_cast<size_t>(codePoint) & 255];
        if (cached < 0) {
            const int glyph = stbtt_FindGlyphIndex(m_info.get(), codePoint);
            // An index outside the font becomes 0, which keeps CheckedGlyph within m_glyphState. A
            // missing character is stored as 0 too, so it is not searched for again.
            cached = glyph > 0 && glyph < m_layout.numGlyphs ? glyph : 0;
        }
        return cached;
    }
    // Code points from 0x10000 up are not cached; each call searches the font's table.
    const int glyph = stbtt_FindGlyphIndex(m_info.get(), codePoint);
    return glyph > 0 && glyph < m_layout.numGlyphs ? glyph : 0;
}

bool Font::HasGlyph(int codePoint) const { return GlyphIndex(codePoint) != 0; }

int Font::CheckedGlyph(int glyph)
{
    // Tries the glyph, then glyph 0 in its place. The verdict is stored, so a refused glyph is
    // checked and logged once; when glyph is already 0 the second round just reads that verdict.
    for (int candidate : {glyph, 0}) {
        uint8_t& state = m_glyphState[static_cast<size_t>(candidate)];
        if (state == 0) {
            IString why;
            state = FontCheck::CheckGlyph(m_file.data, m_file.size, m_layout, candidate, why,
                                          &m_simpleCosts)
                        ? 1
                        : 2;
            if (state == 2) Log::Error("Font %s: glyph %d is not drawn: %s", m_name.c_str(), candidate, why.c_str());
        }
        if (state == 1) return candidate;
    }
    return -1;
}

const Font::SizeData& Font::GetSizeData(unsigned int size)
{
    auto found = m_sizes.find(size);
    if (found != m_sizes.end()) return found->second;
    if (size == 0 || size > MAX_PIXEL_SIZE)
        ReportAndThrow(IString("Font size %u is outside 1 to %u", size, MAX_PIXEL_SIZE));
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(m_info.get(), &ascent, &descent, &lineGap);
    SizeData data;
    // A font whose ascent equals its descent has no height to scale to.
    data.scale = ascent != descent ? stbtt_ScaleForPixelHeight(m_info.get(), static_cast<float>(size)) : 0.0f;
    // With ascent 1900 and descent -500, size 24 gives a scale of 24 / 2400 = 0.01, so 19 and -5
    // pixels. Descent keeps its sign.
    data.ascent = static_cast<int>(std::lround(ascent * data.scale));
    data.descent = static_cast<int>(std::lround(descent * data.scale));
    // Elements of an unordered_map stay put when others are inserted, so the returned reference
    // survives the adding of further sizes.
    return m_sizes.emplace(size, data).first->second;
}

// Fills the newest page in shelves, left to right and then down; earlier pages are not searched
// again. The caller must make sure that neither side exceeds 1024, because a new page is taken
// without a check.
void Font::AllocateCell(unsigned int width, unsigned int height, unsigned int& page, int& x, int& y)
{
    Rect<int, unsigned int>& a = m_atlas.area;
    const int side = static_cast<int>(BUFFER_RECT_SIZE);
    bool room = false;
    if (m_atlas.elements.Count() > 0) {
        if (a.x + static_cast<int>(a.width + width) <= side) {
            if (a.y + static_cast<int>(height) <= side) {
                x = a.x + static_cast<int>(a.width);
                y = a.y;
                // The area moves to the new cell but carries the shelf's greatest height. After a
                // 10 x 12 cell at (0, 0), an 8 x 14 one lands at (10, 0) and leaves height 14, so
                // the next shelf starts at row 14.
                a = Rect<int, unsigned int>(x, y, width, std::max(height, a.height));
                room = true;
            }
        } else if (a.y + static_cast<int>(a.height + height) <= side) {
            x = 0;
            y = a.y + static_cast<int>(a.height);
            a = Rect<int, unsigned int>(x, y, width, height);
            room = true;
        }
    }
    if (!room) {
        // Reached for the first cell, when the next shelf would run past the bottom, or when the
        // cell fits the shelf's width but is too tall for the rows left.
        m_atlas.elements.Add(FontTextureAtlas::Element());
        x = 0;
        y = 0;
        a = Rect<int, unsigned int>(0, 0, width, height);
    }
    page = static_cast<unsigned int>(m_atlas.elements.Count() - 1);
}

bool Font::AddCharacter(int codePoint, unsigned int size)
{
    const uint64_t key = Key(codePoint, size);
    if (m_glyphs.count(key) != 0) return false;
    const SizeData& sizeData = GetSizeData(size);
    const float scale = sizeData.scale;
    // A result of -1 leaves the outline and metrics at zero. The character is still recorded, with
    // an empty cell, so later calls return early.
    const int glyph = CheckedGlyph(GlyphIndex(codePoint));

    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, shiftX = 0;
    stbtt_vertex* vertices = nullptr;
    int vertexCount = 0;
    if (glyph >= 0) {
        stbtt_GetGlyphHMetrics(m_info.get(), glyph, &advance, &bearing);
        vertexCount = stbtt_GetGlyphShape(m_info.get(), glyph, &vertices);
        // The bitmap covers the glyph's box and every point of its outline, control points too:
        // fonts whose boxes leave out control points are common, and the rasteriser must never
        // meet an edge outside its bitmap. The bitmap moves right by what it gained on the left.
        int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        if (vertexCount > 0 && stbtt_GetGlyphBox(m_info.get(), glyph, &bx0, &by0, &bx1, &by1)) {
            int ux0 = bx0, uy0 = by0, ux1 = bx1, uy1 = by1;
            auto cover = [&](int x, int y) {
                ux0 = std::min(ux0, x), ux1 = std::max(ux1, x);
                uy0 = std::min(uy0, y), uy1 = std::max(uy1, y);
            };
            for (int i = 0; i < vertexCount; ++i) {
                const stbtt_vertex& v = vertices[i];
                cover(v.x, v.y);
                if (v.type == STBTT_vcurve || v.type == STBTT_vcubic) cover(v.cx, v.cy);
                if (v.type == STBTT_vcubic) cover(v.cx1, v.cy1);
            }
            x0 = static_cast<int>(std::floor(ux0 * scale));
            // Font units grow upwards and bitmap rows downwards, so the top comes from the largest
            // y. At scale 0.01, y from -210 to 1450 gives rows -15 to 3: height 18, and a top of
            // 15.
            y0 = static_cast<int>(std::floor(-uy1 * scale));
            x1 = static_cast<int>(std::ceil(ux1 * scale));
            y1 = static_cast<int>(std::ceil(-uy0 * scale));
            // Zero or negative. If the box starts at pixel 0 but a control point reaches pixel -1,
            // this is -1, and added to the bearing below it keeps the glyph's ink in place.
            shiftX = x0 - static_cast<int>(std::floor(bx0 * scale));
        }
    }
    const unsigned int w = static_cast<unsigned int>(std::max(0, x1 - x0));
    const unsigned int h = static_cast<unsigned int>(std::max(0, y1 - y0));
    // Tested before a cell is taken, so a refused glyph uses no room. A bitmap side of 1022 just
    // fits with its border. The outline is freed by hand because the throw would skip the release
    // further down.
    if (w + 2 > BUFFER_RECT_SIZE || h + 2 > BUFFER_RECT_SIZE) {
        stbtt_FreeShape(m_info.get(), vertices);
        ReportAndThrow(IString("Glyph U+%04X of font %s at size %u needs a %u x %u cell, larger than the %u x %u cache page",
                               codePoint, m_name.c_str(), size, w + 2, h + 2, BUFFER_RECT_SIZE, BUFFER_RECT_SIZE));
    }

    unsigned int page = 0;
    int cx = 0, cy = 0;
    AllocateCell(w + 2, h + 2, page, cx, cy);
    if (w > 0 && h > 0) {
        // The rasteriser writes every pixel of its bitmap: no clearing needed.
        if (m_scratch.size() < size_t(w) * h) m_scratch.resize(size_t(w) * h);
        stbtt__bitmap bitmap;
        bitmap.w = static_cast<int>(w);
        bitmap.h = static_cast<int>(h);
        bitmap.stride = static_cast<int>(w);
        bitmap.pixels = m_scratch.data();
        // Called directly because stb_truetype's usual bitmap functions size themselves from the
        // glyph's box alone. x0 and y0 bring the widened box to the bitmap's corner, the 1 flips
        // y, and 0.35 is how far, in pixels, flattened curves may stray.
        stbtt_Rasterize(&bitmap, 0.35f, vertices, vertexCount, scale, scale, 0.0f, 0.0f, x0, y0, 1, m_info->userdata);
    }
    // Also runs for an empty bitmap, such as a space's, and writes just the border; no scratch
    // bytes are read then, so leftovers from an earlier glyph do no harm.
    WriteCell(page, cx, cy, w, h, m_scratch.data());
    stbtt_FreeShape(m_info.get(), vertices);
    Glyph g;
    g.source = Rect<int, unsigned int>(cx + 1, cy + 1, w, h);
    g.page = page;
    g.advance = static_cast<int>(std::lround(advance * scale));
    g.bearingX = static_cast<int>(std::lround(bearing * scale)) + shiftX;
    g.top = -y0;
    m_glyphs.emplace(key, g);
    // At least 1, so a font whose space has no width still moves the pen. The glyph's own advance
    // is left as it is.
    if (codePoint == 32) m_spaces[size] = static_cast<unsigned int>(std::max(1, g.advance));
    return true;
}

void Font::WriteCell(unsigned int page, int x, int y, unsigned int w, unsigned int h, const unsigned char* coverage)
{
    FontTextureAtlas::Element& element = m_atlas.elements[static_cast<int>(page)];
    uint32_t* pixels = reinterpret_cast<uint32_t*>(element.Pixels());
    const size_t side = BUFFER_RECT_SIZE;
    const size_t cellW = size_t(w) + 2;
    uint32_t* row = pixels + size_t(y) * side + size_t(x);
    // The top border row. Each pass below steps down one page row before writing, and the last
    // step reaches the bottom border: h + 2 rows in all.
    std::memset(row, 0, cellW * 4);
    for (unsigned int r = 0; r < h; ++r) {
        row += side;
        ExpandRow(row, coverage + size_t(r) * w, w);
    }
    row += side;
    std::memset(row, 0, cellW * 4);

    Cover(element.dirty, x, y, w + 2, h + 2);
    if (!m_modified.Contains(page)) m_modified.Add(page);
}

void Font::ClearModifiedElementIndexs()
{
    // The rectangles are reset through the list, so this must happen before the list is emptied.
    for (unsigned int index : m_modified)
        if (index < static_cast<unsigned int>(m_atlas.elements.Count()))
            m_atlas.elements[static_cast<int>(index)].dirty = Rect<int, unsigned int>();
    m_modified.Clear();
}

ImageInfo Font::GetPageImage(unsigned int index) const
{
    const FontTextureAtlas::Element& element = m_atlas.elements[static_cast<int>(index)];
    ImageInfo image(BUFFER_RECT_SIZE, BUFFER_RECT_SIZE, 4);
    const size_t side = BUFFER_RECT_SIZE;
    for (const auto& entry : m_glyphs) {
        const Glyph& g = entry.second;
        if (g.page != index) continue;
        // The cell: the bitmap and its border.
        const size_t x = size_t(g.source.x) - 1, y = size_t(g.source.y) - 1;
        // Undoes the one-pixel inset of source: a bitmap of 8 x 12 at (11, 1) is copied as the 10
        // x 14 cell at (10, 0).
        const size_t w = size_t(g.source.width) + 2, h = size_t(g.source.height) + 2;
        for (size_t r = y; r < y + h; ++r)
            std::memcpy(image.data.Data() + (r * side + x) * 4, element.Pixels() + (r * side + x) * 4, w * 4);
    }
    return image;
}

const Glyph* Font::FindGlyph(int codePoint, unsigned int size) const
{
    // The pointer handed out stays valid while more characters are added, but not once another
    // font is assigned to this one.
    auto found = m_glyphs.find(Key(codePoint, size));
    return found == m_glyphs.end() ? nullptr : &found->second;
}

const Glyph& Font::GetGlyph(int codePoint, unsigned int size) const
{
    const Glyph* g = FindGlyph(codePoint, size);
    if (g == nullptr) throw std::runtime_error("Cannot get key from dictionary.");
    return *g;
}

int Font::GetKernAdvance(int first, int second, unsigned int size)
{
    const float scale = GetSizeData(size).scale;
    const int kern = stbtt_GetGlyphKernAdvance(m_info.get(), GlyphIndex(first), GlyphIndex(second));
    // Rounded to whole pixels for each pair: at scale 0.01 a kern of -60 units gives -1 and one of
    // -37 gives 0.
    return static_cast<int>(std::lround(kern * scale));
}

unsigned int Font::GetSpaceAdvance(unsigned int size)
{
    auto found = m_spaces.find(size);
    if (found != m_spaces.end()) return found->second;
    // Adding the space also records its advance in m_spaces. It takes a cell, so even this query
    // can add a page or mark one as modified.
    AddCharacter(32, size);
    found = m_spaces.find(size);
    return found != m_spaces.end() ? found->second : 1;
}

FontTextureAtlas::Element& Font::GetAtlasElement(unsigned int index)
{
    return m_atlas.elements[static_cast<int>(index)];
}

void Font::ForgetTextures()
{
    // Emptied first so that the loop can list each page exactly once without searching for
    // duplicates.
    m_modified.Clear();
    for (int i = 0; i < m_atlas.elements.Count(); ++i) {
        m_atlas.elements[i].textureID = 0;
        m_modified.Add(static_cast<unsigned int>(i));
    }
    // Every cell written so far goes up again.
    for (const auto& entry : m_glyphs) {
        const Glyph& g = entry.second;
        Cover(m_atlas.elements[static_cast<int>(g.page)].dirty, g.source.x - 1, g.source.y - 1, g.source.width + 2,
              g.source.height + 2);
    }
}

void Font::SaveCacheTextureToFileSystem(const IString& folder)
{
    // Saves the image built from the cells, not the raw page, whose bytes outside the cells were
    // not written by the font.
    for (int i = 0; i < m_atlas.elements.Count(); ++i)
        Image::SaveAsPNGToFile(GetPageImage(static_cast<unsigned int>(i)), IString("%s/font_%d.png", folder.c_str(), i));
}

} // namespace Kelvane
