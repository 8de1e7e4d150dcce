// Recipes: the input is cut at "|||" into "data\recipes.json" and two files of the "recipes"
// object folder, read against two fixed configs (a 3 x 3 aligned grid and a two-group machine) by
// the recipe store. Whatever the files hold, the store either refuses them with a message or ends
// with recipes shaped like their configs; then a search over every recipe's own inputs answers a
// recipe of that config or none, and a take of what it found uses no more than the slots hold.
// Once the store is finished, the whole-grid tables answer every such search as the slots'
// tables do.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("recipedefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::SetKindFiles(data, size, "recipes",
                              {{"data/recipe_config.json", R"([{"Grid": {"sourceGroups": [{"slotCount": 9, "align": true,
                                  "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_NORMAL"}], "resultSlotCount": 2}},
                                 {"Machine": {"sourceGroups": [{"slotCount": 2, "searchAction": "SA_UNORDER"},
                                  {"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1,
                                  "exData": [["int", "time"], ["bool", "hot"]]}}])"}});
    ClearRootRegistries();
    for (const char* item : {"a", "b", "c", "d"}) RootRegistry(ModKind::ITEM).Register(item);
    RootRegistry(ModKind::ITEM_GROUP).Register("g");
    RootRegistry(ModKind::ORE_DICTIONARY).Register("o");
    UserDataTypes types;
    g_userDataTypes = &types;
    RecipeStore store;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "recipes");
    ContentFuzz::LoadPhases(mod, [&] {
        store.Register(mod);
        store.Initialize(mod);
    });
    // Recipes that read are whole; a refused one left nothing.
    store.Finish();
    RecipeSearcher searcher;
    for (int32_t id = 1; id <= store.RecipeCount(); ++id) {
        const RecipeNS::RecipeData& r = *store.FindRecipe(id);
        const RecipeNS::RecipeConfig& c = *store.FindConfig(r.configID);
        if (r.inputs.size() != static_cast<size_t>(c.sourceSlotTotalCount)) __builtin_trap();
        if (r.results.size() != static_cast<size_t>(c.resultSlotCount)) __builtin_trap();
        if (r.searchActions.size() != c.sourceGroups.size()) __builtin_trap();
        for (int32_t a : r.searchActions)
            if (a != RecipeNS::SA_FIX && a != RecipeNS::SA_UNORDER) __builtin_trap();
        searcher.input.clear();
        for (const RecipeNS::RecipeItem& in : r.inputs) {
            if (in.stackSize < 1 || in.stackSize > RecipeNS::MAX_SOURCE_COUNT) __builtin_trap();
            searcher.input.push_back({in.type == RecipeNS::ITEM ? in.id : 0, in.stackSize});
        }
        const int32_t found = searcher.Search(store, r.configID);
        if (found < 0 || found > store.RecipeCount()) __builtin_trap();
        if (searcher.SearchBySlots(store, r.configID) != found) __builtin_trap();
        if (found > 0 && store.FindRecipe(found)->configID != r.configID) __builtin_trap();
        std::vector<int32_t> take;
        if (found > 0 && searcher.PlanTake(store, found, take))
            for (size_t i = 0; i < take.size(); ++i)
                if (take[i] < 0 || take[i] > searcher.input[i].count) __builtin_trap();
    }
    g_userDataTypes = nullptr;
    return 0;
}
