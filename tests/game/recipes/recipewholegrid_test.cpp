// The whole-grid tables a finished store searches through: every search gives what the slots'
// tables give and what the rule written out plainly gives (shaped recipes anywhere in an aligned
// grid, order-free and merged groups, group and ore-dictionary keys, counts, shadowed recipes,
// several groups), before and after Finish and after a recipe read later; and the hash table the
// whole-grid tables are made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/recipes/recipefixture.h"
#include "recipes/recipeshapetable.h"

using KvTest::RecipeFixture;
using namespace RecipeNS;

namespace {

const char* const kWholeGridNames[] = {"", "ix", "iy", "iz", "iw", "iv"};

// The rule, written out plainly: the highest recipe of the config such that every group of the
// input, arranged as the recipe's rule for the group asks (moved to the corner when the group
// aligns; largest id first when order-free; equal ids merged when it needs counts above one),
// holds the recipe's inputs slot by slot. A group without any item makes nothing.
int32_t WholeGridReference(const RecipeStore& store, int32_t configId, std::vector<RecipeSlotItem> in,
                           const RecipeItemKeys& keys)
{
    const RecipeConfig* config = store.FindConfig(configId);
    if (!config || in.empty()) return 0;
    if (in.size() < static_cast<size_t>(config->sourceSlotTotalCount)) in.resize(static_cast<size_t>(config->sourceSlotTotalCount));
    for (int32_t r = store.RecipeCount(); r >= 1; --r) {
        const RecipeData& recipe = *store.FindRecipe(r);
        if (recipe.configID != configId) continue;
        bool holds = true;
        for (size_t g = 0; g < config->sourceGroups.size() && holds; ++g) {
            const SourceGroup& group = config->sourceGroups[g];
            const int32_t n = group.slotCount;
            std::vector<RecipeSlotItem> arranged(static_cast<size_t>(n));
            int minRow = 1 << 20, minCol = 1 << 20;
            bool any = false;
            for (int32_t i = 0; i < n; ++i)
                if (in[static_cast<size_t>(group.firstSlot + i)].id != 0) {
                    any = true;
                    if (group.align) {
                        minRow = std::min(minRow, i / group.alignWidth);
                        minCol = std::min(minCol, i % group.alignWidth);
                    }
                }
            if (!any) return 0;
            for (int32_t i = 0; i < n; ++i) {
                const RecipeSlotItem item = in[static_cast<size_t>(group.firstSlot + i)];
                if (item.id == 0) continue;
                const int32_t to = group.align ? (i / group.alignWidth - minRow) * group.alignWidth + i % group.alignWidth - minCol : i;
                arranged[static_cast<size_t>(to)] = item;
            }
            const RecipeItem* wants = recipe.inputs.data() + group.firstSlot;
            if (recipe.searchActions[g] == SA_UNORDER) {
                std::stable_sort(arranged.begin(), arranged.end(), [](const RecipeSlotItem& a, const RecipeSlotItem& b) { return a.id > b.id; });
                if (std::any_of(wants, wants + n, [](const RecipeItem& w) { return w.stackSize > 1; })) {
                    std::vector<RecipeSlotItem> merged;
                    for (const RecipeSlotItem& item : arranged) {
                        if (item.id == 0) break;
                        if (!merged.empty() && merged.back().id == item.id) merged.back().count += item.count;
                        else merged.push_back(item);
                    }
                    merged.resize(static_cast<size_t>(n));
                    arranged = merged;
                }
            }
            for (int32_t i = 0; i < n && holds; ++i) {
                const int32_t key = wants[i].Key();
                const RecipeSlotItem have = arranged[static_cast<size_t>(i)];
                if (have.id == 0) {
                    holds = key == 0;
                    continue;
                }
                std::vector<int32_t> itemKeys;
                keys.KeysOf(have.id, itemKeys);
                holds = key != 0 && wants[i].stackSize <= have.count && std::find(itemKeys.begin(), itemKeys.end(), key) != itemKeys.end();
            }
        }
        if (holds) return r;
    }
    return 0;
}

// A random recipe of a config: shaped, order-free or merged; items, the group and the
// ore-dictionary entry; sometimes a count above one.
std::string WholeGridRecipe(std::mt19937& rng, const std::string& config, int32_t slots, int32_t groups)
{
    std::ostringstream r;
    std::string pattern(static_cast<size_t>(slots), ' ');
    r << R"({"config": ")" << config << R"(", "results": [{"id": "ix"}], "elements": [)";
    const int used = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < used; ++k) {
        const char letter = static_cast<char>('A' + k);
        // Dense grids keep matches frequent: slots are picked among the first five of each group.
        pattern[static_cast<size_t>((rng() % static_cast<unsigned>(groups)) * (slots / groups) + rng() % std::min(5, slots / groups))] = letter;
        const unsigned pick = rng() % 7;
        const std::string name = pick < 5 ? kWholeGridNames[1 + pick] : pick == 5 ? "grp" : "ore";
        r << (k ? ", " : "") << "[\"" << letter << "\", \"" << name << "\"";
        if (rng() % 4 == 0) r << ", " << 2 + rng() % 2;
        r << "]";
    }
    r << R"(], "pattern": [")" << pattern << "\"]";
    if (rng() % 3 == 0) r << R"(, "searchActions": [[)" << rng() % static_cast<unsigned>(groups) << R"(, "SA_UNORDER"]])";
    r << "}";
    return r.str();
}

