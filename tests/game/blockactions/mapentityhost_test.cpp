// The block actions' block entities over a world map: placing confirms the entity the map made, a
// shooter takes the facing its placer gave, and nothing is asked of a unit without one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/mapentityhost.h"
#include "blockactions/dropcreator.h"
#include "blockactions/nativebehaviours.h"
#include "items/itemstack.h"
#include "items/legacyslot.h"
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

namespace {

class ShotDrops : public BlockNS::DropCreator {
public:
    void CreateDrop(const ItemStackPtr& stack, double x, double y, double speedX, double, int32_t) override
    {
        items.push_back(stack.Get().ItemId());
        xs.push_back(x);
        speeds.push_back(speedX);
        (void)y;
    }
    std::vector<int32_t> items;
    std::vector<double> xs, speeds;
};

} // namespace

// A signal fires a shooter once per rising edge: an item that cannot fly drops out of the side it
// faces (one of the stack), a lone one is used up, and an empty shooter or a falling signal does
// nothing but rearm it.
TEST_F(MapEntityHostTest, ASignalFiresAShooterOncePerRisingEdge)
{
    const int32_t* fire = BlockNS::BehaviourNames(BlockNS::HookKind::ACTIVATED).Find("ShooterActivated");
    if (!fire) {
        BlockNS::RegisterServerBehaviours();
        fire = BlockNS::BehaviourNames(BlockNS::HookKind::ACTIVATED).Find("ShooterActivated");
    }
    ASSERT_NE(fire, nullptr);
    table.blocks[MEH_SHOOTER].pOnActivated = BlockNS::Hook{*fire};
    ShotDrops drops;
    BlockNS::ActionServer::Services services;
    services.map = &map;
    services.drops = &drops;
    BlockNS::ActionServer actions(services);
    map.SetFront(10, 10, MEH_SHOOTER, 0, false);
    auto* shooter = dynamic_cast<BlockNS::ShooterEntity*>(map.GetBlockEntity(10, 10));
    ASSERT_NE(shooter, nullptr);
    shooter->direction = 1; // right

    actions.ActivateFront(10, 10, true); // empty: nothing to fire
    EXPECT_TRUE(drops.items.empty());
    actions.ActivateFront(10, 10, false);
    SPIE::Create(shooter->slots[3], KvTest::TestItems::DIRT, 3);
    actions.ActivateFront(10, 10, true);
    ASSERT_EQ(drops.items.size(), 1u);
    EXPECT_EQ(drops.items[0], KvTest::TestItems::DIRT);
    EXPECT_DOUBLE_EQ(drops.xs[0], 16.0 * 11 + 8) << "half a unit beyond its right side";
    EXPECT_GT(drops.speeds[0], 3.0);
    EXPECT_EQ(shooter->slots[3].item->count, 2);
    actions.ActivateFront(10, 10, true); // still on: no second shot
    EXPECT_EQ(drops.items.size(), 1u);
    actions.ActivateFront(10, 10, false);
    actions.ActivateFront(10, 10, true);
    EXPECT_EQ(drops.items.size(), 2u);
    EXPECT_EQ(shooter->slots[3].item->count, 1);
    actions.ActivateFront(10, 10, false);
    actions.ActivateFront(10, 10, true); // a lone item is used up without a drop
    EXPECT_EQ(drops.items.size(), 2u);
    EXPECT_TRUE(shooter->slots[3].IsEmpty());
}
