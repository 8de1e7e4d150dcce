#pragma once
// The block entities as scripts see them: BlockNS.Entity (any kind) and BlockNS.ModEntity (the
// scripted kind), both references to entities that the chunks own. Lua never makes or frees one.
//
// A script reaches them through MapUtils.GetBlockEntity, on the side that owns the world; it should
// keep a BlockEntityRef, not the entity, across calls: the entity goes with its block or chunk.
#include <vector>

#include <lua.hpp>

#include "blockentities/entity.h"
#include "blockentities/modentity.h"
#include "luaapi/runtimeentities.h"
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::BlockNS::Entity, "BlockNS::Entity");
KV_LUA_REFERENCE_CLASS(::BlockNS::ModEntity, "BlockNS::ModEntity");
} // namespace LuaBind
} // namespace Kelvane

class UserData;
// Pushes typed mod data (an entity's, a recipe's) under its type's class: the plain "UserData"
// class for an untyped value or when this state lacks the type's class; nil where the state knows
// neither.
Kelvane::LuaBind::Pushed PushModData(lua_State* L, UserData& data);

// Pushes the entity under the class of its kind (BlockNS::ModEntity for kind 7); nil for null.
void PushBlockEntity(lua_State* L, BlockNS::Entity* entity);

// The two classes, in registration order.
const std::vector<RuntimeTable>& BlockEntityTables();
// Registers them into the BlockNS module of the current (global) module.
void RegisterBlockEntityClasses(lua_State* L);
