// The integrated server: hosting a world folder (one that cannot be read is not hosted and not
// written), the start with its scripts on the right side and thread, a network that cannot
// start (the client learns it, nothing is written), and the shut-down that saves the world.
#include <gtest/gtest.h>

#include <cstring>

#include "worldgen/noise.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/clientdiglist.h"
#include "game/blockactions/blockfixture.h"
#include "integrate/kvintegratedenv.h"
#include "net/serverboundreader.h"
#include "net/serverboundwriter.h"
#include "envfixture.h"
#include "netfixture.h"
#include "script/luacallback.h"
#include "support/kvtestfiles.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundsender.h"
#include "entities/locatormanager.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "buffs/buffregistry.h"
#include "client/eatrequest.h"
#include "client/throwrequest.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldclock.h"
#include "world/worldmap.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/actionserver.h"
#include "blockactions/liquidsimulator.h"
#include "blocks/behaviours.h"
#include "blockactions/nativebehaviours.h"
#include "blockentities/electricentities.h"
#include "world/cabletag.h"
#include "world/worldmap.h"
#include "game/items/itemfixture.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "items/itemai.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "drops/dropserver.h"
#include "net/serverorbs.h"
#include "orbs/orbclient.h"
#include "net/serverdrops.h"

using namespace NetTest;
namespace fs = std::filesystem;

namespace {

// Records the calls the server makes of its scripts, with the side they were made on.
class RecordingScripts : public ServerScripts {
public:
    void StartMachine() override { Note("start-machine"); }
    void StopMachine() override { Note("stop-machine"); }
    void RunHooks(Hook hook) override
    {
        static const char* const names[] = {"init", "start", "preUpdate", "update", "exit"};
        Note(names[hook]);
        if (Kelvane::IntegratedEnv::GetCurrentNetMode() != Kelvane::NetMode::Server ||
            Kelvane::LuaCallback::GetCurrentStubIndex() != 1)
            wrongSide = true;
    }
    void StartWorldGenMachine() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        worldGenThread = std::this_thread::get_id();
        worldGenStub = Kelvane::LuaCallback::GetCurrentStubIndex();
        ++worldGenStarts;
    }
    void StopWorldGenMachine() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++worldGenStops;
    }
    // The calls other than the per-tick hooks.
    std::string Calls() const
    {
        std::string out;
        for (const std::string& c : calls)
            if (c != "preUpdate" && c != "update") out += (out.empty() ? "" : " ") + c;
        return out;
    }
    int Count(const char* what) const { return static_cast<int>(std::count(calls.begin(), calls.end(), what)); }

    std::vector<std::string> calls;
    bool wrongSide = false;
    std::mutex mutex;
    std::thread::id worldGenThread;
    unsigned worldGenStub = 0;
    int worldGenStarts = 0;
    int worldGenStops = 0;

private:
    void Note(const char* what) { calls.emplace_back(what); }
};

class IntegratedServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        fs::remove_all(fs::path(WorldNS::Data::WorldsFolder().Str()));
    }
    fs::path WorldFolder(const std::string& name) { return fs::path(WorldNS::Data::WorldFolder(name).Str()); }

    // A test's items (made by the test that needs them) outlive the server, which saves the
    // stacks of its drops when it shuts down after the test's body.
    std::optional<KvTest::TestItems> testItems;
    ServerHarness h;
    RecordingScripts scripts;
};

TEST_F(IntegratedServerTest, ANetworkThatCannotStartStopsTheServerTellsTheClientAndWritesNothing)
{
    std::string log = KvTest::Logged([&] {
        h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, [&](IntegratedServer::Options& o) {
            o.scripts = &scripts;
            o.startNetwork = [](Kelvane::NetworkServer&, unsigned short&) { return false; };
        });
    });
    EXPECT_NE(log.find("Server network init failed!"), std::string::npos);
    EXPECT_FALSE(h.started);
    EXPECT_TRUE(h.target.failed.load());
    EXPECT_FALSE(h.target.ready.load());
    EXPECT_EQ(h.target.failureKey.load(), LANG_SERVER_CANNOT_CONNECT);
    EXPECT_TRUE(h.server->NetworkFailed());
    EXPECT_TRUE(h.server->IsStopped());
    EXPECT_EQ(h.server->Loader(), nullptr);
    EXPECT_TRUE(scripts.calls.empty());
    // Ticks and a shut-down change nothing now; nothing was written.
    h.Tick();
    h.server->RequestShutdown(true);
    EXPECT_FALSE(fs::exists(WorldFolder("nettest")));
    // The connecting state's reset.
    h.target.Clear();
    EXPECT_FALSE(h.target.failed.load());
}

TEST_F(IntegratedServerTest, AWorldWhoseDescriptionCannotBeReadIsNotHostedAndNotWritten)
{
    const fs::path folder = WorldFolder("broken");
    KvTest::WriteAll(folder / "base.dat", "this is no save file");
    const auto before = fs::last_write_time(folder / "base.dat");
    IntegratedServer::HostResult result;
    KvTest::Logged([&] { result = IntegratedServer::Host("broken", h.target, 0, IntegratedServer::Options()); });
    EXPECT_EQ(result.server, nullptr);
    EXPECT_EQ(result.failureKey, LANG_CANNOT_OPEN_FILE);
    EXPECT_EQ(result.failure, "Cannot open (base.dat of broken)");
    EXPECT_EQ(KvTest::ReadAll(folder / "base.dat"), "this is no save file");
    EXPECT_EQ(fs::last_write_time(folder / "base.dat"), before);
    EXPECT_FALSE(fs::exists(folder / "logins.json"));
    EXPECT_FALSE(h.target.ready.load());

    KvTest::Logged([&] { result = IntegratedServer::Host("missing", h.target, 0, IntegratedServer::Options()); });
    EXPECT_EQ(result.server, nullptr);
    EXPECT_FALSE(fs::exists(WorldFolder("missing")));
}

TEST_F(IntegratedServerTest, AReadableWorldIsHostedWithItsDescription)
{
    WorldNS::Data world;
    world.worldName = "good";
    world.worldSeed = 4242;
    world.gameMode = 1;
    ASSERT_TRUE(world.Save());
    IntegratedServer::HostResult result = IntegratedServer::Host("good", h.target, 0, IntegratedServer::Options());
    ASSERT_NE(result.server, nullptr);
    EXPECT_TRUE(result.failure.empty());
    EXPECT_EQ(result.server->World().worldSeed, 4242);
    // The process's noise takes the world's seed, its permutation shuffled as the seed's.
    Noise seeded;
    seeded.SetSeed(4242);
    EXPECT_EQ(GetGlobalNoise().Seed(), 4242);
    EXPECT_EQ(std::memcmp(GetGlobalNoise().Permutation(), seeded.Permutation(), 512), 0);
    EXPECT_EQ(result.server->World().gameMode, 1);
    EXPECT_EQ(result.server->PlayerLimit(), IntegratedServer::HOSTED_PLAYER_LIMIT);
}

