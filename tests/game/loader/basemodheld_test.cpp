// What the base mod's creatures and players hold, as the game loads the mod from the build's asset
// store: a torch is held by the torch block's own picture (not its icon) with its flame as the
// point its light comes from, and the hunter is a scripted NPC with a bow in its one item slot
// and a hand to hold it in, spawning at night.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "loader/gamedata.h"
#include "npcs/npcregistry.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"

using Kelvane::Json;

namespace {

// The program's working folder is the build folder, whose asset store the build generates.
struct HeldItemsBuildFolder {
    std::filesystem::path old = std::filesystem::current_path();
    HeldItemsBuildFolder() { std::filesystem::current_path(KV_BUILD_ROOT); }
    ~HeldItemsBuildFolder()
    {
        KvTest::Logged([] { ReleaseGameData(); });
        std::filesystem::current_path(old);
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
    }
};

} // namespace

TEST(BaseModHeldItems, ATorchIsHeldByItsBlocksPictureAndTheHunterHoldsItsBow)
{
    HeldItemsBuildFolder folder;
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
    ASSERT_NE(g_itemRegistry, nullptr);
    ASSERT_NE(g_npcRegistry, nullptr);

    // The torch: a hand light whose picture is the block's, gripped on its stick, the light at
    // its flame.
    const int32_t torch = RootRegistry(ModKind::ITEM).FindID("torch");
    ASSERT_GT(torch, 0);
    const ItemTypeData& row = g_itemRegistry->Row(torch);
    EXPECT_TRUE(row.isHandLight);
    ASSERT_GT(row.blockId, 0);
    // Pictures load only with a display: the files the two name are compared.
    const std::filesystem::path source = std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/data";
    const auto textureOf = [](const Json& list, const char* name, const char* key) {
        for (const Json& element : list.Elements())
            if (const Json* entry = element.IsObject() ? element.TryGetMember(name) : nullptr)
                if (const Json* v = entry->TryGetMember(key)) return v->ToString();
        return std::string();
    };
    const Json items = Json::Load(KvTest::ReadAll(source / "items.json"));
    const Json blocks = Json::Load(KvTest::ReadAll(source / "blocks.json"));
    const std::string picture = textureOf(items, "torch", "textureData");
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(picture, textureOf(blocks, RootRegistry(ModKind::BLOCK).GetName(row.blockId).c_str(), "textureData"))
        << "the block's picture";
    EXPECT_NE(picture, textureOf(items, "torch", "iconTextureData")) << "not the icon";
    // Its box: the whole 16-pixel cell, gripped low on the stick, the light's point (the fire
    // point) at the flame on top.
    EXPECT_EQ(row.entityWidth, 16);
    EXPECT_EQ(row.entityHeight, 16);
    EXPECT_GT(row.handY, 8);
    EXPECT_LT(row.fireY, 4);
    EXPECT_EQ(row.handX, row.fireX) << "upright";

    // The hunter: its bow in slot 1, held at the front of its box, scripted, spawning at night.
    const int32_t hunter = RootRegistry(ModKind::NPC).FindID("hunter");
    ASSERT_GT(hunter, 0);
    const NpcTypeRecord& type = g_npcRegistry->Type(hunter);
    ASSERT_EQ(type.tools.size(), 1u);
    EXPECT_EQ(type.tools[0], RootRegistry(ModKind::ITEM).FindID("bow"));
    EXPECT_GT(type.handX, type.width / 2) << "in front of its middle";
    EXPECT_GT(type.handY, 0);
    EXPECT_LT(type.handY, type.height);
    EXPECT_NE(g_npcRegistry->AIOf(type).Script(true), nullptr) << "its script uses the bow";
    const std::string biomes = KvTest::ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/data/biomes.json");
    EXPECT_NE(biomes.find(R"({"id": "hunter")"), std::string::npos) << "in a spawn set";
}
