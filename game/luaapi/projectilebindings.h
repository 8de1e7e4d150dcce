#pragma once
// The projectiles as scripts see them: ProjectileNS.Entity (a reference to a live projectile; Lua
// never makes or frees one), ProjectileUtils and the server's MiscUtils.CreateExplosion.
//
// A projectile that goes is forgotten by every machine first (its manager's release asks the
// script host), so a kept ProjectileNS.Entity, or a Point of its hots, raises the invalid-self
// error instead of reaching another projectile or freed memory. Ids that name no projectile type
// and numbers that are not finite or lie beyond any world are Lua errors before any cast.
#include <vector>

#include <lua.hpp>

#include "luaapi/runtimeentities.h"
#include "projectiles/projectile.h"
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::ProjectileNS::Entity, "ProjectileNS::Entity");
} // namespace LuaBind
} // namespace Kelvane

// The projectile class, in registration order.
const std::vector<RuntimeTable>& ProjectileTables();
// Registers ProjectileNS.Entity into the ProjectileNS module of the current (global) module.
void RegisterProjectileClasses(lua_State* L);

// ProjectileUtils of the client and server service units.
const Kelvane::LuaBind::MemberList& ClientProjectileUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerProjectileUtilsMembers();
// MiscUtils.CreateExplosion: the server's explosion; inert on the client.
const Kelvane::LuaBind::MemberList& ServerMiscExplosionMembers();
const Kelvane::LuaBind::MemberList& ClientMiscExplosionMembers();

// Pushes a projectile as ProjectileNS.Entity (nil for null).
void PushProjectile(lua_State* L, ProjectileNS::Entity* projectile);
