// The player locator: the players' grid rebuilt from the live players each tick, and the nearest
// player around a point, filtered (dying players), tested for sight through solid blocks, and
// with stale handles skipped.
#include <gtest/gtest.h>

#include <algorithm>

#include "blocks/blockdatatable.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

constexpr int SOLID = 1;

class PlayerLocatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(2);
        table.blocks[SOLID].collision = BlockNS::SOLID;
        for (int cx = -1; cx <= 1; ++cx) chunks.AddChunk(cx, 0);
    }
    // A player whose box (28 x 46) is centred on the point.
    PlayerNS::Entity& Add(double centreX, double centreY)
    {
        const int32_t id = players.CreatePlayer(centreX - PlayerNS::Entity::WIDTH / 2,
                                                centreY - PlayerNS::Entity::HEIGHT / 2, Account());
        return *players.GetByEntityID(id);
    }
    static UNIQUE_ENTITY Key(const PlayerNS::Entity& p) { return UNIQUE_ENTITY{p.entityID, p.uniqueID}; }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    PlayerNS::PlayerServer players;
    PlayerNS::Locator locator{players, chunks, &map};
};

} // namespace

TEST_F(PlayerLocatorTest, EachRebuildListsTheLivePlayersThatAreNotInactive)
{
    PlayerNS::Entity& a = Add(100, 100);
    PlayerNS::Entity& b = Add(16384, 100); // across the border of two chunks
    PlayerNS::Entity& idle = Add(300, 100);
    idle.SetControl(EntityNS::CONTROL_INACTIVE, true);
    locator.Rebuild();
    std::vector<WorldNS::LocatorHandle> found = locator.Search(40000, 1000, -20000, -200);
    std::sort(found.begin(), found.end());
    std::vector<WorldNS::LocatorHandle> expected{EntityNS::LocatorHandleOf(Key(a)), EntityNS::LocatorHandleOf(Key(b))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(EntityNS::EntityOfLocatorHandle(EntityNS::LocatorHandleOf(Key(b))), Key(b));
    // A player that moved is found where it is after the next rebuild only.
    a.x = 5000;
    EXPECT_EQ(locator.Search(20, 20, 5000, a.y).size(), 0u);
    locator.Rebuild();
    EXPECT_EQ(locator.Search(20, 20, 5000, a.y).size(), 1u);
    EXPECT_TRUE(chunks.GetChunk(0, 0)->locators[WorldNS::LOCATOR_NPC].Entries().empty()) << "only grid 3";
}

TEST_F(PlayerLocatorTest, TheNearestAcceptedVisiblePlayerIsFound)
{
    PlayerNS::Entity& near = Add(150, 100);
    PlayerNS::Entity& far = Add(300, 100);
    locator.Rebuild();
    EXPECT_EQ(locator.FindNearestInRange(400, false, 100, 100), Key(near));
    // A dying player is never found, even alone.
    near.dying = 1;
    EXPECT_EQ(locator.FindNearestInRange(400, false, 100, 100), Key(far));
    far.dying = 1;
    EXPECT_EQ(locator.FindNearestInRange(400, false, 100, 100), UNIQUE_ENTITY{});
    near.dying = far.dying = 0;
    // A wall hides the nearer player unless walls are ignored.
    map.SetFront(8, 6, SOLID, 0, false); // x 128..144, y 96..112
    EXPECT_EQ(locator.FindNearestInRange(400, false, 100, 100), UNIQUE_ENTITY{});
    EXPECT_EQ(locator.FindNearestInRange(400, true, 100, 100), Key(near));
    // Outside the rectangle nothing is looked at.
    EXPECT_EQ(locator.FindNearestInRect(40, 40, true, 100, 100), UNIQUE_ENTITY{});
}

TEST_F(PlayerLocatorTest, TiesKeepTheFirstListedAndStaleHandlesAreSkipped)
{
    PlayerNS::Entity& left = Add(60, 100);
    PlayerNS::Entity& right = Add(140, 100);
    locator.Rebuild();
    locator.Search(400, 400, -100, -100);
    ASSERT_EQ(locator.Results().size(), 2u);
    const UNIQUE_ENTITY first = EntityNS::EntityOfLocatorHandle(locator.Results()[0]);
    EXPECT_EQ(locator.FindNearest(true, true, 100, 100), first);
    EXPECT_TRUE(first == Key(left) || first == Key(right));
    // A player gone since the rebuild no longer resolves.
    const UNIQUE_ENTITY other = first == Key(left) ? Key(right) : Key(left);
    players.Remove(first == Key(left) ? left : right);
    players.Prepare();
    EXPECT_EQ(locator.FindNearest(true, true, 100, 100), other);
}
