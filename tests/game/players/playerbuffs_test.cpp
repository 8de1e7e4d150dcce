// Players' buffs on the server: what eating is allowed to use (CanEatHeldItem), liquids that give
// and take buffs, water breathing and fire defence in the tick, a death that clears the list, the
// tick's end that empties the change queue, and the player file that keeps the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffs/buffregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerserver.h"
#include "players/saverecord.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using PlayerNS::Entity;

namespace {

// Item ids of the eating table, in registration order.
enum : int { EAT_PLAIN = 1, EAT_NOT_EATABLE, EAT_BUFFING, EAT_HEALING, EAT_MANA, EAT_MAX_MANA, EAT_DRINK, EAT_COLD, EAT_MILK };

// Swaps the global item registry, the well-known item ids and the buff ids for a small table of
// its own, and puts them back afterwards. The server and its players live as long as one test.
class PlayerBuffsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both name maps are emptied first so that registration hands out ids from 1 again; the
        // EAT_ constants rely on it.
        RootRegistry(ModKind::ITEM).Clear();
        RootRegistry(ModKind::BUFF).Clear();
        glow = RootRegistry(ModKind::BUFF).Register("glow");
        fireDefense = RootRegistry(ModKind::BUFF).Register("fire_defense");
        waterBreathing = RootRegistry(ModKind::BUFF).Register("water_breathing");
        cold = RootRegistry(ModKind::BUFF).Register("health_cold");
        // Starting from a default value drops ids left by earlier code, so only the three buffs
        // named below are known.
        g_buffs = WellKnownBuffs();
        g_buffs.fireDefense = fireDefense;
        g_buffs.waterBreathing = waterBreathing;
        g_buffs.healthCold = cold;
        struct Def {
            const char* name;
            bool eatable;
            int food, health, mana, maxMana, buff;
        };
        // The columns are name, eatable, food, health, mana, max mana and buff. The order must
        // match the EAT_ enum, because a row's position decides its id: bread is registered first
        // and is EAT_PLAIN = 1, milk is ninth and is EAT_MILK = 9.
        const Def defs[] = {
            {"bread", true, 5, 0, 0, 0, 0},       {"rock", false, 5, 5, 0, 0, 0},     {"glow_berry", true, 1, 0, 0, 0, glow},
            {"salve", true, 1, 3, 0, 0, 0},       {"mana_drop", true, 1, 0, 4, 0, 0}, {"mana_star", true, 1, 0, 4, 20, 0},
            {"water", true, 0, 0, 0, 0, 0},       {"elixir", true, 0, 10, 0, 0, cold}, {"milk", false, 0, 0, 0, 0, 0},
        };
        for (const Def& d : defs) {
            const int id = RootRegistry(ModKind::ITEM).Register(d.name);
            // Rows are indexed by item id, so the vector grows to id + 1 before the row is
            // touched. Row 0 belongs to no item and keeps its default values.
            if (static_cast<int>(items.rows.size()) <= id) items.rows.resize(static_cast<size_t>(id) + 1);
            ItemTypeData& row = items.rows[static_cast<size_t>(id)];
            row.type = MATERIALS;
            row.max = 64;
            row.enabled = true;
            row.eatable = d.eatable;
            row.food = d.food;
            row.addHealth = d.health;
            row.addMagic = d.mana;
            row.addMaxMagic = d.maxMana;
            // A buff of 0 in the table means none. Each buff given by an item lasts 100, the
            // number the eating test expects.
            if (d.buff > 0) row.buffs.push_back(ItemBuff{d.buff, 100});
        }
        items.Build();
        g_wellKnownItems.bucketMilk = EAT_MILK;
        m_oldItems = g_itemRegistry;
        g_itemRegistry = &items;
    }
    void TearDown() override
    {
        // The registry pointer goes back before items is destroyed with the fixture.
        g_itemRegistry = m_oldItems;
        g_wellKnownItems = WellKnownItemIds();
        g_buffs = WellKnownBuffs();
        RootRegistry(ModKind::ITEM).Clear();
        RootRegistry(ModKind::BUFF).Clear();
    }
    // The server owns the player and the caller gets a reference to it. Each call makes another
    // player, so one test can use several without carrying state from one to the next.
    Entity& NewPlayer(double x = 160, double y = 160)
    {
        Account a;
        a.name = "Bea";
        Entity& p = *server.GetPlayer(server.CreatePlayer(x, y, a));
        p.health = 100;
        return p;
    }
    void Hold(Entity& p, int slot, int item)
    {
        // Three of the item are placed, so a count of 2 afterwards means that exactly one was
        // used.
        p.backpackInventory->GetSlot(slot)->SetStackDirect(ItemStack::Create(items.GetItemByID(item), 3));
    }

    ItemRegistry items;
    PlayerNS::PlayerServer server;
    int32_t glow = 0, fireDefense = 0, waterBreathing = 0, cold = 0;

