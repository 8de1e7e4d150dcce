// The user-data unit: one Lua class per mod-defined user-data type, built from the type table
// when a machine starts. Field accessors carry their slots as upvalues; array fields hand out a
// table whose metatable indexes the elements (tolua's array protocol: the object in ".self").
//
// Every access goes through the value's checked slot access, so a slot outside the storage is a
// Lua error, never a read or write outside it. An item-slot field hands out the slot itself (a
// "SPIE"), which a script changes through its methods; the field cannot be assigned. String and
// reference fields have no storage in the value and get no accessor.
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "luaapi/bindingunits.h"
#include "luaapi/gameluaclasses.h"
#include "items/userdata.h"

using Kelvane::LuaBind::Guarded;

namespace {

// The entity and recipe types join with the entities' and recipes' modData, syncData and exData.
const char* const kDataType = "UserData";
// Declared as the units declare their types: a state that builds its classes on first use makes
// it on its first look-up, and the slot's class (registered with the runtime unit) waits with it.
// Declared through tolua, the type was made at once, and with it the class and all its members at
// every start.
const char* const kSlotType = "SPIE";

const char* const kSelfNames[] = {"ivar", "dvar", "flags", "itemSlot"};

// The value of a scalar accessor's object (position 1), after the class test.
UserData* SelfOf(lua_State* L, int kind)
{
    tolua_Error err;
    const char* type = lua_tostring(L, lua_upvalueindex(2));
    if (lua_isnil(L, 1) || !tolua_isusertype(L, 1, type, 0, &err) || tolua_tousertype(L, 1, nullptr) == nullptr) {
        const std::string text = std::string("invalid 'self' in accessing variable '") + kSelfNames[kind] + "'";
        lua_pushstring(L, text.c_str());
        lua_error(L);
    }
    return static_cast<UserData*>(tolua_tousertype(L, 1, nullptr));
}

int Slot(lua_State* L) { return static_cast<int>(lua_tointeger(L, lua_upvalueindex(1))); }

// The value of one slot pushed: a number, a boolean, or the item slot itself.
template <int Kind>
void PushSlot(lua_State* L, UserData& data, int slot)
{
    if constexpr (Kind == UserDataKind::INT) lua_pushnumber(L, data.GetInt(slot));
    else if constexpr (Kind == UserDataKind::DOUBLE) lua_pushnumber(L, data.GetDouble(slot));
    else if constexpr (Kind == UserDataKind::BOOL) lua_pushboolean(L, data.GetBool(slot) ? 1 : 0);
    else Kelvane::LuaBind::PushReference(L, &data.ItemSlot(slot), "SPIE");
}

template <int Kind>
int ScalarGet(lua_State* L)
{
    UserData* data = SelfOf(L, Kind);
    PushSlot<Kind>(L, *data, Slot(L));
    return 1;
}

// An item-slot field is the slot: assigning to it would only hide the slot behind the value.
int ItemSlotSet(lua_State* L)
{
    SelfOf(L, UserDataKind::ITEM_SLOT);
    const char* name = lua_tostring(L, lua_upvalueindex(3));
    const std::string text = std::string("the item slot '") + (name ? name : "") +
                             "' cannot be assigned; change it through its own functions";
    lua_pushstring(L, text.c_str());
    return lua_error(L);
}

template <int Kind>
int ScalarSet(lua_State* L)
{
    UserData* data = SelfOf(L, Kind);
    const int slot = Slot(L);
    tolua_Error err;
    const bool ok = Kind == UserDataKind::BOOL ? tolua_isboolean(L, 2, 0, &err) != 0 : tolua_isnumber(L, 2, 0, &err) != 0;
    if (!ok) tolua_error(L, "#vinvalid type in variable assignment.", &err);
    if constexpr (Kind == UserDataKind::INT) data->SetInt(slot, Kelvane::LuaBind::ToInt32(lua_tonumber(L, 2)));
    else if constexpr (Kind == UserDataKind::DOUBLE) data->SetDouble(slot, lua_tonumber(L, 2));
    else data->SetBool(slot, lua_toboolean(L, 2) != 0);
    return 0;
}

// The element's slot for an array access: the table at 1 holds the object in ".self", the key is
// at 2; upvalues are the first slot and the element count.
int ElementSlot(lua_State* L, UserData*& data)
{
    tolua_Error err;
    if (!tolua_isnumber(L, 2, 0, &err)) tolua_error(L, "#vinvalid type in array indexing.", &err);
    const double index = lua_tonumber(L, 2);
    const int count = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    if (!(index >= 1) || index > count) tolua_error(L, "array indexing out of range.", nullptr);
    lua_pushstring(L, ".self");
    lua_rawget(L, 1);
    // The owner's userdata (see ArrayProxy), emptied when its record goes; a bare pointer from
    // elsewhere is taken as it is.
    if (lua_type(L, -1) == LUA_TUSERDATA) data = *static_cast<UserData**>(lua_touserdata(L, -1));
    else data = static_cast<UserData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (data == nullptr) tolua_error(L, "invalid 'self' in accessing an array of user data.", nullptr);
    return static_cast<int>(lua_tointeger(L, lua_upvalueindex(1))) + static_cast<int>(index) - 1;
}

template <int Kind>
int ArrayGet(lua_State* L)
{
    UserData* data = nullptr;
    const int slot = ElementSlot(L, data);
    PushSlot<Kind>(L, *data, slot);
    return 1;
}

int ConstArraySet(lua_State* L)
{
    tolua_error(L, "value of const array cannot be changed", nullptr);
    return 0;
}

template <int Kind>
int ArraySet(lua_State* L)
{
    UserData* data = nullptr;
    const int slot = ElementSlot(L, data);
    if constexpr (Kind == UserDataKind::INT) data->SetInt(slot, Kelvane::LuaBind::ToInt32(lua_tonumber(L, 3)));
    else if constexpr (Kind == UserDataKind::DOUBLE) data->SetDouble(slot, lua_tonumber(L, 3));
    else data->SetBool(slot, lua_toboolean(L, 3) != 0);
    return 0;
}

int DataOf(lua_State* L)
{
    tolua_Error err;
    const char* type = lua_tostring(L, lua_upvalueindex(1));
    if (!tolua_isusertype(L, 1, type, 0, &err) || !tolua_isstring(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err))
        tolua_error(L, "#ferror in function 'DataOf'.", &err);
    const UserData* self = static_cast<const UserData*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr) tolua_error(L, "invalid 'self' in function 'DataOf'", nullptr);
    const char* name = lua_tostring(L, 2);
    lua_pushboolean(L, name != nullptr && self->DataOf(name) ? 1 : 0);
    return 1;
}

