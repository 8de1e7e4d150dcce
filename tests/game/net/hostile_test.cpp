// Hostile clients against a real hosted server on the in-process transport. One server runs the
// whole table while an honest client plays on it; after every hostile packet the server must
// have ticked on, no session may have gone back a state, and no session may hold more than one
// player (or a player its login did not make). At the end the honest client still holds exactly
// the server's cells of every section it acknowledged and still receives a change made on the
// server; the world's blocks and the counts of players and sessions are what they were.
//
// The chunk thread's generator is gated so that sessions can be held in PLACING (chunk (0, 0)
// not loaded yet) and in WAITING_FOR_VIEW (a far chunk that never finishes loading).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/blockentityhost.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/serverdiglist.h"
#include "commands/commandchatlines.h"
#include "containers/slotcommandqueue.h"
#include "drops/dropserver.h"
#include "net/serverdrops.h"
#include "net/servernpcs.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "content/pathutils.h"
#include "game/blockactions/blockfixture.h"
#include "game/containers/containerfixture.h"
#include "game/items/itemfixture.h"
#include "itemui/buicontainerserver.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"
#include "items/inventory.h"
#include "items/item.h"
#include "world/unit.h"
#include "envfixture.h"
#include "net/envirmentserver.h"
#include "netfixture.h"
#include "net/chatserver.h"
#include "net/modpackets.h"
#include "net/serverboundreader.h"
#include "players/playerproperties.h"
#include "players/playerserver.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "world/chunk.h"
#include "world/chunkbuffer.h"
#include "world/chunkloader.h"
#include "world/liquidregistry.h"
#include "world/sectionpackets.h"
#include "world/sessionview.h"
#include "content/enumnametables.h"
#include "content/mod.h"
#include "itemui/cellforms.h"
#include "itemui/playeruis.h"
#include "itemui/repairui.h"
#include "content/userdata.h"
#include "game/advancements/advancementfixture.h"
#include "net/advancementpackets.h"
#include "players/playerentity.h"
#include "enchantments/enchantmentregistry.h"
#include "recipes/recipestore.h"
#include "support/game/recordingblockscript.h"

using namespace NetTest;
using SessionNS::Session;

namespace {

// The floor generator behind a gate: chunk (0, 0) waits for OpenOrigin, every other chunk for
// OpenAll.
class GatedGenerator : public WorldNS::ChunkGenerator {
public:
    void Generate(WorldNS::ChunkBuffer& buffer) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const bool origin = buffer.cx == 0 && buffer.cy == 0;
            m_wake.wait(lock, [&] { return m_all || (origin && m_origin); });
        }
        m_floor.Generate(buffer);
    }
    void OpenOrigin() { Open(m_origin); }
    void OpenAll() { Open(m_all); }

private:
    void Open(bool& flag)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flag = true;
        }
        m_wake.notify_all();
    }

    WorldNS::FloorChunkGenerator m_floor{FLOOR_ROW, STONE};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_origin = false;
    bool m_all = false;
};

enum class Body { EMPTY, SHORT, OVERLONG };

Kelvane::ByteStream MotionBody(double x, double y, double speedX, double speedY)
{
    Kelvane::ByteStream b;
    b.WriteDouble(x);
    b.WriteDouble(y);
    b.WriteFloat(static_cast<float>(speedX));
    b.WriteFloat(static_cast<float>(speedY));
    return b;
}
Kelvane::ByteStream PropertyBody(int32_t index, int32_t value, bool asInt)
{
    Kelvane::ByteStream b;
    b.WriteVarInt(index);
    if (asInt) b.WriteInt32(value);
    else b.Write<uint8_t>(static_cast<uint8_t>(value));
    return b;
}
Kelvane::ByteStream FloatBody(float value)
{
    Kelvane::ByteStream b;
    b.WriteFloat(value);
    return b;
}
Kelvane::ByteStream LandingBody(int32_t kind, double x, double y)
{
    Kelvane::ByteStream b;
    b.Write<uint8_t>(static_cast<uint8_t>(kind));
    b.WriteDouble(x);
    b.WriteDouble(y);
    return b;
}

// What a player's client may not decide, or may decide only within reason.
struct PlayerState {
    double x, y, spx, spy;
    int32_t health, maxHealth, op, gameMode, commandGameMode, heldSlot;
    uint8_t isInvincible, dying, contactKind;
    float mouseAngle;
    bool operator==(const PlayerState& o) const
    {
        return x == o.x && y == o.y && spx == o.spx && spy == o.spy && health == o.health && maxHealth == o.maxHealth &&
               op == o.op && gameMode == o.gameMode && commandGameMode == o.commandGameMode && heldSlot == o.heldSlot &&
               isInvincible == o.isInvincible && dying == o.dying && contactKind == o.contactKind && mouseAngle == o.mouseAngle;
    }
};
PlayerState StateOf(const PlayerNS::Entity& p)
{
    return PlayerState{p.x,  p.y,     p.spx,          p.spy,          p.health,       p.maxHealth,  p.op,
                       p.gameMode, p.commandGameMode, p.heldSlot, p.isInvincible, p.dying, p.contactKind, p.mouseAngle};
}

// A well-formed body of the join's rows (other ids: nothing).
Kelvane::ByteStream WellFormed(int32_t id)
{
    switch (id) {
    case ServerBoundId::HANDSHAKE: return HandshakeBody();
    case ServerBoundId::LOGIN: return StringBody("Hostile");
    case ServerBoundId::VIEW_CENTER: return VarIntsBody({900, 900});
    case ServerBoundId::SECTION_RECEIVED: return VarIntsBody({16, 12});
    case ServerBoundId::JOIN: return AccountBody("Hostile");
    case ServerBoundId::VIEW_SIZE: return VarIntsBody({64, 64, 32});
    case ServerBoundId::REGISTRATION_PASSWORD:
    case ServerBoundId::LOGIN_PASSWORD: return StringBody("pw");
    case ServerBoundId::PLAYER_MOTION: return MotionBody(512.0 * 16, 350.0 * 16, 3.0, 0.0);
    case ServerBoundId::PLAYER_PROPERTY: return PropertyBody(PlayerNS::PROP_FACING, 1, false);
    case ServerBoundId::PLAYER_MOUSE_ANGLE: return FloatBody(0.5f);
    case ServerBoundId::PLAYER_TOOL_USE: return VarIntsBody({2});
    case ServerBoundId::PLAYER_LANDING: return LandingBody(1, 512.0 * 16, 350.0 * 16);
    case ServerBoundId::DIG: return VarIntsBody({512, 400, 1, 1});
    case ServerBoundId::PLACE_BLOCK:
    case ServerBoundId::PLACE_LEGACY: return VarIntsBody({512, 399, 0, 1, 1, 0});
    case ServerBoundId::CHAT: return StringBody("hello");
    case ServerBoundId::SLOT_COMMANDS: return VarIntsBody({1, 0, 1, 2, 3});
    default: return Kelvane::ByteStream();
    }
}

Kelvane::ByteStream BodyOf(int32_t id, Body kind)
{
    Kelvane::ByteStream b;
    switch (kind) {
    case Body::EMPTY: break;
    case Body::SHORT: b.AddBatch("\x85", 1); break;
    case Body::OVERLONG: {
        b = WellFormed(id);
        std::string tail(1000, '\x7F');
        b.AddBatch(tail.data(), static_cast<unsigned>(tail.size()));
        break;
    }
    }
    return b;
}

class HostileTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        WorldNS::Data world;
        // Registered names, stored as an old save would (no hashing on the way in).
        for (int i = 0; i < 200; ++i) world.AddLogin(WorldNS::LoginData{"Known" + std::to_string(i), "pw"});
        h.Start(world, 1000, [this](IntegratedServer::Options& o) {
            o.generator = gate;
            o.makeChatLines = &CommandNS::CommandChatLines::Make;
        });
    }
    ~HostileTest() override
    {
        // The chunk thread must be able to finish its job before the server shuts down.
        gate->OpenAll();
        honest.reset();
    }

    // Ticks the server with the honest client pumped.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            if (honest) honest->Pump();
            h.Tick();
            ++ticks;
        }
    }
    bool TickUntil(const std::function<bool()>& done)
    {
        return h.TickUntil(done, [this] {
            if (honest) honest->Pump();
            ++ticks;
        });
    }
    void Send(RawClient& c, int32_t id, const Kelvane::ByteStream& body = Kelvane::ByteStream())
    {
        c.Send(id, body);
        c.Pump();
        Snapshot();
        Tick();
        Check();
    }

    // ---- sessions in each state -------------------------------------------------------------------
    std::string NextName(const char* prefix) { return prefix + std::to_string(++names); }
    Session* Connect(RawClient& c)
    {
        if (!c.Connect(h.server->Port())) return nullptr;
        c.Pump();
        Tick();
        return h.Last();
    }
    Session* Make(int32_t state, RawClient& c)
    {
        Session* s = Connect(c);
        if (!s || state == SessionNS::CONNECTED) return s;
        c.Send(ServerBoundId::HANDSHAKE, HandshakeBody());
        c.Pump();
        Tick();
        if (state == SessionNS::HANDSHAKE_ACCEPTED) return s;
        WorldNS::Data& world = h.server->World();
        world.useLoginSystem = state == SessionNS::AWAITING_REGISTRATION || state == SessionNS::AWAITING_PASSWORD;
        std::string name = state == SessionNS::AWAITING_PASSWORD ? "Known" + std::to_string(names++ % 200) : NextName("H");
        if (state == SessionNS::WAITING_FOR_VIEW) name = farNames.at(farUsed++);
        c.Send(ServerBoundId::LOGIN, StringBody(name));
        c.Pump();
        Tick();
        world.useLoginSystem = false;
        if (state <= SessionNS::PLACING) return s;
        TickUntil([&] { return s->state >= std::min<int32_t>(state, SessionNS::AWAITING_CHARACTER) || s->IsRequestClose(); });
        if (state == SessionNS::WAITING_FOR_VIEW) {
            // The far chunk never loads: the session waits.
            Tick(3);
            return s;
        }
        if (state == SessionNS::AWAITING_CHARACTER) return s;
        c.Send(ServerBoundId::JOIN, AccountBody(name));
        c.Pump();
        TickUntil([&] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); });
        return s;
    }

    // ---- invariants ---------------------------------------------------------------------------------
    void Snapshot()
    {
        states.clear();
        h.Sessions().ForEachSession([&](Session& s) { states[s.Number()] = s.state; });
        ticksBefore = h.server->WorldTicks();
    }
    void Check()
    {
        ASSERT_GT(h.server->WorldTicks(), ticksBefore) << "the server stopped ticking";
        std::set<int32_t> slots;
        int32_t withPlayers = 0;
        h.Sessions().ForEachSession([&](Session& s) {
            const auto it = states.find(s.Number());
            if (it != states.end()) {
                EXPECT_GE(s.state, it->second) << "session " << s.Number() << " went back";
            }
            if (s.playerSlot != 0) {
                ++withPlayers;
                EXPECT_TRUE(slots.insert(s.playerSlot).second) << "two sessions share a player";
                EXPECT_GE(s.state, SessionNS::AWAITING_CHARACTER);
                PlayerNS::Entity* p = h.Sessions().PlayerOf(s);
                ASSERT_NE(p, nullptr);
                EXPECT_TRUE(EqualsIgnoreCase(p->account.name, s.name)) << p->account.name.Str() << " in " << s.name.Str();
            }
            // Whatever the client sent, the view stays inside what a screen shows and inside int32.
            const WorldNS::ViewRect& v = s.view.clientView;
            EXPECT_LE(v.w, WorldNS::SessionView::MAX_VIEW_SIZE);
            EXPECT_LE(v.h, WorldNS::SessionView::MAX_VIEW_SIZE);
            EXPECT_LE(int64_t(s.view.sectionKeepArea.x) + s.view.sectionKeepArea.w, int64_t(INT32_MAX));
            EXPECT_LE(int64_t(s.view.sectionKeepArea.y) + s.view.sectionKeepArea.h, int64_t(INT32_MAX));
        });
        // Players only of sessions, one each (a closed session's player goes with it).
        EXPECT_EQ(h.server->Players()->PlayerCount(), withPlayers);
        // No other session's packet reaches the honest player.
        if (honestSession) {
            PlayerNS::Entity* p = h.Sessions().PlayerOf(*honestSession);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(StateOf(*p) == honestState) << "the honest player changed";
        }
    }
    // Cells with a front in chunk (0, 0).
    int64_t Blocks()
    {
        WorldNS::Chunk* c = h.server->Chunks()->GetChunk(0, 0);
        if (!c) return -1;
        int64_t n = 0;
        const WorldNS::Unit* u = c->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i) n += u[i].FrontID() != 0;
        return n;
    }

    // The honest client holds the server's cells of every section it acknowledged.
    void ExpectHonestCellsMatch()
    {
        Session* s = honestSession;
        ASSERT_NE(s, nullptr);
        int compared = 0;
        s->view.knownSections.ForEach([&](const WorldNS::MapPos& p) {
            for (int dx = 0; dx < 32; ++dx) {
                const int x = p.x * 32 + dx;
                const WorldNS::Unit* server = h.server->Chunks()->FindUnit(x, p.y * 32);
                const WorldNS::Unit* client = honest->chunks.FindUnit(x, p.y * 32);
                ASSERT_NE(server, nullptr);
                ASSERT_NE(client, nullptr);
                // A column of a section lies contiguous in its chunk.
                EXPECT_EQ(std::memcmp(server, client, 32 * sizeof(WorldNS::Unit)), 0) << p.x << "," << p.y;
            }
            ++compared;
        });
        EXPECT_GT(compared, 0);
    }

    // The biome table the server's environment counts with (it outlives the server).
    EnvTest::Biomes biomes;
    // A test's items (made by the test that needs them): the server's players hold stacks of
    // them until the server has shut down, after the test's body, so the items outlive it.
    std::optional<KvTest::TestItems> testItems;
    // Likewise a test's container world: its items end up in players' stacks and in drops.
    std::optional<KvTest::ContainerWorld> containerWorld;
    ServerHarness h;
    std::shared_ptr<GatedGenerator> gate = std::make_shared<GatedGenerator>();
    std::unique_ptr<HonestClient> honest;
    Session* honestSession = nullptr;
    PlayerState honestState{};
    std::map<int32_t, int32_t> states;
    uint64_t ticksBefore = 0;
    int names = 0;
    int64_t ticks = 0;
    std::vector<std::string> farNames;
    size_t farUsed = 0;
};

