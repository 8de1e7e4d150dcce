// Sessions and the join on a hosted server over the in-process transport: the honest join end
// to end, every refusal with its reason and text, registration and passwords, the state rules
// (packets out of turn change nothing, one player per session, the login's name), ping and
// heartbeat, kicks and bans, and what a leaving session leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "netfixture.h"
#include "players/playerpackets.h"
#include "players/playerscripts.h"
#include "support/kvtestfiles.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/passwordhash.h"
#include "world/saveunit.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

using namespace NetTest;
using SessionNS::Session;

namespace fs = std::filesystem;

namespace {

// The file of a player of the test world.
fs::path PlayerFile(const std::string& name)
{
    // The path is rebuilt here rather than asked from the server, so a test can plant, damage or
    // read a file behind its back. Tests append ".bak" or ".damaged" to it for the files beside
    // it, and take the parent path of the made-up player "x" to reach the players folder itself.
    return fs::path(WorldNS::Data::WorldFolder("nettest").Str()) / "players" / (name + ".dat");
}

// The helpers build on each other: Connect, then LoggedIn, Placed and InGame, each taking the same
// client one stage further and handing back the server's own session. A null means that Connect
// got no session; a refused login still returns its session, so tests must check the state or
// closeReason themselves. The members are public because lambdas in a test's table call them
// through a SessionServerTest reference, which protected access would not allow from a derived
// test.
class SessionServerTest : public testing::Test {
public:
    void SetUp() override { LoadTestLanguage(); }

    // A raw client connected and known to the server (one tick), or a failure.
    Session* Connect(RawClient& c)
    {
        // The port comes from the running server, so h.Start must have been called before. The
        // client is pumped ahead of the tick so that the tick can find the new connection, and
        // h.Last then gives the newest session.
        if (!c.Connect(h.server->Port())) return nullptr;
        c.Pump();
        h.Tick();
        return h.Last();
    }
    // Writes the frame and lets the server read it.
    void SendAndTick(RawClient& c, int32_t id, const Kelvane::ByteStream& body = Kelvane::ByteStream())
    {
        // The order matters: the pump moves the frame out before the tick that reads it, so the
        // caller can check its effect on the session at once. Whatever the server answers in that
        // tick is not received yet; a test that counts answers has to tick or pump again.
        c.Send(id, body);
        c.Pump();
        h.Tick();
    }
    // A raw client taken through the handshake and the login under the name.
    Session* LoggedIn(RawClient& c, const std::string& name)
    {
        // Handshake and login get a tick each, so the effect of the first is settled before the
        // second is read. Nothing here checks that either was accepted, which lets the refusal
        // tests use this helper too.
        Session* s = Connect(c);
        if (!s) return nullptr;
        SendAndTick(c, ServerBoundId::HANDSHAKE, HandshakeBody());
        SendAndTick(c, ServerBoundId::LOGIN, StringBody(name));
        return s;
    }
    // ... and on to AWAITING_CHARACTER (the world has no login system).
    Session* Placed(RawClient& c, const std::string& name)
    {
        Session* s = LoggedIn(c, name);
        if (!s) return nullptr;
        // The comparison with >= relies on the states being numbered in the order a session passes
        // through them, so a session already further on also ends the wait. The result is dropped;
        // a test that depends on the state asserts it afterwards.
        h.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER; }, [&] { c.Pump(); });
        return s;
    }
    // ... and in game.
    Session* InGame(RawClient& c, const std::string& name)
    {
        Session* s = Placed(c, name);
        if (!s) return nullptr;
        // The name in the account body is the login's name here, but the server does not take it
        // from there; AJoinMakesOnePlayerNamedByTheLogin sends a different one. The join is
        // followed by a wait because the session need not be in game after the one tick.
        SendAndTick(c, ServerBoundId::JOIN, AccountBody(name));
        h.TickUntil([s] { return s->state == SessionNS::IN_GAME; }, [&] { c.Pump(); });
        return s;
    }
    // Hosts the test world with its players folder, as a world the game hosts has one.
    void HostWithFolder()
    {
        h.Start();
        // Creating a folder that already exists is no error, so the restart tests can call this
        // again over the files of the run before.
        fs::create_directories(PlayerFile("x").parent_path());
    }
    // The world's save that a leave starts has been written (or has failed).
    bool SavedSinceLeave() { return !h.Sessions().HasLeftPlayers() && !h.server->Loader()->IsSavePassRunning(); }
    // The players' part of a world's save: their files captured and written as a unit's are.
    void SavePlayers()
    {
        // Capture, write and report all run here in sequence, without the loader's own save pass.
        // The result of WriteUnit has to go back through UnitWritten, as that is how the sessions
        // learn what became of the records they handed out.
        WorldNS::SaveUnit unit;
        unit.worldFolder = WorldNS::Data::WorldFolder("nettest").Str();
        h.Sessions().CapturePlayers(unit);
        h.Sessions().UnitWritten(WorldNS::ChunkFiles("nettest").WriteUnit(unit));
    }
    // Lets the close go out: the server sends, the client receives.
    void Deliver(RawClient& c)
    {
        // The ticks come before the pump, the reverse of SendAndTick, because here the data
        // travels from the server to the client.
        h.Tick();
        h.Tick();
        c.Pump();
    }

    ServerHarness h;
};

TEST_F(SessionServerTest, AnHonestClientJoinsAndStandsOnTheGeneratedFloor)
{
    h.Start();
    // The target is what a host waits on to learn that its server runs: ready is set, failed is
    // not, and its port is the one the server really listens on.
    ASSERT_TRUE(h.target.ready.load());
    EXPECT_FALSE(h.target.failed.load());
    EXPECT_EQ(h.target.port, h.server->Port());

    HonestClient client("Alice");
    ASSERT_TRUE(client.Connect(h.server->Port()));
    std::string log = KvTest::Logged([&] {
        // An ASSERT inside this lambda returns from the lambda and not from the test, so the lines
        // below still run after a failure. The same holds for the other asserts wrapped in
        // KvTest::Logged, which hands back what was logged while the lambda ran.
        ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    });
    EXPECT_NE(log.find("Alice joined the game."), std::string::npos) << log;
    EXPECT_EQ(client.events.loginSuccesses, 1);
    EXPECT_EQ(client.events.joins, 1);
    EXPECT_TRUE(client.events.disconnects.empty());

    // The world's spawn point was chosen from (512, 360) and stands on the floor.
    EXPECT_EQ(h.server->World().spawnXi, 512);
    // The spawn point counts in units of 16, the player's position in single steps: column 512
    // becomes x 8192, and the row four above FLOOR_ROW is multiplied by 16 in the same way below.
    EXPECT_EQ(h.server->World().spawnYi, FLOOR_ROW - 4);
    Session* s = h.Last();
    ASSERT_NE(s, nullptr);
    // The client can have its local player before the server has moved the session to IN_GAME, so
    // the state is waited for and then checked.
    h.TickUntil([s] { return s->state == SessionNS::IN_GAME; }, [&] { client.Pump(); });
    EXPECT_EQ(s->state, SessionNS::IN_GAME);
    PlayerNS::Entity* player = h.Sessions().PlayerOf(*s);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->x, 512 * 16.0);
    EXPECT_EQ(player->y, (FLOOR_ROW - 4) * 16.0);
    EXPECT_EQ(player->account.name.Str(), "Alice");
    EXPECT_EQ(client.events.local->x, player->x);
    // The view's x is its left edge, 32 units left of the unit that holds the player's centre. At
    // x 8192, a width below 32 keeps the centre in unit 512, which puts the edge at 480. The floor
    // matters because the centre rarely falls on a whole unit.
    EXPECT_EQ(client.events.local->entityID, s->playerSlot);
    // The client's view is centred on the player's centre unit.
    EXPECT_EQ(s->view.clientView.x, static_cast<int>(std::floor((player->x + player->width / 2) / 16)) - 32);
}

