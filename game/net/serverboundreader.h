#pragma once
// ServerBoundPacketReader: the server's reader of server-bound packets 1 to 53. Its table holds
// the handlers of the rows the game has: the join (1 handshake, 2 login, 5 join, 35 registration,
// 36 password), the session's upkeep (3 view centre, 4 section received, 9 view size) and the
// answers to the server's ping (7) and heartbeat (28). The other rows come with their subsystems;
// until then their packets are dropped.
//
// Every handler reads its whole body before it changes anything, and the session server applies
// it only in the session state it belongs to.
#include <array>
#include <cstdint>

#include "net/packetids.h"
#include "net/packetlayer.h"

namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS

class ServerBoundPacketReader : public PacketReader {
public:
    using Handler = void (ServerBoundPacketReader::*)(SessionNS::Session& session);

    // The sessions the handlers act on (not owned; wired by the server's set-up).
    explicit ServerBoundPacketReader(SessionNS::SessionServer* sessions);

    Result ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity, Kelvane::ByteStream& body) override;

    // The row of an id (1 to 53): its handler, or null while the game has none.
    Handler Row(int32_t id) const;
    // Whether the id has a handler.
    bool HasRow(int32_t id) const { return Row(id) != nullptr; }

    // The handlers (public for the tests that drive one row).
    void ReadHandshakePacket(SessionNS::Session& session);
    void ReadLoginPacket(SessionNS::Session& session);
    void ReadViewCenterPacket(SessionNS::Session& session);
    void ReadSectionReceivedPacket(SessionNS::Session& session);
    void ReadJoinPacket(SessionNS::Session& session);
    void ReadPingAnswerPacket(SessionNS::Session& session);
    void ReadViewSizePacket(SessionNS::Session& session);
    void ReadHeartbeatAnswerPacket(SessionNS::Session& session);
    void ReadRegistrationPasswordPacket(SessionNS::Session& session);
    void ReadLoginPasswordPacket(SessionNS::Session& session);

private:
    SessionNS::SessionServer* m_sessions;
    std::array<Handler, ServerBoundId::COUNT> m_handlers{};
};
