#pragma once
// TextRenderer: the text layout of the game's GUI controls and tooltips. A text is laid out in a
// box on a fixed grid of advances made for a monospace face and the double-byte code page 936:
// one cell of 16 units a character below 0x80, two cells any other character (its width in that
// code page), lines of 40 units, scaled. A full-width character (Chinese and the like) fills its
// two cells as the monospace face draws it, with no gap beside it. "#A".."#H" colour codes, line feeds and optional
// wrapping at word boundaries; a character is never split. The layout is then placed in the box
// by the alignment flags and drawn by End with a monospace font, each character centred in its
// cells.
//
// The renderer keeps only its last layout: every Layout overwrites it. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "type/kvstring.h"

// Alignment flags: horizontal 1 left, 2 right, 4 centre; vertical 8 top, 16 bottom, 32 centre.
namespace TextAlign {
enum : int32_t { LEFT = 1, RIGHT = 2, HCENTRE = 4, TOP = 8, BOTTOM = 16, VCENTRE = 32 };
}

// One character of a layout: a single glyph (a byte below 0x80, one cell) or a wide one (any
// other character, two wide cells).
struct TextGlyph {
    float x = 0;
    float y = 0;
    uint32_t colour = 0;
    // wide 0xFF for a wide glyph, single 1 for a single one.
    uint8_t wide = 0;
    // The character's first byte.
    uint8_t column = 0;
    uint8_t row = 0;
    uint8_t single = 0;
    // Whether a colour code set the colour (else the caller's colour applies when drawn).
    bool coded = false;
    // The cells the character takes (1 single, 2 wide) and the character (U+FFFD for a byte
    // that starts no valid UTF-8 sequence).
    uint8_t cells = 1;
    char32_t codePoint = 0;

    uint8_t Byte() const { return static_cast<uint8_t>(row << 4 | column); }
};

struct TextLayout {
    std::vector<TextGlyph> glyphs;
    uint32_t colour = 0;
    float scale = 0;
    float x = 0;
    float y = 0;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    // Unscaled.
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
    int32_t glyphCount = 0;
    int32_t flags = 0;
    int32_t alpha = 255;
    uint8_t flagByte = 0;
    // The placed box, scaled.
    float placedX = 0;
    float placedY = 0;
    int32_t placedWidth = 0;
    int32_t placedHeight = 0;
};

class TextRenderer {
public:
    static constexpr int32_t LINE_HEIGHT = 40;
    static constexpr int32_t ADVANCE = 16;
    // The width of each of a wide character's cells: a cell of the monospace face, as for a
    // character below 0x80.
    static constexpr int32_t WIDE_ADVANCE = ADVANCE;
    // Cells a wide character takes: its byte count in code page 936.
    static constexpr int32_t WIDE_CELLS = 2;
    // Font sizes (pixel heights, in layout units) of the monospace face: half-width glyphs at the
    // size whose half-width advance (0.512 of the size) fills the 16-unit cell; full-width glyphs
    // (Chinese and the like, always wide on the grid) at the size whose em (0.853 of the size), the
    // face's full-width advance, fills their two cells. A wide character that the face draws
    // half-width (an accented letter) keeps the half-width size.
    static constexpr int32_t GLYPH_SIZE = 31;
    static constexpr int32_t WIDE_GLYPH_SIZE = 38;
    // The engine font End draws with, loaded by the client; without it the default font.
    static constexpr const char* FONT_NAME = "mono";
    // The colour of a glyph no code and no caller coloured.
    static constexpr uint32_t DEFAULT_COLOUR = 0xFFFFFFFF;

    TextRenderer();

    // Lays out length bytes of UTF-8 text (up to a zero byte) in the box (x, y, boxWidth,
    // boxHeight) and places it by the flags. colour 0: the default colour. flagByte 1 draws a
    // shadow.
    void Layout(float x, float y, const char* text, int length, int32_t boxWidth, int32_t boxHeight, int32_t flags,
                float scale, uint8_t flagByte, uint32_t colour, bool wrap);
    // The three conveniences: nothing for an empty text (the previous layout stays); then End.
    void LayoutText(float x, float y, const Kelvane::IString& text, int32_t boxWidth, int32_t boxHeight,
                    int32_t flags, float scale, uint32_t colour, bool wrap);
    void LayoutTextWithFlag(float x, float y, const Kelvane::IString& text, int32_t boxWidth, int32_t boxHeight,
                            int32_t flags, float scale, uint32_t colour, bool wrap);
    void LayoutTextDefault(float x, float y, const Kelvane::IString& text, int32_t boxWidth, int32_t boxHeight,
                           int32_t flags, float scale);
    // Draws the current layout inside the caller's sprite batch (nothing without a device or font).
    void End();
    // Loads the font End draws with (the default font's monospace face) unless it is loaded; when
    // it cannot be, says so in the log and End draws with the default font.
    static void LoadFont();
    // Moves the placed layout so that its placed box starts at (x, y).
    void MoveTo(float x, float y);

    const TextLayout& GetLayout() const { return m_layout; }

    std::array<int32_t, 256> advance;
    int32_t lineHeight = LINE_HEIGHT;
    int32_t wideAdvance = WIDE_ADVANCE;
    int32_t offsetX = 0, offsetY = 0;
    int32_t wideOffsetX = 0, wideOffsetY = 0;
    int32_t letterSpacing = 0;
    // The engine font's name; unknown: the default font.
    std::string fontName = FONT_NAME;

private:
    void LayoutGlyphs(const char* text, int length, int32_t wrapWidth);

    TextLayout m_layout;
};

// The colour of a colour code letter 'A'..'H'; 0 for any other byte.
uint32_t TextCodeColour(char letter);
