// The noise source: its values are part of every world's format, so they are pinned here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "worldgen/noise.h"

namespace {

TEST(NoiseTest, AFreshObjectHoldsTheBasePermutationTwice)
{
    Noise n;
    const uint8_t* p = n.Permutation();
    const uint8_t head[] = {151, 160, 137, 91, 90, 15};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], head[i]);
    std::set<int> values;
    for (int i = 0; i < 256; ++i) {
        values.insert(p[i]);
        // The second copy lets a lookup such as P[P[a] + b] run to index 510 without a wrap.
        EXPECT_EQ(p[i], p[i + 256]);
    }
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(n.Seed(), 0);
    EXPECT_EQ(n.Persistence(), 0.1);
    EXPECT_EQ(n.Octaves(), 3);
}

TEST(NoiseTest, SeedingShufflesTheTableOfEveryWorld)
{
    struct Case {
        int32_t seed;
        uint8_t head[8];
    };
    const Case cases[] = {
        {0, {151, 47, 51, 36, 158, 18, 0, 248}},
        {12345, {225, 71, 175, 220, 80, 83, 4, 41}},
    };
    for (const Case& c : cases) {
        Noise n;
        n.SetSeed(c.seed);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(n.Permutation()[i], c.head[i]) << "seed " << c.seed << " entry " << i;
        for (int i = 0; i < 256; ++i) EXPECT_EQ(n.Permutation()[i], n.Permutation()[i + 256]);
        // Reseeding gives the same table, whatever came before.
        Noise other;
        // The detour through seed 999 would show a shuffle that starts from the previous table
        // instead of the base one.
        other.SetSeed(999);
        other.SetSeed(c.seed);
        EXPECT_EQ(0, std::memcmp(n.Permutation(), other.Permutation(), 512));
        EXPECT_EQ(n.State(), other.State());
    }
    // The signed draw repeats stale bytes: seed 0's table holds 189 distinct values.
    Noise zero;
    zero.SetSeed(0);
    std::set<int> distinct(zero.Permutation(), zero.Permutation() + 256);
    // So 67 byte values are missing after seeding with 0, and no code may count on a seeded table
    // being a permutation.
    EXPECT_EQ(distinct.size(), 189u);
}

TEST(NoiseTest, HashesGiveThePinnedValues)
{
    Noise n;
    n.SetSeed(0);
    EXPECT_DOUBLE_EQ(n.Get1D(0), -0.2817909838631749);
    EXPECT_EQ(n.Get1D(0), -0.2817909838631749);
    EXPECT_EQ(n.Get2D(1, 2), 0.014046336524188519);
    // GetByte2D reads the permutation by x alone and never divides by zero.
    Noise base;
    EXPECT_EQ(base.GetByte2D(0, 7, 10), 151 % 10);
    EXPECT_EQ(base.GetByte2D(0, 99, 10), 1);
    EXPECT_EQ(base.GetByte2D(5, 0, 0), 0);
    // Values stay in (-1, 1] for any input.
    for (int32_t v : {INT32_MIN, -1, 0, 1, 12345, INT32_MAX}) {
        const double a = n.Get1D(v), b = n.Get2D(v, -v);
        EXPECT_GT(a, -1.0);
        // The upper end is included: a caller scaling by 6 and truncating can get 6 itself, so
        // ranges built on this need one more value.
        EXPECT_LE(a, 1.0);
        EXPECT_GT(b, -1.0);
        EXPECT_LE(b, 1.0);
    }
}

TEST(NoiseTest, OctaveSumsGiveThePinnedValues)
{
    Noise base;
    EXPECT_EQ(base.Perlin2D(0.5, 0.25), 0.20335814329954954);
    // Integer coordinates: every octave's fractions are 0.
    for (double v : {0.0, 3.0, -7.0, 1000.0}) {
        // With both fractions 0 the near corner contributes 0 and the other corners have weight 0,
        // so each octave is (0 + 1) * 0.5 = 0.5 and their weighted mean is 0.5 too.
        EXPECT_EQ(base.Perlin2D(v, v + 1), 0.5);
        EXPECT_EQ(base.Perlin2D_S(v, -v), 0.0);
    }
    // Negative coordinates wrap through floor: x = -0.5 uses cell 255 with fraction 0.5.
    EXPECT_EQ(base.Noise2D(-0.5, 0.25), base.Noise2D(255.5, 0.25));
    // No octave: the 2-D sum divides 0 by 0, the 1-D sum is 0.
    base.SetData(0.5, 0);
    EXPECT_TRUE(std::isnan(base.Perlin2D(0.3, 0.7)));
    EXPECT_EQ(base.Perlin1D(0.3), 0.0);
    base.SetData(0.5, -4);
    EXPECT_EQ(base.Perlin1D(12.25), 0.0);
}

