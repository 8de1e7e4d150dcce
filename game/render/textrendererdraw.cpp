// Drawing a laid-out text with the engine's font: every character centred in the cells it took
// in the layout, half-width glyphs at one size and full-width ones at a larger, with a one-pixel
// shadow for styled text.
#include <cmath>
#include <exception>

#include "graphics/fontmanager.h"
#include "graphics/fontsprite.h"
#include "render/textrenderer.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"
#include "utils/kvstringutils.h"

namespace {

unsigned int PixelSize(int32_t units, float scale)
{
    const long size = std::lround(static_cast<float>(units) * scale);
    return size < 4 ? 4u : static_cast<unsigned int>(size);
}

// Whether the face draws the character full-width (Chinese, Japanese, Korean and full-width
// forms), as opposed to half-width (accented Latin letters and the like, wide only on the grid).
bool IsFullWidth(Kelvane::Font& font, char32_t cp, unsigned int size)
{
    font.AddCharacter(static_cast<int>(cp), size);
    return font.GetGlyph(static_cast<int>(cp), size).advance * 4 >= static_cast<int>(size) * 3;
}

} // namespace

void TextRenderer::LoadFont()
{
    if (Kelvane::g_fontManager.HasFontByName(FONT_NAME)) return;
    try {
        Kelvane::g_fontManager.LoadFontFromAsset(Kelvane::FontManager::DEFAULT_FONT_PATH, FONT_NAME,
                                                 Kelvane::FontManager::DEFAULT_FONT_MONO_FACE);
    } catch (const std::exception& e) {
        Kelvane::Log::ClientWarn("The monospace face of %s cannot be used (%s): the GUI's text is drawn with the "
                                 "default font",
                                 Kelvane::FontManager::DEFAULT_FONT_PATH, e.what());
    }
}

void TextRenderer::End()
{
    Kelvane::FontSprite* drawer = Kelvane::g_pFontSprite;
    const TextLayout& layout = m_layout;
    if (!drawer || layout.glyphs.empty() || layout.scale <= 0) return;
    const float scale = layout.scale;
    const float dx = layout.placedX, dy = layout.placedY;
    Kelvane::TextFeature feature;
    feature.fontName = Kelvane::IString(fontName);
    feature.horizontalAlignment = Kelvane::TextAlignment::HCenter;
    feature.verticalAlignment = Kelvane::TextAlignment::VCenter;
    feature.horizontalOverflow = Kelvane::TextHorizontalOverflow::Overflow;
    feature.verticalOverflow = Kelvane::TextVerticalOverflow::Overflow;
    const unsigned int singleSize = PixelSize(GLYPH_SIZE, scale), wideSize = PixelSize(WIDE_GLYPH_SIZE, scale);
    Kelvane::Font& font = *Kelvane::g_fontManager.GetFontOrDefault(feature.fontName);
    const uint32_t callerColour = layout.colour != 0 ? layout.colour : DEFAULT_COLOUR;
    const unsigned int cellHeight = static_cast<unsigned int>(static_cast<float>(lineHeight) * scale);
    for (const TextGlyph& glyph : layout.glyphs) {
        const bool wide = glyph.cells > 1;
        const float cellWidth = static_cast<float>(wide ? glyph.cells * wideAdvance : advance[glyph.Byte()]);
        feature.fontSize = feature.displayFontSize = wide && IsFullWidth(font, glyph.codePoint, singleSize)
                                                         ? wideSize
                                                         : singleSize;
        const float x = dx + glyph.x * scale, y = dy + glyph.y * scale;
        const Kelvane::Size<unsigned int> area(static_cast<unsigned int>(cellWidth * scale), cellHeight);
        // Layout code points are scalar values (U+FFFD stands for bad bytes), so this never throws.
        const Kelvane::IString text =
            Kelvane::StringUtils::UnicodeToUTF8(Kelvane::U32IString(std::u32string(1, glyph.codePoint)));
        const uint32_t colour = glyph.coded ? glyph.colour : callerColour;
        if (layout.flagByte & 1) {
            feature.color = Kelvane::Color(0, 0, 0, static_cast<uint8_t>(layout.alpha));
            drawer->DrawTextUTF8(text, Kelvane::Vector2T<float>(x + 1, y + 1), area, feature);
        }
        feature.color = Kelvane::Color::FromPacked(colour);
        drawer->DrawTextUTF8(text, Kelvane::Vector2T<float>(x, y), area, feature);
    }
}
