// The built-in NPC behaviours on a small tile world: a sheep grazing grass and growing its wool
// back, the walkers' hurry and voice, the dragon's turn and dash, the segments, the two boss
// deaths (the snow queen's ball at the place she came to be), and the client's frame routines
// with frame counts and speeds of 0 and boxes of no size.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "content/gamerandom.h"
#include "npcroutinefixture.h"

using namespace NpcRoutineTest;
using NpcNS::Entity;

namespace {

// Only the tests need it, as the bound of the dragon's facing check and as the half turn added to
// a flipped sprite.
constexpr double BUILTIN_PI = 3.14159265358979323846;

class NpcBuiltinTest : public RoutineWorld {
protected:
    // A fixed seed makes the chance draws repeat from run to run, so the counts and limits checked
    // below don't flicker.
    NpcBuiltinTest() { SeedGameRandom(2024); }

    // Expecting true means the built-in claimed the routine for the side that host.server selects.
    // Tests of routines that are refused call RunBuiltinRoutine themselves.
    void Run(NpcRoutine routine, Entity& npc) { EXPECT_TRUE(NpcNS::RunBuiltinRoutine(routine, host, npc)); }
    // A server tick of a walker: the built-in applies gravity itself.
    void WalkerTick(NpcRoutine routine, Entity& npc)
    {
        Tick(npc, [&](Entity& e) { Run(routine, e); }, false);
        // Cleared after the step, so a hurt set before this tick is still seen once and later
        // ticks count as calm.
        npc.hurt = 0;
    }
    int GrassLeft(int columns, int row)
    {
        int n = 0;
        // A front tag of 1 marks a tile that still has its grass. The unit is dereferenced
        // unchecked, so the row must lie in a loaded chunk.
        for (int i = 0; i < columns; ++i) n += chunks.FindUnit(ox + i, oy + row)->frontTag == 1 ? 1 : 0;
        return n;
    }
};

} // namespace

// ---- the sheep --------------------------------------------------------------------------------------------

TEST_F(NpcBuiltinTest, AShornSheepGrazesGrassAndGrowsItsWoolBack)
{
    // The walls keep the sheep over the 18 grass tiles, which is the number the final GrassLeft
    // check compares with.
    Scene({"#..................#", "#..................#", "#..................#", "#GGGGGGGGGGGGGGGGGG#"});
    Entity& sheep = Stander(8, 3, 26, 24);
    sheep.time = 1; // past the colour draw
    // The tag holds the shorn flag and the colour together, so regrowing the wool has to clear one
    // bit and leave colour 3 in place.
    sheep.tag = NpcNS::SHEEP_SHEARED | 3;
    bool grazed = false, stoodStillWhileGrazing = true;
    int tick = 0;
    // The loop ends at the first tick that clears the shorn flag. The cap of 40000 makes a sheep
    // that never regrows fail instead of hang.
    for (; tick < 40000 && (sheep.tag & NpcNS::SHEEP_SHEARED) != 0; ++tick) {
        WalkerTick(NpcRoutine::SHEEP_AI, sheep);
        if (sheep.state == NpcNS::SHEEP_GRAZING) {
            grazed = true;
            // Once false it stays false, so a single grazing tick with sideways speed fails the
            // check after the loop.
            stoodStillWhileGrazing = stoodStillWhileGrazing && sheep.spx == 0.0;
        }
    }
    EXPECT_TRUE(grazed);
    EXPECT_TRUE(stoodStillWhileGrazing);
    EXPECT_EQ(sheep.tag & NpcNS::SHEEP_SHEARED, 0) << "the wool grew back within " << tick << " ticks";
    EXPECT_EQ(sheep.tag & NpcNS::SHEEP_COLOUR_MASK, 3) << "its colour stays";
    EXPECT_LT(GrassLeft(20, 3), 18) << "it ate grass";
    EXPECT_GT(host.liquidChecks, 0);
}

