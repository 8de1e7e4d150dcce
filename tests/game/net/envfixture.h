#pragma once
// A small biome table for the environment's tests: three layers and the biomes the environment
// names, with distinct sky colours and day lights, and blocks that count for two of them. While
// it lives it is the game's registry (and its well-known ids are bound); water is liquid 1.
#include <cstdint>

#include "world/liquidregistry.h"
#include "worldgen/biomes.h"

namespace EnvTest {

enum Layer : int32_t { SURFACE = 1, UNDERGROUND = 2, NETHER_LAYER = 3 };
enum Biome : int32_t {
    FOREST = 1,
    DESERT = 2,
    OCEAN = 3,
    NORMAL_CAVE = 4,
    CRYSTAL_CAVE = 5,
    NETHER = 6,
    MUD_CAVE = 7,
    STONE_CAVE = 8,
    LAVA_CAVE = 9,
    BIOME_COUNT = 10,
};
// Blocks: SAND counts 1 for the desert on the surface, CRYSTAL 2 for the crystal cave below.
constexpr uint32_t SAND = 5;
constexpr uint32_t CRYSTAL = 6;
constexpr uint32_t BLOCK_COUNT = 8;
constexpr int32_t WATER = 1;

inline void SetColor(uint8_t (&c)[3], uint8_t r, uint8_t g, uint8_t b)
{
    c[0] = r;
    c[1] = g;
    c[2] = b;
}

class Biomes {
public:
    Biomes()
    {
        registry.ResizeTypes(4);
        registry.ResizeBiomes(BIOME_COUNT);
        const int32_t layers[BIOME_COUNT] = {0, SURFACE, SURFACE, SURFACE, UNDERGROUND, UNDERGROUND, NETHER_LAYER,
                                             UNDERGROUND, UNDERGROUND, UNDERGROUND};
        for (int32_t id = 1; id < BIOME_COUNT; ++id) {
            BiomeData& b = registry.Biome(id);
            b.biomeType = layers[id];
            registry.Type(layers[id]).biomeIds.push_back(id);
            BiomeNS::SkyColor& s = b.skyColor;
            const uint8_t k = static_cast<uint8_t>(id * 10);
            SetColor(s.midDayTopColor, 100, 150, static_cast<uint8_t>(200 + id));
            SetColor(s.midDayBottomColor, 180, 200, 220);
            SetColor(s.midNightTopColor, 0, 0, k);
            SetColor(s.midNightBottomColor, 10, 10, 30);
            SetColor(s.transATopColor, 200, 100, 50);
            SetColor(s.transABottomColor, 220, 120, 60);
            SetColor(s.transBTopColor, 40, 60, 80);
            SetColor(s.transBBottomColor, 50, 70, 90);
            SetColor(s.transCTopColor, 20, 20, 60);
            SetColor(s.transCBottomColor, 30, 30, 70);
        }
        registry.Biome(DESERT).dayLight = 0.5f;
        registry.Biome(DESERT).total = 100;
        registry.Biome(DESERT).weather = 1; // rain
        registry.Biome(FOREST).weather = 0;
        registry.Biome(CRYSTAL_CAVE).total = 10;
        registry.Type(SURFACE).isSurface = true;
        registry.Type(SURFACE).environmentBlocks.resize(BLOCK_COUNT + 1);
        registry.Type(SURFACE).environmentBlocks[SAND] = {DESERT, 1};
        registry.Type(UNDERGROUND).environmentBlocks.resize(BLOCK_COUNT + 1);
        registry.Type(UNDERGROUND).environmentBlocks[CRYSTAL] = {CRYSTAL_CAVE, 2};

        WellKnownBiomeIds& w = g_wellKnownBiomes;
        w.forest = FOREST;
        w.ocean = OCEAN;
        w.nether = NETHER;
        w.normalCave = NORMAL_CAVE;
        w.mudCave = MUD_CAVE;
        w.stoneCave = STONE_CAVE;
        w.lavaCave = LAVA_CAVE;
        w.surface = SURFACE;
        w.underground = UNDERGROUND;
        w.netherLayer = NETHER_LAYER;
        g_wellKnownLiquids.water = WATER;
    }
    ~Biomes() { g_wellKnownLiquids.water = 0; }
    Biomes(const Biomes&) = delete;
    Biomes& operator=(const Biomes&) = delete;

    BiomeNS::Registry registry;
};

} // namespace EnvTest
