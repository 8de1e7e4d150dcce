// Buckets on the server: a full bucket pours a full unit of its liquid and becomes the empty
// bucket, the empty bucket scoops a unit holding enough of a liquid some item holds and becomes
// that item; refusals change neither the map nor the cell and resend the cell; a creative player's
// bucket stays; a stack of several empty buckets gives its full one to the backpack (or the
// ground). Liquid units and buckets are counted: nothing is made or lost but the liquid a pour
// adds and a scoop takes, one unit a bucket.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "blockactions/toolcheck.h"
#include "game/blockactions/blockfixture.h"
#include "items/buckets.h"
#include "items/inventory.h"
#include "items/item.h"
#include "world/liquidregistry.h"

using namespace BlockTest;

namespace {

enum : int { BUCKET_WATER = 1, BUCKET_LAVA = 2, BUCKET_SLIME = 3 };

class BucketTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        // The buckets follow the fixture's items: empty (a stack of up to 4 here, to test the
        // exchange of one from several), water, lava. Slime has no bucket.
        emptyId = AddItem("bucket_empty", 4, 0);
        waterId = AddItem("bucket_water", 1, BUCKET_WATER);
        lavaId = AddItem("bucket_lava", 1, BUCKET_LAVA);
        items.Build();
        savedItems = g_wellKnownItems;
        g_wellKnownItems.bucketEmpty = emptyId;
        savedLiquids = g_liquidRegistry;
        for (int id : {BUCKET_WATER, BUCKET_LAVA, BUCKET_SLIME}) liquids.SetRecord(id, LiquidData());
        g_liquidRegistry = &liquids;
        Row(STONE, 21, 0, 60);
    }
    void TearDown() override
    {
        g_liquidRegistry = savedLiquids;
        g_wellKnownItems = savedItems;
    }
    int AddItem(const char* name, int max, int liquid)
    {
        const int id = RootRegistry(ModKind::ITEM).Register(name);
        ItemTypeData row;
        row.type = TOOLS;
        row.max = max;
        row.liquidId = liquid;
        row.enabled = true;
        items.rows.push_back(row);
        return id;
    }
    void Liquid(int x, int y, int id, int amount) { chunks.SetLiquidAt(x, y, id, amount); }
    // Units of the chunk holding the liquid.
    int LiquidUnits(int id)
    {
        int n = 0;
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 64; ++y) n += U(x, y).LiquidID() == static_cast<uint32_t>(id);
        return n;
    }

    LiquidRegistry liquids;
    LiquidRegistry* savedLiquids = nullptr;
    WellKnownItemIds savedItems;
    int emptyId = 0, waterId = 0, lavaId = 0;
};

} // namespace

TEST_F(BucketTest, TheItemsTellWhichLiquidEachBucketHolds)
{
    EXPECT_EQ(Buckets::LiquidOf(items, waterId), BUCKET_WATER);
    EXPECT_EQ(Buckets::LiquidOf(items, emptyId), 0);
    EXPECT_EQ(Buckets::LiquidOf(items, 0), 0);
    EXPECT_EQ(Buckets::LiquidOf(items, 100000), 0);
    EXPECT_EQ(Buckets::BucketOf(items, BUCKET_LAVA), lavaId);
    EXPECT_EQ(Buckets::BucketOf(items, BUCKET_SLIME), 0);
    EXPECT_TRUE(Buckets::IsBucket(items, emptyId));
    EXPECT_TRUE(Buckets::IsBucket(items, waterId));
    EXPECT_FALSE(Buckets::IsBucket(items, PICK));
}