TEST_F(HostileTest, NoPacketMovesASessionBackMakesASecondPlayerOrStopsTheServer)
{
    const int32_t allStates[] = {SessionNS::CONNECTED,         SessionNS::HANDSHAKE_ACCEPTED, SessionNS::AWAITING_REGISTRATION,
                                 SessionNS::AWAITING_PASSWORD, SessionNS::PLACING,            SessionNS::WAITING_FOR_VIEW,
                                 SessionNS::AWAITING_CHARACTER, SessionNS::IN_GAME};
    // ---- the sweep: every id, three bodies, every state --------------------------------------------
    // PLACING is held while chunk (0, 0) is not loaded, so its rows go first.
    std::vector<std::unique_ptr<RawClient>> clients;
    const auto sweep = [&](int32_t state) {
        SCOPED_TRACE("state " + std::to_string(state));
        Session* s = nullptr;
        RawClient* c = nullptr;
        for (int32_t id = 1; id <= ServerBoundId::COUNT; ++id)
            for (Body kind : {Body::EMPTY, Body::SHORT, Body::OVERLONG}) {
                if (!s || s->IsRequestClose() || s->state != state) {
                    clients.push_back(std::make_unique<RawClient>());
                    c = clients.back().get();
                    KvTest::Logged([&] { s = Make(state, *c); });
                    ASSERT_NE(s, nullptr);
                    ASSERT_EQ(s->state, state);
                }
                SCOPED_TRACE("id " + std::to_string(id) + " body " + std::to_string(static_cast<int>(kind)));
                KvTest::Logged([&] { Send(*c, id, BodyOf(id, kind)); });
                if (HasFatalFailure()) return;
            }
        // Their sessions go; the server reaps them.
        for (auto& client : clients) client->client.Close();
        KvTest::Logged([&] { Tick(3); });
        clients.clear();
    };
    sweep(SessionNS::PLACING);
    ASSERT_FALSE(HasFatalFailure());
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));

    // The honest client plays from here on.
    honest = std::make_unique<HonestClient>("Honest");
    ASSERT_TRUE(honest->Connect(h.server->Port()));
    ASSERT_TRUE(TickUntil([&] { return honest->events.local != nullptr; }));
    honestSession = h.Last();
    ASSERT_TRUE(TickUntil([&] { return honestSession->state == SessionNS::IN_GAME && honestSession->view.awaitedSections.Count() == 0 &&
                                       honestSession->view.knownSections.Count() > 0; }));
    const int64_t blocksBefore = Blocks();
    ASSERT_GT(blocksBefore, 0);
    honestState = StateOf(*h.Sessions().PlayerOf(*honestSession));

    // Players whose kept record stands far away: their return waits for a chunk that never loads.
    for (int i = 0; i < 40; ++i) {
        RawClient c;
        farNames.push_back("Far" + std::to_string(i));
        Session* s = nullptr;
        KvTest::Logged([&] {
            s = Make(SessionNS::IN_GAME, c);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->state, SessionNS::IN_GAME);
        });
        ASSERT_FALSE(HasFatalFailure());
        // The player leaves far away, under its far name.
        h.Sessions().PlayerOf(*s)->x = 5000.0 * 16;
        h.Sessions().PlayerOf(*s)->account.name = farNames.back();
        s->name = farNames.back();
        c.client.Close();
        Tick(3);
    }
    for (int32_t state : allStates) {
        if (state == SessionNS::PLACING) continue;
        sweep(state);
        ASSERT_FALSE(HasFatalFailure());
    }

    // ---- the named rows ----------------------------------------------------------------------------
    RawClient attacker;
    Session* a = nullptr;
    KvTest::Logged([&] { a = Make(SessionNS::IN_GAME, attacker); });
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    const std::string attackerName = a->name.Str();
    const int32_t players = h.server->Players()->PlayerCount();

    {
        SCOPED_TRACE("handshake, login system and join after state 8, join under another name");
        KvTest::Logged([&] {
            Send(attacker, ServerBoundId::HANDSHAKE, HandshakeBody());
            Send(attacker, ServerBoundId::REGISTRATION_PASSWORD, StringBody("pw"));
            Send(attacker, ServerBoundId::LOGIN_PASSWORD, StringBody("pw"));
            Send(attacker, ServerBoundId::JOIN, AccountBody("Honest"));
            Send(attacker, ServerBoundId::JOIN, AccountBody(attackerName));
        });
        EXPECT_EQ(a->state, SessionNS::IN_GAME);
        EXPECT_FALSE(a->IsRequestClose());
        EXPECT_EQ(h.server->Players()->PlayerCount(), players);
        EXPECT_EQ(h.Sessions().PlayerOf(*honestSession)->account.name.Str(), "Honest");
    }
    {
        SCOPED_TRACE("the player rows: protected properties, forged slots, non-finite or distant positions");
        PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
        // An honest motion first: the attacker stands where its client says.
        KvTest::Logged([&] { Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(512.0 * 16, 380.0 * 16, 0.0, 0.0)); });
        ASSERT_EQ(me.x, 512.0 * 16);
        const PlayerState before = StateOf(me);
        const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
        std::vector<std::pair<int32_t, Kelvane::ByteStream>> refused;
        // Properties only the server decides, indices beyond the table, held slots beyond the hot bar.
        for (int32_t index : {6, 7, 8, 9, 10, 11, 12, 13, 21, 22, 23, 25}) refused.push_back({8, PropertyBody(index, 4, true)});
        for (int32_t index : {26, 27, 28}) refused.push_back({8, PropertyBody(index, 1, false)});
        refused.push_back({8, PropertyBody(14, 0, true)});
        for (int32_t index : {29, 1000, -1}) refused.push_back({8, PropertyBody(index, 1, true)});
        for (int32_t slot : {10, 49, -1, INT32_MAX, INT32_MIN}) refused.push_back({8, PropertyBody(PlayerNS::PROP_HELD_SLOT, slot, true)});
        // Motions that are not numbers, leave the world, jump out of reach or move faster than anything.
        const double x = me.x, y = me.y;
        for (auto m : std::vector<std::vector<double>>{{nan, y, 0, 0}, {x, inf, 0, 0}, {x, y, nan, 0}, {x, y, 0, -inf},
                                                       {x + 1e6, y, 0, 0}, {x, y - 5000, 0, 0}, {1e300, 1e300, 0, 0},
                                                       {x, y, 1e6, 0}, {x, y, 0, 3e38}})
            refused.push_back({6, MotionBody(m[0], m[1], m[2], m[3])});
        // Aims that are not numbers; contacts of no kind, away from the box or not numbers.
        refused.push_back({10, FloatBody(std::nanf(""))});
        refused.push_back({10, FloatBody(std::numeric_limits<float>::infinity())});
        for (int32_t kind : {0, 3, 255}) refused.push_back({37, LandingBody(kind, x, y)});
        refused.push_back({37, LandingBody(1, x + 4000, y)});
        refused.push_back({37, LandingBody(1, x, y + 200)});
        refused.push_back({37, LandingBody(2, nan, y)});
        // Huge counts and lengths in the container, split, watcher, mod, chat, dig and place rows.
        refused.push_back({41, VarIntsBody({-1})});
        refused.push_back({18, VarIntsBody({1, 0, -1})});
        refused.push_back({44, VarIntsBody({-1})});
        refused.push_back({44, VarIntsBody({8, -1})});
        refused.push_back({52, VarIntsBody({0, -1})});
        refused.push_back({27, StringBody(std::string(256, 'a'))});
        refused.push_back({12, VarIntsBody({512, 400, 1, 0, 50, 0, 0, 0})});
        refused.push_back({43, VarIntsBody({512, 399, -1, 1, 1, 0})});
        // (22 naming gui 15 or 0 is ignored without an error; one that runs past its fields fails.)
        refused.push_back({22, VarIntsBody({1, 0, 0, 0})});
        // NPCs and projectiles the server does not hold.
        for (int32_t id : {46, 47, 48, 49, 50}) refused.push_back({id, VarIntsBody({1})});
        for (auto& r : refused) {
            SCOPED_TRACE("id " + std::to_string(r.first));
            const uint64_t failed = h.server->Reader()->FailedPackets();
            KvTest::Logged([&] { Send(attacker, r.first, r.second); });
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
            EXPECT_TRUE(StateOf(me) == before) << "the attacker's player changed";
            EXPECT_FALSE(a->IsRequestClose());
        }
        // What a client decides is taken.
        KvTest::Logged([&] {
            Send(attacker, ServerBoundId::PLAYER_PROPERTY, PropertyBody(PlayerNS::PROP_HELD_SLOT, 9, true));
            Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(x + 30, y - 20, 3.0, -5.0));
            Send(attacker, ServerBoundId::PLAYER_LANDING, LandingBody(1, x + 30, y - 20));
        });
        EXPECT_EQ(me.heldSlot, 9);
        EXPECT_EQ(me.x, x + 30);
        // The landing report is taken, and the tick's block-contact step has used it up.
        EXPECT_EQ(me.contactX, x + 30);
        EXPECT_EQ(me.contactY, y - 20);
        EXPECT_EQ(me.contactKind, 0);

        // Moved by the server: what the client reports from elsewhere before it reports from
        // there is passed over, quietly (sent before it learned of the move); what cannot be is
        // still refused. Its first motion from there takes it, and from then on a jump is refused.
        const double tx = x + 20000, ty = y - 160;
        ASSERT_TRUE(h.server->Players()->Teleport(me, tx, ty, false));
        const uint64_t failedBefore = h.server->Reader()->FailedPackets();
        KvTest::Logged([&] {
            Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(x + 30, y - 20, 3.0, 0.0));
            Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(tx + 300, ty, 0.0, 0.0));
            Send(attacker, ServerBoundId::PLAYER_LANDING, LandingBody(1, x + 30, y - 20));
        });
        EXPECT_EQ(me.x, tx);
        EXPECT_EQ(me.y, ty);
        EXPECT_EQ(me.contactKind, 0);
        EXPECT_EQ(h.server->Reader()->FailedPackets(), failedBefore) << "stale reports are no failures";
        KvTest::Logged([&] { Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(nan, ty, 0.0, 0.0)); });
        EXPECT_EQ(h.server->Reader()->FailedPackets(), failedBefore + 1) << "a position that is no number still fails";
        EXPECT_EQ(me.x, tx);
        KvTest::Logged([&] { Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(tx + 12, ty, 2.0, 0.0)); });
        EXPECT_EQ(me.x, tx + 12) << "arrived";
        EXPECT_EQ(me.awaitingArrival, 0);
        KvTest::Logged([&] { Send(attacker, ServerBoundId::PLAYER_MOTION, MotionBody(x, y, 0.0, 0.0)); });
        EXPECT_EQ(h.server->Reader()->FailedPackets(), failedBefore + 2) << "a jump back is refused";
        EXPECT_EQ(me.x, tx + 12);
        EXPECT_EQ(h.server->Players()->PlayerCount(), players);

        // The player rows of a session that has no player do nothing, in every state before the game.
        for (int32_t state : {SessionNS::CONNECTED, SessionNS::HANDSHAKE_ACCEPTED, SessionNS::AWAITING_CHARACTER}) {
            RawClient c;
            Session* s = nullptr;
            KvTest::Logged([&] { s = Make(state, c); });
            ASSERT_NE(s, nullptr);
            const int32_t count = h.server->Players()->PlayerCount();
            KvTest::Logged([&] {
                Send(c, ServerBoundId::PLAYER_MOTION, MotionBody(x, y, 0, 0));
                Send(c, ServerBoundId::PLAYER_PROPERTY, PropertyBody(PlayerNS::PROP_HELD_SLOT, 1, true));
                Send(c, ServerBoundId::PLAYER_MOUSE_ANGLE, FloatBody(1.0f));
                Send(c, ServerBoundId::PLAYER_TOOL_USE, VarIntsBody({3}));
                Send(c, ServerBoundId::PLAYER_LANDING, LandingBody(1, x, y));
            });
            EXPECT_EQ(s->playerSlot, 0);
            EXPECT_EQ(h.server->Players()->PlayerCount(), count);
            EXPECT_FALSE(s->IsRequestClose());
        }
    }
    {
        SCOPED_TRACE("view sizes and centres at the edges of int32");
        const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
        const std::vector<std::vector<int32_t>> sizes = {{0, 0, 0}, {-1, -64, -5}, {big, big, big}, {small, small, small}};
        const std::vector<std::vector<int32_t>> centres = {{big, big}, {small, small}, {big - 1, small + 1}, {small, big}};
        for (const auto& size : sizes)
            for (const auto& centre : centres) {
                KvTest::Logged([&] {
                    Send(attacker, ServerBoundId::VIEW_SIZE, VarIntsBody({size[0], size[1], size[2]}));
                    Send(attacker, ServerBoundId::VIEW_CENTER, VarIntsBody({centre[0], centre[1]}));
                });
                EXPECT_GE(a->view.clientView.w, 1);
                EXPECT_LE(a->view.clientViewValue, WorldNS::SessionView::MAX_CLIENT_VALUE);
                EXPECT_GE(a->view.clientViewValue, 0);
            }
        // A few loader passes over the far view.
        KvTest::Logged([&] { Tick(70); });
        Send(attacker, ServerBoundId::VIEW_SIZE, VarIntsBody({64, 64, 32}));
        Send(attacker, ServerBoundId::VIEW_CENTER, VarIntsBody({512, 396}));
    }
    {
        SCOPED_TRACE("extreme views leave the biome pass sound");
        // Each extreme view stands for a full biome period: a view over unloaded chunks keeps the
        // session's place, a view deep enough is the nether, and no count leaves the table.
        const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
        const std::vector<std::vector<int32_t>> views = {{big, big, big, big, 9}, {small, small, small, small, 0},
                                                         {512, small, 512, 512, 0}, {small, 396, 1, 1, 1},
                                                         {big, 396, 0, 0, 0},      {512, 2600, 64, 64, 32}};
        for (const auto& v : views) {
            const int32_t backgroundBefore = a->backgroundId, biomeBefore = a->biomeId;
            KvTest::Logged([&] {
                Send(attacker, ServerBoundId::VIEW_SIZE, VarIntsBody({v[2], v[3], v[4]}));
                Send(attacker, ServerBoundId::VIEW_CENTER, VarIntsBody({v[0], v[1]}));
                Tick(EnvirmentNS::EnvirmentServer::CLOCK_PERIOD);
            });
            const WorldNS::ViewRect& r = a->view.clientView;
            const bool deep = int64_t(r.y) + 32 >= EnvirmentNS::EnvirmentServer::NETHER_ROW;
            if (deep) {
                EXPECT_EQ(a->backgroundId, EnvTest::NETHER_LAYER);
                EXPECT_EQ(a->biomeId, EnvTest::NETHER);
            } else {
                EXPECT_EQ(a->backgroundId, backgroundBefore) << r.x << "," << r.y;
                EXPECT_EQ(a->biomeId, biomeBefore) << r.x << "," << r.y;
            }
            EXPECT_FALSE(a->IsRequestClose());
            EXPECT_EQ(honestSession->backgroundId, EnvTest::SURFACE);
            EXPECT_EQ(honestSession->biomeId, EnvTest::FOREST);
        }
        // Back home, the attacker's place is found again.
        KvTest::Logged([&] {
            Send(attacker, ServerBoundId::VIEW_SIZE, VarIntsBody({64, 64, 32}));
            Send(attacker, ServerBoundId::VIEW_CENTER, VarIntsBody({512, 396}));
            Tick(EnvirmentNS::EnvirmentServer::CLOCK_PERIOD);
        });
        EXPECT_EQ(a->backgroundId, EnvTest::SURFACE);
        EXPECT_EQ(a->biomeId, EnvTest::FOREST);
    }
    {
        SCOPED_TRACE("a million forged and repeated acknowledgements");
        // The attacker takes in the sections it was sent, as an honest client would.
        KvTest::Logged([&] {
            TickUntil([&] {
                attacker.Pump();
                return attacker.Count(ClientBoundId::SECTION_DATA) > 0;
            });
        });
        for (const auto& p : attacker.recorder->packets) {
            if (p.id != static_cast<unsigned>(ClientBoundId::SECTION_DATA)) continue;
            Kelvane::ByteStream body;
            body.AddBatch(p.payload.data(), static_cast<unsigned>(p.payload.size()));
            const WorldNS::CellPos section = WorldNS::ReadPosition(body);
            attacker.Send(ServerBoundId::SECTION_RECEIVED, VarIntsBody({section.x, section.y}));
        }
        attacker.Pump();
        KvTest::Logged([&] { Tick(2); });
        const std::vector<WorldNS::MapPos> known = a->view.knownSections.ToVector();
        ASSERT_FALSE(known.empty());
        std::mt19937 random(7);
        for (int batch = 0; batch < 10; ++batch) {
            for (int i = 0; i < 100000; ++i) {
                Kelvane::ByteStream body;
                if (i % 3 == 0) {
                    const WorldNS::MapPos& p = known[random() % known.size()];
                    body = VarIntsBody({p.x, p.y});
                } else {
                    body = VarIntsBody({static_cast<int32_t>(random() % 64) - 8, static_cast<int32_t>(random() % 64) - 8});
                }
                attacker.Send(ServerBoundId::SECTION_RECEIVED, body);
            }
            attacker.Pump();
            Tick();
            const auto list = a->view.knownSections.ToVector();
            std::set<std::pair<int32_t, int32_t>> distinct;
            for (const WorldNS::MapPos& p : list) distinct.insert({p.x, p.y});
            EXPECT_EQ(distinct.size(), list.size()) << "a section acknowledged twice";
            EXPECT_LE(list.size(), known.size() + static_cast<size_t>(a->view.awaitedSections.Count()) + 1024u);
        }
    }
    {
        SCOPED_TRACE("huge string lengths, zero bytes and broken UTF-8");
        RawClient c;
        Session* s = nullptr;
        KvTest::Logged([&] { s = Make(SessionNS::HANDSHAKE_ACCEPTED, c); });
        ASSERT_NE(s, nullptr);
        Kelvane::ByteStream huge;
        huge.WriteVarUInt(0xFFFFFFFFu);
        huge.AddBatch("abc", 3);
        KvTest::Logged([&] {
            Send(c, ServerBoundId::LOGIN, huge);
            Send(c, ServerBoundId::HANDSHAKE, huge);
        });
        EXPECT_EQ(s->state, SessionNS::HANDSHAKE_ACCEPTED);
        EXPECT_FALSE(s->IsRequestClose());
        KvTest::Logged([&] { Send(c, ServerBoundId::LOGIN, StringBody("\xFF\xFE")); });
        EXPECT_TRUE(s->IsRequestClose());
        RawClient d;
        KvTest::Logged([&] { s = Make(SessionNS::HANDSHAKE_ACCEPTED, d); });
        ASSERT_NE(s, nullptr);
        KvTest::Logged([&] { Send(d, ServerBoundId::LOGIN, StringBody(std::string("Nul\0Name", 8))); });
        EXPECT_EQ(s->name.Str(), "Nul");
    }
    {
        SCOPED_TRACE("ping answers nobody asked for");
        // A ping that is out is answered first; then no answer is asked for until the next.
        // The tick that takes an answer may be the one that pings again (every 61 ticks): two
        // ticks in a row never both ping.
        for (int i = 0; i < 2 && a->pingOutstanding; ++i) KvTest::Logged([&] { Send(attacker, ServerBoundId::PING_ANSWER); });
        ASSERT_FALSE(a->pingOutstanding);
        const int32_t before = a->roundTrip;
        h.now += 5000;
        int answers = 0;
        for (int i = 0; i < 50 && !a->pingOutstanding; ++i, ++answers)
            KvTest::Logged([&] { Send(attacker, ServerBoundId::PING_ANSWER); });
        EXPECT_GT(answers, 0);
        EXPECT_EQ(a->roundTrip, before);
    }
    {
        SCOPED_TRACE("100 sessions");
        std::vector<std::unique_ptr<RawClient>> crowd;
        for (int i = 0; i < 100; ++i) {
            crowd.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(crowd.back()->Connect(h.server->Port()));
            crowd.back()->Send(ServerBoundId::HANDSHAKE, HandshakeBody());
            crowd.back()->Send(ServerBoundId::LOGIN, StringBody("Crowd" + std::to_string(i)));
            crowd.back()->Pump();
        }
        Snapshot();
        KvTest::Logged([&] { Tick(5); });
        Check();
        EXPECT_GE(h.SessionList().size(), 100u);
        for (auto& c : crowd) c->client.Close();
        KvTest::Logged([&] { Tick(5); });
    }

    // ---- afterwards ----------------------------------------------------------------------------------
    attacker.client.Close();
    KvTest::Logged([&] { Tick(5); });
    EXPECT_EQ(Blocks(), blocksBefore);
    EXPECT_FALSE(honestSession->IsRequestClose());
    EXPECT_EQ(honestSession->state, SessionNS::IN_GAME);
    EXPECT_TRUE(honest->events.disconnects.empty());
    // Sessions that remain: the honest one and those held waiting for the far chunk.
    int32_t remaining = 0, withPlayer = 0;
    h.Sessions().ForEachSession([&](Session& s) {
        ++remaining;
        withPlayer += s.playerSlot != 0;
    });
    EXPECT_EQ(h.server->Players()->PlayerCount(), withPlayer);
    EXPECT_EQ(remaining, 1);

    KvTest::Logged([&] { ASSERT_TRUE(TickUntil([&] { return honestSession->view.awaitedSections.Count() == 0; })); });
    ExpectHonestCellsMatch();
    // A change made on the server reaches the honest client.
    const int32_t x = 515, y = FLOOR_ROW;
    h.server->Chunks()->SetWire(x, y, 2);
    KvTest::Logged([&] {
        ASSERT_TRUE(TickUntil([&] { return std::memcmp(h.server->Chunks()->FindUnit(x, y), honest->chunks.FindUnit(x, y), sizeof(WorldNS::Unit)) == 0; }));
    });
    EXPECT_NE(honest->chunks.FindUnit(x, y)->Wires(), 0u);
}

// Scripted containers against a hostile client: slot commands that would clone, wrap or reach
// outside their container, counts beyond the bytes, ids of mods and containers that are not
// there or not open, and oversized watcher checks. Every row counts the attacker's items before
// and after: nothing is made or lost, and the server ticks on.
TEST_F(HostileTest, ContainerRowsNeitherMakeNorLoseItems)
{
    KvTest::ContainerWorld& cw = containerWorld.emplace();
    using KvTest::ContainerItems;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker;
    Session* a = nullptr;
    KvTest::Logged([&] { a = Make(SessionNS::IN_GAME, attacker); });
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.backpackInventory->GetSlot(10)->PushStack(cw.items.Stack(ContainerItems::DIRT, 10));
    me.backpackInventory->GetSlot(11)->PushStack(cw.items.Stack(ContainerItems::DIRT, 60));
    me.backpackInventory->GetSlot(12)->PushStack(cw.items.Stack(ContainerItems::STONE, 5));
    const auto items = [&] { return me.CountItems(ContainerItems::DIRT) * 1000 + me.CountItems(ContainerItems::STONE); };
    const int64_t before = items();

    // The attacker opens container 1 of mod 0 and answers the opening.
    KvTest::Logged([&] {
        Send(attacker, ServerBoundId::OPEN_GUI_REMOTE, VarIntsBody({0, 1, 0, 0}));
        Tick();
        Send(attacker, ServerBoundId::MOD_GUI_STATE, VarIntsBody({0, 1, 1}));
    });
    ASSERT_EQ(me.containerElements.size(), 1u);
    ASSERT_EQ(me.containerElements[0].state, 2);

    const auto commands = [](std::vector<SlotCommandQueue::SlotCommandElement> list) {
        SlotCommandQueue q;
        for (const auto& c : list) q.Append(c);
        Kelvane::ByteStream b;
        q.Write(b);
        return b;
    };
    const auto move = [](int32_t mod, int32_t key, int32_t from, int32_t to, int32_t count) {
        SlotCommandQueue::SlotCommandElement c;
        c.type = SlotCommandQueue::SLOT_MOVE_TO;
        c.modA = c.modB = mod;
        c.containerA = c.containerB = key;
        c.slotA = from;
        c.slotB = to;
        c.count = count;
        return c;
    };
    const auto swap = [&](int32_t mod, int32_t key, int32_t a, int32_t b) {
        SlotCommandQueue::SlotCommandElement c = move(mod, key, a, b, 0);
        c.type = SlotCommandQueue::SWAP_SLOT;
        return c;
    };
    Kelvane::ByteStream oversized; // one raw value of 70000 bytes: beyond a session's budget per tick
    {
        Kelvane::ByteStream body;
        body.WriteVarUInt(1);
        body.WriteVarUInt(0);
        body.WriteVarUInt(70000);
        const std::string filler(70000, 'x');
        body.AddBatch(filler.data(), 70000);
        oversized.WriteVarInt(0);
        oversized.WriteVarInt(1);
        oversized.WriteVarUInt(body.Count());
        oversized.AddBatch(body.Data(), body.Count());
    }
    Kelvane::ByteStream lyingCheck; // claims 2^31-1 values in a few bytes
    lyingCheck.WriteVarInt(0);
    lyingCheck.WriteVarInt(1);
    lyingCheck.WriteVarUInt(6);
    lyingCheck.WriteVarUInt(0x7FFFFFFF);
    lyingCheck.AddBatch("\0\0", 2);
    Kelvane::ByteStream hugeCommands;
    hugeCommands.WriteVarUInt(0x7FFFFFFF);
    hugeCommands.AddBatch("\3\0\1\0\0\1\1\5", 8);

    struct Row {
        const char* what;
        int32_t id;
        Kelvane::ByteStream body;
        bool fails;
    };
    const Row rows[] = {
        {"move count 0", 41, commands({move(0, 1, 0, 1, 0)}), false},
        {"move count -1", 41, commands({move(0, 1, 0, 1, -1)}), false},
        {"move count -1 into an empty cell", 41, commands({move(0, 1, 2, 3, -1)}), false},
        {"move 2^31-1", 41, commands({move(0, 1, 0, 1, INT32_MAX)}), false},
        {"slot -1 is the cursor: a swap keeps every item", 41, commands({swap(0, 1, 0, -1), swap(0, 1, 0, -1)}), false},
        {"slot 41", 41, commands({swap(0, 1, 0, 41)}), false},
        {"slot 2^31-1", 41, commands({move(0, 1, INT32_MAX, 0, 1)}), false},
        {"slot -2", 41, commands({move(0, 1, -2, 0, 1)}), false},
        {"41 with n = 2^31-1", 41, std::move(hugeCommands), true},
        {"unknown mod index", 41, commands({move(5, 1, 0, 1, 1)}), false},
        {"mod index -1", 41, commands({move(-1, 1, 0, 1, 1)}), false},
        {"container never opened", 41, commands({move(0, 9, 0, 1, 1)}), false},
        {"close of an unknown mod", 39, VarIntsBody({7, 1}), false},
        {"state of a closed gui", 40, VarIntsBody({0, 9, 1}), false},
        {"second answer to an opening", 40, VarIntsBody({0, 1, 0}), false},
        {"event for an unknown mod", 42, [] { Kelvane::ByteStream b = VarIntsBody({-1, 1, 3}); b.WriteString(std::string("x")); return b; }(), false},
        {"open of an unknown mod", 51, VarIntsBody({9, 1, 0, 0}), false},
        {"check of a gui never opened", 53, VarIntsBody({0, 9, 0}), true},
        {"check of an unknown mod", 53, VarIntsBody({3, 1, 0}), true},
        {"oversized check", 53, std::move(oversized), true},
        {"check counting 2^31-1 values", 53, std::move(lyingCheck), true},
        {"player check of 2^31-1 values", 44, VarIntsBody({6, 0x7FFFFFFF, 0}), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        KvTest::Logged([&] { Send(attacker, r.id, r.body); });
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(items(), before) << "nothing made or lost";
        EXPECT_TRUE(me.mouseInventory->GetSlot(0)->IsEmpty() || r.id != 41);
        EXPECT_FALSE(a->IsRequestClose());
        ASSERT_EQ(me.containerElements.size(), 1u);
        EXPECT_EQ(me.containerElements[0].state, 2);
    }
    EXPECT_EQ(me.backpackInventory->GetSlot(10)->GetStack()->GetStackSize(), 10);
    EXPECT_EQ(me.backpackInventory->GetSlot(11)->GetStack()->GetStackSize(), 60);

    // A closed container takes no more commands, even before its record is dropped.
    KvTest::Logged([&] { Send(attacker, ServerBoundId::MOD_GUI_CLOSE, VarIntsBody({0, 1})); });
    KvTest::Logged([&] { Send(attacker, ServerBoundId::SLOT_COMMANDS, commands({move(0, 1, 0, 1, 2)})); });
    EXPECT_TRUE(me.containerElements.empty());
    EXPECT_EQ(items(), before);
    EXPECT_EQ(me.backpackInventory->GetSlot(11)->GetStack()->GetStackSize(), 60);
}

} // namespace

