// The random-event behaviours of blocks that grow, spread, dry, ripen, sense light or melt: each
// case builds a few units, fixes the generator so that the behaviour's own draws come out as the
// case needs, runs one random tick through the block actions and compares the units after.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "blockactions/liquidsimulator.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/signalsender.h"
#include "content/gamerandom.h"
#include "game/blockactions/blockfixture.h"
#include "utils/kvjson.h"
#include "world/liquidregistry.h"
#include "world/unit.h"
#include "world/worldclock.h"
#include "world/worlddata.h"
#include "worldgen/noise.h"
#include "worldgen/treetypes.h"

using namespace BlockTest;
using BlockNS::HookKind;

namespace {

// The ids go on from the fixture's own BLOCK_COUNT, so the fixture's blocks keep their entries.
// The last enumerator is the size that SetUp gives the block table, so a new block has to be added
// before it.
enum : int {
    GRASSY = BLOCK_COUNT, // a soil tile that carries a grass cover, sprouts and hangs vines
    BARE_SOIL,            // a soil tile without a grass cover
    VINE,
    FARM,
    CROP3,
    STEM2,
    MELON_TILE,
    CANE,
    KELP_PLANT,
    ICE,
    DAY_SENSOR,
    MOON_SENSOR,
    RANDOM_BLOCK_COUNT
};
// SetUp enters these two ids as the well-known water and lava, so the behaviours and the Water and
// WaterAt helpers agree on what counts as water.
constexpr int32_t RANDOM_WATER = 1, RANDOM_LAVA = 2;
// Both groups have the number 1 without clashing, because each indexes its own table: growGroups
// for what sprouts above, hangGrowGroups for what hangs below.
constexpr int32_t SPROUT_GROUP = 1, HANG_GROUP = 1;

// Looks the behaviour up by name, so the server behaviours must be registered first. An unknown
// name gives an empty hook instead of failing here; EveryRandomBehaviourIsKnownByName is what
// catches a misspelt or missing name.
BlockNS::Hook RandomHook(const char* name)
{
    const int32_t* id = BlockNS::BehaviourNames(HookKind::RANDOM_EVENT).Find(name);
    return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
}

using DrawTest = std::function<bool(uint32_t)>;
// The generator seeded so that its next draws pass the tests in order (the first such seed).
void SeedForDraws(const std::vector<DrawTest>& tests)
{
    // Seeds are tried from 1 upwards, so the same tests lead to the same seed on each run. Longer
    // or rarer lists take more tries: nine even draws pass about once in 512 seeds, and adding a
    // 1-in-32 draw makes that about once in 16384.
    for (uint32_t seed = 1; seed < 50000000u; ++seed) {
        SeedGameRandom(seed);
        bool all = true;
        // The tests are matched to the draws by position, one draw each. An empty list passes at
        // once and leaves seed 1, which suits behaviours such as melting ice whose cases name no
        // draw.
        for (const DrawTest& t : tests)
            if (!t(GameRandomDraw())) {
                all = false;
                break;
            }
        if (all) {
            // Checking the tests has used up the draws, so the generator is seeded again; the
            // behaviour then sees the first tested draw as its own first.
            SeedGameRandom(seed);
            return;
        }
    }
    // FAIL returns from this function alone. The caller goes on with whatever state the last seed
    // left, so later failures in the same case may merely follow from this one.
    FAIL() << "no seed gives these draws";
}
// Takes up a place in the list for a draw whose value does not matter, so that the tests after it
// still line up with the right draws.
const DrawTest ANY = [](uint32_t) { return true; };
const DrawTest EVEN = [](uint32_t r) { return r % 2 == 0; };
const DrawTest ODD = [](uint32_t r) { return r % 2 == 1; };
// Passes about one draw in n, 0 included: Every(8) accepts 0, 8, 16 and so on. As n is the
// divisor, it must not be 0.
DrawTest Every(uint32_t n) { return [n](uint32_t r) { return r % n == 0; }; }
DrawTest NotEvery(uint32_t n) { return [n](uint32_t r) { return r % n != 0; }; }

// Stands in for the wires. It writes each signal down and does not touch the block, so a test can
// tell a sensor that asked for a change from one that made the change itself.
struct RecordedSignals : BlockNS::SignalSender {
    void TriggerSignal(int x, int y, bool on, bool setTriggerState) override
    {
        // A signal becomes one comparable string: position (5, 5), on, with the trigger state to
        // be set, reads "5,5 on set"; switched off without it, "5,5 off".
        sent.push_back(std::to_string(x) + "," + std::to_string(y) + (on ? " on" : " off") +
                       (setTriggerState ? " set" : ""));
    }
    std::vector<std::string> sent;
};

// Joins the test framework to the fixture world. The members are public because the cases are
// lambdas in a free function that work on the test through a reference, and because TreeGrowthTest
// builds on SetUp and TearDown.
class RandomBehavioursTest : public testing::Test, public BlockWorld {
public:
    void SetUp() override
    {
        // Comes before the definitions below, since RandomHook finds only names that are already
        // registered.
        BlockNS::RegisterServerBehaviours();
        blocks.blocks.resize(RANDOM_BLOCK_COUNT);
        // Each added block starts as furniture that stands on what is below it; the lines after
        // this loop change the ones that differ.
        for (int id = BLOCK_COUNT; id < RANDOM_BLOCK_COUNT; ++id) {
            BlockData& b = Def(id);
            b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
            b.type = BlockNS::FURNITURE;
            b.attach = BlockNS::ATTACH_BOTTOM;
        }
        for (int id : {GRASSY, BARE_SOIL, FARM, MELON_TILE, ICE, DAY_SENSOR, MOON_SENSOR}) {
            Def(id).type = BlockNS::TILE;
            Def(id).collision = BlockNS::SOLID;
        }
        // The cover is what allows a soil to carry grass, which is then held in the tag: 1 is
        // grown over, 0 is bare. BARE_SOIL is left without it so that a case can show spreading
        // pass it by.
        Def(GRASSY).hasGrassCover = true;
        Def(GRASSY).growGroup = SPROUT_GROUP;
        Def(GRASSY).hangGrowGroup = HANG_GROUP;
        Def(GRASSY).pOnRandomEvent = RandomHook("RandomGrowGrass");
        // A vine holds on to the block above it, so the vine cases first put a stone over the
        // vine.
        Def(VINE).attach = BlockNS::ATTACH_TOP;
        Def(VINE).pOnRandomEvent = RandomHook("RandomGrowVine");
        // The cases fix the reach of water: 60 units of it at (28, 22) keep farmland at (20, 20)
        // wet, eight columns and two rows away, while 59 there, or full water nine columns away,
        // lets it turn to dirt.
        Def(FARM).pOnRandomEvent = RandomHook("RandomFarmland");
        // The tag is the stage of growth and maxTag the last one: a tick takes tag 1 to 2, but
        // leaves 3 at 3.
        Def(CROP3).maxTag = 3;
        Def(CROP3).pOnRandomEvent = RandomHook("RandomGrowCrop");
        Def(STEM2).maxTag = 2;
        // What a stem at its last stage turns into. Until then the same behaviour ripens the stem,
        // as it would a crop.
        Def(STEM2).transformId = MELON_TILE;
        Def(STEM2).pOnRandomEvent = RandomHook("RandomGrowMelon");
        // For cane at (30, 20) on soil at row 21, water of 20 counts at (42, 24) but no longer in
        // column 43 or row 25. The four rows therefore include the soil's own, 21 to 24.
        Def(CANE).pOnRandomEvent = RandomHook("RandomGrowSugarCane");
        // Overrides the attachment given in the loop, so kelp can be placed in open water with
        // nothing under it, as its cases do.
        Def(KELP_PLANT).attach = 0;
        Def(KELP_PLANT).pOnRandomEvent = RandomHook("RandomGrowKelp");
        Def(ICE).pOnRandomEvent = RandomHook("RandomSmeltIce");
        Def(DAY_SENSOR).isTrigger = true;
        Def(DAY_SENSOR).pOnRandomEvent = RandomHook("RandomDayLightTrigger");
        Def(MOON_SENSOR).isTrigger = true;
        Def(MOON_SENSOR).pOnRandomEvent = RandomHook("RandomMoonLightTrigger");
        // Two entries, because the group number is the index and the groups used here are number
        // 1; entry 0 stays empty.
        blocks.growGroups.assign(2, {});
        // With a single plant in the group the pick comes out the same whatever is drawn, which is
        // why the cases leave the picking draw as ANY. The vine group below works the same way.
        blocks.growGroups[SPROUT_GROUP] = {{GRASS, 1}};
        blocks.hangGrowGroups.assign(2, {});
        blocks.hangGrowGroups[HANG_GROUP] = {{VINE, 1}};
        g_wellKnownBlocks.dirt = DIRT;
        g_wellKnownBlocks.sand = SAND;
        g_wellKnownBlocks.sugarCane = CANE;
        g_wellKnownBlocks.kelp = KELP_PLANT;
        g_wellKnownLiquids.water = RANDOM_WATER;
        g_wellKnownLiquids.lava = RANDOM_LAVA;
        // The sensors read the time of day from this data, which SetNight changes later, so it is
        // handed over once and kept as a member.
        actions->SetWorldData(&world);
    }
    void TearDown() override
    {
        // These tables are global and outlive the fixture. Putting the defaults back keeps the ids
        // of this block table from reaching tests that use another one.
        g_wellKnownBlocks = WellKnownBlockIds();
        g_wellKnownLiquids = WellKnownLiquidIds();
    }

