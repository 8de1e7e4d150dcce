#pragma once
// The lists of loaded definitions as scripts read them: views of lists the registries and the
// sides' recipe lists own (an item's ore-dictionary ids, a biome's terrains and styles, the ore
// groups, a recipe's inputs and outputs). Lua never owns or changes one: each class has `count`
// and reading by a 1-based index only; an index outside 1 .. count is a Lua error
// ("invalid vector<T> subscript"), never a read outside the list.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "blocks/blockconfig.h"
#include "items/slot.h"
#include "recipes/recipeentities.h"
#include "script/bindings/luabind.h"
#include "worldgen/biomes.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/worldgenclasses.h"

namespace Kelvane {
namespace LuaBind {

// Records of the registries: Lua only ever holds references to them.
KV_LUA_REFERENCE_CLASS(::BlockNS::OreDistribution, "OreData");
KV_LUA_REFERENCE_CLASS(::BlockNS::OreGroup, "OreGroup");
KV_LUA_REFERENCE_CLASS(::BiomeNS::Terrain, "BiomeTerrain");
KV_LUA_REFERENCE_CLASS(::RecipeNS::RecipeInputSlot, "RecipeInputSlot");

// The lists, by the standard vector that holds them (an engine ArrayList hands out its Vector()).
KV_LUA_REFERENCE_CLASS(std::vector<int32_t>, "TArrayList<int>");
KV_LUA_REFERENCE_CLASS(std::vector<::BlockNS::OreDistribution>, "ArrayList<OreData>");
KV_LUA_REFERENCE_CLASS(std::vector<::BlockNS::OreGroup>, "ArrayList<OreGroup>");
KV_LUA_REFERENCE_CLASS(std::vector<::BiomeNS::Terrain>, "ArrayList<BiomeTerrain>");
KV_LUA_REFERENCE_CLASS(std::vector<::RecipeNS::RecipeInputSlot*>, "TArrayList<RecipeInputSlot*>");
KV_LUA_REFERENCE_CLASS(std::vector<::SlotPtr*>, "TArrayList<SlotPtr*>");
KV_LUA_REFERENCE_CLASS(std::vector<::BuffNS::Entity>, "ArrayList<Buff>");
KV_LUA_REFERENCE_CLASS(std::vector<::WorldNS::MapPos>, "ArrayList<MapPos>");

} // namespace LuaBind
} // namespace Kelvane

namespace DefinitionLists {

// Element i (1-based, truncated toward zero) of a list.
template <class T>
const T& At(const std::vector<T>& list, double index)
{
    if (!(index >= 1.0 && index < static_cast<double>(list.size()) + 1.0)) throw std::out_of_range("invalid vector<T> subscript");
    return list[static_cast<size_t>(index) - 1];
}

template <class T>
int32_t Count(const std::vector<T>& list)
{
    return static_cast<int32_t>(list.size());
}

// Numbers read as numbers; records as references into the list; pointer elements as the object
// (nil for a null one).
template <class T>
decltype(auto) Element(const std::vector<T>& list, double index)
{
    if constexpr (std::is_arithmetic<T>::value || std::is_pointer<T>::value) return T(At(list, index));
    else return At(list, index);
}

template <class T>
const Kelvane::LuaBind::MemberList& Members()
{
    using namespace Kelvane::LuaBind;
    static const MemberList rows{
        Pure(Property<&Count<T>>("count", "__Count")),
        Pure(Method<&Element<T>>(".geti", "operator[]")),
    };
    return rows;
}

} // namespace DefinitionLists

struct lua_State;
struct RuntimeTable;

// The list classes (TArrayList_int_, ArrayList_OreData__, ArrayList_OreGroup__,
// ArrayList_BiomeTerrain__, TArrayList_RecipeInputSlot__, TArrayList_SlotPtr__, ArrayList_Buff__,
// ArrayList_MapPos__), in registration
// order, and their type names for a unit's declaration.
const std::vector<RuntimeTable>& DefinitionListTables();
extern const char* const kDefinitionListTypes[];
extern const size_t kDefinitionListTypeCount;
void RegisterDefinitionLists(lua_State* L);
