#pragma once
// ServerNpcs: the server world's NPC manager and its AI with the services the AI reaches (the
// players and their locator, effects, sounds, the clock and the weather), the NPC sync to the
// sessions, and the NPCs' place in the server tick:
//   BeginTick (after the players' flush): the NPCs' flush, then the AI pass with the free moves
//     (each server step first captures the sync's snapshot);
//   Move (after the players' grid is rebuilt): grid 0 rebuilt, then the sweep through the blocks;
//   Sync (after the players' and drops' syncs): the sync pass, then the manager's end of tick.
//
// Made by the integrated server after its players, sounds, effects, collider and sessions; main
// thread only.
#include <memory>
#include <vector>

#include "npcs/npcaiserver.h"
#include "npcs/npcmanager.h"
#include "npcs/npcsyncserver.h"
#include "npcs/npcsyncsnapshots.h"

class ClientBoundPacketWriter;
class NpcRegistry;
class EffectBroadcaster;
class SoundSender;
namespace EnvirmentNS {
class EnvirmentServer;
}
namespace PlayerNS {
class Locator;
class PlayerServer;
} // namespace PlayerNS
namespace SessionNS {
class SessionServer;
}
namespace WorldNS {
class ChunkManager;
class Data;
} // namespace WorldNS

class ServerNpcs final : public NpcNS::SyncHost {
public:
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
    };
    explicit ServerNpcs(const Services& services);
    ServerNpcs(const ServerNpcs&) = delete;
    ServerNpcs& operator=(const ServerNpcs&) = delete;

    NpcNS::Npc& Npcs() { return *m_npcs; }
    NpcNS::AIServer& AI() { return *m_ai; }
    NpcNS::NpcSync& Syncer() { return *m_sync; }

    void BeginTick();
    void Move();
    void Sync();

    // ---- NpcNS::SyncHost ------------------------------------------------------------------------
    void CollectNpcSessions(std::vector<NpcNS::SyncSession>& out) override;
    Kelvane::ByteStream& BeginPacket(const NpcNS::SyncSession& session, int32_t packetId) override;
    void EndPacket(const NpcNS::SyncSession& session) override;

private:
    Services m_services;
    NpcNS::SyncSnapshots m_snapshots;
    std::unique_ptr<NpcNS::Npc> m_npcs;
    std::unique_ptr<NpcNS::AIServer> m_ai;
    std::unique_ptr<NpcNS::NpcSync> m_sync;
};
