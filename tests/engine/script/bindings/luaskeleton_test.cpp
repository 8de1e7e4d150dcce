// The 2-D skeletons as scripts use them: every member of Joint2D, JointCollection2D,
// ClipCollection2D, AnimatorData2D, AnimationEvent, Animator2D and JointBody2D with valid and
// wrong arguments and on empty handles; listeners that reach back into their body; descriptions
// that keep their strings; and skeletons built and dropped by the thousand.
#include "engine/script/bindings/luabindtestsupport.h"
#include "script/bindings/luascenevalues.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using BindTest::ArgumentError;
using LuaTest::ErrorOf;

namespace {

// Builders every test has: a tree r (4 x 4) > a (at (1, 0)) > x (at (0, 1)), and a body over it
// with clips "turn" (r.a from 0 to 1 over 1 s, looping) and "hold" (r at 2), whose animator starts
// in "idle" (turn) and goes to "held" (hold) on the trigger go.
const char* kPrelude = R"(
function tree()
  local c = JointCollection2D()
  local r = Joint2D('r', Vector2(), Size(4, 4))
  c.root = r
  local a = Joint2D('a', Vector2(), Size(2, 2))
  r:addChild(Vector2(1, 0), a)
  local x = Joint2D('x', Vector2(), Size(2, 2))
  a:addChild(Vector2(0, 1), x)
  return c, r, a, x
end
function col() return (tree()) end
-- The text of the error f raises, without its position.
function failure(f)
  local ok, e = pcall(f)
  if ok then return 'no error' end
  return (tostring(e):gsub('^%[string [^%]]*%]:%d+: ', ''))
end
function clipsOf(c)
  local clips = ClipCollection2D(c)
  clips:addClip({name = 'turn', loop = true, time = 1, jointClips = {{jointName = 'r.a', data = {{samples = {
    {time = 0, value = 0, interpolation = 'Linear'}, {time = 1, value = 1}}}}}}})
  clips:addClip({name = 'hold', time = 1, jointClips = {{jointName = 'r', data = {{samples = {{value = 2}}}}}}})
  return clips
end
function dataOf()
  return AnimatorData2D.new({parameters = {'Float speed 0.5', 'Int n 2', 'Bool on true', 'Trigger go'},
    layers = {{states = {{name = 'idle', clipName = 'turn', transitions = {{nextState = 'held', conditions = {'go == true'}}}},
                         {name = 'held', clipName = 'hold'}}}}})
end
function rig()
  local c = tree()
  local clips = clipsOf(c)
  local body = JointBody2D(c)
  body:setAnimator(clips, dataOf())
  return body, clips, c
end
)";

// The fixture of the skeleton tests. The prelude defines its Lua functions as globals, so the code
// strings of a test can call tree() or rig() directly, and a global that one RunCode sets can be
// read by a later Eval, Error or HandleOf of the same test.
class LuaSkeleton : public LuaTest::VMTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, because the prelude must be run in the state that it
        // prepares and that the test then uses.
        VMTest::SetUp();
        vm.RunCode(kPrelude);
    }
    // Several results come back as one text joined by commas: a chunk that returns 0, 0.25 and 0
    // gives "0,0.25,0". A case can therefore check several values in one comparison.
    std::string Eval(const std::string& code) { return LuaTest::Eval(L, code); }
    std::string Error(const std::string& code) { return ErrorOf(L, code); }

    // The engine object behind the value of an expression.
    template <class Handle>
    Handle HandleOf(const std::string& expression)
    {
        // The added "return " turns an expression into a chunk that leaves its value on the stack.
        // EXPECT is used since ASSERT would need a function returning void.
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        // Handle must be the C++ type bound to the value of the expression: the cast checks
        // nothing at run time.
        Handle* h = static_cast<Handle*>(ToObject(L, -1));
        // The handle is copied while its value is still on the stack. After the pop the collector
        // may destroy a value that nothing else holds, and a pointer into it would dangle. Where
        // ToObject gives null, the result is an empty Handle.
        Handle copy = h ? *h : Handle();
        // Takes the one result off again, so that calls do not pile up values on the stack.
        lua_pop(L, 1);
        return copy;
    }
};

} // namespace

