// The scene as scripts use it: Transform and Transform2D values, ComponentID, the component
// wrappers and GameObject, with valid and wrong arguments, handles whose entity or component is
// missing, and the worlds of the client and server threads.
#include <regex>
#include <thread>

#include "ecs/kvecsentitymanager.h"
#include "engine/script/bindings/luabindtestsupport.h"
#include "integrate/kvintegratedenv.h"
#include "script/bindings/luascenevalues.h"

using namespace Kelvane;
using BindTest::ArgumentError;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

// A new transform starts with scale (1, 1, 1), and eulerAngles and rotation are two views of one
// orientation, so writing either changes what the other reads.
TEST(LuaTransform, ConstructorsPropertiesAndCopiedMatrices)
{
    BindTest::State L;
    // The quaternion of a turn by 0.5 about z holds the half angle: sin(0.25) = 0.24740 in z and
    // cos(0.25) = 0.96891 in w. The scale of 0.1 comes back as 0.10000000149011612 because it is
    // stored in single precision. With a position of 5 along x the local-to-world matrix has m41 =
    // 5 and its inverse has -5.
    ExpectCases(L, {
        {"local t = Transform.new() return t.position.x, t.scale.x, t.scale.y, t.scale.z, t.rotation.w", "0,1,1,1,1"},
        // From a position (and a rotation) alone the scale is (1, 1, 1).
        {"local t = Transform.new(Vector3(1, 2, 3)) return t.position.z, t.scale.x, t.scale.y, t.scale.z", "3,1,1,1"},
        {"local t = Transform(Vector3(1, 2, 3), Quaternion.euler(0, 0, 1.5)) "
         "return t.scale.x, string.format('%.5f', t.eulerAngles.z)", "1,1.50000"},
        {"local t = Transform:new_local(Vector3(), Quaternion(), Vector3(2, 3, 4)) return t.scale.x, t.scale.z", "2,4"},
        {"local t = Transform() t.position = Vector3(4, 5, 6) t.scale = Vector3(0.1, 1, 1) "
         "return t.position.y, string.format('%.17g', t.scale.x)", "5,0.10000000149011612"},
        {"local t = Transform() t.eulerAngles = Vector3(0, 0, 0.5) "
         "return string.format('%.5f %.5f', t.rotation.z, t.rotation.w)", "0.24740 0.96891"},
        {"local t = Transform() t.rotation = Quaternion.euler(0.5, 0, 0) return string.format('%.5f', t.eulerAngles.x)",
         "0.50000"},
        // Matrices are copies: writing one changes nothing, and it lives on by itself.
        {"local t = Transform(Vector3(5, 0, 0)) local m = t.localMatrix m.m41 = 9 return t.localMatrix.m41, m.m41", "5,9"},
        {"local t = Transform(Vector3(5, 0, 0)) return t.localToWorldMatrix.m41, t.worldToLocalMatrix.m41", "5,-5"},
        {"return tostring(Transform()):sub(1, 17)", "Transform{ local:"},
    });
    // Both failures name argument 1, even the second, where the argument that does not fit is the
    // second one. The description comes from a form without arguments, for which the valid Vector3
    // is already one too many.
    EXPECT_EQ(ErrorOf(L, "Transform.new(1)"), ArgumentError("new", 1, "number", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "Transform.new(Vector3(), 1)"), ArgumentError("new", 1, "Vector3", "[no object]"));
    // The metamethod is called by hand here, since tostring(nil) would never reach it.
    EXPECT_EQ(ErrorOf(L, "Transform.__tostring(nil)"), "invalid 'self' in function 'ToString'");
    EXPECT_EQ(ErrorOf(L, "Transform().position = 1"),
              "invalid type in variable assignment.\n     value is 'number'; 'const Vector3' expected.\n");
}

