#include "net/serverboundreader.h"

#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"

using Kelvane::ByteStream;
using SessionNS::Session;

ServerBoundPacketReader::ServerBoundPacketReader(SessionNS::SessionServer* sessions)
    : PacketReader(ServerBoundId::COUNT, "Server-bound"), m_sessions(sessions)
{
    const auto set = [this](int32_t id, Handler handler) { m_handlers[static_cast<size_t>(id - 1)] = handler; };
    set(ServerBoundId::HANDSHAKE, &ServerBoundPacketReader::ReadHandshakePacket);
    set(ServerBoundId::LOGIN, &ServerBoundPacketReader::ReadLoginPacket);
    set(ServerBoundId::VIEW_CENTER, &ServerBoundPacketReader::ReadViewCenterPacket);
    set(ServerBoundId::SECTION_RECEIVED, &ServerBoundPacketReader::ReadSectionReceivedPacket);
    set(ServerBoundId::JOIN, &ServerBoundPacketReader::ReadJoinPacket);
    set(ServerBoundId::PING_ANSWER, &ServerBoundPacketReader::ReadPingAnswerPacket);
    set(ServerBoundId::VIEW_SIZE, &ServerBoundPacketReader::ReadViewSizePacket);
    set(ServerBoundId::HEARTBEAT_ANSWER, &ServerBoundPacketReader::ReadHeartbeatAnswerPacket);
    set(ServerBoundId::REGISTRATION_PASSWORD, &ServerBoundPacketReader::ReadRegistrationPasswordPacket);
    set(ServerBoundId::LOGIN_PASSWORD, &ServerBoundPacketReader::ReadLoginPasswordPacket);
}

ServerBoundPacketReader::Handler ServerBoundPacketReader::Row(int32_t id) const
{
    if (id < 1 || id > ServerBoundId::COUNT) return nullptr;
    return m_handlers[static_cast<size_t>(id - 1)];
}

Kelvane::Protocols::Result ServerBoundPacketReader::ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity,
                                                               ByteStream& body)
{
    return Dispatch(packetId, body, [&] {
        const Handler handler = Row(static_cast<int32_t>(packetId));
        if (!handler) return false;
        // Every entity of the server's collection is a game session.
        (this->*handler)(static_cast<Session&>(entity));
        return true;
    });
}

void ServerBoundPacketReader::ReadHandshakePacket(Session& session)
{
    ByteStream& in = Stream();
    const std::string version = EntityNS::ReadPacketString(in);
    const int32_t protocol = in.ReadInt32();
    const std::string modList = EntityNS::ReadPacketString(in);
    m_sessions->Handshake(session, version, protocol, modList);
}

void ServerBoundPacketReader::ReadLoginPacket(Session& session)
{
    const std::string name = EntityNS::ReadPacketString(Stream());
    m_sessions->HandleLogin(session, name);
}

void ServerBoundPacketReader::ReadViewCenterPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t x = in.ReadIntVarLen();
    const int32_t y = in.ReadIntVarLen();
    m_sessions->SetViewCenter(session, x, y);
}

void ServerBoundPacketReader::ReadSectionReceivedPacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t sx = in.ReadIntVarLen();
    const int32_t sy = in.ReadIntVarLen();
    m_sessions->SectionReceived(session, sx, sy);
}

void ServerBoundPacketReader::ReadJoinPacket(Session& session)
{
    Account account;
    account.ReadFromPacket(Stream());
    m_sessions->Join(session, account);
}

void ServerBoundPacketReader::ReadPingAnswerPacket(Session& session) { m_sessions->PingAnswer(session); }

void ServerBoundPacketReader::ReadViewSizePacket(Session& session)
{
    ByteStream& in = Stream();
    const int32_t width = in.ReadIntVarLen();
    const int32_t height = in.ReadIntVarLen();
    const int32_t value = in.ReadIntVarLen();
    m_sessions->SetViewSize(session, width, height, value);
}

void ServerBoundPacketReader::ReadHeartbeatAnswerPacket(Session& session) { m_sessions->HeartbeatAnswer(session); }

void ServerBoundPacketReader::ReadRegistrationPasswordPacket(Session& session)
{
    const std::string password = EntityNS::ReadPacketString(Stream());
    m_sessions->Register(session, password);
}

void ServerBoundPacketReader::ReadLoginPasswordPacket(Session& session)
{
    const std::string password = EntityNS::ReadPacketString(Stream());
    m_sessions->Login(session, password);
}
