#pragma once
// RotatedBox: a rectangle turned by an angle about its centre, and the separating-axis test of
// two of them. Used wherever a shape may be rotated: a rotated entity box against the block
// cells, the locator's rotated queries, and the scripts' hitbox overlap. Callers build the boxes
// on the stack; the test keeps no state, so any thread may call it.
struct RotatedBox {
    double centreX = 0.0, centreY = 0.0;
    double halfWidth = 0.0, halfHeight = 0.0;
    // Unit vectors along the width (cos a, sin a) and the height (-sin a, cos a); the test does
    // not normalise them.
    double uX = 1.0, uY = 0.0;
    double vX = 0.0, vY = 1.0;
    double angle = 0.0; // kept for callers; the test reads the axes
    // Factors on the half width and half height.
    double scaleX = 1.0, scaleY = 1.0;

    // A box of the given centre, half sizes and angle, with both scales 1.
    static RotatedBox Make(double centreX, double centreY, double halfWidth, double halfHeight, double angle);

    // Whether the two boxes overlap. Touching boxes (the distance on some axis equal to the
    // reach) do not overlap.
    bool Overlap(const RotatedBox& other) const;
};
