/*
 * Gives scripts their view of enchantments, recipes and the highest ids of the content tables.
 * Lookups go to global registries that may not be loaded: the Reg maxima then answer 0, while
 * enchantment and recipe lookups raise an error. Searches copy inventory slots or an item id into
 * per-thread scratch storage, so threads do not share it, and results are handed to Lua before the
 * next search reuses it. Recipe entities are different: they belong to one side, chosen from the
 * machine that runs the calling state. One table of bindings at the end drives the registration.
 */
#include "luaapi/recipebindings.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "advancements/advancementregistry.h"
#include "enchantments/enchantmentregistry.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/definitionlists.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/itemdefbindings.h"
#include "luaapi/runtimeentities.h"
#include "recipes/recipeentities.h"
#include "scripting/gamevm.h"
#include "script/luavirtualmachine.h"
#include "worldgen/biomes.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "recipes/recipeutils.h"
#include "script/bindings/luabind.h"
#include "type/kvstring.h"

namespace Kelvane {
namespace LuaBind {
// Definitions belong to their registries: scripts only ever read them through references.
KV_LUA_REFERENCE_CLASS(::EnchantmentData, "EnchantmentData");
KV_LUA_REFERENCE_CLASS(::RecipeNS::RecipeConfig, "RecipeConfig");
// The sides' recipe entities, owned by their lists.
KV_LUA_REFERENCE_CLASS(::RecipeNS::RecipeEntity, "RecipeEntity");
} // namespace LuaBind
} // namespace Kelvane

using namespace Kelvane::LuaBind;

// The type names used by these bindings, including two for stacks and inventories that are not
// registered here. The count below is computed from the array, so adding a name keeps both in
// step.
const char* const kRecipeBindingTypes[] = {"EnchantmentData", "RecipeConfig", "RecipeEntity", "RecipeInputSlot", "InventoryPtr",
                                           "ItemStackPtr"};
const size_t kRecipeBindingTypeCount = sizeof(kRecipeBindingTypes) / sizeof(kRecipeBindingTypes[0]);

