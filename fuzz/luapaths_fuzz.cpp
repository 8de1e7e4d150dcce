// The Lua versions of the vector, mouse and keyboard members (member reads, dot, the classes'
// index events) against the wrappers they stand in for. The input makes a short plan of
// operations - a receiver (vectors, a derived object, objects with peers given three ways, other
// classes' objects, nil, numbers, tables, a class table), a member name from a list or of any
// bytes, arguments of any kind and count (NaN, -0, huge, denormal and single-precision edge
// numbers) - and runs it in a loop long enough for the JIT to compile it, at some depth of Lua
// recursion, every call under pcall; writes, peers and replaced getters once, before the reads.
// The same plan runs on a state where the Lua versions serve and on one where only the wrappers
// do (the JIT was off at registration); every result and error text must be the same on both,
// else the target aborts.
//
// Both states are made once (a state's start costs more than many plans) and put back before
// every plan as far as a plan can change them: the contents and metatables of the classes' tables
// (members, getters, setters) and of the set of classes with peers, the peers of the input
// objects, and, on the compiling state, every trace, hot counter and blacklisting of the driver
// and the Lua versions, so that each plan finds the Lua versions as a fresh state has them and
// compiles its own traces. The JIT compiles after a few iterations (hotloop, hotexit), so a plan
// runs its loop a few dozen times rather than the hundreds the default thresholds would ask.
//
// Input: two bytes of mouse button states, two keys held down, four numbers for the objects'
// components, then operations: a kind byte, a receiver byte, the member name, a depth byte, an
// argument count byte and the arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "input/kvinput.h"
#include "kvfuzzjitarea.h"
#include "kvfuzzlua.h"
#include "kvfuzzreader.h"
#include "platform/kvmessagebox.h"
#include "script/bindings/luabind.h"
#include "script/kvbindings.h"

using namespace Kelvane;