TEST_F(LuaSkeleton, EmptyHandlesFailWithTheirTextAndLookupsGiveEmptyHandles)
{
    // Empty handles are made in three ways here: Type.new(), Type:new_local() and Type(). An empty
    // joint is refused as an argument just as it is as self, and the text names what is missing:
    // the handle's object, or the root when a collection exists but has no joints. A new
    // JointBody2D() falls under the second kind for update.
    const std::vector<BindTest::Case> failures{
        {"Joint2D.new():addChild(Vector2(), Joint2D('c', Vector2(), Size()))", "Joint2D is nullptr."},
        {"return Joint2D.new().angle", "Joint2D is nullptr."},
        {"Joint2D:new_local().angle = 1", "Joint2D is nullptr."},
        {"return Joint2D.new().transform", "Joint2D is nullptr."},
        {"return Joint2D.new().size", "Joint2D is nullptr."},
        {"Joint2D.new().visible = false", "Joint2D is nullptr."},
        {"Joint2D.new():getChild('a')", "Joint2D is nullptr."},
        {"Joint2D.new():getWorldObb()", "Joint2D is nullptr."},
        {"Joint2D.new():setTexture('s', TextureLocation(0, 1), Vector2(), Rect())", "Joint2D is nullptr."},
        {"Joint2D.new():clearTexture('s')", "Joint2D is nullptr."},
        {"Joint2D.new():reserveTexture('s')", "Joint2D is nullptr."},
        {"Joint2D('p', Vector2(), Size()):addChild(Vector2(), Joint2D())", "Joint2D is nullptr."},
        {"JointCollection2D().root = Joint2D()", "Joint2D is nullptr."},
        {"local c = tree() c.root:addChild(Vector2(), Joint2D())", "Joint2D is nullptr."},
        {"JointBody2D(col()):solveIK(Joint2D(), Joint2D(), Vector2())", "Joint2D is nullptr."},
        {"JointBody2D():setAnimator(ClipCollection2D(JointCollection2D()), AnimatorData2D())", "AnimatorData is nullptr."},
        {"JointBody2D():update()", "JointCollection has no root."},
        {"JointBody2D():update(false)", "JointCollection has no root."},
        {"return JointCollection2D().position", "JointCollection has no root."},
        {"JointCollection2D().rotation = 1", "JointCollection has no root."},
        {"JointCollection2D().scale = Vector2(1, 1)", "JointCollection has no root."},
        {"JointCollection2D():render()", "JointCollection has no root."},
        {"JointBody2D().animator:getFloat('x')", "Animator is nullptr."},
    };
    for (const auto& c : failures) EXPECT_EQ(Error(c.code), c.expected) << c.code;
    // The arguments fit the members' signatures, so the error can come from the empty handle alone
    // and not from the argument check.
    for (const char* member : {"setFloat('x', 1)", "getFloat('x')", "setInteger('x', 1)", "getInteger('x')",
                               "setBool('x', true)", "getBool('x')", "setTrigger('x')", "createEventAtTimePoint('c', 0)",
                               "getEventAtTimePoint('c', 0)", "removeEventAtTimePoint('c', 0)", "setLayerTimeScale(0, 1)",
                               "getLayerTimeScale(0)"}) {
        EXPECT_EQ(Error(std::string("Animator2D:new():") + member), "Animator is nullptr.") << member;
    }
    // A lookup that finds nothing gives an empty Joint2D instead of nil, and the error comes at
    // the first use of that handle. This is why failure() wraps the reading of angle. In the last
    // case the five paths, four malformed and one unknown, each add 1 to n, hence "5".
    BindTest::ExpectCases(L, {
        {"return tolua.type(JointCollection2D():getJoint('r')), tolua.type(JointBody2D().animator)", "Joint2D,Animator2D"},
        {"local c, r = tree() return failure(function() return r:getChild('q').angle end)", "Joint2D is nullptr."},
        {"local c = JointCollection2D() return tolua.type(c.root), failure(function() return c.root.angle end)",
         "Joint2D,Joint2D is nullptr."},
        {"local c, r = tree() local n = 0 for _, p in ipairs({'', 'a.', '.a', 'a..x', 'q'}) do "
         "if failure(function() return r:getChild(p).angle end) == 'Joint2D is nullptr.' then n = n + 1 end end return n",
         "5"},
    });
}

