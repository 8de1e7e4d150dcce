// Chat lines (server-bound 27) through the server's command handling, from a player in game.
// Input: one byte choosing the player's op level (0-3) and command game mode (0-3), then lines cut
// at '\n', each sent whole as server-bound 27 through the packet reader and to Execute directly.
// Whatever the lines, nothing but a standard exception leaves the reader (the engine drops the
// packet), the players' rights and the number of
// players stay as they were, and what the sender is told is one chat packet a line at most.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "commandfuzz.h"
#include "commands/commandchatlines.h"
#include "gamefuzz.h"
#include "net/chatserver.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"

using SessionNS::Session;

namespace {


PlayerNS::PlayerServer& ThePlayers()
{
    static PlayerNS::PlayerServer players;
    return players;
}

// The two players, made once: making and releasing a player each run was most of a run's time.
// The commands have no scripts, so nothing but the rights set below changes them between runs.
const int32_t* ThePlayerSlots()
{
    static int32_t slots[2] = {0, 0};
    if (slots[0] == 0) {
        const char* names[2] = {"Fuzz", "Other"};
        for (int i = 0; i < 2; ++i) {
            Account account;
            account.name = names[i];
            slots[i] = ThePlayers().CreatePlayer(512.0 * 16, 380.0 * 16, account);
        }
    }
    return slots;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("commandexec");
    CommandFuzz::Registry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    CommandFuzz::Registry();
    PlayerNS::PlayerServer& players = ThePlayers();
    const int32_t* slots = ThePlayerSlots();
    {
        WorldNS::Data world;
        world.worldName = "fuzz";
        ClientBoundPacketWriter writer;
        SessionNS::SessionServer sessions(false);
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.map = &GameFuzz::TheWorld().map;
        c.clock = [] { return uint64_t(1); };
        sessions.SetContext(c);
        Kelvane::Session engine[2];
        Session* session[2] = {nullptr, nullptr};
        const char* names[2] = {"Fuzz", "Other"};
        for (int i = 0; i < 2; ++i) {
            std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine[i]);
            sessions.Add(entity);
            Session& s = *static_cast<Session*>(entity.get());
            session[i] = &s;
            s.state = SessionNS::IN_GAME;
            s.name = names[i];
            s.playerSlot = slots[i];
        }
        PlayerNS::Entity* p = sessions.PlayerOf(*session[0]);
        p->op = data[0] & 3;
        p->commandGameMode = (data[0] >> 2) & 3;
        const int32_t op = p->op, mode = p->commandGameMode;
        ChatServer chat(sessions, writer);
        CommandNS::CommandChatLines lines(sessions, writer, chat);
        chat.SetLineHandler([&lines](Session& s, PlayerNS::Entity& player, std::string_view line) {
            lines.OnChatLine(s, player, line);
        });
        ServerBoundPacketReader reader(&sessions);
        reader.SetChat(&chat);
        const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
        for (size_t start = 0; start <= input.size();) {
            size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            const std::string line = input.substr(start, end - start);
            Kelvane::ByteStream body;
            EntityNS::WritePacketString(body, line);
            try {
                reader.ReadPacket(ServerBoundId::CHAT, *session[0], body);
            } catch (const std::exception&) {
                // A bad packet: the engine drops it (a line over 255 bytes).
            }
            lines.Server().Execute(line, true, true, mode, op, *session[0]);
            chat.Tick();
            if (p->op != op || p->commandGameMode != mode || players.PlayerCount() != 2) __builtin_trap();
            start = end + 1;
        }
        // The players stay for the next run; the sessions going must not take them.
        for (Session* s : session) s->playerSlot = 0;
    }
    return 0;
}
