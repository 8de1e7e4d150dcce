// The world's environment: the clock both sides step, the client's light, sky colours, biome
// fades and lightning, and the server's wind, weather events and the biome of each session's view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "content/gamerandom.h"
#include "envfixture.h"
#include "net/envirmentclient.h"
#include "net/envirmentserver.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "network/kvsession.h"
#include "support/kvtestutil.h"
#include "world/chunkmanager.h"
#include "world/sessionview.h"
#include "world/worldclock.h"
#include "world/worlddata.h"

using namespace EnvTest;
using EnvirmentNS::EnvirmentClient;
using EnvirmentNS::EnvirmentServer;
using EnvirmentNS::SkyRgb;

namespace {

// Day time of a shown clock hour (06:00 is day time 0).
int32_t DayTimeAt(int32_t hour, int32_t minute = 0) { return ((hour * 3600 + minute * 60) - 21600 + 86400) % 86400; }

// ---- the clock -------------------------------------------------------------------------------------

TEST(WorldClock, OneStepWrapsTheDayAndTellsNight)
{
    // Each row holds the clock and speed before one step, then the clock, the whole-second day
    // time and the night flag expected after it.
    struct Row {
        double real, speed;
        double realAfter;
        int32_t dayAfter;
        bool night;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The day has 86400 units. 86399.5 plus 1.0 is 86400.5 and wraps to 0.5; 0.5 minus 1.0 is -0.5
    // and wraps to 86399.5. Night begins at 46800, which is 19:00, and still holds at 86399, the
    // last second before 06:00. A clock that is not finite restarts from 0, and a speed that is
    // not finite counts as 1.0, so 5.0 becomes 6.0.
    const Row rows[] = {
        {0.0, 1.0, 1.0, 1, false},
        {86399.5, 1.0, 0.5, 0, false},
        {0.5, -1.0, 86399.5, 86399, true},
        {46798.0, 1.0, 46799.0, 46799, false},
        {46799.0, 1.0, 46800.0, 46800, true},
        {86398.0, 1.0, 86399.0, 86399, true},
        // A clock far outside the day, or one that is not a number, comes back into it.
        {1000000.0, 0.0, 1000000.0 - 11 * 86400.0, 1000000 - 11 * 86400, true},
        {-200000.0, 0.0, -200000.0 + 3 * 86400.0, -200000 + 3 * 86400, true},
        {std::nan(""), 1.0, 1.0, 1, false},
        {5.0, inf, 6.0, 6, false},
        {inf, std::nan(""), 1.0, 1, false},
    };
    for (const Row& r : rows) {
        WorldNS::Data w;
        w.realDayTime = r.real;
        w.daySpeed = r.speed;
        const bool night = EnvirmentNS::AdvanceDayTime(w);
        EXPECT_DOUBLE_EQ(w.realDayTime, r.realAfter) << r.real;
        EXPECT_EQ(w.dayTime, r.dayAfter) << r.real;
        EXPECT_EQ(night, r.night) << r.real;
        EXPECT_GE(w.dayTime, 0);
        EXPECT_LE(w.dayTime, 86400);
        // The replacement speed is stored back into the world, so the following ticks step by a
        // finite value too.
        EXPECT_TRUE(std::isfinite(w.daySpeed));
    }
}

TEST(WorldClock, AFullDayAtSpeedOneIs86400TicksAndTheShownClockStartsAtSix)
{
    WorldNS::Data w;
    w.realDayTime = 100.0;
    // The speed is not set here, so the result rests on the value a new Data carries. The sums
    // stay whole numbers that a double holds exactly, which lets the clock land on 100.0 again
    // without drift.
    for (int i = 0; i < 86400; ++i) EnvirmentNS::AdvanceDayTime(w);
    EXPECT_DOUBLE_EQ(w.realDayTime, 100.0);
    struct Row {
        int32_t day, h, m, s;
    };
    // The shown clock is the day time plus six hours, wrapped: 64800 + 21600 = 86400 shows as
    // 0:00:00. A day time of -1 wraps backwards and reads the same as 86399.
    for (const Row& r : {Row{0, 6, 0, 0}, Row{64800, 0, 0, 0}, Row{86399, 5, 59, 59}, Row{46800, 19, 0, 0}, Row{-1, 5, 59, 59}}) {
        const EnvirmentNS::DayTimeFormat f = EnvirmentNS::GetDayTimeFormat(r.day);
        EXPECT_EQ(f.hours, r.h) << r.day;
        EXPECT_EQ(f.minutes, r.m) << r.day;
        EXPECT_EQ(f.seconds, r.s) << r.day;
    }
}

// ---- the client --------------------------------------------------------------------------------------

class ClientEnvironment : public testing::Test {
protected:
    // The fixed seed makes the random draws repeat from run to run, and the bound callback counts
    // thunder. With the speed at 0, the clock step inside Update leaves the time that At sets
    // where it is.
    void SetUp() override
    {
        SeedGameRandom(12345);
        env.Bind([this] { ++thunders; });
        world.daySpeed = 0.0;
    }
    // Places the clock and runs one tick.
    void At(int32_t dayTime)
    {
        // The real-valued clock is set, not dayTime, because each step derives dayTime from it; a
        // value written only to dayTime would be overwritten by the Update below.
        world.realDayTime = dayTime;
        env.Update();
    }

    Biomes biomes;
    WorldNS::Data world;
    // Declared after the world because members are built in that order and the client works on
    // this same object: the tests change the world directly and the client sees it on its next
    // tick.
    EnvirmentClient env{world, false};
    int thunders = 0;
};

TEST_F(ClientEnvironment, TheLightFollowsTheClockTheBiomesDayLightAndTheWeather)
{
    env.SetEnvironment(SURFACE, FOREST);
    struct Row {
        int32_t hour;
        double light;
    };
    // With a day light of 1.0 the forest shows the clock's own curve: full at noon, 0.2 at
    // midnight, and steps between them around dawn and dusk.
    for (const Row& r : {Row{12, 1.0}, Row{0, 0.2}, Row{6, 0.5}, Row{7, 0.9}, Row{17, 0.8}, Row{18, 0.5}, Row{19, 0.3}}) {
        At(DayTimeAt(r.hour));
        EXPECT_NEAR(env.Light(), r.light, 1e-6) << r.hour;
    }
    At(DayTimeAt(18, 59));
    EXPECT_FALSE(env.Night());
    At(DayTimeAt(19, 0));
    EXPECT_TRUE(env.Night());
    // Full-strength weather at noon: a quarter darker.
    world.isOnWeather = true;
    world.weatherRate = 1.0;
    At(DayTimeAt(12));
    EXPECT_NEAR(env.Light(), 0.75, 1e-6);
    // Underground the biome's day light does not count.
    world.isOnWeather = false;
    // A second client on the same world keeps its own layer and biome but reads the shared clock.
    // At would tick only the fixture's client, so the time is set and this one is updated by hand.
    EnvirmentClient cave(world, false);
    cave.SetEnvironment(UNDERGROUND, NORMAL_CAVE);
    world.realDayTime = DayTimeAt(12);
    cave.Update();
    EXPECT_NEAR(cave.Light(), 1.0, 1e-6);
}

// Two countdowns start together on a change, 16 ticks for the sky and 64 for the light. IsFading
// stays true until the longer one ends, and only then does the previous biome become the current
// one.
TEST_F(ClientEnvironment, ABiomeChangeFadesTheSkyIn16TicksAndTheLightIn64)
{
    // The first environment sets both at once.
    env.SetEnvironment(SURFACE, FOREST);
    EXPECT_FALSE(env.IsFading());
    EXPECT_EQ(env.Biome(), FOREST);
    EXPECT_EQ(env.PrevBiome(), FOREST);
    // The same again changes nothing.
    env.SetEnvironment(SURFACE, FOREST);
    EXPECT_FALSE(env.IsFading());
    EXPECT_EQ(env.LightFade(), 0);

    env.SetEnvironment(SURFACE, DESERT);
    EXPECT_TRUE(env.IsFading());
    EXPECT_EQ(env.PrevBiome(), FOREST);
    EXPECT_EQ(env.SkyFade(), 16);
    EXPECT_EQ(env.LightFade(), 64);
    EXPECT_EQ(env.SkyFadeWeight(), 0.0);
    // Noon: the light walks from the forest's 1.0 to the desert's 0.5.
    std::vector<double> lights;
    // Each tick computes the light before its countdown moves, so entry i has gone i/64 of the
    // way: entry 0 is still 1.0, entry 32 is 1.0 - 0.25 = 0.75 and entry 63 is about 0.508. The
    // full 0.5 needs the one extra tick after the loop.
    for (int t = 0; t < 64; ++t) {
        At(DayTimeAt(12));
        lights.push_back(env.Light());
        // Index 15 is the sixteenth tick, where the sky's countdown reaches 0 and its weight,
        // which started at 0, reaches 1.
        if (t == 15) {
            EXPECT_EQ(env.SkyFade(), 0);
            EXPECT_EQ(env.SkyFadeWeight(), 1.0 - 0.0); // the sky's part is done ...
            EXPECT_TRUE(env.IsFading());               // ... the light's not yet
        }
    }
    EXPECT_NEAR(lights.front(), 1.0, 1e-6);
    EXPECT_NEAR(lights[32], 1.0 - 0.5 * 32 / 64, 1e-6);
    for (size_t i = 1; i < lights.size(); ++i) EXPECT_LE(lights[i], lights[i - 1]);
    EXPECT_FALSE(env.IsFading());
    EXPECT_EQ(env.PrevBiome(), DESERT);
    At(DayTimeAt(12));
    EXPECT_NEAR(env.Light(), 0.5, 1e-6);

    // A change of layer fades too; Reset returns to a new game's state.
    env.SetEnvironment(UNDERGROUND, NORMAL_CAVE);
    EXPECT_EQ(env.PrevBackground(), SURFACE);
    EXPECT_EQ(env.LightFade(), 64);
    env.Reset();
    EXPECT_EQ(env.Biome(), 1);
    EXPECT_EQ(env.PrevBiome(), 0);
    EXPECT_EQ(env.Background(), SURFACE);
    EXPECT_EQ(env.PrevBackground(), 0);
    EXPECT_EQ(env.LightFade(), 0);
}

// StartLightning calls the thunder callback at once, before any tick runs; the ticks that follow
// only move the flash.
TEST_F(ClientEnvironment, LightningFlashesFor32TicksWithThunderAndBrightensTheLight)
{
    env.SetEnvironment(SURFACE, FOREST);
    At(DayTimeAt(0));
    EXPECT_NEAR(env.Light(), 0.2, 1e-6);
    env.StartLightning();
    EXPECT_EQ(thunders, 1);
    EXPECT_TRUE(env.IsLightning());
    std::vector<double> flashes;
    // The flash climbs by 1/16 a tick and then falls by the same step: tick 1 gives 0.0625, tick
    // 15 gives 0.9375, tick 16 the peak of 1.0, tick 31 again 0.0625 and tick 32 ends it at 0.
    for (int t = 1; t <= 32; ++t) {
        At(DayTimeAt(0));
        flashes.push_back(env.Flash());
    }
    EXPECT_DOUBLE_EQ(flashes[0], 0.0625);
    EXPECT_DOUBLE_EQ(flashes[14], 0.9375);
    EXPECT_DOUBLE_EQ(flashes[15], 1.0);
    EXPECT_DOUBLE_EQ(flashes[30], 0.0625);
    EXPECT_DOUBLE_EQ(flashes[31], 0.0);
    EXPECT_FALSE(env.IsLightning());
    // The light of a tick uses the flash of the tick before: brighter, never above 1.
    env.StartLightning();
    double brightest = 0.0;
    for (int t = 0; t < 32; ++t) {
        At(DayTimeAt(0));
        brightest = std::max(brightest, env.Light());
        EXPECT_LE(env.Light(), 1.0);
    }
    // A full flash adds 0.6 to the light, so the midnight value of 0.2 peaks at 0.8.
    EXPECT_NEAR(brightest, 0.2 + 1.0 * 0.6, 1e-6);
    EXPECT_EQ(thunders, 2);
    // A flash begun during a flash starts again from 0.
    env.StartLightning();
    At(0);
    At(0);
    env.StartLightning();
    EXPECT_EQ(env.FlashTicks(), 0);
    EXPECT_EQ(env.Flash(), 0.0);
}

TEST_F(ClientEnvironment, RainAtFullStrengthStrikesAboutOnceIn1024TicksOnlyWhereItMay)
{
    env.SetEnvironment(SURFACE, DESERT); // rain
    world.isOnWeather = true;
    // Runs 20480 ticks with the given weather strength, view top and pause flag and returns the
    // thunder heard. The counter is cleared first, so a flash still running from an earlier call
    // adds nothing.
    const auto strikes = [&](double rate, double top, bool paused) {
        world.weatherRate = rate;
        thunders = 0;
        for (int t = 0; t < 20480; ++t) env.Update(top, paused);
        return thunders;
    };
    // One strike in 1024 ticks makes 20 expected over 20480. The bounds of 8 and 40 leave room for
    // chance, so the check does not hang on the exact random sequence.
    const int full = strikes(1.0, 0.0, false);
    EXPECT_GE(full, 8);
    EXPECT_LE(full, 40);
    // Strength must be full: at 0.99 nothing strikes. The next two calls keep full strength and
    // change one other condition each, a view top too far down and then a paused game.
    EXPECT_EQ(strikes(0.99, 0.0, false), 0);
    EXPECT_EQ(strikes(1.0, 6721.0, false), 0);
    EXPECT_EQ(strikes(1.0, 0.0, true), 0);
    // No weather in the forest, none underground.
    env.Reset();
    env.SetEnvironment(SURFACE, FOREST);
    EXPECT_EQ(strikes(1.0, 0.0, false), 0);
}

TEST_F(ClientEnvironment, TheSkyColoursFollowTheHourWithWindowsThatIncludeTheirEnd)
{
    const BiomeNS::SkyColor& s = biomes.registry.Biome(FOREST).skyColor;
    // Taking the array by reference keeps its length of three in the type, so a colour of another
    // size would not compile.
    const auto rgb = [](const uint8_t (&c)[3]) { return SkyRgb{c[0], c[1], c[2]}; };
    SkyRgb top, bottom;
    struct Row {
        int32_t hour, minute;
        SkyRgb top;
    };
    // The colour halfway between two others. The cast drops the fraction, so 10 and 15 give 12,
    // and the expected values round the way the byte channels do.
    const auto mid = [](const uint8_t (&a)[3], const uint8_t (&b)[3]) {
        return SkyRgb{static_cast<uint8_t>(a[0] + (b[0] - a[0]) * 0.5), static_cast<uint8_t>(a[1] + (b[1] - a[1]) * 0.5),
                      static_cast<uint8_t>(a[2] + (b[2] - a[2]) * 0.5)};
    };
    // On each full hour one named colour stands alone, and between hours neighbours blend: at
    // 06:30 the sky is half transB and half transA. Noon's colour holds from 08:00 to 16:00 and
    // midnight's from 20:00 to 04:00.
    const Row rows[] = {
        {6, 0, rgb(s.transBTopColor)},   {6, 30, mid(s.transBTopColor, s.transATopColor)},
        {7, 0, rgb(s.transATopColor)},   {8, 0, rgb(s.midDayTopColor)},
        {12, 0, rgb(s.midDayTopColor)},  {16, 0, rgb(s.midDayTopColor)},
        {17, 0, rgb(s.transATopColor)},  {18, 0, rgb(s.transBTopColor)},
        {19, 0, rgb(s.transCTopColor)},  {20, 0, rgb(s.midNightTopColor)},
        {0, 0, rgb(s.midNightTopColor)}, {4, 0, rgb(s.midNightTopColor)},
        {5, 0, rgb(s.transCTopColor)},   {5, 30, mid(s.transCTopColor, s.transBTopColor)},
    };
    for (const Row& r : rows) {
        // Only dayTime is written and no tick runs, since SkyColor works straight from the world's
        // current state.
        world.dayTime = DayTimeAt(r.hour, r.minute);
        env.SkyColor(SURFACE, FOREST, top, bottom);
        EXPECT_EQ(top, r.top) << r.hour << ":" << r.minute << " got " << int(top.r) << "," << int(top.g) << "," << int(top.b);
    }
    world.dayTime = DayTimeAt(12);
    env.SkyColor(SURFACE, FOREST, top, bottom);
    EXPECT_EQ(bottom, rgb(s.midDayBottomColor));
    // Off the surface, or a biome the table does not have: black.
    env.SkyColor(UNDERGROUND, FOREST, top, bottom);
    EXPECT_EQ(top, SkyRgb{});
    env.SkyColor(SURFACE, 99, top, bottom);
    EXPECT_EQ(bottom, SkyRgb{});
    // Weather darkens towards the storm colour; the menu's sky ignores it.
    world.isOnWeather = true;
    world.weatherRate = 1.0;
    env.SkyColor(SURFACE, FOREST, top, bottom);
    // Storm light scales each channel by 45, 45 and 75 parts of 255 and drops the fraction: red
    // 100 becomes 4500 / 255 = 17 and green 150 becomes 26.
    EXPECT_EQ(top, (SkyRgb{static_cast<uint8_t>(100 * 45 / 255), static_cast<uint8_t>(150 * 45 / 255),
                           static_cast<uint8_t>((200 + FOREST) * 75 / 255)}));
    EnvirmentClient menu(world, true);
    menu.SkyColor(SURFACE, FOREST, top, bottom);
    EXPECT_EQ(top, rgb(s.midDayTopColor));
}

TEST_F(ClientEnvironment, TheMenuSkyIsTheForestOnTheSurfaceFromItsFirstTick)
{
    WorldNS::Data menuWorld;
    EnvirmentClient menu(menuWorld, true);
    // Comparing the generator's state before and after shows which ticks draw from it: the first
    // menu tick does, the second does not.
    const uint32_t before = GameRandomState();
    menu.Update();
    EXPECT_NE(GameRandomState(), before);
    EXPECT_EQ(menu.Biome(), FOREST);
    EXPECT_EQ(menu.PrevBiome(), FOREST);
    EXPECT_EQ(menu.Background(), SURFACE);
    EXPECT_EQ(menuWorld.dayTime, 1);
    const uint32_t after = GameRandomState();
    menu.Update();
    EXPECT_EQ(GameRandomState(), after);
    EXPECT_EQ(menu.Ticks(), 2);
}

// ---- the server --------------------------------------------------------------------------------------

class ServerEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        // Seeds the random draws and loads two by three chunks of 1024 units, so units 0 to 2047
        // across and 0 to 3071 down exist. Views outside them serve as the unloaded cases.
        SeedGameRandom(777);
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 3; ++cy) chunks.AddChunk(cx, cy);
    }
    // A view of the client's usual size whose top-left unit is (x, y).
    static WorldNS::ViewRect View(int32_t x, int32_t y) { return WorldNS::ViewRect{x, y, 68, 34}; }
    // Writes both layers of every unit in the rectangle, so a call with front 0 and no wall also
    // erases. The rectangle must lie in loaded chunks, because the unit pointer is used unchecked.
    void Fill(int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t front, uint32_t wall = 0)
    {
        for (int32_t x = x0; x < x0 + w; ++x)
            for (int32_t y = y0; y < y0 + h; ++y) {
                WorldNS::Unit* u = chunks.GetUnit(x, y);
                u->SetFrontIDBits(front);
                u->SetWallIDBits(wall);
            }
    }

    Biomes biomes;
    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    SessionNS::SessionServer sessions{false};
    int sends = 0;
    // Built last because it is given the world, chunks and sessions declared above. Its send
    // callback only counts, so a test can tell whether anything went out.
    EnvirmentServer env{world, chunks, sessions, [this](SessionNS::Session&) { ++sends; }};
};

