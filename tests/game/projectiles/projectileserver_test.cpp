// The server's projectiles: creation from a type, the sub-step count and the speed cap, gravity,
// the despawn rules, the response to blocks (weapon-breakable blocks, fixByBlocks), the hits on
// NPCs and players with their exclusion rules and causes, the sub-step hit pass, the kill pass,
// and the built-in boomerang.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerscripts.h"
#include "players/playerserver.h"
#include "projectiles/boomerang.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace {

// Block ids double as indices into table.blocks, which SetUp sizes to 3. A further block needs a
// larger table as well as a new constant; entry 0 keeps its defaults.
constexpr int kStone = 1, kGlass = 2;
constexpr int kFloorRow = 100;
// Rows count units of 16 pixels while entities use pixels, so the top edge of the floor is 100 *
// 16 = 1600.
constexpr double kFloorY = kFloorRow * 16.0;

// The blocks the manager asked to destroy, instead of destroying them.
class RecordingProjectiles : public ProjectileNS::ProjectileServer {
public:
    using ProjectileServer::ProjectileServer;
    // Pairs are in units, the same coordinates that FindUnit takes, not pixels.
    std::vector<std::pair<int32_t, int32_t>> destroyed;
    // The block stays in the world after the call, so a test can still look up what stood there.
    // The same unit may also be recorded again in a later tick, so tests look for an entry rather
    // than count them.
    void DestroyBlock(int32_t x, int32_t y) override { destroyed.emplace_back(x, y); }
};

struct RecordingBuffs : ProjectileNS::BuffGiver {
    struct Given {
        int32_t kind, index;
        std::string name;
        int32_t ticks;
    };
    std::vector<Given> given;
    // The name is copied into a std::string, so the caller's pointer need not outlive the call.
    void AddBuff(int32_t kind, int32_t index, const char* name, int32_t ticks) override
    {
        given.push_back(Given{kind, index, name, ticks});
    }
};

// Each test gets one loaded chunk with a two-row stone floor, empty NPC and player servers, and a
// projectile server wired to them through links. The tests drive time themselves with Tick.
class ProjectileServerTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // The types differ in the one trait each test needs: dart flies straight, stone has
        // gravity and fixByBlocks, spear has keepStrick, anchor has noRemove, and boom runs the
        // boomerang functions. The stick names boom as its projectile, which ties a held item to
        // the boomerang in flight.
        WriteBaseMod({{"data/items.json", R"([{"stick": {"type": "TOOLS", "projectileId": "boom"}}, {"rock": {}}])"},
                      {"data/npcs.json", R"([{"beast": {"width": 20, "height": 30, "health": 1000}},
                                             {"ghost": {"width": 20, "height": 30, "health": 1000, "noCollisionByWeapon": true}}])"},
                      {"data/projectile_config.json", R"({"ai": [{"plain": {}},
                          {"boomer": {"pAI": "Boomerang_AI", "pTouchNpc": "Boomerang_Touch_Npc", "pTouchPlayer": "Boomerang_Touch_Player"}}]})"},
                      {"data/projectiles.json", R"([
                          {"dart": {"ai": "plain", "width": 20, "height": 4, "maxSpeed": 10}},
                          {"stone": {"ai": "plain", "width": 8, "height": 8, "gravity": true, "fixByBlocks": true}},
                          {"spear": {"ai": "plain", "width": 8, "height": 8, "keepStrick": true}},
                          {"anchor": {"ai": "plain", "width": 8, "height": 8, "noRemove": true}},
                          {"boom": {"ai": "boomer", "width": 14, "height": 14, "maxSpeed": 8, "special": 1, "hots": [[7, 7]]}}])"}});
        Load();
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with ids
        // looked up in a registry that failed to load.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_projectileRegistry, nullptr);
        dart = Id("dart");
        stone = Id("stone");
        spear = Id("spear");
        anchor = Id("anchor");
        boom = Id("boom");
        table.blocks.resize(3);
        table.blocks[kStone].collision = BlockNS::SOLID;
        table.blocks[kGlass].collision = BlockNS::SOLID;
        // Glass differs from stone in this flag alone, so a difference in how the two are treated
        // comes from it.
        table.blocks[kGlass].isDestroyByWeapon = true;
        chunks.AddChunk(0, 0);
        // Ticket 5 is above the values at which projectiles start to be counted out or removed, so
        // only the test that lowers it sees those rules.
        SetTicket(5);
        for (int x = 0; x < 1024; ++x)
            for (int y = kFloorRow; y < kFloorRow + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(kStone, 0);
        npcs.reset(new NpcNS::NpcServer(nullptr, nullptr, nullptr, 0, 0));
        // links holds plain pointers to fixture members. They must be filled in before the server
        // is built from them, and must outlive it.
        links.chunks = &chunks;
        links.collider = &collider;
        links.blocks = &table;
        links.npcs = npcs.get();
        links.players = &players;
        links.buffs = &buffs;
        links.noPvp = &noPvp;
        server.reset(new RecordingProjectiles(links));
    }
    // The server goes first because its links point at the NPC server. The mod fixture's own
    // teardown comes last, after both users of the loaded types are gone.
    void TearDown() override
    {
        server.reset();
        npcs.reset();
        ModFixture::TearDown();
    }
    static int Id(const char* name) { return RootRegistry(ModKind::PROJECTILE).GetID(name); }
    void SetTicket(int ticket)
    {
        WorldNS::Chunk* chunk = chunks.GetChunk(0, 0);
        // All 32 * 32 sections get the same ticket, so a projectile's place within the chunk has
        // no influence on the despawn rules.
        for (int i = 0; i < 32 * 32; ++i) chunk->GetSection(i).ticket = ticket;
    }
    // One server tick of the projectiles, with the NPC and player grids rebuilt first.
    void Tick()
    {
        // Both grids are rebuilt on each call because tests add NPCs and players between ticks.
        // The NPC server itself is not ticked here, so NPCs stay put and their hurt windows do not
        // run down; tests that need a closed window set struck to 0 by hand.
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        server->Tick();
    }
    // The position is the centre of the box, not its corner. The projectile may hit both players
    // and NPCs and has a targetTime of 10; tests that need other values call Create directly or
    // change the fields before the first Tick.
    ProjectileNS::Entity& Make(int type, double cx, double cy, double sx, double sy, BaseAttack attack = {10, 0, 0},
                               bool live = false)
    {
        ProjectileNS::Entity* p = server->Create(live, type, attack, true, true, 10, cx, cy, sx, sy);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // Here x and y are the top left corner: a beast at (300, 300) is 20 by 30, so a dart made at
    // (310, 315) sits on its centre. Health starts at exactly 1000, so any lower value means a
    // hit.
    NpcNS::Entity& Beast(double x, double y, const char* type = "beast")
    {
        NpcNS::Entity& npc = npcs->Create(RootRegistry(ModKind::NPC).GetID(type), x, y, 0, 0);
        npc.health = npc.maxHealth = 1000;
        return npc;
    }
    PlayerNS::Entity& Player(double x, double y)
    {
        const int32_t id = players.CreatePlayer(x, y, Account());
        PlayerNS::Entity& p = *players.GetPlayer(id);
        p.health = 100;
        return p;
    }
    // The order of the checks matters: p is read only once the handle has resolved to that same
    // object. A projectile already freed, or a newer one under the same entityID, gives false
    // without touching p.
    bool Alive(const ProjectileNS::Entity& p, UNIQUE_ENTITY handle) const
    {
        return server->ResolveProjectile(handle) == &p && !p.HasControl(EntityNS::CONTROL_INACTIVE);
    }

    int dart = 0, stone = 0, spear = 0, anchor = 0, boom = 0;
    // The server gets the address of this flag, so a test can switch it between ticks without
    // building a new server.
    bool noPvp = false;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    // Members are initialised in the order of declaration, so the collider has to stay below the
    // chunks and the table it is given.
    EntityNS::EntityCollider collider{true, chunks, &table};
    PlayerNS::PlayerServer players;
    std::unique_ptr<NpcNS::NpcServer> npcs;
    RecordingBuffs buffs;
    ProjectileNS::ServerLinks links;
    std::unique_ptr<RecordingProjectiles> server;
};

} // namespace

