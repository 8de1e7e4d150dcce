#include "net/servernpcs.h"

#include "entities/locatormanager.h"
#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "world/chunkmanager.h"

ServerNpcs::ServerNpcs(WorldNS::ChunkManager& chunks, EntityNS::Collider& collider, SessionNS::SessionServer& sessions,
                       ClientBoundPacketWriter& writer, const NpcRegistry* registry)
    : m_chunks(chunks), m_sessions(sessions), m_writer(writer), m_npcs(true, &collider, registry), m_sync(m_npcs, chunks)
{
}

void ServerNpcs::RunServerAIStep(NpcNS::Entity& npc)
{
    ++npc.time;
    npc.FreeStep();
}

void ServerNpcs::Tick()
{
    m_npcs.Prepare();
    m_npcs.ForEachLive([this](NpcNS::Entity& npc) {
        if (npc.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        RunServerAIStep(npc);
    });
    m_npcs.Update();
    EntityNS::RebuildLocator(m_chunks, WorldNS::LOCATOR_NPC, m_npcs);
}

void ServerNpcs::Sync()
{
    m_sync.SyncToSessions(*this);
    NpcNS::EndSyncTick(m_npcs);
}

void ServerNpcs::CollectNpcSessions(std::vector<NpcNS::SyncSession>& out)
{
    out.clear();
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        out.push_back(NpcNS::SyncSession{s.view.clientView, &s.knownNpcs, s.updateInterval, s.Number(), &s});
    });
}

Kelvane::ByteStream& ServerNpcs::BeginPacket(const NpcNS::SyncSession& session, int32_t packetId)
{
    return m_writer.BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ServerNpcs::EndPacket(const NpcNS::SyncSession&) { m_writer.EndWritePacket(); }
