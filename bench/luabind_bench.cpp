// The engine's Lua wrappers against a bare lua_CFunction call, in one binary and one run:
// a bound method call with two number arguments, a property read, a property write, and creating a
// pooled vector that Lua collects. BM_NativeBytes shows the memory held while a loop makes and
// drops large byte arrays. Each loop runs inside Lua; the per-call figures include the loop itself.
// Heap allocations (operator new and malloc) are counted across the calls, and Lua's memory is
// compared before and after ten million calls of each kind.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <lua.hpp>

#include "script/bindings/luavalues.h"
#include "script/kvbindings.h"

// ---- allocation counting --------------------------------------------------------------------

namespace {
std::atomic<unsigned long long> g_allocations{0};
}

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void* operator new(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }

namespace {

// The peer: a bare C function taking two numbers and returning one.
int BareAdd(lua_State* L)
{
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

class BenchState {
public:
    BenchState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Kelvane_open(L);
        OpenEngineExtensionBindings(L);
        lua_pushcfunction(L, &BareAdd);
        lua_setglobal(L, "bare");
        Run("bytes = Bytes.new(16) bytes:setCount(8) vec = Vector2.new(3, 4) "
            "function loopBare(n) local f, s = bare, 0 for i = 1, n do s = f(i, 2) end return s end "
            "function loopMethod(n) local b = bytes for i = 1, n do b:setCount(8, i) end end "
            "function loopProperty(n) local v, s = vec, 0 for i = 1, n do s = v.x end return s end "
            "function loopWrite(n) local v = vec for i = 1, n do v.x = i end end "
            "function loopCreate(n) local new = Vector2.new for i = 1, n do local v = new(i, 2) end end");
    }
    ~BenchState() { lua_close(L); }

    void Run(const char* code)
    {
        if (luaL_dostring(L, code) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        lua_settop(L, 0);
    }
    // Calls loop(n) and gives the processor seconds it took: on a machine shared with other work,
    // time the process is not running would otherwise count against whichever loop it hits.
    double Time(const char* loop, long n)
    {
        lua_getglobal(L, loop);
        lua_pushnumber(L, static_cast<double>(n));
        const std::clock_t start = std::clock();
        if (lua_pcall(L, 1, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    double LuaKB() { return lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0; }

    lua_State* L;
};

const char* const kLoops[] = {"loopBare", "loopMethod", "loopProperty", "loopCreate", "loopWrite"};
constexpr int kLoopCount = sizeof(kLoops) / sizeof(kLoops[0]);

void BM_LuaCall(benchmark::State& state)
{
    BenchState s;
    const char* loop = kLoops[state.range(0)];
    const long n = 10000;
    s.Time(loop, n); // warm up: pools and traces
    for (auto _ : state) s.Time(loop, n);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(loop);
}
BENCHMARK(BM_LuaCall)->DenseRange(0, kLoopCount - 1)->Unit(benchmark::kMicrosecond);

// The ratios from one state, best of several rounds each, plus the heap allocations per call
// and the growth of Lua's memory (after full collections), both over ten million calls in steady
// state.
void BM_Ratios(benchmark::State& state)
{
    BenchState s;
    const long n = 2000000;
    double best[kLoopCount];
    for (double& b : best) b = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (int k = 0; k < kLoopCount; ++k) {
                const double t = s.Time(kLoops[k], n);
                if (t < best[k]) best[k] = t;
            }
        }
    }
    state.counters["bare_ns"] = best[0] / n * 1e9;
    state.counters["method_ratio"] = best[1] / best[0];
    state.counters["property_ratio"] = best[2] / best[0];
    state.counters["create_ratio"] = best[3] / best[0];
    state.counters["write_ratio"] = best[4] / best[0];

    // Ten million calls bring each kind to its working size; the next ten million run in steps of
    // a million, each followed by a full collection and a reading of Lua's memory: the drift from
    // the first reading to the last, and the spread of the readings (the tables that tolua keeps
    // per object keep the size of the most objects alive between two collections).
    const long steady = 10000000, step = 1000000;
    for (int k = 1; k < kLoopCount; ++k) {
        s.Time(kLoops[k], steady);
        lua_gc(s.L, LUA_GCCOLLECT, 0);
        const double first = s.LuaKB();
        double low = first, high = first, last = first;
        unsigned long long made = 0;
        for (long done = 0; done < steady; done += step) {
            const unsigned long long before = g_allocations.load();
            s.Time(kLoops[k], step);
            made += g_allocations.load() - before;
            lua_gc(s.L, LUA_GCCOLLECT, 0);
            last = s.LuaKB();
            low = last < low ? last : low;
            high = last > high ? last : high;
        }
        const std::string name = std::string(kLoops[k] + 4);
        state.counters[name + "_allocs_per_call"] = static_cast<double>(made) / steady;
        state.counters[name + "_luaKB_drift"] = last - first;
        state.counters[name + "_luaKB_spread"] = high - low;
    }
    // After a full collection every vector is back in the pool, which keeps its buffers.
    const auto& pool = Kelvane::LuaObjectPool<Kelvane::Vector2T<double>>::ThreadInstance();
    state.counters["vector_pool_live"] = pool.Count();
    state.counters["vector_pool_buffers"] = pool.BufferCount();
}
BENCHMARK(BM_Ratios)->Iterations(1)->Unit(benchmark::kMillisecond);

// A kilobyte figure of /proc/self/status ("VmHWM:", "VmRSS:").
double StatusKB(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    double kb = -1;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, length) == 0) kb = std::atof(line + length);
    std::fclose(f);
    return kb;
}

// Three thousand byte arrays of a million bytes each, made and dropped in a Lua loop: the values
// Lua still holds at the peak, the process's peak resident memory and what stays after a full
// collection. Run it alone (--benchmark_filter=BM_NativeBytes): the peak is the process's.
void BM_NativeBytes(benchmark::State& state)
{
    BenchState s;
    lua_register(s.L, "lent", [](lua_State* L) -> int {
        lua_pushnumber(L, Kelvane::LuaObjectPool<Kelvane::Bytes>::ThreadInstance().Count());
        return 1;
    });
    s.Run("function loopBytes(n) local peak = 0 for i = 1, n do local b = Bytes.new() b:setCount(1e6) "
          "peak = math.max(peak, lent()) end lentPeak = peak end");
    for (auto _ : state) s.Time("loopBytes", 3000);
    lua_getglobal(s.L, "lentPeak");
    state.counters["lent_peak"] = lua_tonumber(s.L, -1);
    lua_pop(s.L, 1);
    state.counters["peak_rss_mb"] = StatusKB("VmHWM:") / 1024;
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    state.counters["rss_after_collection_mb"] = StatusKB("VmRSS:") / 1024;
}
BENCHMARK(BM_NativeBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
