// The Lua versions of the vector, mouse and keyboard members against the wrappers they stand in
// for: each chunk runs on a state with them and on one where the wrappers alone serve (the JIT was
// off when the bindings were registered), and both must give the same text, results and errors
// alike. Then the loops they exist for must compile into traces without aborting.
#include <string>
#include <vector>

#include "engine/script/bindings/luabindtestsupport.h"
#include "input/kvinput.h"

namespace {

// Formats results exactly (numbers to 17 digits), runs the chunk's function once interpreted and
// then often enough for the JIT to take it, and gives the last outcome.
const char* const kPrelude = R"lua(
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

lua_State* NewStateServedByWrappers()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(luaL_dostring(L, "jit.off()"), 0);
    tolua_Kelvane_open(L);
    OpenEngineExtensionBindings(L);
    return L;
}

std::string RunCase(lua_State* L, const std::string& body)
{
    return LuaTest::Eval(L, std::string(kPrelude) + "return run(function() " + body + " end)");
}

const char* const kWhatServesDot = "return debug.getinfo(Vector3.dot, 'S').what, "
                                   "debug.getinfo(getmetatable(Input.keyboard).__index, 'S').what";

class LuaCompiledPaths : public ::testing::Test {
protected:
    // Some button states of each kind set, some not.
    void SetUp() override
    {
        Kelvane::Mouse& mouse = Kelvane::g_input.GetMouse();
        mouse.SetLeftButton(true);
        mouse.SetMiddleButtonInstantDown();
        mouse.SetRightButtonInstantUp();
        mouse.SetLeftButtonDoubleClick();
        Kelvane::g_input.GetKeyboard().KeyDown(Kelvane::Keys::A);
    }
    void TearDown() override
    {
        Kelvane::g_input.GetMouse().SetLeftButton(false);
        Kelvane::g_input.GetMouse().Update();
        Kelvane::g_input.GetKeyboard().KeyUp(Kelvane::Keys::A);
    }
};

TEST_F(LuaCompiledPaths, TheStandardStateHasThemAndTheComparedStateHasOnlyTheWrappers)
{
    BindTest::State fast;
    EXPECT_EQ(LuaTest::Eval(fast, kWhatServesDot), "Lua,Lua");
    lua_State* plain = NewStateServedByWrappers();
    EXPECT_EQ(LuaTest::Eval(plain, kWhatServesDot), "C,C");
    lua_close(plain);
}

