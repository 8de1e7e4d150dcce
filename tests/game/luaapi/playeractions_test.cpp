// The player actions of PlayerNS.Entity as scripts call them: the server's acts on server players
// only (teleports, hits, thrown items), the requests on the client only and always for the
// client's own player, the backpack functions on the player's own cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blocks/blockdatatable.h"
#include "entities/scriptrefs.h"
#include "integrate/kvintegratedenv.h"
#include "items/item.h"
#include "items/itemstack.h"
#include "items/legacyslot.h"
#include "items/slot.h"
#include "game/items/itemfixture.h"
#include "script/bindings/luabind.h"
#include "luaapi/gameluaclasses.h"
#include "support/game/recordingblockscript.h"
#include "net/scriptworld.h"
#include "players/playerblocklinks.h"
#include "players/playerclient.h"
#include "npcs/npcentity.h"
#include "players/playerserver.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

// The client world's side of the requests, recording what was placed and sent.
class RecordingLinks : public PlayerNS::ClientBlockLinks {
public:
    explicit RecordingLinks(WorldNS::WorldMap& map) : m_map(map) {}
    WorldNS::WorldMap& Map() override { return m_map; }
    bool HasWall(int32_t, int32_t) override { return false; }
    bool CanDigFront(int32_t x, int32_t y) override
    {
        for (const Placed& k : kept)
            if (k.x == x && k.y == y) return false;
        return true;
    }
    bool CanPlaceFront(int32_t, int32_t, int32_t) override { return true; }
    void PlaceFrontLocally(int32_t x, int32_t y, int32_t id) override { placed.push_back({x, y, id}); }
    bool CanSetWall(int32_t, int32_t, int32_t) override { return false; }
    void SetWallLocally(int32_t, int32_t, int32_t) override {}
    void UpdateDig(int32_t cell, int32_t x, int32_t y, bool, float, int32_t, int32_t) override { digs.push_back({x, y, cell}); }
    void SendPlaceBlock(int32_t, int32_t, int32_t, bool, int32_t, int32_t) override { ++sent; }
    void SendUseAxe(int32_t, int32_t, int32_t) override { ++sent; }
    void SendClickBlock(int32_t x, int32_t y) override { clicks.push_back({x, y, 0}); }
    void SendPlaceWire(int32_t x, int32_t y, int32_t cell, int32_t wire) override { wires.push_back({x, y, cell * 10 + wire}); }
    void SendCutWire(int32_t x, int32_t y, int32_t cell) override { cuts.push_back({x, y, cell}); }

    struct Placed {
        int32_t x, y, id;
    };
    std::vector<Placed> placed;
    std::vector<Placed> clicks;
    // Server-bound 14 as sent: id holds cell * 10 + wire.
    std::vector<Placed> wires;
    // Server-bound 15 as sent: id holds the cell.
    std::vector<Placed> cuts;
    // Digs begun or carried on: id holds the cell. The units the game keeps from digging (as the
    // ground under a tree's trunk), by x and y.
    std::vector<Placed> digs;
    std::vector<Placed> kept;
    int sent = 0;

private:
    WorldNS::WorldMap& m_map;
};

class PlayerActionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        blocks.blocks.resize(3);
        serverChunks.AddChunk(0, 0);
        clientChunks.AddChunk(0, 0);
        serverPlayers.SetWorld(&serverChunks, &serverMap);
        ScriptWorlds::Server() = ScriptWorld{&serverChunks, &serverMap, &serverPlayers, nullptr, nullptr, nullptr, nullptr};
        ScriptWorlds::Client() = ScriptWorld{&clientChunks, &clientMap, nullptr, nullptr, nullptr, &clientPlayers, nullptr};
        clientPlayers.SetBlockLinks(&links);
        dirt.id = 7;
        dirt.maxStackSize = 64;
        dirt.blockID = 2;

        account.name = "Ayla";
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        server = serverPlayers.GetPlayer(serverPlayers.CreatePlayer(160, 160, account));
        local = clientPlayers.AddRemotePlayer(true, 1, server->uniqueID, 160, 160, account);
        remote = clientPlayers.AddRemotePlayer(false, 2, 5, 300, 160, account);
        ASSERT_TRUE(server && local && remote);

        vm = std::make_unique<Kelvane::LuaVirtualMachine>();
        vm->Start();
        L = vm->GetState();
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        Push("s", server);
        Push("c", local);
        Push("r", remote);
    }
    void TearDown() override
    {
        vm.reset();
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    void Push(const char* global, PlayerNS::Entity* p)
    {
        tolua_pushusertype(L, p, "PlayerNS::Entity");
        lua_setglobal(L, global);
    }
    std::string Eval(bool onServer, const std::string& expression)
    {
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        else Kelvane::IntegratedEnv::SetCurrentClientThread();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, ("return tostring((" + expression + "))").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    void Give(PlayerNS::Entity& p, int cell, int count)
    {
        p.backpackInventory->GetSlotRaw(cell)->SetStackDirect(ItemStack::Create(&dirt, count));
    }
    int Count(PlayerNS::Entity& p, int cell)
    {
        const ItemStack* s = p.backpackInventory->GetSlotRaw(cell)->GetStackRaw();
        return s ? s->GetStackSize() : 0;
    }

    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    WorldNS::WorldMap serverMap{serverChunks, blocks}, clientMap{clientChunks, blocks};
    PlayerNS::PlayerServer serverPlayers;
    PlayerNS::PlayerClient clientPlayers;
    RecordingLinks links{clientMap};
    Item dirt;
    Account account;
    PlayerNS::Entity* server = nullptr;
    PlayerNS::Entity* local = nullptr;
    PlayerNS::Entity* remote = nullptr;
    std::unique_ptr<Kelvane::LuaVirtualMachine> vm;
    lua_State* L = nullptr;
};

} // namespace

