/*
 * Exercises a table that hands out ids made of an index and a version, links its entries in an
 * ordered walk, and delays additions and removals until a flush. Add and Remove only queue work;
 * Flush then links the surviving additions at the tail and destroys the removed entries, freeing
 * their indices for reuse. Slot 0 is a placeholder, so index 0 doubles as the end of a walk and as
 * the invalid id. The stored objects count their own live instances in one static counter, which
 * is how leaks and double destruction show up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kvallocationcount.h"
#include "utils/kventitymanager.h"

using Kelvane::EntityID;
using Kelvane::EntityManager;

namespace {

// Payload that counts its live instances. Declaring the copy constructor suppresses the implicit
// move constructor, so Add(Tracked(1)) goes through constructors that count, and the temporary's
// destructor takes its share off again. After a flush the counter therefore equals the number of
// stored objects.
struct Tracked {
    static int alive;
    int value;
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& o) : value(o.value) { ++alive; }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

using Table = EntityManager<Tracked, 0>;

// The values of a walk, in order.
std::vector<int> Walk(Table& table)
{
    std::vector<int> seen;
    // Index 0 is the placeholder slot, so a returned 0 means the end of the order, and an empty
    // table gives 0 from Begin at once.
    for (uint32_t i = table.Begin(); i != 0; i = table.Next(i)) {
        Tracked* t = table.Get(table.GetElement(i).entityID);
        EXPECT_NE(t, nullptr);
        // EXPECT_NE records a failure but lets the function go on, so the pointer still has to be
        // checked before it is read.
        if (t) seen.push_back(t->value);
    }
    return seen;
}

// Gives each test a fresh table and checks afterwards that no payload outlived it. Tests that
// build tables of their own must let them go out of scope before they end, since the counter is
// shared by all tables.
class EntityManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The table member is destroyed only after TearDown returns, so it is emptied here by
        // hand; otherwise its remaining entries would still be counted on the next line.
        table.Clear();
        EXPECT_EQ(Tracked::alive, 0);
        // The counter is static and outlives the fixture. Resetting it keeps a leak in one test
        // from failing the tests that run after it.
        Tracked::alive = 0;
    }
    Table table;
};

} // namespace

TEST(EntityID, EqualityAndValidity)
{
    struct Case {
        EntityID a, b;
        bool equal;
    };
    const Case cases[] = {
        {EntityID(), EntityID(0, 0), true},
        {EntityID(1, 0), EntityID(1, 0), true},
        {EntityID(1, 0), EntityID(1, 1), false},
        {EntityID(1, 5), EntityID(2, 5), false},
        {EntityID(7, 0xFFFFFFFFFFFFFFFFull), EntityID(7, 0xFFFFFFFFFFFFFFFFull), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.index << "/" << c.a.version;
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    EXPECT_FALSE(EntityID().IsValid());
    // Version 0 belongs to a valid id: the first entry of a fresh table gets (1, 0). Validity
    // hangs on the index, not on the version.
    EXPECT_TRUE(EntityID(1, 0).IsValid());
    EXPECT_TRUE(EntityID(3, 2) == EntityID(3, 2));
}

TEST_F(EntityManagerTest, FreshTableIdsAndIndexReuseWithNewVersion)
{
    const EntityID a = table.Add(Tracked(10));
    const EntityID b = table.Add(Tracked(20));
    const EntityID c = table.Add(Tracked(30));
    // Versions come from one counter for the whole table, not from one per slot: three additions
    // give versions 0, 1 and 2 on indices 1, 2 and 3.
    EXPECT_EQ(a, EntityID(1, 0));
    EXPECT_EQ(b, EntityID(2, 1));
    EXPECT_EQ(c, EntityID(3, 2));
    table.Flush();

    EXPECT_TRUE(table.Remove(EntityID(2, 1)));
    table.Flush();
    const EntityID d = table.Add(Tracked(40));
    // The fourth addition takes freed index 2 and the next version of the table, 3. The removal
    // itself used up no version.
    EXPECT_EQ(d, EntityID(2, 3));
    EXPECT_EQ(table.Get(EntityID(2, 1)), nullptr) << "the stale id no longer reaches the slot";
    ASSERT_NE(table.Get(d), nullptr);
    EXPECT_EQ(table.Get(d)->value, 40);
    table.Flush();
    // The walk follows the order of linking, not the index: 40 sits in slot 2, yet comes after 30
    // in slot 3.
    EXPECT_EQ(Walk(table), (std::vector<int>{10, 30, 40}));
}

TEST_F(EntityManagerTest, StaleOrDoubleRemovalNeverTouchesAnotherEntry)
{
    const EntityID a = table.Add(Tracked(1));
    table.Flush();
    ASSERT_TRUE(table.Remove(a));
    EXPECT_FALSE(table.Remove(a)) << "a second request before the flush is ignored";
    EXPECT_EQ(table.PendingRemoveCount(), 1);
    table.Flush();
    EXPECT_FALSE(table.Remove(a)) << "removing an entry that is gone is ignored";

    const EntityID b = table.Add(Tracked(2)); // reuses a's index with a newer version
    // Both conditions must hold for the refusal below to mean anything: the stale id has to point
    // at the very slot b occupies and differ from b in the version alone.
    ASSERT_EQ(b.index, a.index);
    ASSERT_NE(b.version, a.version);
    table.Flush();
    EXPECT_FALSE(table.Remove(a)) << "the stale id must not remove the entry now in its slot";
    table.Flush();
    ASSERT_NE(table.Get(b), nullptr);
    EXPECT_EQ(Walk(table), (std::vector<int>{2}));
    EXPECT_EQ(table.Count(), 1u);
}

TEST_F(EntityManagerTest, IdsThatNameNoEntryAreIgnored)
{
    const EntityID live = table.Add(Tracked(5));
    table.Flush();
    struct Case {
        const char* name;
        EntityID id;
    };
    // The single live entry is (1, 0), so the table has slots 0 and 1. Index 2 is the first one
    // past the end, and (1, 1) finds the right slot with a version that was not handed out for it.
    const Case cases[] = {
        {"empty id", EntityID()},
        {"index 0 with a version", EntityID(0, 0)},
        {"placeholder slot", EntityID(0, 7)},
        {"index past the table", EntityID(2, 1)},
        {"huge index", EntityID(0xFFFFFFFFu, 0)},
        {"right index, wrong version", EntityID(live.index, live.version + 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Get(c.id), nullptr) << c.name;
        EXPECT_FALSE(table.Remove(c.id)) << c.name;
    }
    table.Flush();
    EXPECT_EQ(Walk(table), (std::vector<int>{5}));
    EXPECT_EQ(table.Count(), 1u);
}

TEST_F(EntityManagerTest, AdditionsDuringAWalkWaitForTheNextFlush)
{
    table.Add(Tracked(1));
    table.Add(Tracked(2));
    table.Flush();
    std::vector<int> seen;
    for (uint32_t i = table.Begin(); i != 0; i = table.Next(i)) {
        // The value is copied out before Add runs, because adding may move the records; neither a
        // pointer nor a reference into them is carried across that call.
        const int v = table.Get(table.GetElement(i).entityID)->value;
        seen.push_back(v);
        table.Add(Tracked(v + 10)); // may move the slot records: only the index is held
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(table.Count(), 4u) << "the count includes pending additions";
    table.Flush();
    // Pending additions are linked in the order they were made: 11 was added while visiting 1, and
    // 12 while visiting 2.
    EXPECT_EQ(Walk(table), (std::vector<int>{1, 2, 11, 12}));
}

TEST_F(EntityManagerTest, RemovalDuringAWalkSkipsEntriesNotYetReached)
{
    std::vector<EntityID> ids;
    for (int v = 1; v <= 4; ++v) ids.push_back(table.Add(Tracked(v)));
    table.Flush();
    std::vector<int> seen;
    // Entry 1 requests its own removal while the walk stands on it, so Next(i) must still lead on
    // from a slot that is pending removal. From 1 it goes to 2, then passes over 3 to reach 4.
    for (uint32_t i = table.Begin(); i != 0; i = table.Next(i)) {
        const int v = table.Get(table.GetElement(i).entityID)->value;
        seen.push_back(v);
        if (v == 1) {
            table.Remove(ids[2]); // ahead: skipped
            table.Remove(ids[0]); // itself: already visited
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
    table.Flush();
    EXPECT_EQ(Walk(table), (std::vector<int>{2, 4}));
}

TEST_F(EntityManagerTest, PendingRemovalStillReachableUntilFlush)
{
    // Until the flush a removed entry is in a middle state: Get still returns the object and its
    // destructor has not run, but the walk no longer shows it. Code holding the id can finish its
    // work before the flush.
    const EntityID a = table.Add(Tracked(8));
    table.Flush();
    ASSERT_TRUE(table.Remove(a));
    ASSERT_NE(table.Get(a), nullptr);
    EXPECT_EQ(table.Get(a)->value, 8);
    EXPECT_EQ(table.Begin(), 0u) << "walks skip it at once";
    EXPECT_EQ(Tracked::alive, 1);
    table.Flush();
    EXPECT_EQ(table.Get(a), nullptr);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(EntityManagerTest, AddAndRemoveBeforeAFlushLeavesNothing)
{
    const EntityID a = table.Add(Tracked(3));
    ASSERT_TRUE(table.Remove(a));
    table.Flush();
    EXPECT_EQ(table.Begin(), 0u);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.GetPool().Count(), 0u);
    // The entry was never linked, yet the flush has to treat it like any other removal: the object
    // goes back to the pool and its index onto the free list. A lost index would make the next Add
    // grow the table to three slots.
    EXPECT_EQ(table.FreeIndexCount(), 1);
    EXPECT_EQ(table.Get(a), nullptr);
    const EntityID b = table.Add(Tracked(4));
    EXPECT_EQ(b.index, a.index) << "the index is free again";
    EXPECT_EQ(table.ElementCount(), 2) << "placeholder plus one slot";
}

// Between two flushes, some additions are removed again and some linked entries are removed; the
// next flush links only the survivors, in order, and the table goes on working.
TEST_F(EntityManagerTest, MixedAdditionsAndRemovalsBetweenFlushes)
{
    struct Case {
        const char* name;
        std::vector<int> linked;      // values added and flushed first
        std::vector<int> added;       // values added afterwards
        std::vector<int> removed;     // values whose removal is then requested
        std::vector<int> expected;    // the walk after the flush
    };
    const Case cases[] = {
        {"every new entry removed again", {}, {1, 2, 3}, {1, 2, 3}, {}},
        {"one of the new entries removed", {}, {1, 2, 3}, {2}, {1, 3}},
        {"new and linked entries removed", {1, 2}, {3, 4, 5}, {1, 4}, {2, 3, 5}},
        {"every entry removed", {1, 2}, {3, 4}, {4, 1, 3, 2}, {}},
        {"only linked entries removed", {1, 2, 3}, {4}, {3, 1}, {2, 4}},
    };
    for (const Case& c : cases) {
        Table t;
        // Indexed by the value itself, so ids[4] is the id of the entry holding 4. The values used
        // here are 1 to 5; the other elements stay invalid ids.
        std::vector<EntityID> ids(10);
        for (int v : c.linked) ids[v] = t.Add(Tracked(v));
        t.Flush();
        for (int v : c.added) ids[v] = t.Add(Tracked(v));
        // In the third case 1 is already linked while 4 is still a pending addition, so one flush
        // has to unlink the first and leave out the second, giving 2, 3, 5.
        for (int v : c.removed) EXPECT_TRUE(t.Remove(ids[v])) << c.name;
        t.Flush();
        EXPECT_EQ(Walk(t), c.expected) << c.name;
        EXPECT_EQ(t.Count(), c.expected.size()) << c.name;
        // The order stays whole: a later addition joins at the tail, and removing the survivors
        // empties it.
        const EntityID last = t.Add(Tracked(9));
        t.Flush();
        std::vector<int> withTail = c.expected;
        withTail.push_back(9);
        EXPECT_EQ(Walk(t), withTail) << c.name;
        for (int v : c.expected) t.Remove(ids[v]);
        t.Remove(last);
        t.Flush();
        EXPECT_EQ(t.Begin(), 0u) << c.name;
        EXPECT_EQ(t.GetPool().Count(), 0u) << c.name;
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(EntityManagerTest, UnlinkingKeepsTheOrderWhereverTheEntrySits)
{
    struct Case {
        const char* name;
        std::vector<int> removeValues;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"head", {1}, {2, 3, 4, 5}},
        {"tail", {5}, {1, 2, 3, 4}},
        {"middle", {3}, {1, 2, 4, 5}},
        {"head and tail", {1, 5}, {2, 3, 4}},
        {"neighbours", {2, 3}, {1, 4, 5}},
        {"all but one", {1, 2, 4, 5}, {3}},
        {"all", {3, 1, 5, 2, 4}, {}},
    };
    for (const Case& c : cases) {
        Table t;
        std::vector<EntityID> ids;
        for (int v = 1; v <= 5; ++v) ids.push_back(t.Add(Tracked(v)));
        t.Flush();
        // Values start at 1 and the vector at 0, so value v has its id at v - 1. The entries are
        // linked by now, so each removal really cuts the chain, at its head, its tail or between
        // two neighbours.
        for (int v : c.removeValues) EXPECT_TRUE(t.Remove(ids[v - 1])) << c.name;
        t.Flush();
        EXPECT_EQ(Walk(t), c.expected) << c.name;
        // A later addition joins at the tail, after the survivors.
        t.Add(Tracked(9));
        t.Flush();
        std::vector<int> withTail = c.expected;
        withTail.push_back(9);
        EXPECT_EQ(Walk(t), withTail) << c.name;
    }
    // Each table left its scope with entries still linked, at least the 9, so a zero here also
    // depends on the destructor having released them.
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(EntityManagerTest, ClearOnEmptyAndFullTables)
{
    table.Clear();
    EXPECT_EQ(table.Begin(), 0u);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.ElementCount(), 1);

    // The pool hands out slots in buffers of 64, so 70 entries make it use more than one, and
    // Clear has to return slots across buffers.
    for (int v = 0; v < 70; ++v) table.Add(Tracked(v));
    table.Flush();
    table.Add(Tracked(100)); // pending addition
    table.Remove(EntityID(1, 0)); // pending removal
    table.Clear();
    EXPECT_EQ(table.Begin(), 0u);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(table.GetPool().Count(), 0u);
    EXPECT_EQ(table.GetPool().FreeCount(), 64 * table.GetPool().BufferCount()) << "every pool slot is free";
    // Seventy flushed entries plus the pending one make 71 indices. Clear frees them but keeps the
    // slots, so the table can be filled again without growing.
    EXPECT_EQ(table.FreeIndexCount(), 71);
    EXPECT_EQ(table.PendingAddCount(), 0);
    EXPECT_EQ(table.PendingRemoveCount(), 0);
}

TEST_F(EntityManagerTest, DestructorReleasesEverything)
{
    {
        // One entry is linked and one still pending when the scope closes; the destructor has to
        // release both kinds, not only those the walk can reach.
        Table local;
        local.Add(Tracked(1));
        local.Flush();
        local.Add(Tracked(2));
        EXPECT_EQ(Tracked::alive, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(EntityManagerTest, AddEntityTakesAPoolObjectAndLinksItAtFlush)
{
    // The object is built directly in the table's own pool, and AddEntity takes over the pointer
    // without copying. From then on the table owns it and destroys it, here through Clear in
    // TearDown.
    Tracked* object = table.GetPool().New(77);
    const EntityID id = table.AddEntity(object);
    EXPECT_EQ(table.Get(id), object);
    EXPECT_EQ(table.PendingAddCount(), 1);
    table.Flush();
    EXPECT_EQ(Walk(table), (std::vector<int>{77}));
}

TEST_F(EntityManagerTest, ForEachVisitsLiveEntriesWithTheirIds)
{
    const EntityID a = table.Add(Tracked(1));
    const EntityID b = table.Add(Tracked(2));
    const EntityID c = table.Add(Tracked(3));
    table.Flush();
    std::vector<EntityID> visited;
    table.ForEach([&](const EntityID& id, Tracked& t) {
        visited.push_back(id);
        // Removing b while a is being visited hides b from the rest of the same pass, just as in a
        // walk by index.
        if (t.value == 1) table.Remove(b);
    });
    EXPECT_EQ(visited, (std::vector<EntityID>{a, c}));
}

// Scripts add and remove listeners by the thousand between two firings. Lists that regrow by one
// element per call copy themselves each time: 20,000 additions and removals would then allocate
// gigabytes. Grown geometrically, each entry costs a bounded number of bytes.
TEST_F(EntityManagerTest, AddsAndRemovesBetweenFlushesAllocateInProportion)
{
    constexpr int kEntries = 20000;
    std::vector<EntityID> ids;
    // Reserved before the measurement starts, so that the growth of this vector does not count
    // towards the table's bytes.
    ids.reserve(kEntries);
    const unsigned long long before = KvTest::NewBytes();
    for (int v = 0; v < kEntries; ++v) ids.push_back(table.Add(Tracked(v)));
    for (const EntityID& id : ids) ASSERT_TRUE(table.Remove(id));
    // With lists of 4-byte entries regrown by one each time, the copies alone would add up to
    // about 20,000 * 20,000 / 2 * 4 = 800 MB, or 40,000 bytes per entry, far above the limit of
    // 400.
    const unsigned long long perEntry = (KvTest::NewBytes() - before) / kEntries;
    EXPECT_LT(perEntry, 400u);
    // A removal does not cancel its pending addition; both requests stay queued until the flush
    // sorts them out.
    EXPECT_EQ(table.PendingAddCount(), kEntries);
    EXPECT_EQ(table.PendingRemoveCount(), kEntries);

    table.Flush();
    EXPECT_EQ(table.Begin(), 0u);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(table.FreeIndexCount(), kEntries);
}
