/*
 * Answers the machines' recipe questions by searching the recipe tables under the configured smelt
 * and brew ids. The two Find methods build a searcher from the offered stacks, fetch the recipe it
 * names and turn that into a plain result record. The two Is...Input methods ask only whether an
 * item fits a slot, without a count.
 */
#include "blockentities/storemachinerecipes.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "items/itemstack.h"
#include "items/legacyslot.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "recipes/recipeutils.h"

namespace BlockNS {

namespace {

// A recipe's first result as an item id and count; false when it has none or names no item.
bool FirstResult(const RecipeNS::RecipeData& data, int32_t& id, int32_t& count)
{
    // Both outputs are written only after every check has passed, so a false return leaves them
    // untouched.
    if (data.results.empty() || data.results[0].IsNull()) return false;
    std::shared_ptr<ItemStack> stack;
    try {
        // A result that cannot be built into a stack makes the recipe count as no match instead of
        // stopping the machine's query.
        stack = ItemStack::CreateFromJson(data.results[0]);
    } catch (const std::exception&) {
        return false;
    }
    if (!stack || stack->GetStackSize() <= 0) return false;
    id = stack->ItemId();
    count = stack->GetStackSize();
    return true;
}

// The time a machine's recipe takes: its extra data's first number, at least one tick.
int32_t RecipeTime(const RecipeNS::RecipeData& data)
{
    // A first number of 200 gives 200 ticks, while 0 or -5 gives 1, as does extra data without a
    // type.
    return data.exData.TypeIndex() > 0 ? std::max(1, data.exData.GetInt(0)) : 1;
}

// What the recipe takes from an input slot (at least one item).
int32_t InputCount(const RecipeNS::RecipeData& data, size_t slot)
{
    // A stack size of 0, or a slot the recipe does not list, still costs one item.
    return slot < data.inputs.size() ? std::max(1, data.inputs[slot].stackSize) : 1;
}

} // namespace

const RecipeStore* StoreMachineRecipes::Store() const { return m_store ? m_store : g_recipeStore; }

bool StoreMachineRecipes::FindSmelt(const SPIE& input, SmeltRecipe& out) const
{
    const RecipeStore* store = Store();
    const int32_t id = SPIE::ItemId(input);
    if (!store || id == 0 || g_wellKnownRecipeConfigs.smelt <= 0) return false;
    RecipeSearcher searcher;
    searcher.input.push_back({id, SPIE::Count(input)});
    const int32_t recipe = searcher.Search(*store, g_wellKnownRecipeConfigs.smelt);
    const RecipeNS::RecipeData* data = store->FindRecipe(recipe);
    if (!data) return false;
    // Filled locally and copied to out at the end, so a failed search never leaves a half-written
    // answer.
    SmeltRecipe r;
    if (!FirstResult(*data, r.outputId, r.outputCount)) return false;
    r.id = recipe;
    r.inputId = id;
    r.inputCount = InputCount(*data, 0);
    r.cookTime = RecipeTime(*data);
    out = r;
    return true;
}

bool StoreMachineRecipes::FindBrew(const SPIE& source, const SPIE& potion, BrewRecipe& out) const
{
    const RecipeStore* store = Store();
    const int32_t s = SPIE::ItemId(source), p = SPIE::ItemId(potion);
    if (!store || s == 0 || p == 0 || g_wellKnownRecipeConfigs.brew <= 0) return false;
    RecipeSearcher searcher;
    // Order matters: the source is input 0 and the potion input 1, the same slot numbers
    // IsBrewInput accepts.
    searcher.input.push_back({s, SPIE::Count(source)});
    searcher.input.push_back({p, SPIE::Count(potion)});
    const int32_t recipe = searcher.Search(*store, g_wellKnownRecipeConfigs.brew);
    const RecipeNS::RecipeData* data = store->FindRecipe(recipe);
    if (!data) return false;
    BrewRecipe r;
    if (!FirstResult(*data, r.outputId, r.outputCount)) return false;
    r.id = recipe;
    r.sourceId = s;
    r.potionId = p;
    r.processTime = RecipeTime(*data);
    out = r;
    return true;
}

bool StoreMachineRecipes::IsSmeltInput(int32_t itemId) const
{
    const RecipeStore* store = Store();
    return store && itemId != 0 && RecipeUtils::AcceptsItem(*store, g_wellKnownRecipeConfigs.smelt, itemId, 0);
}

bool StoreMachineRecipes::IsBrewInput(int32_t itemId, int32_t slot) const
{
    const RecipeStore* store = Store();
    return store && itemId != 0 && (slot == 0 || slot == 1) &&
           RecipeUtils::AcceptsItem(*store, g_wellKnownRecipeConfigs.brew, itemId, slot);
}

} // namespace BlockNS
