#pragma once
// Which biome the liquids drawn this frame are tinted for: the environment's current layer and
// biome (as the server last reported them) turned into what the block renderer's liquid pass
// takes. Main thread only.
#include <cstdint>
#include <string>

namespace ClientNS {

struct LiquidBiome {
    bool underground = false;
    // The biome's name; empty for an id no mod registered.
    std::string name;
};

// background: the layer (biome type) id; biome: the biome id.
LiquidBiome LiquidBiomeOf(int32_t background, int32_t biome);

} // namespace ClientNS
