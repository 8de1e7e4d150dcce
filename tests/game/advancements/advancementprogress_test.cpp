// A player's finished set: the bit layout packet 67 carries, the per-trigger lists of what waits,
// the player file's names (unknown ones kept and written back), and the words a server may send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advancements/advancementprogress.h"
#include "game/advancements/advancementfixture.h"
#include "utils/kvjson.h"

using AdvanceNS::AdvancementProgress;
using AdvancementTest::TestAdvancements;

namespace {

// Forty advancements a-0 .. a-39: every third gets the item trigger.
class ProgressFixture : public testing::Test {
protected:
    // Runs before each test body, so an AdvancementProgress built there finds the 40 names
    // registered and can size its words by them.
    void SetUp() override
    {
        // Ids follow the loop, a1 is 1 and a40 is 40, since the table's constructor cleared the
        // registry. The multiples of three, 3 to 39, make 13 GET_ITEM entries; the other 27 wait
        // for KILL_ENEMY.
        for (int i = 1; i <= 40; ++i) table.Add("a" + std::to_string(i), i % 3 == 0 ? AdvanceNS::GET_ITEM : AdvanceNS::KILL_ENEMY);
    }
    TestAdvancements table;
};

std::vector<std::string> Names(const Kelvane::Json& array)
{
    std::vector<std::string> out;
    for (const Kelvane::Json& e : array.Elements()) out.push_back(e.ToString());
    return out;
}

} // namespace

TEST_F(ProgressFixture, BitsAreNumberedFromEachWordsHighestBit)
{
    AdvancementProgress p;
    ASSERT_EQ(p.Words().size(), 2u) << "40 advancements and bit 0 need two words";
    const struct {
        int32_t id;
        size_t word;
        uint32_t mask;
    } bits[] = {{0, 0, 0x80000000u}, {31, 0, 1u}, {32, 1, 0x80000000u}, {40, 1, 0x00800000u}};
    // The word is id / 32 and the mask 0x80000000 >> (id % 32): id 40 falls in word 1, eight bits
    // below the top, which is 0x00800000. A new q per row means the word holds that one bit and
    // nothing else.
    for (const auto& b : bits) {
        SCOPED_TRACE(b.id);
        AdvancementProgress q;
        EXPECT_TRUE(q.Finish(b.id));
        EXPECT_EQ(q.Words()[b.word], b.mask);
        EXPECT_TRUE(q.IsFinished(b.id));
        EXPECT_FALSE(q.Finish(b.id)) << "finishing twice changes nothing";
        EXPECT_TRUE(q.Clear(b.id));
        EXPECT_FALSE(q.Clear(b.id));
        EXPECT_EQ(q.Words()[b.word], 0u);
    }
    // Two words hold bits 0 to 63, so 64 is the first id without a bit; it has to be refused, not
    // written past the end.
    for (const int32_t outside : {-1, 64, 1 << 30}) {
        EXPECT_FALSE(p.Finish(outside));
        EXPECT_FALSE(p.IsFinished(outside));
        EXPECT_FALSE(p.Clear(outside));
    }
}

TEST_F(ProgressFixture, PerTriggerListsHoldWhatWaitsInIdOrder)
{
    AdvancementProgress p;
    ASSERT_EQ(p.Pending(AdvanceNS::GET_ITEM).size(), 13u);
    EXPECT_EQ(p.Pending(AdvanceNS::GET_ITEM).front(), 3);
    EXPECT_EQ(p.Pending(AdvanceNS::KILL_ENEMY).size(), 27u);
    EXPECT_TRUE(p.Pending(AdvanceNS::OPEN_PORTAL).empty());
    // Neither -1 nor 99 is a trigger; both give an empty list instead of an index outside the
    // lists.
    EXPECT_TRUE(p.Pending(-1).empty());
    EXPECT_TRUE(p.Pending(99).empty());

    p.Finish(6);
    const std::vector<int32_t> left = p.Pending(AdvanceNS::GET_ITEM);
    EXPECT_EQ(std::vector<int32_t>(left.begin(), left.begin() + 3), (std::vector<int32_t>{3, 9, 12}));
    p.Clear(6);
    // The list starts 3, 6, 9 again: a cleared id goes back in by its order, not at the end.
    EXPECT_EQ(p.Pending(AdvanceNS::GET_ITEM)[1], 6) << "cleared, it waits again in its place";
    p.Finish(3);
    p.Finish(9);
    p.ClearAll();
    EXPECT_EQ(p.Pending(AdvanceNS::GET_ITEM).size(), 13u);
    EXPECT_FALSE(p.IsFinished(3));
}

