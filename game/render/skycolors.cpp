#include <algorithm>
#include <cmath>

#include "render/sky.h"
#include "worldgen/biomes.h"

namespace BgpNS {

namespace {

// The clock in seconds 21600..107999 (06:00 of one day to 05:59:59 of the next).
int32_t ClockOf(int32_t dayTime)
{
    int32_t t = dayTime % 86400;
    if (t < 0) t += 86400;
    return t + 21600;
}

Rgb ToRgb(const uint8_t (&c)[3]) { return Rgb{c[0], c[1], c[2]}; }

Rgb Lerp(double f, const Rgb& a, const Rgb& b)
{
    const auto channel = [f](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(static_cast<int32_t>(x + (static_cast<double>(y) - x) * f));
    };
    return Rgb{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

} // namespace

double AmbientLight(int32_t dayTime, double dayLight)
{
    const float c = static_cast<float>(ClockOf(dayTime));
    float l;
    if (c < 25200) l = 0.5f + (c - 21600) / 3600 * 0.4f;
    else if (c < 36000) l = 0.9f + (c - 25200) / 10800 * 0.1f;
    else if (c < 50400) l = 1.0f;
    else if (c < 61200) l = 1.0f - (c - 50400) / 10800 * 0.2f;
    else if (c < 64800) l = 0.8f - (c - 61200) / 3600 * 0.3f;
    else if (c < 68400) l = 0.5f - (c - 64800) / 3600 * 0.2f;
    else if (c < 72000) l = 0.3f - (c - 68400) / 3600 * 0.2f;
    else if (c < 100800) l = 0.1f;
    else if (c < 104400) l = 0.1f + (c - 100800) / 3600 * 0.2f;
    else l = 0.3f + (c - 104400) / 3600 * 0.2f;
    l = std::max(0.2f, l);
    return static_cast<double>(l) * dayLight;
}

void SkyColors(const BiomeData& biome, int32_t dayTime, bool isOnWeather, double weatherRate, double flash, bool menu,
               Rgb& top, Rgb& bottom)
{
    const BiomeNS::SkyColor& s = biome.skyColor;
    const Rgb DT = ToRgb(s.midDayTopColor), DB = ToRgb(s.midDayBottomColor);
    const Rgb NT = ToRgb(s.midNightTopColor), NB = ToRgb(s.midNightBottomColor);
    const Rgb AT = ToRgb(s.transATopColor), AB = ToRgb(s.transABottomColor);
    const Rgb BT = ToRgb(s.transBTopColor), BB = ToRgb(s.transBBottomColor);
    const Rgb CT = ToRgb(s.transCTopColor), CB = ToRgb(s.transCBottomColor);
    const int32_t c = ClockOf(dayTime);
    // Each window is an hour and includes its end.
    struct Window {
        int32_t end;
        const Rgb *topFrom, *topTo, *bottomFrom, *bottomTo;
    };
    const Window windows[] = {
        {25200, &BT, &AT, &BB, &AB}, {28800, &AT, &DT, &AB, &DB}, {57600, &DT, &DT, &DB, &DB},
        {61200, &DT, &AT, &DB, &AB}, {64800, &AT, &BT, &AB, &BB}, {68400, &BT, &CT, &BB, &CB},
        {72000, &CT, &NT, &CB, &NB}, {100800, &NT, &NT, &NB, &NB}, {104400, &NT, &CT, &NB, &CB},
        {108000, &CT, &BT, &CB, &BB},
    };
    if (c == 21600) {
        top = BT;
        bottom = BB;
    } else {
        for (const Window& w : windows) {
            if (c > w.end) continue;
            // The long windows hold one colour: any f gives it.
            const double f = static_cast<double>(c - (w.end - 3600)) / 3600.0;
            top = Lerp(f, *w.topFrom, *w.topTo);
            bottom = Lerp(f, *w.bottomFrom, *w.bottomTo);
            break;
        }
    }
    if (!menu && isOnWeather) {
        for (Rgb* colour : {&top, &bottom}) {
            const Rgb dark{static_cast<uint8_t>(colour->r * 45 / 255), static_cast<uint8_t>(colour->g * 45 / 255),
                           static_cast<uint8_t>(colour->b * 75 / 255)};
            *colour = Lerp(weatherRate, *colour, dark);
            const Rgb bright{static_cast<uint8_t>(std::min(colour->r * 2, 255)),
                             static_cast<uint8_t>(std::min(colour->g * 2, 255)),
                             static_cast<uint8_t>(std::min(colour->b * 2, 255))};
            *colour = Lerp(flash, *colour, bright);
        }
    }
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
