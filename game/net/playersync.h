#pragma once
// The server's player sync to sessions: once per server world tick, after the players were
// updated, every session in game hears of the players it sees -- new ones with their full data
// and every property (client-bound 6 and 12), the motion and aim of known ones at the session's
// pace (8, 13), changed properties (12) and tool-use relays (42) -- and of its own player what
// only the owner is told (15 knock-back, 12 stats and modes, 61 dying, 63 teleport), the players'
// data-watcher changes (86) and its own player's container windows (87-91, net/watchersync.h),
// and of the players that left its view (7). Afterwards every player's last-sent property copy is refreshed,
// so every session that saw a player this tick got the same changes.
//
// Main thread only, inside the server tick.
#include <cstdint>

class ClientBoundPacketWriter;
namespace SessionNS {
class SessionServer;
}

namespace PlayerNS {

class PlayerServer;

struct PlayerSyncTargets {
    SessionNS::SessionServer* sessions = nullptr;
    PlayerServer* players = nullptr;
    ClientBoundPacketWriter* writer = nullptr;
};

// One pass over the sessions in game, in the session collection's order. The owner of a
// teleported player also gets the world clock (the session server's sendWorldClock).
void SyncPlayersToSessions(const PlayerSyncTargets& targets);

} // namespace PlayerNS
