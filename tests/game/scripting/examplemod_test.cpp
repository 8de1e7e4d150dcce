// The example mod of docs/example-mod loads beside the base mod through the game's own mod loader
// with nothing in it refused, and what it adds works on a server: its block is placed from a
// player's backpack and lights, its item's script counts the uses and keeps the count in the
// saved stack, its recipe crafts, and its creature is made and lands on the floor.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/scripting/scriptfixture.h"
#include "game/scripting/serverworldparts.h"
#include "integrate/kvintegratedenv.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "loader/modloader.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "scripting/itemscripts.h"
#include "utils/kvjson.h"
#include "world/worldmap.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kExampleMod = "Fireflies";
// The test world, in units: a stone floor whose top is row kJarFloor.
constexpr int kJarFloor = 40, kJarWorldRight = 60;

class ExampleModTest : public KvTest::ScriptFixture, protected KvTest::ServerWorldParts {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        fs::create_directories(Abs("mods"));
        fs::copy(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"), fs::copy_options::recursive);
        fs::copy(fs::path(KV_SOURCE_ROOT) / "docs/example-mod" / kExampleMod, Abs(std::string("mods/") + kExampleMod),
                 fs::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        loadLog = Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        StartVM(GameVM::SERVER);
        Kelvane::IntegratedEnv::SetCurrentServerThread();

        stone = RootRegistry(ModKind::BLOCK).FindID("stone");
        ASSERT_GT(stone, 0);
        StartServerWorld();
        for (int x = 0; x <= kJarWorldRight; ++x) map->SetFront(x, kJarFloor, stone, 0, false);
    }
    void TearDown() override
    {
        StopServerWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }

    // The id of a name of a kind; the example's own names are registered with its id in front.
    static int32_t Id(int kind, const std::string& name) { return RootRegistry(kind).FindID(name); }
    static int32_t Own(int kind, const std::string& name) { return Id(kind, std::string(kExampleMod) + ":" + name); }
    PlayerNS::Entity& PlayerAt(int ux, int uy)
    {
        Account a;
        a.name = "Ann";
        const int32_t id = players.CreatePlayer(16.0 * ux + 8 - PlayerNS::Entity::WIDTH / 2,
                                                16.0 * uy + 8 - PlayerNS::Entity::HEIGHT / 2, a);
        return *players.GetPlayer(id);
    }
    std::shared_ptr<ItemStack> Stack(int32_t item, int count)
    {
        return ItemStack::Create(g_itemRegistry->GetItemByID(item), count);
    }

    std::string loadLog;
    int32_t stone = 0;
};

TEST_F(ExampleModTest, LoadsBesideTheBaseModWithNothingRefused)
{
    for (const ModLoader::Refusal& refusal : g_modLoader->Refused()) ADD_FAILURE() << refusal.message;
    for (const LeftOutMod& out : g_modList->leftOut) ADD_FAILURE() << out.message;
    ASSERT_NE(ModOf(kExampleMod), nullptr) << loadLog;
    // Nothing of the mod is warned of either: a field the loader ignores or a name it cannot
    // resolve shows up here first.
    std::istringstream lines(loadLog);
    for (std::string line; std::getline(lines, line);)
        if (line.find(kExampleMod) != std::string::npos || line.find("firefly") != std::string::npos) {
            EXPECT_TRUE(line.find("[ERROR]") == std::string::npos && line.find("[WARN") == std::string::npos) << line;
        }
    const struct {
        int kind;
        const char* name;
    } names[] = {
        {ModKind::BLOCK, "firefly_jar"}, {ModKind::ITEM, "firefly_jar"}, {ModKind::ITEM, "firefly_net"},
        {ModKind::ITEM_AI, "firefly_net"}, {ModKind::NPC, "firefly"},
    };
    for (const auto& n : names) EXPECT_GT(Own(n.kind, n.name), 0) << n.name;
}

TEST_F(ExampleModTest, TheJarIsPlacedFromTheBackpackAndLights)
{
    const int32_t block = Own(ModKind::BLOCK, "firefly_jar");
    const int32_t item = Own(ModKind::ITEM, "firefly_jar");
    ASSERT_GT(block, 0);
    ASSERT_GT(item, 0);
    EXPECT_EQ(g_itemRegistry->Row(item).blockId, block);
    EXPECT_TRUE(g_blockDataTable->blocks.at(static_cast<size_t>(block)).isLighting);

    PlayerNS::Entity& ann = PlayerAt(10, kJarFloor - 2);
    ann.backpackInventory->FindSlot(0)->SetStackDirect(Stack(item, 2));
    EXPECT_TRUE(actions->PlaceFrontFromBackpack(ann, 0, 12, kJarFloor - 1, block, 0));
    int front = 0;
    map->GetFrontID(12, kJarFloor - 1, front);
    EXPECT_EQ(front, block);
    EXPECT_EQ(ann.backpackInventory->CountItems(item), 1u);
}

TEST_F(ExampleModTest, TheNetsScriptCountsItsUsesAndKeepsThemInTheSavedStack)
{
    const int32_t item = Own(ModKind::ITEM, "firefly_net");
    ASSERT_GT(item, 0);
    PlayerNS::Entity& ann = PlayerAt(10, kJarFloor - 2);
    const std::shared_ptr<ItemStack> net = Stack(item, 1);
    ASSERT_NE(net, nullptr);
    const std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(net->GetItem());
    ASSERT_NE(script, nullptr) << "the net's AI names a script";
    EXPECT_FALSE(net->ToJson().HasKey("tagData")) << "an unused net saves nothing";
    for (int i = 0; i < 3; ++i) script->RunOnUsedEvent(*net, ann);
    const Kelvane::Json saved = net->ToJson();
    ASSERT_TRUE(saved.HasKey("tagData")) << saved.Dump();
    EXPECT_EQ(saved["tagData"]["swings"].ToInt(), 3);

    // Read back, the count goes on from where it was; a damaged count is not taken.
    const std::shared_ptr<ItemStack> again = ItemStack::CreateFromSavedJson(saved);
    ASSERT_NE(again, nullptr);
    script->RunOnUsedEvent(*again, ann);
    EXPECT_EQ(again->ToJson()["tagData"]["swings"].ToInt(), 4);
    Kelvane::Json damaged = saved;
    damaged["tagData"]["swings"] = Kelvane::Json("many");
    const std::shared_ptr<ItemStack> fresh = ItemStack::CreateFromSavedJson(damaged);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->ToJson().HasKey("tagData"));
}

