/*
 * Drives the machine block entities directly, one Update call per game tick, and checks their
 * slots, counters and saved forms. MachineTest supplies a small table of items and recipes and a
 * factory that makes entities from it. A test fills slots by hand, calls Update a counted number
 * of times and compares the result with sums worked out from the burn and recipe times. Forms are
 * checked by writing one entity to JSON and reading it into a fresh one. The last test builds its
 * entity without the factory.
 */
#include <gtest/gtest.h>

#include <memory>

#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blockentities/modentity.h"
#include "items/item.h"
#include "game/items/itemfixture.h"

using namespace BlockNS;

namespace {

// Items for the machines: ore that smelts to ingots, coal that burns 8 ticks, a lava bucket that
// burns 20 and leaves its bucket, powder (a furnace would burn it 2 ticks), water and a wart for the
// brew.
struct MachineItems : KvTest::TestItems {
    // These numbers serve as item ids and as indexes into registry.rows, so they must follow the
    // order of the names in the constructor. A new item goes at the same position in both lists.
    enum : int { ORE = GEM + 1, INGOT, COAL, LAVA, BUCKET, POWDER, WATER, WART, BREWED };
    MachineItems()
    {
        const char* names[] = {"ore", "ingot", "coal", "lava", "bucket", "powder", "water", "wart", "brewed"};
        for (const char* n : names) {
            RootRegistry(ModKind::ITEM).Register(n);
            ItemTypeData row;
            row.type = MATERIALS;
            row.max = 64;
            registry.rows.push_back(row);
        }
        // Rows can be addressed by id here because the loop has pushed one for each new name.
        registry.rows[COAL].fuelTime = 8;
        registry.rows[LAVA].fuelTime = 20;
        registry.rows[LAVA].max = 1;
        registry.rows[LAVA].fuelReturnId = BUCKET;
        registry.rows[BUCKET].max = 1;
        registry.rows[POWDER].fuelTime = 2;
        // A stack of only 4 lets a test fill a furnace's output after four ingots.
        registry.rows[INGOT].max = 4;
        registry.Build();
        // Recipe 11 turns one ore into one ingot in 3 ticks.
        recipes.smelt.push_back(SmeltRecipe{11, ORE, 1, INGOT, 1, 3});
        // Recipe 21 takes the wart as source and the water as potion, and makes one brewed item in
        // 2 ticks.
        recipes.brew.push_back(BrewRecipe{21, WART, WATER, BREWED, 1, 2});
    }
    MachineRecipeTable recipes;
};

int32_t Id(const SPIE& s) { return SPIE::ItemId(s); }
int32_t N(const SPIE& s) { return SPIE::Count(s); }

class MachineTest : public testing::Test {
protected:
    MachineItems items;
    // The factory is given the address of the recipe table inside items, so items has to be
    // declared first: members are built in order and destroyed in reverse.
    EntityFactory factory{&items.recipes};
    // Places the entity at unit (5, 6) of chunk (-1, 2), a negative chunk on one axis so that the
    // sign is tested too.
    std::shared_ptr<Entity> Make(int32_t kind, int32_t id = 0) { return factory.Create({kind, id, true}, 5, 6, -1, 2); }
};

} // namespace

TEST_F(MachineTest, TheFactoryMakesEachBuiltKindAtItsUnitAndNothingForOthers)
{
    struct Row {
        int32_t kind;
        bool updating;
        int32_t slots;
    };
    const Row rows[] = {{KIND_STORAGE, false, 30}, {KIND_SHOOTER, true, 9}, {KIND_SMELT, true, 4},
                        {KIND_TOWER, false, 0},    {KIND_BREW, true, 4},    {KIND_MODDER, false, 0}};
    for (const Row& r : rows) {
        std::shared_ptr<Entity> e = Make(r.kind);
        ASSERT_TRUE(e) << r.kind;
        EXPECT_EQ(e->Kind(), r.kind);
        EXPECT_EQ(e->updating, r.updating) << r.kind;
        EXPECT_EQ(e->SlotCount(), r.slots) << r.kind;
        // World units are the chunk number times 1024 plus the unit in the chunk: -1 * 1024 + 5 =
        // -1019 across and 2 * 1024 + 6 = 2054 the other way.
        EXPECT_EQ(e->locXi, -1024 + 5);
        EXPECT_EQ(e->locYi, 2048 + 6);
        for (int i = 0; i < e->SlotCount(); ++i) EXPECT_TRUE(e->Slots()[i].changed) << "new slots are marked changed";
        EXPECT_FALSE(e->alive) << "not in a chunk yet";
    }
    EXPECT_EQ(Make(KIND_MODDER, 9)->id, 9) << "the modder keeps its type id";
    EXPECT_EQ(Make(KIND_MOD, 4)->id, 4);
    EXPECT_EQ(Make(KIND_STORAGE, 4)->id, 0) << "other kinds carry no id";
    // A kind the factory does not build gives a null pointer, so callers have to test the result.
    EXPECT_FALSE(Make(0));
    EXPECT_TRUE(Make(8)) << "generators are made too";
    EXPECT_FALSE(Make(20));
}

