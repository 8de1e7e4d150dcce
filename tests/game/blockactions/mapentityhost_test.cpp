// The block actions' block entities over a world map: placing confirms the entity the map made, a
// shooter takes the facing its placer gave, and nothing is asked of a unit without one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/mapentityhost.h"
#include "blockactions/dropcreator.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/toolcheck.h"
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

    // The shooter block, firing on a signal, placed at (10, 10); its entity.
    BlockNS::ShooterEntity* PlaceFiringShooter()
    {
        BlockNS::RegisterServerBehaviours(); // names entered before keep their ids
        const int32_t* fire = BlockNS::BehaviourNames(BlockNS::HookKind::ACTIVATED).Find("ShooterActivated");
        if (!fire) return nullptr;
        table.blocks[MEH_SHOOTER].pOnActivated = BlockNS::Hook{*fire};
        map.SetFront(10, 10, MEH_SHOOTER, 0, false);
        return dynamic_cast<BlockNS::ShooterEntity*>(map.GetBlockEntity(10, 10));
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
    ShotDrops drops;
    BlockNS::ActionServer::Services services;
    services.map = &map;
    services.drops = &drops;
    BlockNS::ActionServer actions(services);
    BlockNS::ShooterEntity* shooter = PlaceFiringShooter();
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

namespace {

// The shots a shooter makes, and the size each projectile type gives.
struct ShotRecorder : ToolNS::ProjectileMaker {
    struct Shot {
        int32_t type;
        double x, y, speedX, speedY;
    };
    std::vector<Shot> shots;
    int32_t side = 0;
    bool MakePlayerShot(int32_t, const BaseAttack&, int32_t, uint32_t, double, double, double, double) override
    {
        return false;
    }
    bool MakeNpcShot(int32_t, const BaseAttack&, int32_t, uint32_t, double, double, double, double) override
    {
        return false;
    }
    bool MakeLoose(int32_t type, const BaseAttack&, int32_t, double x, double y, double sx, double sy) override
    {
        shots.push_back(Shot{type, x, y, sx, sy});
        return true;
    }
    bool ShootsThroughBlocks(int32_t) const override { return false; }
    int32_t LargerSide(int32_t) const override { return side; }
};

} // namespace

// A shot leaves half the projectile's larger side beyond the face the shooter looks out of (a big
// shot does not start inside its shooter); a type of no size leaves half a unit out.
TEST_F(MapEntityHostTest, AShotLeavesHalfItsProjectilesLargerSideOutOfTheFaceTheShooterLooksOutOf)
{
    constexpr int32_t kArrowType = 12;
    Item& gem = const_cast<Item&>(*items.Get(KvTest::TestItems::GEM));
    gem.shootable = true;
    gem.projectileID = kArrowType;
    ShotRecorder recorder;
    BlockNS::ActionServer::Services services;
    services.map = &map;
    services.projectiles = &recorder;
    BlockNS::ActionServer actions(services);
    BlockNS::ShooterEntity* shooter = PlaceFiringShooter();
    ASSERT_NE(shooter, nullptr);
    // The shooter's unit spans pixels 160..176 both ways; its middle is 168.
    const struct {
        uint8_t direction;
        int32_t side;
        double x, y;
        double dx, dy; // the side the shot flies to
    } cases[] = {
        {0, 40, 160 - 20, 168, -1, 0}, {1, 40, 176 + 20, 168, 1, 0}, {2, 40, 168, 160 - 20, 0, -1},
        {3, 40, 168, 176 + 20, 0, 1},  {1, 6, 176 + 3, 168, 1, 0},   {1, 0, 176 + 8, 168, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << ", side " << c.side);
        recorder.shots.clear();
        recorder.side = c.side;
        shooter->direction = c.direction;
        SPIE::Create(shooter->slots[0], KvTest::TestItems::GEM, 2);
        actions.ActivateFront(10, 10, false);
        actions.ActivateFront(10, 10, true);
        ASSERT_EQ(recorder.shots.size(), 1u);
        const ShotRecorder::Shot& s = recorder.shots[0];
        EXPECT_EQ(s.type, kArrowType);
        EXPECT_DOUBLE_EQ(s.x, c.x);
        EXPECT_DOUBLE_EQ(s.y, c.y);
        EXPECT_GT(s.speedX * c.dx + s.speedY * c.dy, 10.0);
        EXPECT_EQ(shooter->slots[0].item->count, 1) << "one item a shot";
    }
}
