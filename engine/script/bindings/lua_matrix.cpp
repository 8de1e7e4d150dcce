// Matrix: 4x4 transforms of doubles for row vectors (p·M; row 4 holds the translation). Elements
// given by scripts are rounded to single precision; products keep double precision. Operators,
// inversion, vector transforms, the factories of the reopened table, the extension's constructor
// and its direction properties.
#include <cmath>
#include <stdexcept>
#include <vector>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using M = MatrixT<double>;

// Builds a new matrix by running f over the sixteen elements. M::Element(i) gives a pointer to
// member, with 0 for _11, 4 for _21 and 15 for _44.
template <class F>
M MapElements(const M& a, F f)
{
    M r;
    for (int i = 0; i < 16; ++i) r.*M::Element(i) = f(a.*M::Element(i));
    return r;
}
// The two-matrix form of MapElements. f gets the element of a first and that of b second, which
// matters to Subtract, Divide and Lerp.
template <class F>
M ZipElements(const M& a, const M& b, F f)
{
    M r;
    for (int i = 0; i < 16; ++i) r.*M::Element(i) = f(a.*M::Element(i), b.*M::Element(i));
    return r;
}

// Reads at full double precision, whereas Set takes a float. A script that writes 0.1 therefore
// reads back about 0.1000000015.
template <int I>
double Get(const M& m)
{
    return m.*M::Element(I);
}
template <int I>
void Set(M& m, float value)
{
    m.*M::Element(I) = value;
}

M Zero() { return M(); }
// The float parameters do the rounding to single precision; the constructor then widens them to
// double.
M FromNumbers(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
              float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    return M(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
}
M FromRows(const V4& r1, const V4& r2, const V4& r3, const V4& r4)
{
    return M(r1.x, r1.y, r1.z, r1.w, r2.x, r2.y, r2.z, r2.w, r3.x, r3.y, r3.z, r3.w, r4.x, r4.y, r4.z, r4.w);
}

bool Equal(const M& a, const M& b) { return a == b; }
M Add(const M& a, const M& b) { return ZipElements(a, b, [](double x, double y) { return x + y; }); }
M Subtract(const M& a, const M& b) { return ZipElements(a, b, [](double x, double y) { return x - y; }); }
M Negate(const M& a) { return MapElements(a, [](double x) { return -x; }); }
M Multiply(const M& a, const M& b) { return a.Multiply(b); }
M Scale(const M& a, float s) { return MapElements(a, [s](double x) { return x * s; }); }
// Divides element by element; this is not a multiplication by the inverse of b. For that a script
// calls invert and multiplies.
M Divide(const M& a, const M& b) { return ZipElements(a, b, [](double x, double y) { return x / y; }); }
// Multiplies by the reciprocal, worked out in double: s = 4 gives the factor 0.25. With s = 0 the
// factor is infinite, so nonzero elements become infinite and zero elements become NaN; nothing is
// thrown.
M DivideBy(const M& a, float s)
{
    const double f = 1.0 / static_cast<double>(s);
    return MapElements(a, [f](double x) { return x * f; });
}

// Writes into a separate matrix, since swapping in place with this full double loop would exchange
// each pair twice and end where it began.
M Transpose(const M& m)
{
    M r;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) r.At(column, row) = m.At(row, column);
    return r;
}
// t is not clamped: 0 gives a, and values outside 0..1 extrapolate. From 2 to 4 with t = 1.5 the
// result is 2 + 2 * 1.5 = 5.
M Lerp(const M& a, const M& b, float t) { return ZipElements(a, b, [t](double x, double y) { return x + (y - x) * t; }); }
M Invert(const M& m) { return m.Invert(); }

