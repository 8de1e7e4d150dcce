// The packet layer: the writers' framing (a failed packet is never sent half-written), the two
// handler tables and their rows, dispatch of ids outside and inside the tables, the stream the
// reader holds (cleared on every exit), and the client-bound rows' effects on the client: the
// world's rows through the client world's sink, each checked before anything of it is applied,
// a row whose target the reader was not given read, checked and dropped, and the counts by id.
#include <gtest/gtest.h>

#include "net/blockentitypackets.h"

#include <array>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "envfixture.h"
#include "items/itemregistry.h"
#include "net/clientboundreader.h"
#include "net/clientboundshapes.h"
#include "net/clientboundwriter.h"
#include "net/clientworldsink.h"
#include "net/envirmentclient.h"
#include "net/packetids.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "net/worldrules.h"
#include "orbs/orbclient.h"
#include "orbs/orbpackets.h"
#include "blocks/blockdatatable.h"
#include "trees/treeclient.h"
#include "worldgen/treetypes.h"
#include "players/playerclient.h"
#include "tips/tiprecord.h"
#include "netfixture.h"
#include "players/playerpackets.h"
#include "players/playerproperties.h"
#include "world/sectionpackets.h"

using namespace NetTest;
using Kelvane::ByteStream;
using Kelvane::Protocols;

namespace {

// The server-bound rows that act (the others are the discarded rows 23 and 45, read and done
// with, and the refused rows 13 and 20).
const std::set<int32_t> SERVER_BOUND_ACTING_ROWS = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18, 19, 21, 22, 24, 25, 26,
                                                   38, 28, 31, 32, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51,
                                                   52, 53,
                                                   // The chat's: a typed line, a player-list request.
                                                   27, 30,
                                                   // The advancements' request and the mods' packets.
                                                   29, 52};

// The frames queued on a session, cut into (id, body).
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Frames(Kelvane::Session& session)
{
    // Each frame on the queue is a varuint length followed by that many bytes, and those bytes
    // begin with the packet's id as a varuint. The length counts the id too, so a heartbeat, id 65
    // with no body, is a frame of length 1.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    // Reading moves a stream's read position, so the frames are cut from a copy. The session's own
    // queue stays as it was, and a caller that wants it emptied clears it itself, as Written does.
    ByteStream copy = session.sendStream;
    while (copy.ReadableCount() > 0) {
        const uint32_t length = copy.ReadVarUInt();
        ByteStream body;
        std::vector<uint8_t> bytes(length);
        // A length larger than the bytes still queued makes GetBatch throw its overflow error, so
        // a broken frame stops the test here instead of coming out as a short one.
        copy.GetBatch(bytes.data(), length);
        body.AddBatch(bytes.data(), length);
        // The id has to be read before the body is taken: it moves the read pointer past itself,
        // and what lies between there and the end is the body alone.
        const uint32_t id = body.ReadVarUInt();
        out.emplace_back(id, std::vector<uint8_t>(body.ReadPointer(), body.ReadPointer() + body.ReadableCount()));
    }
    return out;
}

// Six packets are started on one session and four must come out. The other two, a fill that throws
// and a packet begun by hand and never ended, may leave no byte behind. The queue is cut only at
// the end, where a single stray byte would shift the frames after it and spoil their lengths and
// ids.
TEST(PacketWriterTest, PacketsAreFramedWithTheirIdAndAFailedFillSendsNothing)
{
    Kelvane::Session session;
    Kelvane::SessionEntity entity(&session);
    ClientBoundPacketWriter writer;
    writer.WriteDisconnectPacket(entity, "");
    writer.WriteDisconnectPacket(entity, "abc");
    // The int is written before the throw, so there is something half-built to get rid of. The
    // exception has to reach the caller, and by then the temporary stream must be empty again and
    // the writer must hold no session, or the next packet would begin with the 7.
    EXPECT_THROW(writer.WritePacket(entity, ClientBoundId::CHAT_MESSAGE,
                                    [](ByteStream& out) {
                                        out.WriteInt32(7);
                                        throw std::runtime_error("broken");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(session.sendTempStream.Count(), 0u);
    EXPECT_EQ(writer.CurrentSession(), nullptr);
    // Written straight after the failed fill to show that the writer can still be used on the same
    // session without any reset by the caller.
    writer.WritePingPacket(entity, 42);
    // A packet begun and left open is dropped by the next.
    writer.BeginWritePacket(entity, ClientBoundId::HEARTBEAT).WriteInt32(1);
    // This packet has the same id as the one left open above, so only its body tells them apart:
    // had the open packet's int survived, the last frame would carry four bytes instead of none.
    writer.WriteHeartbeatPacket(entity);

    const auto frames = Frames(session);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].first, uint32_t(ClientBoundId::DISCONNECT));
    // An empty string is the single byte 0. Any other string is its length, its bytes and a
    // closing zero, so "abc" takes five bytes: 3, a, b, c, 0.
    EXPECT_EQ(frames[0].second, std::vector<uint8_t>({0}));
    EXPECT_EQ(frames[1].second, std::vector<uint8_t>({3, 'a', 'b', 'c', 0}));
    EXPECT_EQ(frames[2].first, uint32_t(ClientBoundId::PING));
    // An int32 goes out as four bytes with the lowest first, which turns 42 into 42, 0, 0, 0.
    EXPECT_EQ(frames[2].second, std::vector<uint8_t>({42, 0, 0, 0}));
    EXPECT_EQ(frames[3].first, uint32_t(ClientBoundId::HEARTBEAT));
    EXPECT_TRUE(frames[3].second.empty());
}

// Acts() is compared with the set at the top for each id from 1 to 53 and in both directions, so a
// row that starts or stops acting has to be entered there as well. The rest of the test uses one
// reader whose counters run on from step to step; moving a step changes the numbers expected after
// it.
TEST(ServerBoundReaderTest, EveryIdHasARowTheDiscardedRowsDoNothingAndTheNeverSentOnesAreRefused)
{
    SessionNS::SessionServer sessions(false);
    ServerBoundPacketReader reader(&sessions);
    EXPECT_EQ(reader.TableSize(), 53);
    for (int32_t id = 1; id <= 53; ++id) {
        EXPECT_TRUE(reader.HasRow(id)) << id;
        EXPECT_EQ(ServerBoundPacketReader::Acts(id), SERVER_BOUND_ACTING_ROWS.count(id) == 1) << id;
    }

    Kelvane::Session engine;
    SessionNS::Session session(&engine, 1);
    ByteStream empty;
    // 0 and 54 lie just outside the table, and 97 is the last id of the client-bound table, which
    // must not be mistaken for a server-bound one. NotHandled is a result, not an exception, and
    // the counters further down show that these packets count neither as dropped nor as failed.
    for (unsigned id : {0u, 54u, 97u, 1000u}) EXPECT_EQ(reader.ReadPacket(id, session, empty), Protocols::NotHandled) << id;
    // A discarded row: the packet is read whole and nothing is done with it, quietly; a body
    // longer than its fields fails.
    ByteStream wire = VarIntsBody({10, 20, 3, 4});
    const std::string log =
        KvTest::Logged([&] { EXPECT_EQ(reader.ReadPacket(ServerBoundId::DISCARDED_23, session, wire), Protocols::Handled); });
    EXPECT_EQ(log, "");
    // Row 23 has four varint fields. All four must be consumed although nothing uses them, and the
    // packet then counts as read, not as dropped.
    EXPECT_EQ(wire.ReadableCount(), 0u);
    EXPECT_EQ(reader.DroppedPackets(), 0u);
    EXPECT_EQ(reader.CountsOf(ServerBoundId::DISCARDED_23).read, 1u);
    // The fifth varint is one byte left over after the four fields. The row has to throw on it,
    // which makes the first of the two failures counted below.
    ByteStream longer = VarIntsBody({10, 20, 3, 4, 5});
    KvTest::Logged([&] { EXPECT_THROW(reader.ReadPacket(ServerBoundId::DISCARDED_23, session, longer), BadPacketError); });
    // A never-sent row that would act on the client's word alone is read whole and refused.
    ByteStream held = VarIntsBody({0, 1});
    KvTest::Logged([&] { EXPECT_THROW(reader.ReadPacket(ServerBoundId::HELD_ITEM_ACTION, session, held), BadPacketError); });
    // A refusal is counted in two places: alone in RefusedCount, and together with the malformed
    // packets in FailedPackets. The overlong row 23 and this refusal therefore give 1 and 2.
    EXPECT_EQ(reader.RefusedCount(), 1u);
    EXPECT_EQ(reader.FailedPackets(), 2u);
    // A player row from a session that has no player: read and dropped.
    ByteStream motion;
    motion.WriteDouble(1.0);
    motion.WriteDouble(2.0);
    motion.WriteFloat(0.0f);
    motion.WriteFloat(0.0f);
    KvTest::Logged([&] { EXPECT_EQ(reader.ReadPacket(ServerBoundId::PLAYER_MOTION, session, motion), Protocols::Handled); });
    // The body is well formed, two doubles and two floats, so the lack of a player makes it a drop
    // and not a failure: the dropped count goes from 0 to 1 while the failed count stays at 2.
    EXPECT_EQ(reader.DroppedPackets(), 1u);
    EXPECT_EQ(reader.FailedPackets(), 2u);
    // None of the packets above may move the session on, whether they were read, dropped, refused
    // or broken.
    EXPECT_EQ(session.state, SessionNS::CONNECTED);
}

// Each body breaks while its row is reading it. The reader must have let go of the stream by the
// time the exception leaves it: the body is local to the loop, so a pointer kept any longer would
// point at a destroyed stream on the next pass.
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
        // An empty vector's data pointer may be null, so the empty body is left as it is instead
        // of being filled with a batch of zero bytes.
        if (!row.body.empty()) body.AddBatch(row.body.data(), static_cast<unsigned>(row.body.size()));
        // The exception's type is left open, because the rows break on different things: a missing
        // field, a missing zero byte, a length past the end, a varint that is too long.
        KvTest::Logged([&] { EXPECT_THROW(reader.ReadPacket(static_cast<unsigned>(row.id), session, body), std::exception); });
        EXPECT_EQ(reader.HeldStream(), nullptr);
        // The expected count goes up by one for each row, so a packet counted twice, or not at
        // all, is caught at the row where it happens and not as a wrong total at the end.
        EXPECT_EQ(reader.FailedPackets(), ++failures);
        EXPECT_EQ(session.state, SessionNS::CONNECTED);
        // The handshake and join bodies carry text before the point where they break. Nothing of
        // it may be stored on the session unless the whole body has been read.
        EXPECT_TRUE(session.name.Empty());
    }
}

