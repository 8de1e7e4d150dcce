#pragma once
// The advancement table as scripts read it (the data unit): the read-only class AdvanceNS.Data
// (itemID, parentID, showTip, broadcast) and AdvancementUtils.Get, which answers nil for an id
// below 0 or past the table (id 0 is the blank entry).
#include <cstddef>
#include <vector>

struct lua_State;
struct RuntimeTable;

// The classes and modules, in registration order.
const std::vector<RuntimeTable>& AdvancementBindingTables();

// The user types the classes need declared in their unit.
extern const char* const kAdvancementBindingTypes[];
extern const size_t kAdvancementBindingTypeCount;

void RegisterAdvancementBindings(lua_State* L);
