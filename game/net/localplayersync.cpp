#include "net/localplayersync.h"

#include "net/serverboundwriter.h"
#include "net/watchersync.h"
#include "players/playerclient.h"
#include "players/playerproperties.h"

namespace PlayerNS {

LocalPlayerSync::LocalPlayerSync(PlayerClient& players, ServerBoundPacketWriter& writer) : m_players(players), m_writer(writer) {}

void LocalPlayerSync::SetSendInterval(int32_t ticks)
{
    m_interval = ticks < 1 ? 1 : ticks;
    if (m_tick >= m_interval) m_tick = 0;
}

void LocalPlayerSync::Reset()
{
    m_tick = 0;
    m_lastX = m_lastY = m_lastSpeedX = 0.0;
    m_lastStand = 0;
    m_lastAngle = 0.0f;
    m_playerId = 0;
    m_playerUnique = 0;
}

void LocalPlayerSync::SendMotion(Entity& p)
{
    m_lastX = p.x;
    m_lastY = p.y;
    m_lastSpeedX = p.spx;
    m_lastStand = p.HasState(EntityNS::STATE_STAND) ? 1 : 0;
    m_writer.WritePlayerMotionPacket(p.x, p.y, p.spx, p.spy);
}

void LocalPlayerSync::SendAngle(Entity& p)
{
    m_lastAngle = p.mouseAngle;
    m_writer.WritePlayerMouseAnglePacket(p.mouseAngle);
}

void LocalPlayerSync::Send()
{
    Entity* local = m_players.GetLocalPlayer();
    if (!local) return;
    Entity& p = *local;
    if (p.entityID != m_playerId || p.uniqueID != m_playerUnique) {
        Reset();
        m_playerId = p.entityID;
        m_playerUnique = p.uniqueID;
    }

    const bool stand = p.HasState(EntityNS::STATE_STAND);
    const bool landed = stand && !(p.previous.stateBits & EntityNS::STATE_STAND);
    const bool bumped = p.HasState(EntityNS::STATE_COL_TOP) && !(p.previous.stateBits & EntityNS::STATE_COL_TOP);
    const bool moved = p.x != m_lastX || p.y != m_lastY || m_lastSpeedX != 0.0 || !m_lastStand;

    // 1. Motion and aim at the send interval; a contact sends the motion it happened at.
    if (m_tick == 0) {
        if (moved) SendMotion(p);
        if (p.mouseAngle != m_lastAngle) SendAngle(p);
    } else if ((landed || bumped) && moved) {
        SendMotion(p);
    }
    // 2. The client-sent properties that changed, then their last-sent copy.
    for (int32_t index : CLIENT_SENT_PROPERTIES)
        if (PropertyChanged(p, index)) {
            m_writer.WritePlayerPropertyPacket(p, index);
            StoreSentProperty(p, index);
        }
    // 3. A landing, else a head bump.
    if (landed) m_writer.WritePlayerLandingPacket(1, p.x, p.y);
    else if (bumped) m_writer.WritePlayerLandingPacket(2, p.x, p.y);
    // 4. A tool use carries the aim it was made at.
    if (p.actionPending) {
        SendAngle(p);
        m_writer.WritePlayerToolUsePacket(p.actionId);
    }
    // 5-8. The watcher check and the containers' answers, closings, checks, commands and events.
    SendLocalContainers(p, m_writer);
    if (++m_tick >= m_interval) m_tick = 0;
}

} // namespace PlayerNS
