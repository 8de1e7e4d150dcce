// One client tick of the local player's script hooks, as the game runs them: the pre-update's
// "Update", the motion step's "Motion", the tick's "RecalculateProperties" and "UpdateSkeleton",
// and the player pass's "CanRender" and "OnRender", each batch starting with the bind (the
// script's ensure-data function given the data table and the player). The script is the base
// mod's player script, loaded with the game data into the CLIENT machine, walking right with D
// held, on a player with its figure.
//
// The peer calls the same Lua functions in the same order -- the ensure-data function before each
// batch that calls anything, then the hooks -- by bare lua_pcall from registry references, with
// the data table and the player pushed the same way, in the same machine. The ratio (game over
// peer) is the cost of the hook machinery: the callback protocol with its operated-mod listeners
// and error handler, the player's random state, the side's stub index and the script list walk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "content/loadingprogress.h"
#include "input/kvinput.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "platform/kvmessagebox.h"
#include "players/playerclient.h"
#include "players/playerscripts.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "scripting/playerscripts.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

namespace {

const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();

struct Game {
    Game()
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
        if (!loading.Succeeded()) return;
        GameVM::GetInstance().Start(GameVM::CLIENT);
        Account account;
        account.name = "walker";
        player = players.AddRemotePlayer(true, 1, 1, 100, 200, account);
        loaded = player != nullptr && player->scripts.size() == 1 && player->skeleton != nullptr;
        Kelvane::g_input.GetKeyboard().KeyDown(Kelvane::Keys::D);
        player->SetState(EntityNS::STATE_STAND, true);
    }
    LoadingProgress progress;
    PlayerNS::PlayerClient players;
    PlayerNS::Entity* player = nullptr;
    bool loaded = false;
};

Game& Shared()
{
    static Game game;
    return game;
}

// The walk counter moves as the motion step moves it, so the pose changes every tick.
void NextTick(PlayerNS::Entity& p)
{
    p.walkCounter = p.walkCounter % 1000 + 1;
    p.SetState(EntityNS::STATE_STAND, true);
}

void GameTick(PlayerNS::Entity& p)
{
    using PlayerNS::Hook;
    PlayerNS::RunHook(p, Hook::Update);
    PlayerNS::RunHook(p, Hook::Motion);
    PlayerNS::RunHooks(p, {Hook::RecalculateProperties, Hook::UpdateSkeleton});
    if (PlayerNS::CanRender(p)) PlayerNS::RunHook(p, Hook::OnRender);
}

// The functions of the game's tick as registry references: the ensure-data function and the
// script's hooks (0 for a hook the script does not define), and the data table.
struct PeerRefs {
    int ensure = 0, update = 0, motion = 0, recalc = 0, pose = 0, canRender = 0, onRender = 0, data = 0;
};

int RefOf(lua_State* L, Kelvane::LuaCallback* cb)
{
    if (cb == nullptr) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cb->GetRef(0));
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void Call(lua_State* L, int function, int data, PlayerNS::Entity* player, int results = 0)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    lua_rawgeti(L, LUA_REGISTRYINDEX, data);
    int args = 1;
    if (player) {
        tolua_pushusertype(L, player, "PlayerNS::Entity");
        ++args;
    }
    if (lua_pcall(L, args, results, 0) != 0) lua_pop(L, 1);
}

void PeerTick(lua_State* L, const PeerRefs& r, PlayerNS::Entity& p)
{
    Call(L, r.ensure, r.data, &p);
    Call(L, r.update, r.data, nullptr);
    Call(L, r.ensure, r.data, &p);
    Call(L, r.motion, r.data, nullptr);
    Call(L, r.ensure, r.data, &p);
    Call(L, r.recalc, r.data, nullptr);
    Call(L, r.pose, r.data, nullptr);
    bool can = true;
    if (r.canRender) {
        Call(L, r.ensure, r.data, &p);
        Call(L, r.canRender, r.data, nullptr, 1);
        can = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
        lua_pop(L, 1);
    }
    if (can) {
        Call(L, r.ensure, r.data, &p);
        Call(L, r.onRender, r.data, nullptr);
    }
}

PeerRefs MakePeerRefs(lua_State* L, PlayerNS::Entity& p)
{
    using PlayerNS::Hook;
    const auto& script = *PlayerNS::GetGlobalScripts().Entries()[1].client;
    PeerRefs r;
    r.ensure = RefOf(L, script.ensureDataHook);
    r.update = RefOf(L, script.HookOf(Hook::Update));
    r.motion = RefOf(L, script.HookOf(Hook::Motion));
    r.recalc = RefOf(L, script.HookOf(Hook::RecalculateProperties));
    r.pose = RefOf(L, script.HookOf(Hook::UpdateSkeleton));
    r.canRender = RefOf(L, script.HookOf(Hook::CanRender));
    r.onRender = RefOf(L, script.HookOf(Hook::OnRender));
    // A data table of its own, made by the module's constructor as the attachment makes one.
    r.data = const_cast<PlayerNS::GlobalScript&>(script).CreateInstance(p);
    return r;
}

void BM_PlayerHookTick(benchmark::State& state)
{
    Game& game = Shared();
    if (!game.loaded) {
        state.SkipWithError("the game data or the base mod's player script did not load");
        return;
    }
    for (auto _ : state) {
        NextTick(*game.player);
        GameTick(*game.player);
    }
    benchmark::DoNotOptimize(game.player->spx);
}
BENCHMARK(BM_PlayerHookTick);

void FreePeerRefs(lua_State* L, const PeerRefs& r)
{
    for (int ref : {r.ensure, r.update, r.motion, r.recalc, r.pose, r.canRender, r.onRender, r.data})
        if (ref) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void BM_PlayerHookTickBareLuaPeer(benchmark::State& state)
{
    Game& game = Shared();
    if (!game.loaded) {
        state.SkipWithError("the game data or the base mod's player script did not load");
        return;
    }
    Kelvane::LuaVirtualMachine& vm = *GameVM::GetInstance().GetVM(GameVM::CLIENT);
    lua_State* L = vm.GetState();
    const PeerRefs refs = MakePeerRefs(L, *game.player);
    for (auto _ : state) {
        NextTick(*game.player);
        PeerTick(L, refs, *game.player);
    }
    benchmark::DoNotOptimize(game.player->spx);
    FreePeerRefs(L, refs);
}
BENCHMARK(BM_PlayerHookTickBareLuaPeer);

// Both in turns of 256 ticks, timed apart, so the ratio comes from one run under the same load.
void BM_PlayerHookTickRatio(benchmark::State& state)
{
    Game& game = Shared();
    if (!game.loaded) {
        state.SkipWithError("the game data or the base mod's player script did not load");
        return;
    }
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::CLIENT)->GetState();
    const PeerRefs refs = MakePeerRefs(L, *game.player);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, peer{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 256; ++i) {
            NextTick(*game.player);
            GameTick(*game.player);
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < 256; ++i) {
            NextTick(*game.player);
            PeerTick(L, refs, *game.player);
        }
        const auto t2 = Clock::now();
        ours += t1 - t0;
        peer += t2 - t1;
    }
    FreePeerRefs(L, refs);
    const double n = static_cast<double>(state.iterations()) * 256.0;
    state.counters["game_ns_per_tick"] = std::chrono::duration<double, std::nano>(ours).count() / n;
    state.counters["peer_ns_per_tick"] = std::chrono::duration<double, std::nano>(peer).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(peer).count();
}
BENCHMARK(BM_PlayerHookTickRatio);

} // namespace
