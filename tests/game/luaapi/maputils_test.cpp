// MapUtils as the scripts of each side see it: the reads and placement checks on both sides, each
// on its own world; the world changes that act on the server only (the client's twins answer
// false); the direct cell edits on both; the Lua errors where a side has no world (the set-up
// machine) and for block and liquid ids past their tables; wrong arguments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blockactions/actionserver.h"
#include "blockactions/wiresystem.h"
#include "render/wirerenderer.h"
#include "blocks/behaviours.h"
#include "blocks/blockdatatable.h"
#include "client/actionclient.h"
#include "client/clientcamera.h"
#include "render/blockdrawer.h"
#include "render/blockrenderer.h"
#include "entities/locatormanager.h"
#include "game/luaapi/membertables.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/maputils.h"
#include "net/scriptworld.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

using namespace WorldNS;
using BlockNS::BlockData;

namespace {

// These ids index the block table. Zero is the empty cell, so the blocks start at 1 and COUNT
// comes to 5, which is both the table's size and the first id that names no block.
enum : int { STONE = 1, DIRT, CHEST, GRASS, COUNT };

// One side's world: chunk (0, 0) loaded.
struct SideWorld {
    // The map is built over the chunk manager, so chunks has to stay declared before map: members
    // are initialised in declaration order, whatever the initialiser list says.
    explicit SideWorld(const BlockDataTable& table) : map(chunks, table) { chunks.AddChunk(0, 0); }
    // Counts the units waiting in the change lists of chunk (0, 0), the one chunk loaded here.
    // Tests reset the lists and then use this to tell whether a call marked a unit as changed.
    size_t Marked()
    {
        size_t n = 0;
        for (int s = 0; s < SECTION_COUNT; ++s) n += chunks.GetChunk(0, 0)->GetSection(s).changedUnits.size();
        return n;
    }
    // Dereferences the lookup without a check, so it is only for coordinates inside the loaded
    // chunk. Cells outside it have to be tested through the Lua functions.
    Unit& U(int x, int y) { return *chunks.FindUnit(x, y); }
    ChunkManager chunks;
    WorldMap map;
};

// Holds a complete client and a complete server next to each other: a world, players, actions and
// a Lua machine for each, over one shared block table and liquid registry. SetUp publishes both
// worlds through ScriptWorlds, and Eval selects a side by marking the current thread before it
// runs the script. A test can therefore send the same expression to both sides and compare the
// answers, or change one world and see that the other stays as it was.
class MapUtilsTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[DIRT].collision = BlockNS::SOLID;
        // Three wide and two high, a chest set at (20, 10) covers x 19 to 21 and y 9 to 10. The
        // tests use (19, 9) as a sub-unit that is not the body position.
        BlockData& chest = table.blocks[CHEST];
        chest.type = BlockNS::FURNITURE;
        chest.width = 3;
        chest.height = 2;
        chest.attach = BlockNS::ATTACH_BOTTOM;
        // The block entity claims the front tag, which is why the tag functions refuse this cell
        // while they accept the plain stone.
        chest.hasEntity = true;
        BlockData& grass = table.blocks[GRASS];
        grass.type = BlockNS::FURNITURE;
        grass.isFragile = true;
        grass.attach = BlockNS::ATTACH_BOTTOM;
        // Runs after the resize so that each entry has a destroy handler, the unused entry 0
        // included. A test that enlarges the table later has to set the handler of its new entry
        // itself.
        for (BlockData& b : table.blocks) b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        // Only liquids 1 and 2 get a record, so 3 is the first id that SetLiquid must refuse.
        liquids.SetRecord(1, LiquidData());
        liquids.SetRecord(2, LiquidData());
        // The registry is a process-wide pointer. The old value is kept for TearDown to put back,
        // because the one installed here dies with the fixture.
        previousLiquids = g_liquidRegistry;
        g_liquidRegistry = &liquids;

        for (SideWorld* w : {&client, &server}) Furnish(*w);
        BlockNS::ActionServer::Services services;
        services.map = &server.map;
        services.players = &serverPlayers;
        serverActions = std::make_unique<BlockNS::ActionServer>(services);
        clientActions = std::make_unique<BlockNS::ActionClient>(client.map);
        clientActions->SetManagers(nullptr, &clientPlayers, nullptr);
        // The null members are services this side does without. A test that needs a camera, a
        // block renderer or a wire layer fills in the member itself.
        ScriptWorlds::Client() = ScriptWorld{&client.chunks, &client.map, nullptr, nullptr, nullptr, &clientPlayers, clientActions.get()};
        ScriptWorlds::Server() = ScriptWorld{&server.chunks, &server.map, &serverPlayers, serverActions.get(), nullptr, nullptr, nullptr};

