#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "utils/kvthread.h"

using Kelvane::Thread;

namespace {
struct Record {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    std::set<std::thread::id> threads;
    bool release = false;
};

int Body(void* argument)
{
    auto* r = static_cast<Record*>(argument);
    std::unique_lock<std::mutex> lock(r->mutex);
    r->threads.insert(std::this_thread::get_id());
    ++r->finished;
    r->done.notify_all();
    // Wait until told: the starter must not have waited for this thread.
    r->done.wait(lock, [r] { return r->release; });
    return 42; // discarded
}

int Null(void* argument) { return argument == nullptr ? 0 : 1; }
} // namespace

TEST(Thread, DetachedFunctionsRunOnTheirOwnThreadsWithTheirArgument)
{
    // Left allocated: the detached threads may still be leaving it when the test ends.
    Record& record = *new Record();
    constexpr int kThreads = 16;
    for (int i = 0; i < kThreads; ++i) Thread::DetachFunction(Body, &record);
    {
        std::unique_lock<std::mutex> lock(record.mutex);
        // Every call returned while all the threads are still blocked: nothing waited for them.
        ASSERT_TRUE(
            record.done.wait_for(lock, std::chrono::seconds(10), [&record] { return record.finished == kThreads; }));
        EXPECT_EQ(record.threads.size(), size_t(kThreads));
        EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 0u);
        record.release = true;
    }
    record.done.notify_all();
}

TEST(Thread, NullArgumentIsPassedThrough)
{
    static std::atomic<int> seen;
    seen = -1;
    Thread::DetachFunction([](void* a) { return seen = Null(a), 0; }, nullptr);
    for (int i = 0; i < 1000 && seen.load() == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen.load(), 0);
}
