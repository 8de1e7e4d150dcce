#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/kvfakenetwork.h"
#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "support/kvnettest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using FakeNetwork::SocketCollection;
using KvNetTest::RecordingCollection;

namespace {
// An in-process server and its clients, with recording readers and writers.
struct Server : KvNetTest::TestServer {
    Server() : TestServer(KvNetTest::Transport::InProcess) {}
};

struct Client : KvNetTest::TestClient {
    explicit Client(unsigned short port) : TestClient(KvNetTest::Transport::InProcess, port) {}
};
} // namespace

TEST(InProcessServer, TakesThePortTheNetworkAssigns)
{
    for (unsigned short asked : {static_cast<unsigned short>(0), static_cast<unsigned short>(8080)}) {
        SCOPED_TRACE(asked);
        RecordingCollection collection;
        NetworkServer server(&collection);
        unsigned short port = asked;
        ASSERT_TRUE(server.StartFake(port, 100));
        EXPECT_TRUE(server.IsRunning());
        EXPECT_FALSE(server.IsStopped());
        EXPECT_NE(port, 0);
        // The port is what the network would give next: a host made now gets the one after it,
        // unless ports were given back.
        Socket probe = Socket::TcpHostSocketFake();
        unsigned short probePort = 0;
        probe.StartHost(probePort);
        EXPECT_NE(probePort, port);
        probe.Close();
        unsigned short again = 0;
        EXPECT_FALSE(server.StartFake(again, 100)) << "already running";
        server.Close();
        EXPECT_FALSE(server.IsRunning());
        EXPECT_TRUE(server.IsStopped());
        server.Close(); // twice: nothing
    }
}

TEST(InProcessServer, AcceptsReadsAndAnswersEveryTick)
{
    Server s;
    Client c(s.port);
    c.Send(5, {1, 2, 3});
    c.client.Update(); // sends
    EXPECT_EQ(s.server.SessionCount(), 0u);
    s.server.Update(); // accepts, creates the entity, reads
    ASSERT_EQ(s.server.SessionCount(), 1u);
    ASSERT_EQ(s.collection.created.size(), 1u);
    EXPECT_EQ(s.collection.Count(), 1u);
    ASSERT_EQ(s.protocol->packets.size(), 1u);
    EXPECT_EQ(s.protocol->packets[0].id, 5u);
    EXPECT_EQ(s.protocol->packets[0].payload, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s.protocol->packets[0].entity, &s.Entity(0));

    // The answer written while handling leaves with the next server tick.
    s.protocol->Write(s.Entity(0), 6, {9});
    c.client.Update();
    EXPECT_TRUE(c.protocol->packets.empty());
    s.server.Update();
    c.client.Update();
    ASSERT_EQ(c.protocol->packets.size(), 1u);
    EXPECT_EQ(c.protocol->packets[0].id, 6u);
    EXPECT_EQ(c.protocol->packets[0].payload, (std::vector<uint8_t>{9}));
    EXPECT_EQ(c.protocol->packets[0].entity, c.client.GetSessionEntity());
}

TEST(InProcessServer, AFlushSendsWhatWasWrittenSinceTheTickAndReadsNothing)
{
    Server s;
    Client c(s.port);
    c.Send(5, {1});
    c.client.Update();
    s.server.Update();
    ASSERT_EQ(s.server.SessionCount(), 1u);
    ASSERT_EQ(s.protocol->packets.size(), 1u);

    // Written after the tick's read: the flush sends it, so the client's next update has it.
    s.protocol->Write(s.Entity(0), 6, {9});
    s.protocol->Write(s.Entity(0), 7, {8, 7});
    c.Send(5, {2});
    c.client.Update();
    EXPECT_TRUE(c.protocol->packets.empty()) << "nothing was sent before the flush";
    s.server.Flush();
    EXPECT_EQ(s.protocol->packets.size(), 1u) << "a flush reads nothing";
    c.client.Update();
    ASSERT_EQ(c.protocol->packets.size(), 2u);
    EXPECT_EQ(c.protocol->packets[0].id, 6u);
    EXPECT_EQ(c.protocol->packets[1].id, 7u);
    EXPECT_EQ(c.protocol->packets[1].payload, (std::vector<uint8_t>{8, 7}));

    // Nothing is sent twice: the next tick finds the queue empty, and reads what was waiting.
    s.server.Flush();
    s.server.Update();
    c.client.Update();
    EXPECT_EQ(c.protocol->packets.size(), 2u);
    ASSERT_EQ(s.protocol->packets.size(), 2u);
    EXPECT_EQ(s.protocol->packets[1].payload, (std::vector<uint8_t>{2}));
}

