#pragma once
// The biome definitions as scripts read them: BiomeTerrain, BiomeTerrains, BiomeLiquidInfo,
// BiomeTreeInfo, BiomeMushroomInfo and BiomeData (read-only views of the registry's records) and
// the BiomeUtils lookups. Every type id, index and biome id is checked: one outside its table, or
// one that is not a finite number, is a Lua error naming the function and the id.
#include <cstddef>
#include <vector>

#include "luaapi/runtimeentities.h"
#include "script/bindings/luabind.h"
#include "worldgen/biomes.h"

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::BiomeTerrains, "BiomeTerrains");
KV_LUA_REFERENCE_CLASS(::BiomeLiquidInfo, "BiomeLiquidInfo");
KV_LUA_REFERENCE_CLASS(::BiomeTreeInfo, "BiomeTreeInfo");
KV_LUA_REFERENCE_CLASS(::BiomeMushroomInfo, "BiomeMushroomInfo");
KV_LUA_REFERENCE_CLASS(::BiomeData, "BiomeData");
} // namespace LuaBind
} // namespace Kelvane

struct lua_State;

extern const char* const kBiomeBindingTypes[];
extern const size_t kBiomeBindingTypeCount;
// The six classes and BiomeUtils, in registration order.
const std::vector<RuntimeTable>& BiomeTables();
void RegisterBiomeBindings(lua_State* L);
