#pragma once
// ExperienceNS::SyncHost: what the orb synchronisation needs of the server's sessions, which stand
// above it: the in-game sessions with their client view and the table of orbs each has been told
// about, and a way to write a client-bound packet to one. The server world implements it over its
// sessions.
#include <cstdint>
#include <vector>

#include "entities/knownentitytable.h"
#include "utils/kvbytestream.h"
#include "world/sessionview.h"

namespace ExperienceNS {

struct SyncSession {
    // What the client sees, in units.
    WorldNS::ViewRect view;
    // The orbs the session has been told about (the session's own table).
    EntityNS::KnownEntityTable* known = nullptr;
    // The host's own record of the session, handed back with every packet.
    void* handle = nullptr;
};

class SyncHost {
public:
    virtual ~SyncHost() = default;
    // Replaces out's content by the sessions in the playing state, in the host's order.
    virtual void CollectOrbSessions(std::vector<SyncSession>& out) = 0;
    // Starts a client-bound packet to the session; EndOrbPacket frames and queues it. One at a time.
    virtual Kelvane::ByteStream& BeginOrbPacket(const SyncSession& session, int32_t packetId) = 0;
    virtual void EndOrbPacket(const SyncSession& session) = 0;
};

} // namespace ExperienceNS
