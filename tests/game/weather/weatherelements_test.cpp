// The client's weather elements: the kinds' file, making elements, the area that keeps them, the
// liquid they fall into, rain's splash and sound, snow and flame settling, fading and glowing, and
// the environment's spawn actions that make them above the view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/enumnametables.h"
#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "entities/entitycollider.h"
#include "weather/weatherclient.h"
#include "weather/weatherregistry.h"
#include "world/chunkmanager.h"

namespace {

using WeatherElementNS::AIClient;
using WeatherElementNS::Entity;
using WeatherElementNS::WeatherElementClient;

// The game's generator, replayed.
struct WeatherSeq {
    uint32_t x;
    explicit WeatherSeq(uint32_t seed) : x(seed) {}
    // Steps the state with 32-bit wraparound and returns its upper 16 bits, so results lie in
    // 0..65535. Both constants and the shift must match the game's generator, or the predictions
    // made from it go wrong.
    uint32_t Raw()
    {
        x = x * 1194211693u + 12345u;
        return x >> 16;
    }
};

// ---- the kinds' file -----------------------------------------------------------------------------

class WeatherFile : public testing::Test {
protected:
    // The name tables are shared by the whole process, so they are filled before a test loads any
    // text and cleared after it.
    void SetUp() override { FillEnumNameTables(); }
    void TearDown() override { ClearEnumNameTables(); }
};

TEST_F(WeatherFile, TheThreeKindsBindTheirBehaviours)
{
    WeatherElementRegistry registry;
    registry.LoadFromText(R"([{"rain": {"textureData": "weather/rain.png", "pAI": "Rain_AI"},
                               "snow": {"textureData": "weather/snow.png", "pAI": "Snow_AI"},
                               "flame": {"textureData": "weather/flame.png", "pAI": "Flame_AI", "other": 3}}])",
                          false);
    EXPECT_EQ(registry.Find(WeatherElementNS::KIND_RAIN)->ai, &AIClient::Rain_AI);
    EXPECT_EQ(registry.Find(WeatherElementNS::KIND_SNOW)->ai, &AIClient::Snow_AI);
    EXPECT_EQ(registry.Find(WeatherElementNS::KIND_FLAME)->ai, &AIClient::Flame_AI);
    for (int32_t kind : {1, 2, 3}) EXPECT_TRUE(registry.CanSpawn(kind)) << kind;
    // These are numbers on both sides of the three kinds, including negative and far too large
    // ones: the query must answer false for them and not index past its records.
    for (int32_t kind : {-1, 0, 4, 9, 10, 1000}) EXPECT_FALSE(registry.CanSpawn(kind)) << kind;
    EXPECT_EQ(registry.Find(0), nullptr);
    EXPECT_EQ(registry.Find(10), nullptr);
}

