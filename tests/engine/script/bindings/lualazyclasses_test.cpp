// Classes and modules built on first use: each way of first using a class builds it (and nothing
// is built before), and what a build makes is what eager registration makes.
#include "engine/script/bindings/luabindtestsupport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "script/bindings/lualazyclasses.h"

using namespace Kelvane::LuaBind;

namespace {

// A state with both registration passes, lazy as a VM's state is.
class LazyState {
public:
    LazyState() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        EnableLazyClasses(L);
        tolua_Kelvane_open(L);
        OpenEngineExtensionBindings(L);
    }
    ~LazyState() { lua_close(L); }
    LazyState(const LazyState&) = delete;
    LazyState& operator=(const LazyState&) = delete;
    operator lua_State*() const { return L; }

    lua_State* L;
};

// Defines built(typeName): whether the class's metatable has its members (every class built gets
// its .get table), read raw through the registry so that asking builds nothing.
const char* const kBuiltProbe =
    "function built(name) return rawget(debug.getregistry()[name], '.get') ~= nil end";

// Every global name the two passes register, in order.
std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()})
        for (const CatalogueEntry& e : *catalogue) names.push_back(e.name);
    return names;
}

// A table's keys with the type of each value, .get and .set (and tables nested in the module)
// listed the same way, and the registered name of its metatable. Sorted: LuaJIT seeds its string
// hashes per state, so pairs orders differ between any two states, eager or not.
const char* const kDumpFunction = R"(
function dump(t, depth)
    local out = {}
    for k, v in pairs(t) do
        local line = tostring(k) .. ":" .. type(v)
        if type(v) == "table" and depth < 2 and v ~= t then line = line .. "{" .. dump(v, depth + 1) .. "}" end
        out[#out + 1] = line
    end
    table.sort(out)
    local mt = getmetatable(t)
    out[#out + 1] = "mt=" .. tostring(mt and debug.getregistry()[mt])
    return table.concat(out, " ")
end)";

TEST(LazyClasses, EveryTableBuiltOnFirstReadEqualsTheEagerOne)
{
    BindTest::State eager;
    LazyState lazy;
    LuaTest::Run(eager, kDumpFunction);
    LuaTest::Run(lazy, kDumpFunction);
    ASSERT_GT(PendingClassCount(lazy), 50);
    for (const std::string& name : RegisteredNames()) {
        const std::string code = "return dump(" + name + ", 0)";
        EXPECT_EQ(LuaTest::Eval(lazy, code), LuaTest::Eval(eager, code)) << name;
    }
    EXPECT_EQ(PendingClassCount(lazy), 0);
}

TEST(LazyClasses, BuildAllClassesLeavesNothingPendingAndPutsEveryGlobalInPlace)
{
    LazyState lazy;
    LuaTest::Run(lazy, "function present(name) return rawget(_G, name) ~= nil end");
    EXPECT_EQ(LuaTest::Eval(lazy, "return present('Color'), present('File')"), "false,false");
    BuildAllClasses(lazy);
    EXPECT_EQ(PendingClassCount(lazy), 0);
    for (const std::string& name : RegisteredNames())
        EXPECT_EQ(LuaTest::Eval(lazy, "return present('" + name + "')"), "true") << name;
}

// Each way of first using a class, on a state where nothing was used yet. Every case checks that
// its class was not built before and is built after.
TEST(LazyClasses, EachFirstUseBuildsTheClass)
{
    struct Use {
        const char* what;
        const char* type;
        const char* code; // runs with obj and other: Colors, panel: a UIPanel (a UINode), pushed from C++
    };
    const Use uses[] = {
        {"a global read", "Color", "return Color ~= nil"},
        {"a member of a value pushed from C++", "Color", "return obj.red == 1"},
        {"an assignment to a member", "Color", "obj.red = 9 return obj.red == 9"},
        {"an operator", "Color", "return (obj == other) == false"},
        {"getmetatable of a value", "Color", "return rawget(getmetatable(obj), 'new') ~= nil"},
        {"an assignment to the global", "Color", "Color = 5 return Color == 5"},
        {"the base of a class read", "UINode", "return UIPanel ~= nil"},
        {"the base of an object's class", "UINode", "return panel.nothing == nil"},
        {"a module reopening a class", "Color", "return Color.new ~= nil and Color.White ~= nil"},
        {"an object cast with tolua", "UIImage", "return tolua.cast(panel, 'UIImage').nothing == nil"},
        {"a member read on a thread with other globals", "Color",
         "local env = {} local ok, red = coroutine.resume(coroutine.create(function() setfenv(0, env) return obj.red end)) "
         "return ok and red == 1 and rawget(env, 'Color') == nil and rawget(_G, 'Color') ~= nil"},
    };
    for (const Use& use : uses) {
        LazyState lazy;
        LuaTest::Run(lazy, kBuiltProbe);
        PushValue<Kelvane::Color>(lazy, Kelvane::Color(1, 2, 3));
        lua_setglobal(lazy, "obj");
        PushValue<Kelvane::Color>(lazy, Kelvane::Color(4, 5, 6));
        lua_setglobal(lazy, "other");
        // Never read through: its members have no native side.
        static char panel;
        PushReference(lazy, &panel, "UIPanel");
        lua_setglobal(lazy, "panel");
        const std::string probe = std::string("return built('") + use.type + "')";
        EXPECT_EQ(LuaTest::Eval(lazy, probe), "false") << use.what;
        EXPECT_EQ(LuaTest::Eval(lazy, use.code), "true") << use.what;
        EXPECT_EQ(LuaTest::Eval(lazy, probe), "true") << use.what;
    }
}

// A declared type's metatables wait for the first look-up of its name or const name; making a
// type makes its base types, and the tables are what eager declaration makes.
TEST(LazyClasses, EachFirstLookUpMakesTheTypeAndItsBases)
{
    struct LookUp {
        const char* what;
        const char* code; // Lua run on a fresh state; panel: a UIPanel pushed from C++ by then when asked
        bool pushPanel;
        std::vector<const char*> made;
    };
    const LookUp lookUps[] = {
        {"a value pushed from C++", "", true, {"UIPanel", "UINode"}},
        {"the registry read by name", "local _ = debug.getregistry()['Color']", false, {"Color"}},
        {"the registry read by const name", "local _ = debug.getregistry()['const Size']", false, {"Size"}},
        {"a class's global read", "local _ = UIImage", false, {"UIImage", "UINode"}},
        {"a derived class's base", "local _ = Quaternion", false, {"Quaternion", "Vector4"}},
    };
    const char* const untouched[] = {"Color", "Size", "UIImage", "UIPanel", "UINode", "Quaternion", "Vector4", "Joystick"};
    for (const LookUp& lookUp : lookUps) {
        LazyState lazy;
        LuaTest::Run(lazy, "function made(name) return rawget(debug.getregistry(), name) ~= nil and "
                           "rawget(debug.getregistry(), 'const ' .. name) ~= nil end");
        for (const char* type : untouched)
            EXPECT_EQ(LuaTest::Eval(lazy, std::string("return made('") + type + "')"), "false") << lookUp.what << ": " << type;
        if (lookUp.pushPanel) {
            static char panel;
            PushReference(lazy, &panel, "UIPanel");
            lua_setglobal(lazy, "panel");
        }
        LuaTest::Run(lazy, lookUp.code);
        for (const char* type : untouched) {
            const bool expected = std::find_if(lookUp.made.begin(), lookUp.made.end(), [type](const char* m) {
                                      return std::string(m) == type;
                                  }) != lookUp.made.end();
            EXPECT_EQ(LuaTest::Eval(lazy, std::string("return made('") + type + "')"), expected ? "true" : "false")
                << lookUp.what << ": " << type;
        }
    }
    // Made in any order, the inheritance and super classes are the eager ones.
    BindTest::State eager;
    LazyState lazy;
    const char* shape = "local r = debug.getregistry() "
                        "return r[getmetatable(r.UIPanel)], r[getmetatable(r['const UIPanel'])], "
                        "r.tolua_super[r.UIPanel].UINode, r.tolua_super[r.UIPanel]['const UIPanel'], "
                        "r.tolua_super[r['const UIPanel']]['const UINode']";
    EXPECT_EQ(LuaTest::Eval(lazy, shape), LuaTest::Eval(eager, shape));
    EXPECT_EQ(LuaTest::Eval(lazy, shape), "UINode,UIPanel,true,true,true");
}

TEST(LazyClasses, ObjectsOfUnbuiltClassesPassTheTypeTestsOfTheirBases)
{
    LazyState lazy;
    LuaTest::Run(lazy, kBuiltProbe);
    PushValue<QuaternionD>(lazy, QuaternionD());
    lua_setglobal(lazy, "q");
    // Vector4's functions test their objects through tolua's super classes, made at registration.
    EXPECT_EQ(LuaTest::Eval(lazy, "return built('Quaternion'), tolua.type(q)"), "false,Quaternion");
    EXPECT_EQ(LuaTest::Eval(lazy, "return Vector4.dot(q, q)"), LuaTest::Eval(lazy, "return q:dot(q)"));
}

TEST(LazyClasses, TheCompiledVectorPathsComeWithTheFirstOfTheirClassesBuilt)
{
    BindTest::State eager;
    LazyState lazy;
    LuaTest::Run(lazy, kBuiltProbe);
    const char* kinds = "local out = {} for _, n in ipairs{'Vector2', 'Vector3', 'Mouse'} do "
                        "out[#out + 1] = debug.getinfo(rawget(debug.getregistry()[n], '__index')).what end "
                        "return table.concat(out, ' ')";
    EXPECT_EQ(LuaTest::Eval(lazy, "return built('Vector2'), built('Mouse')"), "false,false");
    EXPECT_EQ(LuaTest::Eval(lazy, kinds), "C C C") << "builder events until then";
    const char* use = "return Vector2.new(3, 4):dot(Vector2.new(1, 2)), Vector3.new(1, 2, 3).z";
    EXPECT_EQ(LuaTest::Eval(lazy, use), LuaTest::Eval(eager, use));
    EXPECT_EQ(LuaTest::Eval(lazy, "return built('Mouse')"), "true") << "all of them at once";
    EXPECT_EQ(LuaTest::Eval(lazy, kinds), LuaTest::Eval(eager, kinds));
    EXPECT_EQ(LuaTest::Eval(lazy, kinds), "Lua Lua Lua");
}

TEST(LazyClasses, ArgumentErrorsOfALazilyBuiltClassAreTheEagerOnes)
{
    BindTest::State eager;
    LazyState lazy;
    for (const char* code : {"Color.new('x')", "Vector2.new(1, 2):dot(5)", "File.ReadAllText()"}) {
        EXPECT_EQ(LuaTest::ErrorOf(lazy, code), LuaTest::ErrorOf(eager, code)) << code;
    }
}

// The C function behind each event of a type's metatable, by event name.
std::string EventFunctions(lua_State* L, const std::string& typeName)
{
    std::string out;
    luaL_getmetatable(L, typeName.c_str());
    for (const char* event : {"__index", "__newindex", "__call", "__eq", "__lt", "__le", "__add", "__sub", "__mul",
                              "__div", "__gc"}) {
        lua_getfield(L, -1, event);
        out += std::string(event) + "=" + std::to_string(reinterpret_cast<uintptr_t>(lua_tocfunction(L, -1))) + " ";
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

TEST(LazyClasses, BuiltTypesHaveTheEagerEventsAgain)
{
    BindTest::State eager;
    LazyState lazy;
    BuildAllClasses(lazy);
    for (const auto* types : {&GeneratedUserTypes(), &ExtensionUserTypes()}) {
        for (const char* type : *types) {
            for (const std::string& name : {std::string(type), std::string("const ") + type})
                EXPECT_EQ(EventFunctions(lazy, name), EventFunctions(eager, name)) << name;
        }
    }
}

TEST(LazyClasses, PairsOverTheGlobalsListsOnlyTheNamesBuiltSoFar)
{
    LazyState lazy;
    const char* listed = "local n = 0 for k in pairs(_G) do if k == 'Color' or k == 'Size' then n = n + 1 end end return n";
    EXPECT_EQ(LuaTest::Eval(lazy, listed), "0");
    LuaTest::Run(lazy, "local c = Color");
    EXPECT_EQ(LuaTest::Eval(lazy, listed), "1");
    EXPECT_EQ(LuaTest::Eval(lazy, "return rawget(_G, 'NoSuchName'), NoSuchName"), "nil,nil");
}

TEST(LazyClasses, AStateWithoutLazinessRegistersEverythingAtOnce)
{
    BindTest::State eager;
    EXPECT_FALSE(LazyClassesEnabled(eager));
    EXPECT_EQ(PendingClassCount(eager), 0);
    EXPECT_EQ(LuaTest::Eval(eager, "return rawget(_G, 'Color') ~= nil, getmetatable(_G)"), "true,nil");
}

// A class registered inside the module named after its type's namespace (kept for later, as
// global names are), and one inside a module of another name (registered at once).
struct LazyNestedThing {
    double x = 2.5;
};
struct LazyNestedOther {
    double y = 1.5;
};
// A value type declared, and given a collector, by a unit that registers no class of it.
struct LazyLooseValue {
    int n = 0;
};

} // namespace

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(LazyNestedThing, "LazyNested::Thing");
KV_LUA_REFERENCE_CLASS(LazyNestedOther, "LazyNested::Other");
KV_LUA_VALUE_CLASS(LazyLooseValue, "LazyLoose");
} // namespace LuaBind
} // namespace Kelvane