TEST_F(IntegratedServerTest, ScriptsRunOnTheServerSideAndTheWorldGenerationMachineOnTheChunkThread)
{
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, [&](IntegratedServer::Options& o) { o.scripts = &scripts; });
    EXPECT_TRUE(h.started);
    EXPECT_EQ(Kelvane::IntegratedEnv::GetCurrentNetMode(), Kelvane::NetMode::Client);
    EXPECT_EQ(Kelvane::LuaCallback::GetCurrentStubIndex(), 0u);
    ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    EXPECT_EQ(Kelvane::IntegratedEnv::GetCurrentNetMode(), Kelvane::NetMode::Client);
    {
        std::lock_guard<std::mutex> lock(scripts.mutex);
        EXPECT_EQ(scripts.worldGenStarts, 1);
        EXPECT_NE(scripts.worldGenThread, std::this_thread::get_id());
        EXPECT_EQ(scripts.worldGenStub, 2u);
    }
    h.server->RequestShutdown(false);
    ASSERT_TRUE(h.TickUntil([&] { return h.server->IsStopped(); }));
    EXPECT_EQ(scripts.Calls(), "start-machine init start exit stop-machine");
    EXPECT_GT(scripts.Count("update"), 0);
    EXPECT_EQ(scripts.Count("preUpdate"), scripts.Count("update"));
    EXPECT_FALSE(scripts.wrongSide);
    std::lock_guard<std::mutex> lock(scripts.mutex);
    EXPECT_EQ(scripts.worldGenStops, 1);
}

TEST_F(IntegratedServerTest, TheShutDownSavesEverythingBeforeTheExitHooksAndTheServerStops)
{
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, [&](IntegratedServer::Options& o) { o.scripts = &scripts; });
    HonestClient client("Saver");
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    scripts.calls.clear();

    std::string log = KvTest::Logged([&] {
        h.server->RequestShutdown(false);
        EXPECT_EQ(h.server->GetRequestedRunState(), IntegratedServer::SHUTTING_DOWN);
        h.Tick();
        EXPECT_EQ(h.server->GetRunState(), IntegratedServer::SHUTTING_DOWN);
        // Asked again meanwhile: only the line again.
        h.server->RequestShutdown(false);
        EXPECT_TRUE(scripts.calls.end() == std::find(scripts.calls.begin(), scripts.calls.end(), "exit"));
        ASSERT_TRUE(h.TickUntil([&] { return h.server->IsStopped(); }, [&] { client.Pump(); }));
    });
    const size_t ready = log.find("Ready to shut down.");
    const size_t unloaded = log.find("All chunks are unloaded.");
    const size_t saved = log.find("Finish saving the world data.");
    ASSERT_NE(ready, std::string::npos);
    ASSERT_NE(unloaded, std::string::npos);
    ASSERT_NE(saved, std::string::npos);
    EXPECT_LT(ready, unloaded);
    EXPECT_LT(unloaded, saved);
    EXPECT_NE(log.find("Ready to shut down.", ready + 1), std::string::npos);
    ASSERT_FALSE(scripts.calls.empty());
    EXPECT_EQ(scripts.calls[scripts.calls.size() - 2], "exit");
    EXPECT_EQ(scripts.calls.back(), "stop-machine");
    EXPECT_EQ(h.server->Loader(), nullptr);

    // The world's description holds the spawn point chosen for the new player.
    WorldNS::Data reloaded;
    ASSERT_TRUE(WorldNS::Data::Load("nettest", reloaded));
    EXPECT_EQ(reloaded.spawnXi, 512);
    EXPECT_EQ(reloaded.spawnYi, FLOOR_ROW - 4);
}

TEST_F(IntegratedServerTest, TheWaitingShutDownTicksToTheEndAtOnce)
{
    h.Start();
    ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    std::string log = KvTest::Logged([&] { h.server->RequestShutdown(true); });
    EXPECT_TRUE(h.server->IsStopped());
    const size_t saved = log.find("Finish saving the world data.");
    ASSERT_NE(saved, std::string::npos);
    EXPECT_NE(log.find("Shut down.", saved), std::string::npos);
    EXPECT_EQ(Kelvane::IntegratedEnv::GetCurrentNetMode(), Kelvane::NetMode::Client);
    EXPECT_TRUE(fs::exists(WorldFolder("nettest") / "base.dat"));
}

TEST_F(IntegratedServerTest, InGameSessionsGetTheWorldClock)
{
    WorldNS::Data world;
    world.realDayTime = 321.5;
    world.daySpeed = 2.0;
    h.Start(world);
    HonestClient client("Clock", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    // The server's clock runs by its day speed, one step per tick; the client gets it as it stood.
    const double sent = client.world.realDayTime;
    EXPECT_EQ(client.world.daySpeed, 2.0);
    EXPECT_GT(sent, 321.5);
    EXPECT_EQ(std::fmod(sent - 321.5, 2.0), 0.0);
    EXPECT_EQ(client.world.dayTime, static_cast<int32_t>(sent));
    EXPECT_LE(sent, h.server->World().realDayTime);
    // And again every 64 ticks of the environment.
    client.world.realDayTime = 0.0;
    ASSERT_TRUE(h.TickUntil([&] { return client.world.realDayTime > sent; }, [&] { client.Pump(); }));
    EXPECT_EQ(std::fmod(client.world.realDayTime - sent, 2.0), 0.0);
    // Without a biome table no session's place is ever found, and no environment packet goes out
    // (the client would have refused one naming no biome it knows).
    for (int i = 0; i < 200; ++i) {
        h.Tick();
        client.Pump();
    }
    EXPECT_EQ(h.Last()->biomeId, 0);
    EXPECT_EQ(h.Last()->backgroundId, 0);
    EXPECT_EQ(client.reader->FailedPackets(), 0u);
    EXPECT_EQ(client.sink.environment.PrevBiome(), 0);
}

TEST_F(IntegratedServerTest, ASessionLearnsTheRulesAsItEntersAndItsBiomeWithTheClock)
{
    EnvTest::Biomes biomes;
    WorldNS::Data world;
    world.gameMode = 2;
    world.noPvp = true;
    h.Start(world);
    HonestClient client("Rules", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    // The rules equal to no change since the start: still the joiner gets them at once.
    ASSERT_TRUE(h.TickUntil([&] { return client.sink.rules > 0; }, [&] { client.Pump(); }));
    EXPECT_EQ(client.sink.rules, 1);
    EXPECT_EQ(client.world.gameMode, 2);
    EXPECT_TRUE(client.world.noPvp);
    SessionNS::Session* s = h.Last();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsInGame());

    // The floor of stone counts for no biome: the forest of the surface, sent after the clock.
    ASSERT_TRUE(h.TickUntil([&] { return client.sink.environment.PrevBiome() != 0; }, [&] { client.Pump(); }));
    EXPECT_EQ(s->backgroundId, EnvTest::SURFACE);
    EXPECT_EQ(s->biomeId, EnvTest::FOREST);
    EXPECT_EQ(client.sink.environment.Biome(), EnvTest::FOREST);
    EXPECT_EQ(client.sink.environment.Background(), EnvTest::SURFACE);

    // A change of the rules reaches the playing session once.
    h.server->World().noBlowTiles = true;
    ASSERT_TRUE(h.TickUntil([&] { return client.sink.rules == 2; }, [&] { client.Pump(); }));
    EXPECT_TRUE(client.world.noBlowTiles);
    for (int i = 0; i < 10; ++i) {
        h.Tick();
        client.Pump();
    }
    EXPECT_EQ(client.sink.rules, 2);
}

} // namespace