TEST_F(WeatherFile, AFileThatLeavesAKindWithoutABehaviourIsRefusedNamingIt)
{
    struct Row {
        const char* text;
        const char* named; // a word the error must hold
    };
    // Loading must throw, and the message must contain the given word. With several kinds absent,
    // as for an empty array, the one looked for is rain. Names are matched by exact case, so
    // "Rain" and "rain_ai" are as unknown as "hail".
    const Row rows[] = {
        // A kind left out, or its behaviour left out or not a string.
        {R"([{"snow": {"pAI": "Snow_AI"}, "flame": {"pAI": "Flame_AI"}}])", "\"rain\""},
        {R"([{"rain": {"pAI": "Rain_AI"}, "flame": {"pAI": "Flame_AI"}}])", "\"snow\""},
        {R"([{"rain": {"pAI": "Rain_AI"}, "snow": {"pAI": "Snow_AI"}}])", "\"flame\""},
        {R"([{"rain": {"pAI": "Rain_AI"}, "snow": {"pAI": "Snow_AI"}, "flame": {"textureData": "x.png"}}])", "\"flame\""},
        {R"([{"rain": {"pAI": 3}, "snow": {"pAI": "Snow_AI"}, "flame": {"pAI": "Flame_AI"}}])", "\"rain\""},
        {R"([{"rain": "Rain_AI", "snow": {"pAI": "Snow_AI"}, "flame": {"pAI": "Flame_AI"}}])", "\"rain\""},
        // A root that is not an array gives no kinds at all.
        {R"({"rain": {"pAI": "Rain_AI"}, "snow": {"pAI": "Snow_AI"}, "flame": {"pAI": "Flame_AI"}})", "\"rain\""},
        {"[]", "\"rain\""},
        // Names no table holds.
        {R"([{"hail": {"pAI": "Rain_AI"}}])", "hail"},
        {R"([{"rain": {"pAI": "Hail_AI"}}])", "Hail_AI"},
        {R"([{"Rain": {"pAI": "Rain_AI"}}])", "Rain"},
        {R"([{"rain": {"pAI": "rain_ai"}}])", "rain_ai"},
    };
    for (const Row& r : rows) {
        WeatherElementRegistry registry;
        try {
            registry.LoadFromText(r.text, false);
            // Reached when loading returns normally; without it a text wrongly accepted would pass
            // the test unnoticed.
            ADD_FAILURE() << "accepted: " << r.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.named), std::string::npos) << e.what() << " for " << r.text;
        }
    }
}

TEST_F(WeatherFile, TextThatIsNotJsonIsRefused)
{
    // Covers empty text, arrays cut short and plain words. The type of the exception is left open
    // here, unlike the refusals of well-formed text above.
    for (const char* text : {"", "[{", "not json", "[{\"rain\": {\"pAI\": \"Rain_AI\"}"}) {
        WeatherElementRegistry registry;
        EXPECT_ANY_THROW(registry.LoadFromText(text, false)) << text;
    }
}