    uint32_t Tag(int x, int y) { return U(x, y).frontTag; }
    // A block that cannot be placed fails the test here, at the cause, rather than later in a
    // check. The assertion leaves only this helper, so the rest of the case still runs.
    void Put(int id, int x, int y, uint32_t tag = 0) { ASSERT_EQ(map.SetFront(x, y, id, tag, false), 0); }
    // Writes to the chunks directly instead of going through the map. The id can be given, which
    // is how the lava case reuses it.
    void Water(int x, int y, int amount, int id = RANDOM_WATER) { chunks.SetLiquidAt(x, y, id, amount); }
    // Gives 0 for a dry unit and also for one holding another liquid, so cases that expect no
    // liquid at all ask HasLiquid as well.
    int WaterAt(int x, int y) { return U(x, y).LiquidID() == RANDOM_WATER ? static_cast<int>(U(x, y).LiquidAmount()) : 0; }
    void SetNight(bool night) { world.dayTime = night ? 50000 : 10000; }
    // Brings every section of chunk (0, 0) to its compact form.
    WorldNS::Chunk& CompactAll()
    {
        // The chunk is used without a null check, so it must be loaded. The returned reference is
        // good until RemoveChunk takes the chunk away, as the case loops do before each case.
        WorldNS::Chunk& c = *chunks.GetChunk(0, 0);
        for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) c.CompactSectionColumn(sx);
        return c;
    }

    WorldNS::Data world;
};

