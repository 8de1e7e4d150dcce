// The server's orbs: falling (mana orbs at half the pull of gravity), the pull toward the nearest
// player in reach (held against a wall it does not build up), collection (one taker per orb),
// expiry, the per-session synchronisation and the chunk records with the records a file may
// carry that no orb can be made of.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/orbs/orbfloor.h"
#include "orbs/orbpackets.h"
#include "orbs/orbrecords.h"
#include "orbs/orbserver.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"

using ExperienceNS::ExperienceServer;
using namespace OrbTest;

namespace {

// One session with a view, collecting the ids of the packets it is sent and their bodies.
struct OrbSessions : ExperienceNS::SyncHost {
    EntityNS::KnownEntityTable known;
    WorldNS::ViewRect view{0, 0, 200, 200};
    std::vector<int32_t> ids;
    std::vector<std::vector<uint8_t>> bodies;
    Kelvane::ByteStream stream;
    int32_t pending = 0;

    void CollectOrbSessions(std::vector<ExperienceNS::SyncSession>& out) override
    {
        out.clear();
        out.push_back(ExperienceNS::SyncSession{view, &known, this});
    }
    Kelvane::ByteStream& BeginOrbPacket(const ExperienceNS::SyncSession&, int32_t id) override
    {
        stream = Kelvane::ByteStream();
        pending = id;
        return stream;
    }
    void EndOrbPacket(const ExperienceNS::SyncSession&) override
    {
        std::vector<uint8_t> body(stream.ReadableCount());
        if (!body.empty()) stream.GetBatch(body.data(), static_cast<unsigned>(body.size()));
        ids.push_back(pending);
        bodies.push_back(std::move(body));
    }
    int Count(int32_t id) const
    {
        int n = 0;
        for (int32_t i : ids) n += i == id;
        return n;
    }
    void Forget()
    {
        ids.clear();
        bodies.clear();
    }
};

class OrbServerTest : public testing::Test {
protected:
    // A server tick of the orbs: the players' grid, the orbs' steps, the collection by every
    // living player, the sync.
    void Tick(bool collect = true)
    {
        players.Prepare();
        EntityNS::RebuildLocator(world.chunks, WorldNS::LOCATOR_PLAYER, players);
        orbs.Tick();
        if (collect) players.ForEachLive([&](PlayerNS::Entity& p) { orbs.CollectTouching(p, taken); });
        orbs.SyncToSessions(sessions);
    }
    PlayerNS::Entity& AddPlayer(double centreX)
    {
        const int32_t id = players.CreatePlayer(centreX - PlayerNS::Entity::WIDTH / 2,
                                                ORB_FLOOR_Y - PlayerNS::Entity::HEIGHT, Account());
        return *players.GetPlayer(id);
    }
    ExperienceNS::Entity& AddOrb(bool mana, int32_t amount, double x, double y, double speedX = 0, double speedY = 0)
    {
        ExperienceNS::Entity* orb = orbs.CreateServerOrb(mana, speedX, speedY, amount, x, y);
        EXPECT_NE(orb, nullptr);
        return *orb;
    }
    int LiveOrbs()
    {
        int n = 0;
        orbs.ForEachLive([&](ExperienceNS::Entity&) { ++n; });
        return n;
    }

    OrbWorld world;
    EntityNS::EntityCollider collider{true, world.chunks, &world.table};
    PlayerNS::PlayerServer players;
    ExperienceServer orbs{world.chunks, collider, players};
    OrbSessions sessions;
    std::vector<ExperienceNS::Taken> taken;
};

} // namespace

TEST_F(OrbServerTest, OrbsFallAtTheirKindsRateUpToSixAndComeToRestOnTheFloor)
{
    struct Case {
        bool mana;
        double perTick;
    } cases[] = {{false, 0.1}, {true, 0.05}};
    for (const Case& c : cases) {
        orbs.Clear();
        ExperienceNS::Entity& o = AddOrb(c.mana, 5, 300, ORB_FLOOR_Y - 900, 1.5, 0.0);
        Tick(false);
        EXPECT_NEAR(o.spy, c.perTick, 1e-12) << c.mana;
        Tick(false);
        EXPECT_NEAR(o.spy, 2 * c.perTick, 1e-12) << c.mana;
        double most = 0;
        for (int i = 0; i < 400; ++i) {
            Tick(false);
            most = std::max(most, o.spy);
        }
        // The test comes before the step: never past 6 by more than one step.
        EXPECT_GE(most, 6.0) << c.mana;
        EXPECT_LT(most, 6.0 + c.perTick + 1e-9) << c.mana;
        EXPECT_TRUE(o.HasState(EntityNS::STATE_STAND)) << c.mana;
        EXPECT_DOUBLE_EQ(o.y, ORB_FLOOR_Y - 16) << c.mana;
        // Friction on the ground stopped the sideways slide.
        EXPECT_EQ(o.spx, 0.0) << c.mana;
    }
}

