/*
 * Compares the layer with the well-known underground id and looks up the biome's name.
 */
#include "client/liquidbiome.h"

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "worldgen/biomes.h"

namespace ClientNS {

LiquidBiome LiquidBiomeOf(int32_t background, int32_t biome)
{
    LiquidBiome out;
    // The first test keeps a background of 0 from matching an id of 0.
    out.underground = g_wellKnownBiomes.underground > 0 && background == g_wellKnownBiomes.underground;
    const NameIdMapper& names = RootRegistry(ModKind::BIOME);
    // Valid ids run from 1 to Count() inclusive.
    if (biome >= 1 && biome <= names.Count()) out.name = names.GetName(biome);
    return out;
}

} // namespace ClientNS