TEST_F(LuaCompiledPaths, AnswerAsTheWrappersDoForEveryKindOfArgumentObjectAndPeer)
{
    const std::vector<std::string> cases = {
        // Results, single-precision rounding, overflow, signed zeros and NaN.
        "local a, b = Vector3.new(0.1, 0.2, 0.3), Vector3.new(7, -8, 9.5) return a:dot(b), Vector3.dot(b, a), a.x, a.y, a.z",
        "local a, b = Vector2.new(1/3, 2/3), Vector2.new(3, 1e-7) return a:dot(b), a.x, a.y, a.length",
        "local a, b = Vector4.new(1, 2, 3, 4), Vector4.new(-0.1, 0.5, 1e10, 2) return a:dot(b), a.w, b.z",
        "return Vector3.new(1e20, 1, 1):dot(Vector3.new(1e20, 1, 1)), Vector3.new(-1e20, 0, 0):dot(Vector3.new(1e20, 0, 0))",
        "return Vector3.new(1.8e19, 0, 0):dot(Vector3.new(1.8e19, 0, 0)), Vector3.new(1.9e19, 0, 0):dot(Vector3.new(1.9e19, 0, 0))",
        "return Vector2.new(-0.0, 0):dot(Vector2.new(1, -1)), Vector2.new(0, 0):dot(Vector2.new(-1, -1))",
        "return Vector3.new(0/0, 1, 1):dot(Vector3.new(1, 1, 1)), Vector3.new(1e-30, 0, 0):dot(Vector3.new(1e-30, 0, 0))",
        "local v = Vector3.new(1, 2, 3) v.x = 0.1 v.y = 1e39 return v.x, v.y, v:dot(Vector3.new(1, 0, 0))",
        // Wrong arguments: the wrappers' errors.
        "return Vector3.dot(Vector3.new(), 1)",
        "return Vector3.dot(Vector3.new())",
        "return Vector3.dot(Vector3.new(), Vector3.new(), nil)",
        "return Vector3.dot(nil, Vector3.new())",
        "return Vector3.new():dot(Vector2.new())",
        "return Vector3.dot(Vector3.new(), setmetatable({}, Vector3))",
        "return Vector2.dot({}, Vector2.new())",
        "return Vector4.dot(Vector4.new(), Vector4.new(), 5)",
        // Objects of a derived class and the index event called with other objects.
        "local q = Quaternion.identity return Vector4.dot(q, q), q:dot(Vector4.new(1, 1, 1, 1)), q.w, q.x",
        "return getmetatable(Vector3.new()).__index(Vector2.new(5, 6), 'x')",
        "return getmetatable(Vector3.new()).__index(Vector3, 'dot') == Vector3.dot, Vector3.__index(Vector3, 'zero').x",
        "return Vector3.new().nothing, Vector3.new()[1], Vector3.new().new == Vector3.new",
        // Peers, however given, hide members of their name.
        "local v = Vector3.new(1, 2, 3) v.dot = 'peer' v.note = 1 "
        "return v.dot, v.note, v.x, Vector3.new(1, 1, 1):dot(Vector3.new(1, 1, 1)), Vector3.new().note",
        "local v = Vector3.new(1, 2, 3) tolua.setpeer(v, {x = 'peer x', dot = 'peer dot'}) "
        "return v.x, v.dot, v.y, Vector3.new(1, 2, 3).x",
        "local v = Vector2.new(1, 2) debug.setfenv(v, {y = 'debug peer'}) return v.y, v.x, Vector2.new(1, 2).y",
        "local v = Vector3.new(1, 2, 3) tolua.setpeer('ignored', v, {x = 'the last two'}) return v.x, v.y",
        // debug.setfenv's own errors, placed at its caller.
        "local v = debug.setfenv('text', {}) return v",
        "local v = debug.setfenv(Vector3.new(), 5) return v",
        "local v = debug.setfenv(Vector3.new()) return v",
        "local v = debug.setfenv() return v",
        "return pcall(debug.setfenv, 1, {})",
        "local v = Vector2.new(1, 2) local r = debug.setfenv(v, {y = 'peer'}, 'extra') return r == v, v.y",
        "local v = Vector4.new(1, 2, 3, 4) tolua.setpeer(v, {w = 'peer'}) tolua.setpeer(v, nil) return v.w",
        // Members replaced after registration.
        "local get = rawget(Vector3, '.get') get.x = get.y return Vector3.new(1, 2, 3).x",
        "rawget(Vector3, '.get').x = function() return 'lua getter' end return Vector3.new(1, 2, 3).x",
        "function Vector3.twice(v) return v.x * 2 end return Vector3.new(3, 0, 0):twice()",
        "rawset(Vector3, 'dot', nil) return pcall(function() return Vector3.new():dot(Vector3.new()) end)",
        // The mouse and the keyboard.
        "local m, k = Input.mouse, Input.keyboard "
        "return m.isLeftButtonPressed, m.isRightButtonPressed, m.normalizedPosition.x, k:isKeyPressed(65), "
        "k:isKeyPressed(66), k:isKeyReleased(65), type(m.setCursorVisible), m.nothing",
        "local m, out = Input.mouse, {} "
        "for _, b in ipairs({'Left', 'Right', 'Middle'}) do "
        "  for _, s in ipairs({'Pressed', 'InstantDown', 'InstantUp', 'DoubleClick'}) do "
        "    out[#out + 1] = tostring(m['is' .. b .. 'Button' .. s]) end end "
        "return table.concat(out, ' ')",
        "local get = rawget(Mouse, '.get') get.isRightButtonPressed = get.isLeftButtonPressed "
        "return Input.mouse.isRightButtonPressed",
        "return Input.keyboard:isKeyPressed(300)",
        "return Input.keyboard.isKeyPressed(nil, 65)",
        "return Input.keyboard:isKeyPressed('x')",
        "local m = Input.mouse m.isLeftButtonPressed = 'peer' return m.isLeftButtonPressed, m.isRightButtonPressed",
        "return getmetatable(Input.mouse).__index(Input.keyboard, 'isLeftButtonPressed')",
        // Another class's index event called with an object whose own class has peers: its peer
        // and its class answer, whichever way it was given, and the event's members do not.
        "local v, index = Vector3.new(1, 2, 3), rawget(Keyboard, '__index') v.note = 1 "
        "return index(v, 'isKeyPressed'), index(v, 'note'), index(Vector3.new(), 'isKeyPressed') == Keyboard.isKeyPressed",
        "local v = Vector2.new(1, 2) tolua.setpeer(v, {y = 'peer'}) "
        "return rawget(Vector3, '__index')(v, 'dot') == Vector2.dot, rawget(Vector4, '__index')(v, 'y')",
        "local v = Vector4.new(1, 2, 3, 4) debug.setfenv(v, {w = 'peer'}) "
        "return rawget(Vector2, '__index')(v, 'dot') == Vector4.dot, rawget(Mouse, '__index')(v, 'w')",
    };
    for (const std::string& body : cases) {
        // Fresh states: a peer given by one case must not decide how the next one runs.
        BindTest::State fast;
        lua_State* plain = NewStateServedByWrappers();
        const std::string expected = RunCase(plain, body);
        EXPECT_EQ(RunCase(fast, body), expected) << body;
        EXPECT_EQ(expected.find("differ"), std::string::npos) << body << ": " << expected;
        lua_close(plain);
    }
}

