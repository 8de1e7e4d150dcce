#pragma once
// Component-wise arithmetic on the double vectors that scripts use (Vector2, Vector3, Vector4), and
// the few 3-D helpers that quaternions and matrices share. Results that scripts read as plain
// numbers are rounded to single precision by the wrappers, not here.
#include <cmath>
#include <iterator>

#include "script/bindings/luabind.h"
#include "type/kvvector.h"

namespace Kelvane {
namespace LuaBind {

using V2 = Vector2T<double>;
using V3 = Vector3T<double>;
using V4 = Vector4T<double>;

// The components of a vector type, in order.
template <class V>
struct Components;
template <>
struct Components<V2> {
    static constexpr double V2::*list[] = {&V2::x, &V2::y};
};
template <>
struct Components<V3> {
    static constexpr double V3::*list[] = {&V3::x, &V3::y, &V3::z};
};
template <>
struct Components<V4> {
    static constexpr double V4::*list[] = {&V4::x, &V4::y, &V4::z, &V4::w};
};

template <class V, class F>
V Map(const V& a, F f)
{
    V r;
    for (auto c : Components<V>::list) r.*c = f(a.*c);
    return r;
}
template <class V, class F>
V Zip(const V& a, const V& b, F f)
{
    V r;
    for (auto c : Components<V>::list) r.*c = f(a.*c, b.*c);
    return r;
}
// From the first product on (so that the sign of a zero sum is that of the products).
template <class V>
double Dot(const V& a, const V& b)
{
    double sum = a.*Components<V>::list[0] * b.*Components<V>::list[0];
    for (size_t i = 1; i < std::size(Components<V>::list); ++i) sum += a.*Components<V>::list[i] * b.*Components<V>::list[i];
    return sum;
}
template <class V>
V Scaled(const V& a, double f)
{
    return Map(a, [f](double x) { return x * f; });
}

inline V3 Cross(const V3& a, const V3& b) { return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }

// Normalised by a length taken in single precision (the squared length and its root each rounded
// to single precision), multiplied by its reciprocal; left as it is when the squared length is 1.
inline V3 NormalizedBySingleLength(const V3& v)
{
    const double s = Dot(v, v);
    if (s == 1.0) return v;
    const float length = AsFloat(std::sqrt(ToFloat(s)));
    return Scaled(v, 1.0 / static_cast<double>(length));
}

} // namespace LuaBind
} // namespace Kelvane
