// The base mod's fire charge and TNT on a hosted server with the base mod's blocks, projectiles and
// server scripts, while a client plays on it. A charge the ash weather lets fall from the sky
// drops with the wind, is shown to the session, ends on the ground it meets and leaves the ground
// whole; one that falls on the player hurts her and ends there. TNT lit by a signal turns into a
// burning charge that blows a crater when its fuse runs out; TNT caught in that blast lights in
// turn and blows its own. Every blast takes blocks out of the ground and leaves about half of
// them as drops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blockactions/wiresystem.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "drops/dropserver.h"
#include "effects/effectbroadcaster.h"
#include "game/net/netfixture.h"
#include "game/scripting/scriptfixture.h"
#include "items/itemstack.h"
#include "loader/kindstable.h"
#include "net/envirmentserver.h"
#include "net/serverdrops.h"
#include "players/playerentity.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "scripting/serverscripts.h"
#include "world/chunkbuffer.h"
#include "world/chunkjobs.h"
#include "world/worldmap.h"

using namespace NetTest;

namespace {

// Ground thirteen rows deep, so that a blast leaves a crater rather than a hole into nothing.
constexpr int kGroundDepth = 13;

class SlabGenerator final : public WorldNS::ChunkGenerator {
public:
    explicit SlabGenerator(uint32_t stone) : m_stone(stone) {}
    void Generate(WorldNS::ChunkBuffer& buffer) override
    {
        for (int row = FLOOR_ROW; row < FLOOR_ROW + kGroundDepth; ++row) {
            if (row / WorldNS::CHUNK_UNITS != buffer.cy) continue;
            for (int lx = 0; lx < WorldNS::CHUNK_UNITS; ++lx)
                buffer.At(lx, row % WorldNS::CHUNK_UNITS).WriteTileFront(m_stone, 0);
        }
    }

private:
    uint32_t m_stone;
};

class BaseModBlasts : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(Abs("mods"));
        fs::copy(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"), fs::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        LoadMods();
        ASSERT_NE(g_blockDataTable, nullptr);
        stone = RootRegistry(ModKind::BLOCK).FindID("stone");
        tnt = RootRegistry(ModKind::BLOCK).FindID("tnt");
        tntShot = RootRegistry(ModKind::PROJECTILE).FindID("tnt");
        ASSERT_GT(stone, 0);
        ASSERT_GT(tnt, 0);
        ASSERT_GT(tntShot, 0);
        ASSERT_GT(g_projectiles.fireCharge, 0);
        // The player comes in just over the ground, whose chunks her view then holds.
        WorldNS::Data world;
        world.spawnYi = FLOOR_ROW - 3;
        h.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT, [this](IntegratedServer::Options& o) {
            o.scripts = &scripts;
            o.blocks = g_blockDataTable;
            o.generator = std::make_shared<SlabGenerator>(static_cast<uint32_t>(stone));
        });
        ASSERT_TRUE(h.started);
        ASSERT_TRUE(c.Connect(h.server->Port()));
        Tick(1);
        SessionNS::Session* s = h.Last();
        c.Send(ServerBoundId::HANDSHAKE, HandshakeBody());
        Tick(1);
        c.Send(ServerBoundId::LOGIN, StringBody("Ann"));
        h.TickUntil([&] { return s->state >= SessionNS::AWAITING_CHARACTER; }, [&] { c.Pump(); });
        c.Send(ServerBoundId::JOIN, AccountBody("Ann"));
        ASSERT_TRUE(h.TickUntil([&] { return s->IsInGame(); }, [&] { c.Pump(); }));
        ann = h.Sessions().PlayerOf(*s);
        ASSERT_NE(ann, nullptr);
        // The unit column she stands in (her client moves her; this one never does).
        annX = static_cast<int>(std::floor((ann->x + ann->width / 2) / 16));
        // A wide view around her, as a client reports it: the sky's charges fall inside it.
        c.Send(ServerBoundId::VIEW_SIZE, VarIntsBody({300, 100, 32}));
        c.Send(ServerBoundId::VIEW_CENTER, VarIntsBody({annX, FLOOR_ROW - 20}));
        Tick(2);
    }
    void TearDown() override
    {
        h.Destroy();
        ScriptFixture::TearDown();
    }

    void Tick(int n) { h.TickN(n, [&] { c.Pump(); }); }
    bool TickUntil(const std::function<bool()>& done) { return h.TickUntil(done, [&] { c.Pump(); }); }
    WorldNS::WorldMap& Map() { return *h.server->Map(); }
    int Front(int x, int y)
    {
        int id = 0;
        uint32_t tag = 0;
        return Map().GetFrontIDTag(x, y, id, tag) == WorldNS::WorldMap::OK ? id : -1;
    }
    // The fronts standing in the columns [x0, x1) from four rows over the ground to its bottom.
    int Standing(int x0, int x1)
    {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = FLOOR_ROW - 4; y < FLOOR_ROW + kGroundDepth; ++y) n += Front(x, y) > 0;
        return n;
    }
    std::vector<ProjectileNS::Entity*> Projectiles(int32_t type)
    {
        std::vector<ProjectileNS::Entity*> out;
        h.server->Projectiles()->ForEachLive([&](ProjectileNS::Entity& e) {
            if (e.id == type && !e.HasState(EntityNS::STATE_KILLED)) out.push_back(&e);
        });
        return out;
    }
    // Items lying on the ground as drops.
    int64_t DroppedItems()
    {
        int64_t n = 0;
        h.server->Drops()->Drops().ForEachLive([&](DropNS::Entity& d) { n += d.itemStack ? d.itemStack->GetStackSize() : 0; });
        return n;
    }
    // Waits until the chunk around the unit is loaded.
    void AwaitLoaded(int x, int y) { ASSERT_TRUE(TickUntil([&] { return Front(x, y) >= 0; })) << x << ", " << y; }

    GameServerScripts scripts;
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* ann = nullptr;
    int annX = 0;
    int32_t stone = 0, tnt = 0, tntShot = 0;
};

} // namespace

