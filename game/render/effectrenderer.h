#pragma once
// The drawing of the client's effects: one pass for the effects behind the front blocks and one
// for the foreground effects, each a sprite batch sorted by texture. An effect is drawn when its
// box overlaps the view widened by 8 pixels; a scaled effect stays centred on its box, and its
// opacity masks the tint's alpha. Main thread, inside the in-game frame.
#include <cstdint>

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

} // namespace EffectRender
