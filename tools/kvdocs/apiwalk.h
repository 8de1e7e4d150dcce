#pragma once
// The Lua API as a running machine holds it: every table reachable from the globals (classes,
// modules, enum tables) with its members, each member's kind and, where the binding tables carry
// them, its argument and result types. The walk builds every class still waiting to be built
// first, so that nothing registered is missed, and leaves out what a bare state with LuaJIT's
// standard libraries holds. Everything comes out sorted by name, so two walks of equal machines
// give equal results.
#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace ApiDoc {

struct Member {
    enum class Kind { Function, Method, Constructor, Property, Constant, Table, Index, Call, Operator, Value };
    Kind kind = Kind::Function;
    std::string name;
    // Functions: one form per overload, "(number, string) -> boolean"; a Lua function's parameter
    // names; empty when nothing is known. Properties: the value's type and "read-only" or
    // "read/write". Constants: the value. Tables: what the table is and its path.
    std::vector<std::string> forms;
};

struct Table {
    enum class Kind { Class, Module, EnumTable };
    Kind kind = Kind::Module;
    std::string path;     // the Lua path: "PlayerNS.Entity"
    std::string typeName; // classes: the registered type name ("PlayerNS::Entity")
    std::string base;     // classes: the Lua path of the base class, or ""
    std::vector<Member> members; // sorted by name
};

// Path -> table, for one machine.
using Tables = std::map<std::string, Table>;

// Walks the state's globals. The stack is left as it was.
Tables WalkState(lua_State* L);

// The kind's word as the reference prints it ("method", "property", ...).
const char* KindName(Member::Kind kind);
const char* KindName(Table::Kind kind);

} // namespace ApiDoc
