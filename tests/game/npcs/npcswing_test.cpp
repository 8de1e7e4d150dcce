// A player's swing on the server strikes the NPCs under the weapon's box: once each, from the
// player, wearing the weapon (not in creative mode); NPCs behind the swing, those weapons pass
// through, and weapons whose AI never hits NPCs leave them as they were; a killing blow kills.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "blockactions/npcweaponcheck.h"
#include "blockactions/toolcheck.h"
#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "enchantments/enchantmentregistry.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "support/game/hookscripthost.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

namespace {

// The items a death drops.
struct SwingDrops : NpcNS::ServerOutlet {
    // Sums by item id, so the total is right whether the drops come in one call or several.
    void CreateDrop(int32_t itemId, int32_t count, double, double, double, double) override
    {
        dropped[itemId] += count;
    }
    void PlaySound(int32_t, double, double, bool) override {}
    void Effect(int32_t, int32_t, int32_t, double, double, int32_t, double, double) override {}
    // Has to be cleared between rows, as the counts only ever grow.
    std::map<int32_t, int32_t> dropped;
};

class NpcSwingTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // The three AIs part the cases: the blade hits NPCs and wears by 1, the stick sets no hit
        // flag, and the edge hits players and wears by 3. The rich NPC has 1 health and an equal
        // minimum and maximum of 4 coins, so one blow kills it and its plain drop does not vary.
        WriteBaseMod({{"data/item_config.json", R"({"ai": [{"blade_ai": {"directHitNpc": true, "hitDecreaseDurable": 1}},
                                                           {"stick_ai": {}},
                                                           {"edge_ai": {"directHitPlayer": true, "hitDecreaseDurable": 3}}]})"},
                      {"data/items.json", R"([{"blade": {"type": "TOOLS", "ai": "blade_ai", "durable": 10}},
                                              {"stick": {"type": "TOOLS", "ai": "stick_ai", "durable": 10}},
                                              {"edge": {"type": "TOOLS", "ai": "edge_ai", "durable": 10}},
                                              {"coin": {"type": "MATERIALS", "max": 64}}])"},
                      {"data/npcs.json", R"([{"target": {"width": 20, "height": 20, "health": 100}},
                                            {"rich": {"width": 20, "height": 20, "health": 1,
                                                      "drops": [{"item": "coin", "min": 4, "max": 4}]}},
                                            {"knight": {"width": 20, "height": 30, "health": 100, "attack": 7,
                                                        "tools": ["edge"]}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        target = RootRegistry(ModKind::NPC).GetID("target");
        blade = RootRegistry(ModKind::ITEM).GetID("blade");
        stick = RootRegistry(ModKind::ITEM).GetID("stick");
        // One default entry is enough, as these tests place no blocks.
        blocks.blocks.resize(1);
        chunks.AddChunk(0, 0);
        npcs.reset(new NpcNS::NpcServer(nullptr, nullptr, nullptr, 0, 0));
        npcs->SetPlayers(&players);
        collider.reset(new EntityNS::EntityCollider(true, chunks, &blocks));
        ToolNS::CheckServer::Services services;
        services.players = &players;
        services.npcs = npcs.get();
        check.reset(new ToolNS::CheckServer({&players, &chunks, collider.get(), &data, &blocks}, services));
    }
    void TearDown() override
    {
        if (g_itemRegistry) g_itemRegistry->SetScriptHost(nullptr);
        // The looting test changes this global; restoring it here also covers a test that ends
        // early on a fatal failure.
        g_wellKnownEnchantments = WellKnownEnchantmentIds();
        check.reset();
        npcs.reset();
        ModFixture::TearDown();
    }

    // A player at (400, 400) aiming right, holding one of the item with its full durability.
    PlayerNS::Entity& Swinger(int32_t item)
    {
        // (400, 400) is the corner of the player's box, not its centre, which is why the tests
        // work out the centre from the width and height before they place an NPC.
        const int32_t id = players.CreatePlayer(400, 400, Account());
        players.Prepare();
        PlayerNS::Entity& p = *players.GetPlayer(id);
        p.mouseAngle = 0.0f;
        p.facing = 1;
        // The same slot the item is put in below, and the one the tests read the wear from.
        p.heldSlot = 0;
        p.baseAttack = BaseAttack{10, 0, 0};
        p.backpackInventory->GetSlot(0)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(item), 1));
        return p;
    }
    void Swing(PlayerNS::Entity& p)
    {
        // The tests add and remove entities between swings, so the locators are refilled first for
        // the checker to find the present ones.
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
        p.useItem = 1;
        // Clears the wait between uses, so a second swing straight after the first really takes
        // place.
        p.useColdTime = 0;
        check->UpdatePlayers();
    }

    int32_t target = 0, blade = 0, stick = 0;
    BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    WorldNS::Data data;
    PlayerNS::PlayerServer players;
    std::unique_ptr<NpcNS::NpcServer> npcs;
    std::unique_ptr<EntityNS::EntityCollider> collider;
    std::unique_ptr<ToolNS::CheckServer> check;
};

} // namespace

