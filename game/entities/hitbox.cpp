/*
 * Overlap tests between two boxes: when both angles are exactly 0 the edges are compared directly,
 * otherwise both boxes become RotatedBox values and those are tested.
 */
#include "entities/hitbox.h"

#include "world/rotatedbox.h"

namespace {

RotatedBox Turn(const Hitbox& b)
{
    // Integer halves, matching CenterX and CenterY: a width of 5 passes 2.0, not 2.5.
    return RotatedBox::Make(b.CenterX(), b.CenterY(), double(b.width / 2), double(b.height / 2), b.angle);
}

} // namespace

bool Hitbox::OverlapAABB(const Hitbox& other) const
{
    return other.y < y + height && y < other.y + other.height && other.x < x + width && x < other.x + other.width;
}

bool Hitbox::Overlap(const Hitbox& other) const
{
    if (angle == 0.0 && other.angle == 0.0) return OverlapAABB(other);
    return Turn(*this).Overlap(Turn(other));
}