TEST_F(NpcBuiltinTest, ASheepOnBareGroundNeverGrazesAndItsWoolStaysShorn)
{
    struct Case {
        const char* what;
        const char* ground;
    };
    // Neither ground offers grass to eat: one is solid stone, the other dirt without its grass
    // tag.
    for (const Case& c : {Case{"stone", "#####################"}, Case{"bare dirt", "#ddddddddddddddddddd#"}}) {
        SCOPED_TRACE(c.what);
        Scene({"#...................#", "#...................#", c.ground});
        Entity& sheep = Stander(8, 2, 26, 24);
        // A time of 0 would be the first step, where a new sheep draws a colour over the whole tag
        // and loses the shorn flag set below.
        sheep.time = 1;
        sheep.tag = NpcNS::SHEEP_SHEARED;
        for (int tick = 0; tick < 6000; ++tick) {
            WalkerTick(NpcRoutine::SHEEP_AI, sheep);
            ASSERT_NE(sheep.state, NpcNS::SHEEP_GRAZING) << tick;
        }
        // Comparing the whole tag covers both halves: still shorn, and still colour 0.
        EXPECT_EQ(sheep.tag, NpcNS::SHEEP_SHEARED);
    }
}

TEST_F(NpcBuiltinTest, ANewSheepTakesAColourAndIsNotShorn)
{
    Scene({"..........", "..........", "##########"});
    std::set<int32_t> colours;
    for (int i = 0; i < 200; ++i) {
        Entity& sheep = Stander(4, 2, 26, 24);
        // A junk value with many bits set, the shorn flag's included, shows that the first step
        // replaces the tag instead of adding a colour to it.
        sheep.tag = 0x7FFF;
        Run(NpcRoutine::SHEEP_AI, sheep);
        ASSERT_GE(sheep.tag, 0);
        // Colours run from 0 to 15, so a tag in that range has no room for the shorn flag.
        ASSERT_LE(sheep.tag, 15);
        colours.insert(sheep.tag);
    }
    EXPECT_TRUE(colours.count(0));
    // The draws are random, so only a loose spread is asked for: at least four different colours
    // among 200 sheep.
    EXPECT_GT(colours.size(), 3u) << "some sheep are coloured";
}

// A sheep brought back from a save has not stepped yet either: its saved colour and shorn state
// stay through its first steps, whatever the draws.
TEST_F(NpcBuiltinTest, ASavedSheepKeepsItsColourAndShornStateThroughItsFirstStep)
{
    Scene({"..........", "..........", "dddddddddd"});
    // The plain 0 matters most: it looks just like a tag nobody has set, so only tagRestored can
    // tell the routine not to draw a colour.
    for (const int32_t saved : {NpcNS::SHEEP_SHEARED, NpcNS::SHEEP_SHEARED | 5, 9, 0}) {
        SCOPED_TRACE(saved);
        // A wrongly drawn colour could match the saved one by luck, so one sheep would prove
        // little; 50 make that very unlikely.
        for (int i = 0; i < 50; ++i) {
            Entity& sheep = Stander(4, 2, 26, 24);
            sheep.tag = saved;
            sheep.tagRestored = 1;
            // The first of the three steps is the one that would draw. The bare dirt below keeps
            // shorn sheep from grazing and regrowing in the meantime.
            for (int tick = 0; tick < 3; ++tick) WalkerTick(NpcRoutine::SHEEP_AI, sheep);
            ASSERT_EQ(sheep.tag, saved) << i;
        }
    }
}

TEST_F(NpcBuiltinTest, HurtWalkersHurryAtDoubleSpeedAndOnlyCalmOnesSpeak)
{
    Scene({"#..................................#", "#..................................#",
           "####################################"});
    for (NpcRoutine routine : {NpcRoutine::SHEEP_AI, NpcRoutine::VILLAGER_AI}) {
        SCOPED_TRACE(static_cast<int>(routine));
        Entity& npc = Stander(10, 2, 20, 24);
        npc.time = 1;
        npcs.says = 0;
        int hurried = 0;
        for (int tick = 0; tick < 5000; ++tick) {
            // Set anew before each step, and Tick is called directly because WalkerTick would
            // clear it.
            npc.hurt = 1;
            Tick(npc, [&](Entity& e) { Run(routine, e); }, false);
            // A hurt walker hurries; a 1/256 chance may end it at once.
            if (npc.hurry) {
                ++hurried;
                ASSERT_EQ(npc.maxSpeed, 2 * npc.defaultMaxSpeed);
            } else {
                ASSERT_EQ(npc.maxSpeed, npc.defaultMaxSpeed);
            }
        }
        // An end chance of 1/256 over 5000 ticks gives about 20 calm ticks, so roughly 4980
        // hurried ones are expected and 4800 leaves slack.
        EXPECT_GT(hurried, 4800);
        EXPECT_EQ(npcs.says, 0) << "no voice while hurrying";
        int calmAt = -1;
        // With a mean of about 256 ticks until the hurry ends, 20000 leave plenty of calm time for
        // the voice, which is also a matter of chance.
        for (int tick = 0; tick < 20000; ++tick) {
            WalkerTick(routine, npc);
            // Keeps the first calm tick only; -1 stands for a hurry that never ended.
            if (calmAt < 0 && npc.hurry == 0) calmAt = tick;
        }
        EXPECT_GE(calmAt, 0) << "the hurry ends by chance";
        EXPECT_EQ(npc.maxSpeed, npc.defaultMaxSpeed);
        EXPECT_GT(npcs.says, 0);
    }
}

