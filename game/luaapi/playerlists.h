#pragma once
// The player lists scripts get from PlayerUtils: MyArrayList_PlayerNS__Entity__ (the searches)
// and TArrayList_PlayerNS__Entity__ (every player). Each result is a copy the script owns, never
// the game's own list, and it keeps the players' handles rather than pointers: an element whose
// player has gone since reads as nil, so a list kept across ticks cannot reach freed memory.
// Elements are numbered from 1.
#include <cstdint>
#include <vector>

#include "entities/uniqueentity.h"
#include "luaapi/runtimeentities.h"

namespace PlayerNS {
class Entity;
}

// The handles of one side's players (server: the server's handles; client: the client copies'
// own), resolved on that side when read.
struct PlayerHandleList {
    std::vector<UNIQUE_ENTITY> handles;
    bool server = false;

    int32_t Count() const { return static_cast<int32_t>(handles.size()); }
    // The player of element i (1-based), or null when it has gone; an index outside 1 .. Count
    // throws "invalid vector<T> subscript".
    PlayerNS::Entity* At(int32_t i) const;
    // Element i becomes the player (of this list's side; another side's or null stores none).
    void Set(int32_t i, const PlayerNS::Entity* player);
};

struct PlayerSearchList : PlayerHandleList {};
struct PlayerTableList : PlayerHandleList {};

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(::PlayerSearchList, "MyArrayList<PlayerNS::Entity*>");
KV_LUA_VALUE_CLASS(::PlayerTableList, "TArrayList<PlayerNS::Entity*>");
} // namespace LuaBind
} // namespace Kelvane

// The list classes, in registration order.
const std::vector<RuntimeTable>& PlayerListTables();
// Registers them into the current (global) module.
void RegisterPlayerListClasses(lua_State* L);

// The PlayerUtils functions of the client and server service units.
const Kelvane::LuaBind::MemberList& ClientPlayerUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerPlayerUtilsMembers();