TEST_F(IntegratedServerTest, WhatATickWritesReachesAClientUpdatingAfterIt)
{
    // The game updates its client, then ticks the server. A reply written in a tick leaves with
    // that tick, so a join waits for no update beyond the exchanges themselves.
    h.Start();
    HonestClient client("Prompt");
    ASSERT_TRUE(client.Connect(h.server->Port()));
    const auto update = [&] {
        client.Pump();
        h.Tick();
    };
    ASSERT_TRUE(KvTest::PumpUntil(update, [&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }, 20000));
    SessionNS::Session* session = h.Last();
    ASSERT_NE(session, nullptr);
    // The tick that loaded chunk (0, 0) placed the session; the next announces the chunk, the one
    // after finds the view ready and says so (client-bound 4).
    EXPECT_EQ(session->state, SessionNS::WAITING_FOR_VIEW);
    update();
    EXPECT_EQ(session->state, SessionNS::WAITING_FOR_VIEW);
    update();
    EXPECT_EQ(session->state, SessionNS::AWAITING_CHARACTER);
    // The client reads it and answers (server-bound 5) in its next update, the server makes the
    // player in the tick after it, and the client reads the player (client-bound 5) in the
    // update after that.
    update();
    EXPECT_EQ(session->state, SessionNS::IN_GAME);
    EXPECT_EQ(client.events.local, nullptr);
    client.Pump();
    EXPECT_NE(client.events.local, nullptr);
}

TEST_F(IntegratedServerTest, EachTickListsTheJoinedPlayersInTheChunksLocatorGrids)
{
    h.Start(WorldNS::Data());
    HonestClient client("Finder", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    PlayerNS::Entity* player = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    std::vector<WorldNS::LocatorHandle> found;
    const auto findsPlayer = [&] {
        h.server->Chunks()->SearchByRect(WorldNS::LOCATOR_PLAYER, found, 200, 200, player->x - 100, player->y - 100);
        return found.size() == 1 && found[0] == EntityNS::LocatorHandleOf({player->entityID, player->uniqueID});
    };
    ASSERT_TRUE(h.TickUntil(findsPlayer, [&] { client.Pump(); }));
    // Somewhere else it is not.
    h.server->Chunks()->SearchByRect(WorldNS::LOCATOR_PLAYER, found, 50, 50, player->x + 1000, player->y);
    EXPECT_TRUE(found.empty());
}

// Drops travel with their chunk: saved into its file at the shut-down and back in the world,
// where they lay and with their age and stack, once the chunk loads again in the next run.
TEST_F(IntegratedServerTest, DropsLeaveWithTheirChunkAndComeBackWithIt)
{
    testItems.emplace();
    const auto files = [](IntegratedServer::Options& o) {
        o.serializer = std::make_shared<WorldNS::ChunkFiles>("nettest");
    };
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, files);
    ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    DropNS::DropServer& drops = h.server->Drops()->Drops();
    const double x = 512 * 16 + 8, y = FLOOR_ROW * 16 - 8;
    ASSERT_NE(drops.CreateDrop(KvTest::TestItems::DIRT, 5, 0, x, y, 0, 0), nullptr);
    ASSERT_NE(drops.CreateDrop(KvTest::TestItems::PICK, 1, 0, x + 100, y, 0, 0), nullptr);
    h.TickN(30);
    ASSERT_EQ(drops.DropCount(), 2);
    KvTest::Logged([&] { h.server->RequestShutdown(true); });
    ASSERT_TRUE(h.server->IsStopped());
    h.server.reset();

    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, files);
    ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    // (The test's blocks have no names, so the floor does not come back with the chunk: the drops
    // have just begun to fall.)
    DropNS::DropServer& again = h.server->Drops()->Drops();
    int64_t dirt = 0, picks = 0;
    again.ForEachLive([&](DropNS::Entity& d) {
        if (d.itemStack->ItemId() == KvTest::TestItems::DIRT) {
            dirt += d.itemStack->GetStackSize();
            EXPECT_NEAR(d.CentreX(), x, 1e-9);
            EXPECT_NEAR(d.CentreY(), y, 1.0);
            EXPECT_GE(d.age, 30);
            EXPECT_LT(d.age, 100);
        }
        if (d.itemStack->ItemId() == KvTest::TestItems::PICK) ++picks;
    });
    EXPECT_EQ(dirt, 5);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(again.DropCount(), 2);
}

// Orbs travel with their chunk like drops: saved into its file's "exps" at the shut-down and back
// in the next run with their place, amount, kind and age.
TEST_F(IntegratedServerTest, OrbsLeaveWithTheirChunkAndComeBackWithIt)
{
    const auto files = [](IntegratedServer::Options& o) {
        o.serializer = std::make_shared<WorldNS::ChunkFiles>("nettest");
    };
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, files);
    ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    ExperienceNS::ExperienceServer& orbs = h.server->Orbs()->Orbs();
    const double x = 512 * 16 + 8, y = FLOOR_ROW * 16 - 8;
    ASSERT_NE(orbs.CreateServerOrb(false, 0, 0, 11, x, y), nullptr);
    ASSERT_NE(orbs.CreateServerOrb(true, 0, 0, 40, x + 100, y), nullptr);
    h.TickN(30);
    ASSERT_EQ(orbs.OrbCount(), 2);
    KvTest::Logged([&] { h.server->RequestShutdown(true); });
    ASSERT_TRUE(h.server->IsStopped());
    h.server.reset();

    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, files);
    ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    ExperienceNS::ExperienceServer& again = h.server->Orbs()->Orbs();
    int experience = 0, mana = 0;
    again.ForEachLive([&](ExperienceNS::Entity& o) {
        if (o.isMana) {
            ++mana;
            EXPECT_EQ(o.amount, 40);
            EXPECT_NEAR(o.CentreX(), x + 100, 1e-9);
        } else {
            ++experience;
            EXPECT_EQ(o.amount, 11);
            EXPECT_NEAR(o.CentreX(), x, 1e-9);
        }
        EXPECT_GE(o.time, 30);
        EXPECT_LT(o.time, 100);
    });
    EXPECT_EQ(experience, 1);
    EXPECT_EQ(mana, 1);
}

