// Every member of NpcNS.Entity, NpcNS.BaseHook, NpcNS.SetupData, NpcRef, the NPC list classes and
// NpcUtils of both sides, called with arguments made from the input: numbers of any bit pattern,
// texts, nil, booleans, tables, live NPCs, their hooks, attacks and keys, lists, references, and
// objects the game has emptied because their NPC went. Between calls the input may free an NPC
// (the manager empties its references), make one, carry out the kill requests and flush, drop
// samples and run the collector. Whatever is given, a call returns or raises a Lua error; nothing
// crashes, the stack stays balanced, no NPC's position, speed or speed limit becomes a value that
// is not finite or beyond the scripts' limit, and no more NPCs live than were made.
//
// Input: a sequence of steps, each a byte choosing a step kind, then for a call two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte and its value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blocks/blockdatatable.h"
#include "contentfuzz.h"
#include "content/modkind.h"
#include "entities/clientmanager.h"
#include "entities/locatormanager.h"
#include "integrate/kvintegratedenv.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "luaapi/bindingunits.h"
#include "luaapi/npcbindings.h"
#include "net/scriptworld.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "platform/kvmessagebox.h"
#include "script/luavirtualmachine.h"
#include "scripting/npcscripts.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

const std::vector<Target>& NpcTargets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const RuntimeTable& t : NpcTables()) KvFuzz::AddMemberTargets(out, t.members());
        KvFuzz::AddMemberTargets(out, ServerNpcUtilsMembers());
        KvFuzz::AddMemberTargets(out, ClientNpcUtilsMembers());
        return out;
    }();
    return targets;
}

LuaVirtualMachine*& Machine()
{
    static LuaVirtualMachine* vm = nullptr;
    return vm;
}

// Frees an NPC's references in the fuzz machine, as the game's host does in its machines.
class ForgettingHost : public NpcNS::ScriptHost {
public:
    void Attach(NpcNS::Entity&, const NpcAIRecord&, bool) override {}
    Json RunSave(NpcNS::Entity&) override { return Json(); }
    void RunLoad(NpcNS::Entity&, const Json&) override {}
    bool RunModifyHit(NpcNS::Entity&, BaseAttack&) override { return true; }
    void ForgetReferences(const NpcNS::Entity& npc) override
    {
        if (Machine()) NpcNS::ForgetNpcReferences(Machine()->GetState(), npc);
    }
};

// What the calls act on: the registry of two types, the two sides' worlds and NPC managers.
struct NpcWorld {
    NpcRegistry registry;
    Mod mod;
    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    std::unique_ptr<WorldNS::WorldMap> serverMap, clientMap;
    ForgettingHost host;
    std::unique_ptr<NpcNS::Npc> server;
    std::unique_ptr<EntityNS::ClientManager<NpcNS::Entity, NpcNS::Npc>> client;
    ModNpcEntityRef ref;
    NpcNS::SetupData setup;
    int32_t types = 0;
};

NpcWorld& World()
{
    static NpcWorld* world = [] {
        ContentFuzz::Initialize("npcbind");
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* w = new NpcWorld();
        ContentFuzz::SetFiles({{"data/npcs.json", R"([{"runner": {"width": 16, "height": 24, "health": 8, "gravity": true,
                                                                  "maxSpeed": 2, "jumpForce": 5},
                                                       "floater": {"width": 20, "height": 20, "health": 3, "friendly": true,
                                                                   "save": true}}])"}});
        ContentFuzz::SetUpMod(w->mod, "npcs");
        ContentFuzz::LoadPhases(w->mod, [&] {
            w->registry.Register(w->mod);
            w->registry.Initialize(w->mod);
        });
        w->types = static_cast<int32_t>(w->registry.TypeCount()) - 1;
        g_npcRegistry = &w->registry;
        w->blocks.blocks.resize(2);
        w->serverChunks.AddChunk(0, 0);
        w->clientChunks.AddChunk(0, 0);
        w->serverMap = std::make_unique<WorldNS::WorldMap>(w->serverChunks, w->blocks);
        w->clientMap = std::make_unique<WorldNS::WorldMap>(w->clientChunks, w->blocks);
        w->server = std::make_unique<NpcNS::Npc>(true, nullptr, &w->registry, &w->host);
        w->client = std::make_unique<EntityNS::ClientManager<NpcNS::Entity, NpcNS::Npc>>(false, nullptr, &w->registry, &w->host);
        ScriptWorld& s = ScriptWorlds::Server();
        s.chunks = &w->serverChunks;
        s.map = w->serverMap.get();
        s.serverNpcs = w->server.get();
        ScriptWorld& c = ScriptWorlds::Client();
        c.chunks = &w->clientChunks;
        c.map = w->clientMap.get();
        c.clientNpcs = w->client.get();
        c.clientNpcIds = &w->client->IdMap();
        IntegratedEnv::SetCurrentServerThread();
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        lua_State* L = machine->GetState();
        OpenUserDataBindings(L);
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        OpenServerServiceBindings(L);
        lua_settop(L, 0);
        Machine() = machine;
        return w;
    }();
    return *world;
}

constexpr int kNpcSamples = 16;

// A server NPC of a type the input picks and its client copy under the server's key.
void MakeNpc(NpcWorld& w, KvFuzz::Reader& in)
{
    if (w.types < 1) return;
    const int32_t type = 1 + in.Byte() % w.types;
    NpcNS::Entity& npc = w.server->Create(type, 8.0 * (in.Byte() % 64), 8.0 * (in.Byte() % 32), 0, 0);
    NpcNS::Entity& copy = w.client->Create(type, npc.x, npc.y, 0, 0);
    copy.serverID = npc.entityID;
    copy.uniqueID = npc.uniqueID;
    w.client->IdMap().Set(npc.entityID, {copy.entityID, npc.uniqueID});
}