// Covers what a new projectile copies from its type, which arguments give a null result, and how
// the owner is stored.
TEST_F(ProjectileServerTest, CreationTakesTheTypeAndRefusesWhatMakesNoProjectile)
{
    ProjectileNS::Entity& p = Make(stone, 100, 200, 3, -2, BaseAttack{7, 2, 1});
    EXPECT_EQ(p.id, stone);
    EXPECT_EQ(p.aiId, g_projectileRegistry->Type(stone).ai);
    EXPECT_DOUBLE_EQ(p.x, 96.0) << "the centre minus the integer half width";
    EXPECT_DOUBLE_EQ(p.y, 196.0);
    EXPECT_DOUBLE_EQ(p.spx, 3.0);
    EXPECT_DOUBLE_EQ(p.gravity, 0.1);
    EXPECT_EQ(p.baseAttack.attack, 7);
    EXPECT_EQ(p.targetTime, 10);
    EXPECT_TRUE(p.HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_EQ(server->ProjectileCount(), 1);
    // The dart's data has no gravity entry, so it gets 0 where the stone gets 0.1.
    EXPECT_DOUBLE_EQ(Make(dart, 0, 0, 0, 0).gravity, 0.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        int type;
        double cx, cy, sx, sy;
    };
    // The first three rows are ids without a projectile type: 0, one past the registered range and
    // a negative one. The others put one non-finite number into each of the four position and
    // speed arguments in turn, so each is checked on its own.
    const Row refused[] = {{0, 0, 0, 0, 0},   {99, 0, 0, 0, 0},   {-1, 0, 0, 0, 0},   {dart, nan, 0, 0, 0},
                           {dart, 0, inf, 0, 0}, {dart, 0, 0, nan, 0}, {dart, 0, 0, 0, -inf}};
    for (const Row& r : refused)
        EXPECT_EQ(server->Create(true, r.type, BaseAttack{}, true, true, 0, r.cx, r.cy, r.sx, r.sy), nullptr) << r.type;
    // The count is still the stone and the dart from above: a refused creation leaves nothing
    // behind, neither live nor queued.
    EXPECT_EQ(server->ProjectileCount(), 2);

    // The false marks the source as a player rather than an NPC, which also sets the targets: a
    // player's shot goes for NPCs and not for players. No player 3 exists in this test, so the
    // owner is recorded as given and not looked up.
    ProjectileNS::Entity* shot = server->CreateWithSource(dart, BaseAttack{1, 0, 0}, false, 5, 3, 77, 50, 50, 1, 0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->owner.kind, ProjectileNS::REF_PLAYER);
    EXPECT_EQ(shot->owner.entityID, 3);
    EXPECT_EQ(shot->owner.uniqueID, 77u);
    EXPECT_TRUE(shot->toNpc);
    EXPECT_FALSE(shot->toPlayer);
}

TEST_F(ProjectileServerTest, SubStepsFollowTheSpeedAndHugeSpeedsAreCapped)
{
    struct Row {
        double speedX, speedY;
        int32_t subSteps;
        double speedAfter;
    };
    // The dart is 20 wide: one sub-step covers 16 pixels. A speed under 16 keeps the count it had
    // (0 for a new projectile); longer ones are cut to MAX_SPEED (256) in their direction.
    const Row rows[] = {
        {50, 0, 4, 50},          {0, -50, 4, 50},       {10, 0, 0, 10},         {16, 0, 0, 16},
        {17, 0, 2, 17},          {1e9, 0, 16, 256},     {-1e300, 1e300, 16, 256}, {300, 400, 16, 256},
    };
    // The count is the speed divided by 16, rounded up: 50 / 16 = 3.125 gives 4, 17 gives 2 and
    // the cap of 256 gives 16. Exactly 16 is not over the limit and leaves the count at 0. The row
    // with 1e300 matters because squaring that overflows a double, yet the result must still be
    // 256 long.
    for (const Row& r : rows) {
        ProjectileNS::Entity& p = Make(dart, 512, 512, r.speedX, r.speedY);
        const UNIQUE_ENTITY handle{p.entityID, p.uniqueID};
        Tick();
        ASSERT_TRUE(Alive(p, handle)) << r.speedX;
        EXPECT_EQ(p.subSteps, r.subSteps) << r.speedX << " " << r.speedY;
        EXPECT_NEAR(std::hypot(p.spx, p.spy), r.speedAfter, 1e-9) << r.speedX << " " << r.speedY;
        // Each row removes its projectile, so the next one starts without leftovers of the last.
        server->Remove(p);
    }
    // Slowing down keeps the count.
    ProjectileNS::Entity& p = Make(dart, 500, 300, 50, 0);
    Tick();
    EXPECT_EQ(p.subSteps, 4);
    // One sub-step would now be enough, but the count is only raised or recomputed for speeds
    // above 16, so 4 remains.
    p.spx = 10;
    Tick();
    EXPECT_EQ(p.subSteps, 4);
}

TEST_F(ProjectileServerTest, ASpeedWithoutAValueKillsTheProjectile)
{
    // Create refuses such speeds, so the projectile starts with a good one and the bad value is
    // written into the live entity after its first tick.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        ProjectileNS::Entity& p = Make(dart, 300, 300, 1, 0);
        const UNIQUE_ENTITY handle{p.entityID, p.uniqueID};
        Tick();
        p.spy = bad;
        Tick();
        EXPECT_FALSE(Alive(p, handle)) << bad;
        // The entity can still be read here: removal only marks it, and it is freed by the flush
        // at the start of the next tick.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "the bad speed never moved it";
        Tick();
        EXPECT_EQ(server->ProjectileCount(), 0) << "removed by the next flush";
    }
}

