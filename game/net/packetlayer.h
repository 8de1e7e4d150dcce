#pragma once
// The game's side of the engine's packet layer. A packet travels as one frame whose body starts
// with its varint id; what follows the id is the packet's fields, in the order its catalogue
// gives. PacketWriter writes one packet at a time into a session's packet stream; PacketReader
// hands an arriving packet to the handler of its id, a member function of the reader that reads
// the fields from the stream the reader holds while it runs.
//
// The two directions have their own id spaces: client-bound packets 1 to 97 (written by the
// server's ClientBoundPacketWriter, read by the client's ClientBoundPacketReader) and server-bound
// packets 1 to 53 (ServerBoundPacketWriter, ServerBoundPacketReader). An id outside a reader's
// table is not the reader's (the engine drops the frame as unreadable). A packet read whole whose
// target is not there -- a player row from a session without a player, a copy the client does not
// hold, a reader given no world -- is dropped, with a line in the log. The reader counts, per id,
// the packets read, dropped and failed, and the game logs the counts when a game ends.
//
// Main thread only; nothing here locks.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "entities/packetfields.h"
#include "network/kvlogratelimit.h"
#include "network/kvsession.h"
#include "protocol/kvprotocols.h"
#include "utils/kvbytestream.h"

// Field encodings (all multi-byte values little-endian): varint, the stream's unsigned LEB128 of
// the value's 32 bits (-1 takes five bytes); int32; f32 (a double rounded); f64; bool (any
// non-zero byte reads as true); string, the packet string of entities/packetfields.h (a varint
// length n, then for n > 0 the bytes and a zero byte; read as n + 1 bytes checked against what is
// left, the text kept up to its first zero byte).
class PacketWriter : public Kelvane::Protocols {
public:
    // The session and stream of the packet being written; null between packets.
    Kelvane::SessionEntity* CurrentSession() const { return m_session; }
    Kelvane::ByteStream* CurrentStream() const { return m_stream; }

    // Starts a packet to the session and returns the stream its fields are appended to. A packet
    // left open (its writing failed) is dropped first: nothing half-written is ever sent.
    Kelvane::ByteStream& BeginWritePacket(Kelvane::SessionEntity& session, int32_t id)
    {
        if (m_session) AbortWritePacket();
        Kelvane::ByteStream& stream = _BeginWritePacket(session, static_cast<unsigned>(id));
        m_session = &session;
        m_stream = &stream;
        return stream;
    }
    // Frames the open packet and queues it on its session.
    void EndWritePacket()
    {
        if (!m_session) NoPacketOpen();
        Kelvane::SessionEntity& session = *m_session;
        m_session = nullptr;
        m_stream = nullptr;
        _EndWritePacket(session);
    }
    // Drops the open packet; nothing is queued.
    void AbortWritePacket();

    // Begin, fill(stream), End. A fill that throws drops the packet and the exception goes on.
    template <class F>
    void WritePacket(Kelvane::SessionEntity& session, int32_t id, F&& fill)
    {
        Kelvane::ByteStream& out = BeginWritePacket(session, id);
        try {
            fill(out);
        } catch (...) {
            AbortWritePacket();
            throw;
        }
        EndWritePacket();
    }
    // A packet whose fields take a number of bytes known beforehand, with the id no more than 127
    // bytes: framed straight into the session's send stream, without the packet stream and its
    // copy. The per-entity packets of the syncs, thousands a tick, go this way. fill must write
    // exactly fieldBytes bytes (a mismatch throws std::logic_error and drops what was written).
    template <class F>
    void WriteSmallPacket(Kelvane::SessionEntity& session, int32_t id, unsigned fieldBytes, F&& fill)
    {
        const unsigned size = VarIntSize(static_cast<uint32_t>(id)) + fieldBytes;
        Kelvane::Session* engine = session.GetSession();
        if (m_session || size >= 0x80 || !engine) {
            WritePacket(session, id, std::forward<F>(fill));
            return;
        }
        Kelvane::ByteStream& out = engine->sendStream;
        const unsigned start = out.Count();
        out.Write<uint8_t>(static_cast<uint8_t>(size));
        out.WriteVarInt(id);
        fill(out);
        if (out.Count() - start != size + 1) {
            out.Resize(start);
            WrongPacketSize();
        }
    }
    // The bytes of a varint.
    static unsigned VarIntSize(uint32_t v) { return v < (1u << 7) ? 1 : v < (1u << 14) ? 2 : v < (1u << 21) ? 3 : v < (1u << 28) ? 4 : 5; }

