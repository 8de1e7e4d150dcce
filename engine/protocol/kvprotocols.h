#pragma once
// Protocols: the base of the program's packet readers and writers. A reader overrides ReadPacket
// and claims the packet ids it knows; a writer frames one packet at a time with _BeginWritePacket
// and _EndWritePacket.
#include "network/kvsession.h"
#include "utils/kvbytestream.h"

namespace Kelvane {

class Protocols {
public:
    // A fixed underlying type, so that other values are representable.
    enum Result : int {
        Handled = 0,    // the packet was read
        NotHandled = 1, // not this protocol's id; the next protocol is asked
    };

    Protocols() = default;
    Protocols(const Protocols&) = default;
    Protocols(Protocols&&) = default;
    Protocols& operator=(const Protocols&) = default;
    Protocols& operator=(Protocols&&) = default;
    virtual ~Protocols() = default;

    // body is positioned at the payload. Any value other than Handled and NotHandled means the
    // packet was not read.
    virtual Result ReadPacket(unsigned packetId, SessionEntity& entity, ByteStream& body);

protected:
    // Starts a packet to the entity's session and returns the stream for its payload. A packet
    // must be ended before the next one begins.
    ByteStream& _BeginWritePacket(const SessionEntity& entity, unsigned packetId);
    // Frames the packet and queues it on the session's send stream.
    void _EndWritePacket(const SessionEntity& entity);
};

} // namespace Kelvane