TEST_F(MachineTest, EachKindsFormReadsBackAndTakesItsCountersAsTheyCome)
{
    auto chest = std::static_pointer_cast<StorageEntity>(Make(KIND_STORAGE));
    // Slots 0 and 29 are the first and last of the 30, so a range that is off by one at either end
    // shows up.
    SPIE::Create(chest->slots[0], MachineItems::ORE, 5);
    SPIE::Create(chest->slots[29], MachineItems::PICK, 1);
    const Kelvane::Json form = chest->ToJson();
    EXPECT_EQ(form["eItems"].Size(), 2) << "only the slots holding items";
    EXPECT_EQ(form["base"]["xInChunk"].ToInt(), 5);
    auto back = std::static_pointer_cast<StorageEntity>(Make(KIND_STORAGE));
    // This item is in no slot of the form; reading must empty its slot instead of merging the form
    // into what was there.
    SPIE::Create(back->slots[3], MachineItems::DIRT, 1);
    back->FromJson(form);
    EXPECT_EQ(N(back->slots[0]), 5);
    EXPECT_EQ(Id(back->slots[29]), MachineItems::PICK);
    EXPECT_TRUE(back->slots[3].IsEmpty()) << "the other slots empty";

    auto shooter = std::static_pointer_cast<ShooterEntity>(Make(KIND_SHOOTER));
    shooter->direction = 3;
    shooter->active = true;
    auto shooterBack = std::static_pointer_cast<ShooterEntity>(Make(KIND_SHOOTER));
    shooterBack->FromJson(shooter->ToJson());
    EXPECT_EQ(shooterBack->direction, 3);
    EXPECT_TRUE(shooterBack->active);
    // Reading the form restores only the direction and the active flag checked above; after the
    // first update the animation equals the direction and is marked changed.
    shooterBack->OnFirstUpdate();
    EXPECT_EQ(shooterBack->animation, 3);
    EXPECT_TRUE(shooterBack->animationChanged);

    auto furnace = std::static_pointer_cast<SmeltEntity>(Make(KIND_SMELT));
    // The total is text instead of a number, so it gives no usable value and ends up as the 5 of
    // burnTime.
    Kelvane::Json f = Kelvane::Json::Load(R"({"cookTime": 2.9, "burnTime": 5, "burnTotalTime": "x",
                                             "input": {"id": "ore", "count": 3}})");
    furnace->FromJson(f);
    EXPECT_EQ(furnace->cookTime, 2) << "truncated toward zero";
    EXPECT_EQ(furnace->burnTime, 5);
    EXPECT_EQ(furnace->burnTotalTime, 5) << "a total below what is left is raised to it";
    EXPECT_EQ(furnace->recipe, 11) << "the recipe is found again from the input";

    auto tower = std::static_pointer_cast<TowerEntity>(Make(KIND_TOWER));
    tower->angle = 1.5;
    tower->remainTimes = 7;
    const Kelvane::Json t = tower->ToJson();
    EXPECT_FALSE(t.TryGetObject()->Find(std::string("base"))) << "the tower writes no base";
    auto towerBack = std::static_pointer_cast<TowerEntity>(Make(KIND_TOWER));
    towerBack->FromJson(t);
    EXPECT_DOUBLE_EQ(towerBack->angle, 1.5);
    EXPECT_EQ(towerBack->remainTimes, 7);

    // Only the two ingredients are set, so the recipe number in the copy has to come from matching
    // the slots that were read.
    auto stand = std::static_pointer_cast<BrewEntity>(Make(KIND_BREW));
    SPIE::Create(stand->slots[BrewEntity::SOURCE], MachineItems::WART, 1);
    SPIE::Create(stand->slots[BrewEntity::POTION], MachineItems::WATER, 1);
    auto standBack = std::static_pointer_cast<BrewEntity>(Make(KIND_BREW));
    standBack->FromJson(stand->ToJson());
    EXPECT_EQ(standBack->recipe, 21) << "before any window opened";

    // Hostile forms: wrong types read as nothing, the place stays the record's.
    for (const char* text : {"null", "[1,2]", R"({"base": 5, "eItems": {"a": 1}})", R"({"eItems": [[99, {}], [-1, 3]]})"}) {
        // A new chest for each form, so one bad form can't affect the check of the next. The slot
        // numbers 99 and -1 in the last form lie outside 0 to 29.
        auto e = Make(KIND_STORAGE);
        e->ReadRecordData(Kelvane::Json::Load(text));
        EXPECT_EQ(e->xInChunk, 5) << text;
        EXPECT_EQ(e->chunkXi, -1) << text;
    }
}