TEST_F(OrbServerTest, CreateServerOrbRefusesWhatGivesNothingOrStandsNowhere)
{
    EXPECT_EQ(orbs.CreateServerOrb(false, 0, 0, 0, 100, 100), nullptr);
    EXPECT_EQ(orbs.CreateServerOrb(false, 0, 0, -4, 100, 100), nullptr);
    EXPECT_EQ(orbs.CreateServerOrb(false, 0, 0, 3, std::nan(""), 100), nullptr);
    EXPECT_EQ(orbs.CreateServerOrb(true, 0, 0, 3, 100, std::numeric_limits<double>::infinity()), nullptr);
    ExperienceNS::Entity* o = orbs.CreateServerOrb(true, std::nan(""), -std::numeric_limits<double>::infinity(), 3, 100, 100);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->spx, 0.0);
    EXPECT_EQ(o->spy, 0.0);
    EXPECT_TRUE(o->isMana);
    EXPECT_EQ(o->amount, 3);
    EXPECT_EQ(orbs.OrbCount(), 1);
}

TEST_F(OrbServerTest, OrbsExpireAfterTheirKindsLifetime)
{
    struct Case {
        bool mana;
        int lifetime;
    } cases[] = {{false, ExperienceNS::Experience::LIFETIME}, {true, ExperienceNS::Experience::MANA_LIFETIME}};
    for (const Case& c : cases) {
        orbs.Clear();
        Tick(false);
        AddOrb(c.mana, 2, 300, ORB_FLOOR_Y - 8);
        // Live from the next flush; its age counts the AI steps from then on.
        for (int i = 0; i < c.lifetime + 1; ++i) Tick(false);
        EXPECT_EQ(LiveOrbs(), 1) << c.mana;
        Tick(false);
        Tick(false);
        EXPECT_EQ(LiveOrbs(), 0) << c.mana;
    }
}

TEST_F(OrbServerTest, AnOrbIsPulledToTheNearestPlayerInReachAndGivenOnce)
{
    ExperienceNS::Entity& o = AddOrb(false, 7, 500, ORB_FLOOR_Y - 8);
    // Out of the 128-pixel square: left alone.
    AddPlayer(500 + 200);
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_FALSE(o.attracted);
    EXPECT_EQ(o.target.entityID, 0);
    // Two players within it: the nearer one pulls and takes it.
    PlayerNS::Entity& near = AddPlayer(500 + 40);
    AddPlayer(500 - 60);
    // Lying on the floor it touches something, so the pull stays at its first strength: it crawls.
    double lastX = o.x;
    for (int i = 0; i < 400 && taken.empty(); ++i) {
        Tick();
        if (taken.empty()) {
            EXPECT_GE(o.x, lastX) << i;
        }
        lastX = o.x;
    }
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].amount, 7);
    EXPECT_FALSE(taken[0].isMana);
    EXPECT_TRUE(o.attracted);
    EXPECT_EQ(o.lastTarget.entityID, near.entityID);
    // Collected: gone at the next tick, never given again.
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(LiveOrbs(), 0);
}

TEST_F(OrbServerTest, TwoPlayersTouchingOneOrbInOneTickOnlyTheFirstGetsIt)
{
    PlayerNS::Entity& a = AddPlayer(400);
    PlayerNS::Entity& b = AddPlayer(404);
    Tick();
    AddOrb(false, 9, 402, ORB_FLOOR_Y - 20);
    AddOrb(true, 30, 402, ORB_FLOOR_Y - 20);
    Tick(false);
    std::vector<ExperienceNS::Taken> first, second;
    EXPECT_EQ(orbs.CollectTouching(a, first), 2);
    EXPECT_EQ(orbs.CollectTouching(b, second), 0);
    EXPECT_TRUE(second.empty());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].amount + first[1].amount, 39);
    // A dying player takes nothing.
    AddOrb(false, 4, 402, ORB_FLOOR_Y - 20);
    Tick(false);
    b.dying = 1;
    EXPECT_EQ(orbs.CollectTouching(b, second), 0);
    EXPECT_EQ(orbs.CollectTouching(a, first), 1);
}

