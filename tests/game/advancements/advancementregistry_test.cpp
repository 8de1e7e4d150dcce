// The advancement table: names from the file and the folder, each key's rule, the triggers and
// their conditions, the loading errors with their files, the well-known "inventory", and the base
// mod's own tree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "advancements/advancementregistry.h"
#include "content/builtinnames.h"
#include "content/mod.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"

namespace {

// These two items, with the groups and sub-group below, give the conditions in the tests something
// to resolve to: apple and FOOD, sword and BLADE.
const char* kAdvancementItems =
    R"([{"apple": {"type": "MATERIALS", "group": "FOOD"}, "sword": {"type": "TOOLS", "group": "WEAPON", "subGroup": "BLADE"}}])";
const char* kAdvancementItemConfig =
    R"({"groups": [{"name": "food", "itemIconId": "apple", "list": ["FOOD"]}, {"name": "arms", "itemIconId": "sword", "list": ["WEAPON"]}],
        "sub_groups": ["BLADE"]})";

int AdvancementId(const std::string& name) { return RootRegistry(ModKind::ADVANCEMENT).FindID(name); }
// Dereferences what Find answers without a check, so the name has to be registered and the load
// must have succeeded.
const AdvanceNS::Data& Advancement(const std::string& name) { return *g_advancementRegistry->Find(AdvancementId(name)); }

// Each test writes its mod files, loads them, then reads either the global registry or the failure
// text in progress. A test that loads twice calls ReleaseGameData in between.
class AdvancementLoading : public KvTest::ModFixture {
protected:
    // The item files are always written along with the advancements, so an unknown item in a test
    // is unknown because of its name and not for want of a table. The text in package goes into
    // the mod's package description, for instance to name object folders.
    void WriteAdvancementMod(const std::string& advancements, std::vector<std::pair<std::string, std::string>> more = {},
                             const std::string& package = "")
    {
        std::vector<std::pair<std::string, std::string>> files{{"data/items.json", kAdvancementItems},
                                                               {"data/item_config.json", kAdvancementItemConfig},
                                                               {"data/advancements.json", advancements}};
        files.insert(files.end(), more.begin(), more.end());
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    // For loads that must succeed. It returns void because gtest's ASSERT macros leave the
    // enclosing function with a plain return.
    void LoadOk()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_advancementRegistry, nullptr);
    }
};

} // namespace

