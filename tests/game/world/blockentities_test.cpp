/*
 * Checks the life of block entities, the state behind chests, furnaces, scripted blocks and
 * electric machines. Placing a front through the map has the factory make an entity, which the
 * chunk keeps in a slot of the unit's section; the low ten bits of the unit's front tag hold that
 * slot plus one. For saving, StoreLiveEntitiesInto turns live entities into records and
 * AdoptSavedEntities turns records back, both relying on tags and records agreeing. The remaining
 * tests run the update pass over live entities, mirror them on a client from descriptions and
 * packets, and hold the flat record form to the same result as its JSON value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "blockentities/electricentities.h"
#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blocks/blockdatatable.h"
#include "game/items/itemfixture.h"
#include "support/kvtestutil.h"
#include "world/blockentitymirror.h"
#include "world/blockentityref.h"
#include "world/blockentitypass.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/sectionpackets.h"
#include "world/worldmap.h"

using namespace WorldNS;

namespace {

// Ids start at 1 because front id 0 means no block. BE_COUNT is 9 and sizes the block table, so a
// new id goes before it.
enum : int { BE_STONE = 1, BE_CHEST, BE_FURNACE, BE_SCRIPTED, BE_BIG_CHEST, BE_THERMAL, BE_ELECTRIC_STORE, BE_MACERATOR, BE_COUNT };
// The tag's ten low bits hold slot + 1, and 0 stands for no entity. That leaves 1023 usable slots
// for the 1024 units of a section.
constexpr uint32_t BE_SLOT_BITS = 1023;

// One loaded chunk (0, 0) with a chest, a furnace, a scripted block (type 5) and a 2 x 2 chest.
class BlockEntityWorldTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The table gets its full size first, since Def hands out references into the vector and a
        // later resize could leave them dangling.
        table.blocks.resize(BE_COUNT);
        Def(BE_STONE).collision = BlockNS::SOLID;
        Machine(BE_CHEST, BlockNS::KIND_STORAGE);
        Machine(BE_FURNACE, BlockNS::KIND_SMELT);
        Machine(BE_SCRIPTED, BlockNS::KIND_MOD).blockEntityId = 5;
        BlockNS::BlockData& big = Machine(BE_BIG_CHEST, BlockNS::KIND_STORAGE);
        big.type = BlockNS::FURNITURE;
        big.width = big.height = 2;
        // The kinds 8 and 14 are given as plain numbers; the electric test below casts what they
        // make to ThermalGeneratorEntity and ElectricApplianceEntity.
        Machine(BE_THERMAL, 8);
        Machine(BE_ELECTRIC_STORE, BlockNS::KIND_ELECTRIC_STORAGE);
        Machine(BE_MACERATOR, 14);
        chunks.AddChunk(std::make_unique<Chunk>());
        // Without this call the map would still place fronts but give them no entities.
        map.SetBlockEntityFactory(&factory);
    }
    BlockNS::BlockData& Def(int id) { return table.blocks[static_cast<size_t>(id)]; }
    // Marks the block as having an entity of the given kind and returns it, so that a caller can
    // set further fields such as the scripted type or the size.
    BlockNS::BlockData& Machine(int id, int32_t kind)
    {
        BlockNS::BlockData& b = Def(id);
        b.hasEntity = true;
        b.entityKind = kind;
        return b;
    }
    Chunk& C() { return *chunks.GetChunk(0, 0); }
    // Returns the slot number plus one as the tag stores it, so 0 means the unit names no entity.
    uint32_t Slot(int x, int y) { return C().At(x, y).frontTag & BE_SLOT_BITS; }
    void Activate()
    {
        // The pass skips sections without this ticket, so a test that expects updates has to call
        // this first or set the ticket itself.
        for (int i = 0; i < SECTION_COUNT; ++i) C().GetSection(i).ticket = BlockEntityPass::ACTIVE_TICKET;
    }

    // The order matters: the factory keeps a pointer to recipes, and the map is built on chunks
    // and table. Destruction runs backwards, so the map and then the chunks with their entities go
    // before the factory, recipes and items.
    KvTest::TestItems items;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockDataTable table;
    ChunkManager chunks;
    WorldMap map{chunks, table};
};

// Counts its updates; may break blocks or throw while updating.
class ProbeEntity : public BlockNS::Entity {
public:
    // Takes the storage kind so that it can stand under a chest block, and turns updating on so
    // that the pass calls it.
    ProbeEntity() : Entity(BlockNS::KIND_STORAGE) { updating = true; }
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ProbeEntity>(*this); }
    void Update() override
    {
        // Counted before the hook runs, so an update that throws is counted too.
        ++updates;
        if (onUpdate) onUpdate();
    }
    int updates = 0;
    std::function<void()> onUpdate;
};

} // namespace

TEST_F(BlockEntityWorldTest, PlacingAndRemovingFrontsBringsAndTakesTheirEntities)
{
    // The tag 0xABC000 has its low ten bits clear, so the slot number can be added without
    // touching what the caller passed.
    map.SetFront(10, 20, BE_CHEST, 0xABC000u, false);
    BlockNS::Entity* e = map.GetBlockEntity(10, 20);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, BlockNS::KIND_STORAGE);
    EXPECT_TRUE(e->alive);
    EXPECT_EQ(C().At(10, 20).frontTag & ~BE_SLOT_BITS, 0xABC000u) << "the tag's other bits are kept";
    EXPECT_TRUE(C().At(10, 20).EntityMark());
    // A weak pointer does not keep the entity alive, so it can show below that removing the front
    // dropped the last owner.
    std::weak_ptr<BlockNS::Entity> watch = map.GetSharedBlockEntity(10, 20);

    map.PlaceFront(40, 40, BE_BIG_CHEST);
    // The 2 x 2 chest placed at (40, 40) also covers (39, 39), and both units must lead to one
    // entity rather than one each.
    EXPECT_EQ(map.GetBlockEntity(39, 39), map.GetBlockEntity(40, 40)) << "a sub-unit finds its origin's entity";
    EXPECT_NE(map.GetBlockEntity(40, 40), nullptr);

    map.SetFront(11, 20, BE_STONE, 0, false);
    EXPECT_EQ(map.GetBlockEntity(11, 20), nullptr) << "a block without an entity has none";

    map.RemoveFront(10, 20);
    EXPECT_EQ(map.GetBlockEntity(10, 20), nullptr);
    EXPECT_TRUE(watch.expired()) << "the entity is freed with its block";
    // The big chest is what remains: the small one is gone and the stone had no entity.
    EXPECT_EQ(C().LiveEntityCount(), 1);

    // A map without a factory (the client's mirror) places fronts without entities.
    map.SetBlockEntityFactory(nullptr);
    map.SetFront(12, 20, BE_CHEST, 0, false);
    EXPECT_EQ(map.GetBlockEntity(12, 20), nullptr);
}

TEST_F(BlockEntityWorldTest, AFreedSlotIsTakenFirstAndTheSectionsThousandTwentyFourthIsRefused)
{
    // The three chests take slots 0, 1 and 2 of one section, which the tags show as 1, 2 and 3.
    for (int x : {0, 1, 2}) map.SetFront(x, 0, BE_CHEST, 0, false);
    EXPECT_EQ(Slot(0, 0), 1u);
    EXPECT_EQ(Slot(2, 0), 3u);
    map.RemoveFront(0, 0);
    map.SetFront(5, 0, BE_CHEST, 0, false);
    EXPECT_EQ(Slot(5, 0), 1u) << "the freed slot";
    std::vector<int> order;
    C().ForEachEntity([&](BlockNS::Entity& e) { order.push_back(e.xInChunk); });
    // The chest at x = 5 sits in the first slot yet comes last. Walking by slot number would give
    // 5, 1, 2, so the live order is kept apart from the slots.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 5})) << "live order is the order of placing";

    // Fill section (1, 0) (units 32..63 x 0..31) to the tag's reach.
    int placed = 0;
    // With x outside and y inside, (63, 31) is the last of the 1024 units tried, and so the one
    // that finds no slot left.
    for (int x = 32; x < 64; ++x)
        for (int y = 0; y < 32; ++y)
            if (map.CanPlaceFront(x, y, BE_CHEST, false, true)) {
                map.SetFront(x, y, BE_CHEST, 0, false);
                // Counts entities and not fronts, so a chest placed without an entity would show
                // up as a lower number.
                placed += map.GetBlockEntity(x, y) != nullptr;
            }
    EXPECT_EQ(placed, BlockSaverEntity::MAX_PER_SECTION);
    EXPECT_FALSE(C().HasEntityRoom(63, 31));
    // Adding directly, past CanPlaceFront, has to be refused as well, because slot 1023 would need
    // the tag value 1024, which ten bits cannot hold.
    EXPECT_FALSE(C().AddEntity(63, 31, factory.Create({BlockNS::KIND_STORAGE, 0, true}, 63, 31, 0, 0)));
    EXPECT_EQ(map.GetBlockEntity(63, 31), nullptr) << "the 1024th is refused, the unit left without a block";
    EXPECT_EQ(C().At(63, 31).FrontID(), 0u);
}

TEST_F(BlockEntityWorldTest, RecordsBecomeEntitiesOnlyWhereTheirBlockAndTagNameThem)
{
    // Live entities written as records and read back into a fresh chunk.
    map.SetFront(1, 1, BE_CHEST, 0, false);
    map.SetFront(2, 1, BE_FURNACE, 0, false);
    map.SetFront(3, 1, BE_CHEST, 0, false);
    map.SetFront(4, 1, BE_SCRIPTED, 0, false);
    auto* chest = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(3, 1));
    SPIE::Create(chest->slots[7], KvTest::TestItems::GEM, 300);
    map.RemoveFront(1, 1); // slot 0 free: the records are numbered afresh
    Chunk saved;
    // The units are copied first and the entities stored after, because storing rewrites the tags
    // in the target to name its own records.
    saved.CopyUnitsFrom(C());
    C().StoreLiveEntitiesInto(saved);
    ASSERT_EQ(saved.GetSection(0).savedEntities.size(), 3u);
    EXPECT_EQ(saved.GetSection(0).savedEntities[1].kind, BlockNS::KIND_STORAGE);
    // In the live chunk the chest has tag 3. With the removed chest's slot skipped, the furnace
    // becomes record 0, the chest record 1 and the scripted block record 2, so the chest's saved
    // tag is 1 + 1 = 2.
    EXPECT_EQ(saved.At(3, 1).frontTag & BE_SLOT_BITS, 2u) << "the record's index + 1";
    EXPECT_EQ(saved.GetSection(0).savedEntities[2].id, 5) << "a scripted entity's type";

    // Hostile changes: a record whose block is of another kind, one whose tag names another
    // record, one of a scripted type the block does not have.
    std::vector<BlockSaverEntity>& records = saved.GetSection(0).savedEntities;
    BlockSaverEntity wrongKind = records[0];
    wrongKind.kind = BlockNS::KIND_BREW;
    records[0] = wrongKind;                 // the furnace's unit, as a brewing stand
    records[2].id = 6;                      // the scripted block is of type 5
    BlockSaverEntity stray = records[1];    // a copy of the chest's record, at a unit naming it not
    stray.xInChunk = 9;
    records.push_back(stray);
    // The stray copy is record 3, which a tag of 4 would name. The tag 2 leads to a record for
    // another unit, so neither side of the pair matches.
    saved.At(9, 1).WriteTileFront(BE_CHEST, 2); // names record 1, which stands at (3, 1)

    int dropped = 0;
    KvTest::Logged([&] { dropped = saved.AdoptSavedEntities(table, factory); });
    // The three dropped are the record turned into a brewing stand, the one of scripted type 6 and
    // the stray. A mismatch costs its own record and does not stop the others from loading.
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(saved.LiveEntityCount(), 1);
    auto* back = static_cast<BlockNS::StorageEntity*>(saved.EntityAt(3, 1));
    ASSERT_NE(back, nullptr) << "the chest keeps its slot: no shift";
    EXPECT_EQ(SPIE::Count(back->slots[7]), 300);
    EXPECT_EQ(saved.EntityAt(2, 1), nullptr);
    EXPECT_EQ(saved.EntityAt(4, 1), nullptr);
    EXPECT_EQ(saved.EntityAt(9, 1), nullptr) << "a tag naming another unit's record finds nothing";
    // Adopting uses up the records, so the chunk does not hold the same state twice.
    EXPECT_TRUE(saved.GetSection(0).savedEntities.empty());
}

TEST_F(BlockEntityWorldTest, ThePassRunsEveryFourthTickInActiveSectionsAndWritesTheAnimation)
{
    map.SetFront(3, 3, BE_FURNACE, 0, false);  // section 0, made active
    map.SetFront(40, 3, BE_FURNACE, 0, false); // section (1, 0), left inactive
    // The ticket is set on one section so that the furnace in the other shows that inactive
    // sections are passed over.
    C().GetSection(0).ticket = BlockEntityPass::ACTIVE_TICKET;
    BlockEntityPass pass(chunks);
    std::vector<bool> ran;
    for (int t = 0; t < 9; ++t) ran.push_back(pass.Tick());
    // The first call runs a pass and the next three do not, so nine calls run it at the first,
    // fifth and ninth.
    EXPECT_EQ(ran, (std::vector<bool>{true, false, false, false, true, false, false, false, true}));
    // Three passes with one active furnace give three updates.
    EXPECT_EQ(pass.Updates(), 3u) << "only the active section's furnace";
    EXPECT_TRUE(map.GetBlockEntity(3, 3)->started);
    EXPECT_FALSE(map.GetBlockEntity(40, 3)->started);


    // An animation differing from the cell's is written and the unit marked; the same value
    // clears the flag without a mark.
    auto probe = std::make_shared<ProbeEntity>();
    // Writing the cell directly bypasses the factory, which leaves the unit free for the probe to
    // be added by hand.
    C().At(5, 5).WriteTileFront(BE_CHEST, 0);
    probe->SetPlace(5, 5, 0, 0);
    ASSERT_TRUE(C().AddEntity(5, 5, probe));
    // Placing the furnace and chest may have marked units already; clearing the lists leaves just
    // what the pass marks.
    C().ResetChangeLists();
    probe->SetAnimation(3);
    pass.RunPass();
    EXPECT_EQ(C().At(5, 5).AnimationIndex(), 3u);
    EXPECT_FALSE(probe->animationChanged);
    EXPECT_EQ(C().GetSection(0).changedUnits.size(), 1u);
    C().ResetChangeLists();
    // Setting the field directly back to 0 makes the next SetAnimation(3) count as a change
    // although the cell still shows 3. That is the case in which the flag is up but there is
    // nothing to write.
    probe->animation = 0;
    probe->SetAnimation(3);
    ASSERT_TRUE(probe->animationChanged);
    pass.RunPass();
    EXPECT_FALSE(probe->animationChanged);
    EXPECT_TRUE(C().GetSection(0).changedUnits.empty()) << "the cell showed it already";
}

TEST_F(BlockEntityWorldTest, AnUpdateThatBreaksBlocksOrThrowsTouchesNothingFreed)
{
    Activate();
    auto first = std::make_shared<ProbeEntity>();
    auto second = std::make_shared<ProbeEntity>();
    auto third = std::make_shared<ProbeEntity>();
    int x = 1;
    // The braces hold copies of the three pointers just for the loop, so afterwards the owners are
    // the test's variables and the chunk.
    for (const auto& e : {first, second, third}) {
        C().At(x, 1).WriteTileFront(BE_CHEST, 0);
        e->SetPlace(x, 1, 0, 0);
        ASSERT_TRUE(C().AddEntity(x, 1, e));
        ++x;
    }
    std::weak_ptr<BlockNS::Entity> secondWatch = second;
    // The first breaks itself and the second; the third throws.
    first->onUpdate = [&] {
        map.RemoveFront(1, 1);
        map.RemoveFront(2, 1);
    };
    third->onUpdate = [] { throw std::runtime_error("hook failed"); };
    ProbeEntity* secondRaw = second.get();
    // Gives up the test's own reference. From here the chunk, and the pass for as long as it
    // works, decide how long the second entity lives.
    second.reset();
    BlockEntityPass pass(chunks);
    const std::string log = KvTest::Logged([&] { pass.RunPass(); });
    // The test still owns the first entity, so its counter can be read although its block is gone.
    EXPECT_EQ(first->updates, 1);
    EXPECT_TRUE(secondWatch.expired()) << "freed once the pass let go of it";
    (void)secondRaw;
    // The third is reached although two entities before it vanished during the same pass.
    EXPECT_EQ(third->updates, 1);
    EXPECT_EQ(pass.Failures(), 1u);
    EXPECT_NE(log.find("failed to update: hook failed"), std::string::npos) << log;
    // The throwing entity stays in the chunk: a failed update is counted and logged, but does not
    // remove the entity.
    EXPECT_EQ(C().LiveEntityCount(), 1);
    pass.RunPass();
    EXPECT_EQ(third->updates, 2) << "a failing entity is tried again next pass";
}

TEST_F(BlockEntityWorldTest, ChangedEntitiesMakeTheChunkUnsavedUntilWritten)
{
    map.SetFront(3, 3, BE_CHEST, 0, false);
    BlockNS::Entity* e = map.GetBlockEntity(3, 3);
    Chunk target;
    // Storing also clears the unsaved state of the chunk it reads from, which is why a call on C()
    // that writes into target settles what C() reports next.
    C().StoreLiveEntitiesInto(target);
    EXPECT_FALSE(C().HasUnsavedEntities());
    e->MarkChanged();
    EXPECT_TRUE(C().HasUnsavedEntities());
    C().StoreLiveEntitiesInto(target);
    EXPECT_FALSE(C().HasUnsavedEntities());
}

// The client's mirror: a place where the unit's entity is of another type replaces it, one of the
// same type leaves it; a copy keeps the unit's entity and gives it a new one's state.
TEST_F(BlockEntityWorldTest, TheMirrorPlacesRemovesAndCopiesByDescription)
{
    EXPECT_FALSE(MirrorPlaceBlockEntity(map, factory, -10, 5, {BlockNS::KIND_STORAGE, 0, true})) << "not loaded";
    // No front stands at (7, 8): the mirror goes by the description it is given and not by the
    // block table.
    EXPECT_TRUE(MirrorPlaceBlockEntity(map, factory, 7, 8, {BlockNS::KIND_STORAGE, 0, true}));
    BlockNS::Entity* first = C().EntityAt(7, 8);
    ASSERT_NE(first, nullptr);
    // False here means that nothing changed. The pointer check after it shows that the entity was
    // left alone and not remade.
    EXPECT_FALSE(MirrorPlaceBlockEntity(map, factory, 7, 8, {BlockNS::KIND_STORAGE, 0, true}));
    EXPECT_EQ(C().EntityAt(7, 8), first);
    // The factory makes nothing for this kind, and that has to come out before the old entity is
    // taken away, or the unit would end up empty.
    EXPECT_FALSE(MirrorPlaceBlockEntity(map, factory, 7, 8, {20, 0, true})) << "a kind this build does not make";
    EXPECT_EQ(C().EntityAt(7, 8), first);

    // A gem is put in so that the copy has some state to wipe.
    SPIE::Create(first->Slots()[2], KvTest::TestItems::GEM, 9);
    EXPECT_TRUE(MirrorCopyBlockEntity(map, factory, 7, 8, {BlockNS::KIND_STORAGE, 0, true}));
    EXPECT_EQ(C().EntityAt(7, 8), first) << "the same entity";
    EXPECT_TRUE(first->Slots()[2].IsEmpty()) << "with the new one's state";
    // The type differs now, so the copy replaces the entity. The pointer first must not be used
    // after this line.
    EXPECT_TRUE(MirrorCopyBlockEntity(map, factory, 7, 8, {BlockNS::KIND_MOD, 3, true}));
    ASSERT_NE(C().EntityAt(7, 8), nullptr);
    EXPECT_EQ(C().EntityAt(7, 8)->id, 3);
    EXPECT_TRUE(MirrorRemoveBlockEntity(map, 7, 8));
    // A second removal finds nothing and reports so.
    EXPECT_FALSE(MirrorRemoveBlockEntity(map, 7, 8));
    EXPECT_EQ(C().LiveEntityCount(), 0);
}

// A reference finds its entity again while the unit holds one of its type; a scripted entity's
// reference keeps its type id, so it resolves to that type only.
TEST_F(BlockEntityWorldTest, AReferenceResolvesOnlyToAnEntityOfItsTypeAtItsUnit)
{
    map.SetFront(6, 6, BE_SCRIPTED, 0, false);
    map.SetFront(8, 6, BE_CHEST, 0, false);
    BlockEntityRef scripted, chest, none;
    scripted.Set(*map.GetBlockEntity(6, 6));
    chest.Set(*map.GetBlockEntity(8, 6));
    EXPECT_EQ(scripted.key.id, 5) << "the type id is kept";
    EXPECT_EQ(scripted.Resolve(map), map.GetBlockEntity(6, 6));
    EXPECT_EQ(chest.Resolve(map), map.GetBlockEntity(8, 6));
    // A reference that was never set resolves to null, so it needs no check beforehand.
    EXPECT_EQ(none.Resolve(map), nullptr);

    // The table change affects entities made from now on, so the block has to be removed and
    // placed again before the unit holds one of type 6.
    Def(BE_SCRIPTED).blockEntityId = 6; // the block now makes another type
    map.RemoveFront(6, 6);
    map.SetFront(6, 6, BE_SCRIPTED, 0, false);
    EXPECT_EQ(scripted.Resolve(map), nullptr) << "an entity of another type";
    map.RemoveFront(8, 6);
    EXPECT_EQ(chest.Resolve(map), nullptr) << "broken";
    map.SetFront(8, 6, BE_CHEST, 0, false);
    // The reference keeps a place and a type, not an identity: the contents of the new chest need
    // not be those of the one it was set from.
    EXPECT_EQ(chest.Resolve(map), map.GetBlockEntity(8, 6)) << "a new chest at the unit";
}

// Records read into a chunk replace what its sections held, freed slots included: record k takes
// slot k whatever the section's free list said.
TEST_F(BlockEntityWorldTest, AdoptedRecordsReplaceWhatTheSectionHeld)
{
    map.SetFront(1, 1, BE_CHEST, 0, false);
    map.SetFront(2, 1, BE_CHEST, 0, false);
    map.SetFront(3, 1, BE_FURNACE, 0, false);
    Chunk saved;
    saved.CopyUnitsFrom(C());
    C().StoreLiveEntitiesInto(saved);
    std::weak_ptr<BlockNS::Entity> old = map.GetSharedBlockEntity(3, 1);
    map.RemoveFront(1, 1); // slot 0 on the free list
    // This chest takes the freed slot 0 and gives it back, so the free list has been used and
    // refilled by the time the records arrive.
    map.SetFront(9, 9, BE_CHEST, 0, false);
    map.RemoveFront(9, 9); // and slot 0 again, after it
    // Puts the records into the live chunk while it still holds the chest at (2, 1) and the
    // furnace, as when a loaded chunk is read again.
    for (int i = 0; i < SECTION_COUNT; ++i) C().GetSection(i).savedEntities = saved.GetSection(i).savedEntities;
    // The cells go back together with their tags, since a record whose unit does not name it would
    // be dropped.
    for (int x : {1, 2, 3}) C().At(x, 1) = saved.At(x, 1);
    EXPECT_EQ(C().AdoptSavedEntities(table, factory), 0);
    EXPECT_EQ(C().LiveEntityCount(), 3);
    EXPECT_TRUE(old.expired()) << "the entity the records replaced is gone";
    for (int x : {1, 2, 3}) {
        ASSERT_NE(C().EntityAt(x, 1), nullptr) << x;
        // Records 0, 1 and 2 went to slots 0, 1 and 2, so the tags at x = 1, 2 and 3 are 1, 2 and
        // 3. Had adoption taken slots from the old free list, the numbers could differ from the
        // tags just copied.
        EXPECT_EQ(Slot(x, 1), static_cast<uint32_t>(x));
    }
}

TEST_F(BlockEntityWorldTest, ElectricMachinesTravelWithTheirChunkWithBuffersFuelAndSlots)
{
    map.SetFront(1, 2, BE_THERMAL, 0, false);
    map.SetFront(2, 2, BE_ELECTRIC_STORE, 0, false);
    map.SetFront(3, 2, BE_MACERATOR, 0, false);
    auto* thermal = static_cast<BlockNS::ThermalGeneratorEntity*>(map.GetBlockEntity(1, 2));
    auto* store = static_cast<BlockNS::ElectricStorageEntity*>(map.GetBlockEntity(2, 2));
    auto* macerator = static_cast<BlockNS::ElectricApplianceEntity*>(map.GetBlockEntity(3, 2));
    ASSERT_TRUE(thermal && store && macerator);
    // Each machine gets values that a new one would hardly hold, so a field lost on the way shows
    // up in the comparison below.
    SPIE::Create(thermal->slots[BlockNS::ElectricGeneratorEntity::FUEL], KvTest::TestItems::GEM, 7);
    thermal->remainingBurn = 55;
    thermal->publisher.outputVoltage = 32;
    store->SetElectricValues(10, 6, 1000);
    // The fraction .5 shows that the stored energy is not cut to a whole number in the record.
    store->storage.electricStorage = 412.5;
    store->outputDirection = 2;
    SPIE::Create(macerator->slots[BlockNS::ElectricApplianceEntity::OWN], KvTest::TestItems::APPLE, 3);
    EXPECT_TRUE(C().HasUnsavedEntities());

    Chunk saved;
    saved.CopyUnitsFrom(C());
    C().StoreLiveEntitiesInto(saved);
    const std::vector<BlockSaverEntity>& records = saved.GetSection(0).savedEntities;
    ASSERT_EQ(records.size(), 3u);
    // The mapper is left empty: the built-in kinds are written under their own names and need no
    // registration.
    NameIdMapper kinds;
    EXPECT_EQ(records[0].ToJson(kinds)["id"].ToString(), "ThermalGenerator");
    EXPECT_EQ(records[1].ToJson(kinds)["id"].ToString(), "ElectricStorage");
    // The file's form of each record reads back to the same record.
    for (const BlockSaverEntity& r : records) {
        BlockSaverEntity back;
        ASSERT_TRUE(back.FromJson(r.ToJson(kinds), kinds));
        EXPECT_TRUE(back == r);
    }
    EXPECT_EQ(saved.AdoptSavedEntities(table, factory), 0);
    // A dynamic cast is used here, unlike above, because the class that comes back from the record
    // is part of what is tested.
    auto* thermal2 = dynamic_cast<BlockNS::ThermalGeneratorEntity*>(saved.EntityAt(1, 2));
    auto* store2 = dynamic_cast<BlockNS::ElectricStorageEntity*>(saved.EntityAt(2, 2));
    auto* macerator2 = dynamic_cast<BlockNS::ElectricApplianceEntity*>(saved.EntityAt(3, 2));
    ASSERT_TRUE(thermal2 && store2 && macerator2);
    EXPECT_EQ(SPIE::Count(thermal2->slots[BlockNS::ElectricGeneratorEntity::FUEL]), 7);
    EXPECT_DOUBLE_EQ(thermal2->remainingBurn, 55);
    EXPECT_EQ(thermal2->publisher.outputVoltage, 32);
    EXPECT_DOUBLE_EQ(store2->storage.electricStorage, 412.5);
    EXPECT_EQ(store2->storage.maxElectricStorage, 1000);
    EXPECT_EQ(store2->outputDirection, 2);
    EXPECT_EQ(SPIE::Count(macerator2->slots[BlockNS::ElectricApplianceEntity::OWN]), 3);

    // The pass runs each machine's electric step after its update, at its unit: the burning
    // generator becomes a source and asks for its network.
    struct AskedGrid : BlockNS::ElectricGrid {
        bool IsUnitLoaded(int, int) override { return true; }
        void Rebuild(int x, int y) override { asked.emplace_back(x, y); }
        std::vector<std::pair<int, int>> asked;
    } grid;
    // Storing left the original entities in place, so the pointers taken at the start still refer
    // to machines in this chunk, and the pass works on those.
    Activate();
    BlockEntityPass pass(chunks);
    pass.RunPass();
    // The generator has burn time left and was updated in this pass, so a zero here comes from the
    // missing grid alone.
    EXPECT_DOUBLE_EQ(thermal->publisher.currentOutputVoltageAbility, 0) << "no grid: no electric step";
    pass.SetElectricGrid(&grid);
    pass.RunPass();
    EXPECT_GT(thermal->publisher.currentOutputVoltageAbility, 0);
    // The request has to carry the machine's unit, (1, 2). It is searched for because other
    // machines may ask as well.
    EXPECT_NE(std::find(grid.asked.begin(), grid.asked.end(), std::make_pair(1, 2)), grid.asked.end());
}

TEST_F(BlockEntityWorldTest, RecordsWrittenFlatAreTheBytesOfTheirJsonFormAndReadBackAlike)
{
    map.SetFront(1, 1, BE_CHEST, 0, false);
    map.SetFront(2, 1, BE_FURNACE, 0, false);
    map.SetFront(4, 1, BE_SCRIPTED, 0, false);
    auto* chest = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(1, 1));
    SPIE::Create(chest->slots[0], KvTest::TestItems::GEM, 12);
    SPIE::Create(chest->slots[29], KvTest::TestItems::GEM, 1);
    Chunk saved;
    saved.CopyUnitsFrom(C());
    C().StoreLiveEntitiesInto(saved);
    std::vector<BlockSaverEntity> records = saved.GetSection(0).savedEntities;
    ASSERT_EQ(records.size(), 3u);
    // Script data of any shape, a kind no registry names, and a record of another chunk.
    records[2].tagData = Kelvane::Json::Load(R"({"a": [1, 2.5, "x", null, true, {"b": {}}], "": []})");
    BlockSaverEntity unknown;
    unknown.xInChunk = 7;
    // 1023 is the last valid unit in a chunk; 1024 is refused in the list of bad records below.
    unknown.yInChunk = 1023;
    unknown.tagData = Kelvane::Json::Load("[[0, 1]]");
    records.push_back(unknown);
    // These chunk numbers must not reach the output: WriteFlat takes the chunk to write as
    // arguments, and the expected record has its own numbers replaced in the same way.
    records[0].chunkXi = -4;
    records[0].chunkYi = 2147483647;
    NameIdMapper kinds;
    // The scripted record has type id 5, and scriptedFive is the fifth name registered.
    for (const char* name : {"k1", "k2", "k3", "k4", "scriptedFive"}) kinds.Register(name);

    // One codec serves the whole loop, so anything left in it by one record would spoil the bytes
    // of the next.
    Kelvane::FlatJson codec;
    for (size_t i = 0; i < records.size(); ++i) {
        for (const auto& chunk : {std::pair<int32_t, int32_t>{0, 0}, {-7, 123456}}) {
            SCOPED_TRACE(testing::Message() << "record " << i << ", chunk " << chunk.first);
            // The form the file always had: the record with the file's chunk, as JSON.
            BlockSaverEntity placed = records[i];
            placed.chunkXi = chunk.first;
            placed.chunkYi = chunk.second;
            Kelvane::ByteStream before, after;
            Kelvane::FlatJson::Write(placed.ToJson(kinds), before);
            records[i].WriteFlat(kinds, chunk.first, chunk.second, codec, after);
            // The lengths are compared first, because std::equal would otherwise read past the end
            // of a shorter buffer.
            ASSERT_EQ(after.Count(), before.Count());
            EXPECT_TRUE(std::equal(after.Data(), after.Data() + after.Count(), before.Data()));
            // Either reading gives the record back; the taking one leaves its value's data behind.
            BlockSaverEntity copied, taken;
            Kelvane::Json value = Kelvane::FlatJson::Read(before);
            ASSERT_TRUE(copied.FromJson(value, kinds));
            // The value is moved from here, so the copying read has to come before this line.
            ASSERT_TRUE(taken.FromJson(std::move(value), kinds));
            EXPECT_TRUE(copied == placed);
            EXPECT_TRUE(taken == placed);
        }
    }
    // A value that is not a record is refused either way, with its reason.
    for (const char* bad : {"[]", R"({"id": "k1", "chunkXi": 0, "chunkYi": 0, "xInChunk": 1024, "yInChunk": 0})"}) {
        BlockSaverEntity r;
        std::string problem;
        // The first value is no object at all; the second has its xInChunk one past the last unit.
        EXPECT_FALSE(r.FromJson(Kelvane::Json::Load(bad), kinds, &problem)) << bad;
        EXPECT_FALSE(problem.empty()) << bad;
    }
}

TEST_F(BlockEntityWorldTest, AClearedSectionLetsGoOfTheEntitiesMirroredForItsBlocks)
{
    // Mirrored entities in section (0, 0) and in section (1, 0); the server clears section (0, 0)
    // and places again there.
    const BlockNS::EntityDescription chestKind{BlockNS::KIND_STORAGE, 0, true};
    const BlockNS::EntityDescription modderKind{BlockNS::KIND_MODDER, 0, true};
    ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 3, 5, modderKind));
    ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 4, 5, chestKind));
    ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 40, 5, chestKind));
    ASSERT_EQ(C().LiveEntityCount(), 3);
    // Built with the test's chunks, so a packet it reads changes the same chunk that C() shows.
    ClientChunkSync sync(chunks, [](int32_t, int32_t) {}, true);
    // Repeating the round shows that clearing gives the slots back in a usable state more than
    // once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Kelvane::ByteStream body;
        // The body is a section position, not a unit: (0, 0) covers units 0..31 both ways, so the
        // chest at x = 40 lies in the next section.
        WritePosition(body, 0, 0);
        ASSERT_TRUE(sync.ReadPacket(ClientBound::SECTION_CLEAR, body));
        EXPECT_EQ(C().EntityAt(3, 5), nullptr);
        EXPECT_EQ(C().EntityAt(4, 5), nullptr);
        ASSERT_NE(C().EntityAt(40, 5), nullptr) << "another section keeps its entities";
        EXPECT_EQ(C().LiveEntityCount(), 1);
        int walked = 0;
        C().ForEachEntity([&](BlockNS::Entity& e) {
            ++walked;
            // Compares the two ways to an entity, the live list and the unit's tag; a clear that
            // updated just one of them would fail here.
            EXPECT_EQ(C().EntityAt(e.xInChunk, e.yInChunk), &e) << "every entity left is found at its unit";
        });
        EXPECT_EQ(walked, 1);
        // Placed again, the section's slots are free for them.
        ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 3, 5, modderKind));
        ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 4, 5, chestKind));
        EXPECT_EQ(C().LiveEntityCount(), 3);
    }
    // A section that holds nothing, or one of a chunk the client does not hold, changes nothing.
    for (const auto& s : {std::pair<int32_t, int32_t>{5, 5}, {900, 3}}) {
        Kelvane::ByteStream body;
        // Section (5, 5) begins at unit 160 in the loaded chunk and has no entities. Section (900,
        // 3) begins at unit 28800, far beyond its 1024 units.
        WritePosition(body, s.first, s.second);
        sync.ReadPacket(ClientBound::SECTION_CLEAR, body);
    }
    EXPECT_EQ(C().LiveEntityCount(), 3);
}

namespace {

// A flat document consists of two streams, structure and data, and both have to match. The counts
// are compared first because std::equal takes the length from the first range.
bool SameFlatBytes(const Kelvane::FlatJson& a, const Kelvane::FlatJson& b)
{
    const auto same = [](const Kelvane::ByteStream& x, const Kelvane::ByteStream& y) {
        return x.Count() == y.Count() && std::equal(x.Data(), x.Data() + x.Count(), y.Data());
    };
    return same(a.Structure(), b.Structure()) && same(a.Data(), b.Data());
}

} // namespace

TEST_F(BlockEntityWorldTest, MachineFormsWrittenStraightAreTheBytesOfTheirJsonAndReadBackAlike)
{
    using Items = KvTest::TestItems;
    // A block to place and a function that fills the entity it gets; the loop below puts each
    // through the same comparisons.
    struct Case {
        const char* name;
        int block;
        std::function<void(BlockNS::Entity&)> fill;
    };
    const Case cases[] = {
        {"empty chest", BE_CHEST, [](BlockNS::Entity&) {}},
        {"chest of materials, tools and a carried chest", BE_CHEST,
         [](BlockNS::Entity& e) {
             SPIE* s = e.Slots();
             SPIE::Create(s[0], Items::GEM, 12);
             SPIE::Create(s[7], Items::PICK, 1);
             SPIE::Create(s[8], Items::SWORD, 1);
             SPIE::Create(s[9], Items::CHEST, 1);
             SPIE::Create(s[29], Items::DIRT, 64);
         }},
        {"full chest", BE_CHEST,
         [](BlockNS::Entity& e) {
             // Counts run from 1 up to the number of slots, so two slots swapped or shifted would
             // give different data.
             for (int i = 0; i < e.SlotCount(); ++i) SPIE::Create(e.Slots()[i], Items::STONE, 1 + i);
         }},
        {"furnace", BE_FURNACE,
         [](BlockNS::Entity& e) {
             SPIE::Create(e.Slots()[BlockNS::SmeltEntity::INPUT], Items::DIRT, 5);
             SPIE::Create(e.Slots()[BlockNS::SmeltEntity::OUTPUT], Items::STONE, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.SetFront(3, 5, c.block, 0, false);
        BlockNS::Entity* e = map.GetBlockEntity(3, 5);
        ASSERT_NE(e, nullptr);
        c.fill(*e);
        Kelvane::FlatJson form;
        // True means that the entity wrote its form itself; it must then equal, byte for byte, the
        // encoding of the value RecordData builds.
        ASSERT_TRUE(e->WriteRecordForm(form));
        EXPECT_TRUE(SameFlatBytes(form, Kelvane::FlatJson::Of(e->RecordData())));
        // Read back from the form, an entity of the kind holds what one read from the value holds.
        auto fromForm = factory.Create({e->kind, 0, true}, 3, 5, 0, 0);
        // Both are made by the factory without being added to the chunk, so they differ in nothing
        // but the way they are read.
        auto fromValue = factory.Create({e->kind, 0, true}, 3, 5, 0, 0);
        fromForm->ReadRecordForm(form);
        fromValue->ReadRecordData(e->RecordData());
        EXPECT_EQ(fromForm->RecordData(), e->RecordData());
        EXPECT_EQ(fromForm->RecordData(), fromValue->RecordData());
        // Stone has no entity, so the next case starts from a newly made one and not from this
        // one's contents.
        map.SetFront(3, 5, BE_STONE, 0, false);
    }
    // A scripted entity keeps its data as a value.
    map.SetFront(4, 1, BE_SCRIPTED, 0, false);
    Kelvane::FlatJson form;
    // False together with an untouched form tells the caller to store the entity's value instead.
    EXPECT_FALSE(map.GetBlockEntity(4, 1)->WriteRecordForm(form));
    EXPECT_TRUE(form.Structure().Empty());
}

TEST_F(BlockEntityWorldTest, AChestReadFromItsStoredFormTakesOddDataAsFromItsValue)
{
    // Whatever a damaged or hostile file holds as a chest's data, reading its stored form leaves
    // the chest as reading the decoded value does, down to the slots' change marks.
    const char* const values[] = {
        "null",
        "[]",
        "{}",
        "5",
        R"({"eItems": 5})",
        R"({"eItems": {"0": {"id": "gem", "count": 3}}})",
        R"({"base": {"xInChunk": 900, "yInChunk": "x"}, "eItems": [[1, {"id": "gem", "count": 3}]]})",
        R"({"eItems": [5, [], [3], [2, {"id": "gem", "count": 4}, "extra", [1]], [-1, {"id": "gem", "count": 1}],
                       [30, {"id": "gem", "count": 1}], [1.9, {"id": "dirt", "count": 9}], ["x", {"id": "dirt", "count": 2}],
                       [4, {"id": 123456, "count": 1}], [5, null], [6, {"count": 3}], [7, {"id": "nothing", "count": 3}],
                       [8, {"id": "gem", "count": 1000}], [9, {"id": "dirt", "count": -4}], [10, [1, {"id": 2, "count": 3}]],
                       [11, {"id": "chest", "count": 1, "tag": {"contents": [[0, {"id": "gem", "count": 2}]]}}],
                       [12, {"id": "pick", "count": 1, "durable": 7.5}], [12, {"id": "stone", "count": 2}]]})",
        // Items of two members that look like a plain material's but are not all read as one.
        R"({"eItems": [[0, {"count": 3, "id": "gem"}], [1, {"id": "gem", "count": 2.5}], [2, {"id": "gem", "count": 0}],
                       [3, {"id": "nothing", "count": 2}], [4, {"id": "pick", "count": 1}], [5, {"id": "chest", "count": 1}],
                       [6, {"id": "gem", "count": 2147483647}], [7, {"id": "gem", "count": -2147483648}],
                       [8, {"id": "gem", "amount": 2}], [9, {"name": "gem", "count": 2}], [10, {"id": ["gem"], "count": 2}],
                       [11, {"id": "dirt", "count": "2"}], [12, {"id": "stone", "count": 2}], [12, {"id": "pick", "count": 1}],
                       [13, {"id": "gem", "count": 5}], [13, {"id": "nothing", "count": 5}], [14.0, {"id": "gem", "count": 6}],
                       [-3, {"id": "gem", "count": 1}], [20, {"id": "gem", "count": 1}], [21, {}], [22, {"id": "dirt"}]]})",
    };
    map.SetFront(3, 5, BE_CHEST, 0, false);
    auto* chest = static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(3, 5));
    ASSERT_NE(chest, nullptr);
    for (const char* text : values) {
        SCOPED_TRACE(text);
        const Kelvane::Json value = Kelvane::Json::Load(text);
        BlockNS::StorageEntity fromValue, fromForm;
        // Both chests start alike, with an apple in slot 20 and the change marks down. This shows
        // how reading treats a slot the data does not mention, and any mark found afterwards was
        // set by the read.
        for (BlockNS::StorageEntity* e : {&fromValue, &fromForm}) {
            e->SetPlace(3, 5, 0, 0);
            SPIE::Create(e->slots[20], KvTest::TestItems::APPLE, 2);
            for (SPIE& s : e->slots) s.changed = false;
        }
        fromValue.ReadRecordData(value);
        fromForm.ReadRecordForm(Kelvane::FlatJson::Of(value));
        EXPECT_EQ(fromForm.RecordData(), fromValue.RecordData());
        // The marks are compared slot by slot because RecordData would not reveal a slot that has
        // the right item but a different mark.
        for (int i = 0; i < fromForm.SlotCount(); ++i) EXPECT_EQ(fromForm.slots[i].changed, fromValue.slots[i].changed) << i;
        // One of the values names xInChunk 900 in its base part; the place set beforehand must win
        // over what the data says.
        EXPECT_EQ(fromForm.xInChunk, 3);
    }
    // A stored object may name "eItems" twice; the later one counts, as in the decoded value.
    Kelvane::FlatJson twice;
    // Encoded by hand, piece by piece, because a decoded object keeps one value for a key and so
    // could not supply the duplicate.
    twice.EncodeObjectHead(2);
    for (int count : {5, 6}) {
        twice.EncodeKey("eItems");
        // The list has one entry, and the entry is a pair of slot number and item, which here
        // reads as [[0, {"id": "gem", "count": 5}]] and then the same with 6.
        twice.EncodeArrayHead(1);
        twice.EncodeArrayHead(2);
        twice.EncodeInt(0);
        Kelvane::Json item = Kelvane::Json::MakeObject(2);
        item["id"] = Kelvane::Json("gem");
        item["count"] = Kelvane::Json(count);
        twice.Encode(item);
    }
    BlockNS::StorageEntity fromValue, fromForm;
    fromValue.ReadRecordData(twice.Value());
    fromForm.ReadRecordForm(twice);
    EXPECT_EQ(fromForm.RecordData(), fromValue.RecordData());
    ASSERT_NE(fromForm.slots[0].item, nullptr);
    // Both lists fill slot 0; the count is 6, not 5 and not 11, so the later list replaces the
    // earlier one and does not add to it.
    EXPECT_EQ(fromForm.slots[0].item->count, 6);
}

TEST_F(BlockEntityWorldTest, ARecordReadFromItsStoredFormIsTheRecordItsValueGives)
{
    NameIdMapper kinds;
    for (const char* name : {"k1", "k2", "k3", "k4", "scriptedFive"}) kinds.Register(name);
    // The list mixes records that can be read with ones that lack a member, hold a wrong type or
    // lie out of range, so refusals are compared as well as results.
    const char* const values[] = {
        R"({"id": "Storage", "chunkXi": 1, "chunkYi": -2, "xInChunk": 3, "yInChunk": 4, "tagData": {"eItems": [[0, {"id": "gem", "count": 2}]]}})",
        R"({"id": "Smelt", "chunkXi": 0, "chunkYi": 0, "xInChunk": 1023, "yInChunk": 0})",
        R"({"id": "Smelt", "chunkXi": 0, "chunkYi": 0, "xInChunk": 5, "yInChunk": 0, "tagData": null})",
        R"({"id": "scriptedFive", "chunkXi": 0, "chunkYi": 0, "xInChunk": 5, "yInChunk": 6, "tagData": [1, "x"], "modData": {"ticks": 4}})",
        R"({"id": "scriptedFive", "chunkXi": 0, "chunkYi": 0, "xInChunk": 5, "yInChunk": 6, "modData": 7})",
        R"({"id": "Storage", "chunkXi": 0, "chunkYi": 0, "xInChunk": 5, "yInChunk": 6, "modData": {"ticks": 4}})",
        R"({"id": "gone", "chunkXi": 0, "chunkYi": 0, "xInChunk": 5.0, "yInChunk": 6, "tagData": {"a": {"b": [{}]}}})",
        R"({"chunkXi": 0, "chunkYi": 0, "xInChunk": 5, "yInChunk": 6})",
        R"({"id": 5, "chunkXi": 0, "chunkYi": 0, "xInChunk": 5, "yInChunk": 6})",
        R"({"id": "Storage", "chunkXi": 0.5, "chunkYi": 0, "xInChunk": 5, "yInChunk": 6})",
        R"({"id": "Storage", "chunkXi": 0, "chunkYi": 0, "xInChunk": 1024, "yInChunk": 6})",
        R"({"id": "Storage", "chunkXi": 0, "chunkYi": 0, "yInChunk": 6})",
        "[]",
        "null",
        "12",
    };
    for (const char* text : values) {
        SCOPED_TRACE(text);
        const Kelvane::Json value = Kelvane::Json::Load(text);
        BlockSaverEntity fromValue, fromForm;
        std::string valueProblem, formProblem;
        // The unknown flags are reported apart from the return value, so the two readers have to
        // agree on them separately.
        bool valueUnknown = false, formUnknown = false;
        const bool valueRead = fromValue.FromJson(value, kinds, &valueProblem, &valueUnknown);
        Kelvane::FlatJson codec = Kelvane::FlatJson::Of(value);
        const bool formRead = fromForm.ReadFlat(codec, kinds, &formProblem, &formUnknown);
        EXPECT_EQ(formRead, valueRead);
        // The reasons are compared as text, so changing a message in one reader means changing it
        // in the other.
        EXPECT_EQ(formProblem, valueProblem);
        EXPECT_EQ(formUnknown, valueUnknown);
        // After a refusal the records may be partly filled, so their contents are compared just
        // for those that were read.
        if (valueRead) {
            EXPECT_TRUE(fromForm == fromValue);
        }
        // The whole record was read: nothing of it is left.
        if (formRead) {
            // Leftover structure would mean that the reader stopped inside the record, and
            // whatever read on from the same codec would start in the wrong place.
            EXPECT_EQ(codec.Structure().ReadableCount(), 0u);
        }
    }
    // A record whose stored document is cut short is refused by the exception Decode throws.
    Kelvane::FlatJson cut = Kelvane::FlatJson::Of(Kelvane::Json::Load(values[0]));
    // Takes three bytes off the end of the structure stream, so the document ends while it is
    // being read.
    cut.Structure().Resize(cut.Structure().Count() - 3);
    BlockSaverEntity r;
    // This failure arrives as an exception and not as false, so a caller of ReadFlat has to handle
    // both.
    EXPECT_THROW(r.ReadFlat(cut, kinds), std::exception);
}

TEST_F(BlockEntityWorldTest, AReceivedUnitKeepsTheLinkToItsMirroredEntityWhileItsBlockStands)
{
    // The client's chest mirrored at (4, 5) under a chest block; the server then sends that unit
    // (its tag naming the server's own slot) with the chest, another block, or nothing.
    const BlockNS::EntityDescription chestKind{BlockNS::KIND_STORAGE, 0, true};
    struct Row {
        const char* name;
        uint32_t front; // 0: no front
        uint32_t serverSlot;
        bool kept;
    };
    const Row rows[] = {
        {"the chest again, its server slot another", BE_CHEST, 7, true},
        {"the chest again, its server slot naming the other entity's", BE_CHEST, 2, true},
        {"stone in its place", BE_STONE, 1, false},
        {"nothing in its place", 0, 0, false},
        {"a furnace in its place", BE_FURNACE, 1, false},
    };
    ClientChunkSync sync(chunks, [](int32_t, int32_t) {}, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without entities, whatever the row before left behind.
        C().ReleaseEntities();
        C().At(4, 5).WriteTileFront(BE_CHEST, 0);
        C().At(9, 5).WriteTileFront(BE_CHEST, 0);
        ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 9, 5, chestKind));
        ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 4, 5, chestKind));
        // The pointer is kept so that a row marked kept can prove that the same entity is still
        // there, not merely one like it.
        BlockNS::Entity* const before = C().EntityAt(4, 5);
        ASSERT_NE(before, nullptr);
        Unit cell;
        if (row.front != 0) cell.WriteTileFront(row.front, 0);
        // Replaces the low ten bits with the server's slot number. The client numbers its slots by
        // itself, so taking this value over would link the unit to the wrong entity or to none.
        cell.frontTag = (cell.frontTag & ~BE_SLOT_BITS) | row.serverSlot;
        Kelvane::ByteStream body;
        WriteUnit(body, 4, 5, cell);
        ASSERT_TRUE(sync.ReadPacket(ClientBound::UNIT, body));
        EXPECT_EQ(C().EntityAt(4, 5), row.kept ? before : nullptr);
        // The neighbour at (9, 5) stays in each case, so there are two entities if the chest kept
        // its own and one if not.
        EXPECT_EQ(C().LiveEntityCount(), row.kept ? 2 : 1);
        EXPECT_NE(C().EntityAt(9, 5), nullptr) << "the neighbour keeps its entity";
        // The block itself is taken over in each row; it is the link to the entity that is decided
        // locally.
        EXPECT_EQ(C().At(4, 5).FrontID(), row.front);
        C().ForEachEntity([&](BlockNS::Entity& e) {
            EXPECT_EQ(C().EntityAt(e.xInChunk, e.yInChunk), &e) << "every entity left is found at its unit";
        });
    }
    // The same through a whole cell written in place, as a received section writes each of its
    // cells while it holds entities.
    C().ReleaseEntities();
    // The last row left a furnace at this unit, so the chest is written again before an entity is
    // mirrored for it.
    C().At(4, 5).WriteTileFront(BE_CHEST, 0);
    ASSERT_TRUE(MirrorPlaceBlockEntity(map, factory, 4, 5, chestKind));
    EXPECT_TRUE(C().SectionHasEntities(0));
    Unit stone;
    stone.WriteTileFront(BE_STONE, 0);
    C().ReceiveUnit(4, 5, stone);
    EXPECT_EQ(C().EntityAt(4, 5), nullptr);
    EXPECT_EQ(C().LiveEntityCount(), 0);
    // The query for the section has to turn false together with the count, since the receiving
    // code may treat a section without entities differently.
    EXPECT_FALSE(C().SectionHasEntities(0));
}
