// The component wrappers and GameObject: handles on the entities of the calling thread's world
// (one world per net mode) and on their transform, camera, mesh and canvas components, found at
// each use, so that a handle kept past its entity or component fails clearly instead of reading
// freed memory.
#include "ecs/kvecscomponents.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luascenevalues.h"
#include "script/bindings/luauivalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

// lua_transform.cpp
V3 TransformPosition(const Transform& t);
void SetTransformPosition(Transform& t, const V3& v);
QuaternionD TransformRotation(const Transform& t);
void SetTransformRotation(Transform& t, const QuaternionD& q);
V3 TransformScale(const Transform& t);
void SetTransformScale(Transform& t, const V3& v);
V3 TransformEulerAngles(const Transform& t);
void SetTransformEulerAngles(Transform& t, const V3& v);

// Gives the address of the component's data in the calling thread's world, or throws; it does not
// return null. The tests run from the cheapest fact to the most specific: a usable index, a living
// entity, then the component. The result is a bare pointer, so use it for one access and look it
// up again for the next.
void* FindComponent(const ECS::Entity& entity, ECS::ComponentID id, const char* wrapperName)
{
    ECS::EntityManager& world = ECS::EntityManager::GetInstance();
    // Indices start at 0, so with 8 elements index 7 goes on and index 8 is refused.
    if (entity.IsInvalid() || static_cast<int>(entity.index) >= world.GetElementCount())
        throw std::out_of_range("invalid vector<T> subscript");
    // An index within the range does not prove that the entity still exists, so that is asked
    // separately. The code below relies on ReportAndThrow not returning.
    if (!world.IsAlive(entity)) ReportAndThrow("%s: its entity no longer exists.", wrapperName);
    void* component = world.GetComponentData(entity, id);
    if (component == nullptr) {
        // The message names both the wrapper the script used and the component that is missing.
        // The temporary string behind c_str() lives until the call ends.
        ReportAndThrow("%s: its entity has no %s component.", wrapperName, ECS::GetComponentName(id).c_str());
    }
    return component;
}

