/*
 * Builds a turned rectangle as a centre, half sizes and two perpendicular axes, then tests a pair
 * by looking for a side direction along which they stand apart.
 */
#include "world/rotatedbox.h"

#include <cmath>

RotatedBox RotatedBox::Make(double centreX, double centreY, double halfWidth, double halfHeight, double angle)
{
    RotatedBox b;
    b.centreX = centreX;
    b.centreY = centreY;
    b.halfWidth = halfWidth;
    b.halfHeight = halfHeight;
    const double c = std::cos(angle), s = std::sin(angle);
    b.uX = c;
    b.uY = s;
    b.vX = -s;
    b.vY = c;
    b.angle = angle;
    return b;
}

bool RotatedBox::Overlap(const RotatedBox& other) const
{
    const double dx = centreX - other.centreX, dy = centreY - other.centreY;
    const double wA = scaleX * halfWidth, hA = scaleY * halfHeight;
    const double wB = other.scaleX * other.halfWidth, hB = other.scaleY * other.halfHeight;
    const double axes[4][2] = {{uX, uY}, {vX, vY}, {other.uX, other.uY}, {other.vX, other.vY}};
    for (const auto& p : axes) {
        // The centre offset and the scaled half sides of both boxes are projected on the axis.
        // Unturned boxes of half widths 2 and 3, centres 5 apart in x, give distance 5 and reach 2
        // + 3 on the first axis: apart.
        const double distance = std::fabs(p[1] * dy + p[0] * dx);
        const double reach = std::fabs(vX * p[0] + vY * p[1]) * hA + std::fabs(uX * p[0] + uY * p[1]) * wA +
                             (std::fabs(other.uX * p[0] + other.uY * p[1]) * wB +
                              std::fabs(other.vX * p[0] + other.vY * p[1]) * hB);
        // Touching counts as apart; written so that a NaN separates the boxes too.
        if (!(distance < reach)) return false;
    }
    return true;
}
