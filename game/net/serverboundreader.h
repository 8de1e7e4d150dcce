#pragma once
// ServerBoundPacketReader: the server's reader of server-bound packets 1 to 53; every id has a
// row. The join's rows (1 handshake, 2 login, 5 join, 35 registration, 36 password) and the
// session's upkeep (3 view centre, 4 section received, 9 view size, 7 ping and 28 heartbeat
// answers) act through the session server; the player's own state (6 motion, 8 property, 10
// aim, 11 tool use, 37 landing) acts on the session's player, and the item windows' rows (16-19,
// 21, 22) on the session's item-UI container. The rows of systems the server
// does not have yet (digging, placing, wires, container windows, chat, advancements,
// the player list, map markers, mod packets) are read whole, checked and dropped; the rows that
// name an NPC or a projectile find none and fail with their texts.
//
// Every handler reads its whole body before it changes anything, and the session server applies
// it only in the session state it belongs to. A player row from a session without a player (not
// in game) is read and dropped; a player row whose values cannot be (a property the client does
// not decide, a held slot outside the hot bar, a position that is not finite, outside the world
// or out of reach, a contact away from the player's box) fails and changes nothing.
#include <array>
#include <cstdint>

#include "net/packetids.h"
#include "net/packetlayer.h"

class BuiContainerServer;
namespace PlayerNS {
class Entity;
}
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

    // The row of an id (1 to 53), or null outside the table.
    Handler Row(int32_t id) const;
    // Whether the id has a handler.
    bool HasRow(int32_t id) const { return Row(id) != nullptr; }
    // Whether the id's row acts (false: read, checked and dropped until its system exists).
    static bool Acts(int32_t id);

    // The handlers (public for the tests that drive one row).
    void ReadHandshakePacket(SessionNS::Session& session);
    void ReadLoginPacket(SessionNS::Session& session);
    void ReadViewCenterPacket(SessionNS::Session& session);
    void ReadSectionReceivedPacket(SessionNS::Session& session);
    void ReadJoinPacket(SessionNS::Session& session);
    void ReadPlayerMotionPacket(SessionNS::Session& session);
    void ReadPingAnswerPacket(SessionNS::Session& session);
    void ReadPlayerPropertyPacket(SessionNS::Session& session);
    void ReadViewSizePacket(SessionNS::Session& session);
    void ReadPlayerMouseAnglePacket(SessionNS::Session& session);
    void ReadPlayerToolUsePacket(SessionNS::Session& session);
    void ReadHeartbeatAnswerPacket(SessionNS::Session& session);
    void ReadRegistrationPasswordPacket(SessionNS::Session& session);
    void ReadLoginPasswordPacket(SessionNS::Session& session);
    void ReadPlayerLandingPacket(SessionNS::Session& session);
    // 46-50: no NPC or projectile exists to name.
    void ReadSPNpcAllDataPacket(SessionNS::Session& session);
    void ReadSpDestroyNpcConfirmedPacket(SessionNS::Session& session);
    void ReadSPProjectileAllDataPacket(SessionNS::Session& session);
    void ReadSPProjectileKilledPacket(SessionNS::Session& session);
    void ReadSPNpcStrikePacket(SessionNS::Session& session);
    // The item UIs (16-19, 21, 22), acting on the session's container: 16 a click, 17 a window
    // closed, 18 a split (at most as many entries as the bytes hold and a UI has slots), 19 a
    // refusal seen, 21 a block clicked, 22 a UI's action. Server-bound 20 is never sent by the
    // client: it is read and dropped (it could take or clear held items).
    void ReadBlockUiOperationPacket(SessionNS::Session& session);
    void ReadCloseBlockUiPacket(SessionNS::Session& session);
    void ReadBlockUiPositionsPacket(SessionNS::Session& session);
    void ReadBlockUiClosedPacket(SessionNS::Session& session);
    void ReadClickBlockPacket(SessionNS::Session& session);
    void ReadBlockUiActionPacket(SessionNS::Session& session);
    // A row whose system the server does not have: read, checked, dropped.
    void ReadLaterPacket(SessionNS::Session& session);

private:
    // The session's player when it is in game and has one; otherwise null, and the packet is
    // dropped.
    PlayerNS::Entity* PlayerFor(SessionNS::Session& session);
    // The session's item UIs when its player is in game; otherwise null, and the packet is
    // dropped.
    BuiContainerServer* ItemUIsFor(SessionNS::Session& session);

    SessionNS::SessionServer* m_sessions;
    std::array<Handler, ServerBoundId::COUNT> m_handlers{};
    int32_t m_currentId = 0;
    bool m_dropAfterRead = false;
};
