#pragma once
// Protocols: the base of the program's packet readers and writers. A reader overrides ReadPacket
// and claims the packet ids it knows; a writer frames one packet at a time with _BeginWritePacket
// and _EndWritePacket.
#include "network/kvsession.h"
#include "utils/kvassert.h"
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

private:
    // The end of a packet whose body needs a length of more than one byte, or of none at all.
    void _EndLongPacket(Session& session);
};

// Both ends are inline: the game writes many small packets, whose framing is a few stores.
inline ByteStream& Protocols::_BeginWritePacket(const SessionEntity& entity, unsigned packetId)
{
    Session* pSession = entity.GetSession();
    KV_ASSERT(pSession->sendTempStream.Count() == 0, "protocol/kvprotocols");
    pSession->sendTempStream.WriteVarUInt(packetId);
    return pSession->sendTempStream;
}

inline void Protocols::_EndWritePacket(const SessionEntity& entity)
{
    Session& session = *entity.GetSession();
    ByteStream& packet = session.sendTempStream;
    const unsigned packetSize = packet.Count();
    // A body of 1 to 127 bytes: its length is one byte.
    if (packetSize - 1u < 0x7Fu) {
        session.sendStream.Write(static_cast<uint8_t>(packetSize));
        session.sendStream.AddBatch(static_cast<const ByteStream&>(packet).Data(), packetSize);
        packet.Clear();
        return;
    }
    _EndLongPacket(session);
}

} // namespace Kelvane