// Expansion along row 1 with the 2x2 minors of rows 3 and 4.
float Determinant(const M& m)
{
    // Each minor takes two columns of rows 3 and 4: a has columns 3 and 4, b 2 and 4, c 2 and 3, d
    // 1 and 4, e 1 and 3, f 1 and 2.
    const double a = m._33 * m._44 - m._34 * m._43, b = m._32 * m._44 - m._34 * m._42;
    const double c = m._32 * m._43 - m._33 * m._42, d = m._31 * m._44 - m._34 * m._41;
    const double e = m._31 * m._43 - m._33 * m._41, f = m._31 * m._42 - m._32 * m._41;
    // The sum stays in double and is narrowed once at the end. For a diagonal of 2, 3, 4, 1, a is
    // 4 and the other minors are 0, so the result is 2 * (3 * 4) = 24.
    return ToFloat(m._11 * (m._22 * a - m._23 * b + m._24 * c) - m._12 * (m._21 * a - m._23 * d + m._24 * e) +
                   m._13 * (m._21 * b - m._22 * d + m._24 * f) - m._14 * (m._21 * c - m._22 * e + m._23 * f));
}

// (x, y, z, w)·M.
V4 Transform(const M& m, double x, double y, double z, double w)
{
    // Each result component is the vector times one column. w decides whether row 4 counts: with a
    // translation of 10 along x, x = 1 becomes 11 for w = 1 and stays 1 for w = 0.
    return V4(x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
              x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44);
}
// Treats v as a point with z = 0 and w = 1, so the translation applies. The resulting z and w are
// dropped.
V2 TransformVector2(const M& m, const V2& v)
{
    const V4 r = Transform(m, v.x, v.y, 0, 1);
    return V2(r.x, r.y);
}
// Takes v as a point with w = 1 and drops the resulting w without dividing by it. After a
// perspective projection a script needs transformVector4 and its own division.
V3 TransformVector3(const M& m, const V3& v)
{
    const V4 r = Transform(m, v.x, v.y, v.z, 1);
    return V3(r.x, r.y, r.z);
}
V4 TransformVector4(const M& m, const V4& v) { return Transform(m, v.x, v.y, v.z, v.w); }
// This overload and the next fill in what a shorter vector lacks, w = 1 and for two components
// also z = 0, and keep the resulting w.
V4 TransformVector4From3(const M& m, const V3& v) { return Transform(m, v.x, v.y, v.z, 1); }
V4 TransformVector4From2(const M& m, const V2& v) { return Transform(m, v.x, v.y, 0, 1); }

// %f prints six decimals, so the text is for reading and does not carry the full doubles:
// 0.0000001 shows as 0.000000.
IString ToText(const M& m)
{
    return IString("{M11:%f M12:%f M13:%f M14:%f} {M21:%f M22:%f M23:%f M24:%f} {M31:%f M32:%f M33:%f M34:%f} "
                   "{M41:%f M42:%f M43:%f M44:%f}",
                   m._11, m._12, m._13, m._14, m._21, m._22, m._23, m._24, m._31, m._32, m._33, m._34, m._41, m._42,
                   m._43, m._44);
}

M Clone(const M& m) { return m; }
M LookAt(const V3& position, const V3& target, const V3& up) { return M::CreateLookAt(position, target, up); }

// The projection's requirements are refused with an error rather than left to an assertion.
M PerspectiveFOV(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    // The comparisons are negated as a whole so that NaN, which fails every comparison, is refused
    // too. Planes of 0.1 and 100 pass; equal planes are refused.
    if (!(fieldOfView > 0.0f && fieldOfView < 3.141593f) || !(nearPlane > 0.0f) || !(farPlane > 0.0f) ||
        !(nearPlane < farPlane))
        throw std::invalid_argument("createPerspectiveFOV needs 0 < fieldOfView < 3.141593 and 0 < near < far");
    return M::CreatePerspectiveFieldOfView(fieldOfView, aspectRatio, nearPlane, farPlane);
}

