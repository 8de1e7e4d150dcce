#include <algorithm>
#include <cmath>

#include "net/envirmentclient.h"
#include "render/sky.h"
#include "worldgen/biomes.h"

namespace BgpNS {

// The sky's colours and light are the client environment's own, so that the drawn sky and the light
// the world is lit by never part.
double AmbientLight(int32_t dayTime, double dayLight) { return EnvirmentNS::ClockAmbientLight(dayTime) * dayLight; }

void SkyColors(const BiomeData& biome, int32_t dayTime, bool isOnWeather, double weatherRate, double flash, bool menu,
               Rgb& top, Rgb& bottom)
{
    EnvirmentNS::BiomeSkyColors(biome, dayTime, !menu && isOnWeather, weatherRate, flash, top, bottom);
}

SkyEnvironment MenuSkyEnvironment(int32_t dayTime)
{
    SkyEnvironment env;
    env.dayTime = dayTime;
    env.background = env.prevBackground = g_wellKnownBiomes.surface;
    env.biome = env.prevBiome = g_wellKnownBiomes.forest;
    double dayLight = 1.0;
    if (g_biomeRegistry && env.biome > 0 && env.biome <= g_biomeRegistry->MaxBiomeID())
        dayLight = g_biomeRegistry->Biome(env.biome).dayLight;
    env.light = AmbientLight(dayTime, dayLight);
    return env;
}

} // namespace BgpNS