// ---- the dragon --------------------------------------------------------------------------------------------

TEST_F(NpcBuiltinTest, TheDragonTurnsTowardItsTargetThenDashesAndTurnsAgain)
{
    struct Case {
        const char* what;
        double dx, dy;
    };
    // The angles are 0, about -2.356, about 1.571 and about 3.140, which covers both turning
    // directions, no turn at all and nearly the longest one.
    const Case cases[] = {{"right", 400, 0}, {"left and up", -300, -300}, {"straight down", 0, 500}, {"left", -500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity& dragon = npcs.Place(1, 1000, 1000, 40, 40, false);
        dragon.time = 5;
        host.hasTarget = true;
        // The dragon's 40x40 box has its centre at 1020, and 14 and 23 are half the target's
        // 28x46, so the line from centre to centre is exactly (dx, dy).
        host.target = NpcNS::TargetBox{1000 + 20 + c.dx - 14, 1000 + 20 + c.dy - 23, 28, 46};
        // Rounded to float as the routine's own angle is: the dash speed is compared to 1e-9, and
        // the rounding of an angle near pi is larger than that.
        const double angle = static_cast<float>(std::atan2(c.dy, c.dx));
        int turning = 0;
        // The longest turn takes about 31 ticks, so 100 only stops a dragon that never gets to
        // dash.
        while (dragon.state != NpcNS::DRAGON_DASHING && turning < 100) {
            const double before = dragon.moveAngle;
            Run(NpcRoutine::ENDER_DRAGON_AI, dragon);
            // The state is read after the run, so the run that switches to dashing is not counted
            // as a turning tick.
            if (dragon.state == NpcNS::DRAGON_TURNING) {
                ++turning;
                EXPECT_NEAR(std::fabs(dragon.moveAngle - before), 0.1, 1e-12);
                EXPECT_EQ(dragon.spx, 0.0);
                EXPECT_EQ(dragon.spy, 0.0);
                // The facing follows the angle during the turn and flips as it passes a quarter
                // turn either way, not when the dash begins.
                EXPECT_EQ(NpcNS::FacingRight(dragon), dragon.moveAngle > -BUILTIN_PI / 2 && dragon.moveAngle < BUILTIN_PI / 2);
            }
        }
        ASSERT_EQ(dragon.state, NpcNS::DRAGON_DASHING);
        // Turning stops once the angle is less than one step away; it need not land on the
        // target's angle.
        EXPECT_LT(std::fabs(dragon.moveAngle - angle), 0.1);
        // For "left and up" 2.356 / 0.1 gives 23 steps. The tolerance of one covers the step at
        // which the turn gives way to the dash.
        EXPECT_NEAR(turning, std::floor(std::fabs(angle) / 0.1), 1.0) << "0.1 radian a tick";
        Run(NpcRoutine::ENDER_DRAGON_AI, dragon);
        // The dash aims along the exact angle to the target, although moveAngle may still be
        // almost 0.1 away from it.
        EXPECT_NEAR(dragon.spx, host.typeMaxSpeed * std::cos(angle), 1e-9);
        EXPECT_NEAR(dragon.spy, host.typeMaxSpeed * std::sin(angle), 1e-9);
        // Counting starts at 1 because the run above was already the first dash tick; the last one
        // returns to turning and counts one dash.
        for (int i = 1; i < NpcNS::DRAGON_DASH_TICKS; ++i) Run(NpcRoutine::ENDER_DRAGON_AI, dragon);
        EXPECT_EQ(dragon.state, NpcNS::DRAGON_TURNING);
        EXPECT_EQ(dragon.dashCount, 1);
    }
}

TEST_F(NpcBuiltinTest, ADragonWithoutATargetKeepsItsSpeedAndState)
{
    Entity& dragon = npcs.Place(1, 1000, 1000, 40, 40, false);
    dragon.state = NpcNS::DRAGON_DASHING;
    // The dragon is caught in mid-dash. After 300 runs the timer still reads 40, so without a
    // target even the dash's countdown stands still.
    dragon.stateTimer = 40;
    dragon.spx = 2.5;
    dragon.spy = -1.5;
    host.hasTarget = false;
    for (int i = 0; i < 300; ++i) Run(NpcRoutine::ENDER_DRAGON_AI, dragon);
    EXPECT_EQ(dragon.state, NpcNS::DRAGON_DASHING);
    EXPECT_EQ(dragon.stateTimer, 40);
    EXPECT_EQ(dragon.spx, 2.5);
    EXPECT_EQ(dragon.spy, -1.5);
}

// ---- segments and deaths -------------------------------------------------------------------------------

TEST_F(NpcBuiltinTest, SegmentsHoldStillWithTheirOriginAtTheSpritesCentre)
{
    for (NpcRoutine routine : {NpcRoutine::SNAKE_BODY_AI, NpcRoutine::HELL_DESTROYER_BODY_AI}) {
        Entity& segment = npcs.Place(1, 500, 500, 30, 30, false);
        // An odd width shows the integer halving: 33 / 2 is 16, not 16.5.
        segment.gfxWidth = 33;
        segment.gfxHeight = 20;
        segment.spx = 4;
        segment.spy = -4;
        Run(routine, segment);
        EXPECT_EQ(segment.spriteEx.rotateX, 16.0f);
        EXPECT_EQ(segment.spriteEx.rotateY, 10.0f);
        EXPECT_EQ(segment.spx, 0.0);
        EXPECT_EQ(segment.spy, 0.0);
        // No longer the first tick. The 1 written to rotateX below is a marker that a second
        // setting of the origin would overwrite with 16.
        segment.time = 9;
        segment.spx = 1;
        segment.spriteEx.rotateX = 1;
        Run(routine, segment);
        EXPECT_EQ(segment.spx, 0.0);
        EXPECT_EQ(segment.spriteEx.rotateX, 1.0f) << "the origin is set at the first tick only";
    }
}

TEST_F(NpcBuiltinTest, TheSnowQueensDeathBreaksTheBallWhereSheCameToBe)
{
    struct Case {
        const char* what;
        int ballColumn; // -1: no ball
        bool breaks;
    };
    for (const Case& c : {Case{"the ball at her place", 5, true}, Case{"the ball elsewhere", 7, false},
                          Case{"no ball", -1, false}}) {
        SCOPED_TRACE(c.what);
        // A fresh chunk clears the ball of the case before, which would otherwise still stand in
        // the "no ball" case.
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        host.broken.clear();
        host.effects.clear();
        host.searches.clear();
        if (c.ballColumn >= 0) chunks.FindUnit(ox + c.ballColumn, oy + 3)->WriteTileFront(SNOW_BALL, 0);
        // Her current place and her saved one are far apart, so a routine that looked for the ball
        // where she died would miss it.
        Entity& queen = npcs.Place(1, Px(20), Py(-30), 30, 50, false); // she flew far from it
        queen.saveXi = ox + 5;
        queen.saveYi = oy + 3;
        Run(NpcRoutine::ON_SNOW_QUEEN_KILLED, queen);
        if (c.breaks) {
            ASSERT_EQ(host.broken.size(), 1u);
            EXPECT_EQ(host.broken[0], WorldNS::MapPos(ox + 5, oy + 3));
            ASSERT_EQ(host.effects.size(), 1u);
            EXPECT_EQ(host.effects[0].event, NpcNS::EFFECT_SNOW_BALL_BREAK);
            // Tiles are 16 pixels wide, and the effect is placed 8 pixels left of and above the
            // corner of the ball's tile.
            EXPECT_EQ(host.effects[0].x, (ox + 5) * 16.0 - 8);
            EXPECT_EQ(host.effects[0].y, (oy + 3) * 16.0 - 8);
        } else {
            EXPECT_TRUE(host.broken.empty());
            EXPECT_TRUE(host.effects.empty());
        }
        ASSERT_EQ(host.searches.size(), 1u) << "the players around are searched either way";
        // The search is centred on her body where she died, half of 30 and of 50 in from the
        // corner, not on the saved place.
        EXPECT_EQ(host.searches[0].x, queen.x + 15);
        EXPECT_EQ(host.searches[0].y, queen.y + 25);
        EXPECT_EQ(host.searches[0].halfWidth, NpcNS::BOSS_DEATH_SEARCH_HALF);
    }
}

TEST_F(NpcBuiltinTest, TheDestroyersDeathOnlySearchesForPlayers)
{
    Scene({"o........."});
    Entity& boss = npcs.Place(1, Px(0), Py(-3), 40, 40, false);
    // The saved place is the scene's 'o' tile, and unlike the queen's death this one must leave it
    // alone.
    boss.saveXi = ox;
    boss.saveYi = oy;
    Run(NpcRoutine::ON_NETHER_DESTROYER_KILLED, boss);
    EXPECT_TRUE(host.broken.empty());
    ASSERT_EQ(host.searches.size(), 1u);
    EXPECT_EQ(host.searches[0].halfHeight, NpcNS::BOSS_DEATH_SEARCH_HALF);
}

TEST_F(NpcBuiltinTest, RoutinesWithNothingForASideAnswerFalse)
{
    Entity& npc = npcs.Place(1, 100, 100, 16, 16);
    // A copy taken before any call, to show that a refused routine changes nothing.
    const Entity before = npc;
    struct Case {
        NpcRoutine routine;
        bool server;
    };
    // The side matters as much as the routine: the deaths are refused on the client, while the
    // tests above run them on the server. COUNT checks the value that ends the list.
    const Case cases[] = {
        {NpcRoutine::NONE, true}, {NpcRoutine::NONE, false}, {NpcRoutine::SNAKE_HEAD_AI, true},
        {NpcRoutine::ON_SNOW_QUEEN_KILLED, false}, {NpcRoutine::ON_NETHER_DESTROYER_KILLED, false},
        {NpcRoutine::CREATE_HUMAN_BONE, true}, {NpcRoutine::SOLVE_ZOMBIE_BONE, true},
        {NpcRoutine::SOLVE_SNOW_QUEEN_BONE, false}, {NpcRoutine::SOLVE_SHOOTER_BONE, true},
        {NpcRoutine::STANDARD_DRAW, false}, {NpcRoutine::SHEEP_DRAW, false}, {NpcRoutine::COUNT, true},
    };
    for (const Case& c : cases) {
        host.server = c.server;
        EXPECT_FALSE(NpcNS::RunBuiltinRoutine(c.routine, host, npc)) << static_cast<int>(c.routine);
    }
    EXPECT_EQ(npc.x, before.x);
    EXPECT_EQ(npc.spx, before.spx);
    EXPECT_EQ(npc.frame, before.frame);
    // An unchanged seed shows that a refused routine doesn't use up the NPC's own random draws
    // either.
    EXPECT_EQ(npc.randSeed, before.randSeed);
    EXPECT_TRUE(host.searches.empty());
}

// ---- client frames ----------------------------------------------------------------------------------------

TEST_F(NpcBuiltinTest, WalkingFramesStepThroughTheSheetAndSurviveZeroCountsAndSpeeds)
{
    struct Case {
        int32_t frames, frameSpeed, frameStyle;
        std::vector<int32_t> columns; // cut.x / gfxWidth over six moving ticks
    };
    // In the first row each column is held for 2 ticks, so tick 5 shows 5 / 2 % 3 = 2. Style 0
    // stays on the first column, and so does a count or speed of zero or less, which must not
    // reach the division.
    const Case cases[] = {
        {3, 2, 1, {0, 0, 1, 1, 2, 2}},
        {3, 2, 0, {0, 0, 0, 0, 0, 0}},
        {0, 2, 1, {0, 0, 0, 0, 0, 0}},
        {3, 0, 1, {0, 0, 0, 0, 0, 0}},
        {0, 0, 1, {0, 0, 0, 0, 0, 0}},
        {-3, -2, 1, {0, 0, 0, 0, 0, 0}},
    };
    host.server = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << "/" << c.frameSpeed << " style " << c.frameStyle);
        Entity& npc = npcs.Place(1, 100, 100, 16, 16);
        npc.frames = c.frames;
        npc.frameSpeed = c.frameSpeed;
        npc.frameStyle = c.frameStyle;
        npc.gfxWidth = 20;
        npc.gfxHeight = 30;
        npc.spx = 1;
        // Facing left while the speed points right shows that the flip follows the facing, not the
        // sign of the speed.
        NpcNS::Face(npc, false);
        for (size_t i = 0; i < c.columns.size(); ++i) {
            Run(NpcRoutine::VILLAGER_AI, npc);
            EXPECT_EQ(npc.cut.x, c.columns[i] * 20) << i;
            EXPECT_EQ(npc.cut.width, 20u);
            EXPECT_EQ(npc.cut.height, 30u);
            EXPECT_TRUE(npc.spriteEx.flipHorizontal) << "facing left";
        }
        npc.spx = 0;
        Run(NpcRoutine::VILLAGER_AI, npc);
        EXPECT_EQ(npc.cut.x, 0) << "standing shows the first frame";
        // Standing sets the count back to 0, shows that frame and then counts on, so it reads 1
        // after the run.
        EXPECT_EQ(npc.frame, 1);
    }
}

