// The render thread's pool: tasks run in order on one worker (idle priority unless the pool asks
// for normal), a failing task does not end the worker, and stopping always joins, however it races
// with tasks and wake-ups.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "graphics/renderthread.h"
#include "support/kvtestutil.h"

using namespace Kelvane;

namespace {

TEST(RenderThread, TasksRunNowOrInOrderOnTheWorkerOrNotAtAll)
{
    RenderThread thread;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_TRUE(thread.AddTask([&] { ranOn = std::this_thread::get_id(); }, true));
    EXPECT_EQ(ranOn, caller) << "run now, even with the pool stopped";

    bool ran = false;
    EXPECT_FALSE(thread.AddTask([&] { ran = true; }, false));

    thread.GetPool().Start();
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i)
        thread.AddTask([&, i] {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(i);
            ++done;
        }, false);
    ASSERT_TRUE(KvTest::WaitFor([&] { return done.load() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
    thread.GetPool().Stop();
    EXPECT_FALSE(thread.AddTask([&] { ran = true; }, false));
    thread.GetPool().Stop(); // a second stop is harmless
    EXPECT_FALSE(ran);
}

TEST(RenderThread, WorkersRunAtTheirPoolsPriority)
{
    // The test's own thread is at the policy and nice value a normal worker keeps.
    const int ownPolicy = sched_getscheduler(0), ownNice = getpriority(PRIO_PROCESS, 0);
    for (const bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "idle" : "normal");
        ThreadPool pool(1, 0, idle ? ThreadPool::Priority::Idle : ThreadPool::Priority::Normal);
        pool.Start();
        std::atomic<int> policy{-1}, nice{-100};
        pool.AddTask([&] {
            nice = getpriority(PRIO_PROCESS, 0);
            policy = sched_getscheduler(0);
        });
        ASSERT_TRUE(KvTest::WaitFor([&] { return policy.load() != -1; }));
        if (idle)
            EXPECT_TRUE(policy.load() == SCHED_IDLE || nice.load() == 19) << policy.load() << " " << nice.load();
        else
            EXPECT_TRUE(policy.load() == ownPolicy && nice.load() == ownNice) << policy.load() << " " << nice.load();
    }
}

TEST(RenderThread, AFailingTaskIsDroppedAndTheWorkerGoesOn)
{
    // At normal priority: an idle worker may wait out the test's time on a busy machine.
    ThreadPool pool(1, 0, ThreadPool::Priority::Normal);
    pool.Start();
    std::atomic<bool> after{false};
    const std::string log = KvTest::Logged([&] {
        pool.AddTask([] { throw std::runtime_error("decode went wrong"); });
        pool.AddTask(std::function<void()>());
        pool.AddTask([&] { after = true; });
        ASSERT_TRUE(KvTest::WaitFor([&] { return after.load(); }));
    });
    EXPECT_NE(log.find("Render thread task failed: decode went wrong"), std::string::npos) << log;
    EXPECT_NE(log.find("Render thread task is empty"), std::string::npos) << log;
}

TEST(RenderThread, StopAlwaysJoinsWhateverTheWorkerIsDoing)
{
    ThreadPool pool(2, 0, ThreadPool::Priority::Normal);
    std::atomic<int> ran{0};
    for (int round = 0; round < 300; ++round) {
        pool.Start();
        for (int i = 0; i < round % 4; ++i) pool.AddTask([&] { ++ran; });
        pool.Stop();
        EXPECT_FALSE(pool.IsRunning());
    }
    // Tasks left queued at a stop stay queued; a restarted pool runs them.
    pool.Start();
    pool.AddTask([&] { ran += 1000; });
    ASSERT_TRUE(KvTest::WaitFor([&] { return ran.load() >= 1000; }));
    pool.Stop();
}

} // namespace