// One mod holds an advancement for each rule. The 7 and the "skipped" after the object in the
// outer array are no objects and are passed over, which is why the count is 6.
TEST_F(AdvancementLoading, EachKeyFollowsItsRule)
{
    WriteAdvancementMod(R"([{
        "inventory": {"cellX": 3.9, "cellY": 2, "itemId": "apple", "showTip": true, "broadcase": true,
                      "triggerId": "open_portal"},
        "eat": {"parentId": "inventory", "parentSide": "TOP", "showTip": 1, "broadcase": "yes", "cellX": "4",
                "trigger": {"name": "get_item", "conditions": {"itemId": "apple"}}},
        "hunt": {"parentId": "eat", "parentSide": "RIGHT",
                 "trigger": {"name": "kill_enemy", "conditions": {"npcId": "no_such_npc"}}},
        "feast": {"trigger": {"name": "get_item_group", "conditions": {"group": "FOOD"}}},
        "armed": {"trigger": {"name": "get_item_sub_group", "conditions": {"subGroup": "BLADE"}}},
        "forged": {"trigger": {"name": "get_crafting_item", "conditions": {"itemId": "sword"}}, "other": [1, 2]}
    }, 7, "skipped"])");
    LoadOk();
    EXPECT_EQ(g_advancementRegistry->Count(), 6);
    const AdvanceNS::Data& inventory = Advancement("inventory");
    EXPECT_EQ(inventory.cellX, 3) << "a real is truncated toward zero";
    EXPECT_EQ(inventory.cellY, 2);
    EXPECT_EQ(inventory.itemId, RootRegistry(ModKind::ITEM).FindID("apple"));
    EXPECT_TRUE(inventory.showTip);
    EXPECT_TRUE(inventory.broadcase);
    // Here the trigger is given by the short key "triggerId", which carries no condition, so
    // conditionId stays 0. The other advancements use the "trigger" object with its name and
    // conditions.
    EXPECT_EQ(inventory.triggerId, AdvanceNS::OPEN_PORTAL);
    EXPECT_EQ(inventory.conditionId, 0);
    EXPECT_EQ(inventory.parentId, 0);

    const AdvanceNS::Data& eat = Advancement("eat");
    EXPECT_EQ(eat.parentId, AdvancementId("inventory"));
    EXPECT_EQ(eat.parentSide, AdvanceNS::TOP);
    EXPECT_FALSE(eat.showTip) << "only a boolean is stored";
    EXPECT_FALSE(eat.broadcase);
    EXPECT_EQ(eat.cellX, 0) << "a string is no cell";
    EXPECT_EQ(eat.triggerId, AdvanceNS::GET_ITEM);
    // The condition is stored as an id of the kind the trigger asks for: an item for get_item, a
    // group for get_item_group, a sub-group for get_item_sub_group.
    EXPECT_EQ(eat.conditionId, RootRegistry(ModKind::ITEM).FindID("apple"));

    const AdvanceNS::Data& hunt = Advancement("hunt");
    EXPECT_EQ(hunt.triggerId, AdvanceNS::KILL_ENEMY);
    EXPECT_EQ(hunt.conditionId, 0) << "kill_enemy reads no condition, so an unknown NPC is never looked up";
    EXPECT_EQ(hunt.parentSide, AdvanceNS::RIGHT);

    EXPECT_EQ(Advancement("feast").triggerId, AdvanceNS::GET_ITEM_GROUP);
    EXPECT_EQ(Advancement("feast").conditionId, RootRegistry(ModKind::ITEM_GROUP).FindID("FOOD"));
    // The comparison above would also hold if both sides had failed to find FOOD and answered the
    // same; a positive id rules that out.
    EXPECT_GT(Advancement("feast").conditionId, 0);
    EXPECT_EQ(Advancement("armed").triggerId, AdvanceNS::GET_ITEM_SUB_GROUP);
    EXPECT_EQ(Advancement("armed").conditionId, RootRegistry(ModKind::ITEM_SUB_GROUP).FindID("BLADE"));
    EXPECT_GT(Advancement("armed").conditionId, 0);
    EXPECT_EQ(Advancement("forged").triggerId, AdvanceNS::GET_CRAFTING_ITEM);
    EXPECT_EQ(Advancement("forged").conditionId, RootRegistry(ModKind::ITEM).FindID("sword"));

    EXPECT_EQ(g_advancementRegistry->Find(0)->triggerId, 0) << "entry 0 is blank";
    EXPECT_EQ(g_advancementRegistry->Find(-1), nullptr);
    // Valid ids are 1 to 6 plus the blank entry 0, so 7 is the first one past the table.
    EXPECT_EQ(g_advancementRegistry->Find(7), nullptr);
    EXPECT_EQ(CompletionTrie(TrieKind::ADVANCEMENTS).NamesStartingWith("e"), (std::vector<std::string>{"eat"}));
}

TEST_F(AdvancementLoading, TheFileComesBeforeTheFolderAndAFolderObjectFailsWithItsPath)
{
    // The package points "advancements" at the folder adv. The tools object there names a parent
    // from the main file, which works because the file's names are registered first and get the
    // lower ids.
    WriteAdvancementMod(R"([{"inventory": {}}])", {{"adv/tools.json", R"({"tools": {"parentId": "inventory"}})"}},
                        R"("objectFolders": {"advancements": "adv"})");
    LoadOk();
    EXPECT_EQ(AdvancementId("inventory"), 1);
    EXPECT_EQ(AdvancementId("tools"), 2);
    EXPECT_EQ(Advancement("tools").parentId, 1);

    // The first load's tables have to go before the second load, or its names would already be
    // taken.
    KvTest::Logged([] { ReleaseGameData(); });
    WriteAdvancementMod(R"([{"inventory": {}}])", {{"adv/tools.json", R"({"tools": {"parentSide": "UP"}})"}},
                        R"("objectFolders": {"advancements": "adv"})");
    Load();
    EXPECT_FALSE(succeeded);
    const std::string failure = progress.FailureText();
    // An object from the folder is reported under its own file as an Initialize Error, whereas one
    // in data/advancements.json gives a Register Error, as the next test shows.
    EXPECT_NE(failure.find("tools.json Initialize Error:\n"), std::string::npos) << failure;
    EXPECT_NE(failure.find("Cannot get string key from mapper:\nUP\n"), std::string::npos) << failure;
}

