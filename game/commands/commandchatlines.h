#pragma once
// CommandChatLines: the server's handling of server-bound 27 through the command server: each
// session's budget first, then Execute with the player's command game mode and op level.
#include <memory>

#include "commands/commandserver.h"
#include "net/serverchatlines.h"

namespace CommandNS {

class CommandChatLines : public ServerChatLines {
public:
    CommandChatLines(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer);
    void OnChatLine(SessionNS::Session& session, const std::string& line) override;
    void Tick() override { m_server.Tick(); }
    CommandServer& Server() { return m_server; }

    // What IntegratedServer::Options::makeChatLines takes.
    static std::unique_ptr<ServerChatLines> Make(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer);

private:
    SessionNS::SessionServer& m_sessions;
    CommandServer m_server;
};

} // namespace CommandNS
