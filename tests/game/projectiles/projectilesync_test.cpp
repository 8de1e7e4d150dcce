// The projectile synchronisation: what a session hears as projectiles are made, move, change,
// leave and come back into its view, die in it or are removed; the client's copies built from
// those packets; and client-bound bodies that cannot be (short, overlong, unknown types or ids,
// places and speeds no projectile has, arguments longer than the body), which change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "entities/entitycollider.h"
#include "game/loader/modfixture.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectilepackets.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "utils/kvbytestream.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"

namespace {

// A finished packet: the id given to BeginPacket and a copy of the body bytes, so it stays
// readable after the stream is reused.
struct SyncPacket {
    int32_t id;
    std::vector<uint8_t> body;
};

// One session with a view, collecting the packets it is sent.
struct SyncRecorder : ProjectileNS::SyncHost {
    // What this session already knows. Each collected session points at this one table, so the
    // knowledge carries over from tick to tick although the session record is built anew.
    EntityNS::KnownEntityTable known;
    // Left, top, width and height in units of 16 pixels: 10 + 40 = 50, so the right edge lies at
    // pixel 800.
    WorldNS::ViewRect view{10, 10, 40, 40};
    std::vector<SyncPacket> sent;
    Kelvane::ByteStream stream;
    int32_t pending = 0;
    int32_t interval = 1;

    void CollectProjectileSessions(std::vector<ProjectileNS::SyncSession>& out) override
    {
        // The list belongs to the caller and may still hold earlier sessions; clearing it first
        // leaves exactly one.
        out.clear();
        out.push_back(ProjectileNS::SyncSession{view, &known, interval, this});
    }
    Kelvane::ByteStream& BeginPacket(const ProjectileNS::SyncSession&, int32_t id) override
    {
        // A fresh stream keeps the last body out of this one. All packets share this one member,
        // so a packet has to be ended before the next is begun.
        stream = Kelvane::ByteStream();
        pending = id;
        return stream;
    }
    void EndPacket(const ProjectileNS::SyncSession&) override
    {
        std::vector<uint8_t> body(stream.ReadableCount());
        // An empty body is skipped because data() of an empty vector may be null.
        if (!body.empty()) stream.GetBatch(body.data(), static_cast<unsigned>(body.size()));
        sent.push_back(SyncPacket{pending, std::move(body)});
    }
    // Hands back the ids sent since the last call, in sending order, and moves the packets
    // themselves to the end of delivered, where Tick finds their bodies.
    std::vector<int32_t> Take()
    {
        std::vector<int32_t> ids;
        for (const SyncPacket& p : sent) ids.push_back(p.id);
        delivered.insert(delivered.end(), sent.begin(), sent.end());
        sent.clear();
        return ids;
    }
    std::vector<SyncPacket> delivered;
};

Kelvane::ByteStream StreamOf(const std::vector<uint8_t>& body)
{
    Kelvane::ByteStream s;
    if (!body.empty()) s.AddBatch(body.data(), static_cast<unsigned>(body.size()));
    return s;
}

// Runs a real server against a real client, with the recorder as the only link between them. What
// the client holds therefore comes from the packets alone.
class ProjectileSyncTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // Two types that differ in their AI: dart's has no options, orb's sets netUpdate, which
        // stops motion and property packets after the creation.
        WriteBaseMod({{"data/projectile_config.json", R"({"ai": [{"plain": {}}, {"simulated": {"netUpdate": true}}]})"},
                      {"data/projectiles.json", R"([
                          {"dart": {"ai": "plain", "width": 8, "height": 8}},
                          {"orb": {"ai": "simulated", "width": 8, "height": 8}}])"}});
        Load();
        // A fatal failure here skips the test body, so no test runs with the null server or client
        // that an early return leaves behind.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        // The numeric ids exist once the mod is loaded, so they are looked up after Load.
        dart = RootRegistry(ModKind::PROJECTILE).GetID("dart");
        orb = RootRegistry(ModKind::PROJECTILE).GetID("orb");
        WorldNS::Chunk* chunk = chunks.AddChunk(0, 0);
        for (int i = 0; i < 32 * 32; ++i) chunk->GetSection(i).ticket = 5;
        ProjectileNS::ServerLinks links;
        links.chunks = &chunks;
        links.collider = &collider;
        server.reset(new ProjectileNS::ProjectileServer(links));
        client.reset(new ProjectileNS::ProjectileClient(ProjectileNS::ClientLinks{}));
    }
    void TearDown() override
    {
        // Client and server go before the fixture takes down what it loaded for them.
        client.reset();
        server.reset();
        ModFixture::TearDown();
    }
    // A server tick, then every packet it sent read by the client.
    std::vector<int32_t> Tick()
    {
        server->Tick(&host);
        std::vector<int32_t> ids = host.Take();
        // The packets of this tick are the last ids.size() entries of delivered: with 7 delivered
        // in all and 2 sent now, reading starts at index 5.
        for (size_t i = host.delivered.size() - ids.size(); i < host.delivered.size(); ++i) {
            Kelvane::ByteStream in = StreamOf(host.delivered[i].body);
            ProjectileNS::ReadPacket(host.delivered[i].id, *client, in);
        }
        return ids;
    }
    // Finds the client's copy of a server projectile, or null when the id resolves to 0. The
    // unique id is taken from the client's own map, so the lookup goes by entity id and does not
    // test that the unique ids agree.
    ProjectileNS::Entity* CopyOf(const ProjectileNS::Entity& p)
    {
        const int32_t local = client->ServerIds().Resolve(UNIQUE_ENTITY{p.entityID, client->ServerIds().Get(p.entityID).uniqueID});
        return local ? client->At(local) : nullptr;
    }