TEST_F(LuaSkeleton, ArgumentsOfOtherKindsAndNilNamesAreRefused)
{
    // ArgumentError takes the function, the position, the kind given and the kind expected. For
    // new called with a dot, positions start at the first argument; for a method called with a
    // colon, self is argument 1, so addClip(5) reports position 2.
    EXPECT_EQ(Error("JointBody2D.new(nil)"), ArgumentError("new", 1, "nil", "[no object]"));
    // The name 'j' is valid, yet the text complains of argument 1: when no form of new fits, the
    // reported failure is that of the form without arguments, which expects "[no object]" there.
    EXPECT_EQ(Error("Joint2D.new('j', 1, 2)"), ArgumentError("new", 1, "string", "[no object]"));
    EXPECT_EQ(Error("JointCollection2D.new(1)"), ArgumentError("new", 1, "number", "[no object]"));
    // ClipCollection2D has no form without arguments. A missing argument is reported with the type
    // wanted, while the explicit nil of the next case is reported as "value" expected.
    EXPECT_EQ(Error("ClipCollection2D.new()"), ArgumentError("new", 1, "[no object]", "const JointCollection2D"));
    EXPECT_EQ(Error("ClipCollection2D.new(nil)"), ArgumentError("new", 1, "nil", "value"));
    // Unlike new without arguments, the call AnimatorData2D() makes an empty handle, which
    // setAnimator then refuses with "AnimatorData is nullptr."
    EXPECT_EQ(Error("AnimatorData2D.new()"), ArgumentError("new", 1, "[no object]", "table"));
    EXPECT_EQ(Error("AnimatorData2D.new('x')"), ArgumentError("new", 1, "string", "table"));
    EXPECT_EQ(Error("local c = tree() ClipCollection2D(c):addClip(5)"), ArgumentError("addClip", 2, "number", "table"));
    EXPECT_EQ(Error("local c = tree() c:getJoint(nil)"), ArgumentError("getJoint", 2, "nil", "string"));
    EXPECT_EQ(Error("local c, r = tree() r:getChild()"), ArgumentError("getChild", 2, "[no object]", "string"));
    EXPECT_EQ(Error("local c, r = tree() r:clearTexture(nil)"), ArgumentError("clearTexture", 2, "nil", "string"));
    EXPECT_EQ(Error("local b = rig() b.animator:setFloat(nil, 1)"), ArgumentError("setFloat", 2, "nil", "string"));
    // Leaving the value out is an error, but an explicit nil counts as false; the animator test
    // sets 'on' that way.
    EXPECT_EQ(Error("local b = rig() b.animator:setBool('on')"), ArgumentError("setBool", 3, "[no object]", "boolean"));
    // solveIK takes either two joints or two paths. With nil as the second path neither form fits,
    // and the text is that of the joint form, so it objects to the string in position 2.
    EXPECT_EQ(Error("local b = rig() b:solveIK('r.a', nil, Vector2())"), ArgumentError("solveIK", 2, "string", "const Joint2D"));
    EXPECT_EQ(Error("local c, r = tree() r:addChild(r)"), ArgumentError("addChild", 2, "Joint2D", "const Vector2"));
    // Calling through the class table with nil as self gets past Lua's own method lookup and
    // reaches the binding, whose text uses the engine's spelling 'AddChild' and not the script's
    // addChild.
    EXPECT_EQ(Error("Joint2D.addChild(nil, Vector2(), Joint2D())"), "invalid 'self' in function 'AddChild'");
    EXPECT_EQ(Error("JointBody2D.update(nil)"), "invalid 'self' in function 'Update'");
    // Reading a property on the class table itself has no object either; the text names the
    // accessor function behind the property.
    EXPECT_EQ(Error("return Joint2D.transform"), "invalid 'self' in accessing variable '__Joint2D_GetTransform'");
    // A number setter reads its value once: 0 and numeric strings are numbers, anything else is refused.
    EXPECT_EQ(Eval("local c, r = tree() r.angle = 0.5 r.angle = 0 local z = r.angle r.angle = '0.25' "
                   "local s = r.angle r.angle = '0' return z, s, r.angle"),
              "0,0.25,0");
    // Pairs of a Lua literal and the type name the message must give for it. The string 'x' is
    // refused because it does not convert to a number, unlike '0.25' above.
    const std::pair<const char*, const char*> notNumbers[] = {{"'x'", "string"}, {"{}", "table"}, {"nil", "nil"},
                                                             {"true", "boolean"}};
    for (const auto& [value, given] : notNumbers) {
        EXPECT_EQ(Error(std::string("local c, r = tree() r.angle = ") + value),
                  std::string("invalid type in variable assignment.\n     value is '") + given + "'; 'number' expected.\n")
            << value;
    }
    // Texts: strings and numbers pass; tables and booleans are refused like nil.
    EXPECT_EQ(Eval("local b = rig() b.animator:setFloat('speed', 2) local a = b.animator:getFloat('speed') "
                   "b.animator:setFloat(1, 3) return a, b.animator:getFloat('speed')"),
              "2,2");
    EXPECT_EQ(Error("local b = rig() b.animator:setFloat({}, 1)"), ArgumentError("setFloat", 2, "table", "string"));
    EXPECT_EQ(Error("local b = rig() b.animator:setFloat(false, 1)"), ArgumentError("setFloat", 2, "boolean", "string"));
    // A failed assignment to a property has its own wording: it gives the kind of the value and
    // the type wanted, with no function name or argument position.
    EXPECT_EQ(Error("local c, r = tree() r.size = 5"),
              "invalid type in variable assignment.\n     value is 'number'; 'const Size' expected.\n");
    EXPECT_EQ(Error("local c = tree() c.root = 'r'"),
              "invalid type in variable assignment.\n     value is 'string'; 'const Joint2D' expected.\n");
    // A plain table of two numbers is not converted to a Vector2; the script has to build one.
    EXPECT_EQ(Error("local c = tree() c.position = {1, 2}"),
              "invalid type in variable assignment.\n     value is 'table'; 'const Vector2' expected.\n");
    // A nil name of a new joint is the empty name: such a joint is not registered.
    EXPECT_EQ(Eval("local c, r = tree() local n = Joint2D(nil, Vector2(), Size()) r:addChild(Vector2(), n) "
                   "return failure(function() return c:getJoint('r.'):getChild('x') end)"),
              "Joint2D is nullptr.");
}