// A grid made from a recipe's inputs (an item its key accepts, at least its count), moved within
// the grid or shuffled; or a random grid.
std::vector<RecipeSlotItem> WholeGridInput(std::mt19937& rng, const RecipeStore& store, int32_t configId)
{
    const RecipeConfig& config = *store.FindConfig(configId);
    std::vector<RecipeSlotItem> grid(static_cast<size_t>(config.sourceSlotTotalCount));
    std::vector<int32_t> mine;
    for (int32_t r = 1; r <= store.RecipeCount(); ++r)
        if (store.FindRecipe(r)->configID == configId) mine.push_back(r);
    if (mine.empty() || rng() % 4 == 0) {
        for (RecipeSlotItem& s : grid)
            if (rng() % 2) s = {static_cast<int32_t>(1 + rng() % 5), static_cast<int32_t>(1 + rng() % 3)};
        return grid;
    }
    const RecipeData& recipe = *store.FindRecipe(mine[rng() % mine.size()]);
    for (size_t i = 0; i < grid.size(); ++i) {
        const RecipeItem& want = recipe.inputs[i];
        if (want.Key() == 0) continue;
        const int32_t id = want.type == GROUP ? 3 : want.type == ORE_DICTIONARY ? 4 : want.id;
        grid[i] = {id, want.stackSize + static_cast<int32_t>(rng() % 2)};
    }
    for (const SourceGroup& group : config.sourceGroups) {
        const auto first = grid.begin() + group.firstSlot, last = first + group.slotCount;
        if (rng() % 3 == 0) {
            std::shuffle(first, last, rng);
        } else if (group.align) {
            // Moved down and right as far as the grid leaves room.
            int maxRow = 0, maxCol = 0;
            for (int32_t i = 0; i < group.slotCount; ++i)
                if (first[i].id != 0) {
                    maxRow = std::max(maxRow, i / group.alignWidth);
                    maxCol = std::max(maxCol, i % group.alignWidth);
                }
            const int dr = static_cast<int>(rng() % static_cast<unsigned>(group.alignHeight - maxRow));
            const int dc = static_cast<int>(rng() % static_cast<unsigned>(group.alignWidth - maxCol));
            for (int32_t i = group.slotCount - 1; i >= 0; --i) {
                if (first[i].id == 0) continue;
                const int32_t to = i + dr * group.alignWidth + dc;
                std::swap(first[i], first[to]);
            }
        }
    }
    // Now and then one slot more or one count less.
    if (rng() % 5 == 0) grid[rng() % grid.size()] = {static_cast<int32_t>(1 + rng() % 5), 1};
    if (rng() % 5 == 0) {
        RecipeSlotItem& s = grid[rng() % grid.size()];
        if (s.count > 1) --s.count;
    }
    return grid;
}

} // namespace

