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

#include "entities/uniqueentity.h"
#include "luaapi/runtimeentities.h"
#include "projectiles/projectile.h"
#include "projectiles/projectileref.h"
#include "script/bindings/luabind.h"

// The handles of one side's projectiles that a search found, resolved on that side when read: an
// element whose projectile has gone reads nil.
struct ProjectileSearchList {
    std::vector<UNIQUE_ENTITY> handles;
    bool server = false;

    int32_t Count() const { return static_cast<int32_t>(handles.size()); }
    // The projectile of element i (1-based) or null; an index outside 1 .. Count throws "invalid
    // vector<T> subscript".
    ProjectileNS::Entity* At(int32_t i) const;
    // Element i becomes the projectile's handle (one of this list's side; another side's or null
    // stores none, read back as nil); an index outside 1 .. Count throws as At does.
    void Set(int32_t i, const ProjectileNS::Entity* projectile);
};

// TArrayList_ProjectileNS__Entity__: the view list of projectiles. Nothing of the game hands one
// out and scripts cannot make one; the class is registered for scripts that name it, with the
// handle rules of the search list.
struct ProjectileTableList : ProjectileSearchList {};

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::ProjectileNS::Entity, "ProjectileNS::Entity");
KV_LUA_VALUE_CLASS(::ProjectileSearchList, "MyArrayList<ProjectileNS::Entity*>");
KV_LUA_VALUE_CLASS(::ProjectileTableList, "TArrayList<ProjectileNS::Entity*>");
KV_LUA_VALUE_CLASS(::ModProjectileEntityRef, "ModProjectileEntityRef");
} // namespace LuaBind
} // namespace Kelvane

// The projectile class, in registration order.
const std::vector<RuntimeTable>& ProjectileTables();
// Registers ProjectileNS.Entity into the ProjectileNS module of the current (global) module, the
// search list class and ProjectileRef (which scripts may make, ProjectileRef(), to keep a
// projectile safely: its ref reads nil once the projectile has gone).
void RegisterProjectileClasses(lua_State* L);

// ProjectileUtils of the client and server service units.
const Kelvane::LuaBind::MemberList& ClientProjectileUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerProjectileUtilsMembers();
// MiscUtils.CreateExplosion: the server's explosion; inert on the client.
const Kelvane::LuaBind::MemberList& ServerMiscExplosionMembers();
const Kelvane::LuaBind::MemberList& ClientMiscExplosionMembers();

// Pushes a projectile as ProjectileNS.Entity (nil for null).
void PushProjectile(lua_State* L, ProjectileNS::Entity* projectile);