// Runs without the fixture, so the lookup of behaviour names is exercised without this test
// filling the enum name tables.
TEST(WeatherBehaviourNames, TheTableHoldsTheThreeNamesAndNothingElse)
{
    int count = 0;
    const char* const* names = WeatherElementAINames(count);
    ASSERT_EQ(count, 3);
    const WeatherElementAI expected[] = {&AIClient::Rain_AI, &AIClient::Snow_AI, &AIClient::Flame_AI};
    for (int i = 0; i < count; ++i) {
        WeatherElementAI ai = nullptr;
        LookupWeatherElementAI(ai, names[i]);
        EXPECT_EQ(ai, expected[i]) << names[i];
    }
    // The match is exact: a different case or a trailing space is refused. A failed lookup throws
    // with the name in its message and leaves the output pointer null, as checked after the catch.
    for (const char* bad : {"", "Gore_AI", "RAIN_AI", "Rain_AI "}) {
        WeatherElementAI ai = nullptr;
        try {
            LookupWeatherElementAI(ai, bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot get string key from mapper:\n") + bad + "\n");
        }
        EXPECT_EQ(ai, nullptr);
    }
}

// ---- elements and their AI -----------------------------------------------------------------------

class WeatherElements : public testing::Test {
protected:
    // Builds the records by hand instead of loading a file, so these tests need no name tables.
    // The fixed seed makes random angles and splashes repeat from run to run. Only chunk (0, 0) is
    // added, and the collider is null, so tests set the collision state themselves.
    void SetUp() override
    {
        savedEffects = g_effects;
        SeedGameRandom(4242);
        registry.Record(WeatherElementNS::KIND_RAIN).ai = &AIClient::Rain_AI;
        registry.Record(WeatherElementNS::KIND_SNOW).ai = &AIClient::Snow_AI;
        registry.Record(WeatherElementNS::KIND_FLAME).ai = &AIClient::Flame_AI;
        EffectType point;
        point.gfxWidth = 4;
        point.gfxHeight = 4;
        point.frameStyles = 1;
        point.disappearTime = 100;
        // The well-known effect ids are global, and here they are pointed at types in this
        // fixture's own registry. That is why the old set is saved first and put back in TearDown;
        // otherwise later tests would hold ids from a registry that is gone.
        g_effects.liquidParticular = effectTypes.AddType(point);
        g_effects.flameStar = effectTypes.AddType(point);
        effects.SetView(EffectNS::View{0, 0, 800, 600});
        ai.SetView(WeatherElementNS::ElementView{0, 0, 800, 600});
        chunks.AddChunk(0, 0);
        ai.Init(&effects,
                [this](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
                    lights.push_back({x, y, a, r, g, b});
                },
                nullptr, &chunks);
    }
    void TearDown() override { g_effects = savedEffects; }

    // The pointers are those of the manager's own elements, so they are for use at once, before a
    // later pass or Clear can take the elements away.
    std::vector<Entity*> Live()
    {
        std::vector<Entity*> out;
        elements.ForEachLive([&](Entity& e) { out.push_back(&e); });
        return out;
    }
    // One tick of the kind as the client runs it, the block test standing in for the collider:
    // metBlock sets colOver after the move.
    void Tick(bool metBlock = false)
    {
        // The order matters: the behaviours set speed and angle before Update runs the elements,
        // and a collision state set afterwards is seen by the behaviours on the next tick. Tests
        // that expect a removal call Prepare once more before looking at the live elements.
        elements.Prepare();
        ai.UpdateAll();
        elements.Update();
        if (metBlock) elements.ForEachLive([](Entity& e) {
            if (e.HasControl(EntityNS::CONTROL_CHECK_BLOCK)) e.SetState(EntityNS::STATE_COL_OVER, true);
        });
    }
    int EffectCount()
    {
        // Prepare runs first so that effects made since the last call are brought in before the
        // count.
        effects.Prepare();
        int n = 0;
        effects.ForEachLive([&](EffectNS::Entity&) { ++n; });
        return n;
    }

    struct LightCall {
        int32_t x, y;
        uint8_t a, r, g, b;
    };
    // Declaration order is also construction order: the effects take the address of the effect
    // types, the element manager that of the registry, and the behaviours refer to the manager.
    // Moving a user above what it uses would also reverse their destruction.
    WellKnownEffects savedEffects;
    WeatherElementRegistry registry;
    EffectRegistry effectTypes;
    EffectNS::Effect effects{nullptr, &effectTypes};
    WorldNS::ChunkManager chunks;
    WeatherElementClient elements{nullptr, &registry};
    AIClient ai{elements};
    std::vector<LightCall> lights;
};

TEST_F(WeatherElements, CreateMakesALiveRotatedBoxOnlyForKindsWithABehaviour)
{
    Entity* e = elements.Create(WeatherElementNS::KIND_RAIN, 2, 30, 1, 100.5, 40.0, -0.5, 16.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Live().size(), 1u); // live at once, before any flush
    EXPECT_EQ(e->type, WeatherElementNS::KIND_RAIN);
    EXPECT_EQ(e->variant, 1);
    EXPECT_EQ(e->shape, 2);
    EXPECT_EQ(e->width, 2);
    EXPECT_EQ(e->height, 30);
    EXPECT_DOUBLE_EQ(e->x, 100.5);
    EXPECT_DOUBLE_EQ(e->y, 40.0);
    EXPECT_DOUBLE_EQ(e->spx, -0.5);
    EXPECT_DOUBLE_EQ(e->spy, 16.0);
    EXPECT_TRUE(e->HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_TRUE(e->HasControl(EntityNS::CONTROL_CLIENT_MOVED));

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        int32_t type, width, height;
        double x, y, sx, sy;
    };
    // One fault per row: first a kind without a behaviour or outside the records, then a width or
    // height that is not positive, then a position or speed that is NaN or infinite. Creation
    // answers null for them, and the live count after the loop shows nothing was added.
    const Row refused[] = {
        {0, 8, 8, 0, 0, 0, 0},   {4, 8, 8, 0, 0, 0, 0},   {10, 8, 8, 0, 0, 0, 0}, {-3, 8, 8, 0, 0, 0, 0},
        {2, 0, 8, 0, 0, 0, 0},   {2, 8, -1, 0, 0, 0, 0},  {2, 8, 8, nan, 0, 0, 0}, {2, 8, 8, 0, inf, 0, 0},
        {2, 8, 8, 0, 0, -inf, 0}, {2, 8, 8, 0, 0, 0, nan},
    };
    for (const Row& r : refused)
        EXPECT_EQ(elements.Create(r.type, r.width, r.height, 0, r.x, r.y, r.sx, r.sy), nullptr) << r.type << " " << r.x;
    EXPECT_EQ(Live().size(), 1u);

    // A kind the file left without a behaviour is never made.
    registry.Record(WeatherElementNS::KIND_SNOW).ai = nullptr;
    EXPECT_EQ(elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 0, 0, 0, 0), nullptr);
}

