#pragma once
// The furnace's and the brewing stand's recipes from the loaded recipe tables: the highest "Smelt"
// recipe an input makes and the highest "Brew" recipe of a source and a potion, with their first
// result and the time the first number of their extra data gives ("cookTime", "brewTime").
#include "blockentities/machinerecipes.h"

class RecipeStore;

namespace BlockNS {

class StoreMachineRecipes : public MachineRecipes {
public:
    // store null: the game's loaded tables, looked up at each question (none loaded: nothing
    // matches).
    explicit StoreMachineRecipes(const RecipeStore* store = nullptr) : m_store(store) {}

    bool FindSmelt(const SPIE& input, SmeltRecipe& out) const override;
    bool FindBrew(const SPIE& source, const SPIE& potion, BrewRecipe& out) const override;
    bool IsSmeltInput(int32_t itemId) const override;
    bool IsBrewInput(int32_t itemId, int32_t slot) const override;

private:
    const RecipeStore* Store() const;
    const RecipeStore* m_store;
};

} // namespace BlockNS
