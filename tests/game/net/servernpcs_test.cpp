// The server's tick drives its NPCs: an NPC by a joined player falls onto the floor and lands
// (the AI pass, the free move and the sweep run each tick), while one in a loaded chunk that no
// session keeps is gone at its first counted tick.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "game/loader/modfixture.h"
#include "integrate/kvintegratedenv.h"
#include "net/servernpcs.h"
#include "netfixture.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "content/languagestore.h"
#include "world/chunkmanager.h"

namespace {

class ServerNpcsTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/npc_config.json", R"({"ai": [{"simulated": {"netUpdate": true}}]})"},
                      {"data/npcs.json", R"([{"lander": {"ai": "simulated", "width": 16, "height": 32,
                                                          "health": 10, "gravity": true}},
                                              {"biter": {"ai": "simulated", "width": 16, "height": 32, "health": 10,
                                                         "gravity": true, "attack": 3, "knockBack": 0}},
                                              {"tamebiter": {"ai": "simulated", "width": 16, "height": 32,
                                                              "health": 10, "gravity": true, "attack": 3,
                                                              "knockBack": 0, "friendly": true}},
                                              {"mauler": {"ai": "simulated", "width": 16, "height": 32, "health": 10,
                                                          "gravity": true, "attack": 100000, "knockBack": 0}},
                                              {"bossmauler": {"ai": "simulated", "width": 16, "height": 32,
                                                              "health": 10, "gravity": true, "attack": 100000,
                                                              "knockBack": 0, "isBoss": true}}])"}});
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
    // A joined client's player on the server, some ticks after it entered (its sections sent).
    PlayerNS::Entity* JoinedPlayer(NetTest::HonestClient& client)
    {
        if (!client.Connect(h.server->Port())) return nullptr;
        if (!h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); })) return nullptr;
        h.TickN(20, [&] { client.Pump(); });
        const std::vector<SessionNS::Session*> sessions = h.SessionList();
        return sessions.size() == 1 ? h.Sessions().PlayerOf(*sessions[0]) : nullptr;
    }
    // An NPC of the type standing where the player stands.
    NpcNS::Entity& NpcOnPlayer(const char* type, const PlayerNS::Entity& player)
    {
        return h.server->Npcs()->Npcs().Create(RootRegistry(ModKind::NPC).GetID(type), player.x,
                                               player.y + player.height - 32, 0, 0);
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

// An NPC standing on a player hits it in the tick when it is hostile: a hit makes the player
// invincible for its hurt window, so the touch hurts once per window, each window; a friendly one
// never hurts.
TEST_F(ServerNpcsTest, AHostileNpcTouchingAPlayerHurtsItOncePerHurtWindow)
{
    h.Start(WorldNS::Data());
    NetTest::HonestClient client("Bitten", true);
    PlayerNS::Entity* player = JoinedPlayer(client);
    ASSERT_NE(player, nullptr);
    const int window = PlayerNS::PlayerServer::HIT_INVINCIBLE_TICKS;
    struct Row {
        const char* type;
        bool hurts;
    };
    for (const Row& r : {Row{"tamebiter", false}, Row{"biter", true}}) {
        SCOPED_TRACE(r.type);
        // Out of any earlier window, in health (no scripts give a joining player any).
        ASSERT_TRUE(h.TickUntil([&] { return !player->isInvincible; }, [&] { client.Pump(); }));
        player->maxHealth = player->health = 100;
        NpcNS::Entity& npc = NpcOnPlayer(r.type, *player);
        const int32_t npcId = npc.entityID;
        std::vector<int> hits;
        int32_t health = player->health;
        for (int tick = 0; tick < 3 * window + 10; ++tick) {
            h.TickN(1, [&] { client.Pump(); });
            if (player->health < health) hits.push_back(tick);
            health = player->health;
        }
        ASSERT_EQ(h.server->Npcs()->Npcs().GetByEntityID(npcId), &npc);
        EXPECT_FALSE(player->dying);
        if (!r.hurts) {
            EXPECT_TRUE(hits.empty()) << hits.size() << " hits";
        } else {
            ASSERT_EQ(hits.size(), 4u) << "the first tick, then once each window";
            EXPECT_EQ(hits[0], 0) << "the tick the NPC stands on the player";
            for (size_t i = 1; i < hits.size(); ++i) EXPECT_EQ(hits[i] - hits[i - 1], window) << "hit " << i;
        }
        h.server->Npcs()->Npcs().Remove(npc);
    }
}

// The hit of a touching NPC is the NPC's (reason 16 with the NPC as the source): the death it
// deals is told as that NPC's.
TEST_F(ServerNpcsTest, ADeathByATouchingNpcIsToldAsTheNpcs)
{
    h.Start(WorldNS::Data());
    NetTest::HonestClient client("Mauled", true);
    PlayerNS::Entity* player = JoinedPlayer(client);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(h.TickUntil([&] { return !player->isInvincible; }, [&] { client.Pump(); }));
    player->maxHealth = player->health = 100;
    // Death texts, each its own: a death of another reason reads otherwise.
    LanguageStore& texts = LanguageStore::GetInstance();
    texts.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [
        ["LANG_DEATH_UNKNOWN", "%s died"], ["LANG_DEATH_UNKNOWN2", "%s passed"], ["LANG_DEATH_UNKNOWN3", "%s left us"],
        ["LANG_DEATH_UNKNOWN4", "%s is no more"], ["LANG_DEATH_KILLED", "%s was killed"],
        ["LANG_DEATH_NPC", "%s was slain by %s"], ["LANG_DEATH_ONLY", "%s is dead"]]})");
    texts.Select(LANGUAGE_ENGLISH);
    NpcNS::Entity& mauler = NpcOnPlayer("mauler", *player);
    const size_t linesBefore = client.events.chatLines.size();
    h.TickN(1, [&] { client.Pump(); });
    ASSERT_TRUE(player->dying);
    ASSERT_TRUE(h.TickUntil([&] { return client.events.chatLines.size() > linesBefore; }, [&] { client.Pump(); }));
    PlayerNS::DamageSource byNpc;
    byNpc.reason = PlayerNS::REASON_NPC;
    byNpc.source = UNIQUE_ENTITY{mauler.entityID, mauler.uniqueID};
    const std::string told = client.events.chatLines.back();
    EXPECT_EQ(told, h.server->Players()->DeathMessage(byNpc, *player));
    for (const char* other : {"Mauled died", "Mauled passed", "Mauled left us", "Mauled is no more", "Mauled is dead"})
        EXPECT_NE(told, other);
}

