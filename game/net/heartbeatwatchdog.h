#pragma once
// ClientHeartbeatWatchdog: the client's check that the server is still there. The server sends a
// heartbeat now and then; the watchdog splits the connection's life into windows of TIMEOUT_MS
// and drops the connection when a whole window passed without one. Each window that saw a
// heartbeat is closed by the first check after it and a new one begins, so the watchdog keeps
// watching for the whole connection, not only until the first heartbeat.
//
// Times are 64-bit milliseconds of the monotonic tick count. Main thread only.
#include <cstdint>

class ClientHeartbeatWatchdog {
public:
    static constexpr uint64_t TIMEOUT_MS = 1800000;

    // A connection came up at now: the first window begins, no heartbeat seen in it yet.
    void Reset(uint64_t now)
    {
        m_windowStart = now;
        m_heartbeatSeen = false;
    }
    // A heartbeat arrived from the server.
    void OnHeartbeat() { m_heartbeatSeen = true; }
    // Once per update while connected. True when the connection is to be dropped: more than
    // TIMEOUT_MS passed since the window began and no heartbeat arrived in it.
    bool Check(uint64_t now);

    uint64_t WindowStart() const { return m_windowStart; }
    bool HeartbeatSeen() const { return m_heartbeatSeen; }

private:
    uint64_t m_windowStart = 0;
    bool m_heartbeatSeen = false;
};
