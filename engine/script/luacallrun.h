#pragma once
// LuaCallRun: protected calls that native code makes in a row on one VM, at one stack level (an
// entity's hooks of one tick). Each call is what LuaCallback::CallPushed makes of it: the VM's
// error handler, a Lua error logged and shown, resultCount values left where the function was
// (nils after an error), and a fresh stop stamp for every call (luainterrupt.h), so a call that
// begins after a stop request runs as usual. What the run saves is the VM's running mark
// (kvscripterror.h): set once for the run instead of around every call, and put down while an
// error is handled, as every VM call does.
//
// While the run lasts, a script error report made on the thread becomes a Lua error in the VM's
// state. Between its calls the caller does plain stack work and logging only, nothing that may
// report (LuaCallback::PushFunction or CallbackBegin, the VM's own calls): end the run first.
#include "core/kvscriptnotify.h"

struct lua_State;

namespace Kelvane {

class LuaVirtualMachine;

class LuaCallRun {
public:
    // vm: started, used by this thread.
    explicit LuaCallRun(LuaVirtualMachine& vm);
    ~LuaCallRun();
    LuaCallRun(const LuaCallRun&) = delete;
    LuaCallRun& operator=(const LuaCallRun&) = delete;

    // Calls the function below the argCount values at the top of the stack.
    bool Call(int argCount, int resultCount);

private:
    // The mark as RunningLuaVMScope sets and removes it: only where no call has set it already.
    void Mark();
    void Unmark();

    LuaVirtualMachine& m_vm;
    lua_State* m_state;
    // A function runs on the state (the run is made from inside a script call): the handler's
    // copy goes below each called function, and the outer call keeps the mark.
    bool m_inside;
    bool m_marking = false;
    ScriptExceptionRaiser m_previousRaiser = nullptr;
};

} // namespace Kelvane
