/*
 * Moves the shared world record's clock, wind and weather forward and works out from loaded blocks
 * which background and biome each session stands in. UpdateWeatherEvents does one tick's work and
 * advances the tick counter; SendClocks must run after it in the same tick, because it tests the
 * advanced counter and clears the send request the script setters raise. Biome finding goes from a
 * session's view to a depth band, then to a weighted block count in m_counts, which BestBiome
 * turns into one id. That buffer is shared by the surface and underground passes, so each refills
 * it before scoring.
 */
#include "net/envirmentserver.h"

#include <algorithm>
#include <cmath>

#include "content/gamerandom.h"
#include "net/envirmentclient.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldclock.h"
#include "world/worlddata.h"
#include "worldgen/biomes.h"

using Kelvane::Log;

namespace EnvirmentNS {

namespace {

// std::clamp lets a NaN through, since every comparison with it is false, so values are passed
// through here before clamping.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Visits the loaded units of column x from row y0 on, count of them, down the column in runs
// within a chunk; a unit of no loaded chunk is passed over.
template <class Visit>
void ForEachInColumn(WorldNS::ChunkManager& chunks, int x, int y0, int count, Visit&& visit)
{
    // A missing chunk costs one step per unit, a loaded one a single lookup per run. A non-null
    // result must come with a run of at least 1, or the loop would not advance.
    for (int done = 0; done < count;) {
        int run = 0;
        const WorldNS::Unit* units = chunks.PeekColumnRun(x, y0 + done, count - done, run);
        if (!units) {
            ++done;
            continue;
        }
        for (int k = 0; k < run; ++k) visit(static_cast<int64_t>(y0) + done + k, units + k);
        done += run;
    }
}

} // namespace

EnvirmentServer::EnvirmentServer(WorldNS::Data& world, WorldNS::ChunkManager& chunks, SessionNS::SessionServer& sessions,
                                 SendClock sendClock, const BiomeNS::Registry* biomes)
    : m_world(world), m_chunks(chunks), m_sessions(sessions), m_sendClock(std::move(sendClock)), m_biomes(biomes)
{
}

// The global is read on every call, so a registry loaded after construction is picked up. The
// result can be null, and callers test it before use.
const BiomeNS::Registry* EnvirmentServer::Registry() const { return m_biomes ? m_biomes : g_biomeRegistry; }

void EnvirmentServer::UpdateWind()
{
    WorldNS::Data& w = m_world;
    w.windSpeed = std::clamp(Finite(w.windSpeed), -4.0, 4.0);
    w.windAcc = Finite(w.windAcc);
    // The wind changes on one call in 64 on average; the second random number is drawn only then.
    if (GameRandomDraw() % 64 != 0) return;
    const uint32_t r2 = GameRandomDraw();
    // The percent chance of a decrease: 50 at no wind, 56 at speed 4 (4 * 0.5 * 0.03125 + 0.5 =
    // 0.5625) and 43 at speed -4.
    const int threshold = static_cast<int>((w.windSpeed * 0.5 * 0.03125 + 0.5) * 100);
    // A positive wind makes a decrease likelier: the wind wanders around 0.
    if (static_cast<int>(r2 % 100) < threshold) w.windAcc -= 0.005;
    else w.windAcc += 0.005;
    w.windAcc = std::clamp(w.windAcc, -0.5, 0.5);
    // At a limit the speed stays pinned while the acceleration keeps its sign; it turns back only
    // once enough steps have carried the acceleration through 0.
    w.windSpeed = std::clamp(w.windSpeed + w.windAcc, -4.0, 4.0);
}

void EnvirmentServer::BeginWeatherEvent()
{
    Log::ServerInfo("Begin weather event.");
    m_world.isOnWeather = true;
    m_world.weatherTime = 0;
    m_world.weatherRate = 0.0;
}

void EnvirmentServer::UpdateWeatherEvents()
{
    WorldNS::Data& w = m_world;
    m_night = AdvanceDayTime(w);
    UpdateWind();
    if (!w.isOnWeather) {
        w.weatherTime = 0;
        // With no event running this is one chance in 120 every 3600 ticks, about 432000 ticks on
        // average. An event begun here also runs the block below, so it ends this tick at weather
        // time 1.
        if (m_tick % WEATHER_CHECK_TICKS == 0 && GameRandomDraw() % WEATHER_CHANCE == 0) BeginWeatherEvent();
    }
    if (w.isOnWeather) {
        // A script may have set any weather time: the strength stays within 0..1.
        const int32_t t = w.weatherTime < EVENT_TICKS ? std::max(0, w.weatherTime + 1) : w.weatherTime;
        w.weatherTime = t;
        if (t < RISE_TICKS) {
            w.weatherRate = static_cast<double>(t) / RISE_TICKS;
        } else if (t < FULL_END) {
            w.weatherRate = 1.0;
        } else if (t < EVENT_TICKS) {
            // The fall is as long as the rise, so the rate leaves full strength without a jump:
            // 21600 / 21600 = 1 at tick 64800, and 10800 / 21600 = 0.5 at tick 75600.
            w.weatherRate = static_cast<double>(EVENT_TICKS - t) / RISE_TICKS;
        } else {
            Log::ServerInfo("Weather over.");
            w.weatherRate = 0.0;
            w.weatherTime = 0;
            w.isOnWeather = false;
        }
        // Tested again because the event may have ended just above.
        if (w.isOnWeather) {
            const BiomeNS::Registry* r = Registry();
            m_sessions.ForEachSession([&](SessionNS::Session& s) {
                if (!s.IsInGame() || s.IsRequestClose() || s.backgroundId != g_wellKnownBiomes.surface || s.biomeId <= 0) return;
                // The id is checked against the registry before it is used to look up a record.
                if (!r || s.biomeId > r->MaxBiomeID()) return;
                const WeatherData* weather = FindWeather(r->Biome(s.biomeId).weather);
                if (!weather || !weather->serverAction) return;
                const WorldNS::ViewRect& v = s.view.clientView;
                weather->serverAction(*this, v.x + v.w / 2, v.y + v.h / 2);
            });
        }
    }
    if (!w.isOnWeather) {
        w.weatherRate = 0.0;
        w.weatherTime = 0;
    }
    m_lightning = false;
    const bool period = m_tick % CLOCK_PERIOD == 0;
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsPlaced() || s.IsRequestClose()) return;
        // Besides the periodic recount, a session with no place yet or with biomeUpdate set is
        // tried every tick until its area is loaded.
        if (period || (s.backgroundId == 0 && s.biomeId == 0) || s.biomeUpdate) UpdatePlayerBiome(s);
    });
    ++m_tick;
}

