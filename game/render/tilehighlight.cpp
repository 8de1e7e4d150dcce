/*
 * Loads one frame image and draws it over a tile in a sprite batch of its own. Load has to succeed
 * before Draw shows anything; Place works out position and tint without touching the device.
 */
#include "render/tilehighlight.h"

#include <cmath>
#include <exception>

#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "render/spriterender.h"
#include "utils/kvlog.h"

namespace RenderNS {

bool TileHighlight::Load()
{
    m_image = Kelvane::TextureLocation();
    if (Kelvane::g_pGraphicsDevice == nullptr) return false;
    try {
        g_textureLoadContext.Set("assets", "");
        g_textureLoadContext.Load(m_image, IMAGE, 1);
        g_textureLoadContext.Set("", "");
    } catch (const std::exception& e) {
        // The exception skipped the reset above, and the load context is shared, so it is cleared
        // here too.
        g_textureLoadContext.Set("", "");
        m_image = Kelvane::TextureLocation();
        Kelvane::Log::Warn("The tile highlight %s cannot be loaded: %s; no tile is highlighted", IMAGE, e.what());
    }
    return IsLoaded();
}

TileHighlight::Placed TileHighlight::Place(int32_t x, int32_t y, uint8_t alpha, double left, double top)
{
    Placed p;
    // Floor keeps whole pixels on both sides of zero: x 3 with left 50.5 gives -2.5, hence -3.
    p.x = static_cast<float>(std::floor(x * 16.0 - left));
    p.y = static_cast<float>(std::floor(y * 16.0 - top));
    p.source = Kelvane::Rect<int, unsigned int>(0, 0, 16, 16);
    p.colour = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu;
    return p;
}

void TileHighlight::Draw(int32_t x, int32_t y, uint8_t alpha, double left, double top) const
{
    Kelvane::Sprite* sprite = Kelvane::g_pGraphicsDevice ? Kelvane::g_pSprite : nullptr;
    if (sprite == nullptr || !IsLoaded()) return;
    const Placed p = Place(x, y, alpha, left, top);
    sprite->Begin(Kelvane::Sprite::Unsorted);
    SpriteRender::Draw(m_image, p.source, p.x, p.y, p.colour);
    sprite->End();
}

} // namespace RenderNS