    // A packet of no fields.
    void WriteEmptyPacket(Kelvane::SessionEntity& session, int32_t id)
    {
        BeginWritePacket(session, id);
        EndWritePacket();
    }

private:
    [[noreturn]] static void NoPacketOpen();
    [[noreturn]] static void WrongPacketSize();

    Kelvane::SessionEntity* m_session = nullptr;
    Kelvane::ByteStream* m_stream = nullptr;
};

class PacketReader : public Kelvane::Protocols {
public:
    // The stream of the packet being read; null between packets, whichever way a handler left.
    Kelvane::ByteStream* HeldStream() const { return m_stream; }
    // The table's size: ids 1 to it are this reader's.
    int32_t TableSize() const { return m_tableSize; }

    // How many packets were read whole and dropped (their target was not there), and how many
    // handlers failed (a short body, a bad value).
    uint64_t DroppedPackets() const { return m_dropped; }
    uint64_t FailedPackets() const { return m_failed; }

    // What became of the packets of one id since its counts last started.
    struct IdCounts {
        uint64_t read = 0, dropped = 0, failed = 0;
    };
    IdCounts CountsOf(int32_t id) const;
    // The counts by id as one line, "read 3x12 5x1; dropped 32x2; failed none", or empty when no
    // packet came; every count starts again.
    std::string TakeCounts();

protected:
    explicit PacketReader(int32_t tableSize, const char* direction);

    // The stream of the running handler (std::logic_error outside one).
    Kelvane::ByteStream& Stream() const;

    // The frame of ReadPacket: the id's range, the held stream (cleared on every exit), and the
    // accounting of dropped and failed packets. run() calls the row's handler and returns false
    // when the row has none. A handler's exception is counted and goes on to the engine, which
    // drops the frame.
    template <class Run>
    Result Dispatch(unsigned id, Kelvane::ByteStream& stream, Run&& run)
    {
        if (id == 0 || id > static_cast<unsigned>(m_tableSize)) return NotHandled;
        StreamHold held(*this, stream);
        try {
            if (run()) ++m_counts[id].read;
            else NoteDropped(id);
        } catch (const std::exception& e) {
            NoteFailed(id, e.what());
            throw;
        }
        return Handled;
    }

private:
    class StreamHold {
    public:
        StreamHold(PacketReader& reader, Kelvane::ByteStream& stream) : m_reader(reader) { m_reader.m_stream = &stream; }
        ~StreamHold() { m_reader.m_stream = nullptr; }
        StreamHold(const StreamHold&) = delete;
        StreamHold& operator=(const StreamHold&) = delete;

    private:
        PacketReader& m_reader;
    };

    void NoteDropped(unsigned id);
    void NoteFailed(unsigned id, const char* what);

    Kelvane::ByteStream* m_stream = nullptr;
    int32_t m_tableSize;
    const char* m_direction;
    uint64_t m_dropped = 0;
    uint64_t m_failed = 0;
    // By id, 0 unused.
    std::vector<IdCounts> m_counts;
    // A peer can send any number of bad packets: their lines are limited.
    Kelvane::LogRateLimit m_droppedLines{"dropped packet"};
    Kelvane::LogRateLimit m_failedLines{"failed packet"};
};
