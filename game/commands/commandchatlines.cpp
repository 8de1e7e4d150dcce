#include "commands/commandchatlines.h"

#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"

namespace CommandNS {

CommandChatLines::CommandChatLines(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer)
    : m_sessions(sessions), m_server(&sessions, &writer)
{
}

void CommandChatLines::OnChatLine(SessionNS::Session& session, const std::string& line)
{
    PlayerNS::Entity* player = m_sessions.PlayerOf(session);
    if (!player || !m_server.Admit(session)) return;
    m_server.Execute(line, true, true, player->commandGameMode, player->op, session);
}

std::unique_ptr<ServerChatLines> CommandChatLines::Make(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer)
{
    return std::make_unique<CommandChatLines>(sessions, writer);
}

} // namespace CommandNS