// The client's side, with recorded events and no connection.
class ClientBoundReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        // Each member set here is the target of some rows. The writer is left out, and so are the
        // item windows, NPCs and the like: rows that have to answer the server are dropped by this
        // reader, which several tests below count on.
        ClientBoundPacketReader::Context c;
        c.events = &events;
        c.world = &world;
        c.chunks = &sync;
        c.players = &players;
        reader.reset(new ClientBoundPacketReader(c));
    }
    // The sync works on the chunk manager declared above it, so it is stopped here while both are
    // still whole and not left to the destruction of the members.
    void TearDown() override { sync.Stop(); }
    // The body is taken by value. A test can therefore pass the same stream twice and each read
    // starts at the same place, but it cannot see from its own stream how much was consumed. Tests
    // that need that call ReadPacket on the reader themselves.
    Protocols::Result Read(int32_t id, ByteStream body = ByteStream()) { return reader->ReadPacket(static_cast<unsigned>(id), entity, body); }

    Kelvane::Session engine;
    Kelvane::SessionEntity entity{&engine};
    RecordingEvents events;
    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    // Constructed with the chunk manager, which therefore has to be declared above it. The
    // callback does nothing, as these tests do not look at what the sync sends out.
    WorldNS::ClientChunkSync sync{chunks, [](int32_t, int32_t) {}};
    PlayerNS::PlayerClient players;
    // Declared last, so that it is destroyed before the targets its context points at.
    std::unique_ptr<ClientBoundPacketReader> reader;
};

TEST_F(ClientBoundReaderTest, TheTableHas97RowsAndTheEmptyRowsReadNothing)
{
    EXPECT_EQ(reader->TableSize(), 97);
    for (int32_t id = 1; id <= 97; ++id) EXPECT_TRUE(reader->HasRow(id)) << id;
    // 0 and 98 are the neighbours of the table's two ends. Both must give NotHandled and must not
    // index past the rows.
    EXPECT_EQ(Read(0), Protocols::NotHandled);
    EXPECT_EQ(Read(98), Protocols::NotHandled);
    for (int32_t id : {1, 36}) {
        ByteStream body;
        body.WriteInt32(9);
        EXPECT_EQ(reader->ReadPacket(static_cast<unsigned>(id), entity, body), Protocols::Handled);
        // Rows 1 and 36 leave the body untouched: the four bytes are still readable afterwards.
        // They are also not treated as bytes too many, which would fail a row that has fields.
        EXPECT_EQ(body.ReadableCount(), 4u);
    }
    // A row whose target is not there (67, a bit set of no words, with no local player) is read
    // whole and dropped.
    KvTest::Logged([&] { EXPECT_EQ(Read(67, VarIntsBody({0})), Protocols::Handled); });
    // The result is Handled whether a packet was applied or dropped, so only this counter tells
    // the two apart.
    EXPECT_EQ(reader->DroppedPackets(), 1u);
}

// Each id's packets are counted as read, dropped (read whole, their target not there) or failed;
// the counts go out as one line and start again, and an id outside the table has none.
TEST_F(ClientBoundReaderTest, EachIdsPacketsAreCountedReadDroppedOrFailedUntilTheCountsAreTaken)
{
    EXPECT_EQ(reader->TakeCounts(), "") << "no packet yet";
    Read(ClientBoundId::CHAT_MESSAGE, StringBody("one"));
    Read(ClientBoundId::CHAT_MESSAGE, StringBody("two"));
    // A row with no fields that does nothing still counts as read, which puts the 1x1 into the
    // line below.
    Read(ClientBoundId::UNUSED_1);
    ByteStream trailing = StringBody("hi");
    // The text before it is complete, so these four bytes are the only thing wrong with the
    // packet.
    trailing.WriteInt32(7);
    KvTest::Logged([&] {
        EXPECT_THROW(Read(ClientBoundId::CHAT_MESSAGE, trailing), BadPacketError);
        Read(ClientBoundId::HEARTBEAT); // no writer to answer with
        Read(ClientBoundId::HEARTBEAT);
    });
    EXPECT_EQ(reader->CountsOf(ClientBoundId::CHAT_MESSAGE).read, 2u);
    EXPECT_EQ(reader->CountsOf(ClientBoundId::CHAT_MESSAGE).failed, 1u);
    EXPECT_EQ(reader->CountsOf(ClientBoundId::HEARTBEAT).dropped, 2u);
    // Neither id has a row. CountsOf must answer with zeros for them and not reach beyond its
    // counts.
    EXPECT_EQ(reader->CountsOf(0).read + reader->CountsOf(98).read, 0u);
    // Each entry is an id, an x and a number, with the ids in rising order. Three packets of id 60
    // were sent: two stand under read and one under failed, so each packet is counted in just one
    // of the groups.
    EXPECT_EQ(reader->TakeCounts(), "read 1x1 60x2; dropped 65x2; failed 60x1");
    EXPECT_EQ(reader->CountsOf(ClientBoundId::CHAT_MESSAGE).read, 0u);
    // Taking the counts sets them to zero, so nothing is told twice. With all groups at zero the
    // result is the empty string, whereas a group that is empty beside a filled one is written as
    // none, as the line further down shows.
    EXPECT_EQ(reader->TakeCounts(), "");
    Read(ClientBoundId::CHAT_MESSAGE, StringBody("three"));
    EXPECT_EQ(reader->TakeCounts(), "read 60x1; dropped none; failed none");
    // These are the two heartbeats from before the first TakeCounts. Only the counts by id start
    // again; the reader's totals are kept apart from them.
    EXPECT_EQ(reader->DroppedPackets(), 2u) << "the totals go on";
}

// Client-bound 60: a chat line reaches the client's events whole; one with bytes after its text
// is dropped before anything of it is told.
TEST_F(ClientBoundReaderTest, AChatLineReachesTheClientsEventsAndAMalformedOneIsDropped)
{
    Read(ClientBoundId::CHAT_MESSAGE, StringBody("Chunk (1, 2) was damaged and has been generated again."));
    ASSERT_EQ(events.chatLines.size(), 1u);
    EXPECT_EQ(events.chatLines[0], "Chunk (1, 2) was damaged and has been generated again.");
    ByteStream trailing = StringBody("hi");
    // The line "hi" could be shown as it stands, which is the point: the reader has to look at the
    // end of the body before it tells the events anything, or chatLines would grow to 2.
    trailing.WriteInt32(7);
    EXPECT_THROW(Read(ClientBoundId::CHAT_MESSAGE, trailing), BadPacketError);
    ByteStream cut;
    // The length claims 200 bytes and five follow. The read has to fail on what is really there,
    // before a string of 200 is built from memory past the packet.
    cut.WriteVarUInt(200);
    cut.AddBatch("short", 5);
    EXPECT_THROW(Read(ClientBoundId::CHAT_MESSAGE, cut), std::exception) << "a length past the bytes";
    EXPECT_EQ(events.chatLines.size(), 1u);
}

// Client-bound 68: the player list's text reaches the client's events whole; one with bytes after
// it is dropped.
TEST_F(ClientBoundReaderTest, APlayerListReachesTheClientsEventsAndAMalformedOneIsDropped)
{
    // The text holds line breaks, blanks and quotes on purpose. It is compared as a whole, so
    // nothing on the way may trim it or lay it out anew.
    const std::string list = "[\n  {\n    \"name\": \"Ann\",\n    \"ping\": 40\n  }\n]";
    Read(ClientBoundId::PLAYER_LIST, StringBody(list));
    ASSERT_EQ(events.playerLists.size(), 1u);
    EXPECT_EQ(events.playerLists[0], list);
    ByteStream trailing = StringBody("[]");
    trailing.WriteInt32(7);
    EXPECT_THROW(Read(ClientBoundId::PLAYER_LIST, trailing), BadPacketError);
    EXPECT_EQ(events.playerLists.size(), 1u);
}

TEST_F(ClientBoundReaderTest, ConnectionRowsReachTheClientsEvents)
{
    KvTest::Logged([&] { Read(ClientBoundId::LOGIN_SUCCESS); });
    EXPECT_EQ(events.loginSuccesses, 1);
    Read(ClientBoundId::OPEN_REGISTRATION);
    Read(ClientBoundId::OPEN_PASSWORD_INPUT);
    EXPECT_EQ(events.registrationWindows, 1);
    EXPECT_EQ(events.passwordWindows, 1);
    // The length 8 makes the string keep its zero byte; built from the plain literal it would end
    // at "bye" and the case would test nothing. The reader must end the reason at the first zero
    // although the packet's length covers all eight bytes.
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
    // An event here would tell the client of an exchange that never took place, since neither
    // packet could be answered. Both are counted as drops instead.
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
    // The day is the clock cut toward zero, so -3.5 gives -3 and not -4, and it is held within the
    // range of int32. The last two rows need the clamp before the conversion: casting 1e300
    // straight to an int is undefined behaviour.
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
    // The rows above left the day at the lowest int32. Known values are set by hand so that any
    // part of a bad packet that gets through shows up against them.
    world.dayTime = 100;
    world.daySpeed = 1.0;
    const double inf = std::numeric_limits<double>::infinity();
    // Either double can be the broken one. The last two pairs have a good time and a bad speed, so
    // they also catch a reader that stores the time before it has looked at the speed.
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
    // Pointers are compared: the events must be given the very entity that the player client
    // holds, since a copy of it would stop following the game at once.
    EXPECT_EQ(events.local, players.GetLocalPlayer());
    EXPECT_EQ(events.local->x, 160.0);
    EXPECT_EQ(events.local->gameMode, 1);

    // Cleared so that the check after the loop means something: the pointer stays null only if no
    // event came for either packet.
    events.local = nullptr;
    // These bodies are well formed, with only an id the client has no place for. They are skipped
    // and counted in SkippedEntities, one each, and no exception is thrown as it would be for a
    // malformed body.
    for (int32_t id : {0, -5}) {
        data.entityID = id;
        ByteStream bad;
        PlayerNS::WriteLocalPlayerData(bad, data);
        KvTest::Logged([&] { Read(ClientBoundId::LOCAL_PLAYER_DATA, bad); });
    }
    EXPECT_EQ(events.local, nullptr);
    EXPECT_EQ(reader->SkippedEntities(), 2u);
}

