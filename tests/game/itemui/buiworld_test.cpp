// The block UIs' view of the server's world map: a click on any unit of a furniture resolves to its
// origin, units without a front or outside loaded chunks resolve to nothing, fronts and their
// sub-groups are read, and the chest lid's animation index is set with the unit marked changed.
#include <gtest/gtest.h>

#include <memory>

#include "blocks/blockdatatable.h"
#include "itemui/buiworld.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

enum : int { STONE = 1, CHEST, SHELF, COUNT };

TEST(MapBuiWorldTest, ClicksResolveToAFurnituresOriginAndTheLidIsMarked)
{
    BlockDataTable table;
    table.blocks.resize(COUNT);
    BlockNS::BlockData& chest = table.blocks[CHEST];
    chest.type = BlockNS::FURNITURE;
    chest.width = 2;
    chest.height = 2;
    table.blocks[SHELF].subGroup = 7;
    WorldNS::ChunkManager chunks;
    chunks.AddChunk(std::make_unique<WorldNS::Chunk>());
    WorldNS::WorldMap map(chunks, table);
    ASSERT_EQ(map.SetFront(10, 20, CHEST, 0, false), WorldNS::WorldMap::OK);
    ASSERT_EQ(map.SetFront(30, 20, SHELF, 0, false), WorldNS::WorldMap::OK);
    MapBuiWorld world(map);

    int32_t x = 0, y = 0;
    // Every unit of the chest resolves to (10, 20).
    for (int32_t ux = WorldNS::FurnitureLeft(10, 2); ux < WorldNS::FurnitureLeft(10, 2) + 2; ++ux)
        for (int32_t uy = WorldNS::FurnitureTop(20, 2); uy <= 20; ++uy) {
            x = ux;
            y = uy;
            ASSERT_TRUE(world.ResolveFront(x, y)) << ux << "," << uy;
            EXPECT_EQ(x, 10);
            EXPECT_EQ(y, 20);
        }
    EXPECT_EQ(world.FrontId(10, 20), CHEST);
    EXPECT_EQ(world.FrontSubGroup(30, 20), 7);
    EXPECT_TRUE(world.IsSubUnit(WorldNS::FurnitureLeft(10, 2), 20));
    EXPECT_TRUE(world.IsSubUnit(10, 19));
    EXPECT_FALSE(world.IsSubUnit(10, 20));
    // No front, or a chunk not loaded: nothing to click.
    x = 50;
    y = 50;
    EXPECT_FALSE(world.ResolveFront(x, y));
    x = -5;
    y = 20;
    EXPECT_FALSE(world.ResolveFront(x, y));
    EXPECT_FALSE(world.IsLoaded(-5, 20));
    EXPECT_EQ(world.AnimationIndex(-5, 20), -1);
    EXPECT_EQ(world.FrontId(-5, 20), 0);

    EXPECT_EQ(world.AnimationIndex(10, 20), 0);
    world.SetAnimationIndex(10, 20, 1);
    EXPECT_EQ(world.AnimationIndex(10, 20), 1);
    EXPECT_EQ(chunks.FindUnit(10, 20)->AnimationIndex(), 1u);
    size_t marked = 0;
    for (int s = 0; s < WorldNS::SECTION_COUNT; ++s) marked += chunks.GetChunk(0, 0)->GetSection(s).changedUnits.size();
    EXPECT_GT(marked, 0u);
    // The systems beside the UIs answer "nothing" until they exist.
    EXPECT_EQ(world.FindBlockEntity(10, 20, BlockEntityKind::CHEST), nullptr);
    EXPECT_FALSE(world.IsSmeltable(STONE));
}

} // namespace
