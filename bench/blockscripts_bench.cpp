// A block script's hook as the server calls it: the base mod's healing shrine hears OnRandomTick
// through its server script (the block actions' random tick: the unit's front, its block record,
// the script's runner with its stub index, the callback protocol with its operated-mod listeners
// and error handler). The shrine is charged, so the hook reads the unit's tag and returns.
//
// The peer calls the same Lua function of the same machine by bare lua_pcall from a registry
// reference with the same two numbers. The ratio (ours over peer) is the cost of the hook
// machinery; both run in turns of 256 calls.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <ratio>
#include <string>

#include <lua.hpp>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "integrate/kvintegratedenv.h"
#include "kvinturn.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "net/scriptworld.h"
#include "platform/kvmessagebox.h"
#include "players/playerserver.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/blockscripts.h"
#include "scripting/gamevm.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();
constexpr int SHRINE_X = 30, SHRINE_Y = 40;

struct ShrineWorld {
    ShrineWorld()
    {
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/assets_src/Builtin/Scripts")});
        Kelvane::AssetManager::AddSourceMapping("mods",
                                                Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/mods")});
        GameData loading(progress, GameContentKinds(), GameWellKnownSteps());
        loading.Start();
        loading.Join();
        if (!loading.Succeeded() || !g_blockDataTable) return;
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        GameVM::GetInstance().Start(GameVM::SERVER);
        shrine = RootRegistry(ModKind::BLOCK).FindID("shrine");
        if (shrine <= 0) return;
        map.reset(new WorldNS::WorldMap(chunks, *g_blockDataTable));
        chunks.AddChunk(0, 0);
        BlockNS::ActionServer::Services services;
        services.map = map.get();
        services.players = &players;
        actions.reset(new BlockNS::ActionServer(services));
        ScriptWorlds::Server() = ScriptWorld{&chunks, map.get(), &players, actions.get(), nullptr, nullptr, nullptr};
        map->PlaceFront(SHRINE_X, SHRINE_Y, shrine);
        script = dynamic_cast<BlockNS::BaseLuaVM*>(g_blockDataTable->Get(shrine).serverVM.get());
        loaded = script != nullptr && script->HasHook(BlockNS::ScriptHook::ON_RANDOM_TICK);
    }
    LoadingProgress progress;
    WorldNS::ChunkManager chunks;
    std::unique_ptr<WorldNS::WorldMap> map;
    PlayerNS::PlayerServer players;
    std::unique_ptr<BlockNS::ActionServer> actions;
    BlockNS::BaseLuaVM* script = nullptr;
    int shrine = 0;
    bool loaded = false;
};

ShrineWorld& Shared()
{
    static ShrineWorld world;
    return world;
}

void Ours(ShrineWorld& w)
{
    for (int i = 0; i < 256; ++i) w.actions->RandomTickFront(SHRINE_X, SHRINE_Y);
}

void Peer(lua_State* L, int function)
{
    for (int i = 0; i < 256; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_pushnumber(L, SHRINE_X);
        lua_pushnumber(L, SHRINE_Y);
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    }
}

// A registry reference of the shrine script's random-tick function itself, for the bare calls.
int RandomTickFunction(lua_State* L, ShrineWorld& w)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, w.script->HookOf(BlockNS::ScriptHook::ON_RANDOM_TICK)->GetRef(0));
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void BM_BlockScriptRandomTick(benchmark::State& state)
{
    ShrineWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the game data or the base mod's shrine script did not load");
        return;
    }
    for (auto _ : state) Ours(w);
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_BlockScriptRandomTick);

void BM_BlockScriptRandomTickBareLuaPeer(benchmark::State& state)
{
    ShrineWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the game data or the base mod's shrine script did not load");
        return;
    }
    lua_State* L = w.script->GetVM()->GetState();
    const int function = RandomTickFunction(L, w);
    for (auto _ : state) Peer(L, function);
    state.SetItemsProcessed(state.iterations() * 256);
    luaL_unref(L, LUA_REGISTRYINDEX, function);
}
BENCHMARK(BM_BlockScriptRandomTickBareLuaPeer);

// Both in turns, so the ratio comes from one run under the same load.
void BM_BlockScriptRandomTickRatio(benchmark::State& state)
{
    ShrineWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the game data or the base mod's shrine script did not load");
        return;
    }
    lua_State* L = w.script->GetVM()->GetState();
    const int function = RandomTickFunction(L, w);
    KvBench::InTurn<std::nano>(
        state, {"hook_ns", "bare_pcall_ns"}, [&] { Ours(w); }, [&] { Peer(L, function); }, [] {}, 256.0);
    luaL_unref(L, LUA_REGISTRYINDEX, function);
}
BENCHMARK(BM_BlockScriptRandomTickRatio);

} // namespace
