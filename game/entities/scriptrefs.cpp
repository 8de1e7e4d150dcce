/*
 * Makes the script side forget its references to game objects, found by address and type name.
 * Entities and user data are given as byte ranges, so references to members stored inside them go
 * too, while a skeleton is forgotten as a single object.
 */
#include "entities/scriptrefs.h"

#include "items/userdata.h"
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

void ForgetUserDataReferences(lua_State* L, const UserData& data)
{
    // The second name is filled in only when the type index is above 0 and within the registered
    // types; otherwise the count stays 1 and the null is not passed on.
    const char* names[2] = {"UserData", nullptr};
    size_t count = 1;
    const int t = data.TypeIndex();
    if (t > 0 && g_userDataTypes && t < g_userDataTypes->Count()) names[count++] = g_userDataTypes->Get(t).fullName.c_str();
    Kelvane::LuaBind::ForgetReferencesInto(L, &data, sizeof(data), names, count);
    static const char* const kSlot[] = {"SPIE"};
    // The item slots are handed over as a range of their own: 3 slots cover 3 * sizeof(SPIE) bytes
    // from ItemSlotData. Both are read from data here, so it must still be alive.
    if (data.ItemSlotCount() > 0)
        Kelvane::LuaBind::ForgetReferencesInto(L, data.ItemSlotData(), sizeof(SPIE) * static_cast<size_t>(data.ItemSlotCount()),
                                               kSlot, 1);
}
