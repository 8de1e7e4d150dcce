#pragma once
// The mods' own packets and listener lists as scripts see them: the classes ModServerBoundPacket
// and ModClientBoundPacket (writerBuffer, readerBuffer, Send), the list class TArrayList_Mod__,
// and the members they add to Mod -- its two packet records, the four Register functions of its
// readers, world savers and world loaders (scripting/modlisteners.h), and the class variables
// modList and modListTable. Exposed so that tests and fuzz targets walk the tables the unit
// registers.
#include <cstddef>
#include <vector>

#include "content/mod.h"
#include "luaapi/runtimeentities.h"
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {
// Records inside the loaded mods, and the list of the mods: references only.
KV_LUA_REFERENCE_CLASS(::ModServerBoundPacket, "ModServerBoundPacket");
KV_LUA_REFERENCE_CLASS(::ModClientBoundPacket, "ModClientBoundPacket");
KV_LUA_REFERENCE_CLASS(std::vector<::Mod*>, "TArrayList<Mod*>");
} // namespace LuaBind
} // namespace Kelvane

extern const char* const kModPacketBindingTypes[];
extern const size_t kModPacketBindingTypeCount;

// The packet classes and the mod list class, in registration order.
const std::vector<RuntimeTable>& ModPacketTables();
void RegisterModPacketClasses(lua_State* L);
// What Mod gains: serverBoundPacket, clientBoundPacket and the four Register functions.
const Kelvane::LuaBind::MemberList& ModPacketMembers();
// What the Mod module (on the class table) gains: modList and modListTable.
const Kelvane::LuaBind::MemberList& ModListStatics();
