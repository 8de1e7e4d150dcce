// The server's explosions: strength and radius from the power, refused input, the crater the rays
// break (hardness, maxHardness, walls, protected tiles), and the hurt of players and NPCs by
// distance and line of sight.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/explosion.h"
#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace {

// These ids index the fixture's block table, whose six entries run from 0 to 5, so a new block
// needs a larger resize in SetUp. Id 0 stays the empty front. kBlastWall is written only as a
// wall, and its table entry keeps its defaults.
constexpr int kBlastStone = 1, kBlastDirt = 2, kBlastSoft = 3, kBlastBedrock = 4, kBlastWall = 5;

// Records what the rays broke and takes it out of the cells, as the block actions would.
class RecordingExplosion : public BlockNS::Explosion {
public:
    RecordingExplosion(const BlockNS::ExplosionLinks& links, WorldNS::ChunkManager& chunks)
        : Explosion(links), m_chunks(chunks)
    {
    }
    // Both sets grow across explosions, so a test that fires twice must clear the one it compares.
    // As sets they hold a cell once however often it is reported.
    std::set<std::pair<int32_t, int32_t>> fronts, walls;

protected:
    void DestroyFront(int32_t x, int32_t y, const BlockNS::DestroyParameter& p) override
    {
        EXPECT_TRUE(p.boom);
        fronts.emplace(x, y);
        // The cell is looked up without a null check, so an explosion that breaks blocks must stay
        // inside chunk (0, 0), the only one the fixture loads.
        m_chunks.FindUnit(x, y)->ClearFront();
    }
    void DestroyWall(int32_t x, int32_t y, const BlockNS::DestroyParameter&) override
    {
        walls.emplace(x, y);
        m_chunks.FindUnit(x, y)->ClearWall();
    }

private:
    WorldNS::ChunkManager& m_chunks;
};