// An orb beside a joined player is pulled to him and taken once: his experience grows, the client
// sees the orb come and go (26, then 28) and floats the experience and level tips (20).
TEST_F(IntegratedServerTest, AnOrbBesideAPlayerIsTakenOnceAndItsTipsReachTheClient)
{
    h.Start(WorldNS::Data());
    HonestClient client("OrbTaker", true);
    ExperienceNS::ExperienceClient copies(nullptr, client.players);
    client.sink.orbs = &copies;
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    PlayerNS::Entity* player = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    player->expLevel = 0;
    player->remainExp = 0;
    ExperienceNS::ExperienceServer& orbs = h.server->Orbs()->Orbs();
    ASSERT_NE(orbs.CreateServerOrb(false, 0, 0, 9, player->x + player->width / 2 + 40, player->y + player->height / 2),
              nullptr);
    int mostCopies = 0;
    const auto countCopies = [&] {
        client.Pump();
        int n = 0;
        copies.ForEachLive([&](ExperienceNS::Entity&) { ++n; });
        mostCopies = std::max(mostCopies, n);
    };
    ASSERT_TRUE(h.TickUntil([&] { return player->expLevel == 1; }, countCopies));
    // 9 experience from level 0: the first level costs 7, 2 remain.
    EXPECT_EQ(player->remainExp, 2);
    ASSERT_TRUE(h.TickUntil([&] { return client.sink.textTips.size() >= 2 && mostCopies == 1 && copies.OrbCount() == 0; },
                            countCopies));
    h.TickN(20);
    EXPECT_EQ(player->expLevel, 1);
    EXPECT_EQ(player->remainExp, 2);
    EXPECT_EQ(orbs.OrbCount(), 0);
    ASSERT_EQ(client.sink.textTips.size(), 2u);
    EXPECT_EQ(client.sink.textTips[0].kind, TipNS::TIP_EXPERIENCE);
    EXPECT_EQ(client.sink.textTips[0].value, 9);
    EXPECT_EQ(client.sink.textTips[1].kind, TipNS::TIP_LEVEL);
    EXPECT_EQ(client.sink.textTips[1].value, 1);
}

// A client's dig and placement over the wire: the client's dig list reports through the real
// writer, the server digs at its own pace and breaks the block with its drop, the crack stages come
// back as client-bound 50, and a placement from a backpack cell stands on the server.
TEST_F(IntegratedServerTest, AClientsDigAndPlacementReachTheServerAndTheCracksComeBack)
{
    using namespace BlockTest;
    BlockWorld content;
    // The floor generator writes id 1: dirt in these records.
    h.blocks.blocks = content.blocks.blocks;
    h.Start(WorldNS::Data());
    RecordingDrops drops;
    h.server->Actions()->SetDrops(&drops);
    const ServerHarness::StopsFirst stopsFirst(h);
    HonestClient client("Digger", true);
    client.sink.crackX = 512;
    client.sink.crackY = FLOOR_ROW;
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    const auto clientUnit = [&](int x, int y) { return client.chunks.FindUnit(x, y); };
    // The floor's section has reached the client.
    ASSERT_TRUE(h.TickUntil([&] { return clientUnit(512, FLOOR_ROW) && clientUnit(512, FLOOR_ROW)->HasFront(); },
                            [&] { client.Pump(); }));
    PlayerNS::Entity* player = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    player->x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    player->y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    player->backpackInventory->GetSlot(0)->SetStackDirect(content.Stack(SHOVEL));
    player->backpackInventory->GetSlot(1)->SetStackDirect(content.Stack(DIRT_ITEM, 4));
    const auto serverFront = [&](int x, int y) { return h.server->Chunks()->FindUnit(x, y)->FrontID(); };
    ASSERT_EQ(serverFront(512, FLOOR_ROW), uint32_t(DIRT));

    WorldNS::WorldMap clientMap(client.chunks, h.blocks);
    ClientDigList digs(clientMap);
    digs.SetSender([&](const DigPacket& p) { client.writer->WriteDigPacket(p); });
    // The player's scripts ask for the dig every tick until the block is gone on the client.
    int ticks = 0;
    for (; ticks < 100 && serverFront(512, FLOOR_ROW) != 0; ++ticks) {
        digs.Tick();
        if (clientUnit(512, FLOOR_ROW)->HasFront()) digs.Update(0, 512, FLOOR_ROW, true, 3.0f, 0, 0);
        digs.SendChanges();
        client.Pump();
        h.Tick();
    }
    EXPECT_EQ(serverFront(512, FLOOR_ROW), 0u) << "the server broke the block";
    EXPECT_GE(ticks, 20) << "not before the shovel's 20 ticks";
    EXPECT_LE(ticks, 25);
    EXPECT_EQ(drops.Count(DIRT_ITEM), 1);
    EXPECT_DOUBLE_EQ(player->backpackInventory->GetSlot(0)->GetStack()->GetDurable(), 100.0 - 1.0) << "worn by 60 / 60";
    for (int i = 0; i < 5; ++i) {
        h.Tick();
        client.Pump();
    }
    ASSERT_FALSE(client.sink.crackStages.empty());
    EXPECT_EQ(client.sink.crackStages.back(), 0) << "the crack went with the block";
    EXPECT_EQ(*std::max_element(client.sink.crackStages.begin(), client.sink.crackStages.end()), 5);

    // A placement from cell 1, beside the player.
    client.writer->WritePlaceBlockPacket(514, FLOOR_ROW - 1, 1, true, DIRT, 1);
    client.Pump();
    h.Tick();
    EXPECT_EQ(serverFront(514, FLOOR_ROW - 1), uint32_t(DIRT));
    EXPECT_EQ(player->CountItems(DIRT_ITEM), 3);
    EXPECT_EQ(h.server->Reader()->FailedPackets(), 0u);
}

TEST_F(IntegratedServerTest, ATeleportedOrRespawnedPlayerIsMovedOnItsClientAndItsViewFollows)
{
    h.Start(WorldNS::Data());
    HonestClient client("Traveller", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    PlayerNS::PlayerServer& players = *h.server->Players();
    PlayerNS::Entity* player = nullptr;
    players.ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(PlayerNS::g_playerServer, &players);

    ASSERT_TRUE(players.Teleport(*player, 600.0 * 16, 390.0 * 16, false));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local->x == 600.0 * 16; }, [&] { client.Pump(); }));
    EXPECT_EQ(client.events.local->y, 390.0 * 16);
    EXPECT_EQ(h.Last()->view.centerX, 600);
    // The server's locator finds it there after the next tick, and nowhere else.
    h.Tick();
    PlayerNS::Locator& locator = *h.server->PlayerLocator();
    const UNIQUE_ENTITY found = locator.FindNearestInRange(64, true, 600.0 * 16, 390.0 * 16);
    EXPECT_EQ(found.entityID, player->entityID);
    EXPECT_EQ(locator.FindNearestInRange(64, true, 100.0 * 16, 390.0 * 16).entityID, 0);

    // A deadly hit: the client learns it is dying, and 600 ticks later it stands at the spawn.
    player->health = 5;
    BaseAttack attack;
    attack.attack = 50;
    ASSERT_TRUE(PlayerNS::StrikePlayer(players, PlayerNS::DamageSource{}, *player, attack, 0, false, 0.0));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local->dying == 1; }, [&] { client.Pump(); }));
    ASSERT_TRUE(h.TickUntil([&] { return player->dying == 0; }, [&] { client.Pump(); }));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local->dying == 0; }, [&] { client.Pump(); }));
    EXPECT_EQ(client.events.local->x, PlayerNS::PlayerServer::WORLD_SPAWN_X * 16.0);
    // The spawn was moved onto the floor: the player's box stands on it.
    EXPECT_EQ(client.events.local->y + 4 * 16, FLOOR_ROW * 16.0);
    h.Destroy();
    EXPECT_EQ(PlayerNS::g_playerServer, nullptr);
}