TEST_F(ProjectileServerTest, GravityAndTheBlocksOfAFixByBlocksProjectile)
{
    // The stone's lower edge starts 196 pixels above the floor. With 0.1 added per tick the fall
    // after n ticks is 0.05 * n * (n + 1), which passes 196 at about n = 62, so 200 ticks leave
    // ample time to land and come to rest.
    ProjectileNS::Entity& p = Make(stone, 300, kFloorY - 200, 0, 0);
    Tick();
    EXPECT_NEAR(p.spy, 0.1, 1e-12);
    Tick();
    EXPECT_NEAR(p.spy, 0.2, 1e-12);
    for (int i = 0; i < 200; ++i) Tick();
    EXPECT_DOUBLE_EQ(p.y + p.height, kFloorY) << "it lies on the floor";
    EXPECT_DOUBLE_EQ(p.spy, 0.0) << "landing on flat ground ends the fall";
    EXPECT_TRUE(p.hitTile);

    // A wall: it bounces back at half the speed the sweep left it.
    for (int y = kFloorRow - 10; y < kFloorRow; ++y) chunks.FindUnit(40, y)->WriteTileFront(kStone, 0);
    // The right edge starts at 614 and the wall at 640. At 6 pixels a tick the gap of 26 is used
    // up in the fifth tick, and the stone has fallen under 2 pixels by then, so it meets the wall
    // well before the floor.
    ProjectileNS::Entity& q = Make(stone, 40 * 16 - 30, kFloorY - 40, 6, 0);
    bool bounced = false;
    for (int i = 0; i < 20 && !bounced; ++i) {
        Tick();
        bounced = q.spx < 0;
    }
    EXPECT_TRUE(bounced);
    EXPECT_LE(q.x + q.width, 40 * 16) << "it never passed into the wall";
    EXPECT_GE(q.spx, -3.0) << "at most half the speed it came with";
}

TEST_F(ProjectileServerTest, OnlyWeaponBreakableBlocksAreDestroyed)
{
    // Both blocks stand in the row just above the floor, far enough apart that each dart touches
    // only one of them.
    chunks.FindUnit(30, kFloorRow - 1)->WriteTileFront(kGlass, 0);
    chunks.FindUnit(50, kFloorRow - 1)->WriteTileFront(kStone, 0);
    // A dart passes through blocks (no fixByBlocks) but still breaks the glass it touches.
    Make(dart, 30 * 16 + 8, kFloorY - 8, 0, 0);
    // This dart is the control: it overlaps stone the same way, and stone must not turn up in the
    // list.
    Make(dart, 50 * 16 + 8, kFloorY - 8, 0, 0);
    Tick();
    Tick();
    ASSERT_FALSE(server->destroyed.empty());
    // A dart centred at x = 488 covers 478 to 498, which reaches into units 29, 30 and 31. Only
    // unit 30 holds glass, so the empty neighbours must not be reported either.
    for (const auto& unit : server->destroyed) EXPECT_EQ(chunks.FindUnit(unit.first, unit.second)->FrontID(), uint32_t(kGlass));
    bool glass = false;
    for (const auto& unit : server->destroyed) glass = glass || (unit.first == 30 && unit.second == kFloorRow - 1);
    EXPECT_TRUE(glass);
}

