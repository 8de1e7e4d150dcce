// Transform and Transform2D: free-standing transform values, and ComponentID. The matrices
// scripts read are copies, so nothing they keep points into a transform that may go away.
#include <cmath>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luascenevalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using M = MatrixT<double>;

// A script's quaternion as a transform keeps it: single precision, normalised unless the squared
// length of the float values is exactly 1.
Vector4T<float> ToRotation(const QuaternionD& q)
{
    // Narrowing happens before the length is measured, so the test below judges the values that
    // will be stored and not the script's doubles.
    float v[4] = {ToFloat(q.x), ToFloat(q.y), ToFloat(q.z), ToFloat(q.w)};
    const float s = AsFloat(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // The comparison is exact on purpose of keeping unit values untouched: (0, 0, 0, 1) gives s =
    // 1 and passes through bit for bit. For (0, 0, 0, 2), s is 4 and r is 0.5, so the result is
    // (0, 0, 0, 1).
    if (s != 1.0f) {
        const float r = AsFloat(1.0f / std::sqrt(s));
        for (float& c : v) c = AsFloat(c * r);
    }
    return Vector4T<float>(v[0], v[1], v[2], v[3]);
}

// Floats that have unit length in single precision are usually slightly off once widened, so the
// double quaternion is normalised again. What a script reads may therefore differ in the last
// digits from the stored floats.
QuaternionD FromRotation(const Vector4T<float>& r)
{
    QuaternionD q(r.x, r.y, r.z, r.w);
    q.Normalize();
    return q;
}

// Used for scale and Euler angles, which transforms take in single precision; positions are passed
// on as V3 and are not narrowed here.
Vector3T<float> Single3(const V3& v) { return Vector3T<float>(ToFloat(v.x), ToFloat(v.y), ToFloat(v.z)); }

// ---- Transform ----

Transform MakeTransform() { return Transform(); }
Transform MakeTransformAt(const V3& position) { return Transform(position); }
// Sets the rotation through ToRotation, just as the rotation property does, so a quaternion given
// to the constructor and one assigned later are stored alike.
Transform MakeTransformTurned(const V3& position, const QuaternionD& rotation)
{
    Transform t(position);
    t.SetRotation(ToRotation(rotation));
    return t;
}
// Position goes in through the constructor, rotation and scale through the setters, with the scale
// narrowed to float.
Transform MakeTransformScaled(const V3& position, const QuaternionD& rotation, const V3& scale)
{
    Transform t(position);
    t.SetRotation(ToRotation(rotation));
    t.SetScale(Single3(scale));
    return t;
}

IString TransformText(Transform& t) { return t.ToString(); }
M LocalMatrix(Transform& t) { return t.GetLocalMatrix(); }
M LocalToWorld(Transform& t) { return t.GetLocalToWorldMatrix(); }
M WorldToLocal(Transform& t) { return t.GetWorldToLocalMatrix(); }

} // namespace

// The properties shared with TransformComponentWrapper (lua_gameobject.cpp).
V3 TransformPosition(const Transform& t) { return t.GetPosition(); }
void SetTransformPosition(Transform& t, const V3& v) { t.SetPosition(v); }
// Reads the rotation from the local TRS, so it is the local rotation and not the one in the world.
QuaternionD TransformRotation(const Transform& t) { return FromRotation(t.GetLocalTRS().rotation); }
// The script's quaternion need not have unit length, since ToRotation scales it before the
// transform sees it.
void SetTransformRotation(Transform& t, const QuaternionD& q) { t.SetRotation(ToRotation(q)); }
V3 TransformScale(const Transform& t) { return V3(t.GetScale()); }
void SetTransformScale(Transform& t, const V3& v) { t.SetScale(Single3(v)); }
V3 TransformEulerAngles(const Transform& t) { return V3(t.GetEulerAngles()); }
void SetTransformEulerAngles(Transform& t, const V3& v) { t.SetEulerAngles(Single3(v)); }

namespace {

// ---- Transform2D ----

Transform2DHandle Own(Transform2D t) { return Transform2DHandle{std::make_shared<Transform2D>(t)}; }
// The 2D makers pass their value to Own, which copies it into a new shared Transform2D. The handle
// type is the one a joint's transform uses, so one set of properties serves both; here the object
// belongs to the handle, there it lies inside a joint.
Transform2DHandle Make2D() { return Own(Transform2D()); }
Transform2DHandle Make2DAt(const V2& position) { return Own(Transform2D(position)); }
Transform2DHandle Make2DTurned(const V2& position, float rotation) { return Own(Transform2D(position, rotation)); }
Transform2DHandle Make2DScaled(const V2& position, float rotation, const V2& scale)
{
    // Scale is narrowed here while position stays a V2, matching how the setters below compare and
    // store the two.
    return Own(Transform2D(position, rotation, Single(scale)));
}

// This and the other 2D readers dereference the handle directly, so a handle must hold a
// transform; Own provides one on construction.
IString Text2D(const Transform2DHandle& h) { return h.transform->ToString(); }
M Matrix2D(const Transform2DHandle& h) { return h.transform->GetLocalMatrix(); }
M WorldMatrix2D(const Transform2DHandle& h) { return h.transform->GetWorldMatrix(); }

V2 Position2D(const Transform2DHandle& h) { return h.transform->position; }
V2 Origin2D(const Transform2DHandle& h) { return h.transform->origin; }
float Rotation2D(const Transform2DHandle& h) { return h.transform->rotation; }
V2 Scale2D(const Transform2DHandle& h) { return V2(h.transform->scale); }

} // namespace

