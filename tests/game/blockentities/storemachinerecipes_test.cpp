// The furnace's and the brewing stand's recipes read from the loaded base content: what smelts
// into what and how long, what brews from which source and potion, and what is no input at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blockentities/storemachinerecipes.h"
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
    ASSERT_TRUE(recipes.FindBrew(Stack("glass_bottle", 1), Stack("nether_wart", 1), brew));
    EXPECT_EQ(brew.outputId, ItemId("potion_water"));
    EXPECT_EQ(brew.processTime, 400);
    EXPECT_FALSE(recipes.FindBrew(Stack("nether_wart", 1), Stack("glass_bottle", 1), brew))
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
        {"glass_bottle", false, true, false},
        {"nether_wart", false, false, true},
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
