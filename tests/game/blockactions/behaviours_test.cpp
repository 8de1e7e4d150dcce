// The native block behaviours through the block actions: names bound and refused, clicks and the
// windows they answer, doors, beds, cakes, sponges, plants and the entity host's calls, and a host
// that throws (reported, skipped).
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "blockactions/blockentityhost.h"
#include "blockactions/clickparameter.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/toolcheck.h"
#include "blockactions/weightedpool.h"
#include "effects/soundnames.h"
#include "blockentities/entitykinds.h"
#include "content/gamerandom.h"
#include "content/languagestore.h"
#include "game/blockactions/blockfixture.h"
#include "items/item.h"
#include "players/playersessionlinks.h"
#include "support/kvtestutil.h"
#include "utils/kvjson.h"
#include "world/liquidregistry.h"
#include "world/unit.h"

using namespace BlockTest;
using BlockNS::DestroyParameter;
using BlockNS::HookKind;

namespace {

// Blocks past the shared fixture's.
enum : int {
    // Continues where the shared fixture's ids stop, so its blocks keep their definitions and
    // these take the free slots after them.
    DOOR_CLOSED = BLOCK_COUNT,
    DOOR_OPEN,
    BED,
    CAKE,
    SPONGE,
    WET_SPONGE,
    CROP,
    FARMLAND,
    MELON,
    STEM,
    LAMP,
    PAINTING,
    FURNACE,
    TOWER,
    TALL_GRASS,
    WORKBENCH,
    TNT_BLOCK,
    // Must stay last: it sizes the block table and ends the loop that fills in the defaults, so an
    // id added after it would lie outside the table.
    BEHAVIOUR_BLOCK_COUNT
};
// Ids picked for these tests. SetUp puts them into the well-known tables, and the door groups also
// go into the two door definitions, so both sides must use the same constants.
constexpr int32_t CLOSED_DOOR_GROUP = 11, OPENED_DOOR_GROUP = 12, WATER = 1;
constexpr int32_t FUNCTION_SOUND = 31;

// Looks the name up in the table of that one hook kind. An unknown name gives an empty hook and no
// error, so a misspelt name in MakeBehaviourBlocks shows up only as a block that does nothing.
BlockNS::Hook HookOf(HookKind kind, const char* name)
{
    const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
    return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
}

// Keeps what a behaviour tells the player. Chat lines and tips pile up in order, while the tip's
// position and colour are overwritten each time and describe the latest tip.
class RecordingLinks : public PlayerNS::SessionLinks {
public:
    void BroadcastChat(const std::string&) override {}
    void PlayerTeleported(PlayerNS::Entity&) override {}
    void TellPlayer(PlayerNS::Entity&, const std::string& line) override { chat.push_back(line); }
    void ShowTextTip(PlayerNS::Entity&, const std::string& text, double x, double y, uint8_t r, uint8_t g,
                     uint8_t b) override
    {
        tips.push_back(text);
        tipX = x;
        tipY = y;
        white = r == 255 && g == 255 && b == 255;
    }
    std::vector<std::string> chat, tips;
    double tipX = 0, tipY = 0;
    bool white = false;
};

// Records the block actions' entity calls; throws from every call when asked.
class RecordingHost : public BlockNS::BlockEntityHost {
public:
    // Maybe() runs before the call is recorded, so a call that throws leaves nothing in the list.
    // RemoveEntity follows the same order.
    bool PlaceEntity(int x, int y, int32_t kind, int32_t, const BlockNS::PlaceParameter&) override
    {
        Maybe();
        placed.push_back({x, y, kind});
        return true;
    }
    void RemoveEntity(int x, int y, int32_t kind, const DestroyParameter&) override
    {
        Maybe();
        removed.push_back({x, y, kind});
    }
    void SetShooterDirection(int, int, int32_t direction) override { shooterDirection = direction; }
    // Answers with whatever window the test has put in clickWindow; at 0 the entity offers none.
    int32_t ClickEntity(int, int, PlayerNS::Entity&, const BlockNS::ClickParameter&) override
    {
        Maybe();
        return clickWindow;
    }
    struct Call {
        int x, y;
        int32_t kind;
    };
    std::vector<Call> placed, removed;
    int32_t shooterDirection = -1;
    int32_t clickWindow = 0;
    bool raise = false;

private:
    // Throws a standard exception while raise is set, which stands for an entity store that fails
    // in the middle of a block action.
    void Maybe()
    {
        if (raise) throw std::runtime_error("entity store broke");
    }
};

// BlockWorld supplies the map, the block actions and the recorders for sounds, drops and
// animations. This fixture adds the blocks with native behaviours and the global ids those
// behaviours read.
class BehavioursTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        // A fixed seed makes the random drops, painting tags and TNT speeds repeat from run to
        // run.
        SeedGameRandom(4242);
        // Has to come before MakeBehaviourBlocks, which looks the behaviours up by name and would
        // quietly store empty hooks for names not yet registered.
        BlockNS::RegisterServerBehaviours();
        MakeBehaviourBlocks();
        g_wellKnownBlocks.farmland = FARMLAND;
        g_wellKnownBlocks.wetSponge = WET_SPONGE;
        g_wellKnownBlocks.subGroupClosedDoor = CLOSED_DOOR_GROUP;
        g_wellKnownBlocks.subGroupOpenedDoor = OPENED_DOOR_GROUP;
        g_wellKnownLiquids.water = WATER;
        // Tall grass gives the well-known seed, so the plant test counts apples.
        g_wellKnownItems.seed = APPLE;
        g_wellKnownItems.cakePiece = PEBBLE;
        // Sets the worth of one bite: the cake test expects hunger to go from 0 to 10. The lookup
        // hands out a const item, hence the cast.
        const_cast<Item*>(items.GetItemByID(PEBBLE))->food = 10;
        players.SetSessionLinks(&links);
        actions->SetEntities(&host);
        LanguageStore& store = LanguageStore::GetInstance();
        // The language store is one object shared by the whole process, so what earlier tests
        // loaded is cleared before the three lines needed here go in.
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_CHAT_RESPAWN_OK", "Respawn set."],
            ["LANG_TIP_RESPAWN_SET", "Home"], ["LANG_TIP_SEEMS_ASLEEP", "Zzz"]]})");
        store.Select(LANGUAGE_ENGLISH);
    }
    void TearDown() override
    {
        // The links object belongs to this fixture and is destroyed before the BlockWorld base, so
        // the players must let go of it here.
        players.SetSessionLinks(nullptr);
        // The well-known ids are globals. Putting the defaults back keeps this fixture's ids out
        // of the tests that run next.
        g_wellKnownBlocks = WellKnownBlockIds();
        g_wellKnownLiquids = WellKnownLiquidIds();
        g_wellKnownItems = WellKnownItemIds();
    }

    void MakeBehaviourBlocks()
    {
        // The table grows before any Def() reference is taken, since growing it may move the
        // entries and leave older references dangling.
        blocks.blocks.resize(BEHAVIOUR_BLOCK_COUNT);
        for (int id = BLOCK_COUNT; id < BEHAVIOUR_BLOCK_COUNT; ++id) {
            BlockData& b = Def(id);
            // Starting values for each new block. Those with a destroy behaviour of their own
            // replace this hook below; the others, such as doors, bed and cake, keep the default
            // one.
            b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
            b.type = BlockNS::FURNITURE;
            b.attach = BlockNS::ATTACH_BOTTOM;
        }
        auto furniture = [&](int id, int w, int h) {
            Def(id).width = w;
            Def(id).height = h;
        };
        // The closed door is one unit wide and the open one two, so opening needs a free column of
        // three units on one side. The door test is built around that extra column.
        furniture(DOOR_CLOSED, 1, 3);
        furniture(DOOR_OPEN, 2, 3);
        furniture(BED, 4, 2);
        furniture(FURNACE, 2, 2);
        furniture(WORKBENCH, 2, 2);
        Def(DOOR_CLOSED).collision = BlockNS::SOLID;
        // The two doors name each other as the block they turn into, which lets a door open and
        // close any number of times.
        Def(DOOR_CLOSED).transformId = DOOR_OPEN;
        Def(DOOR_CLOSED).subGroup = CLOSED_DOOR_GROUP;
        Def(DOOR_CLOSED).pOnClicked = HookOf(HookKind::CLICKED, "ClickOpenDoor");
        Def(DOOR_CLOSED).pOnActivated = HookOf(HookKind::ACTIVATED, "DoorActivated");
        Def(DOOR_OPEN).transformId = DOOR_CLOSED;
        Def(DOOR_OPEN).subGroup = OPENED_DOOR_GROUP;
        Def(DOOR_OPEN).pOnClicked = HookOf(HookKind::CLICKED, "ClickCloseDoor");
        Def(DOOR_OPEN).pOnActivated = HookOf(HookKind::ACTIVATED, "DoorActivated");
        Def(BED).pOnClicked = HookOf(HookKind::CLICKED, "ClickBed");
        Def(CAKE).pOnClicked = HookOf(HookKind::CLICKED, "ClickCake");
        // Gives the cake an item it could drop, so that the cake test can show that eating it
        // drops none.
        Def(CAKE).itemId = SOFT_ITEM;
        for (int id : {SPONGE, WET_SPONGE, FARMLAND}) {
            Def(id).type = BlockNS::TILE;
            Def(id).collision = BlockNS::SOLID;
        }
        Def(SPONGE).pOnTouchLiquid = HookOf(HookKind::TOUCH_LIQUID, "SpongeTouchLiquid");
        Def(CROP).pOnDestroy = HookOf(HookKind::DESTROY, "CropDestroy");
        // One to three of the item by growth: the plant test gets 3 at tag 5 and 1 at tag 0.
        Def(CROP).cropDrops.Add(BlockNS::CropDrop{ORE_ITEM, 1, 3});
        Def(MELON).pOnDestroy = HookOf(HookKind::DESTROY, "MelonDestroy");
        // The block a broken melon leaves behind when it stood on farmland.
        Def(MELON).transformId = STEM;
        Def(LAMP).pOnActivated = HookOf(HookKind::ACTIVATED, "LampActivated");
        Def(PAINTING).pOnPlaced = HookOf(HookKind::PLACED, "PaintingPlaced");
        // Upper bound, not included, for the tag a painting gets when placed: 0 to 4 here.
        Def(PAINTING).maxTag = 5;
        Def(FURNACE).pOnPlaced = HookOf(HookKind::PLACED, "FurnacePlaced");
        Def(FURNACE).pOnDestroy = HookOf(HookKind::DESTROY, "FurnaceDestroy");
        Def(FURNACE).pOnClicked = HookOf(HookKind::CLICKED, "ClickSmelting");
        Def(FURNACE).itemId = ORE_ITEM;
        Def(TOWER).pOnDestroy = HookOf(HookKind::DESTROY, "TowerDestroy");
        Def(TNT_BLOCK).type = BlockNS::TILE;
        Def(TNT_BLOCK).collision = BlockNS::SOLID;
        Def(TNT_BLOCK).itemId = SOFT_ITEM;
        Def(TNT_BLOCK).pOnDestroy = HookOf(HookKind::DESTROY, "TNTDestroy");
        Def(TNT_BLOCK).pOnActivated = HookOf(HookKind::ACTIVATED, "TNTActivated");
        Def(TALL_GRASS).pOnDestroy = HookOf(HookKind::DESTROY, "GrassDestroy");
        Def(WORKBENCH).pOnClicked = HookOf(HookKind::CLICKED, "ClickCrafting");
        // The chest comes from the shared fixture, so just its hooks and its sound are set here.
        Def(CHEST).pOnPlaced = HookOf(HookKind::PLACED, "ChestPlaced");
        Def(CHEST).pOnDestroy = HookOf(HookKind::DESTROY, "ChestDestroy");
        Def(CHEST).pOnClicked = HookOf(HookKind::CLICKED, "ClickStorage");
        Def(CHEST).functionSoundId = FUNCTION_SOUND;
    }
    // A floor of stone on row 20 from x 0 to 40.
    void Floor() { Row(STONE, 20, 0, 40); }
    // The tag's meaning depends on the block: bites taken from a cake, growth of a crop, the side
    // a door opened to, or whether a lamp is lit.
    uint32_t Tag(int x, int y) { return U(x, y).frontTag; }

    RecordingLinks links;
    RecordingHost host;
};