TEST_F(PlayerActionsTest, TeleportsAndHitsActOnServerPlayersOnly)
{
    // (x, y) becomes the middle of the bottom edge.
    const int w = server->width, h = server->height;
    EXPECT_EQ(Eval(true, "s:Teleport(100, 200)"), "nil");
    EXPECT_DOUBLE_EQ(server->x, 100 - w / 2);
    EXPECT_DOUBLE_EQ(server->y, 200 - h);
    EXPECT_EQ(Eval(false, "c:Teleport(300, 300)"), "nil");
    EXPECT_DOUBLE_EQ(local->x, 160);
    // No spawn point: nothing moves.
    EXPECT_EQ(Eval(true, "s:GoHome()"), "false");
    EXPECT_DOUBLE_EQ(server->x, 100 - w / 2);
    EXPECT_EQ(Eval(false, "c:GoHome()"), "false");

    server->health = server->maxHealth = 100;
    local->health = local->maxHealth = 100;
    const int32_t health = server->health;
    EXPECT_EQ(Eval(true, "s:Strike(0, Attack(30, 0, 0))"), "nil");
    EXPECT_LT(server->health, health);
    const int32_t localHealth = local->health;
    EXPECT_EQ(Eval(false, "c:Strike(0, Attack(30, 0, 0), 0, false, false)"), "nil");
    EXPECT_EQ(local->health, localHealth);
    // The server's hit from a server thread only: a client thread reaches no server player.
    const int32_t after = server->health;
    EXPECT_EQ(Eval(false, "s:Strike(0, Attack(30, 0, 0))"), "nil");
    EXPECT_EQ(server->health, after);
    // A server-side player that is not one of the server's own is left alone.
    PlayerNS::Entity stray;
    stray.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
    stray.entityID = server->entityID;
    stray.health = stray.maxHealth = 100;
    Push("stray", &stray);
    EXPECT_EQ(Eval(true, "stray:Teleport(500, 500)"), "nil");
    EXPECT_EQ(Eval(true, "stray:Strike(0, Attack(30, 0, 0))"), "nil");
    EXPECT_DOUBLE_EQ(stray.x, 0);
    EXPECT_EQ(stray.health, 100);
    EXPECT_NE(Eval(true, "s:Strike(0, 5)").find("error in function 'Strike'."), std::string::npos);
    EXPECT_NE(Eval(true, "s:StrikeFromPlayer(nil, Attack(30, 0, 0))").find("error in function 'StrikeFromPlayer'."),
              std::string::npos);
    // A hit from an NPC, likewise on the server's players only.
    NpcNS::Entity attacker;
    attacker.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
    attacker.entityID = 3;
    tolua_pushusertype(L, &attacker, "NpcNS::Entity");
    lua_setglobal(L, "npc");
    const int32_t beforeNpc = server->health;
    EXPECT_EQ(Eval(true, "s:StrikeFromNpc(npc, Attack(30, 0, 0))"), "nil");
    EXPECT_LT(server->health, beforeNpc);
    const int32_t localBefore = local->health;
    EXPECT_EQ(Eval(false, "c:StrikeFromNpc(npc, Attack(30, 0, 0))"), "nil");
    EXPECT_EQ(local->health, localBefore);
    EXPECT_NE(Eval(true, "s:StrikeFromNpc(nil, Attack(30, 0, 0))").find("error in function 'StrikeFromNpc'."),
              std::string::npos);
    Kelvane::LuaBind::ForgetReference(L, &attacker, "NpcNS::Entity");
}

TEST_F(PlayerActionsTest, TheBackpackFunctionsWorkOnThePlayersOwnCells)
{
    Give(*server, 3, 5);
    server->equipmentInventory->GetSlotRaw(9)->SetStackDirect(ItemStack::Create(&dirt, 2));
    server->heldSlot = 3;
    for (Inventory* inv : {server->backpackInventory.get(), server->equipmentInventory.get()})
        for (int i = 0; i < inv->GetSlotCount(); ++i) inv->GetSlotRaw(i)->ClearChanges();
    EXPECT_EQ(Eval(true, "s:ClearBackpack()"), "nil");
    for (Inventory* inv : {server->backpackInventory.get(), server->equipmentInventory.get()})
        for (int i = 0; i < inv->GetSlotCount(); ++i) {
            EXPECT_TRUE(inv->GetSlotRaw(i)->IsEmpty());
            EXPECT_TRUE(inv->GetSlotRaw(i)->HasChanges()) << i;
        }
    // Nothing given for a count below 1 or an id below 1; nothing on a client player.
    EXPECT_EQ(Eval(true, "s:AddBackpack(7, 0)"), "nil");
    EXPECT_EQ(Eval(true, "s:AddBackpack(0)"), "nil");
    EXPECT_EQ(Eval(false, "c:AddBackpack(7, 3)"), "nil");
    for (int i = 0; i < server->backpackInventory->GetSlotCount(); ++i) EXPECT_TRUE(server->backpackInventory->GetSlotRaw(i)->IsEmpty());
    EXPECT_EQ(Eval(true, "s:DropItem(ItemStack())"), "nil");
}