TEST_F(ProjectileServerTest, TicketsAndUnloadedAreasRemoveProjectilesUnlessNoRemove)
{
    // Ticket 3 removes a projectile after a delay, ticket 2 at once, and a higher one resets the
    // delay.
    SetTicket(3);
    ProjectileNS::Entity& p = Make(dart, 300, 300, 0, 0);
    ProjectileNS::Entity& kept = Make(anchor, 400, 300, 0, 0);
    const UNIQUE_ENTITY handle{p.entityID, p.uniqueID};
    // The tick that flushes the addition updates it too: 320 updates at ticket 3 are allowed.
    for (int i = 0; i < 320; ++i) Tick();
    EXPECT_EQ(p.lowTicketTicks, 320);
    EXPECT_TRUE(Alive(p, handle));
    SetTicket(4);
    Tick();
    EXPECT_EQ(p.lowTicketTicks, 0) << "a higher ticket resets the count";
    SetTicket(3);
    // The count starts again from 0 after the tick at ticket 4, so another full 320 updates pass
    // before the next one removes the projectile. Without the reset it would have gone in the
    // first of them.
    for (int i = 0; i < 320; ++i) Tick();
    EXPECT_TRUE(Alive(p, handle));
    Tick();
    EXPECT_EQ(server->ResolveProjectile(handle), nullptr) << "gone in the update in which the count reaches 321";
    // A noRemove projectile is not counted at all, even after hundreds of ticks in the same
    // low-ticket area.
    EXPECT_EQ(kept.lowTicketTicks, 0);

    SetTicket(2);
    ProjectileNS::Entity& low = Make(dart, 300, 300, 0, 0, BaseAttack{}, true);
    const UNIQUE_ENTITY lowHandle{low.entityID, low.uniqueID};
    Tick();
    EXPECT_EQ(server->ResolveProjectile(lowHandle), nullptr) << "a ticket below 3 removes at once";

    // Out of the loaded chunk.
    ProjectileNS::Entity& away = Make(dart, -5000, 300, 0, 0, BaseAttack{}, true);
    ProjectileNS::Entity& awayKept = Make(anchor, -5000, 300, 0, 0, BaseAttack{}, true);
    const UNIQUE_ENTITY awayHandle{away.entityID, away.uniqueID};
    const UNIQUE_ENTITY keptHandle{awayKept.entityID, awayKept.uniqueID};
    Tick();
    EXPECT_EQ(server->ResolveProjectile(awayHandle), nullptr);
    // With noRemove the projectile outside the loaded chunk is kept and flagged instead of
    // removed.
    EXPECT_NE(server->ResolveProjectile(keptHandle), nullptr);
    EXPECT_TRUE(awayKept.HasControl(EntityNS::CONTROL_OUT_OF_LOADED));
}

TEST_F(ProjectileServerTest, HitsOnNpcsFollowTheExclusionRules)
{
    NpcNS::Entity& ghost = Beast(300, 300, "ghost");
    // Set on the entity as well as in its type, so the exclusion tested here does not depend on
    // the value being carried over at creation.
    ghost.noCollisionByWeapon = 1;
    // The ghost and both beasts share one box, so the dart overlaps all three and only the rules
    // decide which is hit.
    NpcNS::Entity& n1 = Beast(300, 300);
    NpcNS::Entity& n2 = Beast(300, 300);
    ProjectileNS::Entity& p = Make(dart, 310, 315, 0, 0);
    Tick(); // flushes the addition; its hit pass runs in the same tick
    // One NPC a tick, and never the ghost.
    EXPECT_EQ(ghost.health, 1000) << "noCollisionByWeapon";
    // Which of the two is struck first is left open. The references below sort them by result, so
    // the test does not depend on the search order.
    EXPECT_EQ((n1.health < 1000) + (n2.health < 1000), 1);
    NpcNS::Entity& first = n1.health < 1000 ? n1 : n2;
    NpcNS::Entity& second = n1.health < 1000 ? n2 : n1;
    EXPECT_EQ(p.lastHit.kind, ProjectileNS::REF_NPC);
    EXPECT_EQ(p.lastHit.entityID, first.entityID);
    EXPECT_EQ(p.hitCooldown, 16);
    // The first's hurt window is open and lastHit names it: the next tick hits the second.
    first.struck = 0;
    const int32_t firstHealth = first.health;
    Tick();
    EXPECT_EQ(first.health, firstHealth) << "lastHit keeps it out even with its window closed";
    EXPECT_LT(second.health, 1000);
    // lastHit names the second now: the first may be hit again once its window is closed.
    first.struck = second.struck = 0;
    // lastHit remembers a single target, so two NPCs in one place can be hit in turn as long as
    // their windows are closed.
    Tick();
    EXPECT_LT(first.health, firstHealth);
    EXPECT_EQ(ghost.health, 1000);

    // The owner is never hit.
    NpcNS::Entity& owner = Beast(600, 300);
    ProjectileNS::Entity& own = Make(dart, 610, 315, 0, 0);
    // The owner is set before the first Tick, since the hit pass already runs in the tick that
    // adds the projectile.
    own.owner = ProjectileNS::EntityRef{ProjectileNS::REF_NPC, owner.entityID, owner.uniqueID};
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(owner.health, 1000);

    // toNpc false hits nothing; keepStrick hits through an open window and opens none.
    NpcNS::Entity& c = Beast(800, 300);
    // The two flags are toPlayer and then toNpc, so this dart may hit players but no NPC.
    ProjectileNS::Entity* blind = server->Create(false, dart, BaseAttack{10, 0, 0}, true, false, 0, 810, 315, 0, 0);
    ASSERT_NE(blind, nullptr);
    Tick();
    Tick();
    EXPECT_EQ(c.health, 1000);
    server->Remove(*blind);
    // An open hurt window is faked here, since nothing else has struck c yet.
    c.struck = 1;
    Make(spear, 810, 315, 0, 0);
    Tick();
    Tick();
    EXPECT_EQ(c.health, 1000) << "the strike itself still respects the window";
    // The refused strike still counted as a hit: lastHit keeps c out for 16 updates.
    c.struck = 0;
    // The refused strike set lastHit and its cooldown of 16, and part of that has already run down
    // in the second tick above. The bounds of 14 to 16 allow for that, and the limit of 40 ends
    // the loop if no hit ever comes.
    int waited = 0;
    while (c.health == 1000 && waited < 40) {
        Tick();
        ++waited;
    }
    EXPECT_LT(c.health, 1000);
    EXPECT_GE(waited, 14);
    EXPECT_LE(waited, 16);
    EXPECT_EQ(c.struck, 0) << "keepStrick opens no window";
}

