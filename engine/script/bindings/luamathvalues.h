#pragma once
// The two value types that only scripts use: an oriented box with a double centre and an unsigned
// size, and a rotation quaternion of doubles that is normalised whenever it is copied, so that every
// quaternion a script receives names a rotation.
#include <cmath>

#include "script/bindings/luabind.h"
#include "type/kvstring.h"
#include "type/kvvector.h"

namespace Kelvane {
namespace LuaBind {

// A box of width x height centred on (centerX, centerY) and turned by angle (radians) about its
// centre. Its half sizes are the integer halves (width >> 1); its axes use the cosine and sine of
// the angle rounded to single precision.
struct OrientedBox {
    double centerX = 0;
    double centerY = 0;
    unsigned width = 0;
    unsigned height = 0;
    float angle = 0;

    OrientedBox() = default;
    OrientedBox(double cx, double cy, unsigned w, unsigned h, float a) : centerX(cx), centerY(cy), width(w), height(h), angle(a) {}

    double HalfWidth() const { return static_cast<double>(width >> 1); }
    double HalfHeight() const { return static_cast<double>(height >> 1); }
    double Cos() const { return AsFloat(static_cast<float>(std::cos(static_cast<double>(angle)))); }
    double Sin() const { return AsFloat(static_cast<float>(std::sin(static_cast<double>(angle)))); }

    // Separating axes: the two axes of each box in turn. Boxes that only touch overlap.
    bool IsOverlapping(const OrientedBox& other) const
    {
        const double c[2] = {Cos(), other.Cos()}, s[2] = {Sin(), other.Sin()};
        const double hw[2] = {HalfWidth(), other.HalfWidth()}, hh[2] = {HalfHeight(), other.HalfHeight()};
        const double dx = centerX - other.centerX, dy = centerY - other.centerY;
        const double axes[4][2] = {{c[0], s[0]}, {-s[0], c[0]}, {c[1], s[1]}, {-s[1], c[1]}};
        for (const auto& l : axes) {
            double reach = 0;
            for (int b = 0; b < 2; ++b) {
                reach += std::fabs(l[0] * c[b] + l[1] * s[b]) * hw[b] + std::fabs(-l[0] * s[b] + l[1] * c[b]) * hh[b];
            }
            if (std::fabs(l[0] * dx + l[1] * dy) > reach) return false;
        }
        return true;
    }

    // Strictly inside: a point on an edge is outside.
    bool IsPointIn(const Vector2T<double>& p) const
    {
        const double dx = p.x - centerX, dy = p.y - centerY, c = Cos(), s = Sin();
        return std::fabs(dx * c + dy * s) < HalfWidth() && std::fabs(-dx * s + dy * c) < HalfHeight();
    }

    // The plane position of the point (x, y) of the unturned rectangle, measured from its top-left
    // corner.
    void GetPositionFromRectPosition(unsigned x, unsigned y, double& outX, double& outY) const
    {
        const double X = static_cast<double>(x) - HalfWidth(), Y = static_cast<double>(y) - HalfHeight();
        const double c = Cos(), s = Sin();
        outX = centerX + X * c - Y * s;
        outY = centerY + X * s + Y * c;
    }

    IString ToString() const
    {
        return IString("{ centerX:%s centerY:%s width:%s height:%s angle:%s }", IString("%lf", centerX).c_str(),
                       IString("%lf", centerY).c_str(), IString("%u", width).c_str(), IString("%u", height).c_str(),
                       IString("%f", static_cast<double>(angle)).c_str());
    }
};

// A quaternion (x, y, z, w) of doubles. Copying normalises: unless the squared length is exactly 1,
// every component is multiplied by the reciprocal of the length (the zero quaternion gives NaNs).
struct QuaternionD : Vector4T<double> {
    QuaternionD() : Vector4T<double>(0, 0, 0, 1) {}
    QuaternionD(double x_, double y_, double z_, double w_) : Vector4T<double>(x_, y_, z_, w_) {}
    QuaternionD(const QuaternionD& o) : Vector4T<double>(o) { Normalize(); }
    QuaternionD& operator=(const QuaternionD& o)
    {
        Vector4T<double>::operator=(o);
        Normalize();
        return *this;
    }

    void Normalize()
    {
        const double s = x * x + y * y + z * z + w * w;
        if (s == 1.0) return;
        const double f = 1.0 / std::sqrt(s);
        x *= f;
        y *= f;
        z *= f;
        w *= f;
    }
};

} // namespace LuaBind
} // namespace Kelvane