// Checks both ways from a name to a behaviour. They differ on an unknown name: RandomHook would
// return an empty hook, while ReadBehaviour throws.
TEST_F(RandomBehavioursTest, EveryRandomBehaviourIsKnownByName)
{
    for (const char* name : {"RandomGrowGrass", "RandomGrowVine", "RandomFarmland", "RandomGrowCrop",
                             "RandomGrowMelon", "RandomGrowSugarCane", "RandomGrowKelp", "RandomDayLightTrigger",
                             "RandomMoonLightTrigger", "RandomSmeltIce", "RandomGrowTree"}) {
        EXPECT_FALSE(RandomHook(name).Empty()) << name;
        EXPECT_NO_THROW(BlockNS::ReadBehaviour(HookKind::RANDOM_EVENT, Kelvane::Json(name))) << name;
    }
    EXPECT_THROW(BlockNS::ReadBehaviour(HookKind::RANDOM_EVENT, Kelvane::Json("RandomGrowForest")), std::exception);
    // A random behaviour's name means nothing to another kind of hook.
    EXPECT_THROW(BlockNS::ReadBehaviour(HookKind::CLICKED, Kelvane::Json("RandomGrowGrass")), std::exception);
    // An id no behaviour has runs nothing.
    EXPECT_FALSE(BlockNS::RunRandomEventBehaviour(*actions, BlockNS::Hook{9999}, 10, 10));
    EXPECT_FALSE(BlockNS::RunRandomEventBehaviour(*actions, BlockNS::Hook{}, 10, 10));
}

// Each case: the units, the draws the behaviour must see, the unit ticked and what must hold after.
struct RandomCase {
    const char* name;
    // Runs before the generator is seeded, so nothing done while placing blocks can use up the
    // draws meant for the behaviour.
    std::function<void(RandomBehavioursTest&)> build;
    // In the order the behaviour makes them, and just as far as the outcome depends on them. A
    // draw made after the listed ones takes whatever the seed gives, so a change in the order of
    // draws inside a behaviour means changing these lists.
    std::vector<DrawTest> draws;
    int x, y;
    std::function<void(RandomBehavioursTest&)> check;
};

