// The client's native block screen behaviours and the block scan that runs them: the frame tests,
// the random draws in their order (taken even when nothing is made), the light they add, the
// glyphs' drift to their targets (only into data that can hold one), the block particle emitters
// and the lava's flames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/behaviours.h"
#include "blocks/blockconfig.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "client/actionclient.h"
#include "client/clientcamera.h"
#include "client/screenbehaviours.h"
#include "content/gamerandom.h"
#include "content/userdata.h"
#include "effects/chasetarget.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "utils/kvjson.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

namespace {

// The ids double as indices into table.blocks, so SB_COUNT must stay last: SetUp sizes the table
// by it.
enum : int { SB_STONE = 1, SB_TORCH, SB_LAMP, SB_BIG_LAMP, SB_DARK_LAMP, SB_STAND, SB_BOOK, SB_ALTAR, SB_COUNT };

// One call of the light callback. Only the first of the four colour channels is kept, which is
// enough to recognise the lamps' 20.
struct SbLight {
    int32_t x, y;
    int c0;
};

// The game's generator, replayed.
uint32_t SbStep(uint32_t& state)
{
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The result is the upper
    // half of the state, 0 to 65535, so dividing it by 65536.0 gives a number from 0 up to but not
    // including 1. From state 1 the new state is 1194224038 and the draw 18222.
    state = state * 1194211693u + 12345u;
    return state >> 16;
}

// Builds a small world of one chunk, a block table, an effect registry and user data types, and
// points the game's globals at them. A test puts blocks, runs a behaviour by name or through the
// scan, then looks at the effects and lights it left and at the generator's state.
class ScreenBehavioursTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The globals are copied before anything below overwrites them. TearDown puts them back,
        // and it must: g_userDataTypes points at a member that dies with the fixture.
        savedEffects = g_effects;
        savedBlocks = g_wellKnownBlocks;
        savedTypes = g_userDataTypes;
        g_userDataTypes = &types;
        // Without this, Run would find no function behind a behaviour's name.
        BlockNS::RegisterScreenBehaviours();
        chaseType = types.DefineFromJson(Kelvane::Json::Load(R"([["double", "targetX"], ["double", "targetY"]])"), 0,
                                         "Grovanthel", "EffectEntity", "Chast");
        // Named as a chase data but with nowhere to put a point: two ints.
        badChaseType = types.DefineFromJson(Kelvane::Json::Load(R"([["int", "a"], ["int", "b"]])"), 0, "Other",
                                            "EffectEntity", "Chast");
        // Has the two doubles of a chase data but another name, so the shape alone must not be
        // enough to take a target.
        plainType = types.DefineFromJson(Kelvane::Json::Load(R"([["double", "x"], ["double", "y"]])"), 0, "Grovanthel",
                                         "EffectEntity", "Spark");
        EffectType point;
        point.gfxWidth = 4;
        point.gfxHeight = 4;
        point.frameStyles = 1;
        point.disappearTime = 60;
        // Each id gets a registry entry of its own, though all share one shape, so that Made can
        // tell the effects apart by type.
        for (int32_t* id : {&g_effects.fire, &g_effects.fireSmoke, &g_effects.chip, &g_effects.liquidParticular,
                            &g_effects.redstoneSmoke, &g_effects.heal, &g_effects.fallenFlameStar})
            *id = registry.AddType(point);
        chaseAI = registry.AddAI(EffectAI{FindNativeEffectAI("Chast_AI"), chaseType});
        EffectType glyph = point;
        // A glyph needs both: the data type gives it room for the target point, and the AI moves
        // it there on each tick.
        glyph.ai = chaseAI;
        glyph.userDataType = chaseType;
        g_effects.chastingWord = registry.AddType(glyph);

