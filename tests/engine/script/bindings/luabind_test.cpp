// The wrapper conventions: registration of the catalogue, argument tests and their error texts
// (checked for every bound function and variable by walking the binding tables), overloads,
// conversions, results, operators and the conversion of engine exceptions into Lua errors.
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "script/bindings/luabind.h"
#include "engine/script/bindings/luabindtestsupport.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using BindTest::ArgumentError;
using LuaTest::ErrorOf;
using LuaTest::Eval;

// ---- a probe class that exercises every argument and result kind -----------------------------

namespace {

struct Probe {
    int i = 0;
    unsigned u = 0;
    uint8_t b = 0;
    float f = 0;
    double d = 0;
    bool flag = false;
    Color color;
};

} // namespace

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(Probe, "Probe");
}
} // namespace Kelvane

namespace {

// A class derived from Probe, of its own pooled type.
struct ProbeChild : Probe {
    int extra = 0;
};

} // namespace

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(ProbeChild, "ProbeChild");
}
} // namespace Kelvane

namespace {

Probe MakeProbe() { return Probe(); }
ProbeChild MakeChild() { return ProbeChild(); }
int ChildExtra(const ProbeChild& c) { return c.extra + 1000; }
const char* Echo(const Probe&, const char* text) { return text; }
std::string EchoString(const Probe&, std::string text) { return "[" + text + "]"; }
int Optional(const Probe&, Opt<int, 7> n) { return n; }
bool Flag(const Probe&, bool v) { return v; }
int RedOf(const Probe&, const Color& c) { return c.red; }
bool IsNull(const Probe&, const Color* c) { return c == nullptr; }
std::tuple<int, std::string> Pair(const Probe&) { return std::make_tuple(3, std::string("three")); }
Color& ColorRef(Probe& p) { return p.color; }
Color ColorValue(const Probe& p) { return p.color; }
void Fail(const Probe&, const char* what) { throw std::runtime_error(what ? what : ""); }
void FailKelvane(const Probe&) { throw Exception("engine failure 42"); }
std::string OverInt(int) { return "int"; }
std::string OverText(const char*) { return "text"; }
int StateAware(lua_State* L, const Probe&, int n) { return lua_gettop(L) * 100 + n; }

const MemberList& ProbeMembers()
{
    static const MemberList rows{
        Var<&Probe::i>("i"),
        Var<&Probe::u>("u"),
        Var<&Probe::b>("b"),
        Var<&Probe::f>("f"),
        Var<&Probe::d>("d"),
        Var<&Probe::flag>("flag"),
        Var<&Probe::color>("color"),
        Var<&Probe::i>("readOnlyI", "readOnlyI", true),
        Ctor<&MakeProbe>(),
        Method<&Echo>("echo", "Echo"),
        Method<&EchoString>("echoString", "EchoString"),
        Method<&Optional>("optional", "Optional"),
        Method<&Flag>("flagOf", "Flag"),
        Method<&RedOf>("redOf", "RedOf"),
        Method<&IsNull>("isNull", "IsNull"),
        Method<&Pair>("pair", "Pair"),
        Method<&ColorRef>("colorRef", "ColorRef"),
        Method<&ColorValue>("colorValue", "ColorValue"),
        Method<&Fail>("fail", "Fail"),
        Method<&FailKelvane>("failKelvane", "FailKelvane"),
        Method<&StateAware>("stateAware", "StateAware"),
        Static<&OverInt>("over"),
        Static<&OverText>("over"),
        Delete<Probe>(),
    };
    return rows;
}

const MemberList& ChildMembers()
{
    static const MemberList rows{
        Var<&ProbeChild::extra>("extra"),
        Ctor<&MakeChild>(),
        Method<&ChildExtra>("childExtra", "ChildExtra"),
        Delete<ProbeChild>(),
    };
    return rows;
}

class ProbeState : public BindTest::State {
public:
    ProbeState()
    {
        tolua_usertype(L, "Probe");
        tolua_usertype(L, "ProbeChild");
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        RegisterClass(L, "Probe", "Probe", "", ValueCollector<Probe>(), &ProbeMembers());
        RegisterClass(L, "ProbeChild", "ProbeChild", "Probe", ValueCollector<ProbeChild>(), &ChildMembers());
        tolua_endmodule(L);
        Eval(L, "p = Probe()");
    }
};

} // namespace

// ---- conversions into the engine ----------------------------------------------------------------

struct ConversionCase {
    const char* code;
    const char* expected;
};

