// The electric block entities on their own: the factory's kinds 8-19, the publisher and subscriber
// steps against a recording grid, the thermal generator's burning, the steady generators, the
// electric furnace's work, the storage's level display, and the Json forms and chunk records
// (hostile values included).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "blockentities/electricentities.h"
#include "blockentities/entityfactory.h"
#include "game/items/itemfixture.h"
#include "utils/kvflatjson.h"

using namespace BlockNS;

namespace {

// Answers loaded for every unit but those listed, and records the rebuilds asked of it.
class RecordingGrid : public ElectricGrid {
public:
    // A unit counts as loaded unless a test lists it in unloaded, so a grid with an empty set
    // never gives a step a reason to rebuild over a missing chunk.
    bool IsUnitLoaded(int x, int y) override { return unloaded.count({x, y}) == 0; }
    // Only the position is noted and no port is touched. Whatever a test finds cleared after a
    // rebuild was therefore cleared by the step itself.
    void Rebuild(int x, int y) override { rebuilds.emplace_back(x, y); }
    std::set<std::pair<int, int>> unloaded;
    std::vector<std::pair<int, int>> rebuilds;
};

// Items: the gem is a fuel of 200, the apple smelts into stone.
struct ElectricItems : KvTest::TestItems {
    ElectricItems()
    {
        registry.rows[GEM].euFuelTotal = 200;
        recipes.smelt.push_back(SmeltRecipe{7, APPLE, 1, STONE, 1, 3});
    }
    MachineRecipeTable recipes;
};

// The factory is built with the address of items.recipes, so items must stay declared before it:
// members are constructed in that order and destroyed in reverse, which keeps the table alive as
// long as the factory.
class ElectricEntityTest : public testing::Test {
protected:
    ElectricItems items;
    EntityFactory factory{&items.recipes};
    RecordingGrid grid;
    // Every entity is made at the same place. The 3 is what the record test later expects in
    // xInChunk.
    std::shared_ptr<Entity> Make(int32_t kind) { return factory.Create({kind, 0, true}, 3, 4, 1, -1); }
    template <class T>
    std::shared_ptr<T> MakeAs(int32_t kind)
    {
        // The cast gives null when the factory made another type or nothing at all, so a wrong
        // kind shows up as a null pointer instead of a mistyped entity.
        return std::dynamic_pointer_cast<T>(Make(kind));
    }
};

} // namespace

// The port checks split the range: 8 to 12 only publish, 13 to 18 only subscribe, and 19 does
// both. Kind 19 is also the one with an output direction and the one that is not always ticked.
TEST_F(ElectricEntityTest, TheFactoryMakesEveryElectricKindWithItsPortsAndSlots)
{
    for (int32_t kind = 8; kind <= 19; ++kind) {
        SCOPED_TRACE(kind);
        std::shared_ptr<Entity> e = Make(kind);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Kind(), kind);
        EXPECT_TRUE(e->updating);
        EXPECT_EQ(e->alwaysTicked, kind != KIND_ELECTRIC_STORAGE) << "every machine but the storage always ticks";
        EXPECT_EQ(e->SlotCount(), 2);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(e->Slots()[i].changed);
        EXPECT_EQ(e->Publisher() != nullptr, kind <= 12 || kind == 19);
        EXPECT_EQ(e->Subscriber() != nullptr, kind >= 13);
        EXPECT_EQ(e->OutputDirection(), kind == 19 ? 1 : -1);
        EXPECT_TRUE(KindIsNative(kind));
        std::shared_ptr<Entity> copy = e->Clone();
        EXPECT_EQ(copy->Kind(), kind);
    }
    // 20 lies just past the last electric kind and must give null, which pins the upper end of the
    // range.
    EXPECT_FALSE(Make(20));
}

