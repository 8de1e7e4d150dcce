/*
 * Draws weather elements by looking up each one's texture by type in the manager's registry.
 * DrawElements passes layer 0 to the inherited DrawAll with sorting by texture; Draw handles a
 * single element and opens no batch itself.
 */
#include "render/weatherrenderer.h"

#include <cmath>

#include "graphics/sprite.h"
#include "render/spriterender.h"
#include "weather/weatherregistry.h"

namespace WeatherElementNS {

void Renderer::Draw(Entity& e)
{
    const WeatherElementRegistry* registry = m_manager ? m_manager->Registry() : nullptr;
    const WeatherElementData* record = registry ? registry->Find(e.type) : nullptr;
    // An element of unknown type, or a missing manager or registry, draws nothing.
    if (record == nullptr) return;
    const Kelvane::Rect<int, unsigned int> source(e.cut.x, e.cut.y, e.cut.width, e.cut.height);
    SpriteRender::DrawEx(record->texture, source, static_cast<float>(std::floor(e.x - m_view.x)),
                         static_cast<float>(std::floor(e.y - m_view.y)), e.spriteEx.ToData(), e.color.ToPacked());
}

int Renderer::DrawElements() { return DrawAll(0, Kelvane::Sprite::ByTexture); }

} // namespace WeatherElementNS
