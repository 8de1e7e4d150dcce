// The index event written in Lua for a bound class (InstallVariablePaths) against the C event it
// stands in for: a base class and a class derived from it, with variables of every plain kind
// (data members and noexcept getters, their own and inherited), getters that are not plain, and
// methods. Each chunk runs on a state where the derived class has the Lua event and on one where
// it has not, once interpreted and then often enough for the JIT to take it; both must give the
// same results and errors. Then a loop of reads must compile without aborting.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/script/bindings/luabindtestsupport.h"
#include "script/bindings/luabind.h"
#include "script/bindings/luacompiledpaths.h"

namespace {

enum class VariablePathsMood : int16_t { Calm = -3, Angry = 9 };

struct VariablePathsBase {
    double x = 0.1;
    int32_t width = -7;
    bool standing = true;
};

struct VariablePathsEntity : VariablePathsBase {
    float scale = 0.1f;
    uint8_t flags = 200;
    int64_t big = (int64_t(1) << 53) + 1;
    VariablePathsMood mood = VariablePathsMood::Calm;
    bool hurry = false;
    double speed = 2.5;
};

} // namespace

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(VariablePathsBase, "VariablePathsNS::Base");
KV_LUA_REFERENCE_CLASS(VariablePathsEntity, "VariablePathsNS::Entity");
} // namespace LuaBind
} // namespace Kelvane

namespace {

using namespace Kelvane::LuaBind;

double VariablePathsCenter(const VariablePathsBase& b) noexcept { return b.x + b.width / 2; }
bool VariablePathsWide(const VariablePathsBase& b) noexcept { return b.width > 10; }
int64_t VariablePathsBig(const VariablePathsEntity& e) noexcept { return e.big; }
double VariablePathsDouble(const VariablePathsEntity& e) noexcept { return e.speed * 2; }
float VariablePathsScaled(const VariablePathsEntity& e) noexcept { return e.scale * 3; }
// Not plain: may throw, so the C event keeps it.
double VariablePathsChecked(const VariablePathsEntity& e)
{
    if (e.speed < 0) throw std::invalid_argument("negative speed");
    return e.speed;
}
void VariablePathsSetSpeed(VariablePathsEntity& e, double v) { e.speed = v; }
double VariablePathsTwice(const VariablePathsEntity& e, double k) { return e.speed * k; }

const MemberList& VariablePathsBaseMembers()
{
    static const MemberList rows{
        Pure(Var<&VariablePathsBase::x>("x")),
        Pure(Var<&VariablePathsBase::width>("width")),
        Pure(Var<&VariablePathsBase::standing>("standing")),
        Pure(Property<&VariablePathsCenter>("centerX")),
        Pure(Property<&VariablePathsWide>("wide")),
        // Shadowed by the derived class's own variable of that name.
        Pure(Var<&VariablePathsBase::width>("speed")),
    };
    return rows;
}

const MemberList& VariablePathsEntityMembers()
{
    static const MemberList rows{
        Pure(Var<&VariablePathsEntity::scale>("scale")),
        Pure(Var<&VariablePathsEntity::flags>("flags")),
        Pure(Property<&VariablePathsBig>("big")),
        Pure(Var<&VariablePathsEntity::mood>("mood")),
        Pure(Var<&VariablePathsEntity::hurry>("hurry")),
        Property<&VariablePathsDouble, &VariablePathsSetSpeed>("doubled"),
        Pure(Property<&VariablePathsScaled>("scaled")),
        Property<&VariablePathsChecked, &VariablePathsSetSpeed>("checked"),
        Pure(Var<&VariablePathsEntity::speed>("speed")),
        Pure(Method<&VariablePathsTwice>("Twice", "Twice")),
    };
    return rows;
}

// A state with both classes, an entity e, a second entity f and a base object b, the entity n
// whose object is gone; with or without the Lua event on the entity class.
class VariablePathsState : public BindTest::State {
public:
    explicit VariablePathsState(bool luaEvent) : BindTest::State(false)
    {
        tolua_usertype(L, "VariablePathsNS::Base");
        tolua_usertype(L, "VariablePathsNS::Entity");
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "VariablePathsNS", 0);
        tolua_beginmodule(L, "VariablePathsNS");
        RegisterClass(L, "Base", "VariablePathsNS::Base", "", nullptr, &VariablePathsBaseMembers());
        RegisterClass(L, "Entity", "VariablePathsNS::Entity", "VariablePathsNS::Base", nullptr, &VariablePathsEntityMembers());
        tolua_endmodule(L);
        tolua_endmodule(L);
        if (luaEvent) InstallVariablePaths(L, "VariablePathsNS::Entity");
        const struct {
            const char* name;
            const void* object;
            const char* type;
        } globals[] = {{"e", &entity, "VariablePathsNS::Entity"},
                       {"f", &other, "VariablePathsNS::Entity"},
                       {"b", &base, "VariablePathsNS::Base"},
                       {"n", &gone, "VariablePathsNS::Entity"}};
        for (const auto& g : globals) {
            PushReference(L, g.object, g.type);
            lua_setglobal(L, g.name);
        }
        ForgetReference(L, &gone, "VariablePathsNS::Entity");
        other.speed = -1;
        other.width = 40;
        other.hurry = true;
    }