// One local player, id 3, and one other, id 5, go through the player rows in turn. The variable
// server plays the server's side: it is changed step by step and written into each packet, and its
// entityID decides whom a packet is aimed at. The steps build on one another, so their order
// matters.
TEST_F(ClientBoundReaderTest, PlayerRowsMakeMoveAndRemoveTheOtherPlayersAndTouchTheLocalOneOnlyAsItsOwn)
{
    // The local player, server id 3.
    PlayerNS::LocalPlayerData local;
    local.entityID = 3;
    local.uniqueID = 1;
    local.account.name = "Me";
    ByteStream localBody;
    PlayerNS::WriteLocalPlayerData(localBody, local);
    Read(ClientBoundId::LOCAL_PLAYER_DATA, localBody);
    ASSERT_NE(players.GetLocalPlayer(), nullptr);

    // Another player comes into view, server id 5.
    PlayerNS::Entity server;
    server.entityID = 5;
    server.uniqueID = 9;
    server.account.name = "Other";
    server.x = 320.0;
    server.y = 480.0;
    ByteStream all;
    PlayerNS::WritePlayerAllData(all, server);
    Read(ClientBoundId::PLAYER_ALL_DATA, all);
    PlayerNS::Entity* other = players.FindByServerID(5);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->isLocalPlayer);
    // The full packet puts one snapshot into the queue. The motion that follows makes it two,
    // which gives the interpolation a start and an end.
    EXPECT_EQ(other->snapshots.count, 1);
    // Its motion is queued, its aim, properties and tool use applied.
    server.x = 323.0;
    server.spx = 3.0;
    ByteStream motion;
    PlayerNS::WritePlayerMotion(motion, server);
    Read(ClientBoundId::PLAYER_MOTION, motion);
    EXPECT_EQ(other->snapshots.count, 2);
    ByteStream angle;
    PlayerNS::WritePlayerMouseAngle(angle, PlayerNS::PlayerMouseAngle{5, 1.25f});
    Read(ClientBoundId::PLAYER_MOUSE_ANGLE, angle);
    EXPECT_EQ(other->mouseAngle, 1.25f);
    server.facing = 1;
    ByteStream property;
    PlayerNS::WritePlayerProperty(property, server, PlayerNS::PROP_FACING);
    Read(ClientBoundId::PLAYER_PROPERTY, property);
    EXPECT_EQ(other->facing, 1);
    ByteStream use;
    PlayerNS::WritePlayerToolUse(use, PlayerNS::PlayerToolUse{5, 4});
    Read(ClientBoundId::PLAYER_TOOL_USE, use);
    EXPECT_EQ(other->actionId, 4);
    EXPECT_TRUE(other->actionBroadcast);
    // The snapshots stand at x 320 and 323. One step must take the copy off the first without
    // carrying it past the second, hence the open lower bound and the closed upper one.
    players.InterpolateRemotePlayers();
    EXPECT_GT(other->x, 320.0);
    EXPECT_LE(other->x, 323.0);

    // The local player is neither replaced, moved nor removed by the rows of the others.
    PlayerNS::Entity* me = players.GetLocalPlayer();
    const double myX = me->x;
    // From here the packets written from server carry the local player's id, as if the rows meant
    // for other players were aimed at him.
    server.entityID = 3;
    ByteStream forged;
    PlayerNS::WritePlayerAllData(forged, server);
    ByteStream forgedMotion;
    PlayerNS::WritePlayerMotion(forgedMotion, server);
    const uint64_t skipped = reader->SkippedEntities();
    KvTest::Logged([&] {
        Read(ClientBoundId::PLAYER_ALL_DATA, forged);
        Read(ClientBoundId::PLAYER_MOTION, forgedMotion);
        Read(ClientBoundId::PLAYER_REMOVE, VarIntsBody({3}));
        Read(ClientBoundId::PLAYER_REMOVE, VarIntsBody({77}));
    });
    // It has to be the same object, not an equal one: a replaced entity would leave pointers
    // handed out earlier, such as the one given to the events, pointing at nothing.
    EXPECT_EQ(players.GetLocalPlayer(), me);
    EXPECT_EQ(me->x, myX);
    // Four skips: the full data, the motion and the removal for id 3, and the removal of 77, which
    // no player here has.
    EXPECT_EQ(reader->SkippedEntities(), skipped + 4);
    // Its own rows: knock-back, dying, teleport.
    ByteStream speed;
    PlayerNS::WriteLocalPlayerSpeed(speed, PlayerNS::LocalPlayerSpeed{2.0, -4.0});
    Read(ClientBoundId::LOCAL_PLAYER_SPEED, speed);
    EXPECT_EQ(me->spy, -4.0);
    Read(ClientBoundId::LOCAL_PLAYER_DYING);
    EXPECT_TRUE(me->dying);
    EXPECT_EQ(me->deathTimer, 600);
    // The client shows the death (its display, its windows closed) once the flag is set.
    EXPECT_EQ(events.deaths, 1);
    EXPECT_EQ(events.placements, 0);
    ByteStream teleport;
    PlayerNS::WriteLocalPlayerTeleport(teleport, PlayerNS::LocalPlayerTeleport{64.0, 96.0});
    Read(ClientBoundId::LOCAL_PLAYER_TELEPORT, teleport);
    EXPECT_EQ(me->x, 64.0);
    // The teleport does more than set the position. It also stops the player, so the 2.0 sent as
    // knock-back above is gone, and it ends the dying state.
    EXPECT_EQ(me->spx, 0.0);
    EXPECT_FALSE(me->dying);
    // ... and moves its view to the placed player.
    EXPECT_EQ(events.placements, 1);
    EXPECT_EQ(events.deaths, 1);
    // Liquid contact: another player's is the server's; the local player's is the client's own,
    // found from its cells each tick, and a server's value of it (a round trip old) is read past.
    server.touchLiquidID = 2;
    for (const int32_t id : {5, 3}) {
        server.entityID = id;
        ByteStream contact;
        PlayerNS::WritePlayerProperty(contact, server, PlayerNS::PROP_TOUCH_LIQUID_ID);
        EXPECT_EQ(Read(ClientBoundId::PLAYER_PROPERTY, contact), Protocols::Handled);
    }
    // Both packets had the same value and both were handled. Only the copy of the other player may
    // take it over; the local player keeps the 0 he had.
    EXPECT_EQ(other->touchLiquidID, 2);
    EXPECT_EQ(me->touchLiquidID, 0);

    // Values that cannot be fail and change nothing; an index beyond the table reads nothing more.
    const uint64_t failed = reader->FailedPackets();
    // Noted before the broken packets are read. A position that is not a number must not get into
    // the queue, because each position interpolated from it would be no number either.
    const int32_t queued = other->snapshots.count;
    // Aimed at the other player again, since the loop above ended with the local player's id.
    server.entityID = 5;
    server.x = std::nan("");
    ByteStream nanMotion;
    PlayerNS::WritePlayerMotion(nanMotion, server);
    ByteStream nanAngle;
    PlayerNS::WritePlayerMouseAngle(nanAngle, PlayerNS::PlayerMouseAngle{5, std::nanf("")});
    // Each of the three must throw. Removing id 0 is malformed, because no entity can have that
    // id, whereas 77 earlier was a possible id that nobody held and was merely skipped.
    KvTest::Logged([&] {
        EXPECT_THROW(Read(ClientBoundId::PLAYER_MOTION, nanMotion), BadPacketError);
        EXPECT_THROW(Read(ClientBoundId::PLAYER_MOUSE_ANGLE, nanAngle), BadPacketError);
        EXPECT_THROW(Read(ClientBoundId::PLAYER_REMOVE, VarIntsBody({0})), BadPacketError);
    });
    EXPECT_EQ(reader->FailedPackets(), failed + 3);
    EXPECT_EQ(other->snapshots.count, queued);
    EXPECT_EQ(other->mouseAngle, 1.25f);
    // Property 40 is not in the table, so the reader cannot know how long its value is. It leaves
    // the int after the index unread and drops the packet, and here the bytes left over do not
    // count as a failure.
    ByteStream beyond = VarIntsBody({5, 40});
    beyond.WriteInt32(1);
    const uint64_t dropped = reader->DroppedPackets();
    KvTest::Logged([&] { EXPECT_NO_THROW(Read(ClientBoundId::PLAYER_PROPERTY, beyond)); });
    EXPECT_EQ(reader->DroppedPackets(), dropped + 1);

    // It leaves view.
    Read(ClientBoundId::PLAYER_REMOVE, VarIntsBody({5}));
    EXPECT_EQ(players.FindByServerID(5), nullptr);
    // The one left is the local player.
    EXPECT_EQ(players.PlayerCount(), 1);
}

TEST_F(ClientBoundReaderTest, ChunkRowsGoToTheChunkSyncAndAShortBodyLeavesNoStreamHeld)
{
    ByteStream announce;
    WorldNS::WritePosition(announce, 0, 0);
    KvTest::Logged([&] { Read(ClientBoundId::CHUNK_LOAD, announce); });
    // The announcement alone makes the sync's entry and the chunk itself, before any cell has
    // arrived. The packets for a chunk's content thus find something to fill.
    EXPECT_TRUE(sync.Table().HasChunk(0, 0));
    EXPECT_NE(chunks.GetChunk(0, 0), nullptr);
    // All of these rows need more than the one varint they get. The stream is local to the loop,
    // so a reader that still held it after the exception would be left with a dangling pointer.
    for (int32_t id : {3, 5, 10, 11, 48, 51, 52, 64}) {
        SCOPED_TRACE(id);
        ByteStream shortBody;
        shortBody.WriteVarInt(1);
        KvTest::Logged([&] { EXPECT_THROW(Read(id, shortBody), std::exception); });
        EXPECT_EQ(reader->HeldStream(), nullptr);
    }
    // Broken packets are dropped one at a time; none of them may come out as a disconnect.
    EXPECT_TRUE(events.disconnects.empty());
}

// ---- the client world's rows ---------------------------------------------------------------------------

