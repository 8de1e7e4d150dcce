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
#include "scripting/serverscripts.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

// An entry script whose hooks record "<hook>:<operated mod>" in the global list `seen`.
std::string RecordingEntry(const std::vector<std::string>& hooks)
{
    std::string s = "seen = seen or {}\nlocal M = class('M')\n";
    for (const std::string& h : hooks)
        s += "function M:" + h + "() seen[#seen + 1] = '" + h + ":' .. (Mod.current and Mod.current.modId or 'none') end\n";
    return s + "return M\n";
}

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