// The matrix follows the fields: after a write to position, rotation, scale or origin, the next
// read of it must reflect the new value. The cases therefore read it between writes as well as
// after them.
TEST(LuaTransform2D, ConstructorsTextMatricesAndRebuilds)
{
    BindTest::State L;
    // The origin is subtracted from the position: at (10, 20) with origin (5, 5) the matrix
    // translates by (5, 15), while a and b, read before the origin was set, keep 10 and 20. The
    // minus in "-0.000000" comes from single precision: the float nearest to pi/2 lies slightly
    // above it, so its cosine is about -4e-8, whereas a double would give a tiny positive number.
    ExpectCases(L, {
        {"return tostring(Transform2D())",
         "{ pos:Vector2{ x:double(0.000000) y:double(0.000000) } rot:0.000000 scale:Vector2{ x:float(1.000000) "
         "y:float(1.000000) } }"},
        // From a position alone the scale is (1, 1), so the matrix does not collapse.
        {"local t = Transform2D.new(Vector2(1, 2)) return t.scale.x, t.scale.y, t.matrix.m11, t.matrix.m41, t.matrix.m42",
         "1,1,1,1,2"},
        {"local t = Transform2D(Vector2(1, 2), 0.5) return t.rotation, t.scale.x", "0.5,1"},
        {"local t = Transform2D:new_local(Vector2(), 0, Vector2(2, 3)) return t.matrix.m11, t.matrix.m22", "2,3"},
        {"local t = Transform2D() t.position = Vector2(10, 20) local a, b = t.matrix.m41, t.matrix.m42 "
         "t.origin = Vector2(5, 5) return a, b, t.matrix.m41, t.matrix.m42, t.worldMatrix.m42", "10,20,5,15,15"},
        {"local t = Transform2D() t.rotation = math.pi / 2 local m = t.matrix "
         "return string.format('%.6f %.6f', m.m11, m.m12), t.origin.x", "-0.000000 1.000000,0"},
        {"local t = Transform2D() t.scale = Vector2(2, 0.5) return t.matrix.m11, t.matrix.m22, t.scale.y", "2,0.5,0.5"},
        {"local t = Transform2D() local m = t.matrix m.m41 = 3 return t.matrix.m41", "0"},
    });
    EXPECT_EQ(ErrorOf(L, "Transform2D.new('x')"), ArgumentError("new", 1, "string", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "Transform2D().rotation = 'r'"),
              "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
    // The matrix is computed by a getter, so the message names the function __GetMatrix where a
    // plain field would give its own name.
    EXPECT_EQ(ErrorOf(L, "return Transform2D.matrix"), "invalid 'self' in accessing variable '__GetMatrix'");
    // These are the numbers that addComponent and removeComponent take. The tests below pass them
    // directly: 0 is the transform, 2 the rigid body, and 3 gives the entity a camera.
    EXPECT_EQ(Eval(L, "return ComponentID.Transform, ComponentID.Rigidbody"), "0,2");
}

namespace {

// The entity manager is shared by the tests that run on this thread, so the world is emptied on
// both sides of a test. L is a member and is destroyed after TearDown, so script handles may
// briefly outlive the entities they name.
class LuaGameObject : public ::testing::Test {
protected:
    void SetUp() override { ECS::EntityManager::GetInstance().RemoveAll(); }
    void TearDown() override { ECS::EntityManager::GetInstance().RemoveAll(); }
    BindTest::State L;
};

} // namespace

// A wrapper stores no component values; it looks its component up through the entity at the time
// of use. Three failures must stay distinct: a wrapper that never had an entity, one whose entity
// is gone, and one whose entity lacks the component.
TEST_F(LuaGameObject, TransformWrappersReachTheEntityAndFailClearlyWithoutIt)
{
    // The first case uses the transform before GameObject.flush(), the second after it, because an
    // entity is reachable both while it waits in the command buffer and once it is in the world.
    // In the second, m41 is the x of the position, 1, which the scale of 2 does not touch.
    ExpectCases(L, {
        {"local g = GameObject.instantiate() return g.transform.position.x", "0"},
        {"local g = GameObject.instantiate() GameObject.flush() local t = g.transform t.position = Vector3(1, 2, 3) "
         "t.scale = Vector3(2, 2, 2) t.eulerAngles = Vector3(0, 0, 0.5) "
         "return g.transform.position.y, t.scale.x, string.format('%.5f', t.rotation.z), t.localMatrix.m41",
         "2,2,0.24740,1"},
        {"local g = GameObject.instantiate() GameObject.flush() return tostring(g.transform):sub(1, 10)", "Transform{"},
        {"return tostring(TransformComponentWrapper())", "TransformComponentWrapper{ no entity }"},
    });
    // A wrapper made by a script has no entity, so reading a property fails, while tostring on the
    // same kind of object answers "no entity" without an error.
    EXPECT_EQ(ErrorOf(L, "return TransformComponentWrapper().position"), "invalid vector<T> subscript");
    EXPECT_EQ(ErrorOf(L, "return TransformComponentWrapper:new().localMatrix"), "invalid vector<T> subscript");
    // The wrapper is taken while the entity is alive and used after the destruction has been
    // flushed, so it must notice the loss by itself at the read.
    EXPECT_EQ(ErrorOf(L, "local g = GameObject.instantiate() GameObject.flush() local t = g.transform "
                         "GameObject.destroy(g) GameObject.flush() return t.position"),
              "TransformComponentWrapper: its entity no longer exists.");
    // Taking g.camera succeeds without a camera, since c:init() has to be callable on it to create
    // one. The error comes when a property is read or, as in the next check, written.
    EXPECT_EQ(ErrorOf(L, "return GameObject.instantiate().camera.fov"),
              "CameraComponentWrapper: its entity has no Camera component.");
    EXPECT_EQ(ErrorOf(L, "GameObject.instantiate().canvas.displayMode = 1"),
              "CanvasComponentWrapper: its entity has no Canvas component.");
    EXPECT_EQ(ErrorOf(L, "TransformComponentWrapper.init(nil)"), "invalid 'self' in function 'Init'");
    // A wrong type is refused with the same message as on a plain Transform, although the property
    // here belongs to a wrapper.
    EXPECT_EQ(ErrorOf(L, "GameObject.instantiate().transform.position = 5"),
              "invalid type in variable assignment.\n     value is 'number'; 'const Vector3' expected.\n");
}

TEST_F(LuaGameObject, CameraAndCanvasWrappers)
{
    // The default field of view is pi/3, or 1.04720. Values are clamped to 0.0001 from both ends
    // of the range 0 to pi: 10 becomes 3.1414926, and 0 and -1 become 0.0001. Enumerations are
    // truncated, 1.9 to 1 and 2.7 to 2. viewportRect is read as a copy, so setting r.width leaves
    // the camera at 1 until r is assigned back.
    ExpectCases(L, {
        {"local g = GameObject.instantiate() local c = g.camera c:init() c:destroy() "
         "return string.format('%.5f', c.fov), c.projection, c.targetDisplay", "1.04720,0,0"},
        {"local g = GameObject.instantiate() g:addComponent(3) local c = g.camera c.fov = 10 local a = c.fov c.fov = 0 "
         "local b = c.fov c.fov = -1 return string.format('%.7f %.4f %.4f', a, b, c.fov)", "3.1414926 0.0001 0.0001"},
        {"local g = GameObject.instantiate() g:addComponent(3) local c = g.camera c.projection = 1.9 "
         "c.clippingPlaneFar = 50 c.clippingPlaneNear = 2 c.targetDisplay = 3 "
         "return c.projection, c.clippingPlaneNear, c.clippingPlaneFar, c.targetDisplay", "1,2,50,3"},
        {"local g = GameObject.instantiate() g:addComponent(3) local c = g.camera local r = c.viewportRect "
         "r.width = 0.5 local before = c.viewportRect.width c.viewportRect = r return before, c.viewportRect.width",
         "1,0.5"},
        {"local g = GameObject.instantiate() local w = g.canvas w:init() w.displayMode = 2.7 w.targetDisplay = 4 "
         "return w.displayMode, w.targetDisplay", "2,4"},
        {"local g = GameObject.instantiate() local w = g.meshFilter w:init() g.meshRenderer:init() GameObject.flush() "
         "return tostring(g):find('MeshFilter MeshRenderer', 1, true) ~= nil", "true"},
    });
    // A display number out of range is refused, not clamped as the field of view is. The check
    // asks for an error, whatever its text.
    EXPECT_NE(ErrorOf(L, "local g = GameObject.instantiate() g:addComponent(3) g.camera.targetDisplay = 9"), "");
}

// uiRoot hands out the canvas component's own tree: what a script adds through one handle is seen
// through the next and by the component, and a handle kept past the entity keeps its tree.
TEST_F(LuaGameObject, ACanvasComponentsUIRootIsItsOwnTree)
{
    // The second case would fail if two canvases shared a tree. The third forces a collection
    // after the entity is gone, so a tree kept alive by nothing but the entity would no longer be
    // valid.
    ExpectCases(L, {
        {"local g = GameObject.instantiate() g.canvas:init() GameObject.flush() local r = g.canvas.uiRoot "
         "r:addChild(UIPanel('kid', 1, 2, 30, 40)) local again = g.canvas.uiRoot "
         "return tolua.type(r), r.name, again:getChildrenCount(), again:getChild('kid').width",
         "UICanvas,canvas,1,30"},
        {"local a, b = GameObject.instantiate(), GameObject.instantiate() a.canvas:init() b.canvas:init() "
         "GameObject.flush() a.canvas.uiRoot:addChild(UIPanel()) return b.canvas.uiRoot:getChildrenCount()",
         "0"},
        {"local g = GameObject.instantiate() g.canvas:init() GameObject.flush() local r = g.canvas.uiRoot "
         "r:addChild(UIImage('img')) GameObject.destroy(g) GameObject.flush() collectgarbage() "
         "return r:valid(), r:getChild('img'):valid()",
         "true,true"},
    });
    auto& world = ECS::EntityManager::GetInstance();
    // held is a global so that it survives this chunk: the C++ code below takes the entity from
    // it, and the last check uses it again.
    Eval(L, "held = GameObject.instantiate() held.canvas:init() GameObject.flush() "
            "held.canvas.uiRoot:addChild(UIButton('b', 0, 0, 8, 8))");
    // The entity is copied out of the script object before the pop, so nothing below depends on
    // the Lua stack.
    lua_getglobal(L, "held");
    const ECS::Entity entity = static_cast<GameObject*>(LuaBind::ToObject(L, -1))->GetEntity();
    lua_pop(L, 1);
    // Looks at the component directly, bypassing the wrapper. The single child found is the button
    // the script added, which a uiRoot that returned a copy would not have delivered.
    const auto* canvas = world.GetComponent<ECS::CanvasComponent>(entity);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->canvas.GetChildrenCount(), 1u);

    EXPECT_EQ(ErrorOf(L, "return CanvasComponentWrapper().uiRoot"), "invalid vector<T> subscript");
    EXPECT_EQ(ErrorOf(L, "return GameObject.instantiate().canvas.uiRoot"),
              "CanvasComponentWrapper: its entity has no Canvas component.");
    // Read-only: an assignment stays in the handle's own peer and leaves the component's tree.
    EXPECT_EQ(Eval(L, "local w = held.canvas w.uiRoot = 5 return w.uiRoot, held.canvas.uiRoot:getChildrenCount()"),
              "5,1");
}