    int dart = 0, orb = 0;
    WorldNS::ChunkManager chunks;
    // Takes a reference to chunks, so it must stay declared after it; members are built in
    // declaration order.
    EntityNS::EntityCollider collider{true, chunks, nullptr};
    SyncRecorder host;
    std::unique_ptr<ProjectileNS::ProjectileServer> server;
    std::unique_ptr<ProjectileNS::ProjectileClient> client;
};

using IdList = std::vector<int32_t>;

} // namespace

TEST_F(ProjectileSyncTest, ASessionHearsCreationMotionLeavingAndComingBack)
{
    // View: units 10..50, pixels 160..800.
    ProjectileNS::Entity& p = *server->Create(false, dart, BaseAttack{}, true, true, 0, 300, 300, 4, 0);
    // The tick that flushes the addition sends it, before its first AI step.
    EXPECT_EQ(Tick(), IdList({22, 74}));
    ProjectileNS::Entity* copy = CopyOf(p);
    ASSERT_NE(copy, nullptr);
    // The same tick that sent the creation went on to move the projectile by its speed of 4. If
    // the record left with x 300, the server's own now stands at 304.
    EXPECT_NEAR(copy->x, p.x - 4, 1e-9) << "the copy stands where the server's stood when it was sent";
    EXPECT_EQ(Tick(), IdList({23}));
    EXPECT_EQ(Tick(), IdList({23}));
    p.state = 3;
    EXPECT_EQ(Tick(), IdList({23, 25}));
    EXPECT_EQ(copy->state, 3);
    // The value goes 3, 5, 3 between two ticks. It equals what was last sent, so only the motion
    // packet goes out.
    p.state = 5;
    p.state = 3;
    EXPECT_EQ(Tick(), IdList({23})) << "a change undone within the tick sends nothing";
    p.spareFloat = 2.5f;
    EXPECT_EQ(Tick(), IdList({23, 45}));
    EXPECT_FLOAT_EQ(copy->spareFloat, 2.5f);
    // Out of the view and back.
    // The sessions see the grid as the last tick left it: a move is seen a tick later.
    p.x = 1200;
    // Without speed the projectile rests at 1200, well past the view's edge at 800, and cannot
    // drift while the next ticks are counted.
    p.spx = 0;
    EXPECT_EQ(Tick(), IdList({23}));
    EXPECT_EQ(Tick(), IdList({24})) << "left the view";
    EXPECT_EQ(client->ProjectileCount(), 0);
    // Inside the view again, but the first tick still works from the grid that has it at 1200 and
    // so sends nothing; the second finds it and creates it anew.
    p.x = 400;
    EXPECT_EQ(Tick(), IdList({}));
    EXPECT_EQ(Tick(), IdList({22, 74})) << "back in view: a creation again";
    EXPECT_EQ(client->ProjectileCount(), 1);
}

TEST_F(ProjectileSyncTest, WhatTheClientSimulatesGetsNoMotionAndADeathInViewIsTold)
{
    ProjectileNS::Entity& sim = *server->Create(false, orb, BaseAttack{}, true, true, 0, 300, 300, 4, 0);
    // Pixel 3000 is far outside the view's 160 to 800, so this one is not announced and the
    // session has no record of it to end.
    ProjectileNS::Entity& far = *server->Create(false, dart, BaseAttack{}, true, true, 0, 3000, 300, 4, 0);
    EXPECT_EQ(Tick(), IdList({22, 74})) << "only what lies in the view";
    sim.state = 9;
    EXPECT_EQ(Tick(), IdList({})) << "netUpdate: no motion, no properties";
    sim.SetState(EntityNS::STATE_KILLED, true);
    // The order matters: the kill record is applied to the client's copy, which the removal then
    // takes away.
    EXPECT_EQ(Tick(), IdList({72, 24})) << "killed in view: the kill record, then the removal";
    EXPECT_EQ(client->ProjectileCount(), 0);
    far.SetState(EntityNS::STATE_KILLED, true);
    EXPECT_EQ(Tick(), IdList({})) << "a death no session saw is told to nobody";
}

