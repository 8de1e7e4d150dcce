#pragma once
// CommandNS::CommandServer: the server's side of chat lines (server-bound 27). It parses again
// with the sender's rights, resolves player names among the players in game, runs the command's
// server script, answers errors to the sender alone and broadcasts plain chat as "<name> text".
//
// A script that fails is logged with its mod and script and refuses that command only: the tick
// and the session go on. The chat hands the lines over within each session's budget, so a flood
// of 27 costs a bounded amount of parsing and scripting.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/commandparser.h"

class ClientBoundPacketWriter;
namespace PlayerNS {
class Entity;
}
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS

namespace CommandNS {

class CommandServer : public Command {
public:
    CommandServer(SessionNS::SessionServer* sessions, ClientBoundPacketWriter* writer,
                  const CommandRegistry* registry = nullptr);

    // One line from a session whose player is live; the parse code. Plain chat goes to every
    // session in game as "<name> text".
    int32_t Execute(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode, int32_t opLevel,
                    SessionNS::Session& session);
    // The same with the session's player as the caller already found it (the chat hands each
    // typed line over with it), so that a line looks it up once.
    int32_t Execute(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode, int32_t opLevel,
                    SessionNS::Session& session, PlayerNS::Entity* player);
    // Scripts that failed, since the start.
    uint64_t FailedScripts() const { return m_failedScripts; }

protected:
    bool ResolvePlayer(const std::string& name, CommandParameter& argument) override;

private:
    // Both Execute's body, inline in each: a line then makes one call less before its parse.
    [[gnu::always_inline]] inline int32_t Run(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode,
                                              int32_t opLevel, SessionNS::Session& session, PlayerNS::Entity* player);
    void Tell(SessionNS::Session& session, const std::string& line);

    SessionNS::SessionServer* m_sessions;
    ClientBoundPacketWriter* m_writer;
    uint64_t m_failedScripts = 0;
};

} // namespace CommandNS
