#include "net/servernpcs.h"

#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "net/envirmentserver.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

ServerNpcs::ServerNpcs(const Services& services)
    : m_services(services), m_npcs(new NpcNS::Npc(true, services.collider, nullptr, services.scripts)),
      m_ai(new NpcNS::AIServer(*m_npcs, services.collider))
{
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