// The client world as the reader sees it, recording what reaches it.
class RecordingSink : public ClientWorldSink {
public:
    // These first three hand out real objects, so packets that go through them change true state,
    // which the tests read back from the sink's members. The other calls are only written down in
    // lists or counted.
    WorldNS::Data& WorldData() override { return world; }
    WorldNS::ClientChunkSync& ChunkSync() override { return sync; }
    EnvirmentNS::EnvirmentClient& Environment() override { return environment; }
    int32_t SoundCount() const override { return soundCount; }
    void PlaySound(int32_t id) override { sounds.push_back(id); }
    void PlayThunder() override { ++thunders; }
    void AddBlockAnimation(const BlockAnimationRecord& r) override { animations.push_back(r); }
    void SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage) override
    {
        // Kept as x, y, 1 for the front or 0 for the wall, and the stage just as it came in,
        // without a clamp.
        cracks.push_back({x, y, front ? 1 : 0, stage});
    }
    std::vector<std::array<int32_t, 4>> cracks;
    void PlaceBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d) override
    {
        // The first number is the id of the packet behind the call: 82 places, 83 removes, 84
        // copies. With one list for all three, the order between them is checked as well. A
        // removal has no description, so its last three numbers are 0.
        blockEntities.push_back({82, x, y, d.kind, d.id, d.present ? 1 : 0});
    }
    void RemoveBlockEntity(int32_t x, int32_t y) override { blockEntities.push_back({83, x, y, 0, 0, 0}); }
    void CopyBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d) override
    {
        blockEntities.push_back({84, x, y, d.kind, d.id, d.present ? 1 : 0});
    }
    std::vector<std::array<int32_t, 6>> blockEntities;
    void OnWorldRules() override { ++rulesChanges; }
    void PlayEffectEvent(const EffectEvent& e) override { events.push_back(e); }
    void CreateEffect(int32_t type, double x, double y, double sx, double sy, double spin, double scale, double alpha,
                      uint32_t tint, int32_t life, bool gravity) override
    {
        // Created is filled by position, so its members have to stay in the order of this call's
        // parameters. Two doubles swapped in the struct would compile without a word.
        created.push_back({type, x, y, sx, sy, spin, scale, alpha, tint, life, gravity});
    }
    void SpawnExplosion(double x, double y) override { explosions.emplace_back(x, y); }
    void AddFloatingText(const std::string& text, double x, double y, uint8_t r, uint8_t g, uint8_t b) override
    {
        // Packed as 0xRRGGBB: the bytes 0x10, 0x20 and 0x30 become 0x102030.
        texts.push_back({text, x, y, static_cast<uint32_t>(r << 16 | g << 8 | b)});
    }
    struct Text {
        std::string text;
        double x, y;
        uint32_t rgb;
    };
    std::vector<Text> texts;
    // The flag follows from the row the record came in, not from its kind: ITEM_TIP gives false
    // and DAMAGE_TIP true, so a record of an item kind sent as a damage tip lands among the
    // numbers.
    void AddTipRecord(const TipNS::TipRecord& record, bool number) override
    {
        (number ? numberTips : textTips).push_back(record);
    }
    std::vector<TipNS::TipRecord> textTips, numberTips;
    ExperienceNS::ExperienceClient* Orbs() override { return orbs; }
    // Null until a test lends a manager, and with null the orb rows are read by their shapes and
    // dropped. The lent manager is a local of the test and dies before this sink does, so the test
    // sets the pointer back to null at its end.
    ExperienceNS::ExperienceClient* orbs = nullptr;
    TreeNS::TreeClient* Trees() override { return trees; }
    // Lent and taken back by a test in the same way as orbs.
    TreeNS::TreeClient* trees = nullptr;

    struct Created {
        int32_t type;
        double x, y, sx, sy, spin, scale, alpha;
        uint32_t tint;
        int32_t life;
        bool gravity;
    };
    std::vector<EffectEvent> events;
    std::vector<Created> created;
    std::vector<std::pair<double, double>> explosions;
    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    // This and the environment below are built from members declared above them. Moved up, they
    // would be given objects that are not constructed yet.
    WorldNS::ClientChunkSync sync{chunks, [](int32_t, int32_t) {}};
    EnvirmentNS::EnvirmentClient environment{world, false};
    // Valid sound ids run from 1 to one less than this, so 1 to 9 here. A test sets it to 0 for a
    // client without sounds.
    int32_t soundCount = 10;
    std::vector<int32_t> sounds;
    int thunders = 0;
    std::vector<BlockAnimationRecord> animations;
    int rulesChanges = 0;
};

// Feeds client-bound rows to a reader whose only target is the sink and then looks at what the
// sink took down. A packet can also make the full round: the writer puts it on the engine session,
// Written takes its body off the queue, and Bytes and Read hand it to the reader, so that both
// ends are held to the same layout.
class ClientWorldRowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClientBoundPacketReader::Context c;
        // Nothing but the sink is given: no events, no players, no writer. The test of the rows
        // without targets depends on that, so another target added here would change what it
        // finds.
        c.sink = &sink;
        reader.reset(new ClientBoundPacketReader(c));
        // The environment calls this when a flash begins, which makes the thunder visible as a
        // count in the sink.
        sink.environment.Bind([this] { sink.PlayThunder(); });
    }
    void TearDown() override { sink.sync.Stop(); }
    Protocols::Result Read(int32_t id, ByteStream body) { return reader->ReadPacket(static_cast<unsigned>(id), entity, body); }
    // A bad packet: a standard exception (logged by the layer, dropped by the engine).
    std::string ReadBad(int32_t id, const ByteStream& body)
    {
        // Besides the exception, a bad packet must add exactly one failure and leave no stream
        // held. The log is handed back so that a test can make sure the packet failed for the
        // reason it meant.
        const uint64_t failed = reader->FailedPackets();
        std::string log = KvTest::Logged([&] { EXPECT_THROW(Read(id, body), std::exception); });
        EXPECT_EQ(reader->FailedPackets(), failed + 1);
        EXPECT_EQ(reader->HeldStream(), nullptr);
        return log;
    }
    // The frames a writer queued on the test's session, the last one's body.
    std::vector<uint8_t> Written(int32_t id)
    {
        // Searches from the end, so the newest frame with this id wins, and empties the queue in
        // any case, so the next call sees only what was written since. An empty result can mean
        // either no such frame or a frame with an empty body.
        const auto frames = Frames(engine);
        engine.sendStream.Clear();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->first == static_cast<uint32_t>(id)) return it->second;
        return {};
    }
    static ByteStream Bytes(const std::vector<uint8_t>& bytes)
    {
        ByteStream b;
        if (!bytes.empty()) b.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
        return b;
    }

    EnvTest::Biomes biomes;
    Kelvane::Session engine;
    Kelvane::SessionEntity entity{&engine};
    RecordingSink sink;
    ClientBoundPacketWriter writer;
    std::unique_ptr<ClientBoundPacketReader> reader;
};

// Spells out the layout by hand, field by field, instead of calling the writer. The test below can
// then hold the writer against a second, separate statement of the format, and the bad rows can
// carry values that a writer might never send.
ByteStream EnvironmentBody(int32_t biome, int32_t background, double wind, bool weather, double rate, bool lightning)
{
    ByteStream b;
    b.WriteVarInt(biome);
    b.WriteVarInt(background);
    b.WriteDouble(wind);
    b.WriteBoolean(weather);
    b.WriteDouble(rate);
    b.WriteBoolean(lightning);
    return b;
}

TEST_F(ClientWorldRowsTest, TheEnvironmentPacketHasOneLayoutForWriterAndReader)
{
    // Biome first, then the background (the biome's layer), then the weather.
    writer.WriteEnvironmentPacket(entity, EnvTest::DESERT, EnvTest::SURFACE, -1.5, true, 0.25, false);
    const std::vector<uint8_t> body = Written(ClientBoundId::ENVIRONMENT);
    ByteStream expected = EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, -1.5, true, 0.25, false);
    ASSERT_EQ(body, std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Count()));
    // One byte for each of the two small varints, eight for each double and one for each flag: 20
    // bytes in all.
    ASSERT_EQ(body.size(), 1u + 1u + 8u + 1u + 8u + 1u);
    EXPECT_EQ(body[0], EnvTest::DESERT);
    EXPECT_EQ(body[1], EnvTest::SURFACE);

    EXPECT_EQ(Read(ClientBoundId::ENVIRONMENT, Bytes(body)), Protocols::Handled);
    EXPECT_EQ(sink.environment.Biome(), EnvTest::DESERT);
    EXPECT_EQ(sink.environment.Background(), EnvTest::SURFACE);
    // The first environment is taken at once, as there is no earlier biome to fade from.
    EXPECT_FALSE(sink.environment.IsFading());
    EXPECT_EQ(sink.world.windSpeed, -1.5);
    EXPECT_TRUE(sink.world.isOnWeather);
    EXPECT_EQ(sink.world.weatherRate, 0.25);
    // A new biome fades; the lightning flag starts a flash with its thunder.
    Read(ClientBoundId::ENVIRONMENT, EnvironmentBody(EnvTest::FOREST, EnvTest::SURFACE, 0.0, false, 0.0, true));
    // The biome left behind is kept as the one to fade from, and the fade stands at 64 right after
    // the packet, before any tick has run it on.
    EXPECT_EQ(sink.environment.PrevBiome(), EnvTest::DESERT);
    EXPECT_EQ(sink.environment.LightFade(), 64);
    EXPECT_TRUE(sink.environment.IsLightning());
    EXPECT_EQ(sink.thunders, 1);
}

TEST_F(ClientWorldRowsTest, AnEnvironmentPacketThatCannotBeIsDroppedWhole)
{
    // A good packet first, with values that the bad ones do not share: forest against desert, wind
    // 1.0 against 0.0, no weather against weather. Whatever a bad packet let through would
    // therefore show in the checks in the loop.
    Read(ClientBoundId::ENVIRONMENT, EnvironmentBody(EnvTest::FOREST, EnvTest::SURFACE, 1.0, false, 0.0, false));
    const double nan = std::nan("");
    struct Row {
        const char* name;
        ByteStream body;
        const char* text;
    };
    ByteStream trailing = EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, 0.0, true, 0.5, true);
    trailing.WriteBoolean(true);
    ByteStream shortBody = EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, 0.0, true, 0.5, true);
    shortBody.SetReadPosition(0);
    ByteStream cut;
    // Only the last byte, the lightning flag, is missing. All the fields before it are valid, so a
    // reader that applied them as it went would have changed the biome and the wind by the time it
    // ran out of bytes.
    cut.AddBatch(shortBody.Data(), shortBody.Count() - 1);
    // Each body is wrong in one respect only, and its text must appear in the log, so a row cannot
    // pass by failing over something else. The biome count, 10 here, is itself the first id past
    // the table, as 4 is for the backgrounds.
    const Row rows[] = {
        {"biome beyond the table", EnvironmentBody(EnvTest::BIOME_COUNT, EnvTest::SURFACE, 0.0, true, 0.5, true),
         "biome id 10 is not in the biome table"},
        {"negative biome", EnvironmentBody(-1, EnvTest::SURFACE, 0.0, true, 0.5, true), "biome id -1"},
        {"background beyond the table", EnvironmentBody(EnvTest::DESERT, 4, 0.0, true, 0.5, true),
         "background id 4 is not in the background table"},
        {"wind not a number", EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, nan, true, 0.5, true), "windSpeed is not"},
        {"wind too strong", EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, 4.5, true, 0.5, true), "windSpeed lies"},
        {"rate not a number", EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, 0.0, true, nan, true), "weatherRate is not"},
        {"rate above 1", EnvironmentBody(EnvTest::DESERT, EnvTest::SURFACE, 0.0, true, 1.5, true), "weatherRate lies"},
        {"bytes after the last field", trailing, "1 bytes follow"},
        {"a byte short", cut, "overflow"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string log = ReadBad(ClientBoundId::ENVIRONMENT, r.body);
        EXPECT_NE(log.find("Client-bound packet 35 could not be read and is dropped"), std::string::npos) << log;
        EXPECT_NE(log.find(r.text), std::string::npos) << log;
        EXPECT_EQ(sink.environment.Biome(), EnvTest::FOREST);
        EXPECT_FALSE(sink.environment.IsFading());
        EXPECT_FALSE(sink.environment.IsLightning());
        EXPECT_EQ(sink.world.windSpeed, 1.0);
        EXPECT_FALSE(sink.world.isOnWeather);
        EXPECT_EQ(sink.thunders, 0);
    }
}

