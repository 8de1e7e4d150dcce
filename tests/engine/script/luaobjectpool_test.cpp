// Per-thread pools of the values handed to Lua, and listener ids copied into them.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "script/luaobjectpool.h"
#include "support/kvluatest.h"

using Kelvane::EntityID;
using Kelvane::LuaObjectPool;
using Kelvane::ObjectPool;

namespace {

// Checks that a pool belongs to one thread and one value type, that a listener id handed to Lua is
// a copy in the calling thread's pool, and what remains when a thread ends. Helper threads write
// their findings through captured references to locals of the test, which are read after join().
// This plain type gives a second pool to hold beside the id pool.
struct Value {
    int a = 0;
    double b = 0;
};

TEST(LuaObjectPool, EachThreadHasItsOwnPoolOfEachType)
{
    ObjectPool<Value>& mine = LuaObjectPool<Value>::ThreadInstance();
    EXPECT_EQ(&mine, &LuaObjectPool<Value>::ThreadInstance()) << "one pool per thread and type";
    EXPECT_NE(static_cast<void*>(&mine), static_cast<void*>(&LuaObjectPool<EntityID>::ThreadInstance()));
    ObjectPool<Value>* other = nullptr;
    // Starts at 1 so that the expected 0 can only have been written by the thread.
    unsigned otherCount = 1;
    std::thread thread([&] {
        other = &LuaObjectPool<Value>::ThreadInstance();
        otherCount = other->Count();
    });
    thread.join();
    EXPECT_NE(other, &mine);
    EXPECT_EQ(otherCount, 0u) << "a thread's pool starts empty";
}

TEST(LuaObjectPool, ListenerIdsAreCopiedIntoTheThreadsPool)
{
    ObjectPool<EntityID>& pool = LuaObjectPool<EntityID>::ThreadInstance();
    const unsigned before = pool.Count();
    // The last id fills its 32-bit and 64-bit parts, so a copy that narrowed either one would
    // compare unequal.
    const EntityID ids[] = {EntityID(), EntityID(1, 0), EntityID(0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull)};
    for (const EntityID& id : ids) {
        auto* slot = static_cast<EntityID*>(Kelvane::AddListenerIDToLuaObjectPool(id));
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(pool.Owns(slot));
        EXPECT_EQ(*slot, id);
        EXPECT_EQ(pool.Count(), before + 1);
        // Giving the slot back returns the count to its start, which lets the next id expect
        // before + 1 again.
        pool.Delete(slot);
    }
    EXPECT_EQ(pool.Count(), before);
}

TEST(LuaObjectPool, AThreadThatEndsWithValuesStillLentGoesOnWithAWarning)
{
    LuaTest::LogCapture log;
    const EntityID* lent = nullptr;
    std::thread thread([&] {
        lent = static_cast<const EntityID*>(Kelvane::AddListenerIDToLuaObjectPool(EntityID(7, 9)));
        LuaObjectPool<Value>::ThreadInstance().New(); // a second type, also still lent
    });
    thread.join();
    EXPECT_TRUE(log.Contains("value(s) still lent to Lua when the thread ended")) << log.Text();
    // Each pool is named by its readable type.
    EXPECT_TRUE(log.Contains("LuaObjectPool<Kelvane::EntityID>: 1 value(s)")) << log.Text();
    EXPECT_TRUE(log.Contains("LuaObjectPool<(anonymous namespace)::Value>: 1 value(s)")) << log.Text();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(*lent, EntityID(7, 9)) << "the slot stays readable: the pool was left allocated";

    bool cleanEnd = false;
    std::thread clean([&] {
        auto& pool = LuaObjectPool<Value>::ThreadInstance();
        pool.Delete(pool.New());
        // Read inside the thread, while its pool still exists.
        cleanEnd = pool.Count() == 0;
    });
    clean.join();
    EXPECT_TRUE(cleanEnd);
}

} // namespace
