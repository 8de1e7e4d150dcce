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
#include <lua.hpp>

#include "script/kvscripterror.h"
#include "script/luainterrupt.h"
#include "script/luavirtualmachine.h"
#include "script/luavmcall.h"
#include "utils/kvassert.h"

namespace Kelvane {

class LuaCallRun {
public:
    // vm: started, used by this thread.
    explicit LuaCallRun(LuaVirtualMachine& vm) { Start(vm); }
    // A run that has not started: Start begins it.
    LuaCallRun() = default;
    LuaCallRun(const LuaCallRun&) = delete;
    LuaCallRun& operator=(const LuaCallRun&) = delete;

    // Begins the run on vm (started, used by this thread); the run must not be going. Inline: a
    // scripted NPC's hooks begin a run every tick.
    void Start(LuaVirtualMachine& vm)
    {
        KV_ASSERT(m_vm == nullptr, "script/luavirtualmachine");
        m_vm = &vm;
        m_state = vm.GetState();
        m_handledErrors = &vm.m_errorHandlerRuns;
        m_handlerIndex = &vm.m_errorHandlerIndex;
        m_inside = LuaVMCallDetail::InsideFunction(m_state);
        m_running.Mark(m_vm, m_state);
    }
    // Ends the run before the destructor does; Start may begin another.
    void End()
    {
        m_running.Unmark();
        m_vm = nullptr;
    }
    bool IsGoing() const { return m_vm != nullptr; }

    // Calls the function below the argCount values at the top of the stack; the run is going.
    // Inline: an entity's hooks come here every tick.
    bool Call(int argCount, int resultCount)
    {
        lua_State* L = m_state;
        const int top = lua_gettop(L);
        const int function = top - argCount;
        KV_ASSERT(argCount >= 0 && function >= 1, "script/luavirtualmachine");
        // As LuaCallback::CallPushed: the base goes back to what it was after the call.
        const int base = m_vm->GetCurrentBaseStackCount();
        m_vm->SetCurrentBaseStackCount(top - 1);
        const unsigned handledBefore = *m_handledErrors;
        const int handler = m_inside ? PlaceHandler(function) : *m_handlerIndex;
        // Each call begins with its own stop stamp; the run's mark counts the thread in once.
        if (m_running.IsMarking()) LuaInterrupt::StampCall();
        const int result = lua_pcall(L, argCount, resultCount, handler < 0 ? -handler : handler);
        if (handler < 0) lua_remove(L, -handler);
        if (result != 0) Failed(function, resultCount, handledBefore);
        m_vm->SetCurrentBaseStackCount(base);
        return result == 0;
    }

private:
    // The handler's copy below the function (LuaVirtualMachine::PlaceErrorHandler), its index negated.
    int PlaceHandler(int function);
    // A failed call handled as every VM call handles it: unmarked, the mark back for the next call.
    __attribute__((noinline, cold)) void Failed(int function, int resultCount, unsigned handledBefore);

    LuaVirtualMachine* m_vm = nullptr;
    lua_State* m_state = nullptr;
    // The VM's count of errors its handler saw, and the slot of its handler at the outermost level.
    const unsigned* m_handledErrors = nullptr;
    const int* m_handlerIndex = nullptr;
    // A function runs on the state (the run is made from inside a script call): the handler's
    // copy goes below each called function, and the outer call keeps the mark.
    bool m_inside = false;
    // The mark as every VM call sets it, set here for the whole run.
    RunningLuaVMScope m_running;
};

} // namespace Kelvane