        table.blocks.resize(SB_COUNT);
        table.blocks[SB_STONE].collision = BlockNS::SOLID;
        table.blocks[SB_STONE].particleColor = 0xFF112233u;
        table.blocks[SB_LAMP].type = BlockNS::TILE;
        const uint8_t glow[4] = {20, 30, 10, 5};
        std::copy(glow, glow + 4, table.blocks[SB_LAMP].lightColor);
        BlockData& big = table.blocks[SB_BIG_LAMP];
        big.type = BlockNS::FURNITURE;
        // The light rectangle is smaller than the block: two units by one, one column in from the
        // left on the top row. It therefore gives two lights, not six.
        big.width = 3, big.height = 2, big.lightX = 1, big.lightY = 0, big.lightWi = 2, big.lightHi = 1;
        std::copy(glow, glow + 4, big.lightColor);
        BlockData& dark = table.blocks[SB_DARK_LAMP];
        // Differs from the big lamp in the light's width alone, so nothing else can be the reason
        // that it stays dark.
        dark = big;
        dark.lightWi = 0;
        g_wellKnownBlocks.book = SB_BOOK;
        // The only chunk. Units given to Put have to lie in it.
        chunks.AddChunk(0, 0);

        context.map = &map;
        context.effects = &effects;
        context.light = [this](int32_t x, int32_t y, uint8_t c0, uint8_t, uint8_t, uint8_t) { lights.push_back({x, y, c0}); };
        // Wide enough for every effect made here: the furthest unit used, 100, starts at pixel
        // 1600.
        effects.SetView(EffectNS::View{-4000, -4000, 8000, 8000});
    }
    void TearDown() override
    {
        g_effects = savedEffects;
        g_wellKnownBlocks = savedBlocks;
        g_userDataTypes = savedTypes;
    }
    void Put(int x, int y, int id, uint32_t tag = 0, uint32_t animation = 0)
    {
        // The unit is used unchecked, so its chunk must have been added before.
        WorldNS::Unit* u = chunks.FindUnit(x, y);
        u->WriteTileFront(static_cast<uint32_t>(id), tag);
        u->SetAnimationIndex(animation);
    }
    void Run(const char* name, int32_t x, int32_t y, int32_t frame)
    {
        const BlockNS::ScreenBehaviour behaviour =
            BlockNS::FindScreenBehaviour(BlockNS::BehaviourNames(BlockNS::HookKind::SCREEN_UPDATE).Get(name));
        // A fatal assertion leaves only this helper, not the test that called it; the checks after
        // a failed Run still go on.
        ASSERT_NE(behaviour, nullptr) << name;
        context.frameCounter = frame;
        behaviour(context, x, y);
    }
    // Collects the live effects of one type, or of all types for 0. The pointers refer to entities
    // owned by effects, so fetch them again after a Tick or Clear instead of keeping them.
    std::vector<EffectNS::Entity*> Made(int32_t type = 0)
    {
        effects.Prepare();
        std::vector<EffectNS::Entity*> out;
        effects.ForEachLive([&](EffectNS::Entity& e) {
            if (type == 0 || e.id == type) out.push_back(&e);
        });
        return out;
    }

    UserDataTypes types;
    int chaseType = 0, badChaseType = 0, plainType = 0, chaseAI = 0;
    EffectRegistry registry;
    // Members are built in the order they are declared. The registry has to come before the
    // effects that take its address, and the chunks and table before the map that refers to them.
    EffectNS::Effect effects{nullptr, &registry};
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    BlockNS::ScreenContext context;
    std::vector<SbLight> lights;
    WellKnownEffects savedEffects;
    WellKnownBlockIds savedBlocks;
    UserDataTypes* savedTypes = nullptr;
};

} // namespace