TEST_F(NpcBuiltinTest, SheepFramesShowTheGrazingFramesAfterTheWalkingOnes)
{
    struct Case {
        int32_t state;
        double speed;
        int32_t frame;
        int32_t column;
    };
    const Case cases[] = {
        {0, 1.0, 5, 2},                       // walking: 5 / 2 % 4
        {0, 0.0, 5, 0},                       // standing: the first frame
        {NpcNS::SHEEP_GRAZING, 0.0, 5, 4 + 2}, // grazing keeps counting, after the 4 walking frames
        {NpcNS::SHEEP_GRAZING, 0.0, 0, 4},
    };
    host.server = false;
    for (const Case& c : cases) {
        Entity& sheep = npcs.Place(1, 100, 100, 26, 24);
        sheep.frames = 4;
        sheep.frameSpeed = 2;
        sheep.frameStyle = 1;
        sheep.gfxWidth = 32;
        sheep.gfxHeight = 32;
        sheep.state = c.state;
        sheep.spx = c.speed;
        sheep.frame = c.frame;
        NpcNS::Face(sheep, true);
        Run(NpcRoutine::SHEEP_AI, sheep);
        // With 32-pixel frames, the grazing sheep at count 5 is cut at (4 + 5 / 2 % 4) * 32 = 192.
        EXPECT_EQ(sheep.cut.x, c.column * 32) << c.state << " " << c.frame;
        EXPECT_FALSE(sheep.spriteEx.flipHorizontal);
    }
}

