#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

#include <utility>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/dropcreator.h"
#include "blockactions/liquidsimulator.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "support/kvallocationcount.h"
#include "game/items/itemfixture.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

using namespace WorldNS;
using BlockNS::BlockData;

namespace {

// Chunk (0, 0) loaded, stone, obsidian, a boat furniture that water breaks, and three liquids.
class LiquidTest : public testing::Test {
public:
    // The ids are the fixture's own: other tests of the folder number their blocks otherwise.
    enum : int { STONE = 1, OBSIDIAN, BOAT, SIGN, COUNT };
    enum : int { WATER = 1, LAVA = 2, HONEY = 3 };

    void SetUp() override
    {
        table.blocks.resize(COUNT);
        Def(STONE).collision = BlockNS::SOLID;
        Def(OBSIDIAN).collision = BlockNS::SOLID;
        Def(BOAT).type = BlockNS::FURNITURE;
        Def(BOAT).isNoWater = true;
        Def(SIGN).type = BlockNS::FURNITURE;
        for (int id : {WATER, LAVA, HONEY}) liquids.SetRecord(id, LiquidData{});
        g_wellKnownLiquids.water = WATER;
        g_wellKnownLiquids.lava = LAVA;
        g_wellKnownBlocks.obsidian = OBSIDIAN;
        chunks.AddChunk(0, 0);
        SeedGameRandom(12345);
    }
    void TearDown() override
    {
        ClearWellKnownBlockNames();
        ClearWellKnownLiquidNames();
    }

    BlockData& Def(int id) { return table.blocks[static_cast<size_t>(id)]; }
    Unit& U(int x, int y) { return *chunks.FindUnit(x, y); }
    int Front(int x, int y) { return static_cast<int>(U(x, y).FrontID()); }
    int Amount(int x, int y) { return static_cast<int>(U(x, y).LiquidAmount()); }
    int Id(int x, int y) { return static_cast<int>(U(x, y).LiquidID()); }
    void Put(int x, int y, int id) { map.SetFront(x, y, id, 0, false); }
    void Fill(int x, int y, int id, int amount) { U(x, y).SetLiquidBits(static_cast<uint32_t>(id), static_cast<uint32_t>(amount)); }
    // Stone at (x0..x1, y0..y1).
    void Box(int x0, int y0, int x1, int y1)
    {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) Put(x, y, STONE);
    }
    // A pit one unit wide at column x, rows y0..y1, stone around and under it.
    void Pit(int x, int y0, int y1)
    {
        Box(x - 1, y0, x - 1, y1 + 1);
        Box(x + 1, y0, x + 1, y1 + 1);
        Put(x, y1 + 1, STONE);
    }
    bool Marked(int x, int y, bool liquidList)
    {
        const Section& s = chunks.GetChunk(0, 0)->GetSection(SectionIndex(x, y));
        const auto& bits = liquidList ? s.changedLiquidBits : s.changedUnitBits;
        return (bits[x & SECTION_MASK] >> (31 - (y & SECTION_MASK))) & 1u;
    }
    int Total(int x0, int y0, int x1, int y1, int id)
    {
        int sum = 0;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                if (Id(x, y) == id) sum += Amount(x, y);
        return sum;
    }
    void Run(int ticks)
    {
        for (int t = 0; t < ticks; ++t) sim.Update();
    }

    BlockDataTable table;
    LiquidRegistry liquids;
    ChunkManager chunks;
    WorldMap map{chunks, table};
    LiquidSimulator sim{map, chunks};
};

} // namespace

TEST_F(LiquidTest, TriggerListsLiveLiquidOnlyOnce)
{
    Fill(100, 100, WATER, 63);
    sim.TriggerLiquid(100, 100);
    sim.TriggerLiquid(100, 100);
    EXPECT_EQ(sim.ActiveCount(), 1);
    EXPECT_TRUE(U(100, 100).LiquidQueued());

    struct Case {
        const char* name;
        int x, y;
    };
    // An empty record: the id of amount 0 goes at once, and nothing is listed.
    U(101, 100).SetLiquidBits(WATER, 0);
    // Liquid behind noLiquid does not count.
    Fill(102, 100, WATER, 40);
    U(102, 100).SetFlag2(Unit::NO_LIQUID, true);
    const Case cases[] = {{"empty unit", 103, 100}, {"empty record", 101, 100}, {"noLiquid", 102, 100},
                          {"unloaded chunk", 5000, 100}, {"end of the coordinates", INT32_MIN, 0}};
    for (const Case& c : cases) {
        sim.TriggerLiquid(c.x, c.y);
        EXPECT_EQ(sim.ActiveCount(), 1) << c.name;
    }
    EXPECT_EQ(U(101, 100).RawLiquidID(), 0u);
    EXPECT_TRUE(Marked(101, 100, false)) << "the cleared record reaches the sessions";
}

