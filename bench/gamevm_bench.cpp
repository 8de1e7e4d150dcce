// Starting the game's four Lua machines (CLIENT, SERVER, SETUP, WORLDGEN) with the base mod --
// engine and game bindings, the generated base classes, the JSON support chunk and the base mod's
// entry script -- against bare LuaJIT states that run the same generated chunks and entry script
// with only what those chunks need (the standard libraries, the engine's class script and a Lua
// table for the global hooks). Stopping is not timed. Another benchmark times the engine's own
// start of four states, the share of the game machines' start that comes before any game code.
//
// The scripts come from the source tree (development mode), as the program reads them in
// development mode. The engine reads its built-in scripts once per process (later starts only
// look at their files' sizes and write times), compiles its start scripts and the generated chunks
// once (the first iteration) and loads their bytecode afterwards, and builds a class or module
// only when it is first used, so a start builds the classes its start scripts touch; the peer
// compiles everything at every start. BM_GameVMStartFourBuildingAll also builds every class and
// module of each machine, the cost once a session has touched the whole API.
// BM_GameVMAgainstBareLuaJITInTurn runs the game's start and the peer's in turns, so that a busy
// machine weighs on both alike; ...FromTheStore does it as a player's program starts them, from
// the build's asset store and not in development mode. Their "ratio_med" is the goal's figure (at
// most 2). Under callgrind each side of each turn dumps its instructions ("game", "bare"): the
// peer's time includes the page faults of LuaJIT's own allocator, whose cost differs from one
// machine to another far more than the instructions do.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <lua.hpp>

#include "platform/kvmessagebox.h"
#include "script/bindings/lualazyclasses.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"
#include "scripting/gamevm.h"
#include "scripting/generatedcode.h"
#include "content/mod.h"
#include "platform/kvlargeblock.h"
#include "startup/gamemain.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

#include "kvcallgrind.h"
#include "kvinturn.h"

