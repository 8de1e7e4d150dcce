// The engine's Lua API against plain Lua in the same LuaJIT, in one binary and one run:
//  - vector and matrix maths on the bound types (v:dot(w) and Vector3.dot(v, w), v + w,
//    m:transformVector3(v), m * m)
//    against the same maths on plain Lua tables with a metatable of methods and operators;
//  - reading the mouse and the keyboard against a bare lua_CFunction that returns a number.
// Each loop runs inside Lua; the per-iteration figures include the loop itself. Loops are timed
// in processor time, best of several rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <lua.hpp>

#include "input/kvinput.h"
#include "script/kvbindings.h"

namespace {

// The peer of the input reads: a bare C function returning a number.
int BareNumber(lua_State* L)
{
    lua_pushnumber(L, 1);
    return 1;
}

const char* const kSetup = R"lua(
v, w = Vector3.new(1, 2, 3), Vector3.new(4, 5, 6)
m, m2 = Matrix.createRotationZ(0.3), Matrix.createScale(2)

-- The same vectors and matrices as plain tables.
TV = {}
TV.__index = TV
local function tv(x, y, z) return setmetatable({x = x, y = y, z = z}, TV) end
function TV.dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function TV.__add(a, b) return tv(a.x + b.x, a.y + b.y, a.z + b.z) end
TM = {}
TM.__index = TM
local function tm(e) return setmetatable(e, TM) end
function TM.transformVector3(t, p)
  return tv(p.x * t[1] + p.y * t[5] + p.z * t[9] + t[13], p.x * t[2] + p.y * t[6] + p.z * t[10] + t[14],
            p.x * t[3] + p.y * t[7] + p.z * t[11] + t[15])
end
function TM.__mul(a, b)
  local r = {}
  for row = 0, 3 do
    for col = 1, 4 do
      r[row * 4 + col] = a[row * 4 + 1] * b[col] + a[row * 4 + 2] * b[col + 4] + a[row * 4 + 3] * b[col + 8] +
                         a[row * 4 + 4] * b[col + 12]
    end
  end
  return tm(r)
end
tv1, tw1 = tv(1, 2, 3), tv(4, 5, 6)
local c, s = math.cos(0.3), math.sin(0.3)
tm1 = tm({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
tm2 = tm({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1})

function loopDot(n) local a, b, s = v, w, 0 for i = 1, n do s = s + a:dot(b) end return s end
function loopDotFunction(n) local dot, a, b, s = Vector3.dot, v, w, 0 for i = 1, n do s = s + dot(a, b) end return s end
function loopTableDot(n) local a, b, s = tv1, tw1, 0 for i = 1, n do s = s + a:dot(b) end return s end
function loopAdd(n) local a, b, r = v, w for i = 1, n do r = a + b end return r end
function loopTableAdd(n) local a, b, r = tv1, tw1 for i = 1, n do r = a + b end return r end
function loopTransform(n) local t, p, r = m, v for i = 1, n do r = t:transformVector3(p) end return r end
function loopTableTransform(n) local t, p, r = tm1, tv1 for i = 1, n do r = t:transformVector3(p) end return r end
function loopMatrixMul(n) local a, b, r = m, m2 for i = 1, n do r = a * b end return r end
function loopTableMatrixMul(n) local a, b, r = tm1, tm2 for i = 1, n do r = a * b end return r end

function loopBare(n) local f, s = bare, 0 for i = 1, n do s = s + f() end return s end
function loopMouse(n) local mouse, s = Input.mouse, 0 for i = 1, n do if mouse.isLeftButtonPressed then s = s + 1 end end return s end
function loopKeyboard(n) local k, s = Input.keyboard, 0 for i = 1, n do if k:isKeyPressed(65) then s = s + 1 end end return s end
function loopMousePosition(n) local mouse, p = Input.mouse for i = 1, n do p = mouse.normalizedPosition end return p end
)lua";

class BenchState {
public:
    BenchState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Kelvane_open(L);
        OpenEngineExtensionBindings(L);
        lua_pushcfunction(L, &BareNumber);
        lua_setglobal(L, "bare");
        if (luaL_dostring(L, kSetup) != 0) Fail();
        lua_settop(L, 0);
        // A pressed button and key, so that the reads take their true branches.
        Kelvane::g_input.GetMouse().SetLeftButton(true);
        Kelvane::g_input.GetKeyboard().KeyDown(Kelvane::Keys::A);
    }
    ~BenchState()
    {
        Kelvane::g_input.GetMouse().SetLeftButton(false);
        Kelvane::g_input.GetKeyboard().KeyUp(Kelvane::Keys::A);
        lua_close(L);
    }
    [[noreturn]] void Fail()
    {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    // Processor seconds of loop(n).
    double Time(const char* loop, long n)
    {
        lua_getglobal(L, loop);
        lua_pushnumber(L, static_cast<double>(n));
        const std::clock_t start = std::clock();
        if (lua_pcall(L, 1, 0, 0) != 0) Fail();
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }

    lua_State* L;
};

const char* const kLoops[] = {"loopDot",       "loopTableDot",       "loopAdd",       "loopTableAdd",
                              "loopTransform", "loopTableTransform", "loopMatrixMul", "loopTableMatrixMul",
                              "loopBare",      "loopMouse",          "loopKeyboard",  "loopMousePosition",
                              "loopDotFunction"};
constexpr int kLoopCount = sizeof(kLoops) / sizeof(kLoops[0]);

void BM_LuaApiLoop(benchmark::State& state)
{
    BenchState s;
    const char* loop = kLoops[state.range(0)];
    const long n = 10000;
    s.Time(loop, n); // warm up: pools and traces
    for (auto _ : state) s.Time(loop, n);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(loop);
}
BENCHMARK(BM_LuaApiLoop)->DenseRange(0, kLoopCount - 1)->Unit(benchmark::kMicrosecond);

// Each bound loop against its peer, best of five rounds of a million iterations. Every loop runs
// in a state of its own: the traces one loop leaves (or the functions it gets blacklisted) must not
// decide how another one runs.
void BM_LuaApiRatios(benchmark::State& state)
{
    const long n = 1000000;
    double best[kLoopCount];
    for (double& b : best) b = 1e9;
    for (auto _ : state) {
        for (int k = 0; k < kLoopCount; ++k) {
            BenchState s;
            s.Time(kLoops[k], n / 10);
            for (int round = 0; round < 5; ++round) {
                const double t = s.Time(kLoops[k], n);
                if (t < best[k]) best[k] = t;
            }
        }
    }
    const auto ns = [&](int k) { return best[k] / n * 1e9; };
    state.counters["dot_ns"] = ns(0);
    state.counters["dot_ratio"] = best[0] / best[1];
    state.counters["dot_function_ratio"] = best[12] / best[1];
    state.counters["add_ratio"] = best[2] / best[3];
    state.counters["transform_ratio"] = best[4] / best[5];
    state.counters["matrix_mul_ratio"] = best[6] / best[7];
    state.counters["bare_ns"] = ns(8);
    state.counters["mouse_ratio"] = best[9] / best[8];
    state.counters["keyboard_ratio"] = best[10] / best[8];
    state.counters["mouse_position_ratio"] = best[11] / best[8];
}
BENCHMARK(BM_LuaApiRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