TEST_F(NpcBuiltinTest, PingPongFramesRunForthAndBackAndSurviveZeroCounts)
{
    struct Case {
        int32_t frameSpeed, frames;
        std::vector<int32_t> columns; // for frame = 0, 1, 2 ...
    };
    const Case cases[] = {
        {2, 3, {0, 0, 1, 1, 2, 2, 2, 2, 1, 1, 0, 0}},
        {1, 1, {0, 0, 0}},
        {0, 3, {0, 0, 0, 0}},
        {2, 0, {0, 0, 0, 0}},
        {-1, -1, {0, 0}},
    };
    host.server = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameSpeed << "/" << c.frames);
        Entity& dragon = npcs.Place(1, 100, 100, 40, 40, false);
        dragon.frameSpeed = c.frameSpeed;
        dragon.frames = c.frames;
        dragon.gfxWidth = 50;
        dragon.moveAngle = 0.5;
        NpcNS::Face(dragon, false);
        for (size_t t = 0; t < c.columns.size(); ++t) {
            // Set before each run, so the row checks how a count maps to a column and doesn't
            // depend on how the routine advances it.
            dragon.frame = static_cast<int32_t>(t);
            Run(NpcRoutine::ENDER_DRAGON_AI, dragon);
            EXPECT_EQ(dragon.cut.x, c.columns[t] * 50) << "frame " << t;
        }
        // Mirroring turns the picture to point the other way, so the half turn is needed to bring
        // it back onto moveAngle.
        EXPECT_FLOAT_EQ(dragon.spriteEx.angle, static_cast<float>(0.5 + BUILTIN_PI)) << "turned by pi facing left";
        EXPECT_TRUE(dragon.spriteEx.flipHorizontal);
    }
    // Past the way back the count restarts.
    Entity& dragon = npcs.Place(1, 100, 100, 40, 40, false);
    dragon.frameSpeed = 2;
    dragon.frames = 3;
    // At count 10 the way back has reached the first column again (10 / 2 = 5, shown as 5 - 5 =
    // 0), and the run leaves 0 instead of 11.
    dragon.frame = 10;
    Run(NpcRoutine::ENDER_DRAGON_AI, dragon);
    EXPECT_EQ(dragon.frame, 0);
}