private:
    ItemRegistry* m_oldItems = nullptr;
};

} // namespace

TEST_F(PlayerBuffsTest, EatingIsAllowedOnlyWhenItDoesSomething)
{
    struct Row {
        const char* what;
        int item; // 0: an empty cell
        int32_t hunger, maxMana;
        bool hasCold;
        bool can;
    };
    // Some rows show a refusal winning over a reason to eat. The max mana item also gives 4 mana,
    // which alone is enough for EAT_MANA, yet it is refused at 1000. The EAT_COLD item heals 10,
    // yet it is refused while health_cold lasts. Milk passes with its eatable flag off because its
    // id is the well-known bucketMilk.
    const Row rows[] = {
        {"an empty cell", 0, 50, 100, false, false},
        {"food while hungry", EAT_PLAIN, 50, 100, false, true},
        {"food while full", EAT_PLAIN, 100, 100, false, false},
        {"an item that is not eatable", EAT_NOT_EATABLE, 50, 100, false, false},
        {"a buff, even full", EAT_BUFFING, 100, 100, false, true},
        {"healing, even full", EAT_HEALING, 100, 100, false, true},
        {"mana, even full", EAT_MANA, 100, 100, false, true},
        {"max mana below 1000", EAT_MAX_MANA, 100, 999, false, true},
        {"max mana at 1000", EAT_MAX_MANA, 100, 1000, false, false},
        {"a drink with no food, even full", EAT_DRINK, 100, 100, false, true},
        {"health_cold again while it lasts", EAT_COLD, 50, 100, true, false},
        {"health_cold once it is over", EAT_COLD, 50, 100, false, true},
        {"milk, which no flag marks eatable, under health_cold", EAT_MILK, 100, 100, true, true},
    };
    for (const Row& r : rows) {
        Entity& p = NewPlayer();
        if (r.item) Hold(p, 4, r.item);
        p.hunger = r.hunger;
        p.maxMana = r.maxMana;
        if (r.hasCold) {
            // Of the 50 given here a single Update takes very little, so health_cold is still
            // running when the question is asked.
            p.buffs.AddBuff(true, cold, 50, false);
            p.buffs.Update(true);
        }
        EXPECT_EQ(p.CanEatHeldItem(4), r.can) << r.what;
    }
    Entity& p = NewPlayer();
    Hold(p, 4, EAT_PLAIN);
    // The backpack has 50 cells, so 50 is the first slot past the end. Slot numbers outside the
    // range must be answered with false, not used as an index.
    for (const int32_t slot : {-1, 50, 1000, INT32_MIN, INT32_MAX}) EXPECT_FALSE(p.CanEatHeldItem(slot)) << slot;
}

TEST_F(PlayerBuffsTest, EatingGivesTheItemsBuffsAndMilkTakesThemAway)
{
    Entity& p = NewPlayer();
    p.hunger = 50;
    Hold(p, 0, EAT_BUFFING);
    Hold(p, 1, EAT_MILK);
    p.heldSlot = 0;
    ASSERT_TRUE(server.ConsumeHeldItem(p, 0));
    // No tick has run since the bite, so the full 100 is still there.
    EXPECT_EQ(p.buffs.TimeOf(glow), 100);
    EXPECT_EQ(p.backpackInventory->CountItems(EAT_BUFFING), 2);
    EXPECT_FALSE(server.ConsumeHeldItem(p, 0)) << "the cool-down runs";
    // Without this wait the milk would be refused by the same cool-down that stopped the second
    // bite.
    for (int i = 0; i < PlayerNS::PlayerServer::EAT_COOLDOWN_TICKS; ++i) server.TickPlayer(p);
    // Added after the wait and long enough to last, so that health_cold is certainly running when
    // the milk is drunk.
    p.buffs.AddBuff(true, cold, 500, false);
    p.heldSlot = 1;
    ASSERT_TRUE(server.ConsumeHeldItem(p, 1));
    EXPECT_EQ(p.buffs.TimeOf(glow), 0) << "milk clears the buffs";
    EXPECT_GT(p.buffs.TimeOf(cold), 0) << "but health_cold";
    EXPECT_EQ(p.backpackInventory->CountItems(EAT_MILK), 2);
}