TEST_F(WeatherElements, TheManagerStopsAtItsLimit)
{
    // Fills the manager exactly to its limit. The next creation must return null and leave the
    // count as it was, so callers have to expect null even for valid arguments.
    for (unsigned i = 0; i < WeatherElementClient::MAX_ELEMENTS; ++i)
        ASSERT_NE(elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 10, 10, 0, 0), nullptr) << i;
    EXPECT_EQ(elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 10, 10, 0, 0), nullptr);
    EXPECT_EQ(elements.Count(), WeatherElementClient::MAX_ELEMENTS);
}

TEST_F(WeatherElements, ElementsAreKeptOnlyNearTheView)
{
    // A view of 800 x 600 at (0, 0) keeps boxes overlapping x -600..1400 and y -128..728.
    struct Row {
        double x, y;
        bool kept;
    };
    // Boxes are 8 x 8 and must overlap the area, not just touch it. At x = -608 the right edge is
    // exactly -600, so it is dropped; at -607.5 it reaches -599.5 and is kept. On the far side a
    // box starting at 1400 is already out. The y rows do the same with -128 and 728.
    const Row rows[] = {
        {-608, 100, false}, {-607.5, 100, true}, {1399.9, 100, true}, {1400, 100, false},
        {100, -136, false}, {100, -135.5, true}, {100, 727.9, true},  {100, 728, false},
        {0, 0, true},
    };
    for (const Row& r : rows) {
        Entity* e = elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, r.x, r.y, 0, 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(ai.InKeptArea(*e), r.kept) << r.x << ", " << r.y;
        elements.Clear();
    }
    // The pass removes those outside.
    elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 1400, 100, 0, 0);
    elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 1000, 100, 0, 0);
    Tick();
    elements.Prepare();
    ASSERT_EQ(Live().size(), 1u);
    // Snow moves 3 pixels a tick at a random angle, so the survivor may have shifted sideways by
    // up to that much.
    EXPECT_NEAR(Live()[0]->x, 1000.0, 3.0);
}

TEST_F(WeatherElements, RainMeetingABlockGoesAndSplashesOneTimeInFour)
{
    int splashes = 0, predicted = 0;
    for (int i = 0; i < 40; ++i) {
        Entity* e = elements.Create(WeatherElementNS::KIND_RAIN, 2, 20, 0, 100 + i, 100, 0, 16);
        ASSERT_NE(e, nullptr);
        e->SetState(EntityNS::STATE_COL_OVER, true);
        // Copies the generator's state without advancing the game's own, then makes the draw the
        // behaviour is about to make. This holds only while the splash decision is the first draw
        // in the tick; another draw ahead of it would break the prediction.
        WeatherSeq seq(GameRandomState());
        const bool splash = seq.Raw() % 4 == 0;
        predicted += splash;
        const int before = EffectCount();
        Tick();
        elements.Prepare();
        EXPECT_TRUE(Live().empty()) << i;
        splashes += EffectCount() - before;
        EXPECT_EQ(EffectCount() - before, splash ? 1 : 0) << i;
    }
    // Guards against a seed under which no splash is due, when the comparison below would hold
    // with both counts at zero.
    EXPECT_GT(predicted, 0);
    EXPECT_EQ(splashes, predicted);
}