TEST(LuaBindConversions, NumbersBooleansAndTextsConvertByTheDeclaredType)
{
    ProbeState L;
    const ConversionCase cases[] = {
        // 32-bit integers: truncation toward zero; beyond the range they saturate, NaN gives 0.
        {"p.i = 1.9 return p.i", "1"},
        {"p.i = -1.9 return p.i", "-1"},
        {"p.i = 2147483647.9 local a = p.i p.i = -2147483648.9 return a, p.i", "2147483647,-2147483648"},
        {"p.i = 3e9 return p.i", "2147483647"},
        {"p.i = -3e9 return p.i", "-2147483648"},
        {"p.i = math.huge local a = p.i p.i = -math.huge return a, p.i", "2147483647,-2147483648"},
        {"p.i = 5 p.i = 0/0 return p.i", "0"},
        {"p.i = '12' return p.i", "12"},
        // Unsigned: 0..2^32-1 as themselves, -2^31..-1 as their two's complement, else saturated.
        {"p.u = 3e9 return p.u", "3000000000"},
        {"p.u = 2147483648 local a = p.u p.u = 4294967295.5 return a, p.u", "2147483648,4294967295"},
        {"p.u = -1 local a = p.u p.u = -2147483648 return a, p.u", "4294967295,2147483648"},
        {"p.u = 5e9 local a = p.u p.u = -3e9 return a, p.u", "4294967295,0"},
        {"p.u = math.huge local a = p.u p.u = -math.huge local b = p.u p.u = 5 p.u = 0/0 return a, b, p.u",
         "4294967295,0,0"},
        // Bytes keep the low 8 bits of the unsigned value.
        {"p.b = 300 return p.b", "44"},
        {"p.b = -1 return p.b", "255"},
        {"p.b = -1.9 return p.b", "255"},
        {"p.b = 256 return p.b", "0"},
        {"p.b = 3e9 + 7 local a = p.b p.b = 1e10 local b = p.b p.b = -1e10 return a, b, p.b", "7,255,0"},
        {"p.b = 5 p.b = 0/0 return p.b", "0"},
        // Single precision is rounded; double precision kept.
        {"p.f = 0.1 return string.format('%.17g', p.f)", "0.10000000149011612"},
        {"p.d = 0.1 return string.format('%.17g', p.d)", "0.10000000000000001"},
        // Beyond the float range: infinite from half a unit past the largest float, else rounded.
        {"p.f = 1e300 local a = p.f p.f = -1e39 return a, p.f", "inf,-inf"},
        {"p.f = 3.4028235e38 return string.format('%.9g', p.f)", "3.40282347e+38"},
        {"p.f = 3.4028235677973366e38 return p.f", "inf"},
        {"p.f = 0/0 return p.f ~= p.f", "true"},
        {"return Vector2.dot(Vector2(1e300, 0), Vector2(1e300, 0))", "inf"},
        // Booleans accept nil (false) and booleans.
        {"p.flag = true p.flag = nil return p.flag", "false"},
        {"p.flag = true return p.flag", "true"},
        // Texts: nil is a null text, numbers their text form, cut at the first zero byte.
        {"return p:echo(nil)", "nil"},
        {"return p:echo(12)", "12"},
        {"return p:echo('ab\\0cd')", "ab"},
        {"return p:echoString(nil)", "[]"},
        {"return p:echoString('ab\\0cd')", "[ab]"},
        // Optional arguments: absent gives the default; given, the value.
        {"return p:optional()", "7"},
        {"return p:optional(3)", "3"},
        {"return p:flagOf(nil), p:flagOf(false), p:flagOf(true)", "false,false,true"},
        // Class values by reference; pointers accept nil.
        {"return p:redOf(Color(9, 0, 0))", "9"},
        {"return p:isNull(nil), p:isNull(Color())", "true,false"},
        // The state parameter takes no position.
        {"return p:stateAware(5)", "205"},
    };
    for (const ConversionCase& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
}

TEST(LuaBindConversions, RefusedArgumentsAndAssignmentsRaiseTheConventionTexts)
{
    ProbeState L;
    const struct {
        const char* code;
        std::string expected;
    } cases[] = {
        {"p.i = nil", "invalid type in variable assignment.\n     value is 'nil'; 'number' expected.\n"},
        {"p.i = {}", "invalid type in variable assignment.\n     value is 'table'; 'number' expected.\n"},
        {"p.flag = 0", "invalid type in variable assignment.\n     value is 'number'; 'boolean' expected.\n"},
        {"p.color = nil", "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n"},
        {"p.color = 5", "invalid type in variable assignment.\n     value is 'number'; 'Color' expected.\n"},
        {"p:optional(nil)", ArgumentError("optional", 2, "nil", "number")},
        {"p:optional(1, 2)", ArgumentError("optional", 3, "number", "[no object]")},
        {"p:redOf(nil)", ArgumentError("redOf", 2, "nil", "value")},
        {"p:redOf(Vector2())", ArgumentError("redOf", 2, "Vector2", "const Color")},
        {"p:flagOf(1)", ArgumentError("flagOf", 2, "number", "boolean")},
        {"p:echo({})", ArgumentError("echo", 2, "table", "string")},
        {"Probe.echo(5, 'x')", ArgumentError("echo", 1, "number", "const Probe")},
        {"Probe.echo(nil, 'x')", "invalid 'self' in function 'Echo'"},
        {"Probe.over({})", ArgumentError("over", 1, "table", "number")},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(L, c.code), c.expected) << c.code;
    // A refused assignment leaves the member as it was.
    EXPECT_EQ(Eval(L, "p.i = 5 pcall(function() p.i = {} end) return p.i"), "5");
}

TEST(LuaBindConversions, OverloadsAreTriedFromTheLastRegisteredAndOrderDecidesBetweenEqualTests)
{
    ProbeState L;
    // The text overload is registered last and accepts numbers too.
    EXPECT_EQ(Eval(L, "return Probe.over(5)"), "text");
    EXPECT_EQ(Eval(L, "return Probe.over('x')"), "text");
    // The number overload is reached when the text test fails... and no value passes a number
    // test but not a text test, so the first registered only shows in the error.
    EXPECT_EQ(ErrorOf(L, "Probe.over(true)"), ArgumentError("over", 1, "boolean", "number"));
}

// ---- results -----------------------------------------------------------------------------------

TEST(LuaBindResults, ValuesAreCollectedCopiesReferencesPointIntoTheEngineAndTuplesGiveSeveral)
{
    ProbeState L;
    EXPECT_EQ(Eval(L, "return p:pair()"), "3,three");
    // A reference writes through to the engine's object.
    EXPECT_EQ(Eval(L, "local c = p:colorRef() c.red = 77 return p.color.red"), "77");
    // A value is a copy.
    EXPECT_EQ(Eval(L, "local c = p:colorValue() c.red = 1 return p.color.red"), "77");
    // A class-typed member reads as a reference and assigns by copy.
    EXPECT_EQ(Eval(L, "p.color = Color(1, 2, 3, 4) local r = p.color r.green = 50 return p.color.green"), "50");
    // The same pointer pushed twice under one type is the same Lua object.
    EXPECT_EQ(Eval(L, "return rawequal(p:colorRef(), p:colorRef()), rawequal(Input.mouse, Input.mouse)"), "true,true");
    // Values are pooled and registered for collection; references are not.
    ObjectPool<Color>& pool = LuaObjectPool<Color>::ThreadInstance();
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned before = pool.Count();
    Eval(L, "keep1, keep2 = p:colorValue(), p:colorRef()");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before + 1);
    Eval(L, "keep1, keep2 = nil, nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before);
}

TEST(LuaBindResults, DeleteGivesAValueBackOnceAndRefusesWhatTheScriptDoesNotOwn)
{
    ProbeState L;
    ObjectPool<Probe>& pool = LuaObjectPool<Probe>::ThreadInstance();
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned before = pool.Count();
    Eval(L, "d = Probe() d.i = 5");
    ASSERT_EQ(pool.Count(), before + 1);
    EXPECT_EQ(Eval(L, "d:delete()"), "");
    EXPECT_EQ(pool.Count(), before);
    // The emptied object: a second delete, any use and its collection give nothing back.
    EXPECT_NE(ErrorOf(L, "Probe.delete(d)").find("invalid 'self' in function 'delete'"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "return d.i").find("invalid 'self' in accessing variable 'i'"), std::string::npos);
    Eval(L, "d = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before);
    // Had a slot gone back twice, the next two values would share it.
    EXPECT_EQ(Eval(L, "a, b = Probe(), Probe() a.i = 1 b.i = 2 return a.i, rawequal(a, b)"), "1,false");
    // What the script does not own stays.
    Probe engineOwned;
    tolua_pushusertype(L, &engineOwned, "Probe");
    lua_setglobal(L, "r");
    EXPECT_NE(ErrorOf(L, "r:delete()").find("delete: the Probe was not made by this thread's scripts"),
              std::string::npos);
    EXPECT_EQ(Eval(L, "r.i = 3 return r.i"), "3");
    // An emptied object given where an object is needed is refused, never read.
    Eval(L, "ref = p:colorRef()");
    lua_getglobal(L, "p");
    Probe* probe = static_cast<Probe*>(ToObject(L, -1));
    lua_pop(L, 1);
    ForgetReference(L, &probe->color, "Color");
    EXPECT_NE(ErrorOf(L, "return p:redOf(ref)").find("error in function 'redOf'."), std::string::npos);
    EXPECT_NE(ErrorOf(L, "p.color = ref").find("invalid type in variable assignment."), std::string::npos);
    const char* wrong[] = {"Probe.delete(a, 1)", "Probe.delete(Color())", "Probe.delete({})", "Probe.delete()"};
    for (const char* code : wrong) EXPECT_NE(ErrorOf(L, code).find("error in function 'delete'."), std::string::npos) << code;
    EXPECT_NE(ErrorOf(L, "Probe.delete(nil)").find("invalid 'self' in function 'delete'"), std::string::npos);
    Eval(L, "a, b, r = nil, nil, nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before);
}

TEST(LuaBindResults, ReadOnlyVariablesKeepAssignedValuesInTheObjectsPeer)
{
    ProbeState L;
    EXPECT_EQ(Eval(L, "p.i = 4 p.readOnlyI = 10 local q = Probe() q.i = 6 return p.readOnlyI, q.readOnlyI, p.i"),
              "10,6,4");
    EXPECT_EQ(Eval(L, "local v = Vector2(3, 4) v.length = 1 return v.length, Vector2(3, 4).length"), "1,5");
}

// ---- member lookup ---------------------------------------------------------------------------------

TEST(LuaBindIndex, ObjectsFindPeerValuesFirstThenTheirClassThenTheirBases)
{
    ProbeState L;
    const ConversionCase cases[] = {
        // Own variables and methods.
        {"local c = ProbeChild() c.extra = 5 return c.extra, c:childExtra()", "5,1005"},
        // Members of the base class, variables and methods, on a derived object.
        {"local c = ProbeChild() c.i = 7 c.color = Color(1, 2, 3) return c.i, c.color.green, c:optional(), "
         "c:echo('e')",
         "7,2,7,e"},
        // A base method called with the derived object as its argument works; the reverse is refused.
        {"return Probe.optional(ProbeChild(), 4), (pcall(ProbeChild.childExtra, Probe()))", "4,false"},
        // A value set on an object lands in its peer and hides methods and variables of that name.
        {"local q = Probe() q.echo = 'peer' q.note = 1 return q.echo, q.note, p.note, type(p.echo)",
         "peer,1,nil,function"},
        {"local q = Probe() tolua.setpeer(q, {i = 'from peer'}) return q.i", "from peer"},
        // A variable is written into the object even when it has a peer.
        {"local q = Probe() q.note = 1 q.i = 5 return q.i, rawget(tolua.getpeer(q), 'i')", "5,nil"},
        // The events called directly with an object of another class never read or write it as one
        // of theirs.
        {"return getmetatable(p).__index(Color(7, 8, 9, 10), 'i')", "nil"},
        {"local c = Color(7, 8, 9, 10) getmetatable(p).__newindex(c, 'i', 5) "
         "return c.red, c.green, c.blue, c.alpha",
         "7,8,9,10"},
        // Unknown names read nil; numeric keys go to the index function when the class has one.
        {"return p.nothing, p[1]", "nil,nil"},
        {"local b = Bytes() b:add(9) return b[1], b.count, b.empty", "9,1,false"},
        // Class tables read their class-level variables and functions.
        {"return Vector2.zero.x, Vector2.unitY.y, type(Vector2.dot), type(ProbeChild.childExtra)",
         "0,1,function,function"},
    };
    for (const ConversionCase& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
}

// Members of a base class found once are looked up again in the same order: a value the class
// table gains later hides the base variable, a peer still comes first, and the texts of refused
// assignments and of emptied objects are those of the base class's own objects.
TEST(LuaBindIndex, InheritedMembersKeepTheirOrderAfterTheFirstLookup)
{
    ProbeState L;
    const ConversionCase cases[] = {
        // Read and written many times (after the first, from the class's remembered rows).
        {"c = ProbeChild() for k = 1, 3 do c.i = k * 2 c.d = c.i + 0.5 end return c.i, c.d, c.flag", "6,6.5,false"},
        // A value the derived class table gains hides the base variable at once, and goes again.
        {"rawset(ProbeChild, 'd', 'derived value') local r = c.d rawset(ProbeChild, 'd', nil) c.i = 9 "
         "return r, c.d, c.i",
         "derived value,6.5,9"},
        // A peer value comes before base variables; a base variable is still written into the object.
        {"local q = ProbeChild() q.i = 1 q.note = 2 q.i = 3 return q.i, q.note, rawget(tolua.getpeer(q), 'i')",
         "3,2,nil"},
        // Unknown and numeric-looking names read nil on a derived object.
        {"return c.nothing, c['1'], c.nothing", "nil,nil,nil"},
        // The inherited method and the class-level members still resolve through the classes.
        {"return c:echo('x'), type(c.echo), c:optional()", "x,function,7"},
    };
    for (const ConversionCase& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
    // Refused assignments of inherited variables give the base class's texts and change nothing.
    for (const char* code : {"p.i = {}", "p.flag = 0", "p.color = 5"}) {
        const std::string own = ErrorOf(L, code);
        const std::string inherited = std::string("c") + (code + 1);
        EXPECT_FALSE(own.empty()) << code;
        EXPECT_EQ(ErrorOf(L, inherited), own) << inherited;
        EXPECT_EQ(ErrorOf(L, inherited), own) << inherited; // again, from the remembered row
    }
    EXPECT_EQ(Eval(L, "return c.i, c.flag"), "9,false");
    // An emptied object refuses its inherited variables as its own.
    EXPECT_EQ(ErrorOf(L, "local q = ProbeChild() q.i = 1 q:delete() return q.i"),
              "invalid 'self' in accessing variable 'i'");
    EXPECT_EQ(ErrorOf(L, "local q = ProbeChild() q.i = 1 local r = q.i q:delete() q.i = 2"),
              "invalid 'self' in accessing variable 'i'");
}

// A peer that is no table is refused: kept as the object's environment, it crashed the next read.
TEST(LuaBindIndex, SetPeerRefusesPeersThatAreNoTable)
{
    ProbeState L;
    for (const char* peer : {"''", "'text'", "5", "true", "print", "coroutine.create(print)", "Color(1, 2, 3)"}) {
        const std::string code = std::string("local q = Probe() q.i = 3 local ok, e = pcall(tolua.setpeer, q, ") + peer +
                                 ") return ok, e:match('peer must be a table') ~= nil, q.i, q.nothing";
        EXPECT_EQ(Eval(L, code), "false,true,3,nil") << peer;
        // The same through a vector, whose reads the compiled paths may serve.
        const std::string vector = std::string("local v = Vector3.new(1, 2, 3) local ok = pcall(tolua.setpeer, v, ") +
                                   peer + ") local s = 0 for i = 1, 300 do s = s + v.x + v.z end return ok, s, v.y";
        EXPECT_EQ(Eval(L, vector), "false,1200,2") << peer;
    }
    // Tables and nil still set and clear a peer.
    EXPECT_EQ(Eval(L, "local q = Probe() tolua.setpeer(q, {i = 'p'}) local a = q.i tolua.setpeer(q, nil) "
                      "return a, q.i ~= 'p'"),
              "p,true");
}

TEST(LuaBindIndex, TakeAndReleaseOwnershipServePooledValuesAndReferencesAlike)
{
    ProbeState L;
    ObjectPool<Probe>& pool = LuaObjectPool<Probe>::ThreadInstance();
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned before = pool.Count();
    // Released, a collected value stays lent; taken again, it goes back.
    EXPECT_EQ(Eval(L, "kept = Probe() return tolua.releaseownership(kept), tolua.releaseownership(kept)"),
              "true,false");
    Eval(L, "kept = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before + 1);
    // Made by new, a value is collected like the others: Lua owns it from the start.
    EXPECT_EQ(Eval(L, "again = Probe:new() return tolua.takeownership(again)"), "false");
    Eval(L, "again = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before + 1);
    EXPECT_EQ(Eval(L, "again = Probe:new() return tolua.releaseownership(again), tolua.takeownership(again)"),
              "true,true");
    Eval(L, "again = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before + 1);
    // A reference into another object: owned or not, it is never given to a pool.
    EXPECT_EQ(Eval(L, "local r = p:colorRef() return tolua.takeownership(r), tolua.releaseownership(r)"),
              "true,true");
    EXPECT_EQ(Eval(L, "return tolua.takeownership(5)"), "false");
}

// ---- engine failures -------------------------------------------------------------------------------

TEST(LuaBindErrors, EngineExceptionsReachScriptsAsCatchableErrorsCarryingTheirText)
{
    ProbeState L;
    const ConversionCase cases[] = {
        {"p:fail('std failure 7')", "std failure 7"},
        {"p:failKelvane()", "engine failure 42"},
        {"local s = ByteStream() s:writeBoolean(true) s:writeBoolean(true) s:writeBoolean(true) s:readInt()",
         "ByteStream.GetBatch() overflow! (count=3, size=4)"},
        {"Bytes()[1] = 5", "invalid vector<T> subscript"},
        {"local x = Bytes()[0]", "invalid vector<T> subscript"},
        {"Bytes.new(-1)", "vector<T> too long"},
        {"Input.keyboard:isKeyPressed(256)", "invalid array<T, N> subscript"},
        {"Input.keyboard:isKeyPressed(-1)", "invalid array<T, N> subscript"},
    };
    for (const ConversionCase& c : cases) EXPECT_EQ(ErrorOf(L, c.code), c.expected) << c.code;
    // The script's position is in front of the text, and pcall catches it.
    EXPECT_EQ(Eval(L, "local ok, e = pcall(function() p:fail('x') end) return ok, e:match('^%[string .*%]:1: x$') ~= nil"),
              "false,true");
    EXPECT_EQ(Eval(L, "return Input.keyboard:isKeyPressed(255)"), "false");
}

TEST(LuaBindErrors, WrappersInsideCoroutinesRaiseOnTheCoroutine)
{
    ProbeState L;
    EXPECT_EQ(Eval(L, "local co = coroutine.create(function() local s = ByteStream() return s:readInt() end) "
                      "local ok, e = coroutine.resume(co) return ok, string.find(e, 'overflow!', 1, true) ~= nil"),
              "false,true");
    EXPECT_EQ(Eval(L, "return coroutine.wrap(function() return Color(1, 2, 3).blue end)()"), "3");
}

// ---- operators and calls ----------------------------------------------------------------------------

TEST(LuaBindOperators, OperatorsNeedAnObjectOnTheLeftAndClassesWithoutConstructorCannotBeCalled)
{
    BindTest::State L;
    EXPECT_EQ(Eval(L, "local v = Vector2.new(1, 2) * 2 return v.x, v.y"), "2,4");
    EXPECT_EQ(ErrorOf(L, "local v = 2 * Vector2.new(1, 2)"), "Attempt to perform operation on an invalid operand");
    EXPECT_EQ(ErrorOf(L, "Mouse()"), "Attempt to call a non-callable object.");
    // Index 1 of a Bytes value is its first byte; indexes are written through .seti.
    EXPECT_EQ(Eval(L, "local b = Bytes() b:add(7) b:add(8) b[2] = 300 return b[1], b[2], b.count"), "7,44,2");
}

// ---- the catalogue --------------------------------------------------------------------------------

TEST(LuaBindCatalogue, TheFirstPassMakesEveryTableInItsKindAndLeavesTheStackAsItFoundIt)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushinteger(L, 42);
    EXPECT_EQ(tolua_Kelvane_open(L), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(OpenEngineExtensionBindings(L), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);

    EXPECT_EQ(GeneratedUserTypes().size(), 63u);
    for (const char* name : GeneratedUserTypes()) {
        luaL_getmetatable(L, name);
        EXPECT_TRUE(lua_istable(L, -1)) << name;
        lua_pop(L, 1);
    }
    for (const char* name : ExtensionUserTypes()) {
        luaL_getmetatable(L, name);
        EXPECT_TRUE(lua_istable(L, -1)) << name;
        lua_pop(L, 1);
    }
    size_t classes = 0, modules = 0;
    for (const CatalogueEntry& e : GeneratedCatalogue()) {
        lua_getglobal(L, e.name);
        EXPECT_TRUE(lua_istable(L, -1)) << e.name;
        if (e.kind == CatalogueEntry::Kind::Class) {
            ++classes;
            // The class table is the metatable of its objects.
            luaL_getmetatable(L, e.name);
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << e.name;
            lua_pop(L, 1);
        } else {
            ++modules;
        }
        lua_pop(L, 1);
    }
    EXPECT_EQ(classes, 62u);
    EXPECT_EQ(modules, 18u + 25u);
    // Inheritance: a derived class accepts what its base accepts.
    EXPECT_EQ(LuaTest::Eval(L, "return getmetatable(Quaternion) == Vector4, getmetatable(UIPanel) == UINode"),
              "true,true");
    EXPECT_EQ(LuaTest::Eval(L, "return next(AtlasTextureManager)"), "nil");
    EXPECT_EQ(LuaTest::Eval(L, "return TextureLocation.TEXTURE, TextureLocation.ATLAS_AREA, FadingState.NoFading, "
                                "FadingState.FadingIn, FadingState.FadingOut"),
              "0,1,0,1,2");
    EXPECT_EQ(LuaTest::Eval(L, "return type(tolua.takeownership), type(tolua.releaseownership), type(tolua.cast)"),
              "function,function,function");
    lua_close(L);
}

TEST(LuaBindCatalogue, LuaopenRegistersTheSameFirstPass)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(luaopen_Kelvane(L), 1);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(LuaTest::Eval(L, "return Color(1, 2, 3).green, type(Vector2.clone), Vector2.zero"), "2,function,nil");
    lua_close(L);
}

TEST(LuaBindCatalogue, EveryFormOfTheGeneratedConstructorIsCollected)
{
    BindTest::State L(false);
    ObjectPool<Color>& pool = LuaObjectPool<Color>::ThreadInstance();
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned before = pool.Count();
    EXPECT_EQ(Eval(L, "made = Color:new(1, 2, 3) return made.red, made.alpha"), "1,255");
    Eval(L, "made = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before) << "the slot of new went back";
    Eval(L, "local a, b, c = Color:new_local(1, 2, 3), Color(4, 5, 6), Color:new(7, 8, 9)");
    EXPECT_EQ(pool.Count(), before + 3);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before);
    // Released by the script, an object stays lent until it is owned again.
    Eval(L, "kept = Color:new(7, 8, 9) tolua.releaseownership(kept) kept = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before + 1);
    // With a dot there is no class table: the generated new refuses.
    EXPECT_EQ(ErrorOf(L, "Color.new(1, 2, 3)"), ArgumentError("new", 1, "number", "Color"));
    // One string: the first-registered form (no arguments) describes the failure.
    EXPECT_EQ(ErrorOf(L, "Color:new('x')"), ArgumentError("new", 2, "string", "[no object]"));
    // A trailing nil is a fourth argument.
    EXPECT_EQ(ErrorOf(L, "Color:new(1, 2, 3, nil)"), ArgumentError("new", 2, "number", "[no object]"));
    // The extension's new takes its arguments from position 1 and is collected.
    BindTest::State full;
    const unsigned mid = pool.Count();
    EXPECT_EQ(Eval(full, "local a = Color.new(1, 2, 3) return a.blue"), "3");
    lua_gc(full, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), mid);
}

// The sample value a test hands to a parameter of the expected type.
namespace {

std::string SampleFor(const std::string& expected)
{
    std::string type = expected;
    if (type.compare(0, 6, "const ") == 0) type = type.substr(6);
    if (type == "number") return "1";
    if (type == "boolean") return "true";
    if (type == "string") return "'x'";
    if (type == "value") return "1";
    if (type == "Mouse") return "Input.mouse";
    if (type == "Keyboard") return "Input.keyboard";
    if (type == "Joystick") return "Input.joystick";
    if (type == "KeyTrigger") return "Input.keyboard:getPressDownTrigger(65)";
    if (type == "HotKeyCombination") return "Input.keyboard:getHotKeys(65)";
    if (type == "IntegratedEnv") return "testEnv";
    if (type == "Schedule") return "testSchedule";
    if (type == "Registry") return "testRegistry";
    if (type == "Touch") return "testTouch";
    if (type == "JoystickDevice") return "Input.joystick[1]";
    if (type == "ImageInfo") return "ImageInfo(1, 1, 4)";
    if (type == "TextureLocation") return "TextureLocation(0, 1)";
    if (type == "table") return "{}";
    // Scene and skeleton objects with something to reach: an entity with the component, a joint, a
    // collection with a root, an event of an animator.
    if (type == "GameObject") return "GameObject.instantiate()";
    if (type == "TransformComponentWrapper") return "GameObject.instantiate().transform";
    static const std::map<std::string, std::string> components{
        {"CameraComponentWrapper", "3) return g.camera"},
        {"MeshFilterComponentWrapper", "4) return g.meshFilter"},
        {"MeshRendererComponentWrapper", "5) return g.meshRenderer"},
        {"CanvasComponentWrapper", "6) return g.canvas"},
    };
    auto component = components.find(type);
    if (component != components.end())
        return "(function() local g = GameObject.instantiate() g:addComponent(" + component->second + " end)()";
    if (type == "Joint2D") return "Joint2D('j', Vector2(), Size(2, 2))";
    if (type == "JointCollection2D") return "(function() local c = JointCollection2D() c.root = Joint2D('r', Vector2(), Size()) return c end)()";
    if (type == "ClipCollection2D") return "ClipCollection2D(JointCollection2D())";
    if (type == "AnimationEvent")
        return "(function() local c = JointCollection2D() c.root = Joint2D('r', Vector2(), Size()) "
               "local clips = ClipCollection2D(c) clips:addClip({name = 'c', time = 1}) local b = JointBody2D(c) "
               "b:setAnimator(clips, AnimatorData2D.new({})) return b.animator:createEventAtTimePoint('c', 0.5) end)()";
    // A node handle holds a node; a layer is a node's.
    if (type == "UINode") return "UIPanel()";
    if (type == "UINodeDrawLayer") return "UIPanel():getPreDrawLayer(0)";
    return type + "()"; // value classes: their class call
}

struct CatalogueState : BindTest::State {
    CatalogueState() : env(false)
    {
        tolua_pushusertype(L, &env, "IntegratedEnv");
        lua_setglobal(L, "testEnv");
        scheduleID = env.CreateSchedule(1);
        PushValue(L, ScheduleHandle{&env, scheduleID});
        lua_setglobal(L, "testSchedule");
        tolua_pushusertype(L, &registry, "Registry");
        lua_setglobal(L, "testRegistry");
        tolua_pushusertype(L, &touch, "Touch");
        lua_setglobal(L, "testTouch");
    }
    ~CatalogueState() { env.ClearAllSchedules(); }
    IntegratedEnv env;
    EntityID scheduleID;
    LuaRefRegistryWrapper registry;
    TouchLocation touch;
};

// Calls the function at the top of the stack (popped) as global __f with the argument text.
std::string ErrorOfCall(lua_State* L, const std::string& args)
{
    lua_setglobal(L, "__f");
    return ErrorOf(L, "__f(" + args + ")");
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

template <class F>
void ForEachList(F&& f)
{
    for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()}) {
        for (const CatalogueEntry& e : *catalogue) {
            if (e.members) f(e, *e.members());
        }
    }
}

} // namespace

TEST(LuaBindCatalogue, EveryFunctionRaisesItsArgumentErrorWithWhatItsFirstOverloadExpected)
{
    CatalogueState L;
    int checked = 0;
    ForEachList([&](const CatalogueEntry& e, const MemberList& list) {
        for (const OverloadGroup& group : list.Groups()) {
            const Overload& first = *group.overloads.front();
            const std::string expected = first.expected.empty() ? "[no object]" : first.expected.front();
            const std::string errorName = group.errorText.substr(std::string("#ferror in function '").size(),
                                                                 group.errorText.size() - 23);
            PushGroupFunction(L, group);
            EXPECT_EQ(ErrorOfCall(L, "coroutine.create(print)"), ArgumentError(errorName, 1, "thread", expected))
                << e.name << "." << group.name;
            ++checked;
        }
    });
    EXPECT_GT(checked, 100);
}

// Every overload called with a value of each of its declared kinds reaches its engine operation:
// it returns, or fails for a reason of the operation, never with an argument error. Run in a
// folder of its own, as the file functions take the sample text as a path.
TEST(LuaBindCatalogue, EveryOverloadRunsWithArgumentsOfItsDeclaredKinds)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(KvTest::TestFolder("catalogue"));
    {
        CatalogueState L;
        int checked = 0;
        ForEachList([&](const CatalogueEntry& e, const MemberList& list) {
            for (const OverloadGroup& group : list.Groups()) {
                // Shows a folder window when its path exists: called in the file tests instead.
                if (group.name == "openFolderWindow") continue;
                for (const Overload* o : group.overloads) {
                    std::vector<std::string> args;
                    for (size_t k = 0; k < o->expected.size(); ++k) {
                        const bool classTable = k == 0 && o->form == CallForm::Constructor;
                        args.push_back(classTable ? std::string(e.name) : SampleFor(o->expected[k]));
                    }
                    PushGroupFunction(L, group);
                    lua_setglobal(L, "__f");
                    const LuaTest::Outcome outcome = LuaTest::Run(L, "return __f(" + Join(args) + ")");
                    EXPECT_TRUE(outcome.ok || outcome.text.find("error in function '") == std::string::npos)
                        << e.name << "." << group.name << "(" << Join(args) << "): " << outcome.text;
                    ++checked;
                }
            }
        });
        EXPECT_GT(checked, 300);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    g_input.ClearAllListeners();
    std::filesystem::current_path(previous);
}

TEST(LuaBindCatalogue, EveryFunctionIsReachableUnderItsNameInItsTable)
{
    CatalogueState L;
    ForEachList([&](const CatalogueEntry& e, const MemberList& list) {
        for (const Member& row : list.Rows()) {
            const std::string where = std::string(e.name) + "." + row.name;
            switch (row.kind) {
            case Member::Kind::Function:
            case Member::Kind::Raw:
                EXPECT_EQ(Eval(L, std::string("return type(rawget(") + e.name + ", '" + row.name + "'))"), "function")
                    << where;
                break;
            case Member::Kind::Constructor:
                EXPECT_EQ(Eval(L, std::string("return type(rawget(") + e.name + ", 'new_local')) .. type(rawget(" +
                                      e.name + ", '.call'))"),
                          "functionfunction")
                    << where;
                break;
            case Member::Kind::Variable:
                EXPECT_EQ(Eval(L, std::string("return type(rawget(") + e.name + ", '.get')['" + row.name + "'])"),
                          "function")
                    << where;
                EXPECT_EQ(Eval(L, std::string("local s = rawget(") + e.name + ", '.set') return s ~= nil and s['" +
                                      row.name + "'] ~= nil"),
                          row.write ? "true" : "false")
                    << where;
                break;
            case Member::Kind::Constant:
                EXPECT_EQ(Eval(L, std::string("return rawget(") + e.name + ", '" + row.name + "')"),
                          std::to_string(static_cast<long long>(row.constant)))
                    << where;
                break;
            }
        }
    });
}

TEST(LuaBindCatalogue, EveryMethodGivenNilAsItsObjectNamesTheEngineOperation)
{
    CatalogueState L;
    int checked = 0;
    ForEachList([&](const CatalogueEntry& e, const MemberList& list) {
        for (const Member& row : list.Rows()) {
            if (row.kind != Member::Kind::Function || row.overload.form != CallForm::Method) continue;
            std::vector<std::string> args{"nil"};
            for (size_t k = 1; k < row.overload.expected.size(); ++k) args.push_back(SampleFor(row.overload.expected[k]));
            PushGroupFunction(L, *list.FindGroup(row.name));
            EXPECT_EQ(ErrorOfCall(L, Join(args)), std::string("invalid 'self' in function '") + row.overload.engineName + "'")
                << e.name << "." << row.name << "(" << Join(args) << ")";
            ++checked;
        }
    });
    EXPECT_GT(checked, 50);
}

TEST(LuaBindCatalogue, EveryObjectVariableChecksItsObjectAndEverySetterItsValue)
{
    CatalogueState L;
    int checked = 0;
    ForEachList([&](const CatalogueEntry& e, const MemberList& list) {
        for (const Member& row : list.Rows()) {
            if (row.kind != Member::Kind::Variable) continue;
            const std::string where = std::string(e.name) + "." + row.name;
            if (!row.hasSelf) {
                // Class and module values read without an object.
                EXPECT_TRUE(LuaTest::Run(L, std::string("return ") + e.name + "." + row.name).ok) << where;
                continue;
            }
            PushVariableGetter(L, row);
            EXPECT_EQ(ErrorOfCall(L, "nil"), std::string("invalid 'self' in accessing variable '") + row.engineName + "'")
                << where;
            // An object of another class is refused the same way.
            PushVariableGetter(L, row);
            EXPECT_EQ(ErrorOfCall(L, "ListenerID()"),
                      std::string("invalid 'self' in accessing variable '") + row.engineName + "'")
                << where;
            // Read through an object of the class, the getter works.
            EXPECT_TRUE(LuaTest::Run(L, "return " + SampleFor(e.name) + "." + row.name).ok) << where;
            if (row.write && row.convertsAny) {
                // The extension's properties convert what they are given.
                PushVariableSetter(L, row);
                lua_setglobal(L, "__f");
                const LuaTest::Outcome o = LuaTest::Run(L, "__f(" + SampleFor(e.name) + ", {})");
                EXPECT_TRUE(o.ok) << where << ": " << o.text;
            } else if (row.write) {
                PushVariableSetter(L, row);
                EXPECT_EQ(ErrorOfCall(L, SampleFor(e.name) + ", {}"),
                          std::string("invalid type in variable assignment.\n     value is 'table'; '") + row.valueType +
                              "' expected.\n")
                    << where;
            }
            ++checked;
        }
    });
    EXPECT_GT(checked, 20);
}

TEST(LuaBindCatalogue, EveryClassWithoutConstructorRefusesToBeCalled)
{
    CatalogueState L;
    int checked = 0;
    for (const CatalogueEntry& e : GeneratedCatalogue()) {
        if (e.kind != CatalogueEntry::Kind::Class) continue;
        bool constructible = false;
        ForEachList([&](const CatalogueEntry& other, const MemberList& list) {
            if (std::string(other.name) != e.name) return;
            for (const Member& row : list.Rows()) constructible |= row.kind == Member::Kind::Constructor;
        });
        if (constructible) {
            EXPECT_TRUE(LuaTest::Run(L, "return " + SampleFor(e.name)).ok) << e.name;
        } else if (std::string(e.name) == "IntegratedClient") {
            // Reopened with variables, its table's metatable is a module metatable (which has no
            // call event), so Lua itself refuses the call.
            EXPECT_EQ(ErrorOf(L, "IntegratedClient()"), "attempt to call global 'IntegratedClient' (a table value)");
        } else {
            EXPECT_EQ(ErrorOf(L, std::string(e.name) + "()"), "Attempt to call a non-callable object.") << e.name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}
