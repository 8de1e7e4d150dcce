#pragma once
// RecipeStore: the recipe configs and recipes every mod supplies, read on the loading thread in
// the content phases and only read afterwards.
//
// Files and folders of a mod:
//   "data\recipe_config.json": named configs. Both readings take either root: an array whose
//     object elements map config names to config objects, or an object whose "config" member is
//     such an array. Then the "recipe_config" object folder (one config per object).
//   "data\recipes.json": an array; an element whose "config" member is a string is one recipe,
//     any other object element maps names to recipe objects. Then the "recipes" object folder.
// Errors name the file (or object) and the phase: "<file> Register Error:\n<cause>".
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "recipes/recipedata.h"

class Mod;

class RecipeStore : public ContentStore {
public:
    RecipeStore();
    ~RecipeStore() override;
    RecipeStore(const RecipeStore&) = delete;
    RecipeStore& operator=(const RecipeStore&) = delete;

    // ---- content phases ---------------------------------------------------------------------------
    // Register phase: the config names of the file, then of the folder.
    void Register(Mod& mod);
    // Initialize phase: the configs of the mod, then its recipes.
    void Initialize(Mod& mod);
    void RegisterConfigName(Mod& mod, const std::string& name);
    void InitializeConfigs(Mod& mod);
    void ReadConfig(Mod& mod, const std::string& name, const Kelvane::Json& value);
    void LoadRecipes(Mod& mod);
    // Appends one recipe and enters it into its config's tables; its id.
    int32_t ReadRecipe(const Kelvane::Json& object);

    // A config filled from JSON (the tables sized to it); errors as runtime errors.
    static void ConfigFromJson(RecipeNS::RecipeConfig& config, const Kelvane::Json& value);
    static void GroupFromJson(RecipeNS::SourceGroup& group, const Kelvane::Json& value);
    // Fills the recipe record of an id and enters it into the config's tables.
    void ParseRecipe(int32_t configId, int32_t recipeId, RecipeNS::RecipeData& recipe, const Kelvane::Json& object);

    // Once every mod is read: each table's chains laid out for the searches, and each config's
    // whole-grid tables built.
    void Finish() override;
    // The table a recipe is entered in for a group of its config (a RecipeNS::MatchMode).
    int32_t ModeOf(const RecipeNS::RecipeData& recipe, int32_t group) const;

    // ---- reading ----------------------------------------------------------------------------------
    // The highest config id and recipe id.
    int32_t ConfigCount() const { return static_cast<int32_t>(configs.size()) - 1; }
    int32_t RecipeCount() const { return recipes.empty() ? 0 : static_cast<int32_t>(recipes.size()) - 1; }
    // The config of an id from 1 to ConfigCount(), else null.
    const RecipeNS::RecipeConfig* FindConfig(int32_t id) const;
    // The recipe of an id from 1 to RecipeCount(), else null.
    const RecipeNS::RecipeData* FindRecipe(int32_t id) const;
    // Sizes the configs to count + 1 (tools and tests that make configs without a mod).
    void ResizeConfigs(int32_t count);

    std::vector<RecipeNS::RecipeConfig> configs;
    std::vector<RecipeNS::RecipeData> recipes;

    // Every recipe's input keys and counts side by side (the search reads them for the recipes
    // still in the running): recipe r's slot s is inputKeys[inputStart[r] + s].
    struct InputKey {
        int32_t key;   // 0: the slot must be empty
        int32_t count;
    };
    std::vector<int32_t> inputStart;
    std::vector<InputKey> inputKeys;
    const InputKey& InputOf(int32_t recipe, int32_t slot) const
    {
        return inputKeys[static_cast<size_t>(inputStart[static_cast<size_t>(recipe)] + slot)];
    }

private:
    void BuildQuickTables();
};

// The store while the game's content stores exist, else null.
extern RecipeStore* g_recipeStore;

// The configs the game's own code searches; 0 until bound.
struct WellKnownRecipeConfigIds {
    int32_t craft3x = 0;
    int32_t smelt = 0;
    int32_t brew = 0;
    int32_t repair = 0;
};
extern WellKnownRecipeConfigIds g_wellKnownRecipeConfigs;

// Binds "Craft3x", "Smelt", "Brew" and "Repair" through the root registry; a name no mod
// registered throws "Cannot get id from key: \"%s\"\n".
void WellKnownRecipeConfigs();
void ClearWellKnownRecipeConfigs();
