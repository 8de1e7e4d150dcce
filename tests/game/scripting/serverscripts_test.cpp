// The integrated server's scripts: a hosted world starts the SERVER machine, whose mods' hooks
// (the base mod's "init.lua" among them, and a server-only mod's, but not a client-only mod's)
// run at the server's start and in every world tick, and stops it at the shut-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "game/scripting/scriptfixture.h"
#include "net/connectiontarget.h"
#include "net/integratedserver.h"
#include "net/scriptworld.h"
#include "platform/kvclock.h"
#include "scripting/serverscripts.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

using KvTest::Logged;
using KvTest::ScriptFixture;
using KvTest::RecordingEntry;

namespace {

class ServerScriptsTest : public ScriptFixture {};

TEST_F(ServerScriptsTest, AHostedWorldRunsTheServerHooksOfTheModsThatRunOnTheServer)
{
    WriteBaseMod({{"init.lua", RecordingEntry({"init", "start", "preUpdate", "update", "exit"})}});
    WriteMod("clientonly", Package("c1", "\"side\": \"CLIENT_ONLY\""), {{"init.lua", RecordingEntry({"init", "update"})}});
    WriteMod("serveronly", Package("s1", "\"side\": \"SERVER_ONLY\""), {{"init.lua", RecordingEntry({"init"})}});
    LoadMods();

    GameServerScripts scripts;
    ConnectionTarget target;
    BlockDataTable blocks;
    blocks.blocks.resize(1);
    const Kelvane::Json noMods = Kelvane::Json::MakeObject();
    IntegratedServer::Options options;
    options.scripts = &scripts;
    options.blocks = &blocks;
    options.modManifest = &noMods;
    options.ignoreHeartbeat = 0;
    WorldNS::Data world;
    world.worldName = "scripted";
    IntegratedServer server(&target, world, 0, IntegratedServer::HOSTED_PLAYER_LIMIT, options);
    Logged([&] { EXPECT_TRUE(server.StartOnServerThread()); });
    ASSERT_TRUE(target.ready.load());
    ASSERT_TRUE(GameVM::GetInstance().IsStarted(GameVM::SERVER));
    EXPECT_EQ(Eval(GameVM::SERVER, "table.concat(seen, ' ')"), "init:Grovanthel init:s1 start:Grovanthel");
    Run(GameVM::SERVER, "seen = {}");
    Logged([&] { server.TickOnServerThread(); });
    EXPECT_EQ(Eval(GameVM::SERVER, "table.concat(seen, ' ')"), "preUpdate:Grovanthel update:Grovanthel");
    EXPECT_EQ(gpOperatedMod_s, nullptr);

    Logged([&] { server.RequestShutdown(true); });
    EXPECT_TRUE(server.IsStopped());
    EXPECT_FALSE(GameVM::GetInstance().IsStarted(GameVM::SERVER));
    EXPECT_FALSE(GameVM::GetInstance().IsStarted(GameVM::WORLDGEN));
}

} // namespace

namespace {

// The server machine's map functions reach the hosted world from the server's hooks; the set-up
// machine, which has no world, gets a Lua error; after the shut-down no world is left behind.
TEST_F(ServerScriptsTest, TheServerHooksReachTheHostedWorldThroughMapUtils)
{
    WriteBaseMod({{"init.lua", "seen = {}\nlocal M = class('M')\n"
                               "function M:init() seen[#seen + 1] = 'init:' .. tostring(MapUtils.IsValid(0, 0)) end\n"
                               "function M:update()\n"
                               "  if not placed and MapUtils.IsValid(5, 5) then\n"
                               "    placed = true\n"
                               "    seen[#seen + 1] = 'set:' .. tostring(MapUtils.SetFront(5, 5, 1)) .. ':' .. MapUtils.GetFrontID(5, 5)\n"
                               "  end\n"
                               "end\nreturn M\n"}});
    LoadMods();
    StartVM(GameVM::SETUP);
    EXPECT_NE(Eval(GameVM::SETUP, "MapUtils.IsValid(0, 0)").find("MapUtils.IsValid: there is no world here"), std::string::npos);

    GameServerScripts scripts;
    ConnectionTarget target;
    BlockDataTable blocks;
    blocks.blocks.resize(2);
    blocks.blocks[1].collision = BlockNS::SOLID;
    const Kelvane::Json noMods = Kelvane::Json::MakeObject();
    IntegratedServer::Options options;
    options.scripts = &scripts;
    options.blocks = &blocks;
    options.modManifest = &noMods;
    options.ignoreHeartbeat = 0;
    WorldNS::Data world;
    world.worldName = "mapped";
    IntegratedServer server(&target, world, 0, IntegratedServer::HOSTED_PLAYER_LIMIT, options);
    Logged([&] { EXPECT_TRUE(server.StartOnServerThread()); });
    // Chunk (0, 0) arrives from the chunk thread; the hooks see it within a bounded number of ticks.
    for (int i = 0; i < 4000 && Eval(GameVM::SERVER, "tostring(placed)") != "true"; ++i) {
        Logged([&] { server.TickOnServerThread(); });
        Kelvane::Platform::SleepMs(2);
    }
    EXPECT_EQ(Eval(GameVM::SERVER, "table.concat(seen, ' ')"), "init:false set:true:1");
    const WorldNS::Unit* u = server.Chunks()->FindUnit(5, 5);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->FrontID(), 1u);

    Logged([&] { server.RequestShutdown(true); });
    EXPECT_TRUE(server.IsStopped());
    EXPECT_EQ(ScriptWorlds::Server().map, nullptr);
}

} // namespace