TEST_F(SessionServerTest, RefusalsCloseWithTheirReasonAndText)
{
    // One refusal: act sends the packets that provoke it on a fresh connection, reason is what the
    // session must hold on the server, and text is what the client must read in the disconnect
    // packet.
    struct Row {
        const char* what;
        std::function<void(SessionServerTest&, RawClient&)> act;
        int32_t reason;
        const char* text;
    };
    const std::string twenty(20, 'a');
    // The rows send their packets by hand because the handshake itself is what some of them vary.
    // The first two fail at the handshake, the third skips it, and the others send a good
    // handshake so that the name alone is at fault.
    const Row rows[] = {
        {"another version", [](SessionServerTest& t, RawClient& c) { t.SendAndTick(c, 1, HandshakeBody("Other")); },
         SessionNS::VERSION_MISMATCH, "version Vorrelite Edition"},
        {"another protocol", [](SessionServerTest& t, RawClient& c) { t.SendAndTick(c, 1, HandshakeBody(PROTOCOL_VERSION_NAME, 11)); },
         SessionNS::VERSION_MISMATCH, "version Vorrelite Edition"},
        {"a login before the handshake", [](SessionServerTest& t, RawClient& c) { t.SendAndTick(c, 2, StringBody("Bob")); },
         SessionNS::FORCE_CLOSE, "closed"},
        {"an empty name", [](SessionServerTest& t, RawClient& c) {
             t.SendAndTick(c, 1, HandshakeBody());
             t.SendAndTick(c, 2, StringBody(""));
         },
         SessionNS::NAME_LENGTH, "name length"},
        {"21 bytes", [](SessionServerTest& t, RawClient& c) {
             t.SendAndTick(c, 1, HandshakeBody());
             t.SendAndTick(c, 2, StringBody(std::string(21, 'a')));
         },
         SessionNS::NAME_LENGTH, "name length"},
        {"a slash", [](SessionServerTest& t, RawClient& c) {
             t.SendAndTick(c, 1, HandshakeBody());
             t.SendAndTick(c, 2, StringBody("a/b"));
         },
         SessionNS::NAME_FORMAT, "name format"},
        {"punctuation", [](SessionServerTest& t, RawClient& c) {
             t.SendAndTick(c, 1, HandshakeBody());
             t.SendAndTick(c, 2, StringBody("bad!"));
         },
         SessionNS::NAME_FORMAT, "name format"},
    };
    h.Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RawClient c;
        // The session's fields are checked before Deliver, as a closed session is dropped from the
        // server within a few ticks and must not be read after that. The name must still be empty:
        // a refused login never claims one.
        Session* s = Connect(c);
        ASSERT_NE(s, nullptr);
        row.act(*this, c);
        EXPECT_TRUE(s->IsRequestClose());
        EXPECT_EQ(s->closeReason, row.reason);
        EXPECT_TRUE(s->name.Empty());
        Deliver(c);
        EXPECT_EQ(c.DisconnectText(), row.text);
        EXPECT_EQ(c.Count(ClientBoundId::DISCONNECT), 1u);
    }
    // A name of exactly 20 bytes is taken.
    RawClient ok;
    // Together with the row of 21 bytes this pins the limit from both sides: 20 passes, 21 closes
    // with NAME_LENGTH.
    Session* s = LoggedIn(ok, twenty);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsRequestClose());
    EXPECT_EQ(s->name.Str(), twenty);
}

TEST_F(SessionServerTest, NamesThatAreNoTextOrNoFileNameAreRefusedEvenWhereTheWorldTakesAnyFormat)
{
    WorldNS::Data world;
    // This turns the world's own format rule off, so whatever is still refused below is refused by
    // the checks that no world setting lifts. A player's name is also the name of its file.
    world.noAllowWrongFormatPlayerName = false;
    h.Start(world);
    // Broken UTF-8 (a lone lead byte, a Latin-1 byte, an overlong slash, a surrogate, beyond
    // U+10FFFF), and names that are no file names.
    for (const std::string& name : {std::string("\xC3\x28"), std::string("caf\xE9"), std::string("\xC0\xAF"),
                                     std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"), std::string("a:b"),
                                     std::string("trail ")}) {
        RawClient c;
        Session* s = LoggedIn(c, name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->closeReason, SessionNS::NAME_FORMAT) << name;
    }
    // A name cut at its zero byte is the text before it.
    RawClient c;
    // The length 9 counts T, o, m, the zero byte and the five letters of Jerry. Without it the
    // string constructor would stop at the zero itself and the server would never receive the
    // rest.
    Session* s = LoggedIn(c, std::string("Tom\0Jerry", 9));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsRequestClose());
    EXPECT_EQ(s->name.Str(), "Tom");
    // Well-formed UTF-8 with sequences of two, three and four bytes passes, so the refusals above
    // are about broken encoding and not about letters outside ASCII.
    for (const std::string& name : {std::string("Zo\xC3\xA9"), std::string("\xE4\xB8\xAD\xE6\x96\x87"), std::string("\xF0\x9F\x98\x80")}) {
        RawClient c2;
        s = LoggedIn(c2, name);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->IsRequestClose()) << name;
    }
}

