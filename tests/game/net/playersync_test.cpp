// The server's player sync to sessions, the client's local-player send, and a second client on
// the in-process transport watching the first walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "game/containers/containerfixture.h"
#include "net/clientboundwriter.h"
#include "net/localplayersync.h"
#include "net/playersync.h"
#include "net/serverboundreader.h"
#include "netfixture.h"
#include "players/playerpackets.h"
#include "players/playerproperties.h"

using namespace NetTest;
using Kelvane::ByteStream;
using SessionNS::Session;

namespace {

struct Frame {
    uint32_t id;
    std::vector<uint8_t> body;
};

// The frames queued on an engine session since the last call, which empties its send stream.
std::vector<Frame> TakeFrames(Kelvane::Session& session)
{
    std::vector<Frame> out;
    ByteStream& in = session.sendStream;
    while (in.ReadableCount() > 0) {
        const uint32_t length = in.ReadVarUInt();
        ByteStream body;
        body.AddBatch(in.ReadPointer(), length);
        in.Skip(length);
        const uint32_t id = body.ReadVarUInt();
        out.push_back(Frame{id, std::vector<uint8_t>(body.ReadPointer(), body.ReadPointer() + body.ReadableCount())});
    }
    in.Clear();
    return out;
}

std::vector<uint32_t> Ids(const std::vector<Frame>& frames)
{
    std::vector<uint32_t> ids;
    for (const Frame& f : frames) ids.push_back(f.id);
    return ids;
}

size_t CountOf(const std::vector<Frame>& frames, uint32_t id)
{
    size_t n = 0;
    for (const Frame& f : frames) n += f.id == id;
    return n;
}

// Sessions and players of a server without a network: what the sync writes stays in the engine
// sessions' send streams.
class PlayerSyncTest : public testing::Test {
protected:
    static constexpr int N = 3;

    PlayerSyncTest()
    {
        world.worldName = "sync";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.clock = [] { return uint64_t(1000); };
        c.sendWorldClock = [this](Session&) { ++clocks; };
        sessions.SetContext(c);
        for (int i = 0; i < N; ++i) {
            std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine[i]);
            sessions.Add(entity);
            s[i] = static_cast<Session*>(entity.get());
            s[i]->state = SessionNS::IN_GAME;
            s[i]->name = "P" + std::to_string(i);
            Account account;
            account.name = s[i]->name;
            s[i]->playerSlot = players.CreatePlayer(512.0 * 16, 380.0 * 16, account);
            s[i]->view.SetViewCenter(512, 390);
            p[i] = players.GetPlayer(s[i]->playerSlot);
            // Standing still: nothing to send once known.
            p[i]->SetState(EntityNS::STATE_STAND, true);
        }
    }

    void Sync() { PlayerNS::SyncPlayersToSessions({&sessions, &players, &writer}); }
    std::vector<Frame> Take(int i) { return TakeFrames(engine[i]); }
    // Sync, keeping what session i was sent and dropping the others'.
    std::vector<Frame> SyncFor(int i)
    {
        Sync();
        std::vector<Frame> kept;
        for (int j = 0; j < N; ++j) {
            std::vector<Frame> f = Take(j);
            if (j == i) kept = f;
        }
        return kept;
    }

    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions{false};
    Kelvane::Session engine[N];
    Session* s[N] = {};
    PlayerNS::Entity* p[N] = {};
    int clocks = 0;
};

