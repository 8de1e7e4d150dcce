#pragma once
// EnvirmentNS::EnvirmentClient: the client's side of the world's environment. It advances the
// client's copy of the clock every tick, follows the biome and background the server finds for
// the player (client-bound 35) with a fade between the old and the new one, runs the lightning
// flash with its "thunder", and turns all of it into what the client draws: the ambient light
// level and the sky's two colours. The client keeps two: one for the menu sky (menu mode, over a
// world record of its own, always the forest by day's clock) and one for the game.
//
// What the sky, the lighting and the block renderer read each frame: Light() (0.2 .. 1), Night(),
// SkyColor() of the current and of the previous biome and background with SkyFadeWeight() between
// them, LightFadeWeight(), Flash() and IsLightning(). Main thread only.
#include <array>
#include <cstdint>
#include <functional>

namespace BiomeNS {
class Registry;
}
struct BiomeData;
namespace WorldNS {
class ChunkManager;
class Data;
} // namespace WorldNS
namespace WeatherElementNS {
class WeatherElementClient;
}

namespace EnvirmentNS {

class EnvirmentClient;
class EnvirmentServer;

// The weather ids of the biomes' "weather" key.
enum WeatherId : int32_t { NO_WEATHER = 0, RAIN = 1, OVERCAST = 2, SNOW = 3, VOLCANO_SNOW = 4, MAX_WEATHER = 5 };

// What a weather does on each side while it runs: the client spawns its particles, the server its
// own things around each player. A weather without such things (none, overcast; rain and snow on
// the server) leaves that action empty.
struct WeatherData {
    std::function<void(EnvirmentClient&)> clientAction;
    // A unit position: the centre of a playing session's view.
    std::function<void(EnvirmentServer&, int32_t x, int32_t y)> serverAction;
    bool hasLightning = false;
};
// The record of a weather id 1 .. MAX_WEATHER - 1; null for any other.
WeatherData* FindWeather(int32_t id);

struct SkyRgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const SkyRgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const SkyRgb& o) const { return !(*this == o); }
};

// The ambient light of the hour (dayTime in seconds, any day), before the biome's "dayLight" and the
// weather: 0.2 .. 1.
double ClockAmbientLight(int32_t dayTime);
// A biome's sky gradient at the hour; with weather, darkened by its rate and brightened by a flash.
void BiomeSkyColors(const BiomeData& biome, int32_t dayTime, bool weather, double weatherRate, double flash,
                    SkyRgb& top, SkyRgb& bottom);

class EnvirmentClient {
public:
    // Ticks of the sky's fade and of the light's fade after a change of biome or background, and
    // of a lightning flash.
    static constexpr int32_t SKY_FADE_TICKS = 16;
    static constexpr int32_t LIGHT_FADE_TICKS = 64;
    static constexpr int32_t FLASH_TICKS = 32;
    // Weather particles spawn only while the view's top row is at most this unit row, and
    // lightning strikes only while its top pixel row is at most FLASH_TOP_PIXEL.
    static constexpr int32_t WEATHER_TOP_ROW = 416;
    static constexpr double FLASH_TOP_PIXEL = 6720.0;

    // biomes: the registry the biome records come from (null: the loaded game's, when it exists).
    EnvirmentClient(WorldNS::Data& world, bool menuMode, const BiomeNS::Registry* biomes = nullptr);

    // What a lightning flash plays: a random sound of the group "thunder".
    void Bind(std::function<void()> playThunder) { m_playThunder = std::move(playThunder); }
    // Where the weather's particles go (Part of the client world's set-up): the weather-element
    // manager and the chunks whose units decide where an element may start. Unbound, the weather
    // spawns nothing.
    void BindWeather(WeatherElementNS::WeatherElementClient* elements, WorldNS::ChunkManager* chunks)
    {
        m_elements = elements;
        m_chunks = chunks;
    }
    // The camera's view in world pixels, set before each Update: the particles start above it.
    void SetCameraView(double x, double y, double width, double height)
    {
        m_viewX = x, m_viewY = y, m_viewWidth = width, m_viewHeight = height;
    }

