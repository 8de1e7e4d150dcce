// The packet layer: the writers' framing (a failed packet is never sent half-written), the two
// handler tables and their rows, dispatch of ids outside and inside the tables, the stream the
// reader holds (cleared on every exit), and the client-bound rows' effects on the client.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "net/clientboundreader.h"
#include "net/clientboundshapes.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "netfixture.h"
#include "players/playerpackets.h"
#include "world/sectionpackets.h"

using namespace NetTest;
using Kelvane::ByteStream;
using Kelvane::Protocols;

namespace {

// The rows each table has now.
const std::set<int32_t> SERVER_BOUND_ROWS = {1, 2, 3, 4, 5, 7, 9, 28, 35, 36};

// The frames queued on a session, cut into (id, body).
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Frames(Kelvane::Session& session)
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    ByteStream copy = session.sendStream;
    while (copy.ReadableCount() > 0) {
        const uint32_t length = copy.ReadVarUInt();
        ByteStream body;
        std::vector<uint8_t> bytes(length);
        copy.GetBatch(bytes.data(), length);
        body.AddBatch(bytes.data(), length);
        const uint32_t id = body.ReadVarUInt();
        out.emplace_back(id, std::vector<uint8_t>(body.ReadPointer(), body.ReadPointer() + body.ReadableCount()));
    }
    return out;
}

TEST(PacketWriterTest, PacketsAreFramedWithTheirIdAndAFailedFillSendsNothing)
{
    Kelvane::Session session;
    Kelvane::SessionEntity entity(&session);
    ClientBoundPacketWriter writer;
    writer.WriteDisconnectPacket(entity, "");
    writer.WriteDisconnectPacket(entity, "abc");
    EXPECT_THROW(writer.WritePacket(entity, ClientBoundId::CHAT_MESSAGE,
                                    [](ByteStream& out) {
                                        out.WriteInt32(7);
                                        throw std::runtime_error("broken");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(session.sendTempStream.Count(), 0u);
    EXPECT_EQ(writer.CurrentSession(), nullptr);
    writer.WritePingPacket(entity, 42);
    // A packet begun and left open is dropped by the next.
    writer.BeginWritePacket(entity, ClientBoundId::HEARTBEAT).WriteInt32(1);
    writer.WriteHeartbeatPacket(entity);

    const auto frames = Frames(session);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].first, uint32_t(ClientBoundId::DISCONNECT));
    EXPECT_EQ(frames[0].second, std::vector<uint8_t>({0}));
    EXPECT_EQ(frames[1].second, std::vector<uint8_t>({3, 'a', 'b', 'c', 0}));
    EXPECT_EQ(frames[2].first, uint32_t(ClientBoundId::PING));
    EXPECT_EQ(frames[2].second, std::vector<uint8_t>({42, 0, 0, 0}));
    EXPECT_EQ(frames[3].first, uint32_t(ClientBoundId::HEARTBEAT));
    EXPECT_TRUE(frames[3].second.empty());
}

TEST(ServerBoundReaderTest, TheTableHas53RowsAndOnlyTheBuiltOnesHaveHandlers)
{
    SessionNS::SessionServer sessions(false);
    ServerBoundPacketReader reader(&sessions);
    EXPECT_EQ(reader.TableSize(), 53);
    for (int32_t id = 1; id <= 53; ++id) EXPECT_EQ(reader.HasRow(id), SERVER_BOUND_ROWS.count(id) == 1) << id;

    Kelvane::Session engine;
    SessionNS::Session session(&engine, 1);
    ByteStream empty;
    for (unsigned id : {0u, 54u, 97u, 1000u}) EXPECT_EQ(reader.ReadPacket(id, session, empty), Protocols::NotHandled) << id;
    // A row still to come: the packet is taken and dropped, nothing read or changed.
    ByteStream body;
    body.WriteInt32(5);
    std::string log = KvTest::Logged([&] { EXPECT_EQ(reader.ReadPacket(6, session, body), Protocols::Handled); });
    EXPECT_NE(log.find("Server-bound packet 6 has no handler yet"), std::string::npos) << log;
    EXPECT_EQ(reader.DroppedPackets(), 1u);
    EXPECT_EQ(session.state, SessionNS::CONNECTED);
}

TEST(ServerBoundReaderTest, AHandlerThatThrowsLeavesNoStreamHeld)
{
    SessionNS::SessionServer sessions(false);
    ServerBoundPacketReader reader(&sessions);
    Kelvane::Session engine;
    SessionNS::Session session(&engine, 1);
    struct Row {
        int32_t id;
        std::vector<uint8_t> body;
    };
    const Row rows[] = {
        {ServerBoundId::HANDSHAKE, {}},
        {ServerBoundId::HANDSHAKE, {2, 'a'}},              // a string without its zero byte
        {ServerBoundId::HANDSHAKE, {0xFF, 0xFF, 0xFF, 0x0F}}, // a string longer than the packet
        {ServerBoundId::LOGIN, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}}, // a varint of six bytes
        {ServerBoundId::VIEW_SIZE, {1, 2}},
        {ServerBoundId::JOIN, {1, 'x', 0, 1}},
        {ServerBoundId::LOGIN_PASSWORD, {5, 'a', 'b'}},
    };
    uint64_t failures = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        ByteStream body;
        if (!row.body.empty()) body.AddBatch(row.body.data(), static_cast<unsigned>(row.body.size()));
        KvTest::Logged([&] { EXPECT_THROW(reader.ReadPacket(static_cast<unsigned>(row.id), session, body), std::exception); });
        EXPECT_EQ(reader.HeldStream(), nullptr);
        EXPECT_EQ(reader.FailedPackets(), ++failures);
        EXPECT_EQ(session.state, SessionNS::CONNECTED);
        EXPECT_TRUE(session.name.Empty());
    }
}