TEST_F(WeatherElements, RainFallingIntoLiquidGoesUnlessTheLiquidIsBlocked)
{
    // Liquid at unit (10, 10); rain whose centre enters it counts; a blocked liquid and an empty
    // level do not.
    struct Row {
        uint32_t id, amount;
        bool blocked;
        bool gone;
    };
    // Only the first row has liquid with an amount above zero and no block, so it alone removes
    // the rain. The same unit is rewritten for each row, so both the liquid bits and the flag must
    // be set every time.
    const Row rows[] = {{1, 32, false, true}, {1, 32, true, false}, {1, 0, false, false}, {0, 0, false, false}};
    for (const Row& r : rows) {
        WorldNS::Unit* u = chunks.GetUnit(10, 10);
        u->SetLiquidBits(r.id, r.amount);
        u->SetFlag2(WorldNS::Unit::NO_LIQUID, r.blocked);
        // Centre (161, 170): unit (10, 10).
        Entity* e = elements.Create(WeatherElementNS::KIND_RAIN, 2, 20, 0, 160, 160, 0, 16);
        ASSERT_NE(e, nullptr);
        Tick();
        elements.Prepare();
        EXPECT_EQ(Live().empty(), r.gone) << r.id << " " << r.amount << " " << r.blocked;
        // Rain that survived its row would otherwise still be live and spoil the next row's check
        // for an empty list.
        elements.Clear();
    }
}

TEST_F(WeatherElements, FallingRainIsDrawnAsATurnedHalfClearStreakAndAsksForItsSound)
{
    Entity* e = elements.Create(WeatherElementNS::KIND_RAIN, 2, 40, 2, 100, 100, 3.0, 16.0);
    ASSERT_NE(e, nullptr);
    ai.UpdateEntity(*e);
    EXPECT_DOUBLE_EQ(e->angle, std::atan2(16.0, 3.0));
    // The streak's picture is upright, so its turn is measured from straight down. Rain with no
    // sideways speed has a direction of a quarter turn and is drawn unturned.
    EXPECT_FLOAT_EQ(e->spriteEx.angle, static_cast<float>(std::atan2(16.0, 3.0) - M_PI / 2));
    EXPECT_EQ(e->color.ToPacked(), AIClient::RAIN_TINT);
    // The variant picks a column of the picture: variant 2 times width 2 gives 4. The cut's height
    // of 60 is not the element's own height, which is 40 here.
    EXPECT_EQ(e->cut.x, 4);
    EXPECT_EQ(e->cut.width, 2u);
    EXPECT_EQ(e->cut.height, 60u);
    // The streak turns about its own middle, half of 2 by 40.
    EXPECT_FLOAT_EQ(e->spriteEx.rotateX, 1.0f);
    EXPECT_FLOAT_EQ(e->spriteEx.rotateY, 20.0f);
    EXPECT_TRUE(ai.RainVisible());
}

TEST_F(WeatherElements, TheRainSoundPlaysEveryHundredTicksWhileRainFalls)
{
    // Rain on ticks given by the table: the sound plays on ticks that are multiples of 100 with rain.
    std::vector<int> played;
    for (int tick = 0; tick < 450; ++tick) {
        // The dry stretch runs from tick 150 to 299, so the multiple of 100 at tick 200 has no
        // rain and stays silent, while 300 plays on the first wet tick again.
        const bool raining = tick < 150 || tick >= 300;
        if (raining) {
            Entity* e = elements.Create(WeatherElementNS::KIND_RAIN, 2, 20, 0, 100, 100, 0, 16);
            ai.UpdateEntity(*e);
            elements.Clear();
        }
        // Taking the sound also counts the tick and clears the mark that rain was seen, as the
        // checks after it show. It therefore has to be called once per tick, dry ones included, or
        // the hundred-tick beat would drift.
        if (ai.TakeRainSound()) played.push_back(tick);
        EXPECT_FALSE(ai.RainVisible());
    }
    EXPECT_EQ(played, (std::vector<int>{0, 100, 300, 400}));
    EXPECT_EQ(ai.TickCount(), 450);
}

