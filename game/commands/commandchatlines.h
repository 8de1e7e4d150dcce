#pragma once
// CommandChatLines: the server's typed lines, as the chat hands them over (within the session's
// budget, text a player can type), run through the command server with the player's command game
// mode and op level; plain chat goes back out through the chat's broadcast.
#include <memory>

#include "commands/commandserver.h"
#include "net/serverchatlines.h"

class ChatServer;

namespace CommandNS {

class CommandChatLines : public ServerChatLines {
public:
    CommandChatLines(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, ChatServer& chat);
    void OnChatLine(SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line) override;
    CommandServer& Server() { return m_server; }

    // What IntegratedServer::Options::makeChatLines takes.
    static std::unique_ptr<ServerChatLines> Make(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer,
                                                 ChatServer& chat);

private:
    CommandServer m_server;
};

} // namespace CommandNS