TEST_F(NpcSwingTest, ASwingStrikesTheNpcsUnderItsBoxOnceAndWearsTheWeapon)
{
    struct Row {
        const char* what;
        int32_t item;
        double npcDx;       // the NPC's centre right of the player's centre
        bool passesWeapons; // noCollisionByWeapon
        bool creative;
        bool struck;
        double wear;
        // Has a default, so that just the rows about aiming need to name it.
        float aim = 0.0f; // the player's mouse angle
    };
    // Item 0 is the blade, anything else the stick. The target is 20 wide, so a distance of 24
    // puts its box from 14 to 34 right of the player's centre, -40 puts it wholly behind, and 120
    // starts it at 110, past the blade.
    const Row rows[] = {
        {"an NPC in front of the blade", 0, 24, false, false, true, 1},
        {"an NPC behind the player", 0, -40, false, false, false, 0},
        {"an NPC out of the blade's reach", 0, 120, false, false, false, 0},
        {"an NPC weapons pass through", 0, 24, true, false, false, 0},
        {"a creative player's blade", 0, 24, false, true, true, 0},
        {"a weapon whose AI hits no NPC", 1, 24, false, false, false, 0},
        {"an aim that is no number swings to the right", 0, 24, false, false, true, 1, std::nanf("")},
        {"an endless aim likewise", 0, 24, false, false, true, 1, HUGE_VALF},
        {"aimed the other way", 0, 24, false, false, false, 0, 3.14159265f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PlayerNS::Entity& p = Swinger(r.item == 0 ? blade : stick);
        p.gameMode = r.creative ? GAME_MODE_CREATIVE : 0;
        // Replaces the angle of 0 from Swinger but leaves facing at 1, so the row aimed the other
        // way changes nothing but the angle.
        p.mouseAngle = r.aim;
        const double cx = p.x + p.width / 2, cy = p.y + p.height / 2;
        // Half of the target's size of 20 comes off to turn the wanted centre into the box's
        // corner.
        NpcNS::Entity& npc = npcs->Create(target, cx + r.npcDx - 10, cy - 10, 0, 0);
        npc.noCollisionByWeapon = r.passesWeapons ? 1 : 0;
        // Read before the swing, because the wear is checked as a difference.
        const double durable = p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable();
        Swing(p);
        EXPECT_EQ(npc.health < 100, r.struck) << npc.health;
        EXPECT_EQ(npc.struck, r.struck ? 1 : 0);
        // The creative row has a strike without wear, so the two are checked apart.
        EXPECT_DOUBLE_EQ(durable - p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable(), r.wear);
        if (r.struck) {
            // Immune until the strike's time passes: a second swing at once changes nothing.
            const int32_t health = npc.health;
            Swing(p);
            EXPECT_EQ(npc.health, health);
        }
        // The NPC and the player are both removed, or the next row's swing could meet this row's
        // target.
        npcs->RemoveNow(npc.entityID);
        players.RemovePlayer(p.entityID);
        players.Prepare();
    }
}

TEST_F(NpcSwingTest, AKillingBlowKillsTheNpcAndTheClientsCheckerStrikesNone)
{
    PlayerNS::Entity& p = Swinger(blade);
    const double cx = p.x + p.width / 2, cy = p.y + p.height / 2;
    // The corner at 14 puts the centre 24 to the right, the distance at which the blade strikes in
    // the test above.
    NpcNS::Entity& weak = npcs->Create(target, cx + 14, cy - 10, 0, 0);
    weak.health = 1;
    Swing(p);
    EXPECT_EQ(weak.health, 0);
    // A killed NPC may still be present with its killed state or already be gone from the server,
    // in which case its key resolves to null; either passes.
    EXPECT_TRUE(weak.HasState(EntityNS::STATE_KILLED) || npcs->Resolve(weak.GetKeyValue()) == nullptr);

    ToolNS::Check client({&players, &chunks, collider.get(), &data, &blocks}, false);
    NpcNS::Entity& other = npcs->Create(target, cx + 14, cy - 10, 0, 0);
    EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
    EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
    // The use is set up by hand because Swing runs the server's checker. The steps are the same,
    // so the checker is the one difference from a swing that strikes.
    p.useItem = 1;
    p.useColdTime = 0;
    client.UpdatePlayers();
    EXPECT_EQ(other.health, 100) << "the client only asks; the server strikes";
}

// The swing's weapon gives its looting level to the strike: a killing blow with looting 4 drops
// twice the NPC's items (1 + 0.25 a level), one without looting its plain count.
TEST_F(NpcSwingTest, ALootingWeaponsKillingBlowDropsMore)
{
    // The number itself is free: it has to match between the global set here and the enchantment
    // put on the weapon below.
    constexpr int32_t kLooting = 9;
    g_wellKnownEnchantments.looting = kLooting;
    SwingDrops outlet;
    npcs->SetOutlet(&outlet);
    const int32_t rich = RootRegistry(ModKind::NPC).GetID("rich");
    const int32_t coin = RootRegistry(ModKind::ITEM).GetID("coin");
    // The rich NPC's plain drop is 4 coins. Level 4 gives 4 * (1 + 0.25 * 4) = 8, and level 2
    // gives 4 * 1.5 = 6.
    const struct {
        const char* what;
        int32_t level;
        int32_t coins;
    } rows[] = {{"no looting", 0, 4}, {"looting 4", 4, 8}, {"looting 2", 2, 6}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        outlet.dropped.clear();
        PlayerNS::Entity& p = Swinger(blade);
        // The row at level 0 carries no enchantment at all, rather than one with a level of 0.
        if (r.level > 0) {
            Kelvane::ArrayList<EnchantmentNS::Entity> list;
            EnchantmentNS::Entity e;
            e.id = kLooting;
            e.level = static_cast<decltype(e.level)>(r.level);
            list.Add(e);
            p.backpackInventory->GetSlot(0)->GetStackRaw()->SetEnchantments(list);
        }
        const double cx = p.x + p.width / 2, cy = p.y + p.height / 2;
        NpcNS::Entity& npc = npcs->Create(rich, cx + 14, cy - 10, 0, 0);
        // Kept from before the swing, since the blow removes the NPC and the lookup afterwards
        // needs its id.
        const int32_t id = npc.entityID;
        Swing(p);
        EXPECT_EQ(npcs->GetByEntityID(id), nullptr) << "the blow killed it";
        // Indexing the map gives 0 when no coin was dropped, so a missing drop fails the
        // comparison as well.
        EXPECT_EQ(outlet.dropped[coin], r.coins);
        players.RemovePlayer(p.entityID);
        players.Prepare();
    }
    // The outlet is a local of this test, so the server must let go of it before it ends.
    npcs->SetOutlet(nullptr);
}

// A weapon whose script checks its own hits on NPCs does the hitting itself: the swing strikes no
// NPC and wears nothing. One whose script leaves them to the swing strikes as a plain weapon.
TEST_F(NpcSwingTest, AScriptThatChecksItsOwnHitsOnNpcsTakesTheSwingOver)
{
    KvTest::HookScriptHost host;
    g_itemRegistry->SetScriptHost(&host);
    const struct {
        const char* what;
        bool checksHits;
        bool struck;
        double wear;
    } rows[] = {{"the script checks its hits", true, false, 0}, {"the script leaves them to the swing", false, true, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        host.hooks.clear();
        // Having this hook is all that sets the two rows apart; weapon, distance and swing are the
        // same.
        if (r.checksHits) host.hooks.insert("CheckHitNpc");
        PlayerNS::Entity& p = Swinger(blade);
        const double cx = p.x + p.width / 2, cy = p.y + p.height / 2;
        NpcNS::Entity& npc = npcs->Create(target, cx + 14, cy - 10, 0, 0);
        Swing(p);
        EXPECT_EQ(npc.health < 100, r.struck) << npc.health;
        // The blade is fresh in each row with its durability of 10, and its AI takes 1 for a hit.
        EXPECT_DOUBLE_EQ(10 - p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable(), r.wear);
        npcs->RemoveNow(npc.entityID);
        players.RemovePlayer(p.entityID);
        players.Prepare();
    }
}

// An NPC's swing wears its weapon by the AI's hit wear for every player it strikes (there is no
// creative NPC), and a weapon that breaks strikes no one after.
TEST_F(NpcSwingTest, AnNpcsHitsOnPlayersWearItsWeaponUntilItBreaks)
{
    KvTest::HookScriptHost host;
    g_itemRegistry->SetScriptHost(&host);
    const int32_t knight = RootRegistry(ModKind::NPC).GetID("knight");
    // The edge wears by 3 a hit. From 10, two hits leave 10 - 3 - 3 = 4; from 3, the first hit
    // leaves 0, the weapon breaks, and the second player goes unhurt.
    const struct {
        const char* what;
        double durable;
        int struck;           // players struck of the two in front
        double durableAfter;  // -1: broken, the slot empty
    } rows[] = {{"a sturdy weapon", 10, 2, 4}, {"a weapon the first hit breaks", 3, 1, -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        NpcNS::Entity& npc = npcs->Create(knight, 390, 385, 0, 0);
        npc.watchAngle = 0.0;
        npc.SetState(EntityNS::STATE_DIR, true);
        npcs->SideUpdate(npc);
        // Fatal, as the next line takes the first slot.
        ASSERT_EQ(npc.toolSlots.size(), 1u);
        Slot& slot = *npc.toolSlots[0];
        // Overrides the item's own durability of 10, which is how the second row starts one hit
        // from breaking.
        slot.GetStackRaw()->SetDurable(r.durable);
        std::vector<PlayerNS::Entity*> front;
        // The players' centres come to (410, 394) and (410, 406), just right of the knight's
        // centre at (400, 400), so a single swing covers both.
        for (double dy : {-6.0, 6.0}) {
            const int32_t id = players.CreatePlayer(410 - PlayerNS::Entity::WIDTH / 2.0, 400 + dy - PlayerNS::Entity::HEIGHT / 2.0,
                                                    Account());
            front.push_back(players.GetPlayer(id));
            front.back()->health = front.back()->maxHealth = 100;
        }
        players.Prepare();
        // Taken after Prepare and right before the use, so the comparison below counts just what
        // the swing took.
        std::vector<int32_t> health;
        for (PlayerNS::Entity* p : front) health.push_back(p->health);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
        // Set directly as a 0-based index: the knight's one tool is in slot 0.
        npc.selectedTool = 0;
        npc.toolUseRequest = 1;
        ToolNS::UpdateNpcUses(*npcs, check.get());
        int struck = 0;
        // Each comparison adds 0 or 1. The total is what counts, so the test does not depend on
        // which of the two is struck first.
        for (size_t i = 0; i < front.size(); ++i) struck += front[i]->health < health[i];
        EXPECT_EQ(struck, r.struck);
        // A negative value marks the row whose weapon breaks. Its slot must be empty, so there is
        // no stack left to read a durability from.
        if (r.durableAfter < 0) {
            EXPECT_TRUE(slot.IsEmpty());
        } else {
            ASSERT_FALSE(slot.IsEmpty());
            EXPECT_DOUBLE_EQ(slot.GetStackRaw()->GetDurable(), r.durableAfter);
        }
        npcs->RemoveNow(npc.entityID);
        // Both players leave before the next row, which puts its own pair in the same places.
        for (PlayerNS::Entity* p : front) players.RemovePlayer(p->entityID);
        players.Prepare();
    }
}