// Orthographic projections to the depth range 0..1: right-handed looks down -Z, left-handed
// down +Z. Centred ones have no translation.
M Orthographic(double width, double height, double zNear, double zFar, bool rightHanded)
{
    // Needs nonzero width and height and zNear different from zFar. Right-handed with planes 1 and
    // 101, _33 and _43 are both -0.01: z = -1 gives 0.01 - 0.01 = 0 and z = -101 gives 1.01 - 0.01
    // = 1. Left-handed only _33 changes sign, so z = 1 and z = 101 give the same depths.
    M m;
    m._11 = 2.0 / width;
    m._22 = 2.0 / height;
    m._33 = rightHanded ? 1.0 / (zNear - zFar) : 1.0 / (zFar - zNear);
    m._43 = zNear / (zNear - zFar);
    m._44 = 1;
    return m;
}
M OrthographicOffCenter(double left, double right, double bottom, double top, double zNear, double zFar,
                        bool rightHanded)
{
    // The centred projection supplies scale and depth, and the two elements below shift the middle
    // of the rectangle to 0. With left 0 and right 800, _11 is 0.0025 and _41 is -1, so x = 0 maps
    // to -1 and x = 800 to 1. A bottom of 600 and a top of 0 make _22 negative, which turns y
    // downwards.
    M m = Orthographic(right - left, top - bottom, zNear, zFar, rightHanded);
    m._41 = (left + right) / (left - right);
    m._42 = (top + bottom) / (bottom - top);
    return m;
}
M OrthoRH(float width, float height, float zNear, float zFar) { return Orthographic(width, height, zNear, zFar, true); }
M OrthoRHOffCenter(float left, float right, float bottom, float top, float zNear, float zFar)
{
    return OrthographicOffCenter(left, right, bottom, top, zNear, zFar, true);
}
M OrthoLH(float width, float height, float zNear, float zFar) { return Orthographic(width, height, zNear, zFar, false); }
M OrthoLHOffCenter(float left, float right, float bottom, float top, float zNear, float zFar)
{
    return OrthographicOffCenter(left, right, bottom, top, zNear, zFar, false);
}