// The rows agree with an ability of min(stored + generate, output) and a buffer of stored +
// generate - assigned, clamped between 0 and the capacity. With 20 stored, 5 generated and 8
// assigned, the ability is min(25, 10) = 10 and 17 stays. A rebuild is asked for when the ability
// rises from zero, when more was assigned than the ability, or when a partner's unit is not
// loaded.
TEST_F(ElectricEntityTest, PublisherStepGivesItsAbilityAndRebuildsWhenItsPromiseBreaks)
{
    struct Case {
        const char* what;
        double before, generate, stored, assigned;
        int32_t output, capacity;
        bool unloadedPartner;
        double ability, after;
        bool rebuild;
    };
    // In the row with 3 stored and 8 assigned the ability is only 3, so the buffer must end at 0
    // and not at -5. In the clamping row 90 + 30 would be 120 and is cut to 100.
    const Case cases[] = {
        {"idle and empty", 0, 0, 0, 0, 10, 100, false, 0, 0, false},
        {"generates and keeps it", 5, 5, 0, 0, 10, 100, false, 5, 5, false},
        {"starts to generate: becomes a source", 0, 5, 0, 0, 10, 100, false, 5, 5, true},
        {"ability bounded by the output", 10, 50, 0, 0, 10, 100, false, 10, 50, false},
        {"gives what was assigned", 10, 5, 20, 8, 10, 100, false, 10, 17, false},
        {"assigned above the ability rebuilds first", 10, 0, 3, 8, 10, 100, false, 3, 0, true},
        {"a partner in an unloaded chunk rebuilds", 5, 5, 0, 0, 10, 100, true, 5, 5, true},
        {"the buffer is clamped to the capacity", 10, 30, 90, 0, 10, 100, false, 10, 100, false},
        {"a zero capacity keeps nothing", 10, 30, 0, 0, 10, 0, false, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid.rebuilds.clear();
        // One unit is missing for every row, but only the row whose partner stands there may
        // notice it; the other rows use a partner at (1,1).
        grid.unloaded = {{900, 900}};
        PublisherPort p;
        StorageValue b;
        // This is the ability left by the previous pass. Starting it at 0 makes a positive result
        // count as a new source, while starting it at the expected value keeps that reason for a
        // rebuild out of the row.
        p.currentOutputVoltageAbility = c.before;
        p.generateVoltage = c.generate;
        p.outputVoltage = c.output;
        p.currentOutputVoltage = c.assigned;
        p.subscribers.push_back(GridPos{c.unloadedPartner ? 900 : 1, c.unloadedPartner ? 900 : 1});
        b.electricStorage = c.stored;
        b.maxElectricStorage = c.capacity;
        PublisherStep(p, b, grid, 7, 8);
        EXPECT_DOUBLE_EQ(p.currentOutputVoltageAbility, c.ability);
        EXPECT_DOUBLE_EQ(b.electricStorage, c.after);
        EXPECT_EQ(grid.rebuilds.size(), c.rebuild ? 1u : 0u);
        if (c.rebuild) {
            EXPECT_EQ(grid.rebuilds[0], std::make_pair(7, 8));
            // The recording grid does nothing to the ports, so the step must drop the old partner
            // list itself when it asks for a rebuild.
            EXPECT_TRUE(p.subscribers.empty());
        }
    }
}

// The rows agree with a need of min(input voltage, room left after use), except that a buffer
// exactly full after use asks for its use again. With 95 of 100 stored and no use, the room is 5
// and so is the need. The buffer becomes stored - use + input, clamped between 0 and the capacity:
// 50 - 1 + 10 = 59.
TEST_F(ElectricEntityTest, SubscriberStepAsksForRoomAndRebuildsWhenGivenTooMuch)
{
    struct Case {
        const char* what;
        double needBefore, use, stored, input;
        int32_t inputVoltage, capacity;
        double need, after;
        bool rebuild;
    };
    // Two things ask for a rebuild: an input above the need (9 given for 5), or a need that grew
    // since the last pass and is not covered by the input. That is why 0 growing to 10 rebuilds
    // with an input of 0 but not with an input of 10, and why an unmet need that stays at 10 asks
    // nothing.
    const Case cases[] = {
        {"empty asks its input voltage", 10, 0, 0, 0, 10, 100, 10, 0, false},
        {"exactly full after use asks its use", 2, 2, 102, 0, 10, 100, 2, 100, false},
        {"nearly full asks only the room left", 5, 0, 95, 5, 10, 100, 5, 100, false},
        {"given more than it needs rebuilds", 5, 0, 95, 9, 10, 100, 5, 100, true},
        {"use below zero clamps at zero", 10, 5, 2, 0, 10, 100, 10, 0, false},
        {"takes what it was given", 10, 1, 50, 10, 10, 100, 10, 59, false},
        {"a need that grows past its input asks once", 0, 0, 60, 0, 10, 100, 10, 60, true},
        {"a need that grows within its input asks nothing", 0, 0, 60, 10, 10, 100, 10, 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid.rebuilds.clear();
        SubscriberPort s;
        StorageValue b;
        s.currentNeedVoltage = c.needBefore;
        s.useVoltage = c.use;
        s.inputVoltage = c.inputVoltage;
        s.currentInputVoltage = c.input;
        b.electricStorage = c.stored;
        b.maxElectricStorage = c.capacity;
        SubscriberStep(s, b, grid, 1, 2);
        EXPECT_DOUBLE_EQ(s.currentNeedVoltage, c.need);
        EXPECT_DOUBLE_EQ(b.electricStorage, c.after);
        EXPECT_EQ(grid.rebuilds.size(), c.rebuild ? 1u : 0u);
    }
}

// Nothing here sets electric values, so the generator runs on what the factory gave it, which the
// passes below show to be 10 a pass.
TEST_F(ElectricEntityTest, AThermalGeneratorBurnsItsLastFuelThenTakesTheNextItemBeforeRunningDry)
{
    auto g = MakeAs<ThermalGeneratorEntity>(8);
    ASSERT_TRUE(g);
    // Less than one pass's worth is left, so the pass may make only 3 and not the full 10.
    g->remainingBurn = 3;
    g->unsaved = false;
    g->Update();
    EXPECT_DOUBLE_EQ(g->publisher.generateVoltage, 3);
    EXPECT_TRUE(g->unsaved) << "the burn left is saved, whatever its buffer holds";
    g->unsaved = false;
    g->Update();
    EXPECT_FALSE(g->unsaved) << "nothing burned, nothing changed";
    EXPECT_DOUBLE_EQ(g->publisher.generateVoltage, 0);
    EXPECT_EQ(g->lastFuelValue, 0);

    // The burn is at zero here, so the first pass must both take an item and generate from it.
    SPIE::Create(g->slots[ElectricGeneratorEntity::FUEL], KvTest::TestItems::GEM, 2);
    double made = 0;
    for (int pass = 0; pass < 40; ++pass) {
        g->Update();
        EXPECT_DOUBLE_EQ(g->publisher.generateVoltage, 10) << "pass " << pass << ": never dry while fuel is left";
        made += g->publisher.generateVoltage;
    }
    EXPECT_TRUE(g->slots[ElectricGeneratorEntity::FUEL].IsEmpty()) << "both items were taken";
    EXPECT_EQ(g->lastFuelValue, 200);
    // Two gems of 200 make 400, and 40 passes at 10 use exactly that. Counting the burn left as
    // well shows that no fuel is lost or gained when one item follows another.
    EXPECT_DOUBLE_EQ(made + g->remainingBurn, 400);
    // A thing that does not burn is never taken.
    g->remainingBurn = 0;
    // The apple has a smelting recipe but no fuel total, so it must stay in the slot.
    SPIE::Create(g->slots[ElectricGeneratorEntity::FUEL], KvTest::TestItems::APPLE, 1);
    g->Update();
    EXPECT_EQ(SPIE::Count(g->slots[ElectricGeneratorEntity::FUEL]), 1);
    EXPECT_DOUBLE_EQ(g->publisher.generateVoltage, 0);
}

// This covers the reaction to a changed slot, without any Update: fuel is lit at once, and an
// emptied slot ends the burn.
TEST_F(ElectricEntityTest, AThermalGeneratorStartsBurningWhenFuelArrivesAndStopsWhenTheSlotEmpties)
{
    auto g = MakeAs<ThermalGeneratorEntity>(8);
    // The arguments are input voltage, output voltage and capacity, in that order.
    g->SetElectricValues(0, 32, 1000);
    SPIE::Create(g->slots[ElectricGeneratorEntity::FUEL], KvTest::TestItems::GEM, 3);
    g->OnContentsChanged();
    // The whole 200 is still there although generateVoltage is already 32: lighting the fuel uses
    // none of it, and burning it down is left to Update.
    EXPECT_DOUBLE_EQ(g->remainingBurn, 200);
    EXPECT_DOUBLE_EQ(g->publisher.generateVoltage, 32);
    EXPECT_EQ(SPIE::Count(g->slots[ElectricGeneratorEntity::FUEL]), 2);
    g->OnContentsChanged();
    EXPECT_EQ(SPIE::Count(g->slots[ElectricGeneratorEntity::FUEL]), 2) << "burning already: nothing more is taken";
    // Emptying the slot by hand throws away the 200 still burning. Update differs: in the test
    // above it burns the last 3 with the slot already empty.
    SPIE::Clear(g->slots[ElectricGeneratorEntity::FUEL]);
    g->OnContentsChanged();
    EXPECT_DOUBLE_EQ(g->remainingBurn, 0);
}

// A generator's saved fields change with no change of its buffer while the buffer is full: each
// such pass marks it for the save, and a pass that changes nothing does not.
TEST_F(ElectricEntityTest, AGeneratorsPassMarksItForTheSaveExactlyWhenItsSavedFieldsChange)
{
    struct Case {
        const char* what;
        int32_t kind;
        double burn;
        int32_t fuelItems;
        double generating;
        bool marked;
    };
    // The burn, the fuel slot and generateVoltage each count as a change. A burn of 150 drops by
    // 16 although the buffer is full, and a steady generator going from 0 to 16 changes once,
    // while one already at 16 changes nothing.
    const Case cases[] = {
        {"thermal, burning into a full buffer", 8, 150, 0, 10, true},
        {"thermal, its last burn ends", 8, 10, 0, 10, true},
        {"thermal, the next item taken", 8, 0, 3, 0, true},
        {"thermal, cold and empty", 8, 0, 0, 0, false},
        {"steady, its first pass", 10, 0, 0, 0, true},
        {"steady, generating already", 10, 0, 0, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Entity> e = Make(c.kind);
        e->SetElectricValues(0, 16, 100);
        auto* g = dynamic_cast<ElectricGeneratorEntity*>(e.get());
        ASSERT_NE(g, nullptr);
        // The buffer starts at its capacity of 100, so a mark cannot come from a changed level and
        // must come from the generator's own fields.
        g->storage.electricStorage = 100;
        g->remainingBurn = c.burn;
        g->lastFuelValue = c.burn > 0 ? 200 : 0;
        g->publisher.generateVoltage = c.generating;
        if (c.fuelItems > 0) SPIE::Create(g->slots[ElectricGeneratorEntity::FUEL], KvTest::TestItems::GEM, c.fuelItems);
        // The setup may have set the flag, so it is cleared last; what is read after Update is
        // then that pass's mark alone.
        e->unsaved = false;
        e->Update();
        EXPECT_EQ(e->unsaved, c.marked) << "burn " << g->remainingBurn << ", generating "
                                        << g->publisher.generateVoltage;
        // The full buffer takes nothing more: the pass's buffer step marks nothing of its own.
        e->unsaved = false;
        // 16 is also what the step works out, min(100 + generated, 16). The ability does not
        // change, and the generator does not look like a new source.
        g->publisher.currentOutputVoltageAbility = 16;
        e->ElectricUpdate(grid, 0, 0);
        EXPECT_DOUBLE_EQ(g->storage.electricStorage, 100);
        EXPECT_FALSE(e->unsaved);
    }
}

TEST_F(ElectricEntityTest, SteadyGeneratorsMakeTheirOutputVoltageEveryPass)
{
    for (int32_t kind = 9; kind <= 12; ++kind) {
        SCOPED_TRACE(kind);
        std::shared_ptr<Entity> e = Make(kind);
        e->SetElectricValues(5, 16, 100);
        // Update must come before ElectricUpdate, since it sets the generateVoltage that the
        // buffer step then adds and turns into an ability.
        e->Update();
        EXPECT_DOUBLE_EQ(e->Publisher()->generateVoltage, 16);
        grid.rebuilds.clear();
        e->ElectricUpdate(grid, 0, 0);
        EXPECT_DOUBLE_EQ(e->Publisher()->currentOutputVoltageAbility, 16);
        EXPECT_EQ(grid.rebuilds.size(), 1u) << "it became a source";
        e->Update();
        e->ElectricUpdate(grid, 0, 0);
        // The list was not cleared between the passes, so a count still at 1 means the second pass
        // added nothing: the ability went from 16 to 16.
        EXPECT_EQ(grid.rebuilds.size(), 1u) << "a source that stays one asks nothing";
    }
}

// The work is paid from the buffer at the input voltage: 3 items at 40 each need 120, which is 6
// passes at 20. The stack turns over as a whole at the end, not item by item.
TEST_F(ElectricEntityTest, TheElectricFurnaceSmeltsItsWholeStackWithItsBufferAndOnlyWhatFits)
{
    auto f = MakeAs<ElectricFurnaceEntity>(13);
    ASSERT_TRUE(f);
    f->SetElectricValues(20, 0, 1000);
    SPIE& own = f->slots[ElectricApplianceEntity::OWN];
    SPIE::Create(own, KvTest::TestItems::APPLE, 3);
    f->storage.electricStorage = 1000;
    int passes = 0;
    // The limit of 100 passes ends the loop if the stack never smelts, so a broken furnace fails
    // the count below instead of hanging the test.
    while (SPIE::ItemId(own) == KvTest::TestItems::APPLE && passes < 100) {
        f->Update();
        ++passes;
    }
    EXPECT_EQ(passes, 6) << "3 items x 40 at 20 a pass";
    EXPECT_EQ(SPIE::ItemId(own), KvTest::TestItems::STONE);
    EXPECT_EQ(SPIE::Count(own), 3);
    EXPECT_DOUBLE_EQ(f->storage.electricStorage, 1000 - 120);
    // Without power nothing moves; an item with no recipe is left alone.
    SPIE::Create(own, KvTest::TestItems::APPLE, 1);
    f->storage.electricStorage = 0;
    f->Update();
    EXPECT_EQ(SPIE::ItemId(own), KvTest::TestItems::APPLE);
    SPIE::Create(own, KvTest::TestItems::DIRT, 1);
    f->storage.electricStorage = 100;
    f->Update();
    EXPECT_EQ(SPIE::ItemId(own), KvTest::TestItems::DIRT);
    EXPECT_DOUBLE_EQ(f->storage.electricStorage, 100);
    // An output that would overflow its stack waits.
    items.registry.rows[KvTest::TestItems::STONE].max = 2;
    // Three apples would become three stones, one more than the stack limit of 2 set above. The
    // furnace must check this before it starts, so progress stays at 0 although the buffer still
    // holds power.
    SPIE::Create(own, KvTest::TestItems::APPLE, 3);
    f->Update();
    EXPECT_EQ(SPIE::ItemId(own), KvTest::TestItems::APPLE);
    EXPECT_DOUBLE_EQ(f->progress, 0);
}

// The rows agree with a level of content * 4 / capacity rounded up, with 4 added while no power
// moves: 10 of 100 gives 1 when active and 5 when idle, and 60 gives 3. A zero capacity or a
// negative content shows 0 when active.
TEST_F(ElectricEntityTest, TheStorageShowsItsLevelAndWhetherPowerMoves)
{
    struct Case {
        double content;
        int32_t capacity;
        bool active;
        int32_t index;
    };
    const Case cases[] = {{0, 100, true, 0},   {0, 0, true, 0},    {100, 100, false, 8}, {100, 100, true, 4},
                          {10, 100, true, 1},  {10, 100, false, 5}, {60, 100, true, 3},   {99, 100, false, 8},
                          {99, 100, true, 4},  {50, 100, true, 2},  {-3, 100, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content << "/" << c.capacity << (c.active ? " active" : " idle"));
        EXPECT_EQ(StorageLevelIndex(c.content, c.capacity, c.active), c.index);
    }
    auto s = MakeAs<ElectricStorageEntity>(19);
    s->storage = StorageValue{100, 100};
    // No voltage flows yet, so the full buffer shows as idle: 4 + 4 = 8.
    s->Update();
    EXPECT_EQ(s->animation, 8);
    EXPECT_TRUE(s->animationChanged);
    // The flag is reset by hand so that the second Update has to raise it again for its own
    // change.
    s->animationChanged = false;
    // An input of 1 is enough to count as power moving. 30 of 100 is 1.2 quarters, rounded up to
    // 2, with nothing added.
    s->subscriber.currentInputVoltage = 1;
    s->storage.electricStorage = 30;
    s->Update();
    EXPECT_EQ(s->animation, 2);
    EXPECT_TRUE(s->animationChanged);
}

// Both ports work on the same storage in one ElectricUpdate: 50 + 10 received - 8 given = 52.
TEST_F(ElectricEntityTest, TheStorageReceivesThenGivesFromItsOneBuffer)
{
    auto s = MakeAs<ElectricStorageEntity>(19);
    s->SetElectricValues(10, 8, 100);
    s->storage.electricStorage = 50;
    s->subscriber.currentInputVoltage = 10;
    s->publisher.currentOutputVoltage = 8;
    // The previous ability and need are set to what the steps will work out again, min(60, 8) = 8
    // and min(10, 50) = 10. Neither port then sees a change, and the grid must stay unasked.
    s->publisher.currentOutputVoltageAbility = 8;
    s->subscriber.currentNeedVoltage = 10;
    s->unsaved = false;
    s->ElectricUpdate(grid, 4, 4);
    EXPECT_DOUBLE_EQ(s->storage.electricStorage, 52);
    EXPECT_DOUBLE_EQ(s->publisher.currentOutputVoltageAbility, 8);
    EXPECT_TRUE(s->unsaved) << "a changed level is saved";
    EXPECT_TRUE(grid.rebuilds.empty());
}

// Two ways out are compared: the public form, which leaves out the fuel slot and the burn, and the
// chunk record, which must keep them.
TEST_F(ElectricEntityTest, FormsReadBackAndRecordsKeepWhatNoFormHolds)
{
    auto g = MakeAs<ThermalGeneratorEntity>(8);
    g->SetElectricValues(0, 32, 500);
    g->publisher.generateVoltage = 7.5;
    g->publisher.currentOutputVoltage = 3;
    // A negative coordinate is included so that a form or record that lost the sign would fail the
    // comparison.
    g->publisher.subscribers = {GridPos{1, 2}, GridPos{-3, 4}};
    g->storage.electricStorage = 123.25;
    g->remainingBurn = 17;
    g->lastFuelValue = 200;
    SPIE::Create(g->slots[ElectricGeneratorEntity::CHARGED], KvTest::TestItems::DIRT, 5);
    SPIE::Create(g->slots[ElectricGeneratorEntity::FUEL], KvTest::TestItems::GEM, 2);

    const Kelvane::Json form = g->ToJson();
    ASSERT_TRUE(form["base"]["base"].IsObject()) << "the thermal generator nests form G under \"base\"";
    EXPECT_EQ(form["base"]["publisher"]["outputVoltage"].ToInt(), 32);
    EXPECT_TRUE(form["base"]["publisher"]["generateVoltage"].IsFloating());
    EXPECT_FALSE(form["own"].IsObject()) << "the public form holds no fuel";

    auto fromForm = MakeAs<ThermalGeneratorEntity>(8);
    fromForm->FromJson(form);
    EXPECT_EQ(fromForm->ToJson(), form);
    EXPECT_TRUE(fromForm->slots[ElectricGeneratorEntity::FUEL].IsEmpty());
    EXPECT_DOUBLE_EQ(fromForm->remainingBurn, 0) << "no fuel state from the form";

    // The chunk record, in both its value and binary forms.
    auto fromRecord = MakeAs<ThermalGeneratorEntity>(8);
    // Comparing the records on both sides covers the whole state at once; the fuel count and the
    // burn are then checked by themselves because the form lacks them.
    fromRecord->ReadRecordData(g->RecordData());
    EXPECT_EQ(fromRecord->RecordData(), g->RecordData());
    EXPECT_EQ(SPIE::Count(fromRecord->slots[ElectricGeneratorEntity::FUEL]), 2);
    EXPECT_DOUBLE_EQ(fromRecord->remainingBurn, 17);
    Kelvane::FlatJson flat;
    ASSERT_TRUE(g->WriteRecordForm(flat));
    auto fromFlat = MakeAs<ThermalGeneratorEntity>(8);
    fromFlat->ReadRecordForm(flat);
    EXPECT_EQ(fromFlat->RecordData(), g->RecordData());
    // Reading a record does not move the entity: it keeps the place it was created with.
    EXPECT_EQ(fromFlat->xInChunk, 3) << "the place stays the entity's own";

    // Every other kind's record reads back to itself, slots and all.
    for (int32_t kind = 9; kind <= 19; ++kind) {
        SCOPED_TRACE(kind);
        std::shared_ptr<Entity> e = Make(kind);
        e->SetElectricValues(11, 22, 333);
        // Only the ports a kind has are filled, since Publisher() and Subscriber() give null for
        // the rest. Kind 19 gets both.
        if (e->Publisher()) e->Publisher()->subscribers = {GridPos{9, 9}};
        if (e->Subscriber()) e->Subscriber()->currentInputVoltage = 2.5;
        SPIE::Create(e->Slots()[0], KvTest::TestItems::STONE, 3);
        SPIE::Create(e->Slots()[1], KvTest::TestItems::APPLE, 4);
        std::shared_ptr<Entity> back = Make(kind);
        // The flat form is the only carrier between the two entities, so anything it dropped would
        // show as a difference in RecordData.
        Kelvane::FlatJson f;
        ASSERT_TRUE(e->WriteRecordForm(f));
        back->ReadRecordForm(f);
        EXPECT_EQ(back->RecordData(), e->RecordData());
        EXPECT_EQ(SPIE::Count(back->Slots()[1]), 4) << "the second slot travels with the record";
    }
}

// Bad values may be ignored or clamped, and the test does not say which. It only asks that the
// stored level, direction and partner list end within their limits.
TEST_F(ElectricEntityTest, HostileFormsLeaveSaneValues)
{
    auto s = MakeAs<ElectricStorageEntity>(19);
    Kelvane::Json many = Kelvane::Json::MakeArray();
    for (size_t i = 0; i < MAX_ELECTRIC_PARTNERS + 50; ++i) {
        Kelvane::Json pair = Kelvane::Json::MakeArray();
        pair.Append(Kelvane::Json(1));
        pair.Append(Kelvane::Json(2));
        many.Append(pair);
    }
    const struct {
        const char* what;
        const char* text;
    } forms[] = {
        {"not an object", "[1, 2]"},
        {"wrong types", R"({"publisher": "x", "subscriber": [1], "storageValue": {"electricStorage": "full",
            "maxElectricStorage": true}, "outputDirection": "up", "charged": 7})"},
        {"out of range", R"({"storageValue": {"electricStorage": 1e300, "maxElectricStorage": -5e20},
            "outputDirection": 9, "publisher": {"outputVoltage": 1e40, "subscribers": [[1], [1, 2, 3], "x", [1.5, 2]]}})"},
        {"an over-full buffer", R"({"storageValue": {"electricStorage": 500, "maxElectricStorage": 100}})"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.what);
        // The same entity reads each form in turn, so the limits must hold whatever the form
        // before it left behind.
        s->FromJson(Kelvane::Json::Load(f.text));
        EXPECT_GE(s->storage.electricStorage, 0);
        // A negative capacity counts as 0 here, so the row with -5e20 must leave an empty buffer.
        EXPECT_LE(s->storage.electricStorage, std::max(0, s->storage.maxElectricStorage));
        EXPECT_GE(s->outputDirection, 0);
        EXPECT_LE(s->outputDirection, 3);
        EXPECT_TRUE(std::isfinite(s->publisher.currentOutputVoltage));
        // Of the four entries in the out-of-range row only [1.5, 2] has two members, so at most
        // one partner may come through.
        EXPECT_LE(s->publisher.subscribers.size(), 1u);
    }
    Kelvane::Json big = Kelvane::Json::MakeObject();
    big["publisher"]["subscribers"] = many;
    // The list is 50 pairs over the limit and every pair is well formed, so it is the length alone
    // that gets it cut.
    s->FromJson(big);
    EXPECT_EQ(s->publisher.subscribers.size(), MAX_ELECTRIC_PARTNERS) << "a long list is cut";
    // A form names a slot's item only when it holds one: an absent member empties the slot.
    SPIE::Create(s->slots[ElectricStorageEntity::CHARGE], KvTest::TestItems::DIRT, 1);
    s->FromJson(Kelvane::Json::Load("{}"));
    EXPECT_TRUE(s->slots[ElectricStorageEntity::CHARGE].IsEmpty());
}
