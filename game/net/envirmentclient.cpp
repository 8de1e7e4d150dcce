/*
 * Keeps the client's surroundings: the ambient light, the biome and background with their fade,
 * lightning flashes, sky colours and falling weather. Update drives it, first advancing the shared
 * world clock and computing the light, then stepping the fade and the flash, and last creating
 * weather through a table of member functions. SetEnvironment supplies a new place and starts the
 * fade that the light blends over. The clock, wind and weather rate are read from the
 * WorldNS::Data reference on each use, so changes made there take effect without a call here.
 */
#include "net/envirmentclient.h"

#include <algorithm>
#include <cmath>

#include "content/gamerandom.h"
#include "net/envirmentserver.h"
#include "weather/weatherclient.h"
#include "world/chunkmanager.h"
#include "world/worldclock.h"
#include "world/worlddata.h"
#include "worldgen/biomes.h"

namespace EnvirmentNS {

namespace {

// The row number is the id a biome holds in its weather field, so rows must keep their order.
// FindWeather returns empty rows too, which is why Update tests clientAction before calling it.
WeatherData g_weathers[MAX_WEATHER] = {
    {},                                                    // no_weather
    {&EnvirmentClient::SpawnRain, {}, true},               // rain, with lightning
    {},                                                    // overcast
    {&EnvirmentClient::SpawnSnow, {}, false},              // snow
    {&EnvirmentClient::SpawnVolcanoSnow, &EnvirmentServer::SpawnFireCharge, false}, // volcano_snow
};

SkyRgb Rgb(const uint8_t (&c)[3]) { return SkyRgb{c[0], c[1], c[2]}; }

// Truncates rather than rounds: f 0.5 between 0 and 255 gives 127. The clamp keeps an f outside
// 0..1 from wrapping round in the byte.
uint8_t LerpChannel(double f, int a, int b) { return static_cast<uint8_t>(std::clamp(static_cast<int>(a + (b - a) * f), 0, 255)); }

SkyRgb Lerp(double f, const SkyRgb& a, const SkyRgb& b)
{
    return SkyRgb{LerpChannel(f, a.r, b.r), LerpChannel(f, a.g, b.g), LerpChannel(f, a.b, b.b)};
}

// The ambient light of the shown clock c (21600 .. 107999), before the biome and the weather.
float ClockLight(int32_t c)
{
    // Each slope starts at the value where the one before it ends, so a changed breakpoint or
    // level must be changed on both sides. For example, c = 23400 gives 0.5 + 1800 / 3600 * 0.4 =
    // 0.7.
    const float t = static_cast<float>(c);
    if (c < 25200) return 0.5f + (t - 21600.0f) / 3600.0f * 0.4f;
    if (c < 36000) return 0.9f + (t - 25200.0f) / 10800.0f * 0.1f;
    if (c < 50400) return 1.0f;
    if (c < 61200) return 1.0f - (t - 50400.0f) / 10800.0f * 0.2f;
    if (c < 64800) return 0.8f - (t - 61200.0f) / 3600.0f * 0.3f;
    if (c < 68400) return 0.5f - (t - 64800.0f) / 3600.0f * 0.2f;
    if (c < 72000) return 0.3f - (t - 68400.0f) / 3600.0f * 0.2f;
    if (c < 100800) return 0.1f;
    if (c < 104400) return 0.1f + (t - 100800.0f) / 3600.0f * 0.2f;
    return 0.3f + (t - 104400.0f) / 3600.0f * 0.2f;
}

int32_t ShownClock(int32_t dayTime)
{
    int32_t d = dayTime % DAY_SECONDS;
    // The remainder of a negative dayTime is negative, so one day is added: -1 becomes the last
    // second of the day.
    if (d < 0) d += DAY_SECONDS;
    return d + CLOCK_OFFSET;
}

} // namespace

// The floor of 0.2 lifts the night level of 0.1, so the evening slope stops having effect halfway
// through its last hour, at 70200.
double ClockAmbientLight(int32_t dayTime) { return std::max(0.2f, ClockLight(ShownClock(dayTime))); }

// Id 0 gives null like an id out of range, so callers need no separate test for a biome without
// weather.
WeatherData* FindWeather(int32_t id) { return id > 0 && id < MAX_WEATHER ? &g_weathers[id] : nullptr; }

EnvirmentClient::EnvirmentClient(WorldNS::Data& world, bool menuMode, const BiomeNS::Registry* biomes)
    : m_world(world), m_menuMode(menuMode), m_biomes(biomes)
{
    // Copies the surface id as it stands now; Reset reads it again.
    m_background = SurfaceId();
}

void EnvirmentClient::Reset()
{
    m_night = false;
    m_lightning = false;
    m_light = 1.0;
    m_biome = 1;
    // Previous ids of 0 for both biome and background mark that no environment has arrived, so the
    // next SetEnvironment is taken over without a fade.
    m_prevBiome = 0;
    m_skyFade = 0;
    m_lightFade = 0;
    m_background = SurfaceId();
    m_prevBackground = 0;
    m_flash = 0.0;
    m_flashTicks = 0;
    m_ticks = 0;
}

// Looked up on each call, so a global registry set after construction is still found. The result
// can be null.
const BiomeNS::Registry* EnvirmentClient::Registry() const { return m_biomes ? m_biomes : g_biomeRegistry; }

const BiomeData* EnvirmentClient::BiomeRecord(int32_t id) const
{
    const BiomeNS::Registry* r = Registry();
    if (!r || id < 0 || id > r->MaxBiomeID()) return nullptr;
    return &r->biomes[static_cast<size_t>(id)];
}

bool EnvirmentClient::IsKnownBiome(int32_t id) const
{
    const BiomeNS::Registry* r = Registry();
    return r && id >= 0 && id <= r->MaxBiomeID();
}

bool EnvirmentClient::IsKnownBackground(int32_t id) const
{
    const BiomeNS::Registry* r = Registry();
    return r && id >= 0 && id <= r->MaxBiomeTypeID();
}

int32_t EnvirmentClient::SurfaceId() const { return g_wellKnownBiomes.surface; }

// An unknown biome gives 1, which leaves the clock's light as it is. There is no upper limit, so a
// factor above 1 brightens.
float EnvirmentClient::DayLight(int32_t biome) const
{
    const BiomeData* b = BiomeRecord(biome);
    // A factor that is not a number, or a negative one, would make the light so.
    if (!b || !std::isfinite(b->dayLight)) return 1.0f;
    return std::max(0.0f, b->dayLight);
}

void EnvirmentClient::UpdateLight()
{
    // Must come before the light is computed, which reads the dayTime this call advances.
    m_night = AdvanceDayTime(m_world);
    float light = static_cast<float>(ClockAmbientLight(m_world.dayTime));
    const int32_t surface = SurfaceId();
    if (m_background == surface) {
        // The blend needs a surface biome on both sides. Coming from another background, the new
        // biome's factor applies at once.
        if (!IsFading() || m_prevBackground != surface) {
            light *= DayLight(m_biome);
        } else {
            const float prev = DayLight(m_prevBiome);
            const float cur = DayLight(m_biome);
            // With m_lightFade at LIGHT_FADE_TICKS the share is 0 and the old biome's factor
            // holds; at 0 the new one's does.
            light *= prev + static_cast<float>(LIGHT_FADE_TICKS - m_lightFade) / LIGHT_FADE_TICKS * (cur - prev);
        }
    }
    double l = light;
    // Full weather takes a quarter of the light, 0.8 becoming 0.6. The flash is added after that,
    // so it is not dimmed, and the cap at 1 applies only while lightning is on.
    if (!m_menuMode) {
        if (m_world.isOnWeather) l *= 1.0 - m_world.weatherRate * 0.25;
        if (m_lightning) l = std::min(1.0, l + m_flash * 0.6);
    }
    m_light = l;
}

// Pausing holds back only the creation of weather and new lightning; the clock call, the fade and
// a running flash go on. The light is computed before the flash is stepped, so it uses the flash
// strength of the previous update.
void EnvirmentClient::Update(double viewTopPixel, bool paused)
{
    if (m_menuMode) {
        // Equal current and previous ids leave nothing to blend. Reset sets m_ticks to 0, so this
        // setup runs again after it.
        if (m_ticks == 0) {
            GameRandomDraw();
            m_biome = m_prevBiome = g_wellKnownBiomes.forest;
            m_background = m_prevBackground = SurfaceId();
        }
        UpdateLight();
        ++m_ticks;
        return;
    }
    UpdateLight();
    if (IsFading()) {
        m_lightFade = std::max(0, m_lightFade - 1);
        m_skyFade = std::max(0, m_skyFade - 1);
        // The previous ids are still needed while either counter runs, so they are replaced only
        // when both have reached 0.
        if (m_lightFade == 0 && m_skyFade == 0) {
            m_prevBackground = m_background;
            m_prevBiome = m_biome;
        }
    }
    if (m_lightning) {
        // Counts from 1: the strength climbs by 0.0625 a tick to 0.9375 at tick 15, then falls by
        // the same step until FLASH_TICKS ends the flash.
        const int32_t n = ++m_flashTicks;
        if (n < 16) {
            m_flash = n * 0.0625;
        } else if (n < FLASH_TICKS) {
            m_flash = (FLASH_TICKS - n) * 0.0625;
        } else {
            m_flash = 0.0;
            m_flashTicks = 0;
            m_lightning = false;
        }
    }
    const BiomeData* biome = BiomeRecord(m_biome);
    const int32_t w = biome ? biome->weather : 0;
    const double topRow = std::floor(viewTopPixel / 16.0);
    if (!paused && m_world.isOnWeather && m_world.weatherRate > 0.6 && m_background == SurfaceId() && topRow <= WEATHER_TOP_ROW &&
        w > 0) {
        const double u = GameRandomDraw() / 65536.0;
        WeatherData* weather = FindWeather(w);
        if (weather && weather->clientAction) {
            // The count grows with the rate above 0.6. With u = 0.5, rate 0.8 gives 2.1 and so 2
            // calls, rate 1.0 gives 4, and rate 0.65 gives 0.6 and so none.
            const int n = static_cast<int>((m_world.weatherRate - 0.6) / 0.4 * 4 + u * 0.2);
            for (int i = 0; i < n; ++i) weather->clientAction(*this);
        }
        // Lightning needs the rate to be exactly 1.0, and the random number is drawn only once the
        // other conditions hold.
        if (weather && weather->hasLightning && m_world.weatherRate == 1.0 && viewTopPixel <= FLASH_TOP_PIXEL &&
            NextRandom(1024) == 0)
            StartLightning();
    }
    ++m_ticks;
}

void EnvirmentClient::SetEnvironment(int32_t background, int32_t biome)
{
    if (m_prevBackground == 0 && m_prevBiome == 0) {
        m_background = m_prevBackground = background;
        m_biome = m_prevBiome = biome;
        return;
    }
    // Repeating the current place must not restart a fade that is under way.
    if (background == m_background && biome == m_biome) return;
    m_prevBackground = m_background;
    m_prevBiome = m_biome;
    m_background = background;
    m_biome = biome;
    m_skyFade = SKY_FADE_TICKS;
    m_lightFade = LIGHT_FADE_TICKS;
}

void EnvirmentClient::StartLightning()
{
    m_lightning = true;
    m_flashTicks = 0;
    m_flash = 0.0;
    if (m_playThunder) m_playThunder();
}

bool EnvirmentClient::PickSpawnPoint(double& x, double& y)
{
    double left = m_viewX, right = m_viewX + m_viewWidth;
    const double wind = std::isfinite(m_world.windSpeed) ? std::clamp(m_world.windSpeed, -4.0, 4.0) : 0.0;
    // Widens the strip on the side the wind blows from, so slanted rain still reaches the far
    // lower corner. At wind 2 and a view height of 800 the shift is 400, matching rain that moves
    // about 8 sideways for 16 down.
    const double shift = std::fabs(wind * 0.25) * m_viewHeight;
    if (wind > 0) left -= shift;
    else right += shift;
    x = left;
    const double span = right - left;
    // A span below 1 would make the divisor 0, and one beyond int32 could not be converted; in
    // both cases x stays at the left edge.
    if (span >= 1.0 && span < 2147483647.0) x = left + GameRandomDraw() % static_cast<uint32_t>(static_cast<int32_t>(span));
    y = m_viewY - 32;
    if (!m_chunks) return false;
    const double ux = std::floor(x / 16.0), uy = std::floor(y / 16.0);
    // Written as negated comparisons so that a NaN fails too, before the conversion to int.
    if (!(std::fabs(ux) < 1.0e8) || !(std::fabs(uy) < 1.0e8)) return false;
    const WorldNS::Unit* unit = m_chunks->FindUnit(static_cast<int>(ux), static_cast<int>(uy));
    return unit != nullptr && !unit->HasFront() && !unit->HasWall();
}

void EnvirmentClient::SpawnRain()
{
    if (!m_elements) return;
    double x = 0, y = 0;
    if (!PickSpawnPoint(x, y)) return;
    // k chooses both the variant and the length: 0, 1 and 2 give 20, 30 and 40.
    const int32_t k = static_cast<int32_t>(GameRandomDraw() % 3);
    const double wind = std::isfinite(m_world.windSpeed) ? std::clamp(m_world.windSpeed, -4.0, 4.0) : 0.0;
    const double speedX = GameRandomDraw() / 65536.0 * 2 - 1 + wind * 4;
    m_elements->Create(WeatherElementNS::KIND_RAIN, 2, (k + 2) * 10, k, x, y, speedX, 16);
}

void EnvirmentClient::SpawnSnow()
{
    // About one call in eight goes on to look for a place, so at full weather rate, with 4 calls
    // an update, roughly one flake is tried every two updates.
    if (!m_elements || GameRandomDraw() % 8 != 0) return;
    double x = 0, y = 0;
    if (!PickSpawnPoint(x, y)) return;
    m_elements->Create(WeatherElementNS::KIND_SNOW, 8, 8, static_cast<int32_t>(GameRandomDraw() % 4), x, y, 0, 0);
}

void EnvirmentClient::SpawnVolcanoSnow()
{
    if (!m_elements || GameRandomDraw() % 4 != 0) return;
    double x = 0, y = 0;
    if (!PickSpawnPoint(x, y)) return;
    m_elements->Create(WeatherElementNS::KIND_FLAME, 8, 8, static_cast<int32_t>(GameRandomDraw() % 4), x, y, 0, 0);
}

// Blends between five colour pairs along the shown clock. Neighbouring windows share the pair at
// their common end, and the last one runs towards the pair the day starts with, so the sky does
// not jump at the wrap. At 23400 the factor is 0.5, halfway from BT to AT.
void BiomeSkyColors(const BiomeData& biome, int32_t dayTime, bool weather, double weatherRate, double flash,
                    SkyRgb& top, SkyRgb& bottom)
{
    const BiomeNS::SkyColor& s = biome.skyColor;
    const SkyRgb DT = Rgb(s.midDayTopColor), DB = Rgb(s.midDayBottomColor);
    const SkyRgb NT = Rgb(s.midNightTopColor), NB = Rgb(s.midNightBottomColor);
    const SkyRgb AT = Rgb(s.transATopColor), AB = Rgb(s.transABottomColor);
    const SkyRgb BT = Rgb(s.transBTopColor), BB = Rgb(s.transBBottomColor);
    const SkyRgb CT = Rgb(s.transCTopColor), CB = Rgb(s.transCBottomColor);
    const int32_t c = ShownClock(dayTime);
    // Each window is one hour and includes its end.
    const auto window = [c](int32_t start) { return (c - start) / 3600.0; };
    if (c == 21600) {
        top = BT, bottom = BB;
    } else if (c <= 25200) {
        top = Lerp(window(21600), BT, AT), bottom = Lerp(window(21600), BB, AB);
    } else if (c <= 28800) {
        top = Lerp(window(25200), AT, DT), bottom = Lerp(window(25200), AB, DB);
    } else if (c <= 57600) {
        top = DT, bottom = DB;
    } else if (c <= 61200) {
        top = Lerp(window(57600), DT, AT), bottom = Lerp(window(57600), DB, AB);
    } else if (c <= 64800) {
        top = Lerp(window(61200), AT, BT), bottom = Lerp(window(61200), AB, BB);
    } else if (c <= 68400) {
        top = Lerp(window(64800), BT, CT), bottom = Lerp(window(64800), BB, CB);
    } else if (c <= 72000) {
        top = Lerp(window(68400), CT, NT), bottom = Lerp(window(68400), CB, NB);
    } else if (c <= 100800) {
        top = NT, bottom = NB;
    } else if (c <= 104400) {
        top = Lerp(window(100800), NT, CT), bottom = Lerp(window(100800), NB, CB);
    } else {
        top = Lerp(window(104400), CT, BT), bottom = Lerp(window(104400), CB, BB);
    }
    if (weather) {
        const double rate = std::clamp(weatherRate, 0.0, 1.0);
        const double bright = std::clamp(flash, 0.0, 1.0);
        for (SkyRgb* col : {&top, &bottom}) {
            // Blue keeps more than red and green, so bad weather turns the sky bluish: at rate 1 a
            // white sky becomes 45, 45, 75.
            const SkyRgb dark{static_cast<uint8_t>(col->r * 45 / 255), static_cast<uint8_t>(col->g * 45 / 255),
                              static_cast<uint8_t>(col->b * 75 / 255)};
            *col = Lerp(rate, *col, dark);
            // Doubles the colour already darkened above, so a full flash turns 45, 45, 75 into 90,
            // 90, 150. The flash has no effect on the sky without weather.
            const SkyRgb doubled{static_cast<uint8_t>(std::min(255, col->r * 2)), static_cast<uint8_t>(std::min(255, col->g * 2)),
                                 static_cast<uint8_t>(std::min(255, col->b * 2))};
            *col = Lerp(bright, *col, doubled);
        }
    }
}

void EnvirmentClient::SkyColor(int32_t background, int32_t biome, SkyRgb& top, SkyRgb& bottom) const
{
    // Set first, so a background other than the surface, or an unknown biome, leaves both colours
    // at their default. The ids come from the caller, so either side of a fade can be asked for.
    top = bottom = SkyRgb{};
    const BiomeData* b = BiomeRecord(biome);
    if (background != SurfaceId() || !b) return;
    BiomeSkyColors(*b, m_world.dayTime, !m_menuMode && m_world.isOnWeather, m_world.weatherRate, m_flash, top, bottom);
}

} // namespace EnvirmentNS