// Hostile item-window packets against a player who holds items: slots outside a UI, unknown gui
// ids, splits whose sums wrap or whose lists run past their bytes, the never-sent server-bound 20
// and a block click far out of reach. Every item is counted before and after each packet: nothing
// is made or lost, and the server ticks on.
TEST_F(HostileTest, ItemWindowPacketsNeitherMakeNorLoseItems)
{
    testItems.emplace();
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient c;
    Session* s = nullptr;
    KvTest::Logged([&] { s = Make(SessionNS::IN_GAME, c); });
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->state, SessionNS::IN_GAME);
    Tick();
    ASSERT_NE(s->itemUIs, nullptr);
    PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
    ASSERT_NE(p, nullptr);
    const auto put = [](const std::shared_ptr<Inventory>& inv, int cell, int id, int count) {
        inv->GetSlot(cell)->PushStack(ItemStack::Create(g_itemRegistry->GetItemByID(id), count));
    };
    constexpr int DIRT = KvTest::TestItems::DIRT, STONE = KvTest::TestItems::STONE;
    put(p->backpackInventory, 0, DIRT, 64);
    put(p->backpackInventory, 1, DIRT, 10);
    put(p->backpackInventory, 12, STONE, 5);
    put(p->mouseInventory, 0, DIRT, 3);
    const auto total = [&] { return std::make_pair(p->CountItems(DIRT), p->CountItems(STONE)); };
    const auto before = total();

    const auto split = [](int32_t gui, int32_t total, uint32_t n, std::vector<std::pair<int32_t, int32_t>> entries) {
        Kelvane::ByteStream b;
        b.WriteVarInt(gui);
        b.WriteVarInt(total);
        b.WriteVarUInt(n);
        for (const auto& e : entries) {
            b.WriteInt32(e.first);
            b.WriteInt32(e.second);
        }
        return b;
    };
    const int32_t ux = WorldNS::PixelToUnit(p->x), uy = WorldNS::PixelToUnit(p->y);
    struct Row {
        const char* what;
        int32_t id;
        Kelvane::ByteStream body;
    };
    const Row rows[] = {
        {"click on slot -1", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({2, -1, 0, 0})},
        {"click on slot 41", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({2, 41, 0, 0})},
        {"click on slot 2^31-1", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({2, INT32_MAX, 0, 0})},
        {"the refusal seen", ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({2})},
        {"click type 2^31-1", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({1, 0, INT32_MAX, 1})},
        {"click on gui 0", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({0, 0, 0, 0})},
        {"click on gui 15", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({15, 0, 0, 0})},
        {"click on gui -7", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({-7, 0, 0, 0})},
        {"click on gui 99", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({99, 0, 3, 0})},
        {"dupe by a split whose sum wraps", ServerBoundId::BLOCK_UI_POSITIONS,
         split(1, 2, 3, {{5, INT32_MAX}, {6, INT32_MAX}, {7, 4}})},
        {"a split past the held count", ServerBoundId::BLOCK_UI_POSITIONS, split(1, 40, 1, {{5, 40}})},
        {"a split of negative counts", ServerBoundId::BLOCK_UI_POSITIONS, split(1, 1, 2, {{5, -1}, {6, 2}})},
        {"a split with n beyond its bytes", ServerBoundId::BLOCK_UI_POSITIONS, split(1, 3, 1000, {{5, 3}})},
        {"a split with n = 2^31-1", ServerBoundId::BLOCK_UI_POSITIONS, split(1, 3, 0x7FFFFFFFu, {{5, 3}})},
        {"a split on gui 15", ServerBoundId::BLOCK_UI_POSITIONS, split(15, 3, 1, {{0, 3}})},
        {"a split on gui 0", ServerBoundId::BLOCK_UI_POSITIONS, split(0, 3, 1, {{0, 3}})},
        {"close gui 99", ServerBoundId::CLOSE_BLOCK_UI, VarIntsBody({99})},
        {"close gui -1", ServerBoundId::CLOSE_BLOCK_UI, VarIntsBody({-1})},
        {"a script's close of gui 99", ServerBoundId::CLOSE_BLOCK_UI_2, VarIntsBody({99})},
        {"a script's close of gui 2^31-1", ServerBoundId::CLOSE_BLOCK_UI_2, VarIntsBody({INT32_MAX})},
        {"refusal seen of gui 0", ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({0})},
        {"action of gui 15", ServerBoundId::BLOCK_UI_ACTION, VarIntsBody({15, 1, 0})},
        {"action of closed gui 10", ServerBoundId::BLOCK_UI_ACTION, VarIntsBody({10, 1, 0})},
        {"never-sent 20 clearing the cursor", ServerBoundId::HELD_ITEM_ACTION, []() {
             Kelvane::ByteStream b;
             b.WriteVarInt(-1);
             b.Write<uint8_t>(0);
             return b;
         }()},
        {"never-sent 20 taking from the held slot", ServerBoundId::HELD_ITEM_ACTION, []() {
             Kelvane::ByteStream b;
             b.WriteVarInt(0);
             b.Write<uint8_t>(1);
             return b;
         }()},
        {"never-sent 20 clearing the held slot", ServerBoundId::HELD_ITEM_ACTION, []() {
             Kelvane::ByteStream b;
             b.WriteVarInt(0);
             b.Write<uint8_t>(0);
             return b;
         }()},
        {"a click 1000 units away", ServerBoundId::CLICK_BLOCK, VarIntsBody({ux + 1000, uy})},
        {"a click at the far end of the map", ServerBoundId::CLICK_BLOCK, VarIntsBody({INT32_MIN, INT32_MAX})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KvTest::Logged([&] { Send(c, r.id, r.body); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(s->IsRequestClose());
        EXPECT_EQ(total(), before);
        EXPECT_FALSE(s->itemUIs->FindUI(GuiIds::STORAGE)->open);
    }
    EXPECT_EQ(h.server->Reader()->RefusedCount(), 3u) << "the three held-item actions";
    // The rows reach a live container: a pick and a split back move the stone and keep the count.
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({1})); });
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({2})); });
    p->mouseInventory->GetSlot(0)->ClearStack();
    put(p->backpackInventory, 2, DIRT, 3);
    const auto after = total();
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({2, 2, 0, 0})); });
    ASSERT_FALSE(p->mouseInventory->GetSlot(0)->IsEmpty());
    EXPECT_EQ(p->mouseInventory->GetSlot(0)->GetStack()->ItemId(), STONE);
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_POSITIONS, split(2, 5, 1, {{30, 5}})); });
    EXPECT_TRUE(p->mouseInventory->GetSlot(0)->IsEmpty());
    EXPECT_EQ(p->backpackInventory->GetSlot(40)->GetStack()->GetStackSize(), 5);
    EXPECT_EQ(total(), after);
}

// The crafting grid's result against a hosted server: takes after the grid changed that tick, a
// result that would only partly fit on the cursor, quick takes without room and splits onto the
// result cell are refused, and the player's dirt and stone are what they were; a genuine take
// then uses two dirt for four stone.
TEST_F(HostileTest, CraftingTakesNeitherMakeNorLoseItems)
{
    testItems.emplace();
    Mod mod;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("base:");
    }
    FillSearchActionTable();
    RecipeStore recipes;
    recipes.RegisterConfigName(mod, "Craft3x");
    recipes.ReadConfig(mod, "Craft3x", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 9, "align": true,
        "alignWidth": 3, "alignHeight": 3, "searchAction": "SA_NORMAL"}], "resultSlotCount": 1})"));
    recipes.ReadRecipe(Kelvane::Json::Load(R"({"config": "Craft3x", "pattern": ["D  ", "D  ", "   "],
        "elements": [["D", "dirt"]], "results": [{"id": "stone", "stackSize": 4}]})"));
    const WellKnownRecipeConfigIds savedConfigs = g_wellKnownRecipeConfigs;
    g_wellKnownRecipeConfigs.craft3x = 1;

    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient c;
    Session* s = nullptr;
    KvTest::Logged([&] { s = Make(SessionNS::IN_GAME, c); });
    ASSERT_NE(s, nullptr);
    Tick();
    ASSERT_NE(s->itemUIs, nullptr);
    PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
    ASSERT_NE(p, nullptr);
    constexpr int DIRT = KvTest::TestItems::DIRT, STONE = KvTest::TestItems::STONE;
    const auto put = [](const std::shared_ptr<Inventory>& inv, int cell, int id, int count) {
        inv->GetSlot(cell)->ClearStack();
        if (id) inv->GetSlot(cell)->PushStack(ItemStack::Create(g_itemRegistry->GetItemByID(id), count));
    };
    const auto grid = [&](int slot, int id, int count) { put(p->equipmentInventory, ItemUICells::CRAFT_GRID_FIRST + slot, id, count); };
    const auto total = [&] { return std::make_pair(p->CountItems(DIRT), p->CountItems(STONE)); };
    const auto split = [](int32_t gui, int32_t sum, std::vector<std::pair<int32_t, int32_t>> entries) {
        Kelvane::ByteStream b;
        b.WriteVarInt(gui);
        b.WriteVarInt(sum);
        b.WriteVarUInt(static_cast<uint32_t>(entries.size()));
        for (const auto& e : entries) {
            b.WriteInt32(e.first);
            b.WriteInt32(e.second);
        }
        return b;
    };
    const auto fillCells = [&](int id, int count) {
        for (int i = 0; i < 50; ++i) put(p->backpackInventory, i, id, count);
    };
    struct Row {
        const char* what;
        std::function<void()> arrange;
        int32_t id;
        Kelvane::ByteStream body;
    };
    const Row rows[] = {
        {"a take after the grid lost its second dirt that tick", [&] { grid(3, 0, 0); }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 0, 0})},
        {"a take after the grid's column moved apart that tick", [&] { grid(3, 0, 0); grid(5, DIRT, 2); },
         ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 0, 0})},
        {"a result that partly fits on the cursor", [&] { put(p->mouseInventory, 0, STONE, 62); },
         ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 2, 0})},
        {"a half take onto a held stack", [&] { put(p->mouseInventory, 0, STONE, 1); }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 3, 0})},
        {"a quick take without room", [&] { fillCells(DIRT, 64); }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 4, 1})},
        {"a take into the trash", [] {}, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 5, 4})},
        {"a split onto the result cell", [&] { put(p->mouseInventory, 0, DIRT, 2); }, ServerBoundId::BLOCK_UI_POSITIONS,
         split(GuiIds::CRAFT, 2, {{CraftBUI::RESULT_SLOT, 2}})},
        {"a split onto the grid and the result cell", [&] { put(p->mouseInventory, 0, DIRT, 2); },
         ServerBoundId::BLOCK_UI_POSITIONS, split(GuiIds::CRAFT, 2, {{0, 1}, {CraftBUI::RESULT_SLOT, 1}})},
        {"a take from the crafting table's window, not open", [] {}, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::CRAFT_TABLE, CraftBUI::RESULT_SLOT, 0, 0})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fillCells(0, 0);
        put(p->mouseInventory, 0, 0, 0);
        for (int i = 0; i < 9; ++i) grid(i, 0, 0);
        grid(0, DIRT, 2);
        grid(3, DIRT, 2);
        r.arrange();
        const auto before = total();
        const auto held = p->mouseInventory->GetSlot(0)->IsEmpty() ? 0 : p->mouseInventory->GetSlot(0)->GetStack()->GetStackSize();
        KvTest::Logged([&] { Send(c, r.id, r.body); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(s->IsRequestClose());
        EXPECT_EQ(total(), before);
        EXPECT_EQ(p->mouseInventory->GetSlot(0)->IsEmpty() ? 0 : p->mouseInventory->GetSlot(0)->GetStack()->GetStackSize(), held);
        KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({GuiIds::CRAFT})); });
        KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({GuiIds::CRAFT_TABLE})); });
    }
    // A genuine take: two dirt become four stone on the cursor.
    fillCells(0, 0);
    put(p->mouseInventory, 0, 0, 0);
    for (int i = 0; i < 9; ++i) grid(i, 0, 0);
    grid(0, DIRT, 2);
    grid(3, DIRT, 2);
    const auto before = total();
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({GuiIds::CRAFT, CraftBUI::RESULT_SLOT, 0, 0})); });
    EXPECT_EQ(total(), std::make_pair(before.first - 2, before.second + 4));
    ASSERT_FALSE(p->mouseInventory->GetSlot(0)->IsEmpty());
    EXPECT_EQ(p->mouseInventory->GetSlot(0)->GetStack()->ItemId(), STONE);
    g_wellKnownRecipeConfigs = savedConfigs;
}

// The anvil against a hosted server: a take without the levels, a take after the material left
// that tick, forged and negative slots, splits onto the result cell and a take from an anvil not
// open are refused; the player's swords and gems, the sword's wear and the levels are what they
// were. A genuine take then pays two levels and uses one gem.
TEST_F(HostileTest, AnvilTakesNeitherMakeNorLoseItems)
{
    testItems.emplace();
    Mod mod;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("base:");
    }
    FillSearchActionTable();
    UserDataTypes types;
    UserDataTypes* const savedTypes = g_userDataTypes;
    g_userDataTypes = &types;
    RecipeStore recipes;
    recipes.RegisterConfigName(mod, "Repair");
    recipes.ReadConfig(mod, "Repair", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"},
        {"slotCount": 1, "searchAction": "SA_FIX"}], "resultSlotCount": 1, "exData": [["int", "levelCost"]]})"));
    recipes.ReadRecipe(Kelvane::Json::Load(R"({"config": "Repair", "pattern": ["T", "M"],
        "elements": [["T", "sword"], ["M", "gem"]], "results": [{"id": "sword"}], "exData": {"levelCost": 2}})"));
    const WellKnownRecipeConfigIds savedConfigs = g_wellKnownRecipeConfigs;
    g_wellKnownRecipeConfigs.repair = 1;

    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient c;
    Session* s = nullptr;
    KvTest::Logged([&] { s = Make(SessionNS::IN_GAME, c); });
    ASSERT_NE(s, nullptr);
    Tick();
    ASSERT_NE(s->itemUIs, nullptr);
    PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
    ASSERT_NE(p, nullptr);
    constexpr int SWORD = KvTest::TestItems::SWORD, GEM = KvTest::TestItems::GEM;
    const auto put = [](const std::shared_ptr<Inventory>& inv, int cell, int id, int count) {
        inv->GetSlot(cell)->ClearStack();
        if (id) inv->GetSlot(cell)->PushStack(ItemStack::Create(g_itemRegistry->GetItemByID(id), count));
    };
    const auto anvil = [&](int slot, int id, int count) {
        put(p->equipmentInventory, ItemUICells::ANVIL_FIRST + slot, id, count);
        if (id == SWORD) p->equipmentInventory->GetSlot(ItemUICells::ANVIL_FIRST + slot)->GetStack()->SetDurable(30);
    };
    const auto wear = [&] {
        const auto& slot = p->equipmentInventory->GetSlot(ItemUICells::ANVIL_FIRST);
        return slot->IsEmpty() ? -1.0 : slot->GetStack()->GetDurable();
    };
    const auto total = [&] { return std::make_pair(p->CountItems(SWORD), p->CountItems(GEM)); };
    const auto split = [](int32_t gui, int32_t sum, std::vector<std::pair<int32_t, int32_t>> entries) {
        Kelvane::ByteStream b;
        b.WriteVarInt(gui);
        b.WriteVarInt(sum);
        b.WriteVarUInt(static_cast<uint32_t>(entries.size()));
        for (const auto& e : entries) {
            b.WriteInt32(e.first);
            b.WriteInt32(e.second);
        }
        return b;
    };
    // The anvil's window as a click on an anvil opens it (the hosted world has no anvil block).
    const auto open = [&] {
        BaseUI* ui = s->itemUIs->FindUI(GuiIds::REPAIR);
        ui->open = true;
        ui->result = UIResult::ACCEPTED;
        ui->OnOpen();
    };
    struct Row {
        const char* what;
        std::function<void()> arrange;
        int32_t id;
        Kelvane::ByteStream body;
        int32_t levels;
    };
    const Row rows[] = {
        {"a take without the levels", [&] { p->expLevel = 1; }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::REPAIR, RepairBUI::RESULT_SLOT, 0, 0}), 1},
        {"a take after the material left that tick", [&] { anvil(1, 0, 0); }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::REPAIR, RepairBUI::RESULT_SLOT, 0, 0}), 10},
        {"a take onto a held gem", [&] { put(p->mouseInventory, 0, GEM, 1); }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::REPAIR, RepairBUI::RESULT_SLOT, 0, 0}), 10},
        {"a forged slot past the anvil's", [] {}, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::REPAIR, 3, 0, 0}), 10},
        {"a forged negative slot", [] {}, ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({GuiIds::REPAIR, -7, 0, 0}), 10},
        {"a take into the trash", [] {}, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::REPAIR, RepairBUI::RESULT_SLOT, 5, 4}), 10},
        {"a split onto the result cell", [&] { put(p->mouseInventory, 0, GEM, 2); }, ServerBoundId::BLOCK_UI_POSITIONS,
         split(GuiIds::REPAIR, 2, {{RepairBUI::RESULT_SLOT, 2}}), 10},
        {"a split with a wrapping count", [&] { put(p->mouseInventory, 0, GEM, 2); }, ServerBoundId::BLOCK_UI_POSITIONS,
         split(GuiIds::REPAIR, 2, {{1, 0x7FFFFFFF}, {0, 3}}), 10},
        {"a take from an anvil not open", [&] { s->itemUIs->CloseUI(GuiIds::REPAIR); }, ServerBoundId::BLOCK_UI_OPERATION,
         VarIntsBody({GuiIds::REPAIR, RepairBUI::RESULT_SLOT, 0, 0}), 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int i = 0; i < 50; ++i) put(p->backpackInventory, i, 0, 0);
        put(p->mouseInventory, 0, 0, 0);
        anvil(0, SWORD, 1);
        anvil(1, GEM, 3);
        p->expLevel = 10;
        open();
        r.arrange();
        const auto before = total();
        const double worn = wear();
        const auto held = p->mouseInventory->GetSlot(0)->IsEmpty() ? 0 : p->mouseInventory->GetSlot(0)->GetStack()->GetStackSize();
        KvTest::Logged([&] { Send(c, r.id, r.body); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(s->IsRequestClose());
        EXPECT_EQ(total(), before);
        EXPECT_EQ(wear(), worn);
        EXPECT_EQ(p->expLevel, r.levels);
        EXPECT_EQ(p->mouseInventory->GetSlot(0)->IsEmpty() ? 0 : p->mouseInventory->GetSlot(0)->GetStack()->GetStackSize(), held);
        KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({GuiIds::REPAIR})); });
    }
    // A genuine take: two levels paid, one gem used, the sword mended on the cursor.
    for (int i = 0; i < 50; ++i) put(p->backpackInventory, i, 0, 0);
    put(p->mouseInventory, 0, 0, 0);
    anvil(0, SWORD, 1);
    anvil(1, GEM, 3);
    p->expLevel = 10;
    open();
    const auto before = total();
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({GuiIds::REPAIR, RepairBUI::RESULT_SLOT, 0, 0})); });
    EXPECT_EQ(total(), std::make_pair(before.first, before.second - 1));
    EXPECT_EQ(p->expLevel, 8);
    ASSERT_FALSE(p->mouseInventory->GetSlot(0)->IsEmpty());
    EXPECT_EQ(p->mouseInventory->GetSlot(0)->GetStack()->ItemId(), SWORD);
    EXPECT_DOUBLE_EQ(p->mouseInventory->GetSlot(0)->GetStack()->GetDurable(), 100);
    g_wellKnownRecipeConfigs = savedConfigs;
    g_userDataTypes = savedTypes;
}

