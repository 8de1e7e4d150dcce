#include "entities/scriptrefs.h"

#include "script/bindings/luabind.h"

namespace {

// The types under which an entity or its members reach scripts.
const char* const kEntityReferenceTypes[] = {"EntityNS::Active", "Color",      "SpriteEx",   "CutRect",
                                             "Hitbox",           "BaseAttack", "BaseDefense"};

} // namespace

void ForgetScriptReferences(lua_State* L, const void* entity, size_t size)
{
    Kelvane::LuaBind::ForgetReferencesInto(L, entity, size, kEntityReferenceTypes,
                                           sizeof(kEntityReferenceTypes) / sizeof(kEntityReferenceTypes[0]));
}

void ForgetScriptReferences(lua_State* L, const SkeletonNS::Entity& skeleton)
{
    Kelvane::LuaBind::ForgetReference(L, &skeleton, "SkeletonNS::Entity");
}
