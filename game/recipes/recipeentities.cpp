/*
 * Turns the loaded recipes into entities that own their input and output slots, and answers which
 * of an entity's inputs a mask of usable slots can cover. Build makes each entity from a recipe of
 * the store and registers every slot twice: a unique_ptr that owns it and a raw pointer in the
 * public lists. The slots live on the heap, so those raw pointers stay good while the vectors
 * grow, but they die with the entity on Clear or the next Build.
 */
#include "recipes/recipeentities.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "items/itemregistry.h"
#include "recipes/recipedata.h"
#include "recipes/recipestore.h"
#include "utils/kvlog.h"

namespace RecipeNS {

int32_t RecipeEntity::GetGroupSearchAction(int32_t group) const
{
    if (group < 0 || group >= static_cast<int32_t>(searchActions.size())) return SA_FIX;
    return searchActions[static_cast<size_t>(group)];
}

bool RecipeEntity::IsValidByMask(const std::string& mask, const RecipeConfig& config) const
{
    // Slots past the shorter of mask and inputs are left out of the test, so a short mask says
    // nothing against the inputs behind it.
    const size_t length = std::min(mask.size(), inputWeaks.size());
    bool all = true;
    for (size_t k = 0; k < length; ++k) {
        if (mask[k] != '0' && mask[k] != '1') return false;
        all = all && mask[k] == '1';
    }
    // With every slot usable, or nothing to compare, the groups need not be read.
    if (all) return true;
    const auto usedBelow = [&](size_t k) { return k < length && inputWeaks[k] && inputWeaks[k]->type != EMPTY; };
    for (const SourceGroup& group : config.sourceGroups) {
        const size_t first = static_cast<size_t>(std::max(group.firstSlot, 0));
        const size_t end = first + static_cast<size_t>(std::max(group.slotCount, 0));
        // Only the number of usable slots matters in an order-free group. With inputs in slots 0
        // and 1 and the mask 101, two are needed and two usable, so the group passes; compared in
        // place, slot 1 is marked 0 and the group fails.
        if (group.searchAction == SA_UNORDER) {
            size_t usable = 0, needed = 0;
            for (size_t k = first; k < end && k < length; ++k) {
                usable += mask[k] == '1';
                needed += usedBelow(k);
            }
            if (needed > usable) return false;
        } else {
            for (size_t k = first; k < end && k < length; ++k)
                if (usedBelow(k) && mask[k] == '0') return false;
        }
    }
    return true;
}

void RecipeEntityList::Clear() { m_entities.clear(); }

RecipeEntity& RecipeEntityList::Get(int32_t recipeId) const
{
    // Ids start at 1 and the list at 0, so id 1 reads m_entities[0] and id 0 must be refused
    // before the subtraction.
    if (recipeId < 1 || recipeId > Count()) throw std::out_of_range("invalid vector<T> subscript");
    return *m_entities[static_cast<size_t>(recipeId - 1)];
}

void RecipeEntityList::Build(const RecipeStore& store, const ItemRegistry* items)
{
    m_entities.clear();
    const int32_t last = store.RecipeCount();
    m_entities.reserve(static_cast<size_t>(last));
    // The store's array is indexed by the recipe id itself, so its element 0 is skipped here.
    for (int32_t id = 1; id <= last; ++id) {
        const RecipeData& recipe = store.recipes[static_cast<size_t>(id)];
        auto entity = std::make_unique<RecipeEntity>();
        entity->recipeID = id;
        entity->configID = recipe.configID;
        entity->searchActions = recipe.searchActions;
        // The type is set before the values are copied; a recipe whose type index is not above 0
        // leaves the entity's extra data as constructed.
        if (recipe.exData.TypeIndex() > 0) {
            entity->exData.SetType(recipe.exData.TypeIndex());
            entity->exData.CopyFrom(recipe.exData);
        }
        for (const Kelvane::Json& result : recipe.results) {
            // The slot is made before the result is read, so an empty or unreadable result still
            // takes its place and the later output indexes do not move.
            auto slot = std::make_unique<SlotPtr>(Slot::Create());
            if (!result.IsNull()) {
                try {
                    slot->Get().SetStackDirect(ItemStack::CreateFromJson(result));
                } catch (const std::exception& e) {
                    Kelvane::Log::Warn("A result of recipe %d does not read as a stack; its slot is left empty: %s", id, e.what());
                }
            }
            entity->outputWeaks.push_back(slot.get());
            entity->m_outputs.push_back(std::move(slot));
        }
        for (const RecipeItem& input : recipe.inputs) {
            auto slot = std::make_unique<RecipeInputSlot>();
            slot->type = input.type;
            slot->id = input.id;
            slot->stackSize = input.stackSize;
            slot->isImportant = input.isImportant;
            if (input.type == ITEM && items) {
                auto found = items->items.find(input.id);
                // An id the registry does not hold leaves the stack empty, while type, id and
                // count above still describe the input.
                if (found != items->items.end()) slot->itemStack = ItemStackPtr(ItemStack::Create(found->second.get(), input.stackSize));
            }
            entity->inputWeaks.push_back(slot.get());
            entity->m_inputs.push_back(std::move(slot));
        }
        m_entities.push_back(std::move(entity));
    }
}

} // namespace RecipeNS
