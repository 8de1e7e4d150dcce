// MyArrayList_JsonModder_: a script's own list of JSON values, numbered from 1.
#include "luaapi/jsonlists.h"

#include <stdexcept>

#include "script/bindings/luavalues.h"

using namespace Kelvane::LuaBind;

namespace {

size_t JsonIndex(const ScriptJsonList& list, double index)
{
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    // With 3 items, 3.9 passes and 4.0 throws; an empty list accepts no index.
    if (!(index >= 1.0 && index < static_cast<double>(list.items.size()) + 1.0))
        throw std::out_of_range("invalid vector<T> subscript");
    // The fraction is cut off before the shift to a zero-based position: 2.7 becomes 2, then 1.
    // The check above keeps the result from wrapping below zero.
    return static_cast<size_t>(index) - 1;
}

int32_t JsonCount(const ScriptJsonList& list) { return static_cast<int32_t>(list.items.size()); }
// A copy of its own: the list may be collected, or its element overwritten, while Lua keeps it.
JsonModder JsonGet(const ScriptJsonList& list, double index) { return list.items[JsonIndex(list, index)]; }
// Replaces an element that already exists; an index one past the end throws, so assignment can't
// grow the list.
void JsonSet(ScriptJsonList& list, double index, const JsonModder& value) { list.items[JsonIndex(list, index)].value = value.value; }
ScriptJsonList NewJsonList() { return ScriptJsonList(); }

const MemberList& JsonListMembers()
{
    static const MemberList rows{
        Pure(Property<&JsonCount>("length", "__GetLength")),
        Pure(Property<&JsonCount>("count", "__GetLength")),
        Pure(Method<&JsonCount>("GetLength", "Length")),
        Pure(Method<&JsonCount>("Length", "Length")),
        Pure(Ctor<&NewJsonList>()),
        Delete<ScriptJsonList>(),
        Pure(Method<&JsonGet>(".geti", "operator[]")),
        Pure(Method<&JsonSet>(".seti", "operator&[]")),
    };
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& JsonListTables()
{
    // Holds the address of JsonListMembers, the same function RegisterJsonListClass passes on, so
    // both describe one set of members.
    static const std::vector<RuntimeTable> tables{{"MyArrayList_JsonModder_", "MyArrayList<JsonModder>", &JsonListMembers}};
    return tables;
}

void RegisterJsonListClass(lua_State* L)
{
    // JsonGet returns JsonModder by value, so those copies need a collector as well as the list
    // itself.
    InstallCollector(L, "JsonModder", ValueCollector<JsonModder>());
    RegisterClass(L, "MyArrayList_JsonModder_", "MyArrayList<JsonModder>", "", ValueCollector<ScriptJsonList>(),
                  &JsonListMembers());
}
