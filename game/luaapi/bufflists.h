#pragma once
// TArrayList_Buff__: the buffs of a player as PlayerNS.Entity:GetBuffList hands them to a script,
// numbered from 1, each read as a Buff value {id, time}. The list is a copy taken at the call,
// owned and collected by Lua (as the player lists are): a script that keeps it holds values, never
// entries the player's buff table frees or moves, and overwriting an element (with a Buff; nil is
// refused) changes the script's copy only. An index outside 1 .. count is a Lua error ("invalid
// vector<T> subscript").
#include <vector>

#include "items/item.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/runtimeentities.h"

struct BuffCopyList {
    std::vector<BuffNS::Entity> items;
};

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(::BuffCopyList, "TArrayList<Buff*>");
} // namespace LuaBind
} // namespace Kelvane

// The class, for a unit's table list.
const std::vector<RuntimeTable>& BuffListTables();
// Registers it into the current (global) module.
void RegisterBuffListClass(lua_State* L);