// The samples: the live NPCs of both sides and what scripts get from them.
void RefreshSamples(lua_State* L, NpcWorld& w)
{
    EntityNS::RebuildLocator(w.serverChunks, WorldNS::LOCATOR_NPC, *w.server);
    EntityNS::RebuildLocator(w.clientChunks, WorldNS::LOCATOR_NPC, *w.client);
    lua_getglobal(L, "samples");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "samples");
    }
    int i = 0;
    const auto add = [&](NpcNS::Entity& npc) {
        if (i >= 6) return;
        PushNpc(L, &npc);
        lua_rawseti(L, -2, ++i);
    };
    w.server->ForEachLive(add);
    w.client->ForEachLive(add);
    tolua_pushusertype(L, &w.ref, "ModNpcEntityRef");
    lua_rawseti(L, -2, 7);
    tolua_pushusertype(L, &w.setup, "NpcNS::SetupData");
    lua_rawseti(L, -2, 8);
    lua_pop(L, 1);
    // Compiled once and kept in the registry: compiling it again at every refresh took two
    // fifths of the target's time.
    static const int chunk = [L] {
        const char* code =
            "local n = samples[1] if n then pcall(function() samples[9] = n.thisCall samples[10] = n.baseAttack "
            "samples[11] = n:GetKeyConst() samples[12] = n.baseCall end) end "
            "pcall(function() samples[13] = NpcUtils.GetAllEntities() samples[14] = NpcUtils.SearchByCircle(100, 100, 300) end) "
            "samples[15] = Attack(1, 2, 3) samples[16] = EntityIndex(1, 1)";
        if (luaL_loadstring(L, code) != 0) __builtin_trap();
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }();
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
    lua_settop(L, 0);
}

void PushNpcArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kNpcSamples);
    lua_remove(L, -2);
}

bool Sane(const NpcNS::Entity& n)
{
    return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.spx) && std::isfinite(n.spy) &&
           std::fabs(n.maxSpeed) <= MAX_SCRIPT_SPEED && std::fabs(n.jumpForce) <= MAX_SCRIPT_SPEED &&
           std::fabs(n.maxFallSpeed) <= MAX_SCRIPT_SPEED && std::isfinite(n.watchAngle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    NpcWorld& w = World();
    lua_State* L = Machine()->GetState();
    const std::vector<Target>& targets = NpcTargets();
    KvFuzz::Reader in(data, size);
    int made = 0;
    for (int i = 0; i < 3; ++i, ++made) MakeNpc(w, in);
    w.ref.SetRef(w.server->GetByEntityID(1));
    // The samples are refreshed before the next step that reads them, not after every change:
    // a run of changes costs one refresh, and each call still sees the NPCs as they stand.
    bool stale = true;
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        switch (step % 16) {
        case 0: {
            // An NPC goes: the input picks the road.
            const int32_t id = 1 + in.Byte() % 8;
            if (step & 16) {
                if (NpcNS::Entity* npc = w.server->GetByEntityID(id)) w.server->Remove(*npc);
                w.server->Prepare();
            } else if (NpcNS::Entity* copy = w.client->GetByEntityID(id)) {
                w.client->IdMap().Forget(copy->serverID);
                w.client->RemoveNow(id);
            }
            stale = true;
            continue;
        }
        case 1:
            if (made < 64) {
                MakeNpc(w, in);
                ++made;
            }
            stale = true;
            continue;
        case 2:
            w.server->ForEachLive([&](NpcNS::Entity& n) { w.server->ApplyKillRequest(n); });
            w.client->ForEachLive([&](NpcNS::Entity& n) { w.client->ApplyKillRequest(n); });
            w.server->Prepare();
            w.client->Prepare();
            stale = true;
            continue;
        case 3:
            if (stale) RefreshSamples(L, w);
            stale = false;
            lua_getglobal(L, "samples");
            lua_pushnil(L);
            lua_rawseti(L, -2, 1 + in.Byte() % kNpcSamples);
            lua_pop(L, 1);
            lua_gc(L, (step & 16) ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
            continue;
        default: break;
        }
        if (stale) RefreshSamples(L, w);
        stale = false;
        IntegratedEnv::SetCurrentServerThread();
        KvFuzz::CallMemberTarget(L, targets, in, PushNpcArgument);
        bool sane = true;
        int live = 0;
        w.server->ForEachLive([&](NpcNS::Entity& n) { sane = sane && Sane(n), ++live; });
        w.client->ForEachLive([&](NpcNS::Entity& n) { sane = sane && Sane(n); });
        // Scripts make NPCs too (NpcUtils.Create): one a call at most.
        if (!sane || live > 3 + 64 + static_cast<int>(size)) __builtin_trap();
    }
    w.server->Clear();
    w.client->Clear();
    w.ref = ModNpcEntityRef();
    w.setup = NpcNS::SetupData();
    lua_pushnil(L);
    lua_setglobal(L, "samples");
    lua_settop(L, 0);
    // Twice: a full cycle only finalises the objects with __gc; their blocks go in the next one.
    // Left for the next run, they made libFuzzer take every run that allocated more than the last
    // freed for a leak and scan the whole heap.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