namespace {

using M = MatrixT<double>;

// The new wrapper has been given no entity here. WrapperOf is the function that ties one to a game
// object.
template <class W>
W MakeWrapper()
{
    return W();
}
// Destroys nothing: the component goes with its entity or with removeComponent.
template <class W>
void Destroy(const W&)
{
}

// Goes straight to AddComponent and not through FindComponent, which would throw in the very case
// this is for, a component that is not there yet. The wrapper can be const because the world
// changes, not the handle.
template <ECS::ComponentID Id>
void InitComponent(const ComponentWrapper<Id>& w)
{
    ECS::EntityManager::GetInstance().AddComponent(w.entity, Id);
}

// ---- transform component ----

Transform& TransformOf(const TransformComponentWrapper& w) { return ComponentOf<ECS::TransformComponent>(w); }

// The matrices are returned by value: one that a script keeps does not follow later moves of the
// object and has to be read again.
M LocalMatrix(const TransformComponentWrapper& w) { return TransformOf(w).GetLocalMatrix(); }
M LocalToWorld(const TransformComponentWrapper& w) { return TransformOf(w).GetLocalToWorldMatrix(); }
M WorldToLocal(const TransformComponentWrapper& w) { return TransformOf(w).GetWorldToLocalMatrix(); }
// Never raises, so that printing a wrapper always works: without its component the text says why.
IString TransformText(const TransformComponentWrapper& w)
{
    ECS::EntityManager& world = ECS::EntityManager::GetInstance();
    // These are FindComponent's first two tests, repeated because that function throws where this
    // one must return a text. Keep the two in step.
    if (w.entity.IsInvalid() || static_cast<int>(w.entity.index) >= world.GetElementCount() || !world.IsAlive(w.entity))
        return IString("TransformComponentWrapper{ no entity }");
    // A null here means that the entity is alive but has no transform, the case FindComponent
    // reports as an error.
    auto* transform = world.GetComponent<ECS::TransformComponent>(w.entity);
    if (transform == nullptr) return IString("TransformComponentWrapper{ no Transform component }");
    return transform->ToString();
}

// Every accessor in this group finds the transform again through TransformOf, so it fails with a
// clear error once the entity or component is gone. Getters return by value: changing one part of
// the result leaves the object where it is, and a script has to assign the whole value back.
V3 Position(const TransformComponentWrapper& w) { return TransformPosition(TransformOf(w)); }
void SetPosition(TransformComponentWrapper& w, const V3& v) { SetTransformPosition(TransformOf(w), v); }
QuaternionD Rotation(const TransformComponentWrapper& w) { return TransformRotation(TransformOf(w)); }
void SetRotation(TransformComponentWrapper& w, const QuaternionD& q) { SetTransformRotation(TransformOf(w), q); }
V3 Scale(const TransformComponentWrapper& w) { return TransformScale(TransformOf(w)); }
void SetScale(TransformComponentWrapper& w, const V3& v) { SetTransformScale(TransformOf(w), v); }
V3 EulerAngles(const TransformComponentWrapper& w) { return TransformEulerAngles(TransformOf(w)); }
void SetEulerAngles(TransformComponentWrapper& w, const V3& v) { SetTransformEulerAngles(TransformOf(w), v); }

// ---- camera component ----

Camera& CameraOf(const CameraComponentWrapper& w) { return ComponentOf<ECS::CameraComponent>(w); }

// The camera accessors add no range checks of their own; a value from the script goes to the
// camera's setter as it is.
int Projection(const CameraComponentWrapper& w) { return CameraOf(w).GetProjection(); }
void SetProjection(CameraComponentWrapper& w, int v) { CameraOf(w).SetProjection(v); }
float Near(const CameraComponentWrapper& w) { return CameraOf(w).GetClippingPlaneNear(); }
void SetNear(CameraComponentWrapper& w, float v) { CameraOf(w).SetClippingPlaneNear(v); }
float Far(const CameraComponentWrapper& w) { return CameraOf(w).GetClippingPlaneFar(); }
void SetFar(CameraComponentWrapper& w, float v) { CameraOf(w).SetClippingPlaneFar(v); }
float Fov(const CameraComponentWrapper& w) { return CameraOf(w).GetFov(); }
void SetFov(CameraComponentWrapper& w, float v) { CameraOf(w).SetFov(v); }
// The rectangle is a copy, so a script changes the view by assigning a whole rectangle, not by
// editing the one it read.
RectFloatExValue Viewport(const CameraComponentWrapper& w) { return CameraOf(w).GetViewportRect(); }
void SetViewport(CameraComponentWrapper& w, const RectFloatExValue& r) { CameraOf(w).SetViewportRect(r); }
int CameraDisplay(const CameraComponentWrapper& w) { return static_cast<int>(CameraOf(w).GetTargetDisplay()); }
// Scripts use a signed int where the camera is given a uint32_t, hence this cast and the one back
// in the getter. Display 2 passes as 2, while -1 would arrive as 4294967295.
void SetCameraDisplay(CameraComponentWrapper& w, int v) { CameraOf(w).SetTargetDisplay(static_cast<uint32_t>(v)); }

// ---- canvas component ----

CanvasObject& CanvasOf(const CanvasComponentWrapper& w) { return ComponentOf<ECS::CanvasComponent>(w); }

// A handle sharing the component's root canvas: the tree a script builds through it is the one the
// component holds, and the handle keeps that tree alive past the component.
UI::CanvasWrapper UiRoot(const CanvasComponentWrapper& w) { return CanvasOf(w).canvas; }
int DisplayMode(const CanvasComponentWrapper& w) { return CanvasOf(w).displayMode; }
// This is a plain store into the component: nothing else runs here, so whatever depends on the
// mode must read it from the component.
void SetDisplayMode(CanvasComponentWrapper& w, int v) { CanvasOf(w).displayMode = v; }
int CanvasDisplay(const CanvasComponentWrapper& w) { return static_cast<int>(CanvasOf(w).targetDisplay); }
void SetCanvasDisplay(CanvasComponentWrapper& w, int v) { CanvasOf(w).targetDisplay = static_cast<uint32_t>(v); }

// ---- game objects ----

ECS::RigidbodyComponent* TryGetRigidbody(const GameObject& g) { return g.GetComponent<ECS::RigidbodyComponent>(); }
void AddComponent(const GameObject& g, int id) { g.AddComponentByRawID(id); }
// Wrappers that a script already holds are not touched. Their next use reaches FindComponent,
// which reports the missing component.
void RemoveComponent(const GameObject& g, int id) { g.RemoveComponentByRawID(id); }
void AddChild(const GameObject& g, const GameObject& child) { g.AddChild(child); }
IString ObjectText(const GameObject& g) { return g.ToString(); }
GameObject Instantiate() { return GameObject::Instantiate(); }
// Handles kept by the script stay as they are; once the entity is no longer alive, FindComponent
// refuses them.
void DestroyObject(const GameObject& g) { GameObject::Destroy(g); }
void FlushWorld() { GameObject::Flush(); }

// Builds a new table at each read, so a script that adds to or removes from it does not change the
// object's real children. An object without children gives an empty table, not nil.
Pushed Children(lua_State* L, const GameObject& g)
{
    const ArrayList<ECS::Entity>& children = g.GetChildren();
    lua_createtable(L, children.Count(), 0);
    // Lua arrays start at 1, so three children get the keys 1, 2 and 3.
    int key = 1;
    for (const ECS::Entity& child : children) {
        PushValue(L, GameObject(child));
        // The new object lies on top of the stack and the table just below it, at -2. Storing pops
        // the object, which leaves the table on top for the next round and, after the last one, as
        // the single result.
        lua_rawseti(L, -2, key++);
    }
    return Pushed{1};
}

// Does not check that the component exists. Reading the camera of an object without one still
// gives a wrapper, which fails only when its values are used; until then a script can call init on
// it to add the component.
template <class W>
W WrapperOf(const GameObject& g)
{
    W w;
    w.entity = g.GetEntity();
    return w;
}

} // namespace

