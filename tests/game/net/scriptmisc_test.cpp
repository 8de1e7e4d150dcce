// MiscUtils as the server's scripts use it on a hosted world with two players in game, and the
// client's twins: chat lines reach the sessions they name, the world's rules change and reach the
// clients, kicks and bans act on the sessions and the blacklist, saving is requested, rays run
// through the world's blocks, and the online players come as a list of handles that reads nil once
// a player has gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "game/net/netfixture.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/bindingunits.h"
#include "net/scriptworld.h"
#include "script/luavirtualmachine.h"
#include "world/chunkloader.h"
#include "world/worldmap.h"

using namespace NetTest;

namespace {

class ScriptMiscTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        h.Start();
        ASSERT_TRUE(h.started);
        for (HonestClient* c : {&a, &b}) {
            ASSERT_TRUE(c->Connect(h.server->Port()));
            ASSERT_TRUE(Until([&] { return c->events.local != nullptr; }));
        }
        for (auto* vm : {&serverVM, &clientVM}) vm->Start();
        for (bool server : {false, true}) {
            lua_State* L = (server ? serverVM : clientVM).GetState();
            OpenDataBindings(L);
            OpenRuntimeBindings(L);
            if (server) OpenServerServiceBindings(L);
            else OpenClientServiceBindings(L);
            OpenExtraBindings(L);
        }
        // The client's scripts read client a's copy of the world.
        ScriptWorlds::Client().clientEnvironment = &a.sink.environment;
        ScriptWorlds::Client().map = &clientMap;
        Run(true, "function named(n) local l = MiscUtils.GetOnlinePlayerList() "
                  "for i = 1, l.count do if l[i] and l[i].name == n then return l[i] end end end");
    }
    void TearDown() override
    {
        ScriptWorlds::Client() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        h.Destroy();
    }
    void Pump()
    {
        a.Pump();
        b.Pump();
    }
    bool Until(const std::function<bool()>& done) { return h.TickUntil(done, [this] { Pump(); }); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) {
            Pump();
            h.Tick();
        }
        Pump();
    }
    // The expression's value as text (tostring), or "error: " and the message.
    std::string Eval(bool onServer, const std::string& code)
    {
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        lua_State* L = (onServer ? serverVM : clientVM).GetState();
        const int top = lua_gettop(L);
        std::string out;
        const std::string chunk = code.find("return ") == std::string::npos ? "return tostring((" + code + "))" : code;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        return out;
    }
    void Run(bool onServer, const std::string& code) { ASSERT_EQ(Eval(onServer, code + " return 'ok'"), "ok") << code; }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    WorldNS::Data& World() { return h.server->World(); }

    ServerHarness h;
    HonestClient a{"Ayla", true}, b{"Brom", true};
    WorldNS::WorldMap clientMap{a.chunks, h.blocks};
    Kelvane::LuaVirtualMachine serverVM, clientVM;
};

} // namespace

TEST_F(ScriptMiscTest, ChatLinesReachTheSessionsTheyNameAndAnEmptyLineNone)
{
    a.events.chatLines.clear();
    b.events.chatLines.clear();
    EXPECT_EQ(Eval(true, "MiscUtils.Unicast(named('Ayla'), 'to ayla')"), "to ayla");
    EXPECT_EQ(Eval(true, "MiscUtils.UnicastUTF8(named('Brom'), 'to brom')"), "to brom");
    EXPECT_EQ(Eval(true, "MiscUtils.Broadcast('to all')"), "to all");
    EXPECT_EQ(Eval(true, "MiscUtils.BroadcastUTF8('')"), "");
    EXPECT_EQ(Eval(true, "MiscUtils.Unicast(named('Ayla'), '')"), "");
    // A player nobody plays is refused as the argument it is not.
    EXPECT_TRUE(Has(Eval(true, "MiscUtils.Unicast(nil, 'x')"), "error in function 'Unicast'"));
    Steps(4);
    EXPECT_EQ(a.events.chatLines, (std::vector<std::string>{"to ayla", "to all"}));
    EXPECT_EQ(b.events.chatLines, (std::vector<std::string>{"to brom", "to all"}));
    // The client's twins answer the text and send nothing.
    a.events.chatLines.clear();
    EXPECT_EQ(Eval(false, "MiscUtils.Broadcast('from a client')"), "from a client");
    Steps(4);
    EXPECT_TRUE(a.events.chatLines.empty());
}

