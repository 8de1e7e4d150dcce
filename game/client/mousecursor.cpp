#include "client/mousecursor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The unit of a world pixel coordinate; a pointer off the coordinate range clamps to its ends.
int32_t CursorUnitOf(double pixel)
{
    const double unit = std::floor(pixel / 16.0);
    if (!(unit > -2147483648.0)) return INT32_MIN;
    if (!(unit < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(unit);
}

} // namespace

void MouseCursor::Tick(double pointerX, double pointerY, bool hold, int32_t targetX, int32_t targetY)
{
    m_tileX = CursorUnitOf(pointerX);
    m_tileY = CursorUnitOf(pointerY);
    const bool steady = m_hold && hold && targetX == m_targetX && targetY == m_targetY;
    // A target held for years stops counting rather than wrap.
    m_holdCounter = steady ? (m_holdCounter < INT32_MAX ? m_holdCounter + 1 : m_holdCounter) : 0;
    m_hold = hold;
    m_targetX = targetX;
    m_targetY = targetY;
}

uint8_t MouseCursor::HighlightAlpha() const
{
    if (!m_hold) return 0;
    return static_cast<uint8_t>(std::min<int64_t>(static_cast<int64_t>(m_holdCounter) * 8, 255));
}
