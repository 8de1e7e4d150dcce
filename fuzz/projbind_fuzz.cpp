// Every member of ProjectileNS.Entity, the projectile lists, ProjectileUtils of both sides and
// MiscUtils.CreateExplosion, called with arguments made from the input: numbers of any bit
// pattern, texts, nil, booleans, tables, live projectiles, their hot points, attacks and keys, a
// view list of their handles, and objects the game has emptied
// because their projectile went. Between calls the input may end a projectile (killed and flushed:
// the manager empties its references), make one, run a server tick and run the collector. Whatever
// is given, a call returns or raises a Lua error; nothing crashes, the stack stays balanced, no
// projectile's position, speed or hot point becomes a value that is not finite, and no more
// projectiles live than were made.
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
#include "integrate/kvintegratedenv.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "luaapi/bindingunits.h"
#include "luaapi/projectilebindings.h"
#include "net/scriptworld.h"
#include "platform/kvmessagebox.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "script/luavirtualmachine.h"
#include "scripting/projectilescripts.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

const std::vector<Target>& ProjectileTargets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const RuntimeTable& t : ProjectileTables()) KvFuzz::AddMemberTargets(out, t.members());
        KvFuzz::AddMemberTargets(out, ServerProjectileUtilsMembers());
        KvFuzz::AddMemberTargets(out, ClientProjectileUtilsMembers());
        KvFuzz::AddMemberTargets(out, ServerMiscExplosionMembers());
        return out;
    }();
    return targets;
}

LuaVirtualMachine*& ProjMachine()
{
    static LuaVirtualMachine* vm = nullptr;
    return vm;
}

// Runs no scripts; frees a projectile's references in the fuzz machine, as the game's host does.
class ForgettingProjectileHost : public ProjectileNS::ScriptHost {
public:
    void Attach(ProjectileNS::Entity&, const ProjectileNS::ProjectileTypeData&, const ProjectileNS::ProjectileAIData&,
                bool) override
    {
    }
    bool HasScripts(const ProjectileNS::Entity&) const override { return false; }
    void RunUpdateHooks(ProjectileNS::Entity&) override {}
    void RunOnDraw(ProjectileNS::Entity&) override {}
    void RunOnKilled(ProjectileNS::Entity&) override {}
    void RunOnTileCollide(ProjectileNS::Entity&, double, double) override {}
    void RunHitNpc(ProjectileNS::Entity&, ProjectileNS::Hook, NpcNS::Entity&, BaseAttack&) override {}
    void RunHitPlayer(ProjectileNS::Entity&, ProjectileNS::Hook, PlayerNS::Entity&, BaseAttack&) override {}
    void ReplayKill(ProjectileNS::Entity&, NpcNS::Entity*, PlayerNS::Entity*) override {}
    void ForgetReferences(const ProjectileNS::Entity& p) override
    {
        if (ProjMachine()) ProjectileNS::ForgetProjectileReferences(ProjMachine()->GetState(), p);
    }
};

struct ProjectileFuzzWorld {
    ProjectileRegistry registry;
    Mod mod;
    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    std::unique_ptr<WorldNS::WorldMap> serverMap, clientMap;
    ForgettingProjectileHost host;
    std::unique_ptr<ProjectileNS::ProjectileServer> server;
    std::unique_ptr<ProjectileNS::ProjectileClient> client;
    int32_t types = 0;
};

ProjectileFuzzWorld& FuzzWorld()
{
    static ProjectileFuzzWorld* world = [] {
        ContentFuzz::Initialize("projbind");
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* w = new ProjectileFuzzWorld();
        ContentFuzz::SetFiles({{"data/projectile_config.json", R"({"ai": [{"plain": {}}]})"},
                               {"data/projectiles.json", R"([{"dart": {"ai": "plain", "width": 8, "height": 8,
                                                                      "maxSpeed": 12, "hots": [[1, 2], [3, 4]]}},
                                                             {"rock": {"ai": "plain", "width": 12, "height": 12,
                                                                      "gravity": true, "fixByBlocks": true}}])"}});
        ContentFuzz::SetUpMod(w->mod, "projectiles");
        ContentFuzz::LoadPhases(w->mod, [&] {
            w->registry.Register(w->mod);
            w->registry.Initialize(w->mod);
        });
        w->types = w->registry.TypeCount();
        g_projectileRegistry = &w->registry;
        w->blocks.blocks.resize(2);
        w->serverChunks.AddChunk(0, 0);
        w->clientChunks.AddChunk(0, 0);
        w->serverMap = std::make_unique<WorldNS::WorldMap>(w->serverChunks, w->blocks);
        w->clientMap = std::make_unique<WorldNS::WorldMap>(w->clientChunks, w->blocks);
        ProjectileNS::ServerLinks links;
        links.scripts = &w->host;
        w->server = std::make_unique<ProjectileNS::ProjectileServer>(links, &w->registry);
        ProjectileNS::ClientLinks clientLinks;
        clientLinks.scripts = &w->host;
        w->client = std::make_unique<ProjectileNS::ProjectileClient>(clientLinks, &w->registry);
        ScriptWorld& s = ScriptWorlds::Server();
        s.chunks = &w->serverChunks;
        s.map = w->serverMap.get();
        s.serverProjectiles = w->server.get();
        ScriptWorld& c = ScriptWorlds::Client();
        c.chunks = &w->clientChunks;
        c.map = w->clientMap.get();
        c.clientProjectiles = w->client.get();
        IntegratedEnv::SetCurrentServerThread();
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        lua_State* L = machine->GetState();
        OpenUserDataBindings(L);
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        OpenServerServiceBindings(L);
        lua_settop(L, 0);
        ProjMachine() = machine;
        return w;
    }();
    return *world;
}

