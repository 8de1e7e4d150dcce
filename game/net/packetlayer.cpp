#include "net/packetlayer.h"

#include <stdexcept>

#include "platform/kvclock.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;
using Kelvane::Log;
using Kelvane::SessionEntity;

// ---- PacketWriter ------------------------------------------------------------------------------

void PacketWriter::NoPacketOpen() { throw std::logic_error("PacketWriter: no packet is open."); }

void PacketWriter::WrongPacketSize() { throw std::logic_error("PacketWriter: a small packet's fields took another size."); }

void PacketWriter::AbortWritePacket()
{
    if (m_session) {
        if (Kelvane::Session* s = m_session->GetSession()) s->sendTempStream.Clear();
    }
    m_session = nullptr;
    m_stream = nullptr;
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
    Log::Warn("%s packet %u is read and dropped: what it acts on is not there.", m_direction, id);
}

void PacketReader::NoteFailed(unsigned id, const char* what)
{
    ++m_failed;
    unsigned suppressed = 0;
    if (!m_failedLines.Allow(Kelvane::Platform::TickCountMs(), suppressed)) return;
    if (suppressed) Log::Warn("%u failed packet lines were suppressed.", suppressed);
    Log::Warn("%s packet %u could not be read and is dropped: %s", m_direction, id, what);
}