TEST_F(LiquidTest, AFullUnitFallsOneUnitATickQueueingItsNeighbours)
{
    Fill(100, 100, WATER, 63);
    Put(100, 110, STONE);
    sim.TriggerLiquid(100, 100);
    for (int y = 101; y <= 109; ++y) {
        sim.Update();
        EXPECT_EQ(Amount(y == 101 ? 100 : 100, y), 63) << y;
        EXPECT_EQ(Amount(100, y - 1), 0) << y;
        EXPECT_TRUE(Marked(100, y, false)) << "its liquid kind changed";
        EXPECT_EQ(sim.ActiveCount(), 1);
        EXPECT_EQ(sim.Active(0).y, y) << "the woken unit below is listed in the same tick";
    }
}

TEST_F(LiquidTest, FlowDownCases)
{
    struct Case {
        const char* name;
        int upperId, upper, lowerId, lower;
        int expectUpper, expectLower;
    };
    const Case cases[] = {
        {"40 over 50 of the same: 13 go down", WATER, 40, WATER, 50, 27, 63},
        {"10 over 20: all go down", WATER, 10, WATER, 20, 0, 30},
        {"over a full unit nothing moves", WATER, 30, WATER, 63, 30, 63},
        {"over another liquid nothing moves", HONEY, 30, WATER, 20, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        for (int y = 99; y <= 102; ++y) {
            U(100, y).ClearLiquidBits();
            U(100, y).SetFlag3(Unit::LIQUID_QUEUED, false);
        }
        // One wide: nothing spreads.
        Pit(100, 99, 101);
        Fill(100, 100, c.upperId, c.upper);
        Fill(100, 101, c.lowerId, c.lower);
        sim.TriggerLiquid(100, 100);
        sim.Update();
        EXPECT_EQ(Amount(100, 100), c.expectUpper);
        EXPECT_EQ(Amount(100, 101), c.expectLower);
        EXPECT_EQ(Total(100, 99, 100, 101, c.upperId) + (c.upperId != c.lowerId ? Total(100, 99, 100, 101, c.lowerId) : 0),
                  c.upper + c.lower)
            << "flowing down keeps every drop";
    }
}

TEST_F(LiquidTest, SpreadLevelsARunBetweenWallsWithOneDraw)
{
    // Left of x is open, right is stone, floor under both.
    Box(98, 101, 102, 101);
    Put(98, 100, STONE);
    Put(101, 100, STONE);
    Fill(100, 100, WATER, 21);
    sim.TriggerLiquid(100, 100);
    const uint32_t before = GameRandomState();
    sim.Update();
    EXPECT_NE(GameRandomState(), before) << "21 over 2 leaves a remainder: one draw";
    EXPECT_EQ(Amount(99, 100), Amount(100, 100));
    EXPECT_TRUE(Amount(100, 100) == 10 || Amount(100, 100) == 11) << Amount(100, 100);
    EXPECT_EQ(Id(99, 100), WATER);
    EXPECT_TRUE(Marked(99, 100, false)) << "the liquid is new there";
    EXPECT_TRUE(Marked(100, 100, true)) << "only its amount changed";
}

TEST_F(LiquidTest, WaterOnAFloorSpreadsAndDriesInThinFilms)
{
    Box(80, 101, 120, 101);
    Box(80, 90, 80, 100);
    Box(120, 90, 120, 100);
    Fill(100, 100, WATER, 63);
    sim.TriggerLiquid(100, 100);
    Run(400);
    // Spread levels in runs of up to eleven units and films of 4 or less dry up once still; what
    // is left stands still, nothing is listed and no unit is left marked as queued.
    EXPECT_EQ(sim.ActiveCount(), 0);
    for (int x = 81; x < 120; ++x) {
        EXPECT_FALSE(U(x, 100).LiquidQueued()) << x;
        EXPECT_TRUE(Amount(x, 100) == 0 || Amount(x, 100) > 4) << x << ": " << Amount(x, 100);
    }
    EXPECT_LE(Total(81, 100, 119, 100, WATER), 63);
}

TEST_F(LiquidTest, WaterMeetingLavaMakesObsidianWhicheverIdIsSmaller)
{
    for (const bool waterFirst : {true, false}) {
        SCOPED_TRACE(waterFirst ? "water has the smaller id" : "lava has the smaller id");
        g_wellKnownLiquids.water = waterFirst ? WATER : LAVA;
        g_wellKnownLiquids.lava = waterFirst ? LAVA : WATER;
        const int water = g_wellKnownLiquids.water, lava = g_wellKnownLiquids.lava;
        const int x = waterFirst ? 100 : 200;
        Pit(x, 99, 101);
        Fill(x, 100, water, 63);
        Fill(x, 101, lava, 63);
        sim.TriggerLiquid(x, 100);
        sim.Update();
        EXPECT_EQ(Front(x, 101), OBSIDIAN);
        EXPECT_EQ(U(x, 101).RawLiquidID(), 0u);
        EXPECT_EQ(U(x, 100).RawLiquidID(), 0u) << "the water is used up";
        EXPECT_TRUE(Marked(x, 100, false)) << "the cleared water reaches the sessions";
        EXPECT_TRUE(Marked(x, 101, false));
    }
}

TEST_F(LiquidTest, LavaBesideWaterTurnsTheUnitBelowOrTheOther)
{
    // Side by side on a floor: neither lies below, so the larger id's unit becomes obsidian.
    Box(99, 101, 102, 101);
    Put(99, 100, STONE);
    Put(102, 100, STONE);
    Fill(100, 100, WATER, 63);
    Fill(101, 100, LAVA, 63);
    sim.TriggerLiquid(100, 100);
    sim.Update();
    EXPECT_EQ(Front(101, 100), OBSIDIAN);
    EXPECT_EQ(Id(100, 100), 0);
    EXPECT_EQ(Id(101, 100), 0);
}

TEST_F(LiquidTest, WaterUsedUpBesideLavaStandingInAFurnitureReachesTheSessions)
{
    // The lava steps; the water beside it is the one used up, and no front is placed, so only
    // the reaction's own mark tells the sessions.
    Box(99, 101, 102, 101);
    Put(99, 100, STONE);
    Put(102, 100, STONE);
    map.SetFront(100, 100, SIGN, 0, false);
    Fill(100, 100, LAVA, 63);
    Fill(101, 100, WATER, 63);
    sim.TriggerLiquid(100, 100);
    chunks.ResetChangeLists();
    sim.Update();
    EXPECT_EQ(Id(101, 100), 0);
    EXPECT_EQ(Id(100, 100), LAVA);
    EXPECT_EQ(Front(100, 100), SIGN);
    EXPECT_TRUE(Marked(101, 100, false));
}

TEST_F(LiquidTest, AUnitActsEveryDelayPlusOneSteps)
{
    LiquidData slow;
    slow.delay = 3;
    liquids.SetRecord(HONEY, slow);
    Pit(100, 100, 100);
    Fill(100, 100, HONEY, 63);
    sim.TriggerLiquid(100, 100);
    // It never moves: each action counts one more still step.
    const int expected[] = {1, 1, 1, 1, 2, 2, 2, 2, 3};
    for (int step = 0; step < 9; ++step) {
        sim.Update();
        ASSERT_EQ(sim.ActiveCount(), 1);
        EXPECT_EQ(sim.Active(0).stable, expected[step]) << "step " << step + 1;
    }
}

TEST_F(LiquidTest, StillUnitsLeaveOrDryUp)
{
    struct Case {
        const char* name;
        int amount;
        bool listed;
        int left;
    };
    const Case cases[] = {
        {"amount 3 dries on the fourth still action and stays listed", 3, true, 0},
        {"amount 10 is done and leaves at the sweep", 10, false, 10},
    };
    int x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        Pit(x, 100, 100);
        Fill(x, 100, WATER, c.amount);
        sim.TriggerLiquid(x, 100);
        Run(4);
        EXPECT_EQ(Amount(x, 100), c.left);
        EXPECT_EQ(sim.ActiveCount(), c.listed ? 1 : 0);
        EXPECT_EQ(U(x, 100).LiquidQueued(), c.listed);
        x += 10;
    }
}

