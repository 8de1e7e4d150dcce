// The buff list: adding with and without accumulation, the count-down, removals of one, all and
// all but health_cold, the bitset's timing and bounds, the view across growth, copies, the change
// queue, the JSON form and the packet form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffs/bufflist.h"
#include "game/buffs/bufffixture.h"
#include "support/kvtestutil.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

using Kelvane::Json;

namespace {

// The base fixture registers b1 to b40 as ids 1 to 40 and health_cold as 41, so the tests can use
// plain numbers as ids.
class BuffListTest : public KvTest::BuffNamesFixture {
protected:
    // Keeps the table's own order, so comparisons with the result check order as well as content.
    static std::vector<int32_t> IdsOf(const BuffList& list)
    {
        std::vector<int32_t> ids;
        for (const BuffNS::Entity& e : list.Entries()) ids.push_back(e.id);
        return ids;
    }
};

// These build the expected queue records. The third field marks a removal, which carries time 0,
// and the fourth marks accumulation.
BuffChange Added(int32_t id, int32_t time, bool accumulate = false) { return BuffChange{id, time, false, accumulate}; }
BuffChange Removed(int32_t id) { return BuffChange{id, 0, true, false}; }

} // namespace

TEST_F(BuffListTest, AddingLetsTheLongerTimeWinOrAccumulates)
{
    BuffList list;
    list.AddBuff(true, 5, 300, false);
    list.AddBuff(true, 5, 100, false);
    EXPECT_EQ(list.TimeOf(5), 300) << "the longer time wins";
    list.AddBuff(true, 5, 100, true);
    EXPECT_EQ(list.TimeOf(5), 400);
    list.AddBuff(true, 5, 500, false);
    EXPECT_EQ(list.TimeOf(5), 500);
    EXPECT_EQ(list.Count(), 1) << "one entry a buff";
    EXPECT_EQ(list.Changes(), (std::vector<BuffChange>{Added(5, 300), Added(5, 100), Added(5, 100, true), Added(5, 500)}))
        << "the queue carries the ticks passed in, not the totals";

    // The entry stands at 500, so adding INT32_MAX would overflow a signed 32-bit sum; the total
    // is held at the maximum instead.
    list.AddBuff(false, 5, INT32_MAX, true);
    EXPECT_EQ(list.TimeOf(5), INT32_MAX) << "accumulating saturates rather than wrapping negative";
    EXPECT_EQ(list.Changes().size(), 4u) << "nothing queued without recording";
}

TEST_F(BuffListTest, IdsAndTimesThatNameNoBuffAreRefused)
{
    struct Row {
        int32_t id, ticks;
    };
    // The last registered id is 41, so NAMED + 2 is the first one past the names. The rows with id
    // 3 have a good id and fail on their ticks alone.
    const Row rows[] = {{0, 10}, {-1, 10}, {-2, 10}, {NAMED + 2, 10}, {INT32_MAX, 10}, {3, 0}, {3, -5}, {INT32_MIN, 1}};
    for (const Row& row : rows) {
        BuffList list;
        list.AddBuff(true, row.id, row.ticks, false);
        // Rebuilds the bitset first. Without this, HasBuff would be false for an accepted buff too
        // and the check below would prove nothing.
        list.Update(true);
        EXPECT_FALSE(list.HasAnyBuff()) << row.id << " for " << row.ticks;
        EXPECT_TRUE(list.Changes().empty()) << row.id;
        EXPECT_FALSE(list.HasBuff(row.id)) << row.id;
    }
    BuffList list;
    list.AddBuff(true, NAMED + 1, 10, false);
    list.Update(true);
    EXPECT_TRUE(list.HasBuff(NAMED + 1)) << "the last registered id has its bit";
}

TEST_F(BuffListTest, HasBuffSeesAnAdditionOnlyAfterTheNextRebuildAndNeverReadsPastItsWords)
{
    BuffList list;
    EXPECT_FALSE(list.HasBuff(1)) << "no words yet";
    EXPECT_EQ(list.WordCount(), 0u);
    list.AddBuff(true, 33, 50, false);
    EXPECT_TRUE(list.HasAnyBuff());
    EXPECT_FALSE(list.HasBuff(33)) << "the bitset waits for the next Update";
    list.Update(true);
    EXPECT_TRUE(list.HasBuff(33));
    // Bit 0 is unused because ids start at 1, so 41 names need 42 bits, which round up to two
    // words. Id 33 falls in the second word.
    EXPECT_EQ(list.WordCount(), 2u) << "(41 + 1) bits in 32-bit words";
    list.AddBuff(true, 2, 50, false);
    EXPECT_FALSE(list.HasBuff(2));
    // Id 2 was added after the last Update and has no bit yet. Removing 33 rebuilds the bits from
    // the table, which makes 2 visible without another Update.
    list.RemoveBuff(true, 33);
    EXPECT_TRUE(list.HasBuff(2)) << "a removal rebuilds too";
    EXPECT_FALSE(list.HasBuff(33));
    // 64 is the first bit past the two words. The large and negative ids would index far outside
    // them if the bounds were not checked first.
    for (const int32_t outside : {64, 65, 1000, INT32_MAX, 0, -1, INT32_MIN})
        EXPECT_FALSE(list.HasBuff(outside)) << outside;
}