        clientVM.Start();
        serverVM.Start();
        // Both machines get the same runtime bindings but different service bindings, so the name
        // MapUtils leads to the client's functions in one and to the server's in the other.
        OpenRuntimeBindings(clientVM.GetState());
        OpenClientServiceBindings(clientVM.GetState());
        OpenRuntimeBindings(serverVM.GetState());
        OpenServerServiceBindings(serverVM.GetState());
    }
    void TearDown() override
    {
        // The published worlds point at members of this fixture, so they are emptied before those
        // members are destroyed.
        ScriptWorlds::Client() = ScriptWorld();
        ScriptWorlds::Server() = ScriptWorld();
        g_liquidRegistry = previousLiquids;
        // Eval leaves the thread marked as whichever side it served last. Setting it back to the
        // client keeps a server mark from reaching the next test.
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }

    // The same cells on each side: stone with a wall at (5, 10), water (40) at (6, 10), a cell
    // marked free of liquid at (7, 10), red and green wires at (8, 10), a chest at (20, 10).
    void Furnish(SideWorld& w)
    {
        w.map.SetFront(5, 10, STONE, 0, false);
        w.map.SetWall(5, 10, STONE);
        w.chunks.SetLiquidAt(6, 10, 1, 40);
        // Liquid 2 with amount 30 stays in the raw bits beneath the no-liquid flag. The cell
        // therefore reads as dry through HasLiquid and GetLiquidID while RawLiquidID still gives
        // 2.
        w.U(7, 10).SetLiquidBits(2, 30);
        w.U(7, 10).SetFlag2(Unit::NO_LIQUID, true);
        w.U(8, 10).SetWire(1);
        // SetWire adds to the wires already there: wire 1 is bit 0 and wire 2 is bit 1, so the
        // cell ends with the mask 3 that GetWireID reports.
        w.U(8, 10).SetWire(2);
        w.map.SetFront(20, 10, CHEST, 0, false);
        // Furnishing the cells may itself mark units, so the lists are emptied to let each test
        // count from zero.
        w.chunks.ResetChangeLists();
    }

    // Every result of a Lua expression list, joined by commas, or "error: <text>".
    std::string Eval(bool onServer, const std::string& expression)
    {
        // The thread's mark decides which world a function finds, so it has to be set before the
        // script runs. Choosing the right Lua machine is not enough.
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        else Kelvane::IntegratedEnv::SetCurrentClientThread();
        lua_State* L = (onServer ? serverVM : clientVM).GetState();
        const int top = lua_gettop(L);
        std::string out;
        // LUA_MULTRET keeps each returned value. A function that returns nothing thus gives an
        // empty string, which the tests tell apart from "false" and "nil".
        if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else {
            // Each pass pops the string it made, so lua_gettop still marks the last result when
            // the loop condition reads it again.
            for (int i = top + 1; i <= lua_gettop(L); ++i) {
                if (i > top + 1) out += ",";
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                out += lua_tostring(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Arguments of the kinds a row takes.
    static std::string ValidArgs(const Kelvane::LuaBind::Member& row)
    {
        std::string args;
        for (size_t k = 0; k < row.overload.expected.size(); ++k)
        {
            const std::string kind = row.overload.expected[k];
            args += std::string(k ? ", " : "") +
                    (kind == "boolean" ? "false" : kind == "const ObbDouble" ? "ObbDouble(8, 8, 4, 4, 0)" : "1");
        }
        return args;
    }

    BlockDataTable table;
    LiquidRegistry liquids;
    LiquidRegistry* previousLiquids = nullptr;
    // Both worlds are built from the table, so it is declared above them. The Lua machines come
    // last and are therefore destroyed first, while the worlds and managers still exist.
    SideWorld client{table}, server{table};
    PlayerNS::PlayerClient clientPlayers;
    PlayerNS::PlayerServer serverPlayers;
    std::unique_ptr<BlockNS::ActionServer> serverActions;
    std::unique_ptr<BlockNS::ActionClient> clientActions;
    Kelvane::LuaVirtualMachine clientVM, serverVM;
};

} // namespace

TEST_F(MapUtilsTest, ReadsGiveTheSameAnswersOnBothSidesEachFromItsOwnWorld)
{
    const std::string chest = std::to_string(CHEST);
    const uint32_t originTag = 0;
    struct Row {
        const char* expression;
        std::string expected;
    };
    // Units are 16 pixels wide, so the centre of (5, 10) is 5 * 16 + 8 = 88 and 10 * 16 + 8 = 168.
    // The chest's centre is that of its whole area: 19 * 16 + 24 = 328 and 9 * 16 + 16 = 160.
    // Numbers passed after the coordinates to functions with several results do not alter the
    // answer. The area starting at 2147483647 ends past the 32-bit range and must still count as
    // outside.
    const std::vector<Row> rows{
        {"MapUtils.IsValid(0, 0)", "true"},
        {"MapUtils.IsValid(-1, 0)", "false"},
        {"MapUtils.IsValid(1024, 5)", "false"},
        {"MapUtils.IsValid(3.9, -0.5)", "true"}, // truncated toward zero
        {"MapUtils.IsAreaValid(0, 0, 0, 5)", "false"},
        {"MapUtils.IsAreaValid(1020, 0, 4, 1)", "false"}, // reaches x = 1024
        {"MapUtils.IsAreaValid(1020, 0, 3, 1)", "true"},
        {"MapUtils.IsAreaValid(2147483647, 0, 5, 1)", "false"},
        {"MapUtils.IsSolid(5, 10)", "true"},
        {"MapUtils.IsSolid(6, 10)", "false"},
        {"MapUtils.IsSolid(5000, 10)", "false"},
        {"MapUtils.HasFront(5, 10)", "true"},
        {"MapUtils.HasFront(6, 10)", "false"},
        {"MapUtils.HasWall(5, 10)", "true"},
        {"MapUtils.HasWall(6, 10)", "false"},
        {"MapUtils.HasLiquid(6, 10)", "true"},
        {"MapUtils.HasLiquid(7, 10)", "false"},
        {"MapUtils.GetFrontID(5, 10)", std::to_string(STONE)},
        {"MapUtils.GetFrontID(-5, 10)", "0"},
        {"MapUtils.GetFrontID(19, 9)", chest}, // a sub-unit carries the furniture's id
        {"MapUtils.GetFrontIDTag(19, 9)", chest + "," + std::to_string(originTag)},
        {"MapUtils.GetFrontIDTag(19, 9, 7, 8)", chest + ",0"},
        {"MapUtils.GetFrontIDTag(6, 10)", "0,0"},
        {"MapUtils.GetFrontIDTag(-6, 10)", "0,0"},
        {"MapUtils.GetWallID(5, 10)", std::to_string(STONE)},
        {"MapUtils.GetLiquidID(6, 10)", "1"},
        {"MapUtils.GetLiquidID(7, 10)", "0"},
        {"MapUtils.GetLiquidIDAmount(6, 10)", "1,40"},
        {"MapUtils.GetLiquidIDAmount(7, 10, 5, 5)", "0,0"},
        {"MapUtils.GetLiquidIDAmount(-7, 10)", "0,0"},
        {"MapUtils.CanSetFrontTag(5, 10)", "true"},
        {"MapUtils.CanSetFrontTag(20, 10)", "false"}, // the chest keeps its block entity there
        {"MapUtils.CanSetFrontTag(6, 10)", "false"},
        {"MapUtils.GetFrontCenterXY(5, 10)", "88,168"},
        {"MapUtils.GetFrontCenterXY(20, 10, 1, 2)", "328,160"},
        {"MapUtils.GetFrontCenterXY(-3, 10)", "-40,168"},
        {"MapUtils.GetBodyPos(19, 9)", "20,10"},
        {"MapUtils.GetBodyPos(5, 10)", "5,10"},
        {"MapUtils.GetBodyPos(-5, 10)", "-5,10"},
        {"MapUtils.HasWire(8, 10)", "true"},
        {"MapUtils.HasWire(5, 10)", "false"},
        {"MapUtils.GetWireID(8, 10)", "3"},
        {"MapUtils.GetWireID(-8, 10)", "0"},
    };
    // The sides were furnished alike, so one expected value serves both.
    for (bool onServer : {false, true})
        for (const Row& row : rows) EXPECT_EQ(Eval(onServer, row.expression), row.expected) << row.expression << (onServer ? " (server)" : " (client)");
    // Each side reads its own world.
    server.map.RemoveFront(5, 10);
    // The stone was removed from the server's map directly, so a binding that read the wrong world
    // would show up in one of these two answers.
    EXPECT_EQ(Eval(false, "MapUtils.HasFront(5, 10)"), "true");
    EXPECT_EQ(Eval(true, "MapUtils.HasFront(5, 10)"), "false");
}

TEST_F(MapUtilsTest, PlacementChecksFollowTheWorldRulesAndRefuseIdsPastTheTable)
{
    // The Set checks ask whether the cell can take the block, while the Place checks also ask for
    // something to hold it. Cell (30, 30) is empty with nothing near it, so it passes the first
    // kind and fails the second. Cells (5, 11) and (6, 10) border the furnished wall and stone and
    // pass.
    for (bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "server" : "client");
        const std::string stone = std::to_string(STONE);
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetWall(30, 30, 0)"), "false");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetWall(30, 30, " + stone + ")"), "true");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceWall(30, 30, " + stone + ")"), "false"); // nothing around
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceWall(5, 11, " + stone + ")"), "true");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetWall(5, 10, " + stone + ")"), "false"); // has a wall
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetWall(-30, 30, " + stone + ")"), "false");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetFront(30, 30, -1)"), "false");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetFront(30, 30, " + stone + ")"), "true");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceFront(30, 30, " + stone + ")"), "false"); // no support
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceFront(6, 10, " + stone + ")"), "true");   // beside the stone
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetFront(5, 10, " + std::to_string(DIRT) + ", false)"), "false");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetFront(5, 10, " + std::to_string(DIRT) + ", true)"), "false"); // stone is not fragile
        // Each pattern receives COUNT, which is 5 and the first id past the table. The refusal has
        // to be a Lua error and not a plain false, so that a script with a bad id is told about
        // it.
        for (const char* call : {"CanSetWall(1, 1, %d)", "CanPlaceWall(1, 1, %d)", "CanSetFront(1, 1, %d)",
                                 "CanPlaceFront(1, 1, %d, true, true)", "PlaceFront(1, 1, %d)"}) {
            char text[64];
            std::snprintf(text, sizeof text, call, static_cast<int>(COUNT));
            EXPECT_TRUE(Has(Eval(onServer, std::string("MapUtils.") + text), "names no block")) << text;
        }
    }
}