TEST_F(LiquidTest, AFurnitureThatWaterBreaksIsBrokenThroughTheBlockActionsOnly)
{
    // Without block actions (this fixture) the boat stays: breaking belongs to them.
    Pit(100, 100, 100);
    map.SetFront(100, 100, BOAT, 0, false);
    Fill(100, 100, WATER, 63);
    sim.TriggerLiquid(100, 100);
    sim.Update();
    EXPECT_EQ(Front(100, 100), BOAT);
}

namespace {

// The liquids with the server's block actions: what they break drops through a list.
class LiquidWithActionsTest : public LiquidTest, public BlockNS::DropCreator {
public:
    void CreateDrop(const ItemStackPtr& stack, double, double, double, double, int32_t) override
    {
        drops.push_back(stack.Get().GetItem().id);
    }

    KvTest::TestItems items;
    std::vector<int> drops;
    BlockNS::ActionServer actions{{&map, this, nullptr, nullptr, nullptr, &sim, nullptr, nullptr}};
};

} // namespace

TEST_F(LiquidWithActionsTest, FurnitureTheLiquidKillsBreaksAndDrops)
{
    Def(BOAT).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    Def(BOAT).itemId = KvTest::TestItems::CHEST;
    Def(SIGN).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    Def(SIGN).itemId = KvTest::TestItems::CHEST;
    Def(SIGN).isKilledByLava = true;
    sim.SetActions(&actions);
    struct Case {
        const char* name;
        int block, liquid;
        bool breaks;
    };
    const Case cases[] = {
        {"water breaks what keeps no water", BOAT, WATER, true},
        {"lava breaks what keeps no water", BOAT, LAVA, true},
        {"lava breaks what lava kills", SIGN, LAVA, true},
        {"water leaves what only lava kills", SIGN, WATER, false},
    };
    int x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drops.clear();
        Pit(x, 100, 100);
        map.SetFront(x, 100, c.block, 0, false);
        Fill(x, 100, c.liquid, 63);
        sim.TriggerLiquid(x, 100);
        sim.Update();
        EXPECT_EQ(Front(x, 100), c.breaks ? 0 : c.block);
        EXPECT_EQ(drops, c.breaks ? std::vector<int>{KvTest::TestItems::CHEST} : std::vector<int>{});
        EXPECT_EQ(Amount(x, 100), 63) << "the liquid stays where the furniture stood";
        x += 10;
    }
}

