/*
 * Turns a seed and coordinates into repeatable doubles and bytes. SetSeed shuffles a byte table
 * that the 2-D gradient noise and GetByte2D index, while the integer hashes and the 1-D value
 * noise mix in the seed itself and never read the table. Perlin2D and Perlin1D add up octaves
 * using the persistence and count from SetData. The counted draws write to m_calls without a lock,
 * so even sampling changes the object and threads must not share one unguarded.
 */
#include "worldgen/noise.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The permutation of the reference implementation of improved gradient noise.
const uint8_t kBasePermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// floor() without a library call (the baseline instruction set has no rounding instruction):
// exact for every double, -0.0 and integers returned as they are.
inline double Floor(double v)
{
    // Written as a negated range test so that NaN also goes to the library; casting NaN or a huge
    // value to int64_t is undefined.
    if (!(v > -4.0e15 && v < 4.0e15)) return std::floor(v);
    const double t = static_cast<double>(static_cast<int64_t>(v));
    // Returns v rather than t because the round trip through an integer turns -0.0 into +0.0.
    if (t == v) return v;
    // The cast truncates toward zero: -2.5 became -2, which is above v, so it steps down to -3,
    // while 2.5 became 2 and stays.
    return t > v ? t - 1.0 : t;
}

// Rises from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells
// join without a crease.
inline double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
inline double Lerp(double t, double a, double b) { return (b - a) * t + a; }

// The gradient of h & 7: 0 -dx, 1 -dy, 2 dx, 3 dy, 4 -dx - dy, 5 dy - dx, 6 dx - dy, 7 dx + dy.
// Without branches (the hashes are random, so a switch mispredicts most of the time); each sum is
// the same IEEE operation as the expression it stands for, and a term of 0 changes at most the
// sign of a zero, which the noise's final + 1 drops.
const double kGradX[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
const double kGradY[8] = {0, -1, 0, 1, -1, 1, -1, 1};

inline double Grad(int h, double dx, double dy) { return kGradX[h & 7] * dx + kGradY[h & 7] * dy; }

} // namespace

Noise::Noise()
{
    // The table is stored twice so that a sum of two bytes, at most 510, indexes it without a
    // mask.
    std::memcpy(m_permutation, kBasePermutation, 256);
    std::memcpy(m_permutation + 256, kBasePermutation, 256);
}

void Noise::SetSeed(int32_t seed)
{
    m_seed = seed;
    uint32_t state = static_cast<uint32_t>(seed);
    uint8_t pool[256];
    std::memcpy(pool, kBasePermutation, 256);
    int32_t remaining = 256;
    for (int j = 0; j < 256; ++j) {
        // Unsigned, so the product wraps modulo 2^32; the same overflow in a signed type would be
        // undefined.
        state = state * 1194211693u + 12345u;
        // Signed shift and signed remainder: a negative draw picks a stale byte past the shrinking
        // pool's end, so the table can repeat values. Worlds depend on exactly this table.
        const int32_t q = static_cast<int32_t>(state) >> 16;
        const int32_t r = q % remaining;
        // With q = -3 and 100 bytes left, r is -3 and k is 253: inside the 256-byte array, but
        // beyond the live 100.
        const int k = r & 0xFF;
        m_permutation[j] = m_permutation[j + 256] = pool[k];
        // Closes the gap left by the drawn byte. The test also skips stale picks, whose negative
        // length would become a huge size_t.
        if (k < remaining - 1) std::memmove(pool + k, pool + k + 1, static_cast<size_t>(remaining - 1 - k));
        --remaining;
    }
    m_state = static_cast<int32_t>(state);
}

void Noise::SetData(double persistence, int32_t octaves)
{
    // Checked before either field is written, so a throw changes nothing. Zero and negative counts
    // pass and make the octave loops run no times.
    if (octaves > MAX_OCTAVES)
        throw std::out_of_range("Noise octaves must be " + std::to_string(MAX_OCTAVES) + " or fewer, not " +
                                std::to_string(octaves));
    m_persistence = persistence;
    m_octaves = octaves;
}

double Noise::FloorOf(double value) { return Floor(value); }

