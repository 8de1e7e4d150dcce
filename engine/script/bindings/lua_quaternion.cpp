// Quaternion: rotations of doubles with Vector4 as their Lua base. The rotation of a vector, the
// Euler-angle, axis-angle, blending and from-to constructions, and the extension's Euler-angle
// and matrix properties. Every quaternion handed to Lua is normalised by its copy into the pool.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using Q = QuaternionD;
using M = MatrixT<double>;

Q Identity() { return Q(); }

V3 Vector(const Q& q) { return V3(q.x, q.y, q.z); }

IString ToText(const Q& q) { return static_cast<const V4&>(q).ToString(); }

// v rotated: v + 2w(u x v) + 2(u x (u x v)), u the vector part; the quaternion is used as it is.
V3 Rotate(const Q& q, const V3& v)
{
    const V3 u = Vector(q);
    const V3 t = Cross(u, v);
    const V3 ut = Cross(u, t);
    return V3(v.x + 2 * q.w * t.x + 2 * ut.x, v.y + 2 * q.w * t.y + 2 * ut.y, v.z + 2 * q.w * t.z + 2 * ut.z);
}

// Between two rotations; the dot product is clamped so that q and q itself give exactly 0.
float Angle(const Q& a, const Q& b)
{
    const double d = std::min(1.0, std::fabs(Dot<V4>(a, b)));
    return ToFloat(2.0 * std::acos(d));
}

// The rotation about X by x, then about Y by y, then about Z by z.
Q FromEuler(double ex, double ey, double ez)
{
    const double sx = std::sin(ex / 2), cx = std::cos(ex / 2);
    const double sy = std::sin(ey / 2), cy = std::cos(ey / 2);
    const double sz = std::sin(ez / 2), cz = std::cos(ez / 2);
    return Q(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
             cx * cy * cz + sx * sy * sz);
}
Q Euler(float x, float y, float z) { return FromEuler(x, y, z); }
Q EulerOf(const V3& angles) { return FromEuler(angles.x, angles.y, angles.z); }

V3 ToEuler(const Q& q)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double sinY = std::clamp(2 * (w * y - x * z), -1.0, 1.0);
    return V3(std::atan2(2 * (x * w + y * z), 1 - 2 * (x * x + y * y)), std::asin(sinY),
              std::atan2(2 * (x * y + w * z), 1 - 2 * (y * y + z * z)));
}

Q AngleAxis(float angle, const V3& axis)
{
    const double s = std::sin(angle / 2.0);
    return Q(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0));
}

