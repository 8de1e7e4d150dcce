#pragma once
// Text layout. TextFeature is the style of a text (font, sizes, spacing, alignment, overflow,
// colours, outline, colour markup); TextBuffer::SaveTextUTF8ToBuffer lays UTF-8 text out in a
// rectangle: one element per code point with its glyph, position and colour, with line and
// bounds information, ready for the text drawer. Invalid UTF-8 lays out as U+FFFD, one per bad
// byte; nothing is read past the text.
//
// Rich text reads colour tags: "<c=#RRGGBBAA>" (eight hexadecimal digits) opens a colour,
// "</c>" closes the innermost. Tag characters stay as elements without glyph.
#include <cstdint>
#include <unordered_map>

#include "graphics/font.h"
#include "type/kvcolor.h"
#include "type/kvrect.h"
#include "type/kvsize.h"
#include "type/kvstring.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"
#include "utils/kvenums.h"

namespace Kelvane {

class Json;

struct TextAlignment {
    enum : int { Left = 1, Right = 2, HCenter = 4, Top = 8, TBottomop = 16, VCenter = 32 };
};

struct TextFeature {
    IString fontName;
    unsigned int fontSize = 32;
    unsigned int displayFontSize = 32;
    float lineSpacing = 1.0f;
    bool isRichText = false;
    int edgeSize = 0;
    int horizontalAlignment = TextAlignment::Left;
    int verticalAlignment = TextAlignment::Top;
    TextHorizontalOverflowType horizontalOverflow = TextHorizontalOverflow::Wrap;
    TextVerticalOverflowType verticalOverflow = TextVerticalOverflow::Truncate;
    Color color = Color(255, 255, 255, 255);
    Color edgeColor = Color(0, 0, 0, 255);

    // Each key only when present.
    void FromJson(const Json& json);
    Json ToJson() const;
};

class TextBuffer {
public:
    static constexpr unsigned int DefaultLineHeight = 32;

    struct Element {
        // Top-left of the glyph's bitmap, relative to the layout position.
        int x = 0;
        int y = 0;
        uint32_t codePoint = 0;
        // From the line start to the pen, after wrapping.
        int penX = 0;
        int advance = 0;
        int bearing = 0;
        // From the line top to the bitmap's top.
        int yOffset = 0;
        uint32_t line = 0;
        float scaleX = 1;
        float scaleY = 1;
        Color color;
        bool hasGlyph = false;
        bool lineBreak = false;
        bool notLaidOut = false;
        uint32_t glyphIndex = UINT32_MAX;
    };

    struct Bounds {
        float x = 0;
        float y = 0;
        int width = 0;
        int height = 0;
    };

    TextBuffer();

    void Clear();
    void SaveTextUTF8ToBuffer(const IString& text, const Vector2T<float>& position, const Size<unsigned int>& area,
                              const TextFeature& feature);

    const ArrayList<uint32_t>& GetLineWidths() const { return m_lineWidths; }
    const ArrayList<Element>& GetElements() const { return m_elements; }
    const ArrayList<Glyph>& GetGlyphs() const { return m_glyphs; }
    const TextFeature& GetFeature() const { return m_feature; }
    float GetScale() const { return m_scale; }
    const Vector2T<float>& GetPosition() const { return m_position; }
    const Size<unsigned int>& GetArea() const { return m_area; }
    const Bounds& GetBounds() const { return m_bounds; }
    unsigned int GetLineCount() const { return m_lineCount; }
    const Rect<float, unsigned int>& GetRenderArea() const { return m_renderArea; }
    void SetRenderArea(const Rect<float, unsigned int>& area) { m_renderArea = area; }

private:
    void LayOut(Element& e, Font& font, const Font::SizeData& size, float pen, uint32_t line, const Color& color);
    void Wrap();
    void Place(const Font::SizeData& size);

    ArrayList<uint32_t> m_lineWidths;
    ArrayList<Element> m_elements;
    ArrayList<Glyph> m_glyphs;
    // Where each glyph of this layout lies in m_glyphs, by size and code point; ASCII apart.
    std::unordered_map<uint64_t, uint32_t> m_glyphIndex;
    // The glyph index of each ASCII character in this layout: most text is ASCII, and this
    // spares it the font's and the map's lookups. kUnknown: not looked up yet; kNoGlyph: the
    // font lacks it.
    static constexpr uint32_t kUnknown = UINT32_MAX, kNoGlyph = UINT32_MAX - 1;
    uint32_t m_asciiGlyphs[128];
    TextFeature m_feature;
    float m_scale = 0;
    Vector2T<float> m_position;
    Size<unsigned int> m_area;
    Bounds m_bounds;
    Rect<float, unsigned int> m_renderArea;
    unsigned int m_lineCount = 0;
    int m_verticalShift = 0;
};

} // namespace Kelvane
