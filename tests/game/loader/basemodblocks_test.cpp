// The base mod's blocks as the game loads them from the build's asset store: the workstations,
// machines and household blocks stand with their items and names, the blocks that act carry the
// behaviours they act by, and the throwables name their projectiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blocks/behaviours.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "content/languagestore.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "loader/gamedata.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "support/kvtestpaths.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"

using Kelvane::Json;

namespace {

// The program's working folder is the build folder, whose asset store the build generates.
struct BaseModWorkingFolder {
    std::filesystem::path old = std::filesystem::current_path();
    BaseModWorkingFolder() { std::filesystem::current_path(KV_BUILD_ROOT); }
    ~BaseModWorkingFolder()
    {
        // The content it loaded goes too, so that a later test in the process loads afresh.
        KvTest::Logged([] { ReleaseGameData(); });
        std::filesystem::current_path(old);
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
    }
};

BlockNS::Hook NamedHook(BlockNS::HookKind kind, const char* name)
{
    const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
    return id ? BlockNS::Hook{*id} : BlockNS::Hook{-1};
}

TEST(BaseModBlocks, WorkstationsMachinesHouseholdBlocksAndThrowablesLoadWithTheirItemsNamesAndBehaviours)
{
    BaseModWorkingFolder folder;
    Kelvane::g_assetRoot =
        Kelvane::AssetFolder::FromJson(Json::Load(KvTest::ReadAll(std::filesystem::path("assets/indexes/base.json"))));
    Kelvane::g_assetRoot.Rebuild();
    LoadingProgress progress;
    bool ok = false;
    GameData data(progress);
    KvTest::Logged([&] {
        data.Start();
        data.Join();
        ok = data.Succeeded();
    });
    ASSERT_TRUE(ok) << progress.FailureText();
    ASSERT_NE(g_blockDataTable, nullptr);
    ASSERT_NE(g_itemRegistry, nullptr);
    using BlockNS::HookKind;
    const NameIdMapper& blockNames = RootRegistry(ModKind::BLOCK);
    const NameIdMapper& itemNames = RootRegistry(ModKind::ITEM);
    const struct {
        const char* block;
        HookKind kind;
        const char* behaviour;
    } rows[] = {
        {"furnace", HookKind::CLICKED, "ClickSmelting"},
        {"furnace", HookKind::PLACED, "FurnacePlaced"},
        {"furnace", HookKind::DESTROY, "FurnaceDestroy"},
        {"brewing_stand", HookKind::CLICKED, "ClickBrewing"},
        {"anvil", HookKind::CLICKED, "ClickRepair"},
        {"enchanting_table", HookKind::CLICKED, "ClickEnchantment"},
        {"shooter", HookKind::CLICKED, "ClickShooter"},
        {"shooter", HookKind::PLACED, "ShooterPlaced"},
        {"cake", HookKind::CLICKED, "ClickCake"},
        {"painting", HookKind::PLACED, "PaintingPlaced"},
        {"pot", HookKind::DESTROY, "PotDestroy"},
        {"melon", HookKind::DESTROY, "MelonDestroy"},
        {"chest", HookKind::CLICKED, "ClickStorage"},
        {"chest", HookKind::PLACED, "ChestPlaced"},
        {"crafting_table", HookKind::CLICKED, "ClickCrafting"},
        {"bed", HookKind::CLICKED, "ClickBed"},
        {"wood_door_closed", HookKind::CLICKED, "ClickOpenDoor"},
        {"wood_door_opened", HookKind::CLICKED, "ClickCloseDoor"},
        {"sponge", HookKind::TOUCH_LIQUID, "SpongeTouchLiquid"},
        {"wheat", HookKind::DESTROY, "CropDestroy"},
        {"tall_grass", HookKind::DESTROY, "GrassDestroy"},
        {"tnt", HookKind::DESTROY, "TNTDestroy"},
        {"tnt", HookKind::ACTIVATED, "TNTActivated"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.block) + " " + r.behaviour);
        const int id = blockNames.FindID(r.block);
        ASSERT_GT(id, 0);
        const BlockData& b = g_blockDataTable->blocks.at(static_cast<size_t>(id));
        const BlockNS::Hook expected = NamedHook(r.kind, r.behaviour);
        const BlockNS::Hook bound = r.kind == HookKind::CLICKED    ? b.pOnClicked
                                    : r.kind == HookKind::PLACED   ? b.pOnPlaced
                                    : r.kind == HookKind::DESTROY  ? b.pOnDestroy
                                    : r.kind == HookKind::ACTIVATED ? b.pOnActivated
                                                                   : b.pOnTouchLiquid;
        EXPECT_EQ(bound, expected);
        // Each is placed by an item and dug up as one (a pot breaks into its loot instead).
        EXPECT_GT(b.itemId, 0);
        EXPECT_EQ(b.insideDrop, std::string(r.block) == "pot" || std::string(r.block) == "chest");
    }
    // The chest and the machines carry their entities' kinds.
    const struct {
        const char* block;
        int32_t kind;
    } entities[] = {{"chest", 1}, {"shooter", 2}, {"furnace", 3}, {"brewing_stand", 5}};
    for (const auto& e : entities) {
        const BlockData& b = g_blockDataTable->blocks.at(static_cast<size_t>(blockNames.FindID(e.block)));
        EXPECT_TRUE(b.hasEntity) << e.block;
        EXPECT_EQ(b.entityKind, e.kind) << e.block;
    }
    // Every new block has an item that places it and a name in both languages.
    for (const char* name :
         {"furnace", "brewing_stand", "anvil", "enchanting_table", "shooter", "cake", "painting", "pot", "melon", "tnt"}) {
        SCOPED_TRACE(name);
        const int item = itemNames.FindID(name);
        ASSERT_GT(item, 0);
        EXPECT_EQ(g_itemRegistry->Row(item).blockId, blockNames.FindID(name));
        for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
            LanguageStore::GetInstance().Select(language);
            const std::string text = LanguageStore::GetInstance().Get(LangTable::ITEM_NAME, item).Str();
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, name);
        }
    }
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    // The electric blocks: each with its electric type, its entity kind, its ports, its
    // behaviours, an item and names.
    const struct {
        const char* block;
        int32_t type, kind;
        bool ported;
    } electric[] = {
        {"thermal_generator", 2, 8, true}, {"geo_generator", 2, 9, true},   {"solar_generator", 2, 10, true},
        {"water_generator", 2, 11, true},  {"wind_generator", 2, 12, true}, {"electric_furnace", 4, 13, true},
        {"macerator", 4, 14, true},        {"extractor", 4, 15, true},      {"compressor", 4, 16, true},
        {"metal_former", 4, 17, true},     {"recycler", 4, 18, true},       {"electric_storage", 3, 19, true},
        {"cable", 1, 0, true},             {"transformer", 5, 0, true},
    };
    for (const auto& e : electric) {
        SCOPED_TRACE(e.block);
        const int id = blockNames.FindID(e.block);
        ASSERT_GT(id, 0);
        const BlockData& b = g_blockDataTable->blocks.at(static_cast<size_t>(id));
        EXPECT_EQ(b.type, BlockNS::FURNITURE);
        EXPECT_EQ(b.electricType, e.type);
        EXPECT_EQ(b.hasEntity, e.kind != 0);
        if (e.kind != 0) {
            EXPECT_EQ(b.entityKind, e.kind);
        }
        ASSERT_TRUE(b.electricData);
        EXPECT_GT(b.electricData->ports.count, 0);
        const bool cable = e.type == 1;
        EXPECT_EQ(b.pOnPlaced, NamedHook(HookKind::PLACED, cable ? "CablePlaced" : "ElectricMachinePlaced"));
        EXPECT_EQ(b.pOnDestroy, NamedHook(HookKind::DESTROY, cable ? "CableDestroy" : "ElectricMachineDestroy"));
        if (e.kind != 0) {
            EXPECT_EQ(b.pOnClicked, NamedHook(HookKind::CLICKED, "ClickElectricMachine"));
        }
        if (e.type == 2) {
            EXPECT_GT(b.electricData->outputVoltage, 0);
        }
        if (e.type == 3 || e.type == 4) {
            EXPECT_GT(b.electricData->voltage, 0);
        }
        if (e.kind != 0) {
            EXPECT_GT(b.electricData->capacity, 0);
        }
        if (cable) {
            EXPECT_GT(b.electricData->resistance, 0);
        }
        // A player can place it: furniture that attaches to no side stands nowhere.
        EXPECT_NE(b.attach, 0);
        const int item = itemNames.FindID(e.block);
        ASSERT_GT(item, 0);
        EXPECT_EQ(g_itemRegistry->Row(item).blockId, id);
        for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
            LanguageStore::GetInstance().Select(language);
            const std::string text = LanguageStore::GetInstance().Get(LangTable::ITEM_NAME, item).Str();
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, e.block);
        }
    }
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    // Coal feeds the thermal generator.
    EXPECT_GT(g_itemRegistry->Row(itemNames.FindID("coal")).euFuelTotal, 0);
    // A blast must be able to pay for the TNT block, or it would never light.
    EXPECT_GT(g_blockDataTable->blocks.at(static_cast<size_t>(blockNames.FindID("tnt"))).hardness, 0);
    // The throwables: each names the projectile of its own name; the boomerangs come back.
    const NameIdMapper& projectileNames = RootRegistry(ModKind::PROJECTILE);
    const struct {
        const char* item;
        bool returns;
    } throwables[] = {{"grenade", false}, {"boomerang", true}, {"flame_boomerang", true}};
    for (const auto& t : throwables) {
        SCOPED_TRACE(t.item);
        const int item = itemNames.FindID(t.item);
        ASSERT_GT(item, 0);
        const ItemTypeData& row = g_itemRegistry->Row(item);
        EXPECT_TRUE(row.dropable);
        EXPECT_EQ(row.attachThrowable, t.returns);
        EXPECT_GT(projectileNames.FindID(t.item), 0);
        EXPECT_EQ(g_itemRegistry->GetItemByID(item)->projectileID, projectileNames.FindID(t.item));
        EXPECT_GT(g_itemRegistry->GetItemByID(item)->speed, 0.0);
        for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
            LanguageStore::GetInstance().Select(language);
            const std::string text = LanguageStore::GetInstance().Get(LangTable::ITEM_NAME, item).Str();
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, t.item);
        }
    }
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    // The bed's and the sleeping block's floating texts are language texts in both languages.
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        LanguageStore::GetInstance().Select(language);
        EXPECT_FALSE(LanguageStore::GetInstance().Text(LANG_TIP_RESPAWN_SET).Str().empty());
        EXPECT_FALSE(LanguageStore::GetInstance().Text(LANG_TIP_SEEMS_ASLEEP).Str().empty());
    }
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
}

} // namespace