// The cases of every behaviour.
std::vector<RandomCase> RandomCases()
{
    // Grass at (10, 20) on a row of soil; the spreading draws go (9,19) (9,20) (9,21) (10,19) ...
    const auto grassRow = [](RandomBehavioursTest& t) {
        // The stone row underneath matters too: it gives a unit that can carry no grass, and it
        // fills the place where a vine would hang.
        t.Row(GRASSY, 20, 6, 14);
        t.Row(STONE, 21, 6, 14);
        // Only the middle tile starts with grass, so a tag of 1 on another tile after the tick can
        // have come only by spreading.
        t.chunks.SetFrontTag(10, 20, 1);
    };
    // One draw for each unit of the 3 x 3 square around the grass, column by column; an even one
    // lets the grass spread to that unit.
    const std::vector<DrawTest> nineEven(9, EVEN);
    // Both lists are taken by value, so nineEven and leftOdd stay whole for the cases that follow.
    const auto withTail = [](std::vector<DrawTest> head, std::vector<DrawTest> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    std::vector<DrawTest> leftOdd = nineEven;
    leftOdd[1] = ODD; // the draw of (9, 20)

    // A grass tick draws in this order: nine for spreading, one for sprouting (1 in 32) with a
    // second to pick the plant, then one for hanging (1 in 64) with a second to pick the vine. A
    // step that does not apply takes no draw, so the lists of the covered and bare soil cases
    // start further along.
    return {
        {"grass spreads to open neighbours that can carry it", grassRow,
         withTail(nineEven, {NotEvery(32), NotEvery(64)}), 10, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Tag(9, 20), 1u);
             EXPECT_EQ(t.Tag(11, 20), 1u);
             EXPECT_EQ(t.Tag(10, 21), 0u) << "stone carries no grass";
             // The tenth draw is not a multiple of 32, so nothing sprouts above the grass.
             EXPECT_EQ(t.Front(10, 19), 0);
         }},
        {"an odd draw leaves its neighbour bare", grassRow, withTail(leftOdd, {NotEvery(32), NotEvery(64)}), 10, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Tag(9, 20), 0u);
             EXPECT_EQ(t.Tag(11, 20), 1u);
         }},
        {"a neighbour under a solid block stays bare",
         [grassRow](RandomBehavioursTest& t) {
             grassRow(t);
             t.Put(STONE, 11, 19);
         },
         withTail(nineEven, {NotEvery(32), NotEvery(64)}), 10, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Tag(9, 20), 1u);
             EXPECT_EQ(t.Tag(11, 20), 0u);
         }},
        {"a grassy neighbour without a cover kind stays bare",
         [grassRow](RandomBehavioursTest& t) {
             grassRow(t);
             t.Put(BARE_SOIL, 9, 20);
         },
         withTail(nineEven, {NotEvery(32), NotEvery(64)}), 10, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Tag(9, 20), 0u); }},
        {"covered grass dies and spreads nothing",
         [grassRow](RandomBehavioursTest& t) {
             grassRow(t);
             // With a solid block on top the grass neither spreads nor sprouts, so the first draw
             // this case names is already the one for hanging.
             t.Put(STONE, 10, 19);
         },
         {NotEvery(64)}, 10, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Tag(10, 20), 0u);
             EXPECT_EQ(t.Tag(9, 20), 0u);
             EXPECT_EQ(t.Tag(11, 20), 0u);
         }},
        {"grass sprouts a plant of its grow group", grassRow, withTail(nineEven, {Every(32), ANY, NotEvery(64)}), 10,
         20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(10, 19), GRASS); }},
        {"bare soil sprouts nothing but hangs a vine below",
         [](RandomBehavioursTest& t) {
             // The tag is left at 0, so this is soil without grass: the spreading and sprouting
             // draws fall away and the first draw decides on the vine. No stone row lies beneath,
             // so (10, 21) has room for it.
             t.Put(GRASSY, 10, 20);
         },
         {Every(64), ANY}, 10, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Front(10, 19), 0);
             EXPECT_EQ(t.Front(10, 21), VINE);
         }},
        {"a vine hangs lower", [](RandomBehavioursTest& t) { t.Put(STONE, 10, 19), t.Put(VINE, 10, 20); },
         {Every(32)}, 10, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(10, 21), VINE); }},
        {"a vine waits for its draw", [](RandomBehavioursTest& t) { t.Put(STONE, 10, 19), t.Put(VINE, 10, 20); },
         {NotEvery(32)}, 10, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(10, 21), 0); }},
        {"a vine does not grow into a block",
         [](RandomBehavioursTest& t) {
             t.Put(STONE, 10, 19), t.Put(VINE, 10, 20), t.Put(SAND, 10, 21);
         },
         {Every(32)}, 10, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(10, 21), SAND); }},
        {"farmland without water dries to dirt", [](RandomBehavioursTest& t) { t.Put(FARM, 20, 20); }, {Every(8)}, 20,
         20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(20, 20), DIRT); }},
        {"farmland waits for its draw", [](RandomBehavioursTest& t) { t.Put(FARM, 20, 20); }, {NotEvery(8)}, 20, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(20, 20), FARM); }},
        {"water of 60 eight columns and two rows away keeps farmland wet",
         [](RandomBehavioursTest& t) { t.Put(FARM, 20, 20), t.Water(28, 22, 60); }, {Every(8)}, 20, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(20, 20), FARM); }},
        {"water of 59 does not",
         [](RandomBehavioursTest& t) { t.Put(FARM, 20, 20), t.Water(28, 22, 59); }, {Every(8)}, 20, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(20, 20), DIRT); }},
        {"nor does water nine columns away",
         [](RandomBehavioursTest& t) { t.Put(FARM, 20, 20), t.Water(29, 20, 63); }, {Every(8)}, 20, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(20, 20), DIRT); }},
        {"nor lava", [](RandomBehavioursTest& t) { t.Put(FARM, 20, 20), t.Water(21, 20, 63, RANDOM_LAVA); },
         {Every(8)}, 20, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(20, 20), DIRT); }},
        {"a crop ripens a stage", [](RandomBehavioursTest& t) { t.Put(CROP3, 10, 20, 1); }, {Every(8)}, 10, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Tag(10, 20), 2u); }},
        {"a ripe crop stays ripe", [](RandomBehavioursTest& t) { t.Put(CROP3, 10, 20, 3); }, {Every(8)}, 10, 20,
         [](RandomBehavioursTest& t) { EXPECT_EQ(t.Tag(10, 20), 3u); }},
        {"a crop waits for its draw", [](RandomBehavioursTest& t) { t.Put(CROP3, 10, 20, 1); }, {NotEvery(8)}, 10,
         20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Tag(10, 20), 1u); }},
        {"a melon stem ripens first", [](RandomBehavioursTest& t) { t.Put(STEM2, 10, 20, 1); }, {Every(8)}, 10, 20,
         [](RandomBehavioursTest& t) {
             // Reaching the last stage and making the melon take separate ticks: the stem goes
             // from tag 1 to 2 here and remains a stem.
             EXPECT_EQ(t.Front(10, 20), STEM2);
             EXPECT_EQ(t.Tag(10, 20), 2u);
         }},
        {"a ripe stem with room both sides grows right on an odd draw",
         [](RandomBehavioursTest& t) { t.Put(STEM2, 10, 20, 2); }, {Every(8), ODD}, 10, 20,
         [](RandomBehavioursTest& t) {
             // Growing to the right clears the stem's own unit and puts the melon one column over
             // with tag 2, whereas the melon that takes the stem's place gets tag 1. Checking the
             // tag tells the two results apart.
             EXPECT_EQ(t.Front(10, 20), 0);
             EXPECT_EQ(t.Front(11, 20), MELON_TILE);
             EXPECT_EQ(t.Tag(11, 20), 2u);
         }},
        {"and in its own place on an even one", [](RandomBehavioursTest& t) { t.Put(STEM2, 10, 20, 2); },
         {Every(8), EVEN}, 10, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Front(10, 20), MELON_TILE);
             EXPECT_EQ(t.Tag(10, 20), 1u);
             EXPECT_EQ(t.Front(11, 20), 0);
         }},
        {"only the left side free: no second draw",
         [](RandomBehavioursTest& t) { t.Put(STEM2, 10, 20, 2), t.Put(STONE, 11, 19); }, {Every(8)}, 10, 20,
         [](RandomBehavioursTest& t) {
             // The stone at (11, 19) rules out the right side, so the result must not hang on a
             // draw; the list therefore stops after the one that lets the stem act.
             EXPECT_EQ(t.Front(10, 20), MELON_TILE);
             EXPECT_EQ(t.Tag(10, 20), 1u);
         }},
        {"both sides blocked: the stem keeps waiting",
         [](RandomBehavioursTest& t) { t.Put(STEM2, 10, 20, 2), t.Put(STONE, 10, 19); }, {Every(8)}, 10, 20,
         [](RandomBehavioursTest& t) {
             // One stone straight above the stem, at (10, 19), is enough to stop both choices, so
             // both need that unit free. The stem is kept and can try again on a later tick.
             EXPECT_EQ(t.Front(10, 20), STEM2);
             EXPECT_EQ(t.Front(11, 20), 0);
         }},
        {"cane on sand near water grows",
         [](RandomBehavioursTest& t) { t.Put(SAND, 30, 21), t.Put(CANE, 30, 20), t.Water(42, 24, 20); },
         {Every(8)}, 30, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 19), CANE); }},
        {"cane needs water of 20",
         [](RandomBehavioursTest& t) { t.Put(SAND, 30, 21), t.Put(CANE, 30, 20), t.Water(42, 24, 19); },
         {Every(8)}, 30, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 19), 0); }},
        {"within twelve columns",
         [](RandomBehavioursTest& t) { t.Put(SAND, 30, 21), t.Put(CANE, 30, 20), t.Water(43, 24, 63); },
         {Every(8)}, 30, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 19), 0); }},
        {"and four rows of its soil",
         [](RandomBehavioursTest& t) { t.Put(SAND, 30, 21), t.Put(CANE, 30, 20), t.Water(30, 25, 63); },
         {Every(8)}, 30, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 19), 0); }},
        {"on a soil it can stand in",
         [](RandomBehavioursTest& t) { t.Put(STONE, 30, 21), t.Put(CANE, 30, 20), t.Water(31, 21, 63); },
         {Every(8)}, 30, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 19), 0); }},
        {"a cane of six on its soil grows its seventh",
         [](RandomBehavioursTest& t) {
             t.Put(DIRT, 30, 26);
             // Six canes fill rows 20 to 25 above the dirt at 26, and the tick goes to the top
             // one. The next case adds row 19, making seven, and ticks that one, so the two cases
             // sit on either side of the height limit.
             for (int y = 20; y <= 25; ++y) t.Put(CANE, 30, y);
             t.Water(31, 26, 40);
         },
         {Every(8)}, 30, 20, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 19), CANE); }},
        {"a cane of seven is as tall as it grows",
         [](RandomBehavioursTest& t) {
             t.Put(DIRT, 30, 26);
             for (int y = 19; y <= 25; ++y) t.Put(CANE, 30, y);
             t.Water(31, 26, 40);
         },
         {Every(8)}, 30, 19, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(30, 18), 0); }},
        {"kelp in deep water grows two units up",
         [](RandomBehavioursTest& t) {
             t.Put(KELP_PLANT, 40, 30);
             // The water fills columns 39 and 40 from row 27 to the kelp's row 30. The two cases
             // after this spoil just the far corner, (39, 27), once with 60 units of water and
             // once with a stone, and either is enough to stop the growth.
             for (int x = 39; x <= 40; ++x)
                 for (int y = 27; y <= 30; ++y) t.Water(x, y, 61);
         },
         {Every(8)}, 40, 30, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(40, 28), KELP_PLANT); }},
        {"kelp in water of 60 does not",
         [](RandomBehavioursTest& t) {
             t.Put(KELP_PLANT, 40, 30);
             for (int x = 39; x <= 40; ++x)
                 for (int y = 27; y <= 30; ++y) t.Water(x, y, y == 27 && x == 39 ? 60 : 63);
         },
         {Every(8)}, 40, 30, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(40, 28), 0); }},
        {"kelp under a block does not",
         [](RandomBehavioursTest& t) {
             t.Put(KELP_PLANT, 40, 30);
             for (int x = 39; x <= 40; ++x)
                 for (int y = 27; y <= 30; ++y) t.Water(x, y, 63);
             t.Put(STONE, 39, 27);
         },
         {Every(8)}, 40, 30, [](RandomBehavioursTest& t) { EXPECT_EQ(t.Front(40, 28), 0); }},
        {"ice of tag 0 melts without water", [](RandomBehavioursTest& t) { t.Put(ICE, 50, 20, 0); }, {}, 50, 20,
         [](RandomBehavioursTest& t) {
             // The tag of ice is the amount of water it leaves: 0 leaves a dry unit and 37 leaves
             // 37, but 64 leaves none.
             EXPECT_EQ(t.Front(50, 20), 0);
             EXPECT_EQ(t.WaterAt(50, 20), 0);
             EXPECT_FALSE(t.U(50, 20).HasLiquid());
         }},
        {"ice of tag 37 leaves water of 37", [](RandomBehavioursTest& t) { t.Put(ICE, 50, 20, 37); }, {}, 50, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Front(50, 20), 0);
             EXPECT_EQ(t.WaterAt(50, 20), 37);
         }},
        {"ice of tag 64 leaves none", [](RandomBehavioursTest& t) { t.Put(ICE, 50, 20, 64); }, {}, 50, 20,
         [](RandomBehavioursTest& t) {
             EXPECT_EQ(t.Front(50, 20), 0);
             EXPECT_FALSE(t.U(50, 20).HasLiquid());
         }},
        {"a torch standing on melting ice falls with it",
         [](RandomBehavioursTest& t) { t.Put(ICE, 50, 20, 3), t.Put(TORCH, 50, 19); }, {}, 50, 20,
         [](RandomBehavioursTest& t) {
             // Removing the ice takes away what the torch stands on, so the torch goes in the same
             // tick and turns into exactly one dropped item.
             EXPECT_EQ(t.Front(50, 19), 0);
             EXPECT_EQ(t.drops.Count(TORCH_ITEM), 1);
         }},
    };
}

