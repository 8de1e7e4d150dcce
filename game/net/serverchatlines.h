#pragma once
// ServerChatLines: what the server does with the lines its players type (server-bound 27) once the
// chat has taken them (the session's budget, text a player can type): the command layer, above
// the network, implements it; a server without one says every line as plain chat.
#include <string_view>

namespace PlayerNS {
class Entity;
}
namespace SessionNS {
class Session;
}

class ServerChatLines {
public:
    virtual ~ServerChatLines() = default;
    // A line (at most 255 bytes) from a session whose player is live, seen in the packet's bytes:
    // valid for the call only.
    virtual void OnChatLine(SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line) = 0;
};