TEST_F(MapUtilsTest, TheBodyTestBlocksSolidBlocksWherePlayersStand)
{
    // A player standing over unit (6, 10) on each side.
    Account account;
    account.name = "Ayla";
    // The position is in pixels: x = 98 and y = 130. Unit (6, 10) starts at x = 96 and y = 160, so
    // the player begins 30 pixels above it and reaches down into it.
    const int32_t id = serverPlayers.CreatePlayer(6 * 16 + 2, 10 * 16 - 30, account);
    ASSERT_GT(id, 0);
    // No game loop runs here to keep the locator current, so it is rebuilt by hand from the
    // server's players. The client's player is simply added to its manager.
    EntityNS::RebuildLocator(server.chunks, LOCATOR_PLAYER, serverPlayers);
    ASSERT_NE(clientPlayers.AddRemotePlayer(false, 4, 9, 6 * 16 + 2, 10 * 16 - 30, account), nullptr);
    const std::string stone = std::to_string(STONE), grass = std::to_string(GRASS);
    for (bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "server" : "client");
        // Without the trailing flags nobody asks about bodies, so the same cell is accepted. This
        // shows that the refusals below come from the player and not from the cell.
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceFront(6, 10, " + stone + ")"), "true");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceFront(6, 10, " + stone + ", true, true)"), "false");
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetFront(6, 10, " + stone + ", true, true)"), "false");
        // A block that is not solid never meets the body test.
        EXPECT_EQ(Eval(onServer, "MapUtils.CanSetFront(6, 10, " + grass + ", true, true)"), "true");
        // Unit (4, 10) spans x 64 to 80, left of the player at 98, and the stone at (5, 10) gives
        // it support. With the body test on, it is still accepted.
        EXPECT_EQ(Eval(onServer, "MapUtils.CanPlaceFront(4, 10, " + stone + ", true, true)"), "true");
    }
}

