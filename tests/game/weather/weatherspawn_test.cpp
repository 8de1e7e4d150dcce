// The weather's actions: where a particle may start above the view (loaded, open sky, widened
// upwind), the rain, snow and ash elements they make with the game's random generator, and the
// server's fire charges dropped from a point of the sky.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "content/gamerandom.h"
#include "net/envirmentclient.h"
#include "net/envirmentserver.h"
#include "net/sessionserver.h"
#include "weather/weatherclient.h"
#include "weather/weatherregistry.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

namespace {

using WeatherElementNS::AIClient;
using WeatherElementNS::WeatherElementClient;

// Replays the game's random generator so that a test can foretell the draws behind a spawn. It
// starts from GameRandomState() and must take one Raw() for each draw the spawning code makes, in
// the same order; a draw added or reordered there changes the expected values here.
struct SpawnSeq {
    uint32_t x;
    explicit SpawnSeq(uint32_t seed) : x(seed) {}
    // Steps the state modulo 2^32 and returns its upper 16 bits, so a result lies in 0..65535.
    uint32_t Raw()
    {
        x = x * 1194211693u + 12345u;
        return x >> 16;
    }
};

class WeatherSpawn : public testing::Test {
protected:
    void SetUp() override
    {
        registry.Record(WeatherElementNS::KIND_RAIN).ai = &AIClient::Rain_AI;
        registry.Record(WeatherElementNS::KIND_SNOW).ai = &AIClient::Snow_AI;
        registry.Record(WeatherElementNS::KIND_FLAME).ai = &AIClient::Flame_AI;
        // Chunk (0, 0) is the one loaded chunk, so a view at negative pixels hangs over nothing
        // loaded.
        chunks.AddChunk(0, 0);
        env.BindWeather(&elements, &chunks);
        // A view of 800 x 600 whose top lies at pixel 1600 (units 100..).
        env.SetCameraView(3200, 1600, 800, 600);
    }
    std::vector<WeatherElementNS::Entity*> Made()
    {
        std::vector<WeatherElementNS::Entity*> out;
        elements.ForEachLive([&](WeatherElementNS::Entity& e) { out.push_back(&e); });
        return out;
    }

