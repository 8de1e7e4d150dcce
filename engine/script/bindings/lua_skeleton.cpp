// Joint2D and JointCollection2D: handles on skeleton joints and joint collections. Every member
// that reaches the joint or collection checks its handle first ("Joint2D is nullptr.",
// "JointCollection is nullptr."); names and paths must be strings.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luascenevalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

// lua_transform.cpp
void SetPosition2D(Transform2D& t, const V2& v);
// Declared by hand here, so the parameter lists must stay the same as in the definitions; a
// difference there shows up as an unresolved symbol at link time.
void SetRotation2D(Transform2D& t, float r);
void SetScale2D(Transform2D& t, const V2& v);

namespace {

using namespace Skeleton2D;
using SizeU = Size<unsigned int>;

// ---- Joint2D ----

JointWrapper MakeEmptyJoint() { return JointWrapper(); }
// A nil name gives the empty name; the origin is taken in single precision.
JointWrapper MakeJoint(const char* name, const V2& origin, const SizeU& size)
{
    // Narrowing comes first and the joint then gets the widened result, so an origin of 0.1
    // arrives as about 0.1000000015 and not as the script's exact double.
    const Vector2T<float> o = Single(origin);
    // The name is tested before the IString is built, so a null pointer does not reach its
    // constructor. The new joint starts out owned by the returned wrapper alone.
    return JointWrapper(std::make_shared<Joint>(IString(name ? name : ""), Vector2T<double>(o), size));
}

// Gives scripts a handle on the transform inside the joint instead of a copy, so writes through
// the handle's properties change the joint itself.
Transform2DHandle GetTransform(const JointWrapper& j)
{
    // Binding the reference does not touch the joint; it is dereferenced only after the check on
    // the next line, so keep this order.
    const std::shared_ptr<Joint>& joint = j.object;
    j.EnsureValid();
    // This is the aliasing form of shared_ptr: it points at the transform but shares ownership of
    // the joint. A script may drop the joint and keep the transform, and the joint stays alive as
    // long as the handle does.
    return Transform2DHandle{std::shared_ptr<Transform2D>(joint, &joint->GetTransform())};
}

// The handle check covers the parent. The child goes over as the shared pointer its wrapper holds,
// and the position is narrowed to single precision on the way.
void AddChild(const JointWrapper& j, const V2& position, const JointWrapper& child, Opt<bool, 1> front)
{
    j.EnsureValid().AddChild(Single(position), child.object, front);
}
// The result is wrapped without a test here; the check comes when a later call on the returned
// wrapper runs EnsureValid.
JointWrapper GetChild(const JointWrapper& j, RequiredText path) { return JointWrapper(j.EnsureValid().GetChild(path)); }
// Builds a separate box from the joint's world box, with the angle narrowed to float. The script
// holds the values of this moment, so it has to ask again after the joint moves.
OrientedBox GetWorldObb(const JointWrapper& j)
{
    const WorldBox& b = j.EnsureValid().GetWorldObb();
    return OrientedBox(b.x, b.y, b.width, b.height, static_cast<float>(b.angle));
}
void SetTexture(const JointWrapper& j, RequiredText name, const TextureLocation& texture, const V2& origin,
                const RectValue& source)
{
    j.EnsureValid().SetTexture(name, texture, Single(origin), source);
}
void ClearTexture(const JointWrapper& j, RequiredText name) { j.EnsureValid().ClearTexture(name); }
void ReserveTexture(const JointWrapper& j, RequiredText name) { j.EnsureValid().ReserveTexture(name); }

float Angle(const JointWrapper& j) { return j.EnsureValid().GetTransform().rotation; }
// Goes through SetRotation2D instead of writing the field, because the matrices must be rebuilt
// after a change; setting the angle it already has skips that work.
void SetAngle(JointWrapper& j, float a) { SetRotation2D(j.EnsureValid().GetTransform(), a); }
SizeU GetSize(const JointWrapper& j) { return j.EnsureValid().GetSize(); }
void SetSize(JointWrapper& j, const SizeU& s) { j.EnsureValid().SetSize(s); }
bool IsVisible(const JointWrapper& j) { return j.EnsureValid().Visible(); }
void SetVisible(JointWrapper& j, bool v) { j.EnsureValid().SetVisible(v); }

// ---- JointCollection2D ----

JointCollectionWrapper MakeCollection() { return JointCollectionWrapper(std::make_shared<JointCollection>()); }
// Like GetChild, this wraps what the lookup returns, and the handle check is left to the next use
// of that joint.
JointWrapper GetJoint(const JointCollectionWrapper& c, RequiredText path)
{
    return JointWrapper(c.EnsureValid().GetJoint(path));
}
// Drawing needs the device, on the client's thread.
void Render(const JointCollectionWrapper& c)
{
    // The collection and its root are checked before the device is asked for, so a bad handle is
    // reported ahead of any complaint about the device.
    const Joint& root = c.EnsureValid().RequireRoot();
    DrawingDevice();
    root.Render(Vector2T<float>(0, 0));
}
void RenderDebug(const JointCollectionWrapper& c)
{
    const Joint& root = c.EnsureValid().RequireRoot();
    DrawingDevice();
    root.RenderDebug(Vector2T<float>(0, 0));
}
// The form with a camera leaves the root to the collection's own Render instead of calling
// RequireRoot. The order is collection, camera component, device, and drawing starts once those
// three steps have passed.
void RenderThrough(const JointCollectionWrapper& c, const CameraComponentWrapper& camera)
{
    const JointCollection& joints = c.EnsureValid();
    const Camera& component = ComponentOf<ECS::CameraComponent>(camera);
    DrawingDevice();
    joints.Render(component);
}
void RenderDebugThrough(const JointCollectionWrapper& c, const CameraComponentWrapper& camera)
{
    const JointCollection& joints = c.EnsureValid();
    const Camera& component = ComponentOf<ECS::CameraComponent>(camera);
    DrawingDevice();
    joints.RenderDebug(component);
}

// Reads through GetRoot, not through RequireRoot as the plain drawing calls and the position,
// rotation and scale properties do.
JointWrapper Root(const JointCollectionWrapper& c) { return JointWrapper(c.EnsureValid().GetRoot()); }
void SetRoot(JointCollectionWrapper& c, const JointWrapper& root) { c.EnsureValid().SetRoot(root.object); }
bool Flip(const JointCollectionWrapper& c) { return c.EnsureValid().IsFlip(); }
void SetFlip(JointCollectionWrapper& c, bool flip) { c.EnsureValid().SetFlip(flip); }
// Common way in for the position, rotation and scale properties: it checks the handle, requires a
// root and returns a reference, so the setters below change the root joint's own transform.
Transform2D& RootTransform(const JointCollectionWrapper& c) { return c.EnsureValid().RequireRoot().GetTransform(); }
V2 RootPosition(const JointCollectionWrapper& c) { return RootTransform(c).position; }
void SetRootPosition(JointCollectionWrapper& c, const V2& v) { SetPosition2D(RootTransform(c), v); }
float RootRotation(const JointCollectionWrapper& c) { return RootTransform(c).rotation; }
void SetRootRotation(JointCollectionWrapper& c, float r) { SetRotation2D(RootTransform(c), r); }
V2 RootScale(const JointCollectionWrapper& c) { return V2(RootTransform(c).scale); }
// SetScale2D compares in single precision and rebuilds the matrices after a change, so the root
// follows the same rule as a free-standing Transform2D.
void SetRootScale(JointCollectionWrapper& c, const V2& v) { SetScale2D(RootTransform(c), v); }

} // namespace

