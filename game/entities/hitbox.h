#pragma once
// Hitbox: a box of whole-pixel size whose top-left corner is (x, y), turned by angle (radians)
// about its centre. Entities hand scripts their box in this form; scripts make their own to test
// overlaps.
#include <cstdint>

namespace EntityNS {
// A position in world pixels; laid out as a hit box's first two fields.
struct Point {
    double x = 0.0, y = 0.0;
};
} // namespace EntityNS

struct Hitbox {
    double x = 0.0, y = 0.0;
    int32_t width = 0, height = 0;
    double angle = 0.0;

    // The centre, with integer halves of the size (toward zero).
    double CenterX() const { return x + width / 2; }
    double CenterY() const { return y + height / 2; }

    // Both boxes unturned: the axis-aligned test. Otherwise the separating-axis test of the two
    // turned boxes. Boxes that only touch do not overlap.
    bool Overlap(const Hitbox& other) const;
    // The axis-aligned test, ignoring both angles; touching is apart.
    bool OverlapAABB(const Hitbox& other) const;
};