// The enchanting table's offers (server-bound 22 on gui 9): without the levels, forged offers, an
// offer after the book left or beside a second one, an offer for a tool, a table not open and a
// forged gui id change nothing: books, enchanted books and swords are counted with the levels
// before and after each row. A genuine offer turns the one book into an enchanted book with the
// offer's enchantment and takes the offer's levels.
TEST_F(HostileTest, EnchantingOffersNeitherMakeNorLoseItems)
{
    testItems.emplace();
    constexpr int BOOK = KvTest::TestItems::GEM, ENCHANTED = KvTest::TestItems::APPLE, SWORD = KvTest::TestItems::SWORD;
    const WellKnownItemIds savedItems = g_wellKnownItems;
    g_wellKnownItems.book = BOOK;
    g_wellKnownItems.enchantedBook = ENCHANTED;
    EnchantmentRegistry enchantments;
    enchantments.Resize(1);
    enchantments.At(1).allowMaxLevel = 3;

    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient c;
    Session* s = nullptr;
    KvTest::Logged([&] { s = Make(SessionNS::IN_GAME, c); });
    ASSERT_NE(s, nullptr);
    Tick();
    ASSERT_NE(s->itemUIs, nullptr);
    PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
    ASSERT_NE(p, nullptr);
    auto* table = static_cast<EnchantBUIServer*>(s->itemUIs->FindUI(GuiIds::ENCHANT));
    ASSERT_NE(table, nullptr);
    const auto put = [](const std::shared_ptr<Inventory>& inv, int cell, int id, int count) {
        inv->GetSlot(cell)->ClearStack();
        if (id) inv->GetSlot(cell)->PushStack(ItemStack::Create(g_itemRegistry->GetItemByID(id), count));
    };
    const auto onTable = [&](int slot, int id, int count) {
        put(p->equipmentInventory, ItemUICells::ENCHANT_FIRST + slot, id, count);
    };
    const auto total = [&] {
        return std::vector<int64_t>{p->CountItems(BOOK), p->CountItems(ENCHANTED), p->CountItems(SWORD)};
    };
    // The table's window as a click on a table opens it (the hosted world has no table block).
    const auto open = [&] {
        table->open = true;
        table->result = UIResult::ACCEPTED;
        table->OnOpen();
        table->Recompute();
    };
    const auto offer = [](int32_t gui, int32_t k) { return VarIntsBody({gui, 0, k}); };
    struct Row {
        const char* what;
        std::function<void()> arrange;
        Kelvane::ByteStream body;
        int32_t levels;
    };
    const Row rows[] = {
        {"an offer without the levels", [&] { p->expLevel = 0; }, offer(GuiIds::ENCHANT, 0), 0},
        {"a forged offer past the three", [] {}, offer(GuiIds::ENCHANT, 3), 30},
        {"a forged negative offer", [] {}, offer(GuiIds::ENCHANT, -1), 30},
        {"a wrapping offer", [] {}, offer(GuiIds::ENCHANT, std::numeric_limits<int32_t>::min()), 30},
        {"an offer after the book left that tick", [&] { onTable(0, 0, 0); }, offer(GuiIds::ENCHANT, 1), 30},
        {"an offer with two books on the table", [&] { onTable(0, BOOK, 2); table->Recompute(); },
         offer(GuiIds::ENCHANT, 1), 30},
        {"an offer for a sword", [&] { onTable(0, SWORD, 1); table->Recompute(); }, offer(GuiIds::ENCHANT, 2), 30},
        {"an offer from a table not open", [&] { s->itemUIs->CloseUI(GuiIds::ENCHANT); }, offer(GuiIds::ENCHANT, 0), 30},
        {"an offer under a forged gui id", [] {}, offer(9999, 0), 30},
        {"an offer under the anvil's gui id", [] {}, offer(GuiIds::REPAIR, 0), 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int i = 0; i < 50; ++i) put(p->backpackInventory, i, 0, 0);
        put(p->mouseInventory, 0, 0, 0);
        onTable(0, BOOK, 1);
        onTable(1, 0, 0);
        p->expLevel = 30;
        open();
        ASSERT_GE(table->Level(0), 1) << "one book, one candidate: three offers";
        r.arrange();
        const std::vector<int64_t> before = total();
        KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_ACTION, r.body); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(s->IsRequestClose());
        EXPECT_EQ(total(), before);
        EXPECT_EQ(p->expLevel, r.levels);
        KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_CLOSED, VarIntsBody({GuiIds::ENCHANT})); });
    }
    // A genuine offer: its levels paid, the book turned into an enchanted book that carries it.
    for (int i = 0; i < 50; ++i) put(p->backpackInventory, i, 0, 0);
    put(p->mouseInventory, 0, 0, 0);
    onTable(0, BOOK, 1);
    onTable(1, 0, 0);
    p->expLevel = 30;
    open();
    const int32_t level = table->Level(2);
    ASSERT_GE(level, 1);
    const std::vector<int64_t> before = total();
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_ACTION, offer(GuiIds::ENCHANT, 2)); });
    EXPECT_EQ(total(), (std::vector<int64_t>{before[0] - 1, before[1] + 1, before[2]}));
    EXPECT_EQ(p->expLevel, 30 - level);
    const std::shared_ptr<ItemStack> book = p->equipmentInventory->GetSlot(ItemUICells::ENCHANT_FIRST)->GetStack();
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->ItemId(), ENCHANTED);
    ASSERT_EQ(book->GetEnchantments().Count(), 1);
    EXPECT_EQ(book->GetEnchantments()[0].id, 1);
    // The enchanted book is no book: no more offers, and a second ask takes nothing.
    EXPECT_EQ(table->Level(0), 0);
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_ACTION, offer(GuiIds::ENCHANT, 2)); });
    EXPECT_EQ(p->expLevel, 30 - level);
    EXPECT_EQ(book->GetEnchantments().Count(), 1);
    g_wellKnownItems = savedItems;
}

// Digging and placing against a player who holds a shovel, a pick, dirt and stone, on a floor of
// dirt: digs finished without progress, with a claimed speed, a wrong tool or a claimed fortune;
// placements out of reach, into an unloaded chunk, of another block than the item places, from
// empty or out-of-range cells; a stop of another player's dig; the never-sent rows; a session
// without a player. Dirt and stone are counted over the blocks of the chunk, the drops made and
// the players' cells before and after every row: nothing is made or lost.
TEST_F(HostileTest, DigAndPlacePacketsNeitherMakeNorLoseBlocksOrItems)
{
    using namespace BlockTest;
    BlockWorld content; // the block records and items the server's block actions read
    // The floor generator writes id 1, dirt in these records.
    h.blocks.blocks = content.blocks.blocks;
    RecordingDrops drops;
    h.server->Actions()->SetDrops(&drops);
    const ServerHarness::StopsFirst stopsFirst(h);
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, victim, early;
    Session* a = nullptr;
    Session* v = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        v = Make(SessionNS::IN_GAME, victim);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && v && e);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    PlayerNS::Entity& other = *h.Sessions().PlayerOf(*v);
    // Both stand on the floor (row 400) around x = 512.
    const auto standAt = [&](PlayerNS::Entity& p, int ux) {
        p.x = ux * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
        p.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    };
    standAt(me, 512);
    standAt(other, 518);
    const auto give = [](PlayerNS::Entity& p, int cell, int id, int count) {
        p.backpackInventory->GetSlot(cell)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(id), count));
    };
    give(me, 0, SHOVEL, 1);
    give(me, 1, DIRT_ITEM, 5);
    give(me, 2, PICK, 1);
    give(me, 3, STONE_ITEM, 3);
    give(other, 0, SHOVEL, 1);
    const auto count = [&](int blockId, int itemId) {
        int64_t n = drops.Count(itemId) + me.CountItems(itemId) + other.CountItems(itemId);
        WorldNS::Chunk* c = h.server->Chunks()->GetChunk(0, 0);
        const WorldNS::Unit* u = c->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i) n += u[i].FrontID() == uint32_t(blockId);
        return n;
    };
    const int64_t dirtBefore = count(DIRT, DIRT_ITEM), stoneBefore = count(BlockTest::STONE, STONE_ITEM);
    const auto unit = [&](int x, int y) { return h.server->Chunks()->FindUnit(x, y)->FrontID(); };
    const auto dig = [](int x, int y, int mode, int cell = 0, float speed = 1.0f, int silk = 0, int fortune = 0) {
        Kelvane::ByteStream b = VarIntsBody({x, y, 1, mode});
        if (mode == 0) {
            b.WriteVarInt(cell);
            b.WriteFloat(speed);
            b.WriteVarInt(silk);
            b.WriteVarInt(fortune);
        }
        return b;
    };
    const auto place = [](int x, int y, int cell, int block) { return VarIntsBody({x, y, cell, 1, block, 0}); };
    const auto send = [&](RawClient& c, int32_t id, const Kelvane::ByteStream& body) {
        KvTest::Logged([&] { Send(c, id, body); });
    };
    const auto expectConserved = [&] {
        EXPECT_EQ(count(DIRT, DIRT_ITEM), dirtBefore) << "dirt made or lost";
        EXPECT_EQ(count(BlockTest::STONE, STONE_ITEM), stoneBefore) << "stone made or lost";
    };

    // A finish alone: no dig was ever reported.
    send(attacker, ServerBoundId::DIG, dig(512, 400, 2));
    Tick(30);
    EXPECT_EQ(unit(512, 400), uint32_t(DIRT));
    expectConserved();

    // A claimed speed of 10^9 then a finish: the server digs at the shovel's own pace (3 a tick,
    // 20 ticks for dirt), so the block still stands the tick after.
    send(attacker, ServerBoundId::DIG, dig(512, 400, 0, 0, 1e9f));
    send(attacker, ServerBoundId::DIG, dig(512, 400, 2));
    EXPECT_EQ(unit(512, 400), uint32_t(DIRT));
    EXPECT_TRUE(drops.drops.empty());
    Tick(40);
    expectConserved();

    // A pick on dirt: refused, so its finish finds nothing.
    send(attacker, ServerBoundId::DIG, dig(511, 400, 0, 2));
    send(attacker, ServerBoundId::DIG, dig(511, 400, 2));
    Tick(30);
    EXPECT_EQ(unit(511, 400), uint32_t(DIRT));
    expectConserved();

    // A claimed fortune of 1000 on a dig done at the right pace: one dirt, as the shovel gives.
    const size_t dropsBefore = drops.drops.size();
    for (int i = 0; i < 25; ++i) send(attacker, ServerBoundId::DIG, dig(510, 400, 0, 0, 3.0f, 5, 1000));
    send(attacker, ServerBoundId::DIG, dig(510, 400, 2));
    EXPECT_EQ(unit(510, 400), 0u);
    ASSERT_EQ(drops.drops.size(), dropsBefore + 1);
    EXPECT_EQ(drops.drops.back().itemId, DIRT_ITEM);
    EXPECT_EQ(drops.drops.back().count, 1);
    expectConserved();

    // Another player's dig: its stop and finish from the attacker change nothing of it.
    for (int i = 0; i < 5; ++i) send(victim, ServerBoundId::DIG, dig(518, 400, 0, 0));
    send(attacker, ServerBoundId::DIG, dig(518, 400, 1));
    send(attacker, ServerBoundId::DIG, dig(518, 400, 2));
    bool victimDigs = false;
    for (const DigProgressRecord& r : h.server->Digs()->Records())
        victimDigs |= r.Is(518, 400, true) && !r.stopped && r.mode == 0 && r.player == other.GetKeyValue();
    EXPECT_TRUE(victimDigs);
    EXPECT_EQ(unit(518, 400), uint32_t(DIRT));
    expectConserved();

    // Placements the server refuses.
    struct Row {
        const char* what;
        int32_t id;
        Kelvane::ByteStream body;
        bool fails;
    };
    const Row rows[] = {
        {"out of reach", ServerBoundId::PLACE_BLOCK, place(540, 399, 1, DIRT), false},
        {"an item that places another block", ServerBoundId::PLACE_BLOCK, place(514, 399, 3, DIRT), false},
        {"a block no item of the cell places", ServerBoundId::PLACE_BLOCK, place(514, 399, 1, BlockTest::STONE), false},
        {"an empty cell", ServerBoundId::PLACE_BLOCK, place(514, 399, 7, DIRT), false},
        {"a cell past the backpack", ServerBoundId::PLACE_BLOCK, place(514, 399, 50, DIRT), true},
        {"a cell below the backpack", ServerBoundId::PLACE_BLOCK, place(514, 399, -1, DIRT), true},
        {"a block id past the table", ServerBoundId::PLACE_BLOCK, place(514, 399, 1, 1 << 19), false},
        {"into the floor", ServerBoundId::PLACE_BLOCK, place(513, 400, 1, DIRT), false},
        {"at x = 2^31-1", ServerBoundId::PLACE_BLOCK, place(INT32_MAX, 399, 1, DIRT), false},
        {"at y = -2^31", ServerBoundId::PLACE_BLOCK, place(514, INT32_MIN, 1, DIRT), false},
        {"a dig at 2^31-1", ServerBoundId::DIG, dig(INT32_MAX, INT32_MAX, 0), false},
        {"a dig of cell 50", ServerBoundId::DIG, dig(513, 400, 0, 50), true},
        {"a dig mode 3", ServerBoundId::DIG, dig(513, 400, 3), true},
        {"never-sent 13, a legacy placement", ServerBoundId::PLACE_LEGACY, place(514, 399, 1, DIRT), true},
        // 25 throws the held cell when it holds a throwable item: dirt is none, so nothing is used.
        {"25, dirt thrown", ServerBoundId::SHOOT_HELD_ITEM, [] {
             Kelvane::ByteStream b = VarIntsBody({1});
             b.WriteFloat(0.5f);
             return b;
         }(), false},
        // 26 eats the held cell when eating does anything: dirt does nothing, so nothing is used.
        {"26, dirt eaten", ServerBoundId::USE_HELD_ITEM, VarIntsBody({1}), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        send(attacker, r.id, r.body);
        Tick(2);
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(unit(514, 399), 0u);
        EXPECT_EQ(unit(540, 399), 0u);
        EXPECT_EQ(unit(513, 400), uint32_t(DIRT));
        EXPECT_FALSE(a->IsRequestClose());
        expectConserved();
    }
    EXPECT_EQ(h.server->Reader()->RefusedCount(), 1u) << "the legacy placement";

    // Server-bound 31, the axe held in the hot bar on a log: forged and wrapping cells, a cell
    // that is not the held one or holds no axe, logs out of reach or in a chunk not loaded,
    // blocks with no stripped form, coordinates at the ends of int32, bytes after the fields, and
    // a session without a player. The logs, the stripped logs and the axe's durability are
    // counted before and after every row: only the honest use at the end changes them.
    const auto fronts = [&](int id) {
        int64_t n = 0;
        const WorldNS::Unit* u = h.server->Chunks()->GetChunk(0, 0)->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i) n += u[i].FrontID() == uint32_t(id);
        return n;
    };
    for (const int x : {511, 540}) h.server->Actions()->Map().SetFront(x, 398, LOG, 0, false);
    give(me, 4, AXE, 1);
    give(me, 5, AXE, 1);
    me.heldSlot = 4;
    const ItemStack& axe = *me.backpackInventory->GetSlot(4)->GetStackRaw();
    const double axeBefore = axe.GetDurable();
    const int64_t logsBefore = fronts(LOG);
    ASSERT_EQ(logsBefore, 2);
    const auto axeUse = [](int64_t x, int64_t y, int64_t cell) {
        Kelvane::ByteStream b;
        b.WriteVarInt(static_cast<int32_t>(x));
        b.WriteVarInt(static_cast<int32_t>(y));
        b.WriteVarInt(static_cast<int32_t>(cell));
        return b;
    };
    const Row axeRows[] = {
        {"a cell past the hot bar", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, 10), true},
        {"a cell below the backpack", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, -1), true},
        {"a cell at the end of int32", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, INT32_MAX), true},
        {"a cell at the other end", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, INT32_MIN), true},
        {"a cell that is not the held one", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, 5), false},
        {"the held cell's pick, held", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, 2), false},
        {"out of reach", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(540, 398, 4), false},
        {"in a chunk not loaded", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(1025, 398, 4), false},
        {"dirt, with no stripped form", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(512, 400, 4), false},
        {"nothing there", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(512, 397, 4), false},
        {"coordinates at the ends of int32", ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(INT32_MAX, INT32_MIN, 4), false},
        {"bytes after the fields", ServerBoundId::USE_TOOL_ON_BLOCK, VarIntsBody({511, 398, 4, 7}), true},
        {"an empty body", ServerBoundId::USE_TOOL_ON_BLOCK, Kelvane::ByteStream(), true},
    };
    for (const Row& r : axeRows) {
        SCOPED_TRACE(r.what);
        // "the held cell's pick": the pick's cell is held for this row.
        me.heldSlot = std::string(r.what).find("pick") != std::string::npos ? 2 : 4;
        const uint64_t failed = h.server->Reader()->FailedPackets();
        send(attacker, r.id, r.body);
        Tick(2);
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(fronts(LOG), logsBefore);
        EXPECT_EQ(fronts(STRIPPED_LOG), 0);
        EXPECT_EQ(axe.GetDurable(), axeBefore);
        EXPECT_FALSE(a->IsRequestClose());
        expectConserved();
    }
    me.heldSlot = 4;
    send(early, ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, 4));
    EXPECT_EQ(fronts(LOG), logsBefore) << "a session without a player strips nothing";
    // The honest use: one log stripped, the axe worn by one.
    send(attacker, ServerBoundId::USE_TOOL_ON_BLOCK, axeUse(511, 398, 4));
    EXPECT_EQ(h.server->Chunks()->FindUnit(511, 398)->FrontID(), uint32_t(STRIPPED_LOG));
    EXPECT_EQ(fronts(LOG), logsBefore - 1);
    EXPECT_EQ(axe.GetDurable(), axeBefore - 1);
    expectConserved();

    // Into a chunk that is not loaded, from the edge of the loaded one.
    standAt(me, 1022);
    send(attacker, ServerBoundId::PLACE_BLOCK, place(1025, 399, 1, DIRT));
    EXPECT_EQ(h.server->Chunks()->FindUnit(1025, 399), nullptr);
    expectConserved();
    standAt(me, 512);

    // A session without a player digs and places nothing.
    send(early, ServerBoundId::DIG, dig(512, 400, 0));
    send(early, ServerBoundId::DIG, dig(512, 400, 2));
    send(early, ServerBoundId::PLACE_BLOCK, place(514, 399, 1, DIRT));
    EXPECT_EQ(unit(514, 399), 0u);
    expectConserved();

    // The honest way still works: a placement takes one dirt from the cell.
    send(attacker, ServerBoundId::PLACE_BLOCK, place(514, 399, 1, DIRT));
    EXPECT_EQ(unit(514, 399), uint32_t(DIRT));
    EXPECT_EQ(me.CountItems(DIRT_ITEM), 4);
    expectConserved();
}

