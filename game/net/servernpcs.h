#pragma once
// ServerNpcs: the server world's NPC manager and its AI with the services the AI reaches (the
// players and their locator, effects, sounds, the clock and the weather), the NPC sync to the
// sessions, and the NPCs' place in the server tick:
//   BeginTick (after the players' flush): the NPCs' flush, then the AI pass with the free moves
//     (each server step first captures the sync's snapshot);
//   Move (after the players' grid is rebuilt): grid 0 rebuilt, then the sweep through the blocks;
//   ContactPlayers (the players' contact pass, before their pick-ups): hostile NPCs hit the
//     players they touch;
//   Sync (after the players' and drops' syncs): the sync pass, then the manager's end of tick.
//
// It owns the server's NPC manager (NpcNS::NpcServer: spawning, strikes, death, saved records) with
// what it reaches -- the drops, sounds and effect events it makes, the sessions natural spawning
// runs for, the item interaction of server-bound 24 -- and is the chunk keeper of saved NPCs: it
// keeps NPCs with their chunks in front of the next keeper (the drops), each call going to both,
// and a chunk's stamp covers both kinds.
//
// The waiting records no loaded chunk holds go into every save unit as the world file
// "npcs/waiting.json" (CaptureWaiting), written with the chunks in one unit, and come back at the
// world's start (LoadWaiting): with the chunk files they hold every saved NPC exactly once.
//
// Made by the integrated server after its players, sounds, effects, collider, sessions and drops;
// main thread only.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "npcs/npcaiserver.h"
#include "npcs/npcinteraction.h"
#include "npcs/npcserver.h"
#include "npcs/npcsyncserver.h"
#include "npcs/npcsyncsnapshots.h"
#include "players/playernpclinks.h"
#include "utils/kvbytestream.h"
#include "world/chunkentitykeeper.h"

namespace BlockNS {
class ActionServer;
}
class ClientBoundPacketWriter;
class NpcRegistry;
class EffectBroadcaster;
class ServerDrops;
class ServerOrbs;
class SoundSender;
namespace EnvirmentNS {
class EnvirmentServer;
}
namespace PlayerNS {
class Entity;
class Locator;
class PlayerServer;
} // namespace PlayerNS
namespace SessionNS {
class SessionServer;
}
namespace WorldNS {
class ChunkManager;
class Data;
class SaveUnit;
} // namespace WorldNS