// The ash weather's charge: made in the open sky with the wind's speed, it falls, reaches the
// session as a projectile, and ends on the ground without breaking it.
TEST_F(BaseModBlasts, AFireChargeFromTheSkyFallsWithTheWindAndEndsOnTheGround)
{
    h.server->World().windSpeed = 2.0;
    const int x0 = annX - 160, x1 = annX + 160;
    for (int x = x0; x < x1; x += 16) AwaitLoaded(x, FLOOR_ROW);
    const int before = Standing(x0, x1);
    const size_t shown = c.Count(ClientBoundId::PROJECTILE_CREATE);
    // One draw in 256 makes a charge; the unit chosen must lie in open sky.
    // The view centre 40 rows under the ground: the sky point, 80 rows over it, lies in the
    // loaded chunks over the ground.
    const unsigned made = h.server->Projectiles()->PoolCount();
    for (int i = 0; i < 20000 && h.server->Projectiles()->PoolCount() == made; ++i)
        h.server->Environment()->SpawnFireCharge(annX, FLOOR_ROW + 40);
    ASSERT_EQ(h.server->Projectiles()->PoolCount(), made + 1) << "no charge in 20,000 draws";
    Tick(1);
    std::vector<ProjectileNS::Entity*> charges = Projectiles(g_projectiles.fireCharge);
    ASSERT_EQ(charges.size(), 1u);
    const UNIQUE_ENTITY handle{charges[0]->entityID, charges[0]->uniqueID};
    const double startX = charges[0]->x, startY = charges[0]->y;
    EXPECT_LT(startY, 16.0 * (FLOOR_ROW - 30)) << "made 80 rows over the view's centre, one tick ago";
    EXPECT_DOUBLE_EQ(charges[0]->spx, 2.0);
    EXPECT_GT(charges[0]->spy, 0.0);
    double lastX = startX, lastY = startY;
    ASSERT_TRUE(TickUntil([&] {
        ProjectileNS::Entity* p = h.server->Projectiles()->ResolveProjectile(handle);
        if (p == nullptr) return true;
        lastX = p->x;
        lastY = p->y;
        return false;
    })) << "the charge never ended";
    Tick(2); // the last packets reach the client
    EXPECT_GT(lastX, startX) << "the wind carried it";
    // It ended where it met the ground: its box's bottom within a step of the ground's top.
    EXPECT_GT(lastY + 12, 16.0 * FLOOR_ROW - 40);
    EXPECT_LE(lastY, 16.0 * FLOOR_ROW);
    EXPECT_GT(c.Count(ClientBoundId::PROJECTILE_CREATE), shown) << "the session was shown the charge";
    EXPECT_GT(c.Count(ClientBoundId::PROJECTILE_KILL) + c.Count(ClientBoundId::PROJECTILE_REMOVE), 0u);
    EXPECT_EQ(Standing(x0, x1), before) << "a charge breaks nothing";
}

