#pragma once
// MatrixT<T>: a 4x4 matrix of T stored row by row (_11 _12 _13 _14 _21 ... _44); float and double
// instances. Points are row vectors multiplied on the left, so the product a * b applies a first.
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
};

} // namespace Kelvane