// The table is built on the first call and the same pointer is returned from then on, so callers
// must not free it. In this file the constructor rows carry Pure, and the rows that go through
// EnsureValid do not.
const MemberList* Joint2DMembers()
{
    static const MemberList rows{
        Property<&GetTransform>("transform", "__Joint2D_GetTransform"),
        Pure(Ctor<&MakeEmptyJoint>()),
        Pure(Ctor<&MakeJoint>()),
        Method<&AddChild>("addChild", "AddChild"),
        Method<&GetChild>("getChild", "GetChild"),
        Method<&GetWorldObb>("getWorldObb", "GetWorldObb"),
        Method<&SetTexture>("setTexture", "SetTexture"),
        Method<&ClearTexture>("clearTexture", "ClearTexture"),
        Method<&ReserveTexture>("reserveTexture", "ReserveTexture"),
    };
    return &rows;
}

// Both new rows use the functions behind the constructor rows, so a joint is built the same way
// whichever form a script calls.
const MemberList* Joint2DExtension()
{
    static const MemberList rows{
        Pure(Static<&MakeEmptyJoint>("new")),
        Pure(Static<&MakeJoint>("new")),
        Property<&Angle, &SetAngle>("angle"),
        Property<&GetSize, &SetSize>("size"),
        Property<&IsVisible, &SetVisible>("visible"),
    };
    return &rows;
}

// render and renderDebug are each listed twice, once without and once with a camera; the pairs
// differ in their arguments, not in their names.
const MemberList* JointCollection2DMembers()
{
    static const MemberList rows{
        Pure(Ctor<&MakeCollection>()),
        Method<&GetJoint>("getJoint", "GetJoint"),
        Method<&Render>("render", "Render"),
        Method<&RenderDebug>("renderDebug", "RenderDebug"),
        Method<&RenderThrough>("render", "Render"),
        Method<&RenderDebugThrough>("renderDebug", "RenderDebug"),
    };
    return &rows;
}

// position, rotation and scale belong to the root joint's transform, not to the collection, so
// replacing the root also changes what they read.
const MemberList* JointCollection2DExtension()
{
    static const MemberList rows{
        Pure(Static<&MakeCollection>("new")),
        Property<&Root, &SetRoot>("root"),
        Property<&Flip, &SetFlip>("flip"),
        Property<&RootPosition, &SetRootPosition>("position"),
        Property<&RootRotation, &SetRootRotation>("rotation"),
        Property<&RootScale, &SetRootScale>("scale"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