TEST(InProcessServer, TwoClientsBeforeATickAreBothAcceptedOldestFirst)
{
    Server s;
    Client first(s.port);
    Client second(s.port);
    first.Send(1, {1});
    second.Send(1, {2});
    first.client.Update();
    second.client.Update();
    s.server.Update();
    ASSERT_EQ(s.server.SessionCount(), 2u);
    ASSERT_EQ(s.protocol->packets.size(), 2u);
    EXPECT_EQ(s.protocol->packets[0].payload, (std::vector<uint8_t>{1}));
    EXPECT_EQ(s.protocol->packets[1].payload, (std::vector<uint8_t>{2}));
}

TEST(InProcessServer, AClientOfNoServerConnectsButNothingArrives)
{
    Server s;
    NetworkClient lost;
    // A port no host listens on (the server's own plus a margin no test reaches).
    EXPECT_TRUE(lost.StartConnectionFake("127.0.0.1", static_cast<unsigned short>(s.port + 20000)));
    EXPECT_TRUE(lost.IsRunning());
    for (int i = 0; i < 3; ++i) {
        lost.Update();
        s.server.Update();
    }
    EXPECT_EQ(s.server.SessionCount(), 0u);
}

TEST(InProcessServer, EverythingWaitingArrivesInOneTick)
{
    Server s;
    Client c(s.port);
    for (size_t size : {2997u, 1u, 300000u}) c.Send(1, std::vector<uint8_t>(size, 0x77));
    c.client.Update();
    s.server.Update();
    ASSERT_EQ(s.protocol->packets.size(), 3u);
    EXPECT_EQ(s.protocol->packets[0].payload.size(), 2997u);
    EXPECT_EQ(s.protocol->packets[2].payload, std::vector<uint8_t>(300000u, 0x77));
    EXPECT_EQ(s.server.GetSessions()[0]->recvStream.Count(), 0u);
}

TEST(InProcessServer, ARequestToCloseDuringHandlingEndsTheSessionNextTick)
{
    Server s;
    Client c(s.port);
    s.protocol->onPacket = [](const KvNetTest::Packet& p, SessionEntity& e) {
        if (p.id == 2) e.RequestClose();
    };
    c.Send(1, {});
    c.Send(2, {});
    c.Send(3, {});
    c.client.Update();
    s.server.Update();
    ASSERT_EQ(s.protocol->packets.size(), 2u) << "reading stops at once";
    EXPECT_TRUE(s.collection.closed.empty());
    ASSERT_EQ(s.server.SessionCount(), 1u);
    s.server.Update();
    ASSERT_EQ(s.collection.closed.size(), 1u);
    EXPECT_EQ(s.collection.closed[0], s.collection.created[0]);
    EXPECT_EQ(s.collection.Count(), 0u);
    EXPECT_EQ(s.server.SessionCount(), 0u);
    EXPECT_EQ(s.protocol->packets.size(), 2u);
}