TEST_F(LiquidWithActionsTest, DiggingAWallOfAPoolLetsTheWaterOut)
{
    // A pool at x 100..104 on a floor, walled by stone at 99 and 105; the floor reaches a wall at 121.
    Box(95, 101, 121, 101);
    Put(99, 100, STONE);
    Put(105, 100, STONE);
    Put(121, 100, STONE);
    Def(STONE).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    for (int x = 100; x <= 104; ++x) Fill(x, 100, WATER, 63);
    actions.BreakFrontAt(105, 100, 0, 0);
    EXPECT_GT(sim.ActiveCount(), 0) << "breaking the wall woke the water beside it";
    Run(300);
    EXPECT_GT(Total(106, 100, 120, 100, WATER), 100) << "the water ran out";
}

// A stepped unit's liquid touches the four blocks around it: a sponge beside, above or below
// standing water soaks it up, and one placed before the water came hears it arrive.
TEST_F(LiquidWithActionsTest, ASpongeSoaksUpWaterThatComesToItAfterItWasPlaced)
{
    BlockNS::RegisterServerBehaviours();
    enum : int { SPONGE = COUNT, WET_SPONGE, SPONGE_COUNT };
    table.blocks.resize(SPONGE_COUNT);
    for (int id : {SPONGE, WET_SPONGE}) Def(id).collision = BlockNS::SOLID;
    const int32_t* soak = BlockNS::BehaviourNames(BlockNS::HookKind::TOUCH_LIQUID).Find("SpongeTouchLiquid");
    ASSERT_NE(soak, nullptr);
    Def(SPONGE).pOnTouchLiquid = BlockNS::Hook{*soak};
    g_wellKnownBlocks.wetSponge = WET_SPONGE;
    sim.SetActions(&actions);
    struct Case {
        const char* name;
        int dx, dy; // the sponge's place beside the water
    };
    const Case cases[] = {{"left", -1, 0}, {"above", 0, -1}, {"below", 0, 1}, {"right", 1, 0}};
    int x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One unit of water in a stone cup; the sponge takes one of the cup's places.
        Pit(x, 100, 100);
        Put(x, 99, STONE);
        Put(x + c.dx, 100 + c.dy, SPONGE);
        Fill(x, 100, WATER, 63);
        sim.TriggerLiquid(x, 100);
        Run(11);
        EXPECT_EQ(Front(x + c.dx, 100 + c.dy), WET_SPONGE);
        EXPECT_EQ(Id(x, 100), 0) << "the water is soaked up";
        x += 10;
    }
    // Placed on a dry floor first; water let in three units away spreads up to it.
    Box(150, 101, 175, 101);
    Put(149, 100, STONE);
    ASSERT_TRUE(actions.PlaceFront(155, 100, SPONGE, 0, true, false, false));
    EXPECT_EQ(Front(155, 100), SPONGE) << "nothing wet touched it yet";
    for (int i = 150; i <= 152; ++i) Fill(i, 100, WATER, 63);
    for (int i = 150; i <= 152; ++i) sim.TriggerLiquid(i, 100);
    Run(200);
    EXPECT_EQ(Front(155, 100), WET_SPONGE);
    EXPECT_EQ(Total(140, 90, 165, 110, WATER), 0) << "every drop within its reach is gone";
}

