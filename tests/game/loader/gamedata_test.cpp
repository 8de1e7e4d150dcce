#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "content/contentdigest.h"
#include "content/enumnametables.h"
#include "content/datafileprefetch.h"
#include "loader/gamedata.h"
#include "loader/modloader.h"
#include "content/gamedebug.h"
#include "game/loader/modfixture.h"
#include "content/userdata.h"
#include "items/itemregistry.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "utils/kvassetfolder.h"
#include "worldgen/noise.h"

using Kelvane::Json;
using namespace KvTest;

namespace {

using GameDataTest = ModFixture;

} // namespace

TEST_F(GameDataTest, WithOnlyTheBaseModTheManifestHasOneMemberAndTheFlagRises)
{
    WriteBaseMod({{"game_debug.json", R"({"enableModPacker": true, "singlePlayerPort": 4000})"}});
    // The noise object is seeded again from the clock while the data load.
    GetGlobalNoise().SetSeed(12345);
    const int64_t before = std::time(nullptr);
    const std::string out = Load();
    const int64_t after = std::time(nullptr);
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_GE(GetGlobalNoise().Seed(), static_cast<int32_t>(before));
    EXPECT_LE(GetGlobalNoise().Seed(), static_cast<int32_t>(after));
    EXPECT_TRUE(GameDataLoaded.load());
    EXPECT_FALSE(progress.Failed());

    ASSERT_EQ(g_modManifest.Size(), 1);
    const Json& base = g_modManifest.Get("Grovanthel");
    EXPECT_EQ(base[0].ToInt(), 0);
    ASSERT_EQ(base[1].ToString().size(), 32u);
    // The manifest goes to the log as one line of detail, not to a player's terminal raw.
    const std::string line = "[DEBUG]Loaded mods: Grovanthel (side 0, digest " + base[1].ToString() + ")\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(g_modManifest.Dump(1, "  ")), std::string::npos) << out;

    // What the loading thread made is there to read once the flag is up.
    ASSERT_NE(g_userDataTypes, nullptr);
    EXPECT_EQ(EnumNames::SearchAction.Get("SA_FIX"), 1);
    EXPECT_EQ(AdvancementTriggerRoot().Count(), 16);
    EXPECT_TRUE(GameDebug::FromAssets().Flag(GameDebug::ENABLE_MOD_PACKER));
    EXPECT_EQ(GameDebug::FromAssets().SinglePlayerPort(), 4000);

    const std::string released = Logged([] { ReleaseGameData(); });
    EXPECT_NE(released.find("Releasing game resources."), std::string::npos);
    EXPECT_FALSE(GameDataLoaded.load());
    EXPECT_EQ(g_modList, nullptr);
    EXPECT_EQ(g_userDataTypes, nullptr);
    EXPECT_EQ(AdvancementTriggerRoot().Count(), 0);

    // A later load in the same process starts afresh.
    Load();
    EXPECT_TRUE(succeeded) << progress.FailureText();
    EXPECT_EQ(AdvancementTriggerRoot().Count(), 16);
}

TEST_F(GameDataTest, AFailedLoadIsReportedInTheRecordAndTheLog)
{
    WriteBaseMod();
    WriteMod("Grovanthel", R"({"id": "Grovanthel", "displayName": "G", "version": "1", "gameVersion": "Pradel 9"})");
    const std::string out = Load();
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(GameDataLoaded.load());
    EXPECT_TRUE(progress.Failed());
    EXPECT_EQ(progress.FailureText(), "Cannot find \"Pradel 9\" in version histories.\n");
    EXPECT_NE(out.find("[ERROR]Cannot find \"Pradel 9\" in version histories."), std::string::npos) << out;
}

TEST_F(GameDataTest, AStopRequestedThroughTheRecordEndsTheLoadingBetweenModsWithoutAFailure)
{
    WriteBaseMod();
    for (const char* folder : {"a", "b"}) WriteMod(folder, Package(folder));
    // The player quits while the first mod registers.
    std::vector<std::string> registering;
    kinds = GameContentKinds();
    kinds[1].registerIds = [&](Mod& mod) {
        registering.push_back(mod.modId);
        progress.RequestStop();
    };
    bool stopped = false;
    const std::string out = Logged([&] {
        GameData data(progress, kinds);
        data.Start();
        data.Join();
        succeeded = data.Succeeded();
        stopped = data.Stopped();
    });
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(progress.Failed());
    EXPECT_FALSE(GameDataLoaded.load());
    EXPECT_EQ(registering, (std::vector<std::string>{"Grovanthel"}));
    EXPECT_NE(out.find("[INFO]The loading of the game data was stopped."), std::string::npos) << out;
    EXPECT_EQ(out.find("[ERROR]"), std::string::npos) << out;
}

