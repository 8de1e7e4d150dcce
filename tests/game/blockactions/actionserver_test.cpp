/*
 * Drives the server side of block actions in a small world: what a broken block drops, when a
 * block or wall may be placed, and what a player may do with an item from the backpack. A test
 * sets up blocks and definitions, calls the action server, then reads the map, the recorded drops,
 * the units marked for resending and the player's cells. A refused request has to leave blocks and
 * items as they were and still mark what the client must hear again. Block animations and chests
 * that carry their contents follow at the end. Marks and drops add up across calls, so a test that
 * counts them in several steps clears them first.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "content/gamerandom.h"
#include "items/legacyslot.h"
#include "game/blockactions/blockfixture.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"

using namespace BlockTest;
using BlockNS::DestroyParameter;

namespace {

// gtest builds a new fixture for each test, so the world, with its map, its recorded drops and the
// action server, starts afresh every time.
class ActionServerTest : public testing::Test, public BlockWorld {
protected:
    // Drops draw from the game's shared generator; a fixed seed makes each run see the same counts
    // and speeds.
    void SetUp() override { SeedGameRandom(12345); }
};

// ---- drops --------------------------------------------------------------------------------------

struct DropCase {
    const char* what;
    int block;
    int silkTouch;
    int fortune;
    int itemId;     // the one item kind dropped, 0 none
    int minCount;   // the drop's count range
    int maxCount;
};

TEST_F(ActionServerTest, ABrokenBlockDropsItsItemChanceItemChipsOrNothingByItsData)
{
    // The chip rows follow from a range of 3..5. With fortune 2 the ends become ceil(3 x 1.25) = 4
    // and ceil(5 x 1.25) = 7. Fortune 1000 is held to the top level, where they are three times as
    // large, 9 and 15.
    const DropCase cases[] = {
        {"a plain block its item", DIRT, 0, 0, DIRT_ITEM, 1, 1},
        {"fortune does not multiply a plain item", DIRT, 0, 3, DIRT_ITEM, 1, 1},
        {"a sure chance drop its chance item", LEAF, 0, 0, APPLE, 1, 1},
        {"silk touch skips the chance drop for the block's item (none here)", LEAF, 1, 0, 0, 0, 0},
        {"chips: chipCount - 1 .. chipCount + 1", ORE, 0, 0, PEBBLE, 3, 5},
        {"chips with fortune 2: ceil(k x 1.25)", ORE, 0, 2, PEBBLE, 4, 7},
        // A fortune no enchantment reaches is held to the highest level there is.
        {"chips with fortune 1000", ORE, 0, 1000, PEBBLE, 3 + 6, 5 + 10},
        {"silk touch on chips gives the block's item", ORE, 2, 0, ORE_ITEM, 1, 1},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the sum below would include the drops of earlier rows.
        drops.drops.clear();
        map.SetFront(5, 5, c.block, 0, false);
        actions->DropBlockItems(5, 5, c.block, c.silkTouch, c.fortune);
        if (c.itemId == 0) {
            EXPECT_TRUE(drops.drops.empty());
            continue;
        }
        // The counts are added up, so it makes no difference whether the chips come as one drop or
        // as several.
        int64_t total = 0;
        for (const DropRecord& d : drops.drops) {
            EXPECT_EQ(d.itemId, c.itemId);
            total += d.count;
            // At the block's centre, thrown upward and to either side.
            EXPECT_EQ(d.x, 88.0);
            // A unit is 16 pixels wide, so the centre of unit 5 is 5 x 16 + 8 = 88 on both axes.
            EXPECT_EQ(d.y, 88.0);
            EXPECT_GE(d.speedX, -1.0);
            EXPECT_LT(d.speedX, 1.0);
            EXPECT_GE(d.speedY, -3.0);
            // The upper bounds are exclusive, because a draw divided by 65536 stays below 1. The
            // vertical speed is never positive, so the item starts upward.
            EXPECT_LT(d.speedY, -1.0);
        }
        EXPECT_GE(total, c.minCount);
        EXPECT_LE(total, c.maxCount);
    }
}

TEST_F(ActionServerTest, ABlockWithInsideDropsAnUnknownItemOrAnIdPastTheTableDropsNothing)
{
    // The block's drop is now left to what is inside it, and there is no block entity at this
    // unit, so nothing falls.
    Def(DIRT).insideDrop = true;
    actions->DropBlockItems(5, 5, DIRT, 0, 0);
    Def(STONE).itemId = 999; // names no item
    actions->DropBlockItems(5, 5, STONE, 0, 0);
    // An id outside the table must be turned away before any definition is read.
    actions->DropBlockItems(5, 5, BLOCK_COUNT + 5, 0, 0);
    actions->DropBlockItems(5, 5, -1, 0, 0);
    EXPECT_TRUE(drops.drops.empty());
}

TEST_F(ActionServerTest, EachDropTakesTwoDrawsOfTheGameGeneratorForItsSpeed)
{
    map.SetFront(5, 5, DIRT, 0, false);
    // Looks ahead at the next two draws, then seeds again so that the drop itself gets the same
    // two.
    SeedGameRandom(777);
    const uint32_t u1 = GameRandomDraw();
    const uint32_t u2 = GameRandomDraw();
    SeedGameRandom(777);
    actions->DropBlockItems(5, 5, DIRT, 0, 0);
    ASSERT_EQ(drops.drops.size(), 1u);
    // The first draw is used for the vertical speed and the second for the horizontal one. A draw
    // of 32768 would give 0 sideways and -2 upward. Swapping the draws, or adding another, changes
    // every later random result for the same seed.
    EXPECT_DOUBLE_EQ(drops.drops[0].speedX, 2.0 * (u2 / 65536.0) - 1.0);
    EXPECT_DOUBLE_EQ(drops.drops[0].speedY, 2.0 * (u1 / 65536.0) - 3.0);
}

// ---- placing and destroying ---------------------------------------------------------------------

TEST_F(ActionServerTest, PlacingOverFragileBlocksBreaksEachOnceWithItsDropsThenWritesTheBlock)
{
    // A floor of stone one unit below, on which the grass stands.
    Row(STONE, 11, 0, 20);
    map.SetFront(5, 10, GRASS, 0, false);
    ASSERT_TRUE(actions->PlaceFront(5, 10, DIRT, 0, false, true, true));
    EXPECT_EQ(Front(5, 10), DIRT);
    EXPECT_EQ(drops.Count(GRASS_ITEM), 1);
    // One drop in all: the grass gives its item once, although both the check and the placement
    // come across it, and the dirt placed gives none.
    EXPECT_EQ(drops.drops.size(), 1u);
    // The tile's particles and its place sound.
    EXPECT_FALSE(effects.Events().empty());
    // Only the last sound is compared, since breaking the grass may queue its own before the place
    // sound.
    ASSERT_FALSE(sounds.Queued().empty());
    EXPECT_EQ(sounds.Queued().back().soundId, PLACE_SOUND);
}

TEST_F(ActionServerTest, ASolidBlockIsNotPlacedIntoAPlayerButAFurnitureIs)
{
    Row(STONE, 20, 0, 30);
    PlayerNS::Entity& p = AddPlayerAt(10, 17);
    (void)p;
    EXPECT_FALSE(actions->CanSetFront(10, 17, DIRT, false, false, false));
    EXPECT_FALSE(actions->PlaceFront(10, 17, DIRT, 0, false, true, true));
    EXPECT_EQ(Front(10, 17), 0);
    // The fifth argument alone makes the difference between these two calls: true leaves out the
    // check for players and NPCs, false refuses the same unit.
    EXPECT_TRUE(actions->CanSetFront(10, 17, DIRT, false, true, true)) << "the entity check skipped";
    EXPECT_FALSE(actions->CanSetFront(10, 17, DIRT, false, false, true)) << "only the entity check refuses";
    EXPECT_TRUE(actions->PlaceFront(10, 19, TORCH, 0, false, true, true));
}

TEST_F(ActionServerTest, ASolidBlockIsNotPlacedIntoAnNpc)
{
    Row(STONE, 20, 0, 30);
    // The name is registered before ResizeTypes so that the table has a place for this type when
    // its size is set below.
    const int32_t type = RootRegistry(ModKind::NPC).Register("placement_npc");
    NpcRegistry registry;
    registry.ResizeTypes();
    registry.ResizeAIs();
    registry.Type(type).width = 20;
    registry.Type(type).height = 30;
    NpcNS::Npc npcs(true, nullptr, &registry);
    // Its box covers units 10..11 by 17..18 (pixels 160..180, 272..302).
    npcs.Create(type, 160.0, 272.0, 0, 0);
    actions->SetNpcs(&npcs);
    struct Row {
        int x, y;
        bool placed;
    };
    // With 16 pixels to a unit, the right edge 180 lies in unit 11 and the bottom edge 302 in unit
    // 18. The first two rows are opposite corners of the box, the other three lie just outside it
    // to the right, above and to the left.
    for (const Row& r : {Row{10, 17, false}, Row{11, 18, false}, Row{12, 17, true}, Row{10, 16, true}, Row{9, 18, true}}) {
        EXPECT_EQ(actions->CanSetFront(r.x, r.y, DIRT, false, false, true), r.placed) << r.x << "," << r.y;
    }
    EXPECT_FALSE(actions->PlaceFront(10, 17, DIRT, 0, false, true, true));
    EXPECT_EQ(Front(10, 17), 0);
    EXPECT_TRUE(actions->CanSetFront(10, 17, DIRT, false, true, true)) << "the entity check skipped";
    EXPECT_TRUE(actions->PlaceFront(10, 19, TORCH, 0, false, true, true)) << "a furniture is no solid block";
    // The action server outlives this local NPC list, so it must not keep pointing at it.
    actions->SetNpcs(nullptr);
}

TEST_F(ActionServerTest, BlockIdsOutsideTheTableAreRefusedAndChangeNothing)
{
    // 0 is the empty unit and no block to place, BLOCK_COUNT is the first id past the table, and
    // the last one is the largest int, where adding anything to the id would overflow.
    for (int id : {0, -3, int(BLOCK_COUNT), BLOCK_COUNT + 100, 0x7FFFFFFF}) {
        EXPECT_FALSE(actions->CanSetFront(5, 5, id, false, false, false)) << id;
        EXPECT_FALSE(actions->PlaceFront(5, 5, id, 0, true, true, true)) << id;
        EXPECT_FALSE(actions->PlaceWall(5, 5, id, true, true, false)) << id;
        EXPECT_EQ(Front(5, 5), 0);
        EXPECT_EQ(Wall(5, 5), 0);
    }
}

TEST_F(ActionServerTest, DestroyingATileTakesDownTheFurnitureThatHungOnItUnlessItBreaksNoChain)
{
    Row(STONE, 11, 0, 20);
    map.SetFront(4, 10, TORCH, 0, false);
    map.SetFront(6, 10, TORCH, 0, false);
    Def(TORCH).noChainBroken = false;
    actions->BreakFrontAt(4, 11, 0, 0);
    EXPECT_EQ(Front(4, 11), 0);
    EXPECT_EQ(Front(4, 10), 0) << "the torch on it fell";
    EXPECT_EQ(drops.Count(STONE_ITEM), 1);
    EXPECT_EQ(drops.Count(TORCH_ITEM), 1);
    // Def gives the one definition all torches share, so the change also applies to the torch
    // already standing at (6, 10).
    Def(TORCH).noChainBroken = true;
    actions->BreakFrontAt(6, 11, 0, 0);
    // Its floor is gone, yet it stays: with noChainBroken set, the breaking of a neighbour doesn't
    // carry over to it.
    EXPECT_EQ(Front(6, 10), TORCH);
}

TEST_F(ActionServerTest, BreakingAFurnitureSubUnitBreaksTheWholeFurnitureOnce)
{
    Row(STONE, 11, 0, 20);
    // Placed by its bottom right unit: (5, 10) is named, and the chest reaches one unit to the
    // left and one up.
    ASSERT_TRUE(actions->PlaceFront(5, 10, CHEST, 0, false, false, false));
    // The chest covers (4..5, 9..10); its top-left unit is a sub-unit.
    actions->BreakFrontAt(4, 9, 0, 0);
    for (int x = 4; x <= 5; ++x)
        for (int y = 9; y <= 10; ++y) EXPECT_EQ(Front(x, y), 0) << x << "," << y;
    // One item for the four units: clearing the other three must not count as three more broken
    // chests.
    EXPECT_EQ(drops.Count(CHEST_ITEM), 1);
}

TEST_F(ActionServerTest, ABlockWhoseDestroyHookIsEmptyStaysAndDropsNothing)
{
    Row(STONE, 11, 0, 20);
    // Removal and drops both hang on the destroy hook, so with an empty one the block can't be
    // broken at all.
    Def(STONE).pOnDestroy = BlockNS::Hook{};
    actions->BreakFrontAt(3, 11, 0, 0);
    EXPECT_EQ(Front(3, 11), STONE);
    EXPECT_TRUE(drops.drops.empty());
}

TEST_F(ActionServerTest, WallsArePlacedNextToABlockAndDestroyedWithTheirDrops)
{
    EXPECT_FALSE(actions->PlaceWall(30, 30, WALL, true, true)) << "nothing around";
    // A front block beside the unit is enough to hold a wall.
    map.SetFront(31, 30, STONE, 0, false);
    EXPECT_TRUE(actions->PlaceWall(30, 30, WALL, true, true));
    EXPECT_EQ(Wall(30, 30), WALL);
    EXPECT_FALSE(actions->PlaceWall(30, 30, WALL, true, true)) << "a wall is there";
    EXPECT_TRUE(actions->RemoveWall(30, 30, DestroyParameter::Plain()));
    EXPECT_EQ(Wall(30, 30), 0);
    EXPECT_EQ(drops.Count(WALL_ITEM), 1);
    // Nothing is left to remove, so the second call answers false and doesn't drop the wall's item
    // again.
    EXPECT_FALSE(actions->RemoveWall(30, 30, DestroyParameter::Plain()));
    EXPECT_FALSE(actions->RemoveWall(5000, 30, DestroyParameter::Plain())) << "an unloaded chunk";
}

TEST_F(ActionServerTest, TheAnimationIndexIsStoredOnlyInRangeAndMarkedOnlyWhenItChanges)
{
    // Building the world may have marked units; clearing the lists lets the counts below stand for
    // these calls alone.
    chunks.ResetChangeLists();
    // The index runs from 0 to 15, so 16 and -1 are the nearest values outside it.
    EXPECT_FALSE(actions->SetAnimationIndex(3, 3, 16));
    EXPECT_FALSE(actions->SetAnimationIndex(3, 3, -1));
    EXPECT_EQ(MarkedUnits(), 0u);
    EXPECT_TRUE(actions->SetAnimationIndex(3, 3, 0));
    // The call still answers true, since the index is valid, but an unchanged unit isn't sent to
    // the clients again.
    EXPECT_EQ(MarkedUnits(), 0u) << "the index was 0 already";
    EXPECT_TRUE(actions->SetAnimationIndex(3, 3, 9));
    EXPECT_EQ(U(3, 3).AnimationIndex(), 9u);
    EXPECT_EQ(MarkedUnits(), 1u);
    EXPECT_FALSE(actions->SetAnimationIndex(5000, 3, 2)) << "an unloaded chunk";
}

// ---- the players' placements --------------------------------------------------------------------

struct PlaceRefusal {
    const char* what;
    int cell;      // the cell the packet names
    int blockId;   // the block it names
    int px, py;    // where the player stands
    int x, y;      // where it places
};

TEST_F(ActionServerTest, APlacementTheServerRefusesChangesNoBlockNoStackAndResendsTheAreaAndCell)
{
    Row(STONE, 21, 0, 60);
    // Cell 0 holds five dirt in every row, so each row fails for the one reason it names. For
    // example, unit 30 is 25 units from the player at 5, far more than the reach of 12, though it
    // lies over the stone floor like the others.
    const PlaceRefusal cases[] = {
        {"out of reach", 0, DIRT, 5, 18, 30, 20},
        {"in an unloaded chunk", 0, DIRT, 5, 18, -3, 20},
        {"an item that places another block", 0, STONE, 5, 18, 7, 20},
        {"an empty cell", 1, DIRT, 5, 18, 7, 20},
        {"a cell below the backpack", -1, DIRT, 5, 18, 7, 20},
        {"a cell past the backpack", 50, DIRT, 5, 18, 7, 20},
        {"a cell far past the backpack", 100000, DIRT, 5, 18, 7, 20},
        {"a block id past the table", 0, BLOCK_COUNT + 9, 5, 18, 7, 20},
        {"a unit taken by a solid block", 0, DIRT, 5, 18, 7, 21},
    };
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    for (const PlaceRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        Give(p, 0, DIRT_ITEM, 5);
        // Clears the marks of the row before, which would otherwise make the check for a resend
        // below pass by themselves.
        chunks.ResetChangeLists();
        const int before = Blocks(DIRT) + Blocks(STONE);
        EXPECT_FALSE(actions->PlaceFrontFromBackpack(p, c.cell, c.x, c.y, c.blockId, 0));
        EXPECT_EQ(Blocks(DIRT) + Blocks(STONE), before);
        EXPECT_EQ(CountIn(p, DIRT_ITEM), 5);
        EXPECT_TRUE(drops.drops.empty());
        // Only a cell that exists, 0 to 49, can be sent again; for -1, 50 and 100000 there is
        // nothing to mark.
        if (c.cell >= 0 && c.cell < 50) {
            EXPECT_TRUE(Cell(p, c.cell).IsReplaced());
        }
        // The unit at x = -3 lies in no loaded chunk, so there is no area to resend.
        if (c.x >= 0) {
            EXPECT_GT(MarkedUnits(), 0u) << "the client's prediction is undone";
        }
    }
}

TEST_F(ActionServerTest, APlacementTakesOneItemFromTheCellUnlessCreative)
{
    Row(STONE, 21, 0, 60);
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 3, DIRT_ITEM, 2);
    EXPECT_TRUE(actions->PlaceFrontFromBackpack(p, 3, 8, 20, DIRT, 0));
    EXPECT_EQ(Front(8, 20), DIRT);
    EXPECT_EQ(CountIn(p, DIRT_ITEM), 1);
    EXPECT_TRUE(actions->PlaceFrontFromBackpack(p, 3, 9, 20, DIRT, 0));
    EXPECT_EQ(CountIn(p, DIRT_ITEM), 0);
    // Taking the last item leaves the cell truly empty, not a stack with count 0.
    EXPECT_TRUE(Cell(p, 3).IsEmpty());
    EXPECT_FALSE(actions->PlaceFrontFromBackpack(p, 3, 10, 20, DIRT, 0)) << "the cell is spent";

    // In creative mode the block is placed and the count stays at 1.
    p.gameMode = 1;
    Give(p, 4, DIRT_ITEM, 1);
    EXPECT_TRUE(actions->PlaceFrontFromBackpack(p, 4, 10, 20, DIRT, 0));
    EXPECT_EQ(CountIn(p, DIRT_ITEM), 1);
}

TEST_F(ActionServerTest, AWallPlacementChecksCellItemReachAndNeighbour)
{
    Row(STONE, 21, 0, 60);
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, WALL_ITEM, 3);
    EXPECT_TRUE(actions->PlaceWallFromBackpack(p, 0, 6, 20, WALL));
    EXPECT_EQ(Wall(6, 20), WALL);
    EXPECT_EQ(CountIn(p, WALL_ITEM), 2);
    EXPECT_FALSE(actions->PlaceWallFromBackpack(p, 0, 6, 20, WALL)) << "a wall stands there";
    // The stone floor runs to column 60, so this unit has a neighbour and the distance alone
    // refuses it.
    EXPECT_FALSE(actions->PlaceWallFromBackpack(p, 0, 40, 20, WALL)) << "out of reach";
    // Eight units above the player is still within reach; here the missing neighbour is the only
    // reason.
    EXPECT_FALSE(actions->PlaceWallFromBackpack(p, 0, 6, 10, WALL)) << "nothing around";
    EXPECT_FALSE(actions->PlaceWallFromBackpack(p, 0, 7, 20, DIRT)) << "the item places another block";
    // The count is still 2 after four refusals: the item is taken only once the wall stands.
    EXPECT_EQ(CountIn(p, WALL_ITEM), 2);
    EXPECT_TRUE(Cell(p, 0).IsReplaced());
}

TEST_F(ActionServerTest, ReachIsMeasuredFromThePlayersCentreToTheUnitsCentre)
{
    PlayerNS::Entity& p = AddPlayerAt(0, 0);
    // 192 pixels are 12 units.
    EXPECT_TRUE(BlockNS::ActionServer::WithinReach(p, 12, 0));
    // The limit itself counts as reached: 12 units are exactly 192 pixels, 13 are 208.
    EXPECT_FALSE(BlockNS::ActionServer::WithinReach(p, 13, 0));
    EXPECT_TRUE(BlockNS::ActionServer::WithinReach(p, 0, -12));
    // Distance is taken in a straight line, not per axis: 9 across and 9 down give the root of
    // 162, about 12.7 units or 204 pixels, although each axis alone would pass.
    EXPECT_FALSE(BlockNS::ActionServer::WithinReach(p, 9, 9)) << "12.7 units away";
    // Every comparison with NaN is false, so the check must be written as "distance within limit".
    // Turned round to "distance over limit", it would let a player without a valid position reach
    // everything.
    p.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(BlockNS::ActionServer::WithinReach(p, 0, 0));
}

// ---- the axe ------------------------------------------------------------------------------------

// The axe held in the hot bar strips a log into its stripped form where the player reaches: the
// block changes (and is marked for the clients), nothing drops, and the axe wears by one unless
// the player is in creative mode; an axe worn out breaks and leaves its cell empty.
TEST_F(ActionServerTest, TheHeldAxeStripsALogIntoItsStrippedFormAndWearsUnlessCreative)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    for (int y = 15; y <= 18; ++y) map.SetFront(8, y, LOG, 0, false);
    Give(p, 2, AXE);
    p.heldSlot = 2;
    // Refers to the stack in the cell, so it shows the wear after each use. It is read only while
    // the axe exists; once the axe breaks, the test looks at the cell instead.
    const ItemStack& axe = *Cell(p, 2).GetStackRaw();
    ASSERT_EQ(axe.GetDurable(), 3.0);
    chunks.ResetChangeLists();
    EXPECT_TRUE(actions->UseAxeOnFront(p, 2, 8, 18));
    EXPECT_EQ(Front(8, 18), STRIPPED_LOG);
    EXPECT_EQ(Blocks(LOG), 3);
    EXPECT_GT(MarkedUnits(), 0u);
    EXPECT_TRUE(drops.drops.empty());
    EXPECT_EQ(axe.GetDurable(), 2.0);
    // A stripped log has no stripped form of its own.
    EXPECT_FALSE(actions->UseAxeOnFront(p, 2, 8, 18));
    EXPECT_EQ(Front(8, 18), STRIPPED_LOG);
    // A refused use costs nothing: wear is counted only when the block has changed.
    EXPECT_EQ(axe.GetDurable(), 2.0);

    p.gameMode = 1;
    EXPECT_TRUE(actions->UseAxeOnFront(p, 2, 8, 17));
    EXPECT_EQ(axe.GetDurable(), 2.0) << "creative";
    p.gameMode = 0;
    // Two uses are left at this point. The axe began with 3, the first log took one and the
    // creative use none, so the log at 15 is its last.
    EXPECT_TRUE(actions->UseAxeOnFront(p, 2, 8, 16));
    EXPECT_TRUE(actions->UseAxeOnFront(p, 2, 8, 15));
    EXPECT_TRUE(Cell(p, 2).IsEmpty()) << "worn out, the axe broke";
    EXPECT_EQ(Blocks(LOG), 0);
    EXPECT_EQ(Blocks(STRIPPED_LOG), 4);
}

// One refused use: the call's arguments and the state of the player before it.
struct AxeRefusal {
    const char* what;
    int cell;      // the cell the packet names
    int held;      // the player's held cell
    int itemId;    // what the named cell holds (0 nothing)
    int x, y;      // the unit
    bool dying;
};

TEST_F(ActionServerTest, AnAxeUseTheServerRefusesChangesNoBlockNorTheToolAndResendsTheCell)
{
    Row(STONE, 21, 0, 60);
    map.SetFront(7, 20, LOG, 0, false);
    // A real log 35 units away, so that the row "out of reach" fails by distance and not for lack
    // of a log.
    map.SetFront(40, 20, LOG, 0, false);
    const AxeRefusal cases[] = {
        {"a cell that is not the held one", 1, 0, AXE, 7, 20, false},
        {"a pick, not an axe", 0, 0, PICK, 7, 20, false},
        {"an empty cell", 0, 0, 0, 7, 20, false},
        {"a cell past the hot bar", 10, 0, AXE, 7, 20, false},
        {"a cell below the backpack", -1, 0, 0, 7, 20, false},
        {"a cell far past the backpack", 100000, 0, 0, 7, 20, false},
        {"out of reach", 0, 0, AXE, 40, 20, false},
        {"in an unloaded chunk", 0, 0, AXE, -3, 20, false},
        {"a block without a stripped form", 0, 0, AXE, 8, 21, false},
        {"no block at all", 0, 0, AXE, 7, 19, false},
        {"a dead player", 0, 0, AXE, 7, 20, true},
    };
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    for (const AxeRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one player. Emptying every cell and its change flags keeps an axe or a
        // resend mark of an earlier row from deciding this one.
        for (int cell = 0; cell < 50; ++cell) {
            Cell(p, cell).SetStackDirect(nullptr);
            Cell(p, cell).ClearChanges();
        }
        // Cells outside the backpack can't be filled; for those rows the number of the cell is
        // itself the fault.
        if (c.itemId != 0 && c.cell >= 0 && c.cell < 50) Give(p, c.cell, c.itemId);
        p.heldSlot = c.held;
        p.dying = c.dying ? 1 : 0;
        chunks.ResetChangeLists();
        EXPECT_FALSE(actions->UseAxeOnFront(p, c.cell, c.x, c.y));
        EXPECT_EQ(Blocks(LOG), 2);
        EXPECT_EQ(Blocks(STRIPPED_LOG), 0);
        EXPECT_EQ(Front(8, 21), STONE);
        // The resend is checked for the hot bar's cells, 0 to 9. Cell 10 holds an axe but lies
        // past the bar, so nothing is asked of it here.
        if (c.cell >= 0 && c.cell < 10) {
            EXPECT_TRUE(Cell(p, c.cell).IsReplaced()) << "the client hears its cell again";
        }
        if (c.itemId != 0 && c.cell >= 0 && c.cell < 50) {
            // Both tools keep their full durability, 3 for the axe and 100 for the pick.
            EXPECT_EQ(Cell(p, c.cell).GetStackRaw()->GetDurable(), c.itemId == AXE ? 3.0 : 100.0);
        }
        EXPECT_TRUE(drops.drops.empty());
    }
}

// ---- block animations --------------------------------------------------------------------------

TEST_F(ActionServerTest, BlockAnimationsGoWholeToTheSessionsThatSeeTheirUnitThenTheListEmpties)
{
    // Three sessions, of which one should be sent the animation: the second is too far away to see
    // unit (12, 11), and the third stands in the right place but is still at an earlier stage of
    // joining.
    WorldTest::FakeSession& near = host.AddSession(1, 10, 10);
    WorldTest::FakeSession& far = host.AddSession(2, 5000, 5000);
    WorldTest::FakeSession& joining = host.AddSession(3, 10, 10, WorldNS::SESSION_PLACED);
    EXPECT_TRUE(actions->PlayAnimation(12, 11, 0, 4, 4, false));
    // Neither of these two calls may leave a record, or the near session would get more than the
    // one expected.
    EXPECT_FALSE(actions->PlayAnimation(12, 11, 0, 0, 4, true)) << "no frames";
    EXPECT_FALSE(actions->PlayAnimation(12, 11, 0, 4, 0, true)) << "no ticks per frame";
    animations.SendAnimations(host);
    ASSERT_EQ(near.packets.size(), 1u);
    EXPECT_EQ(near.packets[0].id, 58);
    // Checked with ASSERT because FromBytes below is given only a pointer and can't know how long
    // the body is.
    ASSERT_EQ(near.packets[0].body.size(), 36u);
    const BlockNS::Animation a = BlockNS::Animation::FromBytes(near.packets[0].body.data());
    // Played backward, the counter starts at 4 x 4 = 16 and counts down, which is why countUp is
    // 0.
    EXPECT_EQ(a.counter, 16) << "backward starts at frameCount x frameTicks";
    EXPECT_EQ(a.firstFrame, 0);
    EXPECT_EQ(a.frameCount, 4);
    EXPECT_EQ(a.ticksPerFrame, 4);
    EXPECT_EQ(a.x, 12);
    EXPECT_EQ(a.y, 11);
    EXPECT_EQ(a.countUp, 0);
    EXPECT_TRUE(far.packets.empty());
    EXPECT_TRUE(joining.packets.empty());
    // Sending empties the list, so an animation goes out once and not again on the next tick.
    EXPECT_TRUE(animations.Records().empty());
    // Three more than the list holds: the extra ones are dropped and the list stays at its limit.
    for (size_t i = 0; i < BlockAnimationList::MAX_PER_TICK + 3; ++i) animations.PlayAnimation(1, 1, 0, 1, 1, true, 0);
    EXPECT_EQ(animations.Records().size(), BlockAnimationList::MAX_PER_TICK);
}

} // namespace

// A chest's items are not destroyed with it: they drop beside its own item, or, for a chest that
// drops through its inside, inside the one chest item that drops -- and placing that chest fills
// the new one with them. A chest inside a chest drops on its own: carried chests hold no chests.
TEST_F(ActionServerTest, ABrokenChestDropsItsItemsOrCarriesThemInItsOwnItem)
{
    Def(CHEST).hasEntity = true;
    Def(CHEST).entityKind = BlockNS::KIND_STORAGE;
    BlockNS::EntityFactory factory;
    // Set before any chest is placed, since the factory is what makes the storage entity behind
    // the block.
    map.SetBlockEntityFactory(&factory);
    // The same chest is broken twice: first its items fall on their own, then they travel inside
    // the chest item.
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside drop" : "plain");
        drops.drops.clear();
        // Counts and stacks are recorded in two lists, and both must be empty before the second
        // round.
        drops.stacks.clear();
        Def(CHEST).insideDrop = inside;
        map.PlaceFront(10, 10, CHEST);
        auto* chest = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(10, 10));
        ASSERT_NE(chest, nullptr);
        SPIE::Create(chest->slots[0], DIRT_ITEM, 30);
        SPIE::Create(chest->slots[12], APPLE, 5);
        // The chest in slot 29 is the special case: it must not end up inside another carried
        // chest.
        SPIE::Create(chest->slots[29], CHEST_ITEM, 1);
        actions->DestroyFront(10, 10, DestroyParameter::Plain());
        EXPECT_EQ(Front(10, 10), 0);
        // The entity has to go with its block, or its items would exist both in the map and on the
        // ground.
        EXPECT_EQ(map.GetBlockEntity(10, 10), nullptr);
        if (!inside) {
            EXPECT_EQ(drops.Count(DIRT_ITEM), 30);
            EXPECT_EQ(drops.Count(APPLE), 5);
            EXPECT_EQ(drops.Count(CHEST_ITEM), 2) << "the block's item and the chest that was inside";
            continue;
        }
        EXPECT_EQ(drops.Count(DIRT_ITEM), 0);
        // Again two chest items, but now only the broken chest's own has contents; the one from
        // slot 29 lies beside it as a plain item.
        ASSERT_EQ(drops.Count(CHEST_ITEM), 2);
        // GetContents is null for an ordinary stack, which is how the loop tells the two chest
        // items apart.
        std::shared_ptr<ItemStack> carried;
        for (const auto& st : drops.stacks)
            if (st->GetContents()) carried = st;
        ASSERT_TRUE(carried) << "one chest item carries the contents";
        EXPECT_EQ(SPIE::Count(carried->GetContents()->slots[0]), 30);
        EXPECT_EQ(SPIE::Count(carried->GetContents()->slots[12]), 5);
        // The slot is left empty instead of the other items moving up, so slots 0 and 12 keep
        // their places.
        EXPECT_TRUE(carried->GetContents()->slots[29].IsEmpty());

        // Placed again elsewhere, it holds them.
        Row(STONE, 21, 0, 40);
        PlayerNS::Entity& p = AddPlayerAt(22, 18);
        // The very stack that was dropped goes into the cell, as if the player had picked it up,
        // so its contents come along.
        Cell(p, 2).SetStackDirect(carried);
        ASSERT_TRUE(actions->PlaceFrontFromBackpack(p, 2, 20, 20, CHEST, 0));
        auto* placed = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(20, 20));
        ASSERT_NE(placed, nullptr);
        // The items are back in the slots they had in the first chest, 0 and 12.
        EXPECT_EQ(SPIE::Count(placed->slots[0]), 30);
        EXPECT_EQ(SPIE::ItemId(placed->slots[12]), APPLE);
        EXPECT_TRUE(Cell(p, 2).IsEmpty()) << "the chest item was used";
    }
}
