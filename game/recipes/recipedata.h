#pragma once
// The records of the recipe system: a recipe config (the shape of a kind of recipe: its source
// groups of input slots, its result slots, its icon and the type of its recipes' extra data) and
// a recipe (what each input slot accepts and what each result slot holds).
#include <array>
#include <cstdint>
#include <vector>

#include "items/userdata.h"
#include "recipes/recipeindex.h"
#include "recipes/recipeshapetable.h"
#include "utils/kvjson.h"

namespace RecipeNS {

// How a source group's slots are compared.
enum SearchAction : int32_t {
    SA_NORMAL = 0, // in place; a recipe may choose another rule for the group
    SA_FIX = 1,    // in place; fixed by the config
    SA_UNORDER = 2 // the order of the slots does not matter
};

// The table a recipe is entered in for one group: in place, order-free with single items, or
// order-free with counts above one (equal items merged).
enum MatchMode : int32_t { POSITIONAL = 0, SORTED = 1, MERGED = 2, MODE_COUNT = 3 };

// What an input slot of a recipe accepts.
enum InputSlotType : int32_t { EMPTY = 0, ITEM = 1, GROUP = 2, ORE_DICTIONARY = 3 };

// Keys of the ingredient tables: an item id as is, a group or ore-dictionary id above these.
constexpr int32_t GROUP_KEY_BASE = 1000000;
constexpr int32_t ORE_KEY_BASE = 2000000;

// Bounds of a config, so that no data file makes a search allocate without limit or a slot
// number wrap.
constexpr int32_t MAX_SOURCE_SLOTS = 1024; // every group together
constexpr int32_t MAX_RESULT_SLOTS = 256;
constexpr int32_t MAX_GROUPS = 256;
// A required count; a stack holds far fewer.
constexpr int32_t MAX_SOURCE_COUNT = 1000000;

struct SourceGroup {
    // Per mode, one table per slot of the group.
    std::array<std::vector<RecipeIndex>, MODE_COUNT> indexes;
    int32_t firstSlot = 0;
    int32_t slotCount = 0;
    int32_t alignWidth = 0;
    int32_t alignHeight = 0;
    bool align = false;
    int32_t searchAction = SA_NORMAL;
    // Recipes entered per mode: a search skips the modes no recipe uses.
    std::array<int32_t, MODE_COUNT> entered{};
};

// A config's recipes as whole grids, so that a search looks a grid up instead of intersecting the
// slots' tables (RecipeStore::Finish builds them; the searcher uses them while current).
struct QuickTables {
    // False until built, and again once a recipe is read after that.
    bool current = false;
    // Recipes whose every input is a plain item (or empty), under the hash of their modes and ids
    // per group; and the distinct mode lists (one mode per group) they use.
    RecipeShapeTable exact;
    std::vector<std::vector<int32_t>> exactModes;
    // The others (groups, ore-dictionary entries, odd keys), under the hash of their modes, their
    // occupied slots and the keys of group 0's first and last occupied slots.
    RecipeShapeTable loose;
    std::vector<std::vector<int32_t>> looseModes;
};

struct RecipeConfig {
    std::vector<SourceGroup> sourceGroups;
    // One table per result slot: item id -> recipes putting the item there.
    std::vector<RecipeIndex> resultIndexes;
    int32_t sourceSlotTotalCount = 0;
    int32_t resultSlotCount = 0;
    int32_t exDataType = 0;
    int32_t iconItemID = 0;
    QuickTables quick;

    // The group holding an input slot, null when none does.
    const SourceGroup* GroupOf(int32_t slot) const;
};

struct RecipeItem {
    int32_t id = 0;
    int32_t stackSize = 1;
    int32_t type = EMPTY;
    bool isImportant = false;

    // The key the recipe is entered under (0 for an empty slot).
    int32_t Key() const;
};

struct RecipeData {
    int32_t configID = 0;
    std::vector<RecipeItem> inputs;
    // One per result slot; null is an empty result slot, else an item stack's JSON form.
    std::vector<Kelvane::Json> results;
    // One per source group: SA_FIX or SA_UNORDER after reading.
    std::vector<int32_t> searchActions;
    UserData exData;
};

} // namespace RecipeNS
