// MiscUtils of both service units, the string, buff and JSON lists, the JSON forms of stacks and inventories,
// StartJoining and ClientState.current, called with arguments made from the input: numbers of any
// bit pattern (infinities, NaNs, values beyond 32 bits), texts, nil, booleans, tables (JSON forms
// that are and are not a stack's or an inventory's, a table holding itself), players, lists and
// stacks. The server's rows act on a world description, a session server without sessions and a
// one-chunk map; the client's on a copy of the description and its own map. Whatever is given, a
// call returns or raises a Lua error; nothing crashes, the stack stays balanced, the game mode
// stays 0..2 and no inventory grows past its bound.
//
// Input: a sequence of steps, each a byte choosing a step kind, then for a call two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte and its value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "gamefuzz.h"
#include "integrate/kvintegratedenv.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "luaapi/bindingunits.h"
#include "luaapi/bufflists.h"
#include "luaapi/itembindings.h"
#include "luaapi/jsonlists.h"
#include "luaapi/miscutils.h"
#include "luaapi/stringlists.h"
#include "net/clientboundwriter.h"
#include "net/envirmentclient.h"
#include "net/envirmentserver.h"
#include "net/scriptworld.h"
#include "net/sessionserver.h"
#include "platform/kvmessagebox.h"
#include "players/playerentity.h"
#include "script/luavirtualmachine.h"
#include "world/worlddata.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

// The world both sides' rows reach.
struct World {
    World()
        : sessions(false), serverEnvironment(serverData, ground.chunks, sessions, [](SessionNS::Session&) {}),
          clientEnvironment(clientData, false)
    {
        ground.blocks.blocks[1].collision = BlockNS::SOLID;
        SessionNS::SessionServer::Context context;
        context.world = &serverData;
        // Server-wide lines (a broadcast) are written for the sessions in game, of which there are none.
        context.writer = &writer;
        sessions.SetContext(context);
        ScriptWorlds::Server().chunks = ScriptWorlds::Client().chunks = &ground.chunks;
        ScriptWorlds::Server().map = ScriptWorlds::Client().map = &ground.map;
        ScriptWorlds::Server().serverEnvironment = &serverEnvironment;
        ScriptWorlds::Server().sessions = &sessions;
        ScriptWorlds::Server().port = &port;
        ScriptWorlds::Client().clientEnvironment = &clientEnvironment;
    }
    GameFuzz::OneChunkWorld ground;
    WorldNS::Data serverData, clientData;
    ClientBoundPacketWriter writer;
    SessionNS::SessionServer sessions;
    EnvirmentNS::EnvirmentServer serverEnvironment;
    EnvirmentNS::EnvirmentClient clientEnvironment;
    uint16_t port = 4464;
};

const char* kPrelude = R"(
function makeSamples(p, buffs)
  local inv = Inventory(3)
  local names = MyArrayList_std__string_()
  local loop = {} loop.loop = loop
  samples = {p, inv, inv:GetSlot(1), ItemStack(), Inventory(), names, MyArrayList_std__string_:new(), JoinData.new(),
    {slotCount = 2, stacks = {{index = 1, stack = {id = 'x', stackSize = 3}}}}, {id = 1, stackSize = 5, durable = 2},
    {slotCount = 5000}, {slotCount = -1}, loop, {stacks = 7}, {1, 2, 3}, 'text', 0/0, 1e308,
    buffs, buffs[1], p:GetBuffList(), MyArrayList_JsonModder_(), MyArrayList_JsonModder_:new()}
end
)";
constexpr int kSamples = 23;

struct Machines {
    LuaVirtualMachine client, server;
};

Machines& VMs()
{
    static Machines* machines = [] {
        GameFuzz::QuietScratchFolder("miscbind");
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* m = new Machines();
        for (bool server : {false, true}) {
            LuaVirtualMachine& vm = server ? m->server : m->client;
            vm.Start();
            lua_State* L = vm.GetState();
            OpenUserDataBindings(L);
            OpenDataBindings(L);
            OpenRuntimeBindings(L);
            if (server) OpenServerServiceBindings(L);
            else OpenClientServiceBindings(L);
            OpenExtraBindings(L);
            vm.RunCode(kPrelude);
            lua_settop(L, 0);
        }
        return m;
    }();
    return *machines;
}

const std::vector<Target>& Targets(bool server)
{
    static const auto build = [](bool onServer) {
        std::vector<Target> out;
        KvFuzz::AddMemberTargets(out, onServer ? ServerMiscUtilsMembers() : ClientMiscUtilsMembers());
        for (const RuntimeTable& t : StringListTables()) KvFuzz::AddMemberTargets(out, t.members());
        for (const auto* tables : {&BuffListTables(), &JsonListTables()})
            for (const RuntimeTable& t : *tables) KvFuzz::AddMemberTargets(out, t.members());
        for (const RuntimeTable& t : ItemTables())
            KvFuzz::AddNamedMemberTargets(out, t.members(), {"Serialization", "Deserialization", "GetModItem", "tag"});
        return out;
    };
    static const std::vector<Target> client = build(false), serverTargets = build(true);
    return server ? serverTargets : client;
}

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kSamples);
    lua_remove(L, -2);
}

bool InventorySound(lua_State* L)
{
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 2);
    bool sound = true;
    if (void* object = tolua_tousertype(L, -1, nullptr)) {
        const InventoryPtr& handle = *static_cast<InventoryPtr*>(object);
        sound = handle.IsEmpty() || handle.inventory->GetSlotCount() <= Inventory::MAX_SLOTS;
    }
    lua_pop(L, 2);
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    static World world;
    Machines& vms = VMs();
    PlayerNS::Entity player;
    for (LuaVirtualMachine* vm : {&vms.client, &vms.server}) {
        lua_State* L = vm->GetState();
        lua_getglobal(L, "makeSamples");
        tolua_pushusertype(L, &player, "PlayerNS::Entity");
        PushValue(L, BuffCopyList{{BuffNS::Entity{1, 5}, BuffNS::Entity{2, 900}}});
        lua_call(L, 2, 0);
    }
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        const bool server = (step & 1) != 0;
        if (server) IntegratedEnv::SetCurrentServerThread();
        else IntegratedEnv::SetCurrentClientThread();
        lua_State* L = (server ? vms.server : vms.client).GetState();
        if (step % 16 == 2) {
            lua_gc(L, LUA_GCCOLLECT, 0);
            continue;
        }
        KvFuzz::CallMemberTarget(L, Targets(server), in, PushArgument);
        if (lua_gettop(L) != 0 || world.serverData.gameMode < 0 || world.serverData.gameMode > 2 || !InventorySound(L))
            __builtin_trap();
    }
    IntegratedEnv::SetCurrentClientThread();
    world.serverData.blacklist.clear();
    for (LuaVirtualMachine* vm : {&vms.client, &vms.server}) {
        lua_State* L = vm->GetState();
        lua_pushnil(L);
        lua_setglobal(L, "samples");
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        ForgetReference(L, &player, "PlayerNS::Entity");
    }
    return 0;
}