TEST(InProcessServer, OnCloseRunsOnTheTickAfterThePeerGoes)
{
    Server s;
    Client c(s.port);
    c.client.Update();
    s.server.Update();
    ASSERT_EQ(s.server.SessionCount(), 1u);
    const unsigned id = s.server.GetSessions()[0]->id;
    c.Send(4, {7, 7}); // sent before it goes: still read
    c.client.Update();
    c.client.Close();
    EXPECT_FALSE(c.client.IsRunning());
    EXPECT_TRUE(c.client.IsReceiveEnded());
    s.server.Update();
    ASSERT_EQ(s.protocol->packets.size(), 1u);
    EXPECT_EQ(s.protocol->packets[0].payload, (std::vector<uint8_t>{7, 7}));
    s.server.Update(); // sees the close, requests it, and removes the session in the same tick
    ASSERT_EQ(s.collection.closed.size(), 1u);
    EXPECT_EQ(s.server.SessionCount(), 0u);
    EXPECT_FALSE(SocketCollection::Instance().Contains(static_cast<int>(id))) << "the host's end is closed";
    c.client.Close(); // twice: nothing
}

TEST(InProcessServer, TwoSessionsClosingInOneTickAreBothRemoved)
{
    Server s;
    Client a(s.port);
    Client b(s.port);
    Client stays(s.port);
    s.server.Update();
    ASSERT_EQ(s.server.SessionCount(), 3u);
    s.Entity(0).RequestClose();
    s.Entity(1).RequestClose();
    s.server.Update();
    EXPECT_EQ(s.collection.closed.size(), 2u);
    EXPECT_EQ(s.server.SessionCount(), 1u);
    EXPECT_EQ(s.collection.Count(), 1u);
    // The one that stays is still served.
    stays.Send(8, {8});
    stays.client.Update();
    s.server.Update();
    ASSERT_EQ(s.protocol->packets.size(), 1u);
    EXPECT_EQ(s.protocol->packets[0].entity, &s.Entity(2));
}

TEST(InProcessServer, AnEntityClosedByAnotherSessionsPacketIsSkippedNotFatal)
{
    Server s;
    Client a(s.port);
    Client b(s.port);
    s.server.Update();
    ASSERT_EQ(s.collection.created.size(), 2u);
    SessionEntity* victim = s.collection.created[1];
    s.protocol->onPacket = [victim](const KvNetTest::Packet& p, SessionEntity&) {
        if (p.id == 66) victim->RequestClose(); // a kick
    };
    a.Send(66, {});
    b.Send(1, {});
    a.client.Update();
    b.client.Update();
    s.server.Update();
    ASSERT_EQ(s.protocol->packets.size(), 1u) << "the kicked session is not read";
    s.server.Update();
    ASSERT_EQ(s.collection.closed.size(), 1u);
    EXPECT_EQ(s.collection.closed[0], victim);
    EXPECT_EQ(s.server.SessionCount(), 1u);
}

TEST(InProcessServer, ABrokenFrameClosesOnlyItsSession)
{
    Server s;
    Client bad(s.port);
    Client good(s.port);
    s.server.Update();
    const uint8_t zeroLength[] = {0x00, 0x01};
    bad.client.GetSession().sendStream.AddBatch(zeroLength, 2);
    bad.client.Update();
    good.Send(3, {3});
    good.client.Update();
    s.server.Update();
    s.server.Update();
    EXPECT_EQ(s.collection.closed.size(), 1u);
    EXPECT_EQ(s.server.SessionCount(), 1u);
    ASSERT_EQ(s.protocol->packets.size(), 1u);
    EXPECT_EQ(s.protocol->packets[0].payload, (std::vector<uint8_t>{3}));
}

TEST(InProcessServer, TwoServersInOneProcessKeepTheirOwnClients)
{
    Server one;
    Server two;
    Client toOne(one.port);
    Client toTwo(two.port);
    toOne.Send(1, {1});
    toTwo.Send(2, {2});
    toOne.client.Update();
    toTwo.client.Update();
    // Server one ticks first and must not take (and drop) the bytes meant for server two.
    one.server.Update();
    two.server.Update();
    ASSERT_EQ(one.protocol->packets.size(), 1u);
    ASSERT_EQ(two.protocol->packets.size(), 1u);
    EXPECT_EQ(two.protocol->packets[0].payload, (std::vector<uint8_t>{2}));
}