class ServerNpcs final : public NpcNS::SyncHost,
                         public NpcNS::ServerOutlet,
                         public NpcNS::ServerHooks,
                         public PlayerNS::NpcLinks,
                         public WorldNS::ChunkEntityKeeper {
public:
    // The file of the waiting records, below the world folder.
    static constexpr const char* WAITING_FOLDER = "npcs";
    static constexpr const char* WAITING_NAME = "waiting.json";

    struct Services {
        WorldNS::ChunkManager* chunks = nullptr;
        EntityNS::EntityCollider* collider = nullptr;
        PlayerNS::PlayerServer* players = nullptr;
        PlayerNS::Locator* playerLocator = nullptr;
        EffectBroadcaster* effects = nullptr;
        SoundSender* sounds = nullptr;
        EnvirmentNS::EnvirmentServer* environment = nullptr;
        const WorldNS::Data* world = nullptr;
        // The NPCs' scripts (null: NPCs run without scripts).
        NpcNS::ScriptHost* scripts = nullptr;
        // The NPC types (null: the loaded game's).
        const NpcRegistry* registry = nullptr;
        // The sync's sessions and their packet writer (either null: no sync pass).
        SessionNS::SessionServer* sessions = nullptr;
        ClientBoundPacketWriter* writer = nullptr;
        // Where NPC drops go, and the chunk keeper behind this one (both may be null).
        ServerDrops* drops = nullptr;
        WorldNS::ChunkEntityKeeper* next = nullptr;
        // Where the orbs of deaths and the damage tips of hits go (may be null).
        ServerOrbs* orbs = nullptr;
        // The debug switches "isSpawnNpcQuick" and "stopNpcSpawn" (-1: the game's debug flags).
        int spawnQuick = -1, stopSpawn = -1;
        // The block actions the built-ins break fronts through, with their drops (null: nothing
        // breaks).
        BlockNS::ActionServer* actions = nullptr;
    };
    // Installs itself as the players' NPC links (the death messages name the NPC that killed).
    explicit ServerNpcs(const Services& services);
    ~ServerNpcs() override;
    ServerNpcs(const ServerNpcs&) = delete;
    ServerNpcs& operator=(const ServerNpcs&) = delete;

    NpcNS::NpcServer& Npcs() { return *m_npcs; }
    NpcNS::AIServer& AI() { return *m_ai; }
    NpcNS::NpcSync& Syncer() { return *m_sync; }

    void BeginTick();
    void Move();
    // Every live hostile NPC hits each player it touches (reason 16, the player's OnHitByNpc hook);
    // a hit makes the player invincible for its hurt window, so a touch hurts once per window.
    void ContactPlayers();
    void Sync();

    // The waiting records' file into the unit (always, also an empty list).
    void CaptureWaiting(WorldNS::SaveUnit& unit);
    // The file a save wrote, into the waiting records; a missing file is no error, a damaged one
    // is logged and read as empty. The records read.
    int LoadWaiting(const std::string& worldFolder);

    // ---- NpcNS::ServerOutlet -----------------------------------------------------------------
    void CreateDrop(int32_t itemId, int32_t count, double x, double y, double speedX, double speedY) override;
    void PlaySound(int32_t soundId, double x, double y, bool onScreenOnly) override;
    void Effect(int32_t kind, int32_t i1, int32_t i2, double d1, double d2, int32_t i3, double x, double y) override;
    void CreateOrb(bool isMana, int32_t amount, double x, double y, double speedX, double speedY) override;
    void DamageTip(int32_t damage, bool critical, double x, double y) override;

    // ---- NpcNS::ServerHooks ------------------------------------------------------------------
    // Milk, stew and wool through the item interaction with the well-known content.
    bool InteractWithNpc(PlayerNS::Entity& player, int32_t slot, NpcNS::Entity& npc, int32_t kind) override;
    // The type's built-in death routine through the server's AI (its side's services).
    void RunDeathRoutine(NpcRoutine routine, NpcNS::Entity& npc) override;
    // The NPC's scripts' "OnKilled" and "OnLoot".
    void RunOnKilled(NpcNS::Entity& npc, bool quiet) override;
    void RunOnLoot(NpcNS::Entity& npc, bool quiet) override;
    // The player's scripts: "OnKillNpc"; "OnHit" then "OnHitByNpc".
    void RunKillNpcHooks(PlayerNS::Entity& player, NpcNS::Entity& npc) override;
    void RunOnHitByNpc(PlayerNS::Entity& player, NpcNS::Entity& npc) override;

    // ---- PlayerNS::NpcLinks ------------------------------------------------------------------
    int32_t LiveNpcType(const UNIQUE_ENTITY& npc) override;
    void SendAwayHostilesAround(double centreX, double centreY, double radius) override;

    // ---- WorldNS::ChunkEntityKeeper ----------------------------------------------------------
    void SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing) override;
    void DropChunkEntities(int32_t cx, int32_t cy) override;
    void RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer) override;
    uint64_t ChunkEntityStamp(int32_t cx, int32_t cy) override;

    // ---- NpcNS::SyncHost ------------------------------------------------------------------------
    void CollectNpcSessions(std::vector<NpcNS::SyncSession>& out) override;
    Kelvane::ByteStream& BeginPacket(const NpcNS::SyncSession& session, int32_t packetId) override;
    void EndPacket(const NpcNS::SyncSession& session) override;

private:
    Services m_services;
    NpcNS::SyncSnapshots m_snapshots;
    std::unique_ptr<NpcNS::NpcServer> m_npcs;
    std::unique_ptr<NpcNS::AIServer> m_ai;
    std::unique_ptr<NpcNS::NpcSync> m_sync;
    Kelvane::ByteStream m_stampBytes;
    // Chunks that joined with NPCs over them their records did not hold; their next stamp differs.
    std::set<std::pair<int32_t, int32_t>> m_unsavedChunks;
};

// Session facts natural spawning reads, in the session collection's order.
void CollectSpawnSessions(SessionNS::SessionServer& sessions, std::vector<NpcNS::SpawnSession>& out);
