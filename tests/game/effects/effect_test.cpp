// The client's effects: creation near the view, the per-tick rules (life, fading, slowing, frames,
// gravity, light, leaving the view), the built-in behaviours, collisions, and the bursts of effect
// events and explosions drawn from the game's random generator in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"

namespace {

using EffectNS::Effect;
using EffectNS::Entity;

// The game's generator, replayed.
struct Seq {
    // Advances in step with the game's state: tests compare it with GameRandomState() after equal
    // seeding, so one draw too many or too few on either side shows up.
    uint32_t x;
    explicit Seq(uint32_t seed) : x(seed) {}
    uint32_t Raw()
    {
        // Unsigned 32-bit arithmetic wraps by definition, and the recurrence relies on that. A
        // signed type would make the overflow undefined.
        x = x * 1194211693u + 12345u;
        // Only the upper 16 bits are handed out, so a raw draw lies in 0..65535 while the full
        // 32-bit state stays in x.
        return x >> 16;
    }
    // Dividing by 65536 gives a value in [0, 1): the largest draw, 65535, stays just below 1. The
    // half-open ranges checked further down depend on this.
    double U() { return Raw() / 65536.0; }
};

// googletest builds a new fixture for each test, so the registry and the effects start fresh every
// time. g_effects is global and outlives them, which is why it has to be saved and put back.
class EffectTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the assignments below, or TearDown would restore ids that belong to
        // this fixture's registry.
        saved = g_effects;
        // A plain point type for every well-known name the recipes use: box 0 x 0, so an effect's
        // position is its centre.
        EffectType point;
        point.gfxWidth = 4;
        point.gfxHeight = 4;
        // With a single style the row can only be 0, so tests on these types needn't allow for a
        // random row.
        point.frameStyles = 1;
        point.disappearTime = 100;
        g_effects.chip = registry.AddType(point);
        g_effects.liquidParticular = registry.AddType(point);
        g_effects.smoke = registry.AddType(point);
        g_effects.flash2 = registry.AddType(point);
        g_effects.arrowParticular = registry.AddType(point);
        g_effects.fallenFlameStar = registry.AddType(point);
        g_effects.fireFlame = registry.AddType(point);
        g_effects.explosion = registry.AddType(point);
        g_effects.flameStar = registry.AddType(point);
        g_effects.potBreak = registry.AddType(point);
        // The 640 by 480 view at the origin is the default; tests that need other edges call
        // SetView again before they create anything.
        effects.SetView(EffectNS::View{0, 0, 640, 480});
    }
    void TearDown() override { g_effects = saved; }

    int32_t AddType(const EffectType& type) { return registry.AddType(type); }
    std::vector<Entity*> Live()
    {
        std::vector<Entity*> out;
        // The pointers refer to entities owned by the effects object. They are for reading
        // straight away, not for keeping across a Clear() or the removal of the effect.
        effects.ForEachLive([&](Entity& e) { out.push_back(&e); });
        return out;
    }
    // Makes the created effects live and returns them in creation order.
    std::vector<Entity*> Made()
    {
        // A created effect isn't visited by ForEachLive until it has been prepared. Tests that
        // call Tick() after creating don't need this step.
        effects.Prepare();
        return Live();
    }

    WellKnownEffects saved;
    // Declared before effects because the initializer of effects takes its address; members are
    // built in declaration order and destroyed in reverse.
    EffectRegistry registry;
    // The null first argument means there is no graphics device, which the kind 6 row of the event
    // test relies on.
    Effect effects{nullptr, &registry};
};

TEST_F(EffectTest, EffectsAreMadeOnlyNearTheView)
{
    // The view spans x 100 to 400 and y 200 to 300. With the margin of 64 on each side, creation
    // is accepted for x in [36, 464) and y in [136, 364): the lower bound is included, the upper
    // one is not.
    effects.SetView(EffectNS::View{100, 200, 300, 100});
    struct Row {
        double x, y;
        bool made;
    };
    // Each limit is tried on both of its sides where it matters: 463.9 is accepted and 464
    // refused, 36 accepted and 35.9 refused. NaN fails every ordered comparison, so it has to end
    // up on the refusing side.
    const Row rows[] = {
        {100 - 64, 250, true},   {400 + 63.9, 250, true}, {400 + 64, 250, false}, {100 - 64.1, 250, false},
        {200, 200 - 64, true},   {200, 300 + 64, false},  {std::nan(""), 250, false},
    };
    for (const Row& row : rows) {
        Entity& e = effects.CreateInView(g_effects.chip, 0xFFFFFFFFu, row.x, row.y, 0, 0, 0, 1, 1);
        EXPECT_EQ(!effects.IsDummy(e), row.made) << row.x << "," << row.y;
    }
    // Three of the seven rows are accepted. They are counted here although nothing has been
    // prepared yet, so Count() covers waiting effects too.
    EXPECT_EQ(effects.Count(), 3u) << "the dummy is never counted";
    Entity& unknown = effects.CreateInView(9999, 0xFFFFFFFFu, 200, 250, 0, 0, 0, 1, 1);
    EXPECT_TRUE(effects.IsDummy(unknown)) << "a type that does not exist makes nothing";
    unknown.alpha = 0.5; // callers may write to what they get
    EXPECT_TRUE(Made().size() == 3u);
}