namespace {

const char* const kNames[] = {
    "x", "y", "z", "w", "dot", "length", "lengthSquared", "normalize", "clone", "cross", "getDistance",
    "getDistanceSquared", "angle", "clamp", "min", "max", "floor", "ceil", "toJson", "fromJson", "new", "zero",
    "one", "unitX", "unitW", "getAngleTo", "isKeyPressed", "isKeyReleased", "getHotKeys", "normalizedPosition",
    "position", "isLeftButtonPressed", "isRightButtonPressed", "isMiddleButtonPressed", "isLeftButtonInstantDown",
    "isRightButtonInstantDown", "isMiddleButtonInstantDown", "isLeftButtonInstantUp", "isRightButtonInstantUp",
    "isMiddleButtonInstantUp", "isLeftButtonDoubleClick", "isRightButtonDoubleClick", "isMiddleButtonDoubleClick",
    "nothing", "__index", ".get", ".set", "__tostring", "note", "",
};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

// A value of the plan: pushed alike on both states; Pool stands for one of the driver's objects.
struct Value {
    enum Kind { Nil, Boolean, Number, Text, Pool, Table } kind = Nil;
    double number = 0;
    std::string text;
};

struct Operation {
    int kind = 0;
    int receiver = 0;
    Value key;
    int depth = 0;
    std::vector<Value> arguments;
};

struct Plan {
    double components[4] = {};
    std::vector<Operation> operations;
};

double ReadNumber(KvFuzz::Reader& in)
{
    switch (in.Byte() % 9) {
    case 0: {
        double d;
        in.Bytes(&d, sizeof d);
        return d;
    }
    case 1: return static_cast<int8_t>(in.Byte());
    case 2: return in.Byte() & 1 ? std::numeric_limits<double>::quiet_NaN() : -std::numeric_limits<double>::quiet_NaN();
    case 3: return -0.0;
    case 4: return in.Byte() & 1 ? 1e300 : -std::numeric_limits<double>::infinity();
    case 5: return in.Byte() & 1 ? 1.8446744073709552e19 : -1.9e19;
    case 6: return in.Byte() & 1 ? 5e-324 : -1e-30;
    case 7: return in.Byte() & 1 ? 3.4028234663852886e38 : 1.8446744073709552e19 * 1.8446744073709552e19;
    default: return static_cast<int8_t>(in.Byte()) / 7.0;
    }
}

Value ReadValue(KvFuzz::Reader& in, bool nameFirst)
{
    Value v;
    const int kind = in.Byte() % 8;
    if (nameFirst && kind < 3) {
        v.kind = Value::Text;
        v.text = kNames[in.Byte() % kNameCount];
        return v;
    }
    switch (kind) {
    case 0: v.kind = Value::Nil; break;
    case 1: v.kind = Value::Boolean; v.number = in.Byte() & 1; break;
    case 2:
    case 3: v.kind = Value::Number; v.number = ReadNumber(in); break;
    case 4: {
        v.kind = Value::Text;
        v.text.resize(in.Byte() % 12);
        in.Bytes(&v.text[0], v.text.size());
        break;
    }
    case 5: v.kind = Value::Text; v.text = kNames[in.Byte() % kNameCount]; break;
    case 6: v.kind = Value::Pool; v.number = in.Byte(); break;
    default: v.kind = Value::Table; break;
    }
    return v;
}

Plan ReadPlan(KvFuzz::Reader& in)
{
    Plan plan;
    for (double& c : plan.components) c = ReadNumber(in);
    while (!in.Empty() && plan.operations.size() < 8) {
        Operation op;
        op.kind = in.Byte();
        op.receiver = in.Byte();
        op.key = ReadValue(in, true);
        const int depth = in.Byte();
        op.depth = depth < 200 ? 0 : depth - 200; // mostly none, at most 55 levels
        const int count = in.Byte() % 5;
        for (int i = 0; i < count; ++i) op.arguments.push_back(ReadValue(in, false));
        plan.operations.push_back(std::move(op));
    }
    return plan;
}

// Pool references go as {pool = n}, which the driver resolves; tables as fresh empty ones.
void PushValue(lua_State* L, const Value& v)
{
    switch (v.kind) {
    case Value::Nil: lua_pushnil(L); break;
    case Value::Boolean: lua_pushboolean(L, v.number != 0); break;
    case Value::Number: lua_pushnumber(L, v.number); break;
    case Value::Text: lua_pushlstring(L, v.text.data(), v.text.size()); break;
    case Value::Pool:
        lua_createtable(L, 0, 1);
        lua_pushnumber(L, v.number);
        lua_setfield(L, -2, "pool");
        break;
    case Value::Table: lua_createtable(L, 0, 1); break;
    }
}

// The driver: makes the objects, runs the plan 300 times and gives every result as text. Numbers
// to 17 digits, every NaN as "nan" (its sign is not a result either side promises), objects by
// their class (addresses differ between states), functions as "function".
const char kDriver[] = R"lua(
local components, plan, passes = ...
local a, b, c, d = components[1], components[2], components[3], components[4]
local pool = {}
pool[1] = Vector2.new(a, b)
pool[2] = Vector3.new(a, b, c)
pool[3] = Vector4.new(a, b, c, d)
pool[4] = Input.mouse
pool[5] = Input.keyboard
pool[6] = Quaternion.identity
pool[7] = nil
pool[8] = a
pool[9] = {}
pool[10] = setmetatable({}, Vector3)
pool[11] = Color(1, 2, 3, 4)
pool[12] = Size(3, 4)
pool[13] = Vector3.new(c, b, a) tolua.setpeer(pool[13], {x = 'peer x', dot = 'peer dot', note = d})
pool[14] = Vector2.new(d, c) debug.setfenv(pool[14], {y = 'debug peer'})
pool[15] = Vector3
pool[16] = Vector4.new(d, c, b, a) pool[16].note = 'assigned'
pool[17] = Rect(1, 2, 3, 4)
pool[18] = 'text'
pool[19] = Vector3.zero
pool[20] = setmetatable({}, {__index = function(t, k) return pool[2][k] end})
pool[21] = Vector2.new(b, a)
pool[22] = Vector4.new(a, a, b, b)
pool[23] = Vector2
pool[24] = Mouse
pool[25] = Keyboard
pool[26] = Vector4
local poolSize = 26
local classes = {Vector2, Vector3, Vector4, Mouse, Keyboard, Quaternion}

local function resolve(v)
  if type(v) == "table" and v.pool then return pool[1 + v.pool % poolSize] end
  return v
end

-- Members that add listeners or touch the window are left out of calls.
local uncalled = {addScrollListener = true, addListener = true, removeScrollListener = true,
                  removeListener = true, setCursorVisible = true}

local ops = {}
for i, p in ipairs(plan) do
  local args = {}
  for j = 1, p.n do args[j] = resolve(p[j]) end
  ops[i] = {kind = p.kind % 8, receiver = 1 + p.receiver % poolSize, key = p.key, depth = p.depth,
            n = p.n, args = args, class = classes[1 + p.receiver % #classes]}
end

local unpack, select, pcall, format, tostring, type = unpack, select, pcall, string.format, tostring, type
local function show1(x)
  local t = type(x)
  if t == "number" then
    if x ~= x then return "nan" end
    return format("%.17g", x)
  elseif t == "string" then return format("%q", x)
  elseif t == "userdata" then return "u:" .. tostring(tolua.type(x))
  elseif t == "function" or t == "table" or t == "thread" then return t
  end
  return tostring(x)
end
local function show(...)
  local out = {}
  for i = 1, select("#", ...) do out[i] = show1((select(i, ...))) end
  return table.concat(out, " ")
end

local function perform(op)
  local r, k, args, n = pool[op.receiver], op.key, op.args, op.n
  local kind = op.kind
  if kind == 0 or kind == 1 then return r[k]
  elseif kind == 2 then
    if uncalled[k] then return "skipped" end
    local f = r[k]
    return f(r, unpack(args, 1, n))
  elseif kind == 3 then return op.class.dot(unpack(args, 1, n))
  elseif kind == 4 then return rawget(op.class, "__index")(r, k)
  elseif kind == 5 then r[k] = args[1] return r[k]
  elseif kind == 6 then
    local getters = rawget(op.class, ".get")
    if args[1] == nil then getters[k] = function(self) return "lua getter" end
    else getters[k] = getters[args[1]] end
    return r[k]
  else
    if args[1] then debug.setfenv(r, {[k] = args[2]}) else tolua.setpeer(r, args[2]) end
    return r[k]
  end
end

local function deep(op, n)
  if n == 0 then return perform(op) end
  local v = deep(op, n - 1)
  return v
end

-- Writes, peers and replaced getters are made in the first pass only: what the loop compiles is
-- the reads and calls. (A write to a plain table whose metatable is a class table recurses
-- through the class's new-index event until the C stack overflows, slowly: one per pass would
-- take most of the time.)
local out = {}
for i = 1, passes do
  for _, op in ipairs(ops) do
    if i == 1 or op.kind < 5 then out[#out + 1] = show(pcall(deep, op, op.depth)) end
  end
end
return table.concat(out, "\n")
)lua";

// Mouse and keys as the input sets them; the same for both states.
void SetInputState(KvFuzz::Reader& in)
{
    Mouse& mouse = g_input.GetMouse();
    const unsigned first = in.Byte(), second = in.Byte();
    mouse.SetLeftButton(first & 1);
    mouse.SetRightButton(first & 2);
    mouse.SetMiddleButton(first & 4);
    mouse.Update(); // clears the instant states
    if (first & 8) mouse.SetLeftButtonInstantDown();
    if (first & 16) mouse.SetRightButtonInstantDown();
    if (first & 32) mouse.SetMiddleButtonInstantDown();
    if (first & 64) mouse.SetLeftButtonInstantUp();
    if (first & 128) mouse.SetRightButtonInstantUp();
    if (second & 1) mouse.SetMiddleButtonInstantUp();
    if (second & 2) mouse.SetLeftButtonDoubleClick();
    if (second & 4) mouse.SetRightButtonDoubleClick();
    if (second & 8) mouse.SetMiddleButtonDoubleClick();
    Keyboard& keyboard = g_input.GetKeyboard();
    static Keys held[2] = {Keys::None, Keys::None};
    for (Keys& k : held) {
        if (k != Keys::None) keyboard.KeyUp(k);
        k = static_cast<Keys>(in.Byte());
        if (k != Keys::None) keyboard.KeyDown(k);
    }
}

// The thresholds of the compiling state: a loop compiles after a few iterations and a side exit
// after two, so that most of a plan's passes run compiled code.
const char kHotLoop[] = "hotloop=3";
const char kHotExit[] = "hotexit=2";
constexpr int kPasses = 40;
// The machine-code area: every plan's flush frees it and its traces make it anew, and each trace
// switches its protection twice. In areas of the default 64 KiB, placed among the sanitiser's
// mappings, each switch cost 130-160 us of system time on the campaign's virtual machines; in one
// area of a megabyte it cost 20-25 us. Where the code lies changes nothing the plans compare.
const char kCodeArea[] = "sizemcode=1024";
const char kCodeTotal[] = "maxmcode=16384";

// Run once a state has built the classes: keeps what a plan can change and returns the function
// that puts it back. Arguments: the set of classes with peers and, on the compiling state, its
// loop threshold.
const char kKeeper[] = R"lua(
local peered, hotloop = ...
local next, rawget, rawset, type, ipairs = next, rawget, rawset, type, ipairs
local getmt, setmt, getupvalue, getinfo = debug.getmetatable, debug.setmetatable, debug.getupvalue, debug.getinfo
local setfenv, registry = debug.setfenv, debug.getregistry()
local kept = {}
local function keep(t)
  if type(t) ~= "table" or kept[t] then return end
  local copy = {}
  for k, v in next, t do copy[k] = v end
  kept[t] = {copy, getmt(t)}
end
for _, name in ipairs({"Vector2", "Vector3", "Vector4", "Mouse", "Keyboard", "Quaternion", "Color", "Size", "Rect"}) do
  local class = _G[name]
  keep(class)
  keep(rawget(class, ".get"))
  keep(rawget(class, ".set"))
  local mt = getmt(class)
  if type(mt) == "table" then
    keep(mt)
    keep(rawget(mt, ".get"))
    keep(rawget(mt, ".set"))
  end
end
keep(peered)
-- The Lua functions that live as long as the state (the Lua versions, what they call): their
-- bytecode keeps the JIT's blacklisting, which a fresh state would not have.
local functions, seen = {}, {}
local function collect(f)
  if type(f) ~= "function" or seen[f] then return end
  seen[f] = true
  if getinfo(f, "S").what == "Lua" then functions[#functions + 1] = f end
  for i = 1, 255 do
    local name, v = getupvalue(f, i)
    if name == nil then break end
    collect(v)
  end
end
for _, saved in next, kept do
  for _, v in next, saved[1] do collect(v) end
end
return function(driver)
  -- Peers first: giving one through debug.setfenv records its class, which the kept set undoes.
  setfenv(Input.mouse, registry)
  setfenv(Input.keyboard, registry)
  for t, saved in next, kept do
    local copy = saved[1]
    for k in next, t do
      if copy[k] == nil then rawset(t, k, nil) end
    end
    for k, v in next, copy do
      if rawget(t, k) ~= v then rawset(t, k, v) end
    end
    if getmt(t) ~= saved[2] then setmt(t, saved[2]) end
  end
  if hotloop then
    for i = 1, #functions do jit.on(functions[i], true) end
    jit.on(driver, true)
    jit.flush()
    -- Setting the loop threshold starts every hot counter again.
    jit.opt.start(hotloop)
  end
end
)lua";

// A state made once: the driver loaded, the classes built, the keeper's function to put back
// what a plan changed.
struct State {
    lua_State* L = nullptr;
    int driver = LUA_NOREF;
    int restore = LUA_NOREF;
};

void RunOrAbort(lua_State* L, const char* text)
{
    if (luaL_dostring(L, text) != 0) {
        std::fprintf(stderr, "set-up failed: %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)");
        std::abort();
    }
    lua_settop(L, 0);
}

State NewState(bool compiledPaths)
{
    State state;
    lua_State* L = state.L = KvFuzz::NewHeapLuaState();
    luaL_openlibs(L);
    if (!compiledPaths) RunOrAbort(L, "jit.off()");
    else
        RunOrAbort(L, (std::string("jit.opt.start('") + kHotLoop + "', '" + kHotExit + "', '" + kCodeArea + "', '" +
                       kCodeTotal + "')")
                          .c_str());
    // Classes built on first use, as the game's machines have them.
    LuaBind::EnableLazyClasses(L);
    tolua_Kelvane_open(L);
    OpenEngineExtensionBindings(L);
    if (luaL_loadbuffer(L, kDriver, sizeof kDriver - 1, "=driver") != 0) std::abort();
    state.driver = luaL_ref(L, LUA_REGISTRYINDEX);
    // Everything the driver's pool reaches, built before the keeper looks.
    RunOrAbort(L, "local _ = Vector2.new(), Vector3.new(), Vector4.new(), Input.mouse, Input.keyboard, "
                  "Quaternion.identity, Color(1, 2, 3, 4), Size(3, 4), Rect(1, 2, 3, 4), Mouse, Keyboard");
    if (luaL_loadbuffer(L, kKeeper, sizeof kKeeper - 1, "=keeper") != 0) std::abort();
    LuaBind::PushPeeredClasses(L);
    if (compiledPaths) lua_pushstring(L, kHotLoop);
    else lua_pushnil(L);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        std::fprintf(stderr, "keeper failed: %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)");
        std::abort();
    }
    state.restore = luaL_ref(L, LUA_REGISTRYINDEX);
    return state;
}

// Puts back what the last plan changed.
void Restore(const State& state)
{
    lua_State* L = state.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.restore);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.driver);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::fprintf(stderr, "restoring failed: %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)");
        std::abort();
    }
}