TEST_F(SessionServerTest, TheModListIsComparedForModsOnBothSidesOnly)
{
    // The manifest is set before Start so that the server has it from its first handshake on. Of
    // its two mods only the one marked 0 is compared; the one marked 1 can be absent from the
    // client's list, as the first row shows.
    h.manifest = Kelvane::Json::Load(R"({"Grovanthel": [0, "0123456789abcdef0123456789abcdef"], "ui": [1, "ffff"]})");
    h.Start();
    struct Row {
        const char* mods;
        bool accepted;
    };
    // An extra mod on the client does no harm, but the compared one must match in both its number
    // and its hash. The hash is compared by exact letter case: the third row differs in its last
    // character alone, F for f. Text that is not JSON, or holds no such mod, fails as a missing
    // mod does.
    const Row rows[] = {
        {R"({"Grovanthel": [0, "0123456789abcdef0123456789abcdef"]})", true},
        {R"({"Grovanthel": [0, "0123456789abcdef0123456789abcdef"], "extra": [0, "x"]})", true},
        {R"({"Grovanthel": [0, "0123456789abcdef0123456789abcdeF"]})", false},
        {R"({"Grovanthel": [2, "0123456789abcdef0123456789abcdef"]})", false},
        {R"({"ui": [1, "ffff"]})", false},
        {"not json", false},
        {"[]", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mods);
        RawClient c;
        Session* s = Connect(c);
        ASSERT_NE(s, nullptr);
        SendAndTick(c, 1, HandshakeBody(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, row.mods));
        EXPECT_EQ(s->state == SessionNS::HANDSHAKE_ACCEPTED, row.accepted);
        EXPECT_EQ(s->IsRequestClose(), !row.accepted);
    }
    // Without a mod on both sides any text goes.
    h.Destroy();
    // With mods marked 1 and 2 only, there is nothing to compare, so even text that cannot be
    // parsed is accepted. The same text was refused above, which shows that the manifest decides
    // and not the parsing.
    h.manifest = Kelvane::Json::Load(R"({"ui": [1, "ffff"], "srv": [2, "eeee"]})");
    h.Start();
    RawClient c;
    Session* s = Connect(c);
    ASSERT_NE(s, nullptr);
    SendAndTick(c, 1, HandshakeBody(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, "not json at all"));
    EXPECT_EQ(s->state, SessionNS::HANDSHAKE_ACCEPTED);
}

TEST_F(SessionServerTest, TheNinthSessionIsRefusedAsFullBeforeItsNameIsLookedAt)
{
    h.Start();
    RawClient clients[9];
    // The eight places are taken by sessions that have merely logged in: none of them has a player
    // yet, and they still fill the server.
    for (int i = 0; i < 8; ++i) {
        Session* s = LoggedIn(clients[i], "P" + std::to_string(i));
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->IsRequestClose()) << i;
    }
    Session* ninth = Connect(clients[8]);
    ASSERT_NE(ninth, nullptr);
    SendAndTick(clients[8], 1, HandshakeBody());
    // An empty name would be refused with NAME_LENGTH on a server with room. Getting SERVER_FULL
    // instead proves that the limit is tested first.
    SendAndTick(clients[8], 2, StringBody(""));
    EXPECT_EQ(ninth->closeReason, SessionNS::SERVER_FULL);
}

TEST_F(SessionServerTest, NamesThatDifferInLetterCaseAreOneName)
{
    h.Start();
    RawClient a, b;
    Session* first = LoggedIn(a, "Alice");
    // The first session is logged in but not in game, so the name is held from the login on and
    // not from the moment a player exists.
    Session* second = LoggedIn(b, "aLICE");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->IsRequestClose());
    EXPECT_EQ(second->closeReason, SessionNS::SAME_NAME);
}

TEST_F(SessionServerTest, TheLoginSystemRegistersAndThenAsksForThePassword)
{
    WorldNS::Data world;
    world.useLoginSystem = true;
    h.Start(world);
    struct Row {
        const char* password;
        int32_t reason; // NO_REASON: accepted
    };
    // An empty password stands for a cancelled registration, and one of 21 characters for a failed
    // one. Both attempts use the name Reg and neither may leave a login behind; otherwise the next
    // attempt would be asked for a password instead of a registration.
    const Row registrations[] = {{"", SessionNS::REGISTER_CANCEL}, {"123456789012345678901", SessionNS::REGISTER_FAILED}};
    for (const Row& row : registrations) {
        RawClient c;
        Session* s = LoggedIn(c, "Reg");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->state, SessionNS::AWAITING_REGISTRATION);
        SendAndTick(c, ServerBoundId::REGISTRATION_PASSWORD, StringBody(row.password));
        EXPECT_EQ(s->closeReason, row.reason);
        // These ticks let the closed session go, so that its name is free when the next client
        // logs in with it.
        h.TickN(3);
    }
    RawClient reg;
    Session* s = LoggedIn(reg, "Reg");
    ASSERT_NE(s, nullptr);
    // LoggedIn ends on a server tick, so the answers to the login are still under way. One more
    // tick and a pump bring them in before they are counted.
    h.Tick();
    reg.Pump();
    EXPECT_EQ(reg.Count(ClientBoundId::LOGIN_SUCCESS), 1u);
    EXPECT_EQ(reg.Count(ClientBoundId::OPEN_REGISTRATION), 1u);
    SendAndTick(reg, ServerBoundId::REGISTRATION_PASSWORD, StringBody("secret"));
    EXPECT_FALSE(s->IsRequestClose());
    // The check is for at least PLACING because the session may already have gone further within
    // the same tick.
    EXPECT_GE(s->state, SessionNS::PLACING);
    ASSERT_EQ(h.server->World().logins.size(), 1u);
    EXPECT_EQ(h.server->World().logins[0].name, "Reg");
    // Kept as a hash, never as the text.
    EXPECT_TRUE(WorldNS::IsPasswordHash(h.server->World().logins[0].password));
    reg.client.Close();
    h.TickN(3);

    // The name is sent as rEG and finds the login Reg, while the password Secret does not match
    // secret: names ignore letter case, passwords do not. The good password comes last, after a
    // cancelled and a failed try, so neither of those may lock or change the login.
    const Row logins[] = {{"", SessionNS::LOGIN_CANCEL}, {"Secret", SessionNS::LOGIN_FAILED}, {"secret", SessionNS::NO_REASON}};
    for (const Row& row : logins) {
        SCOPED_TRACE(row.password);
        RawClient c;
        Session* login = LoggedIn(c, "rEG");
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->state, SessionNS::AWAITING_PASSWORD);
        SendAndTick(c, ServerBoundId::LOGIN_PASSWORD, StringBody(row.password));
        EXPECT_EQ(login->closeReason, row.reason);
        if (row.reason == SessionNS::NO_REASON) {
            EXPECT_GE(login->state, SessionNS::PLACING);
        }
        c.client.Close();
        h.TickN(3);
    }
}

