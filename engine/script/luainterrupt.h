#pragma once
// Stopping scripts that do not return. Every state the engine starts carries a count hook that
// runs about every million interpreted instructions. When a stop was asked for after the running
// script call began (InterruptRunningScripts, or a poll of this thread that saw one), the hook
// raises a Lua error in the script, and keeps raising at every instruction until the call has
// left the script, so a pcall inside it cannot hold the stop. Calls that begin after the request
// run as usual.
//
// Code that LuaJIT has compiled into machine code never runs the hook: a compiled endless loop
// (most hot loops, calls to native functions included) cannot be stopped this way.
struct lua_State;

namespace Kelvane {
namespace LuaInterrupt {

// The error text a stopped script is left with.
constexpr const char* kStoppedText = "The script was stopped: the program is quitting.";
// Interpreted instructions between two checks.
constexpr int kCheckInstructions = 1 << 20;
// A call counts as long after this many milliseconds, and a long call polls at most this often.
constexpr unsigned kLongCallMs = 250;
constexpr unsigned kPollEveryMs = 100;

// Installs the hook on a new state.
void Install(lua_State* state);
// Asks every script call running now, on any thread, to stop. Async-signal-safe.
void RequestStop() noexcept;
// The outermost script call on this thread begins, and ends (the VM marks itself running, and
// unmarks).
void NoteCallStart();
void NoteCallEnd();
// Threads inside a script call now.
int RunningCallCount();
// Whether the running (or last) script call on this thread was stopped by a request.
bool IsCurrentCallStopped();
// A function that long script calls on this thread run now and then, to learn of a stop that only
// this thread can see (the window's close button); it calls RequestStop when it sees one. Null
// removes it.
void SetCurrentThreadLongCallPoll(void (*poll)());

} // namespace LuaInterrupt
} // namespace Kelvane
