#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "support/kvallocationcount.h"
#include "world/chunkmanager.h"
#include "world/rotatedbox.h"

using EntityNS::Active;
using EntityNS::EntityCollider;
using TilePos = EntityCollider::TilePos;

namespace {

enum : int { STONE = 1, PLANK_PLATFORM, TALL_GRASS, TABLE, CRATE, COUNT };

bool HasTile(const EntityCollider::List<TilePos>& list, int x, int y)
{
    for (const TilePos& t : list)
        if (t.tileX == x && t.tileY == y) return true;
    return false;
}

// A loaded world of chunks (0, 0) and (-1, 0), a few kinds of block, and scenes drawn as text:
// '#' stone, '=' a platform, 'g' tall grass (no collision), '.' nothing. A scene's top-left
// character lies at tile (ox, oy).
class EntityColliderTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[PLANK_PLATFORM].collision = BlockNS::PLATFORM;
        table.blocks[TALL_GRASS].type = BlockNS::FURNITURE;
        BlockData& t = table.blocks[TABLE]; // a furniture whose top carries
        t.type = BlockNS::FURNITURE;
        t.collision = BlockNS::PLATFORM;
        t.width = 3;
        t.height = 2;
        BlockData& crate = table.blocks[CRATE];
        crate.type = BlockNS::FURNITURE;
        crate.collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        chunks.AddChunk(-1, 0);
    }

    void Scene(std::initializer_list<const char*> rows)
    {
        int y = oy;
        for (const char* row : rows) {
            for (int i = 0; row[i] != '\0'; ++i) {
                WorldNS::Unit* u = chunks.FindUnit(ox + i, y);
                switch (row[i]) {
                case '#': u->WriteTileFront(STONE, 0); break;
                case '=': u->WriteTileFront(PLANK_PLATFORM, 0); break;
                case 'g': u->WriteTileFront(TALL_GRASS, 0); break;
                default: break;
                }
            }
            ++y;
        }
    }
    // Pixel of a scene column or row.
    double Px(int column) const { return (ox + column) * 16.0; }
    double Py(int row) const { return (oy + row) * 16.0; }

    // A box of w x h that moved from (px, py) to (x, y) at the given speed.
    static Active Box(int w, int h, double px, double py, double x, double y, double spx = 0.0, double spy = 0.0)
    {
        Active e;
        e.Setup(false, w, h, 0, w, h, w, h, 1.0f, 1.0f, px, py, spx, spy);
        e.StorePrevious();
        e.x = x;
        e.y = y;
        return e;
    }
    // The manager's step: gravity, the free move, the sweep and the speed responses.
    bool Tick(Active& e, bool passPlatforms = false)
    {
        e.spy += 0.4;
        e.FreeStep();
        if (!collider.Move(e, passPlatforms)) return false;
        e.x = e.resolved.x;
        e.y = e.resolved.y;
        e.spx = e.resolved.speedX;
        e.spy = e.resolved.speedY;
        if (e.HasState(EntityNS::STATE_STAND) && !e.HasState(EntityNS::STATE_ON_SLOPE)) e.spy = 0;
        if (e.HasState(EntityNS::STATE_COL_TOP)) e.spy = 0;
        if (e.HasState(EntityNS::STATE_COL_LEFT | EntityNS::STATE_COL_RIGHT)) e.spx = 0;
        return true;
    }

    int ox = 500, oy = 500;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityCollider collider{false, chunks, &table};
};

} // namespace

TEST_F(EntityColliderTest, AFallingBoxLandsExactlyOnFlatGround)
{
    Scene({"..........", "..........", "..........", "##########"});
    const double top = Py(3);
    Active e = Box(16, 16, Px(4), top - 18, Px(4), top - 14, 0.0, 4.0);
    ASSERT_TRUE(collider.Move(e, false));
    EXPECT_EQ(e.resolved.y, top - 16);
    EXPECT_EQ(e.resolved.x, Px(4));
    EXPECT_EQ(e.stateBits & EntityNS::STATE_COLLISIONS, EntityNS::STATE_STAND);
    EXPECT_FALSE(e.HasState(EntityNS::STATE_ON_SLOPE));
    EXPECT_TRUE(HasTile(collider.GroundContacts(), ox + 4, oy + 3));
    EXPECT_EQ(collider.TopContacts().count + collider.LeftContacts().count + collider.RightContacts().count, 0);

    // Once it stands, gravity presses it down a little each tick and the ground holds it.
    e.x = e.resolved.x;
    e.y = e.resolved.y;
    e.spy = 0;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Tick(e));
    EXPECT_EQ(e.y, top - 16);
    EXPECT_EQ(e.spy, 0.0);
}