// A player killed at her spawn point comes back there without what killed her: the hostile NPCs
// around the place are sent away, friendly ones and bosses stay, one beyond the cleared area
// stays; and for the respawn's protection nothing that stays hurts her.
TEST_F(ServerNpcsTest, ARespawnSendsTheHostilesAroundItsPlaceAwayAndIsProtected)
{
    h.Start(WorldNS::Data());
    NetTest::HonestClient client("Reborn", true);
    PlayerNS::Entity* player = JoinedPlayer(client);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(h.TickUntil([&] { return !player->isInvincible; }, [&] { client.Pump(); }));
    NpcNS::Npc& npcs = h.server->Npcs()->Npcs();
    {
        // A boss is not sent away (asked directly: a boss leaves the dead by itself).
        player->isInvincible = 1;
        player->invincibleTime = 1000;
        NpcNS::Entity& boss = NpcOnPlayer("bossmauler", *player);
        const int32_t biter = NpcOnPlayer("biter", *player).entityID;
        h.server->Npcs()->SendAwayHostilesAround(player->x + player->width / 2.0, player->y + player->height / 2.0, 64);
        h.TickN(2, [&] { client.Pump(); });
        EXPECT_EQ(npcs.GetByEntityID(biter), nullptr);
        ASSERT_EQ(npcs.GetByEntityID(boss.entityID), &boss);
        npcs.Remove(boss);
        player->isInvincible = 0;
        player->invincibleTime = 0;
    }
    player->maxHealth = player->health = 100;
    player->hasSpawn = 1;
    player->spawnXi = static_cast<int32_t>(std::floor(player->x / 16.0));
    player->spawnYi = static_cast<int32_t>(std::floor(player->y / 16.0));
    const int32_t mauler = NpcOnPlayer("mauler", *player).entityID;
    const int32_t tame = NpcOnPlayer("tamebiter", *player).entityID;
    NpcNS::Entity& far = NpcOnPlayer("biter", *player);
    far.x += PlayerNS::PlayerServer::RESPAWN_CLEAR_RADIUS + 64;
    const int32_t farId = far.entityID;
    h.TickN(1, [&] { client.Pump(); });
    ASSERT_TRUE(player->dying);
    ASSERT_TRUE(h.TickUntil([&] { return !player->dying; }, [&] { client.Pump(); }));
    h.TickN(2, [&] { client.Pump(); });
    EXPECT_EQ(npcs.GetByEntityID(mauler), nullptr) << "the hostile beside the spawn point is gone";
    EXPECT_NE(npcs.GetByEntityID(tame), nullptr) << "a friendly NPC stays";
    EXPECT_NE(npcs.GetByEntityID(farId), nullptr) << "beyond the cleared area";
    // A hostile walks onto her: for the respawn's invincibility it hurts nothing.
    NpcOnPlayer("mauler", *player);
    for (int tick = 0; tick < PlayerNS::PlayerServer::RESPAWN_INVINCIBLE_TICKS - 4; ++tick) {
        h.TickN(1, [&] { client.Pump(); });
        ASSERT_FALSE(player->dying) << "killed " << tick << " ticks after the respawn";
    }
}
