// The NPC movement routines on a small tile world: the random walk's wall jumps and its clamped
// phases, walking into walls and over steps, the computed jump over gaps, swimming, flying to a
// target, the random teleport onto free standing ground; and script numbers that are not finite
// or too large, which never leave a speed that is not finite or beyond the routine limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "npcroutinefixture.h"

using namespace NpcRoutineTest;
using NpcNS::Entity;

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_VALUE = std::numeric_limits<double>::infinity();

// Tells whether both speeds are finite and within the routine limit. The limit itself is allowed,
// so a speed clamped exactly to it passes.
bool SpeedsSane(const Entity& npc)
{
    return std::isfinite(npc.spx) && std::isfinite(npc.spy) && std::fabs(npc.spx) <= NpcNS::MAX_ROUTINE_SPEED &&
           std::fabs(npc.spy) <= NpcNS::MAX_ROUTINE_SPEED;
}

// Adds nothing to the base fixture; it gives these tests their own suite name, while RoutineWorld
// supplies the host, the tile map and the helpers that place and step NPCs.
class NpcMoveTest : public RoutineWorld {};

} // namespace

// ---- the random walk ------------------------------------------------------------------------------------

TEST_F(NpcMoveTest, ARandomWalkerJumpsThreeTimesAtALeftWallAndOnceAtARightWallBeforeTurning)
{
    // A left wall allows three jumps and a right wall one; the call after the last jump must turn
    // the NPC round instead.
    struct Case {
        uint8_t wall;
        bool facingRight;
        int jumps;
    };
    for (const Case& c : {Case{EntityNS::STATE_COL_LEFT, false, 3}, Case{EntityNS::STATE_COL_RIGHT, true, 1}}) {
        SCOPED_TRACE(c.jumps);
        Entity& npc = npcs.Place(1, Px(5), Py(5), 16, 24);
        npc.walking = 1;
        npc.walkTimer = 1;
        // The phase is made far longer than the loop, so the walk cannot switch to idling between
        // two jumps.
        npc.phaseLength = 1000000;
        npc.time = 1; // never a multiple of 24 in this loop's reach: no computed jump
        NpcNS::Face(npc, c.facingRight);
        for (int i = 0; i < c.jumps; ++i) {
            // No collider runs in this test, so standing and touching the wall are set again
            // before each call. Only the facing bit is carried over, because the routine itself
            // changes it.
            npc.stateBits = static_cast<uint8_t>((npc.stateBits & EntityNS::STATE_DIR) | EntityNS::STATE_STAND | c.wall);
            // With the speed back at zero, a value of -typeJumpForce afterwards can only come from
            // this call. Negative is upward.
            npc.spy = 0;
            NpcNS::RandomWalk(host, npc, 128, 64, 96, 32);
            EXPECT_EQ(npc.spy, -host.typeJumpForce) << "jump " << i;
            EXPECT_EQ(npc.jumpCount, i + 1);
            EXPECT_EQ(NpcNS::FacingRight(npc), c.facingRight);
            EXPECT_EQ(npc.moveMode, NpcNS::MOVE_RANDOM_WALK);
            // Steps of two keep the time odd (1, 3, 5, 7), and an odd number is not a multiple of
            // 24.
            npc.time += 2;
        }
        npc.stateBits = static_cast<uint8_t>((npc.stateBits & EntityNS::STATE_DIR) | EntityNS::STATE_STAND | c.wall);
        npc.spy = 0;
        NpcNS::RandomWalk(host, npc, 128, 64, 96, 32);
        EXPECT_EQ(npc.spy, 0.0) << "no further jump";
        EXPECT_EQ(NpcNS::FacingRight(npc), !c.facingRight) << "turned away from the wall";
        // Turning clears the count, so the next wall is met with a full set of jumps.
        EXPECT_EQ(npc.jumpCount, 0);
    }
}