// Covers how joints are addressed and placed, and how texture slots are kept by name.
TEST_F(LuaSkeleton, PathsPlacementAndTextureSlots)
{
    // Paths from a collection begin with the root's name, as in 'r.a.x', while paths from a joint
    // begin at its children, as in 'a.x'. The world box of r.a shows the placement: its corner
    // lies at (1, 0) and its size is 2 x 2, so the centre is (1 + 1, 0 + 1) = (2, 1). The
    // collection's position is that of its root's transform. A body's joints do not take over the
    // flip of the collection it was built from.
    BindTest::ExpectCases(L, {
        {"local c, r, a, x = tree() a.angle = 0.5 x.angle = 0.25 "
         "return c:getJoint('r.a').angle, c:getJoint('r.a.x').angle, r:getChild('a.x').angle",
         "0.5,0.25,0.25"},
        {"local c = tree() return failure(function() return c:getJoint('a').angle end)", "Joint2D is nullptr."},
        // The child's transform is placed relative to its parent's pivot, the origin taken in
        // single precision; the world box follows the update of a body.
        {"local c, r, a = tree() return a.transform.position.x, a.transform.position.y, "
         "string.format('%.17g', Joint2D('o', Vector2(0.1, 2), Size()).transform.origin.x)",
         "1,0,0.10000000149011612"},
        {"local b = JointBody2D(col()) b:update() local box = b.joints:getJoint('r.a'):getWorldObb() "
         "return box.centerX, box.centerY, box.width, box.height, box.angle",
         "2,1,2,2,0"},
        {"local c = tree() c.position = Vector2(10, 20) c.rotation = 0.5 c.scale = Vector2(2, 3) "
         "return c.position.x, c.position.y, c.rotation, c.scale.x, c.scale.y, c.root.transform.position.x",
         "10,20,0.5,2,3,10"},
        {"local c = tree() c.flip = true local b = JointBody2D(c) return c.flip, b.joints.flip", "true,false"},
        {"local c, r = tree() r.size = Size(7, 8) r.visible = false return r.size.width, r.size.height, r.visible",
         "7,8,false"},
    });
    // The second setTexture on 'a' overwrites the slot of the first. reserveTexture adds 'b' but
    // leaves the filled 'a' as it is, and clearTexture on the unknown 'c' adds an empty slot. The
    // order is then a, b, c.
    vm.RunCode("c, r = tree() r:setTexture('a', TextureLocation(0, 5), Vector2(1, 2), Rect(0, 0, 4, 4)) "
               "r:setTexture('a', TextureLocation(0, 6), Vector2(3, 4), Rect(0, 0, 2, 2)) "
               "r:reserveTexture('b') r:reserveTexture('a') r:clearTexture('c')");
    // The copied handle is gone at the end of this statement. The reference stays good because the
    // Lua globals c and r still hold the joint; with locals in the script it would dangle.
    const Skeleton2D::Joint& root = HandleOf<Skeleton2D::JointWrapper>("r").EnsureValid();
    // ASSERT stops the test here on a wrong count, since the lines below index slots 0 and 2.
    ASSERT_EQ(root.GetTextures().size(), 3u) << "one slot per name, reserved and cleared ones added";
    EXPECT_EQ(root.GetTextures()[0].location._id, 6u);
    EXPECT_EQ(root.GetTextures()[0].offset, Vector2T<float>(3, 4));
    EXPECT_EQ(root.GetTextureIndex("b"), 1);
    // The slot that clearTexture made for 'c' holds a location with id 0.
    EXPECT_EQ(root.GetTextures()[2].location._id, 0u);
    // The last argument of addChild says whether the child lies in front of its parent. It is
    // false for z, and tree() left it out for x.
    vm.RunCode("a = c:getJoint('r.a') a:getChild('x'):addChild(Vector2(), Joint2D('z', Vector2(), Size()), false)");
    EXPECT_FALSE(HandleOf<Skeleton2D::JointWrapper>("c:getJoint('r.a.x.z')").EnsureValid().IsFrontOfParent());
    EXPECT_TRUE(HandleOf<Skeleton2D::JointWrapper>("c:getJoint('r.a.x')").EnsureValid().IsFrontOfParent())
        << "front by default";
}

TEST_F(LuaSkeleton, CyclesAreRefusedAndMovedJointsKeepIndexesConsistent)
{
    // The check covers the joint itself as well as its descendants: r under r is the shortest
    // cycle, and r under its grandchild x a longer one. The message gives bare joint names, not
    // paths.
    EXPECT_EQ(Error("local c, r = tree() r:addChild(Vector2(), r)"),
              "Cannot add joint \"r\" under \"r\": it would become its own ancestor.");
    EXPECT_EQ(Error("local c, r, a, x = tree() x:addChild(Vector2(), r)"),
              "Cannot add joint \"r\" under \"x\": it would become its own ancestor.");
    // A joint outside a collection cannot take children. For this reason tree() assigns c.root
    // before it calls r:addChild; the other order would raise this error.
    EXPECT_NE(Error("Joint2D('loose', Vector2(), Size()):addChild(Vector2(), Joint2D('n', Vector2(), Size()))")
                  .find("no joint collection"),
              std::string::npos);
    // Adding a joint that already has a parent moves it. After x goes from a to b, 'r.b.x' finds
    // it with its new angle 3 and the old path 'r.a.x' gives an empty handle.
    BindTest::ExpectCases(L, {
        {"local c, r, a, x = tree() local b = Joint2D('b', Vector2(), Size()) r:addChild(Vector2(5, 0), b) "
         "b:addChild(Vector2(), x) x.angle = 3 "
         "return c:getJoint('r.b.x').angle, failure(function() return c:getJoint('r.a.x').angle end)",
         "3,Joint2D is nullptr."},
    });
}

