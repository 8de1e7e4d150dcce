#pragma once
// A recipe store over a handful of registered names, read without a mod folder: items "ix" 1,
// "iy" 2, "iz" 3 (in the group "grp"), "iw" 4 (in the ore-dictionary entry "ore"), "iv" 5; the
// search's item keys come from the fixture, not from an item registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/enumnametables.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "utils/kvjson.h"

namespace KvTest {

class RecipeTestKeys : public RecipeItemKeys {
public:
    void KeysOf(int32_t itemId, std::vector<int32_t>& keys) const override
    {
        keys.push_back(itemId);
        if (itemId == 3) keys.push_back(1 + RecipeNS::GROUP_KEY_BASE);
        if (itemId == 4) keys.push_back(1 + RecipeNS::ORE_KEY_BASE);
    }
};

class RecipeFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ClearRootRegistries();
        g_oldIdTable.Clear();
        mod.modId = "base";
        mod.isBase = true;
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        FillSearchActionTable();
        for (const char* name : {"ix", "iy", "iz", "iw", "iv"}) RootRegistry(ModKind::ITEM).Register(name);
        RootRegistry(ModKind::ITEM_GROUP).Register("grp");
        RootRegistry(ModKind::ORE_DICTIONARY).Register("ore");
    }
    void TearDown() override
    {
        g_oldIdTable.Clear();
        ClearRootRegistries();
    }

    // Registers and reads a config; its id.
    int32_t Config(const std::string& name, const std::string& json)
    {
        store.RegisterConfigName(mod, name);
        store.ReadConfig(mod, name, Kelvane::Json::Load(json));
        return RootRegistry(ModKind::RECIPE_CONFIG).GetID(name);
    }
    // The one-group 3 x 3 aligned grid, its groups' rule as given.
    int32_t Grid(const std::string& action = "SA_NORMAL")
    {
        return Config("Grid", R"({"sourceGroups": [{"slotCount": 9, "align": true, "alignWidth": 3, "alignHeight": 3,
                                   "searchAction": ")" + action + R"("}], "resultSlotCount": 1})");
    }
    int32_t Recipe(const std::string& json) { return store.ReadRecipe(Kelvane::Json::Load(json)); }
    std::string RecipeError(const std::string& json)
    {
        try {
            Recipe(json);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }
    // Searches the slots {id, count}, ...
    int32_t Search(int32_t config, const std::vector<RecipeSlotItem>& slots)
    {
        searcher.input = slots;
        return searcher.Search(store, config);
    }

    Mod mod;
    RecipeStore store;
    RecipeTestKeys keys;
    RecipeSearcher searcher{&keys};
};

} // namespace KvTest
