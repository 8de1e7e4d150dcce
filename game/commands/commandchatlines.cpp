#include "commands/commandchatlines.h"

#include "net/chatserver.h"
#include "players/playerentity.h"

namespace CommandNS {

CommandChatLines::CommandChatLines(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, ChatServer& chat)
    : m_server(&sessions, &writer)
{
    m_server.SetBroadcast([&chat](const std::string& line) { chat.Broadcast(line); });
}

void CommandChatLines::OnChatLine(SessionNS::Session& session, PlayerNS::Entity& player, const std::string& line)
{
    m_server.Execute(line, true, true, player.commandGameMode, player.op, session, &player);
}

std::unique_ptr<ServerChatLines> CommandChatLines::Make(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer,
                                                        ChatServer& chat)
{
    return std::make_unique<CommandChatLines>(sessions, writer, chat);
}

} // namespace CommandNS
