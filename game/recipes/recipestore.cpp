/*
 * Turns the JSON of a mod into recipe configs and recipes, and builds the tables that a search
 * reads. Data comes in two passes: Register reserves ids for config names, then Initialize fills
 * those configs and afterwards reads the recipes, which need a filled config to know their slots.
 * A recipe is parsed into a local record, entered in its config's per-slot tables and then
 * appended to the recipe list and the flat key array. Finish comes last, compacting the tables and
 * hashing whole grids into the quick tables. Name lookups depend on g_loadingMod, so reading runs
 * inside a LoadingModScope.
 */
#include "recipes/recipestore.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/oldidtable.h"
#include "content/topodata.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;
using namespace RecipeNS;

RecipeStore* g_recipeStore = nullptr;
WellKnownRecipeConfigIds g_wellKnownRecipeConfigs;

namespace {

constexpr const char* CONFIG_FILE = "data\\recipe_config.json";
constexpr const char* RECIPES_FILE = "data\\recipes.json";
// The mod's containers of the "recipes" and "recipe_config" object folders.
constexpr int RECIPE_CONTAINER = 23;
constexpr int CONFIG_CONTAINER = 24;

// g_loadingMod names the mod whose names resolve first while its recipes are read.
struct LoadingModScope {
    // The mod of the enclosing scope, put back on exit. Scopes do nest: Initialize opens one and
    // LoadRecipes opens another inside it.
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

// Outside a LoadingModScope the lookup falls back to the root registry, so recipes can also be
// read with no mod set.
const NameIdMapper& Names(int kind) { return g_loadingMod ? g_loadingMod->registries[kind] : RootRegistry(kind); }

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

// A number truncated toward zero, held wide enough that no value of a file wraps; anything else
// throws "Cannot read json object".
int64_t ReadWide(const Json& value)
{
    if (!value.IsNumber()) ThrowCannotReadJson(value);
    if (value.IsIntegral()) return value.ToInt();
    const double d = std::trunc(value.ToDouble());
    // Written as a negated comparison so that NaN, which fails every ordering test, also lands
    // here and is then refused by callers that need at least 1. Both limits come before the cast
    // because converting a double outside the range of int64_t is undefined.
    if (!(d > -1e15)) return -1000000000000000LL;
    if (!(d < 1e15)) return 1000000000000000LL;
    return static_cast<int64_t>(d);
}

// A count of 1 up to max: below 1 throws "<key> must be greater than 0.\n", above max names the
// key and the bound.
int32_t ReadBounded(const Json& value, const char* key, int64_t max)
{
    // Truncation comes before the test, so 1.9 is read as 1 while 0.9 becomes 0 and is refused.
    // The final cast keeps the value as long as the caller's max fits 32 bits.
    const int64_t n = ReadWide(value);
    if (n < 1) Fail(IString("%s must be greater than 0.\n", key).Str());
    if (n > max) Fail(IString("%s is %lld, more than %lld.\n", key, static_cast<long long>(n), static_cast<long long>(max)).Str());
    return static_cast<int32_t>(n);
}

// The array of config entries of the file: the root itself, or the root's "config" member.
const Json* ConfigList(const Json& root)
{
    if (root.IsArray()) return &root;
    if (root.IsObject())
        if (const Json* list = root.TryGetMember("config"); list && list->IsArray()) return list;
    // Any other shape gives null, which ForEachConfig takes as an empty list.
    return nullptr;
}

// Hands fn the name and value of every member, in file order. The loading count moves once per
// array element, however many configs that element maps. done is a reference so that the caller's
// folder pass goes on from it: with 3 elements here and 5 folder objects following, the counts run
// from 1 of 8 to 3 of 8, and the folder takes 4 to 8.
template <class F>
void ForEachConfig(const Json* list, int& done, int following, F&& fn)
{
    if (!list) return;
    // Worked out before the loop, because done grows inside it and would inflate the total.
    const int total = done + list->Size() + following;
    for (const Json& element : list->Elements()) {
        for (const Json::Member& member : element.Members()) fn(member.first, member.second);
        SetLoadingCounts(++done, total);
    }
}

// A recipe element names its config by a string; any other object element maps names to recipes.
bool IsRecipeObject(const Json& element)
{
    // The string test matters: a mapping may hold a recipe that is itself named "config", and
    // since that member is an object the element still counts as a mapping.
    const Json* config = element.IsObject() ? element.TryGetMember("config") : nullptr;
    return config && config->IsString();
}

int32_t ReadSearchAction(const Json& value)
{
    if (!value.IsString()) ThrowCannotReadJson(value);
    return EnumNames::SearchAction.Get(value.ToString());
}

// An ingredient: an old numeric item id, or a name of an item, then an item group, then an
// ore-dictionary entry.
void ReadIngredient(RecipeItem& item, const Json& value)
{
    // Old ids have to convert to a positive item id. Zero cannot pass, because a key of 0 stands
    // for a slot that must be empty.
    if (value.IsNumber()) {
        item.id = g_oldIdTable.Convert(OldIdTable::ITEMS, value.ToInt());
        if (item.id <= 0) ThrowCannotReadJson(value);
        item.type = ITEM;
        return;
    }
    if (!value.IsString()) ThrowCannotReadJson(value);
    const std::string name = value.ToString();
    // The first registry that knows the name decides the type, so an item hides a group of the
    // same name. Swapping the order would change what existing recipes ask for.
    if ((item.id = Names(ModKind::ITEM).FindID(name)) > 0) {
        item.type = ITEM;
    } else if ((item.id = Names(ModKind::ITEM_GROUP).FindID(name)) > 0) {
        item.type = GROUP;
    } else {
        // The last place to look, so GetID is used instead of FindID: a name unknown here as well
        // ends in an error rather than in an ingredient without an id.
        item.id = Names(ModKind::ORE_DICTIONARY).GetID(name);
        item.type = ORE_DICTIONARY;
    }
}

char ReadLetter(const Json& value)
{
    if (!value.IsString()) ThrowCannotReadJson(value);
    const std::string text = value.ToString();
    // The size counts bytes, and the pattern is matched byte by byte, so a character stored as
    // several bytes cannot serve as a letter.
    if (text.size() != 1) Fail("elementIndexStr.length() must be equal to 1.\n");
    return text[0];
}

int32_t ReadResultItemId(const Json& stack)
{
    const Json* id = stack.IsObject() ? stack.TryGetMember("id") : nullptr;
    // An entry that is not an object is refused here too. ParseRecipe skips null entries before
    // calling, so a result slot can be left empty on purpose.
    if (!id || !(id->IsNumber() || id->IsString())) ThrowCannotReadJson(stack);
    int out = 0;
    if (id->IsNumber()) out = g_oldIdTable.Convert(OldIdTable::ITEMS, id->ToInt());
    else ReadIdFromJson(out, *id, ModKind::ITEM, RootRegistry(ModKind::ITEM), IdReadMode::REQUIRED);
    // A result of no item would hand out nothing for the inputs.
    if (out <= 0) ThrowCannotReadJson(stack);
    return out;
}

} // namespace

// Groups lie end to end, so at most one can hold the slot. With groups of 9 and 1 slots, slot 8
// gives the first, slot 9 the second, and -1 or 10 gives null. The pointer leads into sourceGroups
// and lasts only as long as that vector is unchanged.
const SourceGroup* RecipeConfig::GroupOf(int32_t slot) const
{
    for (const SourceGroup& g : sourceGroups)
        if (slot >= g.firstSlot && slot - g.firstSlot < g.slotCount) return &g;
    return nullptr;
}

// Moves groups and ore-dictionary entries into ranges of their own, so that one integer carries
// both kind and id and a single table can hold all three. BuildQuickTables relies on this when it
// takes a positive key below GROUP_KEY_BASE for a plain item. Any other type gives 0, the key of
// an empty slot.
int32_t RecipeItem::Key() const
{
    switch (type) {
    case ITEM: return id;
    case GROUP: return id + GROUP_KEY_BASE;
    case ORE_DICTIONARY: return id + ORE_KEY_BASE;
    default: return 0;
    }
}

// Index 0 is a placeholder, so ids index the vector directly and 0 can mean no config.
RecipeStore::RecipeStore() : configs(1) { g_recipeStore = this; }

RecipeStore::~RecipeStore()
{
    // If a newer store has taken over the pointer, it must stay as it is.
    if (g_recipeStore == this) g_recipeStore = nullptr;
    ClearWellKnownRecipeConfigs();
}

const RecipeConfig* RecipeStore::FindConfig(int32_t id) const
{
    // The pointer leads into the vector, so registering another name or calling ResizeConfigs may
    // leave it dangling. Look it up again after either.
    return id > 0 && static_cast<size_t>(id) < configs.size() ? &configs[static_cast<size_t>(id)] : nullptr;
}

const RecipeData* RecipeStore::FindRecipe(int32_t id) const
{
    // The size test also covers a list that is still empty. Reading another recipe may move the
    // records, so don't keep the pointer across ReadRecipe.
    return id > 0 && static_cast<size_t>(id) < recipes.size() ? &recipes[static_cast<size_t>(id)] : nullptr;
}

void RecipeStore::Finish()
{
    for (RecipeConfig& config : configs) {
        for (SourceGroup& group : config.sourceGroups)
            for (auto& tables : group.indexes)
                for (RecipeIndex& table : tables) table.Compact();
        for (RecipeIndex& table : config.resultIndexes) table.Compact();
        // Started afresh, so that a second Finish does not enter every recipe twice.
        config.quick = QuickTables();
    }
    BuildQuickTables();
}

// Derives the mode from the stored recipe instead of keeping it, by the same test that ParseRecipe
// uses; change one and the other must follow, or the hashes no longer agree with the slot tables.
// An order-free group with counts 1, 1, 1 is SORTED, and one with counts 1, 2 is MERGED. The
// config id and group are not checked here, so the caller must have done so.
int32_t RecipeStore::ModeOf(const RecipeData& recipe, int32_t group) const
{
    const RecipeConfig& config = configs[static_cast<size_t>(recipe.configID)];
    const SourceGroup& g = config.sourceGroups[static_cast<size_t>(group)];
    if (recipe.searchActions[static_cast<size_t>(group)] != SA_UNORDER) return POSITIONAL;
    const auto first = recipe.inputs.begin() + g.firstSlot;
    return std::any_of(first, first + g.slotCount, [](const RecipeItem& r) { return r.stackSize > 1; }) ? MERGED : SORTED;
}

// Puts each recipe into one of two hash tables of its config. If all its occupied slots name plain
// items it goes into exact, hashed over all its keys. If a slot holds a group or an ore-dictionary
// entry it goes into loose, hashed only over modes, occupied slots and two keys of group 0. Finish
// must have emptied the tables first.
void RecipeStore::BuildQuickTables()
{
    std::vector<int32_t> modes;
    for (size_t r = 1; r < recipes.size(); ++r) {
        const RecipeData& recipe = recipes[r];
        if (recipe.configID < 1 || static_cast<size_t>(recipe.configID) >= configs.size()) continue;
        RecipeConfig& config = configs[static_cast<size_t>(recipe.configID)];
        // InputOf checks no bounds and the loops below follow the config's layout, so a record
        // that does not fit that layout has to be passed over before its keys are read.
        if (recipe.inputs.size() != static_cast<size_t>(config.sourceSlotTotalCount) ||
            recipe.searchActions.size() != config.sourceGroups.size() || config.sourceGroups.empty())
            continue;
        const int32_t id = static_cast<int32_t>(r);
        bool exact = true, everyGroupHolds = true;
        modes.clear();
        for (size_t g = 0; g < config.sourceGroups.size(); ++g) {
            const SourceGroup& group = config.sourceGroups[g];
            bool holds = false;
            for (int32_t i = 0; i < group.slotCount; ++i) {
                // Empty slots leave exact alone. A single group or ore-dictionary key in any group
                // clears it for the whole recipe, because item ids placed in a grid could not
                // reproduce a hash made from such a key.
                const int32_t key = InputOf(id, group.firstSlot + i).key;
                holds = holds || key != 0;
                exact = exact && (key == 0 || (key > 0 && key < GROUP_KEY_BASE));
            }
            everyGroupHolds = everyGroupHolds && holds;
            modes.push_back(ModeOf(recipe, static_cast<int32_t>(g)));
        }
        // A search of a grid with an empty group finds nothing, so such a recipe never matches.
        if (!everyGroupHolds) continue;
        QuickTables& q = config.quick;
        uint64_t h;
        if (exact) {
            // As the searcher sums a grid: placed ids in place, order-free ones as a multiset, merged
            // ones as a set.
            h = RecipeShapeTable::Start();
            for (size_t g = 0; g < config.sourceGroups.size(); ++g) {
                const SourceGroup& group = config.sourceGroups[g];
                const InputKey* keys = &InputOf(id, group.firstSlot);
                // Addition makes the order of the slots irrelevant. For an order-free group of
                // items 7, 7, 3, SORTED adds the term of 7 twice, while MERGED adds it once
                // because the none_of test finds the earlier 7. A positional group feeds the slot
                // index into each term instead, so the same items in other slots give other terms.
                uint64_t sum = 0;
                for (int32_t i = 0; i < group.slotCount; ++i) {
                    if (keys[i].key == 0) continue;
                    if (modes[g] == POSITIONAL) sum += RecipeShapeTable::Cell(i, keys[i].key);
                    else if (modes[g] == SORTED ||
                             std::none_of(keys, keys + i, [&](const InputKey& k) { return k.key == keys[i].key; }))
                        sum += RecipeShapeTable::Cell(RecipeShapeTable::UNPLACED, keys[i].key);
                }
                // The mode goes in ahead of the sum, and the groups are mixed in config order, so
                // a matching hash has to be computed in exactly this sequence.
                h = RecipeShapeTable::Mix(RecipeShapeTable::Mix(h, modes[g]), static_cast<int64_t>(sum));
            }
            q.exact.Add(h, id);
            // The hash depends on the modes, so whoever hashes a grid must know which combinations
            // occur. Each is listed once, however many recipes share it.
            if (std::find(q.exactModes.begin(), q.exactModes.end(), modes) == q.exactModes.end()) q.exactModes.push_back(modes);
            continue;
        }
        h = RecipeShapeTable::Start();
        for (int32_t m : modes) h = RecipeShapeTable::Mix(h, m);
        for (const SourceGroup& group : config.sourceGroups)
            h = RecipeShapeTable::MixOccupied(h, group.slotCount,
                                              [&](int32_t i) { return InputOf(id, group.firstSlot + i).key != 0; });
        // The keys of group 0's first and last occupied slots.
        const SourceGroup& group0 = config.sourceGroups[0];
        int32_t first = 0, last = 0;
        for (int32_t i = 0; i < group0.slotCount; ++i)
            if (const int32_t key = InputOf(id, group0.firstSlot + i).key; key != 0) {
                // Zero can mean "none yet" because an occupied slot never has key 0. With a single
                // occupied slot, first and last are the same key. An order-free group was sorted
                // when it was parsed, so these are the ends of the sorted order.
                if (first == 0) first = key;
                last = key;
            }
        q.loose.Add(RecipeShapeTable::Mix(RecipeShapeTable::Mix(h, first), last), id);
        if (std::find(q.looseModes.begin(), q.looseModes.end(), modes) == q.looseModes.end()) q.looseModes.push_back(modes);
    }
    // Building waits until the pass over all recipes is over, since recipes of different configs
    // come mixed. Configs without recipes are built and marked current as well.
    for (size_t c = 1; c < configs.size(); ++c) {
        QuickTables& q = configs[c].quick;
        q.exact.Build();
        q.loose.Build();
        q.current = true;
    }
}

// The extra entry is the placeholder at index 0, and a negative count still keeps it. New entries
// have no source groups, so ReadRecipe refuses them until they are filled. A smaller count drops
// the configs beyond it.
void RecipeStore::ResizeConfigs(int32_t count) { configs.resize(static_cast<size_t>(std::max(count, 0)) + 1); }

// ---- configs ------------------------------------------------------------------------------------

void RecipeStore::RegisterConfigName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::RECIPE_CONFIG];
    registry.Register(name);
    // Config ids index one vector shared by all mods, so the room comes from the root registry's
    // count and not from this mod's own.
    ResizeConfigs(registry.Root().Count());
}

