#pragma once
// ServerNpcs: the server world's NPC manager with what it reaches -- the drops, sounds and effect
// events it makes, the sessions natural spawning runs for -- and the chunk keeper of saved NPCs.
// It keeps NPCs with their chunks in front of the next keeper (the drops): each call goes to both,
// and a chunk's stamp covers both kinds.
//
// The waiting records no loaded chunk holds go into every save unit as the world file
// "npcs/waiting.json" (CaptureWaiting), written with the chunks in one unit, and come back at the
// world's start (LoadWaiting): with the chunk files they hold every saved NPC exactly once.
//
// Made by the integrated server after its drops; main thread only.
#include <cstdint>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "npcs/npcserver.h"
#include "utils/kvbytestream.h"
#include "world/chunkentitykeeper.h"

class EffectBroadcaster;
class ServerDrops;
class SoundSender;
namespace SessionNS {
class SessionServer;
}
namespace WorldNS {
class SaveUnit;
}

class ServerNpcs final : public NpcNS::ServerOutlet, public WorldNS::ChunkEntityKeeper {
public:
    // The file of the waiting records, below the world folder.
    static constexpr const char* WAITING_FOLDER = "npcs";
    static constexpr const char* WAITING_NAME = "waiting.json";

    ServerNpcs(EntityNS::Collider* collider, ServerDrops* drops, SoundSender* sounds, EffectBroadcaster* effects,
               WorldNS::ChunkEntityKeeper* next, int spawnQuick = -1, int stopSpawn = -1);
    ServerNpcs(const ServerNpcs&) = delete;
    ServerNpcs& operator=(const ServerNpcs&) = delete;

    NpcNS::NpcServer& Npcs() { return m_npcs; }

    // The waiting records' file into the unit (always, also an empty list).
    void CaptureWaiting(WorldNS::SaveUnit& unit);
    // The file a save wrote, into the waiting records; a missing file is no error, a damaged one
    // is logged and read as empty. The records read.
    int LoadWaiting(const std::string& worldFolder);

    // ---- NpcNS::ServerOutlet -----------------------------------------------------------------
    void CreateDrop(int32_t itemId, int32_t count, double x, double y, double speedX, double speedY) override;
    void PlaySound(int32_t soundId, double x, double y, bool onScreenOnly) override;
    void Effect(int32_t kind, int32_t i1, int32_t i2, double d1, double d2, int32_t i3, double x, double y) override;

    // ---- WorldNS::ChunkEntityKeeper ----------------------------------------------------------
    void SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing) override;
    void DropChunkEntities(int32_t cx, int32_t cy) override;
    void RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer) override;
    uint64_t ChunkEntityStamp(int32_t cx, int32_t cy) override;

private:
    NpcNS::NpcServer m_npcs;
    ServerDrops* m_drops;
    SoundSender* m_sounds;
    EffectBroadcaster* m_effects;
    WorldNS::ChunkEntityKeeper* m_next;
    Kelvane::ByteStream m_stampBytes;
    // Chunks that joined with NPCs over them their records did not hold; their next stamp differs.
    std::set<std::pair<int32_t, int32_t>> m_unsavedChunks;
};

// Session facts natural spawning reads, in the session collection's order.
void CollectSpawnSessions(SessionNS::SessionServer& sessions, std::vector<NpcNS::SpawnSession>& out);
