#pragma once
// What the NPCs' built-in client routines make among the client's effects: the flame a
// destroyer's body gives off. Client side, main thread only.
namespace EffectNS {
class Effect;
}

namespace NpcNS {

// One "fire_flame" effect (white, no spin, opaque) centred on (x, y) (pixels) moving at
// (speedX, speedY) pixels per tick at the scale. Nothing before the effect names are bound, or
// where the view would not see it (the effects' own rule).
void SpawnFlameEffect(EffectNS::Effect& effects, double x, double y, double speedX, double speedY, float scale);

} // namespace NpcNS