TEST_F(SessionServerTest, AClientThatNeverAnswersTheLoginSystemIsClosedOnThe1201stTick)
{
    WorldNS::Data world;
    world.useLoginSystem = true;
    // Registering this login before the start makes the two sessions wait in different states: New
    // has no login and must register, Known has one and is asked for its password.
    world.RegisterLogin("Known", "pw");
    h.Start(world);
    RawClient r, p;
    Session* registering = LoggedIn(r, "New");
    Session* password = LoggedIn(p, "Known");
    ASSERT_NE(registering, nullptr);
    ASSERT_NE(password, nullptr);
    ASSERT_EQ(registering->state, SessionNS::AWAITING_REGISTRATION);
    ASSERT_EQ(password->state, SessionNS::AWAITING_PASSWORD);
    // The counter has already run during the ticks of the second client's login, so the remaining
    // wait is worked out from it. If it stood at 3, the next line would run 1197 ticks to reach
    // 1200, where the session is still open, and the single tick after that closes it.
    const int32_t waited = registering->waitCounter;
    h.TickN(SessionNS::SessionServer::WAIT_TICKS - waited);
    EXPECT_FALSE(registering->IsRequestClose());
    h.Tick();
    EXPECT_EQ(registering->closeReason, SessionNS::REGISTER_TIMEOUT);
    // The later login waits its own 1200 ticks.
    EXPECT_FALSE(password->IsRequestClose());
    // The remaining ticks come from this session's own counter: at 1198, for example, 1200 + 1 -
    // 1198 gives 3 ticks, the last of which closes it. A session that has left the waiting state
    // gets no further ticks.
    h.TickN(password->state == SessionNS::AWAITING_PASSWORD ? SessionNS::SessionServer::WAIT_TICKS + 1 - password->waitCounter : 0);
    EXPECT_EQ(password->closeReason, SessionNS::LOGIN_TIMEOUT);
}

TEST_F(SessionServerTest, PacketsOutOfTurnChangeNothing)
{
    WorldNS::Data world;
    world.useLoginSystem = true;
    world.RegisterLogin("Known", "pw");
    h.Start(world);

    // Registration and password before any login, and a join, in CONNECTED.
    RawClient a;
    Session* s = Connect(a);
    ASSERT_NE(s, nullptr);
    // These packets are ignored and the session stays open, unlike a login before the handshake,
    // which closes it with FORCE_CLOSE. The view centre must stay at 0 as well, so a client cannot
    // move its view before it has a place in the world.
    SendAndTick(a, ServerBoundId::REGISTRATION_PASSWORD, StringBody("pw"));
    SendAndTick(a, ServerBoundId::LOGIN_PASSWORD, StringBody("pw"));
    SendAndTick(a, ServerBoundId::JOIN, AccountBody("Known"));
    SendAndTick(a, ServerBoundId::VIEW_CENTER, VarIntsBody({5000, 5000}));
    EXPECT_EQ(s->state, SessionNS::CONNECTED);
    EXPECT_FALSE(s->IsRequestClose());
    EXPECT_EQ(s->playerSlot, 0);
    EXPECT_EQ(s->view.centerX, 0);
    EXPECT_EQ(h.server->World().logins.size(), 1u);

    // A second handshake does not move a session back.
    SendAndTick(a, ServerBoundId::HANDSHAKE, HandshakeBody());
    // A login that exists leads to AWAITING_PASSWORD, where the packets below are again out of
    // turn. Were the registration accepted here, it would be a way to replace the password of a
    // known name without knowing it.
    SendAndTick(a, ServerBoundId::LOGIN, StringBody("Known"));
    ASSERT_EQ(s->state, SessionNS::AWAITING_PASSWORD);
    SendAndTick(a, ServerBoundId::HANDSHAKE, HandshakeBody());
    SendAndTick(a, ServerBoundId::REGISTRATION_PASSWORD, StringBody("other"));
    SendAndTick(a, ServerBoundId::JOIN, AccountBody("Known"));
    EXPECT_EQ(s->state, SessionNS::AWAITING_PASSWORD);
    EXPECT_EQ(h.server->World().logins.size(), 1u);
    EXPECT_EQ(s->playerSlot, 0);
    // The right password moves it on.
    SendAndTick(a, ServerBoundId::LOGIN_PASSWORD, StringBody("pw"));
    EXPECT_GE(s->state, SessionNS::PLACING);
    // Registration after the password changes nothing.
    SendAndTick(a, ServerBoundId::REGISTRATION_PASSWORD, StringBody("again"));
    // The list still holds the one login registered before the start, so neither of the
    // registrations added an entry.
    EXPECT_EQ(h.server->World().logins.size(), 1u);
    EXPECT_FALSE(s->IsRequestClose());
}

TEST_F(SessionServerTest, AJoinMakesOnePlayerNamedByTheLogin)
{
    h.Start();
    RawClient c;
    Session* s = Placed(c, "Bob");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->state, SessionNS::AWAITING_CHARACTER);
    // The account names another player: the player is still Bob.
    SendAndTick(c, ServerBoundId::JOIN, AccountBody("Mallory"));
    ASSERT_NE(s->playerSlot, 0);
    // Slot 0 means that the session has no player. The slot is remembered because the player count
    // alone would not notice a repeated join that removed the player and made another.
    const int32_t slot = s->playerSlot;
    EXPECT_EQ(h.server->Players()->PlayerCount(), 1);
    EXPECT_EQ(h.Sessions().PlayerOf(*s)->account.name.Str(), "Bob");
    // Again, before and after the session is in game: still one player.
    SendAndTick(c, ServerBoundId::JOIN, AccountBody("Bob"));
    h.TickUntil([s] { return s->state == SessionNS::IN_GAME; }, [&] { c.Pump(); });
    SendAndTick(c, ServerBoundId::JOIN, AccountBody("Bob"));
    SendAndTick(c, ServerBoundId::HANDSHAKE, HandshakeBody());
    EXPECT_EQ(h.server->Players()->PlayerCount(), 1);
    EXPECT_EQ(s->playerSlot, slot);
    EXPECT_EQ(s->state, SessionNS::IN_GAME);
    // A login in game closes the session (it never moves back).
    SendAndTick(c, ServerBoundId::LOGIN, StringBody("Bob"));
    EXPECT_EQ(s->closeReason, SessionNS::FORCE_CLOSE);
    EXPECT_EQ(s->state, SessionNS::IN_GAME);
}

TEST_F(SessionServerTest, ANewPlayerTakesTheWorldsGameModeWhenItIsOne)
{
    // The modes 0, 1 and 2 are handed to the new player; 3 and -1 lie just outside that range and
    // leave it with the mode a fresh Entity has.
    for (int32_t mode : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(mode);
        WorldNS::Data world;
        world.gameMode = mode;
        h.Start(world);
        // Without the server's player scripts the mark stays for them to hear (their first
        // pre-update would run the first-join hooks and clear it).
        PlayerNS::ScriptHooks* scripts = PlayerNS::SideScripts(true);
        PlayerNS::SetSideScripts(true, nullptr);
        RawClient c;
        Session* s = InGame(c, "Gm");
        // The hooks are put back before the first assert, since a failing assert leaves the test
        // and would otherwise keep them switched off for the tests that follow.
        PlayerNS::SetSideScripts(true, scripts);
        ASSERT_NE(s, nullptr);
        PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
        ASSERT_NE(p, nullptr);
        const int32_t expected = mode >= 0 && mode <= 2 ? mode : PlayerNS::Entity().gameMode;
        EXPECT_EQ(p->gameMode, expected);
        EXPECT_EQ(p->commandGameMode, expected);
        EXPECT_EQ(p->firstJoinPending, 1);
        // Each mode needs a server of its own because the world's data is passed in at Start.
        h.Destroy();
    }
}

