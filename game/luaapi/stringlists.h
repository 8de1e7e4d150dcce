#pragma once
// The string lists scripts see, numbered from 1:
// - MyArrayList_std__string_: a list Lua owns, made by a script (empty, pooled) or handed out as a
//   collected copy (MiscUtils.GetBlackList);
// - TArrayList_std__string_: a view of a list of names the game owns (a script may overwrite an
//   element, never add or remove one).
// An index outside 1 .. count is a Lua error for both ("invalid vector<T> subscript"): a script's
// list is never read or written past its end.
#include <cstdint>
#include <string>
#include <vector>

#include "luaapi/runtimeentities.h"

struct ScriptStringList {
    std::vector<std::string> items;
};

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(::ScriptStringList, "MyArrayList<std::string>");
KV_LUA_REFERENCE_CLASS(std::vector<std::string>, "TArrayList<std::string>");
} // namespace LuaBind
} // namespace Kelvane

// The two classes, in registration order.
const std::vector<RuntimeTable>& StringListTables();
// Registers them into the current (global) module.
void RegisterStringListClasses(lua_State* L);
