// The server's tick drives its NPCs: an NPC by a joined player falls onto the floor and lands
// (the AI pass, the free move and the sweep run each tick), while one in a loaded chunk that no
// session keeps is gone at its first counted tick.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/loader/modfixture.h"
#include "integrate/kvintegratedenv.h"
#include "net/servernpcs.h"
#include "netfixture.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "world/chunkmanager.h"

namespace {

class ServerNpcsTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/npc_config.json", R"({"ai": [{"simulated": {"netUpdate": true}}]})"},
                      {"data/npcs.json", R"([{"lander": {"ai": "simulated", "width": 16, "height": 32,
                                                          "health": 10, "gravity": true}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        NetTest::LoadTestLanguage();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        std::filesystem::remove_all(std::filesystem::path(WorldNS::Data::WorldsFolder().Str()));
    }
    void TearDown() override
    {
        h.Destroy();
        ModFixture::TearDown();
    }
    NetTest::ServerHarness h;
};

} // namespace

TEST_F(ServerNpcsTest, TheTickMovesNpcsBesideAPlayerAndDespawnsThoseNoSessionKeeps)
{
    h.Start(WorldNS::Data());
    NetTest::HonestClient client("Herder", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    // Some ticks for the sections around the player to be sent.
    h.TickN(20, [&] { client.Pump(); });
    NpcNS::Npc& npcs = h.server->Npcs()->Npcs();
    const int32_t type = RootRegistry(ModKind::NPC).GetID("lander");
    const double floorY = NetTest::FLOOR_ROW * 16.0;
    NpcNS::Entity& lander = npcs.Create(type, 512 * 16 + 40, floorY - 200, 0, 0);
    const int32_t landerId = lander.entityID;
    // Far from the player in a chunk the server holds loaded, where no session's view reaches.
    ASSERT_NE(h.server->Chunks()->GetChunk(0, 0), nullptr);
    NpcNS::Entity& stray = npcs.Create(type, 16, floorY - 64, 0, 0);
    const int32_t strayId = stray.entityID;
    h.TickN(2, [&] { client.Pump(); });
    EXPECT_EQ(npcs.GetByEntityID(strayId), nullptr) << "no ticket keeps it";
    ASSERT_TRUE(h.TickUntil([&] { return lander.HasState(EntityNS::STATE_STAND); }, [&] { client.Pump(); }));
    EXPECT_EQ(npcs.GetByEntityID(landerId), &lander);
    EXPECT_DOUBLE_EQ(lander.y, floorY - 32);
    EXPECT_GT(lander.time, 5);
}

TEST_F(ServerNpcsTest, TheTickTakesAnNpcsItemUseAfterThePlayersAndCarriesOutAKillRequest)
{
    h.Start(WorldNS::Data());
    NetTest::HonestClient client("Herder", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    h.TickN(20, [&] { client.Pump(); });
    NpcNS::Npc& npcs = h.server->Npcs()->Npcs();
    const double floorY = NetTest::FLOOR_ROW * 16.0;
    NpcNS::Entity& npc = npcs.Create(RootRegistry(ModKind::NPC).GetID("lander"), 512 * 16 + 40, floorY - 64, 0, 0);
    const int32_t id = npc.entityID;
    h.TickN(1, [&] { client.Pump(); });
    ASSERT_EQ(npcs.GetByEntityID(id), &npc);
    // A script's UseTool on a slot the NPC has: the tick's NPC uses take the request.
    npc.hasItemSlots = 1;
    npc.toolSlotCount = 2;
    npc.selectedTool = 1;
    npc.toolUseRequest = 1;
    npc.toolUseValue = 7;
    h.TickN(1, [&] { client.Pump(); });
    EXPECT_EQ(npc.toolUseRequest, 0);
    EXPECT_EQ(npc.selectedTool, 0);
    EXPECT_EQ(npc.toolUseValue, 0);
    // A script's Kill: gone after the tick's update and flush.
    npc.killRequest = 1;
    h.TickN(2, [&] { client.Pump(); });
    EXPECT_EQ(npcs.GetByEntityID(id), nullptr);
}
