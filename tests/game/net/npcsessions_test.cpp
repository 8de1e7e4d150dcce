// NPCs on a hosted server with two clients on the in-process transport: creation, motion (one
// session paced by a longer update interval), property changes and removal reach both clients'
// copies, and an NPC outside the views is never sent. Then the never-sent NPC reports: a client
// that reports a boss into a wall, confirms the removal of NPCs it was never shown, or strikes
// NPCs with the largest attack and looting, for another player, or naming unknown and stale ids,
// changes no NPC, drop or player; the rows are refused as bad packets, never as script errors,
// and the server ticks on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/kvscriptnotify.h"
#include "drops/dropserver.h"
#include "game/loader/modfixture.h"
#include "net/serverboundreader.h"
#include "net/serverdrops.h"
#include "net/servernpcs.h"
#include "netfixture.h"
#include "npcs/npcclient.h"
#include "npcs/npcsync.h"

using namespace NetTest;

namespace {

int g_npcSessionsScriptReports = 0;
void CountNpcSessionsScriptReport(const char*) { ++g_npcSessionsScriptReports; }

class NpcSessionsTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/npcs.json", R"([{
            "net_flier": {"width": 16, "height": 16, "health": 20},
            "net_boss": {"width": 32, "height": 32, "health": 400, "isBoss": true}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        flier = RootRegistry(ModKind::NPC).GetID("net_flier");
        boss = RootRegistry(ModKind::NPC).GetID("net_boss");
        LoadTestLanguage();
        a.sink.npcs = &npcsA;
        b.sink.npcs = &npcsB;
        h.Start();
        for (HonestClient* c : {&a, &b}) {
            ASSERT_TRUE(c->Connect(h.server->Port()));
            ASSERT_TRUE(Until([&] { return c->events.local != nullptr; }));
        }
        ASSERT_TRUE(Until([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    }
    void TearDown() override
    {
        h.Destroy();
        ModFixture::TearDown();
    }
    void Pump()
    {
        a.Pump();
        b.Pump();
    }
    // One server tick with both clients' updates and their NPC ticks.
    void Step()
    {
        Pump();
        h.Tick();
        Pump();
        npcsA.Tick();
        npcsB.Tick();
    }
    bool Until(const std::function<bool()>& done) { return h.TickUntil(done, [this] { Pump(); }); }
    NpcNS::Npc& Server() { return h.server->Npcs()->Npcs(); }
    int32_t NpcCount()
    {
        int32_t n = 0;
        Server().ForEachLive([&](NpcNS::Entity&) { ++n; });
        return n;
    }

    int32_t flier = 0, boss = 0;
    ServerHarness h;
    HonestClient a{"NpcSeer", true}, b{"NpcWatcher", true};
    NpcNS::NpcClient npcsA{nullptr}, npcsB{nullptr};
};

} // namespace

TEST_F(NpcSessionsTest, CreationMotionPropertiesAndRemovalReachBothClientsAndFarNpcsNone)
{
    // Session b is paced every third pass, as a slow connection is.
    h.Last()->updateInterval = 3;
    // Beside the new players (512, 396), and at the chunk's far left, far outside both views.
    NpcNS::Entity& near = Server().Create(flier, 512.0 * 16, 390.0 * 16, 0.0, 0.0);
    NpcNS::Entity& far = Server().Create(flier, 8.0 * 16, 390.0 * 16, 0.0, 0.0);
    const int32_t nearId = near.entityID, farId = far.entityID;
    ASSERT_TRUE(Until([&] { return npcsA.FindCopy(nearId) && npcsB.FindCopy(nearId); }));
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(npcsA.FindCopy(farId), nullptr) << "an NPC outside the view is not sent";
    EXPECT_EQ(npcsB.FindCopy(farId), nullptr);
    EXPECT_EQ(npcsA.CopyCount(), 1);
    EXPECT_EQ(npcsA.FindCopy(nearId)->id, flier);
    EXPECT_EQ(npcsA.FindCopy(nearId)->uniqueID, near.uniqueID);

    // It flies right at 2 pixels a tick for a second, then hovers.
    near.spx = 2.0;
    for (int i = 0; i < 60; ++i) Step();
    near.spx = 0.0;
    for (int i = 0; i < 40; ++i) Step();
    EXPECT_EQ(near.x, 512.0 * 16 + 120.0);
    EXPECT_DOUBLE_EQ(npcsA.FindCopy(nearId)->x, near.x);
    EXPECT_DOUBLE_EQ(npcsB.FindCopy(nearId)->x, near.x);

    // A property change.
    near.health = 7;
    near.tag = 0x15;
    ASSERT_TRUE(Until([&] { return npcsA.FindCopy(nearId)->health == 7 && npcsB.FindCopy(nearId)->health == 7; }));
    EXPECT_EQ(npcsA.FindCopy(nearId)->tag, 0x15);
    EXPECT_EQ(npcsB.FindCopy(nearId)->tag, 0x15);

    // Removal.
    Server().Remove(near);
    ASSERT_TRUE(Until([&] { return npcsA.FindCopy(nearId) == nullptr && npcsB.FindCopy(nearId) == nullptr; }));
    EXPECT_EQ(npcsA.CopyCount(), 0);
    EXPECT_EQ(npcsB.CopyCount(), 0);
}

TEST_F(NpcSessionsTest, NeverSentNpcReportsChangeNothingAndAreNoScriptErrors)
{
    // A boss standing on the floor beside the players, one NPC far away no client was shown, and
    // one that was removed (its id stale).
    NpcNS::Entity& shown = Server().Create(boss, 520.0 * 16, 398.0 * 16, 0.0, 0.0);
    NpcNS::Entity& hidden = Server().Create(flier, 8.0 * 16, 390.0 * 16, 0.0, 0.0);
    NpcNS::Entity& gone = Server().Create(flier, 515.0 * 16, 390.0 * 16, 0.0, 0.0);
    const int32_t shownId = shown.entityID, hiddenId = hidden.entityID, goneId = gone.entityID;
    const uint32_t goneUnique = gone.uniqueID;
    ASSERT_TRUE(Until([&] { return npcsA.FindCopy(shownId) && npcsA.FindCopy(goneId); }));
    Server().Remove(gone);
    ASSERT_TRUE(Until([&] { return npcsA.FindCopy(goneId) == nullptr; }));
    PlayerNS::Entity* other = h.server->Players()->GetPlayer(b.players.GetLocalPlayer()->serverID);
    ASSERT_NE(other, nullptr);

    const auto strike = [](int32_t id, uint32_t kind, int32_t entity, uint32_t unique, int32_t attack, int32_t looting) {
        Kelvane::ByteStream s;
        s.WriteVarInt(id);
        s.WriteVarUInt(kind);
        if (kind == 1 || kind == 2) {
            s.WriteInt32(entity);
            s.WriteInt32(static_cast<int32_t>(unique));
        }
        s.WriteVarInt(attack);
        s.WriteVarInt(attack);
        s.WriteVarInt(attack);
        s.WriteBoolean(true);
        s.WriteDouble(0.5);
        s.WriteBoolean(false);
        s.WriteInt32(looting);
        s.WriteBoolean(false);
        return s;
    };
    const auto intoWall = [&](int32_t id) {
        // The boss reported inside the stone floor (row 400 and below).
        NpcNS::Entity report = shown;
        report.x = 520.0 * 16;
        report.y = 401.0 * 16;
        Kelvane::ByteStream s;
        s.WriteVarInt(id);
        NpcNS::WriteNpcSyncData(nullptr, report, s, false);
        return s;
    };
    const auto idOnly = [](int32_t id) {
        Kelvane::ByteStream s;
        s.WriteVarInt(id);
        return s;
    };
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    struct Row {
        const char* what;
        int32_t packet;
        Kelvane::ByteStream body;
        bool wellFormed;
    };
    const std::vector<Row> rows = {
        {"46 moving the boss into a wall", ServerBoundId::SP_NPC_ALL_DATA, intoWall(shownId), true},
        {"46 for an id never shown", ServerBoundId::SP_NPC_ALL_DATA, intoWall(hiddenId), true},
        {"46 cut short", ServerBoundId::SP_NPC_ALL_DATA, idOnly(shownId), false},
        {"47 for an NPC never shown", ServerBoundId::SP_DESTROY_NPC_CONFIRMED, idOnly(hiddenId), true},
        {"47 for the shown boss", ServerBoundId::SP_DESTROY_NPC_CONFIRMED, idOnly(shownId), true},
        {"47 for an unknown id", ServerBoundId::SP_DESTROY_NPC_CONFIRMED, idOnly(1 << 20), true},
        {"50 with attack and looting 2^31-1", ServerBoundId::SP_NPC_STRIKE, strike(shownId, 0, 0, 0, big, big), true},
        {"50 for another player", ServerBoundId::SP_NPC_STRIKE,
         strike(shownId, 1, other->entityID, other->uniqueID, 50, 3), true},
        {"50 by an NPC on an NPC", ServerBoundId::SP_NPC_STRIKE, strike(shownId, 2, hiddenId, 0, 50, 0), true},
        {"50 on an unknown id", ServerBoundId::SP_NPC_STRIKE, strike(12345, 0, 0, 0, 50, 0), true},
        {"50 on a stale id", ServerBoundId::SP_NPC_STRIKE, strike(goneId, 1, other->entityID, goneUnique, 50, 0), true},
        {"48 a projectile report", ServerBoundId::SP_PROJECTILE_ALL_DATA, idOnly(1), true},
        {"49 a projectile killed", ServerBoundId::SP_PROJECTILE_KILLED, idOnly(1), true},
    };
    KvTest::Logged([&] { Step(); });
    const double bossX = shown.x, bossY = shown.y;
    const int32_t bossHealth = shown.health, hiddenHealth = hidden.health;
    const int32_t npcsBefore = NpcCount();
    const int32_t dropsBefore = h.server->Drops()->Drops().DropCount();
    const int32_t otherHealth = other->health;
    const Kelvane::ScriptExceptionRaiser before = Kelvane::SetCurrentThreadScriptExceptionRaiser(CountNpcSessionsScriptReport);
    g_npcSessionsScriptReports = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t failed = h.server->Reader()->FailedPackets();
        const uint64_t refused = h.server->Reader()->RefusedEntityReports();
        const uint64_t ticks = h.server->WorldTicks();
        KvTest::Logged([&] {
            a.writer->WritePacket(*a.client.GetSessionEntity(), r.packet,
                                  [&](Kelvane::ByteStream& out) { out.AddBatch(r.body.Data(), r.body.Count()); });
            Step();
            Step();
        });
        EXPECT_GT(h.server->Reader()->FailedPackets(), failed) << "refused";
        EXPECT_EQ(h.server->Reader()->RefusedEntityReports(), refused + (r.wellFormed ? 1u : 0u));
        EXPECT_GT(h.server->WorldTicks(), ticks) << "the server ticks on";
        EXPECT_EQ(shown.x, bossX);
        EXPECT_EQ(shown.y, bossY);
        EXPECT_EQ(shown.health, bossHealth);
        EXPECT_EQ(hidden.health, hiddenHealth);
        EXPECT_EQ(NpcCount(), npcsBefore);
        EXPECT_EQ(h.server->Drops()->Drops().DropCount(), dropsBefore);
        EXPECT_EQ(other->health, otherHealth);
        ASSERT_NE(h.Sessions().PlayerOf(*h.SessionList().front()), nullptr);
    }
    Kelvane::SetCurrentThreadScriptExceptionRaiser(before);
    EXPECT_EQ(g_npcSessionsScriptReports, 0) << "refusals are no script errors";
    // The honest client still holds the boss, where the server has it.
    ASSERT_NE(npcsA.FindCopy(shownId), nullptr);
    EXPECT_EQ(npcsA.FindCopy(shownId)->x, bossX);
}