TEST_F(OrbServerTest, AnOrbHeldAgainstAWallDoesNotBuildUpItsPull)
{
    // The player stands right of the wall, the orb left of it, both on the floor.
    const double wallLeft = ORB_WALL_COLUMN * 16.0;
    AddPlayer(wallLeft + 16 + 30);
    ExperienceNS::Entity& o = AddOrb(false, 3, wallLeft - 30, ORB_FLOOR_Y - 8);
    for (int i = 0; i < 60; ++i) Tick();
    EXPECT_TRUE(o.attracted);
    EXPECT_TRUE(o.HasState(EntityNS::STATE_COL_RIGHT | EntityNS::STATE_STAND));
    const int32_t held = o.pullTicks;
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_EQ(o.pullTicks, held);
    EXPECT_LE(o.pullTicks, ExperienceNS::Experience::MAX_PULL_TICKS);
    EXPECT_LT(o.x + o.width, wallLeft + 1);
    EXPECT_TRUE(taken.empty());
}

TEST_F(OrbServerTest, ASessionIsToldOfOrbsEnteringPulledAndLeavingItsView)
{
    sessions.view = WorldNS::ViewRect{0, 0, 64, 200};
    ExperienceNS::Entity& o = AddOrb(true, 5, 600, ORB_FLOOR_Y - 8);
    Tick(false);
    Tick(false);
    // Created, then a state as it lands (its stand bit changed).
    ASSERT_FALSE(sessions.ids.empty());
    ASSERT_EQ(sessions.ids[0], ExperienceNS::PACKET_CREATE);
    EXPECT_EQ(sessions.Count(ExperienceNS::PACKET_CREATE), 1);
    Kelvane::ByteStream create;
    create.AddBatch(sessions.bodies[0].data(), static_cast<unsigned>(sessions.bodies[0].size()));
    EXPECT_EQ(static_cast<int32_t>(create.ReadVarUInt()), o.entityID);
    EXPECT_EQ(create.ReadVarUInt(), o.uniqueID);
    EXPECT_TRUE(create.ReadBoolean());
    EXPECT_DOUBLE_EQ(create.ReadDouble(), o.CentreX());
    // Lying still: nothing.
    for (int i = 0; i < 5; ++i) Tick(false);
    sessions.Forget();
    for (int i = 0; i < 5; ++i) Tick(false);
    EXPECT_TRUE(sessions.ids.empty());
    // Pulled: a state every tick from then on.
    AddPlayer(660);
    for (int i = 0; i < 10; ++i) Tick(false);
    ASSERT_TRUE(o.attracted);
    sessions.Forget();
    for (int i = 0; i < 6; ++i) Tick(false);
    EXPECT_EQ(sessions.Count(ExperienceNS::PACKET_SYNC), 6);
    // The view moves away: one removal; back: a creation again.
    players.Clear();
    sessions.Forget();
    sessions.view.x = 2000;
    Tick(false);
    Tick(false);
    EXPECT_EQ(sessions.ids, std::vector<int32_t>{ExperienceNS::PACKET_REMOVE});
    sessions.Forget();
    sessions.view.x = 0;
    Tick(false);
    ASSERT_FALSE(sessions.ids.empty());
    EXPECT_EQ(sessions.ids[0], ExperienceNS::PACKET_CREATE);
    // Taken: one removal follows.
    AddPlayer(o.CentreX());
    sessions.Forget();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(sessions.Count(ExperienceNS::PACKET_REMOVE), 1);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(LiveOrbs(), 0);
}

