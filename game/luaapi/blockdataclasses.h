#pragma once
// The block registry as scripts read it: BlockData and ModTextureData (read-only views of the
// registry's records) and the BlockUtils and ModTextureUtils lookups, with their type names for
// the data unit's declaration.
#include <cstddef>
#include <vector>

#include "blocks/blockconfig.h"
#include "blocks/blockdata.h"
#include "script/bindings/luabind.h"
#include "script/bindings/luagraphicsvalues.h"

namespace Kelvane {
namespace LuaBind {

// Records of the block registry: Lua only ever holds references to them.
KV_LUA_REFERENCE_CLASS(::BlockNS::BlockData, "BlockData");
KV_LUA_REFERENCE_CLASS(::BlockNS::ModTextureData, "ModTextureData");

} // namespace LuaBind
} // namespace Kelvane

struct lua_State;
struct RuntimeTable;

extern const char* const kBlockDataClassTypes[];
extern const size_t kBlockDataClassTypeCount;
// Registers OreData, OreGroup, BlockData, ModTextureData, BlockUtils (maxID, GetData, GetGroupID,
// GetSubGroupID, oreGroups) and ModTextureUtils (GetData) in the current module. An id outside its
// table is a Lua error.
void RegisterBlockDataClasses(lua_State* L);
// The same classes and modules, in registration order.
const std::vector<RuntimeTable>& BlockDataClassTables();
