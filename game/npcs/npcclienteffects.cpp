/*
 * Turns a flame request into one fire_flame effect in view, and makes nothing while that effect's
 * id is unbound.
 */
#include "npcs/npcclienteffects.h"

#include "effects/effect.h"
#include "effects/effectregistry.h"

namespace NpcNS {

void SpawnFlameEffect(EffectNS::Effect& effects, double x, double y, double speedX, double speedY, float scale)
{
    if (g_effects.fireFlame <= 0) return;
    effects.CreateInView(g_effects.fireFlame, 0xFFFFFFFFu, x, y, speedX, speedY, 0.0, scale, 1.0);
}

} // namespace NpcNS