void EnvirmentServer::SetDayTime(double seconds)
{
    // A NaN would survive the clamp, and converting it to an integer is undefined. Infinities are
    // fine: they clamp to an end of the range.
    if (std::isnan(seconds)) return;
    const int32_t t = static_cast<int32_t>(std::clamp(std::trunc(seconds), 0.0, static_cast<double>(DAY_SECONDS)));
    m_world.dayTime = t;
    m_world.realDayTime = t;
    m_sendNow = true;
}

void EnvirmentServer::SetDaySpeed(double speed)
{
    if (std::isnan(speed)) return;
    // Truncation is toward zero, so 0.9 becomes 0 and -1.7 becomes -1.
    m_world.daySpeed = std::clamp(std::trunc(speed), -static_cast<double>(DAY_SECONDS), static_cast<double>(DAY_SECONDS));
    m_sendNow = true;
}

void EnvirmentServer::SetWeatherTime(double ticks)
{
    if (std::isnan(ticks)) return;
    const int32_t t = static_cast<int32_t>(std::clamp(std::trunc(ticks), 0.0, static_cast<double>(EVENT_TICKS)));
    // This must come before the time is stored, because beginning an event resets it to 0. The
    // rate follows at the next UpdateWeatherEvents.
    if (!m_world.isOnWeather) BeginWeatherEvent();
    m_world.weatherTime = t;
    m_sendNow = true;
}

void EnvirmentServer::SetDayTimeFormat(double hour, double minute, double second)
{
    m_sendNow = true;
    if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second)) return;
    const double h = std::trunc(hour), m = std::trunc(minute), s = std::trunc(second);
    // The test sees truncated values, so hour 23.9 passes as 23 and minute -0.5 as 0.
    if (h < 0 || h > 23 || m < 0 || m > 59) return;
    // The second is not range-checked, but kept within a day so the clock step brings it back.
    const double seconds = std::clamp(s, -static_cast<double>(DAY_SECONDS), static_cast<double>(DAY_SECONDS));
    // Day time 0 is six in the morning: hour 6 gives 0 and hour 5 gives 23. So 7:30:15 becomes (1
    // * 60 + 30) * 60 + 15 = 5415.
    const int32_t a = (static_cast<int32_t>(h) - 6 + 24) % 24;
    const int32_t t = (a * 60 + static_cast<int32_t>(m)) * 60 + static_cast<int32_t>(seconds);
    m_world.dayTime = t;
    m_world.realDayTime = t;
}

