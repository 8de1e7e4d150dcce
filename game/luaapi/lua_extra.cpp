// The extra unit: the dot-form constructors of the value and handle classes, registered after
// every other unit so that they replace the generated `new`, and the enum classes. The unit's other
// members (lists, listener registration on mods and slots, JSON forms of inventories and stacks,
// the mods' Lua objects of entities) are bound beside their classes, in the files of those.
#include <lua.hpp>

#include "luaapi/extrabindings.h"
#include "luaapi/bindingunits.h"
#include "scripting/clientscripts.h"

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

// What an item is (Item.type); no constant for 0, and Projectile before Wire.
const MemberList& ItemTypeMembers()
{
    static const MemberList rows{Constant("Block", 1), Constant("Tool", 2), Constant("Material", 3), Constant("Projectile", 5),
                                 Constant("Wire", 4)};
    return rows;
}

// The client's screens, and the one shown now (0 where no client runs: a server's own process).
int32_t CurrentClientState()
{
    ScriptClient* client = g_pScriptClient;
    const int32_t state = client ? client->ScriptScreenState() : -1;
    return state < 0 ? 0 : state;
}

const MemberList& ClientStateMembers()
{
    static const MemberList rows{
        Constant("LoadingResource", 0), Constant("InMenu", 1),           Constant("Joining", 2),
        Constant("LoadingWorld", 3),    Constant("SavingWorld", 4),      Constant("LosingConnection", 5),
        Constant("Gaming", 6),          Constant("Exiting", 7),          StaticVar<&CurrentClientState>("current"),
    };
    return rows;
}

// The smart cursor's modes (PlayerNS.Entity:SetSmartMode); Digging before Placing.
const MemberList& SmartModeMembers()
{
    static const MemberList rows{Constant("None", 0), Constant("Digging", 2), Constant("Placing", 1)};
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& EnumTables()
{
    static const std::vector<RuntimeTable> tables{
        {"RecipeInputSlotType", nullptr, &RecipeInputSlotTypeMembers},
        {"ItemType", nullptr, &ItemTypeMembers},
        {"ClientState", nullptr, &ClientStateMembers},
        {"SmartMode", nullptr, &SmartModeMembers},
    };
    return tables;
}

int OpenExtraBindings(lua_State* L)
{
    return OpenBindingUnit(L, nullptr, 0, [L] {
        for (const RuntimeTable& t : ExtraTables()) RegisterModule(L, t.path, false, &t.members());
        for (const RuntimeTable& t : EnumTables()) RegisterModule(L, t.path, true, &t.members());
    });
}
