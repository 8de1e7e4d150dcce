// PlayerUtils as each side's scripts see it: players by handle (a stale handle finds nothing),
// by rectangle, circle and nearest distance (sight and dying players), every player, and under a
// weapon box; the lists are copies that keep handles, so a list kept after its player has gone
// reads nil rather than freed memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blockactions/actionserver.h"
#include "blockactions/toolcheck.h"
#include "blocks/blockdatatable.h"
#include "entities/locatormanager.h"
#include "game/luaapi/membertables.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/playerlists.h"
#include "net/scriptworld.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

class PlayerUtilsTest : public testing::Test {
protected:
    void SetUp() override
    {
        blocks.blocks.resize(2);
        blocks.blocks[1].collision = BlockNS::SOLID;
        serverChunks.AddChunk(0, 0);
        clientChunks.AddChunk(0, 0);
        account.name = "Ayla";
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        // Player boxes are 20 x 42 at these top-left corners; centres at +10, +21.
        for (double x : {100.0, 160.0, 400.0}) ids.push_back(serverPlayers.CreatePlayer(x, 100, account));
        for (int32_t id : ids) serverPlayers.GetPlayer(id)->width = 20, serverPlayers.GetPlayer(id)->height = 42;
        local = clientPlayers.AddRemotePlayer(true, ids[0], serverPlayers.GetPlayer(ids[0])->uniqueID, 100, 100, account);
        copy = clientPlayers.AddRemotePlayer(false, ids[1], serverPlayers.GetPlayer(ids[1])->uniqueID, 160, 100, account);
        local->width = copy->width = 20;
        local->height = copy->height = 42;
        Rebuild();
        serverTools = std::make_unique<ToolNS::Check>(
            ToolNS::Check::World{&serverPlayers, &serverChunks, nullptr, nullptr, &blocks}, true);
        clientTools = std::make_unique<ToolNS::Check>(
            ToolNS::Check::World{&clientPlayers, &clientChunks, nullptr, nullptr, &blocks}, false);
        BlockNS::ActionServer::Services services;
        services.map = &serverMap;
        services.players = &serverPlayers;
        serverActions = std::make_unique<BlockNS::ActionServer>(services);
        ScriptWorlds::Server() = ScriptWorld{&serverChunks,       &serverMap, &serverPlayers,    serverActions.get(),
                                             nullptr,             nullptr,    nullptr,           serverTools.get()};
        ScriptWorlds::Client() =
            ScriptWorld{&clientChunks, &clientMap, nullptr, nullptr, nullptr, &clientPlayers, nullptr, clientTools.get()};

        for (auto* vm : {&clientVM, &serverVM}) vm->Start();
        for (bool server : {false, true}) {
            lua_State* L = (server ? serverVM : clientVM).GetState();
            OpenDataBindings(L);
            OpenRuntimeBindings(L);
            if (server) OpenServerServiceBindings(L);
            else OpenClientServiceBindings(L);
        }
    }
    void TearDown() override
    {
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    void Rebuild()
    {
        EntityNS::RebuildLocator(serverChunks, WorldNS::LOCATOR_PLAYER, serverPlayers);
        EntityNS::RebuildLocator(clientChunks, WorldNS::LOCATOR_PLAYER, clientPlayers);
    }
    PlayerNS::Entity& S(int i) { return *serverPlayers.GetPlayer(ids[static_cast<size_t>(i)]); }
    // Runs chunk (statements, then "return <expression>") on a side; the result as text.
    std::string Eval(bool onServer, const std::string& code)
    {
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        else Kelvane::IntegratedEnv::SetCurrentClientThread();
        lua_State* L = (onServer ? serverVM : clientVM).GetState();
        const int top = lua_gettop(L);
        std::string out;
        const std::string chunk = code.find("return ") == std::string::npos ? "return tostring((" + code + "))" : code;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    std::string Key(const PlayerNS::Entity& p)
    {
        const UNIQUE_ENTITY k = p.GetKeyValue();
        return "EntityIndex(" + std::to_string(k.entityID) + ", " + std::to_string(k.uniqueID) + ")";
    }

    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    WorldNS::WorldMap serverMap{serverChunks, blocks}, clientMap{clientChunks, blocks};
    PlayerNS::PlayerServer serverPlayers;
    PlayerNS::PlayerClient clientPlayers;
    std::unique_ptr<ToolNS::Check> serverTools, clientTools;
    std::unique_ptr<BlockNS::ActionServer> serverActions;
    Account account;
    std::vector<int32_t> ids;
    PlayerNS::Entity* local = nullptr;
    PlayerNS::Entity* copy = nullptr;
    Kelvane::LuaVirtualMachine clientVM, serverVM;
};

} // namespace

TEST_F(PlayerUtilsTest, PlayersAreFoundByHandleOnTheirSideAndStaleHandlesFindNothing)
{
    const std::string key = Key(S(1));
    EXPECT_EQ(Eval(true, "PlayerUtils.Get(" + key + ").x"), "160");
    EXPECT_EQ(Eval(true, "PlayerUtils.IsAlive(" + key + ")"), "true");
    // The client resolves the server's key to its copy.
    EXPECT_EQ(Eval(false, "PlayerUtils.Get(" + key + ") ~= nil"), "true");
    EXPECT_EQ(Eval(false, "PlayerUtils.IsAlive(" + key + ")"), "true");
    for (const char* bad : {"EntityIndex(0, 0)", "EntityIndex(99, 1)", "EntityIndex(-3, 1)"})
        for (bool server : {false, true}) {
            EXPECT_EQ(Eval(server, std::string("PlayerUtils.Get(") + bad + ")"), "nil") << bad;
            EXPECT_EQ(Eval(server, std::string("PlayerUtils.IsAlive(") + bad + ")"), "false") << bad;
        }
    // Removed, and the entry taken by a new player: the uniqueID differs.
    ASSERT_TRUE(serverPlayers.RemovePlayer(ids[1]));
    ASSERT_EQ(serverPlayers.CreatePlayer(0, 0, account), ids[1]);
    EXPECT_EQ(Eval(true, "PlayerUtils.Get(" + key + ")"), "nil");
    EXPECT_EQ(Eval(true, "PlayerUtils.IsAlive(" + key + ")"), "false");

    EXPECT_EQ(Eval(false, "PlayerUtils.GetCurrentClientPlayer().x"), "100");
    EXPECT_EQ(Eval(true, "PlayerUtils.GetCurrentClientPlayer"), "nil");
    EXPECT_TRUE(Has(Eval(true, "PlayerUtils.Get(3)"), "error in function 'Get'."));
}

TEST_F(PlayerUtilsTest, SearchesAnswerWithCopiesThatReadNilOnceTheirPlayerHasGone)
{
    // The rectangle over the first two players; the circle around the first player's centre.
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByRect(90, 90, 100, 30).length"), "2");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByRect(300, 90, 50, 30).count"), "0");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByCircle(110, 121, 59).length"), "1"); // the second's centre is 60 px away
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByCircle(110, 121, 60):GetLength()"), "2");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByCircle(110, 121, 0):Length()"), "1"); // exactly at the centre
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByCircle(111, 121, 0).length"), "0");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByCircle(110, 121, -5).length"), "0");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchByRect(90, 90, -100, 30).length"), "0");
    // Places and sizes beyond any world find nothing and never wrap.
    for (const char* far : {"PlayerUtils.SearchByRect(1e308, -1e308, 2^31, 2^31).length", "PlayerUtils.SearchByCircle(1/0, 0, 5).length",
                            "PlayerUtils.SearchByCircle(-2^31, -2^31, 2^31).length", "PlayerUtils.SearchByRect(0/0, 0, 5, 5).length"})
        EXPECT_EQ(Eval(true, far), "0") << far;
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(0/0, 0, 50)"), "nil");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(-1e300, 0, 2^31, true)"), "nil");
    EXPECT_EQ(Eval(false, "PlayerUtils.SearchByRect(90, 90, 100, 30).length"), "2");
    EXPECT_EQ(Eval(false, "PlayerUtils.SearchByRect(90, 90, 100, 30)[1] ~= nil"), "true");

    EXPECT_EQ(Eval(true, "local l = PlayerUtils.SearchByRect(90, 90, 100, 30) return tostring(l[1].x + l[2].x)"), "260");
    EXPECT_TRUE(Has(Eval(true, "PlayerUtils.SearchByRect(90, 90, 100, 30)[0]"), "invalid vector<T> subscript"));
    EXPECT_TRUE(Has(Eval(true, "PlayerUtils.SearchByRect(90, 90, 100, 30)[3]"), "invalid vector<T> subscript"));
    // A kept list: its player leaves, the element reads nil; elements are set from players or nil.
    Eval(true, "return tostring(rawset(_G, 'kept', PlayerUtils.SearchByRect(90, 90, 100, 30)))");
    ASSERT_TRUE(serverPlayers.RemovePlayer(ids[0]));
    EXPECT_EQ(Eval(true, "kept[1] == nil and kept[2] ~= nil"), "true");
    EXPECT_EQ(Eval(true, "return tostring((function() kept[1] = kept[2] kept[2] = nil return kept[1].x end)())"), "160");
    EXPECT_EQ(Eval(true, "kept[2]"), "nil");
    EXPECT_TRUE(Has(Eval(true, "return tostring((function() kept[1] = 5 end)())"), "error in function '.seti'."));
    // Lists scripts make start and stay empty; delete gives one back once.
    EXPECT_EQ(Eval(true, "MyArrayList_PlayerNS__Entity__:new().length"), "0");
    EXPECT_EQ(Eval(true, "return tostring((function() local l = MyArrayList_PlayerNS__Entity__:new() l:delete() return l.length end)())")
                  .rfind("error", 0),
              0u);

    // Every player, as a copy.
    EXPECT_EQ(Eval(true, "PlayerUtils.GetAllEntities().count"), "2");
    EXPECT_EQ(Eval(false, "PlayerUtils.GetAllEntities().count"), "2");
    EXPECT_TRUE(Has(Eval(true, "PlayerUtils.GetAllEntities()[0]"), "invalid vector<T> subscript"));
    EXPECT_EQ(Eval(true, "PlayerUtils.GetAllEntities()[1].x"), "160");
}

