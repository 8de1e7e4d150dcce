#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "platform/kvclock.h"
#include "platform/kvsocket.h"
#include "protocol/kvframe.h"
#include "support/kvnettest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using KvNetTest::RecordingCollection;
using KvTest::PumpUntil;
using KvTest::WaitFor;

namespace {
// A TCP server on an ephemeral loopback port with a recording reader.
struct TcpServer : KvNetTest::TestServer {
    // The largest receive stream seen on any session while pumping.
    unsigned largestBuffered = 0;

    TcpServer() : TestServer(KvNetTest::Transport::Tcp) {}
    explicit TcpServer(const NetworkServer::Limits& limits) : TestServer(KvNetTest::Transport::Tcp, limits) {}
    void Update()
    {
        server.Update();
        for (const auto& s : server.GetSessions()) {
            std::lock_guard<std::mutex> lock(s->mutex);
            largestBuffered = std::max(largestBuffered, s->recvStream.Count());
        }
    }
};

struct TcpClient : KvNetTest::TestClient {
    explicit TcpClient(unsigned short port) : TestClient(KvNetTest::Transport::Tcp, port) {}
};

// A raw TCP connection for hostile behaviour.
Socket RawConnect(unsigned short port)
{
    Socket s = Socket::TcpSocket();
    s.Connect(Address("127.0.0.1", port));
    return s;
}

// Whether the server has ended the connection of a non-blocking raw client that sends nothing
// more: its receive sees the end of the stream (or a reset). The server never writes to it.
bool EndedByServer(Socket& client)
{
    uint8_t byte = 0;
    bool timedOut = false;
    bool closed = false;
    const unsigned n = client.Recieve(&byte, 1, timedOut, closed);
    EXPECT_EQ(n, 0u) << "the server wrote to a client that never spoke its protocol";
    return closed || (!timedOut && n == 0);
}

// A raw connection that writes no log lines of its own, so a test can count the server's.
Socket QuietConnect(unsigned short port)
{
    const int fd = Platform::TcpSocketOpen();
    EXPECT_NE(fd, Platform::kInvalidSocket);
    EXPECT_TRUE(Platform::SocketConnect(fd, "127.0.0.1", port));
    return Socket(static_cast<unsigned>(fd));
}

// Opens count connections that leave at once, a third of them after two bytes, while ticking;
// then ticks until the server has ended every one of them and settled() holds. A connection can
// still wait in the system's listen queue, unseen by the server, long after its client left: so
// each client ends only its sending side (the server reads the same end of stream as from a close)
// and keeps reading until the server has ended the connection too.
void ConnectAndLeave(unsigned short port, int count, const std::function<void()>& tick,
                     const std::function<bool()>& settled)
{
    std::vector<Socket> leaving;
    auto tickAndForgetEnded = [&] {
        tick();
        std::vector<Socket> still;
        for (Socket& client : leaving) {
            if (EndedByServer(client)) {
                client.CloseWithoutLog();
            } else {
                still.push_back(client);
            }
        }
        leaving.swap(still);
    };
    for (int i = 0; i < count; ++i) {
        Socket brief = QuietConnect(port);
        if (i % 3 == 0) {
            const uint8_t start[] = {0x05, 0x01};
            brief.Send(start, 2);
        }
        brief.SetNonBlocking();
        Platform::SocketShutdownSend(static_cast<int>(brief.GetHandler()));
        leaving.push_back(brief);
        if (i % 50 == 0) tickAndForgetEnded();
    }
    ASSERT_TRUE(PumpUntil(tickAndForgetEnded, [&] { return leaving.empty() && settled(); }, 20000))
        << leaving.size() << " connections not ended by the server";
}
} // namespace

TEST(TcpServer, AClientConnectsExchangesAndCloses)
{
    TcpServer s;
    TcpClient c(s.port);
    EXPECT_TRUE(c.client.IsRunning());
    c.Send(1, {1, 2, 3});
    auto tick = [&] {
        c.client.Update();
        s.Update();
    };
    ASSERT_TRUE(PumpUntil(tick, [&] { return s.protocol->packets.size() == 1; }));
    EXPECT_EQ(s.protocol->packets[0].payload, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(s.collection.created.size(), 1u);
    s.protocol->Write(*s.collection.created[0], 2, {4});
    ASSERT_TRUE(PumpUntil(tick, [&] { return c.protocol->packets.size() == 1; }));
    EXPECT_EQ(c.protocol->packets[0].id, 2u);

    // Closing ends the receive thread before it returns.
    c.client.Close();
    EXPECT_TRUE(c.client.IsReceiveEnded());
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.server.SessionCount() == 0; }));
    EXPECT_EQ(s.collection.closed.size(), 1u);
    c.client.Close();
}

