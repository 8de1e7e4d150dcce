#pragma once
// EnvirmentNS::EnvirmentServer: the server's side of the world's environment. Once per server
// tick it advances the world's clock, lets the wind wander, begins, runs and ends weather events,
// finds the background and biome each session's view stands in, and every 64 of its ticks (or at
// once when a script changed the clock or the weather) sends every playing session the clock
// (client-bound 11) and its environment (client-bound 35).
//
// The biome of a session is counted from the blocks around its view's centre; nothing a client
// reports can take the count outside the chunks that are loaded, and a view over unloaded chunks
// leaves the session's biome as it was. Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

namespace BiomeNS {
class Registry;
}
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS
namespace WorldNS {
class ChunkManager;
class Data;
struct ViewRect;
} // namespace WorldNS

namespace EnvirmentNS {

// What a session's place is: a background (a biome type) and a biome of it.
struct PlaceBiome {
    int32_t background = 0;
    int32_t biome = 0;
};

class EnvirmentServer {
public:
    // Clock and environment go to the playing sessions every CLOCK_PERIOD ticks.
    static constexpr int32_t CLOCK_PERIOD = 64;
    // A weather event may begin on ticks that are multiples of this, one time in WEATHER_CHANCE.
    static constexpr int32_t WEATHER_CHECK_TICKS = 3600;
    static constexpr int32_t WEATHER_CHANCE = 120;
    // An event's rise, its full strength ends at FULL_END, and it is over at EVENT_TICKS.
    static constexpr int32_t RISE_TICKS = 21600;
    static constexpr int32_t FULL_END = 64800;
    static constexpr int32_t EVENT_TICKS = 86400;
    // Unit rows: views whose top row + 32 reaches NETHER_ROW are in the nether; above SURFACE_ROW
    // on the surface; ocean water counts only above OCEAN_ROW.
    static constexpr int32_t NETHER_ROW = 2440;
    static constexpr int32_t SURFACE_ROW = 530;
    static constexpr int32_t OCEAN_ROW = 416;

    // Sends client-bound 11 and 35 to one session.
    using SendClock = std::function<void(SessionNS::Session&)>;

    // biomes: the registry (null: the loaded game's, when it exists).
    EnvirmentServer(WorldNS::Data& world, WorldNS::ChunkManager& chunks, SessionNS::SessionServer& sessions,
                    SendClock sendClock, const BiomeNS::Registry* biomes = nullptr);

    // Steps 1 to 8 of the tick: clock, wind, weather events, lightning off, the sessions' biomes;
    // the tick counter advances.
    void UpdateWeatherEvents();
    // Step 9, later in the same server tick: the clock and environment to every playing session
    // when a script asked for it or the tick counter is a multiple of CLOCK_PERIOD.
    void SendClocks();
    void BeginWeatherEvent();
    // Finds and sets the session's background and biome (unchanged over unloaded chunks).
    void UpdatePlayerBiome(SessionNS::Session& session);
    // The place of a view rectangle (units); false when its area is not loaded.
    bool FindPlaceBiome(const WorldNS::ViewRect& view, PlaceBiome& out);

    // What makes a falling fire charge (the projectiles' "fire_charge", pixels and pixels per
    // tick); unset, the ash weather drops none.
    using MakeFireCharge = std::function<void(double x, double y, double speedX, double speedY)>;
    void SetFireChargeMaker(MakeFireCharge maker) { m_makeFireCharge = std::move(maker); }
    // The ash weather's action around a view centre (units): one time in 256, a fire charge falls
    // from a point of the sky no player sees.
    void SpawnFireCharge(int32_t x, int32_t y);
    // A unit 80 above (x, y) and up to 120 to either side: true when it is loaded, holds neither a
    // front block nor a wall, and lies outside every session's view (100 units either side of its
    // centre, 60 above and below).
    bool PickSkyPoint(int32_t x, int32_t y, int32_t& outX, int32_t& outY);

    // Scripts that change the clock, the day speed or the weather time send at once.
    void RequestSend() { m_sendNow = true; }

    // The scripts' clock and weather services. Values are truncated and clamped as each says; a
    // value that is not a number changes nothing (SetDayTimeFormat still sends).
    // Day time = seconds clamped to 0..86400.
    void SetDayTime(double seconds);
    // Day speed = the whole part of the speed (kept within +-86400: a day a tick either way).
    void SetDaySpeed(double speed);
    // Begins a weather event when none runs, then puts it at ticks clamped to 0..86400.
    void SetWeatherTime(double ticks);
    // The clock at hour:minute:second (hour 0..23, minute 0..59); other hours or minutes change
    // nothing but the clock is sent all the same.
    void SetDayTimeFormat(double hour, double minute, double second);
    bool SendRequested() const { return m_sendNow; }

    WorldNS::Data& World() const { return m_world; }
    WorldNS::ChunkManager& Chunks() const { return m_chunks; }
    bool Night() const { return m_night; }
    bool Lightning() const { return m_lightning; }
    int32_t Tick() const { return m_tick; }

private:
    const BiomeNS::Registry* Registry() const;
    void UpdateWind();
    bool SurfaceBiome(int64_t cx, int64_t cy, int32_t viewTop, PlaceBiome& out);
    bool UndergroundBiome(int64_t cx, int64_t cy, PlaceBiome& out);
    // The best biome of the background from the counts, starting from `start` at score 1.
    int32_t BestBiome(int32_t background, int32_t start) const;

    WorldNS::Data& m_world;
    bool m_night = false;
    bool m_lightning = false;
    WorldNS::ChunkManager& m_chunks;
    SessionNS::SessionServer& m_sessions;
    SendClock m_sendClock;
    const BiomeNS::Registry* m_biomes;
    int32_t m_tick = 0;
    bool m_sendNow = false;
    // The count per biome id of the pass running (kept to spare its allocation).
    std::vector<int64_t> m_counts;
    MakeFireCharge m_makeFireCharge;
};

} // namespace EnvirmentNS
