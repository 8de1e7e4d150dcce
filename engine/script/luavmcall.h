#pragma once
// The protected call that every VM call and every callback goes through, inline in both (the VM's
// own units and LuaCallback), as callbacks run often.
#include <lua.hpp>

#include "script/kvscripterror.h"
#include "script/luavirtualmachine.h"
#include "utils/kvassert.h"

namespace Kelvane {

namespace LuaVMCallDetail {
// Whether a function runs on L: stack indexes are then relative to its frame, so slot 1 is that
// function's first argument (or nothing) rather than the error handler. True inside a native
// function that Lua called, and on the main state while a coroutine runs (it is inside resume).
inline bool InsideFunction(lua_State* L)
{
    lua_Debug frame;
    return lua_getstack(L, 0, &frame) != 0;
}
} // namespace LuaVMCallDetail

inline int LuaVirtualMachine::PlaceErrorHandler(int functionIndex)
{
    if (m_errorHandlerIndex <= 0 || !LuaVMCallDetail::InsideFunction(m_pState)) return m_errorHandlerIndex;
    return InsertErrorHandler(functionIndex);
}

inline bool LuaVirtualMachine::ProtectedCallAt(int functionIndex, int argCount, int resultCount, bool fillResults)
{
    lua_State* L = m_pState;
    KV_ASSERT(argCount >= 0 && functionIndex >= 1, "script/luavirtualmachine");
    const unsigned handledBefore = m_errorHandlerRuns;
    const int handler = PlaceErrorHandler(functionIndex);
    int result;
    {
        RunningLuaVMScope running(this, L); // unmarked as soon as the call returns
        result = lua_pcall(L, argCount, resultCount, handler < 0 ? -handler : handler);
    }
    if (handler < 0) lua_remove(L, -handler);
    if (result == 0) return true;
    CallFailed(functionIndex, resultCount, fillResults, handledBefore);
    return false;
}

} // namespace Kelvane
