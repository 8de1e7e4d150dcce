#pragma once
// ProjectileNS::SyncHost: what the projectile synchronisation needs of the server's sessions,
// which stand above it: the in-game sessions with their client view, the table of projectiles each
// has been told about and its sync interval, and a way to write a client-bound packet to one. The
// integrated server implements it over its sessions; ProjectileServer::SyncToSessions and
// SendKills use it.
#include <cstdint>
#include <vector>

#include "entities/knownentitytable.h"
#include "utils/kvbytestream.h"
#include "world/sessionview.h"

namespace ProjectileNS {

struct SyncSession {
    // What the client sees, in units.
    WorldNS::ViewRect view;
    // The projectiles the session has been told about (the session's own table). The record's
    // d[0..3] hold the last x, y, speedX and spareFloat sent, b the stand bit, i the send counter.
    EntityNS::KnownEntityTable* known = nullptr;
    // Motion goes out once in this many passes (at least 1).
    int32_t interval = 1;
    // The host's own record of the session, handed back with every packet.
    void* handle = nullptr;
};

class SyncHost {
public:
    virtual ~SyncHost() = default;
    // Replaces out's content by the sessions in the playing state, in the host's order.
    virtual void CollectProjectileSessions(std::vector<SyncSession>& out) = 0;
    // Starts a client-bound packet to the session; EndPacket frames and queues it. One at a time.
    virtual Kelvane::ByteStream& BeginPacket(const SyncSession& session, int32_t packetId) = 0;
    virtual void EndPacket(const SyncSession& session) = 0;
};

} // namespace ProjectileNS