TEST_F(RandomBehavioursTest, EachBehaviourChangesItsBlockOnlyWhenItsDrawsAndNeighboursAllowIt)
{
    for (const RandomCase& c : RandomCases()) {
        SCOPED_TRACE(c.name);
        // A fresh chunk for each case.
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        // The drops belong to the fixture and not to the chunk, so they would otherwise carry over
        // and spoil the count in a later case.
        drops.drops.clear();
        c.build(*this);
        // Seeding comes directly before the tick, so that the tick's first draw is the first one
        // tested.
        SeedForDraws(c.draws);
        actions->RandomTickFront(c.x, c.y);
        c.check(*this);
    }
}

// The same cases on sections in their compact form: each behaviour does the same, and only a
// section it writes into changes form (the events land all over the active sections every tick,
// most of them changing nothing; looks that expanded the sections would have the loader compact
// them again, over and over).
TEST_F(RandomBehavioursTest, EachBehaviourActsAlikeOnCompactSectionsAndExpandsOnlyThoseItWrites)
{
    for (const RandomCase& c : RandomCases()) {
        SCOPED_TRACE(c.name);
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        drops.drops.clear();
        c.build(*this);
        // Compacting has to follow the building, whose writes may have expanded sections; the
        // assertion below makes sure that the tick starts with none expanded.
        WorldNS::Chunk& chunk = CompactAll();
        ASSERT_EQ(chunk.ExpandedSectionCount(), 0);
        // A copy of each section's cells from before the tick, indexed by section number, to
        // compare with afterwards.
        std::vector<WorldNS::SectionCells> before;
        for (int s = 0; s < WorldNS::SECTION_COUNT; ++s) before.push_back(chunk.Cells(s));
        SeedForDraws(c.draws);
        actions->RandomTickFront(c.x, c.y);
        for (int s = 0; s < WorldNS::SECTION_COUNT; ++s) {
            // A section that is still compact has kept its form and needs no comparison. An
            // expanded one must have at least one changed byte, or else it was expanded just for a
            // look.
            if (!chunk.IsSectionExpanded(s)) continue;
            std::array<WorldNS::Unit, WorldNS::SectionCells::CELLS> was, now;
            before[static_cast<size_t>(s)].CopyTo(was.data());
            chunk.ReadSection(s, now.data());
            EXPECT_NE(std::memcmp(was.data(), now.data(), sizeof(was)), 0) << "section " << s << " was only read";
        }
        // The check comes last, so whatever its own reads do to the form of a section cannot enter
        // the comparison above.
        c.check(*this);
    }
}

