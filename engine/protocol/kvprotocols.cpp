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

ByteStream& Protocols::_BeginWritePacket(const SessionEntity& entity, unsigned packetId)
{
    Session* pSession = entity.GetSession();
    KV_ASSERT(pSession->sendTempStream.Count() == 0, "protocol/kvprotocols");
    pSession->sendTempStream.WriteVarUInt(packetId);
    return pSession->sendTempStream;
}

void Protocols::_EndWritePacket(const SessionEntity& entity)
{
    Session* pSession = entity.GetSession();
    const unsigned packetSize = pSession->sendTempStream.Count();
    KV_ASSERT(packetSize != 0, "protocol/kvprotocols");
    if (packetSize > kMaxFrameLength) {
        // The peer would drop the connection for it: refuse it here, where the writer can see why.
        pSession->sendTempStream.Clear();
        ReportAndThrow("Packet too long to send: %u bytes (the limit is %u).", packetSize, kMaxFrameLength);
    }
    pSession->sendStream.WriteVarUInt(packetSize);
    pSession->sendStream.AddBatch(pSession->sendTempStream.Data(), packetSize);
    pSession->sendTempStream.Clear();
}

} // namespace Kelvane