TEST_F(ClientWorldRowsTest, TheRulesCarryTheGameModeItselfAndEveryJoinerGetsThem)
{
    struct Row {
        bool noPvp, noBlowTiles;
        int32_t worldMode;
        std::vector<uint8_t> bytes;
    };
    // The three bytes are noPvp, noBlowTiles and the mode as a plain number, so mode 2 with
    // noBlowTiles set is 0, 1, 2.
    const Row rows[] = {{false, false, 0, {0, 0, 0}}, {true, false, 1, {1, 0, 1}}, {false, true, 2, {0, 1, 2}},
                        // A mode no world can have goes out as survival.
                        {true, true, 7, {1, 1, 0}},   {false, false, -1, {0, 0, 0}}};
    for (const Row& r : rows) {
        WorldNS::Data world;
        world.noPvp = r.noPvp;
        world.noBlowTiles = r.noBlowTiles;
        world.gameMode = r.worldMode;
        writer.WriteWorldRulesPacket(entity, RulesOf(world));
        const std::vector<uint8_t> body = Written(ClientBoundId::WORLD_RULES);
        EXPECT_EQ(body, r.bytes) << r.worldMode;
        EXPECT_EQ(Read(ClientBoundId::WORLD_RULES, Bytes(body)), Protocols::Handled);
        EXPECT_EQ(sink.world.noPvp, r.noPvp);
        EXPECT_EQ(sink.world.noBlowTiles, r.noBlowTiles);
        // Compared with the byte that was sent and not with worldMode, because for 7 and -1 the
        // writer has already turned the mode into 0.
        EXPECT_EQ(sink.world.gameMode, r.bytes[2]);
    }
    EXPECT_EQ(sink.rulesChanges, 5);
    // An adventure world stays adventure on the client.
    Read(ClientBoundId::WORLD_RULES, Bytes({0, 0, 2}));
    EXPECT_EQ(sink.world.gameMode, 2);
    // The bad bodies are a mode just past the last one, a mode of 255 with both flags set, one
    // byte too many after a valid mode 1, and one byte too few. The mode 2 set just above and the
    // cleared noPvp show whether any of it was taken over.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{0, 0, 3}, std::vector<uint8_t>{1, 1, 255},
                                            std::vector<uint8_t>{0, 0, 1, 0}, std::vector<uint8_t>{0, 0}}) {
        ReadBad(ClientBoundId::WORLD_RULES, Bytes(bad));
        EXPECT_EQ(sink.world.gameMode, 2);
        EXPECT_FALSE(sink.world.noPvp);
    }
    // Five rows from the table and the adventure packet. A bad packet must not announce a change
    // of rules either, or the count would be higher.
    EXPECT_EQ(sink.rulesChanges, 6);
}

TEST_F(ClientWorldRowsTest, SoundsAndBlockAnimationsAreCheckedAgainstTheirTables)
{
    // With a count of 10, these are the two ends of the valid range, and 0 and 10 in the next loop
    // are the first ids beyond them.
    for (int32_t id : {1, 9}) Read(ClientBoundId::SOUND, VarIntsBody({id}));
    for (int32_t id : {0, 10, -1, 1000000}) {
        const std::string log = ReadBad(ClientBoundId::SOUND, VarIntsBody({id}));
        EXPECT_NE(log.find("is not in the sound table"), std::string::npos) << log;
    }
    EXPECT_EQ(sink.sounds, (std::vector<int32_t>{1, 9}));
    // With no sounds at all even id 1, which was played a moment ago, is out of range, so the
    // count is asked for with each packet and not remembered.
    sink.soundCount = 0;
    ReadBad(ClientBoundId::SOUND, VarIntsBody({1}));

    // Writes the record by hand: the counter, an int32 of zero, six more int32 values, two single
    // bytes and two bytes of zero, 36 bytes in all.
    struct Anim {
        int32_t counter, first, frames, ticks, x, y, value;
        uint8_t up, done;
        ByteStream Body() const
        {
            ByteStream b;
            b.WriteInt32(counter);
            b.WriteInt32(0);
            for (int32_t v : {first, frames, ticks, x, y, value}) b.WriteInt32(v);
            b.Write<uint8_t>(up);
            b.Write<uint8_t>(done);
            b.Write<uint16_t>(0);
            return b;
        }
    };
    // An animation ends at frames times ticks. The second row counts down and starts at its end, 3
    // * 6 = 18, which is still allowed; in the bad rows a counter of 17 lies past 4 * 4 = 16.
    const Anim good[] = {{0, 2, 4, 4, 100, -7, 1, 1, 0}, {18, 0, 3, 6, 5, 5, 0, 0, 0}};
    for (const Anim& a : good) EXPECT_EQ(Read(ClientBoundId::ANIMATION, a.Body()), Protocols::Handled);
    ASSERT_EQ(sink.animations.size(), 2u);
    EXPECT_EQ(sink.animations[0].firstFrame, 2);
    EXPECT_EQ(sink.animations[0].y, -7);
    EXPECT_TRUE(sink.animations[0].countUp);
    EXPECT_EQ(sink.animations[1].counter, 18);
    EXPECT_FALSE(sink.animations[1].countUp);
    // One field is wrong in each row. In the row with 100000 frames of 100000 ticks both values
    // are fine alone, but their product is 10 to the 10th, far past the int32 limit, so the check
    // must not multiply in 32 bits, where the result would wrap.
    const Anim bad[] = {
        {0, 0, 4, 0, 1, 1, 0, 1, 0},                // 0 ticks per frame
        {0, 0, 4, -3, 1, 1, 0, 1, 0},               // negative ticks
        {0, 0, 0, 4, 1, 1, 0, 1, 0},                // no frames
        {17, 0, 4, 4, 1, 1, 0, 0, 0},               // counter past the end
        {-1, 0, 4, 4, 1, 1, 0, 1, 0},               // counter before the start
        {0, 0, 100000, 100000, 1, 1, 0, 1, 0},      // longer than int32 counts
        {0, 0, 4, 4, 1, 1, 0, 2, 0},                // direction 2
        {0, 0, 4, 4, 1, 1, 0, 1, 1},                // already done
    };
    for (const Anim& a : bad) ReadBad(ClientBoundId::ANIMATION, a.Body());
    ByteStream longer = good[0].Body();
    longer.WriteInt32(0);
    ReadBad(ClientBoundId::ANIMATION, longer);
    EXPECT_EQ(sink.animations.size(), 2u);
}

TEST_F(ClientWorldRowsTest, CrackStagesNameALayerAndEndWithTheirStage)
{
    auto body = [](int32_t x, int32_t y, uint8_t layer, int32_t stage) {
        ByteStream b;
        b.WriteVarInt(x);
        b.WriteVarInt(y);
        // The layer is a raw byte: 1 is the front, 0 the wall, and 2, used below, names neither.
        b.Write<uint8_t>(layer);
        b.WriteVarInt(stage);
        return b;
    };
    EXPECT_EQ(Read(ClientBoundId::DIG_STAGE, body(5, -3, 1, 4)), Protocols::Handled);
    // The stage is the sink's to clamp; a wall's crack names layer 0.
    EXPECT_EQ(Read(ClientBoundId::DIG_STAGE, body(-8, 9, 0, 99)), Protocols::Handled);
    ASSERT_EQ(sink.cracks.size(), 2u);
    EXPECT_EQ(sink.cracks[0], (std::array<int32_t, 4>{5, -3, 1, 4}));
    EXPECT_EQ(sink.cracks[1], (std::array<int32_t, 4>{-8, 9, 0, 99}));
    // Three bad bodies follow: a layer that does not exist, a byte after the stage, and one that
    // stops after the x. None of them may reach SetCrackStage, so the list stays at two entries.
    ReadBad(ClientBoundId::DIG_STAGE, body(1, 1, 2, 1));
    ByteStream longer = body(1, 1, 1, 1);
    longer.Write<uint8_t>(0);
    ReadBad(ClientBoundId::DIG_STAGE, longer);
    ByteStream shorter;
    shorter.WriteVarInt(1);
    ReadBad(ClientBoundId::DIG_STAGE, shorter);
    EXPECT_EQ(sink.cracks.size(), 2u);
}

// Builds a body inside an expression, so that a table of rows or a call can hold a packet with
// mixed field types, which VarIntsBody cannot write.
ByteStream Fields(const std::function<void(ByteStream&)>& fill)
{
    ByteStream b;
    fill(b);
    return b;
}

TEST_F(ClientWorldRowsTest, EffectPacketsReachTheWorldWhole)
{
    // 19: the 56 bytes as the server's queue writes them.
    EffectEvent e;
    e.kind = 36;
    e.x = 176;
    e.y = -40;
    e.i1 = 32;
    e.i2 = 16;
    e.i3 = 0x11223344;
    e.b = 3;
    ByteStream event;
    // The struct is sent as the bytes it has in memory, so its layout is the packet's layout.
    // Reordering or resizing a member would change the format on both sides.
    event.AddBatch(&e, EffectEvent::SIZE);
    EXPECT_EQ(Read(ClientBoundId::EFFECT_EVENT, event), Protocols::Handled);
    ASSERT_EQ(sink.events.size(), 1u);
    // Compared as raw bytes, so members that were not set above have to come through unchanged
    // too.
    EXPECT_EQ(std::memcmp(&sink.events[0], &e, EffectEvent::SIZE), 0);
    // 55 and 57 are the lengths on either side of the 56 that is right: one runs out inside the
    // block read, the other leaves a byte over.
    const std::string shortLog = ReadBad(ClientBoundId::EFFECT_EVENT, Bytes(std::vector<uint8_t>(55, 0)));
    EXPECT_NE(shortLog.find("ByteStream.GetBatch() overflow! (count="), std::string::npos) << shortLog;
    ReadBad(ClientBoundId::EFFECT_EVENT, Bytes(std::vector<uint8_t>(57, 0)));
    EXPECT_EQ(sink.events.size(), 1u);

    // 81: a script's effect.
    const auto record = [](double x, double alpha) {
        return Fields([=](ByteStream& b) {
            b.WriteVarInt(300);
            // Seven doubles in the order of CreateEffect: x, y, the two speeds, spin, scale and
            // alpha. The first and the last are the lambda's parameters, so the bad packets below
            // can spoil either end of the run.
            for (double v : {x, 20.0, 1.0, -1.0, 0.5, 2.0, alpha}) b.WriteDouble(v);
            // The tint travels as a signed int32 with the same bits. 0x80FF0000 has the top bit
            // set and would turn negative, so the check for the unsigned value shows that the bits
            // survive.
            b.WriteInt32(static_cast<int32_t>(0x80FF0000u));
            b.WriteInt32(90);
            b.WriteBoolean(true);
        });
    };
    EXPECT_EQ(Read(ClientBoundId::EFFECT_CREATE, record(10.0, 0.75)), Protocols::Handled);
    ASSERT_EQ(sink.created.size(), 1u);
    const RecordingSink::Created& c = sink.created[0];
    EXPECT_EQ(c.type, 300);
    EXPECT_EQ(c.x, 10.0);
    EXPECT_EQ(c.y, 20.0);
    EXPECT_EQ(c.sx, 1.0);
    EXPECT_EQ(c.sy, -1.0);
    EXPECT_EQ(c.spin, 0.5);
    EXPECT_EQ(c.scale, 2.0);
    EXPECT_EQ(c.alpha, 0.75);
    EXPECT_EQ(c.tint, 0x80FF0000u);
    EXPECT_EQ(c.life, 90);
    EXPECT_TRUE(c.gravity);
    ReadBad(ClientBoundId::EFFECT_CREATE, record(std::nan(""), 1.0));
    ReadBad(ClientBoundId::EFFECT_CREATE, record(1.0, std::numeric_limits<double>::infinity()));
    ByteStream longer = record(1.0, 1.0);
    longer.Write<uint8_t>(0);
    ReadBad(ClientBoundId::EFFECT_CREATE, longer);
    EXPECT_EQ(sink.created.size(), 1u);

    // 97: an explosion.
    EXPECT_EQ(Read(ClientBoundId::EXPLOSION, Fields([](ByteStream& b) {
                  b.WriteDouble(100.0);
                  b.WriteDouble(-20.0);
              })),
              Protocols::Handled);
    // The x is fine and the y infinite, so both have to be checked. The packet after it simply
    // stops after the x.
    ReadBad(ClientBoundId::EXPLOSION, Fields([](ByteStream& b) {
                b.WriteDouble(1.0);
                b.WriteDouble(-std::numeric_limits<double>::infinity());
            }));
    ReadBad(ClientBoundId::EXPLOSION, Fields([](ByteStream& b) { b.WriteDouble(1.0); }));
    ASSERT_EQ(sink.explosions.size(), 1u);
    EXPECT_EQ(sink.explosions[0], std::make_pair(100.0, -20.0));

    // 96: a floating text; an empty one adds nothing, a position that is not finite, a missing
    // colour byte or a byte too many drop the packet.
    const auto tip = [](const std::string& text, double x, int bytes) {
        return Fields([=](ByteStream& b) {
            EntityNS::WritePacketString(b, text);
            b.WriteDouble(x);
            b.WriteDouble(-8.5);
            // Gives the bytes 0x10, 0x20, 0x30 and, when four are asked for, 0x40. Three are
            // right; two cut the colour short and four leave a byte over.
            for (int i = 0; i < bytes; ++i) b.Write<uint8_t>(static_cast<uint8_t>(0x10 * (i + 1)));
        });
    };
    EXPECT_EQ(Read(ClientBoundId::TEXT_TIP, tip("Too far", 40.0, 3)), Protocols::Handled);
    EXPECT_EQ(Read(ClientBoundId::TEXT_TIP, tip("", 40.0, 3)), Protocols::Handled);
    ReadBad(ClientBoundId::TEXT_TIP, tip("x", std::numeric_limits<double>::infinity(), 3));
    ReadBad(ClientBoundId::TEXT_TIP, tip("x", 1.0, 2));
    ReadBad(ClientBoundId::TEXT_TIP, tip("x", 1.0, 4));
    // The empty text was a good packet too, but it left nothing here.
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].text, "Too far");
    EXPECT_EQ(sink.texts[0].x, 40.0);
    EXPECT_EQ(sink.texts[0].y, -8.5);
    EXPECT_EQ(sink.texts[0].rgb, 0x102030u);
}