TEST_F(PlayerSyncTest, ANewPlayerArrivesWholeThenOnlyItsChanges)
{
    Sync();
    const std::vector<Frame> first = Take(0);
    // Two other players: each a creation and its 29 properties; nothing of its own player.
    EXPECT_EQ(CountOf(first, ClientBoundId::PLAYER_ALL_DATA), 2u);
    EXPECT_EQ(CountOf(first, ClientBoundId::PLAYER_PROPERTY), 2u * PlayerNS::PROPERTY_COUNT);
    EXPECT_EQ(CountOf(first, ClientBoundId::PLAYER_MOTION), 0u);
    ByteStream all;
    all.AddBatch(first[0].body.data(), static_cast<unsigned>(first[0].body.size()));
    const PlayerNS::PlayerAllData data = PlayerNS::ReadPlayerAllData(all);
    EXPECT_TRUE(data.entityID == p[1]->entityID || data.entityID == p[2]->entityID);
    // Then every value of the player's watcher: its 105 inventory slots.
    PlayerNS::Entity copy;
    copy.dataWatcher.ReadAll(all);
    EXPECT_EQ(all.ReadableCount(), 0u);

    Take(1);
    Take(2);
    // Nothing moved or changed: nothing at all. Standing still with speed 0 sends no motion.
    Sync();
    for (int i = 0; i < N; ++i) EXPECT_EQ(Ids(Take(i)), std::vector<uint32_t>()) << i;

    // Health 100 -> 90: one record per session that sees it, none the next tick.
    p[1]->health = 90;
    Sync();
    for (int i : {0, 2}) {
        const std::vector<Frame> f = Take(i);
        ASSERT_EQ(CountOf(f, ClientBoundId::PLAYER_PROPERTY), 1u) << i;
        ByteStream b;
        b.AddBatch(f[0].body.data(), static_cast<unsigned>(f[0].body.size()));
        EXPECT_EQ(b.ReadIntVarLen(), p[1]->entityID);
        EXPECT_EQ(b.ReadIntVarLen(), PlayerNS::PROP_HEALTH);
        EXPECT_EQ(b.ReadInt32(), 90);
    }
    // The owner hears of its own health.
    const std::vector<Frame> own = Take(1);
    EXPECT_EQ(Ids(own), std::vector<uint32_t>({ClientBoundId::PLAYER_PROPERTY}));
    Sync();
    for (int i = 0; i < N; ++i) EXPECT_TRUE(Take(i).empty()) << i;

    // A walk: motion every pass at interval 0, the aim when it changes, the tool use relayed.
    p[2]->x += 3;
    p[2]->spx = 3;
    p[2]->mouseAngle = 0.5f;
    p[2]->actionBroadcast = 1;
    p[2]->actionId = 4;
    Sync();
    EXPECT_EQ(Ids(Take(0)), std::vector<uint32_t>({ClientBoundId::PLAYER_MOTION, ClientBoundId::PLAYER_MOUSE_ANGLE,
                                                   ClientBoundId::PLAYER_TOOL_USE}));
}

TEST_F(PlayerSyncTest, MotionIsPacedByTheSessionsUpdateInterval)
{
    SyncFor(0);
    s[0]->updateInterval = 3;
    int motions = 0;
    for (int t = 0; t < 12; ++t) {
        p[1]->x += 3;
        p[1]->spx = 3;
        motions += static_cast<int>(CountOf(SyncFor(0), ClientBoundId::PLAYER_MOTION));
    }
    EXPECT_EQ(motions, 4);
}

TEST_F(PlayerSyncTest, LeavingTheViewRemovesAndComingBackCreatesAgain)
{
    Sync();
    Take(0);
    p[1]->x = 5000.0 * 16;
    Sync();
    std::vector<Frame> f = Take(0);
    ASSERT_EQ(CountOf(f, ClientBoundId::PLAYER_REMOVE), 1u);
    Sync();
    EXPECT_EQ(CountOf(Take(0), ClientBoundId::PLAYER_REMOVE), 0u);
    p[1]->x = 512.0 * 16;
    Sync();
    EXPECT_EQ(CountOf(Take(0), ClientBoundId::PLAYER_ALL_DATA), 1u);
}

TEST_F(PlayerSyncTest, ADyingPlayerIsNotAnnouncedToANewViewer)
{
    p[1]->dying = 1;
    Sync();
    const std::vector<Frame> f = Take(0);
    EXPECT_EQ(CountOf(f, ClientBoundId::PLAYER_ALL_DATA), 1u) << "only player 2";
    // Its owner learns it is dying, once.
    EXPECT_EQ(CountOf(Take(1), ClientBoundId::LOCAL_PLAYER_DYING), 1u);
    Sync();
    EXPECT_EQ(CountOf(Take(1), ClientBoundId::LOCAL_PLAYER_DYING), 0u);
    EXPECT_EQ(CountOf(Take(0), ClientBoundId::PLAYER_ALL_DATA), 0u);
    p[1]->dying = 0;
    Sync();
    EXPECT_EQ(CountOf(Take(0), ClientBoundId::PLAYER_ALL_DATA), 1u);
}

