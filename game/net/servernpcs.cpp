#include "net/servernpcs.h"

#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "net/clientboundwriter.h"
#include "net/envirmentserver.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

ServerNpcs::ServerNpcs(const Services& services)
    : m_services(services), m_npcs(new NpcNS::Npc(true, services.collider, services.registry, services.scripts)),
      m_ai(new NpcNS::AIServer(*m_npcs, services.collider))
{
    if (services.chunks) m_sync.reset(new NpcNS::NpcSync(*m_npcs, *services.chunks));
    m_ai->SetSnapshots(&m_snapshots);
    NpcNS::AIServices& ai = m_ai->Services();
    ai.players = services.players;
    ai.playerLocator = services.playerLocator;
    ai.effects = services.effects;
    ai.sounds = services.sounds;
    if (EnvirmentNS::EnvirmentServer* environment = services.environment)
        ai.isDay = [environment] { return !environment->Night(); };
    if (const WorldNS::Data* world = services.world)
        ai.rain = [world] { return world->isOnWeather ? world->weatherRate : 0.0; };
}

void ServerNpcs::BeginTick()
{
    m_npcs->Prepare();
    m_ai->UpdateAll();
}

void ServerNpcs::Move()
{
    if (m_services.chunks) EntityNS::RebuildLocator(*m_services.chunks, WorldNS::LOCATOR_NPC, *m_npcs);
    m_npcs->MoveAll(false);
}

void ServerNpcs::Sync()
{
    if (m_sync && m_services.sessions && m_services.writer) m_sync->SyncToSessions(*this);
    NpcNS::EndSyncTick(*m_npcs);
}

void ServerNpcs::CollectNpcSessions(std::vector<NpcNS::SyncSession>& out)
{
    out.clear();
    if (m_services.sessions == nullptr) return;
    m_services.sessions->ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        out.push_back(NpcNS::SyncSession{s.view.clientView, &s.knownNpcs, s.updateInterval, s.Number(), &s});
    });
}

Kelvane::ByteStream& ServerNpcs::BeginPacket(const NpcNS::SyncSession& session, int32_t packetId)
{
    return m_services.writer->BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ServerNpcs::EndPacket(const NpcNS::SyncSession&) { m_services.writer->EndWritePacket(); }
