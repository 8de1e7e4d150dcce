#pragma once
// Native functions that Lua calls run through CallGuarded, so that a standard exception leaving
// them becomes a Lua error on the calling state carrying its text (LuaJIT would otherwise turn it
// into a bare "C++ exception").
#include <exception>
#include <optional>

#include <lua.hpp>

#include "script/kvscripterror.h"

namespace Kelvane {

// Runs fn() and gives its result count. With holdReports, engine reports are held back meanwhile
// (fn runs on a state other than the one a report would raise its error on), so that a failure
// reaches here as an exception. A standard exception leaving fn has its text pushed on L and
// raised by Raise once reports are let through again.
template <void (*Raise)(lua_State*), class Fn>
int CallGuarded(lua_State* L, bool holdReports, Fn&& fn)
{
    {
        std::optional<IgnoreScriptExceptionScope> held;
        if (holdReports) held.emplace();
        try {
            return fn();
        } catch (const std::exception& e) {
            lua_pushstring(L, e.what());
        }
    }
    Raise(L);
    return 0; // not reached: Raise raises a Lua error
}

} // namespace Kelvane