// Server-bound 14 (a wire placed from a backpack cell) and 15 (the held cutter's cut): forged and
// wrapping cells, items that are no wire or another colour, wire ids outside 1-4, units out of
// reach, in a chunk not loaded or already wired, coordinates at the ends of int32, bytes after the
// fields, a session without a player. Wires on the map, wire items in the backpacks and the wire
// items dropped are counted before and after every row: only the honest uses change them, and a
// creative player's placement keeps its item.
TEST_F(HostileTest, WirePacketsNeitherMakeNorLoseWiresOrItems)
{
    using namespace BlockTest;
    BlockWorld content;
    const int32_t firstWire = content.items.ItemCount() + 1;
    for (int colour = 1; colour <= 4; ++colour) {
        RootRegistry(ModKind::ITEM).Register("hostile_wire" + std::to_string(colour));
        ItemTypeData row;
        row.type = WIRES;
        row.max = 99;
        row.wireId = colour;
        row.enabled = true;
        content.items.rows.push_back(row);
    }
    RootRegistry(ModKind::ITEM).Register("hostile_cutter");
    ItemTypeData cutterRow;
    cutterRow.type = TOOLS;
    cutterRow.max = 1;
    cutterRow.toolTypeName = "WIRE_CUTTER";
    cutterRow.enabled = true;
    content.items.rows.push_back(cutterRow);
    content.items.Build();
    const int32_t red = firstWire, green = firstWire + 1, cutter = firstWire + 4;
    ASSERT_EQ(g_itemRegistry->GetItemByID(cutter)->toolType, "WIRE_CUTTER");
    h.blocks.blocks = content.blocks.blocks;
    RecordingDrops drops;
    h.server->Actions()->SetDrops(&drops);
    const ServerHarness::StopsFirst stopsFirst(h);
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    const auto standAt = [&](int ux) {
        me.x = ux * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
        me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    };
    standAt(512);
    const auto give = [&](int cell, int id, int count) {
        me.backpackInventory->GetSlot(cell)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(id), count));
    };
    give(0, red, 5);
    give(1, DIRT_ITEM, 5);
    give(2, cutter, 1);
    give(3, green, 2);
    WorldNS::ChunkManager& chunks = *h.server->Chunks();
    // Wires of the colour on the loaded map, plus its items held and dropped.
    const auto wires = [&](int colour) {
        int64_t n = 0;
        const WorldNS::Unit* u = chunks.GetChunk(0, 0)->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i) n += (u[i].Wires() >> (colour - 1)) & 1;
        return n;
    };
    const auto total = [&](int colour) {
        const int32_t item = firstWire + colour - 1;
        return wires(colour) + me.CountItems(item) + drops.Count(item);
    };
    const int64_t redBefore = total(1), greenBefore = total(2);
    const auto body = [](int64_t x, int64_t y, int64_t cell, int64_t wire) {
        Kelvane::ByteStream b;
        b.WriteVarInt(static_cast<int32_t>(x));
        b.WriteVarInt(static_cast<int32_t>(y));
        b.WriteVarInt(static_cast<int32_t>(cell));
        if (wire != INT64_MIN) b.WriteVarInt(static_cast<int32_t>(wire));
        return b;
    };
    const int64_t NONE = INT64_MIN;
    // A red wire already at (513, 398) for the "already wired" rows and the cuts.
    chunks.SetWire(513, 398, 1);
    const int64_t redOnMap = wires(1);
    const auto send = [&](RawClient& c, int32_t id, const Kelvane::ByteStream& b) {
        KvTest::Logged([&] { Send(c, id, b); });
    };
    struct Row {
        const char* what;
        int32_t id;
        Kelvane::ByteStream body;
        bool fails;
    };
    const Row rows[] = {
        {"out of reach", ServerBoundId::PLACE_WIRE, body(540, 398, 0, 1), false},
        {"in a chunk not loaded", ServerBoundId::PLACE_WIRE, body(1025, 398, 0, 1), false},
        {"an empty cell", ServerBoundId::PLACE_WIRE, body(514, 398, 7, 1), false},
        {"a cell of dirt", ServerBoundId::PLACE_WIRE, body(514, 398, 1, 1), false},
        {"a red cell naming green", ServerBoundId::PLACE_WIRE, body(514, 398, 0, 2), false},
        {"a green cell naming red", ServerBoundId::PLACE_WIRE, body(514, 398, 3, 1), false},
        {"the cutter's cell", ServerBoundId::PLACE_WIRE, body(514, 398, 2, 1), false},
        {"a unit already wired red", ServerBoundId::PLACE_WIRE, body(513, 398, 0, 1), false},
        {"wire id 0", ServerBoundId::PLACE_WIRE, body(514, 398, 0, 0), true},
        {"wire id 5", ServerBoundId::PLACE_WIRE, body(514, 398, 0, 5), true},
        {"wire id at the end of int32", ServerBoundId::PLACE_WIRE, body(514, 398, 0, INT32_MIN), true},
        {"a cell past the backpack", ServerBoundId::PLACE_WIRE, body(514, 398, 50, 1), true},
        {"a cell below the backpack", ServerBoundId::PLACE_WIRE, body(514, 398, -1, 1), true},
        {"a cell at the end of int32", ServerBoundId::PLACE_WIRE, body(514, 398, INT32_MAX, 1), true},
        {"coordinates at the ends of int32", ServerBoundId::PLACE_WIRE, body(INT32_MAX, INT32_MIN, 0, 1), false},
        {"no wire id", ServerBoundId::PLACE_WIRE, body(514, 398, 0, NONE), true},
        {"bytes after the fields", ServerBoundId::PLACE_WIRE, VarIntsBody({514, 398, 0, 1, 9}), true},
        {"an empty body", ServerBoundId::PLACE_WIRE, Kelvane::ByteStream(), true},
        {"a cut from a cell past the hot bar", ServerBoundId::REMOVE_WIRE, body(513, 398, 10, NONE), true},
        {"a cut from a cell below the backpack", ServerBoundId::REMOVE_WIRE, body(513, 398, -1, NONE), true},
        {"a cut from a cell that is not held", ServerBoundId::REMOVE_WIRE, body(513, 398, 3, NONE), false},
        {"a cut with wire held", ServerBoundId::REMOVE_WIRE, body(513, 398, 0, NONE), false},
        {"a cut out of reach", ServerBoundId::REMOVE_WIRE, body(540, 398, 2, NONE), false},
        {"a cut in a chunk not loaded", ServerBoundId::REMOVE_WIRE, body(1025, 398, 2, NONE), false},
        {"a cut where there is no wire", ServerBoundId::REMOVE_WIRE, body(514, 398, 2, NONE), false},
        {"a cut at the ends of int32", ServerBoundId::REMOVE_WIRE, body(INT32_MIN, INT32_MAX, 2, NONE), false},
        {"a cut with bytes after the fields", ServerBoundId::REMOVE_WIRE, VarIntsBody({513, 398, 2, 1}), true},
    };
    chunks.SetWire(540, 398, 1); // something to cut out of reach
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The cutter is held, except for the row that holds the wire.
        me.heldSlot = std::string(r.what).find("wire held") != std::string::npos ? 0 : 2;
        const uint64_t failed = h.server->Reader()->FailedPackets();
        send(attacker, r.id, r.body);
        Tick(2);
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(wires(1), redOnMap + 1);
        EXPECT_EQ(wires(2), 0);
        EXPECT_EQ(total(1), redBefore + 2) << "the two wires the test laid";
        EXPECT_EQ(total(2), greenBefore);
        EXPECT_EQ(me.CountItems(red), 5);
        EXPECT_FALSE(a->IsRequestClose());
    }
    me.heldSlot = 2;
    send(early, ServerBoundId::PLACE_WIRE, body(514, 398, 0, 1));
    send(early, ServerBoundId::REMOVE_WIRE, body(513, 398, 2, NONE));
    EXPECT_EQ(wires(1), redOnMap + 1) << "a session without a player places and cuts nothing";
    // A dying player places nothing.
    me.dying = 1;
    send(attacker, ServerBoundId::PLACE_WIRE, body(514, 398, 0, 1));
    EXPECT_FALSE(chunks.FindUnit(514, 398)->HasWire(1));
    me.dying = 0;

    // The honest placement takes one item; in creative mode the item stays.
    send(attacker, ServerBoundId::PLACE_WIRE, body(514, 398, 0, 1));
    EXPECT_TRUE(chunks.FindUnit(514, 398)->HasWire(1));
    EXPECT_EQ(me.CountItems(red), 4);
    EXPECT_EQ(total(1), redBefore + 2);
    me.gameMode = GAME_MODE_CREATIVE;
    send(attacker, ServerBoundId::PLACE_WIRE, body(515, 398, 3, 2));
    EXPECT_TRUE(chunks.FindUnit(515, 398)->HasWire(2));
    EXPECT_EQ(me.CountItems(green), 2);
    me.gameMode = 0;
    // The honest cut: the unit's red wire goes and one red wire drops.
    const int64_t redDrops = drops.Count(red);
    send(attacker, ServerBoundId::REMOVE_WIRE, body(513, 398, 2, NONE));
    EXPECT_FALSE(chunks.FindUnit(513, 398)->HasWire(1));
    EXPECT_EQ(drops.Count(red), redDrops + 1);
    EXPECT_EQ(total(1), redBefore + 2);
}

// Server-bound 31 with a bucket held (a pour or a scoop): forged and wrapping cells, a cell that
// is not the held one, units out of reach, in a chunk not loaded, inside stone, under another
// liquid, coordinates at the ends of int32, bytes after the fields, a dying player and a session
// without a player. The buckets in the backpack and on the ground and the liquid on the map are
// counted before and after every row: only the honest pour and scoop at the end change the liquid,
// and never the number of buckets.
TEST_F(HostileTest, BucketUsesNeitherMakeNorLoseLiquidOrBuckets)
{
    using namespace BlockTest;
    BlockWorld content;
    const auto addBucket = [&](const char* name, int liquid) {
        const int32_t id = RootRegistry(ModKind::ITEM).Register(name);
        ItemTypeData row;
        row.type = TOOLS;
        row.max = 1;
        row.liquidId = liquid;
        row.enabled = true;
        content.items.rows.push_back(row);
        return id;
    };
    constexpr int WATER = 1, LAVA = 2;
    const int32_t empty = addBucket("hostile_bucket", 0), water = addBucket("hostile_water_bucket", WATER);
    content.items.Build();
    const WellKnownItemIds savedItems = g_wellKnownItems;
    g_wellKnownItems.bucketEmpty = empty;
    LiquidRegistry liquids;
    liquids.SetRecord(WATER, LiquidData());
    liquids.SetRecord(LAVA, LiquidData());
    LiquidRegistry* const savedLiquids = g_liquidRegistry;
    g_liquidRegistry = &liquids;
    struct Restore {
        WellKnownItemIds items;
        LiquidRegistry* liquids;
        ~Restore()
        {
            g_wellKnownItems = items;
            g_liquidRegistry = liquids;
        }
    } restore{savedItems, savedLiquids};
    h.blocks.blocks = content.blocks.blocks;
    RecordingDrops drops;
    h.server->Actions()->SetDrops(&drops);
    const ServerHarness::StopsFirst stopsFirst(h);
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    const auto give = [&](int cell, int id) {
        me.backpackInventory->GetSlot(cell)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(id), 1));
    };
    give(4, water);
    give(5, water);
    give(6, empty);
    WorldNS::ChunkManager& chunks = *h.server->Chunks();
    WorldNS::WorldMap& map = h.server->Actions()->Map();
    // Two pits in the floor's row above: water poured at 515 stays there; 517 holds lava.
    for (const int x : {514, 516, 518}) map.SetFront(x, FLOOR_ROW - 1, BlockTest::STONE, 0, false);
    chunks.SetLiquidAt(517, FLOOR_ROW - 1, LAVA, WorldNS::MAX_LIQUID_AMOUNT);
    const auto amount = [&](int liquid) {
        int64_t n = 0;
        const WorldNS::Unit* u = chunks.GetChunk(0, 0)->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i)
            if (u[i].LiquidID() == uint32_t(liquid)) n += u[i].LiquidAmount();
        return n;
    };
    const auto buckets = [&] {
        return me.CountItems(empty) + me.CountItems(water) + drops.Count(empty) + drops.Count(water);
    };
    const int64_t lavaBefore = amount(LAVA);
    ASSERT_EQ(amount(WATER), 0);
    ASSERT_EQ(buckets(), 3);
    const auto use = [](int64_t x, int64_t y, int64_t cell) {
        Kelvane::ByteStream b;
        b.WriteVarInt(static_cast<int32_t>(x));
        b.WriteVarInt(static_cast<int32_t>(y));
        b.WriteVarInt(static_cast<int32_t>(cell));
        return b;
    };
    const auto send = [&](RawClient& c, const Kelvane::ByteStream& b) {
        KvTest::Logged([&] { Send(c, ServerBoundId::USE_TOOL_ON_BLOCK, b); });
    };
    struct Row {
        const char* what;
        Kelvane::ByteStream body;
        int held;
        bool fails;
    };
    const int pitY = FLOOR_ROW - 1;
    const Row rows[] = {
        {"a cell past the hot bar", use(515, pitY, 10), 4, true},
        {"a cell below the backpack", use(515, pitY, -1), 4, true},
        {"a cell at the end of int32", use(515, pitY, INT32_MAX), 4, true},
        {"a cell at the other end", use(515, pitY, INT32_MIN), 4, true},
        {"a cell that is not the held one", use(515, pitY, 5), 4, false},
        {"an empty cell, held", use(515, pitY, 7), 7, false},
        {"a pour out of reach", use(540, pitY, 4), 4, false},
        {"a pour in a chunk not loaded", use(1025, pitY, 4), 4, false},
        {"a pour into stone", use(514, pitY, 4), 4, false},
        {"a pour into the floor", use(515, FLOOR_ROW, 4), 4, false},
        {"a pour onto lava", use(517, pitY, 4), 4, false},
        {"a scoop of nothing", use(515, pitY, 6), 6, false},
        {"a scoop out of reach", use(540, pitY, 6), 6, false},
        {"a scoop at the ends of int32", use(INT32_MIN, INT32_MAX, 6), 6, false},
        {"a pour at the ends of int32", use(INT32_MAX, INT32_MIN, 4), 4, false},
        {"bytes after the fields", VarIntsBody({515, pitY, 4, 1}), 4, true},
        {"an empty body", Kelvane::ByteStream(), 4, true},
        {"a dying player's pour", use(515, pitY, 4), 4, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        me.heldSlot = r.held;
        me.dying = std::string(r.what).find("dying") != std::string::npos ? 1 : 0;
        const uint64_t failed = h.server->Reader()->FailedPackets();
        send(attacker, r.body);
        Tick(2);
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(amount(WATER), 0);
        EXPECT_EQ(amount(LAVA), lavaBefore);
        EXPECT_EQ(buckets(), 3);
        EXPECT_EQ(me.CountItems(water), 2);
        EXPECT_FALSE(a->IsRequestClose());
    }
    me.dying = 0;
    me.heldSlot = 4;
    send(early, use(515, pitY, 4));
    EXPECT_EQ(amount(WATER), 0) << "a session without a player pours nothing";
    // The honest pour: a full unit of water in the pit, the held bucket empty; then the scoop
    // takes it up again.
    send(attacker, use(515, pitY, 4));
    EXPECT_EQ(chunks.FindUnit(515, pitY)->LiquidID(), uint32_t(WATER));
    EXPECT_EQ(amount(WATER), WorldNS::MAX_LIQUID_AMOUNT);
    EXPECT_EQ(me.backpackInventory->GetSlot(4)->GetStackRaw()->ItemId(), empty);
    EXPECT_EQ(buckets(), 3);
    send(attacker, use(515, pitY, 4));
    EXPECT_EQ(amount(WATER), 0);
    EXPECT_EQ(me.backpackInventory->GetSlot(4)->GetStackRaw()->ItemId(), water);
    EXPECT_EQ(amount(LAVA), lavaBefore);
    EXPECT_EQ(buckets(), 3);
}

// Two players standing on one drop in the same tick: the first to be ticked takes it, the second
// finds nothing, and the items are counted on the ground and in both backpacks before and after.
// Each client is told of the drop, then of its removal, once.
TEST_F(HostileTest, TwoPlayersOnOneDropNeverBothTakeIt)
{
    testItems.emplace();
    constexpr int DIRT = KvTest::TestItems::DIRT;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient ca, cb;
    Session* a = nullptr;
    Session* b = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, ca);
        b = Make(SessionNS::IN_GAME, cb);
    });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    ASSERT_EQ(b->state, SessionNS::IN_GAME);
    PlayerNS::Entity& pa = *h.Sessions().PlayerOf(*a);
    PlayerNS::Entity& pb = *h.Sessions().PlayerOf(*b);
    DropNS::DropServer& drops = h.server->Drops()->Drops();
    const auto onGround = [&] {
        int64_t n = 0;
        drops.ForEachLive([&](DropNS::Entity& d) {
            if (d.itemStack->ItemId() == DIRT) n += d.itemStack->GetStackSize();
        });
        return n;
    };
    const auto total = [&] { return onGround() + pa.CountItems(DIRT) + pb.CountItems(DIRT); };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Both players on the same spot, the drop at their feet; its short delay lets both
        // sessions see it first.
        pb.x = pa.x;
        pb.y = pa.y;
        const int64_t before = total();
        ASSERT_NE(drops.CreateDrop(DIRT, 7 + round, 3, pa.x + pa.width / 2, pa.y + pa.height - 8, 0, 0), nullptr);
        const int64_t heldA = pa.CountItems(DIRT), heldB = pb.CountItems(DIRT);
        KvTest::Logged([&] {
            ASSERT_TRUE(h.TickUntil([&] { return onGround() == 0 && drops.DropCount() == 0; },
                                    [&] {
                                        ca.Pump();
                                        cb.Pump();
                                    }));
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(total(), before + 7 + round) << "the drop's items went to exactly one backpack";
        EXPECT_EQ((pa.CountItems(DIRT) - heldA) + (pb.CountItems(DIRT) - heldB), 7 + round);
        EXPECT_TRUE(pa.CountItems(DIRT) == heldA || pb.CountItems(DIRT) == heldB) << "never shared out twice";
    }
    EXPECT_FALSE(a->IsRequestClose());
    EXPECT_FALSE(b->IsRequestClose());
    h.TickN(4, [&] {
        ca.Pump();
        cb.Pump();
    });
    for (RawClient* c : {&ca, &cb}) {
        EXPECT_EQ(c->Count(ClientBoundId::DROP_CREATE), 5u);
        EXPECT_EQ(c->Count(ClientBoundId::DROP_REMOVE), 5u);
    }
}

namespace {

// Throws from every call: an entity store that broke under the block actions.
class BrokenEntityHost : public BlockNS::BlockEntityHost {
public:
    bool PlaceEntity(int, int, int32_t, int32_t, const BlockNS::PlaceParameter&) override { return Fail(); }
    void RemoveEntity(int, int, int32_t, const BlockNS::DestroyParameter&) override { Fail(); }
    void SetShooterDirection(int, int, int32_t) override { Fail(); }
    int32_t ClickEntity(int, int, PlayerNS::Entity&, const BlockNS::ClickParameter&) override
    {
        Fail();
        return GuiIds::STORAGE;
    }

private:
    bool Fail() { throw std::runtime_error("the entity store broke"); }
};

} // namespace

