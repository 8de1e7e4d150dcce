// Recipe configs: the input is cut at "|||" into "data\recipe_config.json" and two files of the
// "recipe_config" object folder, read by the recipe store's two phases. Whatever the files hold,
// the store either refuses them with a message or ends with a config for every name, each within
// its bounds: groups numbered in order, their tables sized to their slots, at most 1,024 input
// and 256 result slots.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "recipes/recipestore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("recipeconfigs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::SetKindFiles(data, size, "recipe_config");
    ClearRootRegistries();
    RootRegistry(ModKind::ITEM).Register("stick");
    UserDataTypes types;
    g_userDataTypes = &types;
    RecipeStore store;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "recipe_config");
    ContentFuzz::LoadPhases(mod, [&] {
        store.Register(mod);
        store.InitializeConfigs(mod);
    });
    g_userDataTypes = nullptr;
    // Even a refused load leaves the store in step with the names it gave.
    if (store.ConfigCount() != RootRegistry(ModKind::RECIPE_CONFIG).Count()) __builtin_trap();
    for (const RecipeNS::RecipeConfig& c : store.configs) {
        if (c.sourceGroups.empty()) continue;
        int32_t next = 0;
        for (const RecipeNS::SourceGroup& g : c.sourceGroups) {
            if (g.firstSlot != next || g.slotCount < 1) __builtin_trap();
            if (g.align && g.alignWidth * g.alignHeight != g.slotCount) __builtin_trap();
            for (const auto& tables : g.indexes)
                if (tables.size() != static_cast<size_t>(g.slotCount)) __builtin_trap();
            next += g.slotCount;
        }
        if (next != c.sourceSlotTotalCount || next > RecipeNS::MAX_SOURCE_SLOTS) __builtin_trap();
        if (c.resultSlotCount < 1 || c.resultSlotCount > RecipeNS::MAX_RESULT_SLOTS) __builtin_trap();
        if (c.resultIndexes.size() != static_cast<size_t>(c.resultSlotCount)) __builtin_trap();
        if (c.iconItemID < 0 || c.iconItemID > 1) __builtin_trap();
    }
    return 0;
}