TEST_F(PlayerUtilsTest, TheNearestSearchHonoursSightDyingAndTheSquare)
{
    // A wall of stone between x = 130 and x = 145 from row 0 to row 20.
    for (int y = 0; y <= 20; ++y) serverMap.SetFront(8, y, 1, 0, false);
    // From (150, 121): the first player's centre is 40 px left behind the wall, the second's 20 px right.
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(150, 121, 100).x"), "160");
    S(1).dying = 1;
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(150, 121, 100)"), "nil"); // the other is behind the wall
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(150, 121, 100, true).x"), "100");
    // The square's corner counts: no radius test beyond it.
    S(1).dying = 0;
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(185, 146, 20, true).x"), "160");
    EXPECT_EQ(Eval(true, "PlayerUtils.SearchNearestPlayer(150, 121, -1, true)"), "nil");
}

TEST_F(PlayerUtilsTest, WeaponBoxesFindTheFirstPlayerUnderThemAndWriteTheHitBack)
{
    const std::string setUp = "local a = Attack(7, 1, 2) local h = EntityIndex(5, 5) ";
    // Nothing under the box: false, the handle cleared, the attack unchanged.
    EXPECT_EQ(Eval(true, "return (function() " + setUp +
                             "local r = PlayerUtils.WeaponCollide(ItemStack(), 0, ObbDouble(1000, 1000, 10, 10, 0), a, h) "
                             "return tostring(r) .. h.entityID .. a.attack end)()"),
              "false07");
    // Over the second player: found; with it skipped, nothing else is there.
    const std::string key = std::to_string(S(1).entityID);
    EXPECT_EQ(Eval(true, "return (function() " + setUp +
                             "local r = PlayerUtils.WeaponCollide(ItemStack(), 0, ObbDouble(170, 120, 10, 10, 0), a, h) "
                             "return tostring(r) .. h.entityID end)()"),
              "true" + key);
    EXPECT_EQ(Eval(true, "return (function() " + setUp + "local r = PlayerUtils.WeaponCollide(ItemStack(), 0, ObbDouble(170, 120, 10, 10, 0), a, " +
                             Key(S(1)) + ", h) return tostring(r) .. h.entityID end)()"),
              "false0");
    // The client names the hit by its server key.
    EXPECT_EQ(Eval(false, "return (function() " + setUp +
                              "local r = PlayerUtils.WeaponCollide(ItemStack(), 0, ObbDouble(170, 120, 10, 10, 0), a, h) "
                              "return tostring(r) .. h.entityID end)()"),
              "true" + key);
    EXPECT_TRUE(Has(Eval(true, "PlayerUtils.WeaponCollide(ItemStack(), 0, nil, Attack(1, 1, 1), EntityIndex(0, 0))"),
                    "error in function 'WeaponCollide'."));

    // The map test: solid under the box on both sides; only the server is asked to cut.
    serverMap.SetFront(20, 20, 1, 0, false);
    clientMap.SetFront(20, 20, 1, 0, false);
    for (bool server : {false, true}) {
        EXPECT_EQ(Eval(server, "return (function() local s, b = MapUtils.WeaponCollideWithMap(ObbDouble(328, 328, 10, 10, 0), true) "
                               "return tostring(s) .. tostring(b) end)()"),
                  "truefalse");
        EXPECT_EQ(Eval(server, "return (function() local s, b = MapUtils.WeaponCollideWithMap(ObbDouble(600, 600, 10, 10, 0), false) "
                               "return tostring(s) .. tostring(b) end)()"),
                  "falsefalse");
        EXPECT_TRUE(Has(Eval(server, "MapUtils.WeaponCollideWithMap(nil, true)"), "error in function 'WeaponCollideWithMap'."));
    }
}

