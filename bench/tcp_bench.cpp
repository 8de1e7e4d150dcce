// The TCP transport on loopback: throughput of packets from a NetworkClient to a NetworkServer
// (writer, socket, epoll receive thread, session, frame reader, dispatch), against the same bytes
// sent through a bare connected pair of loopback sockets; and the round trip of a 32-byte ping,
// with its 99th percentile, for both, and for the transport while hostile peers hold all the
// server's buffers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "kvprivatedatafolder.h"
#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "platform/kvclock.h"
#include "platform/kvsocket.h"
#include "protocol/kvframe.h"

using namespace Kelvane;

namespace {
// Measures what the network layer costs on top of the socket calls it rests on. Link puts a server
// and a client in one process, and the benchmark's own thread drives both by calling their
// Update() until a Reader's packet counter reaches a target. The bare versions use BarePair, with
// a second thread reading or echoing at the far end. The ping benchmarks collect one time per
// round trip and give them to ReportPercentiles.
constexpr int kBatchBytes = 256 * 1024;
constexpr int kPings = 2000;

// Plays three parts: the server's handler, the client's handler, and, without being registered
// anywhere, a plain packet writer for the benchmarks.
class Reader : public Protocols {
public:
    Result ReadPacket(unsigned packetId, SessionEntity& entity, ByteStream& body) override
    {
        ++packets;
        bytes += body.ReadableCount();
        // Only id 2 is answered, and with id 3, so a reply can never set off another reply.
        // Throughput packets carry id 1 and are just counted.
        if (packetId == 2 && echo) Write(entity, 3, body.ReadPointer(), body.ReadableCount());
        return Handled;
    }
    // Begin and End must come in pairs around the body; n = 0 gives a packet with an id and no
    // body.
    void Write(const SessionEntity& entity, unsigned id, const uint8_t* data, unsigned n)
    {
        ByteStream& out = _BeginWritePacket(entity, id);
        if (n) out.AddBatch(data, n);
        _EndWritePacket(entity);
    }
    std::atomic<uint64_t> packets{0};
    uint64_t bytes = 0;
    bool echo = false;
};

struct Link {
    // Declared before the server, which holds a pointer to it, so it is destroyed after the
    // server.
    SessionEntityCollection collection;
    NetworkServer server{&collection};
    NetworkClient client;
    std::shared_ptr<Reader> serverReader = std::make_shared<Reader>();
    std::shared_ptr<Reader> clientReader = std::make_shared<Reader>();
    bool ok = false;
    unsigned short port = 0;