TEST_F(EntityColliderTest, DirAndKilledBitsSurviveTheSweep)
{
    Scene({"..........", "##########"});
    Active e = Box(16, 16, Px(4), Py(1) - 17, Px(4), Py(1) - 15, 0.0, 2.0);
    e.stateBits = EntityNS::STATE_DIR | EntityNS::STATE_KILLED | EntityNS::STATE_COL_TOP;
    ASSERT_TRUE(collider.Move(e, false));
    EXPECT_EQ(e.stateBits, EntityNS::STATE_DIR | EntityNS::STATE_KILLED | EntityNS::STATE_STAND);
}

TEST_F(EntityColliderTest, AStepWithGroundBeyondFormsASlopeThatIsClimbed)
{
    Scene({"...............", ".......########", "###############"});
    // Tile (7, 1) has free cells left and up-left, and ground down-left: a slope rising right.
    Active e = Box(16, 16, Px(2), Py(1), Px(2), Py(1), 2.0, 0.0);
    bool rode = false;
    for (int i = 0; i < 40; ++i) {
        e.spx = 2.0;
        ASSERT_TRUE(Tick(e));
        rode = rode || e.HasState(EntityNS::STATE_ON_SLOPE);
        EXPECT_FALSE(e.HasState(EntityNS::STATE_COL_RIGHT)) << "tick " << i;
    }
    EXPECT_TRUE(rode);
    EXPECT_DOUBLE_EQ(e.x, Px(2) + 80.0); // never stopped
    EXPECT_EQ(e.y, Py(1) - 16);         // stands on the step
    EXPECT_TRUE(e.HasState(EntityNS::STATE_STAND));
}