TEST(TcpServer, TheServerDroppingASessionEndsTheClientsReceiving)
{
    TcpServer s;
    TcpClient c(s.port);
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.collection.created.size() == 1; }));
    s.collection.created[0]->RequestClose();
    s.Update();
    EXPECT_EQ(s.server.SessionCount(), 0u);
    ASSERT_TRUE(PumpUntil([&] { c.client.Update(); }, [&] { return c.client.IsReceiveEnded(); }));
    EXPECT_TRUE(c.client.IsRunning()) << "the client runs on until the program closes it";
}

TEST(TcpServer, AClientThatEndsItsSendingSideSeesTheServerEndTheSession)
{
    TcpServer s;
    Socket client = RawConnect(s.port);
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.collection.created.size() == 1; }));
    client.SetNonBlocking();
    EXPECT_FALSE(EndedByServer(client)) << "the session is open";
    Platform::SocketShutdownSend(static_cast<int>(client.GetHandler()));
    // Only a server tick closes the server's side, so the client still reads nothing.
    EXPECT_FALSE(EndedByServer(client)) << "ending the sending side leaves the receiving side open";
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.server.SessionCount() == 0; }));
    EXPECT_EQ(s.collection.closed.size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return EndedByServer(client); })) << "the client reads the server's end";
    client.Close();
}

TEST(TcpServer, StartingOnAPortInUseFails)
{
    TcpServer first;
    RecordingCollection collection;
    NetworkServer second(&collection);
    unsigned short port = first.port;
    EXPECT_FALSE(second.Start(port, 10));
    EXPECT_FALSE(second.IsRunning());
    second.Close();
}

TEST(TcpServer, AClientOfAClosedPortFails)
{
    unsigned short port = 0;
    {
        TcpServer gone;
        port = gone.port;
        gone.server.Close();
        EXPECT_TRUE(gone.server.IsStopped());
    }
    NetworkClient client;
    EXPECT_FALSE(client.StartConnection("127.0.0.1", port));
    EXPECT_FALSE(client.IsRunning());
    EXPECT_FALSE(client.GetSession().socket.Enabled()) << "its session is closed";
    client.Update();
    client.Close();
}

TEST(TcpServer, CloseEndsTheThreadsAndKeepsTheSessions)
{
    TcpServer s;
    TcpClient c(s.port);
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.server.SessionCount() == 1; }));
    // An accept thread that closing did not wake would keep it waiting for ever.
    s.server.Close();
    EXPECT_TRUE(s.server.IsStopped());
    EXPECT_EQ(s.server.SessionCount(), 1u);
    s.server.Close();
    // No one listens any more.
    NetworkClient late;
    EXPECT_FALSE(late.StartConnection("127.0.0.1", s.port));
}

TEST(TcpServer, TenThousandPacketsArriveWholeAndInOrderBothWays)
{
    TcpServer s;
    TcpClient c(s.port);
    s.protocol->onPacket = [&s](const KvNetTest::Packet& p, SessionEntity& e) { s.protocol->Write(e, p.id, p.payload); };
    const std::vector<size_t> sizes = KvNetTest::PacketSizes(10000);
    size_t sent = 0;
    size_t inFlight = 0;
    const size_t window = 4 * 1024 * 1024;
    KvNetTest::Progress echoes;
    while (c.protocol->packets.size() < sizes.size()) {
        ASSERT_TRUE(echoes.Moving(c.protocol->packets.size())) << "sent " << sent << " back " << c.protocol->packets.size();
        KvNetTest::SendWithinWindow(c, sizes, window, sent, inFlight);
        const size_t before = c.protocol->packets.size();
        c.client.Update();
        s.Update();
        for (size_t i = before; i < c.protocol->packets.size(); ++i) inFlight -= sizes[i];
    }
    ASSERT_NO_FATAL_FAILURE(KvNetTest::ExpectEchoedInOrder(*s.protocol, *c.protocol, sizes));
    EXPECT_LE(s.largestBuffered, Session::kMaxBufferedRecvBytes);
}

