#pragma once
// The entity classes of the runtime unit (EntityNS.Active, SkeletonNS.Entity, PlayerNS.Entity),
// their constant modules and the data unit's value classes, exposed so that tests and fuzz
// targets can walk the same member tables the units register.
//
// Entities reach Lua only as references the game owns: hooks push them with
// tolua_pushusertype(L, &player, "PlayerNS::Entity") (or "EntityNS::Active" for any kind).
#include <vector>

#include "luaapi/gameluaclasses.h"

struct RuntimeTable {
    const char* path;       // the Lua path ("EntityNS.Active", "PlayerUtils")
    const char* typeName;   // null for a module
    const Kelvane::LuaBind::MemberList& (*members)();
};

// The entity classes and constant modules, in registration order.
const std::vector<RuntimeTable>& RuntimeEntityTables();
// Registers them into the current (global) module.
void RegisterRuntimeEntityClasses(lua_State* L);
// The data unit's value classes that entities hand out or scripts make (EntityIndex, Attack,
// Enchantment, Buff, Defense, Hitbox, SpriteEx, Rectangle), in registration order.
const std::vector<RuntimeTable>& DataValueTables();