TEST(GameDataFromTheBuild, TheBaseModOfTheRepositoryLoadsFromTheGeneratedAssetStore)
{
    // The program's working folder is the build folder, whose asset store the build generates
    // from the repository's "mods".
    struct InBuildFolder {
        std::filesystem::path old = std::filesystem::current_path();
        InBuildFolder() { std::filesystem::current_path(KV_BUILD_ROOT); }
        ~InBuildFolder()
        {
            std::filesystem::current_path(old);
            Kelvane::g_assetRoot = Kelvane::AssetFolder();
        }
    } inBuildFolder;
    Kelvane::g_assetRoot =
        Kelvane::AssetFolder::FromJson(Json::Load(ReadAll(std::filesystem::path("assets/indexes/base.json"))));
    Kelvane::g_assetRoot.Rebuild();

    LoadingProgress progress;
    bool ok = false;
    Logged([&] {
        GameData data(progress);
        data.Start();
        data.Join();
        ok = data.Succeeded();
    });
    EXPECT_TRUE(ok) << progress.FailureText();
    ASSERT_EQ(g_modManifest.Size(), 1);
    const Json& base = g_modManifest.Get("Grovanthel");
    // The package and the data files the content kinds read count for the base mod's digest.
    std::memset(g_currentDigest, 0, sizeof g_currentDigest);
    FoldContentDigest(ContentMd5(ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/package.json")));
    ASSERT_EQ(base[1].ToString().size(), 32u);
    EXPECT_NE(base[1].ToString(), std::string(g_currentDigest));
    EXPECT_EQ(g_modList->first->gameVersion, "Vorrelite Edition");
    EXPECT_FALSE(GameDebug::FromAssets().Flag(GameDebug::HIDE_CMD));

    // Item group 0 holds the items without a group of their own, then every item in id order.
    ASSERT_NE(g_itemRegistry, nullptr);
    const int count = g_itemRegistry->ItemCount();
    ASSERT_GT(count, 0);
    std::vector<int32_t> everyId, enabledIds;
    size_t ungrouped = 0, ungroupedEnabled = 0;
    for (int id = 1; id <= count; ++id) {
        const ItemTypeData& row = g_itemRegistry->Row(id);
        everyId.push_back(id);
        if (row.enabled) enabledIds.push_back(id);
        if (row.group == 0) ++ungrouped;
        if (row.group == 0 && row.enabled) ++ungroupedEnabled;
    }
    const ItemGroupItems& group0 = g_itemRegistry->groupItems.at(0);
    ASSERT_EQ(group0.allItemIds.size(), ungrouped + everyId.size());
    EXPECT_EQ(std::vector<int32_t>(group0.allItemIds.begin() + static_cast<long>(ungrouped), group0.allItemIds.end()),
              everyId);
    for (size_t i = 0; i < ungrouped; ++i) EXPECT_EQ(g_itemRegistry->Row(group0.allItemIds[i]).group, 0);
    const std::vector<int> enabled(group0.enabledItemIds.begin(), group0.enabledItemIds.end());
    ASSERT_EQ(enabled.size(), ungroupedEnabled + enabledIds.size());
    EXPECT_EQ(std::vector<int32_t>(enabled.begin() + static_cast<long>(ungroupedEnabled), enabled.end()), enabledIds);
    // The kinds name every data file their readers read, so that each was read ahead.
    const ModLoader::ReadAhead& readAhead = g_modLoader->ReadAheadCounts();
    if (DataFilePrefetch::DefaultWorkers() > 0) {
        EXPECT_EQ(readAhead.onTheSpot, 0u);
        EXPECT_GE(readAhead.taken, 14u);
    }

    Logged([] { ReleaseGameData(); });
}