// The held item slot is the held backpack cell seen as a legacy slot: it reads what the cell holds
// now, and what a script does to it is done to the cell (the same stack keeps its identity while
// only its count changes). It stays the cell it was asked for when the held index moves on, and a
// held index outside the backpack is the inventory's error.
TEST_F(PlayerActionsTest, TheHeldItemSlotIsTheHeldCellAsALegacySlot)
{
    KvTest::TestItems items;
    using KvTest::TestItems;
    Slot& cell = *server->backpackInventory->GetSlotRaw(3);
    cell.SetStackDirect(items.Stack(TestItems::GEM, 5));
    const ItemStack* stack = cell.GetStackRaw();
    server->heldSlot = 3;
    ASSERT_EQ(Eval(true, "(function() held = s:GetHeldItemSlot() return held end)() ~= nil"), "true");
    EXPECT_EQ(Eval(true, "tolua.type(held)"), "SPIE");
    EXPECT_EQ(Eval(true, "held.id .. ' ' .. held.count .. ' ' .. held.maxCount"), std::to_string(TestItems::GEM) + " 5 640");
    // The cell changed natively: the slot reads it again.
    cell.GetStackRaw()->SetStackSize(7);
    EXPECT_EQ(Eval(true, "held.count"), "7");
    // Counts change the cell's own stack.
    EXPECT_EQ(Eval(true, "held:AddCount(-2)"), "5");
    EXPECT_EQ(Eval(true, "held:RemoveOne()"), "false");
    ASSERT_EQ(cell.GetStackRaw(), stack) << "the same stack, its count changed";
    EXPECT_EQ(stack->GetStackSize(), 4);
    // A new item replaces the stack; clearing empties the cell.
    EXPECT_EQ(Eval(true, "held:Create(" + std::to_string(TestItems::APPLE) + ", 3)"), "true");
    ASSERT_FALSE(cell.IsEmpty());
    EXPECT_EQ(cell.GetStackRaw()->ItemId(), TestItems::APPLE);
    EXPECT_EQ(cell.GetStackRaw()->GetStackSize(), 3);
    // Moving from another legacy slot into it moves items, none made or lost.
    SPIE other;
    SPIE::Create(other, TestItems::APPLE, 4);
    tolua_pushusertype(L, &other, "SPIE");
    lua_setglobal(L, "other");
    EXPECT_EQ(Eval(true, "held:MoveFrom(other)"), "4");
    EXPECT_EQ(cell.GetStackRaw()->GetStackSize(), 7);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(Eval(true, "held:MoveTo(other)"), "7");
    EXPECT_TRUE(cell.IsEmpty());
    EXPECT_EQ(SPIE::Count(other), 7);
    EXPECT_EQ(Eval(true, "held:Swap(other)"), "nil");
    ASSERT_FALSE(cell.IsEmpty());
    EXPECT_EQ(cell.GetStackRaw()->GetStackSize(), 7);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(Eval(true, "held:Clear()"), "nil");
    EXPECT_TRUE(cell.IsEmpty());
    EXPECT_EQ(Eval(true, "held.hasItem"), "false");
    // Held elsewhere now, the slot asked for before is still cell 3; a new ask gives the new cell.
    server->backpackInventory->GetSlotRaw(4)->SetStackDirect(items.Stack(TestItems::DIRT, 2));
    server->heldSlot = 4;
    EXPECT_EQ(Eval(true, "held.hasItem"), "false");
    EXPECT_EQ(Eval(true, "s:GetHeldItemSlot().count"), "2");
    server->heldSlot = PlayerNS::Inventories::BACKPACK_SLOTS;
    EXPECT_EQ(Eval(true, "s:GetHeldItemSlot()").rfind("error: ", 0), 0u);
    lua_pushnil(L);
    lua_setglobal(L, "other");
    Kelvane::LuaBind::ForgetReference(L, &other, "SPIE");
}

TEST_F(PlayerActionsTest, RequestsActForTheClientsOwnPlayerWhicheverPlayerIsAsked)
{
    Give(*local, 0, 5);
    // Asked of another player's copy, the request still places the client's own player's block.
    EXPECT_EQ(Eval(false, "r:RequestPlaceBlock(11, 12, 0, false)"), "true");
    ASSERT_EQ(links.placed.size(), 1u);
    EXPECT_EQ(links.placed[0].x, 11);
    EXPECT_EQ(links.placed[0].id, 2);
    EXPECT_EQ(links.sent, 1);
    EXPECT_EQ(Count(*local, 0), 4);
    // Creative players keep their items.
    local->gameMode = 1;
    EXPECT_EQ(Eval(false, "c:RequestPlaceBlock(11, 13, 0, false)"), "true");
    EXPECT_EQ(Count(*local, 0), 4);
    // A cell past the backpack, an empty cell, a wall the links refuse: false.
    EXPECT_EQ(Eval(false, "c:RequestPlaceBlock(11, 14, 50, false)"), "false");
    EXPECT_EQ(Eval(false, "c:RequestPlaceBlock(11, 14, 1, false)"), "false");
    EXPECT_EQ(Eval(false, "c:RequestPlaceBlock(11, 14, 0, true)"), "false");
    // A server player never requests.
    EXPECT_EQ(Eval(true, "s:RequestPlaceBlock(11, 14, 0, false)"), "false");
    EXPECT_EQ(Eval(true, "s:RequestDigBlock(11, 14, 0, false, 'pickaxe')"), "false");
    EXPECT_EQ(links.sent, 2);
    EXPECT_NE(Eval(false, "c:RequestDigBlock(11, 14, 0, false)").find("error in function 'RequestDigBlock'."),
              std::string::npos);
}

TEST_F(PlayerActionsTest, AWireRequestLaysTheCellsWireOnceAndAnswersFalse)
{
    Item wire;
    wire.id = 8;
    wire.maxStackSize = 99;
    wire.wireID = 3;
    local->backpackInventory->GetSlotRaw(2)->SetStackDirect(ItemStack::Create(&wire, 4));
    Give(*local, 0, 5);
    // The player stands at unit (10, 10); the client's reach is 11 units.
    const struct {
        const char* call;
        bool sent;
    } rows[] = {
        {"c:RequestPlaceWire(11, 12, 2)", true},
        {"c:RequestPlaceWire(11, 12, 2)", false}, // already wired blue
        {"r:RequestPlaceWire(12, 12, 2)", true},  // another player's copy asks for the client's own
        {"c:RequestPlaceWire(11, 13, 0)", false}, // dirt is no wire
        {"c:RequestPlaceWire(11, 13, 7)", false}, // an empty cell
        {"c:RequestPlaceWire(11, 13, 50)", false},
        {"c:RequestPlaceWire(11, 13, -1)", false},
        {"c:RequestPlaceWire(40, 13, 2)", false},   // out of reach
        {"c:RequestPlaceWire(1100, 13, 2)", false}, // not loaded
    };
    size_t sent = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(Eval(false, r.call), "false");
        sent += r.sent;
        ASSERT_EQ(links.wires.size(), sent);
    }
    EXPECT_EQ(links.wires[0].x, 11);
    EXPECT_EQ(links.wires[0].id, 2 * 10 + 3) << "the cell and the wire id";
    EXPECT_TRUE(clientChunks.FindUnit(11, 12)->HasWire(3));
    EXPECT_TRUE(clientChunks.FindUnit(12, 12)->HasWire(3));
    EXPECT_FALSE(clientChunks.FindUnit(11, 13)->HasWire(3));
    EXPECT_EQ(Count(*local, 2), 2);
    // Creative keeps the item; a server player never requests.
    local->gameMode = 1;
    EXPECT_EQ(Eval(false, "c:RequestPlaceWire(11, 14, 2)"), "false");
    EXPECT_EQ(Count(*local, 2), 2);
    EXPECT_EQ(Eval(true, "s:RequestPlaceWire(11, 15, 2)"), "false");
    EXPECT_EQ(links.wires.size(), 3u);
}

