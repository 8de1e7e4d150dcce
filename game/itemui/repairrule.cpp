/*
 * Works out what two cells make together and leaves using them up to the caller. Compute tries
 * FromBook first and falls back to FromRecipe when that gives no result, so an enchanted book that
 * cannot be applied may still match a recipe. Both paths end with the same Outcome: a stack of its
 * own, a cost clamped to MAX_COST and the number of items to use from each cell. Each failed check
 * returns an Outcome with a null result, which is the one sign that nothing is made.
 */
#include "itemui/repairrule.h"

#include <algorithm>
#include <vector>

#include "enchantments/enchantmentregistry.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"

namespace RepairRule {

namespace {

const ItemTypeData* RowOf(int32_t itemId)
{
    // Ids run from 1 to ItemCount inclusive; the range is checked before Row is indexed.
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return nullptr;
    return &g_itemRegistry->Row(itemId);
}

Outcome FromRecipe(const CellRef& tool, const CellRef& material, const RecipeItemKeys* keys)
{
    Outcome none;
    if (!g_recipeStore || g_wellKnownRecipeConfigs.repair == 0) return none;
    RecipeSearcher searcher(keys);
    // The tool goes in first and the material second, so take[0] and take[1] below belong to them
    // in that order.
    searcher.input.push_back({tool.ItemId(), tool.IsEmpty() ? 0 : tool.Count()});
    searcher.input.push_back({material.ItemId(), material.IsEmpty() ? 0 : material.Count()});
    const int32_t recipe = searcher.Search(*g_recipeStore, g_wellKnownRecipeConfigs.repair);
    const RecipeNS::RecipeData* data = g_recipeStore->FindRecipe(recipe);
    if (!data || data->results.empty() || data->results[0].IsNull()) return none;
    std::vector<int32_t> take;
    if (!searcher.PlanTake(*g_recipeStore, recipe, take) || take.size() < 2) return none;
    std::shared_ptr<ItemStack> made;
    try {
        made = ItemStack::CreateFromJson(data->results[0]);
    } catch (const std::exception&) {
        return none;
    }
    if (!made) return none;
    const std::shared_ptr<ItemStack> held = tool.GetStack();
    if (held && made->ItemId() == held->ItemId()) {
        // A repair: the tool itself, mended; one that is not worn has nothing to mend.
        if (held->GetDurable() >= made->GetDurable()) return none;
        // The full durability is read before made is replaced by the clone, which carries the worn
        // value.
        const double full = made->GetDurable();
        made = held->Clone();
        made->SetStackSize(1);
        made->SetDurable(full);
    }
    Outcome out;
    out.result = made;
    out.recipe = recipe;
    out.toolTake = take[0];
    out.materialTake = take[1];
    const int32_t cost = data->exData.TypeIndex() > 0 ? data->exData.GetInt(0) : 0;
    out.cost = std::clamp(cost, 0, MAX_COST);
    return out;
}

Outcome FromBook(const CellRef& tool, const CellRef& material)
{
    Outcome none;
    if (!g_enchantmentRegistry || g_wellKnownItems.enchantedBook == 0) return none;
    if (material.IsEmpty() || material.ItemId() != g_wellKnownItems.enchantedBook) return none;
    // The result clones the whole held stack but a take uses one tool, so a larger stack would
    // multiply items.
    if (tool.IsEmpty() || tool.Count() != 1) return none;
    const ItemTypeData* row = RowOf(tool.ItemId());
    if (!row || row->type != TOOLS || row->noEnchanted) return none;
    const std::shared_ptr<ItemStack> book = material.GetStack();
    const std::shared_ptr<ItemStack> held = tool.GetStack();
    if (!book || !held || book->GetEnchantments().Count() == 0) return none;

    Kelvane::ArrayList<EnchantmentNS::Entity> list = held->GetEnchantments();
    int64_t cost = 0;
    bool changed = false;
    for (int i = 0; i < book->GetEnchantments().Count(); ++i) {
        const EnchantmentNS::Entity e = book->GetEnchantments()[i];
        const EnchantmentData* data = g_enchantmentRegistry->Find(e.id);
        if (!data || !data->IsToolTypeValid(row->toolTypeName)) return none;
        int found = -1;
        // The scan goes on after a match, because any other entry may still conflict. The list
        // already holds what this book added, so conflicts within the book also refuse it.
        for (int k = 0; k < list.Count(); ++k) {
            if (list[k].id == e.id) found = k;
            else if (g_enchantmentRegistry->IsConflict(list[k].id, e.id)) return none;
        }
        const int32_t cap = std::clamp(data->allowMaxLevel, 1, EnchantmentData::MAX_LEVEL);
        const int32_t had = found < 0 ? 0 : list[found].level;
        const int32_t wanted = had == e.level ? had + 1 : std::max<int32_t>(had, e.level);
        // With cap 3, level 2 plus a book of 2 gives 3, while a tool already at 5 wants 6, is cut
        // to 3 and stays at 5.
        const int32_t level = std::max(had, std::min(wanted, cap));
        if (level == had) continue;
        changed = true;
        // Raising one enchantment from 2 to 3 and adding another at 1 costs 3 + 1 = 4.
        cost += level;
        if (found < 0) list.Add(EnchantmentNS::Entity{e.id, static_cast<uint8_t>(level)});
        else list[found].level = static_cast<uint8_t>(level);
    }
    if (!changed) return none;
    Outcome out;
    out.result = held->Clone();
    out.result->SetEnchantments(list);
    out.cost = static_cast<int32_t>(std::min<int64_t>(cost, MAX_COST));
    out.toolTake = 1;
    out.materialTake = 1;
    return out;
}

} // namespace

Outcome Compute(const CellRef& tool, const CellRef& material, const RecipeItemKeys* keys)
{
    if (tool.IsEmpty() || material.IsEmpty()) return Outcome{};
    Outcome out = FromBook(tool, material);
    if (out.result) return out;
    return FromRecipe(tool, material, keys);
}

} // namespace RepairRule
