#pragma once
// What the furnace and the brewing stand need of the recipes: the first "Smelt" recipe that takes
// an input, the first "Brew" recipe that takes a source and a potion, with the counts and times
// their extra data give. The recipe search answers it; MachineRecipeTable is a plain list of
// recipes for worlds without one.
#include <cstdint>
#include <vector>

struct SPIE;

namespace BlockNS {

struct SmeltRecipe {
    int32_t id = 0;
    int32_t inputId = 0;
    int32_t inputCount = 1;
    int32_t outputId = 0;
    int32_t outputCount = 1;
    // Ticks of the block-entity pass that one item takes.
    int32_t cookTime = 1;
};

struct BrewRecipe {
    int32_t id = 0;
    int32_t sourceId = 0;
    int32_t potionId = 0;
    int32_t outputId = 0;
    int32_t outputCount = 1;
    int32_t processTime = 1;
};

class MachineRecipes {
public:
    virtual ~MachineRecipes() = default;
    // False (out untouched) when no recipe takes the slot's item.
    virtual bool FindSmelt(const SPIE& input, SmeltRecipe& out) const = 0;
    virtual bool FindBrew(const SPIE& source, const SPIE& potion, BrewRecipe& out) const = 0;
    // Whether some recipe takes the item as smelting input, brewing source (slot 0) or potion (1).
    virtual bool IsSmeltInput(int32_t itemId) const = 0;
    virtual bool IsBrewInput(int32_t itemId, int32_t slot) const = 0;
};

class MachineRecipeTable : public MachineRecipes {
public:
    bool FindSmelt(const SPIE& input, SmeltRecipe& out) const override;
    bool FindBrew(const SPIE& source, const SPIE& potion, BrewRecipe& out) const override;
    bool IsSmeltInput(int32_t itemId) const override;
    bool IsBrewInput(int32_t itemId, int32_t slot) const override;

    std::vector<SmeltRecipe> smelt;
    std::vector<BrewRecipe> brew;
};

} // namespace BlockNS