// The client's side, with recorded events and no connection.
class ClientBoundReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        ClientBoundPacketReader::Context c;
        c.events = &events;
        c.world = &world;
        c.chunks = &sync;
        c.players = &players;
        reader.reset(new ClientBoundPacketReader(c));
    }
    void TearDown() override { sync.Stop(); }
    Protocols::Result Read(int32_t id, ByteStream body = ByteStream()) { return reader->ReadPacket(static_cast<unsigned>(id), entity, body); }

    Kelvane::Session engine;
    Kelvane::SessionEntity entity{&engine};
    RecordingEvents events;
    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    WorldNS::ClientChunkSync sync{chunks, [](int32_t, int32_t) {}};
    PlayerNS::PlayerClient players;
    std::unique_ptr<ClientBoundPacketReader> reader;
};

TEST_F(ClientBoundReaderTest, TheTableHas97RowsAndTheEmptyRowsReadNothing)
{
    EXPECT_EQ(reader->TableSize(), 97);
    for (int32_t id = 1; id <= 97; ++id) EXPECT_TRUE(reader->HasRow(id)) << id;
    EXPECT_EQ(Read(0), Protocols::NotHandled);
    EXPECT_EQ(Read(98), Protocols::NotHandled);
    for (int32_t id : {1, 36}) {
        ByteStream body;
        body.WriteInt32(9);
        EXPECT_EQ(reader->ReadPacket(static_cast<unsigned>(id), entity, body), Protocols::Handled);
        EXPECT_EQ(body.ReadableCount(), 4u);
    }
    KvTest::Logged([&] { EXPECT_EQ(Read(ClientBoundId::CHAT_MESSAGE, StringBody("hi")), Protocols::Handled); });
    EXPECT_EQ(reader->DroppedPackets(), 1u);
}

TEST_F(ClientBoundReaderTest, ConnectionRowsReachTheClientsEvents)
{
    KvTest::Logged([&] { Read(ClientBoundId::LOGIN_SUCCESS); });
    EXPECT_EQ(events.loginSuccesses, 1);
    Read(ClientBoundId::OPEN_REGISTRATION);
    Read(ClientBoundId::OPEN_PASSWORD_INPUT);
    EXPECT_EQ(events.registrationWindows, 1);
    EXPECT_EQ(events.passwordWindows, 1);
    Read(ClientBoundId::DISCONNECT, StringBody(std::string("bye\0junk", 8)));
    ASSERT_EQ(events.disconnects.size(), 1u);
    EXPECT_EQ(events.disconnects[0], "bye");
    // Rows that answer need the writer: without one they are dropped, and nothing is reported.
    KvTest::Logged([&] {
        Read(ClientBoundId::HEARTBEAT);
        ByteStream ping;
        ping.WriteInt32(100);
        Read(ClientBoundId::PING, ping);
    });
    EXPECT_EQ(events.heartbeats, 0);
    EXPECT_EQ(events.pings, 0);
    EXPECT_EQ(reader->DroppedPackets(), 2u);
}

