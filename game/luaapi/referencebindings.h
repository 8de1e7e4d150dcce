#pragma once
// The runtime unit's entity references and action parameters (BlockEntityRef, PlayerRef, BlockNS.PlaceParameter,
// BlockNS.ClickParameter, BlockNS.DestroyParameter, ParameterStrike), exposed so that tests walk
// the same member tables the unit registers.
//
// They reach Lua only as references into records the game owns: the block code pushes a
// parameter record for the length of a hook (tolua_pushusertype(L, &p, "BlockNS::DestroyParameter")),
// and reads it back when the hook returns. A reference resolves on the side of the thread that
// reads it and holds no pointer, so a script may keep one after its player has gone.
//
// NpcRef and ProjectileRef are bound with their kinds (luaapi/lua_npcs.cpp, lua_projectiles.cpp).
// SourceCmd reaches a command's script as a reference to the record its machine keeps, which
// answers only while a command runs (net/sourcecmd.h).
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/clickparameter.h"
#include "entities/parameterstrike.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/runtimeentities.h"
#include "net/sourcecmd.h"
#include "players/playerref.h"
#include "world/blockentityref.h"

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::WorldNS::BlockEntityRef, "ModBlockEntityRef");
KV_LUA_REFERENCE_CLASS(::ModPlayerEntityRef, "ModPlayerEntityRef");
KV_LUA_REFERENCE_CLASS(::BlockNS::PlaceParameter, "BlockNS::PlaceParameter");
KV_LUA_REFERENCE_CLASS(::BlockNS::ClickParameter, "BlockNS::ClickParameter");
KV_LUA_REFERENCE_CLASS(::BlockNS::DestroyParameter, "BlockNS::DestroyParameter");
KV_LUA_REFERENCE_CLASS(::ParameterStrike, "ParameterStrike");
KV_LUA_REFERENCE_CLASS(::SourceCmd, "SourceCmd");
} // namespace LuaBind
} // namespace Kelvane

// The reference and parameter classes, in registration order.
const std::vector<RuntimeTable>& ReferenceTables();
// Registers them into the current (global) module.
void RegisterReferenceClasses(lua_State* L);
