/*
 * Breaks UTF-8 text into positioned glyphs and places the block in a box. The LayoutText calls
 * hand their string to Layout, which resets m_layout, has LayoutGlyphs fill in the glyphs and the
 * measured size, then scales and aligns that size; End draws the result. Glyph positions stay
 * unscaled and relative to the placed corner. The public metrics must be set before Layout, since
 * the positions are computed from them.
 */
#include "render/textrenderer.h"

#include <cstring>

#include "utils/kvstringutils.h"

namespace {

// Bytes that wrapping keeps together: "12:30" moves down as one run of five. Bytes from 0x80 up
// are not among them.
bool IsWordByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

// dx or dy of a placement: flags near, far, centre (the first set wins), else 0.
int32_t Offset(int32_t flags, int32_t nearFlag, int32_t farFlag, int32_t centreFlag, int32_t box, int32_t size)
{
    if (flags & nearFlag) return 0;
    // Negative when the text is larger than the box: box 40 and size 64 give -24 here and 20 - 32
    // = -12 for centre.
    if (flags & farFlag) return box - size;
    if (flags & centreFlag) return box / 2 - size / 2;
    return 0;
}

} // namespace

// Every table entry has a nonzero top byte, so LayoutGlyphs can take 0 as "no code". 'C' is index
// 2, 0xFF0000FF.
uint32_t TextCodeColour(char letter)
{
    static const uint32_t colours[] = {0xFFFFFFFF, 0xFF000000, 0xFF0000FF, 0xFF00FF00,
                                       0xFFFF0000, 0xFF00FFFF, 0xFFAFAFAF, 0xFFFF8080};
    if (letter < 'A' || letter > 'H') return 0;
    return colours[letter - 'A'];
}

TextRenderer::TextRenderer() { advance.fill(ADVANCE); }

