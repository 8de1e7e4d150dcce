// The server's advancement rules: finishing and clearing tell the session once, announce only what
// is flagged and run the hooks once; the triggers finish what waits on them when the condition
// holds, whether or not the parent is finished; the per-tick check sees held items, worn armour and the mana
// limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "game/advancements/advancementfixture.h"
#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "players/playeradvancements.h"
#include "players/playerentity.h"
#include "players/playerscripts.h"
#include "players/playerserver.h"
#include "players/playersessionlinks.h"

using AdvancementTest::TestAdvancements;
using PlayerItemsTest::TestItems;
using PlayerNS::Entity;
namespace Adv = PlayerNS::Advancements;

namespace {

// Keeps what the rules tell the session, in call order. An advancement packet becomes the id
// followed by "+" for finished or "-" for cleared, so SendAdvancement(p, 2, true) is stored as
// "2+" and the tests compare plain vectors.
class AdvancementLinks : public PlayerNS::SessionLinks {
public:
    void BroadcastChat(const std::string& line) override { chat.push_back(line); }
    void PlayerTeleported(Entity&) override {}
    void SendAdvancement(Entity&, int32_t id, bool finished) override
    {
        packets.push_back(std::to_string(id) + (finished ? "+" : "-"));
    }
    int32_t PlayerBiome(const Entity&) override { return biome; }
    std::vector<std::string> chat, packets;
    int32_t biome = 0;
};

// Records the two advancement hooks as "made" or "removed" plus the hook's first argument, the
// advancement id. The other callbacks do nothing or answer with a fixed value, and Defines says
// yes to each hook, so a caller that asks first is not turned away.
class AdvancementHooks : public PlayerNS::ScriptHooks {
public:
    void AttachScripts(Entity&) override {}
    void RunHooks(Entity&, std::initializer_list<PlayerNS::Hook>) override {}
    void RunHook(Entity&, PlayerNS::Hook hook, int32_t a, int32_t) override
    {
        if (hook == PlayerNS::Hook::OnAdvancementMade) calls.push_back("made" + std::to_string(a));
        if (hook == PlayerNS::Hook::OnAdvancementRemoved) calls.push_back("removed" + std::to_string(a));
    }
    void RunHooksWithNpc(Entity&, std::initializer_list<PlayerNS::Hook>, PlayerNS::Hook, NpcNS::Entity&) override {}
    bool CanRender(Entity&) override { return true; }
    Kelvane::Json RunSave(Entity&) override { return Kelvane::Json(); }
    void RunLoad(Entity&, const Kelvane::Json&) override {}
    Kelvane::Json RunSaveCSC(Entity&) override { return Kelvane::Json(); }
    void RunLoadCSC(Entity&, const Kelvane::Json&) override {}
    bool Defines(PlayerNS::Hook) const override { return true; }
    void ForgetReferences(const Entity&) override {}
    std::vector<std::string> calls;
};

class PlayerAdvancements : public testing::Test {
protected:
    void SetUp() override
    {
        // The earlier hooks must be read before the next line replaces them, or TearDown would put
        // back this fixture's own object.
        before = PlayerNS::SideScripts(true);
        PlayerNS::SetSideScripts(true, &hooks);
        // The two %s take the player's name and then the advancement's name, which gives "Ann made
        // loud" in the tests.
        LanguageStore::GetInstance().SetBaseFile(LANGUAGE_ENGLISH,
                                                 R"({"ui": [["LANG_CHAT_GET_ADVANCE", "%s made %s"]]})");
        LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    }
    void TearDown() override
    {
        // The global pointer has to leave hooks before the fixture is destroyed, because it would
        // dangle in the next test.
        PlayerNS::SetSideScripts(true, before);
        LanguageStore::GetInstance().Reset();
    }
    // A server player named Ann whose set fits the table as it is now.
    Entity& Player()
    {
        // The advancements' names join the language's tables as it is selected.
        LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
        // Call Player() after the last table.Add, since the Reset here is what fits the player's
        // set to the table. Side and name are set after the Reset so that it cannot undo them.
        player.Reset();
        player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
        player.account.name = Kelvane::IString("Ann");
        return player;
    }

    TestItems items;
    TestAdvancements table;
    AdvancementLinks links;
    AdvancementHooks hooks;
    PlayerNS::ScriptHooks* before = nullptr;
    // Declared last and therefore destroyed first, while the items, the table and the hooks still
    // exist.
    Entity player;
};

} // namespace