TEST_F(BuffListTest, TheCountDownRemovesExpiredBuffsAndQueuesOnlyWhenRecording)
{
    for (const bool recording : {true, false}) {
        BuffList list;
        list.AddBuff(recording, 4, 1, false);
        list.AddBuff(recording, 7, 3, false);
        // Drops the records of the two additions, so the queue compared below can hold only what
        // the count-down adds.
        list.ClearChanges();
        // One Update takes a tick from each entry: buff 4 goes from 1 to 0 and leaves, buff 7 goes
        // from 3 to 2. The two further Updates below bring 7 to 0.
        list.Update(recording);
        EXPECT_EQ(IdsOf(list), std::vector<int32_t>{7}) << recording;
        EXPECT_FALSE(list.HasBuff(4));
        EXPECT_TRUE(list.HasBuff(7));
        EXPECT_EQ(list.TimeOf(7), 2);
        if (recording) EXPECT_EQ(list.Changes(), std::vector<BuffChange>{Removed(4)});
        else EXPECT_TRUE(list.Changes().empty());
        list.Update(recording);
        list.Update(recording);
        EXPECT_FALSE(list.HasAnyBuff());
        EXPECT_FALSE(list.HasBuff(7));
    }
}

TEST_F(BuffListTest, RemovingAllButHealthColdKeepsItAndQueuesOnlyWhenSomethingWent)
{
    // With health_cold as the only entry there is nothing to remove, so no record is queued.
    BuffList only;
    only.AddBuff(true, healthCold, 100, false);
    only.ClearChanges();
    only.RemoveBuff(true, BuffList::REMOVE_ALL_BUT_HEALTH_COLD);
    EXPECT_TRUE(only.Changes().empty());
    EXPECT_EQ(IdsOf(only), std::vector<int32_t>{healthCold});

    BuffList two;
    two.AddBuff(true, healthCold, 100, false);
    two.AddBuff(true, 3, 100, false);
    two.ClearChanges();
    two.RemoveBuff(true, BuffList::REMOVE_ALL_BUT_HEALTH_COLD);
    EXPECT_EQ(IdsOf(two), std::vector<int32_t>{healthCold});
    // A single record with id -2 stands for the whole removal; there is no record for buff 3
    // itself.
    EXPECT_EQ(two.Changes(), std::vector<BuffChange>{Removed(-2)});
    EXPECT_TRUE(two.HasBuff(healthCold));
    EXPECT_FALSE(two.HasBuff(3));

    BuffList empty;
    empty.RemoveBuff(true, BuffList::REMOVE_ALL);
    EXPECT_EQ(empty.Changes(), std::vector<BuffChange>{Removed(-1)}) << "-1 queues even on an empty list";

    BuffList some;
    some.AddBuff(true, 1, 10, false);
    some.AddBuff(true, 2, 10, false);
    // Sets the bits of 1 and 2, so that the last check shows the removal clearing a bit that was
    // really set.
    some.Update(true);
    some.ClearChanges();
    some.RemoveBuff(true, 9);
    EXPECT_TRUE(some.Changes().empty()) << "removing a buff the list lacks queues nothing";
    // Of the ids below 1 only -1 and -2 have a meaning, as the two removals of many; the others
    // must change nothing.
    for (const int32_t ignored : {0, -3, INT32_MIN}) some.RemoveBuff(true, ignored);
    EXPECT_TRUE(some.Changes().empty());
    EXPECT_EQ(some.Count(), 2);
    some.RemoveBuff(true, BuffList::REMOVE_ALL);
    EXPECT_FALSE(some.HasAnyBuff());
    EXPECT_FALSE(some.HasBuff(1));
}

TEST_F(BuffListTest, TheClientsRemoveAllEmptiesTheListAndItsBitsAtOnce)
{
    BuffList list;
    list.AddBuff(false, 1, 10, false);
    // Ids 1 and 40 lie in different words of the bitset, so both words have to be cleared.
    list.AddBuff(false, 40, 10, false);
    list.Update(false);
    // No Update follows: entries, bits and view must all be empty as soon as the call returns.
    list.ClearAll();
    EXPECT_FALSE(list.HasAnyBuff());
    EXPECT_FALSE(list.HasBuff(1));
    EXPECT_FALSE(list.HasBuff(40));
    EXPECT_EQ(list.ViewSize(), 0u);
}

