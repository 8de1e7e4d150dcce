// Packets through the in-process transport (client writer -> in-process network -> server session
// -> frame reader -> protocol dispatch), against two peers: the same packets copied into a ring
// buffer and out again, and the same framed bytes written through a local socket pair and read out
// by one thread. Each iteration moves one batch of packets of the given size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kvprivatedatafolder.h"
#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "platform/kvsocket.h"

using namespace Kelvane;

namespace {
constexpr int kBatchBytes = 256 * 1024;

class CountingReader : public Protocols {
public:
    Result ReadPacket(unsigned, SessionEntity&, ByteStream& body) override
    {
        ++packets;
        bytes += body.ReadableCount();
        checksum += body.ReadableCount() ? body.ReadPointer()[0] : 0;
        return Handled;
    }
    void Write(const SessionEntity& entity, const std::vector<uint8_t>& payload)
    {
        ByteStream& out = _BeginWritePacket(entity, 1);
        out.AddBatch(payload.data(), static_cast<unsigned>(payload.size()));
        _EndWritePacket(entity);
    }
    uint64_t packets = 0;
    uint64_t bytes = 0;
    uint64_t checksum = 0;
};

void BM_InProcessTransport(benchmark::State& state)
{
    const size_t packetSize = static_cast<size_t>(state.range(0));
    const int perBatch = static_cast<int>(kBatchBytes / packetSize);
    SessionEntityCollection collection;
    NetworkServer server(&collection);
    NetworkClient client;
    auto reader = std::make_shared<CountingReader>();
    auto writer = std::make_shared<CountingReader>();
    server.RegisterServerBoundProtocols(reader);
    unsigned short port = 0;
    if (!server.StartFake(port, 10) || !client.StartConnectionFake("127.0.0.1", port)) {
        state.SkipWithError("cannot connect");
        return;
    }
    server.Update();
    const std::vector<uint8_t> payload(packetSize - 1, 0x5A); // the id takes one byte
    for (auto _ : state) {
        const uint64_t target = reader->packets + static_cast<uint64_t>(perBatch);
        for (int i = 0; i < perBatch; ++i) writer->Write(*client.GetSessionEntity(), payload);
        client.Update();
        while (reader->packets < target) server.Update();
    }
    benchmark::DoNotOptimize(reader->checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perBatch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perBatch * static_cast<int64_t>(packetSize));
    client.Close();
    server.Close();
}

// The peer: the same packets copied into a ring buffer and out of it again.
void BM_RingBufferMemcpy(benchmark::State& state)
{
    const size_t packetSize = static_cast<size_t>(state.range(0));
    const int perBatch = static_cast<int>(kBatchBytes / packetSize);
    std::vector<uint8_t> ring(1 << 20);
    const size_t mask = ring.size() - 1;
    size_t head = 0;
    size_t tail = 0;
    const std::vector<uint8_t> payload(packetSize, 0x5A);
    std::vector<uint8_t> out(packetSize);
    uint64_t checksum = 0;
    auto copyIn = [&](const uint8_t* src, size_t n) {
        const size_t at = head & mask;
        const size_t first = std::min(n, ring.size() - at);
        std::memcpy(ring.data() + at, src, first);
        std::memcpy(ring.data(), src + first, n - first);
        head += n;
    };
    auto copyOut = [&](uint8_t* dst, size_t n) {
        const size_t at = tail & mask;
        const size_t first = std::min(n, ring.size() - at);
        std::memcpy(dst, ring.data() + at, first);
        std::memcpy(dst + first, ring.data(), n - first);
        tail += n;
    };
    for (auto _ : state) {
        for (int i = 0; i < perBatch; ++i) copyIn(payload.data(), packetSize);
        for (int i = 0; i < perBatch; ++i) {
            copyOut(out.data(), packetSize);
            checksum += out[0];
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perBatch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perBatch * static_cast<int64_t>(packetSize));
}

// The peer: one thread writes the batch's framed bytes into one end of a local socket pair, as
// much as it takes at a time, and reads them out of the other end.
void BM_SocketPairOneThread(benchmark::State& state)
{
    const size_t packetSize = static_cast<size_t>(state.range(0));
    const int perBatch = static_cast<int>(kBatchBytes / packetSize);
    int writer = -1;
    int reader = -1;
    if (!Platform::SocketPairOpen(writer, reader)) {
        state.SkipWithError("no socket pair");
        return;
    }
    ByteStream framed;
    const std::vector<uint8_t> payload(packetSize - 2, 0x5A); // length and id take two bytes
    for (int i = 0; i < perBatch; ++i) {
        framed.WriteVarUInt(static_cast<uint32_t>(payload.size() + 1));
        framed.WriteVarUInt(1);
        framed.AddBatch(payload.data(), static_cast<unsigned>(payload.size()));
    }
    std::vector<uint8_t> in(64 * 1024);
    uint64_t checksum = 0;
    for (auto _ : state) {
        size_t sent = 0;
        size_t received = 0;
        while (received < framed.Count()) {
            if (sent < framed.Count()) {
                const long n = Platform::SocketSendSome(writer, framed.Data() + sent, framed.Count() - sent);
                if (n > 0) sent += static_cast<size_t>(n);
            }
            Platform::RecvStatus status;
            const size_t n = Platform::SocketRecv(reader, in.data(), in.size(), status);
            if (status == Platform::RecvStatus::Data) {
                received += n;
                checksum += in[0];
            }
        }
    }
    benchmark::DoNotOptimize(checksum);
    Platform::SocketClose(writer);
    Platform::SocketClose(reader);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perBatch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perBatch * static_cast<int64_t>(packetSize));
}
} // namespace

BENCHMARK(BM_InProcessTransport)->Arg(16)->Arg(16 * 1024);
BENCHMARK(BM_RingBufferMemcpy)->Arg(16)->Arg(16 * 1024);
BENCHMARK(BM_SocketPairOneThread)->Arg(16)->Arg(16 * 1024);