TEST_F(ScriptMiscTest, TheOnlinePlayersAreACopyOfHandlesThatReadsNilOnceAPlayerHasGone)
{
    EXPECT_EQ(Eval(true, "MiscUtils.GetOnlinePlayerList().count"), "2");
    // Each call is a list of the script's own: keeping one is safe across later calls.
    Run(true, "kept = MiscUtils.GetOnlinePlayerList() other = MiscUtils.GetOnlinePlayerList()");
    EXPECT_EQ(Eval(true, "rawequal(kept, other)"), "false");
    EXPECT_EQ(Eval(true, "kept[1].name .. kept[2].name == 'AylaBrom' or kept[1].name .. kept[2].name == 'BromAyla'"), "true");
    for (const char* bad : {"kept[0]", "kept[3]", "kept[-1]"}) EXPECT_TRUE(Has(Eval(true, bad), "error")) << bad;
    Run(true, "for i = 1, kept.count do if kept[i].name == 'Brom' then bromAt = i end end");
    b.client.Close();
    ASSERT_TRUE(Until([&] { return h.server->Players()->PlayerCount() == 1; }));
    EXPECT_EQ(Eval(true, "kept[bromAt]"), "nil");
    EXPECT_EQ(Eval(true, "kept[3 - bromAt].name"), "Ayla");
    EXPECT_EQ(Eval(true, "MiscUtils.GetOnlinePlayerList().count"), "1");
    // The client has no sessions: an empty list.
    EXPECT_EQ(Eval(false, "MiscUtils.GetOnlinePlayerList().count"), "0");
}

TEST_F(ScriptMiscTest, TheWorldsRulesChangeWithinTheirRangesAndReachTheClients)
{
    Run(true, "MiscUtils.SetPVP(false) MiscUtils.SetSafeBlow(true) MiscUtils.SetGameMode(1.7)");
    EXPECT_TRUE(World().noPvp);
    EXPECT_TRUE(World().noBlowTiles);
    EXPECT_EQ(World().gameMode, 1);
    EXPECT_EQ(Eval(true, "tostring(MiscUtils.GetPVP()) .. tostring(MiscUtils.GetSafeBlow()) .. MiscUtils.GetGameMode()"),
              "falsetrue1");
    // Modes outside 0..2, and numbers that are no number, change nothing.
    for (const char* mode : {"3", "-1", "2.5e9", "-2^40", "0/0", "1/0", "-1/0"}) {
        Run(true, std::string("MiscUtils.SetGameMode(") + mode + ")");
        EXPECT_EQ(World().gameMode, 1) << mode;
    }
    ASSERT_TRUE(Until([&] { return a.world.noPvp && a.world.noBlowTiles && a.world.gameMode == 1; }));
    EXPECT_EQ(Eval(false, "tostring(MiscUtils.GetPVP()) .. tostring(MiscUtils.GetSafeBlow()) .. MiscUtils.GetGameMode()"),
              "falsetrue1");
    // The client's setters change nothing.
    Run(false, "MiscUtils.SetPVP(true) MiscUtils.SetGameMode(0) MiscUtils.SetSafeBlow(false)");
    EXPECT_TRUE(World().noPvp);
    EXPECT_EQ(World().gameMode, 1);
    EXPECT_TRUE(World().noBlowTiles);
}