TEST(InProcessServer, UpdateAfterCloseStillServesAndRemovesSessions)
{
    Server s;
    Client c(s.port);
    c.client.Update();
    s.server.Update();
    ASSERT_EQ(s.server.SessionCount(), 1u);
    s.server.Close();
    Client late(s.port);
    s.server.Update();
    EXPECT_EQ(s.server.SessionCount(), 1u) << "no new session after Close";
    s.protocol->Write(s.Entity(0), 9, {9});
    s.server.Update();
    c.client.Update();
    ASSERT_EQ(c.protocol->packets.size(), 1u) << "sends still go out";
    s.Entity(0).RequestClose();
    s.server.Update();
    EXPECT_EQ(s.server.SessionCount(), 0u);
}

TEST(InProcessServer, TheSessionTableAndCloseRequests)
{
    Server s;
    Client c(s.port);
    s.server.Update();
    const auto sessions = s.server.GetSessions();
    ASSERT_EQ(sessions.size(), 1u);
    const unsigned id = sessions[0]->id;
    EXPECT_EQ(s.server.FindSession(id), sessions[0]);
    EXPECT_EQ(s.server.FindSession(id + 100000), nullptr);
    s.server._RequestCloseSession(id + 100000); // absent: nothing
    EXPECT_FALSE(sessions[0]->closeRequested.load());

    // Bytes copied from a buffer reach the session's stream, at most 1024.
    sessions[0]->recvBuffer[0] = 0x01;
    sessions[0]->recvBuffer[1] = 0x2A;
    s.server._PeekDataFromTempBuffer(id, 2, true);
    s.server._PeekDataFromTempBuffer(id, 0, true);
    s.server._PeekDataFromTempBuffer(id + 100000, 2, true);
    EXPECT_EQ(sessions[0]->recvStream.Count(), 2u);
    s.server._PeekDataFromTempBuffer(id, 5000, false);
    EXPECT_EQ(sessions[0]->recvStream.Count(), 2u + 1024u);
    sessions[0]->recvStream.Clear();

    s.server._RequestCloseSession(sessions[0]->socket);
    EXPECT_TRUE(sessions[0]->closeRequested.load());
    s.server.Update();
    EXPECT_EQ(s.server.SessionCount(), 0u);
    EXPECT_EQ(s.collection.closed.size(), 1u);
    EXPECT_FALSE(sessions[0]->socket.Enabled()) << "a holder of the session sees it closed";
}

TEST(InProcessServer, TenThousandPacketsArriveWholeAndInOrderBothWays)
{
    Server s;
    Client c(s.port);
    s.protocol->onPacket = [&s](const KvNetTest::Packet& p, SessionEntity& e) {
        // Echo every packet back.
        s.protocol->Write(e, p.id, p.payload);
    };
    const std::vector<size_t> sizes = KvNetTest::PacketSizes(10000);
    size_t sent = 0;
    size_t inFlight = 0;
    const size_t window = 512 * 1024;
    int ticks = 0;
    while (c.protocol->packets.size() < sizes.size()) {
        KvNetTest::SendWithinWindow(c, sizes, window, sent, inFlight);
        const size_t before = c.protocol->packets.size();
        c.client.Update();
        s.server.Update();
        c.client.Update();
        for (size_t i = before; i < c.protocol->packets.size(); ++i) inFlight -= sizes[i];
        ASSERT_LT(++ticks, 2000000) << "sent " << sent << " server read " << s.protocol->packets.size()
                                    << " client read " << c.protocol->packets.size() << " in flight " << inFlight;
        // The receive streams stay within their bound.
        for (const auto& session : s.server.GetSessions()) ASSERT_LE(session->recvStream.Count(), Session::kMaxBufferedRecvBytes);
    }
    ASSERT_NO_FATAL_FAILURE(KvNetTest::ExpectEchoedInOrder(*s.protocol, *c.protocol, sizes));
}

