#pragma once
// Angles and straight lines through the block world, in pixels: how far a ray travels before it
// enters a solid unit, and whether one point sees another. Angles are radians measured like
// atan2(dy, dx) with y growing downward.
#include "world/worldmap.h"

namespace WorldNS {

// The longest ray looked along, in pixels: rays are linear in their length, and a script may ask
// for any length.
constexpr double MAX_RAY_LENGTH = 16384.0;
// Points further apart than this never see each other.
constexpr double MAX_SIGHT_DISTANCE = 2000.0;

// The angle wrapped by whole turns into [-pi, pi].
double FixAngle(double angle);
// The distance from pixel (x, y) along the angle to the first solid unit, or the length looked
// along when none is met: maxLength, held to MAX_RAY_LENGTH. A start inside a solid unit gives
// the distance to that unit's entry edge. Non-finite input, or a start outside the 32-bit unit
// range, gives 0 at once.
double RayDistance(double maxLength, double angle, double x, double y, WorldMap& map);
// True when the points are more than MAX_SIGHT_DISTANCE apart, when a solid unit stands between
// them, or when either is not a finite point.
bool IsLineOfSightBlocked(double x1, double y1, double x2, double y2, WorldMap& map);

// Boxes in pixels (x, y the top-left corner); boxes that only touch do not overlap.
struct Box {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};
bool OverlapAABB(const Box& a, const Box& b);

} // namespace WorldNS