// Shared with the joint and collection properties (lua_skeleton.cpp): each rebuilds the matrices
// only when the value changes.
void SetPosition2D(Transform2D& t, const V2& v)
{
    // The comparison is exact, so even a tiny move counts as a change. The field must be written
    // before UpdateMatrix, which takes no arguments and so works from the transform's own state.
    if (t.position == v) return;
    t.position = v;
    t.UpdateMatrix();
}
void SetOrigin2D(Transform2D& t, const V2& v)
{
    if (t.origin == v) return;
    t.origin = v;
    t.UpdateMatrix();
}
void SetRotation2D(Transform2D& t, float r)
{
    if (t.rotation == r) return;
    t.rotation = r;
    t.UpdateMatrix();
}
void SetScale2D(Transform2D& t, const V2& v)
{
    // Narrowed before the comparison because the stored scale is float. Compared as a double, 0.1
    // would not equal the stored 0.1000000015, and setting the same scale again would rebuild the
    // matrices each time.
    const Vector2T<float> s = Single(v);
    if (t.scale == s) return;
    t.scale = s;
    t.UpdateMatrix();
}

namespace {

// These wrappers only unpack the handle, so free-standing transforms, joint transforms and
// collection roots share the same compare, store and rebuild steps.
void SetPosition2DOf(Transform2DHandle& h, const V2& v) { SetPosition2D(*h.transform, v); }
void SetOrigin2DOf(Transform2DHandle& h, const V2& v) { SetOrigin2D(*h.transform, v); }
void SetRotation2DOf(Transform2DHandle& h, float r) { SetRotation2D(*h.transform, r); }
void SetScale2DOf(Transform2DHandle& h, const V2& v) { SetScale2D(*h.transform, v); }

// The ids are wrapped in functions because StaticVar takes a function's address.
int TransformID() { return 0; }
int RigidbodyID() { return 2; }

} // namespace

const MemberList* ComponentIDMembers()
{
    static const MemberList rows{
        Pure(StaticVar<&TransformID>("Transform")),
        Pure(StaticVar<&RigidbodyID>("Rigidbody")),
    };
    return &rows;
}

// The four constructor rows go from no arguments up to position, rotation and scale. The matrix
// rows are given a getter and no setter; a script changes a matrix by way of position, rotation,
// scale or eulerAngles.
const MemberList* TransformMembers()
{
    static const MemberList rows{
        Pure(Ctor<&MakeTransform>()),
        Pure(Ctor<&MakeTransformAt>()),
        Pure(Ctor<&MakeTransformTurned>()),
        Pure(Ctor<&MakeTransformScaled>()),
        Pure(Method<&TransformText>("__tostring", "ToString")),
        Pure(Property<&LocalMatrix>("localMatrix", "__GetLocalMatrix")),
        Pure(Property<&LocalToWorld>("localToWorldMatrix", "__GetLocalToWorldMatrix")),
        Pure(Property<&WorldToLocal>("worldToLocalMatrix", "__GetWorldToLocalMatrix")),
    };
    return &rows;
}

// rotation and eulerAngles are two ways to set the turn of one transform, so a script should use
// one or the other for a given change.
const MemberList* TransformExtension()
{
    static const MemberList rows{
        Pure(Static<&MakeTransform>("new")),
        Pure(Static<&MakeTransformAt>("new")),
        Pure(Static<&MakeTransformTurned>("new")),
        Pure(Static<&MakeTransformScaled>("new")),
        Pure(Property<&TransformPosition, &SetTransformPosition>("position")),
        Pure(Property<&TransformRotation, &SetTransformRotation>("rotation")),
        Pure(Property<&TransformScale, &SetTransformScale>("scale")),
        Pure(Property<&TransformEulerAngles, &SetTransformEulerAngles>("eulerAngles")),
    };
    return &rows;
}

// matrix and worldMatrix have getters alone; the setters in the extension table below are what
// bring them up to date.
const MemberList* Transform2DMembers()
{
    static const MemberList rows{
        Pure(Ctor<&Make2D>()),
        Pure(Ctor<&Make2DAt>()),
        Pure(Ctor<&Make2DTurned>()),
        Pure(Ctor<&Make2DScaled>()),
        Pure(Method<&Text2D>("__tostring", "ToString")),
        Pure(Property<&Matrix2D>("matrix", "__GetMatrix")),
        Pure(Property<&WorldMatrix2D>("worldMatrix", "__GetWorldMatrix")),
    };
    return &rows;
}

// Assigning one of these four properties through a handle taken from a joint changes that joint at
// once, since the handle points into it.
const MemberList* Transform2DExtension()
{
    static const MemberList rows{
        Pure(Static<&Make2D>("new")),
        Pure(Static<&Make2DAt>("new")),
        Pure(Static<&Make2DTurned>("new")),
        Pure(Static<&Make2DScaled>("new")),
        Pure(Property<&Position2D, &SetPosition2DOf>("position")),
        Pure(Property<&Origin2D, &SetOrigin2DOf>("origin")),
        Pure(Property<&Rotation2D, &SetRotation2DOf>("rotation")),
        Pure(Property<&Scale2D, &SetScale2DOf>("scale")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