TEST_F(IntegratedServerTest, EachTickMovesLiquidsAndFallingBlocks)
{
    constexpr int32_t SAND = 2, WATER = 1;
    h.blocks.blocks.resize(3);
    h.blocks.At(SAND).collision = BlockNS::SOLID;
    h.blocks.At(SAND).gravity = true;
    h.Start();
    // A player keeps the chunks around it loaded.
    HonestClient client("Watcher", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    PlayerNS::Entity* player = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    WorldNS::ChunkManager& chunks = *h.server->Chunks();
    const int sandX = WorldNS::PixelToUnit(player->x) + 12, waterX = sandX + 20, top = FLOOR_ROW - 20;
    ASSERT_TRUE(h.TickUntil([&] { return chunks.IsAreaLoaded(sandX - 2, top - 2, 40, 30); }, [&] { client.Pump(); }));
    // A block placed in mid-air, and water woken as the block actions or a script wake it, over
    // a pit one unit wide on the floor.
    ASSERT_TRUE(h.server->Actions()->PlaceFront(sandX, top, SAND, 0, true, false, false));
    h.server->Map()->SetFront(waterX - 1, FLOOR_ROW - 1, STONE, 0, false);
    h.server->Map()->SetFront(waterX + 1, FLOOR_ROW - 1, STONE, 0, false);
    chunks.FindUnit(waterX, top)->SetLiquidBits(WATER, 63);
    h.server->Liquids()->TriggerLiquid(waterX, top);
    const auto landed = [&] {
        return chunks.FindUnit(sandX, FLOOR_ROW - 1)->FrontID() == static_cast<uint32_t>(SAND) &&
               chunks.FindUnit(waterX, FLOOR_ROW - 1)->LiquidAmount() == 63u;
    };
    ASSERT_TRUE(h.TickUntil(landed, [&] { client.Pump(); }));
    EXPECT_EQ(chunks.FindUnit(sandX, top)->FrontID(), 0u);
    EXPECT_EQ(chunks.FindUnit(waterX, top)->LiquidAmount(), 0u);
}

namespace {

// Chunk files as a save caught them: the floor, and over it a column of water still falling.
class FallingWaterFiles final : public WorldNS::ChunkSerializer {
public:
    bool HasFile(int32_t, int32_t cy) override { return cy == 0; }
    bool Load(WorldNS::ChunkBuffer& buffer) override
    {
        WorldNS::FloorChunkGenerator(FLOOR_ROW, STONE).Generate(buffer);
        // A basin three units wide and five deep holds it all (on an open floor the leveling
        // would spread it thinner than a unit).
        for (int y = FLOOR_ROW - 5; y < FLOOR_ROW; ++y) {
            buffer.At(WATER_X - 2, y).SetFrontIDBits(STONE);
            buffer.At(WATER_X + 2, y).SetFrontIDBits(STONE);
        }
        for (int y = 100; y < 110; ++y) buffer.At(WATER_X, y).SetLiquidBits(1, 63);
        return true;
    }
    void Save(WorldNS::ChunkBuffer&) override {}
    static constexpr int WATER_X = 300;
};

} // namespace

// A chunk read from its file has its liquids settled before the server uses it: the water a save
// caught in mid-air lies on the floor when the chunk is loaded, before any tick moved it.
TEST_F(IntegratedServerTest, ChunksReadFromTheirFilesComeWithSettledLiquids)
{
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT,
            [](IntegratedServer::Options& o) { o.serializer = std::make_shared<FallingWaterFiles>(); });
    HonestClient client("Reader", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    PlayerNS::Entity* player = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    WorldNS::ChunkManager& chunks = *h.server->Chunks();
    const int32_t cx = WorldNS::PixelToUnit(player->x) >> 10, x0 = cx * 1024;
    ASSERT_TRUE(h.TickUntil([&] { return chunks.IsAreaLoaded(x0, 0, 1023, FLOOR_ROW); }, [&] { client.Pump(); }));
    int floating = 0, lying = 0;
    for (int y = 0; y < FLOOR_ROW - 5; ++y) floating += chunks.FindUnit(x0 + FallingWaterFiles::WATER_X, y)->HasLiquid();
    for (int x = -1; x <= 1; ++x) lying += chunks.FindUnit(x0 + FallingWaterFiles::WATER_X + x, FLOOR_ROW - 1)->LiquidAmount();
    EXPECT_EQ(floating, 0);
    EXPECT_EQ(lying, 3 * 63);
}

namespace {

// The item scripts as the server's tool checker asks them: every item has a server script that
// leaves hits to the native strike.
class ScriptedItems : public ItemScriptHost {
public:
    bool HasScript(const Item&) override { return true; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Kelvane::Json Save(ItemStack&) override { return Kelvane::Json(); }
    void Load(ItemStack&, const Kelvane::Json&) override {}
};

} // namespace

// A client's tool use (server-bound 11) swings its player's held sword on the server: the player
// in front of it is struck, the cobweb the blade passes through is cut and the sword wears; in a
// world without PvP nobody is struck, but the cobweb is cut all the same.
TEST_F(IntegratedServerTest, AClientsToolUseSwingsItsHeldWeaponOnTheServer)
{
    constexpr int32_t COBWEB = 2;
    h.blocks.blocks.resize(3);
    // A tile weapons destroy, with the default destruction the loader binds.
    h.blocks.At(COBWEB).type = BlockNS::TILE;
    h.blocks.At(COBWEB).isDestroyByWeapon = true;
    h.blocks.At(COBWEB).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    KvTest::TestItems& items = testItems.emplace();
    ItemAIRegistry ais;
    ais.table.Resize(2);
    ais.table.At(1).directHitPlayer = true;
    ais.table.At(1).destroyFragileBlocks = true;
    ais.table.At(1).hitDecreaseDurable = 1;
    items.registry.rows[KvTest::TestItems::SWORD].ai = 1;
    ScriptedItems scripts;
    items.registry.SetScriptHost(&scripts);
    for (const bool noPvp : {false, true}) {
        WorldNS::Data world;
        world.noPvp = noPvp;
        h.Start(world);
        HonestClient swinger("Swinger", true), target("Target", true);
        ASSERT_TRUE(swinger.Connect(h.server->Port()));
        ASSERT_TRUE(target.Connect(h.server->Port()));
        const auto pump = [&] {
            swinger.Pump();
            target.Pump();
        };
        ASSERT_TRUE(h.TickUntil([&] { return swinger.events.local && target.events.local; }, pump));
        PlayerNS::Entity* a = nullptr;
        PlayerNS::Entity* b = nullptr;
        h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) {
            (p.account.name == Kelvane::IString("Swinger") ? a : b) = &p;
        });
        ASSERT_TRUE(a && b);
        // Side by side on the floor, the swinger facing and aiming right at the target.
        a->x = 512 * 16.0;
        b->x = a->x + 30;
        a->y = b->y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
        a->facing = 1;
        a->mouseAngle = 0.0f;
        a->baseAttack.attack = 10;
        b->health = b->maxHealth = 100;
        std::shared_ptr<ItemStack> sword = items.Stack(KvTest::TestItems::SWORD, 1);
        a->backpackInventory->GetSlot(a->heldSlot)->SetStackDirect(sword);
        a->useColdTime = 0;
        // The cobweb in the blade's way, in the unit right of the swinger's centre.
        const int webX = static_cast<int>((a->x + PlayerNS::Entity::WIDTH / 2 + 10) / 16), webY = FLOOR_ROW - 2;
        h.server->Map()->SetFront(webX, webY, COBWEB, 0, false);
        h.Tick();

        swinger.writer->WritePlayerToolUsePacket(KvTest::TestItems::SWORD);
        // The tick that reads the use carries it out.
        ASSERT_TRUE(h.TickUntil([&] { return a->actionBroadcast != 0; }, pump));
        EXPECT_EQ(a->actionId, KvTest::TestItems::SWORD);
        EXPECT_EQ(a->useItem, 0) << "consumed";
        EXPECT_EQ(b->health < 100, !noPvp) << "noPvp " << noPvp;
        int id = -1;
        h.server->Map()->GetFrontID(webX, webY, id);
        EXPECT_EQ(id, 0) << "the cobweb was cut; noPvp " << noPvp;
        EXPECT_EQ(sword->GetDurable(), noPvp ? 100.0 : 99.0) << "noPvp " << noPvp;
        h.Destroy();
    }
    items.registry.SetScriptHost(nullptr);
}

