#pragma once
// Vector2T, Vector3T, Vector4T: plain vectors (float and double instances). Their text, JSON and
// stream forms come from the reflection descriptions ("Vector2", "Vector3", "Vector4").
#include "utils/kvreflect.h"

namespace Kelvane {

// The forms every vector shares; Derived is the vector itself.
template <class Derived>
struct VectorForms {
    IString ToString() const { return Reflect::ToString(Self()); }
    Json ToJson() const { return Reflect::ToJson(Self()); }
    // Present members are read (numbers converted, anything else 0); absent ones are kept.
    void FromJson(const Json& json) { Reflect::FromJson(static_cast<Derived&>(*this), json); }
    void WriteToByteStream(ByteStream& stream) const { Reflect::WriteToByteStream(Self(), stream); }
    void ReadFromByteStream(ByteStream& stream) { Reflect::ReadFromByteStream(static_cast<Derived&>(*this), stream); }

private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};

template <class T>
struct Vector2T : VectorForms<Vector2T<T>> {
    T x = 0;
    T y = 0;

    Vector2T() = default;
    Vector2T(T x_, T y_) : x(x_), y(y_) {}
    template <class U>
    explicit Vector2T(const Vector2T<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

    // Exact comparison: a NaN component makes two vectors unequal.
    bool operator==(const Vector2T& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2T& o) const { return !(*this == o); }
};

template <class T>
struct Vector3T : VectorForms<Vector3T<T>> {
    T x = 0;
    T y = 0;
    T z = 0;

    Vector3T() = default;
    Vector3T(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    template <class U>
    explicit Vector3T(const Vector3T<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

    bool operator==(const Vector3T& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3T& o) const { return !(*this == o); }
};

template <class T>
struct Vector4T : VectorForms<Vector4T<T>> {
    T x = 0;
    T y = 0;
    T z = 0;
    T w = 0;

    Vector4T() = default;
    Vector4T(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    template <class U>
    explicit Vector4T(const Vector4T<U>& o)
        : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)), w(static_cast<T>(o.w))
    {
    }

    bool operator==(const Vector4T& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4T& o) const { return !(*this == o); }
};

} // namespace Kelvane
