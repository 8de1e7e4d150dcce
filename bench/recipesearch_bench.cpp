// A 3 x 3 crafting search over the base content's recipes plus 20,000 generated ones (shaped ones
// of items, item groups and ore-dictionary entries; order-free ones; order-free ones with counts,
// which merge equal items), against a std::unordered_map keyed by the nine ids of the grid moved
// to its top-left corner -- the lookup a table of shaped recipes of plain items would need.
// Both sides look up the same 1,000 grids (nine in ten made from recipes, placed anywhere in the
// grid, the rest random); BM_RecipeSearchInTurn runs them in turn and reports each side's median
// time per grid and the ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <ratio>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/enumnametables.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "kvinturn.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "utils/kvjson.h"

namespace {

// Kinds are drawn evenly out of 20, so about 12,000 of these come out shaped, 5,000 order-free and
// 3,000 order-free with a count of two.
constexpr int GENERATED = 20000;
constexpr int ITEMS = 3000;
constexpr int GROUPS = 30;
constexpr int ORES = 30;
constexpr int GRIDS = 1000;

using Grid = std::array<int32_t, 9>;

// Folds one whole id per step with FNV's 64-bit prime. Because each step multiplies the running
// value, the same items in other cells hash differently. The cast to uint32_t keeps a negative id
// from spreading its sign into the upper half.
struct GridHash {
    size_t operator()(const Grid& g) const
    {
        uint64_t h = 1469598103934665603ull;
        for (int32_t v : g) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// Items' groups and ore-dictionary entries, from the benchmark's own tables.
class BenchKeys : public RecipeItemKeys {
public:
    // Appends without clearing, the item's own id first, so a recipe element naming the item, its
    // group or its ore entry can each be matched by one of the keys.
    void KeysOf(int32_t itemId, std::vector<int32_t>& keys) const override
    {
        keys.push_back(itemId);
        // One bound guards both tables, so group and ore must stay the same length. An id outside
        // them still yields its own key.
        if (itemId < 1 || static_cast<size_t>(itemId) >= group.size()) return;
        if (group[static_cast<size_t>(itemId)] > 0) keys.push_back(group[static_cast<size_t>(itemId)] + RecipeNS::GROUP_KEY_BASE);
        if (ore[static_cast<size_t>(itemId)] > 0) keys.push_back(ore[static_cast<size_t>(itemId)] + RecipeNS::ORE_KEY_BASE);
    }
    // Indexed by item id, with 0 meaning none.
    std::vector<int32_t> group, ore;
};

// The grid moved to its top-left corner, as the map's key.
Grid Arranged(const std::vector<RecipeSlotItem>& slots)
{
    // Finds the topmost row and leftmost column in use, then subtracts them. Items in cells 4 and
    // 8 give minRow 1 and minCol 1 and land in cells 0 and 4. Stack counts are dropped, as the key
    // holds ids alone.
    int minRow = 2, minCol = 2;
    for (int i = 0; i < 9; ++i)
        if (slots[static_cast<size_t>(i)].id) {
            minRow = std::min(minRow, i / 3);
            minCol = std::min(minCol, i % 3);
        }
    Grid g{};
    for (int i = 0; i < 9; ++i)
        if (slots[static_cast<size_t>(i)].id) g[static_cast<size_t>((i / 3 - minRow) * 3 + i % 3 - minCol)] = slots[static_cast<size_t>(i)].id;
    return g;
}

// Holds everything the benchmarks share, built once. It fills the root registries, which live
// outside it, so two of these must not exist at the same time.
struct World {
    Mod mod;
    RecipeStore store;
    BenchKeys keys;
    // Holds the plain shaped recipes alone; when two arrange to the same key, the later recipe's
    // id replaces the earlier one.
    std::unordered_map<Grid, int32_t, GridHash> map;
    std::vector<std::vector<RecipeSlotItem>> grids;
    int32_t craft = 0;
    int32_t baseRecipes = 0;

    std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

    World()
    {
        ClearRootRegistries();
        // The configs and recipes below name their search actions as text, so the table is filled
        // before any of them is read.
        FillSearchActionTable();
        for (NameIdMapper& r : mod.registries) {
            r.SetBase(true);
            r.SetPrefix("base:");
        }
        // A fixed seed, with plain remainders in place of library distributions, gives the same
        // recipes and grids on every platform. Adding, removing or reordering a draw changes all
        // that follow it.
        std::mt19937 rng(20261214);
        // A filler for id 0, so that item ids, handed out from 1 in order, index the tables
        // directly. Each item registered below must push one entry to both tables.
        keys.group.assign(1, 0);
        keys.ore.assign(1, 0);
        // Registered in order into empty registries, so "g7" has id 7, and likewise "o7". The
        // recipe text below rebuilds names from ids this way, so these loops must run before the
        // base content adds its own ore names.
        for (int g = 1; g <= GROUPS; ++g) RootRegistry(ModKind::ITEM_GROUP).Register(Name("g", g));
        for (int o = 1; o <= ORES; ++o) RootRegistry(ModKind::ORE_DICTIONARY).Register(Name("o", o));
        // The base content's items and ore-dictionary names, so that its recipes read.
        const Kelvane::Json items = Load("items.json");
        for (const Kelvane::Json& e : items.Elements())
            for (const auto& member : e.Members()) {
                RootRegistry(ModKind::ITEM).Register(member.first);
                // The table has room for one entry per item, so an item listing several names
                // keeps the last.
                int ore = 0;
                for (const Kelvane::Json& o : member.second.Get("oreDictionary").Elements()) {
                    const std::string n = o.ToString();
                    ore = RootRegistry(ModKind::ORE_DICTIONARY).FindID(n);
                    if (!ore) ore = RootRegistry(ModKind::ORE_DICTIONARY).Register(n);
                }
                keys.group.push_back(0);
                keys.ore.push_back(ore);
            }
        // From here item id firstGenerated + i is named "x" followed by i, which lets the recipes
        // turn a drawn id back into its name.
        const int firstGenerated = RootRegistry(ModKind::ITEM).Count() + 1;
        for (int i = 0; i < ITEMS; ++i) {
            RootRegistry(ModKind::ITEM).Register(Name("x", i));
            // Gives 0 to 30, so about one item in 31 has no group; the next line gives an ore
            // entry to about one in four.
            keys.group.push_back(static_cast<int32_t>(rng() % (GROUPS + 1)));
            keys.ore.push_back(rng() % 4 == 0 ? static_cast<int32_t>(1 + rng() % ORES) : 0);
        }
        store.RegisterConfigName(mod, "Craft3x");
        store.ReadConfig(mod, "Craft3x", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 9, "align": true,
            "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})"));
        // Craft3x is the first name registered in this store, so it must stay ahead of the other
        // configs for this id to hold.
        craft = 1;
        for (const char* other : {"Smelt", "Brew", "Repair"}) {
            store.RegisterConfigName(mod, other);
            store.ReadConfig(mod, other, Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"},
                {"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1})"));
        }
        const Kelvane::Json baseRecipeList = Load("recipes.json");
        for (const Kelvane::Json& r : baseRecipeList.Elements())
            if (r.Get("config").ToString() == "Craft3x") {
                store.ReadRecipe(r);
                ++baseRecipes;
            }

        // Generated recipes; each shaped one of plain items also goes into the map.
        const auto item = [&] { return firstGenerated + static_cast<int>(rng() % ITEMS); };
        // One grid per generated recipe, filled with items meant to satisfy it; the searched grids
        // are drawn from here, not from the base recipes.
        std::vector<std::vector<RecipeSlotItem>> made;
        for (int n = 0; n < GENERATED; ++n) {
            const int kind = static_cast<int>(rng() % 20); // 12 shaped, 5 order-free, 3 merged
            std::vector<RecipeSlotItem> grid(9);
            std::ostringstream r;
            r << R"({"config": "Craft3x", "results": [{"id": "x0"}], )";
            if (kind < 12) {
                const int w = 1 + static_cast<int>(rng() % 3), h = 1 + static_cast<int>(rng() % 3);
                std::string pattern(9, ' ');
                r << R"("elements": [)";
                bool plain = true;
                for (int i = 0; i < w * h; ++i) {
                    const char letter = static_cast<char>('A' + i);
                    // Packs a w by h block into the top-left of a pattern three wide. With w 2 and
                    // h 2, i = 3 is row 1, column 1, so 'D' goes to cell 4.
                    pattern[static_cast<size_t>((i / w) * 3 + i % w)] = letter;
                    const int32_t it = item();
                    const int pick = static_cast<int>(rng() % 10);
                    std::string name = Name("x", it - firstGenerated);
                    // About one element in ten asks for the item's group and one in ten for its
                    // ore entry, if it has one. The grid still holds the concrete item, so the
                    // match has to come through KeysOf, and the recipe is kept out of the map.
                    if (pick == 0 && keys.group[static_cast<size_t>(it)] > 0) name = Name("g", keys.group[static_cast<size_t>(it)]), plain = false;
                    else if (pick == 1 && keys.ore[static_cast<size_t>(it)] > 0) name = Name("o", keys.ore[static_cast<size_t>(it)]), plain = false;
                    r << (i ? ", " : "") << "[\"" << letter << "\", \"" << name << "\"]";
                    grid[static_cast<size_t>((i / w) * 3 + i % w)] = {it, 1};
                }
                r << R"(], "pattern": [")" << pattern << "\"]}";
                const int32_t id = store.ReadRecipe(Kelvane::Json::Load(r.str()));
                if (plain) map[Arranged(grid)] = id;
            } else {
                const int count = 2 + static_cast<int>(rng() % 3);
                const bool merged = kind >= 17;
                std::string pattern(9, ' ');
                r << R"("searchActions": [[0, "SA_UNORDER"]], "elements": [)";
                for (int i = 0; i < count; ++i) {
                    const char letter = static_cast<char>('A' + i);
                    pattern[static_cast<size_t>(i)] = letter;
                    const int32_t it = item();
                    // In a merged recipe the first element needs two, and the grid supplies them
                    // as one stack.
                    const int need = merged && i == 0 ? 2 : 1;
                    r << (i ? ", " : "") << "[\"" << letter << "\", \"" << Name("x", it - firstGenerated) << "\", " << need << "]";
                    // Fills from the last cell backwards while the pattern fills from the first.
                    // With three items the pattern uses cells 0, 1, 2 and the grid 8, 7, 6, so
                    // position cannot produce the match.
                    grid[static_cast<size_t>(8 - i)] = {it, need};
                }
                r << R"(], "pattern": [")" << pattern << "\"]}";
                store.ReadRecipe(Kelvane::Json::Load(r.str()));
            }
            made.push_back(grid);
        }
        // As the loader does once every mod is read.
        store.Finish();
        // The grids: recipes' grids shifted where they fit, and random ones.
        for (int g = 0; g < GRIDS; ++g) {
            // Every tenth grid is random, each cell filled with a chance of one half, to time
            // searches that will mostly find nothing.
            if (g % 10 == 9) {
                std::vector<RecipeSlotItem> random(9);
                for (RecipeSlotItem& s : random)
                    if (rng() % 2) s = {item(), 1};
                grids.push_back(random);
                continue;
            }
            const std::vector<RecipeSlotItem>& src = made[rng() % made.size()];
            int maxRow = 0, maxCol = 0;
            for (int i = 0; i < 9; ++i)
                if (src[static_cast<size_t>(i)].id) {
                    maxRow = std::max(maxRow, i / 3);
                    maxCol = std::max(maxCol, i % 3);
                }
            // Shifts by no more than the free rows and columns. Items in cells 0 and 1 allow dr 0
            // to 2 and dc 0 to 1; with 2 and 1 they land in cells 7 and 8. Order-free grids occupy
            // cell 8, so both shifts are 0 for them.
            const int dr = static_cast<int>(rng() % (3 - maxRow)), dc = static_cast<int>(rng() % (3 - maxCol));
            std::vector<RecipeSlotItem> placed(9);
            for (int i = 0; i < 9; ++i)
                if (src[static_cast<size_t>(i)].id) placed[static_cast<size_t>((i / 3 + dr) * 3 + i % 3 + dc)] = src[static_cast<size_t>(i)];
            grids.push_back(placed);
        }
    }
    ~World() { ClearRootRegistries(); }