// A held wire cutter's dig request cuts the unit's wires: shown at once, sent as server-bound 15
// with the cutter's cell; nothing goes out where there is nothing to cut or the cutter may not.
TEST_F(PlayerActionsTest, AHeldWireCutterCutsTheWiresOfTheUnitItDigs)
{
    Item cutter;
    cutter.id = 9;
    cutter.maxStackSize = 1;
    cutter.toolType = "WIRE_CUTTER";
    local->backpackInventory->GetSlotRaw(4)->SetStackDirect(ItemStack::Create(&cutter, 1));
    Give(*local, 0, 5);
    local->heldSlot = 4;
    for (int x = 11; x <= 14; ++x) clientChunks.SetWire(x, 12, 1);
    clientChunks.SetWire(11, 12, 4);
    clientChunks.SetWire(40, 12, 2);
    // The player stands at unit (10, 10); the client's reach is 11 units.
    const struct {
        const char* call;
        bool sent;
    } rows[] = {
        {"c:RequestDigBlock(11, 12, 4, false, 'WIRE_CUTTER')", true},
        {"c:RequestDigBlock(11, 12, 4, false, 'WIRE_CUTTER')", false}, // nothing left to cut
        {"r:RequestDigBlock(12, 12, 4, false, 'AXE')", true},          // the cutter, whatever the script names
        {"c:RequestDigBlock(15, 12, 4, false, 'WIRE_CUTTER')", false}, // no wire there
        {"c:RequestDigBlock(40, 12, 4, false, 'WIRE_CUTTER')", false}, // out of reach
        {"c:RequestDigBlock(1100, 12, 4, false, 'WIRE_CUTTER')", false}, // not loaded
        {"c:RequestDigBlock(13, 12, 0, false, 'WIRE_CUTTER')", false},   // dirt cuts nothing
        {"c:RequestDigBlock(13, 12, 7, false, 'WIRE_CUTTER')", false},   // an empty cell
    };
    size_t sent = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call);
        Eval(false, r.call);
        sent += r.sent;
        ASSERT_EQ(links.cuts.size(), sent);
    }
    EXPECT_EQ(links.cuts[0].x, 11);
    EXPECT_EQ(links.cuts[0].y, 12);
    EXPECT_EQ(links.cuts[0].id, 4);
    EXPECT_EQ(clientChunks.FindUnit(11, 12)->Wires(), 0u) << "both colours go";
    EXPECT_EQ(clientChunks.FindUnit(12, 12)->Wires(), 0u);
    EXPECT_TRUE(clientChunks.FindUnit(13, 12)->HasWire(1));
    EXPECT_TRUE(clientChunks.FindUnit(40, 12)->HasWire(2));
    // Only the held cell cuts; a dying player and a server player cut nothing.
    local->heldSlot = 0;
    local->backpackInventory->GetSlotRaw(0)->SetStackDirect(ItemStack::Create(&cutter, 1));
    local->backpackInventory->GetSlotRaw(5)->SetStackDirect(ItemStack::Create(&cutter, 1));
    EXPECT_FALSE(clientPlayers.RequestCutWire(13, 12, 5));
    local->dying = true;
    EXPECT_FALSE(clientPlayers.RequestCutWire(13, 12, 0));
    local->dying = false;
    EXPECT_EQ(Eval(true, "s:RequestDigBlock(13, 12, 0, false, 'WIRE_CUTTER')"), "false");
    EXPECT_EQ(links.cuts.size(), 2u);
    EXPECT_TRUE(clientChunks.FindUnit(13, 12)->HasWire(1));
    EXPECT_TRUE(clientPlayers.RequestCutWire(13, 12, 0));
    EXPECT_FALSE(clientChunks.FindUnit(13, 12)->HasWire(1));
    EXPECT_EQ(links.cuts.size(), 3u);
    // Nothing was placed or dug on the way.
    EXPECT_TRUE(links.placed.empty());
    EXPECT_EQ(links.sent, 0);
}

TEST_F(PlayerActionsTest, AClickGoesOutForABlockThatAnswersClicksAtItsOrigin)
{
    // Block 1 answers clicks (any click behaviour), block 2 none; a 2 x 2 furniture of block 1.
    blocks.blocks[1].pOnClicked = BlockNS::Hook{5};
    blocks.blocks[1].type = BlockNS::FURNITURE;
    blocks.blocks[1].width = 2;
    blocks.blocks[1].height = 2;
    clientMap.SetFront(20, 30, 1, 0, false); // units 19..20 x 29..30
    clientMap.SetFront(25, 30, 2, 0, false);
    // A sub-unit's click names the block's origin.
    EXPECT_EQ(Eval(false, "c:RequestClickMap(19, 29)"), "true");
    ASSERT_EQ(links.clicks.size(), 1u);
    EXPECT_EQ(links.clicks[0].x, 20);
    EXPECT_EQ(links.clicks[0].y, 30);
    EXPECT_EQ(clientPlayers.LastClickedBlock(), 1);
    // Nothing there, a block without a click, a chunk not loaded, a server player: nothing sent.
    EXPECT_EQ(Eval(false, "c:RequestClickMap(40, 30)"), "false");
    EXPECT_EQ(Eval(false, "c:RequestClickMap(25, 30)"), "false");
    EXPECT_EQ(Eval(false, "c:RequestClickMap(5000, 30)"), "false");
    EXPECT_EQ(Eval(false, "c:RequestClickMap(-2147483648, 2147483647)"), "false");
    EXPECT_EQ(Eval(true, "s:RequestClickMap(20, 30)"), "false");
    // A block entity's block answers clicks through its entity.
    blocks.blocks[2].hasEntity = true;
    EXPECT_EQ(Eval(false, "c:RequestClickMap(25, 30)"), "true");
    EXPECT_EQ(links.clicks.size(), 2u);
    // A block with a server script may answer a click (its OnClicked is the server's to know); a
    // client script alone does not.
    blocks.blocks[2].hasEntity = false;
    blocks.blocks[2].clientVM = KvTest::MakeRecordingScript({BlockNS::ScriptHook::ON_CLICKED});
    EXPECT_EQ(Eval(false, "c:RequestClickMap(25, 30)"), "false");
    blocks.blocks[2].serverVM = KvTest::MakeRecordingScript({});
    EXPECT_EQ(Eval(false, "c:RequestClickMap(25, 30)"), "true");
    EXPECT_EQ(links.clicks.size(), 3u);
    blocks.blocks[2].serverVM.reset();
    blocks.blocks[2].clientVM.reset();
    EXPECT_NE(Eval(false, "c:RequestClickMap(25)").find("error"), std::string::npos);
}