TEST_F(PlayerBuffsTest, TheTickCountsDownAndFireDefenceAndWaterBreathingAct)
{
    Entity& p = NewPlayer();
    // A time of 2 covers both sides of expiry. The first tick leaves 1 and the buff acts; the
    // second brings it to 0 and the buff is gone before it could grant lava immunity.
    p.buffs.AddBuff(true, fireDefense, 2, false);
    p.buffs.AddBuff(true, waterBreathing, 50, false);
    p.isNoBreathing = 1;
    // A low start makes the two steps visible: 0.2 is filled to 1.0 and then loses 0.001. With the
    // drowning step alone it would only have fallen.
    p.breathRate = 0.2;
    server.TickPlayer(p);
    EXPECT_EQ(p.isLavaImmune, 1);
    EXPECT_DOUBLE_EQ(p.breathRate, 1.0 - 0.001) << "water breathing fills the breath, then the tick's drowning step takes its share";
    EXPECT_EQ(p.buffs.TimeOf(fireDefense), 1);
    server.TickPlayer(p);
    EXPECT_EQ(p.isLavaImmune, 0) << "expired: removed before it acts";
    EXPECT_EQ(p.buffs.Changes().back(), (BuffChange{fireDefense, 0, true, false}));
    // The queue outlives TickPlayer and is emptied here, so whoever needs the changes has to read
    // them between the two calls.
    server.ClearTickState();
    EXPECT_TRUE(p.buffs.Changes().empty()) << "the tick's end empties the queue";

    // A death clears the list, told as "every buff".
    BaseAttack lethal;
    // Far more than the player's 100 health, so the blow is certain to kill. Water breathing still
    // runs at this point, which gives the death something to clear.
    lethal.attack = 100000;
    ASSERT_TRUE(PlayerNS::StrikePlayer(server, PlayerNS::DamageSource{}, p, lethal, 0, false, 0.0));
    EXPECT_EQ(p.dying, 1);
    EXPECT_FALSE(p.buffs.HasAnyBuff());
    EXPECT_EQ(p.buffs.Changes().back(), (BuffChange{BuffList::REMOVE_ALL, 0, true, false}));
}

TEST_F(PlayerBuffsTest, ALiquidGivesAndTakesBuffs)
{
    WorldNS::ChunkManager chunks;
    // The chunk has to exist before the liquid cells below can be set in it.
    chunks.AddChunk(0, 0);
    server.SetWorld(&chunks, nullptr);
    LiquidRegistry liquids;
    LiquidData hot;
    // The record lists both effects: glow is given for 300 and water breathing is taken away while
    // the liquid is touched.
    hot.buffs.push_back(LiquidBuff{glow, 300});
    hot.noBuffs.push_back(waterBreathing);
    liquids.SetRecord(1, hot);
    // The global pointer is kept and put back at the end, because liquids is a local that dies
    // with this test.
    LiquidRegistry* const saved = g_liquidRegistry;
    g_liquidRegistry = &liquids;
    Entity& p = NewPlayer(160, 160);
    for (int x = 10; x <= 11; ++x)
        for (int y = 10; y <= 12; ++y) chunks.SetLiquidAt(x, y, 1, 63);
    p.buffs.AddBuff(true, waterBreathing, 50, false);
    server.TickPlayer(p);
    EXPECT_EQ(p.touchLiquidID, 1);
    // The liquid's buff is given before the count-down of the same tick, so 300 already reads 299.
    EXPECT_EQ(p.buffs.TimeOf(glow), 299);
    EXPECT_EQ(p.buffs.TimeOf(waterBreathing), 0);
    g_liquidRegistry = saved;
}

TEST_F(PlayerBuffsTest, ThePlayerFileKeepsTheBuffs)
{
    Entity& p = NewPlayer();
    p.buffs.AddBuff(true, glow, 120, false);
    p.buffs.AddBuff(true, cold, 30, false);
    PlayerNS::SaveRecord saved;
    saved.Capture(p);
    // The record goes through real text and a second SaveRecord, so nothing can reach the new
    // player except what was written out.
    const std::string text = saved.ToJson().Dump();
    PlayerNS::SaveRecord read;
    read.FromJson(Kelvane::Json::Parse(text));
    Entity& back = NewPlayer();
    read.Apply(back);
    EXPECT_EQ(back.buffs.TimeOf(glow), 120);
    EXPECT_EQ(back.buffs.TimeOf(cold), 30);
    EXPECT_EQ(back.buffs.Changes().size(), 2u) << "loaded buffs are told to the clients";
    // Buff ids depend on registration order, so a file that stored numbers could name another buff
    // once that order changes.
    EXPECT_NE(text.find("\"glow\""), std::string::npos) << "saved by name: " << text;
}
