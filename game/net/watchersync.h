#pragma once
// The data-watcher and scripted-container parts of the two player syncs.
//
// Server (inside SyncPlayersToSessions): every watcher collects its changes once per tick
// (CollectWatchers); each session is told the changes of the players it sees and of its own
// (client-bound 86, minus what that session reported itself), and of its own player's containers
// the openings (87), the full data once the client opened one (90), the changes (89) and GUI data
// (91) while it is open, and the closings (88); then every watcher ends its tick (EndWatchers).
//
// Client (inside LocalPlayerSync::Send, after DetectWatcherChanges wrote the check batches): the
// local player's watcher check (server-bound 44), its answers to openings (40), its closings (39),
// each open container's check (53) and slot commands (41), and the windows' events (42).
//
// Main thread only.
class ClientBoundPacketWriter;
class ServerBoundPacketWriter;
namespace SessionNS {
class Session;
}

namespace PlayerNS {

class Entity;

void CollectWatchers(Entity& player);
// 86 when the player's watcher has changes for the session.
void SendWatcherChanges(SessionNS::Session& session, Entity& player, ClientBoundPacketWriter& writer);
// 87, 90, 89, 91 per open container in list order (each container's tick ends here), then 88.
void SyncOwnContainers(SessionNS::Session& session, Entity& player, ClientBoundPacketWriter& writer);
void EndWatchers(Entity& player);

void SendLocalContainers(Entity& player, ServerBoundPacketWriter& writer);

} // namespace PlayerNS
