#include "apiwalk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include <lua.hpp>

#include "script/bindings/luabind.h"
#include "script/bindings/lualazyclasses.h"

namespace ApiDoc {

const char* KindName(Member::Kind kind)
{
    switch (kind) {
    case Member::Kind::Function: return "function";
    case Member::Kind::Method: return "method";
    case Member::Kind::Constructor: return "constructor";
    case Member::Kind::Property: return "property";
    case Member::Kind::Constant: return "constant";
    case Member::Kind::Table: return "table";
    case Member::Kind::Index: return "index";
    case Member::Kind::Call: return "call";
    case Member::Kind::Operator: return "operator";
    case Member::Kind::Value: return "value";
    }
    return "?";
}

const char* KindName(Table::Kind kind)
{
    switch (kind) {
    case Table::Kind::Class: return "class";
    case Table::Kind::Module: return "module";
    case Table::Kind::EnumTable: return "enum table";
    }
    return "?";
}

namespace {

using Kelvane::LuaBind::BoundGroupAt;
using Kelvane::LuaBind::BoundVariableAt;
using Kelvane::LuaBind::CallForm;
using Kelvane::LuaBind::Member;
using Kelvane::LuaBind::Overload;
using Kelvane::LuaBind::OverloadGroup;

// Lua's own events in a metatable: how objects behave, not members a script calls by name.
const std::set<std::string> kMetaEvents = {"__index", "__newindex", "__call", "__gc",  "__mode", "__metatable",
                                           "__tostring", "__len",   "__eq",   "__lt",  "__le",   "__add",
                                           "__sub",   "__mul",      "__div",  "__mod", "__pow",  "__unm",
                                           "__concat", "__name",    "__close", "__pairs", "__ipairs"};
// The binding runtime's operator entries of a class table.
const std::map<std::string, std::string> kOperators = {{".add", "+"},  {".sub", "-"},  {".mul", "*"},  {".div", "/"},
                                                       {".lt", "<"},   {".le", "<="},  {".eq", "=="},  {".unm", "unary -"},
                                                       {".len", "#"},  {".concat", ".."}};
// Strings longer than this are cut in the reference: a constant's value, not a document.
constexpr size_t MAX_SHOWN_TEXT = 60;

// The names of a state with LuaJIT's standard libraries only, and the members of each of its tables.
struct Standard {
    std::set<std::string> globals;
    std::map<std::string, std::set<std::string>> members;
};

// A stack index that stays valid while values are pushed.
int Absolute(lua_State* L, int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + 1 + index; }

std::set<std::string> KeysOf(lua_State* L, int index)
{
    std::set<std::string> keys;
    index = Absolute(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) keys.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    return keys;
}

Standard ReadStandard()
{
    Standard s;
    lua_State* L = luaL_newstate();
    if (!L) throw std::runtime_error("cannot make a Lua state");
    luaL_openlibs(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    s.globals = KeysOf(L, -1);
    for (const std::string& name : s.globals) {
        lua_getfield(L, -1, name.c_str());
        if (lua_istable(L, -1)) s.members[name] = KeysOf(L, -1);
        lua_pop(L, 1);
    }
    lua_close(L);
    return s;
}

std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

class Walker {
public:
    explicit Walker(lua_State* L) : m_L(L), m_standard(ReadStandard()) {}

    Tables Run()
    {
        // First the classes' paths, so that types read as the names scripts use; then the tables.
        m_collect = true;
        WalkGlobals();
        m_collect = false;
        m_seen.clear();
        WalkGlobals();
        return std::move(m_tables);
    }

private:
    // The registered type name of the class table at index, or null for any other table.
    const char* ClassName(int index)
    {
        lua_pushvalue(m_L, index);
        lua_rawget(m_L, LUA_REGISTRYINDEX);
        const char* name = lua_type(m_L, -1) == LUA_TSTRING ? lua_tostring(m_L, -1) : nullptr;
        lua_pop(m_L, 1);
        return name;
    }

    // A type as scripts name it: the Lua path of a bound class, else the binding's own word.
    std::string TypeText(const char* type) const
    {
        if (!type) return "?";
        std::string name = type;
        std::string prefix;
        if (name.compare(0, 6, "const ") == 0) {
            name = name.substr(6);
            prefix = "const ";
        }
        const auto found = m_typePaths.find(name);
        return prefix + (found != m_typePaths.end() ? found->second : name);
    }

    std::string OverloadForm(const Overload& o) const
    {
        const size_t skip = o.form == CallForm::Static ? 0 : 1;
        std::string form = "(";
        for (size_t i = skip; i < o.expected.size(); ++i) {
            if (i > skip) form += ", ";
            form += TypeText(o.expected[i]);
        }
        form += ")";
        if (!o.results.empty()) {
            form += " -> ";
            for (size_t i = 0; i < o.results.size(); ++i) {
                if (i > 0) form += ", ";
                form += std::strcmp(o.results[i], "...") == 0 ? "values it pushes itself" : TypeText(o.results[i]);
            }
        }
        return form;
    }

    // A Lua function's parameters by name, from the debug library.
    std::string LuaParameters(int index)
    {
        index = Absolute(m_L, index);
        std::string form = "(";
        lua_getglobal(m_L, "debug");
        if (lua_istable(m_L, -1)) {
            lua_getfield(m_L, -1, "getlocal");
            for (int n = 1; lua_isfunction(m_L, -1) && n < 64; ++n) {
                lua_pushvalue(m_L, -1);
                lua_pushvalue(m_L, index);
                lua_pushinteger(m_L, n);
                if (lua_pcall(m_L, 2, 1, 0) != 0 || lua_type(m_L, -1) != LUA_TSTRING) {
                    lua_pop(m_L, 1);
                    break;
                }
                if (n > 1) form += ", ";
                form += lua_tostring(m_L, -1);
                lua_pop(m_L, 1);
            }
            lua_pop(m_L, 1);
        }
        lua_pop(m_L, 1);
        return form + ")";
    }

    // The member for the function at the top.
    ApiDoc::Member FunctionMember(const std::string& name)
    {
        ApiDoc::Member m;
        m.name = name;
        if (const OverloadGroup* group = BoundGroupAt(m_L, -1)) {
            bool methods = !group->overloads.empty(), constructors = !group->overloads.empty();
            for (const Overload* o : group->overloads) {
                methods = methods && o->form == CallForm::Method;
                constructors = constructors && o->form == CallForm::Constructor;
                m.forms.push_back(OverloadForm(*o));
            }
            // The extension's constructors take their arguments from position 1, as functions do.
            constructors = constructors || name == "new" || name == "new_local";
            m.kind = methods ? ApiDoc::Member::Kind::Method
                             : constructors ? ApiDoc::Member::Kind::Constructor : ApiDoc::Member::Kind::Function;
        } else if (lua_iscfunction(m_L, -1)) {
            m.kind = ApiDoc::Member::Kind::Function;
        } else {
            std::string parameters = LuaParameters(-1);
            // A function whose first parameter is self is called with a colon.
            const bool method = parameters == "(self)" || parameters.compare(0, 7, "(self, ") == 0;
            if (method) parameters = "(" + parameters.substr(parameters.compare(0, 7, "(self, ") == 0 ? 7 : 5);
            m.kind = method ? ApiDoc::Member::Kind::Method : ApiDoc::Member::Kind::Function;
            m.forms.push_back("Lua " + parameters);
        }
        return m;
    }

    // The type of the value an accessor at the top reads or writes, where its row says.
    std::string AccessorType()
    {
        const Member* row = BoundVariableAt(m_L, -1);
        if (!row) return std::string();
        // A getter that pushes its own value says no type.
        if (row->readType) return std::strcmp(row->readType, "...") == 0 ? "value" : TypeText(row->readType);
        if (row->valueType) return TypeText(row->valueType);
        return std::string();
    }

    // The variables of the accessor tables (.get and .set) of the table at index.
    void AddVariables(int index, std::vector<ApiDoc::Member>& members)
    {
        index = Absolute(m_L, index);
        lua_pushstring(m_L, ".get");
        lua_rawget(m_L, index);
        if (!lua_istable(m_L, -1)) {
            lua_pop(m_L, 1);
            return;
        }
        const int getters = lua_gettop(m_L);
        lua_pushstring(m_L, ".set");
        lua_rawget(m_L, index);
        const int setters = lua_gettop(m_L);
        std::vector<std::string> names;
        lua_pushnil(m_L);
        while (lua_next(m_L, getters) != 0) {
            if (lua_type(m_L, -2) == LUA_TSTRING) names.push_back(lua_tostring(m_L, -2));
            lua_pop(m_L, 1);
        }
        for (const std::string& name : names) {
            ApiDoc::Member m;
            m.kind = ApiDoc::Member::Kind::Property;
            m.name = name;
            lua_getfield(m_L, getters, name.c_str());
            std::string type = AccessorType();
            lua_pop(m_L, 1);
            bool writable = false;
            if (lua_istable(m_L, setters)) {
                lua_getfield(m_L, setters, name.c_str());
                writable = !lua_isnil(m_L, -1);
                if (type.empty()) type = AccessorType();
                lua_pop(m_L, 1);
            }
            if (!type.empty()) m.forms.push_back(type);
            m.forms.push_back(writable ? "read/write" : "read-only");
            members.push_back(std::move(m));
        }
        lua_settop(m_L, getters - 1);
    }

    void WalkGlobals()
    {
        lua_pushvalue(m_L, LUA_GLOBALSINDEX);
        Kelvane::LuaBind::BuildAllClasses(m_L);
        // The globals' own variables (tolua keeps them in the globals' metatable) form the
        // table "_G"; every other global is walked under its name.
        WalkTable(-1, "", nullptr);
        lua_pop(m_L, 1);
    }

    // Walks the table at index as path ("" for the globals); skip holds the member names a bare
    // state's table of that path has.
    void WalkTable(int index, const std::string& path, const std::set<std::string>* skip)
    {
        index = Absolute(m_L, index);
        m_seen[lua_topointer(m_L, index)] = path.empty() ? "_G" : path;
        Table table;
        table.path = path.empty() ? "_G" : path;
        if (const char* type = ClassName(index)) {
            table.kind = Table::Kind::Class;
            table.typeName = type;
            if (m_collect && !path.empty()) m_typePaths.emplace(type, path);
            if (lua_getmetatable(m_L, index)) {
                // Every class without a base of its own derives from the binding runtime's root.
                const char* base = ClassName(lua_gettop(m_L));
                if (base && std::strcmp(base, "tolua_commonclass") != 0) table.base = TypeText(base);
                lua_pop(m_L, 1);
            }
        }
        // Keys in order: a walk never depends on the order of a table's slots.
        std::vector<std::string> keys;
        lua_pushnil(m_L);
        while (lua_next(m_L, index) != 0) {
            if (lua_type(m_L, -2) == LUA_TSTRING) keys.push_back(lua_tostring(m_L, -2));
            lua_pop(m_L, 1);
        }
        std::sort(keys.begin(), keys.end());
        const bool globals = path.empty();
        for (const std::string& key : keys) {
            if (skip && skip->count(key)) continue;
            if (globals && m_standard.globals.count(key) && !m_standard.members.count(key)) continue;
            if (kMetaEvents.count(key)) continue;
            // The binding runtime's box of references an object's class keeps.
            if (!globals && key.compare(0, 6, "tolua_") == 0) continue;
            lua_pushstring(m_L, key.c_str());
            lua_rawget(m_L, index);
            AddMember(table, key, path);
            lua_pop(m_L, 1);
        }
        // Variables: a class's own, or a module's through its metatable.
        if (table.kind == Table::Kind::Class) {
            AddVariables(index, table.members);
        } else if (lua_getmetatable(m_L, index)) {
            AddVariables(-1, table.members);
            lua_pop(m_L, 1);
        }
        if (m_collect) return;
        std::sort(table.members.begin(), table.members.end(),
                  [](const ApiDoc::Member& a, const ApiDoc::Member& b) { return a.name < b.name; });
        if (table.kind == Table::Kind::Module && !table.members.empty() &&
            std::all_of(table.members.begin(), table.members.end(),
                        [](const ApiDoc::Member& m) { return m.kind == ApiDoc::Member::Kind::Constant; }))
            table.kind = Table::Kind::EnumTable;
        if (!table.members.empty() || !path.empty()) m_tables[table.path] = std::move(table);
    }

    // The member of table for the value at the top, named key.
    void AddMember(Table& table, const std::string& key, const std::string& path)
    {
        const std::string child = path.empty() ? key : path + "." + key;
        ApiDoc::Member m;
        m.name = key;
        const int type = lua_type(m_L, -1);
        if (key[0] == '.') {
            const auto op = kOperators.find(key);
            if (key == ".geti" || key == ".seti") {
                m.kind = ApiDoc::Member::Kind::Index;
                m.name = "[i]";
                m.forms.push_back(key == ".geti" ? "read" : "write");
            } else if (key == ".call") {
                m.kind = ApiDoc::Member::Kind::Call;
                m.name = "(...)";
                if (type == LUA_TFUNCTION) m.forms = FunctionMember(key).forms;
            } else if (op != kOperators.end()) {
                m.kind = ApiDoc::Member::Kind::Operator;
                m.name = op->second;
                if (type == LUA_TFUNCTION) m.forms = FunctionMember(key).forms;
            } else {
                return; // the binding runtime's own entries (.get, .set, .collector, ...)
            }
            MergeInto(table, std::move(m));
            return;
        }
        switch (type) {
        case LUA_TFUNCTION: MergeInto(table, FunctionMember(key)); return;
        case LUA_TNUMBER:
            m.kind = ApiDoc::Member::Kind::Constant;
            m.forms.push_back(Number(lua_tonumber(m_L, -1)));
            break;
        case LUA_TBOOLEAN:
            m.kind = ApiDoc::Member::Kind::Constant;
            m.forms.push_back(lua_toboolean(m_L, -1) ? "true" : "false");
            break;
        case LUA_TSTRING: {
            m.kind = ApiDoc::Member::Kind::Constant;
            std::string text = lua_tostring(m_L, -1);
            if (text.size() > MAX_SHOWN_TEXT) text = text.substr(0, MAX_SHOWN_TEXT) + "...";
            m.forms.push_back("\"" + text + "\"");
            break;
        }
        case LUA_TTABLE: {
            m.kind = ApiDoc::Member::Kind::Table;
            const auto seen = m_seen.find(lua_topointer(m_L, -1));
            if (seen != m_seen.end()) {
                m.forms.push_back("the table " + seen->second);
            } else {
                const std::set<std::string>* skip = nullptr;
                if (path.empty()) {
                    const auto standard = m_standard.members.find(key);
                    if (standard != m_standard.members.end()) skip = &standard->second;
                }
                WalkTable(-1, child, skip);
                if (skip) {
                    // A standard library's table: only what the machine added to it counts.
                    const auto walked = m_tables.find(child);
                    if (walked == m_tables.end() || walked->second.members.empty()) {
                        m_tables.erase(child);
                        return;
                    }
                }
                const auto walked = m_tables.find(child);
                m.forms.push_back(walked != m_tables.end() ? KindName(walked->second.kind) : "table");
            }
            break;
        }
        case LUA_TUSERDATA: {
            m.kind = ApiDoc::Member::Kind::Value;
            std::string name = "userdata";
            if (lua_getmetatable(m_L, -1)) {
                if (const char* cls = ClassName(lua_gettop(m_L))) name = TypeText(cls);
                lua_pop(m_L, 1);
            }
            m.forms.push_back(name);
            break;
        }
        default:
            m.kind = ApiDoc::Member::Kind::Value;
            m.forms.push_back(lua_typename(m_L, type));
            break;
        }
        MergeInto(table, std::move(m));
    }

    static void MergeInto(Table& table, ApiDoc::Member m) { table.members.push_back(std::move(m)); }

    lua_State* m_L;
    Standard m_standard;
    bool m_collect = false;
    Tables m_tables;
    std::map<const void*, std::string> m_seen;
    std::map<std::string, std::string> m_typePaths;
};

} // namespace

Tables WalkState(lua_State* L)
{
    const int top = lua_gettop(L);
    Walker walker(L);
    Tables tables = walker.Run();
    lua_settop(L, top);
    return tables;
}

} // namespace ApiDoc
