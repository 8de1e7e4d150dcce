#pragma once
// Reading the UI's numbers from JSON: a number that is not one (or does not fit a float) reads as
// 0, so that what is read writes back as it reads again (JSON has no infinity or NaN).
#include <cfloat>
#include <cmath>

#include "type/kvvector.h"
#include "utils/kvjson.h"

namespace Kelvane {
namespace UI {

inline float FiniteFloat(double value) { return std::fabs(value) <= static_cast<double>(FLT_MAX) ? static_cast<float>(value) : 0.0f; }

inline float JsonFloat(const Json& json) { return FiniteFloat(json.ToDouble()); }

// Each of "x" and "y" that is present.
inline void ReadPoint(const Json& json, Vector2T<float>& point)
{
    if (const Json* x = json.TryGetMember("x")) point.x = JsonFloat(*x);
    if (const Json* y = json.TryGetMember("y")) point.y = JsonFloat(*y);
}

} // namespace UI
} // namespace Kelvane