TEST_F(NpcMoveTest, RandomWalkPhasesClampEveryValueToEight)
{
    // (0, 0, 0, 0) and (16, 8, 16, 8) clamp alike; extreme values neither overflow nor go below.
    Entity& a = Stander(2, 10);
    // The two walkers can be compared tick by tick only because they start with equal state and
    // draw the same random numbers.
    Entity& b = Stander(2, 10);
    for (int tick = 0; tick < 2000; ++tick) {
        a.SetState(EntityNS::STATE_STAND, true);
        b.SetState(EntityNS::STATE_STAND, true);
        NpcNS::RandomWalk(host, a, 0, 0, 0, 0);
        NpcNS::RandomWalk(host, b, 16, 8, 16, 8);
        // These are fatal checks: once the two walkers differ, all later ticks would differ too,
        // so the first such tick is the one worth reporting.
        ASSERT_EQ(a.phaseLength, b.phaseLength) << tick;
        ASSERT_EQ(a.walking, b.walking) << tick;
        ASSERT_EQ(a.spx, b.spx) << tick;
        ASSERT_EQ(NpcNS::FacingRight(a), NpcNS::FacingRight(b)) << tick;
        ++a.time;
        ++b.time;
    }
    struct Extreme {
        int32_t idleBase, idleSpread, walkBase, walkSpread;
    };
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Adding or subtracting such pairs, as in hi + hi or lo - hi, does not fit in an int32, so the
    // length must be worked out without overflowing.
    for (const Extreme& e : {Extreme{lo, lo, lo, lo}, Extreme{hi, hi, hi, hi}, Extreme{lo, hi, hi, lo}}) {
        Entity& npc = Stander(2, 10);
        for (int tick = 0; tick < 50; ++tick) {
            NpcNS::RandomWalk(host, npc, e.idleBase, e.idleSpread, e.walkBase, e.walkSpread);
            ASSERT_GE(npc.phaseLength, 8);
            ASSERT_TRUE(SpeedsSane(npc));
            // With phases that may be enormous, waiting for one to end would cover a single kind.
            // Setting the flag and timer by hand takes the loop through both walking and idling.
            npc.walking = static_cast<uint8_t>(tick % 2);
            npc.walkTimer = 0;
        }
    }
}

TEST_F(NpcMoveTest, WalkingSpeedRisesToMaxSpeedAndNoMoveOrIdleBrakesToZero)
{
    Entity& npc = Stander(2, 10);
    npc.walking = 1;
    npc.phaseLength = 1000000;
    npc.walkTimer = 1;
    NpcNS::Face(npc, true);
    // 0.35 is no multiple of the 0.1 step, so the fourth call shows that the speed is cut to the
    // maximum: 0.3 becomes 0.35 and not 0.4.
    npc.maxSpeed = 0.35;
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        // The time is put back before each call, which keeps it off the ticks that look ahead for
        // a jump.
        npc.time = 1;
        NpcNS::RandomWalk(host, npc, 128, 64, 96, 32);
        seen.push_back(npc.spx);
    }
    EXPECT_NEAR(seen[0], 0.1, 1e-12);
    EXPECT_NEAR(seen[1], 0.2, 1e-12);
    EXPECT_NEAR(seen[2], 0.3, 1e-12);
    EXPECT_EQ(seen[3], 0.35) << "held at maxSpeed once reached";
    EXPECT_EQ(seen[4], 0.35);
    npc.noMove = 1;
    NpcNS::RandomWalk(host, npc, 128, 64, 96, 32);
    EXPECT_EQ(npc.walking, 0) << "noMove stops the walk";
    // Braking uses the same step as speeding up: 0.35 - 0.1 = 0.25.
    EXPECT_NEAR(npc.spx, 0.25, 1e-12);
    // A full step down from 0.05 would give -0.05 and set the NPC moving backwards; it must end at
    // exactly zero.
    npc.spx = 0.05;
    NpcNS::RandomWalk(host, npc, 128, 64, 96, 32);
    EXPECT_EQ(npc.spx, 0.0) << "below 0.1 it stops";
}

// ---- walking into walls and over gaps -----------------------------------------------------------------