// Server-bound 21 against a bed, a cake, a door and a crafting table on a floor: clicks out of
// reach, on a sub-unit whose block's origin lies out of reach, in a chunk not loaded, at the ends
// of int32, with bytes after the fields, from a session without a player, and on a block whose
// entity hook throws (reported, skipped). Every block kind of the chunk, the player's items, spawn
// and food are counted before and after each row: nothing changes until the honest clicks at the
// end, which change only the block they act on.
TEST_F(HostileTest, BlockClicksChangeOnlyTheBlockTheyActOn)
{
    using namespace BlockTest;
    BlockNS::RegisterServerBehaviours();
    BlockWorld content;
    enum : int { BED = BlockTest::BLOCK_COUNT, CAKE, DOOR_CLOSED, DOOR_OPEN, WORKBENCH, CLICK_BLOCK_COUNT };
    std::vector<BlockData>& defs = content.blocks.blocks;
    defs.resize(CLICK_BLOCK_COUNT);
    const auto hook = [](BlockNS::HookKind kind, const char* name) {
        const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
        return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
    };
    for (int id = BED; id < CLICK_BLOCK_COUNT; ++id) {
        BlockData& b = defs[static_cast<size_t>(id)];
        b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        b.type = BlockNS::FURNITURE;
        b.attach = BlockNS::ATTACH_BOTTOM;
    }
    const auto size = [&](int id, int w, int hgt) {
        defs[static_cast<size_t>(id)].width = w;
        defs[static_cast<size_t>(id)].height = hgt;
    };
    size(BED, 4, 2);
    size(DOOR_CLOSED, 1, 3);
    size(DOOR_OPEN, 2, 3);
    size(WORKBENCH, 2, 2);
    defs[BED].pOnClicked = hook(BlockNS::HookKind::CLICKED, "ClickBed");
    defs[CAKE].pOnClicked = hook(BlockNS::HookKind::CLICKED, "ClickCake");
    defs[DOOR_CLOSED].pOnClicked = hook(BlockNS::HookKind::CLICKED, "ClickOpenDoor");
    defs[DOOR_CLOSED].transformId = DOOR_OPEN;
    defs[DOOR_OPEN].pOnClicked = hook(BlockNS::HookKind::CLICKED, "ClickCloseDoor");
    defs[DOOR_OPEN].transformId = DOOR_CLOSED;
    defs[WORKBENCH].pOnClicked = hook(BlockNS::HookKind::CLICKED, "ClickCrafting");
    h.blocks.blocks = defs;
    g_wellKnownItems.cakePiece = APPLE;
    const_cast<Item*>(g_itemRegistry->GetItemByID(APPLE))->food = 10;
    RecordingDrops drops;
    h.server->Actions()->SetDrops(&drops);
    const ServerHarness::StopsFirst stopsFirst(h);
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    Tick();
    ASSERT_NE(a->itemUIs, nullptr);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    const auto standAt = [&](int ux) {
        me.x = ux * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
        me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    };
    standAt(512);
    me.hunger = 50;
    me.backpackInventory->GetSlot(0)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(DIRT_ITEM), 7));
    WorldNS::WorldMap& map = h.server->Actions()->Map();
    const int row = FLOOR_ROW - 1;
    map.SetFront(516, row, BED, 0, false);     // units 514..517
    map.SetFront(510, row, CAKE, 0, false);
    map.SetFront(519, row, DOOR_CLOSED, 0, false);
    map.SetFront(507, row, WORKBENCH, 0, false); // units 506..507
    map.SetFront(527, row, BED, 0, false);     // units 525..528: its origin out of reach
    map.SetFront(540, row, CAKE, 0, false);
    map.SetFront(541, row, DOOR_CLOSED, 0, false);

    struct Counts {
        std::vector<int64_t> fronts;
        std::vector<uint32_t> tags;
        int64_t dirt;
        int32_t hunger, spawnX, spawnY;
        uint8_t hasSpawn;
        size_t drops;
        bool operator==(const Counts& o) const
        {
            return fronts == o.fronts && tags == o.tags && dirt == o.dirt && hunger == o.hunger && spawnX == o.spawnX &&
                   spawnY == o.spawnY && hasSpawn == o.hasSpawn && drops == o.drops;
        }
    };
    const auto counts = [&] {
        Counts c{std::vector<int64_t>(CLICK_BLOCK_COUNT, 0), {}, me.CountItems(DIRT_ITEM), me.hunger, me.spawnXi,
                 me.spawnYi, me.hasSpawn, drops.drops.size()};
        const WorldNS::Unit* u = h.server->Chunks()->GetChunk(0, 0)->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i) {
            const uint32_t id = u[i].FrontID();
            if (id < uint32_t(CLICK_BLOCK_COUNT)) ++c.fronts[id];
            if (id >= uint32_t(BED)) c.tags.push_back(u[i].frontTag);
        }
        return c;
    };
    const Counts before = counts();
    const auto click = [](int64_t x, int64_t y) {
        Kelvane::ByteStream b;
        b.WriteVarInt(static_cast<int32_t>(x));
        b.WriteVarInt(static_cast<int32_t>(y));
        return b;
    };
    BrokenEntityHost broken;
    struct Row {
        const char* what;
        Kelvane::ByteStream body;
        bool fails;
    };
    const Row rows[] = {
        {"a bed out of reach", click(527, row), false},
        {"a sub-unit in reach of a bed whose origin is not", click(525, row - 1), false},
        {"a cake out of reach", click(540, row), false},
        {"a door out of reach", click(541, row), false},
        {"a door's top sub-unit out of reach", click(541, row - 2), false},
        {"in a chunk not loaded", click(1025, row), false},
        {"at the ends of int32", click(INT32_MAX, INT32_MIN), false},
        {"at the other ends", click(INT32_MIN, INT32_MAX), false},
        {"nothing there", click(512, row - 3), false},
        {"the floor, with no behaviour", click(512, FLOOR_ROW), false},
        {"bytes after the fields", VarIntsBody({510, row, 1}), true},
        {"an empty body", Kelvane::ByteStream(), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, r.body); });
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_TRUE(counts() == before);
        EXPECT_FALSE(a->IsRequestClose());
        EXPECT_FALSE(a->itemUIs->FindUI(GuiIds::CRAFT_TABLE)->open);
    }
    // From the edge of the loaded chunk, a click into the next one.
    standAt(1022);
    KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, click(1025, row)); });
    EXPECT_TRUE(counts() == before);
    standAt(512);
    // A session without a player clicks nothing.
    KvTest::Logged([&] { Send(early, ServerBoundId::CLICK_BLOCK, click(510, row)); });
    EXPECT_TRUE(counts() == before);

    // The block's entity hook throws: reported and skipped; the block's own behaviour answers.
    h.blocks.blocks[WORKBENCH].hasEntity = true;
    h.server->Actions()->SetEntities(&broken);
    const int32_t failures = h.server->Actions()->HookFailures();
    KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, click(506, row - 1)); });
    EXPECT_EQ(h.server->Actions()->HookFailures(), failures + 1);
    EXPECT_TRUE(counts() == before);
    EXPECT_FALSE(a->IsRequestClose());
    EXPECT_TRUE(a->itemUIs->FindUI(GuiIds::CRAFT_TABLE)->open);
    EXPECT_FALSE(a->itemUIs->FindUI(GuiIds::STORAGE)->open);
    h.server->Actions()->SetEntities(nullptr);
    h.blocks.blocks[WORKBENCH].hasEntity = false;

    // The honest clicks: each changes its own block (or its player) and nothing else.
    Counts expected = counts();
    KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, click(510, row)); });
    expected.hunger = 60;
    Counts now = counts();
    EXPECT_EQ(now.hunger, 60);
    EXPECT_EQ(h.server->Chunks()->FindUnit(510, row)->frontTag, 1u);
    EXPECT_EQ(now.fronts, expected.fronts);
    KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, click(514, row - 1)); });
    EXPECT_EQ(me.hasSpawn, 1);
    EXPECT_EQ(me.spawnXi, 515);
    EXPECT_EQ(me.spawnYi, row - 2);
    KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, click(519, row - 2)); });
    now = counts();
    EXPECT_EQ(now.fronts[DOOR_CLOSED], expected.fronts[DOOR_CLOSED] - 3);
    EXPECT_EQ(now.fronts[DOOR_OPEN], 6);
    EXPECT_EQ(now.fronts[BED], expected.fronts[BED]);
    EXPECT_EQ(now.fronts[CAKE], expected.fronts[CAKE]);
    EXPECT_EQ(now.dirt, expected.dirt);
    EXPECT_EQ(now.drops, expected.drops);
    g_wellKnownItems = WellKnownItemIds();
}

// Server-bound 21 against furniture whose server script has OnClicked: a click out of reach, on a
// sub-unit whose block's origin is out of reach, on a sub-unit of a plain furniture beside the
// scripted one, in a chunk not loaded, at the ends of int32, with bytes after the fields or from a
// session without a player runs no hook and changes nothing; a click on any unit of the scripted
// block in reach runs its hook once, at its origin; a hook that raises is counted and skipped.
TEST_F(HostileTest, ClicksRunABlockScriptsHookOnlyOnTheScriptedBlockInReach)
{
    using namespace BlockTest;
    BlockNS::RegisterServerBehaviours();
    BlockWorld content;
    const ServerHarness::StopsFirst stopsFirst(h); // before the content its players' items name goes
    enum : int { ALTAR = BlockTest::BLOCK_COUNT, BENCH, SCRIPTED_BLOCK_COUNT };
    std::vector<BlockData>& defs = content.blocks.blocks;
    defs.resize(SCRIPTED_BLOCK_COUNT);
    for (int id : {ALTAR, BENCH}) {
        BlockData& b = defs[static_cast<size_t>(id)];
        b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        b.type = BlockNS::FURNITURE;
        b.attach = BlockNS::ATTACH_BOTTOM;
        b.width = 3;
        b.height = 2;
    }
    auto script = KvTest::MakeRecordingScript({BlockNS::ScriptHook::ON_CLICKED, BlockNS::ScriptHook::ON_DESTROY});
    defs[ALTAR].serverVM = script;
    h.blocks.blocks = defs;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    Tick();
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    WorldNS::WorldMap& map = h.server->Actions()->Map();
    const int row = FLOOR_ROW - 1;
    map.SetFront(510, row, ALTAR, 0, false); // units 509..511 x row-1..row
    map.SetFront(514, row, BENCH, 0, false); // units 513..515
    map.SetFront(525, row, ALTAR, 0, false); // units 524..526: only 524 in reach
    const auto frontCounts = [&] {
        std::vector<int64_t> fronts(SCRIPTED_BLOCK_COUNT, 0);
        const WorldNS::Unit* u = h.server->Chunks()->GetChunk(0, 0)->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i)
            if (u[i].FrontID() < uint32_t(SCRIPTED_BLOCK_COUNT)) ++fronts[u[i].FrontID()];
        return fronts;
    };
    const std::vector<int64_t> before = frontCounts();
    const auto click = [](int64_t x, int64_t y) {
        Kelvane::ByteStream b;
        b.WriteVarInt(static_cast<int32_t>(x));
        b.WriteVarInt(static_cast<int32_t>(y));
        return b;
    };
    struct Row {
        const char* what;
        Session* session;
        RawClient* client;
        Kelvane::ByteStream body;
        const char* heard;
    };
    const Row rows[] = {
        {"the scripted block out of reach", a, &attacker, click(525, row), ""},
        {"its sub-unit in reach, its origin not", a, &attacker, click(524, row), ""},
        {"a sub-unit of the plain furniture beside the scripted one", a, &attacker, click(513, row), ""},
        {"in a chunk not loaded", a, &attacker, click(1030, row), ""},
        {"at the ends of int32", a, &attacker, click(INT32_MAX, INT32_MIN), ""},
        {"bytes after the fields", a, &attacker, VarIntsBody({510, row, 1}), ""},
        {"a session without a player", e, &early, click(510, row), ""},
        {"the origin in reach", a, &attacker, click(510, row), "OnClicked@510,399"},
        {"its top-left sub-unit: the hook hears the origin", a, &attacker, click(509, row - 1), "OnClicked@510,399"},
    };
    static_assert(FLOOR_ROW - 1 == 399, "the heard texts name the row");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int32_t failures = h.server->Actions()->HookFailures();
        KvTest::Logged([&] { Send(*r.client, ServerBoundId::CLICK_BLOCK, r.body); });
        EXPECT_EQ(script->Take(), r.heard);
        EXPECT_EQ(frontCounts(), before);
        EXPECT_EQ(h.server->Actions()->HookFailures(), failures);
        EXPECT_FALSE(a->IsRequestClose());
    }

    // A raising hook: counted, skipped, the session and the world as they were.
    script->failing.insert(BlockNS::ScriptHook::ON_CLICKED);
    const int32_t failures = h.server->Actions()->HookFailures();
    KvTest::Logged([&] { Send(attacker, ServerBoundId::CLICK_BLOCK, click(511, row)); });
    EXPECT_EQ(script->Take(), "OnClicked@510,399");
    EXPECT_EQ(h.server->Actions()->HookFailures(), failures + 1);
    EXPECT_EQ(frontCounts(), before);
    EXPECT_FALSE(a->IsRequestClose());
}

namespace {

// The item interactions the NPC server hands an accepted use to: each call recorded; shears (kind
// 4) on a sheep drop wool as the built-in behaviour would, anything else does nothing.
struct RecordingInteractions : NpcNS::ServerHooks {
    int32_t sheep = 0, wool = 0;
    ServerDrops* drops = nullptr;
    std::vector<std::string> heard;
    bool InteractWithNpc(PlayerNS::Entity&, int32_t slot, NpcNS::Entity& npc, int32_t kind) override
    {
        heard.push_back("slot " + std::to_string(slot) + " kind " + std::to_string(kind) + " on " + std::to_string(npc.id));
        if (kind != 4 || npc.id != sheep || (npc.tag & 16) != 0) return false;
        npc.tag |= 16;
        drops->CreateDrop(ItemStack::Create(g_itemRegistry->GetItemByID(wool), 16), npc.x, npc.y, 0, 0, 0);
        return true;
    }
};

} // namespace

// Server-bound 24 (an item used on an NPC): slots outside the hot bar, a far NPC, a stale or
// forged id, shears on a cow, a session without a player reach no interaction and change no NPC,
// drop or item; only a use in reach on a live NPC is handed on.
TEST_F(HostileTest, ItemUsesOnNpcsReachOnlyALiveNpcInReach)
{
    using namespace BlockTest;
    BlockWorld content;
    const ServerHarness::StopsFirst stopsFirst(h); // before the content its players' items name goes
    h.blocks.blocks = content.blocks.blocks;
    NameIdMapper& names = RootRegistry(ModKind::NPC);
    const int32_t cow = names.Register("cow"), sheep = names.Register("sheep");
    NpcRegistry registry;
    registry.ResizeTypes();
    registry.ResizeAIs();
    for (int32_t id : {cow, sheep}) {
        NpcTypeRecord& t = registry.Type(id);
        t.width = 20;
        t.height = 20;
        t.health = 10;
        t.friendly = true;
    }
    NpcRegistry* const savedRegistry = g_npcRegistry;
    g_npcRegistry = &registry;
    struct Restore {
        NpcRegistry* saved;
        ~Restore() { g_npcRegistry = saved; }
    } restore{savedRegistry};
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    me.backpackInventory->GetSlot(0)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(AXE), 1));
    me.backpackInventory->GetSlot(9)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(DIRT_ITEM), 5));

    NpcNS::NpcServer& npcs = h.server->Npcs()->Npcs();
    RecordingInteractions interactions;
    interactions.sheep = sheep;
    interactions.wool = DIRT_ITEM;
    interactions.drops = h.server->Drops();
    npcs.SetHooks(&interactions);
    const double standY = FLOOR_ROW * 16.0 - 20;
    const int32_t nearCow = npcs.Create(cow, 514 * 16.0, standY, 0, 0).entityID;
    const int32_t nearSheep = npcs.Create(sheep, 510 * 16.0, standY, 0, 0).entityID;
    const int32_t farSheep = npcs.Create(sheep, 560 * 16.0, standY, 0, 0).entityID;
    NpcNS::Entity& doomed = npcs.Create(sheep, 511 * 16.0, standY, 0, 0);
    const int32_t staleId = doomed.entityID;
    npcs.Remove(doomed);
    Tick();
    ASSERT_EQ(npcs.GetByEntityID(staleId), nullptr);

    const auto counts = [&] {
        int64_t live = 0, drops = 0, tags = 0;
        npcs.ForEachLive([&](NpcNS::Entity& n) {
            ++live;
            tags += n.tag;
        });
        h.server->Drops()->Drops().ForEachLive([&](DropNS::Entity& d) { drops += d.itemStack->GetStackSize(); });
        return std::vector<int64_t>{live, drops, tags, me.CountItems(AXE), me.CountItems(DIRT_ITEM)};
    };
    const std::vector<int64_t> before = counts();
    const auto use = [](int32_t slot, int32_t npc, int32_t kind) { return VarIntsBody({slot, npc, kind}); };
    struct Row {
        const char* what;
        Session* session;
        RawClient* client;
        Kelvane::ByteStream body;
        std::string heard;
    };
    const std::string cowText = " on " + std::to_string(cow);
    const Row rows[] = {
        {"slot -1", a, &attacker, use(-1, nearSheep, 4), ""},
        {"slot 10", a, &attacker, use(10, nearSheep, 4), ""},
        {"slot INT32_MIN", a, &attacker, use(INT32_MIN, nearSheep, 4), ""},
        {"a sheep out of reach", a, &attacker, use(0, farSheep, 4), ""},
        {"a stale id", a, &attacker, use(0, staleId, 4), ""},
        {"an id no NPC ever had", a, &attacker, use(0, 5000, 4), ""},
        {"a negative id", a, &attacker, use(0, -3, 4), ""},
        {"bytes after the fields", a, &attacker, VarIntsBody({0, nearSheep, 4, 1}), ""},
        {"a session without a player", e, &early, use(0, nearSheep, 4), ""},
        {"shears on a cow", a, &attacker, use(0, nearCow, 4), "slot 0 kind 4" + cowText},
        {"a wrapping kind on a cow", a, &attacker, use(9, nearCow, INT32_MIN), "slot 9 kind -2147483648" + cowText},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        interactions.heard.clear();
        KvTest::Logged([&] { Send(*r.client, ServerBoundId::USE_ITEM_ON_NPC, r.body); });
        EXPECT_EQ(interactions.heard.empty() ? std::string() : interactions.heard[0], r.heard);
        EXPECT_EQ(counts(), before);
        EXPECT_FALSE(a->IsRequestClose());
    }
    // The genuine use: shears on the sheep in reach take its wool, once.
    interactions.heard.clear();
    KvTest::Logged([&] { Send(attacker, ServerBoundId::USE_ITEM_ON_NPC, use(0, nearSheep, 4)); });
    ASSERT_EQ(interactions.heard.size(), 1u);
    EXPECT_EQ(npcs.GetByEntityID(nearSheep)->tag & 16, 16);
    Tick();
    std::vector<int64_t> after = counts();
    EXPECT_EQ(after[1], before[1] + 16) << "the wool lies as a drop";
    KvTest::Logged([&] { Send(attacker, ServerBoundId::USE_ITEM_ON_NPC, use(0, nearSheep, 4)); });
    Tick();
    EXPECT_EQ(counts(), after) << "a sheared sheep gives nothing more";
    npcs.SetHooks(nullptr);
}

TEST_F(HostileTest, EatingTakesOnlyTheHeldEatableItemOncePerCoolDown)
{
    using namespace BlockTest;
    BlockWorld content;
    const ServerHarness::StopsFirst stopsFirst(h); // before the content its players' items name goes
    h.blocks.blocks = content.blocks.blocks;
    const int32_t glow = RootRegistry(ModKind::BUFF).Register("glow");
    // The apple heals, feeds and gives a buff.
    Item& apple = *g_itemRegistry->items.at(APPLE);
    apple.eatable = true;
    apple.food = 4;
    apple.foodSaturation = 2;
    apple.addHealth = 5;
    apple.buffs.Add(BuffNS::Entity{glow, 100});
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    me.backpackInventory->GetSlot(2)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(APPLE), 5));
    me.backpackInventory->GetSlot(3)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(DIRT_ITEM), 5));
    me.backpackInventory->GetSlot(12)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(APPLE), 5));
    me.heldSlot = 2;
    me.health = 50;
    me.maxHealth = 100;
    me.hunger = 10;

    const auto counts = [&] {
        return std::vector<int64_t>{me.CountItems(APPLE), me.CountItems(DIRT_ITEM), me.health, me.hunger,
                                    me.buffs.Count()};
    };
    const std::vector<int64_t> before = counts();
    struct Row {
        const char* what;
        RawClient* client;
        Kelvane::ByteStream body;
        bool fails;
    };
    const Row rows[] = {
        {"slot -1", &attacker, VarIntsBody({-1}), true},
        {"slot 10", &attacker, VarIntsBody({10}), true},
        {"slot 12 (an apple outside the hot bar)", &attacker, VarIntsBody({12}), true},
        {"slot INT32_MIN", &attacker, VarIntsBody({INT32_MIN}), true},
        {"slot INT32_MAX", &attacker, VarIntsBody({INT32_MAX}), true},
        {"bytes after the field", &attacker, VarIntsBody({2, 2}), true},
        {"an empty body", &attacker, Kelvane::ByteStream(), true},
        {"a cell that is not the held one", &attacker, VarIntsBody({3}), false},
        {"an empty hot-bar cell", &attacker, VarIntsBody({5}), false},
        {"a session without a player", &early, VarIntsBody({2}), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        KvTest::Logged([&] { Send(*r.client, ServerBoundId::USE_HELD_ITEM, r.body); });
        Tick(2);
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(counts(), before);
        EXPECT_FALSE(a->IsRequestClose());
    }
    // Dirt held: eating it does nothing, so nothing is taken.
    me.heldSlot = 3;
    KvTest::Logged([&] { Send(attacker, ServerBoundId::USE_HELD_ITEM, VarIntsBody({3})); });
    Tick();
    EXPECT_EQ(counts(), before);
    // A dying player eats nothing.
    me.heldSlot = 2;
    me.dying = 1;
    KvTest::Logged([&] { Send(attacker, ServerBoundId::USE_HELD_ITEM, VarIntsBody({2})); });
    Tick();
    EXPECT_EQ(counts(), before);
    me.dying = 0;

    // The honest request, sent every tick (each send ticks once) for a cool-down and a half: one
    // apple each cool-down.
    const int32_t ticks = PlayerNS::PlayerServer::EAT_COOLDOWN_TICKS * 3 / 2;
    for (int i = 0; i < ticks; ++i) KvTest::Logged([&] { Send(attacker, ServerBoundId::USE_HELD_ITEM, VarIntsBody({2})); });
    const std::vector<int64_t> after = counts();
    EXPECT_EQ(after[0], before[0] - 2) << "two apples over one and a half cool-downs";
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2] + 10);
    EXPECT_EQ(after[3], before[3] + 8);
    EXPECT_EQ(after[4], 1) << "the apple's buff";
    EXPECT_GT(me.buffs.TimeOf(glow), 0);
    EXPECT_FALSE(a->IsRequestClose());
}

