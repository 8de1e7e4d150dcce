/*
 * Exercises an entity manager end to end: handles and unique ids, deferred adding and removal,
 * pooled memory, sub-stepped moves against a collider, and the client's map from server ids to
 * local copies. Entities come from TestManager::Make, are marked by Remove, and leave or join the
 * walks when Prepare flushes the table. A handle is a pair of entity id and unique id, and both
 * must match for it to resolve. Entity ids count from one while the table's own indexes count from
 * zero, so entity 1 sits at index 0. The payload number tells entities apart in walks, and a
 * global destructor counter shows when objects are really destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "entities/active.h"
#include "entities/clientmanager.h"
#include "entities/cliententityidmap.h"
#include "entities/collider.h"
#include "entities/handletable.h"
#include "entities/manager.h"

using namespace EntityNS;

namespace {

// Shared by all tests in the process and raised by every TestEntity destructor, so a test that
// reads it must first set it to zero, after any setup that may destroy entities.
int g_destroyed = 0;

struct TestEntity : Active {
    // The sweep tests depend on this flag: an entity without it is never handed to the collider.
    TestEntity() { SetControl(CONTROL_CHECK_BLOCK, true); }
    ~TestEntity() { ++g_destroyed; }
    int payload = 0;
};

// A manager that lets the tests make and free entities and records its pre-updates.
class TestManager : public Manager<TestEntity> {
public:
    explicit TestManager(bool isServer = true, Collider* collider = nullptr) : Manager(isServer, collider) {}
    // The default state puts the entity into walks at once, while ENTRY_ADDED holds it back until
    // the next Prepare. The payload is written after Create returns, so code running inside Create
    // still sees 0.
    TestEntity* Make(int payload, int32_t state = ENTRY_LIVE)
    {
        TestEntity* e = Create(state);
        e->payload = payload;
        return e;
    }
    // Frees at once instead of waiting for Prepare, and returns false when the id names no entry
    // that can be freed. Pointers to the entity are dead after a true result.
    bool FreeNow(int32_t entityID) { return DestroyNow(entityID); }
    void PreUpdateEntity(TestEntity& e) override { preUpdated.push_back(e.payload); }
    // The payloads a walk sees, in order.
    std::vector<int> Walk()
    {
        std::vector<int> seen;
        ForEachLive([&](TestEntity& e) { seen.push_back(e.payload); });
        return seen;
    }
    std::vector<int> preUpdated;
};

// Layers the client manager over TestManager, so Make, FreeNow and Walk work here too. It is built
// as a non-server without a collider, so nothing is swept.
class TestClientManager : public ClientManager<TestEntity, TestManager> {
public:
    TestClientManager() : ClientManager(false, nullptr) {}
};

// Records where every sweep starts from and ends, and kills the entity at a chosen step.
class RecordingCollider : public Collider {
public:
    // The start point is recorded before the kill is applied, so the killing step itself counts in
    // steps. killAtStep counts from one, and its default of -1 never matches because the size is
    // at least 1 here.
    bool Move(Active& e, bool passPlatforms) override
    {
        steps.push_back({e.x, e.y});
        platforms.push_back(passPlatforms);
        e.resolved.x = e.x;
        e.resolved.y = e.y;
        if (static_cast<int>(steps.size()) == killAtStep) e.SetState(STATE_KILLED, true);
        return succeed;
    }
    struct Point {
        double x, y;
    };
    std::vector<Point> steps;
    std::vector<bool> platforms;
    int killAtStep = -1;
    // When false, the sweep is still recorded but reported as failed, which must keep OnCollide
    // from being called.
    bool succeed = true;
};

class CollidingManager : public TestManager {
public:
    using TestManager::TestManager;
    // The payload is the array index, so entities in this manager need payloads from 0 to 7.
    // Unlike a real response, this does not copy the resolved position back to the entity.
    void OnCollide(TestEntity& e) override { ++collided[e.payload]; }
    int collided[8] = {};
};

} // namespace

TEST(HandleTableTest, InsertWritesHandlesFromIndexOneAndStampsRisingUniqueIds)
{
    TestManager m;
    TestEntity* a = m.Make(1);
    TestEntity* b = m.Make(2);
    EXPECT_EQ(a->entityID, 1);
    EXPECT_EQ(b->entityID, 2);
    EXPECT_EQ(a->uniqueID, 1u);
    EXPECT_EQ(b->uniqueID, 2u);
    EXPECT_EQ(m.Resolve({1, 1}), a);
    EXPECT_EQ(m.Resolve({2, 2}), b);
    EXPECT_EQ(m.Table().LiveCount(), 2);
    // Head and Tail are table indexes, one lower than the entity ids 1 and 2.
    EXPECT_EQ(m.Table().Head(), 0);
    EXPECT_EQ(m.Table().Tail(), 1);
}

TEST(HandleTableTest, HandlesOutsideTheTableOrOfAnotherGenerationResolveToNothing)
{
    TestManager m;
    TestEntity* a = m.Make(1);
    struct Row {
        UNIQUE_ENTITY handle;
        bool resolves;
    } rows[] = {
        {{1, 1}, true},
        {{0, 1}, false},       // index 0 is no entity
        {{0, 0}, false},
        {{-1, 1}, false},      // negative
        {{2, 1}, false},       // beyond the table
        {{std::numeric_limits<int32_t>::max(), 1}, false},
        {{std::numeric_limits<int32_t>::min(), 1}, false},
        {{1, 2}, false},       // another generation
        {{1, 0}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.handle.entityID << "/" << r.handle.uniqueID);
        EXPECT_EQ(m.Resolve(r.handle), r.resolves ? a : nullptr);
        EXPECT_EQ(m.Table().IsValid(r.handle), r.resolves);
    }
    EXPECT_TRUE(m.Table().IsSlotAlive(1));
    EXPECT_FALSE(m.Table().IsSlotAlive(0));
    EXPECT_FALSE(m.Table().IsSlotAlive(2));
}

TEST(HandleTableTest, FreedEntriesAreReusedLastFreedFirstWithNewUniqueIds)
{
    TestManager m;
    for (int i = 1; i <= 4; ++i) m.Make(i);
    const UNIQUE_ENTITY second{2, 2}, third{3, 3};
    m.Remove(*m.GetByEntityID(2));
    m.Remove(*m.GetByEntityID(3));
    // Entries join the free list only at this flush. Without it the two Makes below would append
    // new entries instead of reusing 2 and 3.
    m.Prepare();
    EXPECT_EQ(m.Resolve(second), nullptr);
    EXPECT_EQ(m.Resolve(third), nullptr);
    // The free list is last in, first out: entry 3 was unlinked after entry 2.
    TestEntity* c = m.Make(30);
    TestEntity* d = m.Make(20);
    EXPECT_EQ(c->entityID, 3);
    EXPECT_EQ(d->entityID, 2);
    // The first four entities took unique ids 1 to 4, and reuse does not turn the counter back, so
    // the next two get 5 and 6.
    EXPECT_EQ(c->uniqueID, 5u);
    EXPECT_EQ(d->uniqueID, 6u);
    EXPECT_EQ(m.Resolve(third), nullptr) << "an old handle to a reused entry finds nothing";
    EXPECT_EQ(m.Resolve({3, 5}), c);
    EXPECT_EQ(m.Walk(), (std::vector<int>{1, 4, 30, 20})) << "walks keep insertion order";
    EXPECT_EQ(m.Table().Length(), 4) << "no entry was appended while free ones were left";
}

TEST(HandleTableTest, RemovalAndAdditionWaitForTheFlush)
{
    TestManager m;
    TestEntity* a = m.Make(1);
    TestEntity* b = m.Make(2);
    g_destroyed = 0;
    m.Remove(*a);
    // This takes entry 3, not the entry of the entity just removed, because that one is not free
    // before the flush.
    TestEntity* c = m.Make(3, ENTRY_ADDED);
    // Neither the removed nor the added entity is walked in this tick; the removed object is
    // still in memory but its handle no longer resolves.
    EXPECT_EQ(m.Walk(), (std::vector<int>{2}));
    EXPECT_EQ(a->payload, 1);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(m.Resolve({1, 1}), nullptr);
    EXPECT_EQ(m.Resolve({3, 3}), c) << "an added entity resolves before it is walked";
    EXPECT_EQ(m.PoolCount(), 3u);

    m.Prepare();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(m.PoolCount(), 2u);
    EXPECT_EQ(m.Walk(), (std::vector<int>{2, 3}));
    // Pre-updates run after the flush within Prepare: the removed entity 1 is absent and the added
    // entity 3 is already included.
    EXPECT_EQ(m.preUpdated, (std::vector<int>{2, 3}));
    EXPECT_EQ(m.Resolve({2, 2}), b);
}

TEST(HandleTableTest, EntitiesMadeOrRemovedDuringAWalkDoNotDisturbIt)
{
    TestManager m;
    for (int i = 1; i <= 3; ++i) m.Make(i);
    std::vector<int> seen;
    // Entity 2 is removed while the walk still stands on entity 1, so the walk must judge an entry
    // when it reaches it, not from a list taken beforehand.
    m.ForEachLive([&](TestEntity& e) {
        seen.push_back(e.payload);
        if (e.payload == 1) {
            m.Remove(*m.GetByEntityID(2));
            m.Make(10, ENTRY_ADDED);
        }
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    m.Prepare();
    EXPECT_EQ(m.Walk(), (std::vector<int>{1, 3, 10}));
}

TEST(HandleTableTest, EntitiesMadeLiveAreWalkedAtOnce)
{
    TestManager m;
    m.Make(1);
    std::vector<int> seen;
    m.ForEachLive([&](TestEntity& e) {
        seen.push_back(e.payload);
        // The condition matters: new live entities join the end of the walk in progress, so making
        // one on every visit would never let it finish.
        if (e.payload == 1) m.Make(2, ENTRY_LIVE);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(HandleTableTest, TheUniqueIdCounterSkipsTheAllOnesValue)
{
    TestManager m;
    // The counter holds the last id given out and is stepped before stamping: 0xFFFFFFFD gives
    // 0xFFFFFFFE, then 0xFFFFFFFF is passed over and 0 comes next.
    m.Table().SetUniqueCounter(0xFFFFFFFDu);
    EXPECT_EQ(m.Make(1)->uniqueID, 0xFFFFFFFEu);
    EXPECT_EQ(m.Make(2)->uniqueID, 0u) << "wraps from 0xFFFFFFFE to 0";
    EXPECT_EQ(m.Make(3)->uniqueID, 1u);
}

TEST(HandleTableTest, CapacityGrowsByAtLeastFourThenDoubles)
{
    HandleTable<TestEntity> t;
    // The vector owns the objects and the table holds only their addresses, so it is sized up
    // front and must not grow while they are inserted.
    std::vector<TestEntity> objects(20);
    std::vector<int32_t> capacities;
    for (TestEntity& e : objects) {
        t.Insert(&e, ENTRY_LIVE);
        capacities.push_back(t.Capacity());
    }
    // Index i holds the capacity after insert i + 1, so growth shows at the 1st, 5th, 9th and 17th
    // insert, each time the table was full.
    EXPECT_EQ(capacities[0], 4);
    EXPECT_EQ(capacities[4], 8);
    EXPECT_EQ(capacities[8], 16);
    EXPECT_EQ(capacities[16], 32);
    t.Reserve(100);
    // Doubling 32 would give only 64, which is less than the 100 asked for.
    EXPECT_EQ(t.Capacity(), 100) << "a request larger than the doubling is taken as it is";
    t.Reserve(0, true);
    EXPECT_EQ(t.Length(), 0);
    EXPECT_EQ(t.Capacity(), 0);
}

TEST(HandleTableTest, AnImmediateRemovalFreesAtOnceAndFreesNothingTwice)
{
    TestManager m;
    m.Make(1);
    TestEntity* b = m.Make(2);
    g_destroyed = 0;
    EXPECT_TRUE(m.FreeNow(b->entityID));
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(m.PoolCount(), 1u);
    EXPECT_EQ(m.Walk(), (std::vector<int>{1}));
    // The id is written out because b points to a freed object and may no longer be read.
    EXPECT_FALSE(m.FreeNow(2)) << "the entry is free now";
    EXPECT_FALSE(m.FreeNow(0));
    EXPECT_FALSE(m.FreeNow(-5));
    EXPECT_FALSE(m.FreeNow(99));
    m.Prepare();
    EXPECT_EQ(g_destroyed, 1);
    // The free head is a table index, so 1 means entity id 2. The flush neither destroyed the
    // object again nor lost the free entry.
    EXPECT_EQ(m.Table().FreeHead(), 1);
}

TEST(HandleTableTest, ClearFreesEveryEntityInEveryState)
{
    TestManager m;
    m.Make(1);
    m.Make(2, ENTRY_ADDED);
    // Removed but not flushed, so Clear meets one live, one added and one removed entity, and must
    // destroy all three.
    m.Remove(*m.Make(3));
    g_destroyed = 0;
    m.Clear();
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(m.PoolCount(), 0u);
    EXPECT_EQ(m.Table().LiveCount(), 0);
    EXPECT_EQ(m.Table().Length(), 0);
    EXPECT_EQ(m.Table().Head(), -1);
    EXPECT_EQ(m.Table().FreeHead(), -1);
    EXPECT_EQ(m.Make(4)->entityID, 1) << "a cleared table starts again at entry 0";
}

TEST(HandleTableTest, TheManagerFreesWhatItStillHoldsWhenDestroyed)
{
    g_destroyed = 0;
    {
        // The inner scope runs the manager's destructor before the counter is checked.
        TestManager m;
        m.Make(1);
        m.Make(2, ENTRY_ADDED);
    }
    EXPECT_EQ(g_destroyed, 2);
}

TEST(EntityPoolTest, ObjectsComeSixtyFourToABlockAndFreedOnesAreReusedFirst)
{
    TestManager m;
    std::vector<TestEntity*> made;
    for (int i = 0; i < 65; ++i) made.push_back(m.Make(i));
    // The loop stops at 63 because the 65th object opens a second block, whose address bears no
    // relation to the first.
    for (int i = 1; i < 64; ++i) EXPECT_EQ(made[i], made[i - 1] + 1) << "ascending addresses in one block";
    // Kept only to compare addresses; the object is gone after Prepare.
    TestEntity* freed = made[10];
    m.Remove(*freed);
    m.Prepare();
    EXPECT_EQ(m.PoolCount(), 64u);
    EXPECT_EQ(m.Make(100), freed) << "the freed object's memory is handed out next";
}

TEST(EntityMoveTest, SubStepsSweepFromThePreviousPositionAlongTheStraightPath)
{
    RecordingCollider collider;
    CollidingManager m(true, &collider);
    TestEntity* e = m.Make(1);
    e->previous.x = 0;
    e->previous.y = 100;
    e->x = 30;
    e->y = 130;
    // Step k of 3 ends at previous + (position - previous) * k / 3, so x goes 0 + 30 * k / 3 = 10,
    // 20, 30. The last step lands on the position the entity had before the move.
    e->subSteps = 3;
    m.Update();
    ASSERT_EQ(collider.steps.size(), 3u);
    EXPECT_DOUBLE_EQ(collider.steps[0].x, 10);
    EXPECT_DOUBLE_EQ(collider.steps[1].x, 20);
    EXPECT_DOUBLE_EQ(collider.steps[2].x, 30);
    EXPECT_DOUBLE_EQ(collider.steps[2].y, 130);
    EXPECT_EQ(m.collided[1], 3);
    EXPECT_EQ(e->subSteps, 3);
    EXPECT_FALSE(collider.platforms[0]) << "Update moves without passing platforms";
}

TEST(EntityMoveTest, AKillEndsTheSubStepsAndRecordsTheStepReached)
{
    RecordingCollider collider;
    collider.killAtStep = 2;
    CollidingManager m(true, &collider);
    TestEntity* e = m.Make(1);
    e->x = 30;
    e->subSteps = 3;
    m.MoveAll(true);
    EXPECT_EQ(collider.steps.size(), 2u);
    // The count drops from 3 to the step at which the kill happened, so later readers see how far
    // the entity got.
    EXPECT_EQ(e->subSteps, 2);
    EXPECT_TRUE(collider.platforms[0]);

    // Already killed: no step at all, and the count records the first step.
    collider.steps.clear();
    e->subSteps = 3;
    m.MoveAll(false);
    EXPECT_TRUE(collider.steps.empty());
    // The kill is tested before each sweep, so the loop stops at step 1 with nothing swept and
    // still writes that number.
    EXPECT_EQ(e->subSteps, 1);
}

TEST(EntityMoveTest, WhoIsSweptAndWhenTheResultIsApplied)
{
    struct Row {
        const char* name;
        bool isServer;
        // Flag masks applied on top of what the TestEntity constructor set; 0 changes nothing.
        uint8_t setControl, clearControl;
        int subSteps;
        bool colliderSucceeds;
        int sweeps, collisions;
    } rows[] = {
        {"server entity, no sub-steps", true, 0, 0, 0, true, 1, 1},
        {"negative sub-steps count as none", true, 0, 0, -4, true, 1, 1},
        {"inactive", true, CONTROL_INACTIVE, 0, 0, true, 0, 0},
        {"no block collision", true, 0, CONTROL_CHECK_BLOCK, 0, true, 0, 0},
        {"client, not client-moved", false, 0, 0, 0, true, 0, 0},
        {"client, client-moved", false, CONTROL_CLIENT_MOVED, 0, 0, true, 1, 1},
        {"failed sweep applies nothing", true, 0, 0, 0, false, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new collider and manager for each row keep the sweep and collision counts from
        // carrying over.
        RecordingCollider collider;
        collider.succeed = r.colliderSucceeds;
        CollidingManager m(r.isServer, &collider);
        TestEntity* e = m.Make(1);
        e->SetControl(r.setControl, true);
        e->SetControl(r.clearControl, false);
        e->subSteps = r.subSteps;
        m.Update();
        EXPECT_EQ(static_cast<int>(collider.steps.size()), r.sweeps);
        EXPECT_EQ(m.collided[1], r.collisions);
    }
    // Without a collider nothing is swept.
    CollidingManager bare(true, nullptr);
    bare.Make(1);
    bare.Update();
    EXPECT_EQ(bare.collided[1], 0);
}

TEST(ClientEntityIdMapTest, SettingAnIdGrowsTheMapWithEmptyPairs)
{
    ClientEntityIdMap map;
    EXPECT_TRUE(map.Set(100, {7, 55}));
    // The server id is used directly as the index, so id 100 needs 101 pairs. The filler pairs
    // have local id 0, which means no copy.
    EXPECT_EQ(map.Count(), 101);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(map.Get(i).localEntityID, 0);
    EXPECT_EQ(map.Get(100).localEntityID, 7);
    EXPECT_TRUE(map.Set(3, {1, 9}));
    EXPECT_EQ(map.Count(), 101) << "a lower id does not shrink the map";
}

TEST(ClientEntityIdMapTest, ResolutionFollowsTheClientRule)
{
    ClientEntityIdMap map;
    map.Set(5, {2, 77});
    map.Set(6, {0, 78});
    struct Row {
        UNIQUE_ENTITY handle;
        int32_t local;
    } rows[] = {
        {{5, 77}, 2},
        {{5, 76}, 0},  // another generation
        {{6, 78}, 0},  // no copy
        {{0, 0}, 0},   // no entity
        {{7, 0}, 0},   // at the map's length
        {{-1, 77}, 0}, // negative ids compare as huge
        {{1 << 30, 77}, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(map.Resolve(r.handle), r.local) << r.handle.entityID << "/" << r.handle.uniqueID;
    map.Forget(5);
    EXPECT_EQ(map.Resolve({5, 77}), 0);
    map.Forget(1000);
    map.Forget(-1);
    // Forgetting empties a pair but does not shorten the map, and ids outside it neither grow it
    // nor fail. The highest id set was 6, hence 7 pairs.
    EXPECT_EQ(map.Count(), 7);
}

TEST(ClientEntityIdMapTest, IdsFromTheWireCannotMakeTheMapHuge)
{
    ClientEntityIdMap map;
    EXPECT_FALSE(map.Set(0, {1, 1}));
    EXPECT_FALSE(map.Set(-3, {1, 1}));
    EXPECT_FALSE(map.Set(ClientEntityIdMap::MAX_SERVER_ID + 1, {1, 1}));
    EXPECT_FALSE(map.Set(std::numeric_limits<int32_t>::max(), {1, 1}));
    // Refused ids are turned away before the map grows, so even the largest one costs no memory.
    // The limit itself is still accepted below.
    EXPECT_EQ(map.Count(), 0);
    EXPECT_TRUE(map.Set(ClientEntityIdMap::MAX_SERVER_ID, {1, 1}));
}

TEST(ClientManagerTest, ServerHandlesResolveThroughTheMapAndClearForgetsIt)
{
    TestClientManager m;
    TestEntity* copy = m.Make(1);
    // Overwrites the stamp Make gave, since a client's copy carries the server's unique id and the
    // handle is compared with that.
    copy->uniqueID = 500; // the server's
    m.IdMap().Set(40, {copy->entityID, 500});
    EXPECT_EQ(m.ResolveServerHandle({40, 500}), copy);
    EXPECT_EQ(m.ResolveServerHandle({40, 501}), nullptr);
    EXPECT_EQ(m.FindByServerID(40), copy);
    EXPECT_EQ(m.FindByServerID(41), nullptr);
    // A local entry freed behind the map's back resolves to nothing rather than a freed object.
    m.FreeNow(copy->entityID);
    // The map still holds a pair for server id 40, so this null comes from the check of the local
    // table.
    EXPECT_EQ(m.ResolveServerHandle({40, 500}), nullptr);
    EXPECT_EQ(m.FindByServerID(40), nullptr);
    m.Make(2);
    // Clear must empty the map along with the pool: local ids start again at 1, so an old pair
    // could otherwise point at an unrelated new entity.
    m.Clear();
    EXPECT_EQ(m.IdMap().Count(), 0);
    EXPECT_EQ(m.PoolCount(), 0u);
}