TEST_F(RecipeFixture, WholeGridSearchesGiveWhatTheSlotsTablesAndTheRuleGive)
{
    struct Shape {
        const char* name;
        const char* json;
        int32_t slots;
        int32_t groups;
    };
    const Shape shapes[] = {
        {"Square", R"({"sourceGroups": [{"slotCount": 9, "align": true, "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_NORMAL"}],
                      "resultSlotCount": 1})", 9, 1},
        {"Tall", R"({"sourceGroups": [{"slotCount": 6, "align": true, "alignWidth": 2, "alignHeight": 3, "searchAction": "SA_NORMAL"}],
                    "resultSlotCount": 1})", 6, 1},
        {"InPlace", R"({"sourceGroups": [{"slotCount": 6, "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})", 6, 1},
        {"TwoGroups", R"({"sourceGroups": [{"slotCount": 5, "align": true, "alignWidth": 5, "alignHeight": 1, "searchAction": "SA_NORMAL"},
                         {"slotCount": 5, "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})", 10, 2},
    };
    std::mt19937 rng(4301);
    std::vector<int32_t> ids;
    for (const Shape& shape : shapes) ids.push_back(Config(shape.name, shape.json));
    // Few items and many recipes: equal shapes shadow each other and keys overlap.
    for (int n = 0; n < 600; ++n) {
        const Shape& shape = shapes[n % 4];
        Recipe(WholeGridRecipe(rng, shape.name, shape.slots, shape.groups));
    }
    std::vector<std::pair<int32_t, std::vector<RecipeSlotItem>>> grids;
    for (int n = 0; n < 2500; ++n) {
        const int32_t config = ids[static_cast<size_t>(n % 4)];
        grids.emplace_back(config, WholeGridInput(rng, store, config));
    }
    const auto compare = [&](const char* stage) {
        int found = 0;
        for (size_t n = 0; n < grids.size(); ++n) {
            const int32_t expect = WholeGridReference(store, grids[n].first, grids[n].second, keys);
            found += expect > 0;
            searcher.input = grids[n].second;
            ASSERT_EQ(searcher.Search(store, grids[n].first), expect) << stage << ", grid " << n;
            searcher.input = grids[n].second;
            ASSERT_EQ(searcher.SearchBySlots(store, grids[n].first), expect) << stage << ", grid " << n;
        }
        // The grids are made to match often; a comparison of misses alone would show little.
        EXPECT_GT(found, 600) << stage;
    };
    compare("before Finish");
    store.Finish();
    for (int32_t id : ids) ASSERT_TRUE(store.FindConfig(id)->quick.current);
    compare("after Finish");
    // A recipe read later shadows the others and leaves its config to the slots' tables until the
    // next Finish.
    const int32_t late = Recipe(R"({"config": "Square", "pattern": ["A        "], "elements": [["A", "ix"]], "results": [{"id": "iy"}]})");
    EXPECT_FALSE(store.FindConfig(ids[0])->quick.current);
    EXPECT_TRUE(store.FindConfig(ids[1])->quick.current);
    searcher.input = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
    EXPECT_EQ(searcher.Search(store, ids[0]), late);
    compare("after a later recipe");
    store.Finish();
    searcher.input = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
    EXPECT_EQ(searcher.Search(store, ids[0]), late);
    compare("after a second Finish");
}