TEST_F(BehavioursTest, EveryBehaviourIsKnownByNameUnderItsOwnHookOnly)
{
    const struct {
        HookKind kind;
        const char* name;
    } known[] = {
        {HookKind::PLACED, "ChestPlaced"},         {HookKind::PLACED, "ShooterPlaced"},
        {HookKind::PLACED, "FurnacePlaced"},       {HookKind::PLACED, "BrewingStandPlaced"},
        {HookKind::PLACED, "DirectionPlaced"},     {HookKind::PLACED, "PaintingPlaced"},
        {HookKind::PLACED, "TowerPlaced"},         {HookKind::DESTROY, "ChestDestroy"},
        {HookKind::DESTROY, "InsideChestDestroy"}, {HookKind::DESTROY, "FurnaceDestroy"},
        {HookKind::DESTROY, "ShooterDestroy"},     {HookKind::DESTROY, "BrewingStandDestroy"},
        {HookKind::DESTROY, "GrassDestroy"},       {HookKind::DESTROY, "CropDestroy"},
        {HookKind::DESTROY, "MelonDestroy"},       {HookKind::DESTROY, "PotDestroy"},
        {HookKind::DESTROY, "NetherAltarDestroy"}, {HookKind::DESTROY, "TowerDestroy"},
        {HookKind::CLICKED, "ClickCrafting"},      {HookKind::CLICKED, "ClickSmelting"},
        {HookKind::CLICKED, "ClickBrewing"},       {HookKind::CLICKED, "ClickRepair"},
        {HookKind::CLICKED, "ClickEnchantment"},   {HookKind::CLICKED, "ClickStorage"},
        {HookKind::CLICKED, "ClickShooter"},       {HookKind::CLICKED, "ClickTower"},
        {HookKind::CLICKED, "ClickBed"},           {HookKind::CLICKED, "ClickCake"},
        {HookKind::CLICKED, "ClickWakeSnowQueen"}, {HookKind::CLICKED, "ClickOpenDoor"},
        {HookKind::CLICKED, "ClickCloseDoor"},     {HookKind::ACTIVATED, "LampActivated"},
        {HookKind::ACTIVATED, "DoorActivated"},    {HookKind::TOUCH_LIQUID, "SpongeTouchLiquid"},
        {HookKind::ACTIVATED, "TNTActivated"},     {HookKind::DESTROY, "TNTDestroy"},
        {HookKind::CLICKED, "ClickTrappedStorage"}, {HookKind::CLICKED, "ClickSwitch"},
        {HookKind::ACTIVATED, "ShooterActivated"},
        {HookKind::CLICKED, "ClickPortalDoor"},     {HookKind::CLICKED, "ClickElectricMachine"},
        {HookKind::DESTROY, "TreeDestroy"},         {HookKind::DESTROY, "ElectricMachineDestroy"},
        {HookKind::DESTROY, "CableDestroy"},        {HookKind::PLACED, "ElectricMachinePlaced"},
        {HookKind::PLACED, "CablePlaced"},          {HookKind::CLICKED, "ClickCable"},
    };
    // The name is printed on failure because the rows are otherwise indistinguishable in the
    // output.
    for (const auto& k : known) EXPECT_FALSE(HookOf(k.kind, k.name).Empty()) << k.name;
    const struct {
        HookKind kind;
        const char* name;
    } misplaced[] = {
        // Names of other hooks' behaviours.
        {HookKind::ACTIVATED, "ClickSwitch"},
        {HookKind::CLICKED, "ChestPlaced"},
        {HookKind::PLACED, "TreeDestroy"},
    };
    // A real behaviour name under the wrong hook is not found, and reading it from JSON throws, so
    // a misplaced name in block content is refused and not taken as an empty hook.
    for (const auto& w : misplaced) {
        EXPECT_TRUE(HookOf(w.kind, w.name).Empty()) << w.name;
        EXPECT_THROW(BlockNS::ReadBehaviour(w.kind, Kelvane::Json(w.name)), std::exception) << w.name;
    }
}

