#include "script/bindings/lualisteners.h"

#include "script/luavirtualmachine.h"

namespace Kelvane {
namespace LuaBind {

std::shared_ptr<LuaCallback> MakeCallback(lua_State* L, int index)
{
    lua_State* main = MainState(L);
    LuaVirtualMachine* vm = LuaVirtualMachine::GetVirtualMachine(main);
    // The callback on top at its own position (nil when absent), so that an error names it.
    lua_settop(L, index);
    lua_State* vmState = vm->GetState();
    if (vmState == L) return std::make_shared<LuaCallback>(vm);
    // Called from a coroutine: the callback is read from the VM's own stack.
    lua_xmove(L, vmState, 1);
    const int top = lua_gettop(vmState) - 1;
    try {
        return std::make_shared<LuaCallback>(vm);
    } catch (const std::exception&) {
        lua_settop(vmState, top);
        throw;
    }
}

void* AdderSelf(lua_State* L, const char* typeName, const char* adderName, const char* engineName)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, typeName, 0, &err)) {
        const std::string text = std::string("#ferror in function '") + adderName + "'.";
        tolua_error(L, text.c_str(), &err);
    }
    void* self = tolua_tousertype(L, 1, nullptr);
    if (self == nullptr) RaiseSelfError(L, engineName);
    return self;
}

} // namespace LuaBind
} // namespace Kelvane
