/*
 * Measures the milliseconds between calls by storing the last tick read and replacing it on each
 * Diff.
 */
#include "integrate/kvtimediff.h"

#include "platform/kvclock.h"

namespace Kelvane {

TimeDiff::TimeDiff() : m_lastTick(Platform::TickCountMs()) {}

int TimeDiff::Diff()
{
    const uint64_t now = Platform::TickCountMs();
    if (m_lastTick == 0) {
        m_lastTick = now;
        return 0;
    }
    const int elapsed = static_cast<int>(static_cast<uint32_t>(now - m_lastTick));
    m_lastTick = now;
    return elapsed;
}

} // namespace Kelvane
