#pragma once
// ChunkLoaderHost: what the server's chunk loader needs of the server it runs in, which stands
// above the world -- its sessions, its client-bound packet writer, its players, the mods' world
// data savers, its shut-down state and its chunk-log switch, and its world description. The
// integrated server implements it.
#include <cstdint>
#include <vector>

#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

class Mod;

namespace WorldNS {

class Data;
class SaveUnit;
class SessionView;

// The session states the chunk loader tells apart.
enum ServerSessionState : int32_t { SESSION_PLACED = 6, SESSION_IN_GAME = 8 };

// The server's shut-down: requested (SHUTTING_DOWN), the loader saves everything, then FINISHED.
enum ServerShutdownState : int32_t { SERVER_RUNNING = 0, SERVER_SHUTTING_DOWN = 1, SERVER_FINISHED = 2 };

// One session as the chunk loader sees it.
struct ServerSession {
    SessionView* view = nullptr;
    // The session's state (SESSION_PLACED, SESSION_IN_GAME, ...).
    int32_t state = 0;
    // The player's index in the player table plus one; 0 while the session has no player.
    int32_t playerIndex = 0;
    // The host's own record of the session, handed back with every packet.
    void* handle = nullptr;
};

class ChunkLoaderHost {
public:
    virtual ~ChunkLoaderHost() = default;

    // Replaces out's content by the server's sessions, in the order of its session collection.
    virtual void CollectSessions(std::vector<ServerSession>& out) = 0;

    // Starts a client-bound packet to the session and returns the stream its payload is appended
    // to; EndPacket frames and queues it. One packet at a time.
    virtual Kelvane::ByteStream& BeginPacket(const ServerSession& session, int32_t packetId) = 0;
    virtual void EndPacket(const ServerSession& session) = 0;
    // Client-bound 35 (the weather) to the session, when its biome and background are set;
    // called right after the world clock.
    virtual void WriteWeather(const ServerSession& session) = 0;

    // Adds to the unit the player file of every in-game session's player and of every player who
    // left since the last saved unit, as they stand now (the world's chunks are captured in the
    // same tick).
    virtual void CapturePlayers(SaveUnit& unit) = 0;
    // The unit captured last has been written (committed) or not; players who left are forgotten
    // only once a unit holding their files is saved.
    virtual void UnitWritten(const SaveUnit& unit, bool committed) = 0;
    // Whether a player left since the last unit was captured: one is then saved soon.
    virtual bool HasLeftPlayers() = 0;
    // The mod's world data as its saver returns it; false when the mod has no saver.
    virtual bool SaveModData(const Mod& mod, Kelvane::Json& data) = 0;

    virtual int32_t GetShutdownState() = 0;
    virtual void SetShutdownState(int32_t state) = 0;
    // Whether chunk loads, saves and unloads are logged.
    virtual bool IsChunkLogOn() = 0;
    // The hosted world's description.
    virtual Data& GetWorldData() = 0;
};

} // namespace WorldNS
