#pragma once
// The NPCs as scripts see them: NpcNS.Entity (a reference to a live NPC; Lua never makes or frees
// one), NpcNS.BaseHook (runs the Init and Update hooks of an NPC's scripts), NpcNS.SetupData (the
// record a type's Setup hook fills), NpcRef, the NPC lists and NpcUtils.
//
// An NPC that goes is forgotten by every machine first (the NPC manager's release asks its script
// host), so an NpcNS.Entity a script kept raises the invalid-self error instead of reaching freed
// memory; an NpcRef or a list element keeps a key and reads nil. Numbers from scripts that end in
// the collider, the sync or an int cast are checked: a non-finite one is a Lua error, a huge
// speed is held to MAX_SCRIPT_SPEED, a huge radius to MAX_SCRIPT_EXTENT.
#include <cstdint>
#include <vector>

#include <lua.hpp>

#include "entities/uniqueentity.h"
#include "luaapi/runtimeentities.h"
#include "npcs/npcentity.h"
#include "npcs/npcref.h"
#include "script/bindings/luabind.h"
#include "utils/kvjson.h"

namespace NpcNS {
// What a type's Setup hook fills: "modData" (the sync declarations) and "skeleton".
struct SetupData {
    Kelvane::Json value;
};
} // namespace NpcNS

// The handles of one side's NPCs (server: the server's; client: the client copies' own), resolved
// on that side when read: an element whose NPC has gone reads nil.
struct NpcHandleList {
    std::vector<UNIQUE_ENTITY> handles;
    bool server = false;

    int32_t Count() const { return static_cast<int32_t>(handles.size()); }
    // The NPC of element i (1-based) or null; an index outside 1 .. Count throws "invalid
    // vector<T> subscript".
    NpcNS::Entity* At(int32_t i) const;
    // Element i becomes the NPC (of this list's side; another side's or null stores none).
    void Set(int32_t i, const NpcNS::Entity* npc);
};
struct NpcSearchList : NpcHandleList {};
struct NpcTableList : NpcHandleList {};

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::NpcNS::Entity, "NpcNS::Entity");
KV_LUA_REFERENCE_CLASS(::NpcNS::BaseHook, "NpcNS::BaseHook");
KV_LUA_REFERENCE_CLASS(::NpcNS::SetupData, "NpcNS::SetupData");
KV_LUA_REFERENCE_CLASS(::ModNpcEntityRef, "ModNpcEntityRef");
KV_LUA_VALUE_CLASS(::NpcSearchList, "MyArrayList<NpcNS::Entity*>");
KV_LUA_VALUE_CLASS(::NpcTableList, "TArrayList<NpcNS::Entity*>");
} // namespace LuaBind
} // namespace Kelvane

// Speeds (pixels a tick) scripts may give an NPC, either way; beyond, they are held there.
constexpr double MAX_SCRIPT_SPEED = 1024.0;
// Search radii and sizes (pixels) scripts may ask for; beyond, they are held there (256 chunks:
// the locator grids lose precision far beyond).
constexpr int32_t MAX_SCRIPT_EXTENT = 1 << 22;

// The NPC classes (NpcNS.BaseHook, NpcNS.SetupData, NpcNS.Entity), NpcRef and the list classes, in
// registration order.
const std::vector<RuntimeTable>& NpcTables();
// Registers the NPC classes into the NpcNS module of the current (global) module.
void RegisterNpcClasses(lua_State* L);
// Registers NpcRef and the two list classes into the current (global) module.
void RegisterNpcRefClass(lua_State* L);
void RegisterNpcListClasses(lua_State* L);
// The type names the classes use, for the units' declarations.
extern const char* const NPC_TYPE_NAMES[];
extern const size_t NPC_TYPE_NAME_COUNT;

// NpcUtils of the client and server service units.
const Kelvane::LuaBind::MemberList& ClientNpcUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerNpcUtilsMembers();

// Pushes an NPC as NpcNS.Entity (nil for null).
void PushNpc(lua_State* L, NpcNS::Entity* npc);