TEST_F(MapUtilsTest, WorldChangesActOnTheServerAndTheClientsTwinsAnswerFalse)
{
    // SetFrontTag.
    EXPECT_EQ(Eval(false, "MapUtils.SetFrontTag(5, 10, 77)"), "false");
    EXPECT_EQ(client.U(5, 10).frontTag, 0u);
    EXPECT_EQ(Eval(true, "MapUtils.SetFrontTag(5, 10, 77)"), "true");
    EXPECT_EQ(server.U(5, 10).frontTag, 77u);
    EXPECT_EQ(server.Marked(), 1u);
    EXPECT_EQ(Eval(true, "MapUtils.SetFrontTag(20, 10, 77)"), "false"); // a block entity's tag
    EXPECT_EQ(Eval(true, "MapUtils.SetFrontTag(6, 10, 77)"), "false");
    // Emptied after each group, so that the counts below belong to the calls of their own group.
    server.chunks.ResetChangeLists();

    // SetAnimationIndex: 0-15 only, and only a change is marked.
    EXPECT_EQ(Eval(false, "MapUtils.SetAnimationIndex(5, 10, 3)"), "");
    EXPECT_EQ(client.U(5, 10).AnimationIndex(), 0u);
    // 16 is the first index too large and -1 the first too small. Both are ignored without an
    // error, and the count of zero below also shows that neither marked the unit.
    for (const char* index : {"16", "-1"}) {
        EXPECT_EQ(Eval(true, std::string("MapUtils.SetAnimationIndex(5, 10, ") + index + ")"), "");
        EXPECT_EQ(server.U(5, 10).AnimationIndex(), 0u);
    }
    EXPECT_EQ(Eval(true, "MapUtils.SetAnimationIndex(5, 10, 0)"), "");
    EXPECT_EQ(server.Marked(), 0u);
    EXPECT_EQ(Eval(true, "MapUtils.SetAnimationIndex(5, 10, 15)"), "");
    EXPECT_EQ(server.U(5, 10).AnimationIndex(), 15u);
    // The new index must leave the front id of the same cell intact.
    EXPECT_EQ(server.U(5, 10).FrontID(), uint32_t(STONE));
    EXPECT_EQ(server.Marked(), 1u);
    server.chunks.ResetChangeLists();

    // RemoveLiquid keeps the no-liquid mark and marks the unit either way.
    EXPECT_EQ(Eval(false, "MapUtils.RemoveLiquid(6, 10)"), "false");
    EXPECT_EQ(client.U(6, 10).LiquidID(), 1u);
    EXPECT_EQ(Eval(true, "MapUtils.RemoveLiquid(6, 10)"), "true");
    EXPECT_EQ(server.U(6, 10).LiquidID(), 0u);
    EXPECT_EQ(server.U(6, 10).RawLiquidAmount(), 0u);
    EXPECT_EQ(Eval(true, "MapUtils.RemoveLiquid(7, 10)"), "true");
    EXPECT_TRUE(server.U(7, 10).NoLiquid());
    EXPECT_EQ(server.U(7, 10).RawLiquidID(), 2u);
    EXPECT_EQ(Eval(true, "MapUtils.RemoveLiquid(-7, 10)"), "false");
    // One entry each for (6, 10) and (7, 10). The refused call at -7 adds none.
    EXPECT_EQ(server.Marked(), 2u);

    // Placing and removing by the rules: the server acts, the client's twins answer false.
    const std::string stone = std::to_string(STONE), dirt = std::to_string(DIRT), chest = std::to_string(CHEST);
    // The removals name cells that really hold a front or a wall, and the placements name cells
    // that would accept the block. A false here thus comes from the client's twin and not from an
    // empty or blocked cell.
    for (const std::string& call : std::vector<std::string>{"SetWall(30, 30, " + stone + ")", "PlaceWall(5, 11, " + stone + ")",
                                    "SetFront(30, 30, " + stone + ")", "RemoveFront(5, 10)", "RemoveFrontAndDrop(5, 10, true, 2)",
                                    "RemoveWall(5, 10)", "RemoveWallAndDrop(5, 10)"})
        EXPECT_EQ(Eval(false, "MapUtils." + call), "false") << call;
    EXPECT_TRUE(client.U(5, 10).HasFront());
    EXPECT_TRUE(client.U(5, 10).HasWall());
    EXPECT_FALSE(client.U(30, 30).HasFront());
    EXPECT_FALSE(client.U(30, 30).HasWall());

    EXPECT_EQ(Eval(true, "MapUtils.SetWall(30, 30, " + stone + ", true, true)"), "true");
    EXPECT_EQ(server.U(30, 30).WallID(), uint32_t(STONE));
    EXPECT_EQ(Eval(true, "MapUtils.SetWall(30, 30, " + stone + ")"), "false"); // a wall is there
    EXPECT_EQ(Eval(true, "MapUtils.PlaceWall(50, 50, " + stone + ")"), "false"); // nothing around
    EXPECT_EQ(Eval(true, "MapUtils.PlaceWall(5, 11, " + stone + ")"), "true");
    EXPECT_EQ(Eval(true, "MapUtils.SetWall(31, 30, 0)"), "false");
    // This block is also the support for the one placed at (41, 30) below, so the order of these
    // calls matters. Cell (50, 30) has no such neighbour and is refused.
    EXPECT_EQ(Eval(true, "MapUtils.SetFront(40, 30, " + dirt + ")"), "true"); // support skipped
    EXPECT_EQ(server.U(40, 30).FrontID(), uint32_t(DIRT));
    EXPECT_EQ(Eval(true, "MapUtils.PlaceFront(50, 30, " + dirt + ")"), "false"); // no support
    EXPECT_EQ(Eval(true, "MapUtils.PlaceFront(41, 30, " + dirt + ")"), "true");
    EXPECT_EQ(Eval(true, "MapUtils.SetFront(41, 30, " + stone + ")"), "false"); // dirt is not fragile
    // A sub-unit removes its whole furniture; an empty unit gives false.
    EXPECT_EQ(Eval(true, "MapUtils.RemoveFront(19, 9)"), "true");
    // Walks the chest's full 3 by 2 area, since a removal that cleared only the named sub-unit
    // would leave parts of the furniture behind.
    for (int x = 19; x <= 21; ++x)
        for (int y = 9; y <= 10; ++y) EXPECT_FALSE(server.U(x, y).HasFront()) << x << "," << y;
    EXPECT_EQ(Eval(true, "MapUtils.RemoveFront(19, 9)"), "false");
    EXPECT_EQ(Eval(true, "MapUtils.RemoveFront(-19, 9)"), "false");
    EXPECT_EQ(Eval(true, "MapUtils.RemoveFrontAndDrop(40, 30, false, 1000, false, false)"), "true");
    EXPECT_FALSE(server.U(40, 30).HasFront());
    EXPECT_EQ(Eval(true, "MapUtils.RemoveWall(30, 30)"), "true");
    EXPECT_FALSE(server.U(30, 30).HasWall());
    EXPECT_EQ(Eval(true, "MapUtils.RemoveWall(30, 30)"), "false");
    // Uses the wall from the furnishing, which is still there because the client's earlier calls
    // went to the other world.
    EXPECT_EQ(Eval(true, "MapUtils.RemoveWallAndDrop(5, 10)"), "true");
    EXPECT_FALSE(server.U(5, 10).HasWall());
    EXPECT_EQ(Eval(true, "MapUtils.RemoveWallAndDrop(-5, 10)"), "false");
    // Without an animation list, liquid simulator or chunk loader these change nothing.
    EXPECT_EQ(Eval(true, "MapUtils.PlayAnimation(5, 10, 0, 4, 2, true)"), "");
    EXPECT_EQ(Eval(true, "MapUtils.TriggerLiquid(5, 10)"), "");
    EXPECT_EQ(Eval(true, "MapUtils.DoRandomTick(5, 10)"), "");

    // The client's PlaceFront writes into the client's world with no checks and answers true.
    EXPECT_EQ(Eval(false, "MapUtils.PlaceFront(40, 40, " + std::to_string(STONE) + ")"), "true");
    EXPECT_EQ(client.U(40, 40).FrontID(), uint32_t(STONE));
    // Id 0 is the one refusal shown for this function, and the cell must stay empty after it.
    EXPECT_EQ(Eval(false, "MapUtils.PlaceFront(40, 41, 0)"), "false");
    EXPECT_FALSE(client.U(40, 41).HasFront());
}