TEST_F(WeatherElements, SnowSettlesAndFadesOverSixtyFourTicks)
{
    Entity* e = elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 3, 200, 100, 0, 0);
    ASSERT_NE(e, nullptr);
    Tick();
    EXPECT_EQ(e->color.ToPacked() >> 24, 255u);
    // Variant 3 times width 8 selects the column at 24.
    EXPECT_EQ(e->cut.x, 24);
    EXPECT_EQ(e->cut.width, 8u);
    // The angle stays within 30 degrees of straight down, which is a quarter turn, so snow drifts
    // sideways but never rises. The speed's length is 3 whatever the angle.
    EXPECT_GE(e->angle, M_PI / 3);
    EXPECT_LE(e->angle, 2 * M_PI / 3);
    EXPECT_NEAR(std::hypot(e->spx, e->spy), 3.0, 1e-9);
    for (int i = 0; i < 20; ++i) {
        Tick();
        EXPECT_EQ(e->color.ToPacked() >> 24, 255u);
        EXPECT_GE(e->angle, M_PI / 3 - 1e-12);
        EXPECT_LE(e->angle, 2 * M_PI / 3 + 1e-12);
    }
    // It meets a block: on the next update it lands with alpha 251 and keeps its place.
    e->SetState(EntityNS::STATE_COL_OVER, true);
    elements.Prepare();
    ai.UpdateAll();
    elements.Update();
    EXPECT_EQ(e->landed, 1);
    EXPECT_EQ(e->landedTicks, 1);
    // The first landed tick already fades: 63/64 of 255 is 251.02, truncated to 251.
    EXPECT_EQ(e->color.ToPacked() >> 24, 251u);
    // Landing drops the block check, so a settled flake is no longer tested against blocks.
    EXPECT_FALSE(e->HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    // Taken after the landing update, as the place the flake must hold for the rest of its fade.
    const double x = e->x, y = e->y;
    for (int n = 2; n <= 64; ++n) {
        Tick();
        // An assertion that stops the test, because the lines below read through the element's
        // pointer, which must not be used once the element is gone.
        ASSERT_EQ(Live().size(), 1u) << n;
        EXPECT_EQ(e->landedTicks, n);
        EXPECT_EQ(e->color.ToPacked() >> 24, static_cast<uint32_t>(std::trunc((64 - n) * 0.015625 * 255))) << n;
        EXPECT_DOUBLE_EQ(e->x, x);
        EXPECT_DOUBLE_EQ(e->y, y);
    }
    // At landed tick 64 the flake is fully clear but still live; it takes one more update to
    // remove it.
    EXPECT_EQ(e->color.ToPacked() >> 24, 0u);
    Tick();
    elements.Prepare();
    EXPECT_TRUE(Live().empty());
}