TEST_F(IntegratedServerTest, TheTicksSoundsAndEffectsReachTheSessionsThatSeeThemAndNoLaterOnes)
{
    h.Start(WorldNS::Data());
    HonestClient client("Watcher", true);
    client.sink.soundCount = 10;
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    SessionNS::Session* s = h.Last();
    ASSERT_NE(s, nullptr);
    const WorldNS::ViewRect v = s->view.clientView;
    const double cx = (v.x + v.w / 2) * 16.0, cy = (v.y + v.h / 2) * 16.0;
    EffectBroadcaster& effects = *h.server->Effects();
    SoundSender& sounds = *h.server->Sounds();
    EXPECT_EQ(g_soundSender, &sounds);
    // Queued between ticks, as game code does within one: near and far.
    effects.Add(24, 0, 0, 0, 0, -1, 0, cx, cy);
    effects.Add(24, 0, 0, 0, 0, -1, 0, cx + 1e6, cy);
    effects.AddExplosion(cx, cy);
    sounds.Add(3, v.x + 1, v.y + 1, true);
    sounds.Add(4, v.x - 1000, v.y, false);
    h.Tick();
    EXPECT_TRUE(effects.Events().empty()) << "the tick flushed the queue";
    EXPECT_TRUE(sounds.Queued().empty());
    ASSERT_TRUE(KvTest::PumpUntil([&] { client.Pump(); },
                                  [&] { return !client.sink.effectEvents.empty() && !client.sink.sounds.empty(); }, 5000));
    for (int i = 0; i < 5; ++i) {
        h.Tick();
        client.Pump();
    }
    ASSERT_EQ(client.sink.effectEvents.size(), 1u);
    EXPECT_EQ(client.sink.effectEvents[0].kind, 24);
    EXPECT_EQ(client.sink.effectEvents[0].x, cx);
    ASSERT_EQ(client.sink.explosions.size(), 1u);
    EXPECT_EQ(client.sink.sounds, std::vector<int32_t>{3});
    EXPECT_EQ(client.reader->FailedPackets(), 0u);
    h.server->RequestShutdown(true);
    EXPECT_EQ(g_soundSender, nullptr) << "the sender leaves with the server world";
}

// A right click with an apple held: the client asks (26), the server eats it and gives its buff,
// which the eater's client and a watching client learn (16) and lose (17); the player file keeps
// the buff over a restart.
TEST_F(IntegratedServerTest, EatingGivesABuffTheClientsLearnAndThePlayerFileKeeps)
{
    KvTest::TestItems& items = testItems.emplace();
    const int32_t glow = RootRegistry(ModKind::BUFF).Register("glow");
    Item& apple = *items.registry.items.at(KvTest::TestItems::APPLE);
    apple.eatable = true;
    apple.food = 3;
    apple.buffs.Add(BuffNS::Entity{glow, 5000});
    h.Start(WorldNS::Data());
    {
        HonestClient eater("Eater", true), watcher("Watcher", true);
        ASSERT_TRUE(eater.Connect(h.server->Port()));
        ASSERT_TRUE(watcher.Connect(h.server->Port()));
        const auto pump = [&] {
            eater.Pump();
            watcher.Pump();
        };
        ASSERT_TRUE(h.TickUntil([&] { return eater.events.local && watcher.events.local; }, pump));
        PlayerNS::Entity* a = nullptr;
        h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) {
            if (p.account.name == Kelvane::IString("Eater")) a = &p;
        });
        ASSERT_NE(a, nullptr);
        a->backpackInventory->GetSlot(0)->SetStackDirect(items.Stack(KvTest::TestItems::APPLE, 3));
        a->backpackInventory->GetSlot(0)->SetReplaced(true);
        a->heldSlot = 0;
        a->hunger = 10;
        PlayerNS::Entity& local = *eater.events.local;
        ASSERT_TRUE(h.TickUntil([&] { return local.backpackInventory->GetSlot(0)->GetStackRaw() != nullptr; }, pump));
        local.heldSlot = 0;

        ASSERT_TRUE(RequestEatHeldItem(local, *eater.writer));
        EXPECT_FALSE(RequestEatHeldItem(local, *eater.writer)) << "one request at a time";
        ASSERT_TRUE(h.TickUntil([&] { return local.eatPending == 0 && local.buffs.HasAnyBuff(); }, pump));
        EXPECT_EQ(a->CountItems(KvTest::TestItems::APPLE), 2);
        EXPECT_EQ(a->hunger, 13);
        EXPECT_GT(a->buffs.TimeOf(glow), 0);
        EXPECT_GT(local.buffs.TimeOf(glow), 0) << "the eater's client learns its buff";
        const auto watched = [&] { return watcher.players.FindByServerID(a->entityID); };
        ASSERT_TRUE(h.TickUntil([&] { return watched() && watched()->buffs.TimeOf(glow) > 0; }, pump));

        a->buffs.RemoveBuff(true, glow);
        ASSERT_TRUE(h.TickUntil([&] { return !local.buffs.HasAnyBuff() && !watched()->buffs.HasAnyBuff(); }, pump));
        a->buffs.AddBuff(true, glow, 4000, false);
        ASSERT_TRUE(h.TickUntil([&] { return local.buffs.TimeOf(glow) == 4000; }, pump));
    }
    KvTest::Logged([&] { h.server->RequestShutdown(true); });
    ASSERT_TRUE(h.server->IsStopped());
    h.server.reset();

    h.keepPlayers = true;
    h.Start(WorldNS::Data());
    HonestClient again("Eater", true);
    ASSERT_TRUE(again.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return again.events.local != nullptr; }, [&] { again.Pump(); }));
    PlayerNS::Entity* back = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { back = &p; });
    ASSERT_NE(back, nullptr);
    EXPECT_GT(back->buffs.TimeOf(glow), 3900) << "the player file kept the buff";
    ASSERT_TRUE(h.TickUntil([&] { return again.events.local->buffs.TimeOf(glow) > 0; }, [&] { again.Pump(); }))
        << "and the client learns it at the join";
    h.Destroy();
}