TEST(NoiseTest, Perlin1DSumsSmoothedHashesWithoutNormalising)
{
    Noise n;
    n.SetSeed(77);
    n.SetData(0.5, 1);
    // One octave at an integer is the smoothed hash there.
    const double s = (0.25 * n.Get1D(9) + 0.5 * n.Get1D(10)) + 0.25 * n.Get1D(11);
    EXPECT_EQ(n.Perlin1D(10.0), s);
    EXPECT_EQ(n.Smooth1D(10), s);
    // Two octaves at 2.5: octave 0 between 2 and 3, octave 1 at 5 with amplitude 0.5.
    n.SetData(0.5, 2);
    const double a = n.Smooth1D(2), b = n.Smooth1D(3);
    // Octave 0 at 2.5 lies halfway from a to b with amplitude 1; octave 1 at 5.0 has fraction 0,
    // so just Smooth1D(5) times 0.5 remains. The total is not divided by 1.5, the sum of the
    // amplitudes.
    const double expected = ((b - a) * 0.5 + a) * 1.0 + ((n.Smooth1D(6) - n.Smooth1D(5)) * 0.0 + n.Smooth1D(5)) * 0.5;
    EXPECT_EQ(n.Perlin1D(2.5), expected);
}

TEST(NoiseTest, SetDataRefusesOctaveCountsThatWouldHangACall)
{
    Noise n;
    n.SetData(0.25, Noise::MAX_OCTAVES);
    EXPECT_EQ(n.Octaves(), Noise::MAX_OCTAVES);
    EXPECT_TRUE(std::isfinite(n.Perlin2D(1e9, -1e9)));
    EXPECT_THROW(n.SetData(0.5, Noise::MAX_OCTAVES + 1), std::out_of_range);
    EXPECT_THROW(n.SetData(0.5, INT32_MAX), std::out_of_range);
    // The refused calls passed 0.5, so both old values surviving shows that a refused count leaves
    // the persistence alone as well.
    EXPECT_EQ(n.Octaves(), Noise::MAX_OCTAVES);
    EXPECT_EQ(n.Persistence(), 0.25);
}

TEST(NoiseTest, HugeAndNonFiniteCoordinatesStayDefined)
{
    Noise n;
    n.SetSeed(5);
    const double inf = std::numeric_limits<double>::infinity();
    // The results are dropped; returning at all is the point. Converting an out-of-range double to
    // int is undefined in C++, and the last two values lie just outside the int32_t range.
    for (double v : {1e300, -1e300, inf, -inf, std::nan(""), 2147483648.5, -2147483649.5}) {
        (void)n.Perlin2D(v, 0.5);
        (void)n.Perlin1D(v);
    }
    EXPECT_EQ(Noise::FloorToInt(std::nan("")), INT32_MIN);
    // Too large does not saturate to INT32_MAX: NaN and 3e9 give INT32_MIN, which is also the
    // correct result for -2147483648.0, so it cannot serve as an error mark.
    EXPECT_EQ(Noise::FloorToInt(3e9), INT32_MIN);
    EXPECT_EQ(Noise::FloorToInt(-2147483648.0), INT32_MIN);
    EXPECT_EQ(Noise::FloorToInt(2147483647.0), INT32_MAX);
}