    static Kelvane::Json Load(const char* file)
    {
        // The checkout's base content: the benchmarks' data folder names bench/data of the checkout
        // (taken apart as text: that folder need not exist).
        std::string root = KV_BENCH_DATA_DIR;
        // Drops the last two path parts: "/src/bench/data" becomes "/src/bench", then "/src". A
        // trailing slash would use up one of the two steps.
        for (int up = 0; up < 2; ++up) root = root.substr(0, root.find_last_of('/'));
        std::ifstream in(root + "/mods/Grovanthel/data/" + file);
        std::stringstream text;
        text << in.rdbuf();
        return Kelvane::Json::Load(text.str());
    }
};

// Built on the first call. The benchmarks call it before their timing loops, so the set-up is not
// counted.
World& TheWorld()
{
    static World world;
    return world;
}

void BM_RecipeSearch(benchmark::State& state)
{
    World& w = TheWorld();
    RecipeSearcher searcher(&w.keys);
    int64_t found = 0;
    for (auto _ : state)
        for (const auto& grid : w.grids) {
            // The copy into the searcher is timed along with the search, as Arranged is on the
            // map's side.
            searcher.input = grid;
            found += searcher.Search(w.store, w.craft) > 0;
        }
    // Averaged over the iterations, this is how many of the 1,000 grids matched a recipe in one
    // pass.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["recipes"] = w.store.RecipeCount();
    state.counters["base_recipes"] = w.baseRecipes;
    if (w.baseRecipes == 0) state.SkipWithError("the base content's recipes were not read");
}