TEST_F(ExampleModTest, TheRecipeCraftsTwoJarsFromGlassAndATorch)
{
    const int32_t config = Id(ModKind::RECIPE_CONFIG, "Craft3x");
    const int32_t glass = Id(ModKind::ITEM, "glass");
    const int32_t torch = Id(ModKind::ITEM, "torch");
    ASSERT_GT(config, 0);
    ASSERT_GT(glass, 0);
    ASSERT_GT(torch, 0);
    ASSERT_NE(g_recipeStore, nullptr);
    RecipeSearcher searcher;
    // A column in the grid's middle: the pattern is found wherever it stands.
    searcher.input.assign(9, RecipeSlotItem{});
    searcher.input[1] = {glass, 1};
    searcher.input[4] = {torch, 1};
    searcher.input[7] = {glass, 1};
    const int32_t recipe = searcher.Search(*g_recipeStore, config);
    ASSERT_GT(recipe, 0);
    const RecipeNS::RecipeData* data = g_recipeStore->FindRecipe(recipe);
    ASSERT_NE(data, nullptr);
    ASSERT_FALSE(data->results.empty());
    // The result is made as the crafting windows make it, after the loading.
    const std::shared_ptr<ItemStack> made = ItemStack::CreateFromJson(data->results[0]);
    ASSERT_NE(made, nullptr) << data->results[0].Dump();
    EXPECT_EQ(made->ItemId(), Own(ModKind::ITEM, "firefly_jar"));
    EXPECT_EQ(made->GetStackSize(), 2);

    searcher.input[4] = {glass, 1};
    EXPECT_EQ(searcher.Search(*g_recipeStore, config), 0) << "three glass make no jar";
}

TEST_F(ExampleModTest, TheFireflyIsMadeAndLandsOnTheFloor)
{
    const int32_t type = Own(ModKind::NPC, "firefly");
    ASSERT_GT(type, 0);
    const NpcTypeRecord& record = g_npcRegistry->Type(type);
    EXPECT_EQ(record.width, 12);
    EXPECT_EQ(record.height, 10);
    ASSERT_EQ(record.drops.size(), 1u);
    EXPECT_EQ(record.drops[0].item, Own(ModKind::ITEM, "firefly_jar")) << "the mod's own name, resolved";
    NpcNS::Entity& firefly = npcs->Npcs().Create(type, 20 * 16.0, (kJarFloor - 6) * 16.0, 0, 0);
    firefly.randSeed = 1;
    for (int tick = 0; tick < 120; ++tick) {
        npcs->BeginTick();
        npcs->Move();
    }
    EXPECT_EQ(firefly.health, firefly.maxHealth) << "unhurt by the fall";
    EXPECT_GT(firefly.health, 0);
    EXPECT_DOUBLE_EQ(firefly.y + firefly.height, kJarFloor * 16.0) << "it falls onto the stone";
}

} // namespace
