#pragma once
// The script host's side of the error notification (core/kvscriptnotify.h): while Lua code of a
// VM runs on the calling thread, a report becomes a Lua error inside that script, so it reaches
// the script's protected call instead of unwinding through the scripting runtime as a C++
// exception. The VM marks itself running with RunningLuaVMScope, which also installs the thread's
// raiser. All state here is per thread.
#include "core/kvscriptnotify.h"
#include "script/luainterrupt.h"
#include "utils/kvassert.h"

struct lua_State;

namespace Kelvane {

class LuaVirtualMachine;

// With a VM running on this thread: appends text and "\n" to notifyText and raises a Lua error
// carrying text in the running state; control leaves through the scripting runtime's error path
// and does not return here. With none running: does nothing.
void NotifyExceptionCurrentThread(const char* text);

namespace ScriptErrorDetail {
// The mark of RunningLuaVMScope. Read and written on every script call: the initial-exec model
// keeps each access a plain load (the engine library is linked at start, never dlopen'ed), and
// __thread (constant-initialised) spares other units a check for an initialiser.
extern __thread LuaVirtualMachine* t_runningVM __attribute__((tls_model("initial-exec")));
extern __thread lua_State* t_runningState __attribute__((tls_model("initial-exec")));
} // namespace ScriptErrorDetail

// The VM running Lua code on this thread and the state it runs, or null.
inline LuaVirtualMachine* TryGetCurrentThreadRunningVM() { return ScriptErrorDetail::t_runningVM; }
inline lua_State* TryGetCurrentThreadRunningState() { return ScriptErrorDetail::t_runningState; }

// Marks a VM as running on this thread for the scope's life, when none is marked yet (an outer
// call keeps its mark across nested calls from native code that Lua called), and installs
// NotifyExceptionCurrentThread as the thread's raiser meanwhile. Unmark() ends the mark early: VM
// calls unmark as soon as the protected call returns, before handling errors. The one place the
// mark is set and removed: a run of calls under one mark (luacallrun.h) holds a scope too.
class RunningLuaVMScope {
public:
    // Inline: every protected call of a VM makes one. The call begins: it takes its stop stamp.
    RunningLuaVMScope(LuaVirtualMachine* vm, lua_State* state)
    {
        if (Mark(vm, state)) LuaInterrupt::StampCall();
    }
    // A scope that marks nothing until Mark.
    RunningLuaVMScope() = default;
    ~RunningLuaVMScope() { Unmark(); }
    RunningLuaVMScope(const RunningLuaVMScope&) = delete;
    RunningLuaVMScope& operator=(const RunningLuaVMScope&) = delete;

    // Sets the mark where none is set (the thread counted as inside a call), without a stop stamp:
    // a run stamps each of its calls. Answers whether this scope marked.
    bool Mark(LuaVirtualMachine* vm, lua_State* state)
    {
        if (ScriptErrorDetail::t_runningVM != nullptr || vm == nullptr) return false;
        ScriptErrorDetail::t_runningVM = vm;
        ScriptErrorDetail::t_runningState = state;
        m_previousRaiser = SetCurrentThreadScriptExceptionRaiser(&NotifyExceptionCurrentThread);
        m_marking = true;
        LuaInterrupt::CountCallStart();
        return true;
    }
    void Unmark()
    {
        if (!m_marking) return;
        KV_ASSERT(ScriptErrorDetail::t_runningVM, "script/luavirtualmachine");
        ScriptErrorDetail::t_runningVM = nullptr;
        ScriptErrorDetail::t_runningState = nullptr;
        SetCurrentThreadScriptExceptionRaiser(m_previousRaiser);
        m_marking = false;
        LuaInterrupt::CountCallEnd();
    }
    // Whether this scope set the mark (and has not yet removed it).
    bool IsMarking() const { return m_marking; }

private:
    bool m_marking = false;
    ScriptExceptionRaiser m_previousRaiser = nullptr;
};

} // namespace Kelvane
