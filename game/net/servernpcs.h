#pragma once
// ServerNpcs: the server world's NPC manager with its sync to the sessions. It gives the NPC
// sync the in-game sessions (their client views, their tables of NPCs they were told about,
// their update intervals) and writes its packets through the server's packet writer.
//
// The tick's steps: Tick after the drops have moved (flush, the AI's step, the sweep through the
// block collider, locator grid 0 rebuilt); Sync after the players' and drops' syncs (the pass,
// then the manager's end of tick). Made by the integrated server after its collider; main
// thread only.
#include <memory>
#include <vector>

#include "npcs/npcmanager.h"
#include "npcs/npcsyncserver.h"

class ClientBoundPacketWriter;
class NpcRegistry;
namespace SessionNS {
class SessionServer;
}
namespace WorldNS {
class ChunkManager;
}

class ServerNpcs final : public NpcNS::SyncHost {
public:
    // registry: the NPC types (null: the loaded game's).
    ServerNpcs(WorldNS::ChunkManager& chunks, EntityNS::Collider& collider, SessionNS::SessionServer& sessions,
               ClientBoundPacketWriter& writer, const NpcRegistry* registry = nullptr);
    ServerNpcs(const ServerNpcs&) = delete;
    ServerNpcs& operator=(const ServerNpcs&) = delete;

    NpcNS::Npc& Npcs() { return m_npcs; }
    NpcNS::NpcSync& Syncer() { return m_sync; }

    void Tick();
    void Sync();

    // ---- NpcNS::SyncHost ------------------------------------------------------------------------
    void CollectNpcSessions(std::vector<NpcNS::SyncSession>& out) override;
    Kelvane::ByteStream& BeginPacket(const NpcNS::SyncSession& session, int32_t packetId) override;
    void EndPacket(const NpcNS::SyncSession& session) override;

private:
    // The server AI's step of one NPC. Until the NPC AI is wired in here it only counts the NPC's
    // ticks (NPCs are sent from their first tick on) and moves it by its speed.
    void RunServerAIStep(NpcNS::Entity& npc);

    WorldNS::ChunkManager& m_chunks;
    SessionNS::SessionServer& m_sessions;
    ClientBoundPacketWriter& m_writer;
    NpcNS::Npc m_npcs;
    NpcNS::NpcSync m_sync;
};
