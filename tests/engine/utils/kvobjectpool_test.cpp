/*
 * Tests a pool that hands out object slots from blocks of 64 and takes them back through Delete.
 * The element types are chosen to expose one property each: Tracked counts live objects,
 * ThrowsOnNegative fails during construction, and OverAligned needs stricter alignment than usual.
 * The tests cover slot order and reuse, growth by blocks, object lifetime, and which addresses
 * Owns accepts. Tracked's counter is shared by the tests that use it, so each must leave it at
 * zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/kvobjectpool.h"

using Kelvane::ObjectPool;

namespace {

// Counts constructions and destructions of live instances.
struct Tracked {
    static int alive;
    int value;
    std::string text;
    explicit Tracked(int v = 0, std::string t = "") : value(v), text(std::move(t)) { ++alive; }
    // Written out so that copies are counted too. The implicit copy constructor would not raise
    // the counter, yet the destructor would still lower it. Declaring it also means that there is
    // no implicit move constructor, so moves are counted here as well.
    Tracked(const Tracked& o) : value(o.value), text(o.text) { ++alive; }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

struct ThrowsOnNegative {
    explicit ThrowsOnNegative(int v)
    {
        if (v < 0) throw std::invalid_argument("negative");
    }
};

// Three doubles take 24 bytes, and the alignment of 32 pads the size to 32.
struct alignas(32) OverAligned {
    double d[3];
};

// Each slot is either free or handed out, so the two counts add up to 64 per block. After 65
// allocations that is 63 + 65 = 128 for two blocks.
template <class T>
void ExpectInvariant(const ObjectPool<T>& pool)
{
    EXPECT_EQ(static_cast<unsigned>(pool.FreeCount()) + pool.Count(),
              ObjectPool<T>::kCount * static_cast<unsigned>(pool.BufferCount()));
}

} // namespace

TEST(ObjectPool, FreshBlockHandsOutAscendingAddresses)
{
    ObjectPool<Tracked> pool;
    std::vector<Tracked*> taken;
    for (int i = 0; i < 64; ++i) taken.push_back(pool.New(i));
    EXPECT_EQ(pool.BufferCount(), 1);
    // Neighbours differ by exactly one element, so slots lie side by side with no header between
    // them. The Owns tests below rely on this order.
    for (int i = 1; i < 64; ++i) EXPECT_EQ(taken[i], taken[i - 1] + 1) << "slot " << i;
    for (Tracked* t : taken) pool.Delete(t);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(ObjectPool, LastFreedIsReusedFirst)
{
    ObjectPool<Tracked> pool;
    Tracked* a = pool.New(1);
    Tracked* b = pool.New(2);
    pool.Delete(a);
    pool.Delete(b);
    // Freed slots come back last in, first out: b was freed after a, so it is on top. No second
    // block is needed.
    EXPECT_EQ(pool.New(3), b);
    EXPECT_EQ(pool.New(4), a);
    EXPECT_EQ(pool.Count(), 2u);
    EXPECT_EQ(pool.BufferCount(), 1);
    pool.Delete(a);
    pool.Delete(b);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(ObjectPool, SixtyFifthAllocationAddsABlockAndInvariantHoldsThroughout)
{
    ObjectPool<Tracked> pool;
    ExpectInvariant(pool);
    std::vector<Tracked*> taken;
    for (int i = 0; i < 64; ++i) {
        taken.push_back(pool.New(i));
        ExpectInvariant(pool);
    }
    EXPECT_EQ(pool.BufferCount(), 1);
    EXPECT_EQ(pool.FreeCount(), 0);
    // The first block is full, so this call adds a block of 64 and takes one slot from it, leaving
    // 63 free.
    taken.push_back(pool.New(64));
    ExpectInvariant(pool);
    EXPECT_EQ(pool.BufferCount(), 2);
    EXPECT_EQ(pool.FreeCount(), 63);
    EXPECT_EQ(pool.Count(), 65u);
    for (int i = 0; i < 65; ++i) EXPECT_EQ(taken[i]->value, i);
    for (Tracked* t : taken) {
        pool.Delete(t);
        ExpectInvariant(pool);
    }
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.BufferCount(), 2) << "blocks are kept until the pool is destroyed";
}

TEST(ObjectPool, ConstructsWithArgumentsAndDestroysOnDelete)
{
    // The counter is static, so it is set to a known start in case an earlier test left it off
    // zero.
    Tracked::alive = 0;
    {
        ObjectPool<Tracked> pool;
        Tracked* t = pool.New(7, "seven");
        EXPECT_EQ(t->value, 7);
        EXPECT_EQ(t->text, "seven");
        const Tracked original(9, "copied");
        Tracked* c = pool.New(original);
        EXPECT_EQ(c->text, "copied");
        // The three are t, the local original and its pooled copy c.
        EXPECT_EQ(Tracked::alive, 3);
        pool.Delete(t);
        EXPECT_EQ(Tracked::alive, 2);
        pool.Delete(nullptr); // does nothing
        EXPECT_EQ(pool.Count(), 1u);
        // c is still handed out when the pool goes: the owner must have returned it, the pool
        // does not destroy it.
    }
    // Leaving the scope destroyed original, which took the counter from 2 to 1. What remains is c.
    EXPECT_EQ(Tracked::alive, 1) << "only the pooled object still handed out is left undestroyed";
    // Sets the count back, because other tests expect zero at their end.
    Tracked::alive = 0;
}

TEST(ObjectPool, ThrowingConstructorGivesTheSlotBack)
{
    ObjectPool<ThrowsOnNegative> pool;
    ThrowsOnNegative* first = pool.New(1);
    // Freeing first puts its slot on top of the free list, so the failing New below must try that
    // very slot.
    pool.Delete(first);
    EXPECT_THROW(pool.New(-1), std::invalid_argument);
    EXPECT_EQ(pool.Count(), 0u);
    ExpectInvariant(pool);
    // Getting the same address shows that the failed slot went back on top of the list instead of
    // being lost.
    EXPECT_EQ(pool.New(2), first) << "the slot tried by the failed construction is handed out next";
}

TEST(ObjectPool, SlotsAreAlignedForTheType)
{
    ObjectPool<OverAligned> pool;
    std::vector<OverAligned*> taken;
    // 70 objects go past the 64 of the first block, so the alignment of a second block is checked
    // as well.
    for (int i = 0; i < 70; ++i) {
        taken.push_back(pool.New());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.back()) % alignof(OverAligned), 0u) << "slot " << i;
    }
    for (OverAligned* p : taken) pool.Delete(p);
}

TEST(ObjectPool, OwnsOnlyItsOwnSlots)
{
    ObjectPool<int> pool;
    ObjectPool<int> other;
    int* mine = pool.New(1);
    int* theirs = other.New(2);
    int local = 0;
    struct Case {
        const char* name;
        const int* pointer;
        bool owned;
    };
    // In a fresh pool the first object takes slot 0, so mine + 63 is the block's last slot and
    // mine + 64 lies just past it. Owns asks whether an address is a slot of the pool, not whether
    // the slot is in use: slot 63 was never handed out and still counts.
    const Case cases[] = {
        {"own slot", mine, true},
        {"last slot of own block", mine + 63, true},
        {"past own block", mine + 64, false},
        {"other pool's slot", theirs, false},
        {"stack variable", &local, false},
        {"inside a slot", reinterpret_cast<const int*>(reinterpret_cast<const char*>(mine) + 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(pool.Owns(c.pointer), c.owned) << c.name;
    pool.Delete(mine);
    other.Delete(theirs);
}

// With many blocks, wherever the allocator put them: exactly the slots handed out are owned; no
// address inside a slot, just before or past a block, or of another pool is.
TEST(ObjectPool, OwnsAcrossManyBlocks)
{
    struct Slot {
        double a, b, c; // 24 bytes: slot boundaries fall off the allocator's 16-byte grid
    };
    ObjectPool<Slot> pool;
    ObjectPool<Slot> other;
    std::vector<Slot*> mine, theirs;
    // Taking turns makes the two pools request their blocks alternately, so their address ranges
    // are likely to mix. 2560 objects fill exactly 40 blocks each, leaving no free slot that Owns
    // would accept but the set would lack.
    for (int i = 0; i < 64 * 40; ++i) {
        mine.push_back(pool.New());
        theirs.push_back(other.New());
    }
    ASSERT_EQ(pool.BufferCount(), 40);
    const std::set<const Slot*> owned(mine.begin(), mine.end());
    const auto shifted = [](const Slot* s, long bytes) {
        return reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(s) + bytes);
    };
    // Each slot adds itself, its counterpart in the other pool and an address 8 bytes inside it.
    // As slots are handed out in ascending order, indexes 0 and 63 of each group of 64 are the
    // block's ends, whose outer neighbours are probed too.
    std::vector<const Slot*> probes{nullptr};
    for (size_t i = 0; i < mine.size(); ++i) {
        probes.push_back(mine[i]);
        probes.push_back(theirs[i]);
        probes.push_back(shifted(mine[i], 8));
        if (i % 64 == 0) probes.push_back(mine[i] - 1);
        if (i % 64 == 63) probes.push_back(mine[i] + 1);
    }
    // The expected answer is looked up in the set, not fixed per probe, because the address next
    // to a block may happen to be a slot of another block of the same pool. ASSERT stops at the
    // first mismatch, as there are 7761 probes.
    for (const Slot* p : probes) ASSERT_EQ(pool.Owns(p), owned.count(p) == 1) << p;
    for (Slot* s : mine) pool.Delete(s);
    for (Slot* s : theirs) other.Delete(s);
}
