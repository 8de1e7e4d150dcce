// Drawing a laid-out text with the engine's font: every character (one byte, or the bytes of one
// UTF-8 sequence) centred in the cells its bytes took in the layout, with a one-pixel shadow for
// styled text.
#include <string>

#include "graphics/fontsprite.h"
#include "render/textrenderer.h"

namespace {

// The byte count of the UTF-8 sequence a lead byte starts (1 for a stray byte).
int SequenceLength(uint8_t lead)
{
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

} // namespace

void TextRenderer::End()
{
    Kelvane::FontSprite* drawer = Kelvane::g_pFontSprite;
    const TextLayout& layout = m_layout;
    if (!drawer || layout.glyphs.empty() || layout.scale <= 0) return;
    const float scale = layout.scale;
    const float dx = layout.placedX, dy = layout.placedY;
    Kelvane::TextFeature feature;
    feature.fontName = Kelvane::IString(fontName);
    feature.fontSize = static_cast<unsigned int>(static_cast<float>(lineHeight) * scale * 0.8f);
    if (feature.fontSize < 4) feature.fontSize = 4;
    feature.displayFontSize = feature.fontSize;
    feature.horizontalAlignment = Kelvane::TextAlignment::HCenter;
    feature.verticalAlignment = Kelvane::TextAlignment::VCenter;
    feature.horizontalOverflow = Kelvane::TextHorizontalOverflow::Overflow;
    feature.verticalOverflow = Kelvane::TextVerticalOverflow::Overflow;
    const uint32_t callerColour = layout.colour != 0 ? layout.colour : DEFAULT_COLOUR;
    const unsigned int cellHeight = static_cast<unsigned int>(static_cast<float>(lineHeight) * scale);
    const size_t count = layout.glyphs.size();
    for (size_t i = 0; i < count;) {
        const TextGlyph& first = layout.glyphs[i];
        size_t n = static_cast<size_t>(SequenceLength(first.Byte()));
        if (n > count - i) n = 1;
        std::string character;
        float cellWidth = 0;
        for (size_t k = 0; k < n; ++k) {
            const TextGlyph& g = layout.glyphs[i + k];
            character.push_back(static_cast<char>(g.Byte()));
            cellWidth += static_cast<float>(g.single ? advance[g.Byte()] : wideAdvance);
        }
        const float x = dx + first.x * scale, y = dy + first.y * scale;
        const Kelvane::Size<unsigned int> area(static_cast<unsigned int>(cellWidth * scale), cellHeight);
        const Kelvane::IString text(character);
        const uint32_t colour = first.coded ? first.colour : callerColour;
        if (layout.flagByte & 1) {
            feature.color = Kelvane::Color(0, 0, 0, static_cast<uint8_t>(layout.alpha));
            drawer->DrawTextUTF8(text, Kelvane::Vector2T<float>(x + 1, y + 1), area, feature);
        }
        feature.color = Kelvane::Color::FromPacked(colour);
        drawer->DrawTextUTF8(text, Kelvane::Vector2T<float>(x, y), area, feature);
        i += n;
    }
}
