#include "luaapi/recipebindings.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "enchantments/enchantmentregistry.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "luaapi/gameluaclasses.h"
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
} // namespace LuaBind
} // namespace Kelvane

using namespace Kelvane::LuaBind;

const char* const kRecipeBindingTypes[] = {"EnchantmentData", "RecipeConfig"};
const size_t kRecipeBindingTypeCount = sizeof(kRecipeBindingTypes) / sizeof(kRecipeBindingTypes[0]);

namespace {

// ---- enchantments -------------------------------------------------------------------------------

const EnchantmentData& Enchantment(int32_t id)
{
    const EnchantmentData* data = g_enchantmentRegistry ? g_enchantmentRegistry->Find(id) : nullptr;
    if (!data) throw std::out_of_range(Kelvane::IString("No enchantment has the id %d.", id).Str());
    return *data;
}

const EnchantmentData* GetEnchantmentData(int32_t id) { return &Enchantment(id); }

bool IsConflict(int32_t a, int32_t b)
{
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
    if (!g_recipeStore) throw std::runtime_error("No recipes are loaded.");
    return *g_recipeStore;
}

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
    GetConfig(configId);
    if (first < 0 || count < 0 || first > inv.GetSlotCount() || count > inv.GetSlotCount() - first)
        throw std::out_of_range(
            Kelvane::IString("Slots %d to %d are outside an inventory of %d.", first, first + count - 1, inv.GetSlotCount()).Str());
    RecipeSearcher& searcher = Searcher();
    searcher.input.clear();
    for (int32_t i = 0; i < count; ++i) {
        const std::shared_ptr<Slot> slot = inv.GetSlot(first + i);
        const std::shared_ptr<ItemStack> stack = slot ? slot->GetStack() : nullptr;
        searcher.input.push_back(stack ? RecipeSlotItem{stack->ItemId(), stack->GetStackSize()} : RecipeSlotItem{});
    }
    return searcher.Search(Store(), configId);
}

int32_t SearchAll(int32_t configId, const InventoryPtr& inventory)
{
    return SearchRange(configId, inventory, 0, inventory.Get().GetSlotCount());
}

bool HasRecipe(int32_t configId, const ItemStackPtr& stack, int32_t slot)
{
    GetConfig(configId);
    return !stack.IsEmpty() && RecipeUtils::HasRecipe(Store(), configId, stack.Get().ItemId(), slot);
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

const MemberList& RecipeUtilsMembers()
{
    static const MemberList rows{
        Static<&GetConfig>("GetConfig"),
        Static<&SearchAll>("SearchRecipe"),
        Static<&SearchRange>("SearchRecipe"),
        Static<&HasRecipe>("HasRecipe"),
    };
    return rows;
}

// ---- Reg maxima: the highest id of each table, read from every mod's content ---------------------

int32_t MaxItemID() { return g_itemRegistry ? g_itemRegistry->ItemCount() : 0; }
int32_t MaxEnchantmentID() { return g_enchantmentRegistry ? g_enchantmentRegistry->Count() : 0; }
int32_t MaxRecipeConfigID() { return g_recipeStore ? g_recipeStore->ConfigCount() : 0; }
int32_t MaxRecipeID() { return g_recipeStore ? g_recipeStore->RecipeCount() : 0; }

const MemberList& RegMaximaMembers()
{
    static const MemberList rows{
        Pure(Static<&MaxItemID>("MaxItemID")),
        Pure(Static<&MaxEnchantmentID>("MaxEnchantmentID")),
        Pure(Static<&MaxRecipeConfigID>("MaxRecipeConfigID")),
        Pure(Static<&MaxRecipeID>("MaxRecipeID")),
    };
    return rows;
}

} // namespace

void RegisterRecipeBindings(lua_State* L)
{
    RegisterClass(L, "EnchantmentData", "EnchantmentData", "", nullptr, &EnchantmentDataMembers());
    RegisterModule(L, "EnchantmentUtils", false, &EnchantmentUtilsMembers());
    RegisterClass(L, "RecipeConfig", "RecipeConfig", "", nullptr, &RecipeConfigMembers());
    RegisterModule(L, "RecipeUtils", false, &RecipeUtilsMembers());
    RegisterModule(L, "Reg", false, &RegMaximaMembers());
}
