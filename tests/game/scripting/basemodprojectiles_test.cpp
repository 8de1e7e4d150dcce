// The base mod's projectile scripts on a server world of stone: a grenade falls, settles, counts
// its fuse down and blows a crater through the world's explosions; a bullet ends on the wall it
// meets and flies on where nothing stands in its way.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "blockactions/explosion.h"
#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "loader/kindstable.h"
#include "net/scriptworld.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "scripting/projectilescripts.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace {

// Takes broken fronts out of the cells, as the block actions would.
class CraterExplosion : public BlockNS::Explosion {
public:
    CraterExplosion(const BlockNS::ExplosionLinks& links, WorldNS::ChunkManager& chunks) : Explosion(links), m_chunks(chunks)
    {
    }
    // Counts across every blast of the fixture and is never set back to zero, so a test reads it
    // before and after the blast it waits for.
    int broken = 0;

protected:
    // Clears the cell at once, straight in the chunk, so IsStone sees the hole as soon as the
    // blast has run. The destroy parameter plays no part.
    void DestroyFront(int32_t x, int32_t y, const BlockNS::DestroyParameter&) override
    {
        ++broken;
        m_chunks.FindUnit(x, y)->ClearFront();
    }

private:
    WorldNS::ChunkManager& m_chunks;
};

// The top row of the floor. At 16 to the unit its upper edge lies at y = 1600, and y grows
// downward.
constexpr int kBaseFloorRow = 100;

// The map, collider, server and explosions work on the one chunk manager through plain pointers or
// references, so chunks is declared ahead of them and is destroyed after them.
class BaseModProjectileScripts : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        // The steps and the copied mod folder must be in place before LoadMods; the stone id and
        // the block table are read only after it.
        wellKnown = GameWellKnownSteps();
        LoadMods();
        ASSERT_NE(g_blockDataTable, nullptr);
        StartVM(GameVM::SERVER);
        stone = RootRegistry(ModKind::BLOCK).FindID("stone");
        ASSERT_GT(stone, 0);
        chunks.AddChunk(0, 0);
        WorldNS::Chunk* chunk = chunks.GetChunk(0, 0);
        for (int i = 0; i < 32 * 32; ++i) chunk->GetSection(i).ticket = 5;
        // Both ends are inclusive: columns 0 to 300, rows 100 to 120, deep enough for a crater to
        // have stone beneath it.
        Fill(0, kBaseFloorRow, 300, kBaseFloorRow + 20);
        map.reset(new WorldNS::WorldMap(chunks, *g_blockDataTable));
        collider.reset(new EntityNS::EntityCollider(true, chunks, g_blockDataTable));
        ProjectileNS::ServerLinks links;
        links.chunks = &chunks;
        links.collider = collider.get();
        links.blocks = g_blockDataTable;
        links.scripts = &ProjectileNS::GetScriptHost();
        server.reset(new ProjectileNS::ProjectileServer(links));
        BlockNS::ExplosionLinks blast;
        blast.chunks = &chunks;
        blast.map = map.get();
        blast.blocks = g_blockDataTable;
        explosions.reset(new CraterExplosion(blast, chunks));
        // The script world is how the mod's scripts reach this fixture: a grenade's blast arrives
        // at the CraterExplosion set here, which is why its count shows what the script did.
        ScriptWorld world;
        world.chunks = &chunks;
        world.map = map.get();
        world.serverProjectiles = server.get();
        world.explosions = explosions.get();
        ScriptWorlds::Server() = world;
        Kelvane::IntegratedEnv::SetCurrentServerThread();
    }
    void TearDown() override
    {
        server.reset();
        // The shared script world holds bare pointers into this fixture, so it is emptied before
        // the members they point to are destroyed.
        ScriptWorlds::Server() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }
    void Fill(int x0, int y0, int x1, int y1)
    {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) chunks.FindUnit(x, y)->WriteTileFront(static_cast<uint32_t>(stone), 0);
    }
    bool IsStone(int x, int y) { return static_cast<int>(chunks.FindUnit(x, y)->FrontID()) == stone; }
    static int Projectile(const char* name) { return RootRegistry(ModKind::PROJECTILE).GetID(name); }
    ProjectileNS::Entity& Launch(const char* name, double cx, double cy, double sx, double sy)
    {
        ProjectileNS::Entity* p = server->Create(false, Projectile(name), BaseAttack{10, 1, 0}, true, true, 0, cx, cy, sx, sy);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) server->Tick();
    }

    int stone = 0;
    WorldNS::ChunkManager chunks;
    std::unique_ptr<WorldNS::WorldMap> map;
    std::unique_ptr<EntityNS::EntityCollider> collider;
    std::unique_ptr<ProjectileNS::ProjectileServer> server;
    std::unique_ptr<CraterExplosion> explosions;
};

} // namespace

