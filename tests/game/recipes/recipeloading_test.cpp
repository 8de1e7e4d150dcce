// Recipe configs, recipes and enchantments loaded from mods: both root shapes of the config file,
// both element kinds of the recipe file, object folders, another mod's prefixed names, failures
// worded with their file and key; and the base content with its well-known names bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "enchantments/enchantmentregistry.h"
#include "items/itemstack.h"
#include "game/loader/modfixture.h"
#include "loader/kindstable.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "recipes/recipeutils.h"
#include "support/kvtestpaths.h"

using KvTest::ModFixture;

namespace {

// Writes small mod folders to disk, loads them through ModFixture and checks what the loading left
// in the global recipe store, the enchantment registry and the root registries. A test writes its
// files first, then calls Load, and where the load should work it asserts succeeded before it
// reads the global objects through their pointers. Ids start at 1 and follow the order of loading,
// so the expected numbers depend on the order of the entries in the files and of the mods. The two
// tests that load in a loop release the game data at the start of each round.
const char* kRecipeItems = R"([{"ix": {"type": "MATERIALS"}}, {"iy": {"type": "MATERIALS"}}, {"iz": {"type": "TOOLS", "toolType": "SWORD"}}])";
// Four slots in two rows of two: a recipe for this config needs pattern rows that join to exactly
// four characters, spaces included.
const char* kGridConfig = R"({"sourceGroups": [{"slotCount": 4, "align": true, "alignWidth": 2, "alignHeight": 2,
                              "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})";

class RecipeLoading : public ModFixture {
protected:
    // The base mod's names are looked up bare, another mod's with its prefix, as in "Other:Grid".
    int32_t ConfigId(const std::string& name) { return RootRegistry(ModKind::RECIPE_CONFIG).FindID(name); }
    int32_t ItemId(const std::string& name) { return RootRegistry(ModKind::ITEM).FindID(name); }
    // Reads the global store, so it may only be called after a load that succeeded. The searcher
    // is built without a key source of its own, unlike the one in RecipeFixture, so these searches
    // work on the items the mods registered. The result is a recipe id, or 0 when nothing matches.
    int32_t Search(int32_t config, std::vector<RecipeSlotItem> slots)
    {
        RecipeSearcher searcher;
        searcher.input = std::move(slots);
        return searcher.Search(*g_recipeStore, config);
    }
};

} // namespace