TEST_F(NpcBuiltinTest, RotatedFramesFollowTheWatchAngle)
{
    host.server = false;
    for (NpcRoutine routine : {NpcRoutine::SNAKE_HEAD_AI, NpcRoutine::SNAKE_BODY_AI, NpcRoutine::HELL_DESTROYER_HEAD_AI}) {
        Entity& segment = npcs.Place(1, 100, 100, 30, 30, false);
        segment.gfxWidth = 40;
        segment.gfxHeight = 24;
        segment.watchAngle = -1.25;
        segment.frames = 2;
        segment.frameSpeed = 1;
        segment.frameStyle = 1;
        segment.spx = 1;
        // The client sets the origin to half the frame size, 40x24 giving 20 and 12, so the
        // segment turns about its middle.
        Run(routine, segment);
        EXPECT_EQ(segment.rotateAngle, -1.25);
        EXPECT_FLOAT_EQ(segment.spriteEx.angle, -1.25f);
        EXPECT_EQ(segment.spriteEx.rotateX, 20.0f);
        EXPECT_EQ(segment.spriteEx.rotateY, 12.0f);
        Run(routine, segment);
        // The first run showed count 0 and moved it to 1; at speed 1 the second run shows 1 / 1 %
        // 2 = 1, one width of 40 along.
        EXPECT_EQ(segment.cut.x, 40) << "the second frame";
    }
}