TEST_F(ServerEnvironment, ABiomeIsFoundFromTheBlocksAroundTheViewsCentre)
{
    EnvirmentNS::PlaceBiome place;
    // Nothing that counts: the forest.
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 300), place));
    EXPECT_EQ(place.background, SURFACE);
    EXPECT_EQ(place.biome, FOREST);
    // Sand under the centre: weight 1 counted 4 times in the inner box, 2 around, 1 outside; the
    // desert needs more than its total of 100.
    const int32_t cx = 500 + 34, cy = 300 + 17;
    Fill(cx - 13, cy + 23, 26, 1, SAND); // 26 x 4 = 104
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 300), place));
    EXPECT_EQ(place.biome, DESERT);
    // The row is emptied first; otherwise the 26th sand unit would stay behind and the 25 laid
    // next would still score 104.
    Fill(cx - 13, cy + 23, 26, 1, 0);
    Fill(cx - 13, cy + 23, 25, 1, SAND); // 100: a tie with the total keeps the forest
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 300), place));
    EXPECT_EQ(place.biome, FOREST);
    // A wall counts where there is no front.
    Fill(cx - 13, cy + 24, 1, 1, 0, SAND);
    // The lone wall unit lies in the inner box and adds 4 to the 100 already there, which takes
    // the desert past its total.
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 300), place));
    EXPECT_EQ(place.biome, DESERT);
    Fill(cx - 13, cy + 23, 26, 2, 0, 0);

    // Open water near the top counts for the ocean, which has no total: it never wins.
    for (int32_t x = cx - 50; x < cx + 50; ++x)
        for (int32_t y = cy - 44; y < cy; ++y) chunks.GetUnit(x, y)->SetLiquidBits(WATER, 32);
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 300), place));
    EXPECT_EQ(place.biome, FOREST);
    // Giving the ocean a total makes it able to win; the same water is then counted again with no
    // block changed.
    biomes.registry.Biome(OCEAN).total = 100;
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 300), place));
    EXPECT_EQ(place.biome, OCEAN);
    // Deeper views do not count the water.
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 400), place));
    EXPECT_EQ(place.biome, FOREST);
}