TEST(TcpServer, AFloodWaitsForTheReaderAndLosesNothing)
{
    TcpServer s;
    TcpClient c(s.port);
    // 40 MB of valid 1 MB frames, while the server ticks only now and then: the session's
    // receive stream stops at its bound, and receiving resumes as the reader catches up.
    const std::vector<uint8_t> chunk(1024 * 1024 - 8, 0x3C);
    for (int i = 0; i < 40; ++i) c.Send(static_cast<unsigned>(i), chunk);
    KvNetTest::Progress arrivals;
    int round = 0;
    while (s.protocol->packets.size() < 40) {
        ASSERT_TRUE(arrivals.Moving(s.protocol->packets.size())) << s.protocol->packets.size();
        c.client.Update();
        if (++round % 20 == 0) s.Update();
        Platform::SleepMs(1);
    }
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(s.protocol->packets[i].id, static_cast<unsigned>(i));
        ASSERT_EQ(s.protocol->packets[i].payload, chunk);
    }
    EXPECT_LE(s.largestBuffered, Session::kMaxBufferedRecvBytes);
}

TEST(TcpServer, APeerThatStopsReadingIsDroppedWithoutStallingTheServer)
{
    TcpServer s;
    Socket silent = RawConnect(s.port);
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.collection.created.size() == 1; }));
    SessionEntity* entity = s.collection.created[0];
    const std::vector<uint8_t> chunk(1024 * 1024 - 8, 1);
    // The peer never reads: a tick that waited for it would never return.
    int ticks = 0;
    while (s.server.SessionCount() > 0) {
        ASSERT_LT(++ticks, 400) << "the backlog limit never closed the session";
        if (s.collection.closed.empty()) s.protocol->Write(*entity, 1, chunk);
        s.Update();
    }
    EXPECT_EQ(s.collection.closed.size(), 1u);
    silent.Close();
}

TEST(TcpServerRobustness, HostileClientsNeverHurtTheServerOrAGoodClient)
{
    TcpServer s;
    TcpClient good(s.port);
    int pings = 0;
    int pongs = 0;
    s.protocol->onPacket = [&s](const KvNetTest::Packet& p, SessionEntity& e) {
        if (p.id == 100) s.protocol->Write(e, 101, p.payload);
    };
    good.protocol->onPacket = [&pongs](const KvNetTest::Packet& p, SessionEntity&) {
        if (p.id == 101) ++pongs;
    };
    auto tick = [&] {
        good.client.Update();
        s.Update();
    };
    // The good client stays served between every hostile act.
    auto checkServed = [&](const char* after) {
        SCOPED_TRACE(after);
        good.Send(100, {static_cast<uint8_t>(pings)});
        ++pings;
        ASSERT_TRUE(PumpUntil(tick, [&] { return pongs == pings; }));
        EXPECT_FALSE(good.client.IsReceiveEnded());
    };
    ASSERT_TRUE(PumpUntil(tick, [&] { return s.server.SessionCount() == 1; }));
    checkServed("start");

    struct Hostile {
        const char* name;
        std::vector<uint8_t> bytes;
        bool closedByServer; // the server drops it by itself
    };
    std::vector<uint8_t> noise(64 * 1024);
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    noise[0] = 0x00; // a zero length at the front: the noise is never a valid frame
    const std::vector<Hostile> acts = {
        {"random bytes", noise, true},
        {"2^31-1 declared length", {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x01, 0x02}, true},
        {"over-long varint", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, true},
        {"half a frame, then silence", {0x90, 0x4E, 0x01, 0x02, 0x03}, false}, // declares 10000
    };
    for (const Hostile& act : acts) {
        SCOPED_TRACE(act.name);
        const size_t closedBefore = s.collection.closed.size();
        Socket hostile = RawConnect(s.port);
        ASSERT_TRUE(hostile.Send(act.bytes.data(), static_cast<unsigned>(act.bytes.size())));
        if (act.closedByServer) {
            ASSERT_TRUE(PumpUntil(tick, [&] { return s.collection.closed.size() == closedBefore + 1; }));
            EXPECT_EQ(s.server.SessionCount(), 1u);
        } else {
            ASSERT_TRUE(PumpUntil(tick, [&] { return s.server.SessionCount() == 2; }));
            for (int i = 0; i < 50; ++i) tick();
            EXPECT_EQ(s.server.SessionCount(), 2u) << "a half frame is waited for";
            for (const auto& session : s.server.GetSessions()) {
                std::lock_guard<std::mutex> lock(session->mutex);
                EXPECT_LE(session->recvStream.Count(), 16u) << "nothing reserved for the declared length";
            }
        }
        checkServed(act.name);
        hostile.Close();
        ASSERT_TRUE(PumpUntil(tick, [&] { return s.server.SessionCount() == 1; }));
    }

    // A thousand connects and disconnects, some sending a few bytes first.
    ASSERT_NO_FATAL_FAILURE(ConnectAndLeave(s.port, 1000, tick, [&] { return s.server.SessionCount() == 1; }));
    EXPECT_EQ(s.collection.Count(), 1u);
    checkServed("a thousand connects");
    EXPECT_LE(s.largestBuffered, Session::kMaxBufferedRecvBytes);
    // Every session that came and went was told to its collection: no entity is left behind.
    EXPECT_EQ(s.collection.created.size(), s.collection.closed.size() + 1);
}