constexpr int kProjectileSamples = 13;

void MakeProjectile(ProjectileFuzzWorld& w, KvFuzz::Reader& in)
{
    if (w.types < 1) return;
    const int32_t type = 1 + in.Byte() % w.types;
    w.server->Create(true, type, BaseAttack{1, 2, 3}, true, true, 0, 8.0 * (in.Byte() % 64), 8.0 * (in.Byte() % 32),
                     static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()));
}

void RefreshProjectileSamples(lua_State* L, ProjectileFuzzWorld& w)
{
    lua_getglobal(L, "samples");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "samples");
    }
    int i = 0;
    // The view list (13) holds the sampled projectiles' handles and an empty one.
    ProjectileTableList view;
    view.server = true;
    w.server->ForEachLive([&](ProjectileNS::Entity& p) {
        if (i >= 6) return;
        PushProjectile(L, &p);
        lua_rawseti(L, -2, ++i);
        view.handles.push_back(UNIQUE_ENTITY{p.entityID, p.uniqueID});
    });
    view.handles.push_back(UNIQUE_ENTITY());
    Kelvane::LuaBind::PushValue(L, std::move(view));
    lua_rawseti(L, -2, 13);
    lua_pop(L, 1);
    static const int chunk = [L] {
        const char* code = "local p = samples[1] if p then pcall(function() samples[7] = p.hots samples[8] = p.hots[1] "
                           "samples[9] = p.baseAttack samples[10] = p:GetKeyConst() end) end "
                           "samples[11] = Attack(1, 2, 3) samples[12] = EntityIndex(1, 1)";
        if (luaL_loadstring(L, code) != 0) __builtin_trap();
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }();
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
    lua_settop(L, 0);
}

void PushProjectileArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kProjectileSamples);
    lua_remove(L, -2);
}

bool SaneProjectile(const ProjectileNS::Entity& p)
{
    bool sane = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.spx) && std::isfinite(p.spy);
    for (const auto& h : p.hots) sane = sane && std::isfinite(h.x) && std::isfinite(h.y);
    return sane;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    ProjectileFuzzWorld& w = FuzzWorld();
    lua_State* L = ProjMachine()->GetState();
    const std::vector<Target>& targets = ProjectileTargets();
    KvFuzz::Reader in(data, size);
    int made = 0;
    for (int i = 0; i < 3; ++i, ++made) MakeProjectile(w, in);
    RefreshProjectileSamples(L, w);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        switch (step % 16) {
        case 0:
            // A projectile ends: killed, then the tick's kill pass and the flush free it.
            if (ProjectileNS::Entity* p = w.server->At(1 + in.Byte() % 8)) p->SetState(EntityNS::STATE_KILLED, true);
            w.server->Tick();
            w.server->Prepare();
            RefreshProjectileSamples(L, w);
            continue;
        case 1:
            if (made < 64) {
                MakeProjectile(w, in);
                ++made;
            }
            RefreshProjectileSamples(L, w);
            continue;
        case 2:
            lua_getglobal(L, "samples");
            lua_pushnil(L);
            lua_rawseti(L, -2, 1 + in.Byte() % kProjectileSamples);
            lua_pop(L, 1);
            lua_gc(L, (step & 16) ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
            continue;
        default: break;
        }
        IntegratedEnv::SetCurrentServerThread();
        KvFuzz::CallMemberTarget(L, targets, in, PushProjectileArgument);
        bool sane = true;
        int live = 0;
        w.server->ForEachLive([&](ProjectileNS::Entity& p) { sane = sane && SaneProjectile(p), ++live; });
        // Scripts make projectiles too (ProjectileUtils.Create): one a call at most.
        if (!sane || live > 3 + 64 + static_cast<int>(size)) __builtin_trap();
    }
    w.server->Clear();
    w.client->Clear();
    lua_pushnil(L);
    lua_setglobal(L, "samples");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