TEST_F(LuaSkeleton, TransformsOfJointsKeepTheirJointsAndMatricesAreCopies)
{
    // m41 and m42 hold the x and y of the translation. In the rotation case a sits at (1, 0) and x
    // at (0, 1) below it; a quarter turn of a takes (0, 1) to (-1, 0), and adding (1, 0) gives (0,
    // 0), compared within 1e-6 because of rounding. In the last case the x parts add up along the
    // tree: 10 + 1 + 0 = 11.
    BindTest::ExpectCases(L, {
        // The joint's transform outlives every handle on the joint.
        {"local t = Joint2D('j', Vector2(), Size()).transform collectgarbage() collectgarbage() "
         "t.position = Vector2(3, 4) return t.position.x, t.matrix.m41, t.worldMatrix.m42",
         "3,3,4"},
        // A matrix read is a copy: writing it changes nothing, and it lives on by itself.
        {"local j = Joint2D('j', Vector2(), Size()) local m = j.transform.matrix m.m41 = 99 "
         "j = nil collectgarbage() collectgarbage() return m.m41", "99"},
        {"local j = Joint2D('j', Vector2(), Size()) j.transform.matrix.m41 = 99 return j.transform.matrix.m41", "0"},
        // The angle property and the transform's rotation are one value; a parent's change reaches
        // the children's world matrices.
        {"local c, r, a, x = tree() a.angle = math.pi / 2 local m = x.transform.worldMatrix "
         "return math.abs(m.m41) < 1e-6, math.abs(m.m42) < 1e-6, string.format('%.9g', a.transform.rotation)", "true,true,1.57079637"},
        {"local c, r, a, x = tree() c.position = Vector2(10, 0) return x.transform.worldMatrix.m41", "11"},
    });
}

TEST_F(LuaSkeleton, SettingATransformValueToWhatItIsRebuildsNothing)
{
    // A position changed behind the script's back (no rebuild) shows which settings rebuild.
    vm.RunCode("j = Joint2D('j', Vector2(), Size()) t = j.transform");
    // The reference depends on the global j, which keeps the joint after the handle copy is gone.
    Skeleton2D::Joint& joint = HandleOf<Skeleton2D::JointWrapper>("j").EnsureValid();
    // Writing the field directly leaves the matrix stale: position.x is 7 while m41 is still 0.
    // The next rebuild, whatever causes it, brings the 7 into the matrix.
    joint.GetTransform().position = Vector2T<double>(7, 0);
    // These are the values a new joint of empty size and origin (0, 0) has. If one of the four
    // assignments rebuilt the matrix, m41 would read 7.
    EXPECT_EQ(Eval("t.rotation = 0 j.angle = 0 t.scale = Vector2(1, 1) t.origin = Vector2(0, 0) return t.matrix.m41"), "0")
        << "the same values rebuild nothing";
    // The rotation does not alter the translation here, as the origin is (0, 0), so m41 shows the
    // stored 7 exactly.
    EXPECT_EQ(Eval("t.rotation = 0.5 return string.format('%.3f', t.matrix.m41)"), "7.000") << "a new one rebuilds";
}

// The parameters come from dataOf(): Float speed 0.5, Int n 2, Bool on true and Trigger go. There
// is one layer, with index 0.
TEST_F(LuaSkeleton, AnimatorParametersLayersAndTriggers)
{
    // An unknown name or one of another kind is no error: reading gives 0 or false, and writing
    // changes nothing, so n stays 2 after setFloat('n', 7). setInteger cuts toward zero, 2.9 to 2
    // and -2.9 to -2. Floats are kept in single precision, hence 0.100000001. A negative layer
    // time scale becomes 0, and for the layers 1 and -1, which do not exist, writes are ignored
    // and reads give 0. In the trigger case the angle 2 proves the move, since clip "hold" sets r
    // to 2.
    BindTest::ExpectCases(L, {
        {"local a = rig().animator return a:getFloat('speed'), a:getInteger('n'), a:getBool('on'), a:getBool('go')",
         "0.5,2,true,false"},
        {"local a = rig().animator return a:getFloat('nope'), a:getInteger('speed'), a:getBool('n'), a:getFloat('on')",
         "0,0,false,0"},
        {"local a = rig().animator a:setInteger('n', 2.9) local x = a:getInteger('n') a:setInteger('n', -2.9) "
         "return x, a:getInteger('n')", "2,-2"},
        {"local a = rig().animator a:setFloat('n', 7) a:setInteger('speed', 7) a:setBool('speed', true) a:setTrigger('on') "
         "a:setFloat('nope', 1) return a:getInteger('n'), a:getFloat('speed'), a:getBool('on')", "2,0.5,true"},
        {"local a = rig().animator a:setFloat('speed', 0.1) a:setBool('on', nil) return string.format('%.9g', a:getFloat('speed')), "
         "a:getBool('on')", "0.100000001,false"},
        {"local a = rig().animator a:setLayerTimeScale(0, -1) local x = a:getLayerTimeScale(0) "
         "a:setLayerTimeScale(0, 2.5) a:setLayerTimeScale(1, 3) a:setLayerTimeScale(-1, 3) "
         "return x, a:getLayerTimeScale(0), a:getLayerTimeScale(1), a:getLayerTimeScale(-1)", "0,2.5,0,0"},
        // A trigger set before an update is false after it, and it moved the state machine.
        {"local b, clips, c = rig() local a = b.animator a:setTrigger('go') local before = a:getBool('go') b:update() "
         "b:update() return b.joints:getJoint('r').angle", "2"},
        {"local b = rig() b.animator:setTrigger('go') b:update() return b.animator:getLayerTimeScale(0)", "1"},
    });
}

