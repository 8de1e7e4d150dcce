/*
 * Drops unfinished packets and keeps the tallies of what became of arriving ones. Dispatch in the
 * header checks the id and holds the stream while a handler runs, then counts a read or calls
 * NoteDropped or NoteFailed. TakeCounts reports the tallies by id and restarts them, while the
 * overall dropped and failed totals keep growing.
 */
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
        // Clears the temporary stream alone, so packets already framed in the send stream stay
        // queued. The engine session may be gone by now, hence the null check.
        if (Kelvane::Session* s = m_session->GetSession()) s->sendTempStream.Clear();
    }
    m_session = nullptr;
    m_stream = nullptr;
}

// ---- PacketReader ------------------------------------------------------------------------------

PacketReader::PacketReader(int32_t tableSize, const char* direction)
    : m_tableSize(tableSize), m_direction(direction), m_counts(static_cast<size_t>(tableSize) + 1)
{
}

PacketReader::IdCounts PacketReader::CountsOf(int32_t id) const
{
    // An id outside the table gives zeros instead of an out-of-range index.
    return id >= 1 && id <= m_tableSize ? m_counts[static_cast<size_t>(id)] : IdCounts();
}

std::string PacketReader::TakeCounts()
{
    std::string read, dropped, failed;
    const auto add = [](std::string& to, size_t id, uint64_t n) {
        if (n == 0) return;
        if (!to.empty()) to += ' ';
        to += std::to_string(id) + 'x' + std::to_string(n);
    };
    for (size_t id = 1; id < m_counts.size(); ++id) {
        add(read, id, m_counts[id].read);
        add(dropped, id, m_counts[id].dropped);
        add(failed, id, m_counts[id].failed);
        m_counts[id] = IdCounts();
    }
    if (read.empty() && dropped.empty() && failed.empty()) return std::string();
    const auto orNone = [](const std::string& list) { return list.empty() ? std::string("none") : list; };
    return "read " + orNone(read) + "; dropped " + orNone(dropped) + "; failed " + orNone(failed);
}

ByteStream& PacketReader::Stream() const
{
    if (!m_stream) throw std::logic_error("PacketReader: no packet is being read.");
    return *m_stream;
}

void PacketReader::NoteDropped(unsigned id)
{
    ++m_dropped;
    // Counted before the rate limit, so the tallies stay complete when log lines are held back.
    // The index is unchecked here because Dispatch has already tested the id's range.
    ++m_counts[id].dropped;
    unsigned suppressed = 0;
    if (!m_droppedLines.Allow(Kelvane::Platform::TickCountMs(), suppressed)) return;
    if (suppressed) Log::Warn("%u dropped packet lines were suppressed.", suppressed);
    Log::Warn("%s packet %u is read and dropped: what it acts on is not there.", m_direction, id);
}

void PacketReader::NoteFailed(unsigned id, const char* what)
{
    ++m_failed;
    ++m_counts[id].failed;
    unsigned suppressed = 0;
    if (!m_failedLines.Allow(Kelvane::Platform::TickCountMs(), suppressed)) return;
    if (suppressed) Log::Warn("%u failed packet lines were suppressed.", suppressed);
    // Dispatch rethrows the exception after this returns.
    Log::Warn("%s packet %u could not be read and is dropped: %s", m_direction, id, what);
}