bool EnvirmentServer::PickSkyPoint(int32_t x, int32_t y, int32_t& outX, int32_t& outY)
{
    // The offset runs from -120 to 119. The sums are 64-bit so that a position near the int32
    // limits is rejected below instead of wrapping.
    const int64_t px = static_cast<int64_t>(x) + GameRandomDraw() % 240 - 120;
    const int64_t py = static_cast<int64_t>(y) - 80;
    if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return false;
    const WorldNS::Unit* unit = m_chunks.FindUnit(static_cast<int>(px), static_cast<int>(py));
    if (!unit || unit->HasFront() || unit->HasWall()) return false;
    bool seen = false;
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        const WorldNS::ViewRect& v = s.view.clientView;
        const int64_t cx = static_cast<int64_t>(v.x) + v.w / 2, cy = static_cast<int64_t>(v.y) + v.h / 2;
        // A view centred on (x, y) itself cannot match, as the point is 80 rows up and the box
        // reaches 60; this catches other sessions' views.
        if (px >= cx - 100 && px < cx + 100 && py >= cy - 60 && py < cy + 60) seen = true;
    });
    if (seen) return false;
    outX = static_cast<int32_t>(px);
    outY = static_cast<int32_t>(py);
    return true;
}

void EnvirmentServer::SpawnFireCharge(int32_t x, int32_t y)
{
    if (GameRandomDraw() % 256 != 0) return;
    int32_t sx = 0, sy = 0;
    // The point is picked before the maker is tested, so random numbers are drawn even when no
    // maker is set.
    if (!PickSkyPoint(x, y, sx, sy) || !m_makeFireCharge) return;
    // A unit is 16 pixels wide; multiplying by a double also avoids integer overflow.
    m_makeFireCharge(sx * 16.0, sy * 16.0, Finite(m_world.windSpeed), 6.0);
}

void EnvirmentServer::SendClocks()
{
    if (m_sendNow || m_tick % CLOCK_PERIOD == 0) {
        m_sessions.ForEachSession([&](SessionNS::Session& s) {
            if (s.IsInGame() && !s.IsRequestClose() && m_sendClock) m_sendClock(s);
        });
    }
    // Cleared even when no session was in game to receive it, so a request is not kept for later.
    m_sendNow = false;
}

void EnvirmentServer::UpdatePlayerBiome(SessionNS::Session& session)
{
    PlaceBiome place;
    // On failure biomeUpdate stays set, which makes the next tick try again.
    if (!FindPlaceBiome(session.view.clientView, place)) return;
    session.backgroundId = place.background;
    session.biomeId = place.biome;
    session.biomeUpdate = 0;
}

bool EnvirmentServer::FindPlaceBiome(const WorldNS::ViewRect& view, PlaceBiome& out)
{
    // 64-bit: the view may lie anywhere a client can report.
    const int64_t cx = static_cast<int64_t>(view.x) + view.w / 2;
    const int64_t cy = static_cast<int64_t>(view.y) + view.h / 2;
    const int64_t top = static_cast<int64_t>(view.y) + 32;
    // The nether is decided by depth alone, from view row 2408 on, without needing loaded chunks.
    if (top >= NETHER_ROW) {
        out.background = g_wellKnownBiomes.netherLayer;
        out.biome = g_wellKnownBiomes.nether;
        return true;
    }
    if (top < SURFACE_ROW) return SurfaceBiome(cx, cy, view.y, out);
    return UndergroundBiome(cx, cy, out);
}