    // Leaves `ok` true only when exactly one session is up; the benchmarks check it before they
    // touch the link.
    explicit Link(const NetworkServer::Limits& limits = {})
    {
        server.SetLimits(limits);
        server.RegisterServerBoundProtocols(serverReader);
        client.RegisterClientBoundProtocols(clientReader);
        // `port` is 0 when Start gets it, and the client then connects to what it holds, so Start
        // is relied on to fill in the real one. If Start fails, no connection is tried.
        ok = server.Start(port, 100) && client.StartConnection("127.0.0.1", port);
        // The session appears only while the server is being updated, so the loop below keeps
        // calling Update, for at most five seconds.
        const uint64_t end = Platform::TickCountMs() + 5000;
        while (ok && server.SessionCount() == 0 && Platform::TickCountMs() < end) server.Update();
        ok = ok && server.SessionCount() == 1;
        if (ok) server.Update(); // the session's entity
    }
    ~Link()
    {
        client.Close();
        server.Close();
    }
};

// A connected pair of plain loopback TCP sockets.
struct BarePair {
    int a = -1;
    int b = -1;
    // Binds to port 0 so that the system picks a free one, then asks which it was. One thread can
    // do both ends, because the kernel completes the connection in the listener's queue before
    // accept is called. The listener can be closed afterwards; the accepted socket does not depend
    // on it.
    BarePair()
    {
        const int listener = Platform::TcpSocketOpen();
        uint16_t port = 0;
        Platform::SocketSetReuseAddress(listener);
        Platform::SocketBindAny(listener, 0);
        Platform::SocketListen(listener, 1);
        Platform::SocketLocalPort(listener, port);
        a = Platform::TcpSocketOpen();
        Platform::SocketConnect(a, "127.0.0.1", port);
        b = Platform::SocketAccept(listener);
        Platform::SocketClose(listener);
        // Turns off the joining of small sends, which could hold back a 32-byte ping until earlier
        // data was acknowledged.
        Platform::SocketSetNoDelay(a);
        Platform::SocketSetNoDelay(b);
    }
    ~BarePair()
    {
        Platform::SocketClose(a);
        Platform::SocketClose(b);
    }
};

void BM_TcpTransportThroughput(benchmark::State& state)
{
    const size_t packetSize = static_cast<size_t>(state.range(0));
    // Every size sends the same amount per iteration: 256 packets of 1024 bytes or 16 of 16 KiB.
    const int perBatch = static_cast<int>(kBatchBytes / packetSize);
    Link link;
    if (!link.ok) {
        state.SkipWithError("cannot connect");
        return;
    }
    Reader writer;
    // The payload is 1021 bytes for a 1024-byte packet. The length takes two bytes at both sizes
    // in use, as it does for any value from 128 to 16383; a much smaller packet would need only
    // one and make the sum wrong.
    const std::vector<uint8_t> payload(packetSize - 3, 0x5A); // length and id take three bytes
    for (auto _ : state) {
        // Taken before the writes, so that no packet can arrive uncounted.
        const uint64_t target = link.serverReader->packets + static_cast<uint64_t>(perBatch);
        for (int i = 0; i < perBatch; ++i)
            writer.Write(*link.client.GetSessionEntity(), 1, payload.data(), static_cast<unsigned>(payload.size()));
        // An iteration ends when the last packet has been dispatched at the server, not when it
        // has been sent.
        while (link.serverReader->packets < target) {
            link.client.Update();
            link.server.Update();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perBatch * static_cast<int64_t>(packetSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perBatch);
}

// The peer: one thread writes the same bytes into a bare socket, another reads them out. The
// transport writes a tick's packets in one send, so the peer sends the batch in one call too.
void BM_BareSocketPairThroughput(benchmark::State& state)
{
    const size_t packetSize = static_cast<size_t>(state.range(0));
    const int perBatch = static_cast<int>(kBatchBytes / packetSize);
    BarePair pair;
    const std::vector<uint8_t> batch(static_cast<size_t>(perBatch) * packetSize, 0x5A);
    std::atomic<uint64_t> received{0};
    // A reading thread that stays, as the server's receive thread does.
    std::thread reader([&] {
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;) {
            Platform::RecvStatus status;
            const size_t n = Platform::SocketRecv(pair.b, buffer.data(), buffer.size(), status);
            // The way out of the thread: the shutdown after the timed loop makes the receive
            // report the end of the stream.
            if (status == Platform::RecvStatus::Closed || status == Platform::RecvStatus::Error) break;
            received.fetch_add(n);
        }
    });
    uint64_t target = 0;
    for (auto _ : state) {
        target += batch.size();
        Platform::SocketSendAll(pair.a, batch.data(), batch.size(), -1);
        // `target` and `received` both run on over all iterations, so neither has to be reset
        // while the reader is at work.
        while (received.load() < target) {
        }
    }
    // Shutdown first, or the join would wait for a thread that is blocked in its receive. The join
    // in turn has to come before `pair` and `received` go out of scope.
    Platform::SocketShutdown(pair.a);
    reader.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perBatch * static_cast<int64_t>(packetSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perBatch);
}

// Sorts the caller's vector in place and picks by index. Of 2000 times, the median is number 1000,
// the 99th percentile number 1980 and the maximum number 1999, counted from 0.
void ReportPercentiles(benchmark::State& state, std::vector<int64_t>& rtts)
{
    if (rtts.empty()) return;
    std::sort(rtts.begin(), rtts.end());
    // Counter ticks to microseconds: at a frequency of 1e9, 50,000 ticks are 50 us.
    const double toUs = 1e6 / static_cast<double>(Platform::HighResolutionFrequency());
    state.counters["p50_us"] = static_cast<double>(rtts[rtts.size() / 2]) * toUs;
    state.counters["p99_us"] = static_cast<double>(rtts[rtts.size() * 99 / 100]) * toUs;
    state.counters["max_us"] = static_cast<double>(rtts.back()) * toUs;
}

void BM_TcpTransportPing(benchmark::State& state)
{
    Link link;
    if (!link.ok) {
        state.SkipWithError("cannot connect");
        return;
    }
    link.serverReader->echo = true;
    Reader writer;
    const std::vector<uint8_t> ping(32 - 2, 0x11); // length and id take two bytes: 32 on the wire
    std::vector<int64_t> rtts;
    for (auto _ : state) {
        // Cleared every iteration, so the percentiles describe the last 2000 pings only.
        rtts.clear();
        for (int i = 0; i < kPings; ++i) {
            // One ping is under way at a time, so the next packet the client counts is this one's
            // answer.
            const uint64_t target = link.clientReader->packets + 1;
            const int64_t start = Platform::HighResolutionCounter();
            writer.Write(*link.client.GetSessionEntity(), 2, ping.data(), static_cast<unsigned>(ping.size()));
            // Both ends are updated in turn on this thread, so a round trip includes the waits for
            // each side's next turn.
            while (link.clientReader->packets < target) {
                link.client.Update();
                link.server.Update();
            }
            rtts.push_back(Platform::HighResolutionCounter() - start);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPings);
    ReportPercentiles(state, rtts);
}

void BM_BareSocketPairPing(benchmark::State& state)
{
    BarePair pair;
    uint8_t ping[32] = {0};
    uint8_t in[32];
    std::atomic<bool> stop{false};
    // The echoing side, as the server's receive thread would be.
    std::thread echo([&] {
        uint8_t buffer[32];
        size_t have = 0;
        while (!stop.load()) {
            Platform::RecvStatus status;
            // TCP does not keep the borders between sends: 32 bytes may come as 20 and then 12.
            // Each read goes in behind the last, and the echo waits until all 32 are there.
            const size_t n = Platform::SocketRecv(pair.b, buffer + have, sizeof(buffer) - have, status);
            if (status == Platform::RecvStatus::Closed || status == Platform::RecvStatus::Error) break;
            have += n;
            if (have == sizeof(buffer)) {
                Platform::SocketSendAll(pair.b, buffer, sizeof(buffer), -1);
                have = 0;
            }
        }
    });
    std::vector<int64_t> rtts;
    for (auto _ : state) {
        rtts.clear();
        for (int i = 0; i < kPings; ++i) {
            const int64_t start = Platform::HighResolutionCounter();
            Platform::SocketSendAll(pair.a, ping, sizeof(ping), -1);
            size_t got = 0;
            // The same gathering on the near side; the clock stops only at the last byte.
            while (got < sizeof(in)) {
                Platform::RecvStatus status;
                got += Platform::SocketRecv(pair.a, in + got, sizeof(in) - got, status);
            }
            rtts.push_back(Platform::HighResolutionCounter() - start);
        }
    }
    stop.store(true);
    // The flag alone is not enough, since the thread may be blocked in its receive and not look at
    // it. The shutdown ends that receive, and then the join can finish.
    Platform::SocketShutdown(pair.a);
    echo.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPings);
    ReportPercentiles(state, rtts);
}
// The ping of BM_TcpTransportPing while forty peers each stall in the middle of a largest frame,
// holding all of an 8 MiB buffer budget between them, and four more never read the 256 KiB that
// the server writes each of them every tick until it drops them: the good client's round trip
// under attack against the quiet one's.
void BM_TcpTransportPingUnderAttack(benchmark::State& state)
{
    NetworkServer::Limits limits;
    // 8 MiB for all buffers together and 1 MiB of unsent data for a session; four of the 256 KiB
    // replies below already come to that much.
    limits.bufferBudgetBytes = 8u << 20;
    limits.sendBacklogBytes = 1u << 20;
    Link link(limits);
    if (!link.ok) {
        state.SkipWithError("cannot connect");
        return;
    }
    link.serverReader->echo = true;
    std::vector<uint8_t> stalled;
    // Writes the frame length in groups of seven bits, lowest first, with the top bit set on all
    // but the last byte: 300 would become 0xAC 0x02.
    for (uint32_t v = kMaxFrameLength;; v >>= 7) {
        stalled.push_back(static_cast<uint8_t>(v >= 0x80 ? (v & 0x7F) | 0x80 : v));
        if (v < 0x80) break;
    }
    // One byte less than the length promises, so the frame never completes and the server has to
    // keep what it has received.
    stalled.resize(stalled.size() + kMaxFrameLength - 1, 0x01);
    struct Peer {
        int fd = -1;
        // How much of `stalled` has gone out; the full size also marks a peer that is finished
        // with.
        size_t sent = 0;
    };
    std::vector<Peer> senders(40);
    std::vector<Peer> nonReaders(4);
    // The senders connect first and the non-readers last. The choice of `deaf` below depends on
    // this order.
    for (std::vector<Peer>* peers : {&senders, &nonReaders}) {
        for (Peer& peer : *peers) {
            peer.fd = Platform::TcpSocketOpen();
            if (!Platform::SocketConnect(peer.fd, "127.0.0.1", link.port)) {
                state.SkipWithError("cannot connect a hostile peer");
                return;
            }
            // Set after the connect, so that a full socket cannot block the thread that also
            // drives the client and the server.
            Platform::SocketSetNonBlocking(peer.fd);
        }
    }
    const unsigned peers = static_cast<unsigned>(1 + senders.size() + nonReaders.size());
    const uint64_t end = Platform::TickCountMs() + 10000;
    while (link.server.SessionCount() < peers && Platform::TickCountMs() < end) link.server.Update();
    // One more update, as in Link, so that the newest sessions get their entities too.
    link.server.Update();
    // The non-readers' sessions: those opened after the senders', the last ones in the table.
    std::vector<unsigned> deaf;
    for (const auto& session : link.server.GetSessions()) deaf.push_back(session->id);
    std::sort(deaf.begin(), deaf.end());
    // With 45 sessions this drops the 41 lowest ids and keeps the last four. It relies on ids
    // growing in the order of connection.
    deaf.erase(deaf.begin(), deaf.end() - static_cast<long>(nonReaders.size()));
    Reader writer;
    const std::vector<uint8_t> reply(256 * 1024, 0x02);
    // One tick of pressure. Each sender pushes as much as its socket takes and goes on from there
    // next time; 0 bytes means try again later, and an error retires the peer.
    auto attack = [&] {
        for (Peer& sender : senders) {
            if (sender.sent == stalled.size()) continue;
            const long n = Platform::SocketSendSome(sender.fd, stalled.data() + sender.sent, stalled.size() - sender.sent);
            if (n > 0) sender.sent += static_cast<size_t>(n);
            if (n < 0) sender.sent = stalled.size();
        }
        for (const unsigned id : deaf) {
            // Looked up by id every time, because the server may have dropped the session since
            // the last tick.
            const std::shared_ptr<Session> session = link.server.FindSession(id);
            if (session && !session->closeRequested.load() && session->pSessionEntity != nullptr)
                writer.Write(*session->pSessionEntity, 7, reply.data(), static_cast<unsigned>(reply.size()));
        }
    };
    // The attack has spent the budget before the first ping.
    while (link.server.BufferedBytes() < limits.bufferBudgetBytes && Platform::TickCountMs() < end + 10000) {
        attack();
        link.client.Update();
        link.server.Update();
    }
    const std::vector<uint8_t> ping(32 - 2, 0x11);
    std::vector<int64_t> rtts;
    for (auto _ : state) {
        rtts.clear();
        for (int i = 0; i < kPings; ++i) {
            const uint64_t target = link.clientReader->packets + 1;
            const int64_t start = Platform::HighResolutionCounter();
            writer.Write(*link.client.GetSessionEntity(), 2, ping.data(), static_cast<unsigned>(ping.size()));
            // The pressure goes on during each wait and on the same thread, so its own running
            // time is part of the measured round trip.
            while (link.clientReader->packets < target) {
                attack();
                link.client.Update();
                link.server.Update();
            }
            rtts.push_back(Platform::HighResolutionCounter() - start);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPings);
    // Read while the stalled peers are still connected; closing them first would let the server
    // free what it holds.
    state.counters["held_MiB"] = static_cast<double>(link.server.BufferedBytes()) / (1 << 20);
    ReportPercentiles(state, rtts);
    for (std::vector<Peer>* group : {&senders, &nonReaders})
        for (Peer& peer : *group) Platform::SocketClose(peer.fd);
}
} // namespace

// Wall time throughout, since part of the work is done on receiving threads that the main thread's
// processor time leaves out.
BENCHMARK(BM_TcpTransportThroughput)->Arg(1024)->Arg(16 * 1024)->UseRealTime();
BENCHMARK(BM_BareSocketPairThroughput)->Arg(1024)->Arg(16 * 1024)->UseRealTime();
// Three fixed iterations of 2000 pings each, in place of a count chosen by the library.
BENCHMARK(BM_TcpTransportPing)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TcpTransportPingUnderAttack)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareSocketPairPing)->Iterations(3)->UseRealTime();
