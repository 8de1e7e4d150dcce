// The cave passes of the generation buffer: noise caves in row bands, horizontal tunnels and the
// random-direction cave walk. Every one clears planned fronts only, and never leaves the chunk,
// whatever area or point a script names.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "type/kvstring.h"
#include "utils/kvlog.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

namespace GeneratorNS {

namespace {

// The nearest integer, halves away from zero; false for values no row can be (NaN, beyond int32).
bool CaveNearestInt(double v, int64_t& out)
{
    const double r = std::round(v);
    // The test is written so that NaN, which fails every comparison, is refused too. It has to
    // come before the cast, because converting a double outside the integer's range is undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    out = static_cast<int64_t>(r);
    return true;
}

float CaveClamp(float v, float limit) { return std::min(std::max(v, -limit), limit); }

// Puts the noise's octave settings back however the pass ends.
class CaveNoiseSettings {
public:
    // The noise's persistence and octaves are saved on construction, so an object must exist
    // before the first SetData of a pass. It holds the noise by reference, and the noise must
    // outlive it.
    explicit CaveNoiseSettings(Noise& noise) : m_noise(noise), m_persistence(noise.Persistence()), m_octaves(noise.Octaves())
    {
    }
    ~CaveNoiseSettings() { m_noise.SetData(m_persistence, m_octaves); }
    // A copy would write the saved settings back a second time, at the end of its own life,
    // perhaps in the middle of a pass.
    CaveNoiseSettings(const CaveNoiseSettings&) = delete;
    CaveNoiseSettings& operator=(const CaveNoiseSettings&) = delete;

private:
    Noise& m_noise;
    double m_persistence;
    int32_t m_octaves;
};

} // namespace

// The area x, y, w, h is in chunk units, while top, bottom and both fades are world rows. A unit
// is cleared when its noise falls in the half-open window from low to high, and the window shrinks
// towards zero through the fade rows.
void WorldGenChunkBuffer::PerlinMakeCave(int32_t x, int32_t y, int32_t w, int32_t h, double scaleX, double scaleY,
                                         double low, double high, int32_t top, int32_t fadeIn, int32_t bottom,
                                         int32_t fadeOut)
{
    const auto started = std::chrono::steady_clock::now();
    // Clipped: an area reaching out of the chunk would write another chunk's cells.
    if (ClipArea(x, y, w, h) && w > 0 && h > 0) {
        // Summed in 64 bits, so that a large bottom and fadeOut cannot overflow. The row end
        // itself is not dug.
        const int64_t end = int64_t(bottom) + fadeOut;
        for (int32_t i = x; i < x + w; ++i) {
            // Added as unsigned so that an origin near the integer limit wraps instead of
            // overflowing.
            const int32_t X = static_cast<int32_t>(static_cast<uint32_t>(m_originX) + static_cast<uint32_t>(i));
            for (int32_t j = y; j < y + h; ++j) {
                if (!Element(i, j).isPresetFront) continue;
                const int64_t r = int64_t(m_originY) + j;
                if (r < top || r >= end) continue;
                double t = 1.0;
                // Fade in: t rises from 0 at top to 1 at top + fadeIn. With top 100 and fadeIn 20,
                // row 105 gets t = 0.25, so a window of -0.4 to 0.4 narrows to -0.1 to 0.1. Where
                // both fades overlap, this one alone counts.
                if (fadeIn > 0 && r < int64_t(top) + fadeIn) {
                    t = static_cast<double>(r - top) / fadeIn;
                    if (t <= 0.0) continue;
                } else if (fadeOut > 0 && r >= bottom) {
                    // Fade out: t is 1 at bottom and falls to 1 / fadeOut in the last row. With
                    // bottom 300 and fadeOut 10, row 300 gets 1 and row 309 gets 0.1.
                    t = static_cast<double>(end - r) / fadeOut;
                    if (t <= 0.0) continue;
                }
                t = std::min(t, 1.0);
                const double v = 2.0 * m_noise.Perlin2D(X * scaleX, static_cast<double>(r) * scaleY) - 1.0;
                if (t * low <= v && v < t * high) ClearFrontAt(i, j);
            }
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    Kelvane::Log::ServerInfo("C++ GEN CAVE TIME: %d ms", static_cast<int>(ms.count()));
}

// Digs column by column between a roof and a floor that both wander around a shared centre line.
// Band 0 shapes the centre, band 1 the roof and band 2 the floor; centerX and centerY are chunk
// units.
void WorldGenChunkBuffer::PerlinMakeCaveHorizontal(int32_t centerX, int32_t centerY, int32_t width, int32_t topOffset,
                                                   const CaveBand bands[3])
{
    // Checked before anything is written: a band's octave count the noise refuses ends the pass.
    for (int i = 0; i < 3; ++i)
        if (bands[i].octaves > Noise::MAX_OCTAVES)
            throw std::out_of_range(Kelvane::IString("PerlinMakeCaveHorizontal: octaves must be %d or fewer, not %d",
                                                     Noise::MAX_OCTAVES, bands[i].octaves).Str());
    // Integer halves, with the right end excluded: a width of 9 covers the 8 columns from centerX
    // - 4 to centerX + 3.
    const int64_t left = int64_t(centerX) - width / 2, right = int64_t(centerX) + width / 2;
    // An eighth of the width tapers at each end. At least 1, since it divides below.
    const int64_t fade = std::max<int64_t>(1, width / 8);
    // Only the loop is clipped to the chunk. The taper is still measured from the unclipped left
    // and right, so a tunnel cut by the chunk's edge does not narrow there.
    const int64_t c0 = std::max<int64_t>(left, 0), c1 = std::min<int64_t>(right, UNITS);
    if (c0 >= c1) return;
    CaveNoiseSettings restore(m_noise);
    const double cy = centerY;
    for (int64_t c = c0; c < c1; ++c) {
        const double X = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(m_originX) + static_cast<uint32_t>(c)));
        // The three curves share one noise object, so each sample needs its own band's settings
        // put in just before it. The centre comes first because roof and floor are offsets from
        // it.
        m_noise.SetData(bands[0].persistence, bands[0].octaves);
        const double centre = m_noise.Perlin1D(71.0 * cy + X * bands[0].frequency) * bands[0].amplitude + cy;
        m_noise.SetData(bands[1].persistence, bands[1].octaves);
        const double roof = m_noise.Perlin1D(X * bands[1].frequency + 233.0 * cy) * bands[1].amplitude + centre - topOffset;
        m_noise.SetData(bands[2].persistence, bands[2].octaves);
        const double floor = m_noise.Perlin1D(X * bands[2].frequency + 131.0 * cy + 97.0) * bands[2].amplitude + centre;
        int64_t topRow = 0, bottomRow = 0;
        if (!CaveNearestInt(roof, topRow) || !CaveNearestInt(floor, bottomRow)) continue;
        // The curves may cross; a column whose roof is at or below its floor stays solid.
        if (topRow >= bottomRow) continue;
        // Narrowing to nothing at both ends.
        double narrowed = 0.0;
        bool narrow = false;
        if (c < left + fade) {
            // The roof row starts at the floor and rises linearly to its full height over the fade
            // columns. With fade 10, roof 100 and floor 120, the column at left + 3 gets 120 - 3 *
            // 20 / 10 = 114 and clears rows 114 to 119.
            narrowed = bottomRow - static_cast<double>(c - left) * static_cast<double>(bottomRow - topRow) / fade;
            narrow = true;
        } else if (c > right - fade) {
            narrowed = bottomRow - static_cast<double>(right - c) * static_cast<double>(bottomRow - topRow) / fade;
            narrow = true;
        }
        if (narrow && !CaveNearestInt(narrowed, topRow)) continue;
        // Clipped only after the taper, which needs the true roof and floor rows. The floor row is
        // excluded.
        const int64_t r0 = std::max<int64_t>(topRow, 0), r1 = std::min<int64_t>(bottomRow, UNITS);
        const int32_t col = static_cast<int32_t>(c);
        for (int64_t r = r0; r < r1; ++r)
            if (Element(col, static_cast<int32_t>(r)).isPresetFront) ClearFrontAt(col, static_cast<int32_t>(r));
    }
}

// Each pass walks a main worm, moves the start to its end and walks a side branch from there. The
// branch's end is dropped, so the next pass goes on from the main worm's end, with a bent
// direction.
void WorldGenChunkBuffer::MakeCaveRandomDirection(int32_t x, int32_t y)
{
    if (!InChunk(x, y)) return;
    const int32_t* p = m_params.p;
    // The bound m is cut to its low 8 bits, so a parameter of 300 acts as 44.
    auto pick = [this](int32_t k, int32_t m) { return static_cast<int32_t>(m_noise.GetByte2D(k, 0, static_cast<uint8_t>(m))); };
    double dirX = m_noise.Get2D(31 * x, 37 * y);
    if (m_noise.Get1D(y) < 0) dirX = -dirX;
    double dirY = m_noise.Get2D(23 * x, 29 * y);
    const int32_t passes = p[10] + pick(x, p[11]);
    for (int32_t pass = 0; pass < passes; ++pass) {
        const int32_t steps1 = p[12] + pick(x, p[13]), radius1 = p[14] + pick(x, p[15]);
        const WorldNS::MapPos end = CaveWorm(x, y, dirX, dirY, steps1, radius1);
        x = end.x;
        y = end.y;
        double dirX2 = m_noise.Get2D(13 * x, 11 * y);
        if (m_noise.Get1D(y) < 0) dirX2 = -dirX2;
        const double dirY2 = m_noise.Get2D(17 * x, 19 * y);
        const int32_t steps2 = p[16] + pick(x + 3, p[17]), radius2 = p[18] + pick(x, p[19]);
        CaveWorm(x, y, dirX2, dirY2, steps2, radius2);
        const double bend = static_cast<double>(m_params.f[6]) * 10.0;
        // The bend is added to the previous direction, so turns build up from pass to pass, held
        // within p5 on both axes.
        dirX = std::min(std::max(dirX + (pick(x + 2, 2 * p[3]) - p[3]) * bend, -double(m_params.p5)), double(m_params.p5));
        dirY = std::min(std::max(dirY + (pick(11 * x, 2 * p[3]) - p[3]) * bend, -double(m_params.p5)), double(m_params.p5));
    }
}

// Cuts a ragged diamond at each step, then moves the point and changes the radius. Returns the
// last point cut to whole units, which is the start itself when no step is taken.
WorldNS::MapPos WorldGenChunkBuffer::CaveWorm(int32_t x, int32_t y, double dirX, double dirY, int32_t steps,
                                              int32_t radius0)
{
    const int32_t* p = m_params.p;
    const float* f = m_params.f;
    const uint8_t* P = m_noise.Permutation();
    const uint32_t S = static_cast<uint32_t>(m_noise.Seed());
    auto pick = [this](int32_t k, int32_t m) { return static_cast<int32_t>(m_noise.GetByte2D(k, 0, static_cast<uint8_t>(m))); };
    float px = static_cast<float>(x), py = static_cast<float>(y), r = static_cast<float>(radius0);
    float ax = 0.0f, ay = 0.0f;
    const uint8_t p1 = static_cast<uint8_t>(p[1]);
    for (int32_t step = 0; step < steps; ++step) {
        // The whole diamond must fit in the chunk, otherwise the walk ends. The negated form also
        // stops on NaN, before any cast to int.
        if (!(px - r >= 0.0f && px + r < UNITS && py - r >= 0.0f && py + r < UNITS)) break;
        // A diamond around the point, a little ragged at its edge.
        for (int32_t i = 0; static_cast<float>(i) <= 2.0f * r; ++i) {
            for (int32_t j = 0; static_cast<float>(j) <= 2.0f * r; ++j) {
                const int32_t cx = static_cast<int32_t>(px - r + static_cast<float>(i));
                const int32_t cy = static_cast<int32_t>(py - r + static_cast<float>(j));
                if (!InChunk(cx, cy) || !Element(cx, cy).isPresetFront) continue;
                const float dist = std::fabs(px - static_cast<float>(cx)) + std::fabs(py - static_cast<float>(cy));
                const int32_t N = static_cast<int32_t>(std::floor(m_noise.Get2D(cx, cy) * p[9] + p[6]));
                // N divides below, so a unit whose N comes out as zero is left uncut.
                if (N == 0) continue;
                const uint8_t byte = P[((((S ^ (8u * static_cast<uint32_t>(cy))) << 6) + (S ^ static_cast<uint32_t>(cx)))) & 0xffu];
                const int32_t k = p1 == 0 ? 0 : byte % p1;
                // Shrinks or widens the reach for this one unit. With p[1] = 4, k = 1 and N = 6,
                // edge is -0.5, so a radius of 8 reaches only units nearer than 4. A p[1] of 0
                // gives a plain diamond.
                const float edge = static_cast<float>(k - p[1]) / static_cast<float>(N);
                if ((edge + 1.0f) * r > dist) ClearFrontAt(cx, cy);
            }
        }
        // Taken before the point moves: drift, stride and radius of this step are all keyed by the
        // unit it started in, and the y move must not see the new column.
        const int32_t a = static_cast<int32_t>(px), b = static_cast<int32_t>(py);
        const float limit = m_params.p4;
        ax = CaveClamp(ax + static_cast<float>(pick(a + 2 * b, 2 * p[3]) - p[3]) *
                                static_cast<float>(std::fabs(m_noise.Get2D(b, a)) * f[7] + f[6]),
                       limit);
        px = px + static_cast<float>(std::fabs(m_noise.Get2D(11 * a + 1, 13 * b - 1)) * f[9] + f[8]) *
                      static_cast<float>(ax + dirX);
        ay = CaveClamp(ay + static_cast<float>(pick(a + 4, 2 * p[3]) - p[3]) *
                                static_cast<float>(std::fabs(m_noise.Get2D(a, b)) * f[7] + f[6]),
                       limit);
        py = py + static_cast<float>(std::fabs(m_noise.Get2D(11 * b + 1, 13 * a - 1)) * f[9] + f[8]) *
                      static_cast<float>(ay + dirY);
        r = r + static_cast<float>(pick(a + 1, 2 * p[2]) - p[2]) * static_cast<float>(std::fabs(m_noise.Get1D(a + 1)) * f[1] + f[0]);
        const double spread = std::fabs(m_noise.Get1D(b));
        // Both bounds scale with the starting radius, not the current one, so the radius cannot
        // grow or shrink without end. If they cross, the lower bound wins, being applied last.
        const float most = static_cast<float>((spread * f[5] + f[4]) * radius0);
        const float least = static_cast<float>((spread * f[3] + f[2]) * radius0);
        if (r > most) r = most;
        if (r < least) r = least;
    }
    return WorldNS::MapPos(static_cast<int32_t>(px), static_cast<int32_t>(py));
}

} // namespace GeneratorNS
