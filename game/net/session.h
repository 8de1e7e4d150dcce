#pragma once
// SessionNS::Session: the server's record of one connection. It carries the session through the
// join (its state), the name it logged in with, where its player is to be placed, its view of the
// world (the rectangles and section lists the chunk loader serves), its player's slot, and the
// ping, heartbeat and close bookkeeping. The session server makes one for every connection and
// advances it; the packet handlers read and move it.
#include <cstdint>

#include "content/langkeys.h"
#include <memory>

#include "entities/knownentitytable.h"
#include "net/requestbudget.h"
#include "itemui/buicontainerserver.h"
#include "net/modpackets.h"
#include "network/kvsession.h"
#include "players/saverecord.h"
#include "type/kvstring.h"
#include "trees/treesync.h"
#include "world/sessionview.h"

namespace SessionNS {

// How far a session has come. It only moves forward: handlers that arrive out of turn change
// nothing (value 1 is not used).
enum SessionState : int32_t {
    CONNECTED = 0,             // left by an accepted handshake
    HANDSHAKE_ACCEPTED = 2,    // left by an accepted login
    AWAITING_REGISTRATION = 3, // the world's login system has no record of the name
    AWAITING_PASSWORD = 4,     // it has one
    PLACING = 5,               // the server chooses where the player appears
    WAITING_FOR_VIEW = 6,      // the chunks around that place are loaded and announced
    AWAITING_CHARACTER = 7,    // client-bound 4 went out; server-bound 5 makes the player
    IN_GAME = 8,
};

// Why the server closed a session; the client shows the reason's text (client-bound 64).
enum DisconnectReason : int32_t {
    NO_REASON = -1,
    FORCE_CLOSE = 0,     // kicked, banned, a login out of turn
    HEARTBEAT_LOST = 1,  // the heartbeat went unanswered
    VERSION_MISMATCH = 2,
    SERVER_FULL = 3,
    SAME_NAME = 4,
    NAME_LENGTH = 5,
    NAME_FORMAT = 6,
    REGISTER_CANCEL = 7,
    REGISTER_FAILED = 8,
    REGISTER_TIMEOUT = 9,
    LOGIN_CANCEL = 10,
    LOGIN_FAILED = 11,
    LOGIN_TIMEOUT = 12,
    // The player's file in the world cannot be read, nor its backup: the player cannot join
    // until someone mends it (playing on would save a fresh player over it).
    PLAYER_FILE_UNREADABLE = 13,
};
// The language key of a reason's text; LANG_SERVER_FORCE_CLOSE for any other value.
LangKey DisconnectReasonKey(int32_t reason);

// Where the player of a session is made: filled at the login, used in PLACING.
struct Placement {
    Kelvane::IString name;
    // Pixels: where the player appears unless it must respawn.
    double x = 0.0;
    double y = 0.0;
    // The player's own spawn point (units), when it has one.
    int32_t spawnX = 0;
    int32_t spawnY = 0;
    bool hasSpawn = false;
    // The player appears at a spawn point rather than at x, y.
    bool pendingRespawn = false;
    bool pending = false;
};

class Session : public Kelvane::SessionEntity {
public:
    // The view size a client has until it reports one.
    static constexpr int32_t DEFAULT_VIEW_SIZE = WorldNS::SessionView::DEFAULT_VIEW_SIZE;

    Session(Kelvane::Session* session, int32_t number);

    int32_t Number() const { return view.sessionId; }
    bool IsInGame() const { return state == IN_GAME; }
    // Placed: the session has a view centre (WAITING_FOR_VIEW and later).
    bool IsPlaced() const { return state >= WAITING_FOR_VIEW; }

    // The login's placement record: the name, the player's own spawn point when it has one, and
    // respawning pending.
    void SetPlacement(const Kelvane::IString& playerName, bool hasSpawn, int32_t spawnX, int32_t spawnY);

    // The name accepted at the login; empty before.
    Kelvane::IString name;
    int32_t state = CONNECTED;
    // The player's entry in the server's player table plus one; 0 while there is none.
    int32_t playerSlot = 0;
    Placement placement;
    // The record of the player the login found (kept from an earlier visit, or its file), which
    // the join applies; a player without one is new.
    bool hasRecord = false;
    PlayerNS::SaveRecord record;
    // What the chunk loader serves this session: its number, rectangles and sections.
    WorldNS::SessionView view;
    // Where the environment last found the session's view: its biome and its background (the
    // biome's layer); 0 and 0 until found. Client-bound 35 carries them.
    int32_t biomeId = 0;
    int32_t backgroundId = 0;
    // The players this session has been told about, and what it was last sent of each (the
    // player sync's: d[0..3] x, y, speedX, mouseAngle; b the stand bit; i the pacing counter).
    EntityNS::KnownEntityTable knownPlayers;
    // The drops this session has been told about (the drop sync's).
    EntityNS::KnownEntityTable knownDrops;
    // The NPCs this session has been told about (the NPC sync's).
    EntityNS::KnownEntityTable knownNpcs;
    // The experience orbs this session has been told about (the orb sync's).
    EntityNS::KnownEntityTable knownOrbs;
    // The projectiles this session has been told about (the projectile sync's).
    EntityNS::KnownEntityTable knownProjectiles;
    // The falling tree segments this session has been told about (the tree sync's).
    TreeNS::KnownTrees knownTrees;
    // Non-zero: the environment finds the session's biome again at its next tick.
    uint8_t biomeUpdate = 0;
    // Non-zero: the client asked for its finished advancements (server-bound 29); the player sync
    // answers once with client-bound 67, however many requests came in the tick.
    uint8_t advancementsRequested = 0;

    // Tick count (ms) when the outstanding ping went out.
    uint64_t pingSendTime = 0;
    bool pingOutstanding = false;
    int32_t roundTrip = 0;
    // The round trip in steps of 120 ms, rounded up: the entity syncs pace this session by it.
    int32_t updateInterval = 0;
    // When the last heartbeat went out, once one has.
    uint64_t heartbeatSendTime = 0;
    bool heartbeatSent = false;
    bool heartbeatAnswered = false;
    // Ticks spent waiting for the registration or the password.
    int32_t waitCounter = 0;
    // The first reason the session was closed with; NO_REASON while it is open.
    int32_t closeReason = NO_REASON;
    // Lines for this player alone (its damaged player file read from its backup), sent as chat
    // lines once it is in game.
    std::vector<std::string> notices;
    // Backpack sorts asked for this tick (server-bound 32); the session server starts each tick
    // at 0.
    static constexpr int32_t SORTS_PER_TICK = 1;
    int32_t sortsThisTick = 0;
    // The player's item UIs, made once the session's player is in game; and what they send
    // through.
    std::unique_ptr<BuiServerSender> itemUISender;
    std::unique_ptr<BuiContainerServer> itemUIs;
    // What the player may still type (server-bound 27) and ask of the player list (30).
    RequestBudget chatLines;
    RequestBudget listRequests;
    // How many mod packets (server-bound 52) the session has had handed to scripts this tick.
    ModPackets::Budget modPackets;
};

} // namespace SessionNS