TEST_F(RecipeFixture, WholeGridCasesOfEachRule)
{
    Grid();
    const int32_t shaped = Recipe(R"({"config": "Grid", "pattern": ["A  ", "AB ", "   "], "elements": [["A", "ix"], ["B", "iy"]],
                                      "results": [{"id": "iv"}]})");
    const int32_t keyed = Recipe(R"({"config": "Grid", "pattern": ["GO ", "G  ", "   "], "elements": [["G", "grp"], ["O", "ore"]],
                                     "results": [{"id": "iv"}]})");
    const int32_t unordered = Recipe(R"({"config": "Grid", "pattern": ["AB       "], "elements": [["A", "ix"], ["B", "iv"]],
                                         "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "iv"}]})");
    const int32_t merged = Recipe(R"({"config": "Grid", "pattern": ["AB       "], "elements": [["A", "iy", 3], ["B", "ix"]],
                                      "searchActions": [[0, "SA_UNORDER"]], "results": [{"id": "iv"}]})");
    // The same two items in place: the later recipe shadows the order-free one where both hold.
    const int32_t inPlace = Recipe(R"({"config": "Grid", "pattern": ["BA       "], "elements": [["A", "ix"], ["B", "iv"]],
                                       "results": [{"id": "iy"}]})");
    store.Finish();
    struct Case {
        const char* what;
        std::vector<RecipeSlotItem> grid;
        int32_t expect;
    };
    const Case cases[] = {
        {"shaped, moved", {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}, {2, 1}}, shaped},
        {"shaped, mirrored", {{0, 0}, {1, 1}, {0, 0}, {2, 1}, {1, 1}, {0, 0}}, 0},
        {"shaped, a count short", {{1, 1}, {0, 0}, {0, 0}, {1, 0}, {2, 1}}, 0},
        {"keys", {{0, 0}, {0, 0}, {0, 0}, {3, 1}, {4, 1}, {0, 0}, {3, 1}}, keyed},
        {"keys, an item outside the group", {{0, 0}, {0, 0}, {0, 0}, {2, 1}, {4, 1}, {0, 0}, {3, 1}}, 0},
        {"order-free", {{0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {5, 1}}, unordered},
        {"order-free, one slot more", {{2, 1}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {5, 1}}, 0},
        {"in place over order-free", {{5, 1}, {1, 1}}, inPlace},
        {"in place reversed: order-free", {{1, 1}, {5, 1}}, unordered},
        {"merged over slots", {{2, 1}, {0, 0}, {1, 1}, {0, 0}, {2, 2}}, merged},
        {"merged, one short", {{2, 1}, {0, 0}, {1, 1}, {0, 0}, {2, 1}}, 0},
        {"merged, in one slot", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {2, 5}}, merged},
        {"nothing", {}, 0},
        {"empty grid", {{0, 0}, {0, 0}}, 0},
        {"unknown items", {{-3, 1}, {99, 1}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Search(1, c.grid), c.expect) << c.what;
        searcher.input = c.grid;
        EXPECT_EQ(searcher.SearchBySlots(store, 1), c.expect) << c.what;
        EXPECT_EQ(WholeGridReference(store, 1, c.grid, keys), c.expect) << c.what;
    }
}

TEST(RecipeShapeTables, RunsHighestFirstAndMissesFindNothing)
{
    RecipeShapeTable table;
    EXPECT_FALSE(table.MayHold(1));
    int32_t more = 0;
    EXPECT_EQ(table.Find(1, more), 0);
    // Hashes close together and far apart; some with runs of several recipes, added out of order.
    std::vector<uint64_t> hashes;
    for (uint64_t h = 0; h < 500; ++h) hashes.push_back(h % 2 ? h : RecipeShapeTable::Mix(RecipeShapeTable::Start(), static_cast<int64_t>(h)));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < hashes.size(); ++i)
            if (round == 0 || i % (round + 2) == 0) table.Add(hashes[i], static_cast<int32_t>(1 + i + 1000 * ((round * 7) % 3)));
    table.Add(hashes[0], static_cast<int32_t>(1)); // a pair entered twice counts once
    table.Build();
    for (size_t i = 0; i < hashes.size(); ++i) {
        ASSERT_TRUE(table.MayHold(hashes[i])) << i;
        std::vector<int32_t> run;
        for (int32_t r = table.Find(hashes[i], more); r != 0; r = table.Next(more)) run.push_back(r);
        std::vector<int32_t> expect;
        for (int round = 2; round >= 0; --round)
            if (round == 0 || i % static_cast<size_t>(round + 2) == 0) expect.push_back(static_cast<int32_t>(1 + i + 1000 * ((round * 7) % 3)));
        std::sort(expect.rbegin(), expect.rend());
        EXPECT_EQ(run, expect) << i;
    }
    EXPECT_EQ(table.Find(RecipeShapeTable::Mix(RecipeShapeTable::Start(), -1), more), 0);
    EXPECT_EQ(table.Find(1001, more), 0);
    // Sums of cells are the same in any order; places and values are told apart.
    EXPECT_EQ(RecipeShapeTable::Cell(0, 7) + RecipeShapeTable::Cell(1, 8), RecipeShapeTable::Cell(1, 8) + RecipeShapeTable::Cell(0, 7));
    EXPECT_NE(RecipeShapeTable::Cell(0, 7) + RecipeShapeTable::Cell(1, 8), RecipeShapeTable::Cell(1, 7) + RecipeShapeTable::Cell(0, 8));
    // Rebuilt empty, it finds nothing again.
    table.Clear();
    table.Build();
    EXPECT_EQ(table.Find(hashes[3], more), 0);
    EXPECT_EQ(table.Size(), 0u);
}
