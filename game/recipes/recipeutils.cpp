/*
 * Answers questions about the stored recipes without matching a whole grid: whether a slot takes a
 * key or an item, and which recipes produce or use an item. The functions find the config through
 * the store and read its per-slot tables. Questions about inputs first expand the item into its
 * keys. An unknown config gives false or adds nothing, and lists of ids are appended to the
 * caller's vector.
 */
#include "recipes/recipeutils.h"

#include <algorithm>

#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"

using namespace RecipeNS;

namespace RecipeUtils {

namespace {

const RecipeItemKeys& KeysOrRegistry(const RecipeItemKeys* keys)
{
    // Built on the first call and shared by later ones.
    static const RecipeItemKeys registry;
    return keys ? *keys : registry;
}

} // namespace

bool HasRecipe(const RecipeStore& store, int32_t configId, int32_t key, int32_t slot)
{
    const RecipeConfig* config = store.FindConfig(configId);
    const SourceGroup* group = config ? config->GroupOf(slot) : nullptr;
    if (!group) return false;
    for (const auto& tables : group->indexes) {
        // Tables are numbered within the group: slot 9 of a group that starts at 9 is table 0.
        const RecipeIndex& table = tables[static_cast<size_t>(slot - group->firstSlot)];
        const int32_t entry = table.Find(key);
        if (entry >= 0 && table.ChainHead(entry) >= 0) return true;
    }
    return false;
}

bool AcceptsItem(const RecipeStore& store, int32_t configId, int32_t itemId, int32_t slot, const RecipeItemKeys* keys)
{
    if (itemId <= 0) return false;
    std::vector<int32_t> itemKeys;
    KeysOrRegistry(keys).KeysOf(itemId, itemKeys);
    for (int32_t key : itemKeys)
        if (HasRecipe(store, configId, key, slot)) return true;
    return false;
}

void SearchRecipeHasOutputItem(const RecipeStore& store, int32_t configId, int32_t slot, int32_t itemId,
                               std::vector<int32_t>& out)
{
    const RecipeConfig* config = store.FindConfig(configId);
    if (!config || slot < 0 || slot >= config->resultSlotCount) return;
    const std::vector<int32_t> ids = config->resultIndexes[static_cast<size_t>(slot)].RecipesOf(itemId);
    out.insert(out.end(), ids.begin(), ids.end());
}

void SearchRecipeHasInputItem(const RecipeStore& store, int32_t configId, int32_t itemId, std::vector<int32_t>& out,
                              const RecipeItemKeys* keys)
{
    const RecipeConfig* config = store.FindConfig(configId);
    if (!config || itemId <= 0) return;
    std::vector<int32_t> itemKeys;
    KeysOrRegistry(keys).KeysOf(itemId, itemKeys);
    // Gathered aside so that sorting and removing repeats leave the ids already in out untouched.
    std::vector<int32_t> found;
    for (const SourceGroup& group : config->sourceGroups)
        for (const auto& tables : group.indexes)
            for (const RecipeIndex& table : tables)
                for (int32_t key : itemKeys) {
                    const std::vector<int32_t> ids = table.RecipesOf(key);
                    found.insert(found.end(), ids.begin(), ids.end());
                }
    // A recipe turns up once per slot and key that match, so 4, 2, 4 becomes 2, 4. Sorting is
    // needed because unique removes only neighbouring repeats.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

} // namespace RecipeUtils
