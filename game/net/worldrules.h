#pragma once
// WorldRulesBroadcaster: tells the playing sessions the world's rules -- no fights between
// players, no tiles broken by blasts, and the game mode -- in client-bound 73. Once per server
// tick it compares the rules with those last sent and, on a change, sends them to every session
// in the game; a session that enters the game gets them at once, so that a later joiner knows
// them too.
//
// The packet's third byte is the game mode itself (0 survival, 1 creative, 2 adventure): an
// adventure world stays adventure on the client. A mode outside those three (a damaged base.dat)
// goes out as survival, which grants nothing.
#include <cstdint>

class ClientBoundPacketWriter;
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS
namespace WorldNS {
class Data;
}

struct WorldRules {
    bool noPvp = false;
    bool noBlowTiles = false;
    uint8_t gameMode = 0;
    bool operator==(const WorldRules& o) const
    {
        return noPvp == o.noPvp && noBlowTiles == o.noBlowTiles && gameMode == o.gameMode;
    }
    bool operator!=(const WorldRules& o) const { return !(*this == o); }
};

// The rules of a world description as they travel.
WorldRules RulesOf(const WorldNS::Data& world);

class WorldRulesBroadcaster {
public:
    WorldRulesBroadcaster(const WorldNS::Data& world, ClientBoundPacketWriter& writer);

    // Sends the rules to every in-game session when they changed since the last send.
    void Update(SessionNS::SessionServer& sessions);
    // Sends the current rules to one session (it enters the game).
    void SendTo(SessionNS::Session& session);
    const WorldRules& Sent() const { return m_sent; }

private:
    const WorldNS::Data& m_world;
    ClientBoundPacketWriter& m_writer;
    WorldRules m_sent;
};
