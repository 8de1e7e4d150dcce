#pragma once
// Rotations as quaternions held in a Vector4T<float> (x, y, z, w): normalising, composing and the
// Euler-angle forms (radians; angle x about X, y about Y, z about Z).
#include <algorithm>
#include <cmath>

#include "type/kvvector.h"

namespace Kelvane {
namespace Quaternion {

using Value = Vector4T<float>;

inline Value Identity() { return Value(0, 0, 0, 1); }

inline bool IsIdentity(const Value& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }

// The unit quaternion of the same rotation; unchanged when its squared length is exactly 1. A zero
// or non-finite quaternion names no rotation and gives the identity rather than NaNs.
inline Value Normalized(const Value& q)
{
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (lengthSquared == 1.0f) return q;
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) return Identity();
    const float length = std::sqrt(lengthSquared);
    return Value(q.x / length, q.y / length, q.z / length, q.w / length);
}

// The Hamilton product a * b: the rotation b followed by the rotation a.
inline Value Multiply(const Value& a, const Value& b)
{
    return Value(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,  //
                 a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,  //
                 a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,  //
                 a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// The rotation about Z by angles.z after Y by angles.y after X by angles.x, normalised.
inline Value FromEulerAngles(const Vector3T<float>& angles)
{
    const float cx = std::cos(angles.x * 0.5f), sx = std::sin(angles.x * 0.5f);
    const float cy = std::cos(angles.y * 0.5f), sy = std::sin(angles.y * 0.5f);
    const float cz = std::cos(angles.z * 0.5f), sz = std::sin(angles.z * 0.5f);
    return Normalized(Value(sx * cy * cz - cx * sy * sz,  //
                            cx * sy * cz + sx * cy * sz,  //
                            cx * cy * sz - sx * sy * cz,  //
                            cx * cy * cz + sx * sy * sz));
}

// The inverse of FromEulerAngles for angle y inside [-pi/2, pi/2].
inline Vector3T<float> ToEulerAngles(const Value& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float sinY = std::clamp(2.0f * (w * y - x * z), -1.0f, 1.0f);
    return Vector3T<float>(std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y)), std::asin(sinY),
                           std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z)));
}

} // namespace Quaternion
} // namespace Kelvane