TEST_F(LuaSkeleton, EventsAreFoundByClipAndTimePointAndFireTheirListeners)
{
    // Two events at the same clip and time point are separate objects, and the listener goes on
    // the first one alone. The later checks rely on this to tell which of the two is found or
    // removed.
    vm.RunCode("body = rig() an = body.animator first = an:createEventAtTimePoint('turn', 0.5) "
               "second = an:createEventAtTimePoint('turn', 0.5) passes = 0 "
               "id = first:addListener(function() passes = passes + 1 end)");
    const auto first = HandleOf<AnimationEventHandle>("first").event;
    const auto second = HandleOf<AnimationEventHandle>("second").event;
    EXPECT_NE(first, second);
    // Where several events share a time point, the lookup gives the one created first.
    EXPECT_EQ(HandleOf<AnimationEventHandle>("an:getEventAtTimePoint('turn', 0.5)").event, first);
    // A missing event is nil, not an empty handle as for joints, and an unknown clip is treated
    // the same way here, while createEventAtTimePoint raises an error for it.
    EXPECT_EQ(Eval("return an:getEventAtTimePoint('turn', 0.25), an:getEventAtTimePoint('nope', 0.5)"), "nil,nil");
    // The clip lasts 1 s and 60 updates make one pass, so 120 updates reach the time point 0.5
    // twice.
    vm.RunCode("for i = 1, 120 do body:update() end");
    EXPECT_EQ(Eval("return passes"), "2") << "once per pass of the looping clip";
    vm.RunCode("an:removeEventAtTimePoint('turn', 0.5)");
    // One removal takes away one event, the first created, and the second one becomes the result
    // of the lookup.
    EXPECT_EQ(HandleOf<AnimationEventHandle>("an:getEventAtTimePoint('turn', 0.5)").event, second);
    // Removing at an unknown clip or at a time point without events does nothing and raises no
    // error.
    vm.RunCode("an:removeEventAtTimePoint('nope', 0.5) an:removeEventAtTimePoint('turn', 0.75)");
    vm.RunCode("for i = 1, 120 do body:update() end");
    EXPECT_EQ(Eval("return passes"), "2") << "a removed event fires no more";
    EXPECT_EQ(Eval("first:addListener(function() end) return tolua.type(first)"), "AnimationEvent")
        << "a handle on a removed event stays usable";
    EXPECT_EQ(Error("an:createEventAtTimePoint('nope', 0.5)"), "nope not found!");
    // A clip added after the animator has no event list.
    vm.RunCode("late = rig() late:setAnimator(clipsOf(late.joints), dataOf())");
    // The order matters: setAnimator comes first and addClip after it. The name 'later' is then
    // found in the clip collection, so the failure is an index out of range and not "later not
    // found!".
    vm.RunCode("lateClips = clipsOf(col()) lateBody = JointBody2D(col()) lateBody:setAnimator(lateClips, dataOf()) "
               "lateClips:addClip({name = 'later', time = 1})");
    for (const char* call : {"createEventAtTimePoint('later', 0.5)", "getEventAtTimePoint('later', 0.5)",
                             "removeEventAtTimePoint('later', 0.5)"}) {
        EXPECT_EQ(Error(std::string("lateBody.animator:") + call), "invalid vector<T> subscript") << call;
    }
    // Listener ids: removing stops the listener; a table callback gets its object first.
    vm.RunCode("second:RemoveScriptListener(ListenerID()) "
               "ev = an:createEventAtTimePoint('turn', 0.25) got = nil "
               "local obj = {name = 'o'} evId = ev:addListener({function(self) got = self.name end, obj})");
    // One whole pass reaches the time point 0.25 wherever in the clip the body stands now.
    vm.RunCode("for i = 1, 60 do body:update() end");
    EXPECT_EQ(Eval("return got"), "o");
    // got is cleared first, so that one more call of the listener would be visible.
    vm.RunCode("ev:RemoveScriptListener(evId) got = nil for i = 1, 60 do body:update() end");
    EXPECT_EQ(Eval("return got"), "nil");
    // addListener checks its callback itself and has its own wording; the position still counts
    // self as argument 1.
    EXPECT_EQ(Error("ev:addListener(5)"), "error callback.\n     argument #2 is 'number'; 'function' expected.\n");
    EXPECT_EQ(Error("ev:RemoveScriptListener(5)"), ArgumentError("RemoveScriptListener", 2, "number", "const ListenerID"));
}

