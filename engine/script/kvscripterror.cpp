#include "script/kvscripterror.h"

#include <cstdlib>

#include <lua.hpp>

#include "script/luainterrupt.h"
#include "utils/kvassert.h"

namespace Kelvane {

namespace {
// Marked on every script call: the initial-exec model keeps each access a plain load instead of
// a call into the dynamic loader (the engine library is always linked, never dlopen'ed).
#define KV_FAST_TLS __attribute__((tls_model("initial-exec")))
thread_local LuaVirtualMachine* s_pCurrentThreadRunningLuaVM KV_FAST_TLS = nullptr;
thread_local lua_State* s_pCurrentThreadRunningLuaState KV_FAST_TLS = nullptr;
#undef KV_FAST_TLS
} // namespace

void NotifyExceptionCurrentThread(const char* text)
{
    lua_State* state = s_pCurrentThreadRunningLuaState;
    if (s_pCurrentThreadRunningLuaVM == nullptr || state == nullptr) return;
    if (text == nullptr) text = "";
    NotifyInfo& info = _GetNotifyInfo();
    info.notifyText += IString(text);
    info.notifyText += IString("\n");
    lua_pushstring(state, text);
    lua_error(state);
    std::abort(); // lua_error does not return
}

LuaVirtualMachine* TryGetCurrentThreadRunningVM() { return s_pCurrentThreadRunningLuaVM; }
lua_State* TryGetCurrentThreadRunningState() { return s_pCurrentThreadRunningLuaState; }

RunningLuaVMScope::RunningLuaVMScope(LuaVirtualMachine* vm, lua_State* state)
{
    if (s_pCurrentThreadRunningLuaVM != nullptr || vm == nullptr) return;
    s_pCurrentThreadRunningLuaVM = vm;
    s_pCurrentThreadRunningLuaState = state;
    m_previousRaiser = SetCurrentThreadScriptExceptionRaiser(&NotifyExceptionCurrentThread);
    m_marking = true;
    LuaInterrupt::NoteCallStart();
}

RunningLuaVMScope::~RunningLuaVMScope() { Unmark(); }

void RunningLuaVMScope::Unmark()
{
    if (!m_marking) return;
    KV_ASSERT(s_pCurrentThreadRunningLuaVM, "script/luavirtualmachine");
    s_pCurrentThreadRunningLuaVM = nullptr;
    s_pCurrentThreadRunningLuaState = nullptr;
    SetCurrentThreadScriptExceptionRaiser(m_previousRaiser);
    m_marking = false;
    LuaInterrupt::NoteCallEnd();
}

} // namespace Kelvane