TEST_F(ProjectileServerTest, AFastProjectileHitsWhatItsPathCrosses)
{
    // The beast covers x from 600 to 620. The dart's box is 510 to 530 before the deciding tick
    // and 710 to 730 after it, so neither end touches the beast and only the path between them
    // does.
    NpcNS::Entity& npc = Beast(600, 300);
    // 200 pixels a tick: x from 310 to 510 to 710; the NPC lies between the last two positions.
    ProjectileNS::Entity& p = Make(dart, 320, 315, 200, 0);
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_GT(p.x, 800);
    EXPECT_LT(npc.health, 1000) << "the sub-step pass found it on the way";
    EXPECT_GT(p.subSteps, 0);
    server->Remove(p);

    // The same path without sub-steps (a slow projectile jumping by hand) would only test its end.
    NpcNS::Entity& other = Beast(1200, 300);
    ProjectileNS::Entity& q = Make(dart, 1100, 315, 0, 0);
    Tick();
    // With a count of 0 the tick tests only the place where the projectile ends up. The jump from
    // 1090 to 1300 clears the beast at 1200 to 1220 completely.
    q.subSteps = 0;
    q.x = 1300;
    Tick();
    EXPECT_EQ(other.health, 1000);
}

TEST_F(ProjectileServerTest, HitsOnPlayersCarryTheirCauseAndRespectNoPvp)
{
    PlayerNS::Entity& victim = Player(300, 300);
    PlayerNS::Entity& shooter = Player(700, 300);
    // The NPC owner stands away from the dart, so it serves only as the source of the hit.
    NpcNS::Entity& beast = Beast(900, 0);
    struct Row {
        int32_t ownerKind;
        bool noPvp;
        bool hits;
    };
    // noPvp blocks a single combination, a player hit by a player's projectile. Shots of NPCs and
    // shots without an owner still hit while it is set.
    const Row rows[] = {
        {ProjectileNS::REF_NONE, false, true},  {ProjectileNS::REF_PLAYER, false, true},
        {ProjectileNS::REF_NPC, false, true},   {ProjectileNS::REF_PLAYER, true, false},
        {ProjectileNS::REF_NPC, true, true},    {ProjectileNS::REF_NONE, true, true},
    };
    for (const Row& r : rows) {
        // Health and both fields of the hurt window are reset for each row. Otherwise the window
        // opened by one hit would shield the victim from the next, and the row would fail for the
        // wrong reason.
        victim.health = 100;
        victim.isInvincible = 0;
        victim.invincibleTime = 0;
        noPvp = r.noPvp;
        ProjectileNS::Entity& p = Make(dart, 314, 323, 0, 0, BaseAttack{20, 0, 0});
        if (r.ownerKind == ProjectileNS::REF_PLAYER)
            p.owner = ProjectileNS::EntityRef{r.ownerKind, shooter.entityID, shooter.uniqueID};
        else if (r.ownerKind == ProjectileNS::REF_NPC)
            p.owner = ProjectileNS::EntityRef{r.ownerKind, beast.entityID, beast.uniqueID};
        Tick();
        Tick();
        EXPECT_EQ(victim.health < 100, r.hits) << r.ownerKind << " noPvp " << r.noPvp;
        if (r.hits) {
            EXPECT_EQ(p.lastHit.kind, ProjectileNS::REF_PLAYER);
            EXPECT_TRUE(victim.isInvincible || victim.invincibleTime > 0) << "the hurt window opened";
        }
        server->Remove(p);
        // This tick flushes the removal before the next row puts its own dart in the same place.
        Tick();
    }
    // The owner is never hit by its own shot.
    noPvp = false;
    // The shot sits on the shooter with noPvp off, so only the owner rule can spare them.
    shooter.health = 100;
    ProjectileNS::Entity& own = Make(dart, 714, 323, 0, 0);
    own.owner = ProjectileNS::EntityRef{ProjectileNS::REF_PLAYER, shooter.entityID, shooter.uniqueID};
    Tick();
    Tick();
    EXPECT_EQ(shooter.health, 100);
}

