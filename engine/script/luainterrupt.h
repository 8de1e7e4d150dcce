#pragma once
// Stopping scripts that do not return. Every state the engine starts carries a count hook that
// runs about every million interpreted instructions. When a stop was asked for after the running
// script call began (InterruptRunningScripts, or a poll of this thread that saw one), or the call
// has run past its thread's time budget, the hook raises a Lua error in the script, and keeps
// raising at every instruction until the call has left the script, so a pcall inside it cannot
// hold the stop. Calls that begin after the request run as usual.
//
// The budget costs a call nothing: the hook's first run in a call stands for the call's start,
// and only the hook reads the clock, once per million instructions.
//
// Code that LuaJIT has compiled into machine code never runs the hook: a compiled endless loop
// cannot be stopped. A state given KeepInterruptible never compiles a function of a script that
// could run long inside compiled code -- one with a jump back (any loop) or a tail call -- so that
// every loop of its scripts stays where the hook sees it; the scripts' other functions, and all
// of the engine's own chunks (EngineCodeScope), are compiled as usual.
#include <atomic>
#include <cstdint>
#include <string>

struct lua_State;

namespace Kelvane {
namespace LuaInterrupt {

// The error text a stopped script is left with.
constexpr const char* kStoppedText = "The script was stopped: the program is quitting.";
// The error text of a script stopped for running past its thread's time budget.
constexpr const char* kOverBudgetText = "The script was stopped: it ran past its time budget.";
// Interpreted instructions between two checks.
constexpr int kCheckInstructions = 1 << 20;
// A call counts as long after this many milliseconds, and a long call polls at most this often.
constexpr unsigned kLongCallMs = 250;
constexpr unsigned kPollEveryMs = 100;

// Installs the hook on a new state.
void Install(lua_State* state);
// Asks every script call running now, on any thread, to stop. Async-signal-safe.
void RequestStop() noexcept;
// A script call begins: a stop requested from now on stops it (the call's stop stamp). Every
// outermost call takes one; so does each call of a run made under one mark (luacallrun.h).
inline void StampCall();
// The thread enters its outermost script call, and leaves it (the VM marks itself running, and
// unmarks): RunningCallCount counts it meanwhile. Defined below, inline: every mark makes both.
inline void CountCallStart();
inline void CountCallEnd();
// Threads inside a script call now.
int RunningCallCount();
// Whether the running (or last) script call on this thread was stopped by a request.
bool IsCurrentCallStopped();

// The time budget of every script call on this thread, in milliseconds (0: none, the start). A
// call that runs longer is stopped with kOverBudgetText; a call that spends its time in native
// code returns to the hook only when that code returns.
void SetCurrentThreadBudget(unsigned milliseconds);
unsigned CurrentThreadBudget();
// Sets the thread's budget for the scope's life.
class BudgetScope {
public:
    explicit BudgetScope(unsigned milliseconds) : m_previous(CurrentThreadBudget())
    {
        SetCurrentThreadBudget(milliseconds);
    }
    ~BudgetScope() { SetCurrentThreadBudget(m_previous); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    unsigned m_previous;
};
// Whether the running (or last) script call on this thread was stopped for its budget.
bool IsCurrentCallOverBudget();
// Calls stopped for their budget on this thread so far: a caller whose callee swallowed the
// script's error can still tell that a script ran away meanwhile.
unsigned CurrentThreadOverBudgetCount();

// From now on, no function with a loop or a tail call of a script loaded into the state is
// compiled to machine code (see above). Lua code that the state runs outside a VM's calls is
// stopped as well: the caller marks its calls with RawCallScope.
void KeepInterruptible(lua_State* state);
bool IsKeptInterruptible(lua_State* state);
// Applies that rule to the function at the stack index and every function it defines, when the
// state is kept interruptible and no EngineCodeScope is open: for chunks loaded from bytecode,
// which carries no mark of the compiler's state. Returns what it found (marks: the way to each
// function it kept out of the compiler, never empty), empty where it did nothing; given the marks
// of an earlier load of the same chunk, it goes straight to those functions without reading the
// others again.
std::string KeepLoadedChunkInterpreted(lua_State* state, int index, const std::string& marks = std::string());
// While it lasts, chunks that this thread loads are the engine's own: compiled as usual. Opened
// around loading a chunk only, never around running one: the chunk may load scripts.
class EngineCodeScope {
public:
    EngineCodeScope();
    ~EngineCodeScope();
    EngineCodeScope(const EngineCodeScope&) = delete;
    EngineCodeScope& operator=(const EngineCodeScope&) = delete;

private:
    bool m_previous;
};
// A protected call of Lua code made outside a VM (a state of its own): stopped and timed as a VM's
// calls are. The outermost scope on the thread takes the call's stop stamp.
class RawCallScope {
public:
    // Inline (below): every command and mod window call makes one.
    inline RawCallScope();
    inline ~RawCallScope();
    RawCallScope(const RawCallScope&) = delete;
    RawCallScope& operator=(const RawCallScope&) = delete;

private:
    bool m_outermost = false;
};
// A function that long script calls on this thread run now and then, to learn of a stop that only
// this thread can see (the window's close button); it calls RequestStop when it sees one. Null
// removes it.
void SetCurrentThreadLongCallPoll(void (*poll)());

namespace Detail {
// Moves at every request; a call stamped with an older value is stopped.
extern std::atomic<uint32_t> s_requests;
// Whether a thread is inside its outermost script call: written only by its thread, with plain
// stores (a shared counter's locked add and subtract would cost every call more than the rest of
// its bookkeeping), and summed by RunningCallCount from the list of every thread that made one.
struct ThreadCalls {
    std::atomic<int> running{0};
};
// The calling thread's call state; the initial-exec model keeps each access a plain load (the
// engine library is linked at start, never dlopen'ed), and __thread (constant-initialised) spares
// other units a check for an initialiser.
extern __thread uint32_t t_callStamp __attribute__((tls_model("initial-exec")));
// Why the call was stopped: one of the StopReason values.
enum StopReason : uint8_t { NOT_STOPPED = 0, STOPPED_BY_REQUEST = 1, STOPPED_OVER_BUDGET = 2 };
extern __thread uint8_t t_stopped __attribute__((tls_model("initial-exec")));
// Hook runs since the call began; the first one stands for the call's start time.
extern __thread uint32_t t_hookRuns __attribute__((tls_model("initial-exec")));
extern __thread ThreadCalls* t_calls __attribute__((tls_model("initial-exec")));
// Raw calls (RawCallScope) open on this thread.
extern __thread int t_rawCalls __attribute__((tls_model("initial-exec")));
// Puts the calling thread on the list, once.
ThreadCalls* RegisterThread();
} // namespace Detail

inline void StampCall()
{
    Detail::t_callStamp = Detail::s_requests.load(std::memory_order_relaxed);
    Detail::t_stopped = Detail::NOT_STOPPED;
    Detail::t_hookRuns = 0;
}

inline void CountCallStart()
{
    Detail::ThreadCalls* calls = Detail::t_calls != nullptr ? Detail::t_calls : Detail::RegisterThread();
    calls->running.store(calls->running.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

inline void CountCallEnd()
{
    Detail::ThreadCalls* calls = Detail::t_calls;
    if (calls != nullptr) calls->running.store(calls->running.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

} // namespace LuaInterrupt

namespace ScriptErrorDetail {
// The state a VM runs on this thread (kvscripterror.h), read by the raw calls' scope.
extern __thread lua_State* t_runningState __attribute__((tls_model("initial-exec")));
} // namespace ScriptErrorDetail

namespace LuaInterrupt {

inline RawCallScope::RawCallScope()
{
    m_outermost = ScriptErrorDetail::t_runningState == nullptr && Detail::t_rawCalls == 0;
    if (m_outermost) {
        StampCall();
        CountCallStart();
    }
    ++Detail::t_rawCalls;
}

inline RawCallScope::~RawCallScope()
{
    --Detail::t_rawCalls;
    if (m_outermost) CountCallEnd();
}

} // namespace LuaInterrupt
} // namespace Kelvane
