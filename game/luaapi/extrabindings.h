#pragma once
// The extra unit, opened last in every machine: it replaces the generated `new` of the value and
// handle classes with constructors called with a dot (Attack.new(10, 2, 5)), whose arguments start
// at position 1 and whose values Lua collects. new_local and calling the class keep the generated
// forms. Each class's constructor rows sit beside its other bindings; the unit registers them in its
// fixed order. Exposed so that tests can walk the same tables.
#include <vector>

#include "luaapi/runtimeentities.h"

// The reopened class tables, in registration order (typeName is null: each is entered as a module).
const std::vector<RuntimeTable>& ExtraTables();

// The enum classes (RecipeInputSlotType, ItemType, ClientState with its `current`, SmartMode), in
// registration order, each entered as a module of constants.
const std::vector<RuntimeTable>& EnumTables();

// The dot-form constructors, by the file that binds the class.
// lua_data.cpp
const Kelvane::LuaBind::MemberList& AccountDotNew();
const Kelvane::LuaBind::MemberList& AttackDotNew();
const Kelvane::LuaBind::MemberList& EntityIndexDotNew();
const Kelvane::LuaBind::MemberList& EnchantmentDotNew();
const Kelvane::LuaBind::MemberList& BuffDotNew();
// lua_runtime.cpp
const Kelvane::LuaBind::MemberList& WorldDataDotNew();
const Kelvane::LuaBind::MemberList& JoinDataDotNew();
// lua_items.cpp
const Kelvane::LuaBind::MemberList& ItemStackDotNew();
const Kelvane::LuaBind::MemberList& InventoryDotNew();
// lua_worldgen.cpp
const Kelvane::LuaBind::MemberList& WorldGenAreaDotNew();
