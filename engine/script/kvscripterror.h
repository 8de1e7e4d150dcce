#pragma once
// The script host's side of the error notification (core/kvscriptnotify.h): while Lua code of a
// VM runs on the calling thread, a report becomes a Lua error inside that script, so it reaches
// the script's protected call instead of unwinding through the scripting runtime as a C++
// exception. The VM marks itself running with RunningLuaVMScope, which also installs the thread's
// raiser. All state here is per thread.
#include "core/kvscriptnotify.h"

struct lua_State;

namespace Kelvane {

class LuaVirtualMachine;

// With a VM running on this thread: appends text and "\n" to notifyText and raises a Lua error
// carrying text in the running state; control leaves through the scripting runtime's error path
// and does not return here. With none running: does nothing.
void NotifyExceptionCurrentThread(const char* text);

// The VM running Lua code on this thread and the state it runs, or null.
LuaVirtualMachine* TryGetCurrentThreadRunningVM();
lua_State* TryGetCurrentThreadRunningState();

// Marks a VM as running on this thread for the scope's life, when none is marked yet (an outer
// call keeps its mark across nested calls from native code that Lua called), and installs
// NotifyExceptionCurrentThread as the thread's raiser meanwhile. Unmark() ends the mark early: VM
// calls unmark as soon as the protected call returns, before handling errors.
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
    ScriptExceptionRaiser m_previousRaiser = nullptr;
};

} // namespace Kelvane
