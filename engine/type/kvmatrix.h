#pragma once
// MatrixT<T>: a 4x4 matrix of T stored row by row (_11 _12 _13 _14 _21 ... _44); float and double
// instances. Points are row vectors multiplied on the left, so the product a * b applies a first.
#include <cmath>

#include "type/kvvector.h"
#include "utils/kvassert.h"

namespace Kelvane {

template <class T>
struct MatrixT {
    T _11 = 0, _12 = 0, _13 = 0, _14 = 0;
    T _21 = 0, _22 = 0, _23 = 0, _24 = 0;
    T _31 = 0, _32 = 0, _33 = 0, _34 = 0;
    T _41 = 0, _42 = 0, _43 = 0, _44 = 0;

    // The zero matrix.
    MatrixT() = default;
    MatrixT(T m11, T m12, T m13, T m14, T m21, T m22, T m23, T m24, T m31, T m32, T m33, T m34, T m41, T m42, T m43,
            T m44)
        : _11(m11), _12(m12), _13(m13), _14(m14), _21(m21), _22(m22), _23(m23), _24(m24), _31(m31), _32(m32),
          _33(m33), _34(m34), _41(m41), _42(m42), _43(m43), _44(m44)
    {
    }
    // Element by element: widening, or narrowing to the nearest value of T.
    template <class U>
    explicit MatrixT(const MatrixT<U>& o)
    {
        for (int i = 0; i < 16; ++i) this->*Element(i) = static_cast<T>(o.*MatrixT<U>::Element(i));
    }

    static MatrixT Identity() { return MatrixT(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

    // Row and column from 0 to 3.
    T& At(int row, int column) { return this->*Element(row * 4 + column); }
    const T& At(int row, int column) const { return this->*Element(row * 4 + column); }

    // Row-major product, this on the left: c(i, j) = sum over k of this(i, k) * other(k, j).
    MatrixT Multiply(const MatrixT& other) const
    {
        MatrixT c;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                T sum = 0;
                for (int k = 0; k < 4; ++k) sum += At(i, k) * other.At(k, j);
                c.At(i, j) = sum;
            }
        }
        return c;
    }
    MatrixT operator*(const MatrixT& other) const { return Multiply(other); }

    // The inverse by cofactors (adjugate over determinant). A singular matrix is not detected: its
    // elements come out infinite or NaN.
    MatrixT Invert() const
    {
        const T a[16] = {_11, _12, _13, _14, _21, _22, _23, _24, _31, _32, _33, _34, _41, _42, _43, _44};
        T inv[16];
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
                 a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
                 a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
                 a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
                  a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
                 a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
                 a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
                 a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
                  a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
                 a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
                 a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
                  a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
                  a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
                 a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
                 a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
                  a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
                  a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        const T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
        const T r = T(1) / det;
        MatrixT m;
        for (int i = 0; i < 16; ++i) m.*Element(i) = inv[i] * r;
        return m;
    }

    // Diagonal (x, y, z, 1).
    static MatrixT CreateScale(T x, T y, T z) { return MatrixT(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1); }

    // The rotation of the quaternion (x, y, z, w), which should be of unit length, for row vectors.
    static MatrixT CreateFromQuaternion(const Vector4T<T>& q)
    {
        const T x = q.x, y = q.y, z = q.z, w = q.w;
        return MatrixT(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0,  //
                       2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0,  //
                       2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0,  //
                       0, 0, 0, 1);
    }

    // A view matrix looking from position towards target with the given up direction: z points from
    // the target back to the eye, x = up x z, y = z x x. z and x are normalised (by a length taken in
    // single precision) unless their squared length is exactly 1.
    static MatrixT CreateLookAt(const Vector3T<T>& position, const Vector3T<T>& target, const Vector3T<T>& up)
    {
        Vector3T<T> z(position.x - target.x, position.y - target.y, position.z - target.z);
        NormaliseBySingleLength(z);
        Vector3T<T> x(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
        NormaliseBySingleLength(x);
        const Vector3T<T> y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
        return MatrixT(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,  //
                       -Dot(x, position), -Dot(y, position), -Dot(z, position), 1);
    }

    // A right-handed perspective projection (depth range 0..1). The caller guarantees a field of view
    // inside (0, pi), 0 < near < far and a positive aspect.
    static MatrixT CreatePerspectiveFieldOfView(T fieldOfView, T aspect, T nearPlane, T farPlane)
    {
        KV_ASSERT(fieldOfView > 0.0f && fieldOfView < 3.141593f, "type/kvmatrix");
        KV_ASSERT(nearPlane > 0.0f, "type/kvmatrix");
        KV_ASSERT(farPlane > 0.0f, "type/kvmatrix");
        KV_ASSERT(nearPlane < farPlane, "type/kvmatrix");
        const T s = T(1) / static_cast<T>(std::tan(fieldOfView / 2));
        MatrixT m;
        m._11 = s / aspect;
        m._22 = s;
        m._33 = farPlane / (nearPlane - farPlane);
        m._34 = -1;
        m._43 = nearPlane * farPlane / (nearPlane - farPlane);
        return m;
    }

    bool operator==(const MatrixT& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (!(this->*Element(i) == o.*Element(i))) return false;
        return true;
    }
    bool operator!=(const MatrixT& o) const { return !(*this == o); }

    // The member of element index (row * 4 + column). Index must lie in 0..15.
    static T MatrixT::*Element(int index)
    {
        static T MatrixT::*const members[16] = {
            &MatrixT::_11, &MatrixT::_12, &MatrixT::_13, &MatrixT::_14, &MatrixT::_21, &MatrixT::_22,
            &MatrixT::_23, &MatrixT::_24, &MatrixT::_31, &MatrixT::_32, &MatrixT::_33, &MatrixT::_34,
            &MatrixT::_41, &MatrixT::_42, &MatrixT::_43, &MatrixT::_44,
        };
        return members[index & 15];
    }

private:
    static T Dot(const Vector3T<T>& a, const Vector3T<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static void NormaliseBySingleLength(Vector3T<T>& v)
    {
        const T lengthSquared = Dot(v, v);
        if (lengthSquared == 1) return;
        const float length = std::sqrt(static_cast<float>(lengthSquared));
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
};

} // namespace Kelvane
