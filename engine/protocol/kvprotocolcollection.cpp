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

inline bool ProtocolCollection::_TryReadDataPacket(ByteStream& source, ByteStream& packet, int& failedAttempts)
{
    unsigned headerSize = 0;
    unsigned bodyLength = 0;
    const uint8_t* frame = source.ReadPointer();
    const unsigned available = source.ReadableCount();
    // Most frames are short: a one-byte length (1 to 127) is taken in place; anything else goes
    // through the full check.
    const unsigned first = available > 0 ? frame[0] : 0;
    if (first - 1u < 0x7Fu && first < available) {
        headerSize = 1;
        bodyLength = first;
    } else {
        const FrameStatus status = PeekFrame(frame, available, headerSize, bodyLength);
        if (status == FrameStatus::Malformed) throw MalformedFrame();
        if (status == FrameStatus::Incomplete) {
            if (++failedAttempts > kMaxFailedAttempts) {
                failedAttempts = 0;
                ReportAndThrow(kBadDataPacketText);
            }
            return false;
        }
    }
    // The body is read where it arrived: the receive stream is neither changed nor appended to
    // while its reader holds the session's lock, and the packet stream lets go of it before then.
    packet.Borrow(frame + headerSize, bodyLength);
    source.SetReadPosition(source.GetReadPosition() + headerSize + bodyLength);
    failedAttempts = 0;
    return true;
}

bool ProtocolCollection::_ReadPackets(SessionEntity& entity, bool all)
{
    Session* session = entity.GetSession();
    // Reads one packet; every way out leaves the packet stream empty.
    auto readOne = [&]() -> bool {
        try {
            if (!_TryReadDataPacket(session->recvStream, m_packetStream, session->failedAttempts)) return false;
            // A body is never empty; most ids take one byte.
            unsigned packetId = *m_packetStream.ReadPointer();
            if (packetId < 0x80) {
                m_packetStream.SetReadPosition(1);
            } else {
                packetId = m_packetStream.ReadVarUInt();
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
            if (result == Protocols::Handled) {
                // What the handler left unread is dropped with the frame; the packet stream lets go
                // of the receive stream before its owner changes it.
                m_packetStream.Clear();
                return true;
            }
            ReportAndThrow(kFailedToReadText);
        } catch (const MalformedFrame&) {
            Log::Warn("%s", kFailedToReadText);
            // Nothing after a broken frame can be trusted: the session goes.
            m_packetStream.Clear();
            session->recvStream.FreeMemory();
            session->failedAttempts = 0;
            session->closeRequested.store(true);
            entity.RequestClose();
            NotifyScriptException(kFailedToReadText);
            return false;
        } catch (...) {
            m_packetStream.Clear();
            return false;
        }
    };
    // One call site, so that the packet's work is inlined into the loop.
    const ByteStream& received = session->recvStream;
    for (;;) {
        if (all && (received.ReadableCount() == 0 || entity.IsRequestClose())) return true;
        const bool handled = readOne();
        if (!all) return handled;
        if (!handled) return true;
    }
}

bool ProtocolCollection::TryReadPacket(SessionEntity& entity) { return _ReadPackets(entity, false); }

void ProtocolCollection::TryReadPackets(SessionEntity& entity) { _ReadPackets(entity, true); }

} // namespace Kelvane
