// The server's chat on a hosted server over the in-process transport: typed lines said as
// "<name> text" to the sessions in game, the lines refused (not text a player types, over the
// session's budget, before the join), and the player list (server-bound 30, client-bound 68).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/playerlistoverlay.h"
#include "net/chatserver.h"
#include "net/clientboundwriter.h"
#include "net/playerlist.h"
#include "net/serverboundreader.h"
#include "netfixture.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/worlddata.h"

using namespace NetTest;
using SessionNS::Session;

namespace {

// Replaces the whole content of the process-wide language store with these four texts and no mods,
// so a test doesn't depend on what an earlier one loaded. Tests expect the exact wording, for
// example "unknown command" for a slash line, so a changed template here changes their results.
void LoadChatTexts()
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_CHAT_MESSAGE", "<%s> %s"],
        ["LANG_SERVER_INVALID_COMMAND", "unknown command"], ["LANG_PLAYER_JOINED_THE_GAME", "%s joined"],
        ["LANG_PLAYER_LEFT_THE_GAME", "%s left"]]})");
    store.Select(LANGUAGE_ENGLISH);
}

// The text of the last client-bound 68 a raw client received.
std::string LastPlayerList(const RawClient& c)
{
    // Reads a packet string from the start of the last such packet. Check Count first, as the
    // player list test does, so that a missing reply fails there and not while its body is read.
    Kelvane::ByteStream b = c.Last(ClientBoundId::PLAYER_LIST);
    return EntityNS::ReadPacketString(b);
}

// Fixture for the tests that run a whole server. Googletest builds a new one for each test, so
// budgets, counters and sessions start fresh, and the clients, being locals of the test body, are
// destroyed before the harness.
class ChatServerTest : public testing::Test {
public:
    void SetUp() override
    {
        // The texts go in before the server starts, so whatever it says finds them loaded.
        LoadChatTexts();
        h.Start();
    }
    // The order matters: the client sends and is pumped before the tick that is to read the
    // packet. This runs one server update only, so tests call Deliver before they look at what
    // came back.
    void SendAndTick(RawClient& c, int32_t id, const Kelvane::ByteStream& body = Kelvane::ByteStream())
    {
        c.Send(id, body);
        c.Pump();
        h.Tick();
    }
    // Takes a client through connect, handshake, login and, unless enter is false, the join. With
    // enter false the session stays at AWAITING_CHARACTER, which the tests use as the player not
    // yet in game. Returns null if the connection fails, so callers check the pointer before using
    // it.
    Session* Joined(RawClient& c, const std::string& name, bool enter = true)
    {
        if (!c.Connect(h.server->Port())) return nullptr;
        c.Pump();
        h.Tick();
        // The session is picked up right after the tick that follows the connection, so clients
        // have to be joined one at a time for Last to mean this one.
        Session* s = h.Last();
        SendAndTick(c, ServerBoundId::HANDSHAKE, HandshakeBody());
        SendAndTick(c, ServerBoundId::LOGIN, StringBody(name));
        // The test is "at least" this state, so the wait also ends if the session has already
        // moved further. The client is pumped during the wait because both ends have to run for
        // the exchange to go on.
        h.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER; }, [&] { c.Pump(); });
        if (!enter) return s;
        SendAndTick(c, ServerBoundId::JOIN, AccountBody(name));
        h.TickUntil([s] { return s->state == SessionNS::IN_GAME; }, [&] { c.Pump(); });
        return s;
    }
    // Lets what the server wrote reach the clients.
    void Deliver(std::initializer_list<RawClient*> clients)
    {
        // Each round ticks the server and then pumps every listed client. These ticks are also
        // server time: a test that depends on a refill has to count three for each call.
        for (int i = 0; i < 3; ++i) {
            h.Tick();
            for (RawClient* c : clients) c->Pump();
        }
    }
    // A running total for the life of the server, so tests take it before a step and compare
    // afterwards.
    uint64_t Failed() const { return h.server->Reader()->FailedPackets(); }

    ServerHarness h;
};

