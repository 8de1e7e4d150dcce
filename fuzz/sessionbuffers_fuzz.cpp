// Session and in-process buffers under arbitrary input. The first byte picks the part:
// - even: two server sessions sharing one small buffer budget take hostile bytes in pieces as far
//   as their room allows, read packets and flush, as the server does. The budget's count always
//   equals the memory the streams hold, and a stream never holds more than its bound.
// - odd: a random mix of appends, hand-overs, reads and moves on one in-process buffer delivers
//   exactly the bytes sent, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "network/kvbufferbudget.h"
#include "network/kvfakenetwork.h"
#include "network/kvsession.h"
#include "protocol/kvprotocolcollection.h"

using namespace Kelvane;

namespace {
class SkippingReader : public Protocols {
public:
    Result ReadPacket(unsigned packetId, SessionEntity& entity, ByteStream& body) override
    {
        if (packetId % 5 == 4) entity.RequestClose();
        if (packetId % 3 == 2) body.Skip(body.ReadableCount() + 1); // reads past the end: fails
        return Handled;
    }
};

// Steps through the input, a byte at a time, as a source of small choices.
struct Choices {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

void FuzzBudgetedSessions(Choices in)
{
    BufferBudget budget(Session::kAllowance + (static_cast<uint64_t>(in.Next()) << 10));
    ProtocolCollection protocols;
    protocols.RegisterProtocols(std::make_shared<SkippingReader>());
    Session sessions[2];
    std::unique_ptr<SessionEntity> entities[2];
    for (int i = 0; i < 2; ++i) {
        sessions[i].budget = &budget;
        entities[i].reset(new SessionEntity(&sessions[i]));
    }
    // The largest piece the input can ask for, made once: every piece is a prefix of it.
    static const std::vector<uint8_t> filler((255u << 10) + 255u, 0x01);
    while (in.More()) {
        const uint8_t op = in.Next();
        Session& session = sessions[op & 1];
        SessionEntity& entity = *entities[op & 1];
        if ((op & 6) == 0) {
            // A piece of the input itself.
            size_t piece = 1 + in.Next();
            if (piece > in.size - in.at) piece = in.size - in.at;
            if (piece > session.RecvRoom()) piece = session.RecvRoom();
            session.AppendReceived(in.data + in.at, static_cast<unsigned>(piece));
            in.at += piece;
        } else if ((op & 6) == 2) {
            // A large piece, up to the room, of bytes that declare nothing.
            unsigned piece = (static_cast<unsigned>(in.Next()) << 10) + in.Next();
            if (piece > session.RecvRoom()) piece = session.RecvRoom();
            session.AppendReceived(filler.data(), piece);
        } else if (!entity.IsRequestClose()) {
            protocols.TryReadPackets(entity);
            session.FlushRecvBuffer();
        }
        uint64_t held = 0;
        for (const Session& s : sessions) {
            if (s.recvStream.Count() > Session::kMaxBufferedRecvBytes) std::abort();
            if (s.recvStream.Capacity() > Session::kMaxBufferedRecvBytes) std::abort();
            held += s.recvStream.Capacity();
        }
        // A broken frame frees the stream at once; its charge follows at the next flush.
        if (!entities[0]->IsRequestClose() && !entities[1]->IsRequestClose() && budget.Used() != held) std::abort();
    }
    for (Session& s : sessions) s.Close();
    if (budget.Used() != 0) std::abort();
}

void FuzzInProcessBuffer(Choices in)
{
    FakeNetwork::TempBytes buffer;
    // The n-th byte sent (from 0) is n modulo 256, so what the n-th byte received must be follows
    // from its position: the counts are all that needs keeping.
    uint64_t sent = 0;
    uint64_t received = 0;
    constexpr size_t kLargest = 3 * FakeNetwork::TempBytes::kHandOverFrom;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> out(kLargest);
    auto fill = [&](size_t n) {
        bytes.resize(n);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(sent++);
    };
    // The bytes received next, in order, must be the next ones sent.
    auto receive = [&](const uint8_t* data, unsigned count) {
        if (received + count > sent) std::abort();
        for (unsigned i = 0; i < count; ++i)
            if (data[i] != static_cast<uint8_t>(received + i)) std::abort();
        received += count;
    };
    while (in.More()) {
        const uint8_t op = in.Next();
        const size_t n = ((static_cast<size_t>(in.Next()) << 8) | in.Next()) % kLargest;
        switch (op % 4) {
        case 0:
            fill(n);
            buffer.Append(bytes.data(), static_cast<unsigned>(n));
            break;
        case 1: {
            fill(n);
            ByteStream stream;
            stream.AddBatch(bytes.data(), static_cast<unsigned>(n));
            buffer.Take(stream);
            if (stream.ReadableCount() != 0) std::abort();
            break;
        }
        case 2: {
            const unsigned got = buffer.Read(out.data(), static_cast<unsigned>(n));
            if (got > n) std::abort();
            receive(out.data(), got);
            break;
        }
        default: {
            // Sometimes into an empty stream, which may take the storage over.
            ByteStream target;
            const unsigned got = buffer.MoveTo(target, static_cast<unsigned>(n));
            if (target.Count() != got) std::abort();
            receive(target.Data(), got);
            break;
        }
        }
        if (buffer.Unread() != sent - received) std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    Choices in{data + 1, size - 1};
    if (data[0] % 2 == 0) {
        FuzzBudgetedSessions(in);
    } else {
        FuzzInProcessBuffer(in);
    }
    return 0;
}
