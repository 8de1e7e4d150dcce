/*
 * Takes one chat line from a session through parsing to its effect: a broadcast, an error told to
 * the sender, or a run of the command's server script. Both public entry points share one body and
 * differ only in who looks the player up. Name resolution overrides a hook of the base parser,
 * while the parsed definition and arguments are read back from the object once the parse has
 * accepted the line.
 */
#include "commands/commandserver.h"

#include <cmath>
#include <exception>
#include <vector>

#include "commands/commandluavm.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/pathutils.h"
#include "content/textfill.h"
#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "net/sourcecmd.h"
#include "players/playerentity.h"
#include "utils/kvlog.h"

namespace CommandNS {

CommandServer::CommandServer(SessionNS::SessionServer* sessions, ClientBoundPacketWriter* writer,
                             const CommandRegistry* registry)
    : Command(1, registry), m_sessions(sessions), m_writer(writer)
{
}

bool CommandServer::ResolvePlayer(const std::string& name, CommandParameter& argument)
{
    if (!m_sessions) return false;
    // Names are compared as logins and bans compare them: letter case aside.
    const Kelvane::IString wanted(name);
    PlayerNS::Entity* found = nullptr;
    // The callback cannot stop the walk, so once a match is stored the remaining sessions return
    // at once and the first match wins. Sessions not in game or already asked to close are passed
    // over.
    m_sessions->ForEachSession([&](SessionNS::Session& s) {
        if (found || !s.IsInGame() || s.IsRequestClose()) return;
        PlayerNS::Entity* player = m_sessions->PlayerOf(s);
        if (player && EqualsIgnoreCase(s.name, wanted)) found = player;
    });
    // Written on a miss too, so the argument then holds null rather than an earlier player.
    argument.player = found;
    return found != nullptr;
}

void CommandServer::Tell(SessionNS::Session& session, const std::string& line)
{
    if (m_writer && !line.empty()) m_writer->WriteChatMessagePacket(session, line);
}

int32_t CommandServer::Execute(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode,
                               int32_t opLevel, SessionNS::Session& session)
{
    return Run(text, fromChat, playerSource, gameMode, opLevel, session,
               m_sessions ? m_sessions->PlayerOf(session) : nullptr);
}

int32_t CommandServer::Execute(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode,
                               int32_t opLevel, SessionNS::Session& session, PlayerNS::Entity* player)
{
    return Run(text, fromChat, playerSource, gameMode, opLevel, session, player);
}

int32_t CommandServer::Run(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode, int32_t opLevel,
                           SessionNS::Session& session, PlayerNS::Entity* player)
{
    const int32_t code = Parse(text, fromChat, playerSource, gameMode, opLevel, false);
    if (code == PARSE_CHAT) {
        // Filled straight into the frame every session in game is sent.
        if (player && m_sessions)
            m_sessions->BroadcastFilled(LanguageStore::GetInstance().Text(LANG_CHAT_MESSAGE).Str(), {session.name.Str(), text});
        return code;
    }
    if (code != PARSE_ACCEPTED) {
        Tell(session, GetErrorText());
        return code;
    }
    const CommandDefinition* d = GetParsedDefinition();
    // An accepted line can still run nothing: without a server script or a player, the parse code
    // goes back as it is.
    if (!d || !d->serverVM || !player) return code;
    std::vector<CommandParameter>& arguments = Arguments();
    // Offsets become absolute before the script sees them, and only for the two cell types: an X
    // offset of 3 with the player's centre at tile 10 becomes 13.
    if (HasRelativeArgument()) {
        for (CommandParameter& a : arguments) {
            if (!a.relative) continue;
            if (a.type == CP_POSITION_CELL_X) a.floatingValue += player->GetCenterTileX();
            if (a.type == CP_POSITION_CELL_Y) a.floatingValue += player->GetCenterTileY();
        }
    }
    // A script failure derived from std::exception ends here; the caller still gets
    // PARSE_ACCEPTED, so only the counter and the log show it.
    try {
        if (!d->fromPlayer) {
            SourceCmd source;
            source.session = &session;
            source.writer = m_writer;
            d->serverVM->RunCommand(source, arguments);
        } else {
            d->serverVM->RunCommandFromPlayer(*player, arguments);
        }
    } catch (const std::exception& e) {
        ++m_failedScripts;
        Kelvane::Log::Error("The command \"%s\" failed and was refused:\n%s", d->name.c_str(), e.what());
    }
    return code;
}

} // namespace CommandNS
