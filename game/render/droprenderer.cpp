/*
 * Turns the live drops into a list of draws in view pixels, then submits that list as one sprite
 * batch. DropDraws culls and rounds without touching the graphics device, so DrawDrops can return
 * before opening a batch when no drop is in view. An item's script gets the first chance to draw
 * the icon, and the ordinary icon pieces are used when it did not. Glow pieces for an enchanted
 * stack come after either kind of icon, and the unsorted batch keeps them on top.
 */
#include "render/droprenderer.h"

#include <cmath>

#include "drops/dropclient.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "items/itemstack.h"
#include "render/enchantglow.h"
#include "render/itemslotrenderer.h"

namespace RenderNS {

std::vector<DropDraw> DropDraws(DropNS::DropClient& drops, double cameraX, double cameraY, int32_t width,
                                int32_t height)
{
    std::vector<DropDraw> draws;
    drops.ForEachLive([&](DropNS::Entity& drop) {
        if (!drop.itemStack) return;
        // The icon reaches half its 32 pixels around the centre.
        const double x = std::floor(drop.CentreX() - cameraX), y = std::floor(drop.CentreY() - cameraY);
        // A centre at x = -16 has its right edge at 0 and is left out, while -15 still shows one
        // pixel column. Writing the test as a negation also rejects NaN positions.
        if (!(x > -16 && y > -16 && x < width + 16 && y < height + 16)) return;
        draws.push_back(
            DropDraw{drop.itemStack->ItemId(), static_cast<float>(x), static_cast<float>(y), drop.spriteAngle, drop.itemStack});
    });
    return draws;
}

void DrawDrops(DropNS::DropClient& drops, double cameraX, double cameraY, int32_t width, int32_t height)
{
    if (Kelvane::g_pGraphicsDevice == nullptr) return;
    const std::vector<DropDraw> draws = DropDraws(drops, cameraX, cameraY, width, height);
    if (draws.empty()) return;
    Kelvane::Sprite& sprite = *Kelvane::g_pGraphicsDevice->GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    const uint32_t frame = EnchantGlowFrameNow();
    for (const DropDraw& d : draws) {
        Kelvane::SpriteExData extras;
        extras.angle = d.angle;
        const bool scripted = DrawIconByScript(d.stack, d.x, d.y, 0xFFFFFFFFu, extras);
        ItemIconLook look;
        // The script has already run here, so a scripted item without an icon keeps its own
        // drawing but gets no glow, whose pieces need the icon's texture.
        if (!ItemIconLookOf(d.itemId, look) || look.icon._id == 0) continue;
        // Each piece turns about the drop's centre: its origin is the centre in its own source
        // pixels. An enchanted item shimmers over its icon, however that was drawn.
        std::vector<ItemDrawPiece> pieces;
        if (!scripted) pieces = ItemIconPieces(look, 1.0f, d.x - 16.0f, d.y - 16.0f);
        if (GlowsEnchanted(d.stack.get())) {
            const std::vector<ItemDrawPiece> glow = EnchantGlowPieces(look, 1.0f, d.x - 16.0f, d.y - 16.0f, frame);
            pieces.insert(pieces.end(), glow.begin(), glow.end());
        }
        for (const ItemDrawPiece& p : pieces) {
            // A zero scale shows nothing and would divide by zero in the origin below.
            if (p.scaleX == 0.0f || p.scaleY == 0.0f) continue;
            // A piece starting 16 pixels left of the centre at scale 0.5 gets 16 / 0.5 = 32, the
            // middle of a 64-pixel picture.
            const Kelvane::Vector2T<float> origin((d.x - p.x) / p.scaleX, (d.y - p.y) / p.scaleY);
            const Kelvane::Color colour(static_cast<int>(p.colour & 0xFF), static_cast<int>((p.colour >> 8) & 0xFF),
                                        static_cast<int>((p.colour >> 16) & 0xFF), static_cast<int>(p.colour >> 24));
            sprite.Draw(look.icon, Kelvane::Vector2T<float>(d.x, d.y), p.source, colour, d.angle, origin,
                        Kelvane::Vector2T<float>(p.scaleX, p.scaleY), false, false, 0.0f);
        }
    }
    sprite.End();
}

} // namespace RenderNS
