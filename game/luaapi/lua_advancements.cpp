/*
 * Lets scripts look up an advancement by id and read its fields. The lookup yields a pointer into
 * the registry's own record, and the member lists below say which fields the record class shows.
 * Registration and the table list draw on those same lists.
 */
#include "luaapi/advancementbindings.h"

#include <lua.hpp>

#include "advancements/advancementregistry.h"
#include "luaapi/runtimeentities.h"
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {
// Records of the advancement table: Lua only ever holds references to them.
KV_LUA_REFERENCE_CLASS(::AdvanceNS::Data, "AdvanceNS::Data");
} // namespace LuaBind
} // namespace Kelvane

using namespace Kelvane::LuaBind;

const char* const kAdvancementBindingTypes[] = {"AdvanceNS::Data"};
const size_t kAdvancementBindingTypeCount = sizeof kAdvancementBindingTypes / sizeof kAdvancementBindingTypes[0];

namespace {

// Before the registry exists the answer is a null pointer, not an error, unlike the biome and
// block lookups, which throw.
const AdvanceNS::Data* GetAdvancement(int32_t id)
{
    return g_advancementRegistry ? g_advancementRegistry->Find(id) : nullptr;
}

const MemberList& AdvancementDataMembers()
{
    using D = AdvanceNS::Data;
    static const MemberList rows{
        Pure(Var<&D::itemId>("itemID", nullptr, true)),
        Pure(Var<&D::parentId>("parentID", nullptr, true)),
        Pure(Var<&D::showTip>("showTip", nullptr, true)),
        Pure(Var<&D::broadcase>("broadcast", nullptr, true)),
    };
    return rows;
}

const MemberList& AdvancementUtilsMembers()
{
    static const MemberList rows{Pure(Static<&GetAdvancement>("Get"))};
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& AdvancementBindingTables()
{
    static const std::vector<RuntimeTable> tables{
        {"AdvanceNS.Data", "AdvanceNS::Data", &AdvancementDataMembers},
        {"AdvancementUtils", nullptr, &AdvancementUtilsMembers},
    };
    return tables;
}

void RegisterAdvancementBindings(lua_State* L)
{
    // The namespace table must be open while Data is entered, and closed again before
    // AdvancementUtils, which belongs to the enclosing module.
    tolua_module(L, "AdvanceNS", 0);
    tolua_beginmodule(L, "AdvanceNS");
    RegisterClass(L, "Data", "AdvanceNS::Data", "", nullptr, &AdvancementDataMembers());
    tolua_endmodule(L);
    RegisterModule(L, "AdvancementUtils", false, &AdvancementUtilsMembers());
}
