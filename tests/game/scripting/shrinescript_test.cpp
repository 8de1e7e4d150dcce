// The base mod's healing shrine in the server's machine: a click heals the player who made it and
// spends the shrine, a click on a spent shrine heals nothing, and a random tick charges it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "loader/kindstable.h"
#include "net/scriptworld.h"
#include "players/playerserver.h"
#include "support/kvtestpaths.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

// Runs the repository's own Grovanthel mod rather than a script written in the test, so changing
// the shrine's heal amount or tags there changes the numbers expected here.
class ShrineScriptTest : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The recursive copy creates only the last folder of its target, so the parent "mods" has
        // to exist first.
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
    }
    void TearDown() override
    {
        // The script worlds hold plain pointers to the chunks and map local to a test body, which
        // are gone by now; clearing them keeps a later test from reaching dead objects.
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        // The healing test moves this thread to the server side; the base fixture's tear-down and
        // the next test get it back on the client side.
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }
};

TEST_F(ShrineScriptTest, AClickHealsAndSpendsTheShrineAndARandomTickChargesItAgain)
{
    LoadMods();
    const int shrine = RootRegistry(ModKind::BLOCK).FindID("shrine");
    ASSERT_GT(shrine, 0);
    StartVM(GameVM::SERVER);
    // Checked before any click, so that a missing hook is told apart from one that runs and heals
    // nothing.
    ASSERT_TRUE(g_blockDataTable->Get(shrine).serverVM->HasHook(BlockNS::ScriptHook::ON_CLICKED));

    Kelvane::IntegratedEnv::SetCurrentServerThread();
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, *g_blockDataTable};
    // The shrine's unit (30, 40) lies in chunk (0, 0), which has to be there before the block is
    // placed.
    chunks.AddChunk(0, 0);
    PlayerNS::PlayerServer players;
    BlockNS::ActionServer::Services services;
    services.map = &map;
    services.players = &players;
    BlockNS::ActionServer actions(services);
    ScriptWorlds::Server() = ScriptWorld{&chunks, &map, &players, &actions, nullptr, nullptr, nullptr};
    map.PlaceFront(30, 40, shrine);
    Account account;
    account.name = "Ann";
    PlayerNS::Entity* ann = nullptr;
    KvTest::Logged([&] { ann = players.GetPlayer(players.CreatePlayer(29 * 16.0, 38 * 16.0, account)); });
    ASSERT_NE(ann, nullptr);
    // Starts from 99, which is neither tag expected below, so a lookup that writes nothing cannot
    // pass as charged (0) or spent (1).
    const auto tag = [&] {
        int id = 0;
        uint32_t t = 99;
        map.GetFrontIDTag(30, 40, id, t);
        return t;
    };

    // Each charge heals 6: 50 becomes 56, stays 56 on the spent shrine, and becomes 62 after the
    // random tick.
    ann->health = 50;
    KvTest::Logged([&] { actions.ClickFront(30, 40, *ann); });
    EXPECT_EQ(ann->health, 56);
    EXPECT_EQ(tag(), 1u) << "spent";
    KvTest::Logged([&] { actions.ClickFront(30, 40, *ann); });
    EXPECT_EQ(ann->health, 56) << "a spent shrine heals nothing";
    KvTest::Logged([&] { actions.RandomTickFront(30, 40); });
    EXPECT_EQ(tag(), 0u) << "charged again";
    KvTest::Logged([&] { actions.ClickFront(30, 40, *ann); });
    EXPECT_EQ(ann->health, 62);
    // Covers all three clicks and the random tick: a hook that failed after changing health or tag
    // would show only here.
    EXPECT_EQ(actions.HookFailures(), 0);
}

// The client's glow: a spent shrine draws nothing; a charged one reaches the drawing device with
// every argument bound (without a device in this test, the draw is refused there and reported).
TEST_F(ShrineScriptTest, TheClientDrawsTheGlowOfAChargedShrineOnly)
{
    LoadMods();
    const int shrine = RootRegistry(ModKind::BLOCK).FindID("shrine");
    ASSERT_GT(shrine, 0);
    StartVM(GameVM::CLIENT);
    BlockNS::BlockScript& script = *g_blockDataTable->Get(shrine).clientVM;
    ASSERT_TRUE(script.HasHook(BlockNS::ScriptHook::POST_RENDER_FURNITURE));
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, *g_blockDataTable};
    chunks.AddChunk(0, 0);
    ScriptWorlds::Client() = ScriptWorld{&chunks, &map, nullptr, nullptr, nullptr, nullptr, nullptr};
    map.PlaceFront(30, 40, shrine);
    // Written straight into the unit, as no server runs here to spend the shrine.
    chunks.FindUnit(30, 40)->frontTag = 1;
    // Starting from ABSENT, the DONE below can only come from the hook's run.
    BlockNS::HookRun run = BlockNS::HookRun::ABSENT;
    std::string log = KvTest::Logged([&] { run = script.RunFrameHook(BlockNS::ScriptHook::POST_RENDER_FURNITURE, 30, 40, 5); });
    EXPECT_EQ(run, BlockNS::HookRun::DONE) << log;
    chunks.FindUnit(30, 40)->frontTag = 0;
    log = KvTest::Logged([&] { run = script.RunFrameHook(BlockNS::ScriptHook::POST_RENDER_FURNITURE, 30, 40, 5); });
    // Here FAILED is the wanted result: with the log's message it shows that the charged shrine's
    // script got as far as the draw.
    EXPECT_EQ(run, BlockNS::HookRun::FAILED);
    EXPECT_NE(log.find("GraphicsDevice is not started"), std::string::npos) << log;
}

} // namespace
