/*
 * Draws laid-out text as textured quads, one sprite per glyph and pass. A draw finds the font,
 * uploads its changed atlas pages to textures, then walks the buffer's elements, dropping those
 * outside the render area. Text with an edge is drawn four times in the edge colour before the
 * main pass. The overload taking a string first lays it out in a scratch buffer shared between
 * calls and then draws that.
 */
#include "graphics/fontsprite.h"

#include "graphics/fontmanager.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "utils/kvassert.h"

namespace Kelvane {

FontSprite* g_pFontSprite = nullptr;

FontSprite::FontSprite(Sprite* sprite, TextureManager* textures) : m_sprite(sprite), m_textures(textures) {}

void FontSprite::UploadPages(Font& font)
{
    const unsigned int side = FontTextureAtlas::BUFFER_RECT_SIZE;
    for (unsigned int index : font.GetModifiedElementIndexs()) {
        FontTextureAtlas::Element& page = font.GetAtlasElement(index);
        std::shared_ptr<Texture> texture = page.textureID != 0 ? m_textures->TryGet(page.textureID) : nullptr;
        // A page texture keeps no asset source, so the collector never frees it; an id gone stale
        // (the device was released) gets a new texture. Only the cells written since the last
        // upload go up: the rest of a page is never sampled.
        if (!texture) {
            texture = std::make_shared<Texture>(m_textures->GetDevice(), side, side);
            texture->SetMagFilter(TextureMagFilter::Linear);
            texture->SetMinFilter(TextureMinFilter::Linear);
            // A page is white with the glyphs' coverage as alpha: a coverage texture shows it in
            // a quarter of the memory (4 MiB a page as RGBA, filled by the driver when made).
            texture->CreateCoverageTextureHandle(side, side);
            // Stored on the page itself, so later uploads and the draw loop find the texture by
            // this id.
            page.textureID = m_textures->Load(texture);
        }
        const Rect<int, unsigned int>& d = page.dirty;
        texture->UpdateRegion(static_cast<unsigned int>(d.x), static_cast<unsigned int>(d.y), d.width, d.height,
                              page.Pixels(), side);
    }
    // Cleared once all the pages are uploaded, so the next draw sends just what changes from here
    // on.
    font.ClearModifiedElementIndexs();
}

void FontSprite::DrawTextUTF8(const Vector2T<float>& position, const TextBuffer& buffer)
{
    std::shared_ptr<Font> font = g_fontManager.GetFontOrDefault(buffer.GetFeature().fontName);
    KV_ASSERT(m_sprite && font != nullptr, "graphics/fontsprite");
    // Must come before the ids are collected below, because it can give a page a new texture id.
    UploadPages(*font);
    const unsigned int pages = font->GetAtlasElementCount();
    m_pageTextures.Vector().resize(pages);
    for (unsigned int i = 0; i < pages; ++i) m_pageTextures[static_cast<int>(i)] = font->GetAtlasElement(i).textureID;

    const TextFeature& feature = buffer.GetFeature();
    const ArrayList<TextBuffer::Element>& elements = buffer.GetElements();
    const ArrayList<Glyph>& glyphs = buffer.GetGlyphs();
    const Rect<float, unsigned int>& clip = buffer.GetRenderArea();
    // A render area of all zeros means no clipping, not an empty area.
    const bool clipped = clip.x != 0 || clip.y != 0 || clip.width != 0 || clip.height != 0;
    const int display = static_cast<int>(feature.displayFontSize);
    SpriteExData ex;
    ex.scaleRate = Vector2T<float>(buffer.GetScale(), buffer.GetScale());
    const float baseX = buffer.GetPosition().x + position.x;
    const float baseY = buffer.GetPosition().y + position.y;

    const int e = feature.edgeSize;
    const int offsets[5][2] = {{-e, -e}, {e, -e}, {-e, e}, {e, e}, {0, 0}};
    // Passes 0 to 3 shift the text diagonally by the edge size, and pass 4 draws it unshifted in
    // its own colours. Without an edge only pass 4 runs. Finishing the edges of the whole text
    // first keeps one glyph's edge from covering its neighbour's face.
    for (int pass = e > 0 ? 0 : 4; pass < 5; ++pass) {
        const bool main = pass == 4;
        for (const TextBuffer::Element& element : elements) {
            if (!element.hasGlyph || element.glyphIndex >= static_cast<uint32_t>(glyphs.Count())) continue;
            if (clipped) {
                // The cell is shrunk by one pixel on each side, so one reaching a pixel over the
                // border still shows: an advance of 16 at x 0 tests 1 to 15. A cell that fails is
                // dropped whole, not cut. The test uses layout coordinates, before the draw
                // position is added.
                const float cellX = static_cast<float>(element.x + 1);
                const float cellW = static_cast<float>(std::max(element.advance - 2, 1));
                const float cellY = static_cast<float>(static_cast<int>(element.line) * display + 1);
                const float cellH = static_cast<float>(std::max(display - 2, 1));
                if (cellX < clip.x || cellX + cellW > clip.x + static_cast<float>(clip.width) || cellY < clip.y ||
                    cellY + cellH > clip.y + static_cast<float>(clip.height))
                    continue;
            }
            const Glyph& glyph = glyphs[static_cast<int>(element.glyphIndex)];
            // A glyph without pixels (a space) has nothing to draw.
            if (glyph.page >= pages || glyph.source.width == 0 || glyph.source.height == 0) continue;
            // Truncated to whole pixels so that glyph texels line up with the screen: a base of
            // 10.7 and an element at 3 draw at 13.
            const Vector2T<float> at(static_cast<float>(static_cast<int>(baseX + static_cast<float>(element.x + offsets[pass][0]))),
                                     static_cast<float>(static_cast<int>(baseY + static_cast<float>(element.y + offsets[pass][1]))));
            m_sprite->Draw(TextureLocation(m_pageTextures[static_cast<int>(glyph.page)], false, 1), at, glyph.source,
                           main ? element.color : feature.edgeColor, ex, 0.0f);
        }
    }
}

void FontSprite::DrawTextUTF8(const IString& text, const Vector2T<float>& position, const Size<unsigned int>& area,
                              const TextFeature& feature)
{
    if (text.Empty()) return;
    // Laid out at the origin because the other overload adds the position to the buffer's own. The
    // scratch buffer is refilled on each call with text.
    m_scratch.SaveTextUTF8ToBuffer(text, Vector2T<float>(0, 0), area, feature);
    DrawTextUTF8(position, m_scratch);
}

} // namespace Kelvane