    // The weather's particle actions. PickSpawnPoint: a point 32 pixels above the view, widened
    // upwind by a quarter of the wind times the view's height; true when its unit is loaded and
    // holds neither a front block nor a wall.
    bool PickSpawnPoint(double& x, double& y);
    // A rain streak of one of three lengths falling fast with the wind.
    void SpawnRain();
    // One time in 8, a snow flake; one time in 4, an ash flame.
    void SpawnSnow();
    void SpawnVolcanoSnow();

    // Back to the state of a new game (entering a world): biome 1, background "Surface", nothing
    // fading, no flash.
    void Reset();

    // One client tick. viewTopPixel: the camera's top edge in world pixels; paused: the client's
    // pause state (no weather particles). Menu mode reads neither.
    void Update(double viewTopPixel = 0.0, bool paused = false);
    // The light level of the clock, biome and weather (also one clock step); part of Update.
    void UpdateLight();

    // Client-bound 35's biome change, with ids the reader has checked.
    void SetEnvironment(int32_t background, int32_t biome);
    // A flash begins (or begins again), with its thunder.
    void StartLightning();

    // The sky's top and bottom colours for a background and biome at the current clock and
    // weather: black off the surface or for a biome the registry does not have.
    void SkyColor(int32_t background, int32_t biome, SkyRgb& top, SkyRgb& bottom) const;

    // Whether client-bound 35 may name these ids: within the registry's biomes and backgrounds.
    bool IsKnownBiome(int32_t id) const;
    bool IsKnownBackground(int32_t id) const;

    // ---- values to draw -------------------------------------------------------------------------------
    WorldNS::Data& World() const { return m_world; }
    bool IsMenuMode() const { return m_menuMode; }
    bool Night() const { return m_night; }
    double Light() const { return m_light; }
    int32_t Biome() const { return m_biome; }
    int32_t PrevBiome() const { return m_prevBiome; }
    int32_t Background() const { return m_background; }
    int32_t PrevBackground() const { return m_prevBackground; }
    bool IsFading() const { return m_biome != m_prevBiome || m_background != m_prevBackground; }
    int32_t SkyFade() const { return m_skyFade; }
    int32_t LightFade() const { return m_lightFade; }
    // How far the fade has come: 0 at a change, 1 when the new biome stands alone.
    double SkyFadeWeight() const { return IsFading() ? (SKY_FADE_TICKS - m_skyFade) / double(SKY_FADE_TICKS) : 1.0; }
    double LightFadeWeight() const
    {
        return IsFading() ? (LIGHT_FADE_TICKS - m_lightFade) / double(LIGHT_FADE_TICKS) : 1.0;
    }
    bool IsLightning() const { return m_lightning; }
    double Flash() const { return m_flash; }
    int32_t FlashTicks() const { return m_flashTicks; }
    int32_t Ticks() const { return m_ticks; }

private:
    const BiomeData* BiomeRecord(int32_t id) const;
    const BiomeNS::Registry* Registry() const;
    int32_t SurfaceId() const;
    float DayLight(int32_t biome) const;

    WorldNS::Data& m_world;
    bool m_night = false;
    bool m_lightning = false;
    double m_light = 1.0;
    int32_t m_biome = 1;
    int32_t m_prevBiome = 0;
    int32_t m_skyFade = 0;
    int32_t m_lightFade = 0;
    int32_t m_background = 0;
    int32_t m_prevBackground = 0;
    double m_flash = 0.0;
    int32_t m_flashTicks = 0;
    bool m_menuMode;
    int32_t m_ticks = 0;
    const BiomeNS::Registry* m_biomes;
    std::function<void()> m_playThunder;
    WeatherElementNS::WeatherElementClient* m_elements = nullptr;
    WorldNS::ChunkManager* m_chunks = nullptr;
    double m_viewX = 0.0, m_viewY = 0.0, m_viewWidth = 0.0, m_viewHeight = 0.0;
};

} // namespace EnvirmentNS
