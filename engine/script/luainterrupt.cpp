#include "script/luainterrupt.h"

#include <atomic>
#include <cstdint>
#include <exception>

#include <lua.hpp>

#include "platform/kvclock.h"
#include "script/kvscripterror.h"

namespace Kelvane {
namespace LuaInterrupt {

namespace {

// Moves at every request; a call stamped with an older value is stopped.
std::atomic<uint32_t> s_requests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "a signal handler needs a lock-free counter");
std::atomic<int> s_runningCalls{0};

#define KV_FAST_TLS __attribute__((tls_model("initial-exec")))
thread_local uint32_t t_callStamp KV_FAST_TLS = 0;
thread_local bool t_stopped KV_FAST_TLS = false;
// Hook runs since the call began; the first one stands for the call's start time.
thread_local uint32_t t_hookRuns KV_FAST_TLS = 0;
thread_local uint64_t t_firstHookTick KV_FAST_TLS = 0;
thread_local uint64_t t_lastPollTick KV_FAST_TLS = 0;
thread_local void (*t_poll)() KV_FAST_TLS = nullptr;
#undef KV_FAST_TLS

void PollIfLong()
{
    const uint64_t now = Platform::TickCountMs();
    if (t_hookRuns++ == 0) {
        t_firstHookTick = now;
        return;
    }
    if (now - t_firstHookTick < kLongCallMs || now - t_lastPollTick < kPollEveryMs) return;
    t_lastPollTick = now;
    try {
        t_poll();
    } catch (const std::exception&) {
        // A poll that fails sees nothing; the script goes on.
    }
}

void Hook(lua_State* L, lua_Debug*)
{
    // Lua entered other than through a VM's calls is not ours to stop.
    if (TryGetCurrentThreadRunningState() == nullptr) return;
    if (t_poll != nullptr) PollIfLong();
    if (s_requests.load(std::memory_order_relaxed) != t_callStamp) {
        t_stopped = true;
        if (lua_gethookcount(L) != 1) lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
        luaL_error(L, "%s", kStoppedText);
    }
    if (lua_gethookcount(L) != kCheckInstructions) lua_sethook(L, &Hook, LUA_MASKCOUNT, kCheckInstructions);
}

} // namespace

void Install(lua_State* state) { lua_sethook(state, &Hook, LUA_MASKCOUNT, kCheckInstructions); }

void RequestStop() noexcept { s_requests.fetch_add(1, std::memory_order_relaxed); }

void NoteCallStart()
{
    t_callStamp = s_requests.load(std::memory_order_relaxed);
    t_stopped = false;
    t_hookRuns = 0;
    s_runningCalls.fetch_add(1, std::memory_order_relaxed);
}

void NoteCallEnd() { s_runningCalls.fetch_sub(1, std::memory_order_relaxed); }

int RunningCallCount() { return s_runningCalls.load(std::memory_order_relaxed); }

bool IsCurrentCallStopped() { return t_stopped; }

void SetCurrentThreadLongCallPoll(void (*poll)()) { t_poll = poll; }

} // namespace LuaInterrupt
} // namespace Kelvane