TEST_F(ServerEnvironment, BelowTheSurfaceTheCavesAndTheNetherByDepth)
{
    struct Row {
        int32_t y;
        int32_t background, biome;
    };
    // The first number is the top row of the view. The last view starts far below the loaded rows
    // and still yields the nether, so at that depth the answer does not depend on loaded chunks.
    const Row rows[] = {{600, UNDERGROUND, NORMAL_CAVE},
                        {1100, UNDERGROUND, MUD_CAVE},
                        {1600, UNDERGROUND, STONE_CAVE},
                        {2100, UNDERGROUND, LAVA_CAVE},
                        {2408, NETHER_LAYER, NETHER},
                        {100000, NETHER_LAYER, NETHER}};
    // The chunks reach down to row 3071.
    for (const Row& r : rows) {
        EnvirmentNS::PlaceBiome place;
        ASSERT_TRUE(env.FindPlaceBiome(View(500, r.y), place)) << r.y;
        EXPECT_EQ(place.background, r.background) << r.y;
        EXPECT_EQ(place.biome, r.biome) << r.y;
    }
    // Crystal (weight 2 as front and as wall) beats its total of 10.
    Fill(534 - 2, 617 - 2, 2, 2, CRYSTAL, CRYSTAL); // 4 units x (2 + 2) = 16
    EnvirmentNS::PlaceBiome place;
    ASSERT_TRUE(env.FindPlaceBiome(View(500, 600), place));
    EXPECT_EQ(place.biome, CRYSTAL_CAVE);
}