// A right click with a throwable item held: the client asks (25) along its aim and counts the
// cool-down itself; the server throws one, owned by the thrower, and takes the item.
TEST_F(IntegratedServerTest, AThrowRequestBecomesOneProjectileOfTheThrower)
{
    KvTest::TestItems& items = testItems.emplace();
    ProjectileRegistry* const savedProjectiles = g_projectileRegistry;
    ProjectileRegistry types;
    ProjectileNS::ProjectileTypeData stay;
    stay.ai = types.AddAI(ProjectileNS::ProjectileAIData{});
    stay.width = stay.height = 8;
    stay.noRemove = true;
    const int32_t shot = types.AddType(stay);
    items.registry.rows.at(KvTest::TestItems::GEM).dropable = true;
    Item& gem = *items.registry.items.at(KvTest::TestItems::GEM);
    gem.projectileID = shot;
    gem.speed = 3;
    h.Start(WorldNS::Data());
    {
        HonestClient thrower("Thrower", true);
        ASSERT_TRUE(thrower.Connect(h.server->Port()));
        ASSERT_TRUE(h.TickUntil([&] { return thrower.events.local != nullptr; }, [&] { thrower.Pump(); }));
        PlayerNS::Entity* a = nullptr;
        h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { a = &p; });
        ASSERT_NE(a, nullptr);
        a->backpackInventory->GetSlot(1)->SetStackDirect(items.Stack(KvTest::TestItems::GEM, 3));
        a->backpackInventory->GetSlot(1)->SetReplaced(true);
        a->heldSlot = 1;
        PlayerNS::Entity& local = *thrower.events.local;
        ASSERT_TRUE(h.TickUntil([&] { return local.backpackInventory->GetSlot(1)->GetStackRaw() != nullptr; },
                                [&] { thrower.Pump(); }));
        local.heldSlot = 0;
        EXPECT_FALSE(CanThrowHeldItem(local)) << "an empty hand throws nothing";
        local.heldSlot = 1;
        local.mouseAngle = 0.0f;
        ASSERT_TRUE(CanThrowHeldItem(local));
        ASSERT_TRUE(RequestThrowHeldItem(local, *thrower.writer));
        EXPECT_FALSE(RequestThrowHeldItem(local, *thrower.writer)) << "the client counts the cool-down too";
        ProjectileNS::ProjectileServer& projectiles = *h.server->Projectiles();
        ASSERT_TRUE(h.TickUntil([&] { return projectiles.ProjectileCount() == 1; }, [&] { thrower.Pump(); }));
        EXPECT_EQ(a->CountItems(KvTest::TestItems::GEM), 2);
        projectiles.ForEachLive([&](ProjectileNS::Entity& p) {
            EXPECT_TRUE(p.owner.Is(ProjectileNS::REF_PLAYER, a->entityID, a->uniqueID));
            EXPECT_GT(p.spx, 0.0) << "along the aim";
        });
        projectiles.Clear();
    }
    KvTest::Logged([&] { h.server->RequestShutdown(true); });
    h.Destroy();
    g_projectileRegistry = savedProjectiles;
}

TEST_F(IntegratedServerTest, QueuedRandomEventsReachTheBlocksBehavioursWhichReadTheServersClockAndSignalThroughItsWires)
{
    constexpr int32_t ICE = 2, DAY_SENSOR = 3, MOON_SENSOR = 4, WATER = 1;
    BlockNS::RegisterServerBehaviours();
    const auto random = [](const char* name) {
        const int32_t* id = BlockNS::BehaviourNames(BlockNS::HookKind::RANDOM_EVENT).Find(name);
        return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
    };
    h.blocks.blocks.resize(5);
    for (int32_t id : {ICE, DAY_SENSOR, MOON_SENSOR}) {
        h.blocks.At(id).collision = BlockNS::SOLID;
        h.blocks.At(id).pOnDestroy = BlockNS::DEFAULT_DESTROY;
    }
    h.blocks.At(ICE).pOnRandomEvent = random("RandomSmeltIce");
    h.blocks.At(DAY_SENSOR).pOnRandomEvent = random("RandomDayLightTrigger");
    h.blocks.At(DAY_SENSOR).isTrigger = true;
    h.blocks.At(MOON_SENSOR).pOnRandomEvent = random("RandomMoonLightTrigger");
    h.blocks.At(MOON_SENSOR).isTrigger = true;
    ASSERT_FALSE(h.blocks.At(ICE).pOnRandomEvent.Empty());
    g_wellKnownLiquids.water = WATER;
    WorldNS::Data world;
    world.dayTime = 3600; // morning
    world.realDayTime = 3600;
    h.Start(world);
    HonestClient client("Gardener", true);
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    PlayerNS::Entity* player = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
    ASSERT_NE(player, nullptr);
    WorldNS::ChunkManager& chunks = *h.server->Chunks();
    const int x = WorldNS::PixelToUnit(player->x) + 8, y = FLOOR_ROW - 1;
    ASSERT_TRUE(h.TickUntil([&] { return chunks.IsAreaLoaded(x - 30, y - 30, 60, 60); }, [&] { client.Pump(); }));
    ASSERT_FALSE(EnvirmentNS::IsNight(h.server->World().dayTime));
    WorldNS::WorldMap& map = *h.server->Map();
    // The ice between two stones, so that its water stays where it melted.
    map.SetFront(x - 1, y, STONE, 0, false);
    map.SetFront(x + 1, y, STONE, 0, false);
    map.SetFront(x, y, ICE, 20, false);
    map.SetFront(x + 3, y, DAY_SENSOR, 0, false);
    map.SetFront(x + 4, y, MOON_SENSOR, 0, false);
    // One point and one area: the ice melts into its water, the day sensor turns on (the wires
    // set a trigger's state), the moon sensor stays off by day.
    h.server->Loader()->DoRandomTick(x, y);
    ASSERT_TRUE(h.server->Loader()->DoRandomTickArea(x + 3, y, 2, 1));
    h.TickN(1, [&] { client.Pump(); });
    EXPECT_EQ(chunks.FindUnit(x, y)->FrontID(), 0u);
    int water = 0;
    for (int i = x - 30; i <= x + 30; ++i)
        for (int j = y - 30; j <= y; ++j) {
            const WorldNS::Unit* u = chunks.FindUnit(i, j);
            if (u->LiquidID() == static_cast<uint32_t>(WATER)) water += static_cast<int>(u->LiquidAmount());
        }
    EXPECT_EQ(water, 20);
    EXPECT_EQ(chunks.FindUnit(x, y)->LiquidAmount(), 20u) << "held between the stones";
    EXPECT_EQ(chunks.FindUnit(x + 3, y)->frontTag, 1u);
    EXPECT_EQ(chunks.FindUnit(x + 4, y)->frontTag, 0u);
    // At night the moon sensor turns on and the day sensor off.
    h.server->World().dayTime = 50000;
    h.server->World().realDayTime = 50000;
    ASSERT_TRUE(h.server->Loader()->DoRandomTickArea(x + 3, y, 2, 1));
    h.TickN(1, [&] { client.Pump(); });
    EXPECT_EQ(chunks.FindUnit(x + 3, y)->frontTag, 0u);
    EXPECT_EQ(chunks.FindUnit(x + 4, y)->frontTag, 1u);
    g_wellKnownLiquids = WellKnownLiquidIds();
}

