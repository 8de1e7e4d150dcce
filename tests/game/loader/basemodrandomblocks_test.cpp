// The base mod's blocks that change by themselves: each carries the random behaviour it changes
// by, with the data that behaviour reads (ripe stages, what a ripe stem becomes, a trigger's
// state), and the sensors and thin ice come with their items and names in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "blocks/behaviours.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "content/languagestore.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "loader/gamedata.h"
#include "worldgen/treetypes.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"

namespace {

// The build folder holds the asset store the build generates.
struct RandomBlocksBuildFolder {
    std::filesystem::path old = std::filesystem::current_path();
    RandomBlocksBuildFolder() { std::filesystem::current_path(KV_BUILD_ROOT); }
    ~RandomBlocksBuildFolder()
    {
        // The content it loaded goes too, so that a later test in the process loads afresh.
        KvTest::Logged([] { ReleaseGameData(); });
        std::filesystem::current_path(old);
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
    }
};

TEST(BaseModRandomBlocks, BlocksThatGrowDryRipenSenseLightOrMeltCarryTheirBehaviourAndItsData)
{
    RandomBlocksBuildFolder folder;
    Kelvane::g_assetRoot = Kelvane::AssetFolder::FromJson(
        Kelvane::Json::Load(KvTest::ReadAll(std::filesystem::path("assets/indexes/base.json"))));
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
    const NameIdMapper& blockNames = RootRegistry(ModKind::BLOCK);
    const NameIdMapper& itemNames = RootRegistry(ModKind::ITEM);
    const auto block = [&](const char* name) -> const BlockData& {
        const int id = blockNames.FindID(name);
        EXPECT_GT(id, 0) << name;
        return g_blockDataTable->blocks.at(static_cast<size_t>(id > 0 ? id : 0));
    };
    const struct {
        const char* block;
        const char* behaviour;
        int maxTag; // the ripe stage, 0 where the behaviour reads none
    } rows[] = {
        {"dirt", "RandomGrowGrass", 0},          {"vine", "RandomGrowVine", 0},
        {"tainted_vine", "RandomGrowVine", 0},   {"eyeball_vine", "RandomGrowVine", 0},
        {"farmland", "RandomFarmland", 0},       {"wheat", "RandomGrowCrop", 3},
        {"carrot", "RandomGrowCrop", 3},         {"potato", "RandomGrowCrop", 3},
        {"nether_wart", "RandomGrowCrop", 3},    {"melon_stem", "RandomGrowMelon", 3},
        {"sugar_cane", "RandomGrowSugarCane", 0}, {"kelp", "RandomGrowKelp", 0},
        {"daylight_sensor", "RandomDayLightTrigger", 0}, {"moonlight_sensor", "RandomMoonLightTrigger", 0},
        {"thin_ice", "RandomSmeltIce", 0},
        {"sapling_oak", "RandomGrowTree", 0}, {"sapling_birch", "RandomGrowTree", 0},
        {"sapling_spruce", "RandomGrowTree", 0}, {"sapling_jungle", "RandomGrowTree", 0},
        {"sapling_acacia", "RandomGrowTree", 0}, {"sapling_dark_oak", "RandomGrowTree", 0},
        {"sapling_cactus", "RandomGrowTree", 0}, {"sapling_tainted", "RandomGrowTree", 0},
        {"sapling_palm", "RandomGrowTree", 0}, {"sapling_bare_oak", "RandomGrowTree", 0},
        {"sapling_volcano", "RandomGrowTree", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.block);
        const int32_t* hook = BlockNS::BehaviourNames(BlockNS::HookKind::RANDOM_EVENT).Find(r.behaviour);
        ASSERT_NE(hook, nullptr);
        const BlockData& b = block(r.block);
        EXPECT_EQ(b.pOnRandomEvent.id, *hook);
        if (r.maxTag) {
            EXPECT_EQ(b.maxTag, r.maxTag);
        }
    }
    // What the behaviours read besides: the dirt hangs cave vines, a ripe stem becomes a melon,
    // the sensors hold their state as triggers.
    EXPECT_GT(block("dirt").hangGrowGroup, 0);
    EXPECT_EQ(block("melon_stem").transformId, blockNames.FindID("melon"));
    EXPECT_TRUE(block("daylight_sensor").isTrigger);
    EXPECT_TRUE(block("moonlight_sensor").isTrigger);
    // Each sapling grows into a trunk of a tree type whose sapling it is.
    for (const auto& r : rows) {
        if (std::string(r.behaviour) != "RandomGrowTree") continue;
        SCOPED_TRACE(r.block);
        const BlockData& trunk = g_blockDataTable->blocks.at(static_cast<size_t>(std::max(0, block(r.block).transformId)));
        ASSERT_NE(g_treeRegistry, nullptr);
        ASSERT_TRUE(g_treeRegistry->Has(trunk.treeId));
        EXPECT_EQ(g_treeRegistry->Get(trunk.treeId).saplingId, itemNames.FindID(r.block)) << "the sapling it drops";
        EXPECT_FALSE(g_treeRegistry->Get(trunk.treeId).baseTiles.empty());
    }
    // Ice of the world's making stays frozen: only thin ice melts.
    EXPECT_TRUE(block("ice").pOnRandomEvent.Empty());
    for (const char* name : {"daylight_sensor", "moonlight_sensor", "thin_ice"}) {
        SCOPED_TRACE(name);
        const int item = itemNames.FindID(name);
        ASSERT_GT(item, 0);
        EXPECT_EQ(g_itemRegistry->Row(item).blockId, blockNames.FindID(name));
        EXPECT_EQ(block(name).itemId, item);
        for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
            LanguageStore::GetInstance().Select(language);
            const std::string text = LanguageStore::GetInstance().Get(LangTable::ITEM_NAME, item).Str();
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, name);
        }
    }
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
}

} // namespace