// An in-process peer that never reads (a client whose frame stopped, a switch that keeps a silent
// session open) does not have every byte kept for it: past the server's in-process backlog its
// session is closed with a reason in the log, what waited for it is freed, and its end of the
// connection reports it closed. A peer that reads, or that lags within the backlog, is served.
TEST(InProcessServer, APeerThatNeverReadsIsClosedPastItsBacklogAndItsBytesFreed)
{
    NetworkServer::Limits limits;
    limits.inProcessSendBacklogBytes = 64 * 1024;
    KvNetTest::TestServer s(KvNetTest::Transport::InProcess, limits);
    Client reader(s.port);
    Client silent(s.port);
    Client lagging(s.port);
    for (Client* c : {&reader, &silent, &lagging}) c->client.Update();
    s.server.Update();
    ASSERT_EQ(s.server.SessionCount(), 3u);
    auto handleOf = [](Client& c) { return static_cast<int>(c.client.GetSession().socket.GetHandler()); };
    SocketCollection& network = SocketCollection::Instance();

    const std::vector<uint8_t> packet(4000, 5);
    unsigned most = 0;
    int ticks = 0;
    std::string log;
    while (s.collection.closed.empty()) {
        ASSERT_LT(++ticks, 100) << "the backlog never closed the silent session";
        for (size_t i = 0; i < 3; ++i) s.protocol->Write(s.Entity(i), 1, packet);
        log += KvTest::Logged([&] { s.server.Update(); });
        reader.client.Update();
        // The lagging peer reads every fourth tick: at most four ticks' bytes wait for it.
        if (ticks % 4 == 0) lagging.client.Update();
        most = std::max(most, network.PendingBytes(handleOf(silent)));
    }
    ASSERT_EQ(s.collection.closed.size(), 1u);
    EXPECT_EQ(s.collection.closed[0], &s.Entity(1)) << "the silent one, and only it, is closed";
    // Closed in the tick that passed the bound, not before: the tick before, one more packet
    // would pass it.
    EXPECT_LE(most, limits.inProcessSendBacklogBytes);
    EXPECT_GT(most + packet.size() + 16, limits.inProcessSendBacklogBytes);
    EXPECT_NE(log.find("In-process client"), std::string::npos) << log;
    EXPECT_NE(log.find("unread"), std::string::npos) << log;
    EXPECT_EQ(network.PendingBytes(handleOf(silent)), 0u) << "what waited for it is freed at once";
    EXPECT_EQ(s.server.SessionCount(), 2u);

    // Later sends to it are not kept either; its end sees the connection closed.
    for (int i = 0; i < 3; ++i) {
        for (size_t k : {size_t(0), size_t(2)}) s.protocol->Write(s.Entity(k), 1, packet);
        s.server.Update();
        reader.client.Update();
        lagging.client.Update();
    }
    EXPECT_EQ(network.PendingBytes(handleOf(silent)), 0u);
    EXPECT_FALSE(silent.client.IsReceiveEnded());
    KvTest::Logged([&] { silent.client.Update(); });
    EXPECT_TRUE(silent.client.IsReceiveEnded());
    EXPECT_TRUE(silent.protocol->packets.empty()) << "no part of a dropped stream is read";

    // The others got every packet sent to them.
    EXPECT_EQ(reader.protocol->packets.size(), static_cast<size_t>(ticks + 3));
    EXPECT_EQ(lagging.protocol->packets.size(), static_cast<size_t>(ticks + 3));
    EXPECT_FALSE(reader.client.IsReceiveEnded());
    EXPECT_FALSE(lagging.client.IsReceiveEnded());
    EXPECT_EQ(s.collection.closed.size(), 1u);
}

