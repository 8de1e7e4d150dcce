#pragma once
// The recipes as scripts see them: each Lua side (client, server) keeps its own list of recipe
// entities, built from the loaded recipes when the side's machine starts and dropped when it
// stops. An entity shows its inputs as ready-made stacks and its results in real item slots, so
// scripts draw, compare and move them with the ordinary slot and stack functions; moving a stack
// out of an output slot changes only that side's view, never the loaded recipe.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/userdata.h"
#include "items/itemstack.h"
#include "items/slot.h"

class ItemRegistry;
class RecipeStore;

namespace RecipeNS {

struct RecipeConfig;

// One input position of a recipe.
struct RecipeInputSlot {
    int32_t type = 0;        // InputSlotType
    ItemStackPtr itemStack;  // for an item input, a stack of it with the required count; else empty
    int32_t id = 0;          // the item, item-group or ore-dictionary id
    int32_t stackSize = 0;   // the required count
    bool isImportant = false;
};

class RecipeEntity {
public:
    int32_t recipeID = 0;
    int32_t configID = 0;
    // What Lua lists (the entity owns the objects below).
    std::vector<RecipeInputSlot*> inputWeaks;
    std::vector<SlotPtr*> outputWeaks;
    std::vector<int32_t> searchActions;
    // The side's own copy of the recipe's extra data.
    UserData exData;

    // The search rule of a source group; 1 (in place) for an index outside the groups.
    int32_t GetGroupSearchAction(int32_t group) const;
    // Whether the recipe can be made from the input slots a mask of '0' and '1' marks usable
    // (character k: input slot k). Characters past the inputs are not looked at; any other
    // character makes the answer false.
    bool IsValidByMask(const std::string& mask, const RecipeConfig& config) const;

private:
    friend class RecipeEntityList;
    std::vector<std::unique_ptr<RecipeInputSlot>> m_inputs;
    std::vector<std::unique_ptr<SlotPtr>> m_outputs;
};

// One side's entities: entity i - 1 stands for recipe id i.
class RecipeEntityList {
public:
    // Rebuilds the list from the store's recipes, in id order. The item registry makes the input
    // stacks (null: inputs get no stacks). A result that no longer reads as a stack leaves its slot
    // empty (logged); the rest is built.
    void Build(const RecipeStore& store, const ItemRegistry* items);
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(m_entities.size()); }
    // The entity of a recipe id from 1 to Count(); another id throws std::out_of_range
    // ("invalid vector<T> subscript").
    RecipeEntity& Get(int32_t recipeId) const;

private:
    std::vector<std::unique_ptr<RecipeEntity>> m_entities;
};

} // namespace RecipeNS