TEST_F(PlayerUtilsTest, EveryFunctionAndListMemberIsDocumented)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("playerutilsmembers.txt");
    std::vector<std::pair<std::string, const Kelvane::LuaBind::MemberList*>> tables{
        {"module PlayerUtils (client)", &ClientPlayerUtilsMembers()},
        {"module PlayerUtils (server)", &ServerPlayerUtilsMembers()}};
    for (const RuntimeTable& t : PlayerListTables()) tables.push_back({std::string("class ") + t.path, &t.members()});
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        for (const Kelvane::LuaBind::Member& row : tables[i].second->Rows()) bound.push_back(MemberTables::RowText(row));
        EXPECT_EQ(documented[i].header, tables[i].first);
        EXPECT_EQ(bound, documented[i].rows) << tables[i].first;
    }
    // Every function with arguments of its kinds runs; with tables in their place it raises its error.
    for (bool server : {false, true})
        for (const Kelvane::LuaBind::Member& row : (server ? ServerPlayerUtilsMembers() : ClientPlayerUtilsMembers()).Rows()) {
            std::string args;
            for (size_t k = 0; k < row.overload.expected.size(); ++k) {
                const std::string kind = row.overload.expected[k];
                args += std::string(k ? ", " : "") +
                        (kind == "boolean"                                               ? "false"
                         : kind.find("UNIQUE_ENTITY") != std::string::npos               ? "EntityIndex(1, 1)"
                         : kind.find("ItemStackPtr") != std::string::npos                ? "ItemStack()"
                         : kind.find("ObbDouble") != std::string::npos                   ? "ObbDouble(0, 0, 4, 4, 0)"
                         : kind.find("BaseAttack") != std::string::npos                  ? "Attack(1, 1, 1)"
                                                                                         : "1");
            }
            const std::string name = std::string("PlayerUtils.") + row.name;
            EXPECT_EQ(Eval(server, name + "(" + args + ")").rfind("error", 0), std::string::npos) << name << "(" << args << ")";
            if (!row.overload.expected.empty()) {
                const std::string wrong = Eval(server, name + "({}, {}, {}, {}, {}, {}, {})");
                EXPECT_TRUE(Has(wrong, "error in function '" + std::string(row.name) + "'.")) << name << ": " << wrong;
            }
        }
    // The self checks of the two length functions name the native Length.
    EXPECT_TRUE(Has(Eval(true, "MyArrayList_PlayerNS__Entity__.GetLength(nil)"), "invalid 'self' in function 'Length'"));
    EXPECT_TRUE(Has(Eval(true, "return tostring((function() local l = PlayerUtils.GetAllEntities() l[1] = {} end)())"),
                    "error in function '.seti'."));

    // Without a world (the set-up machine), a Lua error.
    ScriptWorlds::Server() = ScriptWorld();
    EXPECT_TRUE(Has(Eval(true, "PlayerUtils.GetAllEntities()"), "PlayerUtils.GetAllEntities: there is no world here"));
}
