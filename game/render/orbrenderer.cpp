/*
 * Draws the live experience and mana orbs that fall within the view. LoadTextures fills a texture,
 * a size and a loaded flag for each kind, at index 0 for experience and 1 for mana. Draws works
 * out positions and colours from the sizes alone, and DrawAll puts that list on the screen in one
 * batch, so LoadTextures has to succeed for a kind before its orbs appear.
 */
#include "render/orbrenderer.h"

#include <cmath>
#include <exception>

#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "orbs/orbclient.h"
#include "render/spriterender.h"
#include "utils/kvlog.h"

namespace RenderNS {

const char* const ORB_TEXTURE = "textures/experience\\exp.png";
const char* const MANA_ORB_TEXTURE = "textures/experience\\mana_essence.png";

// The double remainder keeps the phase in 0..63 for negative ages too: -1 gives 63. Brightness
// stays within 210 to 250; age 16 is the peak, 250, so 0xC8FAFAFA.
uint32_t OrbColour(int32_t age)
{
    const int32_t phase = ((age % 64) + 64) % 64;
    const int32_t b = static_cast<int32_t>(std::sin(2.0 * 3.14159265358979323846 * phase / 64.0) * 20.0 + 230.0) & 0xFF;
    const uint32_t c = static_cast<uint32_t>(b);
    return 0xC8000000u | (c << 16) | (c << 8) | c;
}

void OrbRenderer::LoadTextures()
{
    if (Kelvane::g_pGraphicsDevice == nullptr) return;
    const char* const names[2] = {ORB_TEXTURE, MANA_ORB_TEXTURE};
    for (int i = 0; i < 2; ++i) {
        // The flag is cleared first and set last, so a failed load leaves this kind off. Each kind
        // has its own try, so one failure does not stop the other.
        m_loaded[i] = false;
        try {
            g_textureLoadContext.Set("assets", "");
            g_textureLoadContext.Load(m_texture[i], names[i], 1);
            g_textureLoadContext.Set("", "");
            const Kelvane::Rect<int, unsigned int> source = GetTextureSourceRect(m_texture[i]);
            m_size[i] = {static_cast<int32_t>(source.width), static_cast<int32_t>(source.height)};
            m_loaded[i] = true;
        } catch (const std::exception& e) {
            g_textureLoadContext.Set("", "");
            Kelvane::Log::Warn("The orb texture %s cannot be loaded: %s; those orbs are not drawn", names[i], e.what());
        }
    }
}

std::vector<OrbDraw> OrbRenderer::Draws(ExperienceNS::ExperienceClient& orbs, double cameraX, double cameraY,
                                        int32_t width, int32_t height) const
{
    std::vector<OrbDraw> out;
    orbs.ForEachLive([&](ExperienceNS::Entity& orb) {
        const Size& s = m_size[orb.isMana ? 1 : 0];
        const double x = std::floor(orb.CentreX() - s.w / 2.0 - cameraX);
        const double y = std::floor(orb.CentreY() - s.h / 2.0 - cameraY);
        // Keeps orbs that are partly in view: 16 pixels wide, x = -15 stays and x = -16 goes.
        // Written as a negation, the test also drops a NaN position.
        if (!(x > -s.w && y > -s.h && x < width && y < height)) return;
        out.push_back(OrbDraw{orb.isMana, static_cast<float>(x), static_cast<float>(y), OrbColour(orb.time)});
    });
    return out;
}

void OrbRenderer::DrawAll(ExperienceNS::ExperienceClient& orbs, double cameraX, double cameraY, int32_t width,
                          int32_t height) const
{
    if (Kelvane::g_pGraphicsDevice == nullptr || !(m_loaded[0] || m_loaded[1])) return;
    const std::vector<OrbDraw> draws = Draws(orbs, cameraX, cameraY, width, height);
    if (draws.empty()) return;
    Kelvane::Sprite& sprite = *Kelvane::g_pGraphicsDevice->GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    for (const OrbDraw& d : draws) {
        const int k = d.isMana ? 1 : 0;
        if (!m_loaded[k]) continue;
        const Kelvane::Rect<int, unsigned int> source(0, 0, static_cast<unsigned>(m_size[k].w),
                                                      static_cast<unsigned>(m_size[k].h));
        SpriteRender::DrawEx(m_texture[k], source, d.x, d.y, Kelvane::SpriteExData(), d.colour);
    }
    sprite.End();
}

} // namespace RenderNS