namespace {

// ---- enchantments -------------------------------------------------------------------------------

const EnchantmentData& Enchantment(int32_t id)
{
    // A missing registry and an unknown id end in the same error, so callers get a reference that
    // is always valid and need no test of their own.
    const EnchantmentData* data = g_enchantmentRegistry ? g_enchantmentRegistry->Find(id) : nullptr;
    if (!data) throw std::out_of_range(Kelvane::IString("No enchantment has the id %d.", id).Str());
    return *data;
}

const EnchantmentData* GetEnchantmentData(int32_t id) { return &Enchantment(id); }

bool IsConflict(int32_t a, int32_t b)
{
    // Both results are dropped; the calls are there for their errors. They also make sure that the
    // registry exists before it is used directly in the last line.
    Enchantment(a);
    Enchantment(b);
    return g_enchantmentRegistry->IsConflict(a, b);
}

bool IsToolTypeValid(const EnchantmentData& data, const std::string& tool) { return data.IsToolTypeValid(tool); }

const MemberList& EnchantmentDataMembers()
{
    static const MemberList rows{
        Pure(Var<&EnchantmentData::allowMaxLevel>("allowMaxLevel", nullptr, true)),
        Pure(Var<&EnchantmentData::minCreatingLevel>("minCreatingLevel", nullptr, true)),
        Pure(Var<&EnchantmentData::noCreating>("noCreating", nullptr, true)),
        Pure(Method<&IsToolTypeValid>("IsToolTypeValid", "IsToolTypeValid")),
    };
    return rows;
}

const MemberList& EnchantmentUtilsMembers()
{
    static const MemberList rows{Static<&GetEnchantmentData>("GetData"), Static<&IsConflict>("IsConflict")};
    return rows;
}

// ---- recipes ------------------------------------------------------------------------------------

const RecipeStore& Store()
{
    // Each recipe function gets the store through here, so a call made before recipes are loaded
    // becomes a Lua error instead of a null access.
    if (!g_recipeStore) throw std::runtime_error("No recipes are loaded.");
    return *g_recipeStore;
}

// Never returns null, which lets other functions call it just to check an id and ignore the
// result.
const RecipeNS::RecipeConfig* GetConfig(int32_t id)
{
    const RecipeNS::RecipeConfig* config = Store().FindConfig(id);
    if (!config) throw std::out_of_range(Kelvane::IString("No recipe config has the id %d.", id).Str());
    return config;
}

// The calling thread's searcher: a search keeps only scratch state, so one per thread suffices.
RecipeSearcher& Searcher()
{
    thread_local RecipeSearcher searcher;
    return searcher;
}

// The slots first .. first + count - 1 of the inventory; a range outside it is an error.
int32_t SearchRange(int32_t configId, const InventoryPtr& inventory, int32_t first, int32_t count)
{
    const Inventory& inv = inventory.Get();
    // Called only for its error: an unknown config is reported as such, not as a search that found
    // nothing.
    GetConfig(configId);
    // The count is compared with the slots left, since first + count could overflow. With 40
    // slots, first 30 and count 11 fail because only 10 are left, while first 40 with count 0 is
    // an allowed empty range.
    if (first < 0 || count < 0 || first > inv.GetSlotCount() || count > inv.GetSlotCount() - first)
        throw std::out_of_range(
            Kelvane::IString("Slots %d to %d are outside an inventory of %d.", first, first + count - 1, inv.GetSlotCount()).Str());
    RecipeSearcher& searcher = Searcher();
    // The searcher outlives the call, so the last search's input has to go before new slots are
    // added.
    searcher.input.clear();
    for (int32_t i = 0; i < count; ++i) {
        const std::shared_ptr<Slot> slot = inv.GetSlot(first + i);
        const std::shared_ptr<ItemStack> stack = slot ? slot->GetStack() : nullptr;
        // An empty slot still adds a default entry. Position i of the input must stand for slot
        // first + i, and leaving empty slots out would shift all that follow.
        searcher.input.push_back(stack ? RecipeSlotItem{stack->ItemId(), stack->GetStackSize()} : RecipeSlotItem{});
    }
    return searcher.Search(Store(), configId);
}

// The range from 0 to the slot count always passes the range check, so only the config id can
// still be refused.
int32_t SearchAll(int32_t configId, const InventoryPtr& inventory)
{
    return SearchRange(configId, inventory, 0, inventory.Get().GetSlotCount());
}

bool HasRecipe(int32_t configId, const ItemStackPtr& stack, int32_t slot)
{
    // Checked before the stack, so an unknown config is an error even when the stack is empty. An
    // empty stack then answers false without being opened.
    GetConfig(configId);
    return !stack.IsEmpty() && RecipeUtils::HasRecipe(Store(), configId, stack.Get().ItemId(), slot);
}

// ---- the sides' recipe entities -----------------------------------------------------------------

// The list of the side whose machine runs the calling state; a state of no game machine (a
// private mod machine) reads the side the thread is marked as. The loading and world-generation
// machines have none: their threads must not read the sides' lists.
RecipeNS::RecipeEntityList& SideEntities(lua_State* L)
{
    GameVM& vms = GameVM::GetInstance();
    // A coroutine has a state of its own, so the main state is what gets compared with each
    // machine's.
    lua_State* main = MainState(L);
    for (GameVM::VMIndex index : {GameVM::SERVER, GameVM::CLIENT, GameVM::SETUP, GameVM::WORLDGEN}) {
        const Kelvane::LuaVirtualMachine* vm = vms.GetVM(index);
        // A machine that does not exist yet is skipped, as is one that is not the caller's. Only a
        // full round without a match reaches the thread's net mode below.
        if (vm == nullptr || vm->GetState() != main) continue;
        if (index == GameVM::SETUP || index == GameVM::WORLDGEN)
            throw std::runtime_error(Kelvane::IString("RecipeUtils.GetRecipe: the %s machine has no recipe list.",
                                                      GameVM::IndexName(index)).Str());
        return vms.RecipeEntities(index);
    }
    const bool server = Kelvane::IntegratedEnv::GetCurrentNetMode() == Kelvane::NetMode::Server;
    return vms.RecipeEntities(server ? GameVM::SERVER : GameVM::CLIENT);
}

// The id comes in as a double and goes through CheckedId before the list is asked. The reference
// returned is to an entity owned by that side's list.
RecipeNS::RecipeEntity& GetRecipe(lua_State* L, double id)
{
    return SideEntities(L).Get(CheckedId(id, "RecipeUtils.GetRecipe", "recipe id"));
}

int32_t RecipeIdOf(const RecipeNS::RecipeEntity& r) { return r.recipeID; }
int32_t RecipeConfigIdOf(const RecipeNS::RecipeEntity& r) { return r.configID; }
const std::vector<RecipeNS::RecipeInputSlot*>& RecipeInputs(const RecipeNS::RecipeEntity& r) { return r.inputWeaks; }
const std::vector<SlotPtr*>& RecipeOutputs(const RecipeNS::RecipeEntity& r) { return r.outputWeaks; }
// PushModData needs data it may change, while the getter receives a const recipe, hence the cast.
Pushed RecipeExData(lua_State* L, const RecipeNS::RecipeEntity& r)
{
    return PushModData(L, const_cast<RecipeNS::RecipeEntity&>(r).exData);
}
// An index that is no number of a group (NaN, infinities) is outside every group.
int32_t GroupSearchAction(const RecipeNS::RecipeEntity& r, double group)
{
    // The upper bound is 2 to the power 31, the first value int32_t cannot hold, so the cast is
    // always defined. 2.7 asks for group 2; negative numbers and NaN fail the test and give
    // SA_FIX.
    return group >= 0.0 && group < 2147483648.0 ? r.GetGroupSearchAction(static_cast<int32_t>(group)) : RecipeNS::SA_FIX;
}
bool IsValidByMask(const RecipeNS::RecipeEntity& r, RequiredText mask)
{
    // The recipe's own config is looked up for the check, so a config id the store does not know
    // raises an error. A mask without text is passed on as an empty string.
    return r.IsValidByMask(mask.text ? mask.text : "", *GetConfig(r.configID));
}

const MemberList& RecipeEntityMembers()
{
    static const MemberList rows{
        Pure(Property<&RecipeIdOf>("recipeID")),
        Pure(Property<&RecipeConfigIdOf>("configID")),
        Pure(Property<&RecipeInputs>("inputs", "inputWeaks")),
        Pure(Property<&RecipeOutputs>("outputs", "outputWeaks")),
        Method<&GroupSearchAction>("GetGroupSearchAction", "GetGroupSearchAction"),
        Method<&IsValidByMask>("IsValidByMask", "IsValidByMask"),
        Pure(Property<&RecipeExData>("exData")),
    };
    return rows;
}

const MemberList& RecipeInputSlotMembers()
{
    using S = RecipeNS::RecipeInputSlot;
    static const MemberList rows{
        Pure(Var<&S::itemStack>("itemStack", nullptr, true)),
        Pure(Var<&S::id>("id", nullptr, true)),
        Pure(Var<&S::stackSize>("stackSize", nullptr, true)),
        Pure(Var<&S::isImportant>("isImportant", nullptr, true)),
        Pure(Var<&S::type>("type", nullptr, true)),
    };
    return rows;
}

// The per-thread list the reverse searches fill: a call never sees the last call's ids.
std::vector<int32_t>& FoundIds()
{
    // The caller gets a reference to the one list of this thread, so it must finish with the ids
    // before FoundIds is called again. The searches do so by copying them into a Lua table at
    // once.
    thread_local std::vector<int32_t> ids;
    ids.clear();
    return ids;
}

// Lua arrays start at 1, so ids[0] goes to key 1. With no ids the script gets an empty table,
// never nil, and can loop over it without a test.
Pushed IdTable(lua_State* L, const std::vector<int32_t>& ids)
{
    lua_createtable(L, static_cast<int>(ids.size()), 0);
    for (size_t k = 0; k < ids.size(); ++k) {
        lua_pushnumber(L, ids[k]);
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return Pushed{1};
}

// An empty stack skips the search and gives an empty table, but an unknown config is still an
// error.
Pushed SearchHasInputItem(lua_State* L, int32_t configId, const ItemStackPtr& stack)
{
    GetConfig(configId);
    std::vector<int32_t>& ids = FoundIds();
    if (!stack.IsEmpty()) RecipeUtils::SearchRecipeHasInputItem(Store(), configId, stack.Get().ItemId(), ids);
    return IdTable(L, ids);
}

// A result slot outside the config's finds nothing.
Pushed SearchHasOutputItem(lua_State* L, int32_t configId, const ItemStackPtr& stack, int32_t slot)
{
    // Same order as the input search: the config is checked first, then the list is cleared, and
    // only a stack that holds something is searched for.
    GetConfig(configId);
    std::vector<int32_t>& ids = FoundIds();
    if (!stack.IsEmpty()) RecipeUtils::SearchRecipeHasOutputItem(Store(), configId, slot, stack.Get().ItemId(), ids);
    return IdTable(L, ids);
}

const MemberList& RecipeConfigMembers()
{
    static const MemberList rows{
        Pure(Var<&RecipeNS::RecipeConfig::iconItemID>("iconItemID", nullptr, true)),
        Pure(Var<&RecipeNS::RecipeConfig::sourceSlotTotalCount>("inputCount", nullptr, true)),
        Pure(Var<&RecipeNS::RecipeConfig::resultSlotCount>("outputCount", nullptr, true)),
    };
    return rows;
}

// SearchRecipe is bound twice: without a range it searches the whole inventory, with one only the
// given slots. The functions that belong to a side take the Lua state themselves, so one list
// serves both.
const MemberList& RecipeUtilsMembers()
{
    static const MemberList rows{
        Static<&GetConfig>("GetConfig"),
        Static<&SearchAll>("SearchRecipe"),
        Static<&SearchRange>("SearchRecipe"),
        Static<&HasRecipe>("HasRecipe"),
        Static<&GetRecipe>("GetRecipe"),
        Static<&SearchHasInputItem>("SearchRecipeHasInputItem"),
        Static<&SearchHasOutputItem>("SearchRecipeHasOutputItem"),
    };
    return rows;
}

// ---- Reg maxima: the highest id of each table, read from every mod's content ---------------------

int32_t MaxItemID() { return g_itemRegistry ? g_itemRegistry->ItemCount() : 0; }
// Before its registry is loaded each of these answers 0, so a script's loop from 1 to the maximum
// simply does not run.
int32_t MaxEnchantmentID() { return g_enchantmentRegistry ? g_enchantmentRegistry->Count() : 0; }
int32_t MaxAdvancementID() { return g_advancementRegistry ? g_advancementRegistry->Count() : 0; }
int32_t MaxRecipeConfigID() { return g_recipeStore ? g_recipeStore->ConfigCount() : 0; }
int32_t MaxRecipeID() { return g_recipeStore ? g_recipeStore->RecipeCount() : 0; }
int32_t MaxBiomeID() { return g_biomeRegistry ? g_biomeRegistry->MaxBiomeID() : 0; }
int32_t MaxBiomeTypeID() { return g_biomeRegistry ? g_biomeRegistry->MaxBiomeTypeID() : 0; }
// A name is looked up here, not a maximum, but a missing registry gives 0 in the same way.
int32_t ToolGradePriority(const std::string& name) { return g_itemRegistry ? g_itemRegistry->toolGrades.Find(name) : 0; }

const MemberList& RegMaximaMembers()
{
    static const MemberList rows{
        Pure(Static<&MaxItemID>("MaxItemID")),
        Pure(Static<&MaxEnchantmentID>("MaxEnchantmentID")),
        Pure(Static<&MaxAdvancementID>("MaxAdvancementID")),
        Pure(Static<&MaxRecipeConfigID>("MaxRecipeConfigID")),
        Pure(Static<&MaxRecipeID>("MaxRecipeID")),
        Pure(Static<&MaxBiomeID>("MaxBiomeID")),
        Pure(Static<&MaxBiomeTypeID>("MaxBiomeTypeID")),
        Pure(Static<&ToolGradePriority>("GetToolGradePriority")),
    };
    return rows;
}

} // namespace

// A null type name marks a plain module of functions, as with RecipeUtils; the others are classes.
// RegisterRecipeBindings goes through this same list, so a new entry is registered without further
// code.
const std::vector<RuntimeTable>& RecipeBindingTables()
{
    static const std::vector<RuntimeTable> tables{
        {"EnchantmentData", "EnchantmentData", &EnchantmentDataMembers},
        {"EnchantmentUtils", nullptr, &EnchantmentUtilsMembers},
        {"RecipeInputSlot", "RecipeInputSlot", &RecipeInputSlotMembers},
        {"Recipe", "RecipeEntity", &RecipeEntityMembers},
        {"RecipeConfig", "RecipeConfig", &RecipeConfigMembers},
        {"RecipeUtils", nullptr, &RecipeUtilsMembers},
        {"Reg", nullptr, &RegMaximaMembers},
    };
    return tables;
}

void RegisterRecipeBindings(lua_State* L)
{
    for (const RuntimeTable& t : RecipeBindingTables()) {
        // Classes are registered with no base and no collector: their objects belong to the
        // registries and recipe lists, and Lua must not free them.
        if (t.typeName) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
        else RegisterModule(L, t.path, false, &t.members());
    }
}