TEST_F(EntityColliderTest, SlopeSpeedsClimbingAndDescending)
{
    Scene({"..........", ".....#####", "##########"});
    const double sx = Px(5), sy = Py(1);
    struct Row {
        const char* name;
        double px, py, x, y, spx, spy;
        double wantY, wantSpeedY;
    };
    const Row rows[] = {
        // Entering the slope's open side from the left at 2 a tick: the surface at the box's
        // right edge is 14 below the top; the climb asks for no vertical speed (0.5 - 2 < 0).
        {"climbing", sx - 16, sy, sx - 14, sy + 0.4, 2.0, 0.4, sy - 2, 0.0},
        // Walking down it at -2: 0.5 + 2 keeps the box on the surface.
        {"descending", sx - 8, sy - 8, sx - 10, sy - 5.5, -2.0, 2.5, sy - 6, 2.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Active e = Box(16, 16, r.px, r.py, r.x, r.y, r.spx, r.spy);
        ASSERT_TRUE(collider.Move(e, false));
        EXPECT_TRUE(e.HasState(EntityNS::STATE_ON_SLOPE));
        EXPECT_TRUE(e.HasState(EntityNS::STATE_STAND));
        EXPECT_DOUBLE_EQ(e.resolved.y, r.wantY);
        EXPECT_DOUBLE_EQ(e.resolved.speedY, r.wantSpeedY);
        EXPECT_TRUE(HasTile(collider.GroundContacts(), ox + 5, oy + 1));
    }
}

TEST_F(EntityColliderTest, ASingleBumpBecomesTwoHalfSlopesOnItsLowerHalf)
{
    Scene({".......", "...#...", "#######"});
    Active e = Box(16, 16, Px(2), Py(1), Px(2), Py(1) + 0.4);
    ASSERT_TRUE(collider.Move(e, false));
    std::vector<std::string> slopes;
    for (const auto& s : collider.Slopes())
        slopes.push_back(std::to_string(s.x - static_cast<int>(Px(3))) + "," +
                         std::to_string(s.y - static_cast<int>(Py(1))) + " " + std::to_string(s.width) + "x" +
                         std::to_string(s.height) + " dir " + std::to_string(s.dir));
    EXPECT_EQ(slopes, (std::vector<std::string>{"0,8 8x8 dir 1", "8,8 8x8 dir 2"}));
    for (const auto& s : collider.Solids()) EXPECT_FALSE(s.x == Px(3) && s.y == Py(1)) << "the bump is no solid";
}

TEST_F(EntityColliderTest, ASlopeEnteredFromBelowIsACeiling)
{
    // (2, 1) is a slope rising right (ground down-left at (1, 2)); nothing lies under it.
    Scene({".....", "..#..", ".#...", ".....", "....."});
    const double sy = Py(1);
    Active e = Box(16, 16, Px(2) + 4, sy + 18, Px(2) + 4, sy + 14, 0.0, -4.0);
    ASSERT_TRUE(collider.Move(e, false));
    EXPECT_TRUE(e.HasState(EntityNS::STATE_COL_TOP));
    EXPECT_FALSE(e.HasState(EntityNS::STATE_ON_SLOPE));
    EXPECT_EQ(e.resolved.y, sy + 16);
    EXPECT_TRUE(HasTile(collider.TopContacts(), ox + 2, oy + 1));
}

TEST_F(EntityColliderTest, WallsAndCeilingsStopTheBox)
{
    Scene({"##########", "..........", "..........", "........#.", "........#.", "##########"});
    struct Row {
        const char* name;
        double px, py, x, y;
        uint8_t want;
        double wantX, wantY;
    };
    const double floorY = Py(5) - 16;
    const Row rows[] = {
        {"right wall", Px(7) - 1, floorY - 8, Px(7) + 2, floorY - 8, EntityNS::STATE_COL_RIGHT, Px(7), floorY - 8},
        {"left wall", Px(9) + 1, floorY - 8, Px(9) - 2, floorY - 8, EntityNS::STATE_COL_LEFT, Px(9), floorY - 8},
        {"ceiling", Px(3), Py(1) + 2, Px(3), Py(1) - 3, EntityNS::STATE_COL_TOP, Px(3), Py(1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Active e = Box(16, 16, r.px, r.py, r.x, r.y);
        ASSERT_TRUE(collider.Move(e, false));
        EXPECT_EQ(e.stateBits & EntityNS::STATE_COLLISIONS, r.want);
        EXPECT_EQ(e.resolved.x, r.wantX);
        EXPECT_EQ(e.resolved.y, r.wantY);
    }
}

TEST_F(EntityColliderTest, PlatformsHoldOnlyBoxesComingDownFromAbove)
{
    Scene({"..........", "..........", "==========", "..........", ".........."});
    const double top = Py(2);
    struct Row {
        const char* name;
        double py, y, spy;
        bool pass;
        bool lands;
    };
    const Row rows[] = {
        {"falling onto it", top - 17, top - 14, 3.0, false, true},
        {"rising through it", top + 2, top - 2, -4.0, false, false},
        {"passing through it", top - 17, top - 14, 3.0, true, false},
        {"already inside at the previous height", top - 14, top - 11, 3.0, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Active e = Box(16, 16, Px(4), r.py, Px(4), r.y, 0.0, r.spy);
        ASSERT_TRUE(collider.Move(e, r.pass));
        EXPECT_EQ(e.HasState(EntityNS::STATE_STAND), r.lands);
        EXPECT_EQ(e.resolved.y, r.lands ? top - 16 : r.y);
        EXPECT_EQ(HasTile(collider.GroundContacts(), ox + 4, oy + 2), r.lands);
    }
}

TEST_F(EntityColliderTest, APlatformPassThatFailsDoesNotLeakIntoTheNextMove)
{
    Scene({"..........", "..........", "==========", ".........."});
    const double top = Py(2);
    for (const bool projectileFails : {false, true}) {
        SCOPED_TRACE(projectileFails ? "failed projectile sweep" : "projectile sweep");
        // The projectile: in this world, or at the edge of the loaded chunks.
        Active projectile = projectileFails ? Box(8, 8, 1019 * 16.0, Py(1), 1019 * 16.0, Py(1) + 2)
                                            : Box(8, 8, Px(1), top - 10, Px(1), top - 6, 0.0, 4.0);
        EXPECT_EQ(collider.Move(projectile, true), !projectileFails);
        EXPECT_FALSE(collider.PassPlatforms());
        Active npc = Box(16, 16, Px(4), top - 17, Px(4), top - 14, 0.0, 3.0);
        ASSERT_TRUE(collider.Move(npc, false));
        EXPECT_TRUE(npc.HasState(EntityNS::STATE_STAND));
        EXPECT_EQ(npc.resolved.y, top - 16);
    }
    // A direct caller's flag is spent by the sweep, also by one that fails.
    collider.SetPassPlatforms(true);
    collider.GetBox() = EntityCollider::Box();
    collider.GetBox().currentX = collider.GetBox().previousX = collider.GetBox().resultX = 1019 * 16.0;
    EXPECT_FALSE(collider.MoveBox());
    EXPECT_FALSE(collider.PassPlatforms());
}

TEST_F(EntityColliderTest, ABoxEmbeddedInItsLowerHalfIsLiftedOut)
{
    Scene({"..........", "..........", "..........", "##########", "##########"});
    const double top = Py(3);
    // 5 pixels deep, with the tops below the centre: lifted onto them.
    Active e = Box(16, 32, Px(4), top - 27, Px(4), top - 27);
    ASSERT_TRUE(collider.Move(e, false));
    EXPECT_TRUE(e.HasState(EntityNS::STATE_COL_OVER));
    EXPECT_EQ(e.resolved.y, top - 32);
    EXPECT_TRUE(HasTile(collider.StuckContacts(), ox + 4, oy + 3));

    // Buried so that a top lies 8 or more above its centre: it stays stuck where it is.
    Active deep = Box(16, 32, Px(4), top - 4, Px(4), top - 4);
    ASSERT_TRUE(collider.Move(deep, false));
    EXPECT_TRUE(deep.HasState(EntityNS::STATE_COL_OVER));
    EXPECT_EQ(deep.resolved.y, top - 4);
    EXPECT_TRUE(HasTile(collider.StuckContacts(), ox + 4, oy + 4));
}

TEST_F(EntityColliderTest, FastMovesMeetEveryCellOnTheirWay)
{
    // A floor and a ceiling one tile thick, and a wall one tile wide.
    Scene({"......................................",
           "######################################",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           ".........................#............",
           ".........................#............",
           "######################################",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................",
           "......................................"});
    const double floorTop = Py(17), ceilingBottom = Py(2);
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{16, 16}, Size{28, 46}, Size{8, 30}}) {
        for (const double speed : {13.0, 28.0, 29.0, 47.0, 60.0, 120.0, 200.0}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " at " + std::to_string(speed));
            // Falling, drifting right at 3: lands, and the drift goes on.
            const double startY = floorTop - size.h - 10;
            Active fall = Box(size.w, size.h, Px(2), startY, Px(2) + 3, startY + speed, 3.0, speed);
            ASSERT_TRUE(collider.Move(fall, false));
            EXPECT_TRUE(fall.HasState(EntityNS::STATE_STAND));
            EXPECT_EQ(fall.resolved.y, floorTop - size.h);
            EXPECT_DOUBLE_EQ(fall.resolved.x, Px(2) + 3);
            EXPECT_TRUE(HasTile(collider.GroundContacts(), ox + 2, oy + 17));

            // Jumping into the ceiling.
            const double jumpY = ceilingBottom + 10;
            Active jump = Box(size.w, size.h, Px(2), jumpY, Px(2), jumpY - speed, 0.0, -speed);
            ASSERT_TRUE(collider.Move(jump, false));
            EXPECT_TRUE(jump.HasState(EntityNS::STATE_COL_TOP));
            EXPECT_EQ(jump.resolved.y, ceilingBottom);

            // Running into the wall standing on the floor.
            const double runX = Px(25) - size.w - 5;
            Active run = Box(size.w, size.h, runX, floorTop - size.h, runX + speed, floorTop - size.h + 0.4, speed, 0.4);
            ASSERT_TRUE(collider.Move(run, false));
            EXPECT_TRUE(run.HasState(EntityNS::STATE_COL_RIGHT));
            EXPECT_EQ(run.resolved.x, Px(25) - size.w);
        }
    }
}

TEST_F(EntityColliderTest, FallsAndJumpsThroughRandomTerrainNeverEndInsideIt)
{
    // A third of the cells stone, seeded; boxes of many sizes start in free cells and move up or
    // down at up to 150 pixels a tick. None may end overlapping a stone under another stone (a
    // cell that is never a slope) by more than half a pixel.
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1194211693u + 12345u;
        return static_cast<int>((seed >> 16) & 0x7FFF);
    };
    for (int x = 300; x < 700; ++x)
        for (int y = 300; y < 700; ++y)
            if (next() % 3 == 0) chunks.FindUnit(x, y)->WriteTileFront(STONE, 0);
    const auto stone = [this](int tx, int ty) { return chunks.FindUnit(tx, ty)->FrontID() == STONE; };
    // The stone cells the box overlaps by more than margin, deep ones only when asked.
    const auto overlapsStone = [&](double x, double y, int w, int h, double margin, bool deepOnly) {
        for (int tx = static_cast<int>(std::floor(x / 16)); tx * 16 < x + w; ++tx)
            for (int ty = static_cast<int>(std::floor(y / 16)); ty * 16 < y + h; ++ty)
                if (stone(tx, ty) && (!deepOnly || stone(tx, ty - 1)) && x < tx * 16 + 16 - margin &&
                    tx * 16 + margin < x + w && y < ty * 16 + 16 - margin && ty * 16 + margin < y + h)
                    return true;
        return false;
    };
    int moves = 0;
    for (int i = 0; i < 40000; ++i) {
        const int w = 8 + next() % 30, h = 8 + next() % 40;
        const double px = 400 * 16 + next() % 3000, py = 400 * 16 + next() % 3000;
        const double dy = next() % 301 - 150;
        if (overlapsStone(px, py, w, h, 0.0, false)) continue;
        Active e = Box(w, h, px, py, px, py + dy, 0.0, dy);
        ASSERT_TRUE(collider.Move(e, false));
        ++moves;
        EXPECT_FALSE(overlapsStone(e.resolved.x, e.resolved.y, w, h, 0.5, true))
            << w << "x" << h << " from (" << px << ", " << py << ") by " << dy << " to " << e.resolved.y;
    }
    EXPECT_GT(moves, 5000);
}