TEST_F(BehavioursTest, ClicksAnswerTheirBlocksWindows)
{
    Floor();
    PlayerNS::Entity& p = AddPlayerAt(10, 18);
    const struct {
        const char* name;
        // The window number the click must return; 0 means that the click opens none.
        int32_t window;
    } cases[] = {{"ClickCrafting", 5},  {"ClickSmelting", 6}, {"ClickBrewing", 7},      {"ClickRepair", 8},
                 {"ClickEnchantment", 9}, {"ClickShooter", 11}, {"ClickTower", 0},        {"ClickWakeSnowQueen", 0},
                 {"ClickStorage", 10},  {"ClickCable", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One block serves all the rows: its click hook is swapped before each pass, and the block
        // is set afresh and removed again at the end.
        Def(WORKBENCH).pOnClicked = HookOf(HookKind::CLICKED, c.name);
        map.SetFront(12, 19, WORKBENCH, 0, false);
        // The workbench is two by two with its origin at the bottom right, so it covers x 11 to 12
        // and y 18 to 19, and a click has to name (12, 19) to reach the behaviour.
        EXPECT_EQ(actions->ClickFront(12, 19, p), c.window);
        // A sub-unit is not a block's origin, and an empty or unloaded unit has no behaviour.
        EXPECT_EQ(actions->ClickFront(11, 18, p), 0);
        EXPECT_EQ(actions->ClickFront(30, 10, p), 0);
        EXPECT_EQ(actions->ClickFront(5000, 19, p), 0);
        map.RemoveFront(12, 19);
    }
}

TEST_F(BehavioursTest, AChestOpensWithItsSoundAndLidAndGetsAndLosesItsEntity)
{
    Floor();
    PlayerNS::Entity& p = AddPlayerAt(10, 18);
    // Goes through the block actions, unlike the map.SetFront used in most other tests, because
    // the placed hook is what creates the chest's entity.
    ASSERT_TRUE(actions->PlaceFront(12, 19, CHEST, 0, false, false, false));
    ASSERT_EQ(host.placed.size(), 1u);
    EXPECT_EQ(host.placed[0].kind, BlockNS::KIND_STORAGE);
    EXPECT_EQ(host.placed[0].x, 12);
    // Placing the chest may have queued sounds already, so the click is measured against the count
    // just before it.
    const size_t queued = sounds.Queued().size();
    EXPECT_EQ(actions->ClickFront(12, 19, p), 10);
    ASSERT_EQ(sounds.Queued().size(), queued + 1);
    EXPECT_EQ(sounds.Queued().back().soundId, FUNCTION_SOUND);
    ASSERT_EQ(animations.Records().size(), 1u);
    EXPECT_EQ(animations.Records()[0].frameCount, 4);
    EXPECT_EQ(animations.Records()[0].countUp, 1);
    // Aims at another unit of the chest, not its origin. The whole block must go, as the empty
    // origin, the removed entity and the single dropped item show.
    actions->BreakFrontAt(11, 18, 0, 0);
    EXPECT_EQ(Front(12, 19), 0);
    ASSERT_FALSE(host.removed.empty());
    EXPECT_EQ(host.removed[0].kind, BlockNS::KIND_STORAGE);
    EXPECT_EQ(drops.Count(CHEST_ITEM), 1);
}

TEST_F(BehavioursTest, AnEntityHostThatThrowsIsReportedAndTheBlockActsWithoutIt)
{
    Floor();
    PlayerNS::Entity& p = AddPlayerAt(10, 18);
    host.raise = true;
    KvTest::Logged([&] { EXPECT_TRUE(actions->PlaceFront(12, 19, FURNACE, 0, false, false, false)); });
    EXPECT_EQ(Front(12, 19), FURNACE);
    // The placing hook threw once, yet the placement succeeded and the furnace stands: the failure
    // is counted and not passed on.
    EXPECT_EQ(actions->HookFailures(), 1);
    // Makes the click ask the entity as well. The host would answer 99, but it throws first, so 99
    // must not come back.
    Def(FURNACE).hasEntity = true;
    host.clickWindow = 99;
    int32_t window = -1;
    KvTest::Logged([&] { window = actions->ClickFront(12, 19, p); });
    // The entity's answer is lost with its failure; the native behaviour still answers.
    EXPECT_EQ(window, 6);
    EXPECT_EQ(actions->HookFailures(), 2);
    KvTest::Logged([&] { actions->BreakFrontAt(12, 19, 0, 0); });
    EXPECT_EQ(Front(12, 19), 0);
    EXPECT_EQ(drops.Count(ORE_ITEM), 1);
    // A lower bound, because the test leaves open how many host calls one break makes. Two
    // failures came before, and the break adds at least one.
    EXPECT_GE(actions->HookFailures(), 3);
    // Without a failure the entity's window stands when the native behaviour has none.
    host.raise = false;
    // With no click hook left, a result of 99 can come from the entity alone.
    Def(FURNACE).pOnClicked = BlockNS::Hook{};
    map.SetFront(12, 19, FURNACE, 0, false);
    EXPECT_EQ(actions->ClickFront(12, 19, p), 99);
}

TEST_F(BehavioursTest, ADoorOpensAwayFromThePlayerClosesBackAndNeverBreaksWhatIsNotFragile)
{
    Floor();
    map.SetFront(10, 19, DOOR_CLOSED, 0, false);
    // The opened door covers columns 10 and 11. A block's origin is its bottom right unit, so the
    // origin moves from x 10 to x 11, and tag 1 marks a door opened to the right.
    PlayerNS::Entity& p = AddPlayerAt(5, 18); // to its left: it opens to the right
    EXPECT_EQ(actions->ClickFront(10, 19, p), 0);
    EXPECT_EQ(Front(10, 19), DOOR_OPEN);
    EXPECT_EQ(Front(11, 19), DOOR_OPEN);
    EXPECT_EQ(Tag(11, 19), 1u);
    EXPECT_EQ(Blocks(DOOR_CLOSED), 0);
    ASSERT_EQ(animations.Records().size(), 1u);
    // The animation belongs to the open door's new origin, not to the unit that was clicked.
    EXPECT_EQ(animations.Records()[0].x, 11);
    // The open door's origin closes it where it stood.
    EXPECT_EQ(actions->ClickFront(11, 19, p), 0);
    EXPECT_EQ(Front(10, 19), DOOR_CLOSED);
    EXPECT_EQ(Blocks(DOOR_OPEN), 0);
    // One column of three units: nothing of the wider open door is left behind.
    EXPECT_EQ(Blocks(DOOR_CLOSED), 3);

    // Stone on the right and on the left: the door stays shut and nothing else changes.
    map.SetFront(11, 18, STONE, 0, false);
    // The door takes rows 17 to 19, so the stone at (11, 18) blocks the column on the right and
    // this one the column on the left.
    map.SetFront(9, 17, STONE, 0, false);
    const int stone = Blocks(STONE);
    EXPECT_EQ(actions->ClickFront(10, 19, p), 0);
    EXPECT_EQ(Front(10, 19), DOOR_CLOSED);
    EXPECT_EQ(Blocks(STONE), stone);
    // A leaf in the way is fragile: it breaks and the door opens over it to the left.
    map.RemoveFront(9, 17);
    map.SetFront(9, 18, LEAF, 0, false);
    // The player still stands on the left, but stone holds the right side, so the door falls back
    // to the left. It covers columns 9 and 10, its origin stays at x 10 and its tag is 0.
    EXPECT_EQ(actions->ClickFront(10, 19, p), 0);
    EXPECT_EQ(Front(9, 18), DOOR_OPEN);
    EXPECT_EQ(Tag(10, 19), 0u);
    // The broken leaf drops its item as in any other break.
    EXPECT_EQ(drops.Count(APPLE), 1);
    // A signal closes an open door and opens a closed one.
    actions->ActivateFront(10, 19, false);
    EXPECT_EQ(Front(10, 19), DOOR_CLOSED);
    EXPECT_EQ(Front(9, 18), 0);
    map.RemoveFront(11, 18);
    // With the stone gone both sides are free. No player takes part in a signal, so the check
    // looks at column 10, which the open door covers whichever way it swings.
    actions->ActivateFront(10, 19, true);
    EXPECT_EQ(Front(10, 19), DOOR_OPEN);
}

TEST_F(BehavioursTest, ABedSetsTheSpawnAndTellsThePlayerInItsLanguage)
{
    Floor();
    map.SetFront(12, 19, BED, 0, false);
    PlayerNS::Entity& p = AddPlayerAt(10, 18);
    EXPECT_EQ(actions->ClickFront(12, 19, p), 0);
    EXPECT_EQ(p.hasSpawn, 1);
    // The spawn lies one unit left of the bed's origin and two above it: 12 - 1 = 11 and 19 - 2 =
    // 17.
    EXPECT_EQ(p.spawnXi, 11);
    EXPECT_EQ(p.spawnYi, 17);
    EXPECT_EQ(links.chat, std::vector<std::string>{"Respawn set."});
    EXPECT_EQ(links.tips, std::vector<std::string>{"Home"});
    // In pixels, with 16 to a unit: x is 200, the middle of the origin's column, and y is 280,
    // which is 24 above the top of its row.
    EXPECT_EQ(links.tipX, 16.0 * 12 + 8);
    EXPECT_EQ(links.tipY, 16.0 * 19 - 24);
    EXPECT_TRUE(links.white);
    Def(BED).pOnClicked = HookOf(HookKind::CLICKED, "ClickWakeSnowQueen");
    actions->ClickFront(12, 19, p);
    EXPECT_EQ(links.tips.back(), "Zzz");
}

TEST_F(BehavioursTest, ACakeFeedsEightBitesThenIsGoneAndAFullPlayerCannotEat)
{
    Floor();
    map.SetFront(12, 19, CAKE, 0, false);
    PlayerNS::Entity& p = AddPlayerAt(10, 18);
    // A full player's click must change nothing, so the tag is still 0 when the counted bites
    // start.
    p.hunger = 100;
    actions->ClickFront(12, 19, p);
    EXPECT_EQ(Tag(12, 19), 0u);
    for (int bite = 1; bite <= 8; ++bite) {
        SCOPED_TRACE(bite);
        // Hunger is emptied before each bite, so fullness cannot refuse it and each bite shows its
        // whole worth of 10.
        p.hunger = 0;
        actions->ClickFront(12, 19, p);
        EXPECT_EQ(p.hunger, 10);
        // The tag counts bites 1 to 7. The eighth removes the block, so there is no tag left to
        // check after it.
        if (bite < 8) {
            EXPECT_EQ(Front(12, 19), CAKE);
            EXPECT_EQ(Tag(12, 19), static_cast<uint32_t>(bite));
        }
    }
    EXPECT_EQ(Front(12, 19), 0);
    // Eaten, not broken: it leaves no item.
    EXPECT_EQ(drops.Count(SOFT_ITEM), 0);
}

TEST_F(BehavioursTest, ASpongeDrinksTheWaterWithinTenUnitsAndTurnsWet)
{
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 40; ++y) chunks.SetLiquidAt(x, y, WATER, 63);
    map.SetFront(20, 20, SPONGE, 0, false);
    // Leaves the sponge's own unit dry, so the water it meets is that of the neighbour at (21, 20)
    // named in the call below.
    chunks.RemoveLiquidAt(20, 20);
    actions->TouchLiquid(20, 20, 21, 20);
    EXPECT_EQ(Front(20, 20), WET_SPONGE);
    // Exactly 10 units away, so the edge of the range is included.
    EXPECT_EQ(U(30, 20).LiquidID(), 0u);
    // The distance is a straight line, not a square: 49 + 49 = 98 is within 10 * 10 = 100, while
    // 64 + 64 = 128 in the next check is not.
    EXPECT_EQ(U(27, 27).LiquidID(), 0u); // 7 and 7: within 10
    EXPECT_EQ(U(28, 28).LiquidID(), static_cast<uint32_t>(WATER)); // 8 and 8: beyond
    EXPECT_EQ(U(31, 20).LiquidID(), static_cast<uint32_t>(WATER));
    // A dry neighbour leaves a sponge as it is.
    map.SetFront(5, 5, SPONGE, 0, false);
    chunks.RemoveLiquidAt(6, 5);
    actions->TouchLiquid(5, 5, 6, 5);
    EXPECT_EQ(Front(5, 5), SPONGE);
    // Water on the other side of the sponge stays: what counts is the unit named as touching, and
    // that one was dry.
    EXPECT_EQ(U(4, 5).LiquidID(), static_cast<uint32_t>(WATER));
}

