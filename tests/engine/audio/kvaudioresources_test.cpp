/*
 * Checks the table that hands out ids for loaded audio objects, using a plain element so no audio
 * device is needed. Load stores a shared pointer in a slot and writes the id into the element;
 * Unload empties the slot and keeps the id for reuse. Bad ids must throw and repeated unloads must
 * do no harm.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "audio/kvaudioresources.h"

using Kelvane::AudioResourceTable;

namespace {

struct Element {
    // The table needs only GetID and SetID from its elements.
    unsigned id = 0;
    unsigned GetID() const { return id; }
    void SetID(unsigned value) { id = value; }
};

TEST(AudioResourceTable, IdsAreOneBasedAndFreedOnesReusedLastFirst)
{
    AudioResourceTable<Element> table;
    std::vector<std::shared_ptr<Element>> e;
    for (int i = 0; i < 5; ++i) e.push_back(std::make_shared<Element>());
    EXPECT_EQ(table.Load(e[0]), 1u);
    EXPECT_EQ(table.Load(e[1]), 2u);
    EXPECT_EQ(table.Load(e[2]), 3u);
    EXPECT_EQ(e[2]->GetID(), 3u);
    table.Unload(e[1]);
    table.Unload(e[2]);
    EXPECT_FALSE(table.IsLoaded(2));
    // 2 was freed before 3, so 3 is handed out first, and the table stays at three slots.
    EXPECT_EQ(table.Load(e[3]), 3u);
    EXPECT_EQ(table.Load(e[4]), 2u);
    EXPECT_EQ(table.SlotCount(), 3);
    EXPECT_EQ(table.Get(2), e[4]);
    EXPECT_EQ(table.Get(3), e[3]);
}

TEST(AudioResourceTable, UnloadingTwiceFreesTheIdOnce)
{
    AudioResourceTable<Element> table;
    auto a = std::make_shared<Element>();
    auto b = std::make_shared<Element>();
    auto c = std::make_shared<Element>();
    table.Load(a);
    table.Load(b);
    table.Unload(a);
    table.Unload(a);
    EXPECT_EQ(table.Load(c), 1u);
    // a still names id 1, which now holds c: unloading a again leaves c alone.
    table.Unload(a);
    EXPECT_EQ(table.Get(1), c);
    // A second free entry for id 1 would be handed out here instead of 3.
    EXPECT_EQ(table.Load(std::make_shared<Element>()), 3u);
}

TEST(AudioResourceTable, BadIdsAreRangeErrors)
{
    AudioResourceTable<Element> table;
    auto a = std::make_shared<Element>();
    table.Load(a);
    table.Load(std::make_shared<Element>());
    table.Unload(a);
    // 0 is below the first id, 1 was freed, and 3 is just past the two slots.
    const unsigned bad[] = {0u, 1u, 3u, 100u, 0x80000000u, 0xFFFFFFFFu};
    for (unsigned id : bad) {
        EXPECT_THROW(table.Get(id), std::out_of_range) << id;
        EXPECT_FALSE(table.IsLoaded(id)) << id;
    }
    try {
        table.Get(3);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    EXPECT_THROW(table.Load(nullptr), std::invalid_argument);
    table.Unload(nullptr);
    // The refused null took no slot.
    EXPECT_EQ(table.SlotCount(), 2);
}

TEST(AudioResourceTable, ForEachLoadedVisitsLiveElementsInIdOrder)
{
    AudioResourceTable<Element> table;
    std::vector<std::shared_ptr<Element>> e;
    for (int i = 0; i < 4; ++i) {
        e.push_back(std::make_shared<Element>());
        table.Load(e.back());
    }
    table.Unload(e[1]);
    std::vector<unsigned> seen;
    table.ForEachLoaded([&](const std::shared_ptr<Element>& p) { seen.push_back(p->GetID()); });
    // The hole at id 2 is skipped.
    EXPECT_EQ(seen, (std::vector<unsigned>{1, 3, 4}));
}

} // namespace