TEST_F(BucketTest, AFullBucketPoursAndTheEmptyOneScoopsItBack)
{
    PlayerNS::Entity& p = AddPlayerAt(8, 18);
    Give(p, 3, waterId);
    p.heldSlot = 3;
    ASSERT_FALSE(U(9, 20).HasLiquid());
    chunks.ResetChangeLists();
    EXPECT_TRUE(actions->UseHeldTool(p, 3, 9, 20));
    EXPECT_EQ(U(9, 20).LiquidID(), uint32_t(BUCKET_WATER));
    EXPECT_EQ(U(9, 20).LiquidAmount(), uint32_t(WorldNS::MAX_LIQUID_AMOUNT));
    EXPECT_GT(MarkedUnits(), 0u) << "the sessions see the new liquid";
    EXPECT_EQ(Cell(p, 3).GetStackRaw()->ItemId(), emptyId);
    EXPECT_TRUE(Cell(p, 3).IsReplaced()) << "the client gets its cell";

    EXPECT_TRUE(actions->UseHeldTool(p, 3, 9, 20));
    EXPECT_FALSE(U(9, 20).HasLiquid());
    EXPECT_EQ(Cell(p, 3).GetStackRaw()->ItemId(), waterId);

    // Lava that has spread to a little more than half a unit is scooped whole.
    Liquid(10, 20, BUCKET_LAVA, 40);
    Give(p, 3, emptyId);
    EXPECT_TRUE(actions->UseHeldTool(p, 3, 10, 20));
    EXPECT_FALSE(U(10, 20).HasLiquid());
    EXPECT_EQ(Cell(p, 3).GetStackRaw()->ItemId(), lavaId);
    // Onto water short of full: the unit fills.
    Give(p, 3, waterId);
    Liquid(9, 20, BUCKET_WATER, 20);
    EXPECT_TRUE(actions->UseHeldTool(p, 3, 9, 20));
    EXPECT_EQ(U(9, 20).LiquidAmount(), uint32_t(WorldNS::MAX_LIQUID_AMOUNT));
    EXPECT_TRUE(drops.drops.empty());
}

struct BucketRefusal {
    const char* what;
    int cell;       // the cell the request names
    int held;       // the player's held cell
    const char* in; // what the named cell holds: "water", "empty", "pick" or ""
    int x, y;
    bool dying;
};

TEST_F(BucketTest, ARefusedUseChangesNeitherTheUnitNorTheCellAndResendsBoth)
{
    Liquid(12, 20, BUCKET_LAVA, 63);  // pouring water onto lava
    Liquid(13, 20, BUCKET_WATER, 63); // pouring water onto full water
    Liquid(14, 20, BUCKET_WATER, 31); // too little to scoop
    Liquid(40, 20, BUCKET_WATER, 63); // out of reach
    Liquid(15, 20, BUCKET_SLIME, 63); // no item holds slime
    const BucketRefusal cases[] = {
        {"a cell that is not the held one", 1, 0, "water", 9, 20, false},
        {"a cell past the hot bar", 10, 0, "water", 9, 20, false},
        {"a cell below the backpack", -1, 0, "", 9, 20, false},
        {"a cell far past the backpack", 100000, 0, "", 9, 20, false},
        {"an empty cell", 0, 0, "", 9, 20, false},
        {"a pick, no bucket", 0, 0, "pick", 9, 20, false},
        {"out of reach", 0, 0, "water", 40, 19, false},
        {"a scoop out of reach", 0, 0, "empty", 40, 20, false},
        {"in an unloaded chunk", 0, 0, "water", -3, 20, false},
        {"into stone", 0, 0, "water", 9, 21, false},
        {"onto another liquid", 0, 0, "water", 12, 20, false},
        {"onto full water", 0, 0, "water", 13, 20, false},
        {"a scoop of too little", 0, 0, "empty", 14, 20, false},
        {"a scoop of nothing", 0, 0, "empty", 9, 20, false},
        {"a scoop of a liquid without a bucket", 0, 0, "empty", 15, 20, false},
        {"a dying player", 0, 0, "water", 9, 20, true},
        {"at the ends of int32", 0, 0, "water", INT32_MAX, INT32_MIN, false},
    };
    PlayerNS::Entity& p = AddPlayerAt(8, 18);
    const int waterUnits = LiquidUnits(BUCKET_WATER), lavaUnits = LiquidUnits(BUCKET_LAVA);
    for (const BucketRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        for (int cell = 0; cell < 50; ++cell) Cell(p, cell).SetStackDirect(nullptr);
        const std::string in = c.in;
        const int item = in == "water" ? waterId : in == "empty" ? emptyId : in == "pick" ? PICK : 0;
        if (item != 0 && c.cell >= 0 && c.cell < 50) Give(p, c.cell, item);
        p.heldSlot = c.held;
        p.dying = c.dying ? 1 : 0;
        EXPECT_FALSE(actions->UseBucket(p, c.cell, c.x, c.y));
        EXPECT_EQ(LiquidUnits(BUCKET_WATER), waterUnits);
        EXPECT_EQ(LiquidUnits(BUCKET_LAVA), lavaUnits);
        EXPECT_EQ(U(14, 20).LiquidAmount(), 31u);
        EXPECT_EQ(CountIn(p, waterId) + CountIn(p, emptyId), item == waterId || item == emptyId ? 1 : 0);
        if (item != 0 && c.cell >= 0 && c.cell < 50) {
            EXPECT_TRUE(Cell(p, c.cell).IsReplaced());
        }
    }
    EXPECT_TRUE(drops.drops.empty());
}