TEST_F(EffectTest, AnEffectIsCentredAndTakesItsTypesValues)
{
    EffectType t;
    // The odd width and the different drawn size are deliberate inputs: they separate integer
    // halving from exact halving, and the collision box from the sprite.
    t.width = 9;
    t.height = 6;
    t.gfxWidth = 10;
    t.gfxHeight = 12;
    t.frames = 3;
    t.frameSpeed = 2;
    t.frameStyles = 2;
    t.drawPrio = 4;
    t.isForeground = true;
    t.isLighting = true;
    t.lightColor[0] = 10;
    t.lightColor[3] = 40;
    t.collisionWithBlocks = true;
    t.gravity = true;
    t.disappearTime = 30;
    const int32_t id = AddType(t);
    Entity& e = effects.CreateInView(id, 0x80FF00FFu, 100, 100, 1.5, -2, 0.25, 2, 0.5);
    ASSERT_FALSE(effects.IsDummy(e));
    EXPECT_EQ(e.id, id);
    // The given point is the centre: 9 / 2 is 4, so x is 100 - 4 = 96, and 6 / 2 is 3, so y is 97.
    // Exact halving would give 95.5 for x.
    EXPECT_EQ(e.x, 96) << "integer halves";
    EXPECT_EQ(e.y, 97);
    EXPECT_EQ(e.width, 9);
    EXPECT_EQ(e.spx, 1.5);
    EXPECT_EQ(e.spy, -2);
    EXPECT_EQ(e.rotateSpeed, 0.25);
    EXPECT_EQ(e.scale, 2);
    EXPECT_EQ(e.alpha, 0.5);
    EXPECT_EQ(e.color.ToPacked(), 0x80FF00FFu);
    EXPECT_EQ(e.spriteEx.scaleRateX, 2.0f);
    // The sprite turns about the middle of its drawn frame, 10 / 2 and 12 / 2, and not about the
    // middle of the 9 by 6 box.
    EXPECT_EQ(e.spriteEx.rotateX, 5.0f);
    EXPECT_EQ(e.spriteEx.rotateY, 6.0f);
    EXPECT_EQ(e.cut.width, 10u);
    EXPECT_EQ(e.frames, 3);
    EXPECT_EQ(e.frameStyles, 2);
    EXPECT_EQ(e.drawPrio, 4);
    EXPECT_EQ(e.foreground, 1);
    // Index 0 of lightColor is the alpha and index 3 the blue, so the array is ordered alpha, red,
    // green, blue.
    EXPECT_EQ(e.lightAlpha, 10);
    EXPECT_EQ(e.lightBlue, 40);
    EXPECT_TRUE(e.HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_TRUE(e.HasControl(EntityNS::CONTROL_CLIENT_MOVED));
    EXPECT_EQ(e.gravity, 1);
    EXPECT_EQ(e.disappearTime, 30);

    EffectType dark;
    dark.lightColor[0] = 20; // not lighting: no light
    Entity& d = effects.CreateInView(AddType(dark), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    EXPECT_EQ(d.lightAlpha, 0);
    EXPECT_FALSE(d.HasControl(EntityNS::CONTROL_CLIENT_MOVED));
}

TEST_F(EffectTest, FadingEndsWhenOpacityOrLifeRunsOut)
{
    EffectType t;
    t.fadeAlpha = true;
    t.disappearTime = 10;
    const int32_t id = AddType(t);
    Entity* e = &effects.CreateInView(id, 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    // The step is the starting opacity divided by the life, 1 / 10, so fading and life run out at
    // about the same time.
    EXPECT_DOUBLE_EQ(e->decAlpha, 0.1);
    int ticks = 0;
    // The limit of 50 ticks keeps a broken removal from hanging the test; the range check after
    // the loop then fails instead.
    while (effects.Count() > 0 && ticks < 50) {
        effects.Tick();
        ++ticks;
    }
    // Opacity 0.1 per tick reaches (within rounding) zero at the tenth or eleventh update.
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 12);

    // Without fading, the life ends it: removed when its tick counter exceeds the life.
    EffectType still;
    still.disappearTime = 3;
    effects.CreateInView(AddType(still), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    // Counts the ticks after which the effect is still live. The comparison is strict: with a life
    // of 3 the counters 0, 1, 2 and 3 pass and 4 exceeds it, which makes four.
    int alive = 0;
    for (int i = 0; i < 10; ++i) {
        effects.Tick();
        if (!Live().empty()) ++alive;
    }
    EXPECT_EQ(alive, 4) << "updates at tick counters 0..3 keep it; at 4 it goes";

    // A negative life counts as 0: removed at its second tick.
    Entity& n = effects.CreateInView(AddType(still), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    // Changes the life after creation, so the type's 3 no longer counts. Counter 0 does not exceed
    // a life of 0, but counter 1 does.
    n.SetDisappearTime(-5);
    EXPECT_EQ(n.disappearTime, 0);
    effects.Tick();
    EXPECT_EQ(Live().size(), 1u);
    effects.Tick();
    effects.Prepare();
    EXPECT_TRUE(Live().empty());
}

TEST_F(EffectTest, SlowingTakesOnePixelATickAlongTheDirection)
{
    EffectType t;
    t.slowSpeed = true;
    t.disappearTime = 5;
    Entity& e = effects.CreateInView(AddType(t), 0xFFFFFFFFu, 100, 100, 3, 4, 0, 1, 1);
    // The speed (3, 4) has length 5, and 5 divided by the life of 5 gives a loss of 1 per tick.
    EXPECT_DOUBLE_EQ(e.decSpeed, 1.0);
    effects.Tick();
    Entity* live = Live().at(0);
    // The length drops from 5 to 4 while the direction is kept: 3 * 4/5 = 2.4 and 4 * 4/5 = 3.2.
    EXPECT_NEAR(live->spx, 2.4, 1e-9);
    EXPECT_NEAR(live->spy, 3.2, 1e-9);
    // Brings the total to five ticks, exactly enough to use up the speed. The counter has only
    // reached 4, within the life of 5, so the pointer still refers to a live effect.
    for (int i = 0; i < 4; ++i) effects.Tick();
    EXPECT_NEAR(live->spx, 0, 1e-9);
    EXPECT_NEAR(live->spy, 0, 1e-9);

    double sx = -1, sy = 0.5;
    // The length here is about 1.12, less than the 10 to be taken off. Both parts must stop at
    // zero; going on would turn the motion round.
    EffectNS::SlowSpeed2D(sx, sy, 10);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
}

TEST_F(EffectTest, FramesRunAcrossAndTheStyleRowIsChosenOnce)
{
    EffectType t;
    t.gfxWidth = 8;
    t.gfxHeight = 6;
    t.frames = 4;
    t.frameSpeed = 3;
    t.frameStyles = 2;
    t.disappearTime = 100;
    // Seeded before the effect is created, so the comparison with seq holds whenever between
    // creation and the first update the style is drawn.
    SeedGameRandom(77);
    Seq seq(77);
    effects.CreateInView(AddType(t), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    // The column is the tick counter divided by the frame speed, modulo the frame count: counter 5
    // gives 5 / 3 = 1, counter 11 gives 3, and counter 12 wraps to 0.
    const int expectedColumns[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0};
    // The draw modulo the two styles picks the row, and the row times the frame height of 6 gives
    // a cut.y of 0 or 6.
    const int32_t row = static_cast<int32_t>(seq.Raw() % 2) * 6;
    for (const int column : expectedColumns) {
        effects.Tick();
        Entity* e = Live().at(0);
        EXPECT_EQ(e->cut.x, column * 8);
        EXPECT_EQ(e->cut.y, row);
        EXPECT_EQ(e->cut.width, 8u);
        EXPECT_EQ(e->cut.height, 6u);
    }
    EXPECT_EQ(GameRandomState(), seq.x) << "one draw for the whole life";
}

TEST_F(EffectTest, GravityRaisesTheFallBeforeTheMove)
{
    EffectType t;
    t.gravity = true;
    t.disappearTime = 100;
    effects.CreateInView(AddType(t), 0xFFFFFFFFu, 100, 100, 0, 1, 0, 1, 1);
    effects.Tick();
    Entity* e = Live().at(0);
    EXPECT_DOUBLE_EQ(e->spy, 1.05);
    // 100 + 1.05, so the move already uses the raised speed. Moving first would leave y at 101.
    EXPECT_DOUBLE_EQ(e->y, 101.05);
    effects.Tick();
    EXPECT_DOUBLE_EQ(e->spy, 1.1);
}

TEST_F(EffectTest, SpinTurnsTheSpriteAndLeavingTheViewRemoves)
{
    EffectType t;
    t.width = 4;
    t.height = 4;
    // The long life rules out ageing as the reason for the removal below, which happens after a
    // dozen ticks.
    t.disappearTime = 1000;
    effects.CreateInView(AddType(t), 0xFFFFFFFFu, 630, 100, 20, 0, 0.5, 1, 1);
    effects.Tick();
    Entity* e = Live().at(0);
    EXPECT_DOUBLE_EQ(e->angle, 0.5);
    effects.Tick();
    EXPECT_FLOAT_EQ(e->spriteEx.angle, 0.5f) << "the sprite shows the angle of the last update";
    // The sprite takes the angle before the spin is added, so after two ticks it shows 0.5 while
    // the entity has reached 1.0.
    EXPECT_DOUBLE_EQ(e->angle, 1.0);
    // At 20 pixels a tick the effect starts at x 628 and would stand at 868 after twelve ticks,
    // well beyond 640 plus the 64 pixel margin.
    for (int i = 0; i < 10; ++i) effects.Tick();
    effects.Prepare();
    EXPECT_TRUE(Live().empty()) << "far past the view's right edge and margin";
}

TEST_F(EffectTest, LitEffectsGiveTheirLightScaledByOpacity)
{
    EffectType t;
    t.width = 10;
    t.height = 10;
    t.isLighting = true;
    t.lightColor[0] = 100;
    t.lightColor[1] = 20;
    t.lightColor[2] = 3;
    t.lightColor[3] = 0;
    t.disappearTime = 100;
    struct Light {
        int32_t x, y;
        uint8_t c[4];
    };
    std::vector<Light> lights;
    // The sink writes to a local vector by reference and stays installed in the fixture, so no
    // tick may run after this test's body has ended.
    effects.SetLightSink([&](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
        lights.push_back(Light{x, y, {a, r, g, b}});
    });
    effects.CreateInView(AddType(t), 0xFFFFFFFFu, 40, -1, 0, 0, 0, 1, 0.5);
    effects.Tick();
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].x, 2);
    // The coordinates are light cells, not pixels. Rounding towards zero would put a centre of -1
    // in cell 0, on the wrong side of the edge.
    EXPECT_EQ(lights[0].y, -1) << "floor of a negative centre";
    // Opacity is applied first and the limit second: 100 * 0.5 = 50, cut to 32. Limiting first
    // would give 16.
    EXPECT_EQ(lights[0].c[0], 32) << "at most 32";
    EXPECT_EQ(lights[0].c[1], 10);
    // 3 * 0.5 = 1.5 is cut down to 1, not rounded up.
    EXPECT_EQ(lights[0].c[2], 1);
    EXPECT_EQ(lights[0].c[3], 0);
}

TEST_F(EffectTest, TheExplosionBehaviourShowsSixteenFramesInAGrid)
{
    EffectAI ai;
    ai.native = FindNativeEffectAI("Explosion_AI");
    EffectType t;
    t.ai = registry.AddAI(ai);
    t.gfxWidth = 32;
    t.gfxHeight = 32;
    t.frameSpeed = 2;
    t.frameStyles = 1;
    t.disappearTime = 100;
    const uint32_t before = GameRandomState();
    effects.CreateInView(AddType(t), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    std::vector<std::pair<int, int>> cuts;
    for (int i = 0; i < 40; ++i) {
        effects.Tick();
        Entity* e = Live().at(0);
        cuts.emplace_back(e->cut.x, e->cut.y);
    }
    EXPECT_EQ(cuts[0], std::make_pair(0, 0));
    EXPECT_EQ(cuts[2], std::make_pair(32, 0));
    // Two ticks per frame make entry 8 frame 4. With four frames to a row, that is column 0 of row
    // 1, hence (0, 32); entry 30 is frame 15, the last cell at (96, 96).
    EXPECT_EQ(cuts[8], std::make_pair(0, 32));
    EXPECT_EQ(cuts[30], std::make_pair(96, 96));
    // Entry 39 would be frame 19, so the frame number is held at 15 and does not wrap.
    EXPECT_EQ(cuts[39], cuts[31]) << "past the sixteenth frame it stays";
    EXPECT_EQ(GameRandomState(), before) << "the behaviour sets the frame itself: no style draw";
}

TEST_F(EffectTest, PiecesRollOnTheGroundAndFlamesLeaveStars)
{
    EffectAI gore;
    gore.native = FindNativeEffectAI("Gore_AI");
    EffectType piece;
    piece.ai = registry.AddAI(gore);
    piece.width = 4;
    piece.height = 8;
    piece.frameStyles = 1;
    piece.disappearTime = 100;
    Entity& p = effects.CreateInView(AddType(piece), 0xFFFFFFFFu, 100, 100, 1, 0, 0, 1, 1);
    // Set by hand because no collider is installed to report the ground.
    p.SetState(EntityNS::STATE_STAND, true);
    effects.Prepare();
    // Only the behaviour step runs here, so the values checked next come from it and not from a
    // whole tick.
    effects.UpdateAI();
    EXPECT_DOUBLE_EQ(p.spx, 0.975);
    // The spin is worked out from the speed after it has been slowed: 0.975 / 4, not 1 / 4.
    EXPECT_DOUBLE_EQ(p.rotateSpeed, 0.975 / 4);

    EffectAI flow;
    flow.native = FindNativeEffectAI("Flow_AI");
    EffectType flame;
    flame.ai = registry.AddAI(flow);
    flame.frameStyles = 1;
    flame.disappearTime = 40;
    effects.CreateInView(AddType(flame), 0xFFFFFFFFu, 300, 300, 3, 0, 0.4, 1, 1);
    effects.Tick();
    // The star made during this tick is not live yet, so the last live effect is still the flame.
    Entity* f = Live().back();
    // Type ids count up from 1, so the type added last has an id equal to the number of types.
    EXPECT_EQ(f->id, registry.TypeCount());
    // The behaviour sets its own slowing here. The usual speed over life would have been 3 / 40 =
    // 0.075.
    EXPECT_DOUBLE_EQ(f->decSpeed, 0.25);
    EXPECT_LT(f->frameColumn, 3);
    EXPECT_DOUBLE_EQ(f->decRotateSpeed, 0.4 / 40);
    // Tick counter 0 left one flame star; the next at 4.
    effects.Prepare();
    int stars = 0;
    for (Entity* e : Live()) stars += e->id == g_effects.flameStar;
    EXPECT_EQ(stars, 1);
    // Five ticks in all cover counters 0 to 4, so stars are left at 0 and at 4. The first one is
    // still there because its type lives for 100 ticks.
    for (int i = 0; i < 4; ++i) effects.Tick();
    effects.Prepare();
    stars = 0;
    for (Entity* e : Live()) stars += e->id == g_effects.flameStar;
    EXPECT_EQ(stars, 2);
}

// Stands in for the block collision. It ignores the entity's real position and always reports the
// same outcome, with values far from the starting point of 100 so that a test can tell whether
// they were taken over.
class FakeCollider : public EntityNS::Collider {
public:
    bool Move(EntityNS::Active& e, bool) override
    {
        ++moves;
        e.resolved.x = 1;
        e.resolved.y = 2;
        e.resolved.speedX = 3;
        e.resolved.speedY = 4;
        // Standing should cancel the vertical speed and touching on the left the horizontal one,
        // so both flags are needed to check both stops.
        e.SetState(EntityNS::STATE_STAND | EntityNS::STATE_COL_LEFT, true);
        return true;
    }
    int moves = 0;
};

TEST_F(EffectTest, OnlyEffectsFixedByBlocksTakeTheCollidersPosition)
{
    FakeCollider collider;
    effects.SetCollider(&collider);
    EffectType fixed;
    fixed.collisionWithBlocks = true;
    fixed.fixByBlocks = true;
    fixed.disappearTime = 100;
    // Copied after the fields of the first type are set, so each variant differs from it in
    // exactly one flag.
    EffectType passing = fixed;
    passing.fixByBlocks = false;
    EffectType free = fixed;
    free.collisionWithBlocks = false;
    effects.CreateInView(AddType(fixed), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    effects.CreateInView(AddType(passing), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    effects.CreateInView(AddType(free), 0xFFFFFFFFu, 100, 100, 0, 0, 0, 1, 1);
    effects.Tick();
    EXPECT_EQ(collider.moves, 2) << "only effects that collide are swept";
    std::vector<Entity*> live = Live();
    EXPECT_EQ(live[0]->x, 1);
    EXPECT_EQ(live[0]->y, 2);
    // The collider offered speeds of 3 and 4; the zeros show that the state flags win over the
    // resolved speeds.
    EXPECT_EQ(live[0]->spx, 0) << "a wall stops it";
    EXPECT_EQ(live[0]->spy, 0) << "the ground stops it";
    EXPECT_EQ(live[1]->x, 100);
    EXPECT_TRUE(live[1]->HasState(EntityNS::STATE_STAND)) << "the collision is only recorded";
}

TEST_F(EffectTest, TheDummyIsResetForEveryUse)
{
    effects.SetView(EffectNS::View{0, 0, 10, 10});
    Entity& a = effects.CreateInView(g_effects.chip, 0xFFFFFFFFu, 5000, 5000, 0, 0, 0, 1, 1);
    // Dirties the shared entity on purpose. Without a reset these values would leak into the next
    // refused creation.
    a.frameRow = 7;
    a.SetDisappearTime(99);
    Entity& b = effects.CreateInView(g_effects.chip, 0xFFFFFFFFu, 5000, 5000, 0, 0, 0, 1, 1);
    // Both references name the same object, so the checks below also describe a. A caller must not
    // hold on to one dummy while asking for another effect.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(b.frameRow, 0);
    // The reset brings back the type's life of 100, not zero, so even a refused creation is filled
    // in from its type.
    EXPECT_EQ(b.disappearTime, 100);
}

TEST_F(EffectTest, ThePoolIsBounded)
{
    // The five creations past the limit must be harmless: the count stays at the maximum and a
    // reference still comes back.
    for (unsigned i = 0; i < Effect::MAX_EFFECTS + 5; ++i)
        effects.CreateInView(g_effects.chip, 0xFFFFFFFFu, 10, 10, 0, 0, 0, 1, 1);
    EXPECT_EQ(effects.Count(), Effect::MAX_EFFECTS);
    effects.Clear();
    EXPECT_EQ(effects.Count(), 0u);
}

// ---- effect events ----------------------------------------------------------------------------

struct Expect {
    int32_t type;
    uint32_t tint;
    // Positions are centres. They can be compared directly with an entity's x and y only because
    // the types in use have an empty box.
    double x, y, sx, sy, spin, scale, alpha;
    int32_t frameColumn = 0, frameRow = 0;
};

// The meaning of the fields depends on the kind. In the recipes below i3 is a packed tint for
// kinds such as 27 and 36 but an effect type for 37, and b is a number of chips for 36 but a frame
// row for 37.
EffectEvent Event(int32_t kind, double x, double y, int32_t i1 = 0, int32_t i2 = 0, double d1 = 0, double d2 = 0,
                  int32_t i3 = -1, uint8_t b = 0)
{
    EffectEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.i1 = i1;
    e.i2 = i2;
    e.d1 = d1;
    e.d2 = d2;
    e.i3 = i3;
    e.b = b;
    return e;
}

TEST_F(EffectTest, EventRecipesDrawTheirValuesInOrder)
{
    const double X = 200, Y = 150;
    struct Row {
        const char* name;
        EffectEvent event;
        // Takes the replayed generator and appends the effects the recipe should make, in creation
        // order. It must consume as many draws as the game does.
        std::function<void(Seq&, std::vector<Expect>&)> expect;
    };
    const uint32_t W = 0xFFFFFFFFu;
    const Row rows[] = {
        {"7 arrow sparks", Event(7, X, Y),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 10; ++i) {
                 // The first draw feeds the last parameter, the spin, and the third feeds the
                 // horizontal speed. Naming the draws fixes this order; calls placed directly in
                 // the braces would run left to right and swap the values.
                 double u1 = s.U(), u2 = s.U(), u3 = s.U();
                 out.push_back({g_effects.arrowParticular, W, X, Y, 2 * u3 - 1, 2 * u2 - 1, 0.5 * u1 - 0.25, 1, 1});
             }
         }},
        {"22 flashes", Event(22, X, Y),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 12; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U();
                 // The spin is a constant 0 here and uses no draw, so the first one goes to the
                 // scale, which lies in [1, 2).
                 out.push_back({g_effects.flash2, W, X, Y, 10 * u3 - 5, 10 * u2 - 5, 0, 1 + u1, 1});
             }
         }},
        {"24 player chips", Event(24, X, Y),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 4; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U();
                 out.push_back({g_effects.chip, 0xFF00FFFFu, X, Y, 2 * u3 - 1, 3 * u2 - 3, 0.2 * u1 - 0.1, 2, 1});
             }
         }},
        {"25 drop burning", Event(25, X, Y, 20, 10),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 12; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U(), u4 = s.U();
                 // The box of 20 by 10 is centred on the event, giving x in [190, 210) and y in
                 // [145, 155).
                 out.push_back({g_effects.liquidParticular, 0xFF0064C8u, X - 10 + u4 * 20, Y - 5 + u3 * 10, 2 * u2 - 1,
                                2 * u1 - 3, 0, 1, 1});
             }
         }},
        {"26 tree smoke", Event(26, X, Y),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 8; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U(), u4 = s.U();
                 out.push_back({g_effects.smoke, W, X, Y, 2 * u4 - 1, 2 * u3 - 1, 0.2 * u2 - 0.1, 0.5 + 0.5 * u1, 1});
             }
         }},
        {"27 NPC hit", Event(27, X, Y, 11, 7, 0.5, -0.5, 0x11223344),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 2; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U(), u4 = s.U();
                 // Halves are integer: 11 / 2 = 5 and 7 / 2 = 3, so the spread is 10 by 6 and not
                 // 11 by 7. The event's own speed, d1 and d2, is added to the random part.
                 out.push_back({g_effects.liquidParticular, 0x11223344u, X - 5 + u4 * 10, Y - 3 + u3 * 6,
                                4 * u2 - 2 + 0.5, -0.5 - 3 * u1, 0, 0.5, 1});
             }
         }},
        {"28 NPC death", Event(28, X, Y, 8, 8, -1, 1, 0x55667788),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 12; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U(), u4 = s.U();
                 out.push_back({g_effects.liquidParticular, 0x55667788u, X - 4 + u4 * 8, Y - 4 + u3 * 8, 4 * u2 - 2 - 1,
                                1 - 2 * u1, 1, 1, 1});
             }
         }},
        {"30 splash", Event(30, X, Y, 16, 32, 0, 0, 0x7F00FF00),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 12; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U();
                 // Only the width matters: particles start on the line y = Y, and the height of 32
                 // has no effect on the result.
                 out.push_back({g_effects.liquidParticular, 0x7F00FF00u, X - 8 + u3 * 16, Y, 4 * u2 - 2, 3 * u1 - 4, 0,
                                1, 1});
             }
         }},
        {"36 block chips", Event(36, X, Y, 32, 16, 0, 0, 0xFF204060, 3),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 3; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U(), u4 = s.U(), u5 = s.U(), u6 = s.U();
                 out.push_back({g_effects.chip, 0xFF204060u, X - 16 + u6 * 32, Y - 8 + u5 * 16, 4 * u4 - 2, 3 * u3 - 2,
                                2 * u2 - 1, 1 + 0.5 * u1, 1});
             }
         }},
        {"36 with no chips", Event(36, X, Y, 32, 16, 0, 0, 0xFF204060, 0), [](Seq&, std::vector<Expect>&) {}},
        {"37 pot break", Event(37, X, Y, 0, 0, 0, 0, 0, 3),
         [&](Seq& s, std::vector<Expect>& out) {
             // One raw draw is shared by both pieces and comes before the loop. With c = 4 they
             // show columns 4 and 5, so the second piece is not wrapped.
             const int32_t c = static_cast<int32_t>(s.Raw() % 5);
             for (int k = 0; k < 2; ++k) {
                 double u1 = s.U(), u2 = s.U();
                 Expect e{g_effects.potBreak, W, X, Y, 4 * u2 - 2, 3 * u1 - 4, 0, 1, 1};
                 e.frameColumn = c + k;
                 e.frameRow = 3;
                 out.push_back(e);
             }
         }},
        {"38 buffs cleared", Event(38, X, Y, 10, 20),
         [&](Seq& s, std::vector<Expect>& out) {
             for (int i = 0; i < 8; ++i) {
                 double u1 = s.U(), u2 = s.U(), u3 = s.U(), u4 = s.U();
                 // The vertical spread covers only the half above the centre: with a height of 20,
                 // y runs from 150 up to, but not including, 140.
                 out.push_back({g_effects.liquidParticular, W, X - 5 + u4 * 10, Y - u3 * 10, 2 * u2 - 1, 2 * u1 - 3, 0,
                                1, 1});
             }
         }},
        {"an unknown kind", Event(99, X, Y), [](Seq&, std::vector<Expect>&) {}},
        {"6 without a graphics device", Event(6, X, Y, 0, 0, 0, 0, g_effects.chip), [](Seq&, std::vector<Expect>&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the previous row's effects, which would otherwise be counted among this row's.
        effects.Clear();
        EffectEvent event = row.event;
        // Kind 37 takes its effect type from i3, which the table leaves at 0.
        if (event.kind == 37) event.i3 = g_effects.potBreak;
        SeedGameRandom(12345);
        Seq seq(12345);
        std::vector<Expect> expected;
        row.expect(seq, expected);
        effects.PlayEvent(event);
        // Compares the whole state, so rows that expect no effects also prove that nothing was
        // drawn.
        EXPECT_EQ(GameRandomState(), seq.x) << "the same number of draws";
        const std::vector<Entity*> made = Made();
        // Has to be fatal, since the loop indexes expected by the size of made. A mismatch ends
        // the test, and the later rows are not run.
        ASSERT_EQ(made.size(), expected.size());
        for (size_t i = 0; i < made.size(); ++i) {
            const Entity& e = *made[i];
            const Expect& x = expected[i];
            EXPECT_EQ(e.id, x.type) << i;
            EXPECT_EQ(e.color.ToPacked(), x.tint) << i;
            EXPECT_DOUBLE_EQ(e.x, x.x) << i;
            EXPECT_DOUBLE_EQ(e.y, x.y) << i;
            EXPECT_DOUBLE_EQ(e.spx, x.sx) << i;
            EXPECT_DOUBLE_EQ(e.spy, x.sy) << i;
            EXPECT_DOUBLE_EQ(e.rotateSpeed, x.spin) << i;
            EXPECT_DOUBLE_EQ(e.scale, x.scale) << i;
            EXPECT_DOUBLE_EQ(e.alpha, x.alpha) << i;
            EXPECT_EQ(e.frameColumn, x.frameColumn) << i;
            EXPECT_EQ(e.frameRow, x.frameRow) << i;
        }
    }
}

