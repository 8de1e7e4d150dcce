#pragma once
// The item classes of the runtime unit (ItemStack, Slot, Inventory over the handles ItemStackPtr,
// SlotPtr and InventoryPtr), exposed so that tests and fuzz targets can walk the same member
// tables the unit registers.
#include <vector>

#include "luaapi/runtimeentities.h"

// The item classes, in registration order.
const std::vector<RuntimeTable>& ItemTables();
// Registers them into the current (global) module.
void RegisterItemClasses(lua_State* L);