class ExplosionTest : public KvTest::ModFixture {
protected:
    // The order matters: the base mod is written before Load so that NpcAt can find "target" in
    // the registry, and the links are filled in before the explosion is built from them.
    void SetUp() override
    {
        ModFixture::SetUp();
        // The size of 16 by 16 is what the offset of 8 in NpcAt relies on to centre the NPC.
        WriteBaseMod({{"data/npcs.json", R"([{"target": {"width": 16, "height": 16, "health": 10000}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        table.blocks.resize(6);
        table.blocks[kBlastStone].collision = BlockNS::SOLID;
        table.blocks[kBlastStone].hardness = 600;
        table.blocks[kBlastDirt].collision = BlockNS::SOLID;
        table.blocks[kBlastDirt].hardness = 20;
        table.blocks[kBlastSoft].collision = BlockNS::COLLISION_NONE;
        table.blocks[kBlastSoft].hardness = 0;
        table.blocks[kBlastBedrock].collision = BlockNS::SOLID;
        table.blocks[kBlastBedrock].hardness = 100000;
        chunks.AddChunk(0, 0);
        npcs.reset(new NpcNS::NpcServer(nullptr, nullptr, nullptr, 0, 0));
        links.chunks = &chunks;
        links.blocks = &table;
        links.players = &players;
        links.npcs = npcs.get();
        // Passed by address, so a test can flip the flag between two explosions without building a
        // new one.
        links.noBlowTiles = &noBlowTiles;
        blast.reset(new RecordingExplosion(links, chunks));
    }
    // Goes in the reverse order of SetUp, because the explosion's links hold a raw pointer to the
    // NPC server.
    void TearDown() override
    {
        blast.reset();
        npcs.reset();
        ModFixture::TearDown();
    }
    // Both corners are included: 400 to 500 on each axis fills 101 by 101 cells. The front is
    // overwritten whatever was there, but without the wall argument walls already standing are
    // left alone.
    void Fill(int block, int x0, int y0, int x1, int y1, bool wall = false)
    {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                WorldNS::Unit* u = chunks.FindUnit(x, y);
                u->WriteTileFront(static_cast<uint32_t>(block), 0);
                if (wall) u->WriteWall(kBlastWall);
            }
    }
    // Must run after the last entity is placed and before the explosion, as the locators are
    // rebuilt from the entities present at this call.
    void Grids()
    {
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
    }
    // Takes the centre in pixels and turns it into the top left corner that CreatePlayer is given.
    // The large health leaves room to compare two hurt players without either reaching zero.
    PlayerNS::Entity& PlayerAt(double centreX, double centreY)
    {
        const int32_t id = players.CreatePlayer(centreX - PlayerNS::Entity::WIDTH / 2,
                                                centreY - PlayerNS::Entity::HEIGHT / 2, Account());
        PlayerNS::Entity& p = *players.GetPlayer(id);
        p.health = p.maxHealth = 100000;
        return p;
    }
    NpcNS::Entity& NpcAt(double centreX, double centreY)
    {
        NpcNS::Entity& npc = npcs->Create(RootRegistry(ModKind::NPC).GetID("target"), centreX - 8, centreY - 8, 0, 0);
        npc.health = npc.maxHealth = 10000;
        return npc;
    }

    bool noBlowTiles = false;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    PlayerNS::PlayerServer players;
    std::unique_ptr<NpcNS::NpcServer> npcs;
    BlockNS::ExplosionLinks links;
    std::unique_ptr<RecordingExplosion> blast;
};

} // namespace

TEST(ExplosionStrengthTest, PowerGivesStrengthAndRadiusWithinTheGrid)
{
    struct Row {
        float power, u, strength;
        int32_t radius;
    };
    // The rows fit strength = power * (0.8 + 0.4 * u), capped at 118.5, and radius = strength /
    // 0.75 rounded up. Power 3 with u 0.25 gives 3 * 0.9 = 2.7, then 3.6, so 4. Power 148 with u 0
    // stays just under the cap at 118.4, while 1000 and infinity land on it.
    const Row rows[] = {
        {10.0f, 0.0f, 8.0f, 11},   {10.0f, 0.5f, 10.0f, 14},   {1.0f, 0.0f, 0.8f, 2},
        {3.0f, 0.25f, 2.7f, 4},    {148.0f, 0.0f, 118.4f, 158}, {1000.0f, 0.0f, 118.5f, 158},
        {1e30f, 0.99f, 118.5f, 158}, {std::numeric_limits<float>::infinity(), 0.0f, 118.5f, 158},
    };
    for (const Row& r : rows) {
        float t = 0;
        int32_t radius = 0;
        BlockNS::Explosion::StrengthAndRadius(r.power, r.u, t, radius);
        EXPECT_NEAR(t, r.strength, 1e-3) << r.power << " " << r.u;
        EXPECT_EQ(radius, r.radius) << r.power << " " << r.u;
        // The full width must fit the ray grid; at the cap that is 2 * 158 = 316 cells.
        EXPECT_LE(2 * radius, BlockNS::Explosion::GRID_SIDE);
    }
}

TEST_F(ExplosionTest, InputWithoutAValueOrOutOfRangeIsRefusedWithoutADraw)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SeedGameRandom(1234);
    // Taken before the refused calls and compared after them: a refusal that had already drawn
    // would shift each later random result.
    const uint32_t state = GameRandomState();
    struct Row {
        double x, y, power, hardness;
    };
    const Row rows[] = {{nan, 10, 5, -1},  {10, inf, 5, -1},  {10, 10, nan, -1}, {10, 10, -inf, -1},
                        {10, 10, 0, -1},   {10, 10, -3, -1},  {1e12, 10, 5, -1}, {10, -1e300, 5, -1},
                        {10, 10, 5, nan}};
    for (const Row& r : rows)
        EXPECT_FALSE(blast->DoExplosionFromScript(r.x, r.y, r.power, true, true, true, true, true, r.hardness))
            << r.x << " " << r.y << " " << r.power;
    EXPECT_FALSE(blast->DoExplosion(std::numeric_limits<float>::quiet_NaN(), 10, 10, true, true, true, true, true, -1));
    EXPECT_FALSE(blast->DoExplosion(5.0f, BlockNS::Explosion::MAX_CENTRE + 1, 10, true, true, true, true, true, -1));
    // The lowest integer has no room below it, so subtracting a radius from it before the range
    // check would overflow.
    EXPECT_FALSE(blast->DoExplosion(5.0f, 10, INT32_MIN, true, true, true, true, true, -1));
    EXPECT_EQ(GameRandomState(), state);
    EXPECT_TRUE(blast->fronts.empty());
    // A huge but finite power is simply the largest explosion.
    EXPECT_TRUE(blast->DoExplosionFromScript(500, 500, 1e200, false, false, false, false, false, -1));
    // The strength is capped for any draw at this power, so the radius is exact although the draw
    // is not fixed here.
    EXPECT_EQ(blast->LastRadius(), 158);
}

