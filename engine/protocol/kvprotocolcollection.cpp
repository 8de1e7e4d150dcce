#include "protocol/kvprotocolcollection.h"

#include <exception>

#include "core/kvscriptnotify.h"
#include "utils/kvexception.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {
const char* const kFailedToReadText = "Failed to read data packet.";
const char* const kBadDataPacketText = "Bad data packet. Tried read a lot of times but still failed!";

// A frame that can never be read; the session that sent it is closed.
class MalformedFrame : public Exception {
public:
    MalformedFrame() : Exception(kFailedToReadText) {}
};
} // namespace

void ProtocolCollection::_RebuildDispatch()
{
    std::shared_ptr<const Dispatch> next = std::make_shared<const Dispatch>(m_protocols.begin(), m_protocols.end());
    if (m_dispatching > 0 && m_dispatch) m_retired.push_back(std::move(m_dispatch));
    m_dispatch = std::move(next);
}

void ProtocolCollection::RegisterProtocols(std::shared_ptr<Protocols> protocols)
{
    if (!protocols || !m_protocols.Add(protocols)) return;
    _RebuildDispatch();
}

void ProtocolCollection::UnregisterProtocols(std::shared_ptr<Protocols> protocols)
{
    if (!m_protocols.Remove(protocols)) return;
    _RebuildDispatch();
}

bool ProtocolCollection::_TryReadDataPacket(ByteStream& source, ByteStream& packet, int& failedAttempts)
{
    unsigned headerSize = 0;
    unsigned bodyLength = 0;
    const FrameStatus status = PeekFrame(source.ReadPointer(), source.ReadableCount(), headerSize, bodyLength);
    if (status == FrameStatus::Malformed) {
        packet.Clear();
        throw MalformedFrame();
    }
    if (status == FrameStatus::Incomplete) {
        packet.Clear();
        if (++failedAttempts > kMaxFailedAttempts) {
            failedAttempts = 0;
            ReportAndThrow(kBadDataPacketText);
        }
        return false;
    }
    packet.Clear();
    packet.AddBatch(source.ReadPointer() + headerSize, bodyLength);
    source.SetReadPosition(source.GetReadPosition() + headerSize + bodyLength);
    failedAttempts = 0;
    return true;
}

bool ProtocolCollection::_BeginReadPacket(ByteStream& source, unsigned& packetId, int& failedAttempts)
{
    packetId = 0;
    const uint8_t* frame = source.ReadPointer();
    const unsigned before = source.GetReadPosition();
    if (!_TryReadDataPacket(source, m_packetStream, failedAttempts)) return false;
    // The id is decoded where the frame arrived rather than from the copy just written.
    const unsigned bodyLength = m_packetStream.Count();
    const uint8_t* body = frame + (source.GetReadPosition() - before) - bodyLength;
    uint32_t id = 0;
    const int idBytes = PeekVarInt(body, bodyLength, id);
    if (idBytes <= 0) {
        // Cut short or over-long: the stream's own read raises its error for it.
        packetId = m_packetStream.ReadVarUInt();
        return true;
    }
    m_packetStream.SetReadPosition(static_cast<unsigned>(idBytes));
    packetId = id;
    return true;
}

void ProtocolCollection::_EndReadPacket() { m_packetStream.Clear(); }

bool ProtocolCollection::TryReadPacket(SessionEntity& entity)
{
    Session* session = entity.GetSession();
    _EndReadPacket();
    try {
        unsigned packetId = 0;
        if (!_BeginReadPacket(session->recvStream, packetId, session->failedAttempts)) {
            _EndReadPacket();
            return false;
        }
        Protocols::Result result = Protocols::NotHandled;
        if (const Dispatch* dispatch = m_dispatch.get()) {
            // A reader may change the registrations meanwhile: the list stays alive until the
            // outermost dispatch has returned.
            struct Running {
                ProtocolCollection& owner;
                explicit Running(ProtocolCollection& o) : owner(o) { ++owner.m_dispatching; }
                ~Running()
                {
                    if (--owner.m_dispatching == 0) owner.m_retired.clear();
                }
            } running(*this);
            for (const std::shared_ptr<Protocols>& protocols : *dispatch) {
                result = protocols->ReadPacket(packetId, entity, m_packetStream);
                if (result != Protocols::NotHandled) break;
            }
        }
        if (result == Protocols::Handled) return true;
        ReportAndThrow(kFailedToReadText);
    } catch (const MalformedFrame&) {
        Log::Warn("%s", kFailedToReadText);
        // Nothing after a broken frame can be trusted: the session goes.
        session->recvStream.FreeMemory();
        session->failedAttempts = 0;
        session->closeRequested.store(true);
        entity.RequestClose();
        _EndReadPacket();
        NotifyScriptException(kFailedToReadText);
        return false;
    } catch (const std::exception&) {
        _EndReadPacket();
        return false;
    } catch (...) {
        _EndReadPacket();
        return false;
    }
}

void ProtocolCollection::TryReadPackets(SessionEntity& entity)
{
    Session* session = entity.GetSession();
    while (session->recvStream.ReadableCount() > 0 && !entity.IsRequestClose()) {
        if (!TryReadPacket(entity)) break;
    }
}

} // namespace Kelvane
