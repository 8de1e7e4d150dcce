#include "script/luainterrupt.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <lua.hpp>

#include "platform/kvclock.h"
#include "script/luachunkcache.h"
#include "script/kvscripterror.h"

namespace Kelvane {
namespace LuaInterrupt {

namespace Detail {
std::atomic<uint32_t> s_requests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "a signal handler needs a lock-free counter");
__thread uint32_t t_callStamp __attribute__((tls_model("initial-exec"))) = 0;
__thread uint8_t t_stopped __attribute__((tls_model("initial-exec"))) = NOT_STOPPED;
__thread uint32_t t_hookRuns __attribute__((tls_model("initial-exec"))) = 0;
__thread ThreadCalls* t_calls __attribute__((tls_model("initial-exec"))) = nullptr;
__thread int t_rawCalls __attribute__((tls_model("initial-exec"))) = 0;
} // namespace Detail

namespace {

using Detail::s_requests;
using Detail::t_callStamp;
using Detail::t_calls;
using Detail::t_hookRuns;
using Detail::t_rawCalls;
using Detail::t_stopped;
using Detail::ThreadCalls;

// The registry key whose presence marks a state kept interruptible: it holds the loop scanner's
// functions (kLoopScanner), keep at index 1 and keepAll at 2.
const char s_interruptibleKey = 0;

// Finds the functions of a script that may run long without leaving compiled code -- those with a
// jump back (every loop, goto included) or a tail call (recursion that never grows the stack) --
// and turns the compiler off for each of them. Its results: keep (one function), keepAll (a
// function and every function it defines; it returns what it found, or applies the marks given).
// The marks are "P" and, for each function kept out, the path of constant indexes that leads to
// it from the chunk's function, ending in ";" (the chunk's own function has the empty path): a
// later load of the same chunk goes straight to those functions instead of reading every
// constant of every function again. A path that leads nowhere is an error (Scan then keeps the
// whole chunk out). The operand modes come from jit.util: a jump's third operand mode is 13, a
// tail call's second is none and its metamethod that of calls, taken from the probe's tail call
// (its last instruction).
const char kLoopScanner[] = R"lua(
local util, bit = require("jit.util"), require("bit")
local funcbc, funck, off = util.funcbc, util.funck, jit.off
local band, rshift = bit.band, bit.rshift
local probe = function(f) return f() end
local callMode
for pc = 1, 16 do
    local ins, mode = funcbc(probe, pc)
    if not ins then break end
    callMode = rshift(mode, 11)
end
local function mayRunLong(fn)
    for pc = 1, 0x7fffffff do
        local ins, mode = funcbc(fn, pc)
        if not ins then return false end
        if band(mode, 1920) == 1664 and rshift(ins, 16) <= 0x7fff then return true end
        if band(mode, 120) == 0 and rshift(mode, 11) == callMode then return true end
    end
    return false
end
local function keep(fn)
    if mayRunLong(fn) then off(fn) end
end
local function keepAll(fn, marks)
    if marks then
        for path in marks:gmatch("([^;P]*);") do
            local f = fn
            for k in path:gmatch("[^,]+") do
                f = funck(f, tonumber(k))
                if type(f) ~= "proto" then error("the marks do not fit the chunk") end
            end
            off(f)
        end
        return marks
    end
    local found = {"P"}
    local function walk(f, path)
        if mayRunLong(f) then
            off(f)
            found[#found + 1] = path .. ";"
        end
        for k = -1, -0x7fffffff, -1 do
            local child = funck(f, k)
            if child == nil then break end
            if type(child) == "proto" then walk(child, path == "" and tostring(k) or path .. "," .. k) end
        end
    end
    walk(fn, "")
    return table.concat(found)
end
return keep, keepAll
)lua";

std::mutex s_threadsMutex;
std::vector<ThreadCalls*>& Threads()
{
    static std::vector<ThreadCalls*>* threads = new std::vector<ThreadCalls*>();
    return *threads;
}
// Takes the thread off the list when it ends.
struct ThreadRegistration {
    ThreadCalls* calls = nullptr;
    ~ThreadRegistration();
};

#define KV_FAST_TLS __attribute__((tls_model("initial-exec")))
thread_local uint64_t t_firstHookTick KV_FAST_TLS = 0;
thread_local uint64_t t_lastPollTick KV_FAST_TLS = 0;
thread_local void (*t_poll)() KV_FAST_TLS = nullptr;
thread_local unsigned t_budgetMs KV_FAST_TLS = 0;
thread_local unsigned t_overBudgetCount KV_FAST_TLS = 0;
thread_local bool t_engineCode KV_FAST_TLS = false;
#undef KV_FAST_TLS

void Hook(lua_State* L, lua_Debug*);

ThreadRegistration::~ThreadRegistration()
{
    {
        std::lock_guard<std::mutex> lock(s_threadsMutex);
        std::vector<ThreadCalls*>& threads = Threads();
        threads.erase(std::remove(threads.begin(), threads.end(), calls), threads.end());
    }
    t_calls = nullptr;
    delete calls;
}

// Leaves the script with the text, and keeps the hook at every instruction until the call is left.
[[noreturn]] void Raise(lua_State* L, uint8_t reason, const char* text)
{
    t_stopped = reason;
    if (lua_gethookcount(L) != 1) lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", text);
    std::abort(); // luaL_error does not return
}

// The clock's part of the hook: the call's budget, and the long-call poll.
void TimeCall(lua_State* L)
{
    const uint64_t now = Platform::TickCountMs();
    if (t_hookRuns++ == 0) {
        t_firstHookTick = now;
        return;
    }
    const uint64_t elapsed = now - t_firstHookTick;
    if (t_budgetMs != 0 && elapsed >= t_budgetMs) {
        ++t_overBudgetCount;
        Raise(L, Detail::STOPPED_OVER_BUDGET, kOverBudgetText);
    }
    if (t_poll == nullptr || elapsed < kLongCallMs || now - t_lastPollTick < kPollEveryMs) return;
    t_lastPollTick = now;
    try {
        t_poll();
    } catch (const std::exception&) {
        // A poll that fails sees nothing; the script goes on.
    }
}

void Hook(lua_State* L, lua_Debug*)
{
    // Lua entered other than through a VM's calls or a raw call's scope is not ours to stop.
    if (TryGetCurrentThreadRunningState() == nullptr && t_rawCalls == 0) return;
    if (t_stopped == Detail::STOPPED_OVER_BUDGET) Raise(L, Detail::STOPPED_OVER_BUDGET, kOverBudgetText);
    if (t_poll != nullptr || t_budgetMs != 0) TimeCall(L);
    if (s_requests.load(std::memory_order_relaxed) != t_callStamp) Raise(L, Detail::STOPPED_BY_REQUEST, kStoppedText);
    if (lua_gethookcount(L) != kCheckInstructions) lua_sethook(L, &Hook, LUA_MASKCOUNT, kCheckInstructions);
}

// Runs the scanner's function at slot (1: keep, 2: keepAll) on the value at index, with the marks
// for keepAll when there are any; keepAll's result, or empty. A failure turns the compiler off for
// the whole value.
std::string Scan(lua_State* L, int slot, int index, const std::string& marks = std::string())
{
    if (index < 0) index = lua_gettop(L) + 1 + index;
    const int top = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<char*>(&s_interruptibleKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return std::string();
    }
    lua_rawgeti(L, -1, slot);
    lua_pushvalue(L, index);
    if (!marks.empty()) lua_pushlstring(L, marks.data(), marks.size());
    std::string found;
    if (lua_pcall(L, marks.empty() ? 1 : 2, 1, 0) != 0) {
        luaJIT_setmode(L, index, LUAJIT_MODE_ALLFUNC | LUAJIT_MODE_OFF);
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        found.assign(text, length);
    }
    lua_settop(L, top);
    return found;
}

// The "bc" event of a state kept interruptible: each new function of a script that may run long
// is never compiled; the engine's own are.
int OnNewPrototype(lua_State* L)
{
    if (!t_engineCode) Scan(L, 1, 1);
    return 0;
}

} // namespace

void Install(lua_State* state) { lua_sethook(state, &Hook, LUA_MASKCOUNT, kCheckInstructions); }

void RequestStop() noexcept { s_requests.fetch_add(1, std::memory_order_relaxed); }

ThreadCalls* Detail::RegisterThread()
{
    static thread_local ThreadRegistration registration;
    if (registration.calls == nullptr) {
        auto* calls = new ThreadCalls();
        std::lock_guard<std::mutex> lock(s_threadsMutex);
        Threads().push_back(calls);
        registration.calls = calls;
    }
    t_calls = registration.calls;
    return t_calls;
}

int RunningCallCount()
{
    std::lock_guard<std::mutex> lock(s_threadsMutex);
    int count = 0;
    for (const ThreadCalls* calls : Threads()) count += calls->running.load(std::memory_order_relaxed);
    return count;
}

bool IsCurrentCallStopped() { return t_stopped == Detail::STOPPED_BY_REQUEST; }

void SetCurrentThreadBudget(unsigned milliseconds) { t_budgetMs = milliseconds; }

unsigned CurrentThreadBudget() { return t_budgetMs; }

bool IsCurrentCallOverBudget() { return t_stopped == Detail::STOPPED_OVER_BUDGET; }

unsigned CurrentThreadOverBudgetCount() { return t_overBudgetCount; }

void KeepInterruptible(lua_State* state)
{
    if (IsKeptInterruptible(state)) return;
    const int top = lua_gettop(state);
    // The engine's own chunk: compiled once per process.
    if (LuaChunkCache::Load(state, kLoopScanner, sizeof kLoopScanner - 1, "=loop scanner") != 0 ||
        lua_pcall(state, 0, 2, 0) != 0) {
        // Without LuaJIT's library to read the functions with, the state compiles nothing at all.
        lua_settop(state, top);
        luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        return;
    }
    lua_pushlightuserdata(state, const_cast<char*>(&s_interruptibleKey));
    lua_createtable(state, 2, 0);
    lua_pushvalue(state, top + 1);
    lua_rawseti(state, -2, 1);
    lua_pushvalue(state, top + 2);
    lua_rawseti(state, -2, 2);
    lua_rawset(state, LUA_REGISTRYINDEX);
    // jit.attach(handler, "bc"): LuaJIT's event for each function it parses.
    lua_settop(state, top);
    lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(state, -1, "jit");
    lua_getfield(state, -1, "attach");
    lua_pushcfunction(state, &OnNewPrototype);
    lua_pushstring(state, "bc");
    const bool attached = lua_pcall(state, 2, 0, 0) == 0;
    lua_settop(state, top);
    if (!attached) throw std::runtime_error("Cannot watch the functions a Lua state loads.");
}

bool IsKeptInterruptible(lua_State* state)
{
    lua_pushlightuserdata(state, const_cast<char*>(&s_interruptibleKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    const bool kept = lua_istable(state, -1);
    lua_pop(state, 1);
    return kept;
}

std::string KeepLoadedChunkInterpreted(lua_State* state, int index, const std::string& marks)
{
    if (t_engineCode || !lua_isfunction(state, index)) return std::string();
    return Scan(state, 2, index, marks);
}

EngineCodeScope::EngineCodeScope() : m_previous(t_engineCode) { t_engineCode = true; }

EngineCodeScope::~EngineCodeScope() { t_engineCode = m_previous; }

void SetCurrentThreadLongCallPoll(void (*poll)()) { t_poll = poll; }

} // namespace LuaInterrupt
} // namespace Kelvane
