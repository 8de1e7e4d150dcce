/*
 * Holds the thread's running mark and, while it is set, records a reported text and then raises it
 * as a Lua error.
 */
#include "script/kvscripterror.h"

#include <cstdlib>

#include <lua.hpp>

namespace Kelvane {

namespace ScriptErrorDetail {
__thread LuaVirtualMachine* t_runningVM __attribute__((tls_model("initial-exec"))) = nullptr;
__thread lua_State* t_runningState __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace ScriptErrorDetail

using ScriptErrorDetail::t_runningState;
using ScriptErrorDetail::t_runningVM;

void NotifyExceptionCurrentThread(const char* text)
{
    lua_State* state = t_runningState;
    if (t_runningVM == nullptr || state == nullptr) return;
    // Given null, lua_pushstring would push nil as the error value.
    if (text == nullptr) text = "";
    NotifyInfo& info = _GetNotifyInfo();
    // Recorded before lua_error leaves; each temporary string dies with its statement, so that
    // jump skips no destructor.
    info.notifyText += IString(text);
    info.notifyText += IString("\n");
    lua_pushstring(state, text);
    lua_error(state);
    std::abort(); // lua_error does not return
}

} // namespace Kelvane
