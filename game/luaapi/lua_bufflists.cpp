// TArrayList_Buff__: a player's buffs copied out for a script, read and overwritten by a 1-based
// index within the count.
#include "luaapi/bufflists.h"

#include <stdexcept>

#include "script/bindings/luavalues.h"

using namespace Kelvane::LuaBind;

namespace {

size_t BuffCopyIndex(const BuffCopyList& list, double index)
{
    if (!(index >= 1.0 && index < static_cast<double>(list.items.size()) + 1.0))
        throw std::out_of_range("invalid vector<T> subscript");
    return static_cast<size_t>(index) - 1;
}

int32_t BuffCopyCount(const BuffCopyList& list) { return static_cast<int32_t>(list.items.size()); }
// Element i as a Buff value of its own: the list may be collected while the script keeps it.
BuffNS::Entity BuffCopyAt(const BuffCopyList& list, double index) { return list.items[BuffCopyIndex(list, index)]; }
// Overwrites element i of the script's copy; the player's buffs do not change.
void BuffCopySet(BuffCopyList& list, double index, const BuffNS::Entity& buff) { list.items[BuffCopyIndex(list, index)] = buff; }

const MemberList& BuffCopyListMembers()
{
    static const MemberList rows{
        Pure(Property<&BuffCopyCount>("count", "__Count")),
        Pure(Method<&BuffCopyAt>(".geti", "operator[]")),
        Pure(Method<&BuffCopySet>(".seti", "operator&[]")),
    };
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& BuffListTables()
{
    static const std::vector<RuntimeTable> tables{{"TArrayList_Buff__", "TArrayList<Buff*>", &BuffCopyListMembers}};
    return tables;
}

void RegisterBuffListClass(lua_State* L)
{
    RegisterClass(L, "TArrayList_Buff__", "TArrayList<Buff*>", "", ValueCollector<BuffCopyList>(), &BuffCopyListMembers());
}