    // The registry stands before elements, which is built with its address, and env comes last:
    // members are destroyed in reverse order, so what env was bound to outlives it.
    WeatherElementRegistry registry;
    WorldNS::ChunkManager chunks;
    WeatherElementClient elements{nullptr, &registry};
    WorldNS::Data world;
    EnvirmentNS::EnvirmentClient env{world, false};
};

TEST_F(WeatherSpawn, APointStartsAboveTheViewWidenedUpwind)
{
    struct Row {
        double wind;
        double left, span; // where the draw spreads
    };
    // shift = |wind / 4| x 600 pixels: upwind is left for a positive wind.
    const Row rows[] = {{0.0, 3200, 800}, {2.0, 2900, 1100}, {-4.0, 3200, 1400}, {4.0, 2600, 1400}};
    for (const Row& r : rows) {
        world.windSpeed = r.wind;
        SeedGameRandom(99);
        // The state is copied after seeding and before the call, so both generators start at the
        // same point.
        SpawnSeq seq(GameRandomState());
        double x = 0, y = 0;
        EXPECT_TRUE(env.PickSpawnPoint(x, y)) << r.wind;
        // One draw picks the pixel. At wind 2.0 the shift is 0.5 x 600 = 300, so the left edge
        // moves from 3200 to 2900 and the span grows to 1100; at -4.0 the left edge stays and the
        // span gains 600 on the right.
        EXPECT_DOUBLE_EQ(x, r.left + seq.Raw() % static_cast<uint32_t>(r.span)) << r.wind;
        EXPECT_DOUBLE_EQ(y, 1600 - 32);
    }
}

TEST_F(WeatherSpawn, APointMustBeLoadedOpenSky)
{
    // The view's top row 98 (1568 / 16); the view's columns 200..249.
    struct Row {
        int frontColumn, wallColumn; // -1: none
        double viewX;
        bool loaded;
    };
    SeedGameRandom(5);
    SpawnSeq seq(GameRandomState());
    const uint32_t draw = seq.Raw();
    // Seed 5 gives the same first draw each time, so the unit column the point will fall in is
    // known beforehand and can be blocked on purpose.
    const int column = static_cast<int>((3200 + draw % 800) / 16);
    const Row rows[] = {
        {-1, -1, 3200, true},
        {column, -1, 3200, false},
        {-1, column, 3200, false},
    };
    for (const Row& r : rows) {
        // Rewrites the row past both ends of the view, which also removes the block the previous
        // row of the table put there.
        for (int x = 190; x < 260; ++x) {
            WorldNS::Unit* u = chunks.GetUnit(x, 98);
            u->SetFrontIDBits(x == r.frontColumn ? 3 : 0);
            u->SetWallIDBits(x == r.wallColumn ? 4 : 0);
        }
        SeedGameRandom(5);
        double x = 0, y = 0;
        EXPECT_EQ(env.PickSpawnPoint(x, y), r.loaded) << r.frontColumn << " " << r.wallColumn;
        // The point is written even when it is refused, so a caller has to go by the returned bool
        // and not by the coordinates.
        EXPECT_EQ(static_cast<int>(x / 16), column);
    }
    // Over a chunk that is not loaded.
    env.SetCameraView(-3200, 1600, 800, 600);
    double x = 0, y = 0;
    EXPECT_FALSE(env.PickSpawnPoint(x, y));
    // Far outside any world.
    env.SetCameraView(1e300, 1e300, 800, 600);
    // A pixel this large fits no integer unit, so it has to be refused before any conversion to
    // one.
    EXPECT_FALSE(env.PickSpawnPoint(x, y));
}

TEST_F(WeatherSpawn, RainSnowAndAshMakeTheirElements)
{
    world.windSpeed = 1.0;
    SeedGameRandom(1234);
    SpawnSeq seq(GameRandomState());
    env.SpawnRain();
    // Wind 1.0 shifts by 0.25 x 600 = 150 pixels: the left edge is 3050 and the span 800 + 150.
    const double left = 3200 - 150, span = 950;
    const double x = left + seq.Raw() % static_cast<uint32_t>(span);
    const int32_t k = static_cast<int32_t>(seq.Raw() % 3);
    // The third draw spreads the sideways speed over [-1, 1) around 4.0, giving 3.0 up to just
    // under 5.0 at this wind.
    const double speedX = seq.Raw() / 65536.0 * 2 - 1 + 4.0;
    auto made = Made();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->type, WeatherElementNS::KIND_RAIN);
    EXPECT_DOUBLE_EQ(made[0]->x, x);
    EXPECT_DOUBLE_EQ(made[0]->y, 1568);
    EXPECT_EQ(made[0]->width, 2);
    EXPECT_EQ(made[0]->height, (k + 2) * 10);
    EXPECT_EQ(made[0]->variant, k);
    EXPECT_DOUBLE_EQ(made[0]->spx, speedX);
    EXPECT_DOUBLE_EQ(made[0]->spy, 16.0);
    // Equal states show that the spawn took exactly the three draws replayed above: place, variant
    // and speed.
    EXPECT_EQ(GameRandomState(), seq.x);

    // Snow one time in 8, ash one time in 4: count over many calls against the replayed draws.
    struct Row {
        void (EnvirmentNS::EnvirmentClient::*spawn)();
        uint32_t chance;
        int32_t kind;
    };
    const Row rows[] = {{&EnvirmentNS::EnvirmentClient::SpawnSnow, 8, WeatherElementNS::KIND_SNOW},
                        {&EnvirmentNS::EnvirmentClient::SpawnVolcanoSnow, 4, WeatherElementNS::KIND_FLAME}};
    for (const Row& r : rows) {
        // Without this the rain streak, or the snow of the row before, would be counted among the
        // new elements.
        elements.Clear();
        int expected = 0;
        for (int i = 0; i < 200; ++i) {
            // The replay restarts from the real state at each step, because a call that spawns
            // takes more draws than one that stops at the chance draw.
            SpawnSeq s(GameRandomState());
            if (s.Raw() % r.chance == 0) ++expected;
            (env.*r.spawn)();
        }
        const auto kinds = Made();
        // Guards against a seed that gives no spawn at all, with which the checks below would pass
        // on an empty list.
        EXPECT_GT(expected, 0);
        EXPECT_EQ(static_cast<int>(kinds.size()), expected);
        for (const auto* e : kinds) {
            EXPECT_EQ(e->type, r.kind);
            EXPECT_EQ(e->width, 8);
            EXPECT_EQ(e->height, 8);
            EXPECT_GE(e->variant, 0);
            EXPECT_LE(e->variant, 3);
            EXPECT_DOUBLE_EQ(e->spx, 0.0);
        }
    }
}