TEST_F(BaseModProjectileScripts, AGrenadeSettlesOnTheGroundAndBlowsACraterWhenItsFuseRunsOut)
{
    // Starts at x = 808, the middle of column 50, and y = 1440, which is 160 above the floor's
    // edge.
    ProjectileNS::Entity& grenade = Launch("grenade", 50 * 16 + 8, 90 * 16, 1, 0);
    // The key is taken while the grenade lives; after the blast the reference must not be used,
    // and only a look-up by key can tell that it has gone.
    const UNIQUE_ENTITY key = grenade.GetKeyValue();
    Ticks(40);
    ASSERT_EQ(server->ResolveProjectile(key), &grenade) << "still waiting on its fuse";
    EXPECT_LE(grenade.y + grenade.height, kBaseFloorRow * 16.0 + 0.5) << "it rests on the floor";
    EXPECT_EQ(explosions->broken, 0);
    // Read before the fuse runs out, since the grenade's position is needed after the grenade
    // itself is gone.
    const int restX = static_cast<int>(grenade.CentreX() / 16);
    Ticks(30);
    // Prepare comes before the look-up, so the check does not hang on whether the last tick
    // already dropped the ended projectile.
    server->Prepare();
    EXPECT_EQ(server->ResolveProjectile(key), nullptr) << "gone with its blast";
    EXPECT_GT(explosions->broken, 3) << "the blast broke the stone around it";
    EXPECT_FALSE(IsStone(restX, kBaseFloorRow)) << "a crater under where it lay";
    // Sixty columns on, near column 110, is still inside the floor, so this cell held stone from
    // the start.
    EXPECT_TRUE(IsStone(restX + 60, kBaseFloorRow)) << "and nothing far away";
}

TEST_F(BaseModProjectileScripts, ABulletEndsOnTheWallItMeetsAndFliesOnWhereNothingStands)
{
    // The wall stands below row 60; the open row flies above it.
    Fill(120, 60, 122, kBaseFloorRow - 1);
    // Row 80 meets the wall, which fills rows 60 to 99; row 40 passes well above it.
    const struct {
        bool wall;
        int row;
        bool ends;
    } rows[] = {{true, 80, true}, {false, 40, false}};
    for (const auto& row : rows) {
        // From x = 1600 at 20 a tick, the wall's face at 1920 is 16 ticks off; 30 ticks in the
        // open reach about 2200, past the 2080 asked for below.
        ProjectileNS::Entity& bullet = Launch("bullet", 100 * 16, row.row * 16, 20, 0);
        const UNIQUE_ENTITY key = bullet.GetKeyValue();
        double farthest = 0;
        for (int i = 0; i < 30 && server->ResolveProjectile(key) == &bullet; ++i) {
            server->Tick();
            // Keeps the last position at which the bullet was still active, so the tick that ends
            // it does not count.
            if (!bullet.HasControl(EntityNS::CONTROL_INACTIVE)) farthest = bullet.x;
        }
        server->Prepare();
        EXPECT_EQ(server->ResolveProjectile(key) == nullptr, row.ends) << (row.wall ? "wall" : "open");
        if (row.wall) {
            // The bound, 1952, is the left edge of the wall's last column.
            EXPECT_LT(farthest, 122 * 16.0) << "it never came out of the wall's far side";
            EXPECT_TRUE(IsStone(120, 80)) << "a bullet breaks no stone";
        } else {
            EXPECT_GT(bullet.x, 130 * 16.0) << "it flew on";
            // This bullet is still flying, so it is removed by hand, after its position has been
            // read.
            server->Clear();
        }
    }
}