const MemberList* TransformComponentWrapperMembers()
{
    // The matrices have a getter and no setter, so scripts move an object through the properties
    // in the extension list below. The __tostring row is what Lua's print and tostring call, which
    // is why TransformText must not throw.
    static const MemberList rows{
        Property<&LocalMatrix>("localMatrix", "__GetLocalMatrix"),
        Property<&LocalToWorld>("localToWorldMatrix", "__GetLocalToWorldMatrix"),
        Property<&WorldToLocal>("worldToLocalMatrix", "__GetWorldToLocalMatrix"),
        Pure(Ctor<&MakeWrapper<TransformComponentWrapper>>()),
        Method<&InitComponent<ECS::ComponentID::Transform>>("init", "Init"),
        Pure(Method<&Destroy<TransformComponentWrapper>>("destroy", "Destroy")),
        Pure(Method<&TransformText>("__tostring", "ToString")),
    };
    return &rows;
}

const MemberList* TransformComponentWrapperExtension()
{
    static const MemberList rows{
        Property<&Position, &SetPosition>("position"),
        Property<&Rotation, &SetRotation>("rotation"),
        Property<&Scale, &SetScale>("scale"),
        Property<&EulerAngles, &SetEulerAngles>("eulerAngles"),
    };
    return &rows;
}

// Each component id gets its own function and therefore its own static list, so the rows of one
// wrapper type are not mixed with those of another.
template <ECS::ComponentID Id>
static const MemberList* PlainWrapperMembers()
{
    using W = ComponentWrapper<Id>;
    static const MemberList rows{
        Pure(Ctor<&MakeWrapper<W>>()),
        Method<&InitComponent<Id>>("init", "Init"),
        Pure(Method<&Destroy<W>>("destroy", "Destroy")),
    };
    return &rows;
}

// These four wrappers share the same basic rows: constructor, init and destroy. Camera and canvas
// get their properties from the extension lists below.
const MemberList* CameraComponentWrapperMembers() { return PlainWrapperMembers<ECS::ComponentID::Camera>(); }
const MemberList* MeshFilterComponentWrapperMembers() { return PlainWrapperMembers<ECS::ComponentID::MeshFilter>(); }
const MemberList* MeshRendererComponentWrapperMembers() { return PlainWrapperMembers<ECS::ComponentID::MeshRenderer>(); }
const MemberList* CanvasComponentWrapperMembers() { return PlainWrapperMembers<ECS::ComponentID::Canvas>(); }

const MemberList* CameraComponentWrapperExtension()
{
    static const MemberList rows{
        Property<&Projection, &SetProjection>("projection"),
        Property<&Near, &SetNear>("clippingPlaneNear"),
        Property<&Far, &SetFar>("clippingPlaneFar"),
        Property<&Fov, &SetFov>("fov"),
        Property<&Viewport, &SetViewport>("viewportRect"),
        Property<&CameraDisplay, &SetCameraDisplay>("targetDisplay"),
    };
    return &rows;
}

const MemberList* CanvasComponentWrapperExtension()
{
    // uiRoot has no setter: a script builds inside the component's canvas but cannot put another
    // canvas in its place.
    static const MemberList rows{
        Property<&UiRoot>("uiRoot"),
        Property<&DisplayMode, &SetDisplayMode>("displayMode"),
        Property<&CanvasDisplay, &SetCanvasDisplay>("targetDisplay"),
    };
    return &rows;
}

const MemberList* GameObjectMembers()
{
    static const MemberList rows{
        Property<&TryGetRigidbody>("rigidbody", "__TryGetRigidbody"),
        Method<&AddComponent>("addComponent", "AddComponentByRawID"),
        Method<&RemoveComponent>("removeComponent", "RemoveComponentByRawID"),
        Method<&AddChild>("addChild", "AddChild"),
        Method<&ObjectText>("__tostring", "ToString"),
    };
    return &rows;
}

const MemberList* GameObjectModule()
{
    // These are called without an object of their own: destroy takes the game object as its
    // argument, and flush acts on the world as a whole.
    static const MemberList rows{
        Static<&Instantiate>("instantiate"),
        Static<&DestroyObject>("destroy"),
        Static<&FlushWorld>("flush"),
    };
    return &rows;
}

const MemberList* GameObjectExtension()
{
    // The wrapper properties have no setters, and each read makes a new handle holding the same
    // entity. Adding or removing a component goes through addComponent, removeComponent or the
    // wrapper's init.
    static const MemberList rows{
        Property<&Children>("children"),
        Property<&WrapperOf<TransformComponentWrapper>>("transform"),
        Property<&WrapperOf<CameraComponentWrapper>>("camera"),
        Property<&WrapperOf<MeshFilterComponentWrapper>>("meshFilter"),
        Property<&WrapperOf<MeshRendererComponentWrapper>>("meshRenderer"),
        Property<&WrapperOf<CanvasComponentWrapper>>("canvas"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