TEST_F(EntityColliderTest, BrokenPositionsAndSpeedsAreRefusedAndTheEntityKeptAsItWas)
{
    Scene({"..........", "##########"});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* names[] = {"x", "y", "speedX", "speedY", "previous x", "previous y"};
    for (const double bad : {nan, inf, -inf, 1e300, EntityCollider::MAX_COORDINATE * 2}) {
        for (int field = 0; field < 6; ++field) {
            // Speeds may be large; only positions have a range.
            if (field >= 2 && field <= 3 && std::isfinite(bad)) continue;
            SCOPED_TRACE(std::string(names[field]) + " = " + std::to_string(bad));
            Active e = Box(16, 16, Px(4), Py(1) - 17, Px(4), Py(1) - 15, 0.0, 2.0);
            e.resolved.x = 123;
            e.stateBits = EntityNS::STATE_COL_LEFT;
            double* slots[] = {&e.x, &e.y, &e.spx, &e.spy, &e.previous.x, &e.previous.y};
            *slots[field] = bad;
            EXPECT_FALSE(collider.Move(e, false));
            EXPECT_EQ(e.resolved.x, 123);
            EXPECT_EQ(e.stateBits, EntityNS::STATE_COL_LEFT);
        }
    }
    // A path longer than the sweep's step limit is refused too; one within it lands.
    for (const int steps : {EntityCollider::MAX_SWEEP_STEPS - 1, EntityCollider::MAX_SWEEP_STEPS + 1}) {
        const double length = 4.0 * steps;
        Active far = Box(4, 4, Px(4), Py(1) - 5 - length + 2, Px(4), Py(1) - 3, 0.0, length - 2);
        EXPECT_EQ(collider.Move(far, false), steps < EntityCollider::MAX_SWEEP_STEPS) << steps;
        EXPECT_EQ(far.HasState(EntityNS::STATE_STAND), steps < EntityCollider::MAX_SWEEP_STEPS);
    }
}