// The table a script gets for an array field (object at 1, field name at 2): its ".self" is the
// object's userdata rather than the bare pointer tolua would store, so that a table a script
// keeps follows the object's reference: once the record's owner has gone and its references are
// forgotten, an access is an error instead of a touch of freed storage. The table is kept in the
// object's peer, where the class's index handler finds it first next time; upvalue 1 is the
// field's metatable.
int ArrayProxy(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) return luaL_error(L, "invalid 'self' in accessing an array of user data.");
    lua_newtable(L);
    lua_pushstring(L, ".self");
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    lua_getfenv(L, 1);
    if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfenv(L, 1);
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return 1;
}

// The class table's ".get" or ".set" table, made when missing, pushed.
void PushAccessTable(lua_State* L, const char* which)
{
    lua_pushstring(L, which);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, which);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
}

template <int Kind>
void RegisterScalar(lua_State* L, const UserDataField& field, const char* typeName)
{
    PushAccessTable(L, ".get");
    lua_pushstring(L, field.name.c_str());
    lua_pushinteger(L, field.index);
    lua_pushstring(L, typeName);
    lua_pushcclosure(L, &Guarded<&ScalarGet<Kind>>, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    PushAccessTable(L, ".set");
    lua_pushstring(L, field.name.c_str());
    lua_pushinteger(L, field.index);
    lua_pushstring(L, typeName);
    if constexpr (Kind == UserDataKind::ITEM_SLOT) {
        lua_pushstring(L, field.name.c_str());
        lua_pushcclosure(L, &ItemSlotSet, 3);
    } else {
        lua_pushcclosure(L, &Guarded<&ScalarSet<Kind>>, 2);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

template <int Kind>
void RegisterArray(lua_State* L, const UserDataField& field)
{
    PushAccessTable(L, ".get");
    lua_pushstring(L, field.name.c_str());
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushstring(L, "__index");
    lua_pushinteger(L, field.index);
    lua_pushinteger(L, field.count);
    lua_pushcclosure(L, &Guarded<&ArrayGet<Kind>>, 2);
    lua_rawset(L, -3);
    lua_pushstring(L, "__newindex");
    if constexpr (Kind == UserDataKind::ITEM_SLOT) {
        lua_pushcfunction(L, &ConstArraySet);
    } else {
        lua_pushinteger(L, field.index);
        lua_pushinteger(L, field.count);
        lua_pushcclosure(L, &Guarded<&ArraySet<Kind>>, 2);
    }
    lua_rawset(L, -3);
    lua_pushcclosure(L, &ArrayProxy, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void RegisterField(lua_State* L, const UserDataField& field, const char* typeName)
{
    switch (field.kind) {
    case UserDataKind::INT:
        field.isArray ? RegisterArray<UserDataKind::INT>(L, field) : RegisterScalar<UserDataKind::INT>(L, field, typeName);
        break;
    case UserDataKind::DOUBLE:
        field.isArray ? RegisterArray<UserDataKind::DOUBLE>(L, field)
                      : RegisterScalar<UserDataKind::DOUBLE>(L, field, typeName);
        break;
    case UserDataKind::BOOL:
        field.isArray ? RegisterArray<UserDataKind::BOOL>(L, field)
                      : RegisterScalar<UserDataKind::BOOL>(L, field, typeName);
        break;
    case UserDataKind::ITEM_SLOT:
        field.isArray ? RegisterArray<UserDataKind::ITEM_SLOT>(L, field)
                      : RegisterScalar<UserDataKind::ITEM_SLOT>(L, field, typeName);
        break;
    default: break; // strings and references have no accessor
    }
}

void RegisterDataOf(lua_State* L, const char* typeName)
{
    lua_pushstring(L, "DataOf");
    lua_pushstring(L, typeName);
    lua_pushcclosure(L, &Guarded<&DataOf>, 1);
    lua_rawset(L, -3);
}

} // namespace

int OpenUserDataBindings(lua_State* L)
{
    const int top = lua_gettop(L);
    tolua_open(L);
    tolua_usertype(L, kDataType);
    Kelvane::LuaBind::DeclareUserTypes(L, &kSlotType, 1);
    const int count = g_userDataTypes ? g_userDataTypes->Count() : 0;
    for (int i = 1; i < count; ++i) tolua_usertype(L, g_userDataTypes->Get(i).fullName.c_str());
    tolua_module(L, nullptr, 1);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "UserData", "UserData", "", nullptr);
    tolua_beginmodule(L, "UserData");
    RegisterDataOf(L, "UserData");
    tolua_endmodule(L);
    for (int i = 1; i < count; ++i) {
        const UserDataType& type = g_userDataTypes->Get(i);
        const char* name = type.fullName.c_str();
        tolua_cclass(L, name, name, "", nullptr);
        tolua_beginmodule(L, name);
        for (const UserDataField& field : type.fields) RegisterField(L, field, name);
        RegisterDataOf(L, name);
        tolua_endmodule(L);
    }
    // The entities' and recipes' modData, syncData and exData join with those kinds.
    tolua_endmodule(L);
    lua_settop(L, top);
    return 1;
}
