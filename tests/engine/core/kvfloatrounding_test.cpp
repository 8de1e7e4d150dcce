#include <gtest/gtest.h>

// Two adjacent double -> float -> double conversions must round each value to single precision;
// an optimiser that folds the pair into a copy makes seeded results depend on code layout.
namespace {

__attribute__((noinline)) void RoundPair(double a, double b, double* out)
{
    out[0] = static_cast<double>(static_cast<float>(a));
    out[1] = static_cast<double>(static_cast<float>(b));
}

} // namespace

TEST(FloatRounding, AdjacentRoundTripsKeepSinglePrecision)
{
    volatile double scale = 1.0; // keeps the inputs unknown to the optimiser
    double out[2] = {0, 0};
    RoundPair(0.1 * scale, 0.3 * scale, out);
    EXPECT_EQ(out[0], static_cast<double>(0.1f));
    EXPECT_EQ(out[1], static_cast<double>(0.3f));
    EXPECT_NE(out[0], 0.1);
}
