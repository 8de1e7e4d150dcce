/*
 * Exercises both directions of the packet protocol on in-memory sessions. A writer queues length,
 * id and payload on sendStream; bytes fed to recvStream are split into frames by a
 * ProtocolCollection, which offers the id and body to its registered protocols until one gives an
 * answer other than NotHandled. The read tests rest on three outcomes: an incomplete frame stays
 * and is waited for, an unreadable length closes the session, and a complete frame is consumed
 * whether or not its handler succeeds. TryReadPacket takes one frame, while TryReadPackets goes on
 * until a read fails or a close is requested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "network/kvsession.h"
#include "protocol/kvprotocolcollection.h"
#include "support/kvnettest.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using KvNetTest::RecordingProtocol;

namespace {
std::vector<uint8_t> Bytes(const ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Count()); }

void Feed(Session& session, const std::vector<uint8_t>& bytes)
{
    // An empty vector may have a null data pointer, so it is not passed on; other bytes are
    // appended after those still unread.
    if (!bytes.empty()) session.recvStream.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// A session with its entity and a collection holding one recording protocol.
struct Fixture {
    Session session;
    SessionEntity entity{&session};
    ProtocolCollection protocols;
    std::shared_ptr<RecordingProtocol> reader = std::make_shared<RecordingProtocol>();

    Fixture() { protocols.RegisterProtocols(reader); }
};

// A protocol whose answer for every packet is fixed.
class FixedAnswer : public Protocols {
public:
    explicit FixedAnswer(Result answer) : m_answer(answer) {}
    Result ReadPacket(unsigned, SessionEntity&, ByteStream&) override
    {
        ++calls;
        return m_answer;
    }
    int calls = 0;

private:
    Result m_answer;
};
} // namespace

TEST(ProtocolWriting, FramesAreLengthIdPayload)
{
    struct Case {
        const char* name;
        unsigned id;
        std::vector<uint8_t> payload;
        // The start of the frame is enough here; the payload is compared whole after the peer has
        // read it.
        std::vector<uint8_t> expectPrefix;
    };
    // The length counts the id and the payload but not itself: id 300 with no payload gives 2, and
    // id 7 with 126 bytes gives 127, still one byte as 0x7F. One more payload byte makes 128,
    // written as 0x80 0x01.
    const std::vector<Case> cases = {
        {"id 1, three bytes", 1, {'x', 'y', 'z'}, {0x04, 0x01, 'x', 'y', 'z'}},
        {"id 300, empty", 300, {}, {0x02, 0xAC, 0x02}},
        {"127-byte body, the longest of a one-byte length", 7, std::vector<uint8_t>(126, 0x22), {0x7F, 0x07, 0x22}},
        {"128-byte body", 7, std::vector<uint8_t>(127, 0x33), {0x80, 0x01, 0x07, 0x33}},
        {"200-byte body", 7, std::vector<uint8_t>(199, 0x11), {0xC8, 0x01, 0x07, 0x11}},
        {"id 0", 0, {0x05}, {0x02, 0x00, 0x05}},
        {"largest id", 0xFFFFFFFFu, {}, {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        SessionEntity entity(&session);
        RecordingProtocol writer;
        writer.Write(entity, c.id, c.payload);
        const std::vector<uint8_t> sent = Bytes(session.sendStream);
        ASSERT_GE(sent.size(), c.expectPrefix.size());
        EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + c.expectPrefix.size()), c.expectPrefix);
        // The temporary stream must be left empty, because beginning the next packet asserts that
        // it is.
        EXPECT_EQ(session.sendTempStream.Count(), 0u);

        // What one side writes, the other reads back whole.
        Session peer;
        SessionEntity peerEntity(&peer);
        Feed(peer, sent);
        ProtocolCollection protocols;
        auto reader = std::make_shared<RecordingProtocol>();
        protocols.RegisterProtocols(reader);
        EXPECT_TRUE(protocols.TryReadPacket(peerEntity));
        ASSERT_EQ(reader->packets.size(), 1u);
        EXPECT_EQ(reader->packets[0].id, c.id);
        EXPECT_EQ(reader->packets[0].payload, c.payload);
        EXPECT_EQ(peer.recvStream.ReadableCount(), 0u);
    }
}

TEST(ProtocolWriting, PacketsQueueBackToBack)
{
    Session session;
    SessionEntity entity(&session);
    RecordingProtocol writer;
    writer.Write(entity, 1, {0xAA});
    writer.Write(entity, 2, {});
    // Bytes 0x02 0x01 0xAA are the first packet and 0x01 0x02 the second, whose length covers its
    // id alone.
    EXPECT_EQ(Bytes(session.sendStream), (std::vector<uint8_t>{0x02, 0x01, 0xAA, 0x01, 0x02}));
}

TEST(ProtocolWriting, TooLongAPacketIsRefusedAndTheWriterCanGoOn)
{
    Session session;
    SessionEntity entity(&session);
    RecordingProtocol writer;
    // The id adds a byte to the payload, so this body is one past the limit.
    EXPECT_THROW(writer.Write(entity, 9, std::vector<uint8_t>(kMaxFrameLength, 0)), Exception);
    // A refused packet leaves no partial frame to be sent, and an emptied temporary stream so that
    // the write below can begin.
    EXPECT_EQ(session.sendStream.Count(), 0u);
    EXPECT_EQ(session.sendTempStream.Count(), 0u);
    // The largest body that fits (id 9 takes one byte) still goes.
    writer.Write(entity, 9, std::vector<uint8_t>(kMaxFrameLength - 1, 0));
    // The body is 1 id byte plus kMaxFrameLength - 1, exactly the limit; the other 4 bytes are its
    // length varint.
    EXPECT_EQ(session.sendStream.Count(), kMaxFrameLength + 4u);
}

TEST(ProtocolWritingDeathTest, BeginningBeforeTheLastEndedIsAnAssertion)
{
    class TwoBegins : public Protocols {
    public:
        void Run(const SessionEntity& e)
        {
            _BeginWritePacket(e, 1);
            _BeginWritePacket(e, 2);
        }
    };
    Session session;
    SessionEntity entity(&session);
    TwoBegins writer;
    // The pattern is the text of the asserted expression with its parentheses escaped, so
    // rewording that assertion means changing it here too. The death happens in a child process,
    // leaving this one to go on.
    EXPECT_DEATH(writer.Run(entity), "sendTempStream.Count\\(\\) == 0");
}

TEST(ProtocolReading, IncompleteFramesWaitAndCountFailedAttempts)
{
    Fixture f;
    // One whole frame and half of the next.
    Feed(f.session, {0x03, 0x05, 'h', 'i', 0x04, 0x06, 'a'});
    // The first frame is 0x03, id 5 and two letters. The second declares 4 bytes but has brought
    // only its id and one letter, so two are missing.
    EXPECT_TRUE(f.protocols.TryReadPacket(f.entity));
    EXPECT_EQ(f.session.failedAttempts, 0);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_FALSE(f.protocols.TryReadPacket(f.entity));
        EXPECT_EQ(f.session.failedAttempts, attempt);
        EXPECT_EQ(f.session.recvStream.ReadableCount(), 3u) << "the half frame stays";
    }
    Feed(f.session, {'b', 'c'});
    EXPECT_TRUE(f.protocols.TryReadPacket(f.entity));
    EXPECT_EQ(f.session.failedAttempts, 0);
    ASSERT_EQ(f.reader->packets.size(), 2u);
    EXPECT_EQ(f.reader->packets[0].payload, (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(f.reader->packets[1].id, 6u);
    EXPECT_EQ(f.reader->packets[1].payload, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(f.entity.IsRequestClose());
}

TEST(ProtocolReading, AnUnfinishedLengthIsIncompleteNotAnError)
{
    Fixture f;
    // The top bit of 0x80 promises another length byte, so the length is not yet known.
    Feed(f.session, {0x80});
    EXPECT_FALSE(f.protocols.TryReadPacket(f.entity));
    EXPECT_EQ(f.session.failedAttempts, 1);
    EXPECT_FALSE(f.entity.IsRequestClose());
    EXPECT_FALSE(f.session.closeRequested.load());
    Feed(f.session, {0x01, 0x01, 0x09}); // length 128: 0x80 0x01, then id 9 and more to come
    EXPECT_FALSE(f.protocols.TryReadPacket(f.entity));
    // The 128-byte body is id 1, 0x09 and the first 126 of these bytes, which makes the payload
    // 127; the last 0x33 stays behind as the start of another frame.
    Feed(f.session, std::vector<uint8_t>(127, 0x33));
    EXPECT_TRUE(f.protocols.TryReadPacket(f.entity));
    ASSERT_EQ(f.reader->packets.size(), 1u);
    EXPECT_EQ(f.reader->packets[0].id, 1u);
    EXPECT_EQ(f.reader->packets[0].payload.size(), 127u);
}

TEST(ProtocolReading, LongWaitsAreReportedAndStillWaited)
{
    Fixture f;
    Feed(f.session, {0x05, 0x01});
    for (int i = 0; i < ProtocolCollection::kMaxFailedAttempts; ++i) EXPECT_FALSE(f.protocols.TryReadPacket(f.entity));
    EXPECT_EQ(f.session.failedAttempts, ProtocolCollection::kMaxFailedAttempts);
    // The 1025th attempt is reported; the count restarts and the frame is still waited for.
    EXPECT_FALSE(f.protocols.TryReadPacket(f.entity));
    EXPECT_EQ(f.session.failedAttempts, 0);
    EXPECT_FALSE(f.entity.IsRequestClose());
    Feed(f.session, {1, 2, 3, 4});
    EXPECT_TRUE(f.protocols.TryReadPacket(f.entity));
    ASSERT_EQ(f.reader->packets.size(), 1u);
    EXPECT_EQ(f.reader->packets[0].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ProtocolReading, FramesThatCanNeverBeReadCloseTheSession)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // These streams serve to encode a length; no body follows, since the length alone must be
    // enough to refuse the frame.
    ByteStream tooLong;
    tooLong.WriteVarUInt(kMaxFrameLength + 1);
    ByteStream hostile;
    hostile.WriteVarUInt(0x7FFFFFFFu);
    const std::vector<Case> cases = {
        {"zero length", {0x00, 0x01, 0x02}},
        {"one past the largest length", std::vector<uint8_t>(tooLong.Data(), tooLong.Data() + tooLong.Count())},
        {"2^31-1 declared", std::vector<uint8_t>(hostile.Data(), hostile.Data() + hostile.Count())},
        {"over-long varint", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01}},
        {"good frame, then zero length", {0x02, 0x01, 0x07, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Feed(f.session, c.bytes);
        f.protocols.TryReadPackets(f.entity);
        EXPECT_TRUE(f.entity.IsRequestClose());
        EXPECT_TRUE(f.session.closeRequested.load());
        // Nothing is reserved for the declared length and the rest is dropped.
        EXPECT_EQ(f.session.recvStream.Count(), 0u);
        EXPECT_LT(f.session.recvStream.Capacity(), 1024u);
        // Reading stops: a later packet is not read.
        Feed(f.session, {0x02, 0x01, 0x07});
        f.protocols.TryReadPackets(f.entity);
        for (const auto& p : f.reader->packets) EXPECT_EQ(p.payload, (std::vector<uint8_t>{0x07}));
        // In the last case the late packet equals the good frame already read, so the payload
        // check cannot tell them apart; this count would show a second read.
        EXPECT_LE(f.reader->packets.size(), 1u);
    }
}

TEST(ProtocolReading, TheFirstProtocolThatHandlesEndsTheSearch)
{
    struct Case {
        const char* name;
        Protocols::Result first;
        Protocols::Result second;
        // What TryReadPacket returns: true for Handled alone. The value 7 ends the search as
        // Handled does, yet the packet counts as not read.
        bool read;
    };
    // Set order is address order, so each case checks both orders through a symmetric setup:
    // the handler is always reached, and a non-NotHandled answer stops the search.
    const std::vector<Case> cases = {
        {"handled, handled", Protocols::Handled, Protocols::Handled, true},
        {"not handled by either", Protocols::NotHandled, Protocols::NotHandled, false},
        {"another value from both", static_cast<Protocols::Result>(7), static_cast<Protocols::Result>(7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        SessionEntity entity(&session);
        ProtocolCollection protocols;
        auto a = std::make_shared<FixedAnswer>(c.first);
        auto b = std::make_shared<FixedAnswer>(c.second);
        protocols.RegisterProtocols(a);
        protocols.RegisterProtocols(b);
        Feed(session, {0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
        EXPECT_EQ(protocols.TryReadPacket(entity), c.read);
        if (c.first != Protocols::NotHandled) {
            EXPECT_EQ(a->calls + b->calls, 1) << "only the first protocol in set order is asked";
        } else {
            EXPECT_EQ(a->calls, 1);
            EXPECT_EQ(b->calls, 1);
        }
        // Either way the frame is consumed: the next read takes the second frame.
        EXPECT_EQ(session.recvStream.ReadableCount(), 3u);
    }
}

TEST(ProtocolReading, OnlyTheReaderThatKnowsTheIdHandlesIt)
{
    Session session;
    SessionEntity entity(&session);
    ProtocolCollection protocols;
    auto low = std::make_shared<RecordingProtocol>(std::set<unsigned>{1, 2});
    auto high = std::make_shared<RecordingProtocol>(std::set<unsigned>{300});
    protocols.RegisterProtocols(low);
    protocols.RegisterProtocols(high);
    protocols.RegisterProtocols(low); // twice: still one
    EXPECT_EQ(protocols.Count(), 2);
    // Four frames: id 300 with 0x55, id 2 with 0x66, id 5 with 0x77 and id 1 with 0x88; 0xAC 0x02
    // is the two-byte id 300.
    Feed(session, {0x03, 0xAC, 0x02, 0x55, 0x02, 0x02, 0x66, 0x02, 0x05, 0x77, 0x02, 0x01, 0x88});
    protocols.TryReadPackets(entity);
    // 300 and 2 are read; 5 is unknown, so reading stops after dropping it.
    ASSERT_EQ(high->packets.size(), 1u);
    EXPECT_EQ(high->packets[0].payload, (std::vector<uint8_t>{0x55}));
    ASSERT_EQ(low->packets.size(), 1u);
    EXPECT_EQ(low->packets[0].id, 2u);
    EXPECT_EQ(session.recvStream.ReadableCount(), 3u);
    // The unknown packet ended the first call but is already gone, so a second call carries on
    // with id 1.
    protocols.TryReadPackets(entity);
    ASSERT_EQ(low->packets.size(), 2u);
    EXPECT_EQ(low->packets[1].payload, (std::vector<uint8_t>{0x88}));

    protocols.UnregisterProtocols(high);
    EXPECT_EQ(protocols.Count(), 1);
    Feed(session, {0x02, 0xAC, 0x02});
    // With high gone nobody takes id 300: the packet is dropped and the reader that was removed
    // sees no more.
    EXPECT_FALSE(protocols.TryReadPacket(entity));
    EXPECT_EQ(high->packets.size(), 1u);
}

TEST(ProtocolReading, NoProtocolsDropsEveryPacket)
{
    Session session;
    SessionEntity entity(&session);
    ProtocolCollection protocols;
    Feed(session, {0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
    // False here does not mean that nothing moved: each call consumes one 3-byte frame, so two
    // calls empty the stream. An unhandled packet is no reason to close the session.
    EXPECT_FALSE(protocols.TryReadPacket(entity));
    EXPECT_FALSE(protocols.TryReadPacket(entity));
    EXPECT_EQ(session.recvStream.ReadableCount(), 0u);
    EXPECT_FALSE(entity.IsRequestClose());
}

TEST(ProtocolReading, AFailingHandlerStopsOnlyItsPacket)
{
    struct Case {
        const char* name;
        std::function<void(ByteStream&)> handler;
    };
    const std::vector<Case> cases = {
        {"reads past its payload", [](ByteStream& body) { body.ReadInt(); }},
        {"reads a string cut short", [](ByteStream& body) { body.ReadString(); }},
        {"throws an engine exception", [](ByteStream&) { throw Exception("handler failed"); }},
        {"throws a standard exception", [](ByteStream&) { throw std::runtime_error("nope"); }},
        {"throws something else", [](ByteStream&) { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        int failures = 0;
        f.reader->onPacket = [&](const KvNetTest::Packet& p, SessionEntity&) {
            if (p.id == 1) {
                ++failures;
                // The handler works on a copy holding just this payload, so reading beyond it
                // fails instead of running into the next frame. What it throws passes up to the
                // collection, which must catch even a plain int.
                ByteStream body;
                body.AddBatch(p.payload.data(), static_cast<unsigned>(p.payload.size()));
                c.handler(body);
            }
        };
        // Id 1 carries 0x03 0x61, too short for an int and cut short as a string; id 2 follows to
        // show that reading can resume.
        Feed(f.session, {0x03, 0x01, 0x03, 0x61, 0x03, 0x02, 0x10, 0x20});
        f.protocols.TryReadPackets(f.entity);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(f.reader->packets.size(), 1u) << "the loop stops after the failed packet";
        EXPECT_EQ(f.session.recvStream.ReadableCount(), 4u) << "the failed frame is consumed";
        EXPECT_FALSE(f.entity.IsRequestClose());
        f.protocols.TryReadPackets(f.entity);
        ASSERT_EQ(f.reader->packets.size(), 2u);
        EXPECT_EQ(f.reader->packets[1].id, 2u);
        EXPECT_EQ(f.reader->packets[1].payload, (std::vector<uint8_t>{0x10, 0x20}));
    }
}

TEST(ProtocolReading, ATruncatedPacketIdDropsThePacket)
{
    Fixture f;
    // A body of one byte that starts a two-byte id, then a good frame.
    Feed(f.session, {0x01, 0x80, 0x02, 0x03, 0x44});
    // The id must end inside its own body: were it to run on into the next frame, 0x80 0x02 would
    // read as id 256 and the good frame would be lost.
    EXPECT_FALSE(f.protocols.TryReadPacket(f.entity));
    EXPECT_FALSE(f.entity.IsRequestClose());
    EXPECT_TRUE(f.protocols.TryReadPacket(f.entity));
    ASSERT_EQ(f.reader->packets.size(), 1u);
    EXPECT_EQ(f.reader->packets[0].id, 3u);
}

TEST(ProtocolReading, ARequestToCloseStopsReadingAtOnce)
{
    Fixture f;
    f.reader->onPacket = [](const KvNetTest::Packet& p, SessionEntity& e) {
        if (p.id == 2) e.RequestClose();
    };
    // Three frames with empty payloads, ids 1, 2 and 3. The handler asks to close during id 2, so
    // the two bytes of the third stay unread.
    Feed(f.session, {0x01, 0x01, 0x01, 0x02, 0x01, 0x03});
    f.protocols.TryReadPackets(f.entity);
    ASSERT_EQ(f.reader->packets.size(), 2u);
    EXPECT_EQ(f.session.recvStream.ReadableCount(), 2u);
}

TEST(ProtocolReading, AReaderMayChangeTheRegistrationsWhileItReads)
{
    Session session;
    SessionEntity entity(&session);
    ProtocolCollection protocols;
    auto first = std::make_shared<RecordingProtocol>(std::set<unsigned>{1});
    auto second = std::make_shared<RecordingProtocol>(std::set<unsigned>{2});
    protocols.RegisterProtocols(first);
    // A non-owning key: the set compares the objects' addresses.
    const std::shared_ptr<Protocols> key(std::shared_ptr<Protocols>(), first.get());
    // Capturing first itself would make it own itself through its callback and never be freed,
    // failing the expiry check below. Unregistering drops the collection's reference in the middle
    // of the call, so the read has to keep the protocol alive until it returns.
    first->onPacket = [&protocols, key, second](const KvNetTest::Packet&, SessionEntity&) {
        protocols.UnregisterProtocols(key);
        protocols.RegisterProtocols(second);
    };
    std::weak_ptr<RecordingProtocol> watch = first;
    first.reset(); // the collection holds the only reference while the reader runs
    Feed(session, {0x01, 0x01, 0x01, 0x02});
    // One call reads both frames: id 1 by the reader that removes itself, id 2 by the one it
    // registered in its place.
    protocols.TryReadPackets(entity);
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(second->packets.size(), 1u);
    EXPECT_EQ(protocols.Count(), 1);
}

TEST(ProtocolReading, ABodyIsReadWhereItArrivedAndLetGoOnEveryExit)
{
    // The reader sees the body in place in the receive stream; however it leaves, the packet
    // stream holds nothing of the receive stream afterwards, so the session may change it.
    class Inspecting : public Protocols {
    public:
        std::function<Result(ByteStream&)> handle;
        // Kept so that the stream can be examined after ReadPacket has returned; that needs the
        // packet stream to outlive the call.
        ByteStream* body = nullptr;
        bool inPlace = false;
        Result ReadPacket(unsigned, SessionEntity& entity, ByteStream& b) override
        {
            body = &b;
            const ByteStream& received = entity.GetSession()->recvStream;
            const uint8_t* at = static_cast<const ByteStream&>(b).Data();
            // Strictly after the start, because the length byte comes before the body in the
            // receive stream; a copied body would lie outside this range.
            inPlace = b.Borrowed() && at > received.Data() && at < received.Data() + received.Count();
            return handle(b);
        }
    };
    struct Case {
        const char* name;
        std::function<Protocols::Result(ByteStream&)> handle;
        bool read;
    };
    const std::vector<Case> cases = {
        {"reads it all", [](ByteStream& b) { b.Skip(b.ReadableCount()); return Protocols::Handled; }, true},
        {"leaves it unread", [](ByteStream&) { return Protocols::Handled; }, true},
        {"reads past it", [](ByteStream& b) { b.ReadInt(); return Protocols::Handled; }, false},
        {"throws", [](ByteStream&) -> Protocols::Result { throw std::runtime_error("no"); }, false},
        {"is not its packet", [](ByteStream&) { return Protocols::NotHandled; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        SessionEntity entity(&session);
        ProtocolCollection protocols;
        auto reader = std::make_shared<Inspecting>();
        reader->handle = c.handle;
        protocols.RegisterProtocols(reader);
        Feed(session, {0x03, 0x01, 0xAA, 0xBB, 0x02, 0x02, 0xCC});
        EXPECT_EQ(protocols.TryReadPacket(entity), c.read);
        EXPECT_TRUE(reader->inPlace);
        ASSERT_NE(reader->body, nullptr);
        // A stream still borrowing here would point into memory that the flush and the next feed
        // may move or overwrite, so it has to let go on failure paths as well.
        EXPECT_FALSE(reader->body->Borrowed());
        EXPECT_EQ(reader->body->Count(), 0u);

        // The session drops what was read and takes more: the next packets read whole.
        session.FlushRecvBuffer();
        Feed(session, {0x02, 0x03, 0xDD});
        std::vector<std::vector<uint8_t>> bodies;
        reader->handle = [&](ByteStream& b) {
            // The bytes are copied out because the body is borrowed only for the length of the
            // call.
            bodies.emplace_back(b.ReadPointer(), b.ReadPointer() + b.ReadableCount());
            return Protocols::Handled;
        };
        protocols.TryReadPackets(entity);
        // 0xCC arrived before the flush and 0xDD after it, so the flush kept the unread frame and
        // a new one joins on behind it.
        EXPECT_EQ(bodies, (std::vector<std::vector<uint8_t>>{{0xCC}, {0xDD}}));
        EXPECT_FALSE(reader->body->Borrowed());
    }
}