TEST(TcpServerRobustness, AHostileLargestFrameIsHeldWithinTheBound)
{
    TcpServer s;
    // Declares the largest allowed body and sends all but its last byte, then goes silent: the
    // session holds at most one frame, and the server goes on.
    Socket hostile = RawConnect(s.port);
    std::vector<uint8_t> header;
    for (uint32_t v = kMaxFrameLength; ; v >>= 7) {
        header.push_back(static_cast<uint8_t>(v >= 0x80 ? (v & 0x7F) | 0x80 : v));
        if (v < 0x80) break;
    }
    ASSERT_TRUE(hostile.Send(header.data(), static_cast<unsigned>(header.size())));
    std::vector<uint8_t> body(kMaxFrameLength - 1, 0x01);
    ASSERT_TRUE(hostile.Send(body.data(), static_cast<unsigned>(body.size())));
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] {
        auto sessions = s.server.GetSessions();
        if (sessions.empty()) return false;
        std::lock_guard<std::mutex> lock(sessions[0]->mutex);
        return sessions[0]->recvStream.Count() == header.size() + kMaxFrameLength - 1;
    }));
    for (int i = 0; i < 50; ++i) {
        s.Update();
        Platform::SleepMs(1);
    }
    EXPECT_TRUE(s.protocol->packets.empty()) << "the frame is waited for";
    EXPECT_EQ(s.server.SessionCount(), 1u);
    // The last byte completes it; a zero length after it ends the session.
    const uint8_t rest[] = {0x01, 0x00};
    ASSERT_TRUE(hostile.Send(rest, 2));
    ASSERT_TRUE(PumpUntil([&] { s.Update(); }, [&] { return s.server.SessionCount() == 0; }));
    ASSERT_EQ(s.protocol->packets.size(), 1u);
    EXPECT_EQ(s.protocol->packets[0].payload.size(), kMaxFrameLength - 1);
    EXPECT_LE(s.largestBuffered, Session::kMaxBufferedRecvBytes);
    hostile.Close();
}

TEST(TcpServerRobustness, ConnectionsBeyondTheSessionLimitAreRefused)
{
    RecordingCollection collection;
    NetworkServer server(&collection);
    unsigned short port = 0;
    ASSERT_TRUE(server.Start(port, 2));
    Socket first = RawConnect(port);
    Socket second = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { server.Update(); }, [&] { return server.SessionCount() == 2; }));
    Socket third = RawConnect(port);
    // The server closes the third at once: its receive sees the end.
    third.SetTimeOut(5000, 0);
    uint8_t byte = 0;
    bool timedOut = false, closed = false;
    third.Recieve(&byte, 1, timedOut, closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(timedOut);
    server.Update();
    EXPECT_EQ(server.SessionCount(), 2u);
    // Once one goes, a new one is taken.
    first.Close();
    ASSERT_TRUE(PumpUntil([&] { server.Update(); }, [&] { return server.SessionCount() == 1; }));
    Socket fourth = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { server.Update(); }, [&] { return collection.created.size() == 3; }));
    EXPECT_EQ(server.SessionCount(), 2u);
    second.Close();
    third.Close();
    fourth.Close();
}