int32_t Noise::FloorToInt(double value)
{
    // NaN fails both comparisons and takes this exit too. The cast below truncates, so callers in
    // this class floor the value first.
    if (!(value >= -2147483648.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double Noise::Hash(uint32_t v)
{
    // Clearing the top bit leaves h in 0..2^31 - 1. Dividing by 2^30 then maps h = 0 to 1.0, 2^30
    // to 0.0 and the largest h to just above -1.
    const uint32_t h = ((v * v * 15731u + 789221u) * v - 771171059u) & 0x7FFFFFFFu;
    return 1.0 - static_cast<double>(h) / 1073741824.0;
}

double Noise::Noise2D(double x, double y) const
{
    const double ix = Floor(x), iy = Floor(y);
    // The mask also works for negative cells (-1 becomes 255), so the pattern repeats every 256
    // units on both axes.
    const int X = FloorToInt(ix) & 255, Y = FloorToInt(iy) & 255;
    const double fx = x - ix, fy = y - iy;
    const double u = Fade(fx), v = Fade(fy);
    const uint8_t* P = m_permutation;
    auto h = [P](int a, int b) { return P[P[P[a] + b]]; };
    // Wrapped again so that cell 255 meets cell 0 without a seam.
    const int X1 = (X + 1) & 255, Y1 = (Y + 1) & 255;
    const int aa = h(X, Y), ba = h(X1, Y), ab = h(X, Y1), bb = h(X1, Y1);
    // Each corner's gradient is applied to the offset from that corner. At whole coordinates the
    // blend picks a corner with zero offset, so the result is exactly 0.5.
    const double r1 = Lerp(u, Grad(aa, fx, fy), Grad(ba, fx - 1.0, fy));
    const double r2 = Lerp(u, Grad(ab, fx, fy - 1.0), Grad(bb, fx - 1.0, fy - 1.0));
    const double n = Lerp(v, r1, r2);
    return (n + 1.0) * 0.5;
}

double Noise::Perlin2D(double x, double y)
{
    ++m_calls[PERLIN_2D];
    double frequency = 1.0, amplitude = 1.0, sum = 0.0, total = 0.0;
    for (int32_t i = 0; i < m_octaves; ++i) {
        // Doubling a whole coordinate keeps it whole, so x and y that are both integers give a
        // flat 0.5 in every octave; callers need fractional steps to see variation.
        sum = sum + Noise2D(x * frequency, y * frequency) * amplitude;
        total = total + amplitude;
        amplitude = m_persistence * amplitude;
        frequency = frequency + frequency;
    }
    return sum / total;
}

double Noise::Get1DRaw(int32_t n) const
{
    // When n equals the seed, v is 0 and the result is about -0.28 whatever the seed.
    uint32_t v = static_cast<uint32_t>(n) ^ static_cast<uint32_t>(m_seed);
    v = v ^ (v << 3);
    return Hash(v);
}

double Noise::Get1D(int32_t n)
{
    ++m_calls[GET_1D];
    return Get1DRaw(n);
}

double Noise::Get2D(int32_t x, int32_t y)
{
    ++m_calls[GET_2D];
    const uint32_t s = static_cast<uint32_t>(m_seed);
    // With seed 0 this is 512 * y + x, so (5, 2) gives 1029 before the xor-shift.
    uint32_t v = (((static_cast<uint32_t>(y) << 3) ^ s) << 6) + (static_cast<uint32_t>(x) ^ s);
    v = v ^ (v << 13);
    return Hash(v);
}

uint8_t Noise::GetByte2D(int32_t x, int32_t, uint8_t n)
{
    ++m_calls[GET_BYTE_2D];
    // Guards the remainder below against division by zero; the call has been counted already.
    if (n == 0) return 0;
    const uint32_t s = static_cast<uint32_t>(m_seed);
    return static_cast<uint8_t>(m_permutation[((static_cast<uint32_t>(x) ^ s) + (s << 6)) & 255u] % n);
}

double Noise::Smooth1D(int32_t n) const
{
    const uint32_t u = static_cast<uint32_t>(n);
    // The neighbours are computed unsigned so that they wrap at the ends of the int32_t range. The
    // order of the additions affects rounding, so it must stay.
    return (0.25 * Get1DRaw(static_cast<int32_t>(u - 1u)) + 0.5 * Get1DRaw(n)) +
           0.25 * Get1DRaw(static_cast<int32_t>(u + 1u));
}

double Noise::Perlin1D(double x)
{
    ++m_calls[PERLIN_1D];
    double total = 0.0;
    for (int32_t i = 0; i < m_octaves; ++i) {
        const double frequency = std::ldexp(1.0, i);
        const double amplitude = std::pow(m_persistence, static_cast<double>(i));
        const double t = x * frequency;
        const int32_t k = FloorToInt(Floor(t));
        const double a = Smooth1D(k);
        const double b = Smooth1D(static_cast<int32_t>(static_cast<uint32_t>(k) + 1u));
        // Linear blend between smoothed lattice values: x = 2.25 in octave 1 gives t = 4.5 and k =
        // 4, halfway between Smooth1D(4) and Smooth1D(5).
        total = total + ((b - a) * (t - static_cast<double>(k)) + a) * amplitude;
    }
    return total;
}

void Noise::ResetCalls()
{
    for (uint64_t& c : m_calls) c = 0;
}

Noise& GetGlobalNoise()
{
    // The language guarantees a single construction even if first calls race; later use of the
    // object is not synchronised.
    static Noise noise;
    return noise;
}
