/*
 * Drives a network client tick by tick against a server in the same process, with no real sockets.
 * A protocol's Write puts a frame in its session's send stream, the sender's Update moves it into
 * the fake network, and the receiver's Update takes it out and hands the packet to its own
 * protocol. The order of the Update calls therefore decides what has arrived when a check runs.
 * The fake network is one instance shared by the whole process, so tests look into it by socket
 * handle.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "network/kvfakenetwork.h"
#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "support/kvnettest.h"

using namespace Kelvane;
using FakeNetwork::SocketCollection;
using KvNetTest::RecordingProtocol;

namespace {
// A client connected to an in-process server, with the host's end of the connection at hand.
struct Pair {
    // Declared before the server, which is given its address, so that it is destroyed after the
    // server.
    SessionEntityCollection collection;
    NetworkServer server{&collection};
    NetworkClient client;
    std::shared_ptr<RecordingProtocol> serverSide = std::make_shared<RecordingProtocol>();
    std::shared_ptr<RecordingProtocol> clientSide = std::make_shared<RecordingProtocol>();
    unsigned short port = 0;

    Pair()
    {
        server.RegisterServerBoundProtocols(serverSide);
        client.RegisterClientBoundProtocols(clientSide);
        EXPECT_TRUE(server.StartFake(port, 10));
        EXPECT_TRUE(client.StartConnectionFake("127.0.0.1", port));
        // The server accepts a waiting connection only in its tick; without this one there would
        // be no session for FirstEntity to return.
        server.Update();
    }
    SessionEntity* FirstEntity() { return server.GetSessions().at(0)->pSessionEntity; }
};
} // namespace

TEST(NetworkClient, BeforeAConnectionATickDoesNothing)
{
    NetworkClient client;
    auto reader = std::make_shared<RecordingProtocol>();
    client.RegisterClientBoundProtocols(reader);
    EXPECT_FALSE(client.IsRunning());
    ASSERT_NE(client.GetSessionEntity(), nullptr);
    EXPECT_EQ(client.GetSessionEntity()->GetSession(), &client.GetSession());
    reader->Write(*client.GetSessionEntity(), 1, {1}); // written before connecting: kept
    for (int i = 0; i < 3; ++i) client.Update();
    EXPECT_EQ(client.GetUpdateCount(), 3u);
    EXPECT_FALSE(client.GetSession().closeRequested.load());
    // One length byte, one id byte and one payload byte: the three ticks neither sent nor dropped
    // the frame.
    EXPECT_EQ(client.GetSession().sendStream.Count(), 3u);
    client.Close(); // not running: nothing
}

TEST(NetworkClient, ATickMovesEverythingWaitingIn)
{
    Pair p;
    const std::vector<uint8_t> small(2997, 0x31);
    const std::vector<uint8_t> large(200000, 0x32);
    p.serverSide->Write(*p.FirstEntity(), 1, small); // a 3000-byte frame
    p.serverSide->Write(*p.FirstEntity(), 2, large);
    p.server.Update();
    const int handle = static_cast<int>(p.client.GetSession().socket.GetHandler());
    // The small frame is 2 length bytes, 1 id byte and 2997 of payload; the large one is 3 + 1 +
    // 200000, so 203004 bytes wait in all.
    EXPECT_GT(SocketCollection::Instance().PendingBytes(handle), 203000u);
    p.client.Update();
    EXPECT_EQ(SocketCollection::Instance().PendingBytes(handle), 0u);
    ASSERT_EQ(p.clientSide->packets.size(), 2u);
    EXPECT_EQ(p.clientSide->packets[0].payload, small);
    EXPECT_EQ(p.clientSide->packets[1].payload, large);
}

TEST(NetworkClient, TheStatisticsWindowClosesEvery64Ticks)
{
    Pair p;
    for (int tick = 1; tick <= 64; ++tick) {
        p.clientSide->Write(*p.client.GetSessionEntity(), 1, std::vector<uint8_t>(8, 0)); // 10 bytes a tick
        p.serverSide->Write(*p.FirstEntity(), 2, std::vector<uint8_t>(3, 0));             // 5 bytes a tick
        // The server ticks before the client so that its 5 bytes are received in the same client
        // tick and all 64 sends fall inside the window.
        p.server.Update();
        p.client.GetSession().counter1 += 1;
        p.client.GetSession().counter2 += 2;
        p.client.Update();
        // One tick before the window closes, the running total is 63 * 10 and nothing has been
        // published yet.
        if (tick == 63) {
            EXPECT_EQ(p.client.GetSession().sentBytes, 630);
            EXPECT_EQ(p.client.GetSession().lastSentBytes, 0);
        }
    }
    const Session& s = p.client.GetSession();
    // The 64th tick moves the running totals into the last... fields, 64 * 10 here, and sets the
    // running ones back to zero.
    EXPECT_EQ(s.lastSentBytes, 640);
    EXPECT_EQ(s.lastReceivedBytes, 64 * 5);
    EXPECT_EQ(s.lastCounter1, 64);
    EXPECT_EQ(s.lastCounter2, 128);
    EXPECT_EQ(s.sentBytes, 0);
    EXPECT_EQ(s.receivedBytes, 0);
    EXPECT_EQ(s.counter1, 0);
    EXPECT_EQ(s.counter2, 0);
}

TEST(NetworkClient, TheServerDroppingTheSessionLeavesTheClientQuiet)
{
    Pair p;
    p.FirstEntity()->RequestClose();
    p.server.Update();
    EXPECT_EQ(p.server.SessionCount(), 0u);
    // The client is not told; what it sends now is dropped instead of piling up.
    for (int i = 0; i < 5; ++i) {
        p.clientSide->Write(*p.client.GetSessionEntity(), 1, std::vector<uint8_t>(5000, 1));
        p.client.Update();
    }
    EXPECT_TRUE(p.client.IsRunning());
    EXPECT_FALSE(p.client.IsReceiveEnded());
    const auto element = SocketCollection::Instance().GetElement(static_cast<int>(p.client.GetSession().socket.GetHandler()));
    // Kept, the five frames would come to 5 * 5003 bytes in the direction of the host.
    EXPECT_EQ(element.m_clientData->toHost->bytes.Count(), 0u);
}

TEST(NetworkClient, AConnectionCanBeStartedAgain)
{
    Pair p;
    // Read before the restart, because the session's socket has another handle afterwards.
    const unsigned oldHandle = p.client.GetSession().socket.GetHandler();
    EXPECT_TRUE(p.client.StartConnectionFake("127.0.0.1", p.port)); // closes the first one
    EXPECT_FALSE(SocketCollection::Instance().Contains(static_cast<int>(oldHandle)));
    p.clientSide->Write(*p.client.GetSessionEntity(), 3, {3});
    p.client.Update();
    // Over these two ticks the server drops the session whose client end is gone, accepts the new
    // connection and reads its packet.
    p.server.Update();
    p.server.Update();
    ASSERT_EQ(p.serverSide->packets.size(), 1u);
    EXPECT_EQ(p.server.SessionCount(), 1u) << "the first session went, the second came";
    p.client.Close();
    p.client.Close();
    EXPECT_TRUE(p.client.IsReceiveEnded());
    EXPECT_FALSE(p.client.GetSession().socket.Enabled());
}

TEST(NetworkClient, ABrokenFrameFromTheServerStopsReading)
{
    Pair p;
    // The length is stored 7 bits a byte, lowest first: four bytes of 0x7F give 28 one bits, and
    // 0x07 adds three more above them.
    const uint8_t tooLong[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x07}; // 2^31 - 1
    // Put straight into the send stream, since Write would add a correct length of its own.
    p.FirstEntity()->GetSession()->sendStream.AddBatch(tooLong, 5);
    p.server.Update();
    p.client.Update();
    EXPECT_TRUE(p.client.GetSessionEntity()->IsRequestClose());
    EXPECT_EQ(p.client.GetSession().recvStream.Count(), 0u);
    // Nothing more is taken in for a closing session.
    p.serverSide->Write(*p.FirstEntity(), 1, std::vector<uint8_t>(100, 1));
    p.server.Update();
    p.client.Update();
    EXPECT_EQ(p.client.GetSession().recvStream.Count(), 0u);
    EXPECT_TRUE(p.clientSide->packets.empty());
}

TEST(NetworkClient, AFullReceiveStreamTakesNoMoreUntilRead)
{
    Pair p;
    // The client's reader asks to close at the first packet, so nothing more is read and the
    // stream can only fill.
    p.clientSide->onPacket = [](const KvNetTest::Packet&, SessionEntity& e) { e.RequestClose(); };
    const std::vector<uint8_t> chunk(60000, 9);
    // Each frame is 60004 bytes, so about 5.4 million bytes are offered to a client that handles
    // just the first packet.
    for (int i = 0; i < 90; ++i) p.serverSide->Write(*p.FirstEntity(), 1, chunk);
    p.server.Update();
    unsigned largest = 0;
    for (int tick = 0; tick < 6000; ++tick) {
        p.client.Update();
        // The peak over all ticks is kept, so passing the bound for a single tick would still fail
        // the test.
        largest = std::max(largest, p.client.GetSession().recvStream.Count());
    }
    EXPECT_LE(largest, Session::kMaxBufferedRecvBytes);
    EXPECT_EQ(p.clientSide->packets.size(), 1u);
}
