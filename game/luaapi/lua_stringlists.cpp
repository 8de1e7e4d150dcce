// MyArrayList_std__string_ and TArrayList_std__string_: lists of texts, read and overwritten by a
// 1-based index. Elements are written from a string, a number (its text) or nil (the empty text).
#include "luaapi/stringlists.h"

#include <stdexcept>

#include <lua.hpp>

#include "script/bindings/luavalues.h"

using namespace Kelvane::LuaBind;

namespace {

// Turns a script's 1-based index into a 0-based position; both list classes read and write through
// it, so their bounds rules stay the same. With three elements, 1 gives 0, 3.9 gives 2, and 4
// throws. An empty list refuses every index.
size_t TextIndex(const std::vector<std::string>& list, double index)
{
    // The test is written as a negated range so that NaN, which fails both comparisons, is refused
    // before the cast below, where it would be undefined behaviour.
    if (!(index >= 1.0 && index < static_cast<double>(list.size()) + 1.0)) throw std::out_of_range("invalid vector<T> subscript");
    return static_cast<size_t>(index) - 1;
}

// ---- MyArrayList_std__string_ -------------------------------------------------------------------

int32_t OwnedCount(const ScriptStringList& list) { return static_cast<int32_t>(list.items.size()); }
std::string OwnedGet(const ScriptStringList& list, double index) { return list.items[TextIndex(list.items, index)]; }
// Overwrites an existing element only: an index one past the end throws, so a script cannot grow
// the list this way.
void OwnedSet(ScriptStringList& list, double index, const std::string& text) { list.items[TextIndex(list.items, index)] = text; }
ScriptStringList NewOwnedList() { return ScriptStringList(); }

const MemberList& OwnedListMembers()
{
    static const MemberList rows{
        Pure(Property<&OwnedCount>("length", "__GetLength")),
        Pure(Property<&OwnedCount>("count", "__GetLength")),
        Pure(Method<&OwnedCount>("GetLength", "Length")),
        Pure(Method<&OwnedCount>("Length", "Length")),
        Pure(Ctor<&NewOwnedList>()),
        Delete<ScriptStringList>(),
        Pure(Method<&OwnedGet>(".geti", "operator[]")),
        Pure(Method<&OwnedSet>(".seti", "operator&[]")),
    };
    return rows;
}

// ---- TArrayList_std__string_ --------------------------------------------------------------------

int32_t ViewCount(const std::vector<std::string>& list) { return static_cast<int32_t>(list.size()); }
std::string ViewGet(const std::vector<std::string>& list, double index) { return list[TextIndex(list, index)]; }
void ViewSet(std::vector<std::string>& list, double index, const std::string& text) { list[TextIndex(list, index)] = text; }

const MemberList& ViewListMembers()
{
    // Unlike the owned list, this table has no constructor or delete row, and its class is
    // registered without a collector.
    static const MemberList rows{
        Pure(Property<&ViewCount>("count", "__Count")),
        Pure(Method<&ViewGet>(".geti", "operator[]")),
        Pure(Method<&ViewSet>(".seti", "operator&[]")),
    };
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& StringListTables()
{
    // The rows hold the member functions' addresses without calling them, so building this table
    // does not build the member lists. The names repeat those in RegisterStringListClasses; keep
    // both in step.
    static const std::vector<RuntimeTable> tables{
        {"TArrayList_std__string_", "TArrayList<std::string>", &ViewListMembers},
        {"MyArrayList_std__string_", "MyArrayList<std::string>", &OwnedListMembers},
    };
    return tables;
}

void RegisterStringListClasses(lua_State* L)
{
    RegisterClass(L, "TArrayList_std__string_", "TArrayList<std::string>", "", nullptr, &ViewListMembers());
    RegisterClass(L, "MyArrayList_std__string_", "MyArrayList<std::string>", "", ValueCollector<ScriptStringList>(),
                  &OwnedListMembers());
}