namespace {
// The length prefix of a frame whose body has the given length.
std::vector<uint8_t> FrameHeader(uint32_t bodyLength)
{
    std::vector<uint8_t> header;
    for (uint32_t v = bodyLength;; v >>= 7) {
        header.push_back(static_cast<uint8_t>(v >= 0x80 ? (v & 0x7F) | 0x80 : v));
        if (v < 0x80) break;
    }
    return header;
}

// The bytes that a server's sessions hold in their receive and send storage, read from the streams
// themselves rather than from the budget's count of them.
uint64_t HeldBytes(const NetworkServer& server)
{
    uint64_t held = 0;
    for (const auto& session : server.GetSessions()) {
        std::lock_guard<std::mutex> lock(session->mutex);
        held += session->recvStream.Capacity() + session->sendStream.Capacity();
    }
    return held;
}
} // namespace

TEST(TcpServerRobustness, StalledSendersAndNonReadersKeepMemoryBoundedAndAGoodClientServed)
{
    // The whole server may buffer 8 MiB beyond the sessions' allowances; a peer may leave 1 MiB
    // unread. Nothing times out here: the attack lasts as long as the machine needs to play it out.
    NetworkServer::Limits limits;
    limits.bufferBudgetBytes = 8u << 20;
    limits.sendBacklogBytes = 1u << 20;
    limits.idleTimeoutMs = 3600u * 1000u;
    TcpServer s(limits);
    TcpClient good(s.port);
    s.protocol->onPacket = [&s](const KvNetTest::Packet& p, SessionEntity& e) {
        if (p.id == 100) s.protocol->Write(e, 101, p.payload);
    };
    int pings = 0;
    int pongs = 0;
    good.protocol->onPacket = [&pongs](const KvNetTest::Packet& p, SessionEntity&) {
        if (p.id == 101) ++pongs;
    };
    // Each tick, the good client has a ping on its way (a new one once the last was answered), and
    // the memory the sessions hold at the end of the server's tick is taken into the peak.
    bool pinging = true;
    uint64_t peak = 0;
    auto tick = [&] {
        if (pinging && pongs == pings) good.Send(100, {static_cast<uint8_t>(pings++)});
        good.client.Update();
        s.Update();
        peak = std::max(peak, HeldBytes(s.server));
    };
    ASSERT_TRUE(PumpUntil(tick, [&] { return s.collection.created.size() == 1 && pongs > 0; }));

    // Forty peers that each declare the largest frame, send all of it but its last byte, and stall:
    // together they offer twenty times the budget.
    std::vector<uint8_t> stalled = FrameHeader(kMaxFrameLength);
    stalled.resize(stalled.size() + kMaxFrameLength - 1, 0x01);
    struct Sender {
        Socket socket;
        size_t sent = 0;
    };
    std::vector<Sender> senders;
    for (int i = 0; i < 40; ++i) {
        senders.push_back({RawConnect(s.port), 0});
        senders.back().socket.SetNonBlocking();
    }
    ASSERT_TRUE(PumpUntil(tick, [&] { return s.collection.created.size() == 1 + senders.size(); }));
    const std::vector<SessionEntity*> stalling(s.collection.created.begin() + 1, s.collection.created.end());
    // Four peers that never read what the server writes them.
    std::vector<Socket> nonReaders;
    for (int i = 0; i < 4; ++i) nonReaders.push_back(RawConnect(s.port));
    ASSERT_TRUE(PumpUntil(tick, [&] { return s.collection.created.size() == 1 + senders.size() + nonReaders.size(); }));
    const std::vector<SessionEntity*> deaf(s.collection.created.begin() + 1 + static_cast<long>(senders.size()),
                                           s.collection.created.end());
    const size_t sessions = s.collection.created.size();

    auto isClosed = [&](SessionEntity* entity) {
        return std::find(s.collection.closed.begin(), s.collection.closed.end(), entity) != s.collection.closed.end();
    };
    const std::vector<uint8_t> reply(256 * 1024, 0x02);
    auto attack = [&] {
        for (Sender& sender : senders) {
            if (sender.sent == stalled.size()) continue;
            const long n = sender.socket.SendSome(stalled.data() + sender.sent,
                                                  static_cast<unsigned>(stalled.size() - sender.sent));
            if (n > 0) sender.sent += static_cast<size_t>(n);
            if (n < 0) sender.sent = stalled.size(); // dropped by the server
        }
        for (SessionEntity* entity : deaf)
            if (!isClosed(entity)) s.protocol->Write(*entity, 7, reply);
        tick();
    };
    // The attack has done all it can once every peer that never reads was dropped and every
    // stalled session can take no more: its room is spent, or it holds all its peer sent.
    auto attackSpent = [&] {
        for (SessionEntity* entity : deaf)
            if (!isClosed(entity)) return false;
        for (SessionEntity* entity : stalling) {
            if (isClosed(entity)) continue;
            Session& session = *entity->GetSession();
            std::lock_guard<std::mutex> lock(session.mutex);
            if (session.RecvRoom() > 0 && session.recvStream.Count() < stalled.size()) return false;
        }
        return true;
    };
    ASSERT_TRUE(PumpUntil(attack, attackSpent, 300000)) << "held " << HeldBytes(s.server) << " bytes";
    EXPECT_GE(s.server.BufferedBytes(), limits.bufferBudgetBytes) << "the attack spent the budget";

    // The good client is still served while every other session holds all it may.
    const int answered = pongs;
    ASSERT_TRUE(PumpUntil(attack, [&] { return pongs >= answered + 5; }, 60000));
    EXPECT_FALSE(good.client.IsReceiveEnded());
    EXPECT_EQ(s.server.SessionCount(), 1 + senders.size()) << "only the peers that never read were dropped";

    // Storage grew with what arrived: a declared length reserved nothing.
    for (SessionEntity* entity : stalling) {
        Session& session = *entity->GetSession();
        std::lock_guard<std::mutex> lock(session.mutex);
        EXPECT_LE(session.recvStream.Capacity(), 2u * session.recvStream.Count());
    }
    // What the server held at the end of any tick: the budget and each session's allowance both
    // ways, and the replies of one tick written past the limits (which a stream may double).
    const uint64_t bound = limits.bufferBudgetBytes + sessions * 2u * Session::kAllowance + deaf.size() * 2u * reply.size();
    EXPECT_LE(peak, bound) << "the sessions held " << peak / 1024 << " KiB at most";

    // Once the good client's exchange is over and the room it leaves is taken, the budget counts
    // exactly what the streams hold.
    pinging = false;
    ASSERT_TRUE(PumpUntil(tick, [&] { return pongs == pings; }));
    EXPECT_TRUE(PumpUntil(tick, [&] { return s.server.BufferedBytes() == HeldBytes(s.server); }))
        << "the budget counts " << s.server.BufferedBytes() << " bytes, the streams hold " << HeldBytes(s.server);
    for (Socket& socket : nonReaders) socket.Close();
    for (Sender& sender : senders) sender.socket.Close();
}

