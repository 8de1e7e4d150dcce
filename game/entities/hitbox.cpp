#include "entities/hitbox.h"

#include <cmath>

namespace {

struct TurnedBox {
    double cx, cy, hw, hh, ux, uy, vx, vy;
};

TurnedBox Turn(const Hitbox& b)
{
    const double c = std::cos(b.angle), s = std::sin(b.angle);
    return TurnedBox{b.CenterX(), b.CenterY(), double(b.width / 2), double(b.height / 2), c, s, -s, c};
}

} // namespace

bool Hitbox::OverlapAABB(const Hitbox& other) const
{
    return other.y < y + height && y < other.y + other.height && other.x < x + width && x < other.x + other.width;
}

bool Hitbox::Overlap(const Hitbox& other) const
{
    if (angle == 0.0 && other.angle == 0.0) return OverlapAABB(other);
    const TurnedBox a = Turn(*this), b = Turn(other);
    const double dx = a.cx - b.cx, dy = a.cy - b.cy;
    const double axes[4][2] = {{a.ux, a.uy}, {a.vx, a.vy}, {b.ux, b.uy}, {b.vx, b.vy}};
    for (const auto& p : axes) {
        const double distance = std::fabs(p[1] * dy + p[0] * dx);
        const double reach = std::fabs(a.vx * p[0] + a.vy * p[1]) * a.hh + std::fabs(a.ux * p[0] + a.uy * p[1]) * a.hw +
                             (std::fabs(b.ux * p[0] + b.uy * p[1]) * b.hw + std::fabs(b.vx * p[0] + b.vy * p[1]) * b.hh);
        // NaN compares false: a box with a non-finite field overlaps nothing.
        if (!(distance < reach)) return false;
    }
    return true;
}