// Takes names only and leaves the values for Initialize. Running it first gives each config its id
// and its place in configs, both of which ReadConfig needs.
void RecipeStore::Register(Mod& mod)
{
    const TopoData& container = mod.contents[CONFIG_CONTAINER];
    int done = 0;
    try {
        const Json file = ReadModDataFileStrict(mod, CONFIG_FILE);
        ForEachConfig(ConfigList(file), done, static_cast<int>(container.ordered.size()),
                      [&](const std::string& name, const Json&) { RegisterConfigName(mod, name); });
    } catch (const std::exception& e) {
        ThrowReaderError(CONFIG_FILE, "Register", e);
    }
    const int total = done + static_cast<int>(container.ordered.size());
    for (const TopoData::ElementPtr& element : container.ordered) {
        // The try sits inside the loop so that an error names the path of the very object that
        // failed.
        try {
            RegisterConfigName(mod, element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
}

void RecipeStore::Initialize(Mod& mod)
{
    // InitializeConfigs opens no scope of its own, so this one lets its name lookups see the mod.
    // Configs must come before recipes, as ReadRecipe refuses a config without source groups.
    LoadingModScope loading(mod);
    InitializeConfigs(mod);
    LoadRecipes(mod);
}

void RecipeStore::InitializeConfigs(Mod& mod)
{
    const TopoData& container = mod.contents[CONFIG_CONTAINER];
    int done = 0;
    try {
        const Json file = ReadModDataFileStrict(mod, CONFIG_FILE);
        // The file's errors read "Register Error" in this phase too.
        ForEachConfig(ConfigList(file), done, static_cast<int>(container.ordered.size()),
                      [&](const std::string& name, const Json& value) { ReadConfig(mod, name, value); });
    } catch (const std::exception& e) {
        ThrowReaderError(CONFIG_FILE, "Register", e);
    }
    // done carries on from the file, so progress does not jump back when the folder starts.
    ContentFiles::ReadFolder(mod, container, "Initialize", done,
                             [&](const std::string& name, const Json& value) { ReadConfig(mod, name, value); });
}

void RecipeStore::ReadConfig(Mod& mod, const std::string& name, const Json& value)
{
    // Needs the name to have been registered already; this step creates no ids.
    const int id = mod.registries[ModKind::RECIPE_CONFIG].GetID(name);
    // Read aside and stored whole, so that a failing config leaves no half-filled record.
    RecipeConfig config;
    ConfigFromJson(config, value);
    if (const Json* exData = value.IsObject() ? value.TryGetMember("exData") : nullptr) {
        // Defining a type needs the shared type store, so a config with "exData" fails when there
        // is none. Configs without that member never get here.
        if (!g_userDataTypes) Fail("No user data types exist to define a recipe's \"exData\".\n");
        config.exDataType = g_userDataTypes->DefineFromJson(*exData, 0, mod.modId, "Recipe", name);
    }
    // Replaces the whole record, tables included, so reading a config again after its recipes were
    // entered would lose their entries. at() throws if configs has no room for the id.
    configs.at(static_cast<size_t>(id)) = std::move(config);
}

void RecipeStore::GroupFromJson(SourceGroup& group, const Json& value)
{
    const int64_t slotCount = ReadWide(value.Get("slotCount"));
    // A value of another type leaves the default in place. The two sides below are treated alike
    // and stay 0 unless they are numbers.
    if (const Json& v = value.Get("align"); v.IsBoolean()) group.align = v.ToBool();
    int64_t width = 0, height = 0;
    if (const Json& v = value.Get("alignWidth"); v.IsNumber()) width = ReadWide(v);
    if (const Json& v = value.Get("alignHeight"); v.IsNumber()) height = ReadWide(v);
    group.searchAction = ReadSearchAction(value.Get("searchAction"));

    if (slotCount < 1) Fail("slotCount must be greater than 0.\n");
    if (slotCount > MAX_SOURCE_SLOTS)
        Fail(IString("slotCount is %lld, more than %d.\n", static_cast<long long>(slotCount), MAX_SOURCE_SLOTS).Str());
    // An aligned group must be a full rectangle: 3 by 3 fits a slotCount of 9, while 2 by 4 gives
    // 8 and is refused.
    if (group.align) {
        if (width < 1) Fail("alignWidth must be greater than 0.\n");
        if (height < 1) Fail("alignHeight must be greater than 0.\n");
        // Each side is at most the slot count, so the product cannot wrap.
        if (width > slotCount || height > slotCount || width * height != slotCount)
            Fail("slotCount must be equal to alignWidth * alignHeight.\n");
    } else {
        // Unused without "align"; kept within a slot count so nothing derived from them wraps.
        width = std::clamp<int64_t>(width, 0, MAX_SOURCE_SLOTS);
        height = std::clamp<int64_t>(height, 0, MAX_SOURCE_SLOTS);
    }
    group.slotCount = static_cast<int32_t>(slotCount);
    group.alignWidth = static_cast<int32_t>(width);
    group.alignHeight = static_cast<int32_t>(height);
    // One table per slot for every match mode. They are indexed by the offset within the group,
    // not by the slot number of the config.
    for (auto& tables : group.indexes) tables.assign(static_cast<size_t>(group.slotCount), RecipeIndex());
}

void RecipeStore::ConfigFromJson(RecipeConfig& config, const Json& value)
{
    const Json& groups = value.Get("sourceGroups");
    if (groups.IsArray())
        for (const Json& element : groups.Elements()) {
            // Checked before the element is read, so a list that is too long fails at its first
            // surplus group.
            if (static_cast<int32_t>(config.sourceGroups.size()) >= MAX_GROUPS)
                Fail(IString("sourceGroups holds more than %d groups.\n", MAX_GROUPS).Str());
            SourceGroup group;
            GroupFromJson(group, element);
            if (config.sourceSlotTotalCount + group.slotCount > MAX_SOURCE_SLOTS)
                Fail(IString("sourceSlotTotalCount is %d, more than %d.\n",
                             config.sourceSlotTotalCount + group.slotCount, MAX_SOURCE_SLOTS)
                         .Str());
            // The running total is the next free slot: groups of 9 and 1 slots start at 0 and 9
            // and leave a total of 10. Set firstSlot before adding to the total.
            group.firstSlot = config.sourceSlotTotalCount;
            config.sourceSlotTotalCount += group.slotCount;
            config.sourceGroups.push_back(std::move(group));
        }
    // Also catches a "sourceGroups" that is no array. Elsewhere an empty list is the sign of a
    // config not read yet, so a finished config may never have one.
    if (config.sourceGroups.empty()) Fail("sourceGroups.Count() must be greater than 0.\n");

    const int64_t results = ReadWide(value.Get("resultSlotCount"));
    const Json& icon = value.Get("iconItem");
    // A converted id below zero becomes 0, so an old icon id does not fail the config this way,
    // whereas a name is read as REQUIRED.
    if (icon.IsNumber()) config.iconItemID = std::max(0, g_oldIdTable.Convert(OldIdTable::ITEMS, icon.ToInt()));
    else if (icon.IsString()) ReadIdFromJson(config.iconItemID, icon, ModKind::ITEM, RootRegistry(ModKind::ITEM), IdReadMode::REQUIRED);
    if (results < 1) Fail("resultSlotCount must be greater than 0.\n");
    if (results > MAX_RESULT_SLOTS)
        Fail(IString("resultSlotCount is %lld, more than %d.\n", static_cast<long long>(results), MAX_RESULT_SLOTS).Str());
    config.resultSlotCount = static_cast<int32_t>(results);
    // One table per result slot, which ParseRecipe fills under the id of the item produced.
    config.resultIndexes.assign(static_cast<size_t>(results), RecipeIndex());
}

void WellKnownRecipeConfigs()
{
    const NameIdMapper& root = RootRegistry(ModKind::RECIPE_CONFIG);
    // Bound one after another, so a missing name throws with the earlier ids already set and the
    // later ones unchanged.
    g_wellKnownRecipeConfigs.craft3x = root.GetID("Craft3x");
    g_wellKnownRecipeConfigs.smelt = root.GetID("Smelt");
    g_wellKnownRecipeConfigs.brew = root.GetID("Brew");
    g_wellKnownRecipeConfigs.repair = root.GetID("Repair");
}

// Zero is an id for which FindConfig answers null.
void ClearWellKnownRecipeConfigs() { g_wellKnownRecipeConfigs = WellKnownRecipeConfigIds(); }

// ---- recipes ------------------------------------------------------------------------------------

void RecipeStore::LoadRecipes(Mod& mod)
{
    LoadingModScope loading(mod);
    // Record 0 is a placeholder that makes the first recipe id 1. ReadRecipe does the same for
    // callers that come to it directly.
    if (recipes.empty()) recipes.emplace_back();
    const TopoData& container = mod.contents[RECIPE_CONTAINER];
    int done = 0;
    try {
        const Json file = ReadModDataFileStrict(mod, RECIPES_FILE);
        const int total = (file.IsArray() ? file.Size() : 0) + static_cast<int>(container.ordered.size());
        for (const Json& element : file.Elements()) {
            // For a mapping only the values are read; the recipe names are dropped. The count
            // below moves once per array element, so a mapping of 50 recipes is a single step.
            if (IsRecipeObject(element)) ReadRecipe(element);
            else
                for (const Json::Member& member : element.Members()) ReadRecipe(member.second);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(RECIPES_FILE, "Register", e);
    }
    ContentFiles::ReadFolder(mod, container, "Initialize", done,
                             [&](const std::string&, const Json& object) { ReadRecipe(object); });
}

int32_t RecipeStore::ReadRecipe(const Json& object)
{
    if (recipes.empty()) recipes.emplace_back();
    const Json* config = object.IsObject() ? object.TryGetMember("config") : nullptr;
    // The error shows the "config" value if there is one of the wrong type, otherwise the whole
    // object.
    if (!config || !config->IsString()) ThrowCannotReadJson(config ? *config : object);
    const int32_t configId = Names(ModKind::RECIPE_CONFIG).GetID(config->ToString());
    // A config registered by a mod that is not read yet has no slots to take the recipe.
    const RecipeConfig* found = FindConfig(configId);
    if (!found || found->sourceGroups.empty())
        Fail(IString("The recipe config \"%s\" is not read yet.\n", config->ToString().c_str()).Str());
    // The recipe joins the list and the tables only once it has read whole: a failing recipe
    // leaves neither a record nor table entries behind.
    const int32_t id = static_cast<int32_t>(recipes.size());
    RecipeData recipe;
    ParseRecipe(configId, id, recipe, object);
    // Keeps inputStart parallel to recipes. For the first recipe the placeholder gets start 0 and
    // the recipe itself also starts at 0; if it has 10 slots, the next one starts at 10.
    if (inputStart.size() < recipes.size()) inputStart.resize(recipes.size(), 0);
    inputStart.push_back(static_cast<int32_t>(inputKeys.size()));
    // Must follow ParseRecipe, which reorders order-free groups: slot s here has to be the same
    // input that was entered in the table of slot s.
    for (const RecipeItem& item : recipe.inputs) inputKeys.push_back({item.Key(), item.stackSize});
    recipes.push_back(std::move(recipe));
    return id;
}

void RecipeStore::ParseRecipe(int32_t configId, int32_t recipeId, RecipeData& recipe, const Json& object)
{
    RecipeConfig& config = configs.at(static_cast<size_t>(configId));
    recipe.configID = configId;

    // The lines are joined into one character per slot, across all groups. "AAA", " B " and " B "
    // make nine characters, with A in slots 0 to 2 and B in slots 4 and 7.
    std::string pattern;
    if (const Json& p = object.Get("pattern"); p.IsArray())
        for (const Json& line : p.Elements()) {
            if (!line.IsString()) ThrowCannotReadJson(line);
            pattern += line.ToString();
            // Once too long, the pattern can only fail the length check below, so the rest need
            // not be joined.
            if (pattern.size() > static_cast<size_t>(config.sourceSlotTotalCount)) break;
        }

    // Indexed by byte value. The casts to unsigned char keep bytes above 127 from becoming
    // negative indexes.
    bool important[256] = {};
    bool anyImportant = false;
    if (const Json& list = object.Get("importantElements"); list.IsArray())
        for (const Json& letter : list.Elements()) {
            important[static_cast<unsigned char>(ReadLetter(letter))] = true;
            anyImportant = true;
        }

    RecipeItem letters[256];
    bool defined[256] = {};
    if (const Json& list = object.Get("elements"); list.IsArray())
        for (const Json& element : list.Elements()) {
            // An entry is a letter, an ingredient and an optional count.
            if (!element.IsArray() || element.Size() < 2) ThrowCannotReadJson(element);
            const unsigned char letter = static_cast<unsigned char>(ReadLetter(element[0]));
            RecipeItem item;
            ReadIngredient(item, element[1]);
            if (element.Size() > 2) item.stackSize = ReadBounded(element[2], "sourceCount", MAX_SOURCE_COUNT);
            // Without a list of important elements every ingredient is important; with one, only
            // the listed letters are.
            item.isImportant = !anyImportant || important[letter];
            // A letter defined again keeps its first definition.
            if (!defined[letter]) {
                letters[letter] = item;
                defined[letter] = true;
            }
        }

    // A "pattern" that is no array leaves an empty string, which fails here too, because a config
    // that was read has at least one slot.
    if (pattern.size() != static_cast<size_t>(config.sourceSlotTotalCount))
        Fail("pattern.length() must be equal to sourceSlotTotalCount.\n");
    recipe.inputs.assign(pattern.size(), RecipeItem());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        // A character without a definition leaves its slot empty, which is how a space usually
        // works; a space that is defined counts like any letter.
        if (defined[c]) recipe.inputs[i] = letters[c];
    }

    const int32_t groupCount = static_cast<int32_t>(config.sourceGroups.size());
    for (const SourceGroup& g : config.sourceGroups) recipe.searchActions.push_back(g.searchAction);
    if (const Json& list = object.Get("searchActions"); list.IsArray())
        for (const Json& entry : list.Elements()) {
            if (!entry.IsArray() || entry.Size() < 2) ThrowCannotReadJson(entry);
            const int64_t index = ReadWide(entry[0]);
            const int32_t action = ReadSearchAction(entry[1]);
            // An index outside the groups is skipped without an error, but only after its action
            // name was read, so an unknown action still fails the recipe.
            if (index < 0 || index >= groupCount) continue;
            // A recipe may choose the action only where its config left the group at SA_NORMAL;
            // any other setting of the config stands.
            if (config.sourceGroups[static_cast<size_t>(index)].searchAction != SA_NORMAL) continue;
            recipe.searchActions[static_cast<size_t>(index)] = action;
        }

    const Json& resultList = object.Get("results");
    // There is one entry per result slot of the config. Slots the file leaves out stay null, and
    // results beyond the count are ignored.
    recipe.results.assign(static_cast<size_t>(config.resultSlotCount), Json());
    std::vector<int32_t> resultIds(static_cast<size_t>(config.resultSlotCount), 0);
    if (resultList.IsArray())
        for (int32_t j = 0; j < config.resultSlotCount && j < resultList.Size(); ++j) {
            const Json& stack = resultList[static_cast<size_t>(j)];
            if (stack.IsNull()) continue;
            const int32_t id = ReadResultItemId(stack);
            resultIds[static_cast<size_t>(j)] = id;
            // Kept under the item's full name: a mod's own name, read here through the mod, is
            // made into a stack after the loading, when only full names resolve.
            Json result = stack;
            JsonFromId(result["id"], id, RootRegistry(ModKind::ITEM));
            recipe.results[static_cast<size_t>(j)] = std::move(result);
        }

    if (config.exDataType > 0) {
        // Set even if the recipe has no "exData" of its own, so the record still carries the type
        // of its config.
        recipe.exData.SetType(config.exDataType);
        if (const Json* ex = object.TryGetMember("exData")) recipe.exData.FromJson(*ex);
    }

    // Everything read: the recipe enters its config's tables; the whole-grid tables wait for the
    // next Finish.
    config.quick.current = false;
    for (int32_t g = 0; g < groupCount; ++g) {
        SourceGroup& group = config.sourceGroups[static_cast<size_t>(g)];
        int32_t& action = recipe.searchActions[static_cast<size_t>(g)];
        // action refers to the stored recipe, so the replacement is kept there. SA_NORMAL remains
        // only where neither config nor recipe chose something else.
        if (action == SA_NORMAL) action = SA_FIX;
        const auto first = recipe.inputs.begin() + group.firstSlot;
        const auto last = first + group.slotCount;
        MatchMode mode = POSITIONAL;
        if (action == SA_UNORDER) {
            // Largest id first; stable, so that equal ids keep the file's order on every run.
            std::stable_sort(first, last, [](const RecipeItem& a, const RecipeItem& b) { return a.id > b.id; });
            mode = std::any_of(first, last, [](const RecipeItem& r) { return r.stackSize > 1; }) ? MERGED : SORTED;
        }
        // Counts the recipe once for the group, however many of its slots are filled.
        ++group.entered[mode];
        for (int32_t j = 0; j < group.slotCount; ++j) {
            const RecipeItem& item = recipe.inputs[static_cast<size_t>(group.firstSlot + j)];
            if (item.id > 0) group.indexes[mode][static_cast<size_t>(j)].Add(item.Key(), recipeId, item.stackSize);
        }
    }
    // An item produced in two result slots is entered in both tables.
    for (size_t j = 0; j < resultIds.size(); ++j)
        if (resultIds[j] > 0) config.resultIndexes[j].Add(resultIds[j], recipeId);
}
