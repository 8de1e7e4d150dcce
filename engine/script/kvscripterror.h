#pragma once
// Script error notification. Every failure the engine raises as Exception is first reported
// with the same text. While Lua code runs on the calling thread (a native function that a script
// called has failed), the report becomes a Lua error inside that script, so it reaches the
// script's protected call instead of unwinding through the scripting runtime as a C++ exception;
// with no script running, the report does nothing and the exception that follows reaches the
// native caller. All state here is per thread.
#include "type/kvstring.h"
#include "utils/kvexception.h"

struct lua_State;

namespace Kelvane {

class LuaVirtualMachine;

// The calling thread's notification record.
struct NotifyInfo {
    // While above 0, reports on this thread are ignored.
    int ignoreNotifyScriptExceptionTimes = 0;
    // Texts reported on this thread while a VM ran, each followed by "\n", until the VM's error
    // handler shows and clears them.
    IString notifyText;
};

NotifyInfo& _GetNotifyInfo();

// Reports a failure: does nothing while the thread's ignore count is above 0, otherwise passes
// the text to NotifyExceptionCurrentThread.
void NotifyScriptException(const char* text);

// With a VM running on this thread: appends text and "\n" to notifyText and raises a Lua error
// carrying text in the running state; control leaves through the scripting runtime's error path
// and does not return here. With none running: does nothing.
void NotifyExceptionCurrentThread(const char* text);

// The VM running Lua code on this thread and the state it runs, or null.
LuaVirtualMachine* TryGetCurrentThreadRunningVM();
lua_State* TryGetCurrentThreadRunningState();

// Marks a VM as running on this thread for the scope's life, when none is marked yet (an outer
// call keeps its mark across nested calls from native code that Lua called). Unmark() ends the
// mark early: VM calls unmark as soon as the protected call returns, before handling errors.
class RunningLuaVMScope {
public:
    RunningLuaVMScope(LuaVirtualMachine* vm, lua_State* state);
    ~RunningLuaVMScope();
    RunningLuaVMScope(const RunningLuaVMScope&) = delete;
    RunningLuaVMScope& operator=(const RunningLuaVMScope&) = delete;

    void Unmark();
    // Whether this scope set the mark (and has not yet removed it).
    bool IsMarking() const { return m_marking; }

private:
    bool m_marking = false;
};

// Suspends reports on this thread for the scope's life, for operations that may fail harmlessly
// (a loader probing paths). Scopes nest.
class IgnoreScriptExceptionScope {
public:
    IgnoreScriptExceptionScope();
    ~IgnoreScriptExceptionScope();
    IgnoreScriptExceptionScope(const IgnoreScriptExceptionScope&) = delete;
    IgnoreScriptExceptionScope& operator=(const IgnoreScriptExceptionScope&) = delete;
};

// The engine's raising pattern: report the message, then throw Exception with the same text.
[[noreturn]] void ReportAndThrow(const IString& message);

// Formats the message printf-style first (a lone C string is taken as it is).
template <class A0, class... Args>
[[noreturn]] void ReportAndThrow(const char* format, A0 a0, Args... args)
{
    ReportAndThrow(IString(format, a0, args...));
}

} // namespace Kelvane
