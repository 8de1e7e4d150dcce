#include "net/serverboundwriter.h"

#include "content/loadedmods.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "players/account.h"

using Kelvane::ByteStream;

Kelvane::SessionEntity* ServerBoundPacketWriter::Target() const
{
    return m_client && m_client->IsRunning() ? m_client->GetSessionEntity() : nullptr;
}

template <class F>
bool ServerBoundPacketWriter::Write(int32_t id, F&& fill)
{
    Kelvane::SessionEntity* session = Target();
    if (!session) return false;
    WritePacket(*session, id, std::forward<F>(fill));
    return true;
}

bool ServerBoundPacketWriter::WriteHandshakePacket(const std::string& version, int32_t protocolNumber,
                                                   const std::string& modList)
{
    return Write(ServerBoundId::HANDSHAKE, [&](ByteStream& out) {
        EntityNS::WritePacketString(out, version);
        out.WriteInt32(protocolNumber);
        EntityNS::WritePacketString(out, modList);
    });
}

bool ServerBoundPacketWriter::WriteHandshakePacket()
{
    return WriteHandshakePacket(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, g_modManifest.Dump(1, "  "));
}

bool ServerBoundPacketWriter::WriteLoginPacket(const std::string& playerName)
{
    return Write(ServerBoundId::LOGIN, [&](ByteStream& out) { EntityNS::WritePacketString(out, playerName); });
}

bool ServerBoundPacketWriter::WriteViewCenterPacket(int32_t x, int32_t y)
{
    return Write(ServerBoundId::VIEW_CENTER, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
    });
}

bool ServerBoundPacketWriter::WriteSectionReceivedPacket(int32_t sx, int32_t sy)
{
    return Write(ServerBoundId::SECTION_RECEIVED, [&](ByteStream& out) {
        out.WriteVarInt(sx);
        out.WriteVarInt(sy);
    });
}

bool ServerBoundPacketWriter::WriteJoinPacket(const Account& account)
{
    return Write(ServerBoundId::JOIN, [&](ByteStream& out) { account.WriteToPacket(out); });
}

bool ServerBoundPacketWriter::WritePingAnswerPacket()
{
    return Write(ServerBoundId::PING_ANSWER, [](ByteStream&) {});
}

bool ServerBoundPacketWriter::WriteViewSizePacket(int32_t width, int32_t height, int32_t clientValue)
{
    return Write(ServerBoundId::VIEW_SIZE, [&](ByteStream& out) {
        out.WriteVarInt(width);
        out.WriteVarInt(height);
        out.WriteVarInt(clientValue);
    });
}

bool ServerBoundPacketWriter::WriteHeartbeatAnswerPacket()
{
    return Write(ServerBoundId::HEARTBEAT_ANSWER, [](ByteStream&) {});
}

bool ServerBoundPacketWriter::WriteRegistrationPasswordPacket(const std::string& password)
{
    return Write(ServerBoundId::REGISTRATION_PASSWORD, [&](ByteStream& out) { EntityNS::WritePacketString(out, password); });
}

bool ServerBoundPacketWriter::WriteLoginPasswordPacket(const std::string& password)
{
    return Write(ServerBoundId::LOGIN_PASSWORD, [&](ByteStream& out) { EntityNS::WritePacketString(out, password); });
}
