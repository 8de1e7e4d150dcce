// The recipe entities a side's scripts see: built from the loaded recipes in id order, inputs with
// ready-made stacks for item ingredients only, results in slots of their own; a result that no
// longer reads leaves its slot empty while the rest is built; ids outside the list are refused.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "items/item.h"
#include "items/itemregistry.h"
#include "recipefixture.h"
#include "recipes/recipeentities.h"

namespace {

class RecipeEntitiesTest : public KvTest::RecipeFixture {
protected:
    void SetUp() override
    {
        RecipeFixture::SetUp();
        // Records for the fixture's five items; the registry stays installed for the stacks.
        for (int id = 1; id <= 5; ++id) {
            auto item = std::make_shared<Item>();
            item->id = id;
            item->idName = RootRegistry(ModKind::ITEM).GetName(id);
            item->maxStackSize = 64;
            items.items[id] = item;
        }
        config = Config("Two", R"({"sourceGroups": [{"slotCount": 2, "searchAction": "SA_UNORDER"},
                                                   {"slotCount": 1, "searchAction": "SA_NORMAL"}],
                                  "resultSlotCount": 2})");
        Recipe(R"({"config": "Two", "pattern": ["AGO"], "elements": [["A", "ix", 3], ["G", "grp"], ["O", "ore"]],
                   "results": [{"id": "iy", "stackSize": 5}]})");
        Recipe(R"({"config": "Two", "pattern": ["  A"], "elements": [["A", "iz"]], "results": [null, {"id": "iv"}]})");
    }

    ItemRegistry items;
    int32_t config = 0;
    RecipeNS::RecipeEntityList list;
};

TEST_F(RecipeEntitiesTest, EntitiesMirrorTheLoadedRecipesInIdOrder)
{
    list.Build(store, &items);
    ASSERT_EQ(list.Count(), 2);
    const RecipeNS::RecipeEntity& first = list.Get(1);
    EXPECT_EQ(first.recipeID, 1);
    EXPECT_EQ(first.configID, config);
    ASSERT_EQ(first.inputWeaks.size(), 3u);
    // Per input: type, id, count, and the count of its stack (-1: no stack).
    struct Input {
        int32_t type, id, count, stack;
    };
    auto inputOf = [](const RecipeNS::RecipeInputSlot* s) {
        return Input{s->type, s->id, s->stackSize, s->itemStack.IsEmpty() ? -1 : s->itemStack.Get().GetStackSize()};
    };
    // The order-free group is kept sorted by id, largest first: the group (1) after the item (1)
    // is not guaranteed, so the two are found by type.
    int seen = 0;
    for (size_t i = 0; i < 2; ++i) {
        const Input in = inputOf(first.inputWeaks[i]);
        if (in.type == RecipeNS::ITEM) {
            EXPECT_EQ(in.id, 1);
            EXPECT_EQ(in.count, 3);
            EXPECT_EQ(in.stack, 3) << "an item input shows a stack of the required count";
            EXPECT_EQ(first.inputWeaks[i]->itemStack.Get().ItemId(), 1);
            seen |= 1;
        } else {
            EXPECT_EQ(in.type, RecipeNS::GROUP);
            EXPECT_EQ(in.stack, -1) << "a group input has no stack";
            seen |= 2;
        }
    }
    EXPECT_EQ(seen, 3);
    const Input ore = inputOf(first.inputWeaks[2]);
    EXPECT_EQ(ore.type, RecipeNS::ORE_DICTIONARY);
    EXPECT_EQ(ore.stack, -1);
    ASSERT_EQ(first.outputWeaks.size(), 2u);
    ASSERT_FALSE(first.outputWeaks[0]->Get().IsEmpty());
    EXPECT_EQ(first.outputWeaks[0]->Get().GetStackRaw()->ItemId(), 2);
    EXPECT_EQ(first.outputWeaks[0]->Get().GetStackRaw()->GetStackSize(), 5);
    EXPECT_TRUE(first.outputWeaks[1]->Get().IsEmpty()) << "a result slot the recipe leaves out holds nothing";
    EXPECT_EQ(first.GetGroupSearchAction(0), RecipeNS::SA_UNORDER);
    EXPECT_EQ(first.GetGroupSearchAction(1), RecipeNS::SA_FIX);

    const RecipeNS::RecipeEntity& second = list.Get(2);
    EXPECT_TRUE(second.outputWeaks[0]->Get().IsEmpty());
    ASSERT_FALSE(second.outputWeaks[1]->Get().IsEmpty());
    EXPECT_EQ(second.outputWeaks[1]->Get().GetStackRaw()->ItemId(), 5);
    EXPECT_EQ(second.inputWeaks[2]->itemStack.Get().ItemId(), 3);
    // Each entity's slots are its own.
    EXPECT_NE(first.outputWeaks[0]->slot, second.outputWeaks[0]->slot);
}

TEST_F(RecipeEntitiesTest, IdsOutsideTheListAreRefused)
{
    list.Build(store, &items);
    for (int32_t id : {0, -1, 3, INT32_MIN, INT32_MAX}) {
        try {
            list.Get(id);
            ADD_FAILURE() << id << " was accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript") << id;
        }
    }
}

TEST_F(RecipeEntitiesTest, AResultThatNoLongerReadsLeavesItsSlotEmptyAndTheRestIsBuilt)
{
    store.recipes.at(1).results.at(0) = Kelvane::Json::Load(R"({"id": "nothing_of_that_name"})");
    list.Build(store, &items);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Get(1).outputWeaks[0]->Get().IsEmpty());
    EXPECT_EQ(list.Get(1).inputWeaks.size(), 3u);
    EXPECT_FALSE(list.Get(2).outputWeaks[1]->Get().IsEmpty());
}

TEST_F(RecipeEntitiesTest, WithoutItemRecordsInputsHaveNoStacksAndARebuildReplacesTheList)
{
    list.Build(store, nullptr);
    ASSERT_EQ(list.Count(), 2);
    for (int32_t id : {1, 2})
        for (const RecipeNS::RecipeInputSlot* s : list.Get(id).inputWeaks) EXPECT_TRUE(s->itemStack.IsEmpty());
    list.Build(store, &items);
    EXPECT_EQ(list.Count(), 2) << "a rebuild does not add to the old list";
    EXPECT_FALSE(list.Get(2).inputWeaks[2]->itemStack.IsEmpty());
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Get(1), std::out_of_range);
}

} // namespace
