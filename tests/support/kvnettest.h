#pragma once
// Helpers of the network and protocol tests: a protocol that records what it reads and writes
// packets, a collection that records its entities, a server and a client connected through the
// in-process network or loopback TCP, and deterministic packet contents.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "protocol/kvprotocols.h"

namespace KvNetTest {

struct Packet {
    unsigned id = 0;
    std::vector<uint8_t> payload;
    const Kelvane::SessionEntity* entity = nullptr;
};

// Claims the ids in `ids` (every id when empty), records each packet whole and optionally runs a
// hook after recording. Also writes packets.
class RecordingProtocol : public Kelvane::Protocols {
public:
    explicit RecordingProtocol(std::set<unsigned> ids = {}) : m_ids(std::move(ids)) {}

    Result ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity, Kelvane::ByteStream& body) override
    {
        if (!m_ids.empty() && m_ids.count(packetId) == 0) return NotHandled;
        Packet p;
        p.id = packetId;
        p.entity = &entity;
        const unsigned n = body.ReadableCount();
        p.payload.resize(n);
        if (n > 0) body.GetBatch(p.payload.data(), n);
        packets.push_back(std::move(p));
        if (onPacket) onPacket(packets.back(), entity);
        return Handled;
    }

    void Write(const Kelvane::SessionEntity& entity, unsigned id, const std::vector<uint8_t>& payload)
    {
        Kelvane::ByteStream& out = _BeginWritePacket(entity, id);
        if (!payload.empty()) out.AddBatch(payload.data(), static_cast<unsigned>(payload.size()));
        _EndWritePacket(entity);
    }

    std::vector<Packet> packets;
    std::function<void(const Packet&, Kelvane::SessionEntity&)> onPacket;

private:
    std::set<unsigned> m_ids;
};

// Records the entities it made and those it was told were closed.
class RecordingCollection : public Kelvane::SessionEntityCollection {
public:
    std::shared_ptr<Kelvane::SessionEntity> CreateFromSession(Kelvane::Session* session) override
    {
        auto entity = std::make_shared<Kelvane::SessionEntity>(session);
        created.push_back(entity.get());
        return entity;
    }
    void OnClose(Kelvane::SessionEntity* entity) override { closed.push_back(entity); }

    std::vector<Kelvane::SessionEntity*> created;
    std::vector<Kelvane::SessionEntity*> closed;
};

// How a test server and its clients reach each other.
enum class Transport { InProcess, Tcp };

// A server on a port the network assigns, with a recording reader and writer.
struct TestServer {
    RecordingCollection collection;
    Kelvane::NetworkServer server{&collection};
    std::shared_ptr<RecordingProtocol> protocol = std::make_shared<RecordingProtocol>();
    unsigned short port = 0;

    explicit TestServer(Transport transport, const Kelvane::NetworkServer::Limits& limits = {})
    {
        server.SetLimits(limits);
        server.RegisterServerBoundProtocols(protocol);
        EXPECT_TRUE(transport == Transport::Tcp ? server.Start(port, 100) : server.StartFake(port, 100));
    }
    Kelvane::SessionEntity& Entity(size_t i) { return *collection.created.at(i); }
};

// A client of a TestServer, with a recording reader and writer.
struct TestClient {
    Kelvane::NetworkClient client;
    std::shared_ptr<RecordingProtocol> protocol = std::make_shared<RecordingProtocol>();

    TestClient(Transport transport, unsigned short port)
    {
        client.RegisterClientBoundProtocols(protocol);
        EXPECT_TRUE(transport == Transport::Tcp ? client.StartConnection("127.0.0.1", port)
                                                : client.StartConnectionFake("127.0.0.1", port));
    }
    void Send(unsigned id, const std::vector<uint8_t>& payload) { protocol->Write(*client.GetSessionEntity(), id, payload); }
};

// Deterministic bytes for packet number `index` of `size` bytes.
inline std::vector<uint8_t> PatternBytes(uint32_t index, size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = index * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x);
    }
    return bytes;
}

// Packet sizes from 1 byte to 200 KB, spread evenly on a logarithmic scale (so most are small and
// every order of magnitude is present), in a fixed shuffled order; the first is 1 and the second
// 200 KB so both ends are always covered.
inline std::vector<size_t> PacketSizes(size_t count, size_t largest = 200 * 1024)
{
    std::vector<size_t> sizes(count);
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double t = static_cast<double>(x % 1000001u) / 1000000.0;
        const size_t size = static_cast<size_t>(std::pow(static_cast<double>(largest), t));
        sizes[i] = size < 1 ? 1 : (size > largest ? largest : size);
    }
    if (count > 0) sizes[0] = 1;
    if (count > 1) sizes[1] = largest;
    return sizes;
}

// Sends the next packets of a run (ids from sent on, each of sizes[id] PatternBytes) while fewer
// than window bytes are on their way; sent and inFlight count what went.
inline void SendWithinWindow(TestClient& client, const std::vector<size_t>& sizes, size_t window, size_t& sent,
                             size_t& inFlight)
{
    while (sent < sizes.size() && inFlight < window) {
        client.Send(static_cast<unsigned>(sent), PatternBytes(static_cast<uint32_t>(sent), sizes[sent]));
        inFlight += sizes[sent];
        ++sent;
    }
}

// Checks that every packet of a run reached the server and came back to the client whole and in
// order.
inline void ExpectEchoedInOrder(const RecordingProtocol& server, const RecordingProtocol& client,
                                const std::vector<size_t>& sizes)
{
    ASSERT_EQ(server.packets.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::vector<uint8_t> expect = PatternBytes(static_cast<uint32_t>(i), sizes[i]);
        ASSERT_EQ(server.packets[i].id, i);
        ASSERT_EQ(server.packets[i].payload, expect) << "packet " << i << " at the server";
        ASSERT_EQ(client.packets[i].id, i);
        ASSERT_EQ(client.packets[i].payload, expect) << "packet " << i << " back at the client";
    }
}

// Tells a transfer that still moves from one that stopped: a busy machine or a sanitizer build
// makes a transfer slow, a stuck transport makes it stop. Only a count that has not changed for
// stallMs counts as stopped.
class Progress {
public:
    explicit Progress(int stallMs = 60000) : m_stall(stallMs) {}
    // False once count has stayed the same for the whole stall time.
    bool Moving(size_t count)
    {
        const auto now = std::chrono::steady_clock::now();
        if (count != m_count || m_first) {
            m_first = false;
            m_count = count;
            m_since = now;
            return true;
        }
        return now - m_since < m_stall;
    }

private:
    std::chrono::milliseconds m_stall;
    std::chrono::steady_clock::time_point m_since;
    size_t m_count = 0;
    bool m_first = true;
};

} // namespace KvNetTest