TEST(TcpServerRobustness, QuietAndStalledPeersTimeOutAndFreeTheirPlaces)
{
    NetworkServer::Limits limits;
    // The good client below keeps talking only while this thread runs: the time-out is far longer
    // than any wait for the processor on a busy machine, so it is never taken for a quiet peer.
    limits.idleTimeoutMs = 4000;
    // A peer that reads nothing is ended here by the time-out, long before its backlog would be.
    limits.sendBacklogBytes = 64u << 20;
    RecordingCollection collection;
    NetworkServer server(&collection);
    server.SetLimits(limits);
    auto protocol = std::make_shared<KvNetTest::RecordingProtocol>();
    protocol->onPacket = [&protocol](const KvNetTest::Packet& p, SessionEntity& e) {
        if (p.id == 100) protocol->Write(e, 101, p.payload);
    };
    server.RegisterServerBoundProtocols(protocol);
    unsigned short port = 0;
    // Room for the good client and the four below: the server is full while they stay.
    ASSERT_TRUE(server.Start(port, 5));
    TcpClient good(port);
    ASSERT_TRUE(PumpUntil([&] { server.Update(); }, [&] { return collection.created.size() == 1; }));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool neverReads; // the server keeps writing to it
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"silent", {}, false, "timed out: no traffic"},
        {"half a frame", {0x90, 0x4E, 0x01, 0x02, 0x03}, false, "timed out: no progress on a frame"},
        {"half a length", {0x80}, false, "timed out: no progress on a frame"},
        {"never reads", {}, true, "timed out: the peer takes none of the bytes waiting for it"},
    };
    std::vector<Socket> hostile;
    SessionEntity* deaf = nullptr;
    for (const Case& c : cases) {
        hostile.push_back(QuietConnect(port));
        if (!c.bytes.empty()) {
            ASSERT_TRUE(hostile.back().Send(c.bytes.data(), static_cast<unsigned>(c.bytes.size())));
        }
        const size_t before = collection.created.size();
        ASSERT_TRUE(PumpUntil([&] { server.Update(); }, [&] { return collection.created.size() == before + 1; }));
        if (c.neverReads) deaf = collection.created.back();
    }
    ASSERT_EQ(server.SessionCount(), 5u);

    int pings = 0;
    int pongs = 0;
    good.protocol->onPacket = [&pongs](const KvNetTest::Packet& p, SessionEntity&) {
        if (p.id == 101) ++pongs;
    };
    const std::vector<uint8_t> reply(256 * 1024, 0x02);
    auto tick = [&] {
        if (pongs == pings) good.Send(100, {static_cast<uint8_t>(pings++)});
        if (std::find(collection.closed.begin(), collection.closed.end(), deaf) == collection.closed.end() &&
            deaf->GetSession()->sendStream.ReadableCount() < reply.size())
            protocol->Write(*deaf, 7, reply);
        good.client.Update();
        server.Update();
    };
    const uint64_t start = Platform::TickCountMs();
    const std::string log = KvTest::Logged([&] {
        // Bounded well past the time-out: a loaded machine may take its time over the closes.
        EXPECT_TRUE(PumpUntil(tick, [&] { return server.SessionCount() == 1; }, 60000));
    });
    EXPECT_GE(Platform::TickCountMs() - start, limits.idleTimeoutMs) << "nothing is closed before its time";
    for (const Case& c : cases) EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << " in\n" << log;
    EXPECT_GT(pongs, 5) << "the good client, which keeps talking, stays";
    EXPECT_FALSE(good.client.IsReceiveEnded());

    // The places they held are free again.
    TcpClient late(port);
    late.Send(100, {42});
    ASSERT_TRUE(PumpUntil(
        [&] {
            late.client.Update();
            server.Update();
        },
        [&] { return late.protocol->packets.size() == 1; }));
    for (Socket& socket : hostile) socket.CloseWithoutLog();
}

TEST(TcpServerRobustness, AConnectionFloodWritesABoundedLog)
{
    struct Case {
        const char* name;
        unsigned maxSessions;
        const char* firstLine; // still written before the limit holds the rest back
    };
    for (const Case& c : {Case{"accepted", 0, "connected"}, Case{"refused", 1, "refused"}}) {
        SCOPED_TRACE(c.name);
        RecordingCollection collection;
        NetworkServer server(&collection);
        unsigned short port = 0;
        ASSERT_TRUE(server.Start(port, c.maxSessions));
        // Holds the only place when there is one.
        Socket holder = QuietConnect(port);
        ASSERT_TRUE(PumpUntil([&] { server.Update(); }, [&] { return server.SessionCount() == 1; }));
        const std::string log = KvTest::Logged([&] {
            ASSERT_NO_FATAL_FAILURE(
                ConnectAndLeave(port, 300, [&] { server.Update(); }, [&] { return server.SessionCount() == 1; }));
        });
        // Unlimited, every connection would add two or three lines of 40 to 80 bytes.
        EXPECT_LT(log.size(), 8192u) << log;
        EXPECT_NE(log.find(c.firstLine), std::string::npos) << log;
        holder.CloseWithoutLog();
        server.Close();
    }
}
