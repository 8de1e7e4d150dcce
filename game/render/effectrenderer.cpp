/*
 * Draws the client's effects by walking the live ones once per batch, leaving out those that are
 * inactive, out of view or of an unregistered type. Place and Visible hold the arithmetic and draw
 * nothing themselves. DrawEffects draws a single layer per walk, while LayeredDraw draws the back
 * layer during its walk and stores the foreground sprites for DrawFront, so DrawBack has to run
 * first in each frame.
 */
#include "render/effectrenderer.h"

#include <cmath>

#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "graphics/graphicsdevice.h"
#include "render/spriterender.h"

namespace EffectRender {

Placement Place(const EffectNS::Entity& e, double viewX, double viewY)
{
    Placement p;
    p.x = static_cast<float>(std::floor(e.x - viewX));
    p.y = static_cast<float>(std::floor(e.y - viewY));
    // The position is a top-left corner, so a scaled picture is shifted by half the size it lost
    // or gained. A 32-pixel width at scale 0.5 moves right by 8, and at scale 2 it moves left by
    // 16.
    if (e.spriteEx.scaleRateX != 1.0f) p.x += static_cast<float>(e.width * (1.0 - e.spriteEx.scaleRateX) * 0.5);
    if (e.spriteEx.scaleRateY != 1.0f) p.y += static_cast<float>(e.height * (1.0 - e.spriteEx.scaleRateY) * 0.5);
    const double a = e.alpha * 255.0;
    // Clamping before the cast matters, since converting a negative or too large double to an
    // unsigned integer is undefined. NaN fails both comparisons and ends as 0.
    const uint32_t alpha = a >= 255.0 ? 255u : (a > 0 ? static_cast<uint32_t>(a) : 0u);
    // The AND leaves the tint's colour bytes whole and combines the alphas bit by bit, not by
    // multiplying: opacity 0.5 gives 0x7F, which a tint alpha of 0xFF keeps unchanged.
    p.colour = ((alpha << 24) | 0xFFFFFFu) & e.color.ToPacked();
    return p;
}

bool Visible(const EffectNS::Entity& e, double viewX, double viewY, double viewWidth, double viewHeight)
{
    // The left and top edges already moved out by the margin, so the far edges add it twice: a
    // view at 100 of width 200 accepts boxes between 92 and 308. The box is the unscaled one.
    const double left = viewX - DRAW_MARGIN, top = viewY - DRAW_MARGIN;
    return e.x + e.width > left && e.x < left + viewWidth + 2 * DRAW_MARGIN && e.y + e.height > top &&
           e.y < top + viewHeight + 2 * DRAW_MARGIN;
}

namespace {

// Walks the live, active effects in the view inside one sorted batch; each(effect, type,
// placement, source) draws or keeps one and says how many it drew.
template <class Each>
int WalkInView(EffectNS::Effect& effects, double viewX, double viewY, double viewWidth, double viewHeight, Each&& each)
{
    const EffectRegistry* registry = effects.Registry();
    Kelvane::Sprite* sprite = Kelvane::g_pSprite;
    // Leaves before Begin, so no batch is opened without its End.
    if (registry == nullptr || sprite == nullptr) return 0;
    int drawn = 0;
    sprite->Begin(Kelvane::Sprite::ByTexture);
    effects.ForEachLive([&](EffectNS::Entity& e) {
        if (e.HasControl(EntityNS::CONTROL_INACTIVE) || !Visible(e, viewX, viewY, viewWidth, viewHeight)) return;
        const EffectType* type = registry->FindType(e.id);
        if (type == nullptr) return;
        const Kelvane::Rect<int, unsigned int> source(e.cut.x, e.cut.y, e.cut.width, e.cut.height);
        drawn += each(e, *type, Place(e, viewX, viewY), source);
    });
    sprite->End();
    return drawn;
}

} // namespace

int DrawEffects(EffectNS::Effect& effects, double viewX, double viewY, double viewWidth, double viewHeight,
                bool foreground)
{
    return WalkInView(effects, viewX, viewY, viewWidth, viewHeight,
                      [foreground](const EffectNS::Entity& e, const EffectType& type, const Placement& p,
                                   const Kelvane::Rect<int, unsigned int>& source) {
                          if ((e.foreground != 0) != foreground) return 0;
                          SpriteRender::DrawEx(type.textureData, source, p.x, p.y, e.spriteEx.ToData(), p.colour);
                          return 1;
                      });
}

int LayeredDraw::DrawBack(EffectNS::Effect& effects, double viewX, double viewY, double viewWidth,
                          double viewHeight)
{
    // Drops sprites left by a frame whose DrawFront never ran. It stands before the walk because
    // the walk may return early, and DrawFront must then find an empty list.
    m_front.clear();
    return WalkInView(effects, viewX, viewY, viewWidth, viewHeight,
                      [this](const EffectNS::Entity& e, const EffectType& type, const Placement& p,
                             const Kelvane::Rect<int, unsigned int>& source) {
                          if (e.foreground != 0) {
                              // Position, source, scaling and colour are stored by value, so
                              // DrawFront does not go back to the effect, which may have changed
                              // or ended by then.
                              m_front.push_back(Kept{type.textureData, source, p.x, p.y, e.spriteEx.ToData(), p.colour});
                              return 0;
                          }
                          SpriteRender::DrawEx(type.textureData, source, p.x, p.y, e.spriteEx.ToData(), p.colour);
                          return 1;
                      });
}

int LayeredDraw::DrawFront()
{
    Kelvane::Sprite* sprite = Kelvane::g_pSprite;
    const int drawn = static_cast<int>(m_front.size());
    if (sprite != nullptr) {
        sprite->Begin(Kelvane::Sprite::ByTexture);
        for (const Kept& k : m_front) SpriteRender::DrawEx(k.texture, k.source, k.x, k.y, k.ex, k.colour);
        sprite->End();
    }
    // The list is emptied even without a sprite drawer, so one frame's foreground cannot show up
    // in the next; the count returned is then 0.
    m_front.clear();
    return sprite != nullptr ? drawn : 0;
}

} // namespace EffectRender