TEST_F(EntityColliderTest, WhatTheSweepRefuses)
{
    Scene({"..........", "##########"});
    Active ok = Box(16, 16, Px(4), Py(1) - 17, Px(4), Py(1) - 15, 0.0, 2.0);
    ASSERT_TRUE(collider.Move(ok, false));

    Active unchecked = ok;
    unchecked.SetControl(EntityNS::CONTROL_CHECK_BLOCK, false);
    EXPECT_FALSE(collider.Move(unchecked, false));
    for (const int shape : {3, -1}) {
        Active odd = ok;
        odd.shape = shape;
        EXPECT_FALSE(collider.Move(odd, false));
    }
    Active negative = ok;
    negative.width = -16;
    EXPECT_FALSE(collider.Move(negative, false));

    // Near the edge of the loaded chunks (x 1024 has no chunk): the area is not loaded.
    Active edge = Box(16, 16, 1018 * 16.0, Py(1) - 17, 1018 * 16.0, Py(1) - 15);
    EXPECT_FALSE(collider.IsAreaLoaded(edge));
    EXPECT_FALSE(collider.Move(edge, false));
    EXPECT_TRUE(collider.IsAreaLoaded(ok));

    // A box whose cell grid would pass 10,000 cells fails even in open air; one a little
    // smaller sweeps.
    Active huge = Box(1700, 1700, Px(0), Py(-200), Px(0), Py(-200) + 1);
    EXPECT_FALSE(collider.Move(huge, false));
    Active large = Box(1400, 1400, Px(0), Py(-200), Px(0), Py(-200) + 1);
    EXPECT_TRUE(collider.Move(large, false));

    // More than 100 solid cells in reach fail the sweep.
    for (int x = 0; x < 20; ++x)
        for (int y = 2; y < 22; ++y) chunks.FindUnit(ox + x, oy + y)->WriteTileFront(STONE, 0);
    Active buried = Box(200, 200, Px(1), Py(3), Px(1), Py(3) + 1);
    EXPECT_FALSE(collider.Move(buried, false));
}

