#pragma once
// FontSprite: draws laid-out text through the sprite batcher. It uploads the font cache pages
// that changed since the last draw, then draws every glyph of the buffer, with an optional
// four-way outline. One instance (g_pFontSprite) is made by the graphics device. Main thread,
// inside an open sprite batch.
#include "graphics/graphicsresource.h"
#include "graphics/textbuffer.h"

namespace Kelvane {

class Font;
class Sprite;
class TextureManager;

class FontSprite : public GraphicsResource {
public:
    FontSprite(Sprite* sprite, TextureManager* textures);

    // Draws the buffer with its origin moved by position.
    void DrawTextUTF8(const Vector2T<float>& position, const TextBuffer& buffer);
    // Lays the text out in the scratch buffer at (0, 0) and draws it at position; nothing for
    // an empty text.
    void DrawTextUTF8(const IString& text, const Vector2T<float>& position, const Size<unsigned int>& area,
                      const TextFeature& feature);
    // Uploads the font's changed cache pages.
    void UploadPages(Font& font);

    Sprite* GetSprite() const { return m_sprite; }

private:
    Sprite* m_sprite;
    TextureManager* m_textures;
    TextBuffer m_scratch;
    ArrayList<unsigned int> m_pageTextures;
};

extern FontSprite* g_pFontSprite;

} // namespace Kelvane
