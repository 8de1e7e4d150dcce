// The client's projectiles: prediction and hiding at tiles, interpolation of the server's
// positions, the frame animation, the boomerang's spin, removal by the server and Clear.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "game/loader/modfixture.h"
#include "projectiles/boomerang.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace {

// An index into table.blocks, which SetUp sizes to two so that entry 1 exists.
constexpr int kClientStone = 1;

class ProjectileClientTest : public KvTest::ModFixture {
protected:
    // The order counts: the types must be loaded before a test can create projectiles by their
    // ids, and the links are filled in before the client is built from them.
    void SetUp() override
    {
        ModFixture::SetUp();
        // "guess" is the one type the client predicts. "anim" and "still" differ in frameStyle
        // alone, and "boom" is the one whose AI has a function.
        WriteBaseMod({{"data/projectile_config.json", R"({"ai": [{"plain": {}}, {"spin": {"pAI": "Boomerang_AI"}}]})"},
                      {"data/projectiles.json", R"([
                          {"seen": {"ai": "plain", "width": 8, "height": 8}},
                          {"guess": {"ai": "plain", "width": 8, "height": 8, "gravity": true, "trajectoryPrediction": true, "killWhenHitTile": true}},
                          {"anim": {"ai": "plain", "width": 8, "height": 8, "gfxWidth": 10, "gfxHeight": 6, "frames": 3, "frameSpeed": 4, "frameStyle": 1}},
                          {"still": {"ai": "plain", "width": 8, "height": 8, "gfxWidth": 10, "gfxHeight": 6, "frames": 3, "frameSpeed": 4}},
                          {"boom": {"ai": "spin", "width": 8, "height": 8, "gfxWidth": 8, "gfxHeight": 8}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        table.blocks.resize(2);
        table.blocks[kClientStone].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        // A solid floor along tile row 100. Tiles are 16 pixels, so its top edge lies at y = 1600.
        for (int x = 0; x < 1024; ++x) chunks.FindUnit(x, 100)->WriteTileFront(kClientStone, 0);
        links.chunks = &chunks;
        links.collider = &collider;
        client.reset(new ProjectileNS::ProjectileClient(links));
    }
    void TearDown() override
    {
        // The client and its projectiles go first, while the data loaded for them is still there.
        client.reset();
        ModFixture::TearDown();
    }
    static int TypeOf(const char* name) { return RootRegistry(ModKind::PROJECTILE).GetID(name); }
    ProjectileNS::Entity& Make(const char* type, double cx, double cy, double sx, double sy)
    {
        ProjectileNS::Entity* p = client->Create(true, TypeOf(type), BaseAttack{}, true, true, 0, cx, cy, sx, sy);
        EXPECT_NE(p, nullptr);
        return *p;
    }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    // Must stay below table and chunks: members are constructed in the order they are declared,
    // and the collider is built from both.
    EntityNS::EntityCollider collider{false, chunks, &table};
    ProjectileNS::ClientLinks links;
    std::unique_ptr<ProjectileNS::ProjectileClient> client;
};

} // namespace

TEST_F(ProjectileClientTest, OnlyWhatTheClientPredictsCollidesOnTheClient)
{
    const ProjectileNS::Entity& seen = Make("seen", 500, 500, 0, 0);
    const ProjectileNS::Entity& guess = Make("guess", 500, 500, 0, 0);
    EXPECT_FALSE(seen.HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_FALSE(seen.HasControl(EntityNS::CONTROL_CLIENT_MOVED));
    EXPECT_TRUE(guess.HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_TRUE(guess.HasControl(EntityNS::CONTROL_CLIENT_MOVED));
    EXPECT_FALSE(guess.IsServerSide());
}

TEST_F(ProjectileClientTest, APredictedProjectileFallsAndHidesAtATile)
{
    // Starts 100 pixels above the top of the floor. One tick then adds 0.1 to the downward speed
    // and moves the projectile 2 to the right.
    ProjectileNS::Entity& p = Make("guess", 500, 100 * 16 - 100, 2, 0);
    const double startX = p.x;
    client->Tick();
    EXPECT_NEAR(p.spy, 0.1, 1e-12);
    EXPECT_NEAR(p.x, startX + 2, 1e-12);
    int ticks = 0;
    // With 0.1 more speed per tick, 100 pixels take roughly 45 ticks, so the limit of 200 is
    // reached only when hiding fails, and it keeps the loop from running forever.
    while (!p.hidden && ticks < 200) {
        client->Tick();
        ++ticks;
    }
    ASSERT_TRUE(p.hidden);
    // It passes into blocks (no fixByBlocks) but is hidden at the first update after the contact.
    EXPECT_GT(p.y + p.height, 100 * 16);
    // The overlap with the floor must be smaller than the last tick's fall, which shows that the
    // hiding did not come a tick late. The tiny addition allows for rounding.
    EXPECT_LT(p.y + p.height, 100 * 16 + p.spy + 1e-9);
    const double x = p.x, y = p.y;
    for (int i = 0; i < 5; ++i) client->Tick();
    EXPECT_DOUBLE_EQ(p.x, x) << "a hidden projectile is not moved";
    EXPECT_DOUBLE_EQ(p.y, y);
    EXPECT_EQ(client->ProjectileCount(), 1) << "the client never removes it by itself";
}

TEST_F(ProjectileClientTest, AFollowedProjectilePlaysTheServersPositionsBack)
{
    ProjectileNS::Entity& p = Make("seen", 500, 500, 0, 0);
    // A server position 20 pixels to the right. The 30 ticks leave enough time for the playback to
    // arrive and stay there.
    p.snapshots.Push(520, 500, 3, 0);
    for (int i = 0; i < 30; ++i) client->Tick();
    EXPECT_NEAR(p.x, 520, 1e-9);
    EXPECT_NEAR(p.y, 500, 1e-9);
    EXPECT_NEAR(p.angle, 0.0, 1e-12);
}

TEST_F(ProjectileClientTest, FramesFollowTheTypesSpeedAndStyle)
{
    ProjectileNS::Entity& anim = Make("anim", 500, 500, 0, 0);
    ProjectileNS::Entity& still = Make("still", 500, 500, 0, 0);
    // Three frames of four ticks make a cycle of 12, so the thirteenth entry is back at 0. The cut
    // moves by the frame's width: frame 2 starts at x = 20.
    const int expected[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0};
    for (int tick = 0; tick < 13; ++tick) {
        client->AnimateFrame(anim);
        client->AnimateFrame(still);
        EXPECT_EQ(anim.cut.x, expected[tick] * 10) << tick;
        EXPECT_EQ(anim.cut.width, 10u);
        EXPECT_EQ(anim.cut.height, 6u);
        EXPECT_EQ(still.cut.x, 0) << "frameStyle 0 always shows the first frame";
    }
    // The counter is not wrapped at 12; it counts calls, and the frame shown is worked out from
    // it.
    EXPECT_EQ(anim.frame, 13);
    EXPECT_EQ(still.frame, 13) << "the counter runs either way";
    anim.rotateAngle = 1.25;
    client->AnimateFrame(anim);
    EXPECT_FLOAT_EQ(anim.spriteEx.angle, 1.25f);
}

TEST_F(ProjectileClientTest, TheBoomerangSpinsAndPlainProjectilesKeepTheirSprite)
{
    ProjectileNS::Entity& boom = Make("boom", 500, 500, 0, 0);
    ProjectileNS::Entity& plain = Make("anim", 500, 500, 0, 0);
    // 7 is a marker. It is no multiple of the frame width 10, so a call of AnimateFrame would
    // replace it visibly.
    plain.cut.x = 7;
    for (int i = 0; i < 5; ++i) client->Tick();
    EXPECT_NEAR(boom.rotateAngle, 5 * ProjectileNS::BOOMERANG_SPIN, 1e-12);
    EXPECT_EQ(boom.frame, 5);
    EXPECT_EQ(plain.cut.x, 7) << "without a client function nothing animates it";
    EXPECT_EQ(plain.frame, 0);
}

TEST_F(ProjectileClientTest, TheServersRemovalFreesAtOnceAndClearForgetsServerIds)
{
    ProjectileNS::Entity& a = Make("seen", 500, 500, 0, 0);
    // The index is copied out because the reference must not be used once the projectile has been
    // removed.
    const int32_t index = a.entityID;
    ASSERT_TRUE(client->ServerIds().Set(40, EntityNS::ClientEntityIdMap::Pair{index, a.uniqueID}));
    EXPECT_TRUE(client->RemoveFromPacket(index));
    EXPECT_EQ(client->ProjectileCount(), 0);
    // Indexes that are already freed, zero or far too large are answered with false, so a late or
    // odd packet does no harm to the pool.
    EXPECT_FALSE(client->RemoveFromPacket(index)) << "an index the client no longer holds";
    EXPECT_FALSE(client->RemoveFromPacket(0));
    EXPECT_FALSE(client->RemoveFromPacket(99999));
    // Puts one projectile back so that Clear has something to remove; it has to empty the list of
    // projectiles and the map of server ids together.
    Make("seen", 500, 500, 0, 0);
    client->Clear();
    EXPECT_EQ(client->ProjectileCount(), 0);
    EXPECT_EQ(client->ServerIds().Count(), 0);
}