TEST_F(PlayerAdvancements, FinishingTwiceTellsAnnouncesAndRunsTheHookOnce)
{
    // Ids follow the order of the Add calls, starting at 1: "quiet" is 1 and "loud" is 2.
    table.Add("quiet");
    table.Add("loud").broadcase = true;
    Entity& p = Player();
    EXPECT_TRUE(Adv::Finish(p, 2, &links));
    // A repeated Finish returns false and must leave no trace, which is why the packets below hold
    // a single "2+" and the hooks a single "made2".
    EXPECT_FALSE(Adv::Finish(p, 2, &links));
    EXPECT_TRUE(Adv::Finish(p, 1, &links));
    EXPECT_EQ(links.packets, (std::vector<std::string>{"2+", "1+"}));
    EXPECT_EQ(links.chat, (std::vector<std::string>{"Ann made loud"})) << "only the flagged one is announced";
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"made2", "made1"}));
    EXPECT_TRUE(p.advancements.IsFinished(2));

    // Without a session the bit and the hook still change.
    hooks.calls.clear();
    EXPECT_TRUE(Adv::Clear(p, 2, nullptr));
    EXPECT_FALSE(p.advancements.IsFinished(2));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"removed2"}));
    EXPECT_EQ(links.packets.size(), 2u);
}

TEST_F(PlayerAdvancements, ClearingTellsOnlyWhatWasFinishedAndNeverAnnounces)
{
    // All eight carry the announce flag, so an empty chat at the end shows that clearing never
    // announces, not that there was nothing to announce.
    for (int i = 1; i <= 8; ++i) table.Add("a" + std::to_string(i)).broadcase = true;
    Entity& p = Player();
    EXPECT_FALSE(Adv::Clear(p, 4, &links));
    EXPECT_TRUE(links.packets.empty());
    EXPECT_TRUE(hooks.calls.empty());

    // Finished with null links, so no packet is recorded yet. Once the hook calls are emptied too,
    // everything the vectors hold afterwards comes from ClearAll.
    Adv::Finish(p, 3, nullptr);
    Adv::Finish(p, 7, nullptr);
    hooks.calls.clear();
    // Only the finished ids are told, in rising order: 3 and 7 give a packet and a hook call each,
    // and the six open ones give nothing.
    Adv::ClearAll(p, &links);
    EXPECT_EQ(links.packets, (std::vector<std::string>{"3-", "7-"}));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"removed3", "removed7"}));
    EXPECT_TRUE(links.chat.empty());
    for (uint32_t word : p.advancements.Words()) EXPECT_EQ(word, 0u);
}

TEST_F(PlayerAdvancements, ATriggerFinishesWhatWaitsOnItWhenItsConditionHoldsWhateverItsParent)
{
    // The rows below get the ids root 1, ruby 2, stone 3, orphan 4, deeper 5, hunter 6 and ghoul
    // 7. The last argument of Add is the parent's id: ruby and stone hang under 1, deeper under 2,
    // and orphan names no parent.
    const int32_t ruby = items.ruby, stone = items.stone;
    table.Add("root", AdvanceNS::OPEN_ADVANCE_UI);
    table.Add("ruby", AdvanceNS::GET_ITEM, ruby, 1);
    table.Add("stone", AdvanceNS::GET_ITEM, stone, 1);
    table.Add("orphan", AdvanceNS::GET_ITEM, ruby);
    table.Add("deeper", AdvanceNS::GET_ITEM, ruby, 2);
    table.Add("hunter", AdvanceNS::KILL_ENEMY);
    table.Add("ghoul", AdvanceNS::KILL_TARGET_NPC, 9);
    Entity& p = Player();

    // Before the root (the advancement screen never opened): every advancement of the ruby, the
    // ones under a parent still open too, in id order.
    EXPECT_EQ(Adv::FireItem(p, ruby, &links), 3);
    EXPECT_EQ(links.packets, (std::vector<std::string>{"2+", "4+", "5+"}));
    EXPECT_FALSE(p.advancements.IsFinished(1)) << "a child reached does not reach its parent";
    EXPECT_FALSE(p.advancements.IsFinished(3)) << "another item's condition";
    // The return value is the number of advancements this call finished. Here that is the root
    // alone, long after its children were reached.
    EXPECT_EQ(Adv::Fire(p, AdvanceNS::OPEN_ADVANCE_UI, 0, &links), 1);
    EXPECT_EQ(Adv::FireItem(p, ruby, &links), 0) << "nothing waits any more";
    EXPECT_EQ(Adv::FireItem(p, 0, &links), 0);
    EXPECT_EQ(Adv::FireItem(p, 9999, &links), 0);

    // One kill is checked against two conditions: the killed NPC's id and whether it was an enemy.
    // NPC 9 killed as a friend finishes only "ghoul"; NPC 3 killed as an enemy finishes only
    // "hunter".
    EXPECT_EQ(Adv::FireKill(p, 9, false, &links), 1) << "a friendly ghoul is still the target";
    EXPECT_FALSE(p.advancements.IsFinished(6)) << "a friendly NPC is no enemy";
    EXPECT_EQ(Adv::FireKill(p, 3, true, &links), 1);
    EXPECT_TRUE(p.advancements.IsFinished(6));
    EXPECT_EQ(Adv::Fire(p, -5, 0, &links) + Adv::Fire(p, 99, 0, &links), 0);
}

