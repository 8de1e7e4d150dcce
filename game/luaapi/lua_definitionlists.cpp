/*
 * Describes the list types that scripts can read and registers each one as a Lua class. A single
 * table pairs a class name and a native type name with the function that supplies its members, and
 * registration walks that table, so a new row is enough to register another list. The array of
 * type names is separate and has to be kept in step by hand.
 */
#include "luaapi/definitionlists.h"

#include <lua.hpp>

#include "luaapi/runtimeentities.h"

using namespace Kelvane::LuaBind;

// Holds the type name of each of the eight tables below, plus six element types such as SlotPtr
// that have no row there.
const char* const kDefinitionListTypes[] = {"TArrayList<int>",     "ArrayList<OreData>",          "ArrayList<OreGroup>",
                                            "ArrayList<BiomeTerrain>", "TArrayList<RecipeInputSlot*>", "TArrayList<SlotPtr*>",
                                            "SlotPtr",             "ItemStackPtr",                "RecipeInputSlot",
                                            "BiomeTerrain",        "ArrayList<Buff>",             "ArrayList<MapPos>",
                                            "Buff",                "MapPos"};
const size_t kDefinitionListTypeCount = sizeof kDefinitionListTypes / sizeof kDefinitionListTypes[0];

const std::vector<RuntimeTable>& DefinitionListTables()
{
    static const std::vector<RuntimeTable> tables{
        {"TArrayList_int_", "TArrayList<int>", &DefinitionLists::Members<int32_t>},
        {"ArrayList_OreData__", "ArrayList<OreData>", &DefinitionLists::Members<BlockNS::OreDistribution>},
        {"ArrayList_OreGroup__", "ArrayList<OreGroup>", &DefinitionLists::Members<BlockNS::OreGroup>},
        {"ArrayList_BiomeTerrain__", "ArrayList<BiomeTerrain>", &DefinitionLists::Members<BiomeNS::Terrain>},
        {"TArrayList_RecipeInputSlot__", "TArrayList<RecipeInputSlot*>", &DefinitionLists::Members<RecipeNS::RecipeInputSlot*>},
        {"TArrayList_SlotPtr__", "TArrayList<SlotPtr*>", &DefinitionLists::Members<SlotPtr*>},
        {"ArrayList_Buff__", "ArrayList<Buff>", &DefinitionLists::Members<BuffNS::Entity>},
        {"ArrayList_MapPos__", "ArrayList<MapPos>", &DefinitionLists::Members<WorldNS::MapPos>},
    };
    return tables;
}

void RegisterDefinitionLists(lua_State* L)
{
    // Registration keeps to row order, with an empty base name and a null collector.
    for (const RuntimeTable& t : DefinitionListTables()) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
}