// Expect a lower found count than the search reports: order-free recipes and those naming a group
// or ore entry were not put into the map.
void BM_GridMap(benchmark::State& state)
{
    World& w = TheWorld();
    int64_t found = 0;
    for (auto _ : state)
        for (const auto& grid : w.grids) found += w.map.count(Arranged(grid));
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_RecipeSearchInTurn(benchmark::State& state)
{
    World& w = TheWorld();
    RecipeSearcher searcher(&w.keys);
    // Both sides add their results here, and it is handed to DoNotOptimize at the end, so neither
    // loop can be dropped as unused work.
    int64_t sink = 0;
    KvBench::InTurn<std::nano>(
        state, {"search_ns_per_grid", "map_ns_per_grid"},
        [&] {
            for (const auto& grid : w.grids) {
                searcher.input = grid;
                sink += searcher.Search(w.store, w.craft);
            }
        },
        [&] {
            for (const auto& grid : w.grids) {
                const auto it = w.map.find(Arranged(grid));
                sink += it == w.map.end() ? 0 : it->second;
            }
        },
        [] {}, GRIDS);
    benchmark::DoNotOptimize(sink);
}

} // namespace

BENCHMARK(BM_RecipeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridMap)->Unit(benchmark::kMicrosecond);
// Runs for at least two seconds, which gives the medians more turns to draw on.
BENCHMARK(BM_RecipeSearchInTurn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
