#pragma once
// ClientBoundPacketReader: the client's reader of client-bound packets 1 to 97. Its table holds
// the handlers of the rows the game has: the connection (2 login accepted, 4 joined, 9 ping, 64
// disconnect, 65 heartbeat, 70 and 71 the registration and password windows), the world (3 and 10
// chunks, 48 and 49 sections, 51 cells, 52 liquids, 11 the clock), the local player's data (5),
// and the empty rows 1 and 36. The other rows come with their subsystems; until then their
// packets are dropped, with a line in the log.
//
// What the client does with a packet beyond the packet layer -- its screens and windows -- it
// does through ClientConnectionEvents, which the client implements; the world's packets go to
// its ClientChunkSync and the player's to its player manager.
#include <array>
#include <cstdint>
#include <string>

#include "net/packetids.h"
#include "net/packetlayer.h"

class ServerBoundPacketWriter;
namespace PlayerNS {
class Entity;
class PlayerClient;
} // namespace PlayerNS
namespace WorldNS {
class ClientChunkSync;
class Data;
} // namespace WorldNS

// The client's reactions to the connection's packets. Main thread, inside the client's network
// update.
class ClientConnectionEvents {
public:
    virtual ~ClientConnectionEvents() = default;
    // The account the client joins with: client-bound 4 loads its file.
    virtual std::string JoiningAccountName() = 0;
    // Client-bound 2: the server accepted the name.
    virtual void OnLoginSuccess() = 0;
    // Client-bound 4: the world's option of characters kept on the clients. Server-bound 5 with
    // the account follows (unless the account cannot be loaded: then OnDisconnect instead).
    virtual void OnJoined(bool clientSideCharacters) = 0;
    // Client-bound 9: the round trip (ms) the server measured and the player-send interval (the
    // round trip in steps of 120 ms, rounded up). The answer (server-bound 7) is already written.
    virtual void OnPing(int32_t roundTrip, int32_t sendInterval) = 0;
    // The connection ends with a reason to show: client-bound 64, or a failure of the join on the
    // client's side (an account that cannot be loaded). The client shows its disconnected screen.
    virtual void OnDisconnect(const std::string& reason) = 0;
    // Client-bound 65 (its answer, server-bound 28, is already written).
    virtual void OnHeartbeat() = 0;
    // Client-bound 70 and 71: the registration or the password window is to open.
    virtual void OnOpenRegistration() = 0;
    virtual void OnOpenPasswordInput() = 0;
    // Client-bound 5 made the local player: the game begins (the camera centres on the player).
    virtual void OnEnterGame(PlayerNS::Entity& localPlayer) = 0;
};

class ClientBoundPacketReader : public PacketReader {
public:
    using Handler = void (ClientBoundPacketReader::*)();

    // What the handlers reach; the client wires it once. Rows whose target is null drop their
    // packets.
    struct Context {
        ClientConnectionEvents* events = nullptr;
        // Answers (server-bound 5, 7, 28).
        ServerBoundPacketWriter* writer = nullptr;
        // The client's copy of the world's description (the clock).
        WorldNS::Data* world = nullptr;
        // Client-bound 3, 10, 48, 49, 51, 52.
        WorldNS::ClientChunkSync* chunks = nullptr;
        // Client-bound 5.
        PlayerNS::PlayerClient* players = nullptr;
    };

    explicit ClientBoundPacketReader(const Context& context);

    Result ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity, Kelvane::ByteStream& body) override;

    // The row of an id (1 to 97): its handler, or null while the game has none.
    Handler Row(int32_t id) const;
    bool HasRow(int32_t id) const { return Row(id) != nullptr; }
    const Context& GetContext() const { return m_context; }

    // Packets that named a player the client cannot hold (logged and skipped).
    uint64_t SkippedEntities() const { return m_skippedEntities; }

    // The handlers (public for the tests that drive one row).
    void ReadEmptyPacket();
    void ReadLoginSuccessPacket();
    void ReadChunkPacket();
    void ReadJoinedPacket();
    void ReadLocalPlayerDataPacket();
    void ReadPingPacket();
    void ReadWorldClockPacket();
    void ReadDisconnectPacket();
    void ReadHeartbeatPacket();
    void ReadOpenRegistrationPacket();
    void ReadOpenPasswordInputPacket();

private:
    bool CanRun(int32_t id) const;

    Context m_context;
    std::array<Handler, ClientBoundId::COUNT> m_handlers{};
    // The id of the packet being read (the chunk rows share one handler).
    int32_t m_currentId = 0;
    uint64_t m_skippedEntities = 0;
};