TEST_F(ProjectileServerTest, AKilledProjectileIsRemovedInTheKillPass)
{
    ProjectileNS::Entity& p = Make(dart, 300, 300, 1, 0);
    const UNIQUE_ENTITY handle{p.entityID, p.uniqueID};
    Tick();
    // The flag only asks for the end; the projectile stays in place until the kill pass acts on
    // it. The pass clears the flag, so the same death is not handled twice.
    p.SetState(EntityNS::STATE_KILLED, true);
    server->RunKillPass();
    EXPECT_TRUE(p.HasControl(EntityNS::CONTROL_INACTIVE));
    EXPECT_FALSE(p.HasState(EntityNS::STATE_KILLED));
    EXPECT_EQ(server->ResolveProjectile(handle), nullptr);
    // RunHooks with kill: the same end.
    ProjectileNS::Entity& q = Make(dart, 300, 300, 1, 0, BaseAttack{}, true);
    const UNIQUE_ENTITY qHandle{q.entityID, q.uniqueID};
    // Hooks are run here without a Tick in between, which is why q was created live rather than
    // queued for the next flush.
    server->AI().RunHooks(q, true);
    EXPECT_EQ(server->ResolveProjectile(qHandle), nullptr);
    EXPECT_TRUE(q.HasControl(EntityNS::CONTROL_INACTIVE));
}

TEST_F(ProjectileServerTest, ABoomerangTurnsBackAndEndsItsLife)
{
    // Thrown without an owner and with both target flags off, so nothing but its own clock can
    // turn or end it.
    ProjectileNS::Entity* p = server->Create(false, boom, BaseAttack{}, false, false, 10, 300, 300, 5, 0);
    ASSERT_NE(p, nullptr);
    const UNIQUE_ENTITY handle{p->entityID, p->uniqueID};
    int turnedAt = -1;
    int ticks = 0;
    // The limit of 400 ends the loop if the boomerang never goes away. Reading p after the tick
    // that removes it still works, because it is freed only in a later flush.
    while (server->ResolveProjectile(handle) && ticks < 400) {
        Tick();
        ++ticks;
        if (turnedAt < 0 && p->state == ProjectileNS::BOOMERANG_BACK) turnedAt = p->time;
    }
    // targetTime is passed at time 11 and the turn shows at 12. The end of life has the same
    // offset of two: 10 * 16 = 160, and the loop below it counts 162.
    EXPECT_EQ(turnedAt, 12) << "the update after the one in which time passes targetTime (10)";
    // Without an owner it is removed with the event at the end of its life: targetTime x 16.
    EXPECT_EQ(ticks, 162);
}

TEST_F(ProjectileServerTest, ABoomerangReturnsToItsThrowerAndBurnsWhatItTouches)
{
    // Placed with the feet exactly on the floor, level with the flight path, so the boomerang can
    // reach the thrower on its way back.
    PlayerNS::Entity& thrower = Player(400, kFloorY - PlayerNS::Entity::HEIGHT);
    const Item* stick = g_itemRegistry->GetItemByID(RootRegistry(ModKind::ITEM).GetID("stick"));
    ASSERT_NE(stick, nullptr);
    thrower.heldSlot = 2;
    // The held item has to be the one whose projectileId is boom: the boomerang checks it while in
    // flight, as the last part of this test shows.
    thrower.backpackInventory->GetSlot(2)->SetStackDirect(ItemStack::Create(stick, 1));
    // No throw takes place in this test, so the lock and the cooldown that would go with one are
    // set by hand.
    thrower.throwableOut = 1;
    thrower.throwableCooldown = 30;
    // The beast starts at x = 550 and the boomerang's front edge at 457. At 6 pixels a tick it
    // arrives after about 16 ticks, well before the turn at 30.
    NpcNS::Entity& beast = Beast(550, kFloorY - 60);
    ProjectileNS::Entity* p = server->CreateWithSource(boom, BaseAttack{5, 0, 0}, false, 30, thrower.entityID,
                                                       thrower.uniqueID, 450, kFloorY - 45, 6, 0);
    ASSERT_NE(p, nullptr);
    const UNIQUE_ENTITY handle{p->entityID, p->uniqueID};
    int ticks = 0;
    while (server->ResolveProjectile(handle) && ticks < 400) {
        Tick();
        ++ticks;
    }
    // Only a return can end it this early: its own end of life would come at 30 * 16 = 480, beyond
    // even the limit of the loop.
    EXPECT_LT(ticks, 100) << "it came back";
    EXPECT_LT(beast.health, 1000);
    EXPECT_EQ(thrower.throwableOut, 0) << "the throw lock is cleared on return";
    ASSERT_FALSE(buffs.given.empty());
    EXPECT_EQ(buffs.given[0].kind, ProjectileNS::REF_NPC);
    EXPECT_EQ(buffs.given[0].index, beast.entityID);
    EXPECT_EQ(buffs.given[0].name, "fire");
    EXPECT_EQ(buffs.given[0].ticks, 180);

    // A thrower who switches to another item loses the boomerang in the next update.
    thrower.throwableOut = 1;
    ProjectileNS::Entity* q = server->CreateWithSource(boom, BaseAttack{}, false, 30, thrower.entityID,
                                                       thrower.uniqueID, 500, 300, 6, 0);
    ASSERT_NE(q, nullptr);
    const UNIQUE_ENTITY qHandle{q->entityID, q->uniqueID};
    // Two ticks with the stick still in hand show that the boomerang survives until the slot
    // changes.
    Tick();
    Tick();
    ASSERT_NE(server->ResolveProjectile(qHandle), nullptr);
    // Slot 3 was never filled, so an empty hand counts as having switched away.
    thrower.heldSlot = 3;
    Tick();
    EXPECT_EQ(server->ResolveProjectile(qHandle), nullptr);
    EXPECT_EQ(thrower.throwableOut, 0);
}

