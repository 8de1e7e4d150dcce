#pragma once
// What the mod window tests read of a window type's script machine.
#include <string>

#include <lua.hpp>

#include "modui/moduivm.h"

namespace ModUITest {

// The value of a Lua expression in the machine, as text (tostring), or the error it raised.
inline std::string Eval(ModUIVM* vm, const std::string& expression)
{
    lua_State* L = vm->GetState();
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = "error: ";
    out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
    lua_settop(L, top);
    return out;
}

} // namespace ModUITest