TEST_F(OrbServerTest, ChunkRecordsKeepPlaceAgeAmountAndKindAndTheOrbsLeaveWithTheirChunk)
{
    ExperienceNS::Entity& a = AddOrb(false, 11, 600, ORB_FLOOR_Y - 8);
    AddOrb(true, 40, 640, ORB_FLOOR_Y - 8);
    for (int i = 0; i < 30; ++i) Tick(false);
    const double ax = a.CentreX(), ay = a.CentreY();
    const int32_t age = a.time;
    std::vector<Kelvane::Json> records;
    orbs.SaveChunkOrbs(0, 0, false, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(LiveOrbs(), 2);
    // Another chunk holds none of them.
    std::vector<Kelvane::Json> none;
    orbs.SaveChunkOrbs(1, 0, true, none);
    EXPECT_TRUE(none.empty());
    records.clear();
    orbs.SaveChunkOrbs(0, 0, true, records);
    Tick(false);
    EXPECT_EQ(LiveOrbs(), 0);
    // Through the file's text and back.
    std::vector<Kelvane::Json> read;
    for (const Kelvane::Json& r : records) read.push_back(Kelvane::Json::Load(r.Dump()));
    EXPECT_EQ(orbs.RestoreChunkOrbs(0, 0, read), 2);
    int manas = 0;
    orbs.ForEachLive([&](ExperienceNS::Entity& o) {
        if (o.isMana) {
            ++manas;
            EXPECT_EQ(o.amount, 40);
        } else {
            EXPECT_DOUBLE_EQ(o.CentreX(), ax);
            EXPECT_DOUBLE_EQ(o.CentreY(), ay);
            EXPECT_EQ(o.time, age);
            EXPECT_EQ(o.amount, 11);
        }
    });
    EXPECT_EQ(manas, 1);
    // A collected orb has been given: it is not saved.
    PlayerNS::Entity& p = AddPlayer(600);
    Tick();
    EXPECT_FALSE(taken.empty());
    records.clear();
    orbs.SaveChunkOrbs(0, 0, false, records);
    for (const Kelvane::Json& r : records) EXPECT_NE(r["amount"].ToInt(), 11);
    (void)p;
}

TEST_F(OrbServerTest, RecordsNoOrbCanBeMadeOfAreRefusedAndTheRestComeBack)
{
    struct Case {
        const char* json;
        bool kept;
        int32_t amount, age;
        bool mana;
    } cases[] = {
        {R"({"centerX": 100.5, "centerY": 200, "amount": 12, "renderTime": 30, "isMana": true})", true, 12, 30, true},
        {R"({"isMana": false, "renderTime": 7.9, "amount": 3.7, "centerY": 20, "centerX": 10})", true, 3, 7, false},
        {R"({"centerX": 10, "centerY": 20})", true, 0, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": 5, "isMana": 1})", true, 5, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": 5, "renderTime": -900})", true, 5, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": "many"})", true, 0, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": -1})", false, 0, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": 2147483648})", false, 0, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": 1e300})", false, 0, 0, false},
        {R"({"centerX": 10, "centerY": 20, "amount": 1, "renderTime": 1e12})", false, 0, 0, false},
        {R"([1, 2, 3])", false, 0, 0, false},
        {R"("orb")", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        orbs.Clear();
        std::vector<Kelvane::Json> records{Kelvane::Json::Load(c.json)};
        ExperienceNS::SavedOrb saved;
        std::string why;
        EXPECT_EQ(ExperienceNS::ReadJson(records[0], saved, why), c.kept) << c.json;
        EXPECT_EQ(orbs.RestoreChunkOrbs(0, 0, records), c.kept ? 1 : 0) << c.json;
        if (!c.kept) {
            EXPECT_FALSE(why.empty()) << c.json;
            continue;
        }
        orbs.ForEachLive([&](ExperienceNS::Entity& o) {
            EXPECT_EQ(o.amount, c.amount) << c.json;
            EXPECT_EQ(o.time, c.age) << c.json;
            EXPECT_EQ(o.isMana, c.mana) << c.json;
        });
    }
    // Non-finite numbers the JSON text cannot spell, as a damaged file's reader may hand them on.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        for (const char* key : {"centerX", "centerY", "amount", "renderTime"}) {
            Kelvane::Json record = Kelvane::Json::Load(R"({"centerX": 10, "centerY": 20, "amount": 2, "renderTime": 3})");
            record[key] = v;
            ExperienceNS::SavedOrb saved;
            std::string why;
            EXPECT_FALSE(ExperienceNS::ReadJson(record, saved, why)) << key << " " << v;
        }
    }
    // A centre outside the chunk is brought to its edge; too many records: the first ones only.
    orbs.Clear();
    std::vector<Kelvane::Json> far{Kelvane::Json::Load(R"({"centerX": -500, "centerY": 99999999, "amount": 1})")};
    ASSERT_EQ(orbs.RestoreChunkOrbs(0, 0, far), 1);
    orbs.ForEachLive([&](ExperienceNS::Entity& o) {
        EXPECT_GE(o.CentreX(), 0.0);
        EXPECT_LT(o.CentreY(), 16384.0);
    });
    std::vector<Kelvane::Json> many(ExperienceServer::MAX_CHUNK_RECORDS + 3,
                                    Kelvane::Json::Load(R"({"centerX": 5, "centerY": 5, "amount": 1})"));
    orbs.Clear();
    EXPECT_EQ(orbs.RestoreChunkOrbs(0, 0, many), static_cast<int32_t>(ExperienceServer::MAX_CHUNK_RECORDS));
}
