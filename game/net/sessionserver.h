#pragma once
// SessionNS::SessionServer: the server's sessions. The engine's network update makes a session
// for every connection (CreateFromSession) and tells the server when one goes (OnClose); the
// packet handlers take each session through the join -- handshake, login, registration or
// password, join --, and UpdateSessions, once per server tick, places the players, waits for
// their views, pings them and runs the heartbeat. A session is refused or ended only by closing
// it with a reason, whose text the client shows.
//
// Nothing a client sends moves a session back: a join packet out of turn changes nothing (a
// login out of turn closes the session), a player is made once per session, and it takes the
// name its login was accepted under. Bans name players, compared as account names are (ASCII
// letter case aside); an empty entry matches nobody.
//
// Main thread only (the server tick and the engine's network update inside it).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/session.h"
#include "network/kvsessionentitycollection.h"
#include "players/saverecord.h"
#include "utils/kvjson.h"

class Account;
class BuiWorld;
namespace BlockNS {
class ActionServer;
}
class ClientBoundPacketWriter;
namespace PlayerNS {
class Entity;
class PlayerServer;
} // namespace PlayerNS
namespace WorldNS {
class Data;
class SaveUnit;
class WorldMap;
} // namespace WorldNS

namespace SessionNS {

class SessionServer : public Kelvane::SessionEntityCollection {
public:
    static constexpr int32_t MAX_NAME_BYTES = 20;
    static constexpr int32_t MAX_PASSWORD_BYTES = 20;
    // Ticks a session may wait in AWAITING_REGISTRATION or AWAITING_PASSWORD.
    static constexpr int32_t WAIT_TICKS = 1200;
    // The tick counter runs 0..PING_PERIOD: an in-game session is pinged every PING_PERIOD + 1 ticks.
    static constexpr int32_t PING_PERIOD = 60;
    // A heartbeat goes out at most this often, and must be answered within it.
    static constexpr uint64_t HEARTBEAT_MS = 20000;
    // Where a new player looks for room when the world's spawn point is chosen.
    static constexpr int32_t DEFAULT_SPAWN_X = 512;
    static constexpr int32_t DEFAULT_SPAWN_Y = 360;

    // What the session server works with; the integrated server wires it once.
    struct Context {
        WorldNS::Data* world = nullptr;
        int32_t playerLimit = 8;
        ClientBoundPacketWriter* writer = nullptr;
        PlayerNS::PlayerServer* players = nullptr;
        // The server's world map (its chunk manager: chunk (0, 0) and the spawn search).
        WorldNS::WorldMap* map = nullptr;
        // Client-bound 11 and the weather to the session.
        std::function<void(Session&)> sendWorldClock;
        // The session has just entered the game (state IN_GAME): what it must learn at once (the
        // world's rules).
        std::function<void(Session&)> enteredGame;
        // The loaded mods ({mod id: [side, digest]}) a handshake is compared with; null: none.
        const Kelvane::Json* modManifest = nullptr;
        // The tick count in milliseconds (the system's when unset).
        std::function<uint64_t()> clock;
        // What the block UIs reach of the world; null: the world map's (MapBuiWorld) over the
        // block actions below.
        BuiWorld* itemUIWorld = nullptr;
        // The block actions a click on a block goes through; null: clicks open nothing.
        BlockNS::ActionServer* actions = nullptr;
    };

    explicit SessionServer(bool ignoreHeartbeat);
    ~SessionServer() override;
    void SetContext(Context context);
    const Context& GetContext() const { return m_context; }

    // ---- the engine's calls -------------------------------------------------------------------
    std::shared_ptr<Kelvane::SessionEntity> CreateFromSession(Kelvane::Session* session) override;
    // The session goes: its player is saved to its file and removed, and its leave is announced
    // when it had logged in.
    void OnClose(Kelvane::SessionEntity* entity) override;

    // ---- once per server tick -----------------------------------------------------------------
    void UpdateSessions();
    void UpdateHeartbeat();
    // The item UIs of every session in game: made for a session whose player is in game, then
    // ticked (values, mirrors, invalid or distant block UIs closed).
    void UpdateItemUIs();

    // Closes the session once: the first reason stands, its text goes out in client-bound 64
    // (followed by the detail in brackets when one is given).
    void Disconnect(Session& session, int32_t reason, const std::string& detail = std::string());

    // ---- the join, as the packet handlers call it ---------------------------------------------
    // Server-bound 1, in CONNECTED only.
    void Handshake(Session& session, const std::string& version, int32_t protocolNumber, const std::string& modList);
    // Server-bound 2: the name to play under.
    void HandleLogin(Session& session, const std::string& name);
    // Server-bound 35, in AWAITING_REGISTRATION only.
    void Register(Session& session, const std::string& password);
    // Server-bound 36, in AWAITING_PASSWORD only.
    void Login(Session& session, const std::string& password);
    // Server-bound 5, in AWAITING_CHARACTER only and once: makes the player.
    void Join(Session& session, const Account& sent);
    // Server-bound 3 and 9, for a placed session; 4 for any.
    void SetViewCenter(Session& session, int32_t x, int32_t y);
    void SetViewSize(Session& session, int32_t width, int32_t height, int32_t clientValue);
    void SectionReceived(Session& session, int32_t sx, int32_t sy);
    // Server-bound 7: counts only for a ping that went out and was not yet answered.
    void PingAnswer(Session& session);
    // Server-bound 28.
    void HeartbeatAnswer(Session& session);