TEST_F(LuaGameObject, EntitiesHierarchyComponentsAndText)
{
    // An entity's text shows its stage: "CommandBuffer" before the flush, "Archetype" after it and
    // "Invalid" once it is destroyed. Adding p to itself is ignored, so p.children has one entry.
    // Removing component 0 has no effect, and the transform can still be read after the camera is
    // gone.
    ExpectCases(L, {
        {"return tostring(GameObject.instantiate()):match('^{ GameObject ID:%d+ Version:%d+ CommandBuffer: %[ Transform %] }$') ~= nil",
         "true"},
        {"local g = GameObject.instantiate() GameObject.flush() "
         "return tostring(g):match('^{ GameObject ID:%d+ Version:%d+ Archetype: %[ Transform %] }$') ~= nil", "true"},
        {"local g = GameObject.instantiate() GameObject.flush() GameObject.destroy(g) GameObject.flush() "
         "return tostring(g):match(' Invalid }$') ~= nil", "true"},
        {"local p, c = GameObject.instantiate(), GameObject.instantiate() GameObject.flush() p:addChild(c) "
         "p:addChild(p) local kids = p.children return #kids, tostring(kids[1]) == tostring(c), #c.children",
         "1,true,0"},
        {"local g = GameObject.instantiate() local before = g.rigidbody g:addComponent(2) GameObject.flush() "
         "return before, tolua.type(g.rigidbody)", "nil,Rigidbody"},
        {"local g = GameObject.instantiate() g:addComponent(3) GameObject.flush() g:removeComponent(3) g:removeComponent(0) "
         "GameObject.flush() return tostring(g):find('Camera', 1, true), g.transform.position.x", "nil,0"},
    });
    // No component is registered under 9, and the number is looked up before anything is added.
    EXPECT_EQ(ErrorOf(L, "GameObject.instantiate():addComponent(9)"), "Cannot get key from dictionary.");
    EXPECT_EQ(ErrorOf(L, "GameObject.instantiate(1)"), ArgumentError("instantiate", 1, "number", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "GameObject.destroy(nil)"), ArgumentError("destroy", 1, "nil", "value"));
    EXPECT_EQ(ErrorOf(L, "GameObject.flush(1)"), ArgumentError("flush", 1, "number", "[no object]"));
    // The handle itself is argument 1 of a colon call, so the wrong child is argument 2.
    EXPECT_EQ(ErrorOf(L, "GameObject.instantiate():addChild(1)"), ArgumentError("addChild", 2, "number", "const GameObject"));
    // As with the matrix, the names in this message and the next are those inside the binding:
    // AddComponentByRawID and __TryGetRigidbody.
    EXPECT_EQ(ErrorOf(L, "GameObject.addComponent(nil, 1)"), "invalid 'self' in function 'AddComponentByRawID'");
    EXPECT_EQ(ErrorOf(L, "return GameObject.rigidbody"), "invalid 'self' in accessing variable '__TryGetRigidbody'");
    // Unlike Transform, GameObject cannot be called to build an object; scripts get one from
    // instantiate, which also creates the entity.
    EXPECT_EQ(ErrorOf(L, "GameObject()"), "Attempt to call a non-callable object.");
}