TEST_F(ServerEnvironment, AViewOverUnloadedChunksOrAtTheEdgeOfTheRangeChangesNothing)
{
    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    // Besides plain unloaded places, these put corners at the ends of int32, where adding a size
    // or a margin around the centre in 32 bits would wrap into a valid-looking position.
    const WorldNS::ViewRect views[] = {View(-500, 300),           View(2100, 300),
                                       View(500, -3000),          View(small, small),
                                       View(small, 100),          WorldNS::ViewRect{big - 512, 100, 512, 512},
                                       WorldNS::ViewRect{small, 600, 512, 512}, WorldNS::ViewRect{0, small, 0, 0}};
    for (const WorldNS::ViewRect& v : views) {
        EnvirmentNS::PlaceBiome place;
        // A marker value no layer uses here: if it is still 42 after a failed search, the output
        // was not touched and a caller can keep the place it had.
        place.background = 42;
        EXPECT_FALSE(env.FindPlaceBiome(v, place)) << v.x << "," << v.y;
        EXPECT_EQ(place.background, 42);
    }
    // Without a biome table nothing is found either.
    EnvirmentServer bare(world, chunks, sessions, nullptr, nullptr);
    // The table is a global shared with other tests, so it is put back at the end. The check in
    // between is an EXPECT, which does not leave the test early and skip that.
    BiomeNS::Registry* saved = g_biomeRegistry;
    g_biomeRegistry = nullptr;
    EnvirmentNS::PlaceBiome place;
    EXPECT_FALSE(bare.FindPlaceBiome(View(500, 300), place));
    g_biomeRegistry = saved;
}