namespace {

namespace fs = std::filesystem;

// The checkout: two levels above the benchmarks' data folder (which need not exist).
const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();

std::string ReadSource(const std::string& path)
{
    std::ifstream in(kSourceRoot + "/" + path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Scripts {
    Scripts()
    {
        // The heap setting the game's process runs under, for both sides.
        Kelvane::Platform::KeepHeapSlack(GameMain::HEAP_SLACK);
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        // The machines open the game's Lua API, as the loader hands it to them in the game.
        GameVM::GetInstance().SetBindingUnits(&GameLuaBindingUnits());
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/assets_src/Builtin/Scripts")});
        Kelvane::AssetManager::AddSourceMapping("mods",
                                                Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/mods")});
        auto base = std::make_unique<Mod>();
        base->modId = "Grovanthel";
        base->idName = "Grovanthel";
        base->displayName = "Grovanthel";
        base->version = "1.0.0";
        base->modPath = "mods/Grovanthel";
        base->isBase = true;
        mods.Insert(mods.Append(std::move(base)));
        classScript = ReadSource("assets_src/Builtin/Scripts/class.lua");
        entryScript = ReadSource("mods/Grovanthel/init.lua");
        for (const ScriptClassLayout& layout : ModClassLayouts()) classChunks += ClassCode(false, layout);
        for (const ScriptClassLayout& layout : GlobalClassLayouts()) classChunks += ClassCode(true, layout);
    }
    ModList mods;
    std::string classScript;
    std::string entryScript;
    std::string classChunks;
};

Scripts& Shared()
{
    static Scripts scripts;
    return scripts;
}

const GameVM::VMIndex kIndexes[] = {GameVM::CLIENT, GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN};

void BM_GameVMStartFour(benchmark::State& state)
{
    Scripts& scripts = Shared();
    GameVM& gameVM = GameVM::GetInstance();
    for (auto _ : state) {
        for (GameVM::VMIndex index : kIndexes) gameVM.Start(index, &scripts.mods);
        state.PauseTiming();
        for (GameVM::VMIndex index : kIndexes) gameVM.Stop(index);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameVMStartFour)->Unit(benchmark::kMillisecond);

void BM_GameVMStartFourBuildingAll(benchmark::State& state)
{
    Scripts& scripts = Shared();
    GameVM& gameVM = GameVM::GetInstance();
    for (auto _ : state) {
        for (GameVM::VMIndex index : kIndexes) {
            gameVM.Start(index, &scripts.mods);
            Kelvane::LuaBind::BuildAllClasses(gameVM.GetVM(index)->GetState());
        }
        state.PauseTiming();
        for (GameVM::VMIndex index : kIndexes) gameVM.Stop(index);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameVMStartFourBuildingAll)->Unit(benchmark::kMillisecond);

// What of the above is the engine's own start of four states (its bindings and start scripts),
// before any game unit or chunk.
void BM_EngineVMStartFour(benchmark::State& state)
{
    Shared();
    Kelvane::LuaVirtualMachine machines[4];
    for (auto _ : state) {
        for (Kelvane::LuaVirtualMachine& vm : machines) vm.Start();
        state.PauseTiming();
        for (Kelvane::LuaVirtualMachine& vm : machines) vm.Shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineVMStartFour)->Unit(benchmark::kMillisecond);

void Run(lua_State* L, const std::string& code, const char* name)
{
    if (luaL_loadbuffer(L, code.data(), code.size(), name) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_close(L);
        throw std::runtime_error(error);
    }
}

// The peer's four states, as the game's start makes its four machines.
void StartBareFour(const Scripts& scripts, lua_State* (&states)[4])
{
    for (int i = 0; i < 4; ++i) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        Run(L, scripts.classScript, "class.lua");
        Run(L, "GlobalHook = {hooks = {}} function GlobalHook.add(n, f) GlobalHook.hooks[n] = f end "
               "JsonUtil = {} function JsonUtil.fromJson(s) return {} end "
               "function clone(v) return v end",
            "prelude");
        Run(L, scripts.classChunks, "classes");
        Run(L, JsonSupportChunk(), "json");
        if (kIndexes[i] == GameVM::CLIENT || kIndexes[i] == GameVM::SERVER) {
            lua_getglobal(L, "package");
            lua_getfield(L, -1, "preload");
            luaL_loadbuffer(L, scripts.entryScript.data(), scripts.entryScript.size(), "Grovanthel.init");
            lua_setfield(L, -2, "Grovanthel.init");
            lua_pop(L, 2);
            Run(L, EntryChunk("Grovanthel", false), "entry");
        }
        states[i] = L;
    }
}

void CloseBareFour(lua_State* (&states)[4])
{
    for (lua_State*& L : states) {
        if (L) lua_close(L);
        L = nullptr;
    }
}

void BM_BareLuaJITStartFour(benchmark::State& state)
{
    Scripts& scripts = Shared();
    lua_State* states[4] = {};
    for (auto _ : state) {
        StartBareFour(scripts, states);
        state.PauseTiming();
        CloseBareFour(states);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareLuaJITStartFour)->Unit(benchmark::kMillisecond);

void BM_GameVMAgainstBareLuaJITInTurn(benchmark::State& state)
{
    Scripts& scripts = Shared();
    GameVM& gameVM = GameVM::GetInstance();
    lua_State* states[4] = {};
    // The first start of each compiles what later starts load as bytecode: not timed. The base
    // mod's entry script must have run, or the game's side would be cheaper for want of it.
    for (GameVM::VMIndex index : kIndexes) gameVM.Start(index, &scripts.mods);
    bool hooked = false;
    for (GameVM::Hook hook = GameVM::INIT; hook < GameVM::HOOK_COUNT; hook = static_cast<GameVM::Hook>(hook + 1))
        hooked = hooked || gameVM.GetHook(GameVM::SERVER, *scripts.mods.first, hook) != nullptr;
    for (GameVM::VMIndex index : kIndexes) gameVM.Stop(index);
    if (!hooked) {
        state.SkipWithError("the base mod's entry script did not run");
        return;
    }
    KvBench::InTurn<std::milli>(
        state, {"game_med_ms", "bare_med_ms"},
        [&] {
            CALLGRIND_ZERO_STATS;
            for (GameVM::VMIndex index : kIndexes) gameVM.Start(index, &scripts.mods);
            if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT("game");
        },
        [&] {
            CALLGRIND_ZERO_STATS;
            StartBareFour(scripts, states);
            if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT("bare");
        },
        [&] {
            for (GameVM::VMIndex index : kIndexes) gameVM.Stop(index);
            CloseBareFour(states);
        });
}
BENCHMARK(BM_GameVMAgainstBareLuaJITInTurn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same as a player's program runs it: the scripts from the build's asset store, not in
// development mode (no source look-ups, no hot update). The peer's texts are the same.
struct PlayersStore {
    fs::path root;
    PlayersStore()
    {
        root = fs::temp_directory_path() / ("kvbench-gamevm-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        fs::create_directory_symlink(fs::path(KV_BENCH_BUILD_DIR) / "assets", root / "assets");
        fs::current_path(root);
        Kelvane::g_debugConfig.SetDevMode(false);
        Kelvane::AssetManager::StartAssetSystem();
    }
    ~PlayersStore()
    {
        Kelvane::g_debugConfig.SetDevMode(true);
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }
};

void BM_GameVMAgainstBareLuaJITInTurnFromTheStore(benchmark::State& state)
{
    Shared();
    const PlayersStore store;
    BM_GameVMAgainstBareLuaJITInTurn(state);
}
BENCHMARK(BM_GameVMAgainstBareLuaJITInTurnFromTheStore)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
