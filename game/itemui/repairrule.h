#pragma once
// The anvil's rule: what a tool (slot 0) and a material (slot 1) make, at which cost in experience
// levels, and how many items of each slot a take uses. Two ways make a result:
//   - a "Repair" recipe the two slots match (in place): its result; when that is the tool's own
//     item the result is the tool itself, its enchantments kept, at full durability -- a tool
//     that is not worn has nothing to repair. The cost is the recipe's first int of extra data
//     ("levelCost"), within 0..MAX_COST. The take uses each slot's share of the recipe.
//   - an enchanted book onto a single tool: every enchantment of the book must name the tool's
//     type among its tool types and conflict with none the tool already has, else nothing. An
//     enchantment the tool lacks is added at the book's level; one it has at the same level rises
//     by one; otherwise the higher level stays; never above the enchantment's "allowMaxLevel"
//     (a level already above it is kept). A book that raises nothing makes nothing. The cost is
//     the sum of the changed enchantments' new levels. The take uses the tool and one book.
// Nothing here changes a slot; both sides compute the same outcome.
#include <cstdint>
#include <memory>

#include "items/cellref.h"

class ItemStack;
class RecipeItemKeys;

namespace RepairRule {

constexpr int32_t MAX_COST = 1000;

struct Outcome {
    std::shared_ptr<ItemStack> result; // null: the slots make nothing
    int32_t cost = 0;
    int32_t toolTake = 0;
    int32_t materialTake = 0;
    int32_t recipe = 0; // the "Repair" recipe used, 0 for a book
};

// From the loaded items, recipes and enchantments (nothing while they are not loaded). keys null:
// the item registry's ingredient keys.
Outcome Compute(const CellRef& tool, const CellRef& material, const RecipeItemKeys* keys = nullptr);

} // namespace RepairRule