// A random tick of a block it leaves as it is reads the cell: the section stays compact (the
// ticks land all over the active sections; one that expanded them would have the loader compact
// them again, over and over).
TEST_F(RandomBehavioursTest, ATickThatChangesNothingLeavesTheSectionCompact)
{
    // Unit (300, 300) lies in chunk (0, 0), the one compacted and counted below. Stone is given no
    // random behaviour here, so the tick has nothing to change.
    Put(STONE, 300, 300);
    WorldNS::Chunk* c = chunks.GetChunk(0, 0);
    ASSERT_NE(c, nullptr);
    for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) c->CompactSectionColumn(sx);
    ASSERT_EQ(c->ExpandedSectionCount(), 0);
    actions->RandomTickFront(300, 300);
    EXPECT_EQ(c->ExpandedSectionCount(), 0);
    EXPECT_EQ(c->ReadAt(300, 300)->FrontID(), static_cast<uint32_t>(STONE));
}

TEST_F(RandomBehavioursTest, LightSensorsSignalOnlyWhenTheirStateDisagreesWithTheTimeOfDay)
{
    // Each case is ticked twice from the same tag. With the recorder in place the sensor may only
    // send a signal; with no sender it has to set its tag itself.
    RecordedSignals signals;
    const struct {
        int block;
        bool night;
        uint32_t tag;
        // A day sensor wants tag 1 by day and 0 at night, and a moon sensor the reverse. A signal
        // is expected just where the starting tag differs from that.
        const char* sent; // "" for none
        uint32_t tagWithoutWires;
    } cases[] = {
        {DAY_SENSOR, false, 0, "5,5 on set", 1},  {DAY_SENSOR, false, 1, "", 1},
        {DAY_SENSOR, true, 1, "5,5 off set", 0},  {DAY_SENSOR, true, 0, "", 0},
        {MOON_SENSOR, true, 0, "5,5 on set", 1},  {MOON_SENSOR, true, 1, "", 1},
        {MOON_SENSOR, false, 1, "5,5 off set", 0}, {MOON_SENSOR, false, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block == DAY_SENSOR ? "day sensor" : "moon sensor") + (c.night ? " at night" : " by day") +
                     " tag " + std::to_string(c.tag));
        SetNight(c.night);
        Put(c.block, 5, 5, c.tag);
        signals.sent.clear();
        actions->SetSignals(&signals);
        actions->RandomTickFront(5, 5);
        // The first character tells whether a signal is expected: an empty text stands for an
        // empty list, not for a list holding one empty string.
        EXPECT_EQ(signals.sent, *c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
        EXPECT_EQ(Tag(5, 5), c.tag) << "the wires, not the sensor, set its state";
        // Without wires the sensor still follows the light.
        actions->SetSignals(nullptr);
        // The recorder left the tag as it was, so this second tick starts from the same state as
        // the first.
        actions->RandomTickFront(5, 5);
        EXPECT_EQ(Tag(5, 5), c.tagWithoutWires);
    }
    // A block that is no trigger keeps its tag without wires.
    Def(DAY_SENSOR).isTrigger = false;
    // By day with tag 0 a trigger would switch to 1, so a tag that stays 0 is due to the missing
    // trigger flag. No sender is set at this point, as the loop ended by removing it.
    SetNight(false);
    Put(DAY_SENSOR, 6, 6, 0);
    actions->RandomTickFront(6, 6);
    EXPECT_EQ(Tag(6, 6), 0u);
    // Without a world the sensors see day.
    actions->SetWorldData(nullptr);
    EXPECT_FALSE(actions->IsNight());
}

// The chunk's last column is 1023. Farmland at 1020 looks eight columns on, to 1028, and the stem
// and the grass at 1023 have their right neighbour at 1024. An unloaded unit must stop the
// behaviour and not pass for an empty or dry one: dry farmland would have turned to dirt on this
// draw.
TEST_F(RandomBehavioursTest, BehavioursNeedTheirWholeNeighbourhoodLoaded)
{
    // Units near the chunk's edge whose neighbourhood reaches the unloaded chunk to the right:
    // nothing changes.
    const struct {
        const char* name;
        int block;
        int x, y;
        uint32_t tag;
        std::vector<DrawTest> draws;
    } cases[] = {
        {"farmland", FARM, 1020, 40, 0, {Every(8)}},
        {"sugar cane", CANE, 1010, 40, 0, {Every(8)}},
        {"kelp", KELP_PLANT, 1019, 40, 0, {Every(8)}},
        {"melon", STEM2, 1023, 40, 2, {Every(8)}},
        {"grass", GRASSY, 1023, 40, 1, std::vector<DrawTest>(12, EVEN)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.block, c.x, c.y, c.tag);
        // The draws are the ones that let the behaviour act, so that standing still is not just
        // the result of an unlucky draw.
        SeedForDraws(c.draws);
        actions->RandomTickFront(c.x, c.y);
        EXPECT_EQ(Front(c.x, c.y), c.block);
        EXPECT_EQ(Tag(c.x, c.y), c.tag);
        EXPECT_EQ(Front(c.x, c.y - 1), 0);
    }
}