// A joint r with a child k, and the animator a of a body over them.
const char* const kSkeleton =
    "local c = JointCollection2D() local j = Joint2D('r', Vector2(), Size(4, 4)) c.root = j "
    "local k = Joint2D('k', Vector2(), Size(2, 2)) j:addChild(Vector2(3, 0), k) "
    "local clips = ClipCollection2D(c) "
    "clips:addClip({name = 'c', time = 1, jointClips = {{jointName = 'r', data = {{samples = {{value = 1}}}}}}}) "
    "local body = JointBody2D(c) "
    "body:setAnimator(clips, AnimatorData2D.new({parameters = {'Float speed 0.5', 'Int n 2'}, "
    "  layers = {{states = {{name = 's', clipName = 'c'}}}}})) "
    "local a = body.animator ";

TEST_F(LuaCompiledPaths, TheSkeletonAngleAndSetFloatAnswerAsTheWrappersDo)
{
    const std::vector<std::string> cases = {
        // Single-precision rounding, overflow, NaN and signed zeros; the child follows its parent.
        "j.angle = 0.1 return j.angle, k.transform.worldMatrix.m41, k.transform.worldMatrix.m42",
        "j.angle = 1e39 local x = j.angle j.angle = -3.5e38 return x, j.angle",
        "j.angle = 0/0 local x = j.angle j.angle = -0.0 return x, 1 / j.angle, k.transform.worldMatrix.m41",
        "j.angle = 1.5 j.angle = 1.5 k.angle = -2 return j.angle, k.angle, k.transform.worldMatrix.m42",
        // Other values: the setter's own conversion and errors.
        "j.angle = '0.25' return j.angle",
        "j.angle = 'x'",
        "j.angle = nil",
        "j.angle = true",
        "j.size = 5",
        "Joint2D.new().angle = 1",
        "Joint2D:new_local().angle = 0/0",
        // Peers, keys no setter takes, other objects and setters replaced since.
        "j.note = 1 j.angle = 2 return j.angle, j.note, rawget(tolua.getpeer(j), 'angle')",
        "tolua.setpeer(j, {angle = 'peer'}) j.angle = 3 return j.angle",
        "j[1] = 2 j.nothing = 0.5 return j[1], j.nothing",
        "getmetatable(j).__newindex(Vector2(), 'angle', 1)",
        "getmetatable(j).__newindex(a, 'angle', 1)",
        "rawget(Joint2D, '.set').angle = rawget(Joint2D, '.set').size j.angle = 7",
        "rawget(Joint2D, '.set').angle = nil j.angle = 7 return j.angle, rawget(tolua.getpeer(j), 'angle')",
        // setFloat: results, names that are numbers or hold zeros, and parameters of other kinds.
        "a:setFloat('speed', 0.1) local x = a:getFloat('speed') a:setFloat('speed', 1e39) return x, a:getFloat('speed')",
        "a:setFloat('speed\\0x', 3) a:setFloat('nope', 4) a:setFloat('n', 5) "
        "return a:getFloat('speed'), a:getFloat('nope'), a:getInteger('n'), a:getFloat('n')",
        "a:setFloat(1, 2) return a:getFloat('speed')",
        "Animator2D.setFloat(a, 'speed', 6) return a:getFloat('speed')",
        // Wrong arguments and empty handles: the wrapper's errors.
        "a:setFloat('speed', 'x')",
        "a:setFloat('speed', '2') return a:getFloat('speed')",
        "a:setFloat('speed')",
        "a:setFloat('speed', 1, 2)",
        "a:setFloat(nil, 1)",
        "a.setFloat(nil, 'speed', 1)",
        "Animator2D.setFloat(j, 'speed', 1)",
        "Animator2D.setFloat(Vector2(), 'speed', 1)",
        "JointBody2D().animator:setFloat('speed', 1)",
        "Animator2D:new():setFloat('speed', 1)",
        // Peers and members replaced since.
        "a.note = 1 a:setFloat('speed', 8) return a:getFloat('speed'), a.note",
        "tolua.setpeer(a, {setFloat = function() return 'peer' end}) return a:setFloat('speed', 1)",
        "return a.nothing, a[1], a.setFloat == Animator2D.setFloat, type(a.getFloat)",
        "local set = Animator2D.setFloat rawset(Animator2D, 'setFloat', function(...) return 'mine', set(...) end) "
        "return a:setFloat('speed', 9), a:getFloat('speed')",
    };
    for (const std::string& body : cases) {
        BindTest::State fast;
        lua_State* plain = NewStateServedByWrappers();
        const std::string code = std::string(kSkeleton) + body;
        const std::string expected = RunCase(plain, code);
        EXPECT_EQ(RunCase(fast, code), expected) << body;
        EXPECT_EQ(expected.find("differ"), std::string::npos) << body << ": " << expected;
        lua_close(plain);
    }
    BindTest::State fast;
    EXPECT_EQ(LuaTest::Eval(fast, "return debug.getinfo(getmetatable(Joint2D.new()).__newindex, 'S').what, "
                                  "debug.getinfo(Animator2D.setFloat, 'S').what"),
              "Lua,Lua");
}

