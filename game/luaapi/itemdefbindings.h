#pragma once
// The data unit's item definitions and small modules as scripts read them: the Item class (every
// row of the shared item record, read-only), ItemUtils (the item-type table, groups, root groups
// and the ore dictionary) and Utils' constants and math. Ids are checked: an id outside its table,
// or one that is not a finite number, is a Lua error naming the function and the id.
#include "script/bindings/luabind.h"

const Kelvane::LuaBind::MemberList& ItemDefinitionMembers();
const Kelvane::LuaBind::MemberList& ItemUtilsMembers();
const Kelvane::LuaBind::MemberList& MathUtilsMembers();

// An id argument: a finite number within 32 bits, truncated toward zero; anything else throws
// std::invalid_argument naming the function and what the number stands for.
int32_t CheckedId(double value, const char* function, const char* what);