    VariablePathsEntity entity, other, gone;
    VariablePathsBase base;
};

// Formats results exactly, runs the case once interpreted, then often enough for the JIT to take
// it, and gives the last outcome.
const char* const kVariablePathsPrelude = R"lua(
local function show(...)
  local out = {}
  for i = 1, select("#", ...) do
    local x = select(i, ...)
    out[i] = type(x) == "number" and string.format("%.17g", x) or tostring(x)
  end
  return table.concat(out, " ")
end
local function run(f)
  local first = show(pcall(f))
  local last
  for i = 1, 300 do last = show(pcall(f)) end
  assert(first == last, "the interpreted and the repeated runs differ: " .. first .. " / " .. last)
  return last
end
)lua";

std::string RunVariablePathsCase(lua_State* L, const std::string& body)
{
    return LuaTest::Eval(L, std::string(kVariablePathsPrelude) + "return run(function() " + body + " end)");
}

TEST(LuaVariablePaths, TheClassGetsTheLuaEventAndTheOtherStateKeepsTheCOne)
{
    VariablePathsState fast(true), plain(false);
    const std::string what = "return debug.getinfo(getmetatable(e).__index, 'S').what, "
                             "debug.getinfo(getmetatable(b).__index, 'S').what";
    EXPECT_EQ(LuaTest::Eval(fast, what), "Lua,C");
    EXPECT_EQ(LuaTest::Eval(plain, what), "C,C");
}