bool EnvirmentServer::SurfaceBiome(int64_t cx, int64_t cy, int32_t viewTop, PlaceBiome& out)
{
    const int64_t x0 = cx - 50, y0 = cy - 44;
    // Checked before the casts to int below, which would otherwise change the coordinates.
    if (x0 < INT32_MIN || y0 < INT32_MIN || cx + 50 > INT32_MAX || cy + 136 > INT32_MAX) return false;
    if (!m_chunks.IsAreaLoaded(static_cast<int>(x0), static_cast<int>(y0), 100, 180)) return false;
    const BiomeNS::Registry* r = Registry();
    if (!r || g_wellKnownBiomes.surface > r->MaxBiomeTypeID()) return false;
    // One slot per biome id, with slot 0 unused, so ids index it directly.
    m_counts.assign(static_cast<size_t>(r->MaxBiomeID() + 1), 0);
    const std::vector<BiomeNS::EnvironmentBlock>& table = r->Type(g_wellKnownBiomes.surface).environmentBlocks;
    const uint32_t water = static_cast<uint32_t>(g_wellKnownLiquids.water);
    const bool oceanRows = static_cast<int64_t>(viewTop) + 32 < OCEAN_ROW;
    const int32_t ocean = g_wellKnownBiomes.ocean;
    for (int64_t x = x0; x < cx + 50; ++x) {
        const auto count = [&](int64_t y, const WorldNS::Unit* u) {
            // Open water counts 1 for the ocean and nothing else; a wall behind it makes the unit
            // count by its blocks.
            if (oceanRows && water != 0 && u->LiquidID() == water && !u->HasWall()) {
                if (ocean >= 0 && static_cast<size_t>(ocean) < m_counts.size()) m_counts[static_cast<size_t>(ocean)] += 1;
                return;
            }
            // A front block hides its wall here, while the underground count adds both.
            const uint32_t block = u->HasFront() ? u->FrontID() : u->WallID();
            if (block >= table.size()) return;
            const BiomeNS::EnvironmentBlock& e = table[block];
            if (e.biome <= 0 || e.weight <= 0 || static_cast<size_t>(e.biome) >= m_counts.size()) return;
            int64_t factor = 1;
            // Ground just below the view's centre weighs most: a block of weight 3 at column cx,
            // row cy + 30 adds 12, at row cy + 10 it adds 6, and at the area's edge 3.
            if (x >= cx - 13 && x < cx + 13 && y >= cy + 23 && y < cy + 69) factor = 4;
            else if (x >= cx - 25 && x < cx + 25 && y >= cy + 1 && y < cy + 91) factor = 2;
            m_counts[static_cast<size_t>(e.biome)] += static_cast<int64_t>(e.weight) * factor;
        };
        ForEachInColumn(m_chunks, static_cast<int>(x), static_cast<int>(y0), static_cast<int>(cy + 136 - y0), count);
    }
    out.background = g_wellKnownBiomes.surface;
    out.biome = BestBiome(g_wellKnownBiomes.surface, g_wellKnownBiomes.forest);
    return true;
}

bool EnvirmentServer::UndergroundBiome(int64_t cx, int64_t cy, PlaceBiome& out)
{
    const int64_t x0 = cx - 20, y0 = cy - 20;
    if (x0 < INT32_MIN || y0 < INT32_MIN || cx + 20 > INT32_MAX || cy + 20 > INT32_MAX) return false;
    if (!m_chunks.IsAreaLoaded(static_cast<int>(x0), static_cast<int>(y0), 40, 40)) return false;
    const BiomeNS::Registry* r = Registry();
    const int32_t underground = g_wellKnownBiomes.underground;
    if (!r || underground > r->MaxBiomeTypeID()) return false;
    m_counts.assign(static_cast<size_t>(r->MaxBiomeID() + 1), 0);
    const std::vector<BiomeNS::EnvironmentBlock>& table = r->Type(underground).environmentBlocks;
    const auto add = [&](uint32_t block) {
        if (block >= table.size()) return;
        const BiomeNS::EnvironmentBlock& e = table[block];
        if (e.biome > 0 && e.weight > 0 && static_cast<size_t>(e.biome) < m_counts.size())
            m_counts[static_cast<size_t>(e.biome)] += e.weight;
    };
    const auto addUnit = [&](int64_t, const WorldNS::Unit* u) {
        add(u->FrontID());
        add(u->WallID());
    };
    for (int64_t x = x0; x < cx + 20; ++x)
        ForEachInColumn(m_chunks, static_cast<int>(x), static_cast<int>(y0), static_cast<int>(cy + 20 - y0), addUnit);
    int32_t best = BestBiome(underground, g_wellKnownBiomes.normalCave);
    // When no special cave wins, depth picks the kind by the square's top row: 1024 stays a normal
    // cave, 1025 is a mud cave, 1600 a stone cave, and from 2560 on it is normal again.
    if (best == g_wellKnownBiomes.normalCave && y0 > 1024) {
        if (y0 < 1536) best = g_wellKnownBiomes.mudCave;
        else if (y0 < 2048) best = g_wellKnownBiomes.stoneCave;
        else if (y0 < 2560) best = g_wellKnownBiomes.lavaCave;
    }
    out.background = underground;
    out.biome = best;
    return true;
}

// Needs a registry and m_counts filled for all its ids; both callers ensure this first.
int32_t EnvirmentServer::BestBiome(int32_t background, int32_t start) const
{
    const BiomeNS::Registry* r = Registry();
    int32_t best = start;
    double bestScore = 1.0;
    for (int32_t id = 1; id <= r->MaxBiomeID(); ++id) {
        const BiomeData& b = r->Biome(id);
        if (b.biomeType != background || b.total <= 0) continue;
        const double score = static_cast<double>(m_counts[static_cast<size_t>(id)]) / b.total;
        // A biome must score above 1 to replace the start: with a total of 200, a count of 200 is
        // not enough and 300 scores 1.5. On a tie the lower id stays.
        if (score > bestScore) {
            best = id;
            bestScore = score;
        }
    }
    return best;
}

} // namespace EnvirmentNS