TEST_F(ProgressFixture, ThePlayerFileListsNamesAndKeepsThoseNoModRegisters)
{
    AdvancementProgress p;
    // The number and the empty name are dropped, repeats count once, and the two unregistered
    // names are kept in the order they came.
    p.FromJson(Kelvane::Json::Parse(R"(["a2", "Gone:old", 5, "a40", "a2", "", "Gone:old", "vanished"])"));
    EXPECT_TRUE(p.IsFinished(2));
    EXPECT_TRUE(p.IsFinished(40));
    EXPECT_FALSE(p.IsFinished(0));
    EXPECT_EQ(p.KeptNames(), (std::vector<std::string>{"Gone:old", "vanished"}));
    // Registered names are written first, by id, then the kept ones.
    EXPECT_EQ(Names(p.ToJson()), (std::vector<std::string>{"a2", "a40", "Gone:old", "vanished"}));
    EXPECT_EQ(p.Pending(AdvanceNS::KILL_ENEMY).front(), 1);

    p.Finish(0);
    EXPECT_EQ(Names(p.ToJson()).front(), "a2") << "id 0 is never listed";

    // Not an array: nothing, and nothing kept.
    p.FromJson(Kelvane::Json::Parse(R"({"a2": true})"));
    EXPECT_FALSE(p.IsFinished(2));
    EXPECT_TRUE(p.KeptNames().empty());
    EXPECT_EQ(Names(p.ToJson()), std::vector<std::string>{});
}

TEST_F(ProgressFixture, AServersWordsReplaceTheSetOnlyUpToItsOwnSize)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> result;
    };
    const Case cases[] = {
        {"the same size", {0x40000000u, 0x00800000u}, {0x40000000u, 0x00800000u}},
        {"fewer: the rest clear", {0x20000000u}, {0x20000000u, 0}},
        {"more: the rest ignored", {1u, 2u, 3u, 4u, 5u}, {1u, 2u}},
        {"none", {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdvancementProgress p;
        // 33 is a multiple of three, so finishing it takes it off the GET_ITEM list, and no case
        // below sets its bit again. The list still lacking 33 afterwards shows that ReplaceWords
        // doesn't rebuild it.
        p.Finish(33);
        const uint32_t before = p.SetsReceived();
        const std::vector<int32_t> waiting = p.Pending(AdvanceNS::GET_ITEM);
        p.ReplaceWords(c.words);
        EXPECT_EQ(p.Words(), c.result);
        EXPECT_EQ(p.SetsReceived(), before + 1);
        EXPECT_EQ(p.Pending(AdvanceNS::GET_ITEM), waiting) << "the lists stay as they were";
    }
}

TEST_F(ProgressFixture, NoticesKeepTheNewestSixteen)
{
    AdvancementProgress p;
    // Ids 1 to 4 are pushed out by later ones, which leaves 5 to 20, oldest first. Taking them
    // also empties the list.
    for (int id = 1; id <= 20; ++id) p.NoteMade(id);
    const std::vector<int32_t> made = p.TakeMade();
    ASSERT_EQ(made.size(), AdvancementProgress::MAX_NOTED);
    EXPECT_EQ(made.front(), 5);
    EXPECT_EQ(made.back(), 20);
    EXPECT_TRUE(p.TakeMade().empty());
}

TEST(AdvancementProgressWithoutTable, HoldsNoBits)
{
    // No fixture fills the registry here, so there isn't even a word for bit 0.
    AdvancementProgress p;
    EXPECT_TRUE(p.Words().empty());
    EXPECT_FALSE(p.Finish(1));
    EXPECT_TRUE(p.Pending(AdvanceNS::GET_ITEM).empty());
}