TEST_F(RandomBehavioursTest, AScriptlessBlockWithoutARandomBehaviourAndASubUnitAreLeftAlone)
{
    Put(STONE, 3, 3);
    actions->RandomTickFront(3, 3);
    EXPECT_EQ(Front(3, 3), STONE);
    // A two-unit-high stem ticked at its upper unit is not its origin: nothing happens there.
    Def(STEM2).height = 2;
    // The origin is the lower unit, (10, 20), and the stem also covers (10, 19) above it.
    Put(STEM2, 10, 20, 0);
    // Seeded once for both ticks: the one at the upper unit should take no draw, which leaves the
    // passing draw for the tick at the origin.
    SeedForDraws({Every(8)});
    actions->RandomTickFront(10, 19);
    EXPECT_EQ(Tag(10, 20), 0u);
    actions->RandomTickFront(10, 20);
    EXPECT_EQ(Tag(10, 20), 1u);
}

} // namespace

namespace {

// Goes on from the ids of the base fixture, whose blocks stay defined in the same table.
enum : int { TREE_SAPLING = RANDOM_BLOCK_COUNT, TREE_TRUNK, TREE_BLOCK_COUNT };

// A sapling on a floor of dirt, growing into a trunk of a tree type of the given length that
// stands on dirt; the global noise seeded for the test and restored after.
class TreeGrowthTest : public RandomBehavioursTest {
public:
    void SetUp() override
    {
        // The base comes first, since it sizes the table to RANDOM_BLOCK_COUNT and registers the
        // behaviours; the table is then enlarged for the two tree blocks.
        RandomBehavioursTest::SetUp();
        savedNoise = GetGlobalNoise();
        // A tree's length depends on the global noise, so a fixed seed makes the trees, and the
        // stones placed around them, the same on each run.
        GetGlobalNoise().SetSeed(424242);
        // Done before the references below are taken, because growing a vector can move its
        // elements and leave earlier references dangling.
        blocks.blocks.resize(TREE_BLOCK_COUNT);
        BlockData& sapling = Def(TREE_SAPLING);
        sapling = BlockData();
        sapling.type = BlockNS::FURNITURE;
        sapling.attach = BlockNS::ATTACH_BOTTOM;
        sapling.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        sapling.transformId = TREE_TRUNK;
        sapling.pOnRandomEvent = RandomHook("RandomGrowTree");
        BlockData& trunk = Def(TREE_TRUNK);
        trunk = BlockData();
        trunk.type = BlockNS::FURNITURE;
        // A trunk block is 2 x 2 units with its origin at the lower right: a tree at column 100
        // also fills column 99, and its blocks follow one another two rows apart.
        trunk.width = 2;
        trunk.height = 2;
        trunk.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        // The key of the tree record that SetLength stores. One case switches it to 7, for which
        // there is no record, and the sapling then does not grow.
        trunk.treeId = 1;
        SetLength(5);
    }
    void TearDown() override
    {
        // The noise is global, so the copy taken in SetUp goes back for the tests that run later.
        GetGlobalNoise() = savedNoise;
        RandomBehavioursTest::TearDown();
    }
    void SetLength(int32_t length)
    {
        // Builds a whole new record under key 1, so a later call replaces the earlier length; dirt
        // remains the sole ground the tree accepts.
        TreeNS::Data type;
        type.length = length;
        type.baseTiles = {DIRT};
        trees.SetRecord(1, type);
    }
    // The segments the tree at column x grows to: its type's length and the noise's share, at most 24.
    int32_t Segments(int32_t x, int32_t length)
    {
        // The noise's share is cut down to a whole number: a length of 5 with noise of 0.5 or -0.5
        // gives 5 + 3 = 8. A length of 40 is over the limit by itself and gives 24 whatever the
        // noise.
        return std::min(length + static_cast<int32_t>(6.0 * std::fabs(GetGlobalNoise().Get1D(x))), 24);
    }

    // Units holding the trunk block around the test's trees.
    int TrunkUnits()
    {
        // Counts units and not blocks, so each whole trunk block adds 4. Only columns and rows 0
        // to 199 are searched, so a tree has to stand within them to be counted in full.
        int units = 0;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 200; ++y) units += Front(x, y) == TREE_TRUNK;
        return units;
    }

    TreeRegistry trees;
    Noise savedNoise;
};