// The gradient noise as written plainly (std::floor, a switch of the gradients): the noise must
// give these values bit for bit, however it computes them.
double PlainNoise2D(const uint8_t* P, double x, double y)
{
    const double ix = std::floor(x), iy = std::floor(y);
    // The mask wraps negative cells too: -1 & 255 is 255.
    const int X = Noise::FloorToInt(ix) & 255, Y = Noise::FloorToInt(iy) & 255;
    const double fx = x - ix, fy = y - iy;
    // Rises from 0 at t = 0 to 1 at t = 1 with flat ends; at 0.5 it is 0.125 * (0.5 * -12 + 10) =
    // 0.5.
    auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    auto lerp = [](double t, double a, double b) { return (b - a) * t + a; };
    auto grad = [](int h, double dx, double dy) {
        switch (h & 7) {
        case 0: return -dx;
        case 1: return -dy;
        case 2: return dx;
        case 3: return dy;
        case 4: return -dx - dy;
        case 5: return dy - dx;
        case 6: return dx - dy;
        default: return dx + dy;
        }
    };
    auto h = [P](int a, int b) { return P[P[P[a] + b]]; };
    const double u = fade(fx), v = fade(fy);
    const int X1 = (X + 1) & 255, Y1 = (Y + 1) & 255;
    const double r1 = lerp(u, grad(h(X, Y), fx, fy), grad(h(X1, Y), fx - 1.0, fy));
    const double r2 = lerp(u, grad(h(X, Y1), fx, fy - 1.0), grad(h(X1, Y1), fx - 1.0, fy - 1.0));
    return (lerp(v, r1, r2) + 1.0) * 0.5;
}

TEST(NoiseTest, GradientNoiseMatchesItsPlainFormBitForBit)
{
    Noise n;
    n.SetSeed(-31337);
    // A fixed start makes each run draw the same points. It must not be 0, since the shifts and
    // xors would then give 0 forever.
    uint64_t state = 88172645463325252ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const double scales[] = {1.0, 1.0 / 16, 1.0 / 1024, 300.0, 1e7, 1e12};
    int checked = 0;
    for (int i = 0; i < 400000; ++i) {
        const double scale = scales[i % 6];
        double x = (static_cast<double>(next() % 2000001) - 1000000.0) * scale / 997.0;
        double y = (static_cast<double>(next() % 2000001) - 1000000.0) * scale / 991.0;
        // Random draws would rarely hit exact integers, a negative zero or large powers of two, so
        // these steps force them; the last one overrides the first.
        if (i % 11 == 0) x = std::floor(x);
        if (i % 13 == 0) y = -0.0;
        if (i % 17 == 0) x = std::ldexp(1.0, static_cast<int>(next() % 60)) * ((i & 1) ? -1 : 1);
        const double want = PlainNoise2D(n.Permutation(), x, y), got = n.Noise2D(x, y);
        // Bytes are compared because == takes 0.0 and -0.0 as equal and a NaN as unequal to
        // itself.
        ASSERT_EQ(0, std::memcmp(&want, &got, sizeof(double))) << x << ", " << y;
        const double fx = Noise::FloorOf(x), fy = std::floor(x);
        ASSERT_EQ(0, std::memcmp(&fx, &fy, sizeof(double))) << x;
        ++checked;
    }
    EXPECT_EQ(checked, 400000);
}

TEST(NoiseTest, CallsAreCountedByKind)
{
    Noise n;
    n.Perlin2D(0.1, 0.2);
    n.Perlin2D(0.1, 0.2);
    n.Perlin1D(0.3);
    n.Get1D(1);
    n.Get2D(1, 2);
    n.Get2D(1, 2);
    n.GetByte2D(1, 2, 3);
    EXPECT_EQ(n.Calls(Noise::PERLIN_2D), 2u);
    EXPECT_EQ(n.Calls(Noise::PERLIN_1D), 1u);
    // Perlin1D is built on the same hash as Get1D, yet the count is 1: just the direct call is
    // counted.
    EXPECT_EQ(n.Calls(Noise::GET_1D), 1u);
    EXPECT_EQ(n.Calls(Noise::GET_2D), 2u);
    EXPECT_EQ(n.Calls(Noise::GET_BYTE_2D), 1u);
    n.ResetCalls();
    EXPECT_EQ(n.Calls(Noise::PERLIN_2D), 0u);
}

} // namespace
