#pragma once
// DropNS::SyncHost: what the drop synchronisation needs of the server's sessions, which stand
// above it: the in-game sessions with their client view and the table of drops each has been
// told about, and a way to write a client-bound packet to one. The integrated server implements
// it over its sessions.
#include <cstdint>
#include <vector>

#include "entities/knownentitytable.h"
#include "utils/kvbytestream.h"
#include "world/sessionview.h"

namespace DropNS {

struct SyncSession {
    // What the client sees, in units.
    WorldNS::ViewRect view;
    // The drops the session has been told about (the session's own table).
    EntityNS::KnownEntityTable* known = nullptr;
    // The host's own record of the session, handed back with every packet.
    void* handle = nullptr;
};

class SyncHost {
public:
    virtual ~SyncHost() = default;
    // Replaces out's content by the sessions in the playing state, in the host's order.
    virtual void CollectDropSessions(std::vector<SyncSession>& out) = 0;
    // Starts a client-bound packet to the session; EndPacket frames and queues it. One at a time.
    virtual Kelvane::ByteStream& BeginPacket(const SyncSession& session, int32_t packetId) = 0;
    virtual void EndPacket(const SyncSession& session) = 0;
};

} // namespace DropNS