TEST_F(ScreenBehavioursTest, EachBehaviourActsOnItsFramesAndTakesItsDrawsInOrder)
{
    struct Case {
        const char* what;
        const char* behaviour;
        int x, y, id;
        uint32_t tag, animation;
        int32_t frame;
        size_t effects, lights, draws;
    };
    // The last three numbers are the effects, lights and draws expected. For several blocks the
    // unit's place is added to the frame, so that neighbours do not all act at once: the sponge
    // has 100 + 28 + 0 = 128, and the chest -20 + 4 + 0 = -16, which turns into -15 one frame
    // later and does nothing.
    const Case cases[] = {
        {"a redstone torch at tag 0: nothing", "UpdateRedstoneTorch", 64, 40, SB_TORCH, 0, 0, 0, 0, 0, 0},
        {"a lit torch off its smoke frame: light only", "UpdateRedstoneTorch", 64, 40, SB_TORCH, 1, 0, 1, 0, 1, 0},
        {"a lit torch on its smoke frame", "UpdateRedstoneTorch", 64, 40, SB_TORCH, 1, 0, 32, 1, 1, 5},
        {"a tile lamp lights its unit", "UpdateLamp", 70, 40, SB_LAMP, 1, 0, 3, 0, 1, 0},
        {"an unlit lamp", "UpdateLamp", 70, 40, SB_LAMP, 0, 0, 3, 0, 0, 0},
        {"a furniture lamp lights its rectangle", "UpdateLamp", 70, 40, SB_BIG_LAMP, 1, 0, 3, 0, 2, 0},
        {"a furniture lamp of width 0 lights nothing", "UpdateLamp", 70, 40, SB_DARK_LAMP, 1, 0, 3, 0, 0, 0},
        {"a brewing stand at rest", "UpdateBrewingStand", 80, 40, SB_STAND, 0, 0, 64, 0, 0, 0},
        {"a working brewing stand off its frame", "UpdateBrewingStand", 80, 40, SB_STAND, 0, 1, 65, 0, 0, 0},
        {"a working brewing stand: a flame and smoke", "UpdateBrewingStand", 80, 40, SB_STAND, 0, 1, 64, 2, 0, 5},
        {"an ender chest at negative units: -16 is a multiple", "UpdateEnderChest", -20, 4, SB_STONE, 0, 0, 0, 1, 0, 3},
        {"an ender chest off its frame", "UpdateEnderChest", -20, 4, SB_STONE, 0, 0, 1, 0, 0, 0},
        {"a wet sponge drips every 128 frames", "UpdateWetSponge", 100, 28, SB_STONE, 0, 0, 0, 1, 0, 4},
        {"an altar flames every 64 frames", "UpdateNetherAltar", 64, 50, SB_ALTAR, 0, 0, 0, 1, 0, 5},
        {"a closed portal", "UpdatePortalDoor", 60, 4, SB_STONE, 0, 0, 0, 0, 0, 0},
        {"an open portal draws a glyph", "UpdatePortalDoor", 60, 4, SB_STONE, 1, 0, 0, 1, 0, 5},
        {"a tower does nothing", "UpdateBurnerTower", 60, 4, SB_STONE, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so what the last case made has to go before anything is
        // counted.
        effects.Clear();
        lights.clear();
        // Negative units lie outside the only chunk, so no block is put for them; the ender chest
        // must act without one.
        if (c.x >= 0) Put(c.x, c.y, c.id, c.tag, c.animation);
        SeedGameRandom(4242);
        Run(c.behaviour, c.x, c.y, c.frame);
        EXPECT_EQ(Made().size(), c.effects);
        EXPECT_EQ(lights.size(), c.lights);
        // Steps a copy of the seed as often as the case expects draws. Equal states at the end
        // mean that no draw was left out or added, which would shift every later random result in
        // the game.
        uint32_t state = 4242;
        for (size_t i = 0; i < c.draws; ++i) SbStep(state);
        EXPECT_EQ(GameRandomState(), state) << "the behaviour's draws, no more";
    }
}

TEST_F(ScreenBehavioursTest, LightsGoWhereTheBlockSaysAndTheTorchSmokesWhereItsDrawsPlaceIt)
{
    Put(70, 40, SB_BIG_LAMP, 1);
    Run("UpdateLamp", 70, 40, 0);
    // 3 wide, 2 high: the rectangle starts at (70 - 1 + 1, 40 - 2 + 1 + 0), two units across.
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].x, 70);
    EXPECT_EQ(lights[0].y, 39);
    EXPECT_EQ(lights[1].x, 71);
    EXPECT_EQ(lights[0].c0, 20);

    Put(64, 40, SB_TORCH, 1);
    SeedGameRandom(99);
    uint32_t state = 99;
    Run("UpdateRedstoneTorch", 64, 40, 0);
    // The declarators run from left to right, so u1 is the first draw. The behaviour spends them
    // on scale, rotation, sideways speed, height and last the x place; a changed order would give
    // other values from the same seed. The fourth stays a whole number because its remainder by 4
    // is used.
    const double u1 = SbStep(state) / 65536.0, u2 = SbStep(state) / 65536.0, u3 = SbStep(state) / 65536.0;
    const uint32_t r4 = SbStep(state);
    const double u5 = SbStep(state) / 65536.0;
    const std::vector<EffectNS::Entity*> smoke = Made(g_effects.redstoneSmoke);
    ASSERT_EQ(smoke.size(), 1u);
    // An entity's x and y are its top left corner, while the draws place its centre, hence the
    // half width. Here the centre lies from 1030 up to 1034, around the unit's middle at 1032.
    EXPECT_DOUBLE_EQ(smoke[0]->x + smoke[0]->width / 2.0, 16.0 * 64 + 8 + 4 * u5 - 2);
    EXPECT_DOUBLE_EQ(smoke[0]->y + smoke[0]->height / 2.0, 16.0 * 40 - 4 + (r4 % 4));
    EXPECT_DOUBLE_EQ(smoke[0]->spx, 0.5 * u3 - 0.25);
    EXPECT_DOUBLE_EQ(smoke[0]->rotateSpeed, 0.1 * u2 - 0.05);
    EXPECT_DOUBLE_EQ(smoke[0]->scale, 0.5 * u1 + 0.45);
}

