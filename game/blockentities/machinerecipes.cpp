/*
 * Answers recipe questions by walking plain lists from front to back, so the order of the lists
 * decides which of several matching recipes wins.
 */
#include "blockentities/machinerecipes.h"

#include "items/legacyslot.h"

namespace BlockNS {

bool MachineRecipeTable::FindSmelt(const SPIE& input, SmeltRecipe& out) const
{
    const int32_t id = SPIE::ItemId(input);
    // An empty slot must not match a recipe whose inputId was left at its default of 0.
    if (id == 0) return false;
    // Only the item is compared; whether the slot holds inputCount of them is for the caller to
    // check.
    for (const SmeltRecipe& r : smelt)
        if (r.inputId == id) {
            out = r;
            return true;
        }
    return false;
}

bool MachineRecipeTable::FindBrew(const SPIE& source, const SPIE& potion, BrewRecipe& out) const
{
    const int32_t s = SPIE::ItemId(source), p = SPIE::ItemId(potion);
    if (s == 0 || p == 0) return false;
    for (const BrewRecipe& r : brew)
        if (r.sourceId == s && r.potionId == p) {
            out = r;
            return true;
        }
    return false;
}

bool MachineRecipeTable::IsSmeltInput(int32_t itemId) const
{
    for (const SmeltRecipe& r : smelt)
        if (r.inputId == itemId) return true;
    return false;
}

bool MachineRecipeTable::IsBrewInput(int32_t itemId, int32_t slot) const
{
    // Slot 0 asks about sources; every other slot number asks about potions.
    for (const BrewRecipe& r : brew)
        if ((slot == 0 ? r.sourceId : r.potionId) == itemId) return true;
    return false;
}

} // namespace BlockNS
