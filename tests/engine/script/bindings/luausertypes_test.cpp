// Declaring user types in a batch leaves a state as tolua_usertype leaves it: the same metatables
// under the same names, the same events, the same super-class entries; and classes built on the
// types behave the same.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "script/bindings/luabind.h"

namespace {

using Kelvane::LuaBind::DeclareUserTypes;

// What a state holds for one type name: its metatable's keys with the type (and, for functions,
// the C function) of each value, whether the registry maps the metatable back to the name, and the
// names the super-class table lists for it.
struct TypeRecord {
    bool present = false;
    std::map<std::string, std::string> fields;
    bool namedBack = false;
    std::set<std::string> supers;
    bool operator==(const TypeRecord& o) const
    {
        return present == o.present && fields == o.fields && namedBack == o.namedBack && supers == o.supers;
    }
};

std::string Describe(lua_State* L, int index)
{
    std::string out = lua_typename(L, lua_type(L, index));
    if (lua_iscfunction(L, index)) out += ":" + std::to_string(reinterpret_cast<uintptr_t>(lua_tocfunction(L, index)));
    return out;
}

TypeRecord Record(lua_State* L, const std::string& name)
{
    TypeRecord r;
    luaL_getmetatable(L, name.c_str());
    const int mt = lua_gettop(L);
    if (!lua_istable(L, mt)) {
        lua_settop(L, mt - 1);
        return r;
    }
    r.present = true;
    lua_pushnil(L);
    while (lua_next(L, mt) != 0) {
        std::string key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : Describe(L, -2);
        std::string value = Describe(L, -1);
        // The garbage event must be the registry's tolua_gc_event itself.
        if (key == "__gc") {
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc_event");
            value += lua_rawequal(L, -1, -2) ? " (tolua_gc_event)" : " (another)";
            lua_pop(L, 1);
        }
        r.fields[key] = value;
        lua_pop(L, 1);
    }
    lua_pushvalue(L, mt);
    lua_rawget(L, LUA_REGISTRYINDEX);
    r.namedBack = lua_isstring(L, -1) && name == lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    lua_pushvalue(L, mt);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            r.supers.insert(lua_tostring(L, -2) + std::string(lua_toboolean(L, -1) ? "" : "=false"));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, mt - 1);
    return r;
}

struct State {
    State()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_open(L);
    }
    ~State() { lua_close(L); }
    lua_State* L;
};

const std::vector<const char*> kNames = {"Alpha", "Beta", "Ns::Gamma", "List<Alpha*>", "Alpha", "const Beta",
                                         "Delta"};

TEST(DeclareUserTypes, LeavesTheStateAsToluaDoes)
{
    State theirs, ours;
    // A type declared before, by tolua, which the batch must leave alone.
    tolua_usertype(theirs.L, "Delta");
    tolua_usertype(ours.L, "Delta");
    for (const char* name : kNames) tolua_usertype(theirs.L, name);
    DeclareUserTypes(ours.L, kNames.data(), kNames.size());
    // Two batches: the second sees the first's types.
    const char* const later[] = {"Beta", "Epsilon"};
    tolua_usertype(theirs.L, later[0]);
    tolua_usertype(theirs.L, later[1]);
    DeclareUserTypes(ours.L, later, 2);

    const std::string longName(130, 'x');
    tolua_usertype(theirs.L, longName.c_str());
    const char* const longOnes[] = {longName.c_str()};
    DeclareUserTypes(ours.L, longOnes, 1);

    std::vector<std::string> all(kNames.begin(), kNames.end());
    all.insert(all.end(), {"Epsilon", "const const Beta", longName, "Missing"});
    for (const std::string& name : all) {
        for (const std::string& n : {name, "const " + name}) {
            SCOPED_TRACE(n.substr(0, 40));
            const TypeRecord a = Record(theirs.L, n), b = Record(ours.L, n);
            EXPECT_EQ(a.present, b.present);
            EXPECT_EQ(a.fields, b.fields);
            EXPECT_EQ(a.namedBack, b.namedBack);
            EXPECT_EQ(a.supers, b.supers);
        }
    }
    // The records say something: a declared type has its events, its name and its const super.
    const TypeRecord alpha = Record(ours.L, "Alpha");
    EXPECT_TRUE(alpha.present && alpha.namedBack);
    EXPECT_EQ(alpha.fields.count("__index"), 1u);
    EXPECT_EQ(alpha.fields.at("__gc"), Record(theirs.L, "Alpha").fields.at("__gc"));
    EXPECT_NE(alpha.fields.at("__gc").find("(tolua_gc_event)"), std::string::npos);
    EXPECT_EQ(alpha.supers, (std::set<std::string>{"const Alpha"}));
    EXPECT_FALSE(Record(ours.L, "Missing").present);
    // Declaring leaves the stack as it was.
    EXPECT_EQ(lua_gettop(ours.L), 0);
}

// A small class hierarchy made on each kind of declaration: type tests and the class events work
// alike.
// Each object its own address: tolua keeps one userdata per address.
int MakeObject(lua_State* L)
{
    static int objects[64];
    static int next = 0;
    tolua_pushusertype(L, &objects[next++ % 64], lua_tostring(L, 1));
    return 1;
}

std::string RunChunk(lua_State* L, const char* code)
{
    if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0) return std::string("error: ") + lua_tostring(L, -1);
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_pop(L, 1);
    return out;
}

TEST(DeclareUserTypes, ClassesBuiltOnTheTypesBehaveAlike)
{
    State theirs, ours;
    const char* const names[] = {"Base", "Derived"};
    tolua_usertype(theirs.L, names[0]);
    tolua_usertype(theirs.L, names[1]);
    DeclareUserTypes(ours.L, names, 2);
    for (lua_State* L : {theirs.L, ours.L}) {
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_cclass(L, "Base", "Base", "", nullptr);
        tolua_cclass(L, "Derived", "Derived", "Base", nullptr);
        tolua_function(L, "make", &MakeObject);
        tolua_endmodule(L);
        lua_pushcfunction(L, [](lua_State* S) {
            tolua_Error e;
            lua_pushboolean(S, tolua_isusertype(S, 1, lua_tostring(S, 2), 0, &e));
            return 1;
        });
        lua_setglobal(L, "is");
    }
    const char* const checks[] = {
        "return tostring(is(make('Derived'), 'Base'))",
        "return tostring(is(make('Derived'), 'const Base'))",
        "return tostring(is(make('Base'), 'Derived'))",
        "return tostring(is(make('const Derived'), 'Derived'))",
        "return tostring(is(make('Derived'), 'Derived'))",
        "return tolua.type(make('Derived'))",
        "local d = make('Derived') return tostring(d.nothing)",
        "Base.greet = function() return 'hi' end return make('Derived').greet()",
        "local d = make('Derived') d.x = 1 return tostring(d.x)",
    };
    for (const char* code : checks) EXPECT_EQ(RunChunk(ours.L, code), RunChunk(theirs.L, code)) << code;
    EXPECT_EQ(RunChunk(ours.L, "return tostring(is(make('Derived'), 'Base'))"), "true");
    EXPECT_EQ(RunChunk(ours.L, "return tostring(is(make('Base'), 'Derived'))"), "false");
}

} // namespace