// Whether dot is served by Lua (the compiled paths) or by C (the wrapper).
std::string DotServedBy(lua_State* L)
{
    luaL_dostring(L, "return debug.getinfo(Vector3.dot, 'S').what");
    std::string what = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return what;
}

std::string RunPlan(const State& state, const Plan& plan)
{
    lua_State* L = state.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.driver);
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, plan.components[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_createtable(L, static_cast<int>(plan.operations.size()), 0);
    int index = 0;
    for (const Operation& op : plan.operations) {
        lua_createtable(L, static_cast<int>(op.arguments.size()), 5);
        lua_pushnumber(L, op.kind);
        lua_setfield(L, -2, "kind");
        lua_pushnumber(L, op.receiver);
        lua_setfield(L, -2, "receiver");
        PushValue(L, op.key);
        lua_setfield(L, -2, "key");
        lua_pushnumber(L, op.depth);
        lua_setfield(L, -2, "depth");
        lua_pushnumber(L, static_cast<double>(op.arguments.size()));
        lua_setfield(L, -2, "n");
        int j = 0;
        for (const Value& v : op.arguments) {
            PushValue(L, v);
            lua_rawseti(L, -2, ++j);
        }
        lua_rawseti(L, -2, ++index);
    }
    lua_pushnumber(L, kPasses);
    // Every operation runs under pcall: the driver itself failing is a fault of this target.
    if (lua_pcall(L, 3, 1, 0) != 0) {
        std::fprintf(stderr, "driver failed: %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)");
        std::abort();
    }
    std::string result = lua_tostring(L, -1);
    if (std::getenv("LUAPATHS_SHOW")) std::fprintf(stderr, "%s\n", result.substr(0, 2000).c_str());
    lua_settop(L, 0);
    return result;
}

