#pragma once
// ServerChatLines: what the server does with the lines of server-bound 27 (chat and commands).
// The command layer, above the network, implements it; a server without one drops the lines.
#include <string>

namespace SessionNS {
class Session;
}

class ServerChatLines {
public:
    virtual ~ServerChatLines() = default;
    // A line (at most 255 bytes) from a session whose player is in game.
    virtual void OnChatLine(SessionNS::Session& session, const std::string& line) = 0;
    // Once a server tick.
    virtual void Tick() = 0;
};