TEST_F(MachineTest, AFurnaceBurnsFuelOnlyWhileItsOutputFitsAndMovesInputAndOutputTogether)
{
    auto f = std::static_pointer_cast<SmeltEntity>(Make(KIND_SMELT));
    SPIE::Create(f->slots[SmeltEntity::INPUT], MachineItems::ORE, 6);
    f->Update();
    EXPECT_EQ(f->burnTime, 0) << "no fuel, no fire";
    EXPECT_EQ(f->cookTime, 0);
    SPIE::Create(f->slots[SmeltEntity::FUEL], MachineItems::COAL, 2);
    // Coal burns 8 ticks; an ingot takes 3: two ingots, then two ticks of a third.
    for (int t = 0; t < 8; ++t) f->Update();
    // The update that lights the coal also counts as a tick of burning and cooking, so eight
    // updates use up all 8 ticks: 3 + 3 for two ingots and 2 left over.
    EXPECT_EQ(N(f->slots[SmeltEntity::OUTPUT]), 2);
    EXPECT_EQ(N(f->slots[SmeltEntity::INPUT]), 4);
    EXPECT_EQ(N(f->slots[SmeltEntity::FUEL]), 1);
    EXPECT_EQ(f->cookTime, 2);
    EXPECT_EQ(f->burnTime, 0);
    EXPECT_TRUE(f->unsaved);
    // The ingot stack holds 4: after two more, the output is full and nothing burns.
    for (int t = 0; t < 20; ++t) f->Update();
    // The second coal's 8 ticks are enough for the two ingots that still fit; 6 ore less 4 ingots
    // leaves 2.
    EXPECT_EQ(N(f->slots[SmeltEntity::OUTPUT]), 4);
    EXPECT_EQ(N(f->slots[SmeltEntity::INPUT]), 2) << "input leaves only with its output";
    EXPECT_EQ(N(f->slots[SmeltEntity::OUTPUT]) + N(f->slots[SmeltEntity::INPUT]), 6) << "nothing made or lost";
    const int fuelLeft = N(f->slots[SmeltEntity::FUEL]);
    for (int t = 0; t < 20; ++t) f->Update();
    EXPECT_EQ(N(f->slots[SmeltEntity::FUEL]), fuelLeft) << "no fuel is burnt for an output that does not fit";
    EXPECT_EQ(f->animation, 0);
}

TEST_F(MachineTest, AFuelsReturnItemGoesToItsSlotAndWaitsWhenThatSlotIsTaken)
{
    auto f = std::static_pointer_cast<SmeltEntity>(Make(KIND_SMELT));
    SPIE::Create(f->slots[SmeltEntity::INPUT], MachineItems::ORE, 1);
    SPIE::Create(f->slots[SmeltEntity::FUEL], MachineItems::LAVA, 1);
    // A bucket stacks to 1, so this one leaves no room for the bucket the lava would give back.
    SPIE::Create(f->slots[SmeltEntity::FUEL_RETURN], MachineItems::BUCKET, 1);
    f->Update();
    EXPECT_EQ(Id(f->slots[SmeltEntity::FUEL]), MachineItems::LAVA) << "a full return slot keeps the fuel";
    EXPECT_EQ(f->burnTime, 0);
    SPIE::Clear(f->slots[SmeltEntity::FUEL_RETURN]);
    f->Update();
    EXPECT_TRUE(f->slots[SmeltEntity::FUEL].IsEmpty());
    EXPECT_EQ(Id(f->slots[SmeltEntity::FUEL_RETURN]), MachineItems::BUCKET);
    // The total is compared because burnTime has already lost the tick of the lighting update.
    EXPECT_EQ(f->burnTotalTime, 20);
    EXPECT_EQ(f->animation, 1) << "burning shows";
}

