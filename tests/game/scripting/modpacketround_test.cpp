// A mod's own messages through the whole game: a client script writes to its mod's server-bound
// record and sends it; the hosted server's script reads it in the mod's reader with the sending
// player and answers through the client-bound record to that player; the client script's reader
// reads the answer. Real server, in-process transport, both machines.
#include <gtest/gtest.h>

#include <string>

#include "game/net/netfixture.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "net/scriptworld.h"
#include "scripting/modlisteners.h"
#include "scripting/serverscripts.h"
#include "scripting/stubindexscope.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

const char kEchoServer[] = R"(
local M = class('M')
function M:init()
  local mod = Mod.GetByID('m1')
  mod:RegisterServerBoundReaderCallback(function(player)
    local r = mod.serverBoundPacket.readerBuffer
    local w = mod.clientBoundPacket.writerBuffer
    w:writeInt(r:readInt() * 2)
    w:writeString(player.name .. ' via ' .. Mod.current.modId)
    sent = mod.clientBoundPacket:Send(player)
  end)
end
return M
)";

class ModPacketRound : public ScriptFixture {};

TEST_F(ModPacketRound, AClientScriptsMessageIsAnsweredByTheServersScript)
{
    WriteBaseMod();
    WriteMod("m1", Package("m1"), {{"init.lua", kEchoServer}});
    LoadMods();
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    NetTest::LoadTestLanguage();
    StartVM(GameVM::CLIENT);
    Run(GameVM::CLIENT, R"(
        heard = {}
        local mod = Mod.GetByID('m1')
        mod:RegisterClientBoundReaderCallback(function()
          local r = mod.clientBoundPacket.readerBuffer
          heard[#heard + 1] = r:readInt() .. ' ' .. r:readString()
        end))");

    GameServerScripts scripts;
    NetTest::ServerHarness h;
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, [&](IntegratedServer::Options& o) { o.scripts = &scripts; });
    ASSERT_TRUE(h.started);
    NetTest::HonestClient client("Roundtrip", false, &ModListeners::Of(false));
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    ScriptWorlds::Client().serverWriter = client.writer.get();

    EXPECT_EQ(Eval(GameVM::CLIENT, "(function() local p = Mod.GetByID('m1').serverBoundPacket "
                                   "p.writerBuffer:writeInt(21) return p:Send() end)()"),
              "true");
    EXPECT_EQ(Eval(GameVM::CLIENT, "Mod.GetByID('m1').serverBoundPacket.writerBuffer.count"), "0");
    ASSERT_TRUE(h.TickUntil([&] { return Eval(GameVM::CLIENT, "#heard") == "1"; }, [&] { client.Pump(); }));
    EXPECT_EQ(Eval(GameVM::CLIENT, "heard[1]"), "42 Roundtrip via m1");
    EXPECT_EQ(Eval(GameVM::SERVER, "sent"), "true");

    ScriptWorlds::Client().serverWriter = nullptr;
    Logged([&] { h.server->RequestShutdown(true); });
}

} // namespace