TEST_F(SessionServerTest, TheViewFollowsTheClientOnlyOncePlaced)
{
    h.Start();
    RawClient c;
    Session* s = InGame(c, "Viewer");
    ASSERT_NE(s, nullptr);
    // The three numbers arrive as width, height and the view value, in this order.
    SendAndTick(c, ServerBoundId::VIEW_SIZE, VarIntsBody({100, 60, 32}));
    EXPECT_EQ(s->view.clientView.w, 100);
    EXPECT_EQ(s->view.clientView.h, 60);
    EXPECT_EQ(s->view.clientViewValue, 32);
    SendAndTick(c, ServerBoundId::VIEW_CENTER, VarIntsBody({700, 300}));
    EXPECT_EQ(s->view.centerX, 700);
    EXPECT_EQ(s->view.centerY, 300);
    // The near area follows the centre at once, with its left edge 128 units to the left: 700 -
    // 128 is 572. The counterpart, a view centre sent too early, is checked in
    // PacketsOutOfTurnChangeNothing.
    EXPECT_EQ(s->view.nearArea.x, 700 - 128);
}

TEST_F(SessionServerTest, PingsGoOutEvery61TicksAndOnlyAnAskedAnswerCounts)
{
    h.Start();
    RawClient c;
    Session* s = InGame(c, "Pinger");
    ASSERT_NE(s, nullptr);
    // An answer nobody asked for changes nothing.
    SendAndTick(c, ServerBoundId::PING_ANSWER);
    // No client is pumped here, so the ping stays unanswered and its send time can be read. The
    // round trip must still be 0 after the unasked answer above.
    h.TickUntil([s] { return s->pingOutstanding; });
    EXPECT_EQ(s->roundTrip, 0);
    const uint64_t sent = s->pingSendTime;
    // The harness's clock is set by hand, which makes the round trip exact: an answer read at sent
    // + 250 gives 250. The second answer, 5000 later, has no ping outstanding; if it counted, the
    // trip would be 5250.
    h.now = sent + 250;
    SendAndTick(c, ServerBoundId::PING_ANSWER);
    EXPECT_FALSE(s->pingOutstanding);
    EXPECT_EQ(s->roundTrip, 250);
    EXPECT_EQ(s->updateInterval, 3);
    h.now += 5000;
    SendAndTick(c, ServerBoundId::PING_ANSWER);
    EXPECT_EQ(s->roundTrip, 250);
    // The next ping carries the round trip, 61 ticks after the last.
    c.ClearPackets();
    // The counter goes up with each call of the condition, so it measures how long the wait for
    // the next ping was, and the bound allows one more than the period.
    int ticks = 0;
    h.TickUntil([&] {
        ++ticks;
        return s->pingOutstanding;
    });
    EXPECT_LE(ticks, SessionNS::SessionServer::PING_PERIOD + 1);
    h.TickN(2, [&] { c.Pump(); });
    c.Pump();
    ASSERT_GE(c.Count(ClientBoundId::PING), 1u);
    // The ping's body starts with the last measured round trip, which is how the client learns it.
    EXPECT_EQ(c.Last(ClientBoundId::PING).ReadInt32(), 250);
}

TEST_F(SessionServerTest, AnHonestClientAnswersPingsAndHeartbeats)
{
    h.Start();
    HonestClient client("Hearty");
    ASSERT_TRUE(client.Connect(h.server->Port()));
    ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
    Session* s = h.Last();
    // The wait ends when both exchanges are complete: a ping and a heartbeat have reached the
    // client and the server has its answers to them.
    ASSERT_TRUE(h.TickUntil([&] { return client.events.pings > 0 && s->heartbeatAnswered && !s->pingOutstanding; },
                            [&] { client.Pump(); }));
    EXPECT_GE(client.events.heartbeats, 1);
    // Heartbeats keep the session over many periods.
    for (int i = 0; i < 5; ++i) {
        // Each round moves the clock just past the heartbeat's limit and then gives four ticks
        // with pumping for the exchange. A client that stayed silent would be closed by such a
        // step, as the next test shows.
        h.now += SessionNS::SessionServer::HEARTBEAT_MS + 1;
        h.TickN(4, [&] { client.Pump(); });
    }
    EXPECT_FALSE(s->IsRequestClose());
    EXPECT_GE(client.events.heartbeats, 5);
}

TEST_F(SessionServerTest, AnUnansweredHeartbeatClosesTheSessionUnlessTheSwitchIsOn)
{
    for (int ignore : {0, 1}) {
        SCOPED_TRACE(ignore);
        // The option is set through the callback because the server reads its options at the
        // start. The world and the player limit are the usual ones and are named only to reach the
        // last argument.
        h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, [&](IntegratedServer::Options& o) { o.ignoreHeartbeat = ignore; });
        RawClient c;
        Session* s = Connect(c);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->heartbeatSent);
        EXPECT_FALSE(s->heartbeatAnswered);
        // The limit has to be exceeded, not just reached: at exactly HEARTBEAT_MS the session is
        // still open, and one millisecond more closes it unless the switch is on.
        h.now += SessionNS::SessionServer::HEARTBEAT_MS;
        h.Tick();
        EXPECT_FALSE(s->IsRequestClose());
        h.now += 1;
        h.Tick();
        EXPECT_EQ(s->IsRequestClose(), ignore == 0);
        if (ignore == 0) {
            EXPECT_EQ(s->closeReason, SessionNS::HEARTBEAT_LOST);
        }
        // With the switch on no second heartbeat goes out.
        h.TickN(2, [&] { c.Pump(); });
        c.Pump();
        // One heartbeat is expected in both rounds: either the session closes after it, or the
        // server goes on waiting for its answer and sends no other.
        EXPECT_EQ(c.Count(ClientBoundId::HEARTBEAT), 1u);
        h.Destroy();
    }
}

TEST_F(SessionServerTest, KicksAndBansNameThePlayerAsAccountsAreNamed)
{
    h.Start();
    RawClient a, b, c;
    Session* alice = LoggedIn(a, "Alice");
    Session* bob = LoggedIn(b, "Bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    // The result tells whether a session with that name was found; nobody is called Carol, so it
    // is false and nobody is closed.
    EXPECT_FALSE(h.Sessions().KickPlayer(Kelvane::IString("Carol")));
    EXPECT_TRUE(h.Sessions().KickPlayer(Kelvane::IString("aLiCe")));
    EXPECT_EQ(alice->closeReason, SessionNS::FORCE_CLOSE);
    EXPECT_FALSE(bob->IsRequestClose());

    // A ban also closes the session that is logged in under the name, with the same reason as a
    // kick.
    h.Sessions().Ban(Kelvane::IString("BOB"));
    EXPECT_EQ(bob->closeReason, SessionNS::FORCE_CLOSE);
    h.Sessions().Ban(Kelvane::IString("bob"));
    h.Sessions().Ban(Kelvane::IString(""));
    // The list has one entry after three calls: the second names Bob again in other letters and
    // the third is empty, and neither is added.
    ASSERT_EQ(h.server->World().blacklist.size(), 1u);
    h.TickN(3);
    // The banned name cannot log in again, in any letter case.
    Session* again = LoggedIn(c, "bOb");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->closeReason, SessionNS::FORCE_CLOSE);
    EXPECT_TRUE(again->name.Empty());
    // The first removal finds the entry despite the different letter case; the second reports
    // false because nothing is left to remove.
    EXPECT_TRUE(h.Sessions().RemoveBan(Kelvane::IString("Bob")));
    EXPECT_FALSE(h.Sessions().RemoveBan(Kelvane::IString("Bob")));
    RawClient d;
    Session* back = LoggedIn(d, "Bob");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->IsRequestClose());

    // An empty entry of the file matches nobody.
    h.server->World().blacklist.push_back("");
    RawClient e;
    Session* eve = LoggedIn(e, "Eve");
    ASSERT_NE(eve, nullptr);
    EXPECT_FALSE(eve->IsRequestClose());
    EXPECT_EQ(h.Sessions().KickAllPlayers(), static_cast<int32_t>(h.SessionList().size()));
}

