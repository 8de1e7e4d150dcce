#pragma once
// The client's native block screen behaviours: what a block on screen shows of itself every frame
// (flames over a working brewing stand, glyphs drifting into an ender chest, an enchantment table
// or an open portal, chips from a stalactite, drops from a wet sponge, a lit redstone torch's
// light and smoke, a lamp's light, an altar's flames). Blocks name them in "pOnScreenUpdate"; the
// block scan calls the one a visited unit's block names. They change nothing in the world: they
// make effects and add light. Their random draws are taken even where no effect is made (outside
// the view, no effect manager), so the game's sequence is the same either way. Main thread only.
#include <cstdint>
#include <functional>

namespace EffectNS {
class Effect;
}
namespace WorldNS {
class WorldMap;
}

namespace BlockNS {

struct ScreenContext {
    WorldNS::WorldMap* map = nullptr;
    // Where effects go (null: none are made).
    EffectNS::Effect* effects = nullptr;
    // Adds a light at a unit for this frame (the four channels of a block's lightColor order);
    // empty: no light.
    std::function<void(int32_t x, int32_t y, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3)> light;
    // Finished block passes, as the block scan counts them.
    int32_t frameCounter = 0;
};

using ScreenBehaviour = void (*)(ScreenContext& context, int32_t x, int32_t y);

// Enters the behaviours' names in the screen-update name table (once, before block data load).
void RegisterScreenBehaviours();
// The behaviour of a hook id, null for an id that names none of them.
ScreenBehaviour FindScreenBehaviour(int32_t id);

} // namespace BlockNS