TEST_F(MapUtilsTest, DirectCellEditsActOnEachSidesWorld)
{
    for (bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "server" : "client");
        SideWorld& w = onServer ? server : client;
        // SetLiquid fills to 63 and clears the no-liquid mark; the flag bits of byte 12 stay.
        w.U(7, 10).SetFlag3(Unit::TRACK_SKIP, true);
        EXPECT_EQ(Eval(onServer, "MapUtils.SetLiquid(7, 10, 1)"), "true");
        EXPECT_FALSE(w.U(7, 10).NoLiquid());
        EXPECT_EQ(w.U(7, 10).LiquidID(), 1u);
        EXPECT_EQ(w.U(7, 10).LiquidAmount(), 63u);
        EXPECT_TRUE(w.U(7, 10).TrackSkip());
        EXPECT_EQ(Eval(onServer, "MapUtils.SetLiquid(7, 10, 2, 70)"), "true");
        // The amount keeps only its low six bits, so 70 is stored as 70 - 64 = 6. It is not capped
        // at 63.
        EXPECT_EQ(w.U(7, 10).LiquidAmount(), 70u & 63u);
        // Liquid 0 empties the cell and still answers true, because the edit itself took place.
        // Only a cell that is not loaded gives false.
        EXPECT_EQ(Eval(onServer, "MapUtils.SetLiquid(7, 10, 0, 5)"), "true");
        EXPECT_EQ(w.U(7, 10).LiquidID(), 0u);
        EXPECT_EQ(Eval(onServer, "MapUtils.SetLiquid(-7, 10, 1)"), "false");
        // 3 is the first id without a record. After these errors the cell must still hold no
        // liquid, so the id has to be checked before anything is written.
        for (const char* id : {"3", "-1", "128"})
            EXPECT_TRUE(Has(Eval(onServer, std::string("MapUtils.SetLiquid(7, 10, ") + id + ")"), "names no liquid")) << id;
        EXPECT_EQ(w.U(7, 10).LiquidID(), 0u);

        // SetWire on an active red wire leaves red and adds green, inactive.
        w.U(9, 10).word1 |= (1u << Unit::WIRES_SHIFT) | (1u << Unit::WIRES_ACTIVE_SHIFT);
        w.chunks.ResetChangeLists();
        EXPECT_EQ(Eval(onServer, "MapUtils.SetWire(9, 10, 2)"), "true");
        EXPECT_EQ(w.U(9, 10).Wires(), 3u);
        EXPECT_EQ(w.U(9, 10).WiresActive(), 1u);
        // Wire numbers 9 and 0 change no wire but still answer true. False is kept for a unit that
        // is not loaded.
        EXPECT_EQ(Eval(onServer, "MapUtils.SetWire(9, 10, 9)"), "true");
        EXPECT_EQ(w.U(9, 10).Wires(), 3u);
        EXPECT_EQ(Eval(onServer, "MapUtils.SetWire(9, 10, 0)"), "true");
        // All three SetWire calls name the same unit, which stands in the change lists once.
        EXPECT_EQ(w.Marked(), 1u);
        EXPECT_EQ(Eval(onServer, "MapUtils.GetWireID(9, 10)"), "3");
        EXPECT_EQ(Eval(onServer, "MapUtils.RemoveWire(9, 10)"), "true");
        // The shift binds tighter than the mask, so this reads the whole byte that starts at
        // WIRES_SHIFT and expects each bit of it to be clear.
        EXPECT_EQ(w.U(9, 10).word1 >> Unit::WIRES_SHIFT & 0xFF, 0u);
        EXPECT_EQ(Eval(onServer, "MapUtils.RemoveWire(-9, 10)"), "false");
        EXPECT_EQ(Eval(onServer, "MapUtils.SetWire(-9, 10, 1)"), "false");

        w.chunks.ResetChangeLists();
        EXPECT_EQ(Eval(onServer, "MapUtils.SyncUnit(3, 3)"), "");
        EXPECT_EQ(Eval(onServer, "MapUtils.SyncUnit(-3, 3)"), "");
        // SyncUnit marks a unit without changing it. The loaded one gives the single entry, and
        // the one at -3 is passed over silently.
        EXPECT_EQ(w.Marked(), 1u);
    }
}