TEST_F(SessionServerTest, ALeavingPlayerIsSavedAndAnnouncedAndComesBackWhereItLeft)
{
    HostWithFolder();
    RawClient stay, leave;
    Session* stayer = InGame(stay, "Stayer");
    Session* leaver = InGame(leave, "Leaver");
    ASSERT_NE(stayer, nullptr);
    ASSERT_NE(leaver, nullptr);
    EXPECT_EQ(h.Sessions().GetOnlinePlayerList().size(), 2u);
    // The values are set on the server's own entity and not through packets, so the test knows
    // exactly what the save has to contain.
    h.Sessions().PlayerOf(*leaver)->x = 9000.0;
    h.Sessions().PlayerOf(*leaver)->health = 61;
    stay.ClearPackets();
    std::string log = KvTest::Logged([&] {
        leave.client.Close();
        // The leave starts a save of the world, which writes the player's file.
        h.TickUntil([&] { return h.SessionList().size() == 1 && SavedSinceLeave(); });
    });
    EXPECT_NE(log.find("Leaver left the game."), std::string::npos);
    EXPECT_EQ(h.server->Players()->PlayerCount(), 1);
    EXPECT_TRUE(fs::exists(PlayerFile("Leaver")));
    // A record is kept in memory until its file is written. A null here means that the kept copy
    // was released, and the player's next join has to read the file.
    EXPECT_EQ(h.Sessions().KeptRecord(Kelvane::IString("leaver")), nullptr) << "the file holds the record";
    h.TickN(2, [&] { stay.Pump(); });
    stay.Pump();
    Kelvane::ByteStream line = stay.Last(ClientBoundId::CHAT_MESSAGE);
    EXPECT_EQ(EntityNS::ReadPacketString(line), "Leaver left");

    // The same run, then another run of the world.
    for (int run = 0; run < 2; ++run) {
        // The first round joins the server that is still running, the second a new one.
        // keepPlayers is set before the second hosting so that the files of the first survive it.
        SCOPED_TRACE(run);
        if (run == 1) {
            KvTest::Logged([&] { h.Destroy(); });
            h.keepPlayers = true;
            HostWithFolder();
        }
        RawClient back;
        Session* again = InGame(back, "Leaver");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(h.Sessions().PlayerOf(*again)->x, 9000.0);
        EXPECT_EQ(h.Sessions().PlayerOf(*again)->health, 61);
        // A player read back from its record is not a new one, so the mark that starts the
        // first-join hooks must be off.
        EXPECT_EQ(h.Sessions().PlayerOf(*again)->firstJoinPending, 0);
        // 9000 / 16 is 562.5, and the cast cuts it to 562. The view starts where the player left,
        // not at the spawn point.
        EXPECT_EQ(again->view.centerX, static_cast<int>(9000.0 / 16));
        back.client.Close();
        h.TickUntil([&] { return h.SessionList().size() == 1; });
    }
}

TEST_F(SessionServerTest, APlayerStillInWhenTheHostStopsIsToldAndFindsItsPlaceAtTheNextHosting)
{
    HostWithFolder();
    RawClient host, guest;
    ASSERT_NE(InGame(host, "Host"), nullptr);
    Session* g = InGame(guest, "Guest");
    ASSERT_NE(g, nullptr);
    h.Sessions().PlayerOf(*g)->x = 7000.0;
    // The host leaves first and stops its server, as the game does on "Save and quit".
    host.client.Close();
    guest.ClearPackets();
    KvTest::Logged([&] {
        // The shutdown takes several ticks, and the guest is pumped meanwhile so that it can
        // receive its disconnect. It is counted only after one more pump, which picks up what the
        // last tick sent.
        h.server->RequestShutdown(false);
        ASSERT_TRUE(h.TickUntil([&] { return h.server->IsStopped(); }, [&] { guest.Pump(); }));
    });
    guest.Pump();
    EXPECT_EQ(guest.Count(ClientBoundId::DISCONNECT), 1u);
    EXPECT_EQ(guest.DisconnectText(), "closed");

    KvTest::Logged([&] { h.Destroy(); });
    h.keepPlayers = true;
    HostWithFolder();
    RawClient back;
    Session* again = InGame(back, "Guest");
    ASSERT_NE(again, nullptr);
    // The guest never left by itself, so this position can only come from the save made while the
    // server was going down.
    EXPECT_EQ(h.Sessions().PlayerOf(*again)->x, 7000.0);
}

