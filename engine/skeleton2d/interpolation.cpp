/*
 * Evaluates easing curves between two values and finds a curve by its name. The two-part curves
 * join two half-range curves at the midpoint of a and b, rescaling t to run from 0 to 1 in each
 * half.
 */
#include "skeleton2d/interpolation.h"

#include <cmath>
#include <cstring>

namespace Kelvane {

namespace {

// Cosines are taken in double precision and narrowed; everything else stays single precision.
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

constexpr float kHalfPi = 1.5707963f;

} // namespace

float Interpolate(Interpolation type, float a, float b, float t)
{
    const float m = (a + b) * 0.5f;
    switch (type) {
    case Interpolation::Linear: return a + (b - a) * t;
    // Switches at the halfway point, with t = 0.5 already giving b.
    case Interpolation::Nearest: return t >= 0.5f ? b : a;
    case Interpolation::QuadIn: return a + (b - a) * (t * t);
    case Interpolation::QuadOut: {
        const float u = 1.0f - t;
        return a + (b - a) * (1.0f - u * u);
    }
    // Eases in up to the midpoint, then out. From 0 to 10, t = 0.25 gives u = 0.5 and 5 * 0.25 =
    // 1.25; t = 0.75 gives 5 + 5 * 0.75 = 8.75.
    case Interpolation::QuadInOut: {
        if (t < 0.5f) {
            const float u = 2.0f * t;
            return a + (m - a) * (u * u);
        }
        const float u = 1.0f - (2.0f * t - 1.0f);
        return m + (b - m) * (1.0f - u * u);
    }
    // The halves swapped, so the curve is flattest around the midpoint: the same inputs give 3.75
    // and 6.25.
    case Interpolation::QuadOutIn: {
        if (t < 0.5f) {
            const float u = 1.0f - 2.0f * t;
            return a + (m - a) * (1.0f - u * u);
        }
        const float u = 2.0f * t - 1.0f;
        return m + (b - m) * (u * u);
    }
    case Interpolation::SineIn: return a + (b - a) * (1.0f - Cos(t * kHalfPi));
    // Equals the sine of t times a quarter turn, written as a cosine: t = 0.5 covers about 0.707
    // of the way, against 0.293 for SineIn.
    case Interpolation::SineOut: return a + (b - a) * Cos((1.0f - t) * kHalfPi);
    case Interpolation::SineInOut:
        if (t < 0.5f) return a + (m - a) * (1.0f - Cos(2.0f * t * kHalfPi));
        return m + (b - m) * Cos((1.0f - (2.0f * t - 1.0f)) * kHalfPi);
    case Interpolation::SineOutIn:
        if (t < 0.5f) return a + (m - a) * Cos((1.0f - 2.0f * t) * kHalfPi);
        return m + (b - m) * (1.0f - Cos((2.0f * t - 1.0f) * kHalfPi));
    case Interpolation::None:
    case Interpolation::Constant:
    default: return a;
    }
}

// Compares against the table row by row; out is left unwritten when nothing matches, so a caller's
// default survives.
bool InterpolationFromName(const char* name, Interpolation& out)
{
    if (name == nullptr) return false;
    for (const EnumName& row : InterpolationType::kNames) {
        if (std::strcmp(row.name, name) == 0) {
            out = static_cast<Interpolation>(row.value);
            return true;
        }
    }
    return false;
}

} // namespace Kelvane