TEST_F(EffectTest, BlockChipsSpreadOverTheirArea)
{
    SeedGameRandom(99);
    effects.PlayEvent(Event(36, 176, 40, 32, 16, 0, 0, -1, 200));
    const std::vector<Entity*> made = Made();
    ASSERT_EQ(made.size(), 200u);
    for (const Entity* e : made) {
        // The area is 32 by 16 around (176, 40). The upper limits are exclusive because a draw
        // never reaches 1.
        EXPECT_GE(e->x, 160);
        EXPECT_LT(e->x, 192);
        EXPECT_GE(e->y, 32);
        EXPECT_LT(e->y, 48);
    }
}

TEST_F(EffectTest, AnExplosionAlwaysMakesThirtySixRequestsAndFortyDraws)
{
    // The second position lies far outside the view. All its requests are refused but the draws
    // still happen, so the random sequence does not depend on what the player can see.
    for (const double x : {300.0, 100000.0}) {
        effects.Clear();
        SeedGameRandom(4242);
        Seq seq(4242);
        effects.SpawnExplosion(x, 200);
        for (int i = 0; i < 40; ++i) seq.Raw();
        EXPECT_EQ(GameRandomState(), seq.x);
        const std::vector<Entity*> made = Made();
        EXPECT_EQ(made.size(), x < 1000 ? 36u : 0u);
    }
    // The first smoke puff: angle 0, 16 pixels right of the centre.
    effects.Clear();
    SeedGameRandom(4242);
    Seq seq(4242);
    effects.SpawnExplosion(300, 200);
    // One draw in [-1, 1) drives speed, scale and spin together. For 0.5 the speed is 3.5, the
    // scale 1 and the spin about 0.05; for -0.5 only the sign of the spin changes.
    const double e = 2 * seq.U() - 1;
    const std::vector<Entity*> made = Made();
    ASSERT_EQ(made.size(), 36u);
    const Entity& smoke = *made[0];
    EXPECT_EQ(smoke.id, g_effects.smoke);
    EXPECT_EQ(smoke.color.ToPacked(), 0xFFA0A0A0u);
    EXPECT_DOUBLE_EQ(smoke.x, 316);
    EXPECT_DOUBLE_EQ(smoke.y, 200);
    EXPECT_DOUBLE_EQ(smoke.spx, 5 * std::fabs(e) + 1);
    // The recipe's constants are floats. 0.6f widened to double is not 0.6, and the difference is
    // far more than EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(smoke.alpha, static_cast<double>(0.6f));
    // The scale is rounded to float before it is stored, so the expected value must go through the
    // same rounding.
    EXPECT_DOUBLE_EQ(smoke.scale, static_cast<double>(static_cast<float>(2 * (1 - std::fabs(e)))));
    EXPECT_DOUBLE_EQ(smoke.rotateSpeed, (e > 0 ? 1 : -1) * (1 - std::fabs(e)) * static_cast<double>(0.1f));
    EXPECT_EQ(made[16]->id, g_effects.fallenFlameStar);
    EXPECT_EQ(made[17]->id, g_effects.fireFlame);
    // Star and flame come as a pair, the flame at half the star's scale.
    EXPECT_DOUBLE_EQ(made[17]->scale, made[16]->scale / 2);
    for (int i = 32; i < 36; ++i) {
        EXPECT_EQ(made[i]->id, g_effects.explosion);
        EXPECT_GE(made[i]->x, 300 - 32);
        EXPECT_LT(made[i]->x, 300 + 32);
        EXPECT_EQ(made[i]->spx, 0);
    }
}

TEST_F(EffectTest, ARecordMakesItsEffectWithItsLifeAndGravity)
{
    EffectType t;
    t.fadeAlpha = true;
    t.disappearTime = 5;
    const int32_t id = AddType(t);
    effects.CreateFromRecord(id, 100, 100, 1, 2, 0.5, 1.5, 0.8, 0x01020304u, 40, true);
    effects.CreateFromRecord(id, 5000, 100, 1, 2, 0.5, 1.5, 0.8, 0x01020304u, 40, true);
    const std::vector<Entity*> made = Made();
    ASSERT_EQ(made.size(), 1u) << "a record outside the view's neighbourhood makes nothing";
    // The record's life replaces the type's 5.
    EXPECT_EQ(made[0]->disappearTime, 40);
    // The fading step must follow the new life: 0.8 / 40 = 0.02. With the type's life it would be
    // 0.16 and the effect would vanish after about five ticks.
    EXPECT_DOUBLE_EQ(made[0]->decAlpha, 0.8 / 40);
    // The type has no gravity, so this comes from the record's last argument.
    EXPECT_EQ(made[0]->gravity, 1);
    EXPECT_EQ(made[0]->color.ToPacked(), 0x01020304u);
}

} // namespace