TEST_F(PlayerAdvancements, GroupsSubGroupsAndCraftingAreTheirItemsRows)
{
    // Ruby is in group 4, and the sword is in group 5 and sub-group 2. The numbers are written
    // into the registry's rows directly, and they have to be there before the first trigger reads
    // them.
    items.registry.rows[static_cast<size_t>(items.ruby)].group = 4;
    items.registry.rows[static_cast<size_t>(items.sword)].group = 5;
    items.registry.rows[static_cast<size_t>(items.sword)].subGroup = 2;
    table.Add("gems", AdvanceNS::GET_ITEM_GROUP, 4);
    table.Add("blades", AdvanceNS::GET_ITEM_SUB_GROUP, 2);
    table.Add("smith", AdvanceNS::GET_CRAFTING_ITEM, items.sword);
    table.Add("armoury", AdvanceNS::GET_CRAFTING_ITEM_GROUP, 5);
    Entity& p = Player();
    EXPECT_EQ(Adv::FireItem(p, items.stone, &links), 0);
    EXPECT_EQ(Adv::FireItem(p, items.ruby, &links), 1);
    // The sword also belongs to group 5, but "armoury" waits on crafting, so holding it finishes
    // only "blades" through sub-group 2.
    EXPECT_EQ(Adv::FireItem(p, items.sword, &links), 1);
    EXPECT_EQ(links.packets, (std::vector<std::string>{"1+", "2+"})) << "holding a sword is not crafting one";
    // Two finish at once: "smith" by the item itself and "armoury" by the item's group.
    EXPECT_EQ(Adv::FireCrafted(p, items.sword, &links), 2);
    EXPECT_TRUE(p.advancements.IsFinished(3));
    EXPECT_TRUE(p.advancements.IsFinished(4));
}

TEST_F(PlayerAdvancements, TheTickSeesHeldItemsWornArmourAndTheManaLimit)
{
    const int32_t helmet = items.helmet, sword = items.sword, ruby = items.ruby;
    // Helmet and sword share sub-group 7, so between them they can fill the three armour slots
    // that a full suit needs.
    for (int32_t id : {helmet, sword}) items.registry.rows[static_cast<size_t>(id)].subGroup = 7;
    table.Add("ruby", AdvanceNS::GET_ITEM, ruby);
    table.Add("suit", AdvanceNS::FULL_WEAR_SUB_GROUP, 7);
    table.Add("mana", AdvanceNS::MAGIC_LIMIT_UP);
    table.Add("nether", AdvanceNS::GO_NETHER_BIOME);
    Entity& p = Player();
    PlayerNS::PlayerServer server;
    // CheckAdvancementEvents takes only the player, so its packets reach the recorder through the
    // links set here.
    server.SetSessionLinks(&links);

    // A tick with empty inventories sets the baseline: nothing may finish before an item is
    // placed.
    server.CheckAdvancementEvents(p);
    EXPECT_TRUE(links.packets.empty());

    p.trashInventory->GetSlot(0)->SetStackDirect(items.Stack(ruby, 3));
    p.equipmentInventory->GetSlot(0)->SetStackDirect(items.Stack(helmet));
    p.equipmentInventory->GetSlot(1)->SetStackDirect(items.Stack(sword));
    server.CheckAdvancementEvents(p);
    EXPECT_EQ(links.packets, (std::vector<std::string>{"1+"})) << "the trash counts; two pieces of three do not";
    p.equipmentInventory->GetSlot(2)->SetStackDirect(items.Stack(sword));
    // The mana limit is raised in the same step as the third armour piece. At 100 only "2+" is
    // added and at 101 "3+" follows, so the condition begins just above 100.
    p.maxMana = 100;
    server.CheckAdvancementEvents(p);
    EXPECT_EQ(links.packets, (std::vector<std::string>{"1+", "2+"}));
    p.maxMana = 101;
    server.CheckAdvancementEvents(p);
    EXPECT_EQ(links.packets, (std::vector<std::string>{"1+", "2+", "3+"}));
    EXPECT_FALSE(p.advancements.IsFinished(4)) << "no world: no biome";
    server.SetSessionLinks(nullptr);
}