// Works in unscaled units and grows the measured size of m_layout as it goes, so it needs the
// cleared layout that Layout prepares. A w of 0 turns off both kinds of wrapping.
void TextRenderer::LayoutGlyphs(const char* text, int length, int32_t w)
{
    float penX = 0;
    float penY = 0;
    uint32_t colour = DEFAULT_COLOUR;
    bool coded = false;
    bool codePending = false;
    // Set while penX already includes the spacing after a single glyph, so that the next does not
    // add it again: with letterSpacing 2 the first starts at 2, the pen moves to 20 and the second
    // starts there.
    bool afterSingle = false;
    int wordStart = 0;
    int wordLength = 0;
    const auto newLine = [&] {
        penY += static_cast<float>(lineHeight);
        penX = 0;
        afterSingle = false;
    };
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        // A run of word bytes is measured once, at its first byte.
        if (w > 0 && i >= wordStart + wordLength) {
            wordStart = i;
            wordLength = 0;
            while (i + wordLength < length && IsWordByte(static_cast<unsigned char>(text[i + wordLength])))
                ++wordLength;
            // With w 100 and the pen at 48, a four-letter word needs 48 + 64 = 112 and moves down
            // whole. The advance of '0' stands for that of each word byte.
            if (penX + static_cast<float>(wordLength * advance['0']) >= static_cast<float>(w)) newLine();
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The whole character at i: one byte below 0x80, else its UTF-8 sequence (a byte that
        // starts none stands alone).
        const size_t available = static_cast<size_t>(length - i);
        const unsigned bytes = Kelvane::StringUtils::GetUTF8CharLength(text + i, available);
        if (codePending) {
            codePending = false;
            // Any other character after '#' is dropped and leaves the colour as it was, even a
            // second '#' or a line feed.
            if (const uint32_t code = TextCodeColour(static_cast<char>(c))) {
                colour = code;
                coded = true;
            }
            i += static_cast<int>(bytes) - 1;
            continue;
        }
        if (c == '\n') {
            newLine();
            continue;
        }
        if (c == ' ') {
            penX += static_cast<float>(advance[' ']);
            afterSingle = false;
            continue;
        }
        if (c == '#') {
            codePending = true;
            continue;
        }
        TextGlyph glyph;
        float start;
        int32_t step, ox, oy, spacing;
        if (c < 0x80) {
            start = afterSingle ? penX : penX + static_cast<float>(letterSpacing);
            step = advance[c];
            ox = offsetX;
            oy = offsetY;
            spacing = letterSpacing;
            afterSingle = true;
            glyph.single = 1;
            glyph.codePoint = c;
        } else {
            start = penX;
            step = WIDE_CELLS * wideAdvance;
            ox = wideOffsetX;
            oy = wideOffsetY;
            spacing = 0;
            afterSingle = false;
            glyph.wide = 0xFF;
            glyph.cells = WIDE_CELLS;
            char32_t cp = 0;
            glyph.codePoint = Kelvane::StringUtils::DecodeUTF8Char(text + i, available, cp) != 0 ? cp : 0xFFFD;
        }
        glyph.x = static_cast<float>(ox) + start;
        glyph.y = static_cast<float>(oy) + penY;
        // Breaks between characters where the word check did not: with w 80, wide characters start
        // at 0 and 32, and a third at 64 would end at 96. A glyph wider than w still goes at the
        // start of a line.
        if (w > 0 && static_cast<float>(step) + glyph.x + static_cast<float>(spacing) > static_cast<float>(w)) {
            penY += static_cast<float>(lineHeight);
            start = 0;
            glyph.x = static_cast<float>(ox);
            glyph.y = static_cast<float>(oy) + penY;
            afterSingle = false;
        }
        glyph.colour = colour;
        glyph.coded = coded;
        // The halves of the first byte, which Byte() joins again for End's advance lookup: 'A'
        // (0x41) gives column 1, row 4.
        glyph.column = static_cast<uint8_t>(c & 0x0F);
        glyph.row = static_cast<uint8_t>(c >> 4);
        m_layout.glyphs.push_back(glyph);
        // Only glyphs grow the measured size, so trailing spaces and a final line feed add
        // nothing.
        if (static_cast<float>(spacing + step) + start > static_cast<float>(m_layout.measuredWidth))
            m_layout.measuredWidth = static_cast<int32_t>(static_cast<float>(step) + start);
        if (penY + static_cast<float>(lineHeight) > static_cast<float>(m_layout.measuredHeight))
            m_layout.measuredHeight = static_cast<int32_t>(penY) + lineHeight;
        penX = static_cast<float>(spacing + step) + start;
        i += static_cast<int>(bytes) - 1;
    }
    m_layout.glyphCount = static_cast<int32_t>(m_layout.glyphs.size());
}

void TextRenderer::Layout(float x, float y, const char* text, int length, int32_t boxWidth, int32_t boxHeight,
                          int32_t flags, float scale, uint8_t flagByte, uint32_t colour, bool wrap)
{
    int32_t wrapWidth = 0;
    // The box is converted to unscaled units: 200 wide at scale 0.5 wraps at 400.
    if (wrap) wrapWidth = scale > 0 ? static_cast<int32_t>(static_cast<float>(boxWidth) / scale) : boxWidth;
    m_layout.glyphs.clear();
    // The glyph buffer is set aside while the other fields return to their defaults, so its
    // capacity is reused.
    std::vector<TextGlyph> glyphs;
    glyphs.swap(m_layout.glyphs);
    m_layout = TextLayout();
    m_layout.glyphs.swap(glyphs);
    if (text && length > 0) LayoutGlyphs(text, length, wrapWidth);
    m_layout.colour = colour;
    m_layout.scale = scale;
    m_layout.x = x;
    m_layout.y = y;
    m_layout.boxWidth = boxWidth;
    m_layout.boxHeight = boxHeight;
    m_layout.flags = flags;
    m_layout.flagByte = flagByte;
    m_layout.alpha = 255;
    const int32_t width = static_cast<int32_t>(static_cast<float>(m_layout.measuredWidth) * scale);
    const int32_t height = static_cast<int32_t>(static_cast<float>(m_layout.measuredHeight) * scale);
    m_layout.placedX = x + static_cast<float>(Offset(flags, TextAlign::LEFT, TextAlign::RIGHT, TextAlign::HCENTRE,
                                                     boxWidth, width));
    m_layout.placedY = y + static_cast<float>(Offset(flags, TextAlign::TOP, TextAlign::BOTTOM, TextAlign::VCENTRE,
                                                     boxHeight, height));
    m_layout.placedWidth = width;
    m_layout.placedHeight = height;
}

void TextRenderer::LayoutText(float x, float y, const Kelvane::IString& text, int32_t boxWidth, int32_t boxHeight,
                              int32_t flags, float scale, uint32_t colour, bool wrap)
{
    if (text.Empty()) return;
    Layout(x, y, text.c_str(), static_cast<int>(text.Str().size()), boxWidth, boxHeight, flags, scale, 0, colour, wrap);
    End();
}

void TextRenderer::LayoutTextWithFlag(float x, float y, const Kelvane::IString& text, int32_t boxWidth,
                                      int32_t boxHeight, int32_t flags, float scale, uint32_t colour, bool wrap)
{
    if (text.Empty()) return;
    Layout(x, y, text.c_str(), static_cast<int>(text.Str().size()), boxWidth, boxHeight, flags, scale, 1, colour, wrap);
    End();
}

void TextRenderer::LayoutTextDefault(float x, float y, const Kelvane::IString& text, int32_t boxWidth,
                                     int32_t boxHeight, int32_t flags, float scale)
{
    // Colour 0 makes End use DEFAULT_COLOUR for glyphs without a colour code.
    LayoutTextWithFlag(x, y, text, boxWidth, boxHeight, flags, scale, 0, false);
}

// Moves the whole text, as End adds this corner to each glyph. Call it between Layout and End; the
// next Layout places the text anew.
void TextRenderer::MoveTo(float x, float y)
{
    m_layout.placedX = x;
    m_layout.placedY = y;
}