// The stand burns blaze powder only: one powder is worth BREWS_PER_FUEL brews, whatever the fuel
// time its item row gives a furnace; coal, a furnace's fuel, brews nothing.
TEST_F(MachineTest, ABrewingStandBurnsBlazePowderForItsBrewsAndBrewsOnlyIntoRoom)
{
    // The well-known ids are global, so they are put back at the end for the tests that follow.
    // The checks between are EXPECTs, which carry on after a failure; an ASSERT would return
    // before the restore.
    const WellKnownItemIds saved = g_wellKnownItems;
    g_wellKnownItems.blazePowder = MachineItems::POWDER;
    auto b = std::static_pointer_cast<BrewEntity>(Make(KIND_BREW));
    SPIE::Create(b->slots[BrewEntity::SOURCE], MachineItems::WART, 3);
    SPIE::Create(b->slots[BrewEntity::POTION], MachineItems::WATER, 3);
    SPIE::Create(b->slots[BrewEntity::FUEL], MachineItems::COAL, 1);
    // Four updates would finish two brews if the coal were accepted.
    for (int t = 0; t < 4; ++t) b->Update();
    EXPECT_TRUE(b->slots[BrewEntity::OUTPUT].IsEmpty()) << "coal is no fuel of a brewing stand";
    EXPECT_EQ(N(b->slots[BrewEntity::FUEL]), 1);
    EXPECT_EQ(b->remainTimes, 0);

    SPIE::Clear(b->slots[BrewEntity::FUEL]);
    SPIE::Create(b->slots[BrewEntity::FUEL], MachineItems::POWDER, 2);
    b->Update();
    // Its window reads the brew under way: one tick of the recipe's two.
    EXPECT_EQ(b->CookCounter(), 1);
    EXPECT_EQ(b->CookingTime(), 2);
    EXPECT_GE(b->RecipeIndex(), 1);
    // Starts at 1 because one update has already run, which makes four in all.
    for (int t = 1; t < 4; ++t) b->Update();
    EXPECT_EQ(N(b->slots[BrewEntity::OUTPUT]), 2) << "two brews of two ticks each";
    // Counted by the row's fuel time of 2 ticks, these four ticks would have taken both powders.
    EXPECT_EQ(N(b->slots[BrewEntity::FUEL]), 1) << "one powder burnt";
    // Each finished brew takes one from the count that a powder gives.
    EXPECT_EQ(b->remainTimes, BrewEntity::BREWS_PER_FUEL - 2);
    EXPECT_EQ(b->FuelCounter(), BrewEntity::BREWS_PER_FUEL - 2);
    for (int t = 0; t < 4; ++t) b->Update();
    // Three warts allow three brews: the third ends on the second of these four updates and the
    // other two find no source.
    EXPECT_EQ(N(b->slots[BrewEntity::OUTPUT]), 3) << "the sources ran out";
    EXPECT_TRUE(b->slots[BrewEntity::SOURCE].IsEmpty());
    EXPECT_EQ(N(b->slots[BrewEntity::FUEL]), 1) << "no powder burnt while the fuel lasts";
    g_wellKnownItems = saved;
}

TEST_F(MachineTest, ClonesCopyTheirItemsAndClearChangedClearsEveryMark)
{
    auto chest = std::static_pointer_cast<StorageEntity>(Make(KIND_STORAGE));
    SPIE::Create(chest->slots[4], MachineItems::GEM, 100);
    std::shared_ptr<Entity> copy = chest->Clone();
    // Emptying the original after the copy is made shows whether the two share an item.
    SPIE::Clear(chest->slots[4]);
    EXPECT_EQ(N(copy->Slots()[4]), 100) << "a copy of the item, not the same one";
    copy->ClearChanged();
    for (int i = 0; i < copy->SlotCount(); ++i) EXPECT_FALSE(copy->Slots()[i].changed);
}

TEST(ScriptedEntity, KeepsTheScriptDataItWasReadWithAndNamesTheKinds)
{
    ModEntity e(3);
    e.SetPlace(1, 2, 3, 4);
    // The data holds no place, so the checks below show that it is kept as it came and that the
    // place set before stays.
    const Kelvane::Json data = Kelvane::Json::Load(R"({"n": 5, "s": "x"})");
    e.ReadRecordData(data);
    EXPECT_EQ(e.RecordData(), data);
    EXPECT_EQ(e.xInChunk, 1);
    EXPECT_STREQ(EntityKindName(KIND_STORAGE), "Storage");
    EXPECT_STREQ(EntityKindName(KIND_ELECTRIC_STORAGE), "ElectricStorage");
    // Lookups that fail return an empty name or kind 0 and never a null name; kind names are
    // matched with their case.
    EXPECT_STREQ(EntityKindName(0), "");
    EXPECT_EQ(EntityKindOfName("Brew"), KIND_BREW);
    EXPECT_EQ(EntityKindOfName("brew"), 0);
}