TEST_F(EntityColliderTest, FurnitureCarriesOnItsTopRowOnly)
{
    Scene({"..........", "..........", "..........", "..........", "##########"});
    chunks.PlaceFurniture(ox + 4, oy + 3, TABLE, 0, 3, 2); // rows 2 and 3, columns 3 to 5
    chunks.PlaceFurniture(ox + 8, oy + 3, CRATE, 0, 1, 1);
    Active e = Box(16, 16, Px(4), Py(2) - 17, Px(4), Py(2) - 15, 0.0, 2.0);
    ASSERT_TRUE(collider.Move(e, false));
    std::vector<int> rows;
    for (const auto& p : collider.Platforms()) rows.push_back(p.y / 16 - oy);
    EXPECT_EQ(rows, (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(e.HasState(EntityNS::STATE_STAND));
    EXPECT_EQ(e.resolved.y, Py(2) - 16);
    // The crate is a solid furniture: a bump with ground on both sides, so two half slopes.
    Active beside = Box(16, 16, Px(7), Py(3), Px(7), Py(3) + 0.4);
    ASSERT_TRUE(collider.Move(beside, false));
    int crateCells = 0;
    for (const auto& s : collider.Slopes()) crateCells += s.x >= Px(8) && s.x < Px(9) && s.y >= Py(3) && s.y < Py(4);
    EXPECT_EQ(crateCells, 2);
    EXPECT_EQ(collider.Platforms().count, 0);
}

TEST_F(EntityColliderTest, ContactTilesLeftOfZeroAreTheTilesTouched)
{
    ox = -10;
    Scene({"..........", ".....#....", "##########"});
    // The bump at tile -5 forms two half slopes; the box rides the right one, which starts at
    // pixel -72, in tile -5.
    const double sy = Py(1) + 8;
    Active e = Box(16, 16, -71, sy - 15, -70, sy - 13, 1.0, 2.0);
    ASSERT_TRUE(collider.Move(e, false));
    EXPECT_TRUE(e.HasState(EntityNS::STATE_ON_SLOPE));
    ASSERT_EQ(collider.GroundContacts().count, 1);
    EXPECT_EQ(collider.GroundContacts()[0].tileX, -5);
    EXPECT_EQ(collider.GroundContacts()[0].tileY, oy + 1);
}

TEST_F(EntityColliderTest, RotatedBoxesOnlyTestForOverlap)
{
    Scene({"..........", "...g......", "......#...", "..........", ".........."});
    struct Row {
        const char* name;
        double x, y;
        bool over;
        int stuck;
    };
    const Row rows[] = {
        {"over tall grass", Px(3) - 4, Py(1) - 4, false, 1},
        {"over stone", Px(6) + 2, Py(2) + 3, true, 1},
        {"in the open", Px(1), Py(3) + 8, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Active e = Box(12, 12, r.x, r.y, r.x, r.y);
        e.shape = 2;
        e.rotateAngle = 0.5;
        e.stateBits = EntityNS::STATE_COL_OVER;
        ASSERT_TRUE(collider.Move(e, false));
        EXPECT_EQ(e.HasState(EntityNS::STATE_COL_OVER), r.over);
        EXPECT_EQ(collider.StuckContacts().count, r.stuck);
        EXPECT_EQ(e.x, r.x); // the position stays
        EXPECT_EQ(e.y, r.y);
        EXPECT_TRUE(collider.IsAreaLoaded(e));
    }
    Active broken = Box(12, 12, Px(1), Py(1), Px(1), Py(1));
    broken.shape = 2;
    broken.rotateAngle = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(collider.Move(broken, false));
}

// The rotated test reads its columns in runs within a chunk: cells on both sides of a chunk's
// lower edge are met, and a stone just below it counts as one just above it does.
TEST_F(EntityColliderTest, RotatedBoxesMeetCellsOnBothSidesOfAChunkEdge)
{
    chunks.AddChunk(0, 1);
    ox = 500;
    oy = WorldNS::CHUNK_UNITS - 2; // rows 1022, 1023 | 1024, 1025
    struct Row {
        const char* name;
        std::initializer_list<const char*> scene;
        bool over;
    };
    const Row rows[] = {
        {"a stone above the edge", {"..........", ".....#....", "..........", ".........."}, true},
        {"a stone below the edge", {"..........", "..........", ".....#....", ".........."}, true},
        {"nothing near", {"..........", "..........", "..........", ".....#...."}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int x = ox; x < ox + 10; ++x)
            for (int y = oy; y < oy + 4; ++y) *chunks.FindUnit(x, y) = WorldNS::Unit();
        Scene(r.scene);
        // Centred on the edge between rows 1023 and 1024, under column 5.
        const double x = Px(5) + 2, y = Py(2) - 6;
        Active e = Box(12, 12, x, y, x, y);
        e.shape = 2;
        e.rotateAngle = 0.5;
        e.stateBits = EntityNS::STATE_COL_OVER;
        ASSERT_TRUE(collider.Move(e, false));
        EXPECT_EQ(e.HasState(EntityNS::STATE_COL_OVER), r.over);
    }
}

TEST_F(EntityColliderTest, TheCentreTicketIsTheSectionsOrNothing)
{
    WorldNS::Chunk* chunk = chunks.GetChunk(0, 0);
    chunk->GetSection(WorldNS::SectionIndex(500 & 1023, 510 & 1023)).ticket = 7;
    Active e = Box(16, 16, 500 * 16.0, 510 * 16.0 - 8, 500 * 16.0, 510 * 16.0 - 8);
    EXPECT_EQ(collider.GetCenterTicket(e), 7);
    Active away = Box(16, 16, 5000 * 16.0, 0, 5000 * 16.0, 0);
    EXPECT_EQ(collider.GetCenterTicket(away), 0);
}

// The one-lookup answer is the two questions' everywhere: inside a chunk, across the edges of a
// loaded and an unloaded neighbour (chunk (0, 0) has (-1, 0) beside it, nothing above, right or
// below), far away, and for boxes the area test refuses.
TEST_F(EntityColliderTest, TheLoadedCentreTicketAnswersAsTheAreaTestAndTheCentreTicket)
{
    // Tickets differing section by section, so that a wrong section shows.
    for (int cx : {-1, 0})
        for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) chunks.GetChunk(cx, 0)->GetSection(i).ticket = (i * 7 + cx) % 5;
    const auto expected = [&](const Active& e) { return collider.IsAreaLoaded(e) ? collider.GetCenterTicket(e) : -1; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        double x, y;
        int32_t w, h, shape;
    };
    const Row rows[] = {
        {"mid-chunk", 500 * 16.0, 510 * 16.0, 20, 30, 0},
        {"shape 1", 300 * 16.0, 300 * 16.0, 16, 16, 1},
        {"a zero box", 300 * 16.0, 300 * 16.0, 0, 0, 0},
        {"area reaching the loaded left neighbour", 3 * 16.0, 500 * 16.0, 20, 30, 0},
        {"inside the left neighbour", -500 * 16.0, 500 * 16.0, 20, 30, 0},
        {"area reaching the unloaded right neighbour", 1020 * 16.0, 500 * 16.0, 20, 30, 0},
        {"area reaching the unloaded row above", 500 * 16.0, 2 * 16.0, 20, 30, 0},
        {"area reaching the unloaded row below", 500 * 16.0, 1020 * 16.0, 20, 30, 0},
        {"far away", 5000 * 16.0, 500 * 16.0, 20, 30, 0},
        {"rotated", 500 * 16.0, 500 * 16.0, 20, 30, 2},
        {"an unknown shape", 500 * 16.0, 500 * 16.0, 20, 30, 3},
        {"not finite", nan, 500 * 16.0, 20, 30, 0},
        {"beyond the coordinates", 1e300, 500 * 16.0, 20, 30, 0},
        {"a negative box", 500 * 16.0, 500 * 16.0, -4, 30, 0},
        {"a box too large", 500 * 16.0, 500 * 16.0, 1 << 21, 30, 0},
    };
    for (const Row& r : rows) {
        Active e = Box(r.w, r.h, r.x, r.y, r.x, r.y);
        e.shape = r.shape;
        e.rotateAngle = 0.4;
        EXPECT_EQ(collider.LoadedCenterTicket(e), expected(e)) << r.what;
    }
    // Every pixel step across the edges where the area goes from one chunk to two, both ways.
    for (double x = -40 * 16.0; x < 40 * 16.0; x += 3.5)
        for (double y : {8 * 16.0 + 0.5, 9 * 16.0 + 3.0, 500 * 16.0, 1005 * 16.0, 1010 * 16.0 + 7.5}) {
            const Active e = Box(24, 40, x, y, x, y);
            ASSERT_EQ(collider.LoadedCenterTicket(e), expected(e)) << x << ", " << y;
            const Active right = Box(24, 40, x + 1000 * 16.0, y, x + 1000 * 16.0, y);
            ASSERT_EQ(collider.LoadedCenterTicket(right), expected(right)) << x + 1000 * 16.0 << ", " << y;
        }
}

TEST_F(EntityColliderTest, ASweepAllocatesNothing)
{
    Scene({"..........", "....#.....", "...###....", "##########"});
    Active walk = Box(16, 16, Px(0), Py(3) - 16, Px(0) + 3, Py(3) - 15.6, 3.0, 0.4);
    Active fall = Box(28, 46, Px(5), Py(3) - 300, Px(5), Py(3) - 180, 0.0, 120.0);
    Active turned = Box(12, 12, Px(4), Py(1), Px(4), Py(1));
    turned.shape = 2;
    turned.rotateAngle = 0.7;
    const unsigned long long before = KvTest::NewBytes();
    for (int i = 0; i < 100; ++i) {
        Active a = walk, b = fall, c = turned;
        ASSERT_TRUE(collider.Move(a, false));
        ASSERT_TRUE(collider.Move(b, false));
        ASSERT_TRUE(collider.Move(c, false));
        ASSERT_TRUE(collider.IsAreaLoaded(a));
    }
    EXPECT_EQ(KvTest::NewBytes() - before, 0u);
}

TEST(RotatedBoxTest, SeparatingAxes)
{
    const double pi = std::acos(-1.0);
    struct Row {
        const char* name;
        RotatedBox a, b;
        bool overlap;
    };
    const Row rows[] = {
        {"the same box", RotatedBox::Make(0, 0, 8, 8, 0), RotatedBox::Make(0, 0, 8, 8, 0), true},
        {"touching edges", RotatedBox::Make(0, 0, 8, 8, 0), RotatedBox::Make(16, 0, 8, 8, 0), false},
        {"a hair apart", RotatedBox::Make(0, 0, 8, 8, 0), RotatedBox::Make(16.001, 0, 8, 8, 0), false},
        {"a hair overlapping", RotatedBox::Make(0, 0, 8, 8, 0), RotatedBox::Make(15.999, 0, 8, 8, 0), true},
        // A diamond whose bounds reach the square's corner but whose edge does not.
        {"diamond by a corner", RotatedBox::Make(0, 0, 8, 8, pi / 4), RotatedBox::Make(18, 18, 8, 8, 0), false},
        {"diamond tip inside", RotatedBox::Make(0, 0, 8, 8, pi / 4), RotatedBox::Make(18, 0, 8, 8, 0), true},
        {"a long bar across", RotatedBox::Make(0, 0, 40, 1, pi / 6), RotatedBox::Make(30, 17, 4, 4, 0), true},
        {"a long bar beside", RotatedBox::Make(0, 0, 40, 1, pi / 6), RotatedBox::Make(30, 0, 4, 4, 0), false},
        {"not a number", RotatedBox::Make(std::nan(""), 0, 8, 8, 0), RotatedBox::Make(0, 0, 8, 8, 0), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.a.Overlap(r.b), r.overlap);
        EXPECT_EQ(r.b.Overlap(r.a), r.overlap);
    }
    // The scales widen the reach.
    RotatedBox a = RotatedBox::Make(0, 0, 8, 8, 0), b = RotatedBox::Make(20, 0, 8, 8, 0);
    EXPECT_FALSE(a.Overlap(b));
    a.scaleX = 1.6;
    EXPECT_TRUE(a.Overlap(b));
}
