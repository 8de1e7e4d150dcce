#pragma once
// ProtocolCollection: the packet readers registered with a server or a client. It cuts complete
// frames out of a session's receive stream and offers each packet to the readers in turn.
#include <memory>
#include <vector>

#include "protocol/kvframe.h"
#include "protocol/kvprotocols.h"
#include "utils/kvcollection.h"

namespace Kelvane {

class ProtocolCollection {
public:
    // Consecutive reads of an incomplete frame after which the wait is reported (and counted anew).
    static constexpr int kMaxFailedAttempts = 1024;

    ProtocolCollection() = default;
    ProtocolCollection(const ProtocolCollection&) = default;
    ProtocolCollection(ProtocolCollection&&) = default;
    ProtocolCollection& operator=(const ProtocolCollection&) = default;
    ProtocolCollection& operator=(ProtocolCollection&&) = default;

    // Adds a reader (once).
    void RegisterProtocols(std::shared_ptr<Protocols> protocols);
    void UnregisterProtocols(std::shared_ptr<Protocols> protocols);
    int Count() const { return m_protocols.Count(); }

    // Reads at most one packet from the entity's session (the caller holds the session's mutex).
    // True when a packet was read and handled. A packet that no reader claims, or whose reader
    // fails, is dropped. A frame that can never be read (zero or too long a length, an over-long
    // varint) closes the session: its entity is asked to close and its received bytes dropped.
    bool TryReadPacket(SessionEntity& entity);
    // Reads packets while there are unread bytes, the entity has not asked to close and the last
    // packet was handled.
    void TryReadPackets(SessionEntity& entity);

private:
    // Cuts one frame from source: packet reads its body where it lies in source (no copy) until
    // it is cleared. False when no whole frame is there yet (a failed attempt is counted); a
    // frame that can never be read throws.
    bool _TryReadDataPacket(ByteStream& source, ByteStream& packet, int& failedAttempts);
    // TryReadPacket (all false: one packet, true when it was handled) and TryReadPackets (all
    // true).
    bool _ReadPackets(SessionEntity& entity, bool all);
    void _RebuildDispatch();

    using Dispatch = std::vector<std::shared_ptr<Protocols>>;
    Collection<std::shared_ptr<Protocols>> m_protocols;
    // The readers in set order, rebuilt when the set changes, so a reader may register or
    // unregister readers while it handles a packet: a list replaced while readers run is kept in
    // m_retired until they have returned.
    std::shared_ptr<const Dispatch> m_dispatch;
    int m_dispatching = 0;
    std::vector<std::shared_ptr<const Dispatch>> m_retired;
    ByteStream m_packetStream;
};

} // namespace Kelvane