// A right press on a block that answers clicks (a door) clicks it, unless the held wire would lay
// its wire on the pressed unit: then the press is the wire's (the wire item's script lays it), so
// that doors and switches can be wired at all. Where that colour already lies, or the unit is out
// of the wire's reach, the press clicks the block whatever is held (when the block is in reach).
TEST_F(PlayerActionsTest, ARightPressOnADoorLaysTheHeldWireBeforeItOpensTheDoor)
{
    blocks.blocks[1].pOnClicked = BlockNS::Hook{5};
    blocks.blocks[1].type = BlockNS::FURNITURE;
    blocks.blocks[1].height = 3;
    clientMap.SetFront(11, 14, 1, 0, false); // units 11 x 12..14, near the player at (10, 10)
    clientMap.SetFront(40, 14, 1, 0, false); // out of reach
    clientChunks.SetWire(11, 13, 2);         // green on the door's middle unit
    Item wire;
    wire.id = 8;
    wire.maxStackSize = 99;
    wire.wireID = 2;
    local->backpackInventory->GetSlotRaw(2)->SetStackDirect(ItemStack::Create(&wire, 4));
    Give(*local, 0, 5);
    const struct {
        int32_t heldCell, x, y;
        bool clicks;
        const char* why;
    } rows[] = {
        {2, 11, 12, false, "green wire held over a bare unit of the door"},
        {2, 11, 14, false, "another bare unit of it"},
        {2, 11, 13, true, "green already lies there"},
        {2, 40, 13, false, "beyond the reach of both"},
        {0, 11, 12, true, "dirt held"},
        {5, 11, 12, true, "nothing held"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        local->heldSlot = r.heldCell;
        const size_t before = links.clicks.size();
        EXPECT_EQ(clientPlayers.RequestPressBlock(r.x, r.y), r.clicks);
        ASSERT_EQ(links.clicks.size(), before + (r.clicks ? 1u : 0u));
        if (r.clicks) {
            EXPECT_EQ(links.clicks.back().y, 14) << "the door's origin";
        }
    }
    // The press left the wire to the held item, which lays it; the next press opens the door.
    local->heldSlot = 2;
    EXPECT_EQ(Eval(false, "c:RequestPlaceWire(11, 12, 2)"), "false");
    EXPECT_TRUE(clientChunks.FindUnit(11, 12)->HasWire(2));
    EXPECT_TRUE(clientPlayers.RequestPressBlock(11, 12));
    // A dying player lays no wire: the press goes to the block as before.
    local->dying = true;
    EXPECT_TRUE(clientPlayers.RequestPressBlock(11, 14));
}

// The server clicks only a block whose origin lies within its reach. A right press on one beyond
// the pointer's reach (the server's less the pointer's margin) is not sent, so the press goes on to
// what else the held item does (an apple held is eaten) instead of being spent on nothing. A tall
// block is measured at its origin, as the server measures it, not at the pressed unit.
TEST_F(PlayerActionsTest, ARightPressOnABlockOutOfReachIsNotSpentOnIt)
{
    blocks.blocks[1].pOnClicked = BlockNS::Hook{5};
    blocks.blocks[1].type = BlockNS::FURNITURE;
    blocks.blocks[1].height = 3;    // a door: its origin is its bottom unit
    blocks.blocks[2].hasEntity = true; // a chest, one unit
    // The player's centre on the centre of unit (20, 20).
    local->x = 20 * 16 + 8 - local->width / 2;
    local->y = 20 * 16 + 8 - local->height / 2;
    clientMap.SetFront(31, 20, 2, 0, false); // 176 pixels right
    clientMap.SetFront(20, 32, 2, 0, false); // 192 pixels down: the server's reach, past the pointer's
    clientMap.SetFront(50, 20, 2, 0, false); // 480 pixels right
    clientMap.SetFront(30, 26, 1, 0, false); // units 30 x 24..26: top 172 pixels off, origin 187
    clientMap.SetFront(10, 16, 1, 0, false); // units 10 x 14..16: top 187 pixels off, origin 172
    const struct {
        int32_t x, y;
        bool clicks;
        const char* why;
    } rows[] = {
        {31, 20, true, "a chest at the edge of the pointer's reach"},
        {20, 32, false, "a chest at the server's reach, past the pointer's margin"},
        {50, 20, false, "a chest far away"},
        {30, 24, false, "the top of a door whose origin is out of reach"},
        {10, 14, true, "the top of a door, out of reach, whose origin is in reach"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        const size_t before = links.clicks.size();
        EXPECT_EQ(clientPlayers.RequestPressBlock(r.x, r.y), r.clicks);
        EXPECT_EQ(links.clicks.size(), before + (r.clicks ? 1u : 0u));
    }
    // Nothing there, or a chunk not loaded: nothing sent, as before.
    EXPECT_FALSE(clientPlayers.RequestPressBlock(22, 20));
    EXPECT_FALSE(clientPlayers.RequestPressBlock(5000, 20));
}

// A wire held over a door is laid by the held item's script, which asks the pointer script
// whether the unit is in reach, and the press on the door is left to it by the native check: the
// two must draw the line at the same distance, or a press between them neither lays the wire nor
// opens the door. Each unit gets the same answer from both, just inside and just outside; the
// wire cutter, which the tool script aims with the same pointer, cuts as far and no farther.
TEST_F(PlayerActionsTest, TheWireAndThePointerScriptDrawTheReachAtTheSameDistance)
{
    // The base mod's pointer script, with the client's view standing still at the world's origin.
    const std::string pointer = std::string(KV_SOURCE_ROOT) + "/mods/Grovanthel/scripts/items/Pointer.lua";
    ASSERT_EQ(luaL_dostring(L, "PointerEnv = {netMode = 1, NET_MODE_CLIENT = 1, GameInput = {buttonsAllowed = true},"
                               " Input = {mouse = {normalizedPosition = {x = 0, y = 0}}},"
                               " MiscUtils = {screenX = 0, screenY = 0, screenWidth = 1, screenHeight = 1},"
                               " math = math}"),
              0);
    ASSERT_EQ(luaL_loadfile(L, pointer.c_str()), 0) << lua_tostring(L, -1);
    lua_getglobal(L, "PointerEnv");
    lua_setfenv(L, -2);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    lua_setglobal(L, "Pointer");
    ASSERT_EQ(luaL_dostring(L, "function PointsAt(p, x, y)"
                               " PointerEnv.Input.mouse.normalizedPosition = {x = x * 16 + 8, y = y * 16 + 8}"
                               " return Pointer.Unit(p) ~= nil end"),
              0);

    Item wire;
    wire.id = 8;
    wire.maxStackSize = 99;
    wire.wireID = 1;
    local->backpackInventory->GetSlotRaw(2)->SetStackDirect(ItemStack::Create(&wire, 20));
    Item cutter;
    cutter.id = 9;
    cutter.maxStackSize = 1;
    cutter.toolType = "WIRE_CUTTER";
    local->backpackInventory->GetSlotRaw(4)->SetStackDirect(ItemStack::Create(&cutter, 1));
    // The player's centre on the centre of unit (20, 20).
    local->x = 20 * 16 + 8 - local->width / 2;
    local->y = 20 * 16 + 8 - local->height / 2;
    const struct {
        int32_t x, y;
        bool within;
        const char* why;
    } rows[] = {
        {31, 20, true, "176 pixels right"},
        {32, 20, false, "192 pixels right"},
        {9, 20, true, "176 pixels left"},
        {8, 20, false, "192 pixels left"},
        {20, 31, true, "176 pixels down"},
        {20, 32, false, "192 pixels down"},
        {27, 27, true, "158 pixels aslant"},
        {28, 28, false, "181 pixels aslant"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string at = std::to_string(r.x) + ", " + std::to_string(r.y);
        EXPECT_EQ(Eval(false, "PointsAt(c, " + at + ")"), r.within ? "true" : "false") << "the pointer script";
        local->heldSlot = 2;
        const size_t before = links.wires.size();
        EXPECT_EQ(Eval(false, "c:RequestPlaceWire(" + at + ", 2)"), "false");
        EXPECT_EQ(links.wires.size(), before + (r.within ? 1u : 0u)) << "the native check";
        EXPECT_EQ(clientChunks.FindUnit(r.x, r.y)->HasWire(1), r.within);
        clientChunks.SetWire(r.x, r.y, 2);
        local->heldSlot = 4;
        EXPECT_EQ(Eval(false, "c:RequestDigBlock(" + at + ", 4, false, 'WIRE_CUTTER')"), r.within ? "true" : "false")
            << "the cutter";
    }
}

// The base mod's tool script digs the block the smart cursor frames. The frame weighs only the tool
// against the block, while the game also keeps some blocks (the ground under a tree's trunk): with
// such a block framed, a held button dug nothing at all, however long the player held it and
// wherever she pointed. The script then digs the unit at the pointer.
TEST_F(PlayerActionsTest, AToolDigsAtThePointerWhenTheGameKeepsTheFramedBlock)
{
    const std::string root = std::string(KV_SOURCE_ROOT) + "/mods/Grovanthel/scripts/items/";
    // The scripts' world: the client's view standing still at the world's origin, the left
    // button down; Pointer.lua is what the tool script requires.
    ASSERT_EQ(luaL_dostring(L, "ToolEnv = {netMode = 1, NET_MODE_CLIENT = 1,"
                               " GameInput = {buttonsAllowed = true, isLeftButtonPressed = true},"
                               " Input = {mouse = {normalizedPosition = {x = 0, y = 0}}},"
                               " MiscUtils = {screenX = 0, screenY = 0, screenWidth = 1, screenHeight = 1},"
                               " SmartMode = {Digging = 2}, ModItem = {}, math = math,"
                               " class = function() return {} end}"),
              0);
    for (const char* script : {"Pointer", "ToolItem"}) {
        ASSERT_EQ(luaL_loadfile(L, (root + script + ".lua").c_str()), 0) << lua_tostring(L, -1);
        lua_getglobal(L, "ToolEnv");
        lua_setfenv(L, -2);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        lua_setglobal(L, script);
        ASSERT_EQ(luaL_dostring(L, "ToolEnv.require = function() return Pointer end"), 0);
    }
    ASSERT_EQ(luaL_dostring(L, "function HoldAt(p, x, y)"
                               " ToolEnv.Input.mouse.normalizedPosition = {x = x * 16 + 8, y = y * 16 + 8}"
                               " local tool = setmetatable({itemStack = p.backpackInventory:GetSlot(0):GetStack()},"
                               " {__index = ToolItem})"
                               " tool:OnHeld(p) end"),
              0);

    blocks.blocks[1].toolTypeName = "pickaxe";
    blocks.blocks[1].mineGrade = 1;
    local->x = 160;
    local->y = 160;
    local->width = 20;
    local->height = 42;
    local->heldSlot = 0;
    Item pick;
    pick.id = 9;
    pick.maxStackSize = 1;
    pick.toolType = "pickaxe";
    pick.toolGrade = 2;
    local->backpackInventory->GetSlotRaw(0)->SetStackDirect(ItemStack::Create(&pick, 1));
    // Pointing at (15, 11), the cursor frames (13, 11), the first block on the way.
    clientMap.SetFront(13, 11, 1, 0, false);
    clientMap.SetFront(15, 11, 1, 0, false);
    const auto dug = [&] {
        std::string out;
        for (const RecordingLinks::Placed& d : links.digs)
            out += std::to_string(d.x) + "," + std::to_string(d.y) + ":" + std::to_string(d.id) + " ";
        links.digs.clear();
        return out;
    };

    EXPECT_EQ(Eval(false, "HoldAt(c, 15, 11)"), "nil");
    EXPECT_EQ(dug(), "13,11:0 ") << "the framed block, and only it";
    links.kept.push_back({13, 11, 0});
    EXPECT_EQ(Eval(false, "HoldAt(c, 15, 11)"), "nil");
    EXPECT_EQ(dug(), "15,11:0 ") << "the block the player points at";
    // The frame shows the block being dug, where its cracks grow, not the one the game keeps.
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "true");
    EXPECT_EQ(Eval(false, "table.concat({c:GetSmartPosition()}, ',')"), "15,11");
    // Let go of the kept block, the frame and the dig go back to it.
    links.kept.clear();
    EXPECT_EQ(Eval(false, "HoldAt(c, 15, 11)"), "nil");
    EXPECT_EQ(Eval(false, "table.concat({c:GetSmartPosition()}, ',')"), "13,11");
    EXPECT_EQ(dug(), "13,11:0 ");
    links.kept.push_back({13, 11, 0});
    // Pointing out of reach, nothing else is dug; the button let go, nothing at all.
    EXPECT_EQ(Eval(false, "HoldAt(c, 40, 11)"), "nil");
    EXPECT_EQ(dug(), "");
    ASSERT_EQ(luaL_dostring(L, "ToolEnv.GameInput.isLeftButtonPressed = false"), 0);
    EXPECT_EQ(Eval(false, "HoldAt(c, 15, 11)"), "nil");
    EXPECT_EQ(dug(), "");
}

// The base mod's block item, after a right press that places nothing, shows the block's placement
// preview, marked as refused, where it would have gone: a bed takes four units by two, and the
// tip at the pointer alone did not say which of them is taken. The preview lasts 90 ticks while
// the item is held (set again each tick, after the player's update has let it go), and goes at
// once with a placement, with another item held, or when the time is up.
TEST_F(PlayerActionsTest, ARefusedPlacementShowsTheBlocksPreviewWhileTheItemIsHeld)
{
    const std::string root = std::string(KV_SOURCE_ROOT) + "/mods/Grovanthel/scripts/items/";
    // The scripts' world: the client's view standing still at the world's origin; the map answers
    // as the test says and records the preview; tips are recorded by their text key.
    ASSERT_EQ(luaL_dostring(L, "BlockEnv = {netMode = 1, NET_MODE_CLIENT = 1,"
                               " GameInput = {buttonsAllowed = true, isLeftButtonPressed = false,"
                               "              isRightButtonPressed = false},"
                               " Input = {mouse = {normalizedPosition = {x = 0, y = 0}}},"
                               " MiscUtils = {screenX = 0, screenY = 0, screenWidth = 1, screenHeight = 1,"
                               "              AddTips = function(x, y, text) tips[#tips + 1] = text .. '@' .. x .. ',' .. y end},"
                               " LangUtils = {ModText = function(key) return key end},"
                               " Color = function() return {} end, ModItem = {}, math = math,"
                               " class = function() return {} end,"
                               " MapUtils = {taken = false,"
                               "   CanSetFront = function(x, y, id, replace, bodies) return not BlockEnv.MapUtils.taken end,"
                               "   SetBlockRenderPreview = function(id, px, py, valid, fx, fy)"
                               "     preview = id .. '@' .. px .. ',' .. py .. (valid and ' valid' or ' refused') end,"
                               "   ClearBlockRenderPreview = function() preview = nil end}}"
                               " tips = {}"),
              0);
    for (const char* script : {"Pointer", "BlockItem"}) {
        ASSERT_EQ(luaL_loadfile(L, (root + script + ".lua").c_str()), 0) << lua_tostring(L, -1);
        lua_getglobal(L, "BlockEnv");
        lua_setfenv(L, -2);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        lua_setglobal(L, script);
        ASSERT_EQ(luaL_dostring(L, "BlockEnv.require = function() return Pointer end"), 0);
    }
    // A player standing with its centre on unit (20, 20), holding a block item of block 5 whose
    // placement the server answers with `placed`; a tick is the player's update letting the preview
    // go, then the held item's turn (or no item's, when another is held).
    ASSERT_EQ(luaL_dostring(L, "placed = false"
                               " player = {x = 310, y = 299, width = 20, height = 42, isCurrentClientPlayer = true,"
                               "   dying = false, heldSlotIndex = 0,"
                               "   RequestPlaceBlock = function() return placed end}"
                               " item = setmetatable({itemStack = {GetItem = function() return {blockID = 5, wireID = 0} end}},"
                               "   {__index = BlockItem})"
                               " item:ctor()"
                               " function Tick(x, y, right, held)"
                               "   BlockEnv.Input.mouse.normalizedPosition = {x = x * 16 + 8, y = y * 16 + 8}"
                               "   BlockEnv.GameInput.isRightButtonPressed = right"
                               "   BlockEnv.MapUtils.ClearBlockRenderPreview()"
                               "   if held then item:OnHeld(player) end"
                               "   return tostring(preview) end"),
              0);
    const auto run = [&](const std::string& code) { return Eval(false, code); };
    const auto tick = [&](int x, int y, bool right, bool held = true) {
        return run("Tick(" + std::to_string(x) + ", " + std::to_string(y) + ", " + (right ? "true" : "false") + ", " +
                   (held ? "true" : "false") + ")");
    };
    const auto tips = [&] { return run("(function() local all = table.concat(tips, ' '); tips = {}; return all end)()"); };
    const std::string refused = "5@248,184 refused"; // unit (15, 11)

    // The press refused: the tip says why, and the preview shows the block where it was to go.
    run("(function() BlockEnv.MapUtils.taken = true end)()");
    EXPECT_EQ(tick(15, 11, true), refused);
    EXPECT_EQ(tips(), "tip.place_taken@248,176");
    // Held on and moved off, or let go: the preview stays where the press was, for 90 ticks in all.
    EXPECT_EQ(tick(16, 11, true), refused);
    EXPECT_EQ(tick(17, 12, false), refused);
    for (int t = 3; t < 90; ++t) ASSERT_EQ(tick(17, 12, false), refused) << t;
    EXPECT_EQ(tick(17, 12, false), "nil") << "the time is up";
    EXPECT_EQ(tips(), "") << "one tip for one press";

    const struct {
        const char* why;
        bool held;       // the item is still held in the next tick
        bool pressAgain; // the next tick presses at a unit where the block goes
        const char* next;
    } ends[] = {
        {"another item held", false, false, "nil"},
        {"a placement", true, true, "nil"},
        {"neither: it stays", true, false, "5@248,184 refused"},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.why);
        run("(function() BlockEnv.MapUtils.taken = true; placed = false end)()");
        tick(15, 11, false); // the button up first, so the next press is a new one
        ASSERT_EQ(tick(15, 11, true), refused);
        tips();
        tick(15, 11, false);
        if (e.pressAgain) run("(function() BlockEnv.MapUtils.taken = false; placed = true end)()");
        EXPECT_EQ(tick(14, 11, e.pressAgain, e.held), e.next);
        EXPECT_EQ(tick(14, 11, false, e.held), e.next) << "and the tick after";
    }

    // A press out of reach says so and previews nothing: there is no unit it was meant for.
    run("(function() BlockEnv.MapUtils.taken = true; placed = false end)()");
    tick(15, 11, false);
    run("(function() item:ctor() end)()");
    EXPECT_EQ(tick(40, 11, true), "nil");
    EXPECT_EQ(tips(), "tip.place_reach@648,176");
}

TEST_F(PlayerActionsTest, SpeedsAreSetOnTheClientsOwnPlayerOnly)
{
    EXPECT_EQ(Eval(false, "c:SetSpeedX(2.5)"), "nil");
    EXPECT_EQ(Eval(false, "c:SetSpeedY(-1)"), "nil");
    EXPECT_DOUBLE_EQ(local->spx, 2.5);
    EXPECT_DOUBLE_EQ(local->spy, -1);
    EXPECT_EQ(Eval(false, "r:SetSpeedX(2.5)"), "nil");
    EXPECT_EQ(Eval(true, "s:SetSpeedX(2.5)"), "nil");
    EXPECT_DOUBLE_EQ(remote->spx, 0);
    EXPECT_DOUBLE_EQ(server->spx, 0);
    EXPECT_NE(Eval(false, "c:SetSpeedX(0/0)").find("finite"), std::string::npos);
    EXPECT_DOUBLE_EQ(local->spx, 2.5);
}

TEST_F(PlayerActionsTest, TheSmartCursorFindsTheFirstBlockTheToolDigsTowardThePointer)
{
    // Block 1 digs with a pickaxe of grade 1; block 2 never takes the smart cursor.
    blocks.blocks[1].toolTypeName = "pickaxe";
    blocks.blocks[1].mineGrade = 1;
    blocks.blocks[2].noSmartAct = true;
    local->x = 160;
    local->y = 160;
    local->width = 20;
    local->height = 42;
    Item pick;
    pick.id = 9;
    pick.maxStackSize = 1;
    pick.toolGrade = 2;
    local->backpackInventory->GetSlotRaw(0)->SetStackDirect(ItemStack::Create(&pick, 1));
    // To the right of the player: a block the cursor passes over, then one it takes.
    clientMap.SetFront(12, 11, 2, 0, false);
    clientMap.SetFront(13, 11, 1, 0, false);
    const std::string search = "c:SetSmartMode(2, 15, 11, false, c.backpackInventory:GetSlot(0):GetStack(), ";

    EXPECT_EQ(Eval(false, search + "'pickaxe')"), "nil");
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "true");
    EXPECT_EQ(Eval(false, "(function() local x, y = c:GetSmartPosition() return x .. ',' .. y end)()"), "13,11");
    EXPECT_EQ(Eval(false, "(function() local x, y = r:GetSmartPosition(1, 2) return x .. ',' .. y end)()"), "0,0");
    EXPECT_EQ(Eval(false, "r.isSmartPositionFound"), "false");
    // The wrong tool finds nothing, and the last position stays.
    EXPECT_EQ(Eval(false, search + "'axe')"), "nil");
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "false");
    EXPECT_EQ(Eval(false, "(function() local x, y = c:GetSmartPosition() return x .. ',' .. y end)()"), "13,11");
    // Placing is never stored; without a tool name nothing is searched.
    EXPECT_EQ(Eval(false, "c:SetSmartMode(1, 15, 11, false, c.backpackInventory:GetSlot(0):GetStack(), 'pickaxe')"), "nil");
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "false");
    EXPECT_EQ(clientPlayers.smartCursor.mode, PlayerNS::SMART_NONE);
    EXPECT_EQ(Eval(false, "c:SetSmartMode(2, 15, 11, false, c.backpackInventory:GetSlot(0):GetStack())"), "nil");
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "false");
    EXPECT_EQ(Eval(false, "c:SetSmartMode(2)"), "nil");
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "false");
    // Out of reach (96 pixels) nothing is found.
    clientMap.RemoveFront(13, 11);
    clientMap.SetFront(18, 11, 1, 0, false);
    EXPECT_EQ(Eval(false, search + "'pickaxe')"), "nil");
    EXPECT_EQ(Eval(false, "c.isSmartPositionFound"), "false");
    EXPECT_NE(Eval(false, "c:SetSmartMode('x', 1)").find("error in function 'SetSmartMode'."), std::string::npos);
}
