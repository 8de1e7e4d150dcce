// BlockNS.Entity and BlockNS.ModEntity: a block entity's kind, type id, place and item slots, and
// the scripted entity's animation byte.
#include <cmath>
#include <stdexcept>

#include <lua.hpp>
#include <tolua++.h>

#include "blockentities/entitykinds.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/containerbindings.h"
#include "items/userdata.h"
#include "type/kvstring.h"

using namespace Kelvane::LuaBind;

Pushed PushModData(lua_State* L, UserData& data)
{
    const char* type = "UserData";
    if (data.TypeIndex() > 0 && g_userDataTypes && data.TypeIndex() < g_userDataTypes->Count())
        type = g_userDataTypes->Get(data.TypeIndex()).fullName.c_str();
    for (const char* name : {type, "UserData"}) {
        luaL_getmetatable(L, name);
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (known) {
            tolua_pushusertype(L, &data, name);
            return Pushed{1};
        }
    }
    lua_pushnil(L);
    return Pushed{1};
}

namespace {

int32_t KindOf(const BlockNS::Entity& e) { return e.kind; }
int32_t IdOf(const BlockNS::Entity& e) { return e.id; }
int32_t XOf(const BlockNS::Entity& e) { return e.locXi; }
int32_t YOf(const BlockNS::Entity& e) { return e.locYi; }
int32_t SlotCountOf(const BlockNS::Entity& e) { return e.SlotCount(); }

// The item slot at a 1-based index, as the slot itself (not a copy).
Pushed SlotAt(lua_State* L, BlockNS::Entity& e, double index)
{
    const int32_t count = e.SlotCount();
    if (!(index >= 1 && index <= count) || index != static_cast<double>(static_cast<int32_t>(index)))
        throw std::out_of_range(
            Kelvane::IString("BlockNS.Entity:GetSlot: the index must be a whole number from 1 to %d.", count).Str());
    PushReference(L, e.Slots() + (static_cast<int32_t>(index) - 1), "SPIE");
    return Pushed{1};
}

// Only the scripted kind carries mod data.
Pushed EntityModData(lua_State* L, const BlockNS::Entity& e)
{
    if (e.kind != BlockNS::KIND_MOD) {
        lua_pushnil(L);
        return Pushed{1};
    }
    return PushModData(L, const_cast<BlockNS::ModEntity&>(static_cast<const BlockNS::ModEntity&>(e)).modData);
}
Pushed ScriptedModData(lua_State* L, const BlockNS::ModEntity& e)
{
    return PushModData(L, const_cast<BlockNS::ModEntity&>(e).modData);
}

// The object its type's script made for it; nil when none, when its machine has restarted since,
// or when read from another Lua state.
Pushed GetModBlockEntity(lua_State* L, const BlockNS::ModEntity& e)
{
    int32_t ref = e.scriptObjectRef;
    const void* registry = e.scriptObjectState;
    if (e.instance) {
        ref = e.instance->ObjectRef() != 0 ? e.instance->ObjectRef() : -2;
        registry = e.instance->ObjectRegistry();
    }
    if (ref >= 0 && registry == lua_topointer(L, LUA_REGISTRYINDEX))
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    else
        lua_pushnil(L);
    return Pushed{1};
}

int32_t ModKindOf(const BlockNS::ModEntity& e) { return e.kind; }
int32_t ModIdOf(const BlockNS::ModEntity& e) { return e.id; }
int32_t ModXOf(const BlockNS::ModEntity& e) { return e.locXi; }
int32_t ModYOf(const BlockNS::ModEntity& e) { return e.locYi; }

// The low 8 bits of the number; a new value is marked for the next pass to write into the cell.
void SetAnimation(BlockNS::ModEntity& e, double n)
{
    if (!std::isfinite(n)) throw std::invalid_argument("BlockNS.ModEntity:SetAnimation: the frame must be a finite number.");
    const uint8_t a = static_cast<uint8_t>(static_cast<int64_t>(n) & 0xFF);
    if (a == e.animation) return;
    e.animation = a;
    e.animationChanged = true;
    e.unsaved = true;
}
int32_t GetAnimation(const BlockNS::ModEntity& e) { return e.animation; }

// The watcher itself (not a copy); assigning another makes this one share its values.
DataWatcher& GetDataWatcher(const BlockNS::ModEntity& e) { return const_cast<BlockNS::ModEntity&>(e).dataWatcher; }
void SetDataWatcher(BlockNS::ModEntity& e, const DataWatcher& w) { e.dataWatcher = w; }

const MemberList& EntityMembers()
{
    static const MemberList rows{
        Pure(Property<&IdOf>("id")),
        Pure(Property<&XOf>("xi", "locXi")),
        Pure(Property<&YOf>("yi", "locYi")),
        Pure(Property<&KindOf>("kind")),
        Pure(Property<&SlotCountOf>("slotCount", "SlotCount")),
        Method<&SlotAt>("GetSlot", "Slots"),
        Pure(Property<&EntityModData>("modData")),
        Pure(Property<&EntityModData>("syncData", "modData")),
    };
    return rows;
}

const MemberList& ModEntityMembers()
{
    static const MemberList rows{
        Pure(Property<&ModIdOf>("id")),
        Pure(Property<&ModXOf>("xi", "locXi")),
        Pure(Property<&ModYOf>("yi", "locYi")),
        Pure(Property<&ModKindOf>("kind")),
        Method<&SetAnimation>("SetAnimation", "SetAnimation"),
        Pure(Method<&GetAnimation>("GetAnimation", "GetAnimation")),
        Pure(Property<&ScriptedModData>("modData")),
        Pure(Property<&ScriptedModData>("syncData", "modData")),
        Pure(Method<&GetModBlockEntity>("GetModBlockEntity", "GetModBlockEntity")),
        Pure(Property<&GetDataWatcher, &SetDataWatcher>("dataWatcher")),
    };
    return rows;
}

} // namespace

void PushBlockEntity(lua_State* L, BlockNS::Entity* entity)
{
    if (entity == nullptr) {
        lua_pushnil(L);
        return;
    }
    if (entity->kind == BlockNS::KIND_MOD)
        PushReference(L, static_cast<BlockNS::ModEntity*>(entity), "BlockNS::ModEntity");
    else
        PushReference(L, entity, "BlockNS::Entity");
}

const std::vector<RuntimeTable>& BlockEntityTables()
{
    static const std::vector<RuntimeTable> tables{
        {"BlockNS.Entity", "BlockNS::Entity", &EntityMembers},
        {"BlockNS.ModEntity", "BlockNS::ModEntity", &ModEntityMembers},
    };
    return tables;
}

void RegisterBlockEntityClasses(lua_State* L)
{
    tolua_module(L, "BlockNS", 0);
    tolua_beginmodule(L, "BlockNS");
    RegisterClass(L, "Entity", "BlockNS::Entity", "", nullptr, &EntityMembers());
    tolua_endmodule(L);
    // Its own module block; it repeats the members rather than naming Entity as its base.
    tolua_module(L, "BlockNS", 0);
    tolua_beginmodule(L, "BlockNS");
    RegisterClass(L, "ModEntity", "BlockNS::ModEntity", "", nullptr, &ModEntityMembers());
    tolua_endmodule(L);
}
