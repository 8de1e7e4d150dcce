/*
 * Reduces tick counts to a sine phase and turns pixel rectangles into grid cell ranges, with
 * 64-bit steps so that extreme ints do not overflow.
 */
#include "items/sharedlookups.h"

#include <cmath>
#include <stdexcept>

double WaveSin(int t, int period, double phase)
{
    if (period == 0) return std::sin(phase);
    // 64-bit, so that the smallest int divided by -1 stays defined.
    const int64_t r = static_cast<int64_t>(t) % static_cast<int64_t>(period);
    return std::sin(static_cast<double>(r) * 6.2831853071796 / period + phase);
}

namespace {

int FloorDiv(int64_t value, int64_t size)
{
    int64_t q = value / size;
    // Division truncates toward zero, so a negative value with a remainder steps down: -5 over 16
    // gives 0, then -1, while -16 gives -1 at once.
    if ((value % size != 0) && (value < 0)) --q;
    return static_cast<int>(q);
}

} // namespace

CellRange RectToCellRange(int x, int y, int w, int h, int size)
{
    if (size <= 0) throw std::invalid_argument("RectToCellRange: the cell size must be above 0");
    return CellRange{FloorDiv(x, size), FloorDiv(y, size), FloorDiv(static_cast<int64_t>(x) + w, size),
                     FloorDiv(static_cast<int64_t>(y) + h, size)};
}