TEST_F(PlayerSyncTest, ATeleportedPlayerIsSkippedBySessionsBeforeItsOwnAndPlacedForItsOwner)
{
    Sync();
    for (int i = 0; i < N; ++i) Take(i);
    // Sessions are walked in the collection's order: find the teleported player's place in it.
    std::vector<Session*> order;
    sessions.ForEachSession([&](Session& x) { order.push_back(&x); });
    ASSERT_EQ(order.size(), size_t(N));
    Session* mid = order[1];
    PlayerNS::Entity* q = sessions.PlayerOf(*mid);
    q->x += 64;
    q->y -= 32;
    q->teleported = 1;
    q->knockbackPending = 1;
    q->knockbackSpeedX = 2.5;
    Sync();
    std::map<Session*, std::vector<Frame>> got;
    for (int i = 0; i < N; ++i) got[s[i]] = Take(i);
    EXPECT_EQ(CountOf(got[order[0]], ClientBoundId::PLAYER_REMOVE), 1u);
    EXPECT_EQ(CountOf(got[order[2]], ClientBoundId::PLAYER_MOTION), 1u);
    EXPECT_EQ(Ids(got[mid]), std::vector<uint32_t>({ClientBoundId::LOCAL_PLAYER_SPEED, ClientBoundId::LOCAL_PLAYER_TELEPORT}));
    EXPECT_EQ(clocks, 1);
    EXPECT_FALSE(q->teleported);
    EXPECT_EQ(mid->view.centerX, static_cast<int32_t>(std::floor((q->x + q->width / 2) / 16)));
    // The session that skipped it hears of it anew.
    Sync();
    EXPECT_EQ(CountOf(Take(static_cast<int>(std::find(s, s + N, order[0]) - s)), ClientBoundId::PLAYER_ALL_DATA), 1u);
}

// A player moved and killed in the same tick: her client takes a placement for a respawn, so it
// hears of the placement first and of the death after, and shows her dead where she was moved.
TEST_F(PlayerSyncTest, APlayerMovedAndKilledInOneTickIsPlacedBeforeSheDies)
{
    Sync();
    for (int i = 0; i < N; ++i) Take(i);
    PlayerNS::Entity& q = *p[1];
    q.x += 640;
    q.teleported = 1;
    q.dying = 1;
    Sync();
    const std::vector<Frame> own = Take(1);
    std::vector<uint32_t> order;
    for (const uint32_t id : Ids(own))
        if (id == ClientBoundId::LOCAL_PLAYER_TELEPORT || id == ClientBoundId::LOCAL_PLAYER_DYING) order.push_back(id);
    EXPECT_EQ(order, std::vector<uint32_t>({ClientBoundId::LOCAL_PLAYER_TELEPORT, ClientBoundId::LOCAL_PLAYER_DYING}));
    EXPECT_FALSE(q.teleported);
    // Either alone keeps its place in the order.
    q.dying = 0;
    Sync();
    Take(1);
    q.x -= 640;
    q.teleported = 1;
    Sync();
    EXPECT_EQ(CountOf(Take(1), ClientBoundId::LOCAL_PLAYER_TELEPORT), 1u);
}

TEST_F(PlayerSyncTest, SessionsNotInGameHearNothing)
{
    s[0]->state = SessionNS::AWAITING_CHARACTER;
    Sync();
    EXPECT_TRUE(Take(0).empty());
}

// ---- the client side, on the in-process transport ---------------------------------------------------

class TwoClientsTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        h.Start();
        for (auto* c : {&a, &b}) {
            ASSERT_TRUE(c->Connect(h.server->Port()));
            ASSERT_TRUE(Until([&] { return c->events.local != nullptr; }));
        }
    }
    void Pump()
    {
        a.Pump();
        b.Pump();
    }
    bool Until(const std::function<bool()>& done) { return h.TickUntil(done, [this] { Pump(); }); }

    // A test's container world: the server's players hold stacks of its items until the server
    // has shut down, after the test's body, so it outlives the server.
    std::optional<KvTest::ContainerWorld> containerWorld;
    ServerHarness h;
    HonestClient a{"Walker"}, b{"Watcher"};
};

