#pragma once
// MyArrayList_JsonModder_: a list of JSON values a script makes for itself (new, new_local or the
// call form; pooled, given back by delete or collection). Nothing of the game fills one, so a
// script's list starts and stays empty; its members read and overwrite elements within 1 .. count
// ("invalid vector<T> subscript" outside), an element read as a JsonModder copy Lua collects and
// written only from a JsonModder (nil or anything else: "#ferror in function '.seti'.").
#include <vector>

#include "luaapi/runtimeentities.h"
#include "script/bindings/luabind.h"
#include "utils/kvjson.h"

// The game's holder of one JSON value.
struct JsonModder {
    Kelvane::Json value;
};

struct ScriptJsonList {
    std::vector<JsonModder> items;
};

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(::JsonModder, "JsonModder");
KV_LUA_VALUE_CLASS(::ScriptJsonList, "MyArrayList<JsonModder>");
} // namespace LuaBind
} // namespace Kelvane

// The class, for a unit's table list.
const std::vector<RuntimeTable>& JsonListTables();
// Registers it into the current (global) module, with the collector of the element copies (the
// JsonModder type has no class of its own).
void RegisterJsonListClass(lua_State* L);
