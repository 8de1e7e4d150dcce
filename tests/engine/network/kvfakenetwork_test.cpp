/*
 * Exercises an in-process network that stands in for TCP: SocketCollection hands out integer
 * handles and 16-bit ports and moves bytes through memory buffers. A client connects by port
 * number and waits in the host's queue until Accept() creates a third socket, the host's end of
 * that connection. Each direction has its own TempBytes buffer, which the sender fills and the
 * other end drains. Most tests build a private collection, while the last one goes through the
 * Socket class on the shared process-wide instance. Ports have to be allocated before connecting,
 * because the port is how the host is found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/kvfakenetwork.h"
#include "network/kvsocket.h"

using namespace Kelvane;
using namespace Kelvane::FakeNetwork;

namespace {
// Byte i is seed + 7 * i, cut to 8 bits: with seed 1 the bytes run 1, 8, 15, and index 37 gives
// 260, stored as 4. Neighbouring bytes always differ, and different seeds tell the two directions
// apart.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Appends what one receive returned to out, so repeated calls rebuild the whole stream. timedOut
// starts as true to prove that the call itself clears it.
unsigned Receive(SocketCollection& net, int handle, std::vector<uint8_t>& out, unsigned size, bool& closed)
{
    std::vector<uint8_t> buffer(size);
    bool timedOut = true;
    const unsigned n = net.Recieve(handle, buffer.data(), size, timedOut, closed);
    EXPECT_FALSE(timedOut);
    // Only the first n bytes were filled in; the rest of the buffer is still zeros and must not
    // reach out.
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return n;
}

// A host listening on its port and a client queued on it.
struct Connected {
    SocketCollection net;
    int host = 0;
    int client = 0;
    // The host's end of the connection, a handle of its own. It is 0 when the accept found nobody.
    int accepted = 0;
    uint16_t hostPort = 0;
    uint16_t clientPort = 0;

    // The host needs its port before Connect() can name it, and the client must be queued before
    // Accept() is called. On this fresh network the host gets port 1 and the client port 2.
    // Nothing is asserted here, so a test that depends on the connection checks accepted itself.
    Connected()
    {
        host = net.CreateSocket(true);
        net.AllocatePort(host, hostPort);
        client = net.CreateSocket(false);
        net.AllocatePort(client, clientPort);
        net.Connect(client, hostPort);
        accepted = net.Accept(host);
    }
};
} // namespace

TEST(FakeNetwork, PortsAreIssuedInOrderAndReusedLastInFirstOut)
{
    SocketCollection net;
    const int host = net.CreateSocket(true);
    uint16_t hostPort = 0;
    net.AllocatePort(host, hostPort);
    EXPECT_EQ(hostPort, 1);
    const int client = net.CreateSocket(false);
    uint16_t clientPort = 0;
    net.AllocatePort(client, clientPort);
    EXPECT_EQ(clientPort, 2);
    EXPECT_EQ(net.GetElement(client).m_port, 2);

    net.Close(host);
    // A closed socket's port goes on a free list, and that list is used before any new number is
    // issued.
    EXPECT_EQ(net.FreePortCount(), 1);
    const int next = net.CreateSocket(false);
    uint16_t nextPort = 0;
    net.AllocatePort(next, nextPort);
    EXPECT_EQ(nextPort, 1) << "the port the host gave back";
    // The free list is empty again, so numbering goes on from where it stopped, at 3.
    const int fresh = net.CreateSocket(true);
    uint16_t freshPort = 0;
    net.AllocatePort(fresh, freshPort);
    EXPECT_EQ(freshPort, 3);

    // Closing two in a row: the last one given back is the first one reused.
    net.Close(next);
    net.Close(client);
    // Port 1 was given back first and port 2 after it, so x gets 2 and y gets 1.
    uint16_t a = 0, b = 0;
    const int x = net.CreateSocket(true);
    net.AllocatePort(x, a);
    const int y = net.CreateSocket(true);
    net.AllocatePort(y, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST(FakeNetwork, HandlesAreNeverReusedAndAHostWithoutAPortGivesNoneBack)
{
    SocketCollection net;
    const int first = net.CreateSocket(true);
    const int second = net.CreateSocket(false);
    // Handles start at 1, which leaves 0 for Accept() to mean that there is no connection.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // This host never had a port allocated. If its close put 0 on the free list, a later socket
    // would be given port 0.
    net.Close(first);
    EXPECT_EQ(net.FreePortCount(), 0) << "port 0 was never given out";
    EXPECT_EQ(net.CreateSocket(true), 3);
}

TEST(FakeNetwork, PortsWrapAfter65535)
{
    SocketCollection net;
    uint16_t port = 0;
    // The counter is an int because a uint16_t could never exceed 65535 and the loop would not
    // end.
    for (int i = 1; i <= 65535; ++i) {
        net.AllocatePort(net.CreateSocket(false), port);
        ASSERT_EQ(port, i);
    }
    // No socket was closed, so the free list is empty and the number comes from the counter. It
    // steps from 65535 to 1, passing over 0, even though the first client still holds port 1.
    const int h = net.CreateSocket(true);
    net.AllocatePort(h, port);
    EXPECT_EQ(port, 1);
}

TEST(FakeNetwork, ConnectingWhereNoHostListensIsSilentAndNeverAccepted)
{
    SocketCollection net;
    const int host = net.CreateSocket(true);
    uint16_t hostPort = 0;
    net.AllocatePort(host, hostPort);
    const int client = net.CreateSocket(false);
    uint16_t clientPort = 0;
    net.AllocatePort(client, clientPort);
    // Port 101 was never issued. Connect() reports nothing to its caller, so the test looks at the
    // real host to see that its queue stayed empty.
    net.Connect(client, static_cast<uint16_t>(hostPort + 100));
    EXPECT_EQ(net.Accept(host), 0);
    EXPECT_EQ(net.GetElement(host).m_hostData->pendingClients.Count(), 0);
}

// Only a host's port is listened on: not a client's, not a port never issued, not 0, and not a
// host's once it has closed.
TEST(FakeNetwork, OnlyAnOpenHostsPortIsListenedOn)
{
    SocketCollection net;
    const int host = net.CreateSocket(true);
    // The host already exists here, but it must not be found under port 0 while it waits for a
    // real one.
    EXPECT_FALSE(net.IsListening(0)) << "a host without a port";
    uint16_t hostPort = 0;
    net.AllocatePort(host, hostPort);
    const int client = net.CreateSocket(false);
    uint16_t clientPort = 0;
    net.AllocatePort(client, clientPort);
    EXPECT_TRUE(net.IsListening(hostPort));
    EXPECT_FALSE(net.IsListening(clientPort));
    EXPECT_FALSE(net.IsListening(static_cast<uint16_t>(hostPort + 100)));
    EXPECT_FALSE(net.IsListening(0));
    net.Close(host);
    EXPECT_FALSE(net.IsListening(hostPort));
}

TEST(FakeNetwork, PendingClientsAreAcceptedOldestFirst)
{
    SocketCollection net;
    const int host = net.CreateSocket(true);
    uint16_t hostPort = 0;
    net.AllocatePort(host, hostPort);
    std::vector<int> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(net.CreateSocket(false));
        uint16_t p = 0;
        net.AllocatePort(clients.back(), p);
        net.Connect(clients.back(), hostPort);
    }
    const int a = net.Accept(host);
    const int b = net.Accept(host);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Each accept takes one client off the queue, so the third finds it empty and returns 0.
    EXPECT_EQ(net.Accept(host), 0);
    const SocketCollection::Element ea = net.GetElement(a);
    const SocketCollection::Element eb = net.GetElement(b);
    EXPECT_EQ(ea.m_style, FAKE_STYLE::CLIENT_IN_HOST);
    EXPECT_EQ(ea.m_clientInHostData->clientSocket, clients[0]);
    EXPECT_EQ(eb.m_clientInHostData->clientSocket, clients[1]);
    EXPECT_EQ(ea.m_clientInHostData->hostSocket, host);
    // The clients hold ports 2 and 3, so each accepted end is told apart by its port; none of them
    // shows the host's port 1.
    EXPECT_EQ(ea.m_port, net.GetElement(clients[0]).m_port) << "an accepted connection carries its client's port";
    EXPECT_EQ(net.ClientInHostHandles(host), (std::vector<int>{a, b}));
    // An unknown host gives an empty list here, unlike GetElement(), which throws for an unknown
    // handle.
    EXPECT_TRUE(net.ClientInHostHandles(host + 1000).empty());
}

TEST(FakeNetwork, AClientThatClosedBeforeItsAcceptStopsThatAccept)
{
    SocketCollection net;
    const int host = net.CreateSocket(true);
    uint16_t hostPort = 0;
    net.AllocatePort(host, hostPort);
    const int gone = net.CreateSocket(false);
    const int waiting = net.CreateSocket(false);
    uint16_t p = 0;
    net.AllocatePort(gone, p);
    net.AllocatePort(waiting, p);
    net.Connect(gone, hostPort);
    net.Connect(waiting, hostPort);
    // Closing does not take the client out of the host's queue. The stale entry is found only when
    // an accept reaches it.
    net.Close(gone);
    // The queue holds gone, then waiting. This accept uses up the first entry and returns 0
    // without trying the next, so a 0 does not prove that the queue is empty.
    EXPECT_EQ(net.Accept(host), 0) << "the closed client's entry is dropped";
    const int accepted = net.Accept(host);
    ASSERT_GT(accepted, 0) << "the next pending client waits for the next accept";
    EXPECT_EQ(net.GetElement(accepted).m_clientInHostData->clientSocket, waiting);
}

TEST(FakeNetwork, BytesTravelBothWaysInOrder)
{
    Connected c;
    ASSERT_GT(c.accepted, 0);
    const std::vector<uint8_t> up = Pattern(3000, 3);
    c.net.Send(c.client, up.data(), 1000);
    c.net.Send(c.client, up.data() + 1000, 2000);
    const std::vector<uint8_t> down = Pattern(10, 9);
    c.net.Send(c.accepted, down.data(), static_cast<unsigned>(down.size()));
    c.net.Send(c.host, down.data(), 5); // a host takes nothing
    // PendingBytes() counts what is waiting to be read at the given handle, not what that handle
    // has sent.
    EXPECT_EQ(c.net.PendingBytes(c.accepted), 3000u);
    EXPECT_EQ(c.net.PendingBytes(c.client), 10u);

    std::vector<uint8_t> got;
    bool closed = true;
    // The sends of 1000 and 2000 bytes merge into one stream, so chunks follow the reader's size:
    // 1024 + 1024 + 952 = 3000. The final 0 comes with closed false, which means no data for now
    // rather than the end of the connection.
    const std::vector<unsigned> expectChunks = {1024, 1024, 952, 0};
    for (unsigned expect : expectChunks) {
        EXPECT_EQ(Receive(c.net, c.accepted, got, 1024, closed), expect);
        EXPECT_FALSE(closed);
    }
    EXPECT_EQ(got, up);
    std::vector<uint8_t> back;
    EXPECT_EQ(Receive(c.net, c.client, back, 1024, closed), 10u);
    EXPECT_EQ(back, down);
    std::vector<uint8_t> none;
    EXPECT_EQ(Receive(c.net, c.host, none, 1024, closed), 0u);
    EXPECT_FALSE(closed);
}

TEST(FakeNetwork, BuffersKeepSmallMemoryAndReleaseLarge)
{
    struct Case {
        unsigned size;
        bool memoryKept;
    };
    // The sizes sit on both sides of the limit: a drained buffer keeps its memory up to 2047 bytes
    // and gives it up from 2048. In both cases the read position returns to 0, so the next append
    // starts at the front.
    for (const Case& c : {Case{1000, true}, Case{2047, true}, Case{2048, false}, Case{3000, false}}) {
        SCOPED_TRACE(c.size);
        TempBytes buffer;
        const std::vector<uint8_t> data = Pattern(c.size);
        buffer.Append(data.data(), c.size);
        std::vector<uint8_t> out(c.size);
        EXPECT_EQ(buffer.Read(out.data(), c.size), c.size);
        EXPECT_EQ(out, data);
        EXPECT_EQ(buffer.bytes.GetReadPosition(), 0u);
        EXPECT_EQ(buffer.bytes.Count(), 0u);
        EXPECT_EQ(buffer.bytes.Capacity() > 0, c.memoryKept);
    }
}

TEST(FakeNetwork, APartlyReadBufferDropsWhatWasRead)
{
    TempBytes buffer;
    const std::vector<uint8_t> data = Pattern(200000);
    buffer.Append(data.data(), static_cast<unsigned>(data.size()));
    std::vector<uint8_t> expect = data;
    std::vector<uint8_t> got;
    std::vector<uint8_t> chunk(1024);
    size_t appended = data.size();
    // A writer that keeps adding while the reader takes 1024 at a time: the buffer is never empty.
    for (int round = 0; round < 250; ++round) {
        const unsigned n = buffer.Read(chunk.data(), 1024);
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        if (round % 2 == 0) {
            // The source shifts with the round, so the appended blocks start with different bytes
            // and a lost or repeated block shows up in the final comparison.
            buffer.Append(data.data() + round, 700);
            expect.insert(expect.end(), data.begin() + round, data.begin() + round + 700);
            appended += 700;
        }
        // What is held is never much more than twice what is still unread.
        ASSERT_LE(buffer.bytes.Count(), 2 * buffer.Unread() + TempBytes::kCompactAt + 1024);
    }
    EXPECT_LT(static_cast<size_t>(buffer.bytes.Count()), appended) << "consumed bytes were dropped";
    ASSERT_GT(buffer.Unread(), 0u);
    std::vector<uint8_t> rest(static_cast<size_t>(buffer.Unread()));
    buffer.Read(rest.data(), static_cast<unsigned>(rest.size()));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expect);
}

TEST(FakeNetwork, WhatAClientSentBeforeClosingIsStillDelivered)
{
    Connected c;
    const std::vector<uint8_t> last = Pattern(1500);
    c.net.Send(c.client, last.data(), static_cast<unsigned>(last.size()));
    c.net.Close(c.client);
    EXPECT_TRUE(c.net.GetElement(c.accepted).m_clientInHostData->clientClosed);
    std::vector<uint8_t> got;
    bool closed = true;
    // The 1500 bytes come out as 1024 + 476. The read that empties the buffer still reports closed
    // as false; only the next one, which returns 0 bytes, reports the end. A reader that stopped
    // at the flag therefore loses no data.
    EXPECT_EQ(Receive(c.net, c.accepted, got, 1024, closed), 1024u);
    EXPECT_FALSE(closed);
    EXPECT_EQ(Receive(c.net, c.accepted, got, 1024, closed), 476u);
    EXPECT_FALSE(closed);
    EXPECT_EQ(Receive(c.net, c.accepted, got, 1024, closed), 0u);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, last);
}

TEST(FakeNetwork, LongRunsChangeHandsWithoutACopyAndShortOnesAreCopied)
{
    const unsigned longRun = TempBytes::kHandOverFrom;
    const std::vector<uint8_t> data = Pattern(3 * longRun);
    // Builds a stream from a slice of data. The slices taken below follow one another, longRun,
    // then 100, then 2 * longRun - 100, so together they are all of data and can be compared with
    // it in one go.
    auto streamOf = [&](unsigned from, unsigned count) {
        ByteStream s;
        s.AddBatch(data.data() + from, count);
        return s;
    };

    // Sending: a long stream's storage is taken over when nothing waits; otherwise it is copied
    // behind what waits. Either way the sender is left empty.
    TempBytes buffer;
    ByteStream first = streamOf(0, longRun);
    // The address is noted before Take(), because afterwards first is empty. Finding the same
    // address in the buffer proves that the storage changed hands instead of being copied.
    const uint8_t* storage = first.Data();
    buffer.Take(first);
    EXPECT_EQ(buffer.bytes.Data(), storage) << "taken over";
    EXPECT_EQ(first.ReadableCount(), 0u);
    ByteStream second = streamOf(longRun, 100);
    const unsigned kept = second.Capacity();
    buffer.Take(second);
    EXPECT_EQ(second.Count(), 0u);
    EXPECT_EQ(second.Capacity(), kept) << "a short stream keeps its memory";
    // This run is long too, but bytes are already waiting, so it has to be copied behind them to
    // keep the order.
    ByteStream third = streamOf(longRun + 100, 2 * longRun - 100);
    buffer.Take(third);
    EXPECT_EQ(buffer.Unread(), 3 * longRun);

    // Receiving: part of it is copied out, the rest stays; an empty target then takes over what is
    // left only when it is a long run read from the start.
    ByteStream target;
    // After this partial read the target is no longer empty, so the next move must append rather
    // than swap storage, which would lose these 1000 bytes.
    EXPECT_EQ(buffer.MoveTo(target, 1000), 1000u);
    // Asking for 1 << 30 means everything there is: the result is capped at what is unread.
    EXPECT_EQ(buffer.MoveTo(target, 1u << 30), 3 * longRun - 1000) << "appended to what the target holds";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), target.Data()));
    EXPECT_EQ(buffer.Unread(), 0u);

    TempBytes whole;
    ByteStream long2 = streamOf(0, 2 * longRun);
    whole.Take(long2);
    const uint8_t* wholeStorage = whole.bytes.Data();
    ByteStream empty;
    // Nothing has been read from the buffer, the target is empty and the whole run is asked for,
    // so the storage itself can be passed on.
    EXPECT_EQ(whole.MoveTo(empty, 2 * longRun), 2 * longRun);
    EXPECT_EQ(empty.Data(), wholeStorage) << "handed over";
    EXPECT_EQ(empty.ReadableCount(), 2 * longRun);
    EXPECT_TRUE(std::equal(empty.Data(), empty.Data() + 2 * longRun, data.begin()));
    EXPECT_EQ(whole.Unread(), 0u);

    // A closed reader takes nothing.
    TempBytes gone;
    // With the flag set, Take() stores nothing but still empties the source, so the sender sees
    // the same result as after a normal send.
    gone.readerGone = true;
    ByteStream dropped = streamOf(0, longRun);
    gone.Take(dropped);
    EXPECT_EQ(gone.Unread(), 0u);
    EXPECT_EQ(dropped.Count(), 0u);
}

TEST(FakeNetwork, StreamsSentAndReceivedWholeArriveInOrder)
{
    Connected c;
    const std::vector<uint8_t> data = Pattern(30000, 5);
    unsigned at = 0;
    // The sizes mix short and long streams and add up to 30000, so a copied part next to a
    // taken-over one must still keep its place.
    for (unsigned size : {100u, 9000u, 50u, 20850u}) {
        ByteStream s;
        s.AddBatch(data.data() + at, size);
        c.net.SendStream(c.client, s);
        EXPECT_EQ(s.ReadableCount(), 0u);
        at += size;
    }
    ByteStream got;
    bool closed = true;
    // The 5000 bytes cross a send boundary: all 100 of the first stream and 4900 of the second.
    EXPECT_EQ(c.net.RecieveInto(c.accepted, got, 5000, closed), 5000u) << "at most what was asked";
    EXPECT_FALSE(closed);
    // The remaining 25000 bytes are added behind the 5000 that got already holds, which is why the
    // comparison covers all of data.
    EXPECT_EQ(c.net.RecieveInto(c.accepted, got, 1u << 30, closed), 25000u);
    EXPECT_EQ(std::vector<uint8_t>(got.Data(), got.Data() + got.Count()), data);
    // The client goes: what it sent is read first, then the end is seen.
    ByteStream last;
    last.AddBatch(data.data(), 10);
    c.net.SendStream(c.client, last);
    c.net.Close(c.client);
    ByteStream tail;
    EXPECT_EQ(c.net.RecieveInto(c.accepted, tail, 1u << 30, closed), 10u);
    EXPECT_FALSE(closed);
    EXPECT_EQ(c.net.RecieveInto(c.accepted, tail, 1u << 30, closed), 0u);
    EXPECT_TRUE(closed);
}

TEST(FakeNetwork, SendsToAClosedEndAreDropped)
{
    Connected c;
    // The host's end goes: the client's later sends pile up nowhere.
    c.net.Close(c.accepted);
    const std::vector<uint8_t> data = Pattern(100000);
    c.net.Send(c.client, data.data(), static_cast<unsigned>(data.size()));
    // Nobody is left to read this direction, so if the bytes were kept the buffer would grow with
    // every send.
    EXPECT_EQ(c.net.GetElement(c.client).m_clientData->toHost->bytes.Count(), 0u);
    // The client is not told: its receives simply stay empty.
    std::vector<uint8_t> got;
    bool closed = true;
    // The two ends differ here: a client that closes is reported to the host's end, but closing
    // the host's end is not reported to the client.
    EXPECT_EQ(Receive(c.net, c.client, got, 1024, closed), 0u);
    EXPECT_FALSE(closed);

    // The opposite direction needs a new connection, as the first one has already lost its host's
    // end.
    Connected d;
    d.net.Close(d.client);
    d.net.Send(d.accepted, data.data(), static_cast<unsigned>(data.size()));
    EXPECT_EQ(d.net.GetElement(d.accepted).m_clientInHostData->toClient->bytes.Count(), 0u);
}

TEST(FakeNetwork, UnknownHandlesAreALookupError)
{
    SocketCollection net;
    // The handle is a real one that has been closed, so these calls show that closing removes it
    // completely.
    const int h = net.CreateSocket(false);
    net.Close(h);
    uint8_t byte = 0;
    bool timedOut = false, closed = false;
    uint16_t port = 0;
    // The calls share the locals by reference and run one at a time in the loop below, each within
    // its own try block.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"close twice", [&] { net.Close(h); }},
        {"send", [&] { net.Send(h, &byte, 1); }},
        {"receive", [&] { net.Recieve(h, &byte, 1, timedOut, closed); }},
        {"allocate a port", [&] { net.AllocatePort(h, port); }},
        {"accept", [&] { net.Accept(h); }},
        {"inspect", [&] { net.GetElement(h); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        try {
            call.second();
            // Reached only when the call returned without throwing. The failure is recorded and
            // the loop goes on to the remaining calls.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot get key from dictionary.");
        }
    }
    // Contains() and PendingBytes() accept an unknown handle and answer false and 0, so they can
    // be used to ask about a socket that may be gone.
    EXPECT_FALSE(net.Contains(h));
    EXPECT_EQ(net.PendingBytes(h), 0u);
}

TEST(FakeNetworkSocket, SocketsOnTheProcessNetwork)
{
    Socket host = Socket::TcpHostSocketFake();
    ASSERT_TRUE(host.Enabled());
    EXPECT_TRUE(host.Fake());
    // StartHost() takes the port by reference and writes the assigned one back. The instance is
    // shared by the whole process, so the test compares with 8080 and does not expect a fixed
    // number.
    unsigned short port = 8080;
    host.StartHost(port);
    EXPECT_NE(port, 8080) << "the port asked for is replaced by the one assigned";
    EXPECT_EQ(SocketCollection::Instance().GetElement(static_cast<int>(host.GetHandler())).m_port, port);

    Socket client = Socket::TcpSocketFake();
    // Only the port picks the host; the text of the address plays no part.
    client.Connect(Address("ignored text", port));
    Socket accepted = host.Accept();
    ASSERT_TRUE(accepted.Enabled());
    EXPECT_TRUE(accepted.Fake());
    // With no client waiting, Accept() gives back a Socket that is not enabled, the counterpart of
    // the handle 0 in the collection.
    EXPECT_FALSE(host.Accept().Enabled());

    client.SetTimeOut(1, 0); // nothing for an in-process socket
    // The peer address is a fixed loopback one with port 0, so it cannot be used to tell clients
    // apart.
    const Address peer = accepted.GetAddress();
    EXPECT_EQ(peer.m_host, "127.0.0.1");
    EXPECT_EQ(peer.m_port, 0);
    EXPECT_EQ(peer.m_family, 2);

    const uint8_t hello[] = {'h', 'i'};
    EXPECT_TRUE(client.Send(hello, 2));
    EXPECT_EQ(client.SendSome(hello, 0), 0);
    uint8_t buffer[8] = {0};
    bool timedOut = true, closed = true;
    EXPECT_EQ(accepted.Recieve(buffer, sizeof(buffer), timedOut, closed), 2u);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(closed);
    EXPECT_EQ(buffer[1], 'i');

    // The handle is read before closing, because the Socket no longer has one afterwards and the
    // check on the collection needs it.
    const unsigned clientHandle = client.GetHandler();
    client.Close();
    EXPECT_FALSE(client.Enabled());
    EXPECT_FALSE(client.Fake());
    client.Close(); // without a handle: nothing, and no lookup error
    EXPECT_FALSE(SocketCollection::Instance().Contains(static_cast<int>(clientHandle)));
    // The earlier receive took both bytes, so nothing is left to deliver and this first receive
    // after the close already reports the end.
    EXPECT_EQ(accepted.Recieve(buffer, sizeof(buffer), timedOut, closed), 0u);
    EXPECT_TRUE(closed);
    // These sockets live in the shared instance, so they are closed here to keep them from staying
    // there for the rest of the process.
    accepted.Close();
    host.Close();
}
