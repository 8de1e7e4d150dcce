#pragma once
// ChatServer: the server's chat. It sends lines (client-bound 60) to the sessions -- the players'
// chat, joins and leaves, deaths, advancements, what scripts broadcast -- and takes the lines the
// players type (server-bound 27) and their player-list requests (server-bound 30).
//
// A typed line is the player's word only: it must be at most 255 bytes of well-formed UTF-8 with no
// control characters (a NUL, a line feed, an escape would break or fake the lines of every other
// player's log), and each session has a budget of lines and of list requests; what is over it is
// refused and counted, and nothing else happens. A line that passes goes to the line handler (the
// commands, once they are set up), else it is said as plain chat ("<name> text"); without
// commands a line that starts with "/" is answered to its sender alone and never broadcast.
//
// Main thread only (the server tick and the network update inside it).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class ClientBoundPacketWriter;
namespace PlayerNS {
class Entity;
}
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS

class ChatServer {
public:
    static constexpr size_t MAX_LINE_BYTES = 255;
    // A session may type this many lines at once and one more every LINE_REFILL_TICKS.
    static constexpr int32_t LINE_BURST = 8;
    static constexpr int32_t LINE_REFILL_TICKS = 15;
    // The player list is asked for when Tab goes down and then about once a second while it is
    // held: a few at once, one more every LIST_REFILL_TICKS.
    static constexpr int32_t LIST_BURST = 4;
    static constexpr int32_t LIST_REFILL_TICKS = 30;

    // Runs a typed line for the session's live player (the commands' entry).
    // The line is seen in the packet's bytes: valid for the call only.
    using LineHandler = std::function<void(SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line)>;

    ChatServer(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer);

    // One line to every session in game; an empty text sends nothing.
    void Broadcast(const std::string& text);
    // One line to the session alone; an empty text sends nothing.
    void Unicast(SessionNS::Session& session, const std::string& text);
    // The text as the player's chat: LANG_CHAT_MESSAGE filled with the player's name and the text,
    // broadcast (nothing when the filled text is empty).
    void SayAsPlayer(const PlayerNS::Entity& player, std::string_view text);

    // Server-bound 27 from the session's live player: false when the line is refused (not
    // sayable, or over the session's budget).
    bool ReceiveLine(SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line);
    // Server-bound 30 from a session in game: the player list (client-bound 68) to it; false when
    // the request is over the session's budget.
    bool ReceiveListRequest(SessionNS::Session& session);

    // The commands take the typed lines (unset: every line is plain chat).
    void SetLineHandler(LineHandler handler) { m_lineHandler = std::move(handler); }
    // Once per server tick: the budgets count in these ticks.
    void Tick() { ++m_ticks; }

    // A line a player may say: at most MAX_LINE_BYTES of well-formed UTF-8 (no overlong forms,
    // surrogates or code points past U+10FFFF) without control characters.
    static bool IsSayable(std::string_view line);

    uint64_t RefusedLines() const { return m_refusedLines; }
    uint64_t RefusedListRequests() const { return m_refusedListRequests; }
    SessionNS::SessionServer& Sessions() { return m_sessions; }

private:
    SessionNS::SessionServer& m_sessions;
    ClientBoundPacketWriter& m_writer;
    LineHandler m_lineHandler;
    uint64_t m_ticks = 0;
    uint64_t m_refusedLines = 0;
    uint64_t m_refusedListRequests = 0;
};