TEST_F(LuaSkeleton, ListenersMayNotUpdateTheirBodyButMayReplaceItsAnimatorOrDropIt)
{
    // The event at time 0 fires in the first update. pcall catches the refusal of the nested
    // update, as the error would otherwise end the listener before it replaces the animator. After
    // body = nil the local held keeps the body for the rest of the update and for the second one.
    // The new animator has no listeners, so fired stays 1.
    vm.RunCode("body = rig() ev = body.animator:createEventAtTimePoint('turn', 0) nested = nil fired = 0 "
               "ev:addListener(function() fired = fired + 1 "
               "  local ok, err = pcall(function() body:update() end) nested = err "
               "  body:setAnimator(clipsOf(body.joints), dataOf()) body = nil collectgarbage() end) "
               "local held = body held:update() held:update()");
    EXPECT_EQ(Eval("return fired"), "1");
    // The message is searched for, not compared, because the caught error may carry a position in
    // front of it.
    EXPECT_NE(Eval("return nested").find("JointBody2D update failed: the body is updating already"), std::string::npos)
        << Eval("return nested");
}

TEST_F(LuaSkeleton, BodiesOwnTheirJointsClonesTheirAnimatorsAndIKReturnsFalse)
{
    // A body copies the joints when it is built, so the later angle 2 and the joint 'late' do not
    // reach it. A clone has joints of its own too: 5 in the clone leaves 0 in the original. For
    // solveIK the end e lies at (1, 0), and turning r by pi/2 or -pi/2 brings it to (0, 1) or (0,
    // -1). The result is false in these solved cases as well as for the unknown path 'r.q', so it
    // does not tell them apart; the miss leaves the angle unchanged.
    BindTest::ExpectCases(L, {
        {"local c, r, a = tree() local b = JointBody2D(c) a.angle = 2 r:addChild(Vector2(), Joint2D('late', Vector2(), Size())) "
         "return b.joints:getJoint('r.a').angle, failure(function() return b.joints:getJoint('r.late').angle end)",
         "0,Joint2D is nullptr."},
        {"local b = rig() b:update() local k = b:clone() k.joints:getJoint('r.a').angle = 5 "
         "return b.joints:getJoint('r.a').angle, k.joints:getJoint('r.a').angle, k.animator:getFloat('speed')",
         "0,5,0.5"},
        {"local b = JointBody2D() return tolua.type(b.animator), failure(function() return b.animator:getFloat('x') end)",
         "Animator2D,Animator is nullptr."},
        // Two joints: the top turns a quarter so the end reaches (0, 1).
        {"local c = JointCollection2D() local r = Joint2D('r', Vector2(), Size()) c.root = r "
         "r:addChild(Vector2(1, 0), Joint2D('e', Vector2(), Size())) local b = JointBody2D(c) "
         "local res = b:solveIK(b.joints:getJoint('r.e'), b.joints:getJoint('r'), Vector2(0, 1)) "
         "return res, string.format('%.6f', b.joints:getJoint('r').angle)", "false,1.570796"},
        {"local c = JointCollection2D() local r = Joint2D('r', Vector2(), Size()) c.root = r "
         "r:addChild(Vector2(1, 0), Joint2D('e', Vector2(), Size())) local b = JointBody2D(c) "
         "local res = b:solveIK('r.e', 'r', Vector2(0, -1)) local miss = b:solveIK('r.q', 'r', Vector2(0, 1)) "
         "return res, miss, string.format('%.6f', b.joints:getJoint('r').angle)", "false,false,-1.570796"},
    });
}