TEST_F(TwoClientsTest, ASecondClientSeesTheFirstWalkSmoothly)
{
    PlayerNS::LocalPlayerSync sync(a.players, *a.writer);
    PlayerNS::Entity& walker = *a.players.GetLocalPlayer();
    const int32_t walkerId = walker.serverID;
    // The watcher hears of the walker.
    ASSERT_TRUE(Until([&] { return b.players.FindByServerID(walkerId) != nullptr; }));
    PlayerNS::Entity& seen = *b.players.FindByServerID(walkerId);

    // The walker walks right at 3 pixels a tick on level ground for three seconds, turning once.
    walker.SetState(EntityNS::STATE_STAND, true);
    double maxLag = 0.0;
    for (int t = 0; t < 180; ++t) {
        walker.StorePrevious();
        walker.spx = t < 120 ? 3.0 : -3.0;
        walker.x += walker.spx;
        walker.facing = t < 120 ? 1 : 0;
        sync.Send();
        Pump();
        h.Tick();
        Pump();
        const double before = seen.x;
        b.players.InterpolateRemotePlayers();
        // No jump beyond the speed (a backlog plays at most 9 ticks a tick; a steady stream far less).
        EXPECT_LE(std::fabs(seen.x - before), 3.0 * 1.5 + 1e-9) << t;
        if (t > 10) maxLag = std::max(maxLag, std::fabs(seen.x - walker.x));
    }
    // The watcher followed within a few ticks of walking.
    EXPECT_LE(maxLag, 3.0 * 4);
    EXPECT_EQ(seen.facing, 0);
    for (int t = 0; t < 10; ++t) {
        sync.Send();
        Pump();
        h.Tick();
        Pump();
        b.players.InterpolateRemotePlayers();
    }
    EXPECT_DOUBLE_EQ(seen.x, walker.x);
    EXPECT_DOUBLE_EQ(h.server->Players()->GetPlayer(walkerId)->x, walker.x);
}

TEST_F(TwoClientsTest, TheLocalSendFollowsItsIntervalAndReportsContactsAndToolUses)
{
    PlayerNS::LocalPlayerSync sync(a.players, *a.writer);
    PlayerNS::Entity& me = *a.players.GetLocalPlayer();
    PlayerNS::Entity& server = *h.server->Players()->GetPlayer(me.serverID);
    sync.SetSendInterval(3);
    // Unchanged, standing still with speed 0: no motion after the first.
    me.SetState(EntityNS::STATE_STAND, true);
    me.StorePrevious();
    sync.Send();
    EXPECT_TRUE(sync.LastStand());
    me.x += 1;
    sync.Send();
    EXPECT_NE(sync.LastX(), me.x) << "between two sends the motion waits";
    sync.Send();
    sync.Send();
    EXPECT_EQ(sync.LastX(), me.x);
    // A landing between two sends carries the motion it happened at.
    me.StorePrevious();
    me.SetState(EntityNS::STATE_STAND, false);
    me.previous.stateBits = 0;
    me.SetState(EntityNS::STATE_STAND, true);
    me.y -= 20;
    me.facing = 1;
    me.mouseAngle = 0.25f;
    me.actionPending = 1;
    me.actionId = 3;
    sync.Send();
    Pump();
    // The server takes the landing report and its tick's block-contact step uses it up.
    ASSERT_TRUE(Until([&] { return server.contactY == me.y; }));
    EXPECT_EQ(server.contactX, me.x);
    EXPECT_EQ(server.contactKind, 0);
    EXPECT_EQ(server.y, me.y);
    EXPECT_EQ(server.facing, 1);
    EXPECT_EQ(server.mouseAngle, 0.25f);
}

} // namespace

// ---- data watchers and scripted containers ----------------------------------------------------


namespace {

PlayerNS::Entity* ServerPlayerNamed(ServerHarness& h, const char* name)
{
    PlayerNS::Entity* found = nullptr;
    h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) {
        if (p.account.name.Str() == name) found = &p;
    });
    return found;
}

int64_t Dirt(const PlayerNS::Entity& p) { return p.CountItems(KvTest::ContainerItems::DIRT); }

} // namespace

TEST_F(PlayerSyncTest, ASlotChangeReachesEveryViewerOnceAndNotTheSessionThatReportedIt)
{
    KvTest::ContainerItems items;
    Sync();
    for (int i = 0; i < N; ++i) Take(i);
    p[0]->backpackInventory->GetSlot(3)->PushStack(items.Stack(KvTest::ContainerItems::DIRT, 5));
    Sync();
    for (int i = 1; i < N; ++i) EXPECT_EQ(CountOf(Take(i), ClientBoundId::PLAYER_DATA_WATCHER_CHANGES), 1u) << i;
    EXPECT_EQ(CountOf(Take(0), ClientBoundId::PLAYER_DATA_WATCHER_CHANGES), 1u) << "its owner too";
    Sync();
    for (int i = 0; i < N; ++i) EXPECT_EQ(CountOf(Take(i), ClientBoundId::PLAYER_DATA_WATCHER_CHANGES), 0u) << i;
}