// A charge falling on the player hurts her by its attack and ends on the hit.
TEST_F(BaseModBlasts, AFireChargeFallingOnThePlayerHurtsHerAndEnds)
{
    const int32_t health = ann->health;
    ASSERT_GT(health, 0);
    // Over the ground, in the loaded chunks.
    EXPECT_LT(ann->y, 16.0 * FLOOR_ROW);
    EXPECT_GT(ann->y, 16.0 * (FLOOR_ROW - 10));
    ProjectileNS::Entity* charge =
        h.server->Projectiles()->Create(false, g_projectiles.fireCharge, BaseAttack{12, 8, 0}, true, true, 0,
                                        ann->x + ann->width / 2 - 6, ann->y - 64, 0, 6);
    ASSERT_NE(charge, nullptr);
    const UNIQUE_ENTITY handle{charge->entityID, charge->uniqueID};
    ASSERT_TRUE(TickUntil([&] { return h.server->Projectiles()->ResolveProjectile(handle) == nullptr; }));
    EXPECT_LT(ann->health, health) << "the charge's attack of 12 reached her";
    EXPECT_GT(ann->health, 0);
}

// TNT lit by a signal: the block becomes a burning charge at once (no drop of itself), which
// burns its fuse of 300 ticks and blows a crater; a second TNT block in the blast lights with a
// fuse of 100 to 199 ticks and blows its own. About half of the blocks blown out lie as drops.
TEST_F(BaseModBlasts, TntLitByASignalBlowsACraterAndLightsTheTntInItsBlast)
{
    // Far enough from the player that no blast reaches her and no drop is pulled to her.
    // The first block's charge is penned in, two rows high (a charge rolls over a single block),
    // by stone on its left and the second block under a stone on its right, so that it burns
    // where the block stood.
    const int ax = annX + 60, bx = ax + 1, y = FLOOR_ROW - 1, switchX = ax - 6;
    for (int x = ax - 24; x <= bx + 24; ++x) AwaitLoaded(x, FLOOR_ROW);
    ASSERT_EQ(Map().SetFront(ax - 1, y, stone, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(Map().SetFront(ax - 1, y - 1, stone, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(Map().SetFront(bx, y - 1, stone, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(Map().SetFront(ax, y, tnt, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(Map().SetFront(bx, y, tnt, 0, false), WorldNS::WorldMap::OK);
    // A switch wired to the first block with red wire.
    const int32_t lever = RootRegistry(ModKind::BLOCK).FindID("switch");
    ASSERT_GT(lever, 0);
    ASSERT_EQ(Map().SetFront(switchX, y, lever, 0, false), WorldNS::WorldMap::OK);
    for (int x = switchX; x <= ax; ++x) h.server->Chunks()->SetWire(x, y, 1);
    Tick(1);
    const int before = Standing(ax - 24, bx + 24);
    const int64_t droppedBefore = DroppedItems();
    const size_t blastsShown = c.Count(ClientBoundId::EXPLOSION);

    // Thrown as a click throws it.
    h.server->Wires()->TriggerSignal(switchX, y, true, true);
    EXPECT_EQ(Front(ax, y), 0) << "the lit block left its place";
    EXPECT_EQ(Front(bx, y), tnt);
    EXPECT_EQ(DroppedItems(), droppedBefore) << "lit TNT drops nothing of itself";
    Tick(1);
    std::vector<ProjectileNS::Entity*> lit = Projectiles(tntShot);
    ASSERT_EQ(lit.size(), 1u);
    const UNIQUE_ENTITY first{lit[0]->entityID, lit[0]->uniqueID};
    EXPECT_EQ(lit[0]->targetTime, 300);

    // The fuse: still burning well before 300 ticks, gone by a little after.
    Tick(250);
    ASSERT_NE(h.server->Projectiles()->ResolveProjectile(first), nullptr) << "the fuse burnt short";
    EXPECT_EQ(Standing(ax - 24, bx + 24), before - 1);
    ASSERT_TRUE(TickUntil([&] { return h.server->Projectiles()->ResolveProjectile(first) == nullptr; }));
    Tick(1);
    const int afterFirst = Standing(ax - 24, bx + 24);
    EXPECT_LT(afterFirst, before - 10) << "the blast took the ground around it out";
    EXPECT_EQ(Front(ax, FLOOR_ROW), 0) << "the crater's centre";
    Tick(1);
    EXPECT_GT(c.Count(ClientBoundId::EXPLOSION), blastsShown) << "the session saw the blast";

    // The second block was in the blast: it burns now, with a blast's fuse.
    EXPECT_EQ(Front(bx, y), 0);
    lit = Projectiles(tntShot);
    ASSERT_EQ(lit.size(), 1u) << "the TNT in the blast lit";
    const UNIQUE_ENTITY second{lit[0]->entityID, lit[0]->uniqueID};
    EXPECT_GE(lit[0]->targetTime, 100);
    EXPECT_LT(lit[0]->targetTime, 200);
    int ticks = 0;
    ASSERT_TRUE(TickUntil([&] {
        ++ticks;
        return h.server->Projectiles()->ResolveProjectile(second) == nullptr;
    }));
    EXPECT_LE(ticks, 200);
    Tick(1);
    const int afterSecond = Standing(ax - 24, bx + 24);
    EXPECT_LT(afterSecond, afterFirst) << "its blast widened the crater";

    // Blasted blocks drop one time in two: the drops lie between none and all of them.
    const int64_t dropped = DroppedItems() - droppedBefore;
    const int broken = before - afterSecond - 2; // less the two TNT blocks, which became charges
    EXPECT_GT(broken, 20);
    EXPECT_GT(dropped, 0) << broken << " blocks blown out";
    EXPECT_LT(dropped, broken) << broken << " blocks blown out";
    EXPECT_GT(ann->health, 0);
    EXPECT_TRUE(Projectiles(tntShot).empty());
}

// A signal going off lights nothing, and a signal lights only the TNT on its wire.
TEST_F(BaseModBlasts, ASignalLightsOnlyTheTntOnItsWireAndOnlyWhenItGoesOn)
{
    const int x = annX + 40, y = FLOOR_ROW - 1, switchX = x - 3;
    AwaitLoaded(x, FLOOR_ROW);
    const int32_t lever = RootRegistry(ModKind::BLOCK).FindID("switch");
    ASSERT_EQ(Map().SetFront(x, y, tnt, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(Map().SetFront(x + 2, y, tnt, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(Map().SetFront(switchX, y, lever, 0, false), WorldNS::WorldMap::OK);
    for (int i = switchX; i <= x; ++i) h.server->Chunks()->SetWire(i, y, 1);
    h.server->Wires()->TriggerSignal(switchX, y, false, true);
    Tick(2);
    EXPECT_EQ(Front(x, y), tnt) << "a signal going off lights nothing";
    EXPECT_TRUE(Projectiles(tntShot).empty());
    h.server->Wires()->TriggerSignal(switchX, y, true, true);
    Tick(2);
    EXPECT_EQ(Front(x, y), 0);
    EXPECT_EQ(Front(x + 2, y), tnt) << "off the wire";
    EXPECT_EQ(Projectiles(tntShot).size(), 1u);
}
