#pragma once
// The definitions of recipes and enchantments as scripts read them (the data unit's classes
// EnchantmentData, RecipeInputSlot, Recipe and RecipeConfig, the modules EnchantmentUtils and
// RecipeUtils, and the Reg maxima of items, enchantments, recipe configs, recipes, biomes and
// biome types with the tool grades' priorities). Every id is checked: one that names no record is
// a Lua error naming it. RecipeUtils.GetRecipe reads the recipe list of the side whose machine
// calls it.
#include <cstddef>
#include <vector>

struct lua_State;
struct RuntimeTable;

// The classes and modules, in registration order.
const std::vector<RuntimeTable>& RecipeBindingTables();

// The user types the classes below need declared in their unit.
extern const char* const kRecipeBindingTypes[];
extern const size_t kRecipeBindingTypeCount;

void RegisterRecipeBindings(lua_State* L);

// The runtime unit's legacy item slot class, "SPIE" (the unit declares the type).
void RegisterLegacySlotClass(lua_State* L);