TEST_F(LuaSkeleton, DescriptionsKeepStringsOfDigitsAndReportTheirFailures)
{
    // The names '1' and '2' stay strings and are found as such by clipName and
    // createEventAtTimePoint. The sample value '3' stays a string as well and is not read as the
    // number 3, so r keeps the angle 0. The last case shows that a clip without a name, or with an
    // empty one, is accepted.
    BindTest::ExpectCases(L, {
        {"local c = tree() local clips = ClipCollection2D(c) clips:addClip({name = '1', time = 1, "
         "jointClips = {{jointName = 'r', data = {{samples = {{value = '3'}}}}}}}) "
         "local data = AnimatorData2D.new({layers = {{states = {{name = '2', clipName = '1', "
         "transitions = {{nextState = '2'}}}}}}}) local b = JointBody2D(c) b:setAnimator(clips, data) "
         "b:update() return tolua.type(b.animator:createEventAtTimePoint('1', 0)), b.joints:getJoint('r').angle",
         "AnimationEvent,0"},
        // A clip collection keeps its joints: the script's handle may go.
        {"local clips = ClipCollection2D(col()) collectgarbage() collectgarbage() "
         "clips:addClip({name = 'c', jointClips = {{jointName = 'r.a.x'}}}) return 1", "1"},
        {"local clips = ClipCollection2D(col()) clips:addClip({time = 1}) clips:addClip({name = ''}) return 1", "1"},
    });
    // Joint paths of a clip are resolved against the collection when the clip is added, so a wrong
    // path fails in addClip and not later during playback.
    EXPECT_EQ(Error("local clips = ClipCollection2D(col()) clips:addClip({name = 'bad', jointClips = {{jointName = 'r.q'}}})"),
              "Add clip failed: r.q not found!");
    EXPECT_EQ(Error("AnimatorData2D.new({parameters = {'Vector v'}})"), "Cannot read parameter: Vector v");
    // A blend tree must name a parameter that the same description declares, and this one declares
    // none.
    EXPECT_EQ(Error("AnimatorData2D.new({layers = {{states = {{name = 'a', blendTree = {parameter = 'speed'}}}}}})"),
              "speed not found!");
    // The text names the field at fault, which helps to find it in a long description.
    EXPECT_EQ(Error("AnimatorData2D.new({layers = {{weight = -math.huge}}})"), "\"weight\" is not a finite number: -inf");
    // The data alone cannot tell whether a clip exists, as it is joined with a clip collection in
    // setAnimator; the unknown clip name is reported from there.
    EXPECT_EQ(Error("local b = JointBody2D(col()) b:setAnimator(ClipCollection2D(col()), "
                    "AnimatorData2D.new({layers = {{states = {{name = 's', clipName = 'nope'}}}}}))"),
              "nope not found!");
    // A table that contains itself would make the conversion go on without end, so it is refused
    // by name.
    EXPECT_EQ(Error("local t = {} t.self = t AnimatorData2D.new({layers = {t}})"), "PopJson error! The table is cyclic.");
}

TEST_F(LuaSkeleton, ThousandsOfSkeletonsBuiltAndDroppedLeaveNothingBehind)
{
    using namespace Skeleton2D;
    // The counts before the run serve as baselines, so the checks at the end ask for no growth and
    // do not depend on the pools being empty at the start.
    const unsigned bodies = LuaValuePool<BodyWrapper>::ThreadInstance().Pool().Count();
    const unsigned joints = LuaValuePool<JointWrapper>::ThreadInstance().Pool().Count();
    const unsigned events = LuaValuePool<AnimationEventHandle>::ThreadInstance().Pool().Count();
    const unsigned ids = LuaValuePool<EntityID>::ThreadInstance().Pool().Count();
    // A full collection is run twice because Lua frees a userdata with a finalizer in the cycle
    // after the one that finalizes it. Collecting before the reference count is read keeps old
    // garbage out of the baseline.
    vm.RunCode("collectgarbage() collectgarbage()");
    const int references = LiveReferences();
    // Every round builds joints, clips, an animator, an event and a listener, and updates the body
    // so that the event at time 0 takes part. Nothing is removed by hand: dropping the locals has
    // to be enough.
    vm.RunCode("for i = 1, 10000 do local b = rig() local e = b.animator:createEventAtTimePoint('turn', 0) "
               "e:addListener(function() end) b:update() b:update() end collectgarbage() collectgarbage()");
    EXPECT_EQ(LuaValuePool<BodyWrapper>::ThreadInstance().Pool().Count(), bodies);
    EXPECT_EQ(LuaValuePool<JointWrapper>::ThreadInstance().Pool().Count(), joints);
    EXPECT_EQ(LuaValuePool<AnimationEventHandle>::ThreadInstance().Pool().Count(), events);
    EXPECT_EQ(LuaValuePool<EntityID>::ThreadInstance().Pool().Count(), ids);
    EXPECT_EQ(LiveReferences(), references) << "the listeners' references went with their bodies";

    // A listener that captures its own body keeps it until it is removed.
    vm.RunCode("do local b = rig() local e = b.animator:createEventAtTimePoint('turn', 0) "
               "keptEvent = e keptId = e:addListener(function() return b end) keptBody = b end");
    // The weak pointer watches the body without keeping it. The handle copy it is taken from ends
    // with this statement, which leaves the script's references and the cycle as the holders.
    const std::weak_ptr<Body> kept = HandleOf<BodyWrapper>("keptBody").object;
    // Dropping the global is not enough, as the closure still refers to the body.
    vm.RunCode("keptBody = nil collectgarbage() collectgarbage()");
    EXPECT_FALSE(kept.expired());
    // Removing the listener lets go of the closure and with it of b, so the collection that
    // follows can free the body. keptId must have been stored for this, as the listener is removed
    // by its ID.
    vm.RunCode("keptEvent:RemoveScriptListener(keptId) keptEvent = nil collectgarbage() collectgarbage()");
    EXPECT_TRUE(kept.expired());
    // The reference to the removed listener has to be given back too, not just the body.
    EXPECT_EQ(LiveReferences(), references);
}