TEST_F(ClientWorldRowsTest, LiquidCountsBeyondASectionOrTheBytesAreDropped)
{
    // More records than a section has cells, and a count the bytes do not hold.
    ByteStream tooMany = VarIntsBody({0, 0, 1025});
    // The records are really there, three bytes each and 3075 in all, so the count is the only
    // thing the reader can object to.
    std::vector<uint8_t> records(1025 * 3, 0);
    tooMany.AddBatch(records.data(), static_cast<unsigned>(records.size()));
    ReadBad(ClientBoundId::UNIT_LIQUIDS, tooMany);
    // This one fails for want of bytes: 1000 records are announced and none follow. The count has
    // to be held against what is left in the packet before anything is set aside for it.
    ReadBad(ClientBoundId::UNIT_LIQUIDS, VarIntsBody({0, 0, 1000}));
    // The clock through the sink.
    ByteStream clock;
    WorldNS::WriteWorldClock(clock, 500.5, 1.0);
    // The reader's context has no world of its own in this fixture, so the clock has to find its
    // way to the sink's world data.
    Read(ClientBoundId::WORLD_CLOCK, clock);
    EXPECT_EQ(sink.world.dayTime, 500);
}

// ---- rows whose targets the reader was not given ------------------------------------------------------

// A reader given only the world's sink (no players, NPCs, projectiles or item windows) reads such
// a row whole by its shape, checks it and drops it, so that a bad packet fails whoever reads it.
TEST_F(ClientWorldRowsTest, RowsWhoseTargetsTheReaderWasNotGivenAreReadCheckedAndDropped)
{
    using EntityNS::WritePacketString;
    // The x is a parameter so that one shape serves as a good row and, with a value that is no
    // number, as a bad one.
    const auto motion = [](double x) {
        return Fields([x](ByteStream& b) {
            b.WriteVarInt(4);
            b.WriteDouble(x);
            b.WriteDouble(16.0);
            b.WriteFloat(1.5f);
            b.WriteFloat(0.0f);
        });
    };
    struct Row {
        int32_t id;
        ByteStream body;
    };
    const std::vector<Row> good = {
        {ClientBoundId::PLAYER_REMOVE, VarIntsBody({3})},
        {ClientBoundId::PLAYER_MOTION, motion(32.0)},
        {ClientBoundId::PLAYER_MOUSE_ANGLE, Fields([](ByteStream& b) {
             b.WriteVarInt(3);
             b.WriteFloat(1.0f);
         })},
        {ClientBoundId::PLAYER_ADD_BUFF, Fields([](ByteStream& b) {
             b.WriteVarInt(3);
             b.WriteVarInt(7);
             b.WriteVarInt(600);
             b.WriteBoolean(true);
         })},
        {27, motion(32.0)},
        {ClientBoundId::CHAT_MESSAGE, StringBody("hello")},
        {69, Fields([&](ByteStream& b) {
             b.WriteVarInt(1);
             b.WriteVarInt(2);
             b.WriteVarInt(2);
             for (int i = 0; i < 2; ++i) {
                 b.WriteVarInt(i);
                 b.WriteVarInt(i);
                 b.WriteInt32(-1);
                 WritePacketString(b, "home");
                 WritePacketString(b, "");
             }
         })},
        {57, Fields([](ByteStream& b) {
             b.WriteVarInt(5);
             b.WriteVarInt(5); // the block: 1, 300 (two bytes), 2, 7
             for (int32_t v : {1, 300, 2, 7}) b.WriteVarInt(v);
         })},
        {67, Fields([](ByteStream& b) {
             // The number of 32-bit words that follow. The bad row for 67 announces a million of
             // them and sends none.
             b.WriteVarInt(2);
             b.WriteInt32(5);
             b.WriteInt32(-1);
         })},
        {25, Fields([](ByteStream& b) {
             b.WriteVarInt(2);
             b.WriteVarInt(3);
             b.WriteInt32(9);
         })},
        {40, Fields([](ByteStream& b) {
             b.WriteVarInt(2);
             b.WriteVarInt(12); // beyond the table: no value
         })},
        {59, ByteStream()},
        {75, Fields([](ByteStream& b) {
             b.WriteVarInt(2);
             b.WriteBoolean(true);
             b.WriteInt32(77); // the sync record and the watcher's values: their own forms
         })},
    };
    uint64_t dropped = reader->DroppedPackets();
    for (const Row& r : good) {
        SCOPED_TRACE(r.id);
        KvTest::Logged([&] { EXPECT_NO_THROW(EXPECT_EQ(Read(r.id, r.body), Protocols::Handled)); });
        // The local count rises with each good row and is used again in the loop of bad rows,
        // which must leave it where it stands: a packet is either dropped or failed, not both.
        EXPECT_EQ(reader->DroppedPackets(), ++dropped);
        EXPECT_EQ(reader->FailedPackets(), 0u);
    }

    ByteStream overlong = motion(32.0);
    overlong.WriteInt32(0);
    ByteStream badTip(Bytes(std::vector<uint8_t>(32, 0)));
    {
        ByteStream b;
        b.WriteInt32(1);
        b.WriteInt32(0);
        b.WriteDouble(std::numeric_limits<double>::infinity());
        b.WriteDouble(0.0);
        b.WriteInt32(0);
        b.WriteInt32(0);
        // Takes the place of the 32 zero bytes. The record written here is just as long, 4 + 4 + 8
        // + 8 + 4 + 4, so its length cannot be what fails the packet; the infinite x is.
        badTip = b;
    }
    const std::vector<Row> bad = {
        {ClientBoundId::PLAYER_REMOVE, VarIntsBody({0})},
        {ClientBoundId::PLAYER_MOTION, motion(std::nan(""))},
        {ClientBoundId::PLAYER_MOTION, overlong},
        {ClientBoundId::ITEM_TIP, badTip},
        // (69 acts through the connection's events now: a reader without them drops it unread;
        // its bad bodies are PortalPacketsTest's.)
        {67, VarIntsBody({1000000})},
        {6, Fields([](ByteStream& b) {
             b.WriteVarInt(2);
             b.WriteVarInt(9);
             WritePacketString(b, "p");
             b.WriteVarInt(0);
             b.WriteVarInt(0);
             b.WriteVarInt(0);
             b.WriteDouble(0.0);
             b.WriteDouble(0.0);
             b.WriteVarInt(500000); // buffs the bytes cannot hold
         })},
        {25, VarIntsBody({2, 6})},
        {57, Fields([](ByteStream& b) {
             b.WriteVarInt(5);
             b.WriteVarInt(3);
             b.WriteVarInt(1);
             b.WriteVarInt(300 | 0x80); // a varint cut inside the block
             b.Write<uint8_t>(0x80);
         })},
        {61, VarIntsBody({1})},
    };
    for (const Row& r : bad) {
        SCOPED_TRACE(r.id);
        ReadBad(r.id, r.body);
        EXPECT_EQ(reader->DroppedPackets(), dropped);
    }

    // Item slots and dropped stacks name items of the item table (below 1: empty).
    ItemRegistry items;
    items.rows.resize(4); // items 1 to 3
    const auto slot = [](int32_t item) {
        return Fields([item](ByteStream& b) {
            b.WriteVarInt(2);   // entity
            b.WriteVarInt(0);   // container
            b.WriteVarInt(5);   // slot
            b.WriteVarInt(item);
            b.WriteInt32(1);    // the item's own form
        });
    };
    // 0 and -1 mean an empty slot and pass, and 1 and 3 are the ends of the table. The 4 in the
    // next loop is the first id past it and fails, although this reader has no player whose slot
    // it could fill: the check does not wait for a target.
    for (int32_t item : {0, -1, 1, 3}) KvTest::Logged([&] { EXPECT_EQ(Read(ClientBoundId::PLAYER_ITEM_SLOT, slot(item)), Protocols::Handled); });
    for (int32_t item : {4, 1000}) {
        const std::string log = ReadBad(ClientBoundId::PLAYER_ITEM_SLOT, slot(item));
        EXPECT_NE(log.find("is not in the item table"), std::string::npos) << log;
    }
}

} // namespace

// ---- client-bound 86-91 -------------------------------------------------------------------------

