#pragma once
// Small shared helpers of the game: a tick-based sine for animations and the grid cells a pixel
// rectangle covers.
#include <cstdint>

// sin(r * 2 pi / period + phase), r = t mod period with the sign of t. A period of 0 has no
// remainder; it gives sin(phase).
double WaveSin(int t, int period, double phase);

struct CellRange {
    int x0, y0, x1, y1;
};
// The cells of size pixels under the rectangle (x, y, w, h): floor(x / size), floor(y / size),
// floor((x + w) / size), floor((y + h) / size), rounding toward minus infinity. size must be
// above 0.
CellRange RectToCellRange(int x, int y, int w, int h, int size);
