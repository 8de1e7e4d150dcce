// The base mod's scripted block entity as the game loads it from the build's asset store: the snow
// glass ball names the "snow_globe" AI, whose script runs in the server machine, counts the
// clicks in the entity's mod data, turns its frame and keeps the count through its saved data.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "blockactions/actionserver.h"
#include "blockactions/mapentityhost.h"
#include "blockentities/definitions.h"
#include "blockentities/entityfactory.h"
#include "blockentities/modentity.h"
#include "blocks/blockdatatable.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "integrate/kvintegratedenv.h"
#include "loader/gamedata.h"
#include "net/scriptworld.h"
#include "platform/kvmessagebox.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "scripting/blockentityscripts.h"
#include "scripting/gamevm.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using Kelvane::Json;

namespace {

// The program's working folder is the build folder, whose asset store the build generates.
struct SnowGlobeWorkingFolder {
    // The initializer runs before the constructor body, so this holds the folder as it was before
    // the switch to the build root.
    std::filesystem::path old = std::filesystem::current_path();
    SnowGlobeWorkingFolder() { std::filesystem::current_path(KV_BUILD_ROOT); }
    // Puts back both pieces of process-wide state the test changes, the working folder and the
    // asset root, even when a failed ASSERT returns early.
    ~SnowGlobeWorkingFolder()
    {
        std::filesystem::current_path(old);
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
    }
};

} // namespace

TEST(BaseModEntityScript, TheSnowGlobeCountsItsShakesInTheServerMachine)
{
    SnowGlobeWorkingFolder folder;
    Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
    // The index path is relative, so it resolves only because the folder object above has already
    // switched to the build root.
    Kelvane::g_assetRoot =
        Kelvane::AssetFolder::FromJson(Json::Load(KvTest::ReadAll(std::filesystem::path("assets/indexes/base.json"))));
    Kelvane::g_assetRoot.Rebuild();
    LoadingProgress progress;
    // Declared outside the block because the loader is destroyed at its end, before the result is
    // checked. Join comes before Succeeded so that the result is read after loading has ended.
    bool ok = false;
    {
        GameData data(progress);
        KvTest::Logged([&] {
            data.Start();
            data.Join();
            ok = data.Succeeded();
        });
    }
    ASSERT_TRUE(ok) << progress.FailureText();
    ASSERT_NE(g_blockDataTable, nullptr);
    ASSERT_NE(g_blockEntityDefinitions, nullptr);

    const int block = RootRegistry(ModKind::BLOCK).FindID("snow_glass_ball");
    const int type = RootRegistry(ModKind::BLOCK_ENTITY).FindID("snow_globe");
    ASSERT_GT(block, 0);
    ASSERT_GT(type, 0);
    const BlockNS::BlockData& b = g_blockDataTable->blocks.at(static_cast<size_t>(block));
    EXPECT_TRUE(b.hasEntity);
    EXPECT_EQ(b.entityKind, BlockNS::KIND_MOD);
    // The block and its entity type sit in separate registries; this id is the link between them,
    // and the same id finds the AI definition below.
    EXPECT_EQ(b.blockEntityId, type);
    const BlockEntityAIData* ai = g_blockEntityDefinitions->Find(type);
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(ai->serverScript, nullptr);
    ASSERT_NE(ai->clientScript, nullptr);

    Kelvane::IntegratedEnv::SetCurrentServerThread();
    KvTest::Logged([] { GameVM::GetInstance().Start(GameVM::SERVER); });
    EXPECT_TRUE(ai->serverScript->Running());
    {
        // This scope ends before the server machine is stopped, so the globes, the map and the
        // player go while the machine is still running.
        BlockNS::MachineRecipeTable recipes;
        BlockNS::EntityFactory factory{&recipes, g_blockEntityDefinitions};
        WorldNS::ChunkManager chunks;
        WorldNS::WorldMap map{chunks, *g_blockDataTable};
        BlockNS::MapEntityHost host{map};
        PlayerNS::PlayerServer players;
        chunks.AddChunk(0, 0);
        map.SetBlockEntityFactory(&factory);
        BlockNS::ActionServer::Services services;
        services.map = &map;
        services.players = &players;
        services.entities = &host;
        BlockNS::ActionServer actions(services);
        // The script world holds bare pointers to locals of this block, so it has to be filled
        // before the first click and emptied before the block ends.
        ScriptWorlds::Server() = ScriptWorld{&chunks, &map, &players, &actions, nullptr, nullptr, nullptr};

        map.SetFront(30, 40, block, 0, true);
        auto* globe = dynamic_cast<BlockNS::ModEntity*>(map.GetBlockEntity(30, 40));
        ASSERT_NE(globe, nullptr);
        EXPECT_NE(globe->instance, nullptr);
        // Blocks are 16 units wide, so the player is created at (480, 640), the corner of the
        // clicked block (30, 40).
        PlayerNS::Entity* player = players.ResolveLive(players.CreatePlayer(30 * 16, 40 * 16, Account()));
        ASSERT_NE(player, nullptr);
        const struct {
            int shakes;
            uint8_t frame;
        } steps[] = {{1, 1}, {2, 0}, {3, 1}};
        for (const auto& step : steps) {
            EXPECT_EQ(actions.ClickFront(30, 40, *player), 0);
            EXPECT_EQ(globe->modData.GetInt(0), step.shakes);
            EXPECT_EQ(globe->animation, step.frame);
        }
        EXPECT_EQ(globe->SaveScriptData()["shakes"].ToInt(), 3);
        EXPECT_EQ(globe->SaveModData()["shakes"].ToInt(), 3);

        // A fresh globe reads the count back; a damaged record leaves it at none.
        for (const char* saved : {R"({"shakes": 7})", R"({"shakes": "many"})", R"([1, 2])", "null"}) {
            // Created straight from the definition and never placed in the map, so its count can
            // come only from the loaded record.
            auto fresh = std::static_pointer_cast<BlockNS::ModEntity>(g_blockEntityDefinitions->Create(type));
            fresh->LoadScriptData(Json::Load(saved));
            // "many" has the right key but the wrong type, while the array and null have no such
            // key; all three give 0. The std::string makes the comparison one of text, not of
            // pointers.
            EXPECT_EQ(fresh->SaveScriptData()["shakes"].ToInt(), std::string(saved) == R"({"shakes": 7})" ? 7 : 0) << saved;
        }
        // Drops the pointers to the map, players and actions while those objects still exist.
        ScriptWorlds::Server() = ScriptWorld();
        chunks.RemoveChunk(0, 0);
    }
    KvTest::Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    KvTest::Logged([] { ReleaseGameData(); });
}