#include "game/containers/containerfixture.h"

// Follows one window through its life on the client: refused for a mod that is not loaded, asked
// for, open, filled with values, sent a message and closed. No game loop runs here, so the step
// from asked for to open is made by hand with UpdateContainers.
TEST_F(ClientBoundReaderTest, ContainerRowsNeedALoadedModAndAnOpenContainer)
{
    KvTest::ContainerWorld cw;
    Account account;
    account.name = "Me";
    PlayerNS::Entity& me = *players.AddRemotePlayer(true, 5, 1, 100.0, 100.0, account);
    cw.scripts->lastPlayer = &me;
    // The varints come first and the tail is copied behind them byte for byte, because the values
    // that follow the ids are not varints.
    const auto gui = [](std::initializer_list<int32_t> values, const ByteStream& tail = ByteStream()) {
        ByteStream b = VarIntsBody(values);
        b.AddBatch(tail.Data(), tail.Count());
        return b;
    };
    const auto failures = [&] { return reader->FailedPackets(); };
    // A failed packet throws on to the engine, which drops it.
    const auto Read = [&](int32_t id, ByteStream body) {
        // Stands in front of the fixture's Read and swallows the exception, so this test judges by
        // the failure count. A packet that ought to succeed but fails shows only through the
        // missing effect, which is why each good read is followed by a check of what it did.
        try {
            reader->ReadPacket(static_cast<unsigned>(id), entity, body);
        } catch (const std::exception&) {
        }
    };

    uint64_t before = failures();
    KvTest::Logged([&] { Read(ClientBoundId::MOD_GUI_OPEN, gui({3, 1, 0, 0})); });
    EXPECT_GT(failures(), before) << "a mod index beyond the loaded mods";
    EXPECT_TRUE(me.guiOpenElements.empty());
    Read(ClientBoundId::MOD_GUI_OPEN, gui({0, 1, 4, 5}));
    // The packet only notes that the window is wanted. It is open once UpdateContainers has run
    // further down, and the rows in between meet a window that is not there yet.
    ASSERT_EQ(me.guiOpenElements.size(), 1u);
    EXPECT_EQ(me.guiOpenElements[0].remote, 1);

    // Not open (as after the client closed it while the server wrote): 89, 90 and 91 are read
    // past, nothing reported, nothing dropped.
    ByteStream emptyChanges;
    emptyChanges.WriteVarUInt(0);
    before = failures();
    const uint64_t dropped = reader->DroppedPackets();
    ByteStream values;
    // A lone int32 is no full set of the window's values. With no window open it must pass all the
    // same, and not be failed as a body too short or too long.
    values.WriteInt32(77);
    const std::string log = KvTest::Logged([&] {
        Read(ClientBoundId::MOD_GUI_DATA_WATCHER_CHANGES, gui({0, 1}, emptyChanges));
        Read(ClientBoundId::MOD_GUI_DATA_WATCHER_ALL, gui({0, 1}, values));
        Read(ClientBoundId::MOD_GUI_DETECT_CHANGE, gui({0, 1, 0, 1, 8}, values));
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(failures(), before);
    EXPECT_EQ(reader->DroppedPackets(), dropped);
    EXPECT_TRUE(cw.scripts->received.empty());

    // Turns the noted request into an open window. The same kinds of packet that were read past
    // above take effect from here on.
    me.UpdateContainers();
    ASSERT_TRUE(me.IsGuiOpened(cw.mod, 1));
    // Every value of the window's watcher: three backpack cells and the trash, one holding 6 dirt.
    auto source = Inventory::Create(4);
    // The stack goes into the second of the four values, and the packet has to bring it to
    // backpack slot 11 of the player.
    source->GetSlot(1)->PushStack(cw.items.Stack(KvTest::ContainerItems::DIRT, 6));
    ByteStream all;
    // Empty slots are written as well. This packet carries no indexes, so a value is known only by
    // its place in the order, and one left out would move all those after it.
    for (int i = 0; i < 4; ++i) source->GetSlot(i)->WriteFull(all);
    Read(ClientBoundId::MOD_GUI_DATA_WATCHER_ALL, gui({0, 1}, all));
    ASSERT_NE(me.backpackInventory->GetSlot(11)->GetStack(), nullptr);
    EXPECT_EQ(me.backpackInventory->GetSlot(11)->GetStack()->GetStackSize(), 6);
    ByteStream data;
    data.WriteVarUInt(0);
    data.WriteVarUInt(1);
    data.WriteVarUInt(8);
    data.WriteInt32(-3);
    data.WriteVarUInt(4);
    Read(ClientBoundId::MOD_GUI_DETECT_CHANGE, gui({0, 1}, data));
    ASSERT_EQ(cw.scripts->received.size(), 1u);
    // The message must arrive at the script once, with its sign intact.
    EXPECT_EQ(cw.scripts->received[0].second.i, -3);

    // The player's own watcher: an index beyond its 105 values fails.
    ByteStream bad;
    bad.WriteVarUInt(1);
    // The indexes count from 0, so with 105 values the last valid one is 104 and this is the first
    // beyond it.
    bad.WriteVarUInt(105);
    bad.Write<uint8_t>(0);
    ByteStream framed;
    // The changes travel behind their own length in bytes, here 3: one byte each for the number of
    // changes, the index and the value.
    framed.WriteVarUInt(bad.Count());
    framed.AddBatch(bad.Data(), bad.Count());
    before = failures();
    KvTest::Logged([&] { Read(ClientBoundId::PLAYER_DATA_WATCHER_CHANGES, gui({5}, framed)); });
    EXPECT_GT(failures(), before);

    Read(ClientBoundId::MOD_GUI_CLOSE, gui({0, 1}));
    EXPECT_FALSE(me.IsGuiOpened(cw.mod, 1));
    EXPECT_TRUE(me.containerCloseElements.empty()) << "a closing the server told is not told back";
}

// Client-bound 82 to 84: the unit and the entity description reach the client world as written;
// a kind outside the table, a present byte other than 0 or 1, padding that is not zero, a short
// body or bytes after it are dropped before anything is applied.
TEST_F(ClientWorldRowsTest, BlockEntityRowsCarryTheUnitAndTheDescription)
{
    ByteStream place, remove, copy;
    // The negative x and the y of 70000, which is more than 16 bits can hold, make sure that the
    // unit is neither cut nor stripped of its sign on the way.
    BlockEntityPackets::WritePlace(place, -5, 70000, {BlockNS::KIND_SMELT, 0, true});
    BlockEntityPackets::WriteRemove(remove, 3, -4);
    BlockEntityPackets::WriteCopy(copy, 9, 9, {BlockNS::KIND_MOD, 12, false});
    EXPECT_EQ(Read(ClientBoundId::BLOCK_ENTITY_PLACE, place), Protocols::Handled);
    EXPECT_EQ(Read(ClientBoundId::BLOCK_ENTITY_REMOVE, remove), Protocols::Handled);
    EXPECT_EQ(Read(ClientBoundId::BLOCK_ENTITY_COPY, copy), Protocols::Handled);
    const std::vector<std::array<int32_t, 6>> expected = {
        {82, -5, 70000, BlockNS::KIND_SMELT, 0, 1}, {83, 3, -4, 0, 0, 0}, {84, 9, 9, BlockNS::KIND_MOD, 12, 0}};
    EXPECT_EQ(sink.blockEntities, expected);

    struct BadRow {
        const char* what;
        int32_t kind;
        uint8_t tail[4];
        bool extra;
        bool cut;
    };
    // The tail is the present byte and three bytes of padding. Each row spoils a single thing and
    // is otherwise good, so the row that fails names the check that is at work.
    const BadRow rows[] = {{"kind 0", 0, {1, 0, 0, 0}, false, false},      {"kind 20", 20, {1, 0, 0, 0}, false, false},
                           {"present 2", 1, {2, 0, 0, 0}, false, false},   {"padding", 1, {1, 0, 7, 0}, false, false},
                           {"a byte after", 1, {1, 0, 0, 0}, true, false}, {"cut short", 1, {1, 0, 0, 0}, false, true}};
    for (const BadRow& r : rows) {
        SCOPED_TRACE(r.what);
        // Placing and copying share the form of the description, so each bad body is tried on both
        // rows.
        for (int32_t id : {ClientBoundId::BLOCK_ENTITY_PLACE, ClientBoundId::BLOCK_ENTITY_COPY}) {
            ByteStream b;
            b.WriteVarInt(1);
            b.WriteVarInt(2);
            b.WriteInt32(r.kind);
            b.WriteInt32(0);
            // The cut body keeps a valid present byte and loses two bytes of padding. All that
            // matters for the entity has been read by then, and still nothing may be placed.
            b.AddBatch(r.tail, r.cut ? 2 : 4);
            if (r.extra) b.Write<uint8_t>(0);
            ReadBad(id, b);
        }
    }
    ByteStream longRemove;
    BlockEntityPackets::WriteRemove(longRemove, 1, 2);
    longRemove.Write<uint8_t>(0);
    // A removal is only the two varints of the unit, with no description after them, so a single
    // byte more is already too much.
    ReadBad(ClientBoundId::BLOCK_ENTITY_REMOVE, longRemove);
    EXPECT_EQ(sink.blockEntities.size(), 3u) << "nothing of a bad packet applied";
}

TEST_F(ClientWorldRowsTest, TipRecordsAreReadCheckedAndHandedOn)
{
    ItemRegistry items;
    items.rows.resize(4); // items 1 to 3
    // The item table is reached through this global, so it is kept, replaced by the test's own and
    // put back at the end. The pointer must not outlast the test, as items is a local that dies
    // with it.
    ItemRegistry* saved = g_itemRegistry;
    g_itemRegistry = &items;
    const auto tip = [](int32_t kind, double x, double y, int32_t value, int32_t extra) {
        TipNS::TipRecord r;
        r.kind = kind;
        r.x = x;
        r.y = y;
        r.value = value;
        r.extra = extra;
        ByteStream b;
        TipNS::WriteTipRecord(r, b);
        return b;
    };
    struct Row {
        int32_t id;
        ByteStream body;
        bool number;
    };
    // The value is held against the item table only when the row is ITEM_TIP and the kind is an
    // item. The last row shows this from the other side: the same kind with the value 9999 passes
    // as a damage tip, where the value is just a number.
    const std::vector<Row> good = {
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_ITEM, 10.5, 20, 3, 7), false},
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_EXPERIENCE, 1, 2, 40, 0), false},
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_LEVEL, 1, 2, 5, 0), false},
        // Kinds a packet does not carry reach the display, which shows nothing for them.
        {ClientBoundId::ITEM_TIP, tip(99, 1, 2, 5, 0), false},
        {ClientBoundId::DAMAGE_TIP, tip(TipNS::TIP_DAMAGE, -4, 8, 12, 1), true},
        {ClientBoundId::DAMAGE_TIP, tip(TipNS::TIP_ITEM, -4, 8, 9999, 1), true},
    };
    for (const Row& r : good) {
        SCOPED_TRACE(r.id);
        EXPECT_NO_THROW(EXPECT_EQ(Read(r.id, r.body), Protocols::Handled));
    }
    ASSERT_EQ(sink.textTips.size(), 4u);
    ASSERT_EQ(sink.numberTips.size(), 2u);
    EXPECT_EQ(sink.textTips[0].value, 3);
    EXPECT_EQ(sink.textTips[0].extra, 7);
    EXPECT_EQ(sink.textTips[0].x, 10.5);
    EXPECT_EQ(sink.numberTips[0].value, 12);
    EXPECT_EQ(sink.numberTips[0].extra, 1);

    ByteStream longer = tip(TipNS::TIP_LEVEL, 1, 2, 5, 0);
    longer.WriteInt32(0);
    ByteStream shorter;
    shorter.WriteInt32(TipNS::TIP_LEVEL);
    shorter.WriteInt32(0);
    // Unlike an item slot, where an id below 1 stands for empty, a tip must name a real item, so 0
    // and -7 fail here along with 4, the first id past the table.
    const std::vector<Row> bad = {
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_ITEM, 1, 2, 4, 1), false},  // past the item table
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_ITEM, 1, 2, 0, 1), false},
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_ITEM, 1, 2, -7, 1), false},
        {ClientBoundId::ITEM_TIP, tip(TipNS::TIP_EXPERIENCE, std::nan(""), 2, 4, 1), false},
        {ClientBoundId::DAMAGE_TIP, tip(TipNS::TIP_DAMAGE, 1, std::numeric_limits<double>::infinity(), 4, 1), true},
        {ClientBoundId::DAMAGE_TIP, longer, true},
        {ClientBoundId::ITEM_TIP, shorter, false},
    };
    for (const Row& r : bad) {
        SCOPED_TRACE(r.id);
        ReadBad(r.id, r.body);
    }
    EXPECT_EQ(sink.textTips.size(), 4u);
    EXPECT_EQ(sink.numberTips.size(), 2u);
    // Without an item table no item tip can be shown.
    g_itemRegistry = nullptr;
    // Item 1 was valid in the table above. With no table to look it up in, the packet must fail
    // and the null pointer must not be followed.
    ReadBad(ClientBoundId::ITEM_TIP, tip(TipNS::TIP_ITEM, 1, 2, 1, 1));
    g_itemRegistry = saved;
}