TEST_F(BucketTest, ACreativeBucketStaysAndAStackGivesItsFullOneAway)
{
    PlayerNS::Entity& p = AddPlayerAt(8, 18);
    p.gameMode = GAME_MODE_CREATIVE;
    Give(p, 0, waterId);
    p.heldSlot = 0;
    EXPECT_TRUE(actions->UseBucket(p, 0, 9, 20));
    EXPECT_EQ(U(9, 20).LiquidID(), uint32_t(BUCKET_WATER));
    EXPECT_EQ(Cell(p, 0).GetStackRaw()->ItemId(), waterId) << "creative";
    p.gameMode = 0;

    // Three empty buckets scoop: two stay held, the full one joins the backpack.
    Give(p, 0, emptyId, 3);
    EXPECT_TRUE(actions->UseBucket(p, 0, 9, 20));
    EXPECT_EQ(Cell(p, 0).GetStackRaw()->GetStackSize(), 2);
    EXPECT_EQ(CountIn(p, waterId), 1);
    // With every other cell taken, the next full one goes to the ground beside the player.
    for (int cell = 1; cell < 50; ++cell) Give(p, cell, DIRT_ITEM, 64);
    Liquid(10, 20, BUCKET_WATER, 63);
    EXPECT_TRUE(actions->UseBucket(p, 0, 10, 20));
    EXPECT_EQ(Cell(p, 0).GetStackRaw()->GetStackSize(), 1);
    ASSERT_EQ(drops.drops.size(), 1u);
    EXPECT_EQ(drops.drops[0].itemId, waterId);
    EXPECT_EQ(drops.drops[0].count, 1);
}

// A tool without a durability (a bucket) never wears out: before, its first dig or hit left it at
// 0 and took it from the hand.
TEST_F(BucketTest, ABucketNeverWearsOut)
{
    PlayerNS::Entity& p = AddPlayerAt(8, 18);
    Give(p, 0, waterId);
    EXPECT_FALSE(ToolNS::WearToolInSlot(Cell(p, 0), 1.0));
    ASSERT_FALSE(Cell(p, 0).IsEmpty());
    EXPECT_EQ(Cell(p, 0).GetStackRaw()->ItemId(), waterId);
    // A tool with a durability still wears and breaks.
    Give(p, 1, AXE);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(ToolNS::WearToolInSlot(Cell(p, 1), 1.0));
    EXPECT_TRUE(ToolNS::WearToolInSlot(Cell(p, 1), 1.0));
    EXPECT_TRUE(Cell(p, 1).IsEmpty());
}