// The plain form carries the current values. The kill form carries the state before the last step,
// so the receiver can replay that step and the hook that killed the projectile.
TEST_F(ProjectileSyncTest, TheSyncRecordRoundTripsInBothForms)
{
    ProjectileNS::Entity p;
    // Every previous value differs from its current counterpart below, so a form that wrote the
    // wrong one of the pair would show.
    p.previous.x = 1;
    p.previous.y = 2;
    p.previous.speedX = 3;
    p.previous.speedY = 4;
    p.previous.rotateAngle = 0.5;
    p.previous.stateBits = EntityNS::STATE_STAND;
    p.x = 10;
    p.y = 20;
    p.spx = 30;
    p.spy = 40;
    p.rotateAngle = 1.5;
    p.stateBits = EntityNS::STATE_DIR | EntityNS::STATE_COL_LEFT;
    p.time = 77;
    p.randSeed = 1234;
    p.targetTime = 9;
    p.toNpc = true;
    p.owner = ProjectileNS::EntityRef{1, 5, 6};
    p.target = ProjectileNS::EntityRef{2, 7, 8};
    p.baseAttack = BaseAttack{11, 12, 13};
    p.killHook = 6;
    p.killHookSeed = 99;
    // Kept apart from killHookSeed (99) and randSeed (1234), so a mix-up of the three seeds is
    // seen.
    p.killedSeed = 100;
    p.eventArgs = {1, 2, 3};
    for (bool kill : {false, true}) {
        Kelvane::ByteStream out;
        ProjectileNS::WriteEntitySync(out, p, kill);
        ProjectileNS::Entity q;
        // The sender's state bits lack the killed bit. Setting it here shows that reading the bits
        // does not clear it.
        q.SetState(EntityNS::STATE_KILLED, true);
        ProjectileNS::ReadEntitySync(out, q, kill);
        // Reader and writer must agree on the length: a leftover byte would be taken for the start
        // of whatever follows.
        EXPECT_EQ(out.ReadableCount(), 0u) << kill;
        EXPECT_TRUE(q.HasState(EntityNS::STATE_KILLED)) << "the killed bit is the receiver's";
        EXPECT_EQ(q.targetTime, 9);
        EXPECT_TRUE(q.toNpc);
        EXPECT_EQ(q.owner.entityID, 5);
        EXPECT_EQ(q.target.uniqueID, 8u);
        EXPECT_EQ(q.baseAttack.crit, 13);
        if (!kill) {
            EXPECT_DOUBLE_EQ(q.x, 10);
            EXPECT_DOUBLE_EQ(q.previous.speedY, 4);
            EXPECT_EQ(q.time, 77);
            EXPECT_EQ(q.randSeed, 1234u);
            EXPECT_TRUE(q.HasState(EntityNS::STATE_COL_LEFT));
        } else {
            EXPECT_DOUBLE_EQ(q.x, 1) << "back where the killing step began";
            EXPECT_DOUBLE_EQ(q.rotateAngle, 0.5);
            // One less than the sender's 77, as the replayed step counts the time up again.
            EXPECT_EQ(q.time, 76);
            EXPECT_EQ(q.killHook, 6);
            EXPECT_EQ(q.randSeed, 99u) << "the replay draws from the hook's seed";
            EXPECT_EQ(q.eventArgs, std::vector<uint8_t>({1, 2, 3}));
            EXPECT_TRUE(q.HasState(EntityNS::STATE_STAND));
        }
    }
}

