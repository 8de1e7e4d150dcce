/*
 * Tests how a session buffers, counts and limits its bytes, and how a collection keeps its session
 * entities, over an in-process network instead of real sockets. Bytes are put into a session's
 * streams or sent from the other end; SendAll, RecieveAll or FlushRecvBuffer then moves or drops
 * them, and the tests compare counters, stream sizes and kept storage. Where a BufferBudget is
 * attached, its count is held against that storage. The in-process sockets sit in one shared
 * SocketCollection and are found by handle, so a handle closed through another object has to be
 * cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/kvfakenetwork.h"
#include "network/kvsession.h"
#include "network/kvsessionentitycollection.h"
#include "protocol/kvframe.h"

using namespace Kelvane;
using FakeNetwork::SocketCollection;

namespace {
// A session on the client end of an in-process connection, and the host's end to read from.
struct Linked {
    Socket host = Socket::TcpHostSocketFake();
    Session session;
    Socket accepted;

    Linked()
    {
        // StartHost takes the port by reference and writes back the one it got, so it has to run
        // before Connect reads the variable. Connect in turn comes before Accept: all of this is
        // one thread, and Accept needs a connection already waiting.
        unsigned short port = 0;
        host.StartHost(port);
        session.socket = Socket::TcpSocketFake();
        session.socket.Connect(Address("127.0.0.1", port));
        accepted = host.Accept();
    }
    ~Linked()
    {
        session.Close();
        accepted.Close();
        host.Close();
    }
    // Bytes the session has sent that the host end has not read yet. They are looked up under the
    // accepted socket's handle, because the receiving end is where they wait.
    unsigned Waiting() const { return SocketCollection::Instance().PendingBytes(static_cast<int>(accepted.GetHandler())); }
};

// Puts n filler bytes straight into a stream, past the session and any budget it has. The value is
// the same throughout, so tests built on this check amounts and not order.
void Write(ByteStream& s, size_t n)
{
    std::vector<uint8_t> bytes(n, 0x5A);
    s.AddBatch(bytes.data(), static_cast<unsigned>(n));
}
} // namespace

TEST(Session, SendAllMovesTheSendStreamAndCounts)
{
    struct Case {
        const char* name;
        size_t bytes;
        // Whether the emptied stream keeps its storage for the next send. A small buffer is worth
        // reusing, while the 2 MiB one has to be released or an idle session would hold on to it.
        bool memoryKept;
    };
    const std::vector<Case> cases = {
        {"nothing", 0, true},
        {"100 bytes", 100, true},
        {"2 MiB", 2u * 1024u * 1024u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Linked link;
        ASSERT_TRUE(link.accepted.Enabled());
        if (c.bytes) Write(link.session.sendStream, c.bytes);
        EXPECT_TRUE(link.session.SendAll());
        EXPECT_EQ(link.session.sentBytes, static_cast<int>(c.bytes));
        EXPECT_EQ(link.session.sendStream.Count(), 0u);
        EXPECT_EQ(link.session.sendStream.GetReadPosition(), 0u);
        EXPECT_EQ(link.Waiting(), c.bytes);
        // With nothing written the stream may never have had storage, so its capacity would say
        // nothing about what SendAll keeps.
        if (c.bytes) {
            EXPECT_EQ(link.session.sendStream.Capacity() > 0, c.memoryKept);
        }
        EXPECT_FALSE(link.session.closeRequested.load());
    }
}

TEST(Session, SendAllOnADeadSocketIsReportedAndClosesTheSession)
{
    Session session; // no socket at all
    Write(session.sendStream, 10);
    EXPECT_FALSE(session.SendAll());
    // A failed send raises the flag instead of closing the session on the spot. The ten bytes are
    // discarded, yet sentBytes stays 0 because it counts what the socket took.
    EXPECT_TRUE(session.closeRequested.load());
    EXPECT_EQ(session.sentBytes, 0);
    EXPECT_EQ(session.sendStream.Count(), 0u);

    // A socket whose element is gone: the lookup error is a failed send, not an exception.
    Session orphan;
    orphan.socket = Socket::TcpSocketFake();
    // Closing through the collection removes the element but leaves the handle in the socket
    // object, which still looks usable until a send tries to find it.
    SocketCollection::Instance().Close(static_cast<int>(orphan.socket.GetHandler()));
    Write(orphan.sendStream, 10);
    EXPECT_FALSE(orphan.SendAll());
    EXPECT_TRUE(orphan.closeRequested.load());
    // The handle no longer names an element, so it is cleared to keep later clean-up from acting
    // on it.
    orphan.socket.m_handle = orphan.socket.m_invalidHandle;
}

TEST(Session, FlushDropsWhatWasReadAndCountsIt)
{
    Session session;
    Write(session.recvStream, 10);
    uint8_t six[6];
    session.recvStream.GetBatch(six, 6);
    session.FlushRecvBuffer();
    // The six bytes read are gone; the four unread stay at the front.
    EXPECT_EQ(session.recvStream.Count(), 4u);
    EXPECT_EQ(session.recvStream.GetReadPosition(), 0u);
    // receivedBytes counts bytes as they are consumed and flushed, not as they arrive: 6 of the 10
    // here, and 10 once the other four have been read and flushed.
    EXPECT_EQ(session.receivedBytes, 6);
    uint8_t four[4];
    session.recvStream.GetBatch(four, 4);
    session.FlushRecvBuffer();
    EXPECT_EQ(session.recvStream.Count(), 0u);
    EXPECT_EQ(session.receivedBytes, 10);
    // Nothing read: nothing changes.
    Write(session.recvStream, 3);
    session.FlushRecvBuffer();
    EXPECT_EQ(session.recvStream.Count(), 3u);
    EXPECT_EQ(session.receivedBytes, 10);
}

TEST(Session, FlushReleasesLargeEmptyStreams)
{
    struct Case {
        size_t bytes;
        bool memoryKept;
    };
    for (const Case& c : {Case{1000, true}, Case{2u * 1024u * 1024u, false}}) {
        SCOPED_TRACE(c.bytes);
        Session session;
        Write(session.recvStream, c.bytes);
        // Skip moves the read position as a read would, so the flush finds a fully consumed
        // stream. That is the state in which large storage can be let go.
        session.recvStream.Skip(static_cast<unsigned>(c.bytes));
        session.FlushRecvBuffer();
        EXPECT_EQ(session.recvStream.Count(), 0u);
        EXPECT_EQ(session.recvStream.Capacity() > 0, c.memoryKept);
        EXPECT_EQ(session.receivedBytes, static_cast<int>(c.bytes));
    }
}

TEST(Session, SteadyTrafficDoesNotGrowTheReceiveStream)
{
    // Every tick a frame and a half arrive and one frame is read: the half always waits, so the
    // stream is never fully consumed.
    Session session;
    unsigned largest = 0;
    for (int tick = 0; tick < 2000; ++tick) {
        Write(session.recvStream, 1500);
        session.recvStream.Skip(1500);
        session.FlushRecvBuffer();
        largest = std::max(largest, session.recvStream.Count());
        // Added once, after the first flush, to create the leftover half. From then on each tick
        // goes 750 + 1500 = 2250, less the 1500 read, leaving 750. A flush that dropped read bytes
        // only from an empty stream would let this grow by 1500 a tick.
        if (tick == 0) Write(session.recvStream, 750);
    }
    EXPECT_LE(largest, 750u);
    EXPECT_EQ(session.receivedBytes, 2000 * 1500);
}

TEST(Session, RoomForReceivedBytesIsBounded)
{
    Session session;
    EXPECT_EQ(session.RecvRoom(), Session::kMaxBufferedRecvBytes);
    // The bound has to admit one whole largest frame. If it were smaller, such a frame could never
    // become complete and its session would wait for ever.
    EXPECT_EQ(Session::kMaxBufferedRecvBytes, kMaxFrameBytes);
    Write(session.recvStream, 1000);
    EXPECT_EQ(session.RecvRoom(), Session::kMaxBufferedRecvBytes - 1000);
    session.recvStream.Skip(1000); // read but not yet flushed still counts
    EXPECT_EQ(session.RecvRoom(), Session::kMaxBufferedRecvBytes - 1000);
    session.FlushRecvBuffer();
    EXPECT_EQ(session.RecvRoom(), Session::kMaxBufferedRecvBytes);
    // Filled exactly to the bound, the room is 0. The result is unsigned, so a subtraction that
    // went below zero would come out as a huge room.
    Write(session.recvStream, Session::kMaxBufferedRecvBytes);
    EXPECT_EQ(session.RecvRoom(), 0u);
}

TEST(Session, RecieveAllAppendsWhatArrivesAndSeesTheEnd)
{
    Linked link;
    // The host end sends to the session's client end.
    std::vector<uint8_t> data(3000);
    // The bytes count up and wrap at 256, so a lost, repeated or reordered piece shows in the
    // final comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(link.accepted.Send(data.data(), static_cast<unsigned>(data.size())));
    Array<uint8_t, 1024> buffer;
    // One call takes at most one buffer of 1024 bytes, even with more waiting. Of the 3000 bytes
    // two calls take 2048, the limited one 452 to reach 2500, and the last one the remaining 500.
    for (unsigned total : {1024u, 2048u}) {
        EXPECT_TRUE(link.session.RecieveAll(buffer));
        EXPECT_EQ(link.session.recvStream.Count(), total);
    }
    EXPECT_TRUE(link.session.RecieveAll(buffer, 452)); // a smaller limit is honoured
    EXPECT_EQ(link.session.recvStream.Count(), 2500u);
    EXPECT_TRUE(link.session.RecieveAll(buffer, 5000)); // a larger one is capped at the buffer
    EXPECT_EQ(link.session.recvStream.Count(), 3000u);
    // No data is not the end of the connection: the call still returns true, and false is left for
    // a peer that has gone.
    EXPECT_TRUE(link.session.RecieveAll(buffer)); // nothing waiting
    EXPECT_EQ(std::vector<uint8_t>(link.session.recvStream.Data(), link.session.recvStream.Data() + 3000), data);
}

TEST(Session, RecieveAllOnTheHostEndSeesTheClientClose)
{
    Linked link;
    Session hostEnd;
    // A second socket object on the accepted end's handle, so that a session can receive there.
    // Both objects now name one connection, which must be closed through just one of them.
    hostEnd.socket = Socket::TcpSocketFake(link.accepted.GetHandler());
    link.session.socket.Close();
    Array<uint8_t, 1024> buffer;
    EXPECT_FALSE(hostEnd.RecieveAll(buffer));
    EXPECT_EQ(hostEnd.recvStream.Count(), 0u);
    hostEnd.socket.m_handle = hostEnd.socket.m_invalidHandle; // closed by the fixture
}

TEST(Session, CloseReleasesTheStreams)
{
    Linked link;
    Write(link.session.sendStream, 5000);
    Write(link.session.recvStream, 5000);
    // Noted before Close, which leaves the socket without a handle to ask the collection about.
    const unsigned handle = link.session.socket.GetHandler();
    link.session.Close();
    EXPECT_FALSE(link.session.socket.Enabled());
    EXPECT_EQ(link.session.sendStream.Capacity(), 0u);
    EXPECT_EQ(link.session.recvStream.Capacity(), 0u);
    EXPECT_FALSE(SocketCollection::Instance().Contains(static_cast<int>(handle)));
}

namespace {
// Records which entities are reported closed, and looks into its own set during the report. Close
// therefore has to call OnClose before it removes the entity, so that an override can still find
// it there.
class CountingCollection : public SessionEntityCollection {
public:
    std::shared_ptr<SessionEntity> CreateFromSession(Session* session) override
    {
        ++created;
        return std::make_shared<SessionEntity>(session);
    }
    void OnClose(SessionEntity* entity) override
    {
        closed.push_back(entity);
        // The entity is still in the set while it is told.
        bool present = false;
        for (const auto& e : *this) present = present || e.get() == entity;
        presentWhenTold = present;
    }
    int created = 0;
    // Plain pointers, kept for comparing addresses. The entity may be destroyed as soon as Close
    // returns, so they must not be followed afterwards.
    std::vector<SessionEntity*> closed;
    bool presentWhenTold = false;
};
} // namespace

TEST(SessionEntityCollection, AddCloseAndCount)
{
    CountingCollection collection;
    Session s1, s2;
    std::shared_ptr<SessionEntity> a = collection.CreateFromSession(&s1);
    std::shared_ptr<SessionEntity> b = collection.CreateFromSession(&s2);
    EXPECT_EQ(a->GetSession(), &s1);
    EXPECT_FALSE(a->IsRequestClose());
    collection.Add(a);
    collection.Add(a);
    EXPECT_EQ(collection.Count(), 1u) << "the same entity twice is one entry";
    collection.Add(b);
    collection.Add(nullptr);
    EXPECT_EQ(collection.Count(), 2u);

    // Shares its session with a but is a different object: membership goes by the entity's
    // identity, not by the session behind it.
    SessionEntity stranger(&s1);
    collection.Close(&stranger);
    EXPECT_TRUE(collection.closed.empty()) << "an entity not in the set gets no OnClose";
    EXPECT_EQ(collection.Count(), 2u);

    std::weak_ptr<SessionEntity> watch = a;
    SessionEntity* raw = a.get();
    // Leaves the set as the sole owner, so that the weak pointer expires if and only if Close
    // really lets go of its reference.
    a.reset();
    collection.Close(raw);
    ASSERT_EQ(collection.closed.size(), 1u);
    EXPECT_EQ(collection.closed[0], raw);
    EXPECT_TRUE(collection.presentWhenTold);
    EXPECT_EQ(collection.Count(), 1u);
    EXPECT_TRUE(watch.expired()) << "removal drops the set's reference";
    // The entity is destroyed by now and raw is merely an address that matches no member. A second
    // Close has to end there, without another OnClose.
    collection.Close(raw);
    EXPECT_EQ(collection.closed.size(), 1u);
}

// The flat list holds what the set holds, in the set's order, through adds (twice, null),
// closes (a stranger, a member, the same again) and copies.
TEST(SessionEntityCollection, TheMemberListFollowsTheSet)
{
    // Walks the set itself to get the expected order, since iteration need not follow the order in
    // which entities were added.
    const auto inSetOrder = [](const SessionEntityCollection& c) {
        std::vector<SessionEntity*> order;
        for (const auto& e : c) order.push_back(e.get());
        return order;
    };
    SessionEntityCollection collection;
    Session sessions[6];
    // Keeps every entity alive after its removal, so the repeated Close below gets a valid pointer
    // and no address is reused by a later entity.
    std::vector<std::shared_ptr<SessionEntity>> held;
    for (Session& s : sessions) {
        held.push_back(collection.CreateFromSession(&s));
        collection.Add(held.back());
        EXPECT_EQ(collection.Members(), inSetOrder(collection));
    }
    collection.Add(held[2]);
    collection.Add(nullptr);
    EXPECT_EQ(collection.Members().size(), 6u);
    SessionEntity stranger(&sessions[0]);
    collection.Close(&stranger);
    EXPECT_EQ(collection.Members(), inSetOrder(collection));
    // Index 3 comes twice to show that a repeated close changes nothing. Three distinct members
    // go, leaving 1, 2 and 4, hence the size of 3 below.
    for (size_t i : {size_t(3), size_t(0), size_t(3), size_t(5)}) {
        collection.Close(held[i].get());
        EXPECT_EQ(collection.Members(), inSetOrder(collection)) << i;
    }
    EXPECT_EQ(collection.Members().size(), 3u);
    SessionEntityCollection copy = collection;
    EXPECT_EQ(copy.Members(), inSetOrder(collection));
    copy.Close(held[1].get());
    EXPECT_EQ(copy.Members(), inSetOrder(copy));
    EXPECT_EQ(collection.Members().size(), 3u) << "closing in a copy leaves the original";
}

TEST(SessionEntityCollection, TheBaseMakesPlainEntitiesAndCopiesTheSet)
{
    SessionEntityCollection base;
    Session s;
    std::shared_ptr<SessionEntity> e = base.CreateFromSession(&s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetSession(), &s);
    base.Add(e);
    base.OnClose(e.get()); // does nothing
    SessionEntityCollection copy = base;
    EXPECT_EQ(copy.Count(), 1u);
    SessionEntityCollection moved = std::move(copy);
    EXPECT_EQ(moved.Count(), 1u);
    // The copy shared the entities but has its own set, so closing in what was moved from it takes
    // nothing out of base.
    moved.Close(e.get());
    EXPECT_EQ(moved.Count(), 0u);
    EXPECT_EQ(base.Count(), 1u);
    e->RequestClose();
    EXPECT_TRUE(e->IsRequestClose());
}

namespace {
// A frame length prefix followed by count bytes of its body.
std::vector<uint8_t> FrameStart(uint32_t bodyLength, size_t count)
{
    ByteStream s;
    s.WriteVarUInt(bodyLength);
    std::vector<uint8_t> bytes(s.Data(), s.Data() + s.Count());
    // A count below bodyLength gives an unfinished frame: FrameStart(10, 3) is one length byte and
    // three body bytes, 4 in all.
    bytes.resize(bytes.size() + count, 0x11);
    return bytes;
}

// Goes through AppendReceived, as arriving bytes do, so the session's budget is charged. Write
// above would bypass that.
void Append(Session& session, const std::vector<uint8_t>& bytes)
{
    session.AppendReceived(bytes.data(), static_cast<unsigned>(bytes.size()));
}
} // namespace

TEST(Session, WithABudgetRoomBeyondTheAllowanceIsWhatTheBudgetHas)
{
    const unsigned allowance = Session::kAllowance;
    const unsigned bound = Session::kMaxBufferedRecvBytes;
    struct Case {
        const char* name;
        unsigned held;
        uint64_t budgetLeft; // what the budget has beyond this session's own charge
        unsigned room;
    };
    // The room is the larger of what is left of the allowance and what the budget has, cut to what
    // is left of the session's bound. With 1000 held and 200000 in the budget it is 200000, not
    // the sum of the two; 100 below the bound it is 100, however large the budget.
    const std::vector<Case> cases = {
        {"empty, no budget left", 0, 0, allowance},
        {"within the allowance, no budget left", 1000, 0, allowance - 1000},
        {"within the allowance, more budget than allowance", 1000, 200000, 200000},
        {"beyond the allowance", allowance + 10, 5000, 5000},
        {"beyond the allowance, no budget left", allowance + 10, 0, 0},
        {"the session's own bound comes first", bound - 100, 1u << 30, 100},
        {"at the bound", bound, 1u << 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a limit high enough for any case to be filled, and is lowered afterwards. It
        // is declared before the session, which holds a plain pointer to it, and so outlives it.
        BufferBudget budget(1u << 30);
        Session session;
        session.budget = &budget;
        Append(session, std::vector<uint8_t>(c.held, 0x11));
        // Set relative to Used because the charge follows the storage, which can be larger than
        // the bytes held.
        budget.SetLimit(budget.Used() + c.budgetLeft);
        EXPECT_EQ(session.RecvRoom(), c.room);
        session.Close();
        EXPECT_EQ(budget.Used(), 0u) << "closing gives the budget back";
    }
}

TEST(Session, WithABudgetStorageGrowsOnlyWithWhatArrivedAndIsGivenBack)
{
    // A peer declares the largest frame and sends it in pieces: storage follows what arrived,
    // never reserves the declared length, and never doubles past the frame.
    BufferBudget budget;
    Session session;
    session.budget = &budget;
    std::vector<uint8_t> bytes = FrameStart(kMaxFrameLength, kMaxFrameLength);
    const unsigned frameBytes = static_cast<unsigned>(bytes.size());
    std::vector<uint8_t> received;
    size_t at = 0;
    while (at < bytes.size()) {
        const unsigned room = session.RecvRoom();
        ASSERT_GT(room, 0u) << "at " << at;
        // Each piece respects the room just reported, as a real receive would, and stops at the
        // end of the frame.
        const unsigned piece = std::min<unsigned>({room, 48u * 1024u, static_cast<unsigned>(bytes.size() - at)});
        session.AppendReceived(bytes.data() + at, piece);
        at += piece;
        const unsigned held = session.recvStream.Count();
        ASSERT_LE(session.recvStream.Capacity(), std::max(2 * held, Session::kAllowance)) << "at " << at;
        ASSERT_LE(session.recvStream.Capacity(), Session::kMaxBufferedRecvBytes);
        // The charge equals the capacity and not the count, so memory reserved ahead of the data
        // is paid for too.
        ASSERT_EQ(budget.Used(), session.recvStream.Capacity());
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), session.recvStream.Data()));
    EXPECT_FALSE(session.HasIncompleteFrame());

    // Read all but a few bytes of the next frame: the storage shrinks to what is left.
    const std::vector<uint8_t> next = FrameStart(10, 3);
    Append(session, next);
    EXPECT_TRUE(session.recvStream.Count() > frameBytes);
    // Consumes exactly the first frame. The 4 bytes of the next one move to the front and count as
    // incomplete, since 10 body bytes were declared and 3 are there.
    session.recvStream.Skip(frameBytes);
    session.FlushRecvBuffer();
    EXPECT_EQ(session.recvStream.Count(), next.size());
    EXPECT_TRUE(session.HasIncompleteFrame());
    EXPECT_LE(session.recvStream.Capacity(), Session::kAllowance);
    EXPECT_EQ(budget.Used(), session.recvStream.Capacity());
    session.recvStream.Skip(static_cast<unsigned>(next.size()));
    session.FlushRecvBuffer();
    EXPECT_EQ(session.recvStream.Count(), 0u);
    EXPECT_LE(session.recvStream.Capacity(), Session::kAllowance);
    EXPECT_EQ(budget.Used(), session.recvStream.Capacity());
    session.Close();
    EXPECT_EQ(budget.Used(), 0u);
}

TEST(Session, WithABudgetTheSendSideIsChargedAndKeepsLittleMemory)
{
    // Declared before link, whose destructor closes the session and so may still reach the budget.
    BufferBudget budget;
    Linked link;
    link.session.budget = &budget;
    // The in-process network takes everything: nothing is left waiting, little memory is kept.
    Write(link.session.sendStream, 200000);
    // Write put the bytes into the stream without telling the budget. After SendAll the charge has
    // to match whatever storage the stream kept.
    EXPECT_TRUE(link.session.SendAll());
    EXPECT_LE(link.session.sendStream.Capacity(), Session::kAllowance);
    EXPECT_EQ(budget.Used(), link.session.sendStream.Capacity());
    link.session.Close();
    EXPECT_EQ(budget.Used(), 0u);
}