    // ---- operators' functions -------------------------------------------------------------------
    // Closes the first session logged in under the name (letter case aside); false when none.
    bool KickPlayer(const Kelvane::IString& name);
    // Closes every session; the number of sessions walked.
    int32_t KickAllPlayers();
    // Closes the sessions of the name and adds it to the world's blacklist (once, letter case
    // aside). An empty name bans nobody.
    void Ban(const Kelvane::IString& name);
    // Removes the blacklist's first entry of the name (letter case aside); false when none.
    bool RemoveBan(const Kelvane::IString& name);
    // Whether the world's blacklist names the player (letter case aside; empty entries never).
    bool IsBanned(const Kelvane::IString& name) const;
    // The players of the sessions, in session order (valid until the next call).
    const std::vector<PlayerNS::Entity*>& GetOnlinePlayerList();

    // A chat line (client-bound 60) to every session in game (the chat's, net/chatserver.h); an
    // empty line sends nothing.
    void Broadcast(const std::string& line);
    // The same with the language text's "%s" filled (content/textfill.h) straight into the frame,
    // such as a player's line said as "<name> text"; nothing when the filled line is empty.
    void BroadcastFilled(std::string_view text, std::initializer_list<std::string_view> values);
    // A line every player is to be told once (a world file or a chunk that was damaged and read
    // from its backup or made again): sent as a chat line to the sessions in game, or, while none
    // is, kept for the first session that enters the game. At most MAX_PENDING_NOTICES wait.
    void Tell(const std::string& line);
    static constexpr size_t MAX_PENDING_NOTICES = 32;
    size_t PendingNotices() const { return m_pendingNotices.size(); }

    // ---- lookups --------------------------------------------------------------------------------
    Session* FindSession(int32_t number) const;
    // The session's player, or null.
    PlayerNS::Entity* PlayerOf(const Session& session) const;
    // f(Session&) for every session, in the collection's order.
    template <class F>
    void ForEachSession(F&& f) const
    {
        for (const auto& entity : *this) f(static_cast<Session&>(*entity));
    }
    // ---- saving, with the world's chunks as one unit ----------------------------------------
    // Adds to the unit the player file of every session's player as it stands, and of every
    // player who left since its last saved unit (a live player's own file supersedes a record of
    // its earlier leave).
    void CapturePlayers(WorldNS::SaveUnit& unit);
    // The unit last captured is saved (committed) or not: the records of players who left are
    // forgotten once their files are saved, and kept (logged) otherwise.
    void UnitWritten(bool committed);
    // A player left since the last capture.
    bool HasLeftPlayers() const { return m_leftSinceCapture; }
    // The record of a player who left, kept until a unit holding its file is saved, or null.
    const PlayerNS::SaveRecord* KeptRecord(const Kelvane::IString& name) const;
    int32_t TickCounter() const { return m_tickCounter; }
    bool IgnoresHeartbeat() const { return m_ignoreHeartbeat; }

private:
    uint64_t Now() const;
    bool ModListMatches(const std::string& modList) const;
    // The player's record for the join: the one kept for the world's run, else its file. False
    // when the player has a file that cannot be read.
    bool FindRecord(const Kelvane::IString& name, PlayerNS::SaveRecord& record, bool& found,
                    bool& fromBackup) const;
    // Sends the lines waiting for the sessions in game.
    void SendNotices();
    // The leaving player's record, kept for the next unit.
    void KeepRecord(PlayerNS::Entity& player);
    // Adds the record's file to the unit; false (logged) when no file can be named after it.
    bool AddToUnit(const PlayerNS::SaveRecord& record, WorldNS::SaveUnit& unit) const;
    void Place(Session& session);
    void SendJoined(Session& session);
    void AnnounceLeave(const Session& session);

    BuiWorld* ItemUIWorld();

    Context m_context;
    std::unique_ptr<BuiWorld> m_mapItemUIWorld;
    bool m_ignoreHeartbeat;
    int32_t m_tickCounter = 0;
    int32_t m_sessionCounter = 0;
    std::vector<PlayerNS::Entity*> m_online;
    // Queues the chat frame the writer holds on every session in game.
    void SendChatFrameToPlayers();
    // The players who left and whose files no saved unit holds yet, by their lower-case name, with
    // the stamp of their leave.
    struct LeftRecord {
        PlayerNS::SaveRecord record;
        uint64_t stamp = 0;
    };
    std::unordered_map<std::string, LeftRecord> m_keptRecords;
    uint64_t m_leaveStamp = 0;
    bool m_leftSinceCapture = false;
    // The left records in the unit being written: name and stamp.
    std::vector<std::pair<std::string, uint64_t>> m_capturedLeft;
    // Lines for every player, kept while no session is in game.
    std::vector<std::string> m_pendingNotices;
};

} // namespace SessionNS
