#pragma once
// ProjectileSessions: the server's sessions as the projectile synchronisation sees them -- the
// in-game sessions with their client view, their projectile table and pace -- and the writer that
// frames each packet to one. Made by the integrated server beside its projectiles; main thread.
#include <vector>

#include "projectiles/projectilesync.h"

class ClientBoundPacketWriter;
namespace SessionNS {
class SessionServer;
}

class ProjectileSessions final : public ProjectileNS::SyncHost {
public:
    ProjectileSessions(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer)
        : m_sessions(sessions), m_writer(writer)
    {
    }

    void CollectProjectileSessions(std::vector<ProjectileNS::SyncSession>& out) override;
    Kelvane::ByteStream& BeginPacket(const ProjectileNS::SyncSession& session, int32_t packetId) override;
    void EndPacket(const ProjectileNS::SyncSession& session) override;

private:
    SessionNS::SessionServer& m_sessions;
    ClientBoundPacketWriter& m_writer;
};
