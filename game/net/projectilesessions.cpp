/*
 * Lists the sessions in game for the projectile sync and routes each packet it begins or ends to
 * the client-bound writer.
 */
#include "net/projectilesessions.h"

#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"

void ProjectileSessions::CollectProjectileSessions(std::vector<ProjectileNS::SyncSession>& out)
{
    out.clear();
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        out.push_back(ProjectileNS::SyncSession{s.view.clientView, &s.knownProjectiles, s.updateInterval, &s});
    });
}

Kelvane::ByteStream& ProjectileSessions::BeginPacket(const ProjectileNS::SyncSession& session, int32_t packetId)
{
    // The handle is the session pointer stored by CollectProjectileSessions, so the cast restores
    // its original type.
    return m_writer.BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ProjectileSessions::EndPacket(const ProjectileNS::SyncSession&) { m_writer.EndWritePacket(); }