// Each loop in a state of its own, with every trace event recorded: the loop must be compiled
// (a trace starts in the loop's function) and nothing may abort on the way.
TEST_F(LuaCompiledPaths, VectorMouseAndKeyboardLoopsCompileWithoutAborting)
{
    struct Loop {
        const char* code;
        const char* result;
    };
    const Loop loops[] = {
        {"local a, b, s = Vector3.new(1, 2, 3), Vector3.new(4, 5, 6), 0 for i = 1, n do s = s + a:dot(b) end return s",
         "32000"},
        {"local dot, a, b, s = Vector2.dot, Vector2.new(1, 2), Vector2.new(3, 4), 0 for i = 1, n do s = s + dot(a, b) end "
         "return s",
         "11000"},
        {"local v, s = Vector4.new(1, 2, 3, 4), 0 for i = 1, n do s = s + v.x + v.y + v.z + v.w end return s", "10000"},
        {"local m, s = Input.mouse, 0 for i = 1, n do "
         "if m.isLeftButtonPressed then s = s + 1 end if m.isRightButtonPressed then s = s + 10 end end return s",
         "1000"},
        // The key read itself is a call into C, around which the trace is stitched.
        {"local k, s = Input.keyboard, 0 for i = 1, n do if k:isKeyPressed(65) then s = s + 1 end end return s", "1000"},
        {"local j, s = Joint2D('j', Vector2(), Size()), 0 for i = 1, n do j.angle = i % 4 end return j.angle", "0"},
        {"local b = JointBody2D(JointCollection2D()) "
         "b:setAnimator(ClipCollection2D(JointCollection2D()), AnimatorData2D.new({parameters = {'Float v'}})) "
         "local a = b.animator for i = 1, n do a:setFloat('v', i) end return a:getFloat('v')",
         "1000"},
    };
    for (const Loop& loop : loops) {
        BindTest::State L;
        const std::string code = std::string(R"lua(
local events = {}
local function record(what, tr, func) events[#events + 1] = what end
jit.attach(record, "trace")
local function loop(n) )lua") + loop.code + R"lua( end
local result = loop(1000)
jit.attach(record)
local aborts, stops = 0, 0
for _, what in ipairs(events) do
  if what == "abort" then aborts = aborts + 1 elseif what == "stop" then stops = stops + 1 end
end
return result, aborts, stops > 0
)lua";
        EXPECT_EQ(LuaTest::Eval(L, code), std::string(loop.result) + ",0,true") << loop.code;
    }
}

} // namespace
