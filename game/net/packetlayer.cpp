#include "net/packetlayer.h"

#include <stdexcept>

#include "platform/kvclock.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;
using Kelvane::Log;
using Kelvane::SessionEntity;

// ---- PacketWriter ------------------------------------------------------------------------------

ByteStream& PacketWriter::BeginWritePacket(SessionEntity& session, int32_t id)
{
    if (m_session) AbortWritePacket();
    ByteStream& stream = _BeginWritePacket(session, static_cast<unsigned>(id));
    m_session = &session;
    m_stream = &stream;
    return stream;
}

void PacketWriter::EndWritePacket()
{
    if (!m_session) throw std::logic_error("PacketWriter: no packet is open.");
    SessionEntity& session = *m_session;
    m_session = nullptr;
    m_stream = nullptr;
    _EndWritePacket(session);
}

void PacketWriter::AbortWritePacket()
{
    if (m_session) {
        if (Kelvane::Session* s = m_session->GetSession()) s->sendTempStream.Clear();
    }
    m_session = nullptr;
    m_stream = nullptr;
}

void PacketWriter::WriteEmptyPacket(SessionEntity& session, int32_t id)
{
    BeginWritePacket(session, id);
    EndWritePacket();
}

// ---- PacketReader ------------------------------------------------------------------------------

PacketReader::PacketReader(int32_t tableSize, const char* direction) : m_tableSize(tableSize), m_direction(direction) {}

ByteStream& PacketReader::Stream() const
{
    if (!m_stream) throw std::logic_error("PacketReader: no packet is being read.");
    return *m_stream;
}

void PacketReader::NoteDropped(unsigned id)
{
    ++m_dropped;
    unsigned suppressed = 0;
    if (!m_droppedLines.Allow(Kelvane::Platform::TickCountMs(), suppressed)) return;
    if (suppressed) Log::Warn("%u dropped packet lines were suppressed.", suppressed);
    Log::Warn("%s packet %u has no handler yet; it is dropped.", m_direction, id);
}

void PacketReader::NoteFailed(unsigned id, const char* what)
{
    ++m_failed;
    unsigned suppressed = 0;
    if (!m_failedLines.Allow(Kelvane::Platform::TickCountMs(), suppressed)) return;
    if (suppressed) Log::Warn("%u failed packet lines were suppressed.", suppressed);
    Log::Warn("%s packet %u could not be read and is dropped: %s", m_direction, id, what);
}