TEST(LuaVariablePaths, ReadsAnswerAsTheCEventDoesForEveryKindObjectPeerAndChange)
{
    const std::vector<std::string> cases = {
        // Every plain kind, own and inherited, and the getters that are not plain.
        "return e.x, e.width, e.standing, e.centerX, e.wide, e.scale, e.flags, e.big, e.mood, e.hurry",
        "return e.doubled, e.scaled, e.checked, e.speed, f.checked",
        "return f.x, f.width, f.wide, f.hurry, f.speed, b.x, b.speed, b.centerX",
        // Methods, unknown names, numeric keys and the class table itself.
        "return e:Twice(3), e.nothing, e[1], e['1'], e.Twice == VariablePathsNS.Entity.Twice, VariablePathsNS.Entity.x",
        // A gone object: the invalid-self error, for own and inherited variables alike.
        "return n.speed",
        "return n.x",
        "return n.centerX",
        "return n.Twice ~= nil, n.nothing",
        // The event called directly with other objects and values.
        "return getmetatable(e).__index(b, 'x')",
        "return getmetatable(e).__index(VariablePathsNS.Entity, 'speed')",
        "return getmetatable(e).__index({}, 'speed')",
        "return getmetatable(e).__index(e, 5), getmetatable(e).__index(e, 'width')",
        // Peers, however given, come first.
        "e.note = 1 return e.note, e.x, e.speed, f.note, f.x",
        "tolua.setpeer(e, {x = 'peer x', speed = 'peer speed'}) return e.x, e.speed, e.width, f.x, f.speed",
        "debug.setfenv(f, {width = 'debug peer'}) return f.width, f.x, e.width",
        // Getters replaced, removed or added since, in the class and in its base.
        "local get = rawget(VariablePathsNS.Entity, '.get') get.speed = get.scale return e.speed, f.speed",
        "rawget(VariablePathsNS.Entity, '.get').speed = function() return 'lua getter' end return e.speed",
        "rawget(VariablePathsNS.Entity, '.get').speed = nil return e.speed, f.speed",
        "local get = rawget(VariablePathsNS.Base, '.get') get.x = get.width return e.x, b.x",
        "rawget(VariablePathsNS.Base, '.get').x = function() return 'base lua getter' end return e.x",
        "rawget(VariablePathsNS.Entity, '.get').x = rawget(VariablePathsNS.Entity, '.get').scale return e.x, e.width",
        // Values put in the class tables and getters added to the class's own hide variables of
        // their name, and go again.
        "local before = e.centerX VariablePathsNS.Base.centerX = 'base value' local during = e.centerX "
        "rawset(VariablePathsNS.Base, 'centerX', nil) return before, during, e.centerX, b.centerX",
        "local before = e.width rawset(VariablePathsNS.Entity, 'width', 5) local during = e.width "
        "rawset(VariablePathsNS.Entity, 'width', nil) return before, during, e.width",
        "local get = rawget(VariablePathsNS.Entity, '.get') local before = e.x get.x = get.scale local during = e.x "
        "rawset(get, 'x', nil) return before, during, e.x",
        // A getter of the class's own replaced after a read (no member added): the new one serves.
        "local get = rawget(VariablePathsNS.Entity, '.get') local own = get.speed local before = e.speed "
        "get.speed = get.scale local during = e.speed get.speed = own return before, during, e.speed",
        // Values changed from C++ between reads are seen at once.
        "return e.x, e.scale, e.hurry",
    };
    for (const std::string& body : cases) {
        // Fresh states: a peer or a change one case makes must not decide how the next runs.
        VariablePathsState fast(true), plain(false);
        const std::string expected = RunVariablePathsCase(plain, body);
        EXPECT_EQ(RunVariablePathsCase(fast, body), expected) << body;
        EXPECT_EQ(expected.find("differ"), std::string::npos) << body << ": " << expected;
    }
}

TEST(LuaVariablePaths, ValuesChangedBetweenReadsAreReadAnew)
{
    VariablePathsState fast(true);
    const std::string read = "local s = 0 for i = 1, 200 do s = e.x + e.width + (e.hurry and 1000 or 0) end return s";
    EXPECT_EQ(LuaTest::Eval(fast, read), LuaTest::Eval(fast, "return 0.1 + -7"));
    fast.entity.x = 5;
    fast.entity.width = 2;
    fast.entity.hurry = true;
    EXPECT_EQ(LuaTest::Eval(fast, read), "1007");
}

TEST(LuaVariablePaths, ALoopOfReadsCompilesWithoutAbortingAndSumsAsTheCEventDoes)
{
    const std::string loop = R"lua(
local function loop(n)
  local s = 0
  for i = 1, n do s = s + e.speed + e.x + e.centerX + e.flags + (e.standing and 1 or 0) end
  return s
end
)lua";
    VariablePathsState plain(false);
    const std::string expected = LuaTest::Eval(plain, loop + "return loop(1000)");
    VariablePathsState L(true);
    const std::string code = loop + R"lua(
local events = {}
local function record(what) events[#events + 1] = what end
jit.attach(record, "trace")
local result = loop(1000)
jit.attach(record)
local aborts, stops = 0, 0
for _, what in ipairs(events) do
  if what == "abort" then aborts = aborts + 1 elseif what == "stop" then stops = stops + 1 end
end
return result, aborts, stops > 0
)lua";
    EXPECT_EQ(LuaTest::Eval(L, code), expected + ",0,true");
}

} // namespace