TEST_F(MapUtilsTest, WithoutAWorldEveryFunctionRaisesALuaError)
{
    // The server's world is not reached from a thread off the server side (the set-up machine's
    // loading thread), nor when none exists.
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    // Runs the script by hand because Eval would first mark the thread as the server's, which is
    // the very state this case has to avoid.
    lua_State* L = serverVM.GetState();
    ASSERT_EQ(luaL_loadstring(L, "return MapUtils.IsValid(0, 0)"), 0);
    ASSERT_NE(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_TRUE(Has(lua_tostring(L, -1), "MapUtils.IsValid: there is no world here"));
    lua_settop(L, 0);

    // With both worlds empty, even the twins that otherwise do nothing must raise. Each message
    // has to carry the function's own name, which catches a row bound under the wrong name.
    ScriptWorlds::Server() = ScriptWorld();
    ScriptWorlds::Client() = ScriptWorld();
    for (bool onServer : {false, true}) {
        for (const Kelvane::LuaBind::Member& row :
             (onServer ? ServerMapUtilsMembers() : ClientMapUtilsMembers()).Rows()) {
            const std::string result = Eval(onServer, std::string("MapUtils.") + row.name + "(" + ValidArgs(row) + ")");
            EXPECT_TRUE(Has(result, std::string("MapUtils.") + row.name + ": there is no world here")) << row.name << ": " << result;
        }
    }
}

TEST_F(MapUtilsTest, EveryFunctionIsDocumentedAndAnswersValidAndWrongArguments)
{
    // The document holds the client's block first and the server's second, which is what the index
    // below relies on.
    const std::vector<MemberTables::Block> documented = MemberTables::Read("servicemembers.txt");
    ASSERT_EQ(documented.size(), 2u);
    for (bool onServer : {false, true}) {
        const MemberTables::Block& block = documented[onServer ? 1 : 0];
        EXPECT_EQ(block.header, std::string("module MapUtils ") + (onServer ? "(server)" : "(client)"));
        std::vector<std::string> bound;
        for (const Kelvane::LuaBind::Member& row : (onServer ? ServerMapUtilsMembers() : ClientMapUtilsMembers()).Rows())
            bound.push_back(MemberTables::RowText(row));
        // Compares whole lists, so a missing row, an extra row, a changed signature or a different
        // order all fail.
        EXPECT_EQ(bound, block.rows);

        int calls = 0;
        for (const Kelvane::LuaBind::Member& row :
             (onServer ? ServerMapUtilsMembers() : ClientMapUtilsMembers()).Rows()) {
            const std::string name = std::string("MapUtils.") + row.name;
            EXPECT_FALSE(Has(Eval(onServer, name + "(" + ValidArgs(row) + ")"), "error")) << name;
            // Seven tables are wrong for each row, by type where a parameter exists and by number
            // where none does. A function without parameters is thus tested here too.
            const std::string wrong = Eval(onServer, name + "({}, {}, {}, {}, {}, {}, {})");
            EXPECT_TRUE(Has(wrong, "error in function '" + std::string(row.name) + "'.")) << name << ": " << wrong;
            // A function that expects nothing is entitled to an empty call, so only the others
            // must refuse it.
            if (!row.overload.expected.empty()) {
                EXPECT_TRUE(Has(Eval(onServer, name + "()"), "error in function '" + std::string(row.name) + "'.")) << name;
            }
            ++calls;
        }
        EXPECT_GE(calls, 28);
    }
}

TEST_F(MapUtilsTest, TheClientsBlockPreviewFacesAwayFromItsPlacerAndTheServersTwinDoesNothing)
{
    RenderNS::BlockContent content;
    content.blocks = &table;
    content.liquids = &liquids;
    RenderNS::BlockRenderer renderer(client.chunks, content);
    ClientCamera camera(800, 600);
    camera.viewLeft = 100.5;
    camera.viewTop = 40;
    // SetUp publishes no camera or renderer, and the preview functions need both. They are filled
    // in here for the client alone.
    ScriptWorlds::Client().camera = &camera;
    ScriptWorlds::Client().blockRenderer = &renderer;
    // A reference to the drawer's own state, so each check below sees the latest call without
    // fetching it again.
    const auto& preview = renderer.Drawer().PlacementPreview();
    const std::string stone = std::to_string(STONE);
    struct Row {
        double fromX, fromY;
        int32_t direction;
    };
    // The block at (200, 100): placers to the left, right, above, below and on the diagonals
    // (exact diagonals fall inside the thresholds, which lie just above pi/4 and 3pi/4).
    for (const Row& row : {Row{100, 100, 1}, Row{300, 100, 4}, Row{200, 0, 3}, Row{200, 200, 10}, Row{100, 0, 1},
                           Row{300, 200, 14}, Row{100, -50, 3}}) {
        EXPECT_EQ(Eval(false, "MapUtils.SetBlockRenderPreview(" + stone + ", 200, 100, true, " + std::to_string(row.fromX) + ", " +
                                  std::to_string(row.fromY) + ")"),
                  "");
        EXPECT_EQ(preview.direction, row.direction) << row.fromX << "," << row.fromY;
    }
    EXPECT_TRUE(preview.shown);
    EXPECT_TRUE(preview.valid);
    EXPECT_EQ(preview.blockId, STONE);
    // The preview is stored relative to the view and rounded down: 200 - 100.5 = 99.5 becomes 99,
    // and 100 - 40 is 60.
    EXPECT_FLOAT_EQ(preview.px, 99); // floor(200 - 100.5)
    EXPECT_FLOAT_EQ(preview.py, 60);
    // Hiding the preview first lets the checks below notice if the server's twin or one of the
    // refused calls shows it again.
    EXPECT_EQ(Eval(false, "MapUtils.ClearBlockRenderPreview()"), "");
    EXPECT_FALSE(preview.shown);
    // The server's twins show nothing; a block past the table and positions beyond any number raise.
    EXPECT_EQ(Eval(true, "MapUtils.SetBlockRenderPreview(" + stone + ", 200, 100, true, 0, 0)"), "");
    EXPECT_FALSE(preview.shown);
    EXPECT_TRUE(Has(Eval(false, "MapUtils.SetBlockRenderPreview(" + std::to_string(COUNT) + ", 200, 100, true, 0, 0)"),
                    "names no block"));
    // 1/0 is infinity in Lua, which has no pixel position, so the call raises before it touches
    // the preview.
    EXPECT_TRUE(Has(Eval(false, "MapUtils.SetBlockRenderPreview(" + stone + ", 1/0, 100, true, 0, 0)"), "finite"));
    EXPECT_FALSE(preview.shown);
}

// Coordinates and ids at the ends of the integer range (and beyond it, saturated) change nothing
// and never crash: a unit there lies in no loaded chunk. (A number that is none converts to 0, a
// loaded unit here.)
TEST_F(MapUtilsTest, ExtremeArgumentsFindNothingLoaded)
{
    // The two sides are summed because one total is enough: no call below may mark a unit in
    // either world.
    const size_t markedBefore = server.Marked() + client.Marked();
    for (bool onServer : {false, true})
        for (const char* v : {"2^31 - 1", "-2^31", "2^40", "-2^40", "1/0", "-1/0"})
            for (const Kelvane::LuaBind::Member& row : (onServer ? ServerMapUtilsMembers() : ClientMapUtilsMembers()).Rows()) {
                std::string args;
                for (size_t k = 0; k < row.overload.expected.size(); ++k) {
                    const std::string kind = row.overload.expected[k];
                    // Booleans are true here, unlike in ValidArgs, so the optional checks and
                    // effects behind them run with the extreme numbers as well. A box takes the
                    // extreme value as its x and keeps an ordinary size.
                    args += std::string(k ? ", " : "") +
                            (kind == "boolean" ? "true" : kind == "const ObbDouble" ? std::string("ObbDouble(") + v + ", 8, 4, 4, 0)" : v);
                }
                const std::string result = Eval(onServer, std::string("MapUtils.") + row.name + "(" + args + ")");
                // Only refusals of ids and positions may raise; nothing else is an error.
                if (result.rfind("error: ", 0) == 0) {
                    // "names no" covers the refusals of both blocks and liquids, and "finite"
                    // those of preview positions. Any other message means an extreme number got
                    // further than it should.
                    EXPECT_TRUE(Has(result, "names no") || Has(result, "finite")) << row.name << "(" << args << "): " << result;
                }
            }
    EXPECT_EQ(server.Marked() + client.Marked(), markedBefore);
    EXPECT_EQ(server.U(5, 10).FrontID(), uint32_t(STONE));
}

// The signal functions act on the server's wires; the client's twins answer false or nothing; the
// wire layer's visibility is the client's alone. A script's signal sets the tag of trigger blocks
// only (a stone stays as it was, a switch follows the state).
TEST_F(MapUtilsTest, SignalsActOnTheServersWiresAndTheWireLayerIsTheClients)
{
    // Makes COUNT a real id for this test, so the table now has six entries and id 5 is the
    // switch.
    table.blocks.resize(COUNT + 1);
    table.blocks[COUNT].isTrigger = true; // a switch
    // The loop in SetUp ran before this entry existed, so it needs its own handler.
    table.blocks[COUNT].pOnDestroy = BlockNS::DEFAULT_DESTROY;
    BlockNS::WireSystem wires(*serverActions);
    serverActions->SetWires(&wires);
    RenderNS::WireRenderer layer;
    ScriptWorlds::Client().wireRenderer = &layer;
    server.map.SetFront(9, 10, COUNT, 0, false);
    // A tag that is neither 0 nor 1, so a signal that wrongly wrote its state into the stone would
    // be seen.
    server.U(5, 10).frontTag = 3;
    server.U(9, 10).SetWire(1);
    // The rows run in order and build on each other. Wires at (8, 10) are removed once with
    // success and then report false because none are left. The stone answers true to a signal yet
    // keeps its tag 3, while the switch goes from 0 to 1. A delay that is negative, not a number
    // or far too large is refused, as is a cell that is not loaded.
    const struct {
        bool onServer;
        const char* expression;
        const char* expected;
    } rows[] = {
        {false, "MapUtils.SetWireActivate(8, 10, true)", ""},
        {false, "MapUtils.TriggerSignal(8, 10, true)", "false"},
        {false, "MapUtils.DelayTriggerSignal(8, 10, true, 8)", "false"},
        {false, "MapUtils.RemoveWireAndDrop(8, 10)", "false"},
        {true, "MapUtils.SetWireActivate(8, 10, true)", ""},
        {true, "MapUtils.GetWireID(8, 10)", "3"},
        {true, "MapUtils.TriggerSignal(5, 10, true)", "true"},
        {true, "MapUtils.GetFrontIDTag(5, 10)", "1,3"},
        {true, "MapUtils.TriggerSignal(9, 10, true)", "true"},
        {true, "MapUtils.GetFrontIDTag(9, 10)", "5,1"},
        {true, "MapUtils.DelayTriggerSignal(9, 10, false, -1)", "false"},
        {true, "MapUtils.DelayTriggerSignal(9, 10, false, 0/0)", "false"},
        {true, "MapUtils.DelayTriggerSignal(9, 10, false, 1e300)", "false"},
        {true, "MapUtils.DelayTriggerSignal(9000, 10, false, 4)", "false"},
        {true, "MapUtils.DelayTriggerSignal(9, 10, false, 4)", "true"},
        {true, "MapUtils.RemoveWireAndDrop(8, 10, false)", "true"},
        {true, "MapUtils.RemoveWireAndDrop(8, 10)", "false"},
        {true, "MapUtils.HasWire(8, 10)", "false"},
        {true, "MapUtils.SetWireVisible(true)", ""},
        {true, "MapUtils.IsWireVisible()", "false"},
        {false, "MapUtils.IsWireVisible()", "false"},
        {false, "MapUtils.SetWireVisible(true)", ""},
        {false, "MapUtils.IsWireVisible()", "true"},
    };
    for (const auto& r : rows) EXPECT_EQ(Eval(r.onServer, r.expression), r.expected) << r.expression;
    // The client's own cells were never touched by its twins.
    EXPECT_EQ(client.U(8, 10).WiresActive(), 0u);
    // The client was asked to activate and to remove the wires of this cell, yet it keeps both
    // wires and neither is active.
    EXPECT_EQ(client.U(8, 10).Wires(), 3u);
    // Of the delayed signals requested above, only the one with delay 4 on the loaded switch was
    // accepted, so one is waiting.
    EXPECT_EQ(wires.PendingDelayed(), 1u);
    EXPECT_TRUE((server.U(9, 10).WiresActive() & 1) != 0) << "the switch's own red wire went on";
    // The wire system is a local and is destroyed before the fixture's server actions, so it is
    // detached while both still exist.
    serverActions->SetWires(nullptr);
}