// A generator feeds a storage through a cable on the running server: the cable shows the flow,
// the storage's level rises, and after a restart the level is back as the shut-down saved it.
TEST_F(IntegratedServerTest, AGeneratorFillsAStorageThroughACableAndTheLevelComesBackAfterARestart)
{
    testItems.emplace();
    // Named, so that the chunk file keeps them.
    for (const char* name : {"stone", "cable", "geo", "battery"}) RootRegistry(ModKind::BLOCK).Register(name);
    constexpr int32_t CABLE = 2, GEN = 3, BATTERY = 4;
    h.blocks.blocks.resize(5);
    const auto electric = [&](int32_t id, int32_t type, int32_t kind, const char* data, const char* placed,
                              const char* destroy) {
        BlockData& b = h.blocks.At(id);
        b.type = BlockNS::FURNITURE;
        b.width = b.height = 1;
        b.electricType = type;
        b.electricData = BlockNS::DeepPtr<ElectricNS::Data>(
            std::make_shared<ElectricNS::Data>(ElectricNS::Data::FromJson(Kelvane::Json::Load(data))));
        b.electricData->BuildPorts(1, 1);
        b.hasEntity = kind != 0;
        b.entityKind = kind;
        b.pOnPlaced = BlockNS::Hook{*BlockNS::BehaviourNames(BlockNS::HookKind::PLACED).Find(placed)};
        b.pOnDestroy = BlockNS::Hook{*BlockNS::BehaviourNames(BlockNS::HookKind::DESTROY).Find(destroy)};
    };
    BlockNS::RegisterServerBehaviours();
    electric(CABLE, 1, 0, R"({"resistance": 1})", "CablePlaced", "CableDestroy");
    electric(GEN, 2, 9, R"({"outputVoltage": 10, "maxElectricStorage": 100})", "ElectricMachinePlaced",
             "ElectricMachineDestroy");
    electric(BATTERY, 3, BlockNS::KIND_ELECTRIC_STORAGE,
             R"({"inputVoltage": 8, "outputVoltage": 4, "maxElectricStorage": 100000})", "ElectricMachinePlaced",
             "ElectricMachineDestroy");
    const auto files = [](IntegratedServer::Options& o) { o.serializer = std::make_shared<WorldNS::ChunkFiles>("nettest"); };
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, files);
    int x = 0;
    double level = 0;
    {
        // A player keeps the sections around it active, so that the storage runs.
        HonestClient client("Watcher", true);
        ASSERT_TRUE(client.Connect(h.server->Port()));
        ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
        PlayerNS::Entity* player = nullptr;
        h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
        ASSERT_NE(player, nullptr);
        WorldNS::ChunkManager& chunks = *h.server->Chunks();
        x = WorldNS::PixelToUnit(player->x) + 6;
        const int y = FLOOR_ROW - 1;
        ASSERT_TRUE(h.TickUntil([&] { return chunks.IsAreaLoaded(x - 2, y - 2, 8, 4); }, [&] { client.Pump(); }));
        ASSERT_TRUE(h.server->Actions()->PlaceFront(x + 2, y, BATTERY, 0, true, false, false));
        ASSERT_TRUE(h.server->Actions()->PlaceFront(x + 1, y, CABLE, 0, true, false, false));
        ASSERT_TRUE(h.server->Actions()->PlaceFront(x, y, GEN, 0, true, false, false));
        auto* battery = dynamic_cast<BlockNS::ElectricStorageEntity*>(h.server->Map()->GetBlockEntity(x + 2, y));
        ASSERT_NE(battery, nullptr);
        ASSERT_TRUE(h.TickUntil([&] { return battery->storage.electricStorage >= 40; }, [&] { client.Pump(); }));
        const uint32_t tag = chunks.FindUnit(x + 1, y)->frontTag;
        EXPECT_TRUE(WorldNS::CableTag::Powered(tag));
        EXPECT_EQ(WorldNS::CableTag::Amount(tag), 8u) << "what the storage takes of the 10 - 1 arriving";
        const double before = battery->storage.electricStorage;
        h.TickN(8);
        EXPECT_GT(battery->storage.electricStorage, before) << "the level rises";
        h.TickN(2);
        KvTest::Logged([&] { h.server->RequestShutdown(true); });
        ASSERT_TRUE(h.server->IsStopped());
        level = battery->storage.electricStorage;
    }
    h.server.reset();

    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, files);
    BlockNS::Entity* back = nullptr;
    ASSERT_TRUE(h.TickUntil([&] {
        back = h.server->Chunks()->GetChunk(WorldNS::ChunkOf(x), WorldNS::ChunkOf(FLOOR_ROW))
                   ? h.server->Map()->GetBlockEntity(x + 2, FLOOR_ROW - 1)
                   : nullptr;
        return back != nullptr;
    }));
    auto* battery = dynamic_cast<BlockNS::ElectricStorageEntity*>(back);
    ASSERT_NE(battery, nullptr);
    // Read back as saved; at most a few passes of charging since (8 a pass).
    EXPECT_GE(battery->storage.electricStorage, level);
    EXPECT_LE(battery->storage.electricStorage, level + 8 * 8);
    EXPECT_EQ(battery->storage.maxElectricStorage, 100000);
}