M RotationX(float angle)
{
    // The angle is in radians, widened first so that the sine and cosine are computed in double.
    // For row vectors a positive angle turns +Y towards +Z.
    const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
    return M(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}
M RotationY(float angle)
{
    // A positive angle turns +Z towards +X, which is why the minus sign stands in row 1 here.
    const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
    return M(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}
M RotationZ(float angle)
{
    // A positive angle turns +X towards +Y: at a quarter turn (1, 0, 0) becomes row 1, about (0,
    // 1, 0).
    const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
    return M(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}
M ScaleUniform(float s) { return M::CreateScale(s, s, s); }
M ScaleXYZ(float x, float y, float z) { return M::CreateScale(x, y, z); }
M ScaleVector(const V3& v) { return M::CreateScale(v.x, v.y, v.z); }

// The direction properties read and write rows 1 to 4; the negative ones negate.
template <int Row, int Sign>
V3 GetRow(const M& m)
{
    // Row counts from 0, so 3 is the translation row. For the identity, forward (row 2, sign -1)
    // is (0, 0, -1).
    return V3(Sign * m.At(Row, 0), Sign * m.At(Row, 1), Sign * m.At(Row, 2));
}
template <int Row, int Sign>
void SetRow(M& m, const V3& v)
{
    // Opposite names share a row: setting left to (1, 0, 0) makes right (-1, 0, 0). The fourth
    // column is left alone, and the other rows are not made orthogonal again.
    m.At(Row, 0) = Sign * v.x;
    m.At(Row, 1) = Sign * v.y;
    m.At(Row, 2) = Sign * v.z;
}
M Identity() { return M::Identity(); }

template <int I>
Member ElementRow()
{
    static const char* const names[16] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24",
                                          "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"};
    static const char* const engineNames[16] = {"_11", "_12", "_13", "_14", "_21", "_22", "_23", "_24",
                                                "_31", "_32", "_33", "_34", "_41", "_42", "_43", "_44"};
    return Pure(Property<&Get<I>, &Set<I>>(names[I], engineNames[I]));
}
// The fold over the comma operator runs from left to right, so the rows are added in the order m11
// to m44.
template <int... I>
void AddElementRows(std::vector<Member>& rows, std::integer_sequence<int, I...>)
{
    (rows.push_back(ElementRow<I>()), ...);
}

} // namespace

const MemberList* MatrixMembers()
{
    // Built once by a lambda, because the element rows are generated while the others are written
    // out. Several functions share an operator name, such as .sub for the difference and the
    // negation, and are told apart by their arguments.
    static const MemberList list = [] {
        std::vector<Member> rows;
        AddElementRows(rows, std::make_integer_sequence<int, 16>());
        const Member more[] = {
            Pure(Ctor<&Zero>()),
            Pure(Ctor<&FromNumbers>()),
            Pure(Ctor<&FromRows>()),
            Pure(Method<&Equal>(".eq", "operator==")),
            Pure(Method<&Add>(".add", "operator+")),
            Pure(Method<&Subtract>(".sub", "operator-")),
            Pure(Method<&Negate>(".sub", "operator-")),
            Pure(Method<&Multiply>(".mul", "operator*")),
            Pure(Method<&Scale>(".mul", "operator*")),
            Pure(Method<&Divide>(".div", "operator/")),
            Pure(Method<&DivideBy>(".div", "operator/")),
            Pure(Method<&Transpose>("transpose", "Transpose")),
            Pure(Method<&Lerp>("lerp", "Lerp")),
            Pure(Method<&Invert>("invert", "Invert")),
            Pure(Method<&Determinant>("determinant", "Determinant")),
            Pure(Method<&TransformVector2>("transformVector2", "TransformVector2")),
            Pure(Method<&TransformVector3>("transformVector3", "TransformVector3")),
            Pure(Method<&TransformVector4>("transformVector4", "TransformVector4")),
            Pure(Method<&TransformVector4From3>("transformVector4", "TransformVector4")),
            Pure(Method<&TransformVector4From2>("transformVector4", "TransformVector4")),
            Pure(Method<&ToText>("__tostring", "ToString")),
        };
        rows.insert(rows.end(), std::begin(more), std::end(more));
        return MemberList(std::move(rows));
    }();
    return &list;
}

const MemberList* MatrixReopened()
{
    // Overloads again share a name: createScale takes one number, three numbers or a Vector3, and
    // the orthographic factories take four numbers when centred and six when off centre.
    static const MemberList rows{
        Pure(Static<&Clone>("clone")),
        Pure(Static<&LookAt>("createLookAt")),
        Pure(Static<&PerspectiveFOV>("createPerspectiveFOV")),
        Pure(Static<&OrthoRH>("createOrthographicRH")),
        Pure(Static<&OrthoRHOffCenter>("createOrthographicRH")),
        Pure(Static<&OrthoLH>("createOrthographicLH")),
        Pure(Static<&OrthoLHOffCenter>("createOrthographicLH")),
        Pure(Static<&RotationX>("createRotationX")),
        Pure(Static<&RotationY>("createRotationY")),
        Pure(Static<&RotationZ>("createRotationZ")),
        Pure(Static<&ScaleUniform>("createScale")),
        Pure(Static<&ScaleXYZ>("createScale")),
        Pure(Static<&ScaleVector>("createScale")),
    };
    return &rows;
}

// The constructor is tried with four Vector4 rows, then sixteen numbers, then none.
const MemberList* MatrixExtension()
{
    // The three "new" rows stand in the reverse of the order in which they are tried, so moving
    // one changes which constructor gets the first chance.
    static const MemberList rows{
        Pure(Static<&Zero>("new")),
        Pure(Static<&FromNumbers>("new")),
        Pure(Static<&FromRows>("new")),
        Pure(Property<&GetRow<1, 1>, &SetRow<1, 1>>("up")),
        Pure(Property<&GetRow<1, -1>, &SetRow<1, -1>>("down")),
        Pure(Property<&GetRow<0, -1>, &SetRow<0, -1>>("left")),
        Pure(Property<&GetRow<0, 1>, &SetRow<0, 1>>("right")),
        Pure(Property<&GetRow<2, -1>, &SetRow<2, -1>>("forward")),
        Pure(Property<&GetRow<2, 1>, &SetRow<2, 1>>("backward")),
        Pure(Property<&GetRow<3, 1>, &SetRow<3, 1>>("translation")),
    };
    return &rows;
}

// Registered after a second reopening, once the properties are in place.
const MemberList* MatrixIdentity()
{
    static const MemberList rows{Pure(StaticVar<&Identity>("identity"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