namespace {

const MemberList& LazyNestedThingMembers()
{
    static const MemberList rows{Pure(Var<&LazyNestedThing::x>("x"))};
    return rows;
}

const MemberList& LazyNestedOtherMembers()
{
    static const MemberList rows{Pure(Var<&LazyNestedOther::y>("y"))};
    return rows;
}

// Registers the classes into the state and hands it the object of the first as the global t.
void RegisterLazyNestedThing(lua_State* L, LazyNestedThing& thing)
{
    const char* const names[] = {"LazyNested::Thing", "LazyNested::Other"};
    DeclareUserTypes(L, names, 2);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "LazyNested", 0);
    tolua_beginmodule(L, "LazyNested");
    RegisterClass(L, "Thing", "LazyNested::Thing", "", nullptr, &LazyNestedThingMembers());
    tolua_endmodule(L);
    tolua_module(L, "Elsewhere", 0);
    tolua_beginmodule(L, "Elsewhere");
    RegisterClass(L, "Other", "LazyNested::Other", "", nullptr, &LazyNestedOtherMembers());
    tolua_endmodule(L);
    tolua_endmodule(L);
    PushReference(L, &thing, "LazyNested::Thing");
    lua_setglobal(L, "t");
}

TEST(LazyClasses, EachFirstUseBuildsAClassKeptInItsNamespaceModule)
{
    struct Use {
        const char* what;
        const char* code;
    };
    const Use uses[] = {
        {"a read through the module", "return LazyNested.Thing ~= nil and LazyNested.Thing.nothing == nil"},
        {"a member of its object", "return t.x == 2.5"},
        {"an assignment to a member", "t.x = 4 return t.x == 4"},
        {"getmetatable of its object", "return rawget(getmetatable(t), '.get') ~= nil"},
        {"an assignment through the module", "LazyNested.Thing = 5 return rawget(LazyNested, 'Thing') == 5"},
    };
    for (const Use& use : uses) {
        LazyNestedThing thing;
        LazyState lazy;
        RegisterLazyNestedThing(lazy, thing);
        LuaTest::Run(lazy, kBuiltProbe);
        EXPECT_EQ(LuaTest::Eval(lazy, "return built('LazyNested::Thing'), rawget(LazyNested, 'Thing')"), "false,nil")
            << use.what;
        EXPECT_EQ(LuaTest::Eval(lazy, use.code), "true") << use.what;
        EXPECT_EQ(LuaTest::Eval(lazy, "return built('LazyNested::Thing')"), "true") << use.what;
    }
}