// SteerToward adds an acceleration a in the direction d, in radians, and writes the result back
// into the speeds it was given.
TEST(ProjectileSteeringTest, TheSpeedNeverEndsLongerThanTheLimit)
{
    struct Row {
        double speedX, speedY, a, d, maxSpeed;
    };
    // The rows start at rest, just below the limit, exactly on it (3, 4 against 5) and far above
    // it, so the limit must also shorten a speed that was too long on entry. The last row has a
    // limit of 0, where even the added acceleration has to vanish.
    const Row rows[] = {
        {0, 0, 0.5, 0, 8},     {7.9, 0, 0.5, 0, 8},   {0, 20, 0.5, 1.0, 8},  {-8, -8, 0.5, 3.0, 8},
        {3, 4, 0.5, -2.0, 5},  {100, -100, 0.5, 0.3, 10}, {-1, 0, 0.5, 3.14159, 2}, {0, 0, 0.5, 2.0, 0},
    };
    for (const Row& r : rows) {
        double sx = r.speedX, sy = r.speedY;
        ProjectileNS::SteerToward(r.maxSpeed, sx, sy, r.a, r.d);
        EXPECT_LE(std::hypot(sx, sy), r.maxSpeed + 1e-9) << r.speedX << " " << r.speedY << " " << r.d;
    }
    double sx = 0, sy = 0;
    ProjectileNS::SteerToward(8, sx, sy, 0.5, 0);
    EXPECT_DOUBLE_EQ(sx, 0.5) << "below the limit the acceleration is all";
    EXPECT_NEAR(sy, 0.0, 1e-12);
}

// Needs no loaded mod: the type and the entity are filled in by hand, and UpdateHots works from
// those fields alone.
TEST(ProjectileHotPointsTest, HotPointsTurnWithTheSpriteAboutTheBoxCentre)
{
    ProjectileNS::ProjectileTypeData type;
    type.gfxOffsetX = -2;
    type.gfxOffsetY = 0;
    type.hots[0] = {10, 2};
    type.hots[1] = {0, 0};
    ProjectileNS::Entity e;
    e.x = 100;
    e.y = 50;
    e.width = 8;
    e.height = 4;
    struct Row {
        double angle, x0, y0;
    };
    // dx = -2 + 10 - 4 = 4, dy = 0 + 2 - 2 = 0 from the centre (104, 52).
    const Row rows[] = {{0.0, 108, 52}, {M_PI / 2, 104, 56}, {M_PI, 100, 52}, {-M_PI / 2, 104, 48}};
    // The offset (4, 0) is turned about the centre. At a quarter turn it becomes (0, 4), giving
    // (104, 56), so a positive angle turns from x towards positive y, the direction in which
    // gravity pulls.
    for (const Row& r : rows) {
        e.rotateAngle = r.angle;
        e.UpdateHots(type);
        EXPECT_NEAR(e.hots[0].x, r.x0, 1e-9) << r.angle;
        EXPECT_NEAR(e.hots[0].y, r.y0, 1e-9) << r.angle;
    }
    // Back at angle 0 the second point is -2 + 0 - 4 = -6 and 0 + 0 - 2 = -2 from the centre,
    // which gives (98, 50). The points are computed afresh each time, so the earlier turns leave
    // no trace.
    e.rotateAngle = 0;
    e.UpdateHots(type);
    EXPECT_NEAR(e.hots[1].x, 98, 1e-9);
    EXPECT_NEAR(e.hots[1].y, 50, 1e-9);
}

namespace {

// A script host that records the hooks the server asks for; its Modify hooks triple the attack.
class HitRecordingScripts : public ProjectileNS::ScriptHost {
public:
    // An empty state whose only use is to give p.scripts something to hold.
    struct Marker : ProjectileNS::ScriptState {};
    void Attach(ProjectileNS::Entity& p, const ProjectileNS::ProjectileTypeData&, const ProjectileNS::ProjectileAIData&,
                bool) override
    {
        p.scripts = std::make_shared<Marker>();
    }
    bool HasScripts(const ProjectileNS::Entity&) const override { return true; }
    void RunUpdateHooks(ProjectileNS::Entity&) override { calls.push_back("Update"); }
    void RunOnDraw(ProjectileNS::Entity&) override {}
    void RunOnKilled(ProjectileNS::Entity&) override { calls.push_back("OnKilled"); }
    void RunOnTileCollide(ProjectileNS::Entity&, double, double) override { calls.push_back("Tile"); }
    void RunHitNpc(ProjectileNS::Entity&, ProjectileNS::Hook hook, NpcNS::Entity&, BaseAttack& attack) override
    {
        Hit(hook == ProjectileNS::Hook::ModifyHitNpc, "Npc", attack);
    }
    void RunHitPlayer(ProjectileNS::Entity&, ProjectileNS::Hook hook, PlayerNS::Entity&, BaseAttack& attack) override
    {
        Hit(hook == ProjectileNS::Hook::ModifyHitPlayer, "Player", attack);
    }
    void ReplayKill(ProjectileNS::Entity&, NpcNS::Entity*, PlayerNS::Entity*) override {}
    void ForgetReferences(const ProjectileNS::Entity&) override { ++forgotten; }

