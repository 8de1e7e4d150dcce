#pragma once
// The reverse questions the recipe tables answer: which recipes make an item, which use it, and
// whether an item has a place in a slot.
#include <cstdint>
#include <vector>

class RecipeStore;
class RecipeItemKeys;

namespace RecipeUtils {

// Some recipe of the config was entered under exactly this key at the input slot, in any mode.
bool HasRecipe(const RecipeStore& store, int32_t configId, int32_t key, int32_t slot);
// Some recipe of the config accepts the item at the input slot under any of its keys (its id,
// its group, its ore-dictionary entries). keys null: the item registry's.
bool AcceptsItem(const RecipeStore& store, int32_t configId, int32_t itemId, int32_t slot,
                 const RecipeItemKeys* keys = nullptr);
// The recipes of the config that put the item in the result slot, highest first, appended.
void SearchRecipeHasOutputItem(const RecipeStore& store, int32_t configId, int32_t slot, int32_t itemId,
                               std::vector<int32_t>& out);
// The recipes of the config that accept the item anywhere, each once, appended in increasing id.
void SearchRecipeHasInputItem(const RecipeStore& store, int32_t configId, int32_t itemId, std::vector<int32_t>& out,
                              const RecipeItemKeys* keys = nullptr);

} // namespace RecipeUtils