TEST_F(ScreenBehavioursTest, AStalactiteDrawsOncePerFrameAndDropsAChipOnOneDrawIn512)
{
    Put(30, 10, SB_STONE);
    // Seeds whose first draw is and is not a multiple of 512, found by replaying the generator.
    uint32_t hit = 0, miss = 0;
    // Seeds start at 1 because 0 stands for not found yet. The loop ends once both kinds have
    // turned up; until then a later seed of the same kind replaces the earlier one.
    for (uint32_t seed = 1; hit == 0 || miss == 0; ++seed) {
        uint32_t s = seed;
        (SbStep(s) % 512 == 0 ? hit : miss) = seed;
    }
    // The miss goes first, while no effect exists yet, so that an empty list proves it made
    // nothing. It still has to take its one draw.
    SeedGameRandom(miss);
    Run("UpdateStalactite", 30, 10, 0);
    EXPECT_TRUE(Made().empty());
    uint32_t state = miss;
    SbStep(state);
    EXPECT_EQ(GameRandomState(), state);
    SeedGameRandom(hit);
    Run("UpdateStalactite", 30, 10, 0);
    const std::vector<EffectNS::Entity*> chips = Made(g_effects.chip);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]->color.ToPacked(), 0xFF112233u) << "in the block's particle colour";
}

