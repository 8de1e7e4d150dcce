#include "script/luainterrupt.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include <lua.hpp>

#include "platform/kvclock.h"
#include "script/kvscripterror.h"

namespace Kelvane {
namespace LuaInterrupt {

namespace Detail {
std::atomic<uint32_t> s_requests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "a signal handler needs a lock-free counter");
__thread uint32_t t_callStamp __attribute__((tls_model("initial-exec"))) = 0;
__thread bool t_stopped __attribute__((tls_model("initial-exec"))) = false;
__thread uint32_t t_hookRuns __attribute__((tls_model("initial-exec"))) = 0;
__thread ThreadCalls* t_calls __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace Detail

namespace {

using Detail::s_requests;
using Detail::t_callStamp;
using Detail::t_calls;
using Detail::t_hookRuns;
using Detail::t_stopped;
using Detail::ThreadCalls;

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
#undef KV_FAST_TLS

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

bool IsCurrentCallStopped() { return t_stopped; }

void SetCurrentThreadLongCallPoll(void (*poll)()) { t_poll = poll; }

} // namespace LuaInterrupt
} // namespace Kelvane
