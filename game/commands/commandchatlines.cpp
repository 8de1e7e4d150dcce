#include "commands/commandchatlines.h"

#include "net/chatserver.h"
#include "players/playerentity.h"

namespace CommandNS {

// Plain chat goes out through the sessions, as the chat's own broadcast does: the chat is not needed.
CommandChatLines::CommandChatLines(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, ChatServer& /*chat*/)
    : m_server(&sessions, &writer)
{
}

void CommandChatLines::OnChatLine(SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line)
{
    m_server.Execute(line, true, true, player.commandGameMode, player.op, session, &player);
}

std::unique_ptr<ServerChatLines> CommandChatLines::Make(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer,
                                                        ChatServer& chat)
{
    return std::make_unique<CommandChatLines>(sessions, writer, chat);
}

} // namespace CommandNS