TEST_F(LuaGameObject, OneHandleNamesDifferentEntitiesOnTheClientAndTheServerThread)
{
    // Each thread's world gets an entity at index 0 with a position of its own; the handle made on
    // one thread reads the other world's entity on the other thread.
    auto run = [](bool server, double x) {
        std::string seen;
        // The thread is joined before seen is returned, so capturing by reference is sound, and
        // the two worlds are never in use at the same time.
        std::thread([&] {
            if (server) IntegratedEnv::SetCurrentServerThread();
            else IntegratedEnv::SetCurrentClientThread();
            // Must follow the choice of role above: GetInstance answers with the world of the
            // current thread's role, so an earlier call would empty another world.
            ECS::EntityManager::GetInstance().RemoveAll();
            lua_State* S = BindTest::NewState();
            // std::to_string writes 7 as "7.000000", which Lua reads as a number and prints as 7
            // again. The chunk returns the handle's text, the position and the net mode, joined by
            // commas.
            seen = Eval(S, "local g = GameObject.instantiate() GameObject.flush() g.transform.position = Vector3(" +
                               std::to_string(x) + ", 0, 0) return tostring(g), g.transform.position.x, NetMode.current");
            lua_close(S);
        }).join();
        return seen;
    };
    // The server's entity is put at x = 7 and the client's at x = 3, so a world shared between the
    // roles, or a lookup in the wrong one, would show in the position.
    const std::string server = run(true, 7);
    const std::string client = run(false, 3);
    // The handle's id and version depend on what the thread's world held before (its versions
    // outlive RemoveAll, so that stale handles stay dead); each world reads its own position.
    const std::regex form(R"(\{ GameObject ID:\d+ Version:\d+ Archetype: \[ Transform \] \},(\d),(\d))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(server, m, form)) << server;
    // The first digit is the position and the second NetMode.current: 7 with 1 on the server, 3
    // with 0 on the client.
    EXPECT_EQ(m[1].str() + m[2].str(), "71");
    ASSERT_TRUE(std::regex_match(client, m, form)) << client;
    EXPECT_EQ(m[1].str() + m[2].str(), "30");
    // TearDown empties the world that the test's own thread sees. The entities made above belong
    // to the two roles, so new threads take each role once more to remove them.
    std::thread([] {
        IntegratedEnv::SetCurrentServerThread();
        ECS::EntityManager::GetInstance().RemoveAll();
    }).join();
    std::thread([] {
        IntegratedEnv::SetCurrentClientThread();
        ECS::EntityManager::GetInstance().RemoveAll();
    }).join();
}