TEST_F(NpcBuiltinTest, TheDestroyerBodysFlamesStartInsideItsBoxAndAtItsCornerWithoutOne)
{
    host.server = false;
    struct Case {
        int32_t width, height;
    };
    // A zero size must not end up as the divisor of a random offset. The 0x12 box shows that each
    // axis is handled by itself.
    for (const Case& c : {Case{0, 0}, Case{20, 10}, Case{0, 12}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        host.flames.clear();
        Entity& body = npcs.Place(1, 300, 400, c.width, c.height, false);
        for (int i = 0; i < 3000; ++i) Run(NpcRoutine::HELL_DESTROYER_BODY_AI, body);
        ASSERT_GT(host.flames.size(), 10u);
        // 3000 runs at one in 64 make about 47 flames, well between the two limits.
        EXPECT_LT(host.flames.size(), 200u) << "about one in 64";
        for (const RecordingHost::Flame& f : host.flames) {
            EXPECT_GE(f.x, 300.0);
            EXPECT_GE(f.y, 400.0);
            if (c.width == 0) {
                EXPECT_EQ(f.x, 300.0) << "no offset within a box of no width";
            }
            if (c.height == 0) {
                EXPECT_EQ(f.y, 400.0) << "nor of no height";
            }
            // The far edge is excluded: a width of 20 allows x below 320. The max keeps the bound
            // above 300 for a box of no width, whose flames sit exactly at 300.
            EXPECT_LT(f.x, 300.0 + std::max(c.width, 1));
            EXPECT_LT(f.y, 400.0 + std::max(c.height, 1));
            EXPECT_GE(f.speedX, -2.0);
            EXPECT_LT(f.speedX, 2.0);
            EXPECT_GE(f.scale, 0.75f);
            EXPECT_LE(f.scale, 1.0f);
        }
    }
}
