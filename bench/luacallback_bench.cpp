// A native-to-Lua call through LuaCallback (begin, push, end) against a bare lua_pcall of the same
// Lua function, in one binary so the ratio comes from one run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <lua.hpp>

#include "platform/kvmessagebox.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"

using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

// Every C++ heap allocation of the process is counted, so a run shows whether calls allocate.
namespace {
std::atomic<unsigned long long> g_allocations{0};
}

// The replacements pair malloc with free themselves; the compiler cannot see that through them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kFunction = "local total = 0 return function(x) total = total + x end";

struct Machine {
    Machine()
    {
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        vm.Start();
    }
    LuaVirtualMachine vm;
};

// Lua memory growth after a full collection, and C++ allocations per call.
void SetMemoryCounters(benchmark::State& state, lua_State* L, int before, unsigned long long allocationsBefore)
{
    state.counters["lua_kb_growth"] = static_cast<double>(lua_gc(L, LUA_GCCOUNT, 0) - before);
    state.counters["allocs_per_call"] =
        static_cast<double>(g_allocations.load() - allocationsBefore) / static_cast<double>(state.iterations());
}

void BM_BareLuaPcall(benchmark::State& state)
{
    Machine m;
    lua_State* L = m.vm.GetState();
    m.vm.RunCode(kFunction);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    const unsigned long long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.0);
        if (lua_pcall(L, 1, 0, 0) != 0) state.SkipWithError("the call failed");
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    SetMemoryCounters(state, L, before, allocationsBefore);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_BareLuaPcall);

void BM_LuaCallbackCall(benchmark::State& state)
{
    Machine m;
    lua_State* L = m.vm.GetState();
    m.vm.RunCode(kFunction);
    auto callback = std::make_shared<LuaCallback>(&m.vm);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    const unsigned long long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        callback->CallbackBegin();
        callback->Push(1.0);
        if (!callback->CallbackEnd(1, 0)) state.SkipWithError("the call failed");
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    SetMemoryCounters(state, L, before, allocationsBefore);
}
BENCHMARK(BM_LuaCallbackCall);

// The same with begin and end listeners installed, as the game runs its callbacks.
void BM_LuaCallbackCallWithListeners(benchmark::State& state)
{
    Machine m;
    m.vm.RunCode(kFunction);
    auto callback = std::make_shared<LuaCallback>(&m.vm);
    int depth = 0;
    LuaCallback::SetCallbackBeginListener([&](LuaCallback&) { ++depth; });
    LuaCallback::SetCallbackEndListener([&](LuaCallback&) { --depth; });
    for (auto _ : state) {
        callback->CallbackBegin();
        callback->Push(1.0);
        callback->CallbackEnd(1, 0);
    }
    benchmark::DoNotOptimize(depth);
    LuaCallback::ClearEnv();
}
BENCHMARK(BM_LuaCallbackCallWithListeners);

// A table callback: the function with one extra value passed first.
void BM_LuaCallbackTableCall(benchmark::State& state)
{
    Machine m;
    m.vm.RunCode("local total = 0 return { function(self, x) total = total + x end, {} }");
    auto callback = std::make_shared<LuaCallback>(&m.vm);
    for (auto _ : state) {
        callback->CallbackBegin();
        callback->Push(1.0);
        callback->CallbackEnd(1, 0);
    }
}
BENCHMARK(BM_LuaCallbackTableCall);

} // namespace
