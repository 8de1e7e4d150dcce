#pragma once
// PlayerNS::LocalPlayerSync: the client's per-tick send of its local player to the server, one
// per client. Once per client tick, after the local motion step and the collision move, Send
// writes, in order: the motion (server-bound 6) and the aim (10) at the send interval when they
// changed; the client-sent properties that changed (8); a landing or a head bump (37); the aim
// again and the tool use (10, 11) when an action is pending; the watcher check and the container
// windows' records (44, 40, 39, 53, 41, 42; net/watchersync.h). The send interval is the client's
// player-send interval, which client-bound 9 sets.
//
// A landing or a head bump between two motion sends also sends the motion first, so the server
// checks the contact against the box the client had when it happened.
//
// Main thread only, inside the client's in-game tick.
#include <cstdint>

class ServerBoundPacketWriter;

namespace PlayerNS {

class Entity;
class PlayerClient;

class LocalPlayerSync {
public:
    // The client's player manager and packet writer (neither owned; both outlive the sync).
    LocalPlayerSync(PlayerClient& players, ServerBoundPacketWriter& writer);

    // Sends what changed of the local player; nothing while there is none.
    void Send();

    // The interval in ticks between motion sends; values below 1 count as 1.
    void SetSendInterval(int32_t ticks);
    int32_t SendInterval() const { return m_interval; }
    // Forgets what was sent (a new local player): the next Send sends its motion and aim.
    void Reset();

    // What was sent last (tests).
    int32_t TickCounter() const { return m_tick; }
    double LastX() const { return m_lastX; }
    double LastY() const { return m_lastY; }
    double LastSpeedX() const { return m_lastSpeedX; }
    bool LastStand() const { return m_lastStand != 0; }
    float LastMouseAngle() const { return m_lastAngle; }

private:
    void SendMotion(Entity& player);
    void SendAngle(Entity& player);

    PlayerClient& m_players;
    ServerBoundPacketWriter& m_writer;
    int32_t m_tick = 0;
    int32_t m_interval = 1;
    double m_lastX = 0.0, m_lastY = 0.0, m_lastSpeedX = 0.0;
    uint8_t m_lastStand = 0;
    float m_lastAngle = 0.0f;
    // The local player the values above belong to (its handle index + 1); 0: none yet.
    int32_t m_playerId = 0;
    uint32_t m_playerUnique = 0;
};

} // namespace PlayerNS
