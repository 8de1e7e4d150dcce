// The twelve easing curves and their names.
#include <gtest/gtest.h>

#include <cmath>

#include "skeleton2d/interpolation.h"

using namespace Kelvane;

namespace {

// Checks the easing curves against fixed numbers, and their names against the order of the
// enumerators. The first test runs each table row through Interpolate from 0 to 8, so an expected
// value is eight times the curve's weight at t: QuadIn at 0.25 gives 8 * 0.0625 = 0.5. The second
// checks both ends on another range, and the third turns names into values and back. The tests
// share nothing but the constant table.
struct CurveCase {
    Interpolation type;
    float t;
    float expected;
};

// From 0 to 8 (midpoint 4); the sines by cos(pi/4) = 0.70710678.
const CurveCase kCurves[] = {
    {Interpolation::None, 0.5f, 0.0f},       {Interpolation::None, 1.0f, 0.0f},
    {Interpolation::Constant, 0.75f, 0.0f},  {static_cast<Interpolation>(12), 0.5f, 0.0f},
    {static_cast<Interpolation>(-1), 0.5f, 0.0f},
    {Interpolation::Linear, 0.0f, 0.0f},     {Interpolation::Linear, 0.25f, 2.0f},
    {Interpolation::Linear, 0.5f, 4.0f},     {Interpolation::Linear, 1.0f, 8.0f},
    {Interpolation::Linear, 1.5f, 12.0f}, // not clamped
    {Interpolation::Nearest, 0.25f, 0.0f},   {Interpolation::Nearest, 0.4999f, 0.0f},
    {Interpolation::Nearest, 0.5f, 8.0f},    {Interpolation::Nearest, 0.75f, 8.0f},
    {Interpolation::QuadIn, 0.25f, 0.5f},    {Interpolation::QuadIn, 0.5f, 2.0f},
    {Interpolation::QuadIn, 1.0f, 8.0f},
    {Interpolation::QuadOut, 0.25f, 3.5f},   {Interpolation::QuadOut, 0.5f, 6.0f},
    {Interpolation::QuadOut, 1.0f, 8.0f},
    {Interpolation::QuadInOut, 0.25f, 1.0f}, {Interpolation::QuadInOut, 0.5f, 4.0f},
    {Interpolation::QuadInOut, 0.75f, 7.0f}, {Interpolation::QuadInOut, 1.0f, 8.0f},
    {Interpolation::QuadOutIn, 0.25f, 3.0f}, {Interpolation::QuadOutIn, 0.5f, 4.0f},
    {Interpolation::QuadOutIn, 0.75f, 5.0f}, {Interpolation::QuadOutIn, 1.0f, 8.0f},
    {Interpolation::SineIn, 0.0f, 0.0f},     {Interpolation::SineIn, 0.5f, 2.3431458f},
    {Interpolation::SineIn, 1.0f, 8.0f},
    {Interpolation::SineOut, 0.0f, 0.0f},    {Interpolation::SineOut, 0.5f, 5.6568542f},
    {Interpolation::SineOut, 1.0f, 8.0f},
    {Interpolation::SineInOut, 0.25f, 1.1715729f}, {Interpolation::SineInOut, 0.5f, 4.0f},
    {Interpolation::SineInOut, 0.75f, 6.8284271f}, {Interpolation::SineInOut, 1.0f, 8.0f},
    {Interpolation::SineOutIn, 0.0f, 0.0f},  {Interpolation::SineOutIn, 0.25f, 2.8284271f},
    {Interpolation::SineOutIn, 0.5f, 4.0f},  {Interpolation::SineOutIn, 0.75f, 5.1715729f},
};

} // namespace

TEST(Interpolation, EveryCurveGivesItsValuesBetweenTwoKeys)
{
    for (const CurveCase& c : kCurves) {
        // Neighbouring floats just above 8 lie about 9.5e-7 apart, so 2e-6 leaves room for about
        // two rounding steps.
        EXPECT_NEAR(Interpolate(c.type, 0.0f, 8.0f, c.t), c.expected, 2e-6f)
            << "curve " << static_cast<int>(c.type) << " at " << c.t;
    }
}

TEST(Interpolation, CurvesRunFromTheFirstValueToTheSecond)
{
    // None (0) is left out as well: the table has it still at 0 at t = 1, so it does not reach the
    // second value.
    for (int type = 1; type <= 11; ++type) {
        if (type == 3) continue; // Constant holds the first value throughout
        const Interpolation curve = static_cast<Interpolation>(type);
        // The range falls from 3 to -5, which catches a curve that drops the first value or
        // expects the second to be larger.
        EXPECT_NEAR(Interpolate(curve, 3.0f, -5.0f, 0.0f), 3.0f, 1e-6f) << type;
        EXPECT_NEAR(Interpolate(curve, 3.0f, -5.0f, 1.0f), -5.0f, 1e-6f) << type;
    }
}

TEST(Interpolation, NamesAndValuesAreTheTwelveInOrder)
{
    const char* names[] = {"None",    "Linear",    "Nearest", "Constant", "QuadIn",    "QuadOut",
                           "QuadInOut", "QuadOutIn", "SineIn", "SineOut",  "SineInOut", "SineOutIn"};
    for (int i = 0; i < 12; ++i) {
        // Reset on each turn, so a lookup that returns true without writing fails for every i
        // above 0.
        Interpolation value = Interpolation::None;
        ASSERT_TRUE(InterpolationFromName(names[i], value)) << names[i];
        EXPECT_EQ(static_cast<int>(value), i);
        InterpolationType wrapper(static_cast<Interpolation>(i));
        EXPECT_EQ(wrapper.ToJson().ToString(), names[i]);
    }
    // Starts as something other than None, so the last check shows that refused names leave the
    // output as it was.
    Interpolation value = Interpolation::Linear;
    for (const char* wrong : {"linear", "LINEAR", "", " Linear", "Linear ", "Cubic"}) {
        EXPECT_FALSE(InterpolationFromName(wrong, value)) << wrong;
    }
    EXPECT_FALSE(InterpolationFromName(nullptr, value));
    EXPECT_EQ(value, Interpolation::Linear);
}
