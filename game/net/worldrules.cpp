/*
 * Reduces the world's rules to a small comparable value and broadcasts it when it differs from the
 * last broadcast.
 */
#include "net/worldrules.h"

#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "world/worlddata.h"

WorldRules RulesOf(const WorldNS::Data& world)
{
    WorldRules r;
    r.noPvp = world.noPvp;
    r.noBlowTiles = world.noBlowTiles;
    // The range is tested before narrowing, since a mode of 257 would otherwise become 1.
    r.gameMode = world.gameMode >= 0 && world.gameMode <= 2 ? static_cast<uint8_t>(world.gameMode) : 0;
    return r;
}

WorldRulesBroadcaster::WorldRulesBroadcaster(const WorldNS::Data& world, ClientBoundPacketWriter& writer)
    : m_world(world), m_writer(writer)
{
}

void WorldRulesBroadcaster::Update(SessionNS::SessionServer& sessions)
{
    const WorldRules now = RulesOf(m_world);
    // m_sent starts with the default rules, so a world that has those causes no first broadcast;
    // SendTo leaves m_sent alone.
    if (now == m_sent) return;
    m_sent = now;
    sessions.ForEachSession([&](SessionNS::Session& s) {
        if (s.IsInGame() && !s.IsRequestClose()) m_writer.WriteWorldRulesPacket(s, m_sent);
    });
}

void WorldRulesBroadcaster::SendTo(SessionNS::Session& session) { m_writer.WriteWorldRulesPacket(session, RulesOf(m_world)); }