TEST_F(HostileTest, ThrowsTakeOnlyTheHeldThrowableItemOncePerCoolDown)
{
    using namespace BlockTest;
    BlockWorld content;
    const ServerHarness::StopsFirst stopsFirst(h); // before the content its players' items name goes
    h.blocks.blocks = content.blocks.blocks;
    // One projectile type that stays where it is thrown, so every throw is counted.
    ProjectileRegistry* const savedProjectiles = g_projectileRegistry;
    struct RestoreProjectiles {
        ProjectileRegistry* saved;
        ~RestoreProjectiles() { g_projectileRegistry = saved; }
    } restoreProjectiles{savedProjectiles};
    ProjectileRegistry projectileTypes;
    ProjectileNS::ProjectileTypeData stay;
    stay.ai = projectileTypes.AddAI(ProjectileNS::ProjectileAIData{});
    stay.width = stay.height = 8;
    stay.noRemove = true;
    const int32_t shot = projectileTypes.AddType(stay);
    // The projectiles go before their types do.
    struct ClearProjectiles {
        ProjectileNS::ProjectileServer* projectiles;
        ~ClearProjectiles()
        {
            if (projectiles) projectiles->Clear();
        }
    } clearProjectiles{h.server->Projectiles()};
    // The pebble is a grenade (used up), the pick a boomerang (comes back), the apple is dropable
    // but names no projectile, dirt neither.
    for (int32_t id : {PEBBLE, PICK, APPLE}) g_itemRegistry->rows.at(static_cast<size_t>(id)).dropable = true;
    g_itemRegistry->rows.at(PICK).attachThrowable = true;
    for (int32_t id : {PEBBLE, PICK}) {
        Item& item = *g_itemRegistry->items.at(static_cast<size_t>(id));
        item.projectileID = shot;
        item.damage = 4;
        item.coldTime = 0;
    }
    g_itemRegistry->items.at(PICK)->coldTime = 2;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    me.backpackInventory->GetSlot(2)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(PEBBLE), 5));
    me.backpackInventory->GetSlot(3)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(DIRT_ITEM), 5));
    me.backpackInventory->GetSlot(4)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(PICK), 1));
    me.backpackInventory->GetSlot(6)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(APPLE), 5));
    me.backpackInventory->GetSlot(12)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(PEBBLE), 5));
    me.health = me.maxHealth = 100;
    ProjectileNS::ProjectileServer& projectiles = *h.server->Projectiles();

    const auto counts = [&] {
        return std::vector<int64_t>{projectiles.ProjectileCount(), me.CountItems(PEBBLE), me.CountItems(PICK),
                                    me.CountItems(DIRT_ITEM),      me.CountItems(APPLE),  me.health};
    };
    const auto throwBody = [](int32_t cell, float angle) {
        Kelvane::ByteStream b = VarIntsBody({cell});
        b.WriteFloat(angle);
        return b;
    };
    const std::vector<int64_t> before = counts();
    struct Row {
        const char* what;
        RawClient* client;
        int32_t held;
        Kelvane::ByteStream body;
        bool fails;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"slot -1", &attacker, 2, throwBody(-1, 0.0f), true},
        {"slot 10", &attacker, 2, throwBody(10, 0.0f), true},
        {"slot 12 (pebbles outside the hot bar)", &attacker, 12, throwBody(12, 0.0f), true},
        {"slot INT32_MIN", &attacker, 2, throwBody(INT32_MIN, 0.0f), true},
        {"slot INT32_MAX", &attacker, 2, throwBody(INT32_MAX, 0.0f), true},
        {"an angle that is no number", &attacker, 2, throwBody(2, nan), true},
        {"an endless angle", &attacker, 2, throwBody(2, -inf), true},
        {"bytes after the fields", &attacker, 2, [&] {
             Kelvane::ByteStream b = throwBody(2, 0.0f);
             b.WriteVarInt(1);
             return b;
         }(), true},
        {"the angle cut short", &attacker, 2, VarIntsBody({2, 0}), true},
        {"an empty body", &attacker, 2, Kelvane::ByteStream(), true},
        {"a cell that is not the held one", &attacker, 3, throwBody(2, 0.0f), false},
        {"an empty hot-bar cell", &attacker, 5, throwBody(5, 0.0f), false},
        {"dirt, not throwable", &attacker, 3, throwBody(3, 0.0f), false},
        {"an apple, dropable without a projectile", &attacker, 6, throwBody(6, 0.0f), false},
        {"a session without a player", &early, 2, throwBody(2, 0.0f), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        me.heldSlot = r.held;
        const uint64_t failed = h.server->Reader()->FailedPackets();
        KvTest::Logged([&] { Send(*r.client, ServerBoundId::SHOOT_HELD_ITEM, r.body); });
        Tick(2);
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(me.throwableOut, 0);
        EXPECT_FALSE(a->IsRequestClose());
    }
    // A dying player throws nothing.
    me.heldSlot = 2;
    me.dying = 1;
    KvTest::Logged([&] { Send(attacker, ServerBoundId::SHOOT_HELD_ITEM, throwBody(2, 0.0f)); });
    Tick();
    EXPECT_EQ(counts(), before);
    me.dying = 0;

    // The honest throw, sent every tick (each send ticks once) for a cool-down and a half: one
    // pebble each cool-down, each a projectile of the thrower that spares it.
    const int32_t ticks = PlayerNS::PlayerServer::THROW_COOLDOWN_TICKS * 3 / 2;
    for (int i = 0; i < ticks; ++i)
        KvTest::Logged([&] { Send(attacker, ServerBoundId::SHOOT_HELD_ITEM, throwBody(2, -1.0f)); });
    std::vector<int64_t> after = counts();
    EXPECT_EQ(after[0], before[0] + 2) << "two throws over one and a half cool-downs";
    EXPECT_EQ(after[1], before[1] - 2);
    EXPECT_EQ(after[5], before[5]) << "its thrower is spared";
    int32_t owned = 0;
    projectiles.ForEachLive([&](ProjectileNS::Entity& p) {
        owned += p.owner.Is(ProjectileNS::REF_PLAYER, me.entityID, me.uniqueID);
        EXPECT_EQ(p.baseAttack.attack, 4);
        EXPECT_EQ(p.targetTime, 0) << "a grenade has no time out to turn back";
    });
    EXPECT_EQ(owned, 2);

    // The boomerang: thrown once, kept, and not thrown again while it is out.
    Tick(PlayerNS::PlayerServer::THROW_COOLDOWN_TICKS);
    me.heldSlot = 4;
    for (int i = 0; i < PlayerNS::PlayerServer::THROW_COOLDOWN_TICKS * 2; ++i)
        KvTest::Logged([&] { Send(attacker, ServerBoundId::SHOOT_HELD_ITEM, throwBody(4, 0.0f)); });
    EXPECT_EQ(counts()[0], after[0] + 1) << "one out at a time";
    EXPECT_EQ(counts()[2], before[2]) << "a returning item stays in its cell";
    EXPECT_EQ(me.throwableOut, 1);
    int32_t returning = 0;
    projectiles.ForEachLive([&](ProjectileNS::Entity& p) {
        // It flies out for the pick's cool-down (2) and locks throwing 16 times as long.
        if (p.targetTime == 2) ++returning;
    });
    EXPECT_EQ(returning, 1);
    EXPECT_LE(me.throwableCooldown, 2 * 16);
    EXPECT_FALSE(a->IsRequestClose());
}

TEST_F(HostileTest, ProjectileReportsFromClientsChangeNoProjectile)
{
    using namespace BlockTest;
    ProjectileRegistry* const savedProjectiles = g_projectileRegistry;
    struct RestoreProjectiles {
        ProjectileRegistry* saved;
        ~RestoreProjectiles() { g_projectileRegistry = saved; }
    } restoreProjectiles{savedProjectiles};
    ProjectileRegistry projectileTypes;
    ProjectileNS::ProjectileTypeData stay;
    stay.ai = projectileTypes.AddAI(ProjectileNS::ProjectileAIData{});
    stay.width = stay.height = 8;
    stay.noRemove = true;
    const int32_t shot = projectileTypes.AddType(stay);
    // The projectiles go before their types do.
    struct ClearProjectiles {
        ProjectileNS::ProjectileServer* projectiles;
        ~ClearProjectiles()
        {
            if (projectiles) projectiles->Clear();
        }
    } clearProjectiles{h.server->Projectiles()};
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, victim, early;
    Session* a = nullptr;
    Session* v = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        v = Make(SessionNS::IN_GAME, victim);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && v && e);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    PlayerNS::Entity& other = *h.Sessions().PlayerOf(*v);
    ProjectileNS::ProjectileServer& projectiles = *h.server->Projectiles();
    const double cx = 512 * 16.0, cy = FLOOR_ROW * 16.0 - 100;
    ProjectileNS::Entity* mine = projectiles.CreateWithSource(shot, BaseAttack{5, 0, 0}, true, 0, me.entityID,
                                                              me.uniqueID, cx, cy, 0.0, 0.0);
    ProjectileNS::Entity* foreign = projectiles.CreateWithSource(shot, BaseAttack{5, 0, 0}, true, 0, other.entityID,
                                                                 other.uniqueID, cx + 40, cy, 0.0, 0.0);
    ProjectileNS::Entity* doomed = projectiles.CreateWithSource(shot, BaseAttack{5, 0, 0}, true, 0, me.entityID,
                                                                me.uniqueID, cx + 80, cy, 0.0, 0.0);
    ASSERT_TRUE(mine && foreign && doomed);
    Tick();
    const int32_t staleId = doomed->entityID;
    doomed->SetState(EntityNS::STATE_KILLED, true);
    Tick(2);
    ASSERT_EQ(projectiles.At(staleId), nullptr) << "the doomed one is gone";
    const int32_t mineId = mine->entityID, foreignId = foreign->entityID;

    const auto counts = [&] {
        std::vector<double> c{static_cast<double>(projectiles.ProjectileCount()), static_cast<double>(me.health),
                              static_cast<double>(other.health)};
        projectiles.ForEachLive([&](ProjectileNS::Entity& p) {
            c.push_back(p.x);
            c.push_back(p.y);
            c.push_back(p.spx);
            c.push_back(p.spy);
            c.push_back(p.baseAttack.attack);
        });
        return c;
    };
    // 48's record after the id: a position, a speed and an attack, here all of no value.
    const auto report = [](int32_t id, double value) {
        Kelvane::ByteStream b = VarIntsBody({id});
        for (int i = 0; i < 4; ++i) b.WriteDouble(value);
        b.WriteVarInt(INT32_MAX);
        return b;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> before = counts();
    struct Row {
        const char* what;
        RawClient* client;
        int32_t packet;
        Kelvane::ByteStream body;
        int repeats = 1;
    };
    const Row rows[] = {
        {"48 on its own projectile with NaN fields", &attacker, ServerBoundId::SP_PROJECTILE_ALL_DATA, report(mineId, nan)},
        {"48 on another player's", &attacker, ServerBoundId::SP_PROJECTILE_ALL_DATA, report(foreignId, 1.0e300)},
        {"48 on a stale id", &attacker, ServerBoundId::SP_PROJECTILE_ALL_DATA, report(staleId, 0.0)},
        {"48 on an id never made", &attacker, ServerBoundId::SP_PROJECTILE_ALL_DATA, report(4000, 0.0)},
        {"48 on 2^31-1", &attacker, ServerBoundId::SP_PROJECTILE_ALL_DATA, report(INT32_MAX, nan)},
        {"48 from a session without a player", &early, ServerBoundId::SP_PROJECTILE_ALL_DATA, report(mineId, 0.0)},
        {"49 on its own projectile", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({mineId})},
        {"49 on another player's", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({foreignId})},
        {"49 on a stale id", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({staleId})},
        {"49 on 2^31-1", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({INT32_MAX})},
        {"49 on INT32_MIN", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({INT32_MIN})},
        {"49 with bytes after the id", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({mineId, 1})},
        {"49 every tick", &attacker, ServerBoundId::SP_PROJECTILE_KILLED, VarIntsBody({foreignId}), 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        for (int i = 0; i < r.repeats; ++i) KvTest::Logged([&] { Send(*r.client, r.packet, r.body); });
        Tick(2);
        EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        EXPECT_EQ(counts(), before);
        EXPECT_FALSE(a->IsRequestClose());
    }
}

TEST_F(HostileTest, NoBlockIsPlacedOverAnNpc)
{
    using namespace BlockTest;
    BlockWorld content;
    const ServerHarness::StopsFirst stopsFirst(h); // before the content its players' items name goes
    h.blocks.blocks = content.blocks.blocks;
    NameIdMapper& names = RootRegistry(ModKind::NPC);
    const int32_t cow = names.Register("cow");
    NpcRegistry registry;
    registry.ResizeTypes();
    registry.ResizeAIs();
    NpcTypeRecord& t = registry.Type(cow);
    t.width = 20;
    t.height = 20;
    t.health = 10;
    t.friendly = true;
    NpcRegistry* const savedRegistry = g_npcRegistry;
    g_npcRegistry = &registry;
    struct Restore {
        NpcRegistry* saved;
        ~Restore() { g_npcRegistry = saved; }
    } restore{savedRegistry};
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker;
    Session* a = nullptr;
    KvTest::Logged([&] { a = Make(SessionNS::IN_GAME, attacker); });
    ASSERT_NE(a, nullptr);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    me.backpackInventory->GetSlot(1)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(DIRT_ITEM), 5));
    me.heldSlot = 1;
    NpcNS::NpcServer& npcs = h.server->Npcs()->Npcs();
    // The cow stands on the floor at units 515-516, rows 398-399.
    NpcNS::Entity& standing = npcs.Create(cow, 515 * 16.0 + 4, FLOOR_ROW * 16.0 - 20, 0, 0);
    standing.noMove = 1;
    Tick();
    const auto unit = [&](int x, int y) { return h.server->Chunks()->FindUnit(x, y)->FrontID(); };
    const auto npcCount = [&] {
        int32_t n = 0;
        npcs.ForEachLive([&](NpcNS::Entity&) { ++n; });
        return n;
    };
    const int64_t dirtBefore = me.CountItems(DIRT_ITEM);
    const int32_t npcsBefore = npcCount(), healthBefore = standing.health;
    const auto place = [](int x, int y, int cell, int block) { return VarIntsBody({x, y, cell, 1, block, 0}); };
    for (const auto& at : std::vector<std::pair<int, int>>{{515, 399}, {516, 398}, {515, 398}}) {
        SCOPED_TRACE("unit " + std::to_string(at.first) + ", " + std::to_string(at.second));
        KvTest::Logged([&] { Send(attacker, ServerBoundId::PLACE_BLOCK, place(at.first, at.second, 1, DIRT)); });
        Tick(2);
        EXPECT_EQ(unit(at.first, at.second), 0u) << "the cow's place stays free";
        EXPECT_EQ(me.CountItems(DIRT_ITEM), dirtBefore);
        EXPECT_EQ(npcCount(), npcsBefore);
        EXPECT_EQ(standing.health, healthBefore);
        EXPECT_FALSE(a->IsRequestClose());
    }
    // Beside the cow (and clear of the player) the same placement lands.
    KvTest::Logged([&] { Send(attacker, ServerBoundId::PLACE_BLOCK, place(518, 399, 1, DIRT)); });
    Tick(2);
    EXPECT_EQ(unit(518, 399), uint32_t(DIRT));
    EXPECT_EQ(me.CountItems(DIRT_ITEM), dirtBefore - 1);
}

TEST_F(HostileTest, ChatFloodsAndListRequestsChangeNothingAndAnHonestPlayerKeepsChatting)
{
    KvTest::ContainerWorld& cw = containerWorld.emplace();
    using KvTest::ContainerItems;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    honest = std::make_unique<HonestClient>("Honest");
    ASSERT_TRUE(honest->Connect(h.server->Port()));
    KvTest::Logged([&] { ASSERT_TRUE(TickUntil([&] { return honest->events.local != nullptr; })); });
    honestSession = h.Last();
    ASSERT_TRUE(TickUntil([&] { return honestSession->state == SessionNS::IN_GAME; }));
    honestState = StateOf(*h.Sessions().PlayerOf(*honestSession));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_TRUE(a && e);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.backpackInventory->GetSlot(10)->PushStack(cw.items.Stack(ContainerItems::DIRT, 10));
    const auto counts = [&] {
        return std::vector<int64_t>{h.server->Players()->PlayerCount(), Blocks(), me.CountItems(ContainerItems::DIRT),
                                    static_cast<int64_t>(h.server->World().blacklist.size())};
    };
    const std::vector<int64_t> before = counts();
    Tick(3);
    honest->events.chatLines.clear();
    attacker.ClearPackets();
    early.ClearPackets();

    struct Row {
        const char* what;
        RawClient* client;
        int32_t id;
        Kelvane::ByteStream body;
        int copies;
        bool fails;
    };
    const Row rows[] = {
        {"30 with bytes after it", &attacker, ServerBoundId::PLAYER_LIST_REQUEST, VarIntsBody({1}), 1, true},
        {"30 before the join", &early, ServerBoundId::PLAYER_LIST_REQUEST, Kelvane::ByteStream(), 50, false},
        {"27 before the join", &early, ServerBoundId::CHAT, StringBody("sneak"), 50, false},
        {"a flood of 30", &attacker, ServerBoundId::PLAYER_LIST_REQUEST, Kelvane::ByteStream(), 2000, false},
        {"a flood of 27", &attacker, ServerBoundId::CHAT, StringBody(std::string(255, 'z')), 2000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        Snapshot();
        // Every copy in one update, as a flooding client writes them.
        for (int i = 0; i < r.copies; ++i) r.client->Send(r.id, r.body);
        r.client->Pump();
        KvTest::Logged([&] { Tick(); });
        Check();
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed);
        }
        EXPECT_EQ(counts(), before);
        EXPECT_FALSE(a->IsRequestClose());
    }
    Tick(3);
    attacker.Pump();
    early.Pump();
    // The floods were answered within the sessions' budgets; the early session was answered nothing.
    EXPECT_LE(attacker.Count(ClientBoundId::PLAYER_LIST), size_t(ChatServer::LIST_BURST));
    EXPECT_EQ(early.Count(ClientBoundId::PLAYER_LIST), 0u);
    EXPECT_EQ(honest->events.chatLines.size(), size_t(ChatServer::LINE_BURST));
    EXPECT_EQ(early.ChatLines().size(), 0u);
    // The honest player keeps chatting, heard by the attacker too.
    honest->events.chatLines.clear();
    attacker.ClearPackets();
    ASSERT_TRUE(honest->writer->WriteChatPacket("still here"));
    ASSERT_TRUE(TickUntil([&] { return !honest->events.chatLines.empty(); }));
    attacker.Pump();
    EXPECT_EQ(honest->events.chatLines, std::vector<std::string>{"<Honest> still here"});
    EXPECT_EQ(attacker.ChatLines(), std::vector<std::string>{"<Honest> still here"});
}

TEST_F(HostileTest, AdvancementRequestsAnswerOnceATickAndFinishOnlyTheScreensAdvancements)
{
    AdvancementTest::TestAdvancements table;
    table.Add("root", AdvanceNS::OPEN_ADVANCE_UI).broadcase = true;
    table.Add("gem", AdvanceNS::GET_ITEM, 999999, 1);
    table.Add("after_gem", AdvanceNS::OPEN_ADVANCE_UI, 0, 2);
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early, waiting;
    Session* a = nullptr;
    Session* e = nullptr;
    Session* w = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
        w = Make(SessionNS::AWAITING_CHARACTER, waiting);
    });
    ASSERT_TRUE(a && e && w);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    ASSERT_EQ(me.advancements.Words().size(), 1u);
    // The join's own answer (its first 67) is taken in before counting.
    Tick(2);
    for (RawClient* c : {&attacker, &early, &waiting}) c->Pump();
    EXPECT_EQ(attacker.Count(ClientBoundId::ADVANCEMENT_SET), 1u) << "a joined player is told its set";
    attacker.ClearPackets();
    early.ClearPackets();
    waiting.ClearPackets();

    struct Row {
        const char* what;
        RawClient* client;
        Kelvane::ByteStream body;
        bool fails;
    };
    const Row rows[] = {
        {"before the handshake's login", &early, Kelvane::ByteStream(), false},
        {"before the character", &waiting, Kelvane::ByteStream(), false},
        {"a body", &attacker, VarIntsBody({1}), true},
        {"a long body", &attacker, BodyOf(ServerBoundId::ADVANCEMENT_REQUEST, Body::OVERLONG), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        KvTest::Logged([&] { Send(*r.client, ServerBoundId::ADVANCEMENT_REQUEST, r.body); });
        Tick(2);
        r.client->Pump();
        if (r.fails) {
            EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        }
        EXPECT_EQ(r.client->Count(ClientBoundId::ADVANCEMENT_SET), 0u);
        EXPECT_EQ(r.client->Count(ClientBoundId::ADVANCEMENT_STATE), 0u);
        EXPECT_EQ(me.advancements.Words()[0], 0u);
    }

    // The flood: a thousand requests in one tick.
    for (int i = 0; i < 1000; ++i) attacker.Send(ServerBoundId::ADVANCEMENT_REQUEST);
    attacker.Pump();
    Snapshot();
    KvTest::Logged([&] { Tick(); });
    Check();
    Tick(2);
    attacker.Pump();
    EXPECT_EQ(attacker.Count(ClientBoundId::ADVANCEMENT_SET), 1u) << "one answer, whatever the flood";
    // The screen's two advancements, once each, the one under the gem too (a parent holds nothing
    // back); the gem's waits on what never came.
    EXPECT_EQ(attacker.Count(ClientBoundId::ADVANCEMENT_STATE), 2u) << "the screen's advancements, once each";
    EXPECT_EQ(me.advancements.Words()[0], 0x50000000u) << "root and after_gem, not the gem";
    Kelvane::ByteStream answer = attacker.Last(ClientBoundId::ADVANCEMENT_SET);
    EXPECT_EQ(AdvancementPackets::ReadWords(answer, 4), (std::vector<uint32_t>{0x50000000u}));
    EXPECT_FALSE(a->IsRequestClose()) << "an honest request answers the session";

    // The next request answers again.
    attacker.ClearPackets();
    KvTest::Logged([&] { Send(attacker, ServerBoundId::ADVANCEMENT_REQUEST); });
    Tick(2);
    attacker.Pump();
    EXPECT_EQ(attacker.Count(ClientBoundId::ADVANCEMENT_SET), 1u);
    EXPECT_EQ(attacker.Count(ClientBoundId::ADVANCEMENT_STATE), 0u);
}