TEST_F(AdvancementLoading, BrokenObjectsFailTheLoadingNamingTheFile)
{
    struct Row {
        const char* advancements;
        const char* message;
    };
    // Each row breaks one rule and gives a piece of text the failure must contain. 256 is the
    // first cell past the grid's 0..255. For 1e300, which no int can hold, just the common part of
    // the message is compared.
    const Row rows[] = {
        {R"([{"a": {"parentSide": "UP"}}])", "Cannot get string key from mapper:\nUP\n"},
        {R"([{"a": {"parentId": "nobody"}}])", "nobody"},
        {R"([{"a": {"parentId": 3}}])", "Cannot read json object"},
        {R"([{"a": {"parentId": "a"}}])", "names the advancement itself"},
        {R"([{"a": {"itemId": "pear"}}])", "pear"},
        {R"([{"a": {"triggerId": "fly"}}])", "fly"},
        {R"([{"a": {"trigger": {"name": "get_item", "conditions": {"itemId": "pear"}}}}])", "pear"},
        {R"([{"a": {"trigger": {"name": "get_item_group", "conditions": {"group": "TOYS"}}}}])", "TOYS"},
        {R"([{"a": {"cellX": 256}}])", "\"cellX\" is 256, outside the grid's 0..255"},
        {R"([{"a": {"cellY": -1}}])", "\"cellY\" is -1, outside the grid's 0..255"},
        {R"([{"a": {"cellX": 1e300}}])", "outside the grid"},
        {R"([{"a": {}}, {"a": {}}])", "a"},
        {R"([{"a": )", "Cannot parse"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.advancements);
        WriteAdvancementMod(row.advancements);
        Load();
        EXPECT_FALSE(succeeded);
        const std::string failure = progress.FailureText();
        // The file's path appears in the message with a backslash, whatever separator the test
        // used to write it.
        EXPECT_NE(failure.find("data\\advancements.json Register Error:\n"), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        // Released after each row so that the next one, which uses the same name "a", starts from
        // empty tables.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

// Two lookups with different rules: a parent is looked up in the root, where this mod's names
// carry "Other:", while an item condition may name the mod's own item without the prefix.
TEST_F(AdvancementLoading, AnotherModNamesParentsWithTheirPrefixAndItsOwnItemsBare)
{
    WriteAdvancementMod(R"([{"inventory": {}}])");
    WriteMod("Other", Package("Other"),
             {{"data/items.json", R"([{"gem": {"type": "MATERIALS"}}])"},
              {"data/advancements.json",
               R"([{"shine": {"parentId": "inventory", "trigger": {"name": "get_item", "conditions": {"itemId": "gem"}}},
                    "glow": {"parentId": "Other:shine"}}])"}});
    LoadOk();
    const int shine = AdvancementId("Other:shine");
    ASSERT_GT(shine, 0);
    EXPECT_EQ(g_advancementRegistry->Find(shine)->parentId, AdvancementId("inventory"))
        << "the base mod's names are bare in the root";
    // "gem" was written bare and still resolves to Other:gem.
    EXPECT_EQ(g_advancementRegistry->Find(shine)->conditionId, RootRegistry(ModKind::ITEM).FindID("Other:gem"));
    EXPECT_EQ(g_advancementRegistry->Find(AdvancementId("Other:glow"))->parentId, shine);
    // The names come back in alphabetical order, not in order of registration: shine was
    // registered before glow.
    EXPECT_EQ(CompletionTrie(TrieKind::ADVANCEMENTS).NamesStartingWith("Other:"),
              (std::vector<std::string>{"Other:glow", "Other:shine"}));

    // Its own parent without the prefix is not in the root: the mod is refused.
    KvTest::Logged([] { ReleaseGameData(); });
    // The same parent as before, now without its prefix. The base mod registers no "shine", so the
    // bare name finds nothing.
    WriteMod("Other", Package("Other"), {{"data/advancements.json", R"([{"shine": {}, "glow": {"parentId": "shine"}}])"}});
    Load();
    // The name is looked for in the refusal text, not in progress.FailureText(), because the fault
    // is put down to the one mod.
    EXPECT_NE(RefusalText().find("shine"), std::string::npos) << RefusalText();
}

TEST_F(AdvancementLoading, TheTriggersAndInventoryAreWellKnown)
{
    // Has to be set before Load, which is when the well-known names are looked up.
    wellKnown = {WellKnownAdvancementTriggers};
    WriteAdvancementMod(R"([{"start": {}, "inventory": {}}])");
    LoadOk();
    // "start" comes first on purpose: inventory then gets id 2, so a resolver that simply took the
    // first advancement would be noticed.
    EXPECT_EQ(g_inventoryAdvancementId, 2);
    EXPECT_EQ(AdvancementTriggerRoot().FindID("open_advance_ui"), 1);
    EXPECT_EQ(AdvancementTriggerRoot().FindID("full_wear_sub_group"), 16);
    KvTest::Logged([] { ReleaseGameData(); });
    // Releasing the game data also sets the global id back to 0, so no stale id outlives its
    // table.
    EXPECT_EQ(g_inventoryAdvancementId, 0);

    WriteAdvancementMod(R"([{"start": {}}])");
    Load();
    // The same resolver makes "inventory" mandatory: a mod without it fails the whole loading, and
    // the message names what was not found.
    EXPECT_FALSE(succeeded);
    EXPECT_NE(progress.FailureText().find("inventory"), std::string::npos) << progress.FailureText();
}

using BaseModAdvancements = KvTest::BaseModFixture;

TEST_F(BaseModAdvancements, TheTreeIsRootedAtInventoryAndEveryAdvancementCanBeReached)
{
    LoadOk();
    ASSERT_NE(g_advancementRegistry, nullptr);
    ASSERT_GT(g_inventoryAdvancementId, 0);
    const AdvanceNS::Data& root = *g_advancementRegistry->Find(g_inventoryAdvancementId);
    EXPECT_EQ(root.parentId, 0);
    EXPECT_EQ(root.triggerId, AdvanceNS::OPEN_ADVANCE_UI);
    EXPECT_TRUE(root.showTip);
    std::vector<std::pair<int, int>> cells;
    // Ids start at 1 and Count() is the last one, hence the <=; entry 0 is the blank one.
    for (int id = 1; id <= g_advancementRegistry->Count(); ++id) {
        const AdvanceNS::Data& data = *g_advancementRegistry->Find(id);
        SCOPED_TRACE(RootRegistry(ModKind::ADVANCEMENT).GetName(id));
        // Every advancement leads back to the root.
        int at = id, steps = 0;
        while (at != g_inventoryAdvancementId && at > 0 && steps++ < 100) at = g_advancementRegistry->Find(at)->parentId;
        // The walk above goes up by parentId and stops at the root, at 0 or after 100 steps. A
        // loop among the parents thus ends the walk at some other id and fails here instead of
        // hanging.
        EXPECT_EQ(at, g_inventoryAdvancementId);
        EXPECT_GT(data.triggerId, 0);
        EXPECT_GT(data.itemId, 0);
        // A negative kind marks a trigger that takes no condition, and for those conditionId may
        // stay 0.
        if (AdvanceNS::ConditionKind(data.triggerId) >= 0) {
            EXPECT_GT(data.conditionId, 0);
        }
        // Compares the cell with those of all earlier ids, so no two advancements may lie on the
        // same cell of the screen's grid.
        for (const auto& other : cells) EXPECT_FALSE(other.first == data.cellX && other.second == data.cellY);
        cells.emplace_back(data.cellX, data.cellY);
    }
}