TEST_F(TreeGrowthTest, ASaplingBecomesABaseTrunkSegmentsAndACrownOnlyOnItsGroundWithRoom)
{
    constexpr int X = 100, Y = 99;
    const auto floor = [](RandomBehavioursTest& t) { t.Row(DIRT, Y + 1, X - 20, X + 20); };
    // The stones in the cases are placed relative to this number. With n = 5 the base is at row
    // 99, the segments at 97, 95, 93 and 91, and the crown at 89 and 88; a stone at row 86 then
    // stops the tree, while one at 85 does not.
    const int32_t n = Segments(X, 5);
    ASSERT_GE(n, 5);
    const struct {
        const char* name;
        std::function<void(TreeGrowthTest&)> build;
        std::vector<DrawTest> draws;
        bool grows;
    } cases[] = {
        {"on dirt with room", [&](TreeGrowthTest& t) { floor(t); }, {Every(64)}, true},
        {"waiting for its draw", [&](TreeGrowthTest& t) { floor(t); }, {NotEvery(64)}, false},
        {"on stone", [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X, Y + 1); }, {Every(64)}, false},
        {"with a plant under its left column",
         [&](TreeGrowthTest& t) {
             floor(t);
             // Column X still stands on dirt, so this case shows that the ground under the trunk's
             // second column, X - 1, has to be right as well.
             t.chunks.RemoveFrontAt(X - 1, Y + 1);
             t.Put(GRASS, X - 1, Y + 1);
         },
         {Every(64)}, false},
        {"with a stone beside it", [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X - 1, Y); }, {Every(64)}, false},
        {"with a stone two units over where its crown would be",
         [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X, Y - 2 * n - 3); }, {Every(64)}, false},
        {"with a stone three units over it",
         [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X, Y - 2 * n - 4); }, {Every(64)}, true},
        {"with a stone four units right of its top segment",
         [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X + 4, Y - 2 * (n - 1)); }, {Every(64)}, false},
        {"with a stone five units right of its top segment",
         [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X + 5, Y - 2 * (n - 1)); }, {Every(64)}, true},
        {"with a plant four units right of its top segment",
         [&](TreeGrowthTest& t) { floor(t), t.Put(STONE, X + 4, Y - 2 * (n - 1) + 1), t.Put(GRASS, X + 4, Y - 2 * (n - 1)); },
         {Every(64)}, true},
        {"whose trunk has no tree type",
         [&](TreeGrowthTest& t) {
             floor(t);
             t.Def(TREE_TRUNK).treeId = 7;
         },
         {Every(64)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chunks.RemoveChunk(0, 0);
        chunks.AddChunk(0, 0);
        // A case may change the tree type of the trunk, and the block table is not renewed along
        // with the chunk, so the type is set back each time.
        Def(TREE_TRUNK).treeId = 1;
        c.build(*this);
        // The sapling stands on the block below it, so it goes in after the case has laid the
        // floor.
        Put(TREE_SAPLING, X, Y);
        // On compact sections: a sapling that does not grow only reads them, and they stay so.
        const WorldNS::Chunk& chunk = CompactAll();
        SeedForDraws(c.draws);
        actions->RandomTickFront(X, Y);
        if (!c.grows) {
            // A refused sapling has to leave all of it alone: no section expanded, the sapling in
            // place and no part of a trunk left behind.
            EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
            EXPECT_EQ(Front(X, Y), TREE_SAPLING);
            EXPECT_EQ(TrunkUnits(), 0);
            continue;
        }
        // Base, n - 1 segments and the crown, two units apart, each 2 x 2 units.
        EXPECT_EQ(TrunkUnits(), 4 * (n + 1));
        // The top byte holds a sway around 8: for column 100 the sine is about -0.506, eight times
        // that is cut to -4, and the byte is 4. Adding 8 keeps the value from going below zero.
        EXPECT_EQ(Tag(X, Y) >> 24, static_cast<uint32_t>(8 + static_cast<int>(8 * std::sin(X))));
        // The low 16 bits number the blocks of the tree from the ground up, starting with 0 for
        // the base.
        EXPECT_EQ(Tag(X, Y) & 0xFFFF, 0u);
        for (int k = 1; k < n; ++k) {
            ASSERT_EQ(Front(X, Y - 2 * k), TREE_TRUNK) << k;
            // The unit must be the origin of its own block and not the upper part of the one
            // below, which shows that the segments are separate blocks two rows apart.
            EXPECT_FALSE(U(X, Y - 2 * k).IsSubUnit()) << k;
            EXPECT_EQ(Tag(X, Y - 2 * k) & 0xFFFF, static_cast<uint32_t>(k)) << k;
            // The base's formula carried upwards, with k = 0 giving the base's own value. For k =
            // 3 the sine of 101 is about 0.452, so the byte is 8 + 3 = 11.
            EXPECT_EQ(Tag(X, Y - 2 * k) >> 24, static_cast<uint32_t>(8 + static_cast<int>(8 * std::sin(k / 3.0 + X))));
            // Bit 16 marks a branch. Odd segments must have it clear; for even ones nothing is
            // asserted, as they may or may not branch.
            if (k % 2 == 1) {
                EXPECT_EQ(Tag(X, Y - 2 * k) & 0x10000u, 0u) << "only even segments branch";
            }
        }
        EXPECT_EQ(Front(X, Y - 2 * n), TREE_TRUNK);
        // The crown adds 64 to its number. Segment numbers stay below 24, so the two ranges cannot
        // meet, and the low bits alone tell a crown from a segment.
        EXPECT_EQ(Tag(X, Y - 2 * n) & 0xFFFF, static_cast<uint32_t>(n + 64));
    }
}

TEST_F(TreeGrowthTest, ALongTypeGrowsAtMostTwentyFourSegmentsAndAnUnloadedNeighbourhoodGrowsNothing)
{
    SetLength(40);
    Row(DIRT, 100, 80, 120);
    Put(TREE_SAPLING, 100, 99);
    SeedForDraws({Every(64)});
    actions->RandomTickFront(100, 99);
    // With 24 segments the crown sits 48 rows above the base, at row 51, and its low bits are 24 +
    // 64 = 88.
    EXPECT_EQ(Front(100, 99 - 48), TREE_TRUNK);
    EXPECT_EQ(Tag(100, 99 - 48) & 0xFFFF, 24u + 64u);
    // The base, 23 segments and the crown make 25 blocks of four units each, 100 in all.
    EXPECT_EQ(TrunkUnits(), 4 * 25);
    // Sixty units up reach the chunk above, which is not loaded.
    SetLength(5);
    // The floor and the draw are right for growing here as well, so it is the height that refuses
    // it: sixty rows above row 40 is row -20, beyond the chunk's first row, 0.
    Row(DIRT, 41, 10, 30);
    Put(TREE_SAPLING, 20, 40);
    SeedForDraws({Every(64)});
    actions->RandomTickFront(20, 40);
    EXPECT_EQ(Front(20, 40), TREE_SAPLING);
}

} // namespace