TEST_F(LiquidTest, LiquidInASolidUnitIsCleared)
{
    Fill(100, 100, WATER, 63);
    sim.TriggerLiquid(100, 100);
    Put(100, 100, STONE);
    Fill(100, 100, WATER, 63);
    sim.Update();
    EXPECT_EQ(U(100, 100).RawLiquidID(), 0u);
}

TEST_F(LiquidTest, AnOverflowResetsTheListsAndSettlesTheChunksOfTheListedUnits)
{
    // A chunk with no listed unit, whose falling water rests as it is: no sweep reaches it.
    chunks.AddChunk(1, 0);
    Fill(1024 + 600, 500, WATER, 63);
    Put(1024 + 600, 510, STONE);
    // 1999 separate units of water, each in a pit of its own on rows 100 and 200.
    int n = 0;
    for (int row : {100, 200, 300, 400})
        for (int x = 2; x < 1020 && n < LiquidSimulator::ACTIVE_LIMIT + 1; x += 2, ++n) {
            Pit(x, row, row);
            Fill(x, row, WATER, 30);
        }
    ASSERT_EQ(n, LiquidSimulator::ACTIVE_LIMIT + 1);
    n = 0;
    for (int row : {100, 200, 300, 400})
        for (int x = 2; x < 1020 && n < LiquidSimulator::ACTIVE_LIMIT; x += 2, ++n) sim.TriggerLiquid(x, row);
    EXPECT_EQ(sim.ActiveCount(), LiquidSimulator::ACTIVE_LIMIT);
    // A falling unit elsewhere, settled by the sweep.
    Fill(600, 500, WATER, 63);
    Put(600, 510, STONE);
    Put(599, 509, STONE);
    Put(601, 509, STONE);
    // The next unit to wake overflows: the 2000th pit.
    int x = 2, row = 100;
    for (int k = 0; k < LiquidSimulator::ACTIVE_LIMIT; ++k) {
        x += 2;
        if (x >= 1020) {
            x = 2;
            row += 100;
        }
    }
    sim.TriggerLiquid(x, row);
    EXPECT_EQ(sim.ActiveCount(), 0);
    EXPECT_EQ(sim.PendingCount(), 0);
    EXPECT_EQ(Amount(600, 509), 63) << "settled in one sweep";
    for (int k = 2; k < 1020; k += 2) EXPECT_FALSE(U(k, 100).LiquidQueued()) << k;
    EXPECT_EQ(Amount(1024 + 600, 500), 63) << "the chunk without a listed unit is not swept";
    EXPECT_EQ(Amount(1024 + 600, 509), 0);
}

