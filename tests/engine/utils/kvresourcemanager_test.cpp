// ResourceManager: 1-based ids, last-freed-first reuse, refused stale ids, and the table kept
// whole while a loader thread registers and frees elements as the main thread reads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/kvtestutil.h"
#include "utils/kvresourcemanager.h"

using namespace Kelvane;

namespace {

// The value only tells elements apart in the checks; the id comes from the base and is set by the
// manager on Load.
struct Element : ResourceElement {
    explicit Element(int v = 0) : value(v) {}
    int value;
};

// Counts the calls that reach the virtual Unload, which shows that UnloadByID and UnloadAll go
// through an override too.
struct CountingManager : ResourceManager<Element> {
    int unloads = 0;
    void Unload(std::shared_ptr<Element> e) override
    {
        ++unloads;
        // The qualified name runs the base version, which does the actual freeing; an unqualified
        // call would recurse without end.
        ResourceManager<Element>::Unload(e);
    }
};

TEST(ResourceManager, IdsStartAtOneAndFreedIdsComeBackLastFreedFirst)
{
    ResourceManager<Element> m;
    auto a = std::make_shared<Element>(1), b = std::make_shared<Element>(2), c = std::make_shared<Element>(3);
    EXPECT_EQ(m.Load(a), 1u);
    EXPECT_EQ(m.Load(b), 2u);
    EXPECT_EQ(m.Load(c), 3u);
    EXPECT_EQ(b->GetID(), 2u);
    // Freed in the order 2, 3, so the next two loads get 3 and then 2.
    m.Unload(b);
    m.Unload(c);
    EXPECT_EQ(m.Load(std::make_shared<Element>(4)), 3u);
    EXPECT_EQ(m.Load(std::make_shared<Element>(5)), 2u);
    // Both loads reused freed slots, so the table did not grow past three.
    EXPECT_EQ(m.SlotCount(), 3);
    EXPECT_EQ(m.Get(2)->value, 5);
    // The unloaded element keeps its id and lives on in its holder.
    EXPECT_EQ(b->GetID(), 2u);
    EXPECT_EQ(b->value, 2);
}

TEST(ResourceManager, UnloadingTwiceOrAnotherManagersElementFreesNothingMore)
{
    ResourceManager<Element> m, other;
    auto a = std::make_shared<Element>(), b = std::make_shared<Element>();
    m.Load(a);
    m.Load(b);
    m.Unload(a);
    // Had the second call listed id 1 as free again, the two loads below would both receive 1 and
    // share a slot.
    m.Unload(a);
    EXPECT_EQ(m.LiveCount(), 1);
    EXPECT_EQ(m.Load(std::make_shared<Element>()), 1u);
    EXPECT_EQ(m.Load(std::make_shared<Element>()), 3u) << "id 1 was listed free once";

    auto foreign = std::make_shared<Element>();
    other.Load(foreign); // id 1 there
    // The foreign element also carries id 1, which is in use here by another element. Unload must
    // therefore compare the element itself and not only its id.
    m.Unload(foreign);
    EXPECT_EQ(m.LiveCount(), 3) << "an element this manager does not hold frees nothing";
    // A null element is accepted and ignored.
    m.Unload(nullptr);
}

TEST(ResourceManager, StaleAndOutOfRangeIdsAreRefused)
{
    CountingManager m;
    m.Load(std::make_shared<Element>());
    m.Load(std::make_shared<Element>());
    m.UnloadByID(2);
    EXPECT_EQ(m.unloads, 1);
    // Two slots exist, so 0 and 3 lie outside the table, while 2 is inside it but empty. The two
    // situations give different messages.
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.Get(0); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.Get(3); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.Get(2); }), "Resource id is not loaded.");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.UnloadByID(2); }), "Resource id is not loaded.");
    EXPECT_EQ(m.TryGet(2), nullptr);
    EXPECT_EQ(m.TryGet(0), nullptr);
    EXPECT_EQ(m.TryGet(99), nullptr);
    EXPECT_NE(m.TryGet(1), nullptr);

    m.Load(std::make_shared<Element>());
    m.UnloadAll();
    // One unload by id before, plus the two elements live at UnloadAll: id 1 and the one that took
    // over id 2.
    EXPECT_EQ(m.unloads, 3);
    EXPECT_EQ(m.LiveCount(), 0);
}

TEST(ResourceManager, ConcurrentLoadsAndUnloadsKeepEveryIdOnce)
{
    ResourceManager<Element> m;
    // Set before the threads start, as they all share the manager.
    m.SetLoadingThreadEnabled(true);
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<std::vector<std::shared_ptr<Element>>> kept(kThreads);
    // Holds the threads back until all are created, so that their loops overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                auto e = std::make_shared<Element>(t);
                m.Load(e);
                // Every third element is freed again at once, so free ids are taken concurrently.
                if (i % 3 == 0) m.Unload(e);
                else kept[size_t(t)].push_back(e);
                // The result is not checked: after an unload the id may already belong to another
                // thread's element. The call only adds reads that run alongside the changes.
                m.TryGet(e->GetID());
            }
        });
    go = true;
    for (std::thread& t : threads) t.join();

    std::set<unsigned> ids;
    size_t live = 0;
    for (const auto& list : kept)
        for (const auto& e : list) {
            ++live;
            // An insert that finds the id already present means two live elements share a slot.
            EXPECT_TRUE(ids.insert(e->GetID()).second) << "id " << e->GetID() << " given twice";
            EXPECT_EQ(m.Get(e->GetID()), e);
        }
    // Each thread keeps 2000 of its 3000 elements, so 8000 should be live at the end.
    EXPECT_EQ(m.LiveCount(), static_cast<int>(live));
}

} // namespace