TEST_F(ScreenBehavioursTest, GlyphsCarryTheirTargetOnlyInDataThatHoldsOneAndDriftToIt)
{
    // The table's glyphs come from a book within reach; draws choose the unit, so every unit of
    // the reach holds a book.
    for (int x = 40 - 5; x <= 40 + 6; ++x)
        for (int y = 30 - 6; y <= 30; ++y) Put(x, y, SB_BOOK);
    Run("UpdateEnchantmentTable", 40, 30, 2); // 72: a multiple of 8, not of 16
    std::vector<EffectNS::Entity*> glyphs = Made(g_effects.chastingWord);
    ASSERT_EQ(glyphs.size(), 1u);
    double tx = 0, ty = 0;
    // The point is read back from the glyph's data: the middle of the table's unit, at pixel (648,
    // 488).
    ASSERT_TRUE(EffectNS::ChaseTargetOf(*glyphs[0], tx, ty));
    EXPECT_EQ(tx, 16.0 * 40 + 8);
    EXPECT_EQ(ty, 16.0 * 30 + 8);
    // It drifts: each tick closer to the table.
    auto distance = [&] {
        const EffectNS::Entity& e = *Made(g_effects.chastingWord)[0];
        return std::hypot(e.x + e.width / 2.0 - tx, e.y + e.height / 2.0 - ty);
    };
    double before = distance();
    // A book also stands on the table's own unit, so a glyph may start at distance 0, and from
    // there no tick could bring it closer.
    if (before == 0) GTEST_SKIP() << "the glyph started on its target";
    for (int i = 0; i < 5; ++i) {
        effects.Tick();
        const double now = distance();
        EXPECT_LT(now, before) << i;
        before = now;
    }

    // Data of another type, or a "Chast" type without two doubles, is left unwritten.
    struct Case {
        const char* what;
        int type;
        bool written;
    };
    // Name and shape must both fit: the second type has the right name but no doubles, the third
    // has the doubles under another name.
    const Case cases[] = {{"a chase data", chaseType, true},
                          {"a chase-named data of ints", badChaseType, false},
                          {"another type with doubles", plainType, false},
                          {"no data", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectNS::Entity e;
        if (c.type > 0) e.userData.SetType(c.type);
        EXPECT_EQ(EffectNS::SetChaseTarget(e, 123.0, 456.0), c.written);
        // Of the refused data only the plain type has doubles to look at; they must still hold
        // their initial 0.
        if (c.type > 0 && e.userData.DoubleCount() >= 2 && !c.written) {
            EXPECT_EQ(e.userData.GetDouble(0), 0.0);
        }
        double x = 0, y = 0;
        // Reading must refuse the same data as writing, or a glyph would chase two numbers that
        // mean something else.
        EXPECT_EQ(EffectNS::ChaseTargetOf(e, x, y), c.written);
    }
    EffectNS::Entity e;
    // The type is the right one here, so only the value can be the reason for the refusal.
    e.userData.SetType(chaseType);
    EXPECT_FALSE(EffectNS::SetChaseTarget(e, std::nan(""), 1.0)) << "a point that is not a number";
}

TEST_F(ScreenBehavioursTest, TheScanRunsTheNamedBehaviourAndTheEmitters)
{
    const int32_t lamp = BlockNS::BehaviourNames(BlockNS::HookKind::SCREEN_UPDATE).Get("UpdateLamp");
    // The block holds the behaviour's id, not its name; the scan finds the function through it.
    table.blocks[SB_LAMP].pOnScreenUpdate = BlockNS::Hook{lamp};
    // Emitter group 1: one that never fires (an interval of 0), one that fires every frame.
    table.blocks[SB_STONE].exParticle = 1;
    table.exParticles.resize(2);
    BlockNS::ExParticleRule never;
    never.effectId = g_effects.heal;
    never.checkInterval = true;
    // An interval of 0 cannot serve as a divisor, so it has to mean that the rule does not fire.
    never.intervalTime = 0;
    BlockNS::ExParticleRule always;
    always.effectId = g_effects.chip;
    always.checkRandom = true;
    // One chance in one: the random check is taken but cannot fail.
    always.randomTimes = 1;
    // An offset of 4 with nothing added puts the chip at exactly 16 * 72 + 4 = 1156, so the test
    // needs no replayed draws.
    always.offsetX = {4, 0};
    table.exParticles[1] = {never, always};
    Put(70, 70, SB_LAMP, 1);
    Put(72, 70, SB_STONE);
    ClientCamera camera{640, 480};
    // The pixel of unit 64, which is 1024, plus half the view on each axis: (1344, 1264).
    camera.JumpTo(64 * 16 + 320, 64 * 16 + 240);
    BlockNS::ActionClient actions{map};
    actions.SetManagers(&camera, nullptr, nullptr);
    actions.SetEffects(&effects, context.light, nullptr);
    // Only the first frame passes true; the two after it go on with the units already listed.
    for (int frame = 0; frame < 3; ++frame) actions.Update(frame == 0);
    EXPECT_EQ(actions.ScreenUnitCount(), 2);
    // Two units are listed but only the lamp has a behaviour: one run in each of three frames. The
    // stone is there for its emitters alone.
    EXPECT_EQ(actions.ScreenBehaviourRuns(), 3);
    EXPECT_EQ(lights.size(), 3u) << "the lamp lights every frame";
    EXPECT_TRUE(Made(g_effects.heal).empty());
    const std::vector<EffectNS::Entity*> chips = Made(g_effects.chip);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_DOUBLE_EQ(chips[0]->x + chips[0]->width / 2.0, 16.0 * 72 + 4);
}

TEST_F(ScreenBehavioursTest, ALavaSurfaceThrowsAFlameOnOneDrawIn1024)
{
    // SetUp does not save the liquid ids, so this test keeps and restores them itself.
    const WellKnownLiquidIds savedLiquids = g_wellKnownLiquids;
    g_wellKnownLiquids.lava = 2;
    // Lava two deep under open air: only its surface unit is listed.
    chunks.FindUnit(80, 60)->SetLiquidBits(2, 32);
    chunks.FindUnit(80, 61)->SetLiquidBits(2, 32);
    ClientCamera camera{640, 480};
    camera.JumpTo(64 * 16 + 320, 64 * 16 + 240);
    BlockNS::ActionClient actions{map};
    actions.SetManagers(&camera, nullptr, nullptr);
    actions.SetEffects(&effects, nullptr, nullptr);
    uint32_t hit = 0, miss = 0;
    for (uint32_t seed = 1; hit == 0 || miss == 0; ++seed) {
        uint32_t s = seed;
        ((SbStep(s) & 1023u) == 0 ? hit : miss) = seed;
    }
    SeedGameRandom(miss);
    // Lists the surface unit and spends the losing draw in the same call.
    actions.Update(true);
    EXPECT_EQ(actions.LavaUnitCount(), 1);
    EXPECT_TRUE(Made(g_effects.fallenFlameStar).empty());
    SeedGameRandom(hit);
    uint32_t state = hit;
    // The first draw only decides whether there is a flame. It is skipped here so that r1 to r4
    // line up with the four that shape it.
    SbStep(state);
    const double r1 = SbStep(state) / 65536.0, r2 = SbStep(state) / 65536.0;
    const double r3 = SbStep(state) / 65536.0, r4 = SbStep(state) / 65536.0;
    actions.Update(false);
    const std::vector<EffectNS::Entity*> flames = Made(g_effects.fallenFlameStar);
    ASSERT_EQ(flames.size(), 1u);
    EXPECT_DOUBLE_EQ(flames[0]->x + flames[0]->width / 2.0, 16.0 * 80 + 8);
    EXPECT_DOUBLE_EQ(flames[0]->y + flames[0]->height / 2.0, 16.0 * 60 + 8);
    EXPECT_DOUBLE_EQ(flames[0]->scale, 1 + r1);
    EXPECT_DOUBLE_EQ(flames[0]->rotateSpeed, 0.25 * r2 - 0.125);
    // From -4 up to -1, so the flame leaves upwards whatever the draw: y grows downwards. The
    // sideways speed below can go either way.
    EXPECT_DOUBLE_EQ(flames[0]->spy, 3 * r3 - 4);
    EXPECT_DOUBLE_EQ(flames[0]->spx, 2 * r4 - 1);
    g_wellKnownLiquids = savedLiquids;
}