TEST_F(WeatherElements, FlameGlowsEveryTickFallingOrLandedAndFadesOverThirtyTwo)
{
    Entity* e = elements.Create(WeatherElementNS::KIND_FLAME, 8, 8, 1, 300, 200, 0, 0);
    ASSERT_NE(e, nullptr);
    int ticks = 0;
    for (int i = 0; i < 10; ++i, ++ticks) {
        // The centre is taken before the tick because the light is placed before the element
        // moves. At the start the centre is (304, 204), which is unit (19, 12). Floor rather than
        // a plain cast keeps negative positions in the right unit.
        const double cx = e->x + 4, cy = e->y + 4;
        lights.clear();
        Tick();
        ASSERT_EQ(lights.size(), 1u) << i;
        EXPECT_EQ(lights[0].x, static_cast<int32_t>(std::floor(cx / 16))) << i;
        EXPECT_EQ(lights[0].y, static_cast<int32_t>(std::floor(cy / 16))) << i;
        EXPECT_EQ(lights[0].a, 16);
        EXPECT_EQ(lights[0].r + lights[0].g + lights[0].b, 0);
        // The speed along the angle is 8 for flame, against 3 for snow.
        EXPECT_NEAR(e->spy, std::sin(e->angle) * 8, 1e-9);
    }
    // Set once: after the first landed update the element keeps counting landed ticks without the
    // state being set again.
    e->SetState(EntityNS::STATE_COL_OVER, true);
    for (int n = 1; n <= 32; ++n) {
        lights.clear();
        Tick();
        ASSERT_EQ(Live().size(), 1u) << n;
        EXPECT_EQ(lights.size(), 1u) << n;
        EXPECT_EQ(e->landedTicks, n);
        // The fade takes half as long as snow's. The first landed tick gives 31/32 of 255, which
        // is 247.03 and truncates to 247; tick 32 gives 0.
        EXPECT_EQ(e->color.ToPacked() >> 24, static_cast<uint32_t>(std::trunc((32 - n) * 0.03125 * 255))) << n;
    }
    // The update that removes the flame must cast no light, so the list is emptied first to tell
    // it from the light of tick 32.
    lights.clear();
    Tick();
    elements.Prepare();
    EXPECT_TRUE(Live().empty());
    EXPECT_TRUE(lights.empty());
}

TEST_F(WeatherElements, AnElementStillFallingGoesOnTheUpdateWhereItsTimeIs501)
{
    Entity* e = elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 400, 300, 0, 0);
    ASSERT_NE(e, nullptr);
    // Kept in view: the view follows it.
    for (int i = 0; i < 501; ++i) {
        // The view is moved so that the element always sits at (400, 300) within it. Otherwise it
        // could fall out of the kept area and be removed for that reason before its time ran out.
        ai.SetView(WeatherElementNS::ElementView{e->x - 400, e->y - 300, 800, 600});
        Tick();
        ASSERT_EQ(Live().size(), 1u) << i;
    }
    // After 501 updates the time is 501 and the element is still live. The limit is tested on the
    // following update, which removes it.
    EXPECT_EQ(e->time, 501);
    ai.SetView(WeatherElementNS::ElementView{e->x - 400, e->y - 300, 800, 600});
    Tick();
    elements.Prepare();
    EXPECT_TRUE(Live().empty());
}

TEST_F(WeatherElements, AnElementOverUnloadedChunksGoes)
{
    // The collider's area test: only chunk (0, 0) is loaded.
    EntityNS::EntityCollider collider(false, chunks);
    // Initialises the behaviours again, this time with a real collider, so the loaded-area test
    // takes part. The fixture passes none.
    ai.Init(&effects, nullptr, &collider, &chunks);
    Entity* inside = elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, 4000, 4000, 0, 0);
    // Both views are placed so that their element lies well within the kept area. Being over
    // loaded chunks is then the one thing that differs: (4000, 4000) falls in chunk (0, 0), while
    // x = -100 lies left of it.
    ai.SetView(WeatherElementNS::ElementView{3600, 3700, 800, 600});
    // Updates the single element directly so that its flag can be read afterwards, without a whole
    // pass running.
    ai.UpdateEntity(*inside);
    EXPECT_FALSE(inside->HasControl(EntityNS::CONTROL_OUT_OF_LOADED));
    elements.Clear();
    Entity* outside = elements.Create(WeatherElementNS::KIND_SNOW, 8, 8, 0, -100, 100, 0, 0);
    ai.SetView(WeatherElementNS::ElementView{-400, 0, 800, 600});
    Tick();
    elements.Prepare();
    EXPECT_TRUE(Live().empty());
    (void)outside;
}

} // namespace