TEST_F(ChatServerTest, ALineIsSaidAsTheNameAndTheTextToTheSessionsInGame)
{
    RawClient ann, bob, late;
    Session* a = nullptr;
    Session* b = nullptr;
    Session* l = nullptr;
    KvTest::Logged([&] {
        a = Joined(ann, "Ann");
        b = Joined(bob, "Bob");
        l = Joined(late, "Late", false);
    });
    // Checked outside the lambda: a fatal assertion only returns from the function it stands in,
    // and the code below dereferences these pointers.
    ASSERT_TRUE(a && b && l);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    ASSERT_EQ(l->state, SessionNS::AWAITING_CHARACTER);
    // Lets anything the joins caused arrive before the records are cleared, so the comparisons
    // below see only the chat lines.
    Deliver({&ann, &bob, &late});
    ann.ClearPackets();
    bob.ClearPackets();
    late.ClearPackets();
    SendAndTick(ann, ServerBoundId::CHAT, StringBody("hello"));
    // A printf conversion in a line is the player's text, said as it is.
    SendAndTick(bob, ServerBoundId::CHAT, StringBody("%n%s %d"));
    Deliver({&ann, &bob, &late});
    // The speaker hears their own line too, and the order is part of the check: both clients must
    // hold Ann's line before Bob's.
    const std::vector<std::string> said{"<Ann> hello", "<Bob> %n%s %d"};
    EXPECT_EQ(ann.ChatLines(), said);
    EXPECT_EQ(bob.ChatLines(), said);
    EXPECT_TRUE(late.ChatLines().empty()) << "a session still joining hears nothing";
    EXPECT_EQ(h.server->Chat()->RefusedLines(), 0u);
}