TEST_F(ClientBoundReaderTest, TheWorldClockIsStoredAndItsDayKeptInRange)
{
    struct Row {
        double real;
        int32_t day;
    };
    const Row rows[] = {{1234.75, 1234},
                        {-3.5, -3},
                        {1e300, std::numeric_limits<int32_t>::max()},
                        {-1e300, std::numeric_limits<int32_t>::min()}};
    for (const Row& row : rows) {
        ByteStream body;
        WorldNS::WriteWorldClock(body, row.real, 2.5);
        Read(ClientBoundId::WORLD_CLOCK, body);
        EXPECT_EQ(world.dayTime, row.day);
        EXPECT_EQ(world.daySpeed, 2.5);
    }
    // A clock that is not a number is a bad packet: logged, dropped, the clock kept.
    world.realDayTime = 100.0;
    world.dayTime = 100;
    world.daySpeed = 1.0;
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> bad[] = {{std::nan(""), 1.0}, {inf, 1.0}, {-inf, 1.0}, {5.0, std::nan("")}, {5.0, inf}};
    for (const auto& b : bad) {
        ByteStream body;
        WorldNS::WriteWorldClock(body, b.first, b.second);
        const std::string log = KvTest::Logged([&] { EXPECT_THROW(Read(ClientBoundId::WORLD_CLOCK, body), BadPacketError); });
        EXPECT_NE(log.find("client-bound 11: the clock is not a finite number"), std::string::npos) << log;
        EXPECT_EQ(world.realDayTime, 100.0);
        EXPECT_EQ(world.dayTime, 100);
        EXPECT_EQ(world.daySpeed, 1.0);
    }
}

TEST_F(ClientBoundReaderTest, LocalPlayerDataMakesTheLocalPlayerAndAnIdTheClientCannotHoldIsSkipped)
{
    PlayerNS::LocalPlayerData data;
    data.entityID = 3;
    data.uniqueID = 77;
    data.account.name = "Me";
    data.x = 160.0;
    data.y = 320.0;
    data.gameMode = 1;
    ByteStream body;
    PlayerNS::WriteLocalPlayerData(body, data);
    Read(ClientBoundId::LOCAL_PLAYER_DATA, body);
    ASSERT_NE(events.local, nullptr);
    EXPECT_EQ(events.local, players.GetLocalPlayer());
    EXPECT_EQ(events.local->x, 160.0);
    EXPECT_EQ(events.local->gameMode, 1);

    events.local = nullptr;
    for (int32_t id : {0, -5}) {
        data.entityID = id;
        ByteStream bad;
        PlayerNS::WriteLocalPlayerData(bad, data);
        KvTest::Logged([&] { Read(ClientBoundId::LOCAL_PLAYER_DATA, bad); });
    }
    EXPECT_EQ(events.local, nullptr);
    EXPECT_EQ(reader->SkippedEntities(), 2u);
}

TEST_F(ClientBoundReaderTest, ChunkRowsGoToTheChunkSyncAndAShortBodyLeavesNoStreamHeld)
{
    ByteStream announce;
    WorldNS::WritePosition(announce, 0, 0);
    KvTest::Logged([&] { Read(ClientBoundId::CHUNK_LOAD, announce); });
    EXPECT_TRUE(sync.Table().HasChunk(0, 0));
    EXPECT_NE(chunks.GetChunk(0, 0), nullptr);
    for (int32_t id : {3, 5, 10, 11, 48, 51, 52, 64}) {
        SCOPED_TRACE(id);
        ByteStream shortBody;
        shortBody.WriteVarInt(1);
        KvTest::Logged([&] { EXPECT_THROW(Read(id, shortBody), std::exception); });
        EXPECT_EQ(reader->HeldStream(), nullptr);
    }
    EXPECT_TRUE(events.disconnects.empty());
}

} // namespace