void ReportMismatch(const std::string& fast, const std::string& plain)
{
    size_t line = 1, start = 0;
    for (size_t i = 0; i < fast.size() && i < plain.size() && fast[i] == plain[i]; ++i) {
        if (fast[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    const auto lineAt = [start](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    std::fprintf(stderr, "result %zu differs\n  compiled paths: %s\n  wrappers:       %s\n", line, lineAt(fast).c_str(),
                 lineAt(plain).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (SetMessageBoxMode(MessageBoxMode::LogOnly), true);
    (void)quiet;
    if (size > 512) return 0;
    KvFuzz::Reader in(data, size);
    SetInputState(in);
    const Plan plan = ReadPlan(in);
    static const State fast = NewState(true);
    static const State plain = NewState(false);
    static const bool served = [] {
        if (DotServedBy(fast.L) != "Lua" || DotServedBy(plain.L) != "C") {
            std::fprintf(stderr, "the states are not served as compared: %s / %s\n", DotServedBy(fast.L).c_str(),
                         DotServedBy(plain.L).c_str());
            std::abort();
        }
        return true;
    }();
    (void)served;
    // The first plan finds the states as the end of every run leaves them for the next.
    static const bool restored = (Restore(fast), Restore(plain), true);
    (void)restored;
    const std::string fastResult = RunPlan(fast, plan);
    const std::string plainResult = RunPlan(plain, plan);
    if (fastResult != plainResult) ReportMismatch(fastResult, plainResult);
    // A member replaced or a peer given by one input must not decide the next. Put back at the
    // end of the run rather than the start of the next, so that the plan's traces (freed by the
    // flush) go in the run that made them: a run that ends holding more blocks than it began
    // with is taken for a leak, run again and the whole heap scanned.
    Restore(fast);
    Restore(plain);
    // What the plan made is collected before the next one runs (no collector of this plan's
    // objects runs inside the next), and the run frees what it took, as the fuzzer's leak
    // check expects of a run: the first collection finalises the objects with a collector, the
    // second frees their blocks.
    for (int i = 0; i < 2; ++i) {
        lua_gc(fast.L, LUA_GCCOLLECT, 0);
        lua_gc(plain.L, LUA_GCCOLLECT, 0);
    }
    return 0;
}