Q Blend(const Q& a, const Q& b, double wa, double wb)
{
    return Q(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
}

// Along the shorter arc: b is turned round when the two point apart; nearly equal rotations blend
// linearly.
Q Slerp(const Q& a, const Q& b, float t)
{
    double d = Dot<V4>(a, b);
    double sign = 1;
    if (d < 0) {
        d = -d;
        sign = -1;
    }
    double wa, wb;
    if (d > 0.9999999999999998) {
        wa = 1 - t;
        wb = t;
    } else {
        const double theta = std::acos(d);
        wa = std::sin(theta - t * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    return Blend(a, b, wa, sign * wb);
}

Q Lerp(const Q& a, const Q& b, float t) { return Blend(a, b, 1.0 - t, t); }

// The shortest rotation turning the direction of from into that of to; opposite directions turn
// half round an axis perpendicular to from.
Q RotationFromTo(const V3& fromVector, const V3& toVector)
{
    const V3 from = NormalizedBySingleLength(fromVector);
    const V3 to = NormalizedBySingleLength(toVector);
    const double d = Dot(from, to);
    if (d >= 1) return Q();
    if (d <= -1) {
        V3 axis(0, -from.z, from.y);
        if (Dot(axis, axis) == 0) axis = V3(from.z, 0, -from.x);
        return Q(axis.x, axis.y, axis.z, 0);
    }
    const double s = std::sqrt(2 * (1 + d));
    const V3 c = Cross(from, to);
    return Q(c.x / s, c.y / s, c.z / s, s / 2);
}

std::tuple<float, V3> ToAngleAxis(const Q& q)
{
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (length == 0 || q.w > 1 || q.w < -1) return std::make_tuple(0.0f, V3(0, 1, 0));
    return std::make_tuple(ToFloat(2 * std::acos(q.w)), V3(q.x / length, q.y / length, q.z / length));
}

// The rotation matrix for row vectors, each element rounded to single precision.
M ToMatrix(const Q& q)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double e[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
                          2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
                          2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
                          0,                       0,                       0,                       1};
    M m;
    for (int i = 0; i < 16; ++i) m.*M::Element(i) = ToFloat(e[i]);
    return m;
}

// From the upper-left 3x3 part of a rotation matrix narrowed to single precision.
Q FromMatrix(const M& m)
{
    const float m11 = ToFloat(m._11), m12 = ToFloat(m._12), m13 = ToFloat(m._13);
    const float m21 = ToFloat(m._21), m22 = ToFloat(m._22), m23 = ToFloat(m._23);
    const float m31 = ToFloat(m._31), m32 = ToFloat(m._32), m33 = ToFloat(m._33);
    const float trace = AsFloat(m11 + m22 + m33 + 1.0f);
    if (trace > 0) {
        const double r = 2 * std::sqrt(static_cast<double>(trace));
        return Q(AsFloat(m23 - m32) / r, AsFloat(m31 - m13) / r, AsFloat(m12 - m21) / r, r / 4);
    }
    if (m11 > m22 && m11 > m33) {
        const float r = AsFloat(2 * std::sqrt(AsFloat(1 + m11 - m22 - m33)));
        return Q(AsFloat(r / 4), AsFloat((m21 + m12) / r), AsFloat((m31 + m13) / r), AsFloat((m23 - m32) / r));
    }
    if (m22 > m33) {
        const float r = AsFloat(2 * std::sqrt(AsFloat(1 + m22 - m11 - m33)));
        return Q(AsFloat((m12 + m21) / r), AsFloat(r / 4), AsFloat((m32 + m23) / r), AsFloat((m31 - m13) / r));
    }
    const float r = AsFloat(2 * std::sqrt(AsFloat(1 + m33 - m11 - m22)));
    return Q(AsFloat((m31 + m13) / r), AsFloat((m32 + m23) / r), AsFloat(r / 4), AsFloat((m12 - m21) / r));
}

V3 GetEulerAngles(const Q& q) { return ToEuler(q); }
void SetEulerAngles(Q& q, const V3& angles) { q = EulerOf(angles); }
M GetMatrix(const Q& q) { return ToMatrix(q); }
void SetMatrix(Q& q, const M& m) { q = FromMatrix(m); }

} // namespace

const MemberList* QuaternionMembers()
{
    static const MemberList rows{
        Pure(Ctor<&Identity>()),
        Pure(Method<&ToText>("__tostring", "ToString")),
        Pure(Method<&Rotate>(".mul", "operator*")),
    };
    return &rows;
}

const MemberList* QuaternionReopened()
{
    static const MemberList rows{
        Pure(Static<&Angle>("angle")),
        Pure(Static<&Euler>("euler")),
        Pure(Static<&EulerOf>("euler")),
        Pure(Static<&AngleAxis>("angleAxis")),
        Pure(Static<&Slerp>("slerp")),
        Pure(Static<&Lerp>("lerp")),
        Pure(Static<&RotationFromTo>("rotationFromTo")),
    };
    return &rows;
}

// Also registered in SpriteExData's table, with the same behaviour.
Member QuaternionIdentityRow() { return Pure(StaticVar<&Identity>("identity")); }
Member QuaternionToAngleAxisRow() { return Pure(Static<&ToAngleAxis>("toAngleAxis")); }

const MemberList* QuaternionExtension()
{
    static const MemberList rows{
        Pure(Property<&GetEulerAngles, &SetEulerAngles>("eulerAngles")),
        Pure(Property<&GetMatrix, &SetMatrix>("matrix")),
        QuaternionIdentityRow(),
        QuaternionToAngleAxisRow(),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