TEST_F(RecipeLoading, EitherConfigRootAndEitherRecipeElementLoad)
{
    for (const bool objectRoot : {false, true}) {
        SCOPED_TRACE(objectRoot ? "object root" : "array root");
        // Both rounds expect config id 1 and three recipes, so what the first round loaded has to
        // go before the second one loads.
        KvTest::Logged([] { ReleaseGameData(); });
        // The same array serves both rounds: as the root itself, or under the key "config" of a
        // root object.
        const std::string configs = std::string("[{\"Grid\": ") + kGridConfig + "}]";
        WriteBaseMod({{"data/items.json", kRecipeItems},
                      {"data/recipe_config.json", objectRoot ? "{\"config\": " + configs + "}" : configs},
                      // A bare recipe, then an object of named recipes.
                      {"data/recipes.json", R"([{"config": "Grid", "pattern": ["A ", "  "], "elements": [["A", "ix"]],
                                                 "results": [{"id": "iy"}]},
                                                {"first": {"config": "Grid", "pattern": ["AA", "  "], "elements": [["A", "ix"]],
                                                           "results": [{"id": "iz"}]},
                                                 "second": {"config": "Grid", "pattern": ["A ", "A "], "elements": [["A", "iy"]],
                                                            "results": [{"id": "ix", "stackSize": 3}]}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_recipeStore, nullptr);
        const int32_t grid = ConfigId("Grid");
        ASSERT_EQ(grid, 1);
        EXPECT_EQ(g_recipeStore->RecipeCount(), 3);
        const int32_t x = ItemId("ix"), y = ItemId("iy");
        // The grid is aligned, so items move up and left before they are compared. Here slot 3
        // (row 1, column 1) moves to slot 0 and gives the bare recipe, which stands first in the
        // file.
        EXPECT_EQ(Search(grid, {{0, 0}, {0, 0}, {0, 0}, {x, 1}}), 1);
        // Slots 2 and 3, the bottom row, move up to slots 0 and 1 and match "AA".
        EXPECT_EQ(Search(grid, {{0, 0}, {0, 0}, {x, 1}, {x, 1}}), 2);
        // Slots 1 and 3, the right column, move to slots 0 and 2. The named recipes took ids 2 and
        // 3 in the order they are written.
        EXPECT_EQ(Search(grid, {{0, 0}, {y, 1}, {0, 0}, {y, 1}}), 3);
    }
}

TEST_F(RecipeLoading, FoldersAndAnotherModsPrefixedNames)
{
    // Each entry of objectFolders ties a kind to a folder of the mod. The config and the recipe
    // are read from there, while the items still come from data/items.json.
    WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"recipe_config": "configs", "recipes": "recs"})"),
             {{"data/items.json", kRecipeItems},
              {"configs/Grid.json", std::string("{\"Grid\": ") + kGridConfig + "}"},
              // A folder's recipe file is the recipe itself.
              {"recs/one.json", R"({"config": "Grid", "pattern": ["A ", "  "], "elements": [["A", "ix"]],
                                   "results": [{"id": "iy"}]})"}});
    // The config has the same bare name as the base mod's, and the recipe the same pattern, so
    // only the lookup order decides which "Grid" the recipe belongs to.
    WriteMod("Other", Package("Other"),
             {{"data/recipe_config.json", std::string("[{\"Grid\": ") + kGridConfig + "}]"},
              {"data/recipes.json", R"([{"config": "Grid", "pattern": ["A ", "  "], "elements": [["A", "iy"]],
                                         "results": [{"id": "ix"}]}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_EQ(ConfigId("Grid"), 1);
    EXPECT_EQ(ConfigId("Other:Grid"), 2);
    EXPECT_EQ(g_recipeStore->RecipeCount(), 2);
    EXPECT_EQ(g_recipeStore->FindRecipe(2)->configID, 2) << "a mod's names resolve through its own registry first";
    // One slot is given for a group of four; the missing ones count as empty. Recipe 2 cannot
    // answer here, as it belongs to config 2.
    EXPECT_EQ(Search(1, {{ItemId("ix"), 1}}), 1);
}

// A mod's result names its own item as the mod's files do, without the mod in front: the stack
// the crafting windows make from it after the loading is of that item (read as written, the name
// resolved to nothing once the mod's loading was over).
TEST_F(RecipeLoading, AModsOwnResultIsMadeAfterTheLoading)
{
    WriteBaseMod({{"data/items.json", kRecipeItems},
                  {"data/recipe_config.json", std::string("[{\"Grid\": ") + kGridConfig + "}]"}});
    // This mod defines neither "Grid" nor "ix" or "iy", so those names have to be found among the
    // base mod's, while "oi" exists only here.
    WriteMod("Other", Package("Other"),
             {{"data/items.json", R"([{"oi": {"type": "MATERIALS"}}])"},
              {"data/recipes.json", R"([{"config": "Grid", "pattern": ["A ", "  "], "elements": [["A", "ix"]],
                                         "results": [{"id": "oi", "stackSize": 2}]},
                                        {"config": "Grid", "pattern": ["AA", "  "], "elements": [["A", "ix"]],
                                         "results": [{"id": "iy"}]}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // One row has a result that needs the mod's prefix to be found later, the other a base item
    // that must stay without one. The second recipe gives no stackSize, which makes a stack of 1.
    const struct {
        int32_t recipe;
        const char* item;
        int32_t count;
    } rows[] = {{1, "Other:oi", 2}, {2, "iy", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        const RecipeNS::RecipeData* recipe = g_recipeStore->FindRecipe(row.recipe);
        ASSERT_NE(recipe, nullptr);
        std::shared_ptr<ItemStack> made;
        // This runs after Load has returned, so the name kept in the recipe's result must resolve
        // with no mod being loaded.
        KvTest::Logged([&] { made = ItemStack::CreateFromJson(recipe->results[0]); });
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->ItemId(), ItemId(row.item));
        EXPECT_EQ(made->GetStackSize(), row.count);
    }
}

TEST_F(RecipeLoading, FailuresNameTheirFileAndKey)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        const char* error;
    };
    // The files are written with forward slashes, but the messages show the path with a backslash.
    // The last case expects the item's key instead of a file name, because the level is checked on
    // the tool that carries the enchantment.
    const Case cases[] = {
        {{{"data/recipe_config.json", R"([{"Grid": {"sourceGroups": [{"slotCount": 2000, "searchAction": "SA_FIX"}],
                                                    "resultSlotCount": 1}}])"}},
         "data\\recipe_config.json Register Error:\nslotCount is 2000, more than 1024."},
        {{{"data/recipe_config.json", std::string("[{\"Grid\": ") + kGridConfig + "}]"},
          {"data/recipes.json", R"([{"config": "Grid", "pattern": ["A"], "elements": [["A", "ix"]]}])"}},
         "data\\recipes.json Register Error:\npattern.length() must be equal to sourceSlotTotalCount."},
        {{{"data/recipe_config.json", "[{\"Grid\": "}}, "data\\recipe_config.json Register Error:\nCannot parse"},
        {{{"data/enchantments.json", R"([{"keen": {"allowMaxLevel": 300}}])"}},
         "data\\enchantments.json Register Error:\n\"allowMaxLevel\" is 300, outside 0..255."},
        {{{"data/enchantments.json", R"([{"keen": {"minCreatingLevel": -1}}])"}},
         "data\\enchantments.json Register Error:\n\"minCreatingLevel\" is -1, outside 0..255."},
        {{{"data/enchantments.json", R"([{"keen": {"conflict": ["dull"]}}])"}},
         "data\\enchantments.json Register Error:\nCannot get id from key: \"dull\""},
        {{{"data/enchantments.json", R"([{"keen": {}}])"},
          {"data/items.json", R"([{"blade": {"type": "TOOLS", "enchantments": [{"id": "keen", "level": 256}]}}])"}},
         "\"enchantments\" of \"blade\": level 256 is outside 0..255."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        KvTest::Logged([] { ReleaseGameData(); });
        // A case writes only its own files, so a broken recipe_config.json from an earlier case
        // would otherwise still be there when a later case tests enchantments.
        std::filesystem::remove_all(Abs("mods"));
        auto files = c.files;
        bool items = false;
        // The last case brings its own items.json; the others get the common items, so that the
        // list never holds two entries for the same path.
        for (const auto& f : files) items = items || f.first == "data/items.json";
        if (!items) files.push_back({"data/items.json", kRecipeItems});
        WriteBaseMod(files);
        Load();
        EXPECT_FALSE(succeeded);
        // The expected text is only a part of the message: "Cannot parse", for example, may be
        // followed by details that are not compared.
        EXPECT_NE(progress.FailureText().find(c.error), std::string::npos) << progress.FailureText();
    }
}

TEST_F(RecipeLoading, EnchantmentRecordsFromTheFileAndTheFolder)
{
    // "keen" conflicts with "dull", which stands after it in the file, so names must be registered
    // before the records are read. The folder's "sharp" comes last and gets id 3.
    WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"enchantments": "ench"})"),
             {{"data/items.json", kRecipeItems},
              {"data/enchantments.json", R"([{"keen": {"allowMaxLevel": 5.9, "minCreatingLevel": "3", "noCreating": 1,
                                                      "tool": ["AXE", "AXE", 4], "conflict": ["dull", "dull"]},
                                             "dull": {"noCreating": true, "minCreatingLevel": 10}}])"},
              {"ench/sharp.json", R"({"sharp": {"minCreatingLevel": 20, "conflict": ["keen"]}})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_NE(g_enchantmentRegistry, nullptr);
    const EnchantmentRegistry& r = *g_enchantmentRegistry;
    ASSERT_EQ(r.Count(), 3);
    const EnchantmentData& keen = *r.Find(1);
    // A fraction is cut off, so 5.9 becomes 5.
    EXPECT_EQ(keen.allowMaxLevel, 5);
    // Values of the wrong type do not fail the load: the string "3" leaves the level at 0, and the
    // number 1 leaves noCreating false.
    EXPECT_EQ(keen.minCreatingLevel, 0);
    EXPECT_FALSE(keen.noCreating);
    // The repeated "AXE" counts once and the number 4 is skipped, whereas the conflict list below
    // keeps its duplicate.
    EXPECT_EQ(keen.toolTypes.size(), 1u);
    EXPECT_TRUE(keen.IsToolTypeValid("AXE"));
    EXPECT_EQ(keen.conflicts, (std::vector<int32_t>{2, 2}));
    // Only "sharp" lists "keen", yet the conflict holds in both directions.
    EXPECT_TRUE(r.IsConflict(3, 1));
    EXPECT_TRUE(r.IsConflict(1, 3));
    EXPECT_FALSE(r.IsConflict(2, 3));
    // An id with no record conflicts with nothing.
    EXPECT_FALSE(r.IsConflict(1, 9));
    // At level 0 only "keen" qualifies, its minimum being 0; "sharp" needs 20.
    EXPECT_EQ(r.Candidates(0), std::vector<int32_t>{1});
    // "dull" would qualify by its minimum of 10, but noCreating keeps it out at every level.
    EXPECT_EQ(r.Candidates(30), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(r.Find(0), nullptr);
    EXPECT_EQ(r.Find(4), nullptr);
}

TEST_F(RecipeLoading, TheBaseContentBindsItsWellKnownNames)
{
    // The recursive copy creates the target folder but not its parents, so "mods" has to exist
    // first.
    std::filesystem::create_directories(Abs("mods"));
    std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                          std::filesystem::copy_options::recursive);
    // Has to be set before Load, since the g_wellKnown ids checked below are bound during the
    // loading.
    wellKnown = GameWellKnownSteps();
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_GT(g_wellKnownRecipeConfigs.craft3x, 0);
    EXPECT_GT(g_wellKnownRecipeConfigs.smelt, 0);
    EXPECT_GT(g_wellKnownRecipeConfigs.brew, 0);
    EXPECT_GT(g_wellKnownRecipeConfigs.repair, 0);
    // An exact count: adding or removing an enchantment in the base content means changing this
    // number.
    ASSERT_EQ(g_enchantmentRegistry->Count(), 32);
    EXPECT_GT(g_wellKnownEnchantments.silkTouch, 0);
    EXPECT_GT(g_wellKnownEnchantments.looting, 0);
    EXPECT_TRUE(g_enchantmentRegistry->IsConflict(g_wellKnownEnchantments.silkTouch, g_wellKnownEnchantments.fortune));
    // Iron ore smelts into an ingot; four planks of any wood make a crafting table, wherever they lie.
    const int32_t smelt = Search(g_wellKnownRecipeConfigs.smelt, {{ItemId("iron_ore"), 1}});
    ASSERT_GT(smelt, 0);
    EXPECT_EQ(g_recipeStore->FindRecipe(smelt)->results[0].Get("id").ToString(), "iron_ingot");
    const int32_t oak = ItemId("wood_oak"), birch = ItemId("wood_birch");
    // The items fill slots 4, 5, 7 and 8, the bottom-right square. Oak and birch are mixed and one
    // slot holds 2, so neither the kind of wood nor a surplus may prevent the match.
    const int32_t table = Search(g_wellKnownRecipeConfigs.craft3x,
                                 {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {oak, 1}, {birch, 1}, {0, 0}, {oak, 2}, {oak, 1}});
    ASSERT_GT(table, 0);
    EXPECT_EQ(g_recipeStore->FindRecipe(table)->results[0].Get("id").ToString(), "crafting_table");
    // A log makes planks wherever it lies in the grid.
    const int32_t log = ItemId("log_oak");
    // The first, the middle and the last slot of the grid, with a stack of 19 where the recipe
    // takes less.
    for (size_t at : {size_t(0), size_t(4), size_t(8)}) {
        std::vector<RecipeSlotItem> grid(9, RecipeSlotItem{0, 0});
        grid[at] = {log, 19};
        const int32_t planks = Search(g_wellKnownRecipeConfigs.craft3x, grid);
        ASSERT_GT(planks, 0) << at;
        EXPECT_EQ(g_recipeStore->FindRecipe(planks)->results[0].Get("id").ToString(), "wood_oak");
    }
    // The workstations are crafted: a ring of eight cobblestones makes a furnace, and only a whole
    // ring does.
    const int32_t c = ItemId("cobblestone");
    const int32_t furnace = Search(g_wellKnownRecipeConfigs.craft3x,
                                   {{c, 1}, {c, 1}, {c, 1}, {c, 1}, {0, 0}, {c, 1}, {c, 1}, {c, 1}, {c, 1}});
    ASSERT_GT(furnace, 0);
    EXPECT_EQ(g_recipeStore->FindRecipe(furnace)->results[0].Get("id").ToString(), "furnace");
    // The same ring with slot 8 empty; 0 means that no other recipe of the grid matches those
    // seven either.
    EXPECT_EQ(Search(g_wellKnownRecipeConfigs.craft3x,
                     {{c, 1}, {c, 1}, {c, 1}, {c, 1}, {0, 0}, {c, 1}, {c, 1}, {c, 1}, {0, 0}}),
              0);
    for (const char* workstation : {"anvil", "enchanting_table", "brewing_stand"}) {
        std::vector<int32_t> made;
        // Looks recipes up by their output instead of laying out ingredients, so this only checks
        // that the item can be crafted. Changing a workstation's ingredients does not break it.
        RecipeUtils::SearchRecipeHasOutputItem(*g_recipeStore, g_wellKnownRecipeConfigs.craft3x, 0, ItemId(workstation), made);
        EXPECT_FALSE(made.empty()) << workstation;
    }
}