TEST_F(BehavioursTest, PlantsDropByTheirGrowthAndAMelonLeavesItsStemOnFarmland)
{
    Floor();
    // A ripe crop (tag 5) gives its most, a fresh one (tag 0) at least its least.
    map.SetFront(5, 19, CROP, 5, false);
    actions->BreakFrontAt(5, 19, 0, 0);
    EXPECT_EQ(drops.Count(ORE_ITEM), 3);
    // Starts the count again, so the fresh crop is not added to the ripe one's three.
    drops.drops.clear();
    map.SetFront(6, 19, CROP, 0, false);
    actions->BreakFrontAt(6, 19, 0, 0);
    EXPECT_GE(drops.Count(ORE_ITEM), 1);
    EXPECT_LE(drops.Count(ORE_ITEM), 1);
    // Tall grass gives a seed one time in four or so.
    int64_t seeds = 0;
    for (int i = 0; i < 200; ++i) {
        map.SetFront(7, 19, TALL_GRASS, 0, false);
        actions->BreakFrontAt(7, 19, 0, 0);
    }
    seeds = drops.Count(APPLE);
    // One in four of 200 breaks is about 50. The bounds are wide so that another order of random
    // draws does not fail the test.
    EXPECT_GT(seeds, 20);
    EXPECT_LT(seeds, 90);
    // The melon's stem comes back on farmland, not on stone, nor after an explosion.
    map.SetFront(10, 20, FARMLAND, 0, false);
    map.SetFront(10, 19, MELON, 1, false);
    // The farmland has replaced the floor's stone under this melon; the one at x 12 still stands
    // on stone.
    actions->BreakFrontAt(10, 19, 0, 0);
    EXPECT_EQ(Front(10, 19), STEM);
    map.SetFront(12, 19, MELON, 1, false);
    actions->BreakFrontAt(12, 19, 0, 0);
    EXPECT_EQ(Front(12, 19), 0);
    map.RemoveFront(10, 19);
    map.SetFront(10, 19, MELON, 1, false);
    DestroyParameter boom;
    // The farmland is still below, so the blast alone accounts for the missing stem.
    boom.boom = true;
    actions->DestroyFront(10, 19, boom);
    EXPECT_EQ(Front(10, 19), 0);
}