TEST_F(ServerEnvironment, AWeatherEventRisesHoldsFallsAndEnds)
{
    std::string log = KvTest::Logged([&] { env.BeginWeatherEvent(); });
    EXPECT_NE(log.find("Begin weather event."), std::string::npos);
    env.UpdateWeatherEvents();
    EXPECT_TRUE(world.isOnWeather);
    EXPECT_EQ(world.weatherTime, 1);
    EXPECT_DOUBLE_EQ(world.weatherRate, 1.0 / 21600);
    struct Row {
        int32_t before;
        double rate;
    };
    // The time is raised by one before the rate is taken. 21599 becomes 21600 and reaches full
    // strength, which holds through 64800; 64801 has 21599 of the last 21600 ticks left. A
    // negative time gives a rate of 0, not a negative one.
    for (const Row& r : {Row{21599, 1.0}, Row{64798, 1.0}, Row{64799, 1.0}, Row{64800, 21599.0 / 21600}, Row{-50, 0.0}}) {
        world.weatherTime = r.before;
        env.UpdateWeatherEvents();
        EXPECT_DOUBLE_EQ(world.weatherRate, r.rate) << r.before;
    }
    // The step to 86400 ends the event and clears the flag, the rate and the time, so a later
    // event starts from zero.
    world.weatherTime = 86399;
    log = KvTest::Logged([&] { env.UpdateWeatherEvents(); });
    EXPECT_NE(log.find("Weather over."), std::string::npos);
    EXPECT_FALSE(world.isOnWeather);
    EXPECT_EQ(world.weatherRate, 0.0);
    EXPECT_EQ(world.weatherTime, 0);
    EXPECT_FALSE(env.Lightning());
}

