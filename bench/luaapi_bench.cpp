// The engine's Lua API against plain Lua in the same LuaJIT, in one binary and one run:
//  - vector and matrix maths on the bound types (v:dot(w) and Vector3.dot(v, w), v + w,
//    m:transformVector3(v), m * m)
//    against the same maths on plain Lua tables with a metatable of methods and operators;
//  - reading the mouse and the keyboard against a bare lua_CFunction that returns a number.
// Each loop runs inside Lua; the per-iteration figures include the loop itself. Loops are timed
// in processor time; ratios are of medians of several rounds.
//
// Every figure is taken in two kinds of state in the same run: the usual one, where the vectors,
// the mouse and the keyboard are partly served by Lua that LuaJIT compiles, and one where the
// wrappers alone serve them (the JIT was off while the bindings were registered, on afterwards).
// The "interpreted" figures run the same loops with the JIT off, where the FFI reads of the Lua
// versions cost more than the wrappers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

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
function loopComponents(n) local a, s = v, 0 for i = 1, n do s = s + a.x + a.y + a.z end return s end
function loopTableComponents(n) local a, s = tv1, 0 for i = 1, n do s = s + a.x + a.y + a.z end return s end
function loopMousePosition(n) local mouse, p = Input.mouse for i = 1, n do p = mouse.normalizedPosition end return p end
)lua";

enum class Serving { Usual, WrappersOnly };

class BenchState {
public:
    explicit BenchState(Serving serving = Serving::Usual, bool interpreted = false)
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        if (serving == Serving::WrappersOnly) Run("jit.off()");
        tolua_Kelvane_open(L);
        OpenEngineExtensionBindings(L);
        Run(interpreted ? "jit.off()" : "jit.on()");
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
    void Run(const char* code)
    {
        if (luaL_dostring(L, code) != 0) Fail();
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
                              "loopDotFunction", "loopComponents",   "loopTableComponents"};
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

// Each bound loop against its peer, as the median over nine rounds of the ratio within a round; a
// round times every loop once for a million iterations, so that a loop and its peer are timed
// close together even when other work on the machine comes and goes. Every loop runs in a state
// of its own, made before the first round: the traces one loop leaves (or the functions it gets
// blacklisted) must not decide how another one runs. The interpreted figures are medians of
// nanoseconds per iteration.
constexpr int kRounds = 9;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_LuaApiRatios(benchmark::State& state)
{
    const long n = 1000000;
    const struct {
        Serving serving;
        const char* prefix;
    } kinds[] = {{Serving::Usual, ""}, {Serving::WrappersOnly, "wrappers_"}};
    constexpr int kKinds = 2;
    const char* const interpretedLoops[] = {"loopDot", "loopComponents"};
    for (auto _ : state) {
        std::vector<std::unique_ptr<BenchState>> states;
        for (const auto& kind : kinds) {
            for (int k = 0; k < kLoopCount; ++k) states.push_back(std::make_unique<BenchState>(kind.serving));
            for (int k = 0; k < 2; ++k) states.push_back(std::make_unique<BenchState>(kind.serving, true));
        }
        const int perKind = kLoopCount + 2;
        auto stateOf = [&](int kind, int k) -> BenchState& { return *states[kind * perKind + k]; };
        for (int kind = 0; kind < kKinds; ++kind) {
            for (int k = 0; k < kLoopCount; ++k) stateOf(kind, k).Time(kLoops[k], n / 10);
            for (int k = 0; k < 2; ++k) stateOf(kind, kLoopCount + k).Time(interpretedLoops[k], n / 100);
        }
        // t[kind][loop][round]; the interpreted loops run a tenth as many iterations.
        std::vector<std::vector<std::vector<double>>> t(kKinds, std::vector<std::vector<double>>(perKind));
        for (int round = 0; round < kRounds; ++round) {
            for (int kind = 0; kind < kKinds; ++kind) {
                for (int k = 0; k < kLoopCount; ++k) t[kind][k].push_back(stateOf(kind, k).Time(kLoops[k], n));
                for (int k = 0; k < 2; ++k)
                    t[kind][kLoopCount + k].push_back(stateOf(kind, kLoopCount + k).Time(interpretedLoops[k], n / 10));
            }
        }
        for (int kind = 0; kind < kKinds; ++kind) {
            const auto& tk = t[kind];
            auto ratio = [&](int a, int b) {
                std::vector<double> r;
                for (int round = 0; round < kRounds; ++round) r.push_back(tk[a][round] / tk[b][round]);
                return Median(r);
            };
            const std::string p = kinds[kind].prefix;
            state.counters[p + "dot_ns"] = Median(tk[0]) / n * 1e9;
            state.counters[p + "dot_ratio"] = ratio(0, 1);
            state.counters[p + "dot_function_ratio"] = ratio(12, 1);
            state.counters[p + "components_ratio"] = ratio(13, 14);
            // The operators make a pooled value each, which no trace can: nanoseconds too.
            for (int k : {2, 3, 4, 5, 6, 7}) state.counters[p + (kLoops[k] + 4) + "_ns"] = Median(tk[k]) / n * 1e9;
            state.counters[p + "add_ratio"] = ratio(2, 3);
            state.counters[p + "transform_ratio"] = ratio(4, 5);
            state.counters[p + "matrix_mul_ratio"] = ratio(6, 7);
            state.counters[p + "bare_ns"] = Median(tk[8]) / n * 1e9;
            state.counters[p + "mouse_ratio"] = ratio(9, 8);
            state.counters[p + "keyboard_ratio"] = ratio(10, 8);
            state.counters[p + "mouse_position_ratio"] = ratio(11, 8);
            state.counters[p + "interpreted_dot_ns"] = Median(tk[kLoopCount]) / n * 1e10;
            state.counters[p + "interpreted_components_ns"] = Median(tk[kLoopCount + 1]) / n * 1e10;
        }
    }
}
BENCHMARK(BM_LuaApiRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