TEST_F(ChatServerTest, LinesAPlayerCannotTypeAreRefusedAndNothingIsSaid)
{
    RawClient ann, bob, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Joined(ann, "Ann");
        Joined(bob, "Bob");
        e = Joined(early, "Early", false);
    });
    ASSERT_TRUE(a && e);
    Deliver({&ann, &bob, &early});
    // SAID reaches both players; REFUSED raises the refused count; TOLD_ALONE answers only the
    // sender; FAILS raises the failed packet count. DROPPED and NOTHING are checked alike, with no
    // counter moved and no line heard, and differ only in the reason.
    enum Outcome { SAID, REFUSED, TOLD_ALONE, FAILS, DROPPED, NOTHING };
    struct Row {
        const char* what;
        RawClient* client;
        Kelvane::ByteStream body;
        Outcome outcome;
    };
    const auto bytes = [](const std::string& text) {
        // A packet string whose bytes are exactly the text's (NULs included).
        Kelvane::ByteStream b;
        // The length counts the text but not the closing zero: "cut\0here" is written as 8, its
        // eight bytes, then one more zero.
        b.WriteVarUInt(static_cast<uint32_t>(text.size()));
        for (const char c : text) b.Write<uint8_t>(static_cast<uint8_t>(c));
        b.Write<uint8_t>(0);
        return b;
    };
    // A valid string with one byte left over, which must fail the packet although the line itself
    // could be said.
    Kelvane::ByteStream trailing = StringBody("hi");
    trailing.Write<uint8_t>(7);
    // Claims four billion bytes and carries none. The value fits 32 unsigned bits but would be
    // negative if read as signed, so it also tries the length check for sign mistakes.
    Kelvane::ByteStream lying;
    lying.WriteVarUInt(4000000000u);
    // The limit is counted in bytes, and 256 fails as a packet where the bad texts are refused as
    // lines. Among the refused, C0 AF and E0 80 AF both spell "/" in too many bytes, C2 85 is
    // U+0085, ED A0 80 is U+D800 and F4 90 80 80 is U+110000. The rows run in order on the same
    // sessions.
    const Row rows[] = {
        {"255 bytes", &ann, StringBody(std::string(255, 'x')), SAID},
        {"UTF-8 of two, three and four bytes", &ann, StringBody("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), SAID},
        {"a NUL ends the packet string", &ann, bytes(std::string("cut\0here", 8)), SAID},
        {"an empty line", &ann, StringBody(""), NOTHING},
        {"a line feed", &ann, StringBody("two\nlines"), REFUSED},
        {"an escape", &ann, StringBody("\x1b[2J"), REFUSED},
        {"a delete", &ann, StringBody("a\x7f"), REFUSED},
        {"a C1 control", &ann, StringBody("a\xC2\x85"), REFUSED},
        {"a lone continuation byte", &ann, StringBody("a\x80"), REFUSED},
        {"a cut sequence", &ann, StringBody("a\xE4\xB8"), REFUSED},
        {"an overlong slash", &ann, StringBody("\xC0\xAF"), REFUSED},
        {"an overlong three-byte form", &ann, StringBody("\xE0\x80\xAF"), REFUSED},
        {"a surrogate", &ann, StringBody("\xED\xA0\x80"), REFUSED},
        {"past U+10FFFF", &ann, StringBody("\xF4\x90\x80\x80"), REFUSED},
        {"a byte no sequence starts with", &ann, StringBody("\xFF"), REFUSED},
        {"a command without commands", &ann, StringBody("/give Ann dirt 5"), TOLD_ALONE},
        {"256 bytes", &ann, StringBody(std::string(256, 'x')), FAILS},
        {"bytes after the line", &ann, trailing, FAILS},
        {"a length past the body", &ann, lying, FAILS},
        {"before the join", &early, StringBody("sneak"), DROPPED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ann.ClearPackets();
        bob.ClearPackets();
        early.ClearPackets();
        const uint64_t failed = Failed();
        const uint64_t refused = h.server->Chat()->RefusedLines();
        KvTest::Logged([&] { SendAndTick(*r.client, ServerBoundId::CHAT, r.body); });
        Deliver({&ann, &bob, &early});
        // Comparing two booleans checks both directions: the counter must rise for its own outcome
        // and stay still for the others.
        EXPECT_EQ(Failed() > failed, r.outcome == FAILS);
        EXPECT_EQ(h.server->Chat()->RefusedLines() > refused, r.outcome == REFUSED);
        const size_t heard = r.outcome == SAID ? 1u : 0u;
        EXPECT_EQ(bob.ChatLines().size(), heard);
        // Ann is the sender in all rows but the last. A said line gives Bob 1 and Ann 1; the
        // unknown command gives Bob 0 and Ann 1.
        EXPECT_EQ(ann.ChatLines().size(), heard + (r.outcome == TOLD_ALONE ? 1u : 0u));
        EXPECT_TRUE(early.ChatLines().empty());
        if (r.outcome == TOLD_ALONE) {
            EXPECT_EQ(ann.ChatLines().back(), "unknown command");
        }
        // Even a failed packet costs Ann only that packet. The later rows need her session to stay
        // open.
        EXPECT_FALSE(a->IsRequestClose());
    }
    // A line cut at its NUL is said up to it.
    ann.ClearPackets();
    // The table counts lines without reading them, so this one is sent again to compare its text.
    SendAndTick(ann, ServerBoundId::CHAT, bytes(std::string("cut\0here", 8)));
    Deliver({&ann});
    EXPECT_EQ(ann.ChatLines(), std::vector<std::string>{"<Ann> cut"});
}

TEST_F(ChatServerTest, AFloodIsHeldToTheSessionsBudgetAndAnHonestPlayerKeepsChatting)
{
    RawClient flooder, honest;
    Session* f = nullptr;
    KvTest::Logged([&] {
        f = Joined(flooder, "Flood");
        Joined(honest, "Honest");
    });
    ASSERT_NE(f, nullptr);
    Deliver({&flooder, &honest});
    honest.ClearPackets();
    // A thousand lines in one update.
    for (int i = 0; i < 1000; ++i) flooder.Send(ServerBoundId::CHAT, StringBody("spam " + std::to_string(i)));
    // The whole flood is sent before the single tick, so the budget gets no time to refill between
    // lines.
    flooder.Pump();
    h.Tick();
    Deliver({&flooder, &honest});
    // Said and refused lines add up to the thousand sent, so each line is accounted for.
    EXPECT_EQ(honest.ChatLines().size(), size_t(ChatServer::LINE_BURST));
    EXPECT_EQ(h.server->Chat()->RefusedLines(), uint64_t(1000 - ChatServer::LINE_BURST));
    EXPECT_FALSE(f->IsRequestClose());
    // The honest player is not held by the other's budget.
    honest.ClearPackets();
    SendAndTick(honest, ServerBoundId::CHAT, StringBody("still here"));
    Deliver({&honest});
    EXPECT_EQ(honest.ChatLines(), std::vector<std::string>{"<Honest> still here"});
    // Time gives the flooder a line back, one per refill.
    honest.ClearPackets();
    // This is the eighth tick after the one that took the flood, counting both Deliver calls, so
    // the test needs LINE_REFILL_TICKS to be longer than that.
    SendAndTick(flooder, ServerBoundId::CHAT, StringBody("too soon"));
    // One full refill interval gives back one line. "too soon" must not turn up afterwards: a
    // refused line is discarded, not queued for later.
    h.TickN(ChatServer::LINE_REFILL_TICKS);
    SendAndTick(flooder, ServerBoundId::CHAT, StringBody("later"));
    Deliver({&flooder, &honest});
    EXPECT_EQ(honest.ChatLines(), std::vector<std::string>{"<Flood> later"});
}

TEST_F(ChatServerTest, ThePlayerListNamesThePlayersInGameWithTheirPings)
{
    RawClient ann, bob, late;
    Session* a = nullptr;
    Session* b = nullptr;
    KvTest::Logged([&] {
        a = Joined(ann, "Ann");
        b = Joined(bob, "Bob");
        Joined(late, "Late", false);
    });
    ASSERT_TRUE(a && b);
    // Set by hand just before the expected text is built. The reply is made in a later tick and
    // must still show the same values.
    a->roundTrip = 40;
    b->roundTrip = 2200;
    // Built by the server's own function, so comparing it with the reply checks the sending. The
    // content is checked separately, by the parsed size and by the rows the overlay makes.
    const std::string expected = PlayerNS::PlayerListText(h.Sessions());
    Kelvane::Json parsed = Kelvane::Json::Load(expected);
    ASSERT_TRUE(parsed.IsArray());
    ASSERT_EQ(parsed.Size(), 2) << "the session still joining is not listed";
    EXPECT_NE(expected.find("\n  "), std::string::npos) << "dumped with a two-space indent: " << expected;
    ann.ClearPackets();
    SendAndTick(ann, ServerBoundId::PLAYER_LIST_REQUEST);
    Deliver({&ann});
    ASSERT_EQ(ann.Count(ClientBoundId::PLAYER_LIST), 1u);
    const std::string text = LastPlayerList(ann);
    EXPECT_EQ(text, expected);
    // What the client makes of it.
    PlayerListOverlay overlay;
    overlay.ReadPlayerList(text);
    ASSERT_EQ(overlay.Rows().size(), 2u);
    std::vector<std::string> rows;
    for (const PlayerListOverlay::Row& r : overlay.Rows())
        rows.push_back(r.name.Str() + " " + r.ping.Str() + " " + std::to_string(r.bars));
    // Sorted so that the test does not depend on the order in which players are listed.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"Ann 16 5", "Bob 1084 1"}));
}

TEST_F(ChatServerTest, ListRequestsAreHeldToABudgetAndRefusedBeforeTheGame)
{
    RawClient ann, late;
    Session* l = nullptr;
    KvTest::Logged([&] {
        Joined(ann, "Ann");
        l = Joined(late, "Late", false);
    });
    ASSERT_NE(l, nullptr);
    Deliver({&ann, &late});
    ann.ClearPackets();
    late.ClearPackets();
    for (int i = 0; i < 500; ++i) ann.Send(ServerBoundId::PLAYER_LIST_REQUEST);
    ann.Pump();
    h.Tick();
    Deliver({&ann});
    EXPECT_EQ(ann.Count(ClientBoundId::PLAYER_LIST), size_t(ChatServer::LIST_BURST));
    // Answered and refused requests add up to the 500 sent.
    EXPECT_EQ(h.server->Chat()->RefusedListRequests(), uint64_t(500 - ChatServer::LIST_BURST));
    // Held Tab asks about once a second: after the refill it is answered again.
    h.TickN(ChatServer::LIST_REFILL_TICKS);
    ann.ClearPackets();
    SendAndTick(ann, ServerBoundId::PLAYER_LIST_REQUEST);
    Deliver({&ann});
    EXPECT_EQ(ann.Count(ClientBoundId::PLAYER_LIST), 1u);
    // Before the game: read and dropped. With a body: a bad packet.
    const uint64_t failed = Failed();
    SendAndTick(late, ServerBoundId::PLAYER_LIST_REQUEST);
    Deliver({&late});
    EXPECT_EQ(late.Count(ClientBoundId::PLAYER_LIST), 0u);
    EXPECT_EQ(Failed(), failed);
    KvTest::Logged([&] { SendAndTick(ann, ServerBoundId::PLAYER_LIST_REQUEST, VarIntsBody({1})); });
    EXPECT_GT(Failed(), failed);
}

TEST(ChatLines, ALineFramedOnceForManySessionsIsTheBytesOfOneWriteEach)
{
    ClientBoundPacketWriter writer;
    // No server or transport is involved: the bytes are read straight from each engine session's
    // send stream. The engines are declared before the sessions that point at them, so they
    // outlive them.
    Kelvane::Session engines[3];
    Session a(&engines[0], 1), b(&engines[1], 2), single(&engines[2], 3);
    // Around the one-byte frame length's end and an empty line (its string has no zero byte).
    for (const std::string& line : {std::string(), std::string("x"), std::string(123, 'y'), std::string(124, 'y'),
                                    std::string(125, 'z'), std::string(255, 'w'), std::string(20000, 'v')}) {
        // Counting one byte each for the packet id, the string length and the closing zero, 124
        // characters make a frame of 127 and 125 make one of 128, where the frame length itself
        // needs a second byte.
        SCOPED_TRACE(line.size());
        // Without this the streams would still hold the packets of earlier lines.
        for (Kelvane::Session& e : engines) e.sendStream.Clear();
        writer.WriteChatMessagePacket(std::vector<Kelvane::SessionEntity*>{&a, &b}, line);
        writer.WriteChatMessagePacket(single, line);
        const std::vector<uint8_t> one(engines[2].sendStream.Data(), engines[2].sendStream.Data() + engines[2].sendStream.Count());
        // Keeps the comparison from passing on empty streams. The writer does frame an empty line;
        // it is Broadcast, in the next test, that sends nothing for one.
        ASSERT_FALSE(one.empty());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::vector<uint8_t>(engines[i].sendStream.Data(), engines[i].sendStream.Data() + engines[i].sendStream.Count()), one);
    }
}

// Who hears a line is read as it goes out: a session's state and close are written in many places
// between lines, and each line reaches exactly the sessions then in game and open.
TEST(ChatLines, EachLineReachesTheSessionsInGameAtItsMoment)
{
    LoadChatTexts();
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions(false);
    SessionNS::SessionServer::Context c;
    c.world = &world;
    c.writer = &writer;
    c.players = &players;
    c.clock = [] { return uint64_t(1); };
    sessions.SetContext(c);
    Kelvane::Session engines[3];
    Session* s[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engines[i]);
        sessions.Add(entity);
        // The raw pointers are used after the local shared pointer is gone, so they rely on the
        // session server holding the entities.
        s[i] = static_cast<Session*>(entity.get());
    }
    // The chat lines each engine session holds, read back from its bytes.
    const auto heard = [&](int i) {
        std::vector<std::string> lines;
        Kelvane::ByteStream& out = engines[i].sendStream;
        // Reading consumes the stream, so each call returns only the lines sent since the last
        // one.
        while (out.ReadableCount() != 0) {
            const uint32_t length = out.ReadVarUInt();
            // Taken after the length has been read: the length covers the packet id and the string
            // but not itself.
            const unsigned start = out.ReadableCount();
            EXPECT_EQ(out.ReadVarUInt(), static_cast<uint32_t>(ClientBoundId::CHAT_MESSAGE));
            lines.push_back(EntityNS::ReadPacketString(out));
            EXPECT_EQ(start - out.ReadableCount(), length);
        }
        out.Clear();
        return lines;
    };
    using Lines = std::vector<std::string>;
    s[0]->state = SessionNS::IN_GAME;
    s[1]->state = SessionNS::AWAITING_CHARACTER;
    s[2]->state = SessionNS::IN_GAME;
    sessions.BroadcastFilled("<%s> %s", {"Ann", "one"});
    EXPECT_EQ(heard(0), Lines{"<Ann> one"});
    EXPECT_EQ(heard(1), Lines{});
    EXPECT_EQ(heard(2), Lines{"<Ann> one"});
    // Written straight into the record between two lines.
    s[1]->state = SessionNS::IN_GAME;
    // The state stays IN_GAME here, so this session must be left out because of its close request
    // alone.
    s[2]->RequestClose();
    sessions.BroadcastFilled("<%s> %s", {"Ann", "two"});
    sessions.Broadcast("three");
    // An empty filled line and an empty line send nothing.
    sessions.BroadcastFilled("%s", {""});
    sessions.Broadcast("");
    EXPECT_EQ(heard(0), (Lines{"<Ann> two", "three"}));
    EXPECT_EQ(heard(1), (Lines{"<Ann> two", "three"}));
    EXPECT_EQ(heard(2), Lines{});
    s[0]->state = SessionNS::PLACING;
    // The name and text are put into the template once and not scanned again, so conversions
    // inside them come out unchanged.
    sessions.BroadcastFilled("<%s> %s", {"Bob", "%n%s"});
    EXPECT_EQ(heard(0), Lines{});
    EXPECT_EQ(heard(1), Lines{"<Bob> %n%s"});
}

