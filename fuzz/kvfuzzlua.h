#pragma once
// Plain Lua arguments drawn from fuzzer input, shared by the targets that call bound members.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "kvfuzzreader.h"
#include "script/luavirtualmachine.h"

namespace KvFuzz {

// An unprotected error ends the run as a crash, with its message.
inline int LuaPanic(lua_State* L)
{
    std::fprintf(stderr, "unprotected Lua error: %s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)");
    std::abort();
}

// A new state over the engine's allocator (the C heap, as the game's machines take theirs); aborts
// when none can be made.
inline lua_State* NewHeapLuaState()
{
    lua_State* L = lua_newstate(&Kelvane::LuaStateAlloc, nullptr);
    // Builds that keep their objects in the low 2 GB refuse an allocator of our own.
    if (!L) L = luaL_newstate();
    if (!L) std::abort();
    lua_atpanic(L, &LuaPanic);
    return L;
}

// Pushes an argument of kind 0 to 4 -- nil, a boolean, any double (infinities and NaNs too), a
// small integer, a string of up to 15 bytes -- and returns true; any other kind pushes nothing
// and is the caller's own.
inline bool PushPlainArgument(lua_State* L, Reader& in, unsigned kind)
{
    switch (kind) {
    case 0: lua_pushnil(L); return true;
    case 1: lua_pushboolean(L, in.Byte() & 1); return true;
    case 2: {
        double d;
        in.Bytes(&d, sizeof d);
        lua_pushnumber(L, d);
        return true;
    }
    case 3: lua_pushnumber(L, static_cast<int8_t>(in.Byte())); return true;
    case 4: {
        char text[16];
        const size_t n = in.Byte() % sizeof text;
        in.Bytes(text, n);
        lua_pushlstring(L, text, n);
        return true;
    }
    default: return false;
    }
}

} // namespace KvFuzz
