// The client-bound reader under arbitrary packets: the connection's rows (login accepted, joined,
// ping, disconnect, heartbeat, the registration and password windows), the world clock, the local
// player's data, the empty rows, the rows of later systems (read, checked and dropped) and ids
// beyond the table. Without a client world the world's rows are dropped. Nothing may
// crash or throw anything but a standard exception (which the engine drops with the packet); the
// reader holds no stream after a packet; the client has at most one local player, the one the
// last accepted client-bound 5 made, and no more players than it holds; every player's place is
// finite (the rows of the others never touch the local player); the world's day is the clock's
// truncated within int32.
//
// Input: records of {id byte, u16 length, body}, each read as a client-bound packet.
//
// The chunk rows (3, 10, 48, 49, 51, 52) belong to the client's chunk sync, which has a target of
// its own; here the reader has no sync and drops them. The client is not connected, so answers
// (server-bound 5, 7, 28) are not written; the join's account has no file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "gamefuzz.h"
#include "net/clientboundreader.h"
#include "net/packetids.h"
#include "net/serverboundwriter.h"
#include "network/kvnetworkclient.h"
#include "players/playerclient.h"
#include "players/playerentity.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"
#include "kvfuzzreader.h"

namespace {

class Events : public ClientConnectionEvents {
public:
    std::string JoiningAccountName() override { return "NoSuchAccount"; }
    void OnLoginSuccess() override {}
    void OnJoined(bool) override {}
    void OnPing(int32_t roundTrip, int32_t interval) override
    {
        if (roundTrip < 0 || interval < 0) __builtin_trap();
    }
    void OnDisconnect(const std::string& reason) override
    {
        if (reason.find('\0') != std::string::npos) __builtin_trap();
    }
    void OnHeartbeat() override {}
    void OnOpenRegistration() override {}
    void OnOpenPasswordInput() override {}
    void OnEnterGame(PlayerNS::Entity& player) override { local = &player; }
    PlayerNS::Entity* local = nullptr;
};

// The client's objects live across runs, as they do across a client's packets.
struct Client {
    Kelvane::NetworkClient network;
    ServerBoundPacketWriter writer{&network};
    Events events;
    WorldNS::Data world;
    PlayerNS::PlayerClient players;
    ClientBoundPacketReader reader{Context()};

    ClientBoundPacketReader::Context Context()
    {
        ClientBoundPacketReader::Context c;
        c.events = &events;
        c.writer = &writer;
        c.world = &world;
        c.players = &players;
        return c;
    }
};

Client& TheClient()
{
    static Client client;
    return client;
}

int32_t Truncated(double v)
{
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("clientbound");
    TheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Client& client = TheClient();
    KvFuzz::ForEachRecord(data, size, 256, [&client](uint8_t id, const uint8_t* bytes, size_t n) {
        // Borrowed where it lies, as the engine hands a body over: a read past it is a finding.
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        client.events.local = nullptr;
        try {
            client.reader.ReadPacket(id, *client.network.GetSessionEntity(), body);
        } catch (const std::exception&) {
            // The engine drops the packet.
        }
        if (client.reader.HeldStream() != nullptr) __builtin_trap();
        PlayerNS::Entity* local = client.players.GetLocalPlayer();
        if (client.events.local && client.events.local != local) __builtin_trap();
        if (client.players.PlayerCount() > ClientBoundPacketReader::MAX_PLAYERS + 1) __builtin_trap();
        int locals = 0;
        client.players.ForEachLive([&](PlayerNS::Entity& p) {
            locals += p.isLocalPlayer != 0;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.spx) || !std::isfinite(p.spy) ||
                !std::isfinite(p.mouseAngle))
                __builtin_trap();
        });
        if (locals > 1 || (locals == 1) != (local != nullptr)) __builtin_trap();
        // The remote players play back what arrived.
        client.players.InterpolateRemotePlayers();
        if (client.world.dayTime != Truncated(client.world.realDayTime)) __builtin_trap();
    });
    return 0;
}
