#pragma once
// What the buffs an NPC carries look like on a client: particles on tick multiples, a glow that
// lights the NPC's tile, and the invisible flag. Visuals only; nothing is sent anywhere.
#include <cstdint>
#include <functional>

namespace EffectNS {
class Effect;
}

namespace NpcNS {

struct Entity;

struct BuffVisuals {
    // Where particles go (null: the random draws still happen, nothing is made).
    EffectNS::Effect* effects = nullptr;
    // A delayed light at a tile for `duration` ticks with the four light values (may be empty).
    std::function<void(int32_t tileX, int32_t tileY, int32_t duration, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3)>
        delayedLight;
};

// One tick of the visuals of the buffs the NPC carries (after its count-down): sets isInvisible
// while it carries "invisibility".
void ShowNpcBuffs(Entity& npc, const BuffVisuals& visuals);

} // namespace NpcNS