TEST_F(ExplosionTest, RaysBreakARoundCraterThatHardBlocksResist)
{
    // By the strength table, power 6 gives a strength from 4.8 to 7.2 and so a radius from 7 to
    // 10, well inside the 50 filled cells on each side of the centre.
    Fill(kBlastDirt, 400, 400, 500, 500, true);
    SeedGameRandom(99);
    ASSERT_TRUE(blast->DoExplosion(6.0f, 450, 450, false, false, true, false, false, -1));
    const int32_t r = blast->LastRadius();
    ASSERT_GT(r, 3);
    ASSERT_FALSE(blast->fronts.empty());
    EXPECT_TRUE(blast->fronts.count({450, 450})) << "the centre goes";
    EXPECT_TRUE(blast->walls.empty()) << "walls only when asked";
    for (const auto& u : blast->fronts) {
        EXPECT_LE(std::abs(u.first - 450), r);
        EXPECT_LE(std::abs(u.second - 450), r);
        EXPECT_EQ(chunks.FindUnit(u.first, u.second)->FrontID(), 0u);
    }
    // Roughly round: as far left as right, as far up as down.
    int left = 0, right = 0, up = 0, down = 0;
    for (const auto& u : blast->fronts) {
        left = std::max(left, 450 - u.first);
        right = std::max(right, u.first - 450);
        up = std::max(up, 450 - u.second);
        down = std::max(down, u.second - 450);
    }
    EXPECT_LE(std::abs(left - right), 1);
    EXPECT_LE(std::abs(up - down), 1);
    EXPECT_LE(std::abs(left - up), 1);

    // The same explosion in the same place with the same draw breaks the same again: the grid was
    // left empty.
    const std::set<std::pair<int32_t, int32_t>> first = blast->fronts;
    // The first explosion emptied its crater, so the dirt has to be put back for the second to
    // meet the same resistance. The seed is set again for the same strength.
    Fill(kBlastDirt, 400, 400, 500, 500, true);
    blast->fronts.clear();
    SeedGameRandom(99);
    ASSERT_TRUE(blast->DoExplosion(6.0f, 450, 450, false, false, true, true, false, -1));
    EXPECT_EQ(blast->fronts, first);
    EXPECT_FALSE(blast->walls.empty());
    EXPECT_GE(blast->walls.size(), first.size()) << "rays reach every wall behind a broken front";

    // Harder blocks give a smaller crater.
    Fill(kBlastStone, 600, 400, 700, 500);
    blast->fronts.clear();
    // With the seed repeated, the strength equals that of the dirt crater, which leaves hardness
    // 600 against 20 as the cause of the smaller count.
    SeedGameRandom(99);
    ASSERT_TRUE(blast->DoExplosion(6.0f, 650, 450, false, false, true, false, false, -1));
    EXPECT_LT(blast->fronts.size(), first.size());
}