TEST_F(TwoClientsTest, AScriptedContainerOpensSyncsTakesCommandsAndClosesOnBothSides)
{
    KvTest::ContainerWorld& cw = containerWorld.emplace();
    using KvTest::ContainerItems;
    PlayerNS::LocalPlayerSync sync(a.players, *a.writer);
    PlayerNS::Entity& local = *a.players.GetLocalPlayer();
    PlayerNS::Entity* server = ServerPlayerNamed(h, "Walker");
    ASSERT_NE(server, nullptr);
    // One client tick of a: its pre-update (openings, checks), the watcher batches, the send.
    const auto clientTick = [&] {
        Pump();
        a.players.Prepare();
        a.players.DetectWatcherChanges();
        sync.Send();
        Pump();
        h.Tick();
        Pump();
    };

    server->backpackInventory->GetSlot(10)->PushStack(cw.items.Stack(ContainerItems::DIRT, 7));
    server->OpenGui(cw.mod, 1, 2, 3, false);
    ASSERT_TRUE(Until([&] { return !local.guiOpenElements.empty(); })) << "client-bound 87";
    clientTick();
    ASSERT_TRUE(local.IsGuiOpened(cw.mod, 1));
    ASSERT_EQ(local.guiContainers.size(), 1u);
    BaseContainer& mine = *local.containerElements[0].container;
    EXPECT_EQ(mine.argB, 2);
    EXPECT_EQ(mine.argC, 3);
    ASSERT_EQ(server->containerElements.size(), 1u);
    EXPECT_EQ(server->containerElements[0].state, 2) << "server-bound 40";
    for (int i = 0; i < 3; ++i) clientTick();
    ASSERT_NE(local.backpackInventory->GetSlot(10)->GetStack(), nullptr) << "the full data (90) or changes (89) arrived";
    EXPECT_EQ(Dirt(local), 7);

    // GUI data (91) reaches the client's container script.
    BaseContainer& theirs = *server->containerElements[0].container;
    theirs.DetectAndSendChangeString(4, "forty");
    cw.scripts->received.clear();
    clientTick();
    ASSERT_EQ(cw.scripts->received.size(), 1u);
    EXPECT_EQ(cw.scripts->received[0].second.s, "forty");

    // The client moves 3 of the 7 into the next cell, as its script would, and queues the command.
    local.backpackInventory->GetSlot(11)->PushStack(local.backpackInventory->GetSlot(10)->DecrStackSize(3));
    mine.GetCommandQueue().SlotMoveTo(&mine, 0, &mine, 1, 3);
    local.guiContainers[0]->TriggerServerEvent(5, "hi");
    clientTick();
    clientTick();
    EXPECT_EQ(server->backpackInventory->GetSlot(10)->GetStack()->GetStackSize(), 4);
    EXPECT_EQ(server->backpackInventory->GetSlot(11)->GetStack()->GetStackSize(), 3);
    EXPECT_EQ(Dirt(*server), 7);
    EXPECT_EQ(Dirt(local), 7);
    EXPECT_EQ(cw.scripts->Count("OnEvent 5 hi"), 1) << "server-bound 42";

    // A command the server refuses leaves its cells; the next changes put the client right.
    mine.GetCommandQueue().SlotMoveTo(&mine, 0, &mine, 1, 0);
    clientTick();
    EXPECT_EQ(Dirt(*server), 7);

    // The watcher sees the walker's cells too.
    PlayerNS::Entity* seen = b.players.FindByServerID(local.serverID);
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(Until([&] { return Dirt(*seen) == 7; }));

    // The client closes: the server closes too and its close hook runs once.
    local.CloseGui(cw.mod, 1, false);
    clientTick();
    clientTick();
    EXPECT_TRUE(server->containerElements.empty());
    EXPECT_TRUE(local.containerElements.empty());
    EXPECT_TRUE(local.guiContainers.empty());
    EXPECT_EQ(cw.scripts->Count("UIOnClose"), 1);
}
