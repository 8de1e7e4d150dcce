#include "world/rays.h"

#include <cmath>
#include <cstdint>

namespace WorldNS {

namespace {

constexpr double PI = 3.1415926535898;
constexpr double TWO_PI = 6.2831853071796;
constexpr double QUARTER_PI = 0.78539816339745;
constexpr double THREE_QUARTER_PI = 2.35619449019235;
// Start points whose unit lies further out than this are refused: the march may move
// MAX_RAY_LENGTH / 16 + 2 units and must stay inside 32-bit coordinates.
constexpr double MAX_START_UNIT = 2147483647.0 - 4096.0;

int FloorUnit(double pixel) { return static_cast<int>(std::floor(pixel / 16.0)); }

// The cells (a, b) met along the walk of one column (or row): from entry to exit by step, while
// their chunk is loaded. Returns true at the first solid one, with hit set to it.
template <class Solid>
bool Walk(int entry, int exit, int step, Solid solid, int& hit)
{
    // Float rounding may put the exit behind the entry; then only the entry is looked at.
    int64_t count = (int64_t(exit) - entry) * step;
    if (count < 0) count = 0;
    for (int64_t k = 0; k <= count; ++k) {
        const int r = static_cast<int>(entry + k * step);
        const int found = solid(r);
        if (found < 0) return false; // the chunk is not loaded: this column ends
        if (found > 0) {
            hit = r;
            return true;
        }
    }
    return false;
}

} // namespace

double FixAngle(double a)
{
    if (a >= PI) return a - std::ceil((a - PI) / TWO_PI) * TWO_PI;
    if (a < -PI) return a + std::ceil((-a - PI) / TWO_PI) * TWO_PI;
    return a;
}

double RayDistance(double maxLength, double angle, double x, double y, WorldMap& map)
{
    if (!std::isfinite(maxLength) || !std::isfinite(angle) || !std::isfinite(x) || !std::isfinite(y)) return 0.0;
    if (std::fabs(x / 16.0) > MAX_START_UNIT || std::fabs(y / 16.0) > MAX_START_UNIT) return 0.0;
    if (maxLength > MAX_RAY_LENGTH) maxLength = MAX_RAY_LENGTH;

    const double a = FixAngle(angle);
    ChunkManager& chunks = map.Chunks();
    // 1 solid, 0 not, -1 chunk not loaded. A read: the NPCs' sight walks these every tick, and
    // the sections it crosses keep their form.
    const auto cellAt = [&](int ux, int uy) -> int {
        const Unit* u = chunks.PeekUnit(ux, uy);
        if (!u) return -1;
        return map.IsSolidFront(*u) ? 1 : 0;
    };

    const bool horizontal = (a >= -QUARTER_PI && a <= QUARTER_PI) || a <= -THREE_QUARTER_PI || a >= THREE_QUARTER_PI;
    if (horizontal) {
        const int m = (a >= -QUARTER_PI && a <= QUARTER_PI) ? 1 : -1;
        const double t = std::tan(a);
        const int step = a > 0 ? 1 : -1;
        double travelled = 0.0;
        for (int c = FloorUnit(x);; c += m) {
            if (travelled >= maxLength) return maxLength;
            const double diff = (16.0 * c + 8.0) - x;
            const int rL = FloorUnit((diff - 8.0) * t + y);
            const int rR = FloorUnit((diff + 8.0) * t + y);
            const int entry = m > 0 ? rL : rR, exit = m > 0 ? rR : rL;
            int r = 0;
            if (Walk(entry, exit, step, [&](int row) { return cellAt(c, row); }, r)) {
                double d;
                if (r == entry) d = (m > 0 ? diff - 8.0 : diff + 8.0) / std::cos(a);
                else if (r > entry) d = (16.0 * r - y) / std::sin(a);
                else d = (y - (16.0 * r + 16.0)) / std::sin(a);
                return std::fabs(d);
            }
            travelled = std::sqrt(diff * diff + (diff * t) * (diff * t));
        }
    }

    double a2 = PI / 2.0 - a;
    if (a2 > PI) a2 -= TWO_PI;
    const int m = (a2 > -QUARTER_PI && a2 < QUARTER_PI) ? 1 : -1;
    const double t = std::tan(a2);
    const int step = a2 > 0 ? 1 : -1;
    double travelled = 0.0;
    for (int r = FloorUnit(y);; r += m) {
        if (travelled >= maxLength) return maxLength;
        const double diff = (16.0 * r + 8.0) - y;
        const int cT = FloorUnit((diff - 8.0) * t + x);
        const int cB = FloorUnit((diff + 8.0) * t + x);
        const int entry = m > 0 ? cT : cB, exit = m > 0 ? cB : cT;
        int c = 0;
        if (Walk(entry, exit, step, [&](int column) { return cellAt(column, r); }, c)) {
            double d;
            if (c == entry) d = (m > 0 ? diff - 8.0 : diff + 8.0) / std::cos(a2);
            else if (c > entry) d = (16.0 * c - x) / std::sin(a2);
            else d = (x - (16.0 * c + 16.0)) / std::sin(a2);
            return std::fabs(d);
        }
        travelled = std::sqrt(diff * diff + (diff * t) * (diff * t));
    }
}

bool IsLineOfSightBlocked(double x1, double y1, double x2, double y2, WorldMap& map)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return true;
    const double dx = x2 - x1, dy = y2 - y1;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d <= MAX_SIGHT_DISTANCE)) return true;
    return RayDistance(static_cast<int>(d) + 64, std::atan2(dy, dx), x1, y1, map) < d;
}

bool OverlapAABB(const Box& a, const Box& b)
{
    return b.y < a.y + a.height && a.y < b.y + b.height && b.x < a.x + a.width && a.x < b.x + b.width;
}

} // namespace WorldNS
