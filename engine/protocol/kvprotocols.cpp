#include "protocol/kvprotocols.h"

#include "core/kvscriptnotify.h"
#include "protocol/kvframe.h"
#include "utils/kvassert.h"

namespace Kelvane {

Protocols::Result Protocols::ReadPacket(unsigned packetId, SessionEntity& entity, ByteStream& body)
{
    (void)packetId;
    (void)entity;
    (void)body;
    return NotHandled;
}

void Protocols::_EndLongPacket(Session& session)
{
    ByteStream& packet = session.sendTempStream;
    const unsigned packetSize = packet.Count();
    KV_ASSERT(packetSize != 0, "protocol/kvprotocols");
    if (packetSize > kMaxFrameLength) {
        // The peer would drop the connection for it: refuse it here, where the writer can see why.
        packet.Clear();
        ReportAndThrow("Packet too long to send: %u bytes (the limit is %u).", packetSize, kMaxFrameLength);
    }
    session.sendStream.WriteVarUInt(packetSize);
    session.sendStream.AddBatch(packet.Data(), packetSize);
    packet.Clear();
}

} // namespace Kelvane
