/*
 * Exercises the socket wrapper, the poller and the socket log lines against real TCP connections
 * on the loopback address. Most tests start from a TcpPair, act on one end and watch the other,
 * telling a time-out, a closed peer and a failure apart by return values and flags. The log tests
 * run an action between two marker lines and read back what was written in between. Copies of a
 * Socket share one handle, so a test that wraps a handle twice closes it through one object and
 * clears the other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "network/kvsession.h"
#include "network/kvsocket.h"
#include "platform/kvclock.h"
#include "platform/kvepoll.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"
#include "utils/kvlog.h"

using namespace Kelvane;
using KvTest::ThrownText;

namespace {
// A listening TCP socket on an ephemeral loopback port, a client connected to it and the
// accepted end.
struct TcpPair {
    Socket host = Socket::TcpHostSocket();
    unsigned short port = 0;
    Socket client;
    Socket accepted;

    TcpPair()
    {
        host.StartHost(port);
        // Connect can return before Accept is called because the system completes the connection
        // in the listen queue. That lets one thread set up both ends.
        client = Socket::TcpSocket();
        client.Connect(Address("127.0.0.1", port));
        accepted = host.Accept();
    }
    ~TcpPair()
    {
        client.Close();
        accepted.Close();
        host.Close();
    }
};
} // namespace

TEST(TcpSocket, StartHostReturnsThePortTheSystemChose)
{
    Socket host = Socket::TcpHostSocket();
    ASSERT_TRUE(host.Enabled());
    EXPECT_FALSE(host.Fake());
    unsigned short port = 0;
    host.StartHost(port);
    EXPECT_NE(port, 0);

    // The same port again cannot be bound while the first one listens.
    Socket second = Socket::TcpHostSocket();
    // A copy, because StartHost takes its argument by reference and may write to it.
    unsigned short same = port;
    const std::string text = ThrownText<Exception>([&] { second.StartHost(same); });
    // rfind with position 0 matches only at the start of the text. The error number that follows
    // differs between systems, so it is left out.
    EXPECT_EQ(text.rfind("Failed to bind address. Error Code:", 0), 0u) << text;
    second.Close();
    host.Close();
}

TEST(TcpSocket, BytesTravelAndTheAddressIsThePeers)
{
    TcpPair p;
    ASSERT_TRUE(p.accepted.Enabled());
    const Address peer = p.accepted.GetAddress();
    EXPECT_EQ(peer.m_host, "127.0.0.1");
    EXPECT_NE(peer.m_port, 0);
    EXPECT_EQ(peer.m_family, Address::kFamilyIPv4);
    // GetAddress reports the far end: from the client that is the listening port, and from the
    // accepted socket the client's own port.
    EXPECT_EQ(p.client.GetAddress().m_port, p.port);

    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(p.client.Send(data.data(), static_cast<unsigned>(data.size())));
    EXPECT_TRUE(p.client.Send(data.data(), 0));
    std::vector<uint8_t> got;
    uint8_t buffer[4096];
    // TCP keeps no message boundaries, so the 100000 bytes arrive in pieces of any size up to the
    // buffer's 4096 and have to be collected.
    while (got.size() < data.size()) {
        // Both flags start true, so the check on closed passes only if Recieve clears it.
        bool timedOut = true, closed = true;
        const unsigned n = p.accepted.Recieve(buffer, sizeof(buffer), timedOut, closed);
        ASSERT_FALSE(closed);
        ASSERT_GT(n, 0u);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, data);
}

TEST(TcpSocket, AReceiveThatTimesOutSetsOnlyTimedOut)
{
    TcpPair p;
    p.accepted.SetTimeOut(30, 0);
    uint8_t buffer[16];
    // Each flag starts at the opposite of what is expected, which proves that Recieve writes both.
    // The count is 0 for a time-out and for a closed peer alike, so callers depend on the flags.
    bool timedOut = false, closed = true;
    const uint64_t start = Platform::TickCountMs();
    EXPECT_EQ(p.accepted.Recieve(buffer, sizeof(buffer), timedOut, closed), 0u);
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(closed);
    // Asks for 20 of the 30 ms to leave slack for a coarse clock. A value taken as microseconds
    // would return far sooner.
    EXPECT_GE(Platform::TickCountMs() - start, 20u) << "the time-out is in milliseconds";
}

TEST(TcpSocket, ThePeerClosingIsSeenAsClosed)
{
    TcpPair p;
    p.client.Close();
    uint8_t buffer[16];
    bool timedOut = true, closed = false;
    EXPECT_EQ(p.accepted.Recieve(buffer, sizeof(buffer), timedOut, closed), 0u);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(timedOut);
}

TEST(TcpSocket, SendingToAVanishedPeerFailsWithoutASignal)
{
    TcpPair p;
    p.accepted.Close();
    std::vector<uint8_t> data(64 * 1024, 1);
    bool failed = false;
    // The first sends may still be taken by the system; soon one fails (EPIPE or a reset), and
    // the process, which would die of SIGPIPE otherwise, goes on.
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !p.client.Send(data.data(), static_cast<unsigned>(data.size()));
        if (!failed) Platform::SleepMs(1);
    }
    EXPECT_TRUE(failed);
    // A broken connection gives a negative result, distinct from the 0 that means the system's
    // buffers are full.
    EXPECT_LT(p.client.SendSome(data.data(), 100), 0);
}

TEST(TcpSocket, SendSomeTakesWhatFitsWithoutWaiting)
{
    TcpPair p;
    std::vector<uint8_t> data(1 << 20, 7);
    long total = 0;
    // Nobody reads: the system's buffers fill and a send takes nothing more, at once.
    for (int i = 0; i < 200; ++i) {
        // The socket was not made non-blocking, so SendSome itself must not wait. It may take part
        // of the data, and the caller has to go on from the count returned.
        const long n = p.client.SendSome(data.data(), static_cast<unsigned>(data.size()));
        ASSERT_GE(n, 0);
        if (n == 0) break;
        total += n;
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(p.client.SendSome(data.data(), static_cast<unsigned>(data.size())), 0);
}

TEST(TcpSocket, ConnectingToAClosedPortFails)
{
    // A port that was free a moment ago: listen, note it, close.
    Socket probe = Socket::TcpHostSocket();
    unsigned short port = 0;
    probe.StartHost(port);
    probe.Close();
    Socket s = Socket::TcpSocket();
    const std::string text = ThrownText<Exception>([&] { s.Connect(Address("127.0.0.1", port)); });
    // Built after the throw: a failed connect leaves the handle in the socket, which therefore
    // still has to be closed below.
    const std::string expect = "Connect failed. Socket: " + std::to_string(s.GetHandler()) + " Error code: ";
    EXPECT_EQ(text.rfind(expect, 0), 0u) << text;
    const std::string bad = ThrownText<Exception>([&] { s.Connect(Address("not an address", port)); });
    EXPECT_EQ(bad.rfind("Connect failed.", 0), 0u) << bad;
    s.Close();
}

TEST(TcpSocket, MovesCopiesAndCloses)
{
    Socket a = Socket::TcpSocket();
    const unsigned handle = a.GetHandler();
    Socket b(std::move(a));
    EXPECT_FALSE(a.Enabled()) << "a moved-from socket has no handle";
    EXPECT_EQ(b.GetHandler(), handle);
    a.Close(); // without a handle: nothing

    Socket c;
    EXPECT_FALSE(c.Enabled());
    EXPECT_EQ(c.GetHandler(), 0xFFFFFFFFu);
    c = b; // a copy shares the handle
    EXPECT_EQ(c.GetHandler(), handle);
    EXPECT_TRUE(b.Enabled());
    // Assignment closes the target's old handle, so without a check for itself this would close
    // the very handle it is to keep.
    c = c; // a self-assignment keeps it open
    EXPECT_TRUE(c.Enabled());
    Socket d = Socket::TcpSocket();
    d = std::move(b); // closes d's own handle first
    EXPECT_EQ(d.GetHandler(), handle);
    EXPECT_FALSE(b.Enabled());
    d.Close();
    EXPECT_FALSE(d.Enabled());
    c.m_handle = c.m_invalidHandle; // the handle was closed through d

    Address address("10.1.2.3", 77);
    Address copy = address;
    Address moved = std::move(address);
    EXPECT_EQ(copy.m_host, "10.1.2.3");
    EXPECT_EQ(moved.m_port, 77);
    EXPECT_EQ(moved.m_family, 2);
}

TEST(TcpSocket, AFailedAddressQueryIsAllZero)
{
    // Has a handle but no peer to ask about, while the socket further down has no handle at all.
    // Both give the zero address instead of an exception.
    Socket unconnected = Socket::TcpSocket();
    const Address a = unconnected.GetAddress();
    EXPECT_EQ(a.m_host, "0.0.0.0");
    EXPECT_EQ(a.m_port, 0);
    unconnected.Close();
    const Address none = Socket().GetAddress();
    EXPECT_EQ(none.m_host, "0.0.0.0");
}

TEST(TcpSocket, ShutdownWakesABlockedAccept)
{
    Socket host = Socket::TcpHostSocket();
    unsigned short port = 0;
    host.StartHost(port);
    bool returned = false;
    // Starts with an open handle, so the disabled state at the end must come from what Accept
    // returned.
    Socket result = Socket::TcpSocket();
    std::thread waiter([&] {
        result = host.Accept();
        returned = true;
    });
    // Gives the thread time to block in Accept, so that Shutdown meets a waiting call.
    Platform::SleepMs(20);
    host.Shutdown();
    // Joining before Close keeps the handle open while the thread may still use it, and makes the
    // plain bool readable here without a lock.
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result.Enabled());
    host.Close();
}

TEST(Poller, ReportsReadableSocketsByKeyAndWakes)
{
    Platform::Poller poller;
    ASSERT_TRUE(poller.Valid());
    TcpPair p;
    const int fd = static_cast<int>(p.accepted.GetHandler());
    ASSERT_TRUE(poller.Add(fd, 42));
    EXPECT_FALSE(poller.Add(fd, 43)) << "already watched";
    EXPECT_FALSE(poller.Add(-1, 1));

    Platform::PollEvent events[8];
    bool woken = true;
    // A time-out of 0 looks once and returns. woken starts true and has to be cleared when nobody
    // called Wake.
    EXPECT_EQ(poller.Wait(events, 8, 0, woken), 0);
    EXPECT_FALSE(woken);

    const uint8_t byte = 5;
    ASSERT_TRUE(p.client.Send(&byte, 1));
    int n = poller.Wait(events, 8, 1000, woken);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(events[0].key, 42u);
    EXPECT_TRUE(events[0].readable);

    poller.Wake();
    // The byte sent above is still unread, so the socket may be reported along with the wake; the
    // count is left unchecked for that reason.
    n = poller.Wait(events, 8, 1000, woken);
    EXPECT_TRUE(woken);

    ASSERT_TRUE(poller.Remove(fd));
    EXPECT_FALSE(poller.Remove(fd));
    // That unread byte would still make the socket readable, so 0 events here can only come from
    // the removal.
    EXPECT_EQ(poller.Wait(events, 8, 0, woken), 0) << "a removed socket is not reported";

    // A wake from another thread ends a wait without a time-out.
    std::thread waker([&] {
        Platform::SleepMs(20);
        poller.Wake();
    });
    const uint64_t start = Platform::TickCountMs();
    n = poller.Wait(events, 8, -1, woken);
    waker.join();
    // A wake shows in woken alone and takes up no entry in events.
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(woken);
    EXPECT_LT(Platform::TickCountMs() - start, 5000u);
}

TEST(Poller, ReportsAClosedPeer)
{
    Platform::Poller poller;
    TcpPair p;
    ASSERT_TRUE(poller.Add(static_cast<int>(p.accepted.GetHandler()), 7));
    p.client.Close();
    Platform::PollEvent events[4];
    bool woken = false;
    ASSERT_EQ(poller.Wait(events, 4, 1000, woken), 1);
    EXPECT_EQ(events[0].key, 7u);
    // A closed peer is reported as readable, so the reader calls Recieve and learns of the end
    // there.
    EXPECT_TRUE(events[0].readable);
}

namespace {
// The log lines written between two markers.
std::vector<std::string> LinesLoggedDuring(const std::function<void()>& action)
{
    Log::Debug("marker-begin");
    action();
    Log::Debug("marker-end");
    std::ifstream in(Log::GetLogFilePath().c_str());
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("marker-begin") != std::string::npos) {
            inside = true;
            // The log file keeps earlier markers too. Clearing at every begin marker leaves just
            // the lines of the latest pair.
            lines.clear();
        } else if (line.find("marker-end") != std::string::npos) {
            inside = false;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}
} // namespace

TEST(TcpSocketLog, CloseWritesItsLineOnlyWithAHandle)
{
    Socket none;
    EXPECT_TRUE(LinesLoggedDuring([&] { none.Close(); }).empty());
    Socket s = Socket::TcpSocket();
    const unsigned handle = s.GetHandler();
    const std::vector<std::string> lines = LinesLoggedDuring([&] { s.Close(); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[DEBUG]Close socket: " + std::to_string(handle)), std::string::npos) << lines[0];
    EXPECT_TRUE(LinesLoggedDuring([&] { s.Close(); }).empty()) << "closed once, then without a handle";

    // For callers that write their own line.
    Socket quiet = Socket::TcpSocket();
    EXPECT_TRUE(LinesLoggedDuring([&] { quiet.CloseWithoutLog(); }).empty());
    EXPECT_FALSE(quiet.Enabled());
}

TEST(TcpSocketLog, RecieveAllOnATimeOutAppendsNothingAndGoesOn)
{
    TcpPair p;
    Session session;
    // Shares the handle with p.accepted, so the time-out set next applies to that connection and
    // keeps the first RecieveAll from waiting for ever.
    session.socket = Socket(p.accepted.GetHandler());
    session.socket.SetTimeOut(20, 0);
    Array<uint8_t, 1024> buffer;
    EXPECT_TRUE(session.RecieveAll(buffer));
    EXPECT_EQ(session.recvStream.Count(), 0u);
    p.client.Close();
    // Unlike the time-out, the peer's close makes RecieveAll return false, and it writes exactly
    // one line naming the handle.
    const std::vector<std::string> lines = LinesLoggedDuring([&] { EXPECT_FALSE(session.RecieveAll(buffer)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Socket (" + std::to_string(p.accepted.GetHandler()) + ") intended to close."), std::string::npos);
    session.socket.m_handle = session.socket.m_invalidHandle; // closed by the pair
}