TEST_F(SessionServerTest, ANewPlayerGetsTheStarterKitAndKeepsItsItemsThroughLeavesAndRestarts)
{
    PlayerItemsTest::TestItems items;
    HostWithFolder();
    RawClient c;
    Session* s = InGame(c, "Kit");
    ASSERT_NE(s, nullptr);
    PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
    // The kit fills the first three backpack slots in this order, on the server's entity and,
    // further down, in the data the client is sent.
    const int kit[] = {items.sword, items.axe, items.pickaxe};
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(p->backpackInventory->GetSlot(i)->IsEmpty()) << i;
        EXPECT_EQ(p->backpackInventory->GetSlot(i)->GetStackRaw()->ItemId(), kit[i]);
    }
    // Client-bound 5 carried the kit.
    ASSERT_TRUE(h.TickUntil([&] { return c.Count(ClientBoundId::LOCAL_PLAYER_DATA) > 0; }, [&] { c.Pump(); }));
    Kelvane::ByteStream five = c.Last(ClientBoundId::LOCAL_PLAYER_DATA);
    const PlayerNS::LocalPlayerData data = PlayerNS::ReadLocalPlayerData(five);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(data.backpack[i], nullptr) << i;
        EXPECT_EQ(data.backpack[i]->ItemId(), kit[i]);
    }
    EXPECT_EQ(c.Count(ClientBoundId::PLAYER_ITEM_SLOT), 0u) << "nothing in the personal storage or the trash yet";

    // The player moves things about, holds a stack on the cursor and leaves.
    p->backpackInventory->GetSlot(0)->SetStackDirect(nullptr);
    // Each of the five inventories now differs from a fresh player's, among them a tool with an
    // enchantment and a slot in the middle of the personal storage. The sword's slot is emptied on
    // purpose: a kit handed out a second time would fill it again.
    p->equipmentInventory->GetSlot(0)->SetStackDirect(items.Tool(items.sword, 11, {{items.sharpness, 4}}));
    p->enderInventory->GetSlot(7)->SetStackDirect(items.Stack(items.ruby, 300));
    p->trashInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 3));
    p->mouseInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 40));
    // The snapshot is taken before the client closes, because the entity goes away with its
    // session and p must not be used after that.
    const std::vector<Kelvane::Json> left = {p->backpackInventory->ToJson(), p->equipmentInventory->ToJson(),
                                            p->enderInventory->ToJson(), p->trashInventory->ToJson(),
                                            p->mouseInventory->ToJson()};
    KvTest::Logged([&] {
        c.client.Close();
        h.TickUntil([&] { return h.SessionList().empty(); });
    });

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            KvTest::Logged([&] { h.Destroy(); });
            h.keepPlayers = true;
            HostWithFolder();
        }
        RawClient back;
        Session* again = InGame(back, "Kit");
        ASSERT_NE(again, nullptr);
        PlayerNS::Entity* q = h.Sessions().PlayerOf(*again);
        const std::vector<Kelvane::Json> now = {q->backpackInventory->ToJson(), q->equipmentInventory->ToJson(),
                                               q->enderInventory->ToJson(), q->trashInventory->ToJson(),
                                               q->mouseInventory->ToJson()};
        EXPECT_EQ(now, left) << "no second kit, nothing lost";
        // The personal storage and the trash reach the client at the join.
        ASSERT_TRUE(h.TickUntil([&] { return back.Count(ClientBoundId::LOCAL_PLAYER_DATA) > 0; }, [&] { back.Pump(); }));
        // Two slots hold something in these two inventories, slot 7 of the personal storage and
        // slot 0 of the trash, and each takes one packet; empty slots send none.
        EXPECT_EQ(back.Count(ClientBoundId::PLAYER_ITEM_SLOT), 2u);
        back.client.Close();
        h.TickUntil([&] { return h.SessionList().empty(); });
    }
}

TEST_F(SessionServerTest, TheWorldsSaveWritesEveryPlayersFile)
{
    HostWithFolder();
    RawClient a, b;
    Session* sa = InGame(a, "Ava");
    Session* sb = InGame(b, "Bea");
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    // Different values for the two players would show a file written with the other one's data.
    // Both are still in game here, so the save does not depend on a leave.
    h.Sessions().PlayerOf(*sa)->hunger = 11;
    h.Sessions().PlayerOf(*sb)->hunger = 22;
    KvTest::Logged([&] { SavePlayers(); });
    for (const auto& p : {std::make_pair("Ava", 11), std::make_pair("Bea", 22)}) {
        PlayerNS::SaveRecord r;
        KvTest::Logged([&] { ASSERT_TRUE(r.Load(Kelvane::IString("nettest"), Kelvane::IString(p.first))); });
        EXPECT_EQ(r.hunger.value, p.second) << p.first;
    }
}

TEST_F(SessionServerTest, APlayerWhoseFileCannotBeWrittenIsKeptForTheWorldsRun)
{
    HostWithFolder();
    // A file where the players folder should be: nothing can be written into it.
    fs::remove_all(PlayerFile("x").parent_path());
    // A plain file at the folder's path makes each write below it fail on any platform, without
    // touching permissions.
    KvTest::WriteAll(PlayerFile("x").parent_path(), "in the way");
    RawClient c;
    Session* s = InGame(c, "Stuck");
    ASSERT_NE(s, nullptr);
    h.Sessions().PlayerOf(*s)->mana = 33;
    const std::string log = KvTest::Logged([&] {
        c.client.Close();
        h.TickUntil([&] { return h.SessionList().empty() && SavedSinceLeave(); });
    });
    EXPECT_NE(log.find("cannot be saved"), std::string::npos) << log;
    // The record is found under stuck although the player is Stuck. With no file on disk, the
    // value 33 that the player has after coming back can only come from this kept record.
    const PlayerNS::SaveRecord* kept = h.Sessions().KeptRecord(Kelvane::IString("stuck"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mana.value, 33);
    RawClient back;
    Session* again = InGame(back, "Stuck");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(h.Sessions().PlayerOf(*again)->mana, 33);
    // Removing the file frees the path, so that the players folder can be created there again.
    fs::remove(PlayerFile("x").parent_path());
}

TEST_F(SessionServerTest, ALoginWhosePlayerFileCannotBeReadIsRefusedWithItsReasonAndTheFileKept)
{
    HostWithFolder();
    // Both the file and its backup are damaged, as a readable backup would let the player in; the
    // test after this one covers that case.
    KvTest::WriteAll(PlayerFile("Dora"), "damaged");
    KvTest::WriteAll(PlayerFile("Dora").string() + ".bak", "damaged too");
    RawClient c;
    Session* s = nullptr;
    const std::string log = KvTest::Logged([&] { s = LoggedIn(c, "Dora"); });
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsRequestClose());
    EXPECT_EQ(s->closeReason, SessionNS::PLAYER_FILE_UNREADABLE);
    EXPECT_TRUE(s->name.Empty());
    Deliver(c);
    EXPECT_EQ(c.DisconnectText(), "Cannot open (Player File Dora)");
    EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
    h.TickUntil([&] { return h.SessionList().empty(); });
    EXPECT_EQ(h.server->Players()->PlayerCount(), 0);
    // The refused login has left no player behind, so this save and the one at the end of the run
    // have nothing to write for Dora. A fresh player in her place would overwrite files that might
    // still be repaired by hand.
    KvTest::Logged([&] { SavePlayers(); });
    EXPECT_EQ(KvTest::ReadAll(PlayerFile("Dora")), "damaged") << "no fresh player is saved over the file";
    EXPECT_EQ(KvTest::ReadAll(PlayerFile("Dora").string() + ".bak"), "damaged too");
    KvTest::Logged([&] { h.Destroy(); });
    EXPECT_EQ(KvTest::ReadAll(PlayerFile("Dora")), "damaged");
}

