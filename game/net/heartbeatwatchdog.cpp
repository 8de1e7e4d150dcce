#include "net/heartbeatwatchdog.h"

bool ClientHeartbeatWatchdog::Check(uint64_t now)
{
    // A clock that stepped back (a start recorded from another clock) restarts the window; a
    // heartbeat seen so far still counts.
    if (now <= m_windowStart) {
        m_windowStart = now;
        return false;
    }
    if (now - m_windowStart <= TIMEOUT_MS) return false;
    const bool timedOut = !m_heartbeatSeen;
    m_windowStart = now;
    m_heartbeatSeen = false;
    return timedOut;
}
