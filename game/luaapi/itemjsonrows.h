#pragma once
// The item classes' rows that go through JSON or the item scripts (lua_itemjson.cpp): the JSON
// forms of stacks and inventories, a stack's own script object and a slot's tag. The classes'
// member tables (lua_items.cpp) take them in their places.
#include "script/bindings/luabind.h"

namespace ItemJsonRows {

// ItemStack: Serialization, Deserialization, GetModItem.
Kelvane::LuaBind::Member StackSerialization();
Kelvane::LuaBind::Member StackDeserialization();
Kelvane::LuaBind::Member StackModItem();
// Slot: tag.
Kelvane::LuaBind::Member SlotTag();
// Inventory: Serialization, then Deserialization's two forms (Inventory.Deserialization(json) makes
// a new one; inventory:Deserialization(json) reads into that one, tried first).
Kelvane::LuaBind::Member InventorySerialization();
Kelvane::LuaBind::Member InventoryDeserializationNew();
Kelvane::LuaBind::Member InventoryDeserializationInto();

} // namespace ItemJsonRows