TEST_F(ScriptMiscTest, KicksAndBansActOnTheSessionsAndTheBlacklistLetterCaseAside)
{
    struct Case {
        const char* code;
        const char* result;
    };
    const Case cases[] = {
        {"select(1, MiscUtils.KickPlayer('Nobody')) == false and select(2, MiscUtils.KickPlayer('Nobody'))", "Nobody"},
        {"MiscUtils.RemoveBan('Nobody')", "false"},
        {"select(2, MiscUtils.RemoveBan('Nobody'))", "Nobody"},
        {"MiscUtils.GetBlackList().count", "0"},
        {"MiscUtils.Ban('BROM')", "BROM"},
        {"MiscUtils.Ban('brom')", "brom"},
        {"MiscUtils.GetBlackList().count", "1"},
        {"MiscUtils.GetBlackList()[1]", "BROM"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(true, c.code), c.result) << c.code;
    ASSERT_TRUE(Until([&] { return !b.events.disconnects.empty(); }));
    EXPECT_EQ(World().blacklist, (std::vector<std::string>{"BROM"}));
    // The list a script got is its copy: writing it leaves the world's alone.
    Run(true, "local l = MiscUtils.GetBlackList() l[1] = 'Someone'");
    EXPECT_EQ(World().blacklist, (std::vector<std::string>{"BROM"}));
    EXPECT_EQ(Eval(true, "MiscUtils.RemoveBan('Brom')"), "true");
    EXPECT_TRUE(World().blacklist.empty());
    // The client's twins act on nothing.
    EXPECT_EQ(Eval(false, "MiscUtils.KickPlayer('Ayla')"), "false");
    EXPECT_EQ(Eval(false, "MiscUtils.KickAllPlayers()"), "0");
    EXPECT_EQ(Eval(false, "MiscUtils.Ban('Ayla')"), "Ayla");
    EXPECT_EQ(Eval(false, "MiscUtils.GetBlackList().count"), "0");
    EXPECT_TRUE(World().blacklist.empty());
    EXPECT_EQ(Eval(true, "MiscUtils.KickPlayer('ayla')"), "true");
    ASSERT_TRUE(Until([&] { return !a.events.disconnects.empty(); }));
    EXPECT_EQ(Eval(true, "MiscUtils.KickAllPlayers()"), "0");
}

TEST_F(ScriptMiscTest, SavingIsRequestedAndThePortIsTheServers)
{
    WorldNS::ChunkLoader& loader = *h.server->Loader();
    EXPECT_TRUE(loader.IsAutoSaveEnabled());
    Run(true, "MiscUtils.SetAutoSaveEnabled(false)");
    EXPECT_FALSE(loader.IsAutoSaveEnabled());
    Run(false, "MiscUtils.SetAutoSaveEnabled(true) MiscUtils.SaveAll()");
    EXPECT_FALSE(loader.IsAutoSaveEnabled());
    EXPECT_FALSE(loader.IsSaveAllRequested());
    Run(true, "MiscUtils.SetAutoSaveEnabled(true) MiscUtils.SaveAll()");
    EXPECT_TRUE(loader.IsAutoSaveEnabled());
    EXPECT_TRUE(loader.IsSaveAllRequested());
    EXPECT_EQ(Eval(true, "MiscUtils.GetPortNumber()"), std::to_string(h.server->Port()));
    EXPECT_NE(h.server->Port(), 0);
    EXPECT_EQ(Eval(false, "MiscUtils.GetPortNumber()"), "0");
}

TEST_F(ScriptMiscTest, RaysRunThroughTheWorldsBlocks)
{
    // The floor's top is row 400 (pixel 6400); the players stand on it near column 512.
    const double x = 512 * 16 + 8, y = 380 * 16;
    const std::string at = std::to_string(x) + ", " + std::to_string(y);
    struct Case {
        std::string code;
        std::string result;
    };
    const Case cases[] = {
        {"MiscUtils.RayDistance(" + at + ", math.pi / 2)", std::to_string(6400 - static_cast<int>(y))},
        {"MiscUtils.RayDistance(" + at + ", -math.pi / 2)", "1000"},
        {"MiscUtils.RayDistance(" + at + ", -math.pi / 2, 250.9)", "250"},
        {"MiscUtils.RayDistance(0/0, 0, 0)", "0"},
        {"MiscUtils.RayDistance(" + at + ", 0, 1/0)", "0"},
        {"MiscUtils.RayReach(" + at + ", " + std::to_string(x + 100) + ", " + std::to_string(y) + ")", "true"},
        {"MiscUtils.RayReach(" + at + ", " + std::to_string(x) + ", " + std::to_string(6400 + 40) + ")", "false"},
        {"MiscUtils.RayReach(" + at + ", " + std::to_string(x + 2000.5) + ", " + std::to_string(y) + ")", "false"},
        {"MiscUtils.RayReach(" + at + ", " + std::to_string(x + 600) + ", " + std::to_string(y) + ")", "true"},
        {"MiscUtils.RayReach(0/0, 0, 0, 0)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(true, c.code), c.result) << c.code;
    // The client's rays run through its copy of the blocks: a chunk arrives section by section, so
    // the wait is for the client's copy of the cells the rays cross, not for the chunk alone.
    const auto sameUnit = [&](int column, int row) {
        const WorldNS::Unit* server = h.server->Chunks()->FindUnit(column, row);
        const WorldNS::Unit* client = a.chunks.FindUnit(column, row);
        return server && client && std::memcmp(server, client, sizeof(WorldNS::Unit)) == 0;
    };
    const auto raysPathsArrived = [&] {
        for (int row = 310; row <= 410; ++row)
            if (!sameUnit(512, row)) return false;
        for (int column = 512; column <= 650; ++column)
            if (!sameUnit(column, 380)) return false;
        return true;
    };
    ASSERT_TRUE(Until(raysPathsArrived));
    for (const Case& c : cases) EXPECT_EQ(Eval(false, c.code), c.result) << c.code << " on the client";
    // A side without a world says so.
    ScriptWorlds::Client().map = nullptr;
    EXPECT_TRUE(Has(Eval(false, "MiscUtils.RayDistance(0, 0, 0)"), "there is no world here"));
}