// A player's file saved before it was ever read gets its backup in the same unit; a later
// damage of the file then lets the player in from the backup (logged), and the player is told
// once, in game, by a chat line.
TEST_F(SessionServerTest, ADamagedPlayerFileIsReadFromTheBackupOfItsFirstSaveAndThePlayerTold)
{
    HostWithFolder();
    {
        RawClient c;
        Session* s = InGame(c, "Dora");
        ASSERT_NE(s, nullptr);
        h.Sessions().PlayerOf(*s)->mana = 21;
        // The save is made while the player is in game and before the leave starts another, so the
        // file is written at least twice and the backup has to exist from the first time.
        KvTest::Logged([&] { SavePlayers(); });
        c.client.Close();
        h.TickUntil([&] { return h.SessionList().empty() && SavedSinceLeave(); });
    }
    const std::string backup = PlayerFile("Dora").string() + ".bak";
    ASSERT_TRUE(fs::exists(backup)) << "the first save wrote the backup";
    const std::string first = KvTest::ReadAll(backup);
    PlayerNS::SaveRecord saved;
    // Loading a healthy file must leave the backup as it was, which is compared by content just
    // below.
    KvTest::Logged([&] { ASSERT_TRUE(saved.Load(Kelvane::IString("nettest"), Kelvane::IString("Dora"))); });
    EXPECT_EQ(saved.mana.value, 21);
    EXPECT_EQ(KvTest::ReadAll(backup), first);

    KvTest::WriteAll(PlayerFile("Dora"), "damaged");
    HonestClient client("Dora");
    ASSERT_TRUE(client.Connect(h.server->Port()));
    const std::string log = KvTest::Logged([&] {
        ASSERT_TRUE(h.TickUntil([&] { return client.events.local != nullptr; }, [&] { client.Pump(); }));
        h.TickN(5, [&] { client.Pump(); });
    });
    EXPECT_TRUE(client.events.disconnects.empty());
    EXPECT_NE(log.find("backup"), std::string::npos) << log;
    Session* s = h.Last();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(h.Sessions().PlayerOf(*s), nullptr);
    EXPECT_EQ(h.Sessions().PlayerOf(*s)->mana, 21);
    // The damaged content is set aside under its own name before a new save can replace it.
    EXPECT_EQ(KvTest::ReadAll(PlayerFile("Dora").string() + ".damaged"), "damaged");
    const auto told = std::count_if(client.events.chatLines.begin(), client.events.chatLines.end(),
                                    [](const std::string& l) { return l.find("player file was damaged") != std::string::npos; });
    EXPECT_EQ(told, 1) << "once";
    // More ticks in game show that the line is not repeated; the count must stay at 1, not merely
    // have been 1.
    h.TickN(10, [&] { client.Pump(); });
    EXPECT_EQ(std::count_if(client.events.chatLines.begin(), client.events.chatLines.end(),
                            [](const std::string& l) { return l.find("player file was damaged") != std::string::npos; }),
              1);
}

// What was damaged in the world (a world file, a chunk) is told to the players in game, once; while
// no one is in game, it waits for the first player who enters.
TEST_F(SessionServerTest, AWorldRepairIsToldOnceToThePlayersInGameOrTheFirstToEnter)
{
    h.Start();
    // Nobody is in game, so the line goes into the waiting list, which PendingNotices counts.
    h.Sessions().Tell("The world's base.dat was damaged; its backup was read.");
    EXPECT_EQ(h.Sessions().PendingNotices(), 1u);
    RawClient early;
    // Placed stops at AWAITING_CHARACTER. A session in this state does not yet count as a player
    // in game, so the notice neither reaches it nor leaves the list.
    Session* s = Placed(early, "Early");
    ASSERT_NE(s, nullptr);
    h.TickN(3, [&] { early.Pump(); });
    EXPECT_TRUE(early.ChatLines().empty()) << "not before it is in game";
    EXPECT_EQ(h.Sessions().PendingNotices(), 1u);
    SendAndTick(early, ServerBoundId::JOIN, AccountBody("Early"));
    h.TickUntil([s] { return s->state == SessionNS::IN_GAME; }, [&] { early.Pump(); });
    h.TickN(3, [&] { early.Pump(); });
    const auto count = [](const RawClient& c, const std::string& what) {
        const std::vector<std::string> lines = c.ChatLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(count(early, "base.dat was damaged"), 1);
    EXPECT_EQ(h.Sessions().PendingNotices(), 0u);

    RawClient late;
    ASSERT_NE(InGame(late, "Late"), nullptr);
    h.Sessions().Tell("Chunk (3, 4) was damaged and has been generated again.");
    h.TickN(3, [&] {
        early.Pump();
        late.Pump();
    });
    EXPECT_EQ(count(late, "base.dat was damaged"), 0) << "told once, to those in game then";
    EXPECT_EQ(count(early, "Chunk (3, 4)"), 1);
    EXPECT_EQ(count(late, "Chunk (3, 4)"), 1);
    EXPECT_EQ(count(early, "base.dat was damaged"), 1);
    // A flood of repairs keeps a bounded number waiting.
    early.client.Close();
    late.client.Close();
    h.TickUntil([&] { return h.SessionList().empty(); });
    // Three times the limit is told with nobody in game, so nothing is delivered meanwhile and the
    // list has to stop at its maximum by itself.
    for (size_t i = 0; i < 3 * SessionNS::SessionServer::MAX_PENDING_NOTICES; ++i) h.Sessions().Tell("line");
    EXPECT_EQ(h.Sessions().PendingNotices(), SessionNS::SessionServer::MAX_PENDING_NOTICES);
}

TEST_F(SessionServerTest, APlayerMadeJustBeforeItsSessionEndsIsRemovedWithIt)
{
    h.Start();
    RawClient c;
    Session* s = Placed(c, "Quick");
    ASSERT_NE(s, nullptr);
    // The join and the close follow each other without a server tick in between, so the server
    // meets the packet of a client that has already gone. Whether or not a player is made from it,
    // none may remain once the session has ended.
    c.Send(ServerBoundId::JOIN, AccountBody("Quick"));
    c.Pump();
    c.client.Close();
    h.TickUntil([&] { return h.SessionList().empty(); });
    EXPECT_EQ(h.server->Players()->PlayerCount(), 0);
}

TEST_F(SessionServerTest, AJoinWhoseAccountCannotBeLoadedEndsOnTheClientWithAReasonAndSendsNothing)
{
    h.Start();
    HonestClient client("NoAccount");
    // The false makes this a client whose account cannot be loaded. It still gets as far as the
    // join, where it ends with a reason of its own that names the account.
    ASSERT_TRUE(client.Connect(h.server->Port(), false));
    ASSERT_TRUE(h.TickUntil([&] { return !client.events.disconnects.empty(); }, [&] { client.Pump(); }));
    EXPECT_EQ(client.events.disconnects[0], "Cannot open (Account File NoAccount)");
    EXPECT_EQ(client.events.joins, 1);
    h.TickN(5, [&] { client.Pump(); });
    Session* s = h.Last();
    ASSERT_NE(s, nullptr);
    // The server is still waiting for the character and has given no slot, which shows that no
    // join packet ever reached it. The five ticks before this would have brought one in.
    EXPECT_EQ(s->state, SessionNS::AWAITING_CHARACTER);
    EXPECT_EQ(s->playerSlot, 0);
    EXPECT_EQ(h.server->Players()->PlayerCount(), 0);
}

} // namespace
