#pragma once
// Scripts hold entities, and the members of them they were handed (colour, sprite settings, source
// rectangle, box, attack and defence records), by reference, and skeletons likewise. Whatever
// frees one of them empties those references in each Lua state first: a script that kept one then
// gets the invalid-self error when it uses it, never the freed memory.
#include <cstddef>

struct lua_State;
class UserData;
namespace SkeletonNS {
class Entity;
}

// Every reference into the size bytes of an entity object (an EntityNS::Active or a kind built on
// it), the object itself included.
void ForgetScriptReferences(lua_State* L, const void* entity, size_t size);
template <class Kind>
void ForgetEntityScriptReferences(lua_State* L, const Kind& entity)
{
    ForgetScriptReferences(L, &entity, sizeof(Kind));
}
// The skeleton's own references.
void ForgetScriptReferences(lua_State* L, const SkeletonNS::Entity& skeleton);
// An object's mod user data as scripts got it: under the plain "UserData" class and its type's,
// and the item slots it holds, handed out themselves.
void ForgetUserDataReferences(lua_State* L, const UserData& data);