// Where lit TNT goes: the projectiles asked for, none made.
struct TntRecorder : ToolNS::ProjectileMaker {
    struct Made {
        int32_t type;
        BaseAttack attack;
        int32_t lifetime;
        double x, y, speedX, speedY;
    };
    std::vector<Made> made;
    // Player and NPC shots are refused and not recorded, so TNT launched in either of these ways
    // would fail the count of projectiles.
    bool MakePlayerShot(int32_t, const BaseAttack&, int32_t, uint32_t, double, double, double, double) override
    {
        return false;
    }
    bool MakeNpcShot(int32_t, const BaseAttack&, int32_t, uint32_t, double, double, double, double) override
    {
        return false;
    }
    // The one call that records. It returns true, so the block actions take the projectile as
    // made.
    bool MakeLoose(int32_t type, const BaseAttack& attack, int32_t lifetime, double x, double y, double sx,
                   double sy) override
    {
        made.push_back(Made{type, attack, lifetime, x, y, sx, sy});
        return true;
    }
    bool ShootsThroughBlocks(int32_t) const override { return false; }
    int32_t LargerSide(int32_t) const override { return 16; }
};

TEST_F(BehavioursTest, TntLightsIntoABurningProjectileOnABlastOrASignalAndBreaksPlainOtherwise)
{
    Floor();
    // Registers the projectile's name and keeps the id it gets, which the lit TNT must then carry
    // as its type.
    const int32_t tnt = RootRegistry(ModKind::PROJECTILE).Register("tnt");
    TntRecorder recorder;
    actions->SetProjectiles(&recorder);
    // TearDown does not reset the sound ids, so this test saves them and puts them back itself.
    const WellKnownSounds savedSounds = g_sounds;
    g_sounds.fuse = 77;
    struct Row {
        const char* what;
        bool boom;       // a destruction by a blast (else a signal, or a plain break)
        bool signal;     // a signal (on) instead of a destruction
        bool lit;
        // Range of the projectile's lifetime, both ends included. A blast gives a random short
        // fuse of 100 to 199, a signal a fixed 300.
        int32_t fuseMin, fuseMax;
        int64_t drops;   // block items dropped
    };
    const Row rows[] = {
        {"a blast", true, false, true, 100, 199, 0},
        {"a signal", false, true, true, 300, 300, 0},
        {"a plain break drops the block", false, false, false, 0, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        recorder.made.clear();
        map.SetFront(7, 19, TNT_BLOCK, 0, false);
        // Sounds and drops pile up over the rows, so each row compares with the counts taken here.
        const size_t sounds0 = sounds.Queued().size();
        const int64_t dropped0 = drops.Count(SOFT_ITEM);
        if (r.signal) {
            actions->ActivateFront(7, 19, false);
            EXPECT_EQ(Front(7, 19), TNT_BLOCK) << "a signal going off lights nothing";
            actions->ActivateFront(7, 19, true);
        } else {
            DestroyParameter p;
            p.boom = r.boom;
            actions->DestroyFront(7, 19, p);
        }
        EXPECT_EQ(Front(7, 19), 0);
        EXPECT_EQ(drops.Count(SOFT_ITEM) - dropped0, r.drops);
        ASSERT_EQ(recorder.made.size(), r.lit ? 1u : 0u);
        // A plain break makes no projectile, so there is no first record to read.
        if (!r.lit) continue;
        const TntRecorder::Made& m = recorder.made[0];
        EXPECT_EQ(m.type, tnt);
        EXPECT_GE(m.lifetime, r.fuseMin);
        EXPECT_LE(m.lifetime, r.fuseMax);
        EXPECT_EQ(m.attack.attack, 16);
        EXPECT_EQ(m.attack.knockBack, 10);
        EXPECT_EQ(m.attack.crit, 10);
        // The middle of the unit in pixels: 7 * 16 + 8 = 120 across and 19 * 16 + 8 = 312 down.
        EXPECT_DOUBLE_EQ(m.x, 7 * 16 + 8);
        EXPECT_DOUBLE_EQ(m.y, 19 * 16 + 8);
        EXPECT_GE(m.speedX, -0.5);
        EXPECT_LT(m.speedX, 0.5);
        // Rows count downwards, so a negative speed throws the TNT up, with a small random drift
        // to either side.
        EXPECT_DOUBLE_EQ(m.speedY, -1.0);
        ASSERT_GT(sounds.Queued().size(), sounds0);
        EXPECT_EQ(sounds.Queued().back().soundId, 77);
    }
    // A signal on the empty unit lights nothing, and without projectiles TNT still goes unlit.
    recorder.made.clear();
    actions->ActivateFront(7, 19, true);
    EXPECT_TRUE(recorder.made.empty());
    // Also drops the pointer to the local recorder before it goes out of scope.
    actions->SetProjectiles(nullptr);
    map.SetFront(7, 19, TNT_BLOCK, 0, false);
    DestroyParameter blast;
    blast.boom = true;
    actions->DestroyFront(7, 19, blast);
    EXPECT_EQ(Front(7, 19), 0);
    g_sounds = savedSounds;
}

TEST_F(BehavioursTest, PlacedTagsLampsAndTowers)
{
    Floor();
    for (int x = 0; x < 30; ++x) {
        ASSERT_TRUE(actions->PlaceFront(x, 19, PAINTING, 0, true, false, false));
        // The tag is drawn at random, so thirty paintings are placed to give a value outside the
        // range a chance to show.
        EXPECT_LT(Tag(x, 19), 5u);
    }
    map.SetFront(5, 18, LAMP, 0, false);
    actions->ActivateFront(5, 18, true);
    EXPECT_EQ(Tag(5, 18), 1u);
    actions->ActivateFront(5, 18, true);
    // The signal sets the state and does not toggle it: a second "on" leaves the lamp lit.
    EXPECT_EQ(Tag(5, 18), 1u);
    actions->ActivateFront(5, 18, false);
    EXPECT_EQ(Tag(5, 18), 0u);
    map.SetFront(8, 18, TOWER, 0, false);
    actions->BreakFrontAt(8, 18, 0, 0);
    // The tower's own destroy hook keeps it standing, where the default one would have let it
    // break.
    EXPECT_EQ(Front(8, 18), TOWER);
}

TEST(WeightedPool, PicksByWeightIgnoresWhatDoesNotFitAndNeverDrawsWhenEmpty)
{
    SeedGameRandom(7);
    BlockNS::WeightedPool pool;
    EXPECT_EQ(pool.Pick(), -1);
    pool.Add(3, 0);
    // A weight of 0 adds nothing to draw from, so the pool still counts as empty and gives -1.
    EXPECT_EQ(pool.Pick(), -1);
    pool.Add(4, 1);
    pool.Add(5, 3);
    int fours = 0, fives = 0;
    for (int i = 0; i < 4000; ++i) {
        const int32_t k = pool.Pick();
        fours += k == 4;
        fives += k == 5;
    }
    EXPECT_EQ(fours + fives, 4000);
    // Weights 1 and 3 make a total of 4, so about 1000 of the 4000 picks should be fours. The
    // margin of 200 is over seven standard deviations.
    EXPECT_GT(fours, 800);
    EXPECT_LT(fours, 1200);
    pool.Clear();
    for (int i = 0; i < 600; ++i) pool.Add(i, 1);
    EXPECT_EQ(pool.Count(), BlockNS::WeightedPool::CAPACITY);
    // Each entry weighs 1, so a total of 500 shows that the first 500 were kept and the last 100
    // left out without an error.
    EXPECT_EQ(pool.Total(), 500);
    pool.Clear();
    pool.Add(1, INT32_MAX);
    pool.Add(2, INT32_MAX);
    // A second weight of this size would push the total past what an int32_t holds, so the entry
    // is refused whole and the first stays the sole choice.
    EXPECT_EQ(pool.Count(), 1);
    EXPECT_EQ(pool.Pick(), 1);
}

} // namespace