TEST_F(ClientWorldRowsTest, OrbPacketsMakeMoveAndRemoveCopiesAndBrokenOnesFail)
{
    // Without the orbs' manager the packets are read by their shapes and dropped.
    ByteStream create;
    create.WriteVarUInt(5);
    create.WriteVarUInt(77);
    create.WriteBoolean(true);
    // The place and then the speed. The first double is the x of the orb's centre, as the check on
    // CentreX() below shows, and not that of its corner.
    for (double v : {100.0, 200.0, 1.0, -2.0}) create.WriteDouble(v);
    const uint64_t dropped = reader->DroppedPackets();
    KvTest::Logged([&] { EXPECT_EQ(Read(ClientBoundId::ORB_CREATE, create), Protocols::Handled); });
    EXPECT_EQ(reader->DroppedPackets(), dropped + 1);

    PlayerNS::PlayerClient players;
    ExperienceNS::ExperienceClient orbs(nullptr, players);
    sink.orbs = &orbs;
    // The very same body as before. Read works on a copy of the stream, so create is still unread,
    // and the only difference is that the sink now has a manager to give it to.
    EXPECT_EQ(Read(ClientBoundId::ORB_CREATE, create), Protocols::Handled);
    ExperienceNS::Entity* copy = orbs.FindCopy(5);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isMana);
    EXPECT_DOUBLE_EQ(copy->CentreX(), 100.0);
    // Stands for the server's orb: taken from the client's copy, changed, and written out as a
    // sync packet, while the copy itself stays as it was until the packet is read.
    ExperienceNS::Entity moved = *copy;
    moved.entityID = 5;
    moved.x = 300;
    moved.attracted = true;
    ByteStream state;
    ExperienceNS::WriteState(moved, state);
    EXPECT_EQ(Read(ClientBoundId::ORB_SYNC, state), Protocols::Handled);
    EXPECT_EQ(copy->x, 300);
    EXPECT_TRUE(copy->attracted);

    // A flag byte of 2, a cut body, a body too long: failed, nothing changed.
    ByteStream badFlag;
    // The body ends with a flag byte, so leaving off the last byte and adding a 2 gives a packet
    // of the right length in which only the flag is impossible.
    badFlag.AddBatch(state.Data(), state.ReadableCount() - 1);
    badFlag.Write<uint8_t>(2);
    ByteStream cut;
    cut.AddBatch(state.Data(), state.ReadableCount() - 3);
    ByteStream longer;
    longer.AddBatch(state.Data(), state.ReadableCount());
    longer.WriteInt32(1);
    moved.x = 900;
    ByteStream again;
    ExperienceNS::WriteState(moved, again);
    for (const ByteStream* b : {&badFlag, &cut, &longer}) {
        ByteStream body = *b;
        ReadBad(ClientBoundId::ORB_SYNC, body);
    }
    EXPECT_EQ(copy->x, 300);
    // A motion record moves the copy; one of an index with no copy changes nothing, one cut short
    // or of a place that is no number fails.
    const auto orbMotion = [](int32_t index, double x) {
        ByteStream b;
        b.WriteVarInt(index);
        b.WriteDouble(x);
        b.WriteDouble(320.0);
        // The speeds travel as floats. 2.0 and -1.0 can be held exactly in a float, so the checks
        // below may compare for equality.
        b.WriteFloat(2.0f);
        b.WriteFloat(-1.0f);
        return b;
    };
    const uint64_t droppedBeforeMotion = reader->DroppedPackets();
    EXPECT_EQ(Read(ClientBoundId::ORB_MOTION, orbMotion(5, 640.0)), Protocols::Handled);
    EXPECT_EQ(reader->DroppedPackets(), droppedBeforeMotion) << "read by the orbs, not by its shape";
    EXPECT_EQ(copy->x, 640.0);
    EXPECT_EQ(copy->y, 320.0);
    EXPECT_EQ(copy->spx, 2.0);
    EXPECT_EQ(copy->spy, -1.0);
    EXPECT_EQ(Read(ClientBoundId::ORB_MOTION, orbMotion(6, 100.0)), Protocols::Handled);
    EXPECT_EQ(copy->x, 640.0);
    // An infinite x behaves differently from a short body: the packet is read to its end and the
    // result is Handled, with the copy left at 640. Only the cut body after it counts as failed.
    EXPECT_EQ(Read(ClientBoundId::ORB_MOTION, orbMotion(5, std::numeric_limits<double>::infinity())), Protocols::Handled);
    EXPECT_EQ(copy->x, 640.0) << "a place that cannot be moves nothing";
    ByteStream cutMotion;
    cutMotion.WriteVarInt(5);
    cutMotion.WriteDouble(1.0);
    ReadBad(ClientBoundId::ORB_MOTION, cutMotion);
    EXPECT_EQ(copy->x, 640.0);
    // A removal of an index with no copy changes nothing; of the copy, takes it away.
    EXPECT_EQ(Read(ClientBoundId::ORB_REMOVE, VarIntsBody({6})), Protocols::Handled);
    EXPECT_NE(orbs.FindCopy(5), nullptr);
    EXPECT_EQ(Read(ClientBoundId::ORB_REMOVE, VarIntsBody({5})), Protocols::Handled);
    EXPECT_EQ(orbs.FindCopy(5), nullptr);
    sink.orbs = nullptr;
}

// Client-bound 32 makes a falling tree copy, 33 moves it and sets its tag, 34 takes it away; an
// update of an id with no copy changes nothing, one of a place beyond the world is dropped.
TEST_F(ClientWorldRowsTest, TreePacketsMakeMoveAndRemoveCopies)
{
    // What the tree client needs to look things up: block 1 belongs to tree type 1, and that type
    // has a record. The tables are declared before the client because the links only point at
    // them, so they have to outlive it.
    BlockDataTable blocks;
    blocks.blocks.resize(2);
    blocks.At(1).treeId = 1;
    TreeRegistry types;
    types.SetRecord(1, TreeNS::Data());
    TreeNS::TreeClient::Links links;
    links.blocks = &blocks;
    links.trees = &types;
    // One fixed value for all cells, so that nothing in this test can depend on where the tree
    // stands.
    links.hash = [](int32_t, int32_t) { return 0.5; };
    TreeNS::TreeClient trees(links);
    sink.trees = &trees;
    ByteStream create;
    create.WriteVarUInt(3);
    create.WriteVarUInt(1);
    for (int32_t v : {1, 30, 40}) create.WriteVarInt(v);
    create.WriteVarUInt(8u << 24);
    create.WriteDouble(464);
    create.WriteDouble(624);
    create.WriteBoolean(true);
    create.WriteVarInt(0);
    create.WriteBoolean(true);
    EXPECT_EQ(Read(ClientBoundId::TREE_CREATE, create), Protocols::Handled);
    ASSERT_NE(trees.Find(3), nullptr);
    // The y of 700 and the tag of 9 are the same in each update. Only the id and the x vary, which
    // picks out the three cases: a known tree, an unknown one and a place that cannot be.
    const auto update = [](uint32_t id, double x) {
        ByteStream b;
        b.WriteVarUInt(id);
        b.WriteDouble(x);
        b.WriteDouble(700.0);
        b.WriteInt32(9);
        return b;
    };
    const uint64_t dropped = reader->DroppedPackets();
    EXPECT_EQ(Read(ClientBoundId::TREE_UPDATE, update(3, 500.0)), Protocols::Handled);
    EXPECT_EQ(reader->DroppedPackets(), dropped) << "read by the trees, not by its shape";
    EXPECT_EQ(trees.Find(3)->x, 500.0);
    EXPECT_EQ(trees.Find(3)->y, 700.0);
    EXPECT_EQ(trees.Find(3)->tag, 9u);
    EXPECT_EQ(Read(ClientBoundId::TREE_UPDATE, update(4, 1.0)), Protocols::Handled);
    EXPECT_EQ(reader->DroppedPackets(), dropped) << "an id with no copy changes nothing";
    // 1e300 is a finite number, so a check for finiteness alone would let it pass; it is the size
    // of the world that rules it out. The packet is counted as dropped and not as failed, and the
    // tree stays at 500.
    KvTest::Logged([&] { EXPECT_EQ(Read(ClientBoundId::TREE_UPDATE, update(3, 1e300)), Protocols::Handled); });
    EXPECT_EQ(reader->DroppedPackets(), dropped + 1) << "a place beyond the world is dropped";
    EXPECT_EQ(trees.Find(3)->x, 500.0);
    EXPECT_EQ(Read(ClientBoundId::TREE_REMOVE, VarIntsBody({3})), Protocols::Handled);
    EXPECT_EQ(trees.Find(3), nullptr);
    sink.trees = nullptr;
}
