#pragma once
// The game's types that Lua sees through the table-driven bindings, with their type names.
#include "script/bindings/luabind.h"
#include "items/inventory.h"
#include "items/item.h"
#include "render/scriptsprite.h"
#include "entities/uniqueentity.h"
#include "script/bindings/luavalues.h"
#include "content/mod.h"
#include "entities/active.h"
#include "entities/hitbox.h"
#include "entities/skeleton.h"
#include "net/joindata.h"
#include "players/account.h"
#include "content/uservalues.h"
#include "entities/hitbox.h"
#include "players/playerentity.h"
#include "world/worlddata.h"

namespace Kelvane {
namespace LuaBind {

// Loaded mods belong to the mod list: Lua only ever holds references to them.
KV_LUA_REFERENCE_CLASS(::Mod, "Mod");
// Item records belong to the item registry and are never changed by scripts.
KV_LUA_REFERENCE_CLASS(::Item, "Item");
// The shared drawing settings of client scripts: one of each for the process.
KV_LUA_REFERENCE_CLASS(::SpriteEx, "SpriteEx");
KV_LUA_REFERENCE_CLASS(::CutRect, "CutRect");
// Entities belong to their managers: scripts hold references only while the game keeps them.
KV_LUA_REFERENCE_CLASS(::EntityNS::Active, "EntityNS::Active");
KV_LUA_REFERENCE_CLASS(::PlayerNS::Entity, "PlayerNS::Entity");
// Skeletons belong to their entities.
KV_LUA_REFERENCE_CLASS(::SkeletonNS::Entity, "SkeletonNS::Entity");
// Defence records live inside players and NPCs.
KV_LUA_REFERENCE_CLASS(::EntityNS::BaseDefense, "BaseDefense");

// Values scripts make: pooled per thread, given back when Lua collects them.
KV_LUA_VALUE_CLASS(::UNIQUE_ENTITY, "UNIQUE_ENTITY");
KV_LUA_VALUE_CLASS(::BaseAttack, "BaseAttack");
KV_LUA_VALUE_CLASS(::EnchantmentNS::Entity, "Enchantment");
KV_LUA_VALUE_CLASS(::BuffNS::Entity, "Buff");
KV_LUA_VALUE_CLASS(::Account, "Account");
KV_LUA_VALUE_CLASS(::Hitbox, "Hitbox");
// Mod user-data storage and flag words, and points: only ever references into their owners.
KV_LUA_REFERENCE_CLASS(::UserVar<int32_t>, "UserVar<int>");
KV_LUA_REFERENCE_CLASS(::UserVar<double>, "UserVar<double>");
KV_LUA_REFERENCE_CLASS(::BitFlags, "BitFlags");
KV_LUA_REFERENCE_CLASS(::EntityNS::Point, "Point");
KV_LUA_VALUE_CLASS(::WorldNS::Data, "WorldNS::Data");
KV_LUA_VALUE_CLASS(::JoinNS::Data, "JoinNS::Data");
// Handles on item stacks, slots and inventories: pooled, each sharing its game record.
KV_LUA_VALUE_CLASS(::ItemStackPtr, "ItemStackPtr");
KV_LUA_VALUE_CLASS(::SlotPtr, "SlotPtr");
KV_LUA_VALUE_CLASS(::InventoryPtr, "InventoryPtr");

} // namespace LuaBind
} // namespace Kelvane

// Opens a binding unit: the runtime, the unit's user types and the global module (with
// variables), registers through body, and closes the module, leaving the stack as it was.
template <class Body>
int OpenBindingUnit(lua_State* L, const char* const* types, size_t typeCount, Body&& body)
{
    const int top = lua_gettop(L);
    tolua_open(L);
    Kelvane::LuaBind::DeclareUserTypes(L, types, typeCount);
    tolua_module(L, nullptr, 1);
    tolua_beginmodule(L, nullptr);
    body();
    tolua_endmodule(L);
    lua_settop(L, top);
    return 1;
}
