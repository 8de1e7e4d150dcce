// The biome the client tints liquids for: the layer must be the underground one, and the biome's
// name comes from the registry (empty for an id no mod gave).
#include <gtest/gtest.h>

#include "client/liquidbiome.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "worldgen/biomes.h"

namespace {

TEST(LiquidBiome, OnlyTheUndergroundLayerTintsAndTheNameIsTheRegisteredOne)
{
    ClearRootRegistries();
    NameIdMapper& biomes = RootRegistry(ModKind::BIOME);
    const int forest = biomes.Register("forest");
    const int cave = biomes.Register("mushroom_cave");
    g_wellKnownBiomes.surface = 1;
    g_wellKnownBiomes.underground = 2;
    const struct {
        int32_t background, biome;
        bool underground;
        const char* name;
    } cases[] = {
        {2, cave, true, "mushroom_cave"}, {1, cave, false, "mushroom_cave"}, {2, forest, true, "forest"},
        {2, 0, true, ""},                 {2, 99, true, ""},                 {2, -5, true, ""},
        {0, cave, false, "mushroom_cave"}, {3, cave, false, "mushroom_cave"},
    };
    for (const auto& c : cases) {
        const ClientNS::LiquidBiome b = ClientNS::LiquidBiomeOf(c.background, c.biome);
        EXPECT_EQ(b.underground, c.underground) << c.background << "/" << c.biome;
        EXPECT_EQ(b.name, c.name) << c.background << "/" << c.biome;
    }
    // Before the layers are known (id 0) nothing counts as underground, not even layer 0.
    g_wellKnownBiomes.underground = 0;
    EXPECT_FALSE(ClientNS::LiquidBiomeOf(0, cave).underground);
    ClearWellKnownBiomeNames();
    ClearRootRegistries();
}

} // namespace