TEST_F(LiquidTest, ATickOfAFloodingCaveAllocatesNothing)
{
    // A cave 200 wide and 40 deep with a lake above its roof; a hole lets it in.
    Box(50, 100, 250, 100);
    Box(50, 141, 250, 141);
    Box(50, 60, 50, 140);
    Box(250, 60, 250, 140);
    for (int x = 51; x < 250; ++x)
        for (int y = 80; y < 100; ++y) Fill(x, y, WATER, 63);
    chunks.RemoveFrontAt(150, 100);
    for (int x = 51; x < 250; ++x)
        for (int y = 80; y < 100; ++y) sim.TriggerLiquid(x, y);
    // The marks of the chunk's sections are its own bookkeeping: mark the whole region first, so
    // what is counted below is the simulator alone.
    for (int x = 40; x <= 260; ++x)
        for (int y = 60; y <= 150; ++y) {
            chunks.MarkUnitChanged(x, y);
            chunks.MarkLiquidChanged(x, y);
        }
    Run(20);
    const unsigned long long before = KvTest::NewBytes();
    Run(200);
    EXPECT_EQ(KvTest::NewBytes(), before);
    EXPECT_GT(Total(51, 101, 249, 140, WATER), 0) << "the cave floods";
}

// ---- settling a whole chunk -----------------------------------------------------------------------

TEST_F(LiquidTest, ScanChunkCases)
{
    Chunk& chunk = *chunks.GetChunk(0, 0);
    struct Case {
        const char* name;
        void (*setUp)(LiquidTest&);
        void (*check)(LiquidTest&);
    };
    const Case cases[] = {
        {"liquid on the bottom row stays in the chunk",
         [](LiquidTest& t) {
             t.Put(499, 1023, STONE);
             t.Put(501, 1023, STONE);
             t.Fill(500, 1023, WATER, 63);
         },
         [](LiquidTest& t) { EXPECT_EQ(t.Amount(500, 1023), 63); }},
        {"a column falls to a closed floor and levels between walls",
         [](LiquidTest& t) {
             t.Box(10, 50, 20, 50);
             t.Box(10, 40, 10, 49);
             t.Box(20, 40, 20, 49);
             for (int y = 41; y <= 44; ++y) t.Fill(15, y, WATER, 63);
         },
         [](LiquidTest& t) {
             EXPECT_EQ(t.Total(11, 40, 19, 48, WATER), 0) << "everything reached the floor row";
             const int level = t.Amount(11, 49);
             EXPECT_TRUE(level == 28 || level == 29) << level;
             for (int x = 11; x <= 19; ++x) EXPECT_GE(t.Amount(x, 49), 28) << x;
         }},
        {"a pool below that is not full takes the falling liquid, capped at full",
         [](LiquidTest& t) {
             t.Box(30, 61, 34, 61);
             t.Box(30, 58, 30, 60);
             t.Box(34, 58, 34, 60);
             for (int x = 31; x <= 33; ++x) t.Fill(x, 60, WATER, 50);
             t.Fill(32, 58, WATER, 63);
         },
         [](LiquidTest& t) {
             for (int x = 31; x <= 33; ++x) EXPECT_EQ(t.Amount(x, 60), 63) << x;
             EXPECT_EQ(t.Total(31, 58, 33, 59, WATER), 0);
         }},
        {"water right above lava becomes obsidian, the lava stays",
         [](LiquidTest& t) {
             t.Pit(70, 70, 71);
             t.Fill(70, 70, WATER, 63);
             t.Fill(70, 71, LAVA, 63);
         },
         [](LiquidTest& t) {
             EXPECT_EQ(t.Front(70, 70), OBSIDIAN);
             EXPECT_EQ(t.Amount(70, 71), 63);
             EXPECT_EQ(t.Id(70, 71), LAVA);
         }},
        {"water in a furniture next to lava is used up but leaves the furniture whole",
         [](LiquidTest& t) {
             t.Pit(80, 80, 81);
             t.map.SetFront(80, 80, BOAT, 9, false);
             t.Fill(80, 80, WATER, 63);
             t.Fill(80, 81, LAVA, 63);
         },
         [](LiquidTest& t) {
             EXPECT_EQ(t.Front(80, 80), BOAT);
             EXPECT_EQ(t.U(80, 80).frontTag, 9u);
             EXPECT_EQ(t.Id(80, 80), 0);
         }},
    };
    for (const Case& c : cases) c.setUp(*this);
    U(300, 300).SetFlag3(Unit::LIQUID_QUEUED, true);
    LiquidSimulator::ScanChunk(chunk, table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(*this);
    }
    for (int x = 0; x < CHUNK_UNITS; ++x)
        for (int y = 0; y < CHUNK_UNITS; ++y) ASSERT_FALSE(U(x, y).LiquidQueued()) << x << "," << y;
    EXPECT_TRUE(Marked(70, 70, false)) << "the new obsidian reaches the sessions";
    EXPECT_TRUE(Marked(15, 49, false));
}

