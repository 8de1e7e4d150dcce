// The block actions' block entities over a world map: placing confirms the entity the map made, a
// shooter takes the facing its placer gave, and nothing is asked of a unit without one.
#include <gtest/gtest.h>

#include <memory>

#include "blockactions/actionserver.h"
#include "blockactions/mapentityhost.h"
#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blocks/blockdatatable.h"
#include "game/items/itemfixture.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

enum : int { MEH_STONE = 1, MEH_CHEST, MEH_SHOOTER, MEH_COUNT };

class MapEntityHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(MEH_COUNT);
        table.blocks[MEH_STONE].collision = BlockNS::SOLID;
        for (const auto& [id, kind] : {std::pair<int, int32_t>{MEH_CHEST, BlockNS::KIND_STORAGE},
                                       std::pair<int, int32_t>{MEH_SHOOTER, BlockNS::KIND_SHOOTER}}) {
            table.blocks[static_cast<size_t>(id)].hasEntity = true;
            table.blocks[static_cast<size_t>(id)].entityKind = kind;
        }
        chunks.AddChunk(std::make_unique<WorldNS::Chunk>());
        map.SetBlockEntityFactory(&factory);
    }

    KvTest::TestItems items;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    BlockNS::MapEntityHost host{map};
};

} // namespace

TEST_F(MapEntityHostTest, PlacingConfirmsTheMapsEntityOfThatKindOnly)
{
    const BlockNS::PlaceParameter p;
    map.SetFront(4, 5, MEH_CHEST, 0, false);
    map.SetFront(6, 5, MEH_STONE, 0, false);
    const struct {
        int x;
        int32_t kind;
        bool placed;
    } cases[] = {
        {4, BlockNS::KIND_STORAGE, true},
        {4, BlockNS::KIND_SMELT, false}, // a chest stands there, not a furnace
        {6, BlockNS::KIND_STORAGE, false}, // stone has no entity
        {8, BlockNS::KIND_STORAGE, false}, // nothing at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(host.PlaceEntity(c.x, 5, c.kind, 0, p), c.placed);
    }
    // Removal leaves the entity to its block: it is still there until the front goes.
    host.RemoveEntity(4, 5, BlockNS::KIND_STORAGE, BlockNS::DestroyParameter());
    EXPECT_NE(map.GetBlockEntity(4, 5), nullptr);
}

TEST_F(MapEntityHostTest, AShooterTakesItsFacingAndOtherBlocksIgnoreIt)
{
    map.SetFront(10, 10, MEH_SHOOTER, 0, false);
    map.SetFront(12, 10, MEH_CHEST, 0, false);
    auto* shooter = dynamic_cast<BlockNS::ShooterEntity*>(map.GetBlockEntity(10, 10));
    ASSERT_NE(shooter, nullptr);
    const struct {
        int32_t given;
        uint8_t kept;
    } facings[] = {{3, 3}, {1, 1}, {4, 1}, {-1, 1}, {0, 0}};
    for (const auto& f : facings) {
        SCOPED_TRACE(f.given);
        host.SetShooterDirection(10, 10, f.given);
        EXPECT_EQ(shooter->direction, f.kept) << "a facing outside 0-3 leaves the last one";
    }
    host.SetShooterDirection(12, 10, 2); // a chest: no facing, no failure
    host.SetShooterDirection(30, 30, 2); // no block
}