TEST_F(WeatherSpawn, TheRainWeatherSpawnsAboutFourStreaksATickAtFullStrength)
{
    const EnvirmentNS::WeatherData* rain = EnvirmentNS::FindWeather(EnvirmentNS::RAIN);
    ASSERT_NE(rain, nullptr);
    ASSERT_TRUE(rain->clientAction);
    EXPECT_TRUE(rain->hasLightning);
    ASSERT_TRUE(EnvirmentNS::FindWeather(EnvirmentNS::SNOW)->clientAction);
    ASSERT_TRUE(EnvirmentNS::FindWeather(EnvirmentNS::VOLCANO_SNOW)->clientAction);
    ASSERT_TRUE(EnvirmentNS::FindWeather(EnvirmentNS::VOLCANO_SNOW)->serverAction);
    SeedGameRandom(7);
    // Each call of the action makes one streak, so the number of calls in a tick sets the density.
    for (int i = 0; i < 4; ++i) rain->clientAction(env);
    EXPECT_EQ(Made().size(), 4u);
}

TEST_F(WeatherSpawn, AnUnboundEnvironmentSpawnsNothing)
{
    WorldNS::Data other;
    EnvirmentNS::EnvirmentClient bare{other, false};
    bare.SetCameraView(3200, 1600, 800, 600);
    SeedGameRandom(3);
    // Fifty rounds give the one-in-eight and one-in-four chances room to come up, so the calls get
    // past their first draw.
    for (int i = 0; i < 50; ++i) {
        bare.SpawnRain();
        bare.SpawnSnow();
        bare.SpawnVolcanoSnow();
    }
    EXPECT_TRUE(Made().empty());
}

TEST(WeatherFireCharge, AChargeFallsFromOpenSkyOneTimeIn256WithTheWind)
{
    WorldNS::Data world;
    world.windSpeed = -1.5;
    WorldNS::ChunkManager chunks;
    chunks.AddChunk(0, 0);
    SessionNS::SessionServer sessions{false};
    EnvirmentNS::EnvirmentServer env{world, chunks, sessions, nullptr};
    struct Charge {
        double x, y, sx, sy;
    };
    std::vector<Charge> charges;
    env.SetFireChargeMaker([&](double x, double y, double sx, double sy) { charges.push_back({x, y, sx, sy}); });
    SeedGameRandom(31);
    int expected = 0;
    for (int i = 0; i < 3000; ++i) {
        SpawnSeq s(GameRandomState());
        if (s.Raw() % 256 == 0) {
            // The second draw moves the column by -120..119, so charges start in columns 380 to
            // 619.
            const int32_t px = 500 + static_cast<int32_t>(s.Raw() % 240) - 120;
            ++expected;
            env.SpawnFireCharge(500, 400);
            ASSERT_EQ(static_cast<int>(charges.size()), expected);
            EXPECT_DOUBLE_EQ(charges.back().x, px * 16.0);
            // The charge starts 80 units above the given point: 400 - 80 = 320, times 16 pixels a
            // unit.
            EXPECT_DOUBLE_EQ(charges.back().y, 320 * 16.0);
            EXPECT_DOUBLE_EQ(charges.back().sx, -1.5);
            EXPECT_DOUBLE_EQ(charges.back().sy, 6.0);
        } else {
            env.SpawnFireCharge(500, 400);
            // A failed chance draw must leave the list as it was.
            ASSERT_EQ(static_cast<int>(charges.size()), expected);
        }
    }
    EXPECT_GT(expected, 0);
    // A point inside blocks or over unloaded chunks makes nothing.
    struct Row {
        int32_t x, y;
        uint32_t front, wall;
    };
    const Row rows[] = {{500, 400, 2, 0}, {500, 400, 0, 2}, {-500, 400, 0, 0}, {500, 40, 0, 0}};
    for (const Row& r : rows) {
        // The range covers the 240 columns a draw can reach with ten to spare on each side. In the
        // last two rows FindUnit gives null, as column -500 and row 40 - 80 = -40 lie outside the
        // loaded chunk.
        for (int x = r.x - 130; x < r.x + 130; ++x)
            if (WorldNS::Unit* u = chunks.FindUnit(x, r.y - 80)) {
                u->SetFrontIDBits(r.front);
                u->SetWallIDBits(r.wall);
            }
        int32_t ox = 0, oy = 0;
        // The column is random, so the refusal is tried repeatedly.
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(env.PickSkyPoint(r.x, r.y, ox, oy)) << r.x << " " << r.y;
    }
}

} // namespace
