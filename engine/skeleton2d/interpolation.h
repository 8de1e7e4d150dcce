#pragma once
// The twelve easing curves that the skeleton animator and the UI switch share, by the names data
// gives them, and Interpolate, which evaluates one between two values.
#include "utils/kvenumtype.h"

namespace Kelvane {

#define KV_INTERPOLATION_NAMES(X)                                                                        \
    X(None) X(Linear) X(Nearest) X(Constant) X(QuadIn) X(QuadOut) X(QuadInOut) X(QuadOutIn) X(SineIn) \
        X(SineOut) X(SineInOut) X(SineOutIn)
// Interpolation (None 0 ... SineOutIn 11) and its name wrapper InterpolationType.
KV_ENUM_TYPE(Interpolation, KV_INTERPOLATION_NAMES);

// The value of the curve from a to b at t, in single precision. None, Constant and any value
// outside the twelve give a. t is not clamped: callers pass 0..1.
float Interpolate(Interpolation type, float a, float b, float t);

// The curve of a name exactly as written (case included); false for any other text.
bool InterpolationFromName(const char* name, Interpolation& out);

} // namespace Kelvane