// Settling passes over rows whose liquid is at rest; it must leave every cell and the random
// generator exactly as the sweep of every row does. Fixtures: seas and pools at rest (mostly
// skipped rows), with disturbances a save can catch -- columns still falling, a pool below that
// is not full, water beside lava, a pool whose wall was opened, amounts that differ along a row --
// at places a seed chooses.
TEST_F(LiquidTest, SettlingSkipsRowsAtRestWithTheSameResult)
{
    WorldNS::ChunkManager twinChunks;
    Chunk& a = *chunks.GetChunk(0, 0);
    Chunk& b = *twinChunks.AddChunk(0, 0);
    uint32_t r = 12345;
    auto next = [&r](int n) {
        r = r * 1103515245u + 12345u;
        return static_cast<int>((r >> 8) % static_cast<uint32_t>(n));
    };
    for (int fixture = 0; fixture < 12; ++fixture) {
        for (int x = 0; x < CHUNK_UNITS; ++x)
            for (int y = 0; y < CHUNK_UNITS; ++y) {
                Unit& u = a.At(x, y);
                u = Unit();
                // Ground of stone from a row that steps every 64 columns, a sea over the lower half.
                const int ground = 500 + 40 * ((x / 64) % 3);
                if (y >= ground) u.SetFrontIDBits(STONE);
                else if (y >= 480 && x < 640) u.SetLiquidBits(WATER, 63);
                // Closed pools deeper down, full of water or lava.
                const bool pool = y >= 700 && y < 720 && x % 100 > 10 && x % 100 < 90;
                if (pool) {
                    u.SetFrontIDBits(0);
                    u.SetLiquidBits((x / 100) % 2 ? LAVA : WATER, 63);
                }
            }
        for (int k = 0; k < 8; ++k) {
            const int x = 5 + next(1010), y = 300 + next(600);
            Unit& u = a.At(x, y);
            switch (next(6)) {
            case 5: // water in a shaft whose lowest unit can fall: the rows above rest on it
                for (int j = 0; j < 9 && y + j < CHUNK_UNITS; ++j) {
                    a.At(x - 1, y + j).SetFrontIDBits(STONE);
                    a.At(x + 1, y + j).SetFrontIDBits(STONE);
                    a.At(x, y + j).SetFrontIDBits(0);
                    if (j < 5) a.At(x, y + j).SetLiquidBits(WATER, 63);
                    else a.At(x, y + j).ClearLiquidBits();
                }
                break;
            case 0: // a block of water caught falling, one to three units wide (the rows above its
                    // lowest one rest on water until that one falls)
                for (int i = 0, w = 1 + next(3); i < w && x + i < CHUNK_UNITS; ++i)
                    for (int j = 0; j < 6 && y + j < CHUNK_UNITS; ++j)
                        if (!a.At(x + i, y + j).HasFront()) a.At(x + i, y + j).SetLiquidBits(WATER, 63);
                break;
            case 1: // a unit that is not full
                if (u.HasLiquid()) u.SetLiquidBits(u.RawLiquidID(), 1 + static_cast<uint32_t>(next(62)));
                break;
            case 2: // lava beside water
                u.SetFrontIDBits(0);
                u.SetLiquidBits(LAVA, 63);
                break;
            case 3: // a wall opened
                u.SetFrontIDBits(0);
                break;
            default: // a liquid id without an amount
                u.SetFrontIDBits(0);
                u.SetLiquidBits(WATER, 0);
                break;
            }
        }
        std::copy(a.Units(), a.Units() + WorldNS::UNITS_PER_CHUNK, b.Units());
        SeedGameRandom(777u + static_cast<uint32_t>(fixture));
        LiquidSimulator::ScanChunk(a, table);
        const uint32_t drawsSkipping = GameRandomState();
        SeedGameRandom(777u + static_cast<uint32_t>(fixture));
        LiquidSimulator::ScanChunkEveryRow(b, table);
        EXPECT_EQ(drawsSkipping, GameRandomState()) << fixture;
        int differ = 0;
        for (size_t i = 0; i < static_cast<size_t>(WorldNS::UNITS_PER_CHUNK); ++i)
            differ += std::memcmp(&a.Units()[i], &b.Units()[i], sizeof(Unit)) != 0;
        EXPECT_EQ(differ, 0) << fixture;
    }
}
