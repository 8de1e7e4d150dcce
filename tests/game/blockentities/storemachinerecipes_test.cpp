// The furnace's and the brewing stand's recipes read from the loaded base content: what smelts
// into what and how long, what brews from which source and potion, and what is no input at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "blockentities/storemachinerecipes.h"
#include "gui/recipelookup.h"
#include "game/loader/modfixture.h"
#include "items/legacyslot.h"
#include "loader/kindstable.h"
#include "recipes/recipestore.h"
#include "support/kvtestpaths.h"

namespace {

class StoreMachineRecipesTest : public KvTest::ModFixture {
protected:
    void LoadBaseContent()
    {
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        Load();
    }
    int32_t ItemId(const std::string& name) { return RootRegistry(ModKind::ITEM).FindID(name); }
    SPIE Stack(const std::string& name, int count)
    {
        SPIE slot;
        slot.item = ItemNS::CreateEntity(ItemId(name), count);
        return slot;
    }
};

} // namespace

TEST_F(StoreMachineRecipesTest, TheBaseContentsSmeltingAndBrewingRecipesReachTheMachines)
{
    LoadBaseContent();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const BlockNS::StoreMachineRecipes recipes;

    BlockNS::SmeltRecipe smelt;
    ASSERT_TRUE(recipes.FindSmelt(Stack("iron_ore", 3), smelt));
    EXPECT_GT(smelt.id, 0);
    EXPECT_EQ(smelt.inputId, ItemId("iron_ore"));
    EXPECT_EQ(smelt.inputCount, 1);
    EXPECT_EQ(smelt.outputId, ItemId("iron_ingot"));
    EXPECT_EQ(smelt.outputCount, 1);
    EXPECT_EQ(smelt.cookTime, 200);
    BlockNS::SmeltRecipe untouched;
    untouched.cookTime = -7;
    EXPECT_FALSE(recipes.FindSmelt(Stack("iron_ingot", 1), untouched)) << "an ingot smelts into nothing";
    EXPECT_EQ(untouched.cookTime, -7);
    EXPECT_FALSE(recipes.FindSmelt(SPIE(), untouched));

    BlockNS::BrewRecipe brew;
    // The ingredient goes in the source slot, the bottle in the potion slot the window pictures a
    // bottle in.
    ASSERT_TRUE(recipes.FindBrew(Stack("nether_wart", 1), Stack("glass_bottle", 1), brew));
    EXPECT_EQ(brew.outputId, ItemId("potion_water"));
    EXPECT_EQ(brew.processTime, 400);
    EXPECT_FALSE(recipes.FindBrew(Stack("glass_bottle", 1), Stack("nether_wart", 1), brew))
        << "the source and the potion keep their places";

    const struct {
        const char* item;
        bool smelts;
        bool source;
        bool potion;
    } inputs[] = {
        {"iron_ore", true, false, false},
        {"sand", true, false, false},
        {"iron_ingot", false, false, false},
        {"glass_bottle", false, false, true},
        {"nether_wart", false, true, false},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.item);
        const int32_t id = ItemId(in.item);
        ASSERT_GT(id, 0);
        EXPECT_EQ(recipes.IsSmeltInput(id), in.smelts);
        EXPECT_EQ(recipes.IsBrewInput(id, 0), in.source);
        EXPECT_EQ(recipes.IsBrewInput(id, 1), in.potion);
        EXPECT_FALSE(recipes.IsBrewInput(id, 2));
    }
    EXPECT_FALSE(recipes.IsSmeltInput(0));
}

// A player finds what the stand brews in the recipe lookup: the potion it makes, and each of its
// two ingredients, lead to a brewing tab whose page shows the ingredient, the bottle and the
// potion. Planks, named by their ore-dictionary entry in the recipes, lead to what they make; an
// item no recipe makes is kept to be told.
TEST_F(StoreMachineRecipesTest, TheRecipeLookupFindsWhatTheStandBrews)
{
    LoadBaseContent();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_NE(g_recipeStore, nullptr);
    RecipeLookup lookup;
    lookup.SetKinds(g_wellKnownRecipeConfigs.craft3x, g_wellKnownRecipeConfigs.smelt, g_wellKnownRecipeConfigs.brew);
    const auto kinds = [&] {
        std::vector<int32_t> out;
        for (const RecipeLookup::Tab& t : lookup.tabs) out.push_back(t.kind);
        return out;
    };
    const struct {
        const char* item;
        int32_t mode;
    } brewed[] = {{"potion_water", 0}, {"nether_wart", 1}, {"glass_bottle", 1}};
    for (const auto& b : brewed) {
        SCOPED_TRACE(b.item);
        ASSERT_TRUE(lookup.Search(*g_recipeStore, ItemId(b.item), b.mode, true, false));
        const std::vector<int32_t> k = kinds();
        const auto brew = std::find(k.begin(), k.end(), 2);
        ASSERT_NE(brew, k.end()) << "a brewing tab";
        lookup.SelectTab(static_cast<int32_t>(brew - k.begin()));
        const auto page = lookup.DrawPage(*g_recipeStore);
        EXPECT_EQ(page[0].itemId, ItemId("nether_wart"));
        EXPECT_EQ(page[1].itemId, ItemId("glass_bottle"));
        EXPECT_EQ(page[2].itemId, ItemId("potion_water"));
    }
    ASSERT_TRUE(lookup.Search(*g_recipeStore, ItemId("wood_oak"), 1, true, false));
    EXPECT_EQ(kinds().front(), 0) << "planks craft";
    EXPECT_FALSE(lookup.Search(*g_recipeStore, ItemId("bedrock"), 0, true, false));
    EXPECT_EQ(lookup.unmatched.item, ItemId("bedrock"));
}

TEST(StoreMachineRecipesWithoutTables, NothingMatches)
{
    RecipeStore* const loaded = g_recipeStore;
    g_recipeStore = nullptr;
    const BlockNS::StoreMachineRecipes recipes;
    BlockNS::SmeltRecipe smelt;
    EXPECT_FALSE(recipes.FindSmelt(SPIE(), smelt));
    EXPECT_FALSE(recipes.IsSmeltInput(1));
    EXPECT_FALSE(recipes.IsBrewInput(1, 0));
    g_recipeStore = loaded;
}