TEST_F(ExplosionTest, HardnessZeroMaxHardnessAndProtectedTilesSpareBlocks)
{
    struct Row {
        int block;
        int32_t maxHardness;
        bool protectedTiles, breakFronts;
        bool broken;
    };
    // A maxHardness of -1 means no limit, and a limit equal to the block's hardness still breaks
    // it: dirt of 20 goes at 20 and stays at 10. Hardness 0 marks a block that is spared, not a
    // weak one. Bedrock has no limit against it and survives by hardness alone, even at the
    // centre.
    const Row rows[] = {
        {kBlastDirt, -1, false, true, true},     {kBlastSoft, -1, false, true, false},
        {kBlastDirt, 10, false, true, false},    {kBlastDirt, 20, false, true, true},
        {kBlastDirt, -1, true, true, false},     {kBlastDirt, -1, false, false, false},
        {kBlastBedrock, -1, false, true, false},
    };
    for (const Row& r : rows) {
        Fill(r.block, 200, 200, 240, 240);
        blast->fronts.clear();
        noBlowTiles = r.protectedTiles;
        SeedGameRandom(7);
        ASSERT_TRUE(blast->DoExplosion(5.0f, 220, 220, false, false, r.breakFronts, false, false, r.maxHardness));
        EXPECT_EQ(!blast->fronts.empty(), r.broken) << r.block << " max " << r.maxHardness << " protected "
                                                    << r.protectedTiles << " fronts " << r.breakFronts;
    }
}

TEST_F(ExplosionTest, PlayersAndNpcsAreHurtByDistanceUnlessAWallShieldsThem)
{
    // A unit is 16 pixels wide, so this is the middle of unit 300: 4808.
    const double cx = 300 * 16 + 8, cy = 300 * 16 + 8;
    PlayerNS::Entity& near = PlayerAt(cx + 40, cy);
    PlayerNS::Entity& far = PlayerAt(cx - 100, cy);
    PlayerNS::Entity& outside = PlayerAt(cx, cy + 2000);
    PlayerNS::Entity& hidden = PlayerAt(cx, cy - 120);
    NpcNS::Entity& npcNear = NpcAt(cx + 30, cy + 30);
    NpcNS::Entity& npcHidden = NpcAt(cx + 140, cy);
    // Mirrors npcNear on the other side at the same distance, so noHurt is the only thing that can
    // spare it.
    NpcNS::Entity& npcImmune = NpcAt(cx - 30, cy + 30);
    npcImmune.noHurt = 1;
    // A solid wall of stone between the centre and the hidden player (above) and NPC (right).
    Fill(kBlastStone, 296, 294, 304, 295);
    Fill(kBlastStone, 306, 296, 307, 304);
    Grids();
    SeedGameRandom(5);
    // Fronts are not broken, so the stone keeps shielding. Power 12 gives a radius of at least 13
    // units, or 208 pixels, so the hidden player at 120 and the hidden NPC at 140 are in range and
    // only the stone protects them. The outside player at 2000 is beyond even the largest radius
    // of 20 units.
    ASSERT_TRUE(blast->DoExplosion(12.0f, 300, 300, true, true, false, false, false, -1));
    ASSERT_GT(blast->LastRadius(), 8);
    const int32_t full = 100000;
    EXPECT_LT(near.health, full);
    EXPECT_LT(far.health, full);
    EXPECT_GT(far.health, near.health) << "the nearer, the harder";
    EXPECT_EQ(outside.health, full);
    EXPECT_EQ(hidden.health, full) << "shielded by the solid front";
    EXPECT_LT(npcNear.health, 10000);
    EXPECT_EQ(npcHidden.health, 10000);
    EXPECT_EQ(npcImmune.health, 10000);
    EXPECT_TRUE(blast->fronts.empty()) << "no block broken without breakFronts";

    // Without hitPlayers and hitNpcs nobody is touched.
    const int32_t nearHealth = near.health, npcHealth = npcNear.health;
    // Clears what the first hit may have left on them, so that unchanged health below comes from
    // the two flags and not from a pause after being hurt.
    near.isInvincible = 0;
    near.invincibleTime = 0;
    npcNear.struck = 0;
    ASSERT_TRUE(blast->DoExplosion(12.0f, 300, 300, false, false, false, false, false, -1));
    EXPECT_EQ(near.health, nearHealth);
    EXPECT_EQ(npcNear.health, npcHealth);
}