TEST_F(NpcMoveTest, AWalkerJumpsOntoALowStepAndTurnsAtAHighWall)
{
    // The scene is drawn row by row from the top, one character to a tile. The flag tells whether
    // the walker gets past the obstacle or has to turn.
    struct Case {
        const char* what;
        std::initializer_list<const char*> scene;
        bool passes;
    };
    // Both obstacles begin at column 10. The step has open air above it to jump through, while the
    // wall reaches from the top row of the scene down to the ground.
    const Case cases[] = {
        {"a step two tiles high",
         {"....................", "....................", "....................", "..........##########",
          "..........##########", "####################"},
         true},
        {"a wall four tiles high",
         {"..........#.........", "..........#.........", "..........#.........", "..........#.........",
          "..........#.........", "####################"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replacing the chunk wipes the tiles of the previous case, which would otherwise remain
        // wherever the new scene does not draw over them.
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        Scene(c.scene);
        Entity& npc = Stander(6, 5);
        NpcNS::Face(npc, true);
        bool jumped = false, turned = false;
        for (int tick = 0; tick < 600; ++tick) {
            // Unlike the random walk tests, this one goes through Tick, so the contact bits come
            // from real collisions with the scene.
            Tick(npc, [&](Entity& e) { NpcNS::Walk(host, e, false); });
            if (npc.spy < 0) jumped = true;
            if (!NpcNS::FacingRight(npc)) turned = true;
            ASSERT_TRUE(SpeedsSane(npc));
            // Stopping one tile past the start of the step keeps anything the NPC does further on
            // from counting as a turn.
            if (npc.x > Px(11)) break;
        }
        EXPECT_TRUE(jumped);
        EXPECT_EQ(npc.moveMode, NpcNS::MOVE_WALK);
        if (c.passes) {
            EXPECT_GT(npc.x, Px(11)) << "over the step";
            EXPECT_FALSE(turned);
        } else {
            // The right edge may touch the left face of column 10; the small allowance covers
            // rounding.
            EXPECT_LT(npc.x + npc.width, Px(10) + 0.001) << "never through the wall";
            EXPECT_TRUE(turned) << "after three jumps it turns around";
        }
    }
}

TEST_F(NpcMoveTest, AClimberClimbsAWallAfterTwoJumps)
{
    Scene({"..........#.........", "..........#.........", "..........#.........", "..........#.........",
           "..........#.........", "####################"});
    Entity& npc = Stander(8.5, 5);
    npc.canClimbWall = 1;
    NpcNS::Face(npc, true);
    bool climbed = false;
    // The loop ends as soon as the climb starts, so the checks below begin from a climbing NPC.
    // The tick limit keeps a climb that never starts from hanging the test.
    for (int tick = 0; tick < 400 && !climbed; ++tick) {
        Tick(npc, [&](Entity& e) { NpcNS::Walk(host, e, false); });
        climbed = npc.climbing != 0;
    }
    ASSERT_TRUE(climbed);
    // While it touches the wall in the air it keeps rising at 3 pixels a tick.
    npc.stateBits = static_cast<uint8_t>(EntityNS::STATE_DIR | EntityNS::STATE_COL_RIGHT);
    NpcNS::Walk(host, npc, false);
    EXPECT_EQ(npc.spy, -3.0);
    // Only the facing bit is left, so neither a wall nor the ground is touched.
    npc.stateBits = EntityNS::STATE_DIR;
    NpcNS::Walk(host, npc, false);
    EXPECT_EQ(npc.climbing, 0) << "away from the wall the climb ends";
}

TEST_F(NpcMoveTest, NeedsJumpAndJumpJudgeTheGroundAhead)
{
    // NeedsJump answers with a number: 0 for no need and 1 for a gap or drop ahead; a later test
    // covers 3, for ground that is not loaded. Whether Jump then leaves the ground is a separate
    // expectation.
    struct Case {
        const char* what;
        std::initializer_list<const char*> scene;
        double column; // the NPC's left edge
        int groundRow;
        double speedX;
        int needs;
        bool jumps;
    };
    // The look ahead grows with the speed: from column 4 the gap at columns 5 to 7 is noticed at
    // 2.0 but not at 1.0. The last case shows that the two functions may disagree: the drop
    // reports a need, yet Jump stays on the ground.
    const Case cases[] = {
        {"flat ground", {"..........", "..........", "##########"}, 4, 2, 1.0, 0, false},
        {"a gap of three", {"..........", "..........", "#####...##"}, 4, 2, 2.0, 1, true},
        {"a gap of three, too slow to see it", {"..........", "..........", "#####...##"}, 4, 2, 1.0, 0, false},
        {"a gap of three, standing still", {"..........", "..........", "#####...##"}, 4, 2, 0.0, 0, false},
        {"a gap to the left", {"..........", "..........", ".##...####"}, 6, 2, -2.0, 1, true},
        {"a drop of three rows", {"..........", "######....", "..........", "..........", "##########"}, 4, 1, 2.0,
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        Scene(c.scene);
        Entity& npc = Stander(c.column, c.groundRow);
        npc.spx = c.speedX;
        // The NPC must face the way it moves; at speed zero it faces right.
        NpcNS::Face(npc, c.speedX >= 0);
        EXPECT_EQ(NpcNS::NeedsJump(host, npc), c.needs);
        const double before = npc.spy;
        NpcNS::Jump(host, npc, false);
        if (c.jumps) {
            EXPECT_LT(npc.spy, 0.0);
            // The jump is computed for the gap, so its strength may be less than the type's force
            // but not more.
            EXPECT_GE(npc.spy, -host.typeJumpForce) << "never above the type's jump force";
            EXPECT_EQ(npc.syncAllRequest, 1);
        } else {
            EXPECT_EQ(npc.spy, before);
        }
    }
    // Without gravity there is no arc: neither a need nor a jump.
    Entity& flier = Stander(4, 2);
    // Gravity is taken away after placing, so the NPC stands at the same spot and speed as in the
    // cases above and differs in this alone.
    flier.gravity = 0;
    flier.spx = 2.0;
    EXPECT_EQ(NpcNS::NeedsJump(host, flier), 0);
    NpcNS::Jump(host, flier, false);
    EXPECT_EQ(flier.spy, 0.0);
}

TEST_F(NpcMoveTest, AJumpForceBelowZeroLooksNowhereAhead)
{
    // One ground ends right after the NPC and the other goes on, so the answer must be the same
    // with and without something to jump over.
    for (const char* ground : {"#####.....", "##########"}) {
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        Scene({"..........", "..........", ground, "..........", ".........."});
        for (double force : {-1.0, -1e300, -INF_VALUE, NAN_VALUE}) {
            for (bool aimed : {false, true}) {
                SCOPED_TRACE(testing::Message() << ground << " " << force << " aimed " << aimed);
                // A jump sets the vertical speed to minus the force, so a force of -1 would turn
                // into +1, a push downward. Such forces must lead to no jump at all.
                host.typeJumpForce = force;
                Entity& npc = Stander(4, 2);
                npc.spx = 2.0;
                EXPECT_EQ(NpcNS::NeedsJump(host, npc), 0);
                NpcNS::Jump(host, npc, aimed);
                EXPECT_TRUE(SpeedsSane(npc));
                EXPECT_EQ(npc.spy, 0.0) << "no jump, and never thrown down";
            }
        }
    }
}

TEST_F(NpcMoveTest, ACreepingSpeedMakesNoJumpAndKeepsItsSpeed)
{
    Scene({"..........", "..........", "#####.....", "..........", ".........."});
    // Crossing a single 16 pixel tile takes 32000 ticks at 5e-4 and about 1.6e301 at 1e-300. No
    // useful arc comes of that, so the NPC must stay as it is, with its tiny speed not rounded
    // away.
    for (double speed : {1e-300, -1e-300, 1e-9, 5e-4}) {
        SCOPED_TRACE(speed);
        Entity& npc = Stander(4, 2);
        npc.spx = speed;
        NpcNS::Jump(host, npc, false);
        EXPECT_EQ(npc.spx, speed);
        EXPECT_EQ(npc.spy, 0.0);
    }
}

TEST_F(NpcMoveTest, AWalkerAtTheEdgeOfAGapJumpsOverIt)
{
    Scene({"....................", "....................", "....................", "......####....######"});
    // The ledge covers columns 6 to 9 and the next ground starts at column 14, so the NPC stands
    // at the very edge of a gap of four tiles, or 64 pixels. At 2 pixels a tick it is in the air
    // for roughly 32 ticks.
    Entity& npc = Stander(9.25, 3);
    NpcNS::Face(npc, true);
    host.typeJumpForce = 8.0;
    npc.maxSpeed = 2.0;
    npc.spx = 2.0;
    npc.time = 0; // a tick that looks ahead
    bool jumped = false;
    for (int tick = 0; tick < 200; ++tick) {
        Tick(npc, [&](Entity& e) { NpcNS::Walk(host, e, false); });
        jumped = jumped || npc.spy < 0;
        // The feet may not drop below the top of the ground row at any tick, which rules out
        // falling in and climbing out again.
        ASSERT_LE(npc.y + npc.height, Py(3) + 0.001) << "never falls into the gap, tick " << tick;
        // Past column 14 the left edge is over the far ground, so the crossing is complete.
        if (npc.x > Px(14)) break;
    }
    EXPECT_TRUE(jumped);
    EXPECT_GT(npc.x, Px(14));
}

TEST_F(NpcMoveTest, TheWayAheadOutOfTheLoadedWorldStopsTheJump)
{
    // The NPC stands at the right edge of chunk (0, 0); chunk (1, 0) is not loaded.
    ox = WorldNS::CHUNK_UNITS - 6;
    // Moving the scene's origin puts its six columns on the last six of the chunk, so the first
    // cell beyond them is in the chunk that is not loaded.
    Scene({"......", "......", "######"});
    Entity& npc = Stander(4, 2);
    npc.spx = 2.0;
    EXPECT_EQ(NpcNS::NeedsJump(host, npc), 3);
    // The vertical speed starts at -1 so that the zero below is visibly the work of Jump.
    npc.spy = -1.0;
    NpcNS::Jump(host, npc, false);
    EXPECT_EQ(npc.spx, 0.0) << "an unloaded cell stops all movement";
    EXPECT_EQ(npc.spy, 0.0);
}

// ---- swimming -------------------------------------------------------------------------------------------

TEST_F(NpcMoveTest, ASwimmerSwimsUpFromTheBottomAndKeepsItsSpeedAtMaxSpeed)
{
    Scene({"~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "##########"});
    Entity& npc = Stander(4, 4, 16, 12);
    // Gravity is set first so that the zero checked below is known to come from Swim.
    npc.gravity = npc.defaultGravity;
    // The liquid id is filled in from the tiles around the NPC. Swim goes by that id, so this has
    // to come before it.
    host.CheckLiquid(npc, false);
    ASSERT_EQ(npc.touchLiquidID, WATER);
    for (double maxSpeed : {0.5, 1.0, 2.75}) {
        SCOPED_TRACE(maxSpeed);
        npc.maxSpeed = maxSpeed;
        npc.spx = npc.spy = 0;
        npc.stateBits = static_cast<uint8_t>(EntityNS::STATE_STAND | EntityNS::STATE_DIR);
        NpcNS::Swim(host, npc, false);
        EXPECT_EQ(npc.gravity, 0.0) << "a swimmer floats";
        EXPECT_LT(npc.spy, 0.0) << "from the bottom it swims up";
        // Whatever direction is chosen, the length of the speed must equal maxSpeed, not each part
        // on its own.
        EXPECT_NEAR(std::hypot(npc.spx, npc.spy), maxSpeed, 1e-6);
        EXPECT_EQ(npc.moveMode, NpcNS::MOVE_SWIM);
        for (int i = 0; i < 200; ++i) {
            // Clearing the contacts leaves the NPC in open water, where changes of direction over
            // 200 calls must not let the speed drift.
            npc.stateBits &= EntityNS::STATE_DIR;
            NpcNS::Swim(host, npc, false);
            ASSERT_NEAR(std::hypot(npc.spx, npc.spy), maxSpeed, 1e-6) << i;
        }
    }
    // A ceiling sends it down.
    npc.stateBits = EntityNS::STATE_COL_TOP;
    NpcNS::Swim(host, npc, false);
    EXPECT_GT(npc.spy, 0.0);
}

TEST_F(NpcMoveTest, ASwimmerOnDryGroundJumpsAndTurnsAtWalls)
{
    Scene({"..........", "..........", "##########"});
    Entity& npc = Stander(4, 2);
    // Liquid id 0 stands for dry land, where Swim jumps with the type's full force instead of
    // floating.
    npc.touchLiquidID = 0;
    npc.stateBits = EntityNS::STATE_STAND;
    NpcNS::Swim(host, npc, false);
    EXPECT_EQ(npc.spy, -host.typeJumpForce);
    EXPECT_LE(std::fabs(npc.spx), npc.maxSpeed);
    npc.stateBits = EntityNS::STATE_COL_LEFT;
    NpcNS::Swim(host, npc, false);
    EXPECT_TRUE(NpcNS::FacingRight(npc));
    // A wall sends the NPC the other way at half its maximum speed, whatever speed it had before.
    EXPECT_EQ(npc.spx, 0.5 * npc.maxSpeed);
    npc.stateBits = EntityNS::STATE_COL_RIGHT;
    NpcNS::Swim(host, npc, false);
    EXPECT_FALSE(NpcNS::FacingRight(npc));
    EXPECT_EQ(npc.spx, -0.5 * npc.maxSpeed);
}

TEST_F(NpcMoveTest, ASwimmerSwimsTowardANearTargetAndStopsForAFarOne)
{
    Scene({"~~~~~~~~~~~~~~~~~~~~", "~~~~~~~~~~~~~~~~~~~~", "~~~~~~~~~~~~~~~~~~~~", "~~~~~~~~~~~~~~~~~~~~"});
    Entity& npc = npcs.Place(1, Px(2), Py(1), 16, 12);
    host.CheckLiquid(npc, false);
    host.hasTarget = true;
    // The target is 13 tiles, or 208 pixels, to the right, which is close enough to be followed.
    host.target = NpcNS::TargetBox{Px(15), Py(2), 28, 46};
    NpcNS::Swim(host, npc, true);
    EXPECT_EQ(npc.moveMode, NpcNS::MOVE_SWIM_TO_TARGET);
    EXPECT_TRUE(NpcNS::FacingRight(npc));
    EXPECT_GT(npc.spx, 0.0);
    EXPECT_NEAR(std::hypot(npc.spx, npc.spy), npc.maxSpeed, 1e-9);
    // At 700 pixels the target is out of reach. The host still reports one, so it is the distance
    // that stops the swimmer.
    host.target.x = Px(2) + 700;
    NpcNS::Swim(host, npc, true);
    EXPECT_EQ(npc.spx, 0.0);
    EXPECT_EQ(npc.spy, 0.0);
}

// ---- flying -----------------------------------------------------------------------------------------------

TEST_F(NpcMoveTest, AFlierFliesTowardItsTarget)
{
    Entity& npc = npcs.Place(1, Px(2), Py(2), 16, 16, false);
    npc.maxSpeed = 2.0;
    host.hasTarget = true;
    host.target = NpcNS::TargetBox{Px(30), Py(20), 28, 46};
    // Measured from corner to corner, which is enough to see whether the gap shrinks. It starts at
    // about 533 pixels.
    const auto distance = [&] { return std::hypot(host.target.x - npc.x, host.target.y - npc.y); };
    const double start = distance();
    for (int tick = 0; tick < 100; ++tick) {
        Tick(npc, [&](Entity& e) { NpcNS::Fly(host, e, true, false, 0.3); }, false);
        ASSERT_NEAR(std::hypot(npc.spx, npc.spy), 2.0, 1e-9) << "the speed is the limit's length";
        ASSERT_EQ(npc.moveMode, NpcNS::MOVE_FLY_TO_TARGET);
    }
    // 100 ticks at 2 pixels make 200 pixels at most; asking for 150 leaves room for the path to
    // bend.
    EXPECT_LT(distance(), start - 150);
    EXPECT_TRUE(NpcNS::FacingRight(npc));
}

TEST_F(NpcMoveTest, AFliersLimitOnlyCapsTheComponentsBeyondTheLimit)
{
    struct Case {
        double spx, spy;
        double wantX, wantY;
    };
    // The target lies straight right of the NPC: the limit after the acceleration points right.
    const Case cases[] = {
        {0.5, 0.0, 0.6, 0.0},  // below the limit: only accelerated
        {5.0, 0.0, 2.0, 0.0},  // beyond it: cut back to it
        {-5.0, 0.0, -2.0, 0.0}, // fast the other way: the limit points that way too
        {1.0, 0.05, 1.1, 0.05}, // both below: only accelerated
        {3.0, 0.5, 2.0 * std::cos(std::atan2(0.5, 3.1)), 2.0 * std::sin(std::atan2(0.5, 3.1))}, // both beyond
    };
    for (const Case& c : cases) {
        // The NPC's centre is at 92 + 8 = 100, level with the target's y, so the acceleration has
        // no vertical part and the y values change through the limit alone.
        Entity& npc = npcs.Place(1, 100, 100 - 8, 16, 16, false);
        npc.maxSpeed = 2.0;
        host.hasTarget = true;
        host.target = NpcNS::TargetBox{500, 100, 16, 16};
        npc.spx = c.spx;
        npc.spy = c.spy;
        // With the fourth argument true, a speed under the limit is kept instead of being
        // stretched to full length. From 3.0 and 0.5 the acceleration gives 3.1 and 0.5; that
        // direction at length 2 is about 1.97 and 0.32, and both parts are cut to it.
        NpcNS::Fly(host, npc, true, true, 0.1);
        EXPECT_NEAR(npc.spx, c.wantX, 1e-9) << c.spx;
        EXPECT_NEAR(npc.spy, c.wantY, 1e-9) << c.spx;
    }
}

TEST_F(NpcMoveTest, ARandomFlierKeepsMaxSpeed)
{
    Entity& npc = npcs.Place(1, Px(2), Py(2), 16, 16, false);
    npc.maxSpeed = 1.25;
    for (int tick = 0; tick < 300; ++tick) {
        npc.time = tick;
        // The third argument asks for a target, but the host has none, so the routine falls back
        // to MOVE_FLY.
        NpcNS::Fly(host, npc, true, false, 0.5); // no target: the random flight
        ASSERT_NEAR(std::hypot(npc.spx, npc.spy), 1.25, 1e-6);
        ASSERT_EQ(npc.moveMode, NpcNS::MOVE_FLY);
    }
}

TEST_F(NpcMoveTest, ScriptNumbersThatAreNotFiniteOrHugeNeverLeaveABadSpeed)
{
    Scene({"..........", "..........", "#####...##"});
    // The last value is finite but so small that dividing by it can overflow, which is as harmful
    // as starting from infinity.
    const double bad[] = {NAN_VALUE, INF_VALUE, -INF_VALUE, 1e300, -1e300, 1e-300};
    for (double value : bad) {
        SCOPED_TRACE(value);
        host.typeJumpForce = value;
        host.hasTarget = true;
        host.target = NpcNS::TargetBox{Px(8), Py(-5), 28, 46};
        std::vector<std::function<void(Entity&)>> routines = {
            [&](Entity& e) { NpcNS::RandomWalk(host, e, 1, 1, 1, 1); },
            [&](Entity& e) { NpcNS::Walk(host, e, true); },
            [&](Entity& e) { NpcNS::Swim(host, e, false); },
            [&](Entity& e) { NpcNS::Swim(host, e, true); },
            [&](Entity& e) { NpcNS::Fly(host, e, true, false, value); },
            [&](Entity& e) { NpcNS::Fly(host, e, true, true, value); },
            [&](Entity& e) { NpcNS::Fly(host, e, false, false, value); },
            [&](Entity& e) { NpcNS::Jump(host, e, false); },
            [&](Entity& e) { NpcNS::Jump(host, e, true); },
            [&](Entity& e) { NpcNS::NeedsJump(host, e); },
        };
        for (size_t r = 0; r < routines.size(); ++r) {
            // A fresh NPC for each routine, so that one routine's result cannot hide or cause
            // trouble in the next.
            Entity& npc = Stander(4, 2);
            npc.maxSpeed = value;
            npc.spx = value;
            // Entries 2 and 3 are the two Swim calls and get water; the others are on dry ground.
            // Time 0, set below, is a tick on which walkers look ahead.
            npc.touchLiquidID = r == 2 || r == 3 ? WATER : 0;
            npc.time = 0;
            npc.walking = 1;
            routines[r](npc);
            // Entry 9 is NeedsJump, which judges the ground and does not set a speed, so the bad
            // value put in above is still there.
            if (r != 9) {
                EXPECT_TRUE(SpeedsSane(npc)) << "routine " << r << ": " << npc.spx << ", " << npc.spy;
            }
            // Through the collider as well.
            npc.spx = NpcNS::SafeValue(npc.spx);
            // SafeValue must come before the collider: adding a speed that is not a number would
            // spoil the position for good.
            npc.spy = NpcNS::SafeValue(npc.spy);
            Tick(npc, [](Entity&) {});
            EXPECT_TRUE(std::isfinite(npc.x) && std::isfinite(npc.y)) << "routine " << r;
        }
    }
}

// ---- the random teleport ---------------------------------------------------------------------------------

TEST_F(NpcMoveTest, ATeleportBelowRangeOneIsRefusedAndMovesNothing)
{
    Scene({"..........", "..........", "##########"});
    // The smallest int32 has no positive counterpart, so it must be refused before anything
    // negates it or builds a span from it.
    for (int32_t range : {0, -1, -16, std::numeric_limits<int32_t>::min()}) {
        Entity& npc = Stander(4, 2);
        const double x = npc.x, y = npc.y;
        // The seed is compared too, because a draw made before the refusal would shift all later
        // random choices of this NPC.
        const uint32_t seed = npc.randSeed;
        EXPECT_FALSE(NpcNS::RandomTeleport(host, npc, range, true, false)) << range;
        EXPECT_EQ(npc.x, x);
        EXPECT_EQ(npc.y, y);
        EXPECT_EQ(npc.randSeed, seed) << "no draw either";
        EXPECT_EQ(npc.teleported, 0);
    }
}

TEST_F(NpcMoveTest, ATeleportLandsOnlyOnFreeStandingGroundWithTheBoxOverTheTestedColumns)
{
    // Broken ground with pillars and water: every landing must stand on solid ground, with every
    // tile the box covers free, and without water when asked to avoid it.
    Scene({"....#.......#.......#...", "....#....~~~#.......#...", "....#....~~~#...#...#...",
           "..#.#....~~~#...#..##...", "#########################", "#########################"});
    // The widths need one, two or three tile columns, and 20 by 30 also needs two rows, so a
    // landing has to test more than the tile it picked.
    struct Case {
        int32_t width, height;
        bool avoidLiquid;
    };
    int landed = 0;
    for (const Case& c : {Case{16, 16, false}, Case{20, 30, true}, Case{40, 20, true}, Case{1, 1, false}}) {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            Entity& npc = npcs.Place(1, Px(10), Py(2), c.width, c.height);
            npc.randSeed = seed * 7919u;
            // A speed is given so that the zero checked after landing shows the teleport stopped
            // the NPC.
            npc.spx = 3;
            // Finding no place is a valid outcome for a single seed; the count after the loops
            // makes sure enough of them do land.
            if (!NpcNS::RandomTeleport(host, npc, 6, true, c.avoidLiquid)) continue;
            ++landed;
            const int left = static_cast<int>(std::floor(npc.x / 16));
            // The right edge itself is outside the box, hence the - 1: a box 16 wide at x = 160
            // ends in pixel 175, which is still column 10.
            const int right = static_cast<int>(std::floor((npc.x + npc.width - 1) / 16));
            const int top = static_cast<int>(std::floor(npc.y / 16));
            const int bottom = static_cast<int>(std::floor((npc.y + npc.height - 1) / 16));
            for (int tx = left; tx <= right; ++tx) {
                for (int ty = top; ty <= bottom; ++ty) {
                    ASSERT_FALSE(map.IsSolid(tx, ty)) << "box in a wall at " << tx << "," << ty << " seed " << seed;
                }
            }
            // The bottom edge is the first pixel below the box, so this is the row the NPC stands
            // on.
            const int feet = static_cast<int>(std::floor((npc.y + npc.height) / 16));
            EXPECT_EQ(npc.y + npc.height, feet * 16.0) << "feet on a tile edge";
            bool ground = false;
            // One solid column under the box is enough to stand on; the box may hang over a ledge.
            for (int tx = left; tx <= right; ++tx) ground = ground || map.IsSolid(tx, feet);
            EXPECT_TRUE(ground) << "standing on ground, seed " << seed;
            // The previous position moves along with the NPC, so the teleport does not look like a
            // very long step from the old place.
            EXPECT_EQ(npc.previous.x, npc.x);
            EXPECT_EQ(npc.previous.y, npc.y);
            EXPECT_EQ(npc.spx, 0.0);
            EXPECT_EQ(npc.teleported, 1);
        }
    }
    // Without this, the test would pass even if all 1200 attempts were refused and no landing was
    // ever checked.
    EXPECT_GT(landed, 50) << "the scene leaves room to land";
}

TEST_F(NpcMoveTest, ATeleportThatAvoidsLiquidNeverPicksAWaterTile)
{
    // Every tile within range is water or stone but one dry column standing on the stone.
    std::vector<std::string> rows(12, "~~~~~~~~~~~~.~~~~~~~~~~~");
    rows.push_back("########################");
    rows.push_back("########################");
    rows.push_back("########################");
    rows.push_back("########################");
    rows.push_back("########################");
    // Scene takes a fixed list of rows, so a scene built at run time is drawn one row at a time by
    // moving the origin down.
    for (size_t i = 0; i < rows.size(); ++i) {
        oy = 100 + static_cast<int>(i);
        Scene({rows[i].c_str()});
    }
    // Py counts from the origin, so it must be back at the top row before an NPC is placed.
    oy = 100;
    int landed = 0;
    for (bool avoid : {true, false}) {
        int inWater = 0;
        for (uint32_t seed = 1; seed <= 400; ++seed) {
            Entity& npc = npcs.Place(1, Px(12), Py(9), 16, 16);
            npc.randSeed = seed * 104729u;
            if (!NpcNS::RandomTeleport(host, npc, 8, true, avoid)) continue;
            // All tiles beside column 12 are water or stone, and stone cannot be landed in, so any
            // other x means the NPC ended up in water.
            if (npc.x != Px(12)) ++inWater;
            if (avoid) {
                ++landed;
                EXPECT_EQ(npc.x, Px(12)) << "only the dry column; seed " << seed;
            }
        }
        if (!avoid) {
            // This second pass shows that water columns can be reached from here, so it is the
            // flag that kept the first pass out of them.
            EXPECT_GT(inWater, 0) << "without the wish the water is no obstacle";
        }
    }
    EXPECT_GT(landed, 0);
}

TEST_F(NpcMoveTest, ATeleportWithoutGroundEndsAboveThePickedTile)
{
    Entity& npc = npcs.Place(1, Px(10), Py(10), 20, 20, false);
    // Ground is not asked for, so the NPC may end up in mid-air.
    ASSERT_TRUE(NpcNS::RandomTeleport(host, npc, 5, false, false));
    // Centred over two tested columns: 6 pixels of room split on both sides.
    const double column = std::floor(npc.x / 16);
    // A box 20 wide needs two columns, 32 pixels; half of the 12 left over is the 6 on each side.
    EXPECT_EQ(npc.x, column * 16 + 6);
    EXPECT_EQ(std::fmod(npc.y + npc.height, 16.0), 0.0);
    // The bottom edge divided by 16 is the row below the feet; one less is the row the feet are
    // in, which may lie at most 5 rows from the starting row.
    EXPECT_LE(std::fabs((npc.y + npc.height) / 16 - 1 - (oy + 10)), 5.0);
}

TEST_F(NpcMoveTest, ATeleportIntoAnUnloadedAreaFails)
{
    // At the top-left corner of the only loaded chunk most picks fall outside it.
    Entity& npc = npcs.Place(1, 0, 0, 16, 16, false);
    int landed = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // A landing moves the NPC, so it goes back to the corner before each seed; otherwise later
        // picks would start further inside the chunk.
        npc.x = npc.y = 0;
        npc.randSeed = seed;
        if (NpcNS::RandomTeleport(host, npc, 10, false, false)) {
            ++landed;
            // A negative coordinate would mean a landing outside the loaded chunk.
            EXPECT_GE(npc.x, 0.0);
            EXPECT_GE(npc.y, 0.0);
        }
    }
    // Some of the 200 picks must fail; if all succeeded, cells that are not loaded would have been
    // taken for free ones.
    EXPECT_LT(landed, 200);
}
