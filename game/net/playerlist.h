#pragma once
// The player list on the server: the JSON text of client-bound 68, an array of {"name", "ping"}
// objects, one per session whose player is in the world (a session still joining has none), in
// the sessions' order, with the session's last round trip in milliseconds; dumped with a
// two-space indent.
#include <string>

class ClientBoundPacketWriter;
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS

namespace PlayerNS {

std::string PlayerListText(const SessionNS::SessionServer& sessions);
// The list to the session (client-bound 68).
void SendPlayerList(const SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer,
                    SessionNS::Session& session);

} // namespace PlayerNS
