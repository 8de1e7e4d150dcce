#pragma once
// The drawing of the client's effects: one pass for the effects behind the front blocks and one
// for the foreground effects, each a sprite batch sorted by texture. An effect is drawn when its
// box overlaps the view widened by 8 pixels; a scaled effect stays centred on its box, and its
// opacity masks the tint's alpha. Main thread, inside the in-game frame.
#include <cstdint>
#include <vector>

#include "graphics/sprite.h"
#include "type/kvrect.h"

namespace EffectNS {
class Effect;
struct Entity;
} // namespace EffectNS

namespace EffectRender {

// The view margin within which effects are drawn.
constexpr double DRAW_MARGIN = 8.0;

// Where and how one effect is drawn: the screen position handed to the sprite drawer and the
// colour (0xAABBGGRR).
struct Placement {
    float x = 0;
    float y = 0;
    uint32_t colour = 0;
};
Placement Place(const EffectNS::Entity& effect, double viewX, double viewY);
// Whether the effect's box overlaps the view widened by DRAW_MARGIN.
bool Visible(const EffectNS::Entity& effect, double viewX, double viewY, double viewWidth, double viewHeight);

// Draws the live effects of the layer (foreground or not) in the view; returns how many were drawn.
int DrawEffects(EffectNS::Effect& effects, double viewX, double viewY, double viewWidth, double viewHeight,
                bool foreground);

// Both layers from one walk over the effects: DrawBack draws the layer behind the front blocks
// and keeps the foreground's sprites, which DrawFront draws later in the frame (what the two
// DrawEffects calls draw when nothing changes the effects in between). A frame's thousands of
// effects are walked once, not once per layer.
class LayeredDraw {
public:
    // Returns how many were drawn; the foreground's are kept until DrawFront.
    int DrawBack(EffectNS::Effect& effects, double viewX, double viewY, double viewWidth, double viewHeight);
    // Draws the kept foreground sprites and forgets them; returns how many.
    int DrawFront();

private:
    struct Kept {
        Kelvane::TextureLocation texture;
        Kelvane::Rect<int, unsigned int> source;
        float x = 0, y = 0;
        Kelvane::SpriteExData ex;
        uint32_t colour = 0;
    };
    std::vector<Kept> m_front;
};

} // namespace EffectRender