TEST(ChatLines, SayableLinesAreWellFormedTextWithoutControls)
{
    struct Row {
        std::string line;
        bool sayable;
    };
    // Many rows sit in pairs at an edge: 255 and 256 bytes, U+009F as the last C1 control and
    // U+00A0 just after it, U+10FFFF and a lead byte beyond it. C1 BF and F0 8F BF BF are overlong
    // forms of U+007F and U+FFFF. The empty line counts as sayable although the server says
    // nothing for it.
    const Row rows[] = {
        {"", true},
        {"plain", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"tab\there", false},
        {std::string("nul\0", 4), false},
        {"\xC2\xA0 no-break space", true},
        {"\xC2\x9F", false},
        {"\xEF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF5\x80\x80\x80", false},
        {"\xC1\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},
        {"\xE4\xB8\xAD\xE6\x96", false},
        // Long lines are read eight bytes at a time: a bad byte anywhere in a block.
        {"abcdefg\x01hijklmnopq", false},
        {"abcdefghij\x7Fklmnopq", false},
        {"abcdefghijklmno\x1F", false},
        {"abcdefghijklmnop\x80", false},
        {"abcdefgh \xC3\xA9 ijklmnop ~ 0123456789", true},
        {std::string(16, ' ') + std::string(16, '~'), true},
        // The last eight bytes overlap the word before them: a bad byte only they hold.
        {"abcdefgh\x7F", false},
        {"abcdefghijk\x01", false},
        {"abcdefg\x1B", false},
        {"abcdefghijklmnopqrstu\xFF", false},
        {"abcdefghi~", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(ChatServer::IsSayable(r.line), r.sayable);
    }
    // Blocks of eight and sixteen and their overlapping ends: one byte at each place of lines
    // around those lengths, each at the edges of the printable range.
    for (size_t length = 1; length <= 48; ++length)
        for (size_t at = 0; at < length; ++at)
            for (const unsigned char byte : {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF}) {
                std::string line(length, 'a');
                line[at] = static_cast<char>(byte);
                // Alone among letters, 0x80 and 0xFF are malformed UTF-8, so of the seven bytes
                // only 0x20 and 0x7E may pass. For a length of 9 and place 8, the byte lies past
                // the first block of eight and is seen only by the overlapping last one.
                ASSERT_EQ(ChatServer::IsSayable(line), byte >= 0x20 && byte <= 0x7E)
                    << "length " << length << ", byte " << int(byte) << " at " << at;
            }
}

} // namespace
