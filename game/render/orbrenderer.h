#pragma once
// RenderNS::OrbRenderer: draws the client's experience and mana orbs after the drops: each orb's
// texture ("textures/experience\exp.png", or "mana_essence.png" for a mana orb) centred on the
// orb, at opacity 0xC8 and a brightness that pulses over 64 ticks of the orb's age. The pictures
// are computed apart from drawing (Draws) so that tests can read them without a device.
// Main thread only.
#include <cstdint>
#include <vector>

#include "graphics/texture.h"
#include "type/kvrect.h"

namespace ExperienceNS {
class ExperienceClient;
}

namespace RenderNS {

extern const char* const ORB_TEXTURE;
extern const char* const MANA_ORB_TEXTURE;

struct OrbDraw {
    bool isMana = false;
    // The texture's top-left on the screen.
    float x = 0.0f, y = 0.0f;
    // 0xAABBGGRR.
    uint32_t colour = 0;
};

// The brightness (low 8 bits of trunc(sin(2 pi (age mod 64) / 64) x 20 + 230)) as an
// 0xC8-opaque grey, 0xAABBGGRR.
uint32_t OrbColour(int32_t age);

class OrbRenderer {
public:
    // Loads both textures from the "assets" folder (nothing without a graphics device; a texture
    // that cannot be loaded is logged and its orbs are not drawn).
    void LoadTextures();
    // The orbs of the view whose top-left is (cameraX, cameraY), w x h pixels, in table order;
    // texture sizes (width, height) per kind.
    std::vector<OrbDraw> Draws(ExperienceNS::ExperienceClient& orbs, double cameraX, double cameraY, int32_t width,
                               int32_t height) const;
    void DrawAll(ExperienceNS::ExperienceClient& orbs, double cameraX, double cameraY, int32_t width, int32_t height) const;

    // The picture sizes Draws centres by (tests set them without textures).
    void SetSizes(int32_t orbW, int32_t orbH, int32_t manaW, int32_t manaH)
    {
        m_size[0] = {orbW, orbH};
        m_size[1] = {manaW, manaH};
    }

private:
    struct Size {
        int32_t w = 16, h = 16;
    };
    Kelvane::TextureLocation m_texture[2];
    bool m_loaded[2] = {false, false};
    Size m_size[2];
};

} // namespace RenderNS
