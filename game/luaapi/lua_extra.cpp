// The extra unit: the dot-form constructors of the value and handle classes, registered after
// every other unit so that they replace the generated `new`. The unit's other members join in their
// places as their subsystems arrive (lists, listener registration on mods, JSON forms of
// inventories and stacks, the mods' Lua objects of entities, the enum classes).
#include <lua.hpp>

#include "luaapi/extrabindings.h"
#include "luaapi/bindingunits.h"

using namespace Kelvane::LuaBind;

const std::vector<RuntimeTable>& ExtraTables()
{
    static const std::vector<RuntimeTable> tables{
        {"Account", nullptr, &AccountDotNew},
        {"WorldData", nullptr, &WorldDataDotNew},
        {"JoinData", nullptr, &JoinDataDotNew},
        {"Attack", nullptr, &AttackDotNew},
        {"ItemStack", nullptr, &ItemStackDotNew},
        {"Inventory", nullptr, &InventoryDotNew},
        {"EntityIndex", nullptr, &EntityIndexDotNew},
        {"Enchantment", nullptr, &EnchantmentDotNew},
        {"Buff", nullptr, &BuffDotNew},
        {"WorldGenArea", nullptr, &WorldGenAreaDotNew},
    };
    return tables;
}

namespace {

// What a recipe's input position accepts (RecipeInputSlot.type).
const MemberList& RecipeInputSlotTypeMembers()
{
    static const MemberList rows{Constant("Empty", 0), Constant("Item", 1), Constant("Group", 2), Constant("OreDictionary", 3)};
    return rows;
}

} // namespace

int OpenExtraBindings(lua_State* L)
{
    return OpenBindingUnit(L, nullptr, 0, [L] {
        for (const RuntimeTable& t : ExtraTables()) RegisterModule(L, t.path, false, &t.members());
        RegisterModule(L, "RecipeInputSlotType", false, &RecipeInputSlotTypeMembers());
    });
}
