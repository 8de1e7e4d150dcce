#pragma once
// Helpers of the scene tests: matrix and vector comparison within a tolerance, and a locator that
// places free-standing transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ecs/kvtransform.h"
#include "type/kvmatrix.h"

namespace KvSceneTest {

template <class T>
::testing::AssertionResult MatrixNear(const Kelvane::MatrixT<T>& actual, const Kelvane::MatrixT<T>& expected,
                                      double tolerance = 1e-5)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double a = actual.At(r, c), e = expected.At(r, c);
            if (!(std::fabs(a - e) <= tolerance))
                return ::testing::AssertionFailure()
                       << "element (" << r + 1 << "," << c + 1 << ") is " << a << ", expected " << e;
        }
    return ::testing::AssertionSuccess();
}

template <class V>
::testing::AssertionResult Vector3Near(const V& actual, double x, double y, double z, double tolerance = 1e-5)
{
    if (std::fabs(actual.x - x) <= tolerance && std::fabs(actual.y - y) <= tolerance &&
        std::fabs(actual.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << "), expected ("
                                         << x << ", " << y << ", " << z << ")";
}

// The row point (x, y, z, 1) times the matrix.
inline Kelvane::Vector3T<double> Apply(const Kelvane::MatrixT<double>& m, double x, double y, double z)
{
    return Kelvane::Vector3T<double>(x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
                                     x * m._13 + y * m._23 + z * m._33 + m._43);
}

// The rotation of a unit quaternion about an axis.
inline Kelvane::Vector4T<float> AxisAngle(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle / 2);
    return Kelvane::Vector4T<float>(ax * s, ay * s, az * s, std::cos(angle / 2));
}

constexpr float kHalfPi = 1.5707963f;

// Places free-standing transforms; a placed transform must not move while placed.
class TableLocator : public Kelvane::ITransformLocator {
public:
    Kelvane::Transform* GetTransform(int location) override
    {
        return location < static_cast<int>(m_at.size()) ? m_at[location] : nullptr;
    }
    void Place(Kelvane::Transform& t)
    {
        t.ApplyToLocator(this);
        const int location = t.GetLocation();
        if (static_cast<int>(m_at.size()) <= location) m_at.resize(location + 1);
        m_at[location] = &t;
    }

private:
    std::vector<Kelvane::Transform*> m_at;
};

} // namespace KvSceneTest