TEST(LazyClasses, AModuleWhoseClassesWereBuiltIsTheEagerOne)
{
    LazyNestedThing thing;
    BindTest::State eager;
    RegisterLazyNestedThing(eager, thing);
    LuaTest::Run(eager, kDumpFunction);
    const char* dumps = "return dump(LazyNested, 0), dump(Elsewhere, 0)";
    for (const bool all : {false, true}) {
        LazyState lazy;
        RegisterLazyNestedThing(lazy, thing);
        LuaTest::Run(lazy, kDumpFunction);
        // Only the namespace's own module waits, with the events that build it.
        EXPECT_EQ(LuaTest::Eval(lazy, "return getmetatable(LazyNested) ~= nil, rawget(Elsewhere, 'Other') ~= nil, "
                                      "getmetatable(Elsewhere)"),
                  "true,true,nil");
        if (all) BuildAllClasses(lazy);
        else LuaTest::Run(lazy, "local _ = LazyNested.Thing");
        EXPECT_EQ(LuaTest::Eval(lazy, dumps), LuaTest::Eval(eager, dumps)) << (all ? "all built" : "read");
        EXPECT_EQ(LuaTest::Eval(lazy, "return getmetatable(LazyNested)"), "nil");
    }
}

TEST(LazyClasses, AClassRegisteredInsideAModuleKeepsItsFastEventsOnceItsTypeIsInUse)
{
    LazyNestedThing thing;
    BindTest::State eager;
    LazyState lazy;
    RegisterLazyNestedThing(eager, thing);
    RegisterLazyNestedThing(lazy, thing);
    // The fast index event has its class table and caches as upvalues; tolua's has none.
    const char* use = "local first = t.x t.x = 4 local mt = getmetatable(t) "
                      "return first, t.x, debug.getupvalue(mt.__index, 7) ~= nil, "
                      "debug.getupvalue(mt.__newindex, 7) ~= nil";
    EXPECT_EQ(LuaTest::Eval(eager, use), "2.5,4,true,true");
    thing.x = 2.5;
    EXPECT_EQ(LuaTest::Eval(lazy, use), "2.5,4,true,true");
}

// A collector given to a type that is not made yet comes with the type when it is made, as the
// eager state has it at once.
TEST(LazyClasses, ACollectorForATypeNotMadeYetComesWithTheType)
{
    const auto declare = [](lua_State* L) {
        const char* const names[] = {"LazyLoose"};
        DeclareUserTypes(L, names, 1);
        InstallCollector(L, "LazyLoose", ValueCollector<LazyLooseValue>());
    };
    BindTest::State eager;
    LazyState lazy;
    declare(eager);
    declare(lazy);
    EXPECT_EQ(LuaTest::Eval(lazy, "return rawget(debug.getregistry(), 'LazyLoose')"), "nil");
    LuaTest::Run(lazy, "local _ = debug.getregistry().LazyLoose");
    // Its other events are the builders' until its classes are built, which it has none of.
    const auto collector = [](lua_State* L, const char* type) {
        const std::string events = EventFunctions(L, type);
        return events.substr(events.find("__gc="));
    };
    EXPECT_EQ(collector(lazy, "LazyLoose"), collector(eager, "LazyLoose"));
    EXPECT_NE(collector(lazy, "LazyLoose"), collector(lazy, "Registry")) << "its own, not tolua's";
}

} // namespace