TEST_F(ServerEnvironment, TheWindWandersInsideItsBoundsAndTheClockRuns)
{
    // The wind starts as not a number to show that the first step brings it back into range; a NaN
    // would fail both bound checks below.
    world.windSpeed = std::nan("");
    world.windAcc = 0.4;
    world.daySpeed = 1.0;
    double lo = 0.0, hi = 0.0;
    bool moved = false;
    KvTest::Logged([&] {
        // A failed ASSERT in here returns only from the lambda, so the loop stops and the checks
        // after it still run. The whole loop is wrapped in Logged because weather events may begin
        // and end within it.
        for (int t = 0; t < 200000; ++t) {
            env.UpdateWeatherEvents();
            ASSERT_GE(world.windSpeed, -4.0);
            ASSERT_LE(world.windSpeed, 4.0);
            ASSERT_GE(world.windAcc, -0.5);
            ASSERT_LE(world.windAcc, 0.5);
            ASSERT_GE(world.weatherRate, 0.0);
            ASSERT_LE(world.weatherRate, 1.0);
            lo = std::min(lo, world.windSpeed);
            hi = std::max(hi, world.windSpeed);
            moved = moved || world.windSpeed != 0.0;
        }
    });
    EXPECT_TRUE(moved);
    EXPECT_LT(lo, hi);
    EXPECT_EQ(env.Tick(), 200000);
    // The same update steps the clock, once per call: 200000 ticks are two full days and 27200
    // more.
    EXPECT_EQ(world.dayTime, 200000 % 86400);
    // No session plays: nothing is sent, whether by the period or on request.
    env.RequestSend();
    env.SendClocks();
    EXPECT_EQ(sends, 0);
}

} // namespace