// A mod window open on a hosted server: clicks and splits past its cells, closes and actions of
// windows that are not open, and script container requests (51) naming nothing neither make nor
// lose items; what was left in the window's cells comes back to the player when it closes, and a
// close of a window that is gone changes nothing.
TEST_F(HostileTest, ModWindowPacketsNeitherMakeNorLoseItems)
{
    testItems.emplace();
    // The window type of the test (the harness loads no mod content); the harness's own, if any,
    // comes back afterwards.
    struct Types {
        ModUIRegistry* previous = g_modUIRegistry;
        ModUIRegistry registry;
        ~Types() { g_modUIRegistry = previous; }
    } types;
    ModUIRegistry& windows = types.registry;
    const int32_t type = windows.Add(ModUIType());
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient c;
    Session* s = nullptr;
    KvTest::Logged([&] { s = Make(SessionNS::IN_GAME, c); });
    ASSERT_NE(s, nullptr);
    Tick();
    ASSERT_NE(s->itemUIs, nullptr);
    PlayerNS::Entity* p = h.Sessions().PlayerOf(*s);
    ASSERT_NE(p, nullptr);
    constexpr int DIRT = KvTest::TestItems::DIRT;
    p->backpackInventory->GetSlot(0)->PushStack(ItemStack::Create(g_itemRegistry->GetItemByID(DIRT), 20));

    ModUIRecord record;
    record.typeId = type;
    record.x = WorldNS::PixelToUnit(p->x);
    record.y = WorldNS::PixelToUnit(p->y);
    auto window = std::make_shared<ModUI>(s->itemUIs.get(), type, GuiHookData(), true);
    window->AddCell(1, 0, 0, 32, 32);
    window->AddCell(2, 40, 0, 32, 32);
    s->itemUIs->RequestModUI(record, window);
    Tick();
    const GuiId id = GuiIds::FIRST_MOD;
    ASSERT_EQ(s->itemUIs->FindUI(id), window.get());
    // Five dirt wait in the window's second cell.
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({1, 0, 0, 0})); });
    Kelvane::ByteStream put;
    put.WriteVarInt(id);
    put.WriteVarInt(5);
    put.WriteVarUInt(1);
    put.WriteInt32(1);
    put.WriteInt32(5);
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_POSITIONS, put); });
    ASSERT_EQ(CellRef(window->GetTempSlot(1)).Count(), 5);
    const auto total = [&] { return p->CountItems(DIRT) + CellRef(window->GetTempSlot(1)).Count(); };
    const int64_t before = total();
    ASSERT_EQ(before, 20);

    const auto split = [](int32_t gui, int32_t sum, uint32_t n, std::vector<std::pair<int32_t, int32_t>> entries) {
        Kelvane::ByteStream b;
        b.WriteVarInt(gui);
        b.WriteVarInt(sum);
        b.WriteVarUInt(n);
        for (const auto& e : entries) {
            b.WriteInt32(e.first);
            b.WriteInt32(e.second);
        }
        return b;
    };
    struct Row {
        const char* what;
        int32_t id;
        Kelvane::ByteStream body;
    };
    const Row rows[] = {
        {"a click past the window's cells", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({id, 2, 0, 0})},
        {"a click on slot -1 of the window", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({id, -1, 0, 0})},
        {"a click on slot 2^31-1 of the window", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({id, INT32_MAX, 1, 0})},
        {"a click on a window never opened", ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({id + 1, 0, 0, 0})},
        {"a split past the window's cells", ServerBoundId::BLOCK_UI_POSITIONS, split(id, 15, 1, {{2, 15}})},
        {"a split whose sum wraps on the window", ServerBoundId::BLOCK_UI_POSITIONS,
         split(id, 2, 2, {{0, INT32_MAX}, {1, INT32_MIN + 3}})},
        {"a split past the held count into the window", ServerBoundId::BLOCK_UI_POSITIONS, split(id, 40, 1, {{0, 40}})},
        {"an action of the window", ServerBoundId::BLOCK_UI_ACTION, VarIntsBody({id, 1, 0})},
        {"a close of a window never opened", ServerBoundId::CLOSE_BLOCK_UI, VarIntsBody({id + 1})},
        {"a script's close of a window never opened", ServerBoundId::CLOSE_BLOCK_UI_2, VarIntsBody({id + 1})},
        {"a script's close of window 2^31-1", ServerBoundId::CLOSE_BLOCK_UI_2, VarIntsBody({INT32_MAX})},
        {"51 naming a container key nothing registered", ServerBoundId::OPEN_GUI_REMOTE, VarIntsBody({0, 77, 0, 0})},
        {"51 with mod index -1", ServerBoundId::OPEN_GUI_REMOTE, VarIntsBody({-1, 1, 0, 0})},
        {"51 past the mod list", ServerBoundId::OPEN_GUI_REMOTE, VarIntsBody({99999, 1, 0, 0})},
        {"51 naming the mod window's id", ServerBoundId::OPEN_GUI_REMOTE, VarIntsBody({0, id, 0, 0})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KvTest::Logged([&] { Send(c, r.id, r.body); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(s->IsRequestClose());
        EXPECT_EQ(total(), before);
        EXPECT_EQ(s->itemUIs->FindUI(id), window.get()) << "the window stays open";
    }
    // The player closes it: the cell's dirt comes back; closing and clicking it again do nothing.
    KvTest::Logged([&] { Send(c, ServerBoundId::CLOSE_BLOCK_UI_2, VarIntsBody({id})); });
    EXPECT_EQ(s->itemUIs->FindUI(id), nullptr);
    EXPECT_EQ(p->CountItems(DIRT), before);
    for (int32_t packet : {ServerBoundId::CLOSE_BLOCK_UI_2, ServerBoundId::CLOSE_BLOCK_UI}) {
        KvTest::Logged([&] { Send(c, packet, VarIntsBody({id})); });
        EXPECT_EQ(p->CountItems(DIRT), before);
    }
    KvTest::Logged([&] { Send(c, ServerBoundId::BLOCK_UI_OPERATION, VarIntsBody({id, 1, 0, 0})); });
    EXPECT_EQ(p->CountItems(DIRT), before);
    EXPECT_FALSE(s->IsRequestClose());
    // The test's items go before the player is saved at the shutdown.
    for (const std::shared_ptr<Inventory>& inventory : {p->backpackInventory, p->mouseInventory})
        for (int i = 0; i < inventory->GetSlotCount(); ++i) inventory->GetSlot(i)->ClearStack();
}

namespace {

// What reaches the mods' readers of server-bound 52.
class CountingModPackets : public ModPacketReceiver {
public:
    void OnServerBound(Mod&, PlayerNS::Entity&, Kelvane::ByteStream& payload) override
    {
        ++messages;
        bytes += payload.Count();
    }
    void OnClientBound(Mod&, Kelvane::ByteStream&) override { ++clientBound; }
    int64_t messages = 0;
    int64_t bytes = 0;
    int64_t clientBound = 0;
};

Kelvane::ByteStream HostileModPacket(uint32_t index, uint32_t length, size_t present, size_t trailing = 0)
{
    Kelvane::ByteStream b;
    b.WriteVarUInt(index);
    b.WriteVarUInt(length);
    const std::string bytes(present + trailing, 'm');
    b.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return b;
}

} // namespace

// Hostile mod packets (52) against one loaded mod: indexes outside the list, lengths past the bytes
// or the limit, bytes after the payload, a session not in game, and floods of many small and a few
// large messages in one tick. Only whole messages of a loaded mod from a player in game reach the
// mod's reader, at most the session's share per tick; items are neither made nor lost and the
// session stays.
TEST_F(HostileTest, ModPacketsReachOnlyLoadedModsWithinTheSessionsShare)
{
    KvTest::ContainerWorld& cw = containerWorld.emplace();
    using KvTest::ContainerItems;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    CountingModPackets counter;
    h.server->Reader()->SetModPackets(&counter);
    RawClient attacker;
    Session* a = nullptr;
    KvTest::Logged([&] { a = Make(SessionNS::IN_GAME, attacker); });
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    me.backpackInventory->GetSlot(10)->PushStack(cw.items.Stack(ContainerItems::DIRT, 10));
    const int64_t itemsBefore = me.CountItems(ContainerItems::DIRT);

    struct Row {
        const char* what;
        Kelvane::ByteStream body;
        bool fails;
        int64_t delivered;
    };
    const uint32_t limit = ModPackets::MAX_MOD_PACKET_BYTES;
    const Row rows[] = {
        {"mod 0, 4 bytes", HostileModPacket(0, 4, 4), false, 1},
        {"mod 0, no bytes", HostileModPacket(0, 0, 0), false, 1},
        {"mod 0 at the limit", HostileModPacket(0, limit, limit), false, 1},
        {"index -1", HostileModPacket(0xFFFFFFFFu, 4, 4), false, 0},
        {"index past the list", HostileModPacket(1, 4, 4), false, 0},
        {"index 2^31-1", HostileModPacket(0x7FFFFFFFu, 4, 4), false, 0},
        {"length past the bytes", HostileModPacket(0, 100, 3), true, 0},
        {"length 2^32-1", HostileModPacket(0, 0xFFFFFFFFu, 8), true, 0},
        {"length over the limit", HostileModPacket(0, limit + 1, limit + 1), true, 0},
        {"bytes after the payload", HostileModPacket(0, 4, 4, 2), true, 0},
        {"no length", [] { Kelvane::ByteStream b; b.WriteVarUInt(0); return b; }(), true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        const int64_t heard = counter.messages;
        KvTest::Logged([&] { Send(attacker, ServerBoundId::MOD_SERVER_BOUND_PACKET, r.body); });
        EXPECT_EQ(h.server->Reader()->FailedPackets() > failed, r.fails);
        EXPECT_EQ(counter.messages - heard, r.delivered);
        EXPECT_FALSE(a->IsRequestClose());
        EXPECT_EQ(me.CountItems(ContainerItems::DIRT), itemsBefore);
    }

    // Floods within one tick: many small messages, then a few large ones; the next tick has a
    // new share.
    const auto flood = [&](int n, uint32_t size) {
        const int64_t heard = counter.messages;
        for (int i = 0; i < n; ++i) attacker.Send(ServerBoundId::MOD_SERVER_BOUND_PACKET, HostileModPacket(0, size, size));
        attacker.Pump();
        KvTest::Logged([&] { Tick(); });
        return counter.messages - heard;
    };
    EXPECT_EQ(flood(500, 8), int64_t(ModPackets::MOD_PACKETS_PER_TICK));
    EXPECT_EQ(flood(20, 60000), int64_t(ModPackets::MOD_PACKET_BYTES_PER_TICK / 60000));
    EXPECT_EQ(flood(1, 8), 1);
    EXPECT_GT(h.server->Reader()->DroppedModPackets(), 0u);
    EXPECT_FALSE(a->IsRequestClose());

    // A session not in game is heard by no mod.
    RawClient early;
    KvTest::Logged([&] { ASSERT_NE(Make(SessionNS::HANDSHAKE_ACCEPTED, early), nullptr); });
    const int64_t heard = counter.messages;
    KvTest::Logged([&] { Send(early, ServerBoundId::MOD_SERVER_BOUND_PACKET, HostileModPacket(0, 4, 4)); });
    EXPECT_EQ(counter.messages, heard);
    EXPECT_EQ(me.CountItems(ContainerItems::DIRT), itemsBefore);
    h.server->Reader()->SetModPackets(nullptr);
}

// The backpack's sort button (server-bound 32) against a hostile client: a body after the id fails
// the packet before anything moves, a session without a player sorts nothing, and a flood sorts
// once a tick (the rest dropped and counted). An honest sort merges and orders the forty backpack
// cells and leaves the hot bar alone; nothing is made or lost either way.
TEST_F(HostileTest, BackpackSortsNeitherMakeNorLoseItemsAndAFloodSortsOnceATick)
{
    KvTest::ContainerWorld& cw = containerWorld.emplace();
    using KvTest::ContainerItems;
    gate->OpenOrigin();
    ASSERT_TRUE(TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    RawClient attacker, early;
    Session* a = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        a = Make(SessionNS::IN_GAME, attacker);
        e = Make(SessionNS::HANDSHAKE_ACCEPTED, early);
    });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(a->state, SessionNS::IN_GAME);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*a);
    Inventory& bag = *me.backpackInventory;
    // The hot bar's cell 0 and scattered, unmerged stacks in the backpack.
    const auto scatter = [&] {
        for (int i = 0; i < 50; ++i) bag.GetSlot(i)->ClearStack();
        bag.GetSlot(0)->PushStack(cw.items.Stack(ContainerItems::DIRT, 3));
        bag.GetSlot(12)->PushStack(cw.items.Stack(ContainerItems::DIRT, 10));
        bag.GetSlot(30)->PushStack(cw.items.Stack(ContainerItems::STONE, 5));
        bag.GetSlot(45)->PushStack(cw.items.Stack(ContainerItems::DIRT, 60));
        bag.GetSlot(49)->PushStack(cw.items.Stack(ContainerItems::STONE, 7));
    };
    using Cell = std::pair<int32_t, int32_t>;
    const auto cells = [&] {
        std::vector<Cell> out;
        for (int i = 0; i < 50; ++i) {
            const Slot& s = *bag.GetSlot(i);
            out.push_back(s.IsEmpty() ? Cell{0, 0} : Cell{s.GetStack()->ItemId(), s.GetStack()->GetStackSize()});
        }
        return out;
    };
    const auto items = [&] { return me.CountItems(ContainerItems::DIRT) * 1000 + me.CountItems(ContainerItems::STONE); };
    scatter();
    const std::vector<Cell> scattered = cells();
    const int64_t before = items();

    Kelvane::ByteStream extra;
    extra.WriteVarInt(7);
    const struct {
        const char* what;
        RawClient* client;
        int32_t copies;
        const Kelvane::ByteStream* body;
        bool fails, sorts;
    } rows[] = {
        {"a body after the id", &attacker, 1, &extra, true, false},
        {"before the join", &early, 1, nullptr, false, false},
        {"an honest sort", &attacker, 1, nullptr, false, true},
        {"a flood of 1000 in one tick", &attacker, 1000, nullptr, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scatter();
        const uint64_t failed = h.server->Reader()->FailedPackets();
        const uint64_t dropped = h.server->Reader()->DroppedSorts();
        KvTest::Logged([&] {
            for (int32_t k = 0; k < r.copies; ++k) r.client->Send(ServerBoundId::SORT_BACKPACK, r.body ? *r.body : Kelvane::ByteStream());
            r.client->Pump();
            Snapshot();
            Tick();
            Check();
        });
        EXPECT_EQ(items(), before);
        EXPECT_EQ(h.server->Reader()->FailedPackets() - failed, r.fails ? 1u : 0u);
        EXPECT_EQ(h.server->Reader()->DroppedSorts() - dropped, uint64_t(r.copies - 1));
        EXPECT_FALSE(a->IsRequestClose());
        const std::vector<Cell> now = cells();
        EXPECT_EQ(now[0], (Cell{ContainerItems::DIRT, 3})) << "the hot bar is not sorted";
        if (!r.sorts) {
            EXPECT_EQ(now, scattered);
            continue;
        }
        // Merged and packed to the front of the backpack, the higher id first.
        const std::vector<Cell> backpack(now.begin() + 10, now.begin() + 14);
        EXPECT_EQ(backpack, (std::vector<Cell>{{ContainerItems::STONE, 12}, {ContainerItems::DIRT, 64},
                                               {ContainerItems::DIRT, 6}, {0, 0}}));
    }
    // The flood is over: the next tick sorts again.
    scatter();
    KvTest::Logged([&] { Send(attacker, ServerBoundId::SORT_BACKPACK); });
    EXPECT_NE(cells(), scattered);
    EXPECT_EQ(items(), before);
}

// Server-bound 27 from a hostile session: lines of every shape (the longest and one byte longer,
// NULs, bad UTF-8, formats, numbers past int32 and past the world, open quotes, commands no one
// may use, items by their shown names) are answered or dropped and change no block, player or session; before the join a line
// is dropped unanswered; a flood is held to the session's budget, and the others chat on.
TEST_F(HostileTest, ChatLinesChangeNothingAndAFloodIsHeldToItsBudget)
{
    gate->OpenAll();
    honest = std::make_unique<HonestClient>("Honest");
    ASSERT_TRUE(honest->Connect(h.server->Port()));
    ASSERT_TRUE(TickUntil([&] { return honest->events.local != nullptr; }));
    honestSession = h.Last();
    ASSERT_TRUE(TickUntil([&] { return honestSession->state == SessionNS::IN_GAME && honestSession->view.knownSections.Count() > 0; }));
    honestState = StateOf(*h.Sessions().PlayerOf(*honestSession));
    RawClient c;
    Session* s = nullptr;
    KvTest::Logged([&] { s = Make(SessionNS::IN_GAME, c); });
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->IsInGame());
    const std::string name = s->name.Str();
    const int64_t blocksBefore = Blocks();
    const int32_t playersBefore = h.server->Players()->PlayerCount();
    Tick(ChatServer::LINE_BURST * ChatServer::LINE_REFILL_TICKS);

    const struct {
        std::string line;
        const char* answer; // to the sender alone; "chat": everyone's "<name> line"; null: nothing
        size_t read = std::string::npos; // the bytes of the line the server reads (a packet string ends at a NUL)
    } rows[] = {
        {std::string(255, 'x'), "chat"},
        {std::string(256, 'x'), nullptr},
        {std::string("a\0b\0", 4), "chat", 1},
        {"\xff\xfe\xc0\x80", nullptr},
        {"/x \x1b[2J", nullptr},
        {"%n%s%x%99999d", "chat"},
        {"/x 2147483648", "Unknown command."},
        {"/x -2147483649", "Unknown command."},
        {"/" + std::string(254, '9'), "Unknown command."},
        {"/tp 30000001 -30000001", "Unknown command."},
        {"/who \"open", "Unknown command."},
        {"/", "Unknown command."},
        {"/op me 3", "Unknown command."},
        // An item by its shown name, or a long word close to none: no item and no list of names.
        {"/give me bucket", "Unknown command."},
        {"/give me " + std::string(200, 'b'), "Unknown command."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line.substr(0, 40));
        const size_t mine = c.ChatLines().size(), theirs = honest->events.chatLines.size();
        KvTest::Logged([&] { Send(c, ServerBoundId::CHAT, StringBody(row.line)); });
        Tick(ChatServer::LINE_REFILL_TICKS);
        c.Pump();
        if (!row.answer) {
            EXPECT_EQ(c.ChatLines().size(), mine);
            EXPECT_EQ(honest->events.chatLines.size(), theirs);
        } else if (std::string(row.answer) == "chat") {
            ASSERT_EQ(honest->events.chatLines.size(), theirs + 1);
            EXPECT_EQ(honest->events.chatLines.back(), "<" + name + "> " + row.line.substr(0, row.read));
        } else {
            ASSERT_EQ(c.ChatLines().size(), mine + 1);
            EXPECT_EQ(c.ChatLines().back(), row.answer);
            EXPECT_EQ(honest->events.chatLines.size(), theirs) << "errors go to the sender alone";
        }
        EXPECT_FALSE(s->IsRequestClose());
    }
    // Before the join a line is dropped unanswered.
    for (int32_t state : {SessionNS::CONNECTED, SessionNS::HANDSHAKE_ACCEPTED, SessionNS::AWAITING_CHARACTER}) {
        RawClient early;
        Session* e = nullptr;
        KvTest::Logged([&] { e = Make(state, early); });
        ASSERT_NE(e, nullptr);
        const size_t theirs = honest->events.chatLines.size();
        KvTest::Logged([&] { Send(early, ServerBoundId::CHAT, StringBody("/help me early")); });
        Tick(2);
        EXPECT_EQ(early.ChatLines().size(), 0u) << "state " << state;
        EXPECT_EQ(honest->events.chatLines.size(), theirs) << "state " << state;
        early.client.Close();
    }
    // A flood: at most a burst of lines is heard.
    Tick(ChatServer::LINE_BURST * ChatServer::LINE_REFILL_TICKS);
    const size_t theirs = honest->events.chatLines.size();
    for (int i = 0; i < 400; ++i) c.Send(ServerBoundId::CHAT, StringBody("flood"));
    c.Pump();
    Tick(2);
    EXPECT_EQ(honest->events.chatLines.size() - theirs, static_cast<size_t>(ChatServer::LINE_BURST));
    // The flooding session and the honest one chat on once the budget has refilled.
    Tick(ChatServer::LINE_REFILL_TICKS * 2);
    KvTest::Logged([&] { Send(c, ServerBoundId::CHAT, StringBody("still here")); });
    Tick(2);
    EXPECT_EQ(honest->events.chatLines.back(), "<" + name + "> still here");

    EXPECT_EQ(Blocks(), blocksBefore);
    EXPECT_EQ(h.server->Players()->PlayerCount(), playersBefore);
    EXPECT_FALSE(s->IsRequestClose());
}