TEST_F(ProjectileSyncTest, BodiesThatCannotBeChangeNothing)
{
    ProjectileNS::Entity& p = *server->Create(false, dart, BaseAttack{}, true, true, 0, 300, 300, 0, 0);
    Tick();
    ProjectileNS::Entity* copy = CopyOf(p);
    ASSERT_NE(copy, nullptr);
    const int32_t id = p.entityID;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds a creation body: server id, unique id, type, place and speed. The y values are fixed
    // and valid, so a refusal comes from the argument a row varies.
    auto create = [&](int32_t serverId, int32_t type, double x, double sx) {
        Kelvane::ByteStream s;
        s.WriteVarUInt(static_cast<uint32_t>(serverId));
        s.WriteVarUInt(1);
        s.WriteVarUInt(static_cast<uint32_t>(type));
        s.WriteDouble(x);
        s.WriteDouble(100);
        s.WriteDouble(sx);
        s.WriteDouble(0);
        return s;
    };
    // Builds a kill record whose claimed argument count (args) is independent of the argument
    // bytes really written (argBytes).
    auto kill = [&](int32_t serverId, uint32_t args, uint32_t argBytes) {
        Kelvane::ByteStream s;
        s.WriteVarUInt(static_cast<uint32_t>(serverId));
        for (int i = 0; i < 5; ++i) s.WriteDouble(1.0);
        for (int i = 0; i < 7; ++i) s.WriteBoolean(false);
        s.WriteVarUInt(3);
        UserData().Write(s);
        s.WriteVarUInt(6);
        s.WriteInt32(1);
        s.WriteInt32(2);
        s.WriteVarUInt(args);
        for (uint32_t i = 0; i < argBytes; ++i) s.WriteBoolean(true);
        s.WriteVarUInt(0);
        s.WriteBoolean(false);
        s.WriteBoolean(false);
        for (int i = 0; i < 9; ++i) s.WriteInt32(0);
        return s;
    };
    // The bytes after the code stand for the value; a row gives too few or too many of them.
    auto property = [&](int32_t serverId, uint32_t code, int extraBytes) {
        Kelvane::ByteStream s;
        s.WriteVarUInt(static_cast<uint32_t>(serverId));
        s.WriteVarUInt(code);
        for (int i = 0; i < extraBytes; ++i) s.WriteBoolean(true);
        return s;
    };
    // Three outcomes are told apart: a malformed body throws, a sound body for an id the client
    // lacks returns false, and an applied one returns true.
    struct Row {
        const char* what;
        int32_t packet;
        Kelvane::ByteStream body;
        bool throws;
        bool applied;
    };
    std::vector<Row> rows;
    rows.push_back({"an unknown type", 22, create(900, 99, 100, 0), true, false});
    rows.push_back({"type 0", 22, create(900, 0, 100, 0), true, false});
    rows.push_back({"a place without a value", 22, create(900, dart, nan, 0), true, false});
    rows.push_back({"a speed beyond any flight", 22, create(900, dart, 100, 1e12), true, false});
    rows.push_back({"server id 0", 22, create(0, dart, 100, 0), true, false});
    rows.push_back({"a server id past every table", 22, create(INT32_MAX, dart, 100, 0), true, false});
    // Past what the client's id map holds, though within the server's entity table: a copy made
    // for it could never be moved or removed by the server.
    rows.push_back({"a server id past the client's map", 22,
                    create(EntityNS::ClientEntityIdMap::MAX_SERVER_ID + 1, dart, 100, 0), true, false});
    rows.push_back({"a removal of an id never made", 24, property(777, 1, 0), false, false});
    rows.push_back({"a property of an id never made", 25, property(777, 2, 4), false, false});
    rows.push_back({"property code 6 carries nothing", 25, property(id, 6, 0), false, true});
    rows.push_back({"a value after code 6", 25, property(id, 6, 4), true, false});
    rows.push_back({"a short property", 25, property(id, 3, 2), true, false});
    // After the count come 3 argument bytes and a tail of 1 + 2 + 36 bytes. Those 42 are fewer
    // than the 50 claimed, so the tail cannot fill the gap.
    rows.push_back({"kill arguments past the body", 72, kill(id, 50, 3), true, false});
    rows.push_back({"kill arguments of 4 GB", 72, kill(id, 0xFFFFFFFFu, 0), true, false});
    rows.push_back({"a kill of an id never made", 72, kill(555, 2, 2), false, false});
    // By reference, since reading consumes the row's stream.
    for (Row& r : rows) {
        // Taken anew for each row. No tick runs in this loop, so a difference afterwards is the
        // packet's doing.
        const int32_t count = client->ProjectileCount();
        const double x = copy->x;
        const int32_t state = copy->state;
        bool threw = false, applied = false;
        try {
            applied = ProjectileNS::ReadPacket(r.packet, *client, r.body);
        } catch (const std::exception& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()), "") << r.what;
        }
        EXPECT_EQ(threw, r.throws) << r.what;
        EXPECT_EQ(applied, r.applied) << r.what;
        EXPECT_EQ(client->ProjectileCount(), count) << r.what;
        // Fatal, because the checks below read through copy and need it to be the client's current
        // entity.
        ASSERT_EQ(CopyOf(p), copy) << r.what;
        EXPECT_EQ(copy->x, x) << r.what;
        EXPECT_EQ(copy->state, state) << r.what;
        EXPECT_FALSE(copy->HasState(EntityNS::STATE_KILLED)) << r.what;
    }
    // The well-formed kill of the copy lands.
    Kelvane::ByteStream good = kill(id, 2, 2);
    EXPECT_TRUE(ProjectileNS::ReadPacket(72, *client, good));
    // The kill record marks the copy but does not remove it; that takes packet 24, which is not
    // sent here, so copy can still be read.
    EXPECT_TRUE(copy->HasState(EntityNS::STATE_KILLED));
    EXPECT_EQ(copy->killHook, 6);
}