    // The attack is changed through the reference, so a value of 10 becomes 30 and the hook after
    // the strike records 30 too, provided the server hands on the same object. The recorded number
    // is taken after the change.
    void Hit(bool modify, const char* kind, BaseAttack& attack)
    {
        if (modify) attack.attack *= 3;
        calls.push_back(std::string(modify ? "Modify" : "OnHit") + kind + "=" + std::to_string(attack.attack));
    }
    std::vector<std::string> calls;
    int forgotten = 0;
};

// The players' scripts: records the hit by a projectile, with the object it was handed.
class ProjectileHitPlayerHooks : public PlayerNS::ScriptHooks {
public:
    void AttachScripts(PlayerNS::Entity&) override {}
    void RunHooks(PlayerNS::Entity&, std::initializer_list<PlayerNS::Hook>) override {}
    void RunHook(PlayerNS::Entity&, PlayerNS::Hook, int32_t, int32_t) override {}
    void RunHooksWithNpc(PlayerNS::Entity&, std::initializer_list<PlayerNS::Hook>, PlayerNS::Hook, NpcNS::Entity&) override {}
    void RunHooksWithObject(PlayerNS::Entity&, std::initializer_list<PlayerNS::Hook>, PlayerNS::Hook hook, void* object,
                            const char* typeName) override
    {
        // Other hooks are ignored, so seen holds one entry per hit by a projectile. The pointer
        // carries no type of its own, hence the name stored beside it.
        if (hook == PlayerNS::Hook::OnHitByProjectile) seen.push_back({object, typeName});
    }
    bool CanRender(PlayerNS::Entity&) override { return true; }
    Kelvane::Json RunSave(PlayerNS::Entity&) override { return Kelvane::Json(); }
    void RunLoad(PlayerNS::Entity&, const Kelvane::Json&) override {}
    Kelvane::Json RunSaveCSC(PlayerNS::Entity&) override { return Kelvane::Json(); }
    void RunLoadCSC(PlayerNS::Entity&, const Kelvane::Json&) override {}
    // Claims every hook, so a caller that asks first does not skip the one being recorded.
    bool Defines(PlayerNS::Hook) const override { return true; }
    void ForgetReferences(const PlayerNS::Entity&) override {}
    struct Seen {
        void* object;
        std::string typeName;
    };
    std::vector<Seen> seen;
};

} // namespace

TEST_F(ProjectileServerTest, HitsRunTheScriptsModifyHookBeforeTheStrikeTheirHitHookAfterAndThePlayersHookLast)
{
    HitRecordingScripts scripts;
    ProjectileHitPlayerHooks playerHooks;
    // The players' hooks are set for a whole side and not per server, so the previous ones are
    // kept and put back at the end; playerHooks is a local and must not stay registered.
    PlayerNS::ScriptHooks* before = PlayerNS::SideScripts(true);
    PlayerNS::SetSideScripts(true, &playerHooks);
    links.scripts = &scripts;
    // The fixture's server was built before links had a script host, so it is replaced by one that
    // knows it.
    server.reset(new RecordingProjectiles(links));

    NpcNS::Entity& npc = Beast(300, 300);
    ProjectileNS::Entity& p = Make(dart, 310, 315, 0, 0);
    Tick();
    // The whole list is compared, so both the order and the absence of further hooks are checked:
    // one update, then the hook before the strike with 10 * 3 = 30, then the hook after it.
    EXPECT_EQ(scripts.calls, (std::vector<std::string>{"Update", "ModifyNpc=30", "OnHitNpc=30"}));
    EXPECT_EQ(p.baseAttack.attack, 10) << "the Modify hook changes that hit only";
    EXPECT_LT(npc.health, 1000);

    scripts.calls.clear();
    PlayerNS::Entity& victim = Player(700, 300);
    ProjectileNS::Entity& q = Make(dart, 710, 315, 0, 0);
    // With NPCs ruled out as targets, the hit recorded for q can only be on the player.
    q.toNpc = false;
    Tick();
    ASSERT_GE(scripts.calls.size(), 3u);
    // The first dart is still alive and adds its own update call, so only the last two entries are
    // compared.
    EXPECT_EQ(std::vector<std::string>(scripts.calls.end() - 2, scripts.calls.end()),
              (std::vector<std::string>{"ModifyPlayer=30", "OnHitPlayer=30"}));
    EXPECT_LT(victim.health, 100);
    ASSERT_EQ(playerHooks.seen.size(), 1u);
    EXPECT_EQ(playerHooks.seen[0].object, &q);
    EXPECT_EQ(playerHooks.seen[0].typeName, "ProjectileNS::Entity");

    // A killed projectile hears OnKilled in the kill pass and is forgotten by the scripts when freed.
    scripts.calls.clear();
    q.SetState(EntityNS::STATE_KILLED, true);
    server->RunKillPass();
    EXPECT_EQ(scripts.calls, (std::vector<std::string>{"OnKilled"}));
    const int forgottenBefore = scripts.forgotten;
    // The kill pass leaves the projectile allocated. Prepare frees it, and at that point the
    // scripts are told once to drop what they hold on it.
    server->Prepare();
    EXPECT_EQ(scripts.forgotten, forgottenBefore + 1);
    // The server is destroyed while scripts, which it points to, is still in scope; the fixture's
    // TearDown would come too late for that.
    server.reset();
    PlayerNS::SetSideScripts(true, before);
}