TEST_F(BuffListTest, TheViewStaysValidWhileTheTableGrows)
{
    BuffList list;
    list.AddBuff(false, 1, 10, false);
    // The view is filled by Update, not by AddBuff. It shows buff 1 with 9 ticks, since the same
    // call counts its 10 down by one.
    list.Update(false);
    ASSERT_EQ(list.ViewSize(), 1u);
    // Growing past the table's first capacity moves its storage.
    for (int32_t id = 2; id <= 30; ++id) list.AddBuff(false, id, 100 + id, false);
    // The 29 additions are in the table but not in the view, which still holds what the last
    // Update put there.
    EXPECT_EQ(list.ViewAt(0).id, 1);
    EXPECT_EQ(list.ViewAt(0).time, 9);
    list.Update(false);
    ASSERT_EQ(list.ViewSize(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(list.ViewAt(i).id, static_cast<int32_t>(i + 1));
    }
    // Buff 30 was added with 100 + 30 ticks and has been through one Update, which leaves 129.
    EXPECT_EQ(list.ViewAt(29).time, 129);
    EXPECT_EQ(list.ViewAt(30).id, 0) << "past the view: an empty buff";
    list.RemoveBuff(false, BuffList::REMOVE_ALL);
    // Removing everything empties the view at once, so index 0 is now past its end and gives the
    // empty buff.
    EXPECT_EQ(list.ViewAt(0).id, 0);
}

TEST_F(BuffListTest, ACopyHasItsOwnEntriesAndView)
{
    BuffList list;
    list.AddBuff(true, 3, 10, false);
    list.AddBuff(true, 4, 20, false);
    list.Update(true);
    // Copied after an Update, so that the view and the bits have content of their own to carry
    // over. The changes made to the original afterwards must not show in the copy.
    BuffList copy = list;
    list.RemoveBuff(true, 3);
    list.AddBuff(true, 4, 99, false);
    EXPECT_EQ(IdsOf(copy), (std::vector<int32_t>{3, 4}));
    // Buff 4 had 20 ticks and one Update before the copy; the 99 given to the original later must
    // not appear here.
    EXPECT_EQ(copy.ViewAt(1).time, 19);
    EXPECT_TRUE(copy.HasBuff(3));
    // These are the two additions made before the copy. The removal and the addition after it went
    // into the original's queue only.
    EXPECT_EQ(copy.Changes().size(), 2u) << "the copy takes the queue";
    BuffList assigned;
    assigned = copy;
    EXPECT_EQ(IdsOf(assigned), (std::vector<int32_t>{3, 4}));
}

TEST_F(BuffListTest, ClearingTheQueueFreesOnlyALargeOne)
{
    BuffList list;
    for (int32_t id = 1; id <= 4; ++id) list.AddBuff(true, id, 10, false);
    list.ClearChanges();
    EXPECT_TRUE(list.Changes().empty());
    EXPECT_GE(list.Changes().capacity(), 4u) << "a small queue keeps its storage";
    // Ids 1 to 4 are already in the list, yet each call still queues a record, so the queue
    // reaches five. Four records keep their storage and five do not, so the limit lies between
    // these two loops.
    for (int32_t id = 1; id <= 5; ++id) list.AddBuff(true, id, 10, false);
    list.ClearChanges();
    EXPECT_EQ(list.Changes().capacity(), 0u);
}

TEST_F(BuffListTest, ToJsonFollowsTheTableOrder)
{
    BuffList list;
    list.AddBuff(true, 1, 10, false);
    list.AddBuff(true, 2, 20, false);
    list.AddBuff(true, 3, 30, false);
    list.RemoveBuff(true, 2);
    // The expected text is parsed and dumped as well, so its spacing does not matter. No Update
    // has run, so the times are those passed in.
    EXPECT_EQ(list.ToJson().Dump(0), Json::Parse(R"([{"id": "b1", "time": 10}, {"id": "b3", "time": 30}])").Dump(0));
}

TEST_F(BuffListTest, FromJsonMergesNamesTimesAndNids)
{
    struct Row {
        const char* json;
        std::vector<int32_t> ids;
        std::vector<int32_t> times;
    };
    // In order: a fraction is cut off, nid wins over id, times of zero or less are dropped, and an
    // object in place of the array adds nothing. A repeated name keeps the longer time while 1e300
    // is held at INT32_MAX, an unknown name is skipped without stopping the rest, and a null id is
    // dropped.
    const Row rows[] = {
        {R"([{"id": "b2", "time": 20.9}])", {2}, {20}},
        {R"([{"id": "b2", "nid": "b7", "time": 10}])", {7}, {10}},
        {R"([{"id": "b2", "time": 0}])", {}, {}},
        {R"([{"id": "b2", "time": -4}])", {}, {}},
        {R"({"id": "b2", "time": 5})", {}, {}},
        {R"([{"id": "b2", "time": 5}, {"id": "b2", "time": 9}, {"id": "b3", "time": 1e300}])", {2, 3}, {9, INT32_MAX}},
        {R"([{"id": "Gone:buff", "time": 5}, {"id": "b1", "time": 5}])", {1}, {5}},
        {R"([{"id": null, "time": 5}])", {}, {}},
    };
    for (const Row& row : rows) {
        BuffList list;
        KvTest::Logged([&] { list.FromJson(Json::Parse(row.json)); });
        std::vector<int32_t> times;
        for (const BuffNS::Entity& e : list.Entries()) times.push_back(e.time);
        EXPECT_EQ(IdsOf(list), row.ids) << row.json;
        EXPECT_EQ(times, row.times) << row.json;
        // Only one row ends with two ids. It has three accepted elements, because b2 comes twice,
        // and each queues its own record: 2 + 1 = 3.
        EXPECT_EQ(list.Changes().size(), row.ids.size() + (row.ids.size() == 2 ? 1u : 0u))
            << "every kept entry is queued, also without recording: " << row.json;
        EXPECT_FALSE(list.HasBuff(row.ids.empty() ? 1 : row.ids[0])) << "the bitset waits for Update";
    }
}

TEST_F(BuffListTest, FromJsonRefusesAMissingOrNonNumericTimeKeepingWhatCameBefore)
{
    // The second element lacks its time, has a string for it, or is no object at all. Elements are
    // applied one by one, so b1 is already in the list when the failure is thrown.
    for (const char* json : {R"([{"id": "b1", "time": 5}, {"id": "b2"}])", R"([{"id": "b1", "time": 5}, {"id": "b2", "time": "7"}])",
                             R"([{"id": "b1", "time": 5}, 3])"}) {
        BuffList list;
        try {
            list.FromJson(Json::Parse(json));
            ADD_FAILURE() << "no failure for " << json;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot read json object"), std::string::npos) << e.what();
        }
        EXPECT_EQ(IdsOf(list), std::vector<int32_t>{1}) << json;
    }
}

TEST_F(BuffListTest, ThePacketFormRoundTripsAndDropsWhatTheReaderCannotHold)
{
    BuffList list;
    list.AddBuff(true, 3, 30, false);
    list.AddBuff(true, 12, 120, false);
    Kelvane::ByteStream stream;
    list.WriteToPacket(stream);
    BuffList read;
    // Reading merges into what the list holds: the 30 ticks in the packet lose against the 99
    // already there.
    read.AddBuff(false, 3, 99, false);
    read.ReadFromPacket(stream);
    // The reader must use up exactly what the writer produced, or whatever follows in the same
    // stream would be read from the wrong place.
    EXPECT_EQ(stream.ReadableCount(), 0u);
    EXPECT_EQ(IdsOf(read), (std::vector<int32_t>{3, 12}));
    EXPECT_EQ(read.TimeOf(3), 99) << "the longer time wins";
    EXPECT_EQ(read.TimeOf(12), 120);

    // The packet is a count followed by pairs of id and time, here 45 for 7, 0 for 7, 5 for 0 and
    // 6 for 8. Only the last is a valid buff. Both numbers of a dropped pair must still be
    // consumed, or the pairs after it would shift.
    Kelvane::ByteStream hostile;
    hostile.WriteVarUInt(4);
    for (const uint32_t pair : {uint32_t(NAMED + 5), 7u, 0u, 7u, 5u, 0u, 6u, 8u}) hostile.WriteVarUInt(pair);
    BuffList dropping;
    const std::string log = KvTest::Logged([&] { dropping.ReadFromPacket(hostile); });
    EXPECT_NE(log.find(std::to_string(NAMED + 5)), std::string::npos) << "the unknown id is logged: " << log;
    EXPECT_EQ(IdsOf(dropping), std::vector<int32_t>{6});

    // The count promises a million pairs but only one follows. The reader throws, and not even the
    // pair that is present gets into the list.
    Kelvane::ByteStream lying;
    lying.WriteVarUInt(1000000);
    lying.WriteVarUInt(1);
    lying.WriteVarUInt(1);
    BuffList refused;
    EXPECT_THROW(refused.ReadFromPacket(lying), std::runtime_error);
    EXPECT_FALSE(refused.HasAnyBuff());
}
