#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/kvscriptnotify.h"
#include "integrate/kvintegratedenv.h"
#include "platform/kvclock.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"

using namespace Kelvane;

namespace {
// A clock the test moves: sleeping advances it, and phases cost what the test says.
class FakeClock : public LoopClock {
public:
    uint64_t now = 5000000;
    std::vector<unsigned int> sleeps;
    uint64_t TickCount() override { return now; }
    void Sleep(unsigned int milliseconds) override
    {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
};

// An environment whose phases cost simulated time and which records what the loop does.
class TestEnv : public IntegratedEnv {
public:
    explicit TestEnv(bool render, FakeClock& clock) : IntegratedEnv(render), m_clock(clock) { SetClock(&clock); }

    // Costs in milliseconds: of update number u (0-based), of render number r.
    std::function<unsigned(unsigned)> updateCost = [](unsigned) { return 0u; };
    std::function<unsigned(unsigned)> renderCost = [](unsigned) { return 0u; };
    bool canRender = true;
    // The loop is stopped once this many passes have ended (counted at render, fix or frame).
    unsigned stopAfterPasses = 100;

    std::vector<unsigned> updatesPerPass;
    unsigned updates = 0;
    unsigned renders = 0;
    unsigned fixes = 0;
    unsigned canRenderCalls = 0;
    unsigned events = 0;
    unsigned preUpdates = 0;
    unsigned postUpdates = 0;
    bool exited = false;
    bool timeInfoWasUpdateTime = true;
    bool timeInfoWasRenderTime = true;
    std::vector<unsigned> fpsSeen;
    std::vector<uint64_t> fpsSeenAt;
    std::vector<unsigned> speedSeen;

    void StartProcessEvent() override { ++events; }
    void PreUpdate() override { ++preUpdates; }
    void Update() override
    {
        IntegratedEnv::Update();
        timeInfoWasUpdateTime = timeInfoWasUpdateTime && &GetTimeInfo() == &GetUpdateTimeInfo();
        m_clock.now += updateCost(updates);
        ++updates;
        ++m_passUpdates;
        fpsSeen.push_back(GetFPS());
        fpsSeenAt.push_back(m_clock.now);
        speedSeen.push_back(GetGameSpeed());
        if (onUpdate) onUpdate(updates);
    }
    void PostUpdate() override { ++postUpdates; }
    bool CanRender() override
    {
        ++canRenderCalls;
        return canRender;
    }
    void FixRender() override
    {
        ++fixes;
        EndPass();
    }
    void Render() override
    {
        timeInfoWasRenderTime = timeInfoWasRenderTime && &GetTimeInfo() == &GetRenderTimeInfo();
        m_clock.now += renderCost(renders);
        ++renders;
        EndPass();
    }
    void OnExit() override
    {
        exited = true;
        IntegratedEnv::OnExit();
    }

    std::function<void(unsigned)> onUpdate;

private:
    void EndPass()
    {
        updatesPerPass.push_back(m_passUpdates);
        m_passUpdates = 0;
        if (updatesPerPass.size() >= stopAfterPasses) Stop();
    }
    FakeClock& m_clock;
    unsigned m_passUpdates = 0;
};
} // namespace

TEST(MainLoop, IdleUpdatesAndFramesArePacedTo16Ms)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.stopAfterPasses = 200; // 3.2 simulated seconds
    const uint64_t start = clock.now;
    env.Run();
    EXPECT_TRUE(env.exited);
    EXPECT_EQ(env.updates, 200u);
    EXPECT_EQ(env.renders, 200u);
    for (unsigned n : env.updatesPerPass) ASSERT_EQ(n, 1u);
    ASSERT_EQ(clock.sleeps.size(), 200u);
    // Each pass sleeps until the next 16 ms frame tick; a second's bookkeeping may shift it.
    unsigned paced = 0;
    for (unsigned s : clock.sleeps) paced += s == 16 ? 1 : 0;
    EXPECT_GE(paced, 195u);
    EXPECT_EQ(clock.now - start, 200u * 16u);
    EXPECT_EQ(env.events, 200u);
    EXPECT_EQ(env.preUpdates, 200u);
    EXPECT_EQ(env.postUpdates, 200u);
    // The counters stay 0 until a full second has passed, then read about 62 a second.
    for (size_t i = 0; i < env.fpsSeen.size(); ++i) {
        if (env.fpsSeenAt[i] - start <= 1000) {
            ASSERT_EQ(env.fpsSeen[i], 0u) << "update " << i;
            ASSERT_EQ(env.speedSeen[i], 0u) << "update " << i;
        }
    }
    EXPECT_GE(env.GetFPS(), 61u);
    EXPECT_LE(env.GetFPS(), 64u);
    EXPECT_GE(env.GetGameSpeed(), 61u);
    EXPECT_LE(env.GetGameSpeed(), 64u);
    EXPECT_TRUE(env.timeInfoWasUpdateTime);
    EXPECT_TRUE(env.timeInfoWasRenderTime);
    EXPECT_FALSE(env.IsRunning());
}

TEST(MainLoop, CatchUpIsAtMostFiveUpdatesAndGivesUpAfterTenSaturatedPasses)
{
    struct Case {
        const char* name;
        std::function<unsigned(unsigned)> updateCost;
        std::vector<unsigned> expectUpdatesPerPass;
    };
    const std::vector<Case> cases = {
        // 100 ms updates for ten passes: every pass is saturated; after the tenth the clock is
        // reset, so when updates become cheap the next pass runs just one.
        {"slow for ten passes", [](unsigned u) { return u < 50 ? 100u : 0u; },
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 1, 1, 1}},
        // 20 ms updates for 30 updates: seven saturated passes, then the loop catches up with a
        // short pass, so the count of saturated passes starts again; when updates slow down once
        // more six saturated passes follow without any reset.
        {"two saturated runs below ten", [](unsigned u) { return (u < 30 || (u >= 40 && u < 75)) ? 20u : 0u; },
         {5, 5, 5, 5, 5, 5, 5, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5, 3, 1, 1, 1}},
        // Constant 100 ms updates: every pass runs five.
        {"always slow", [](unsigned) { return 100u; }, std::vector<unsigned>(25, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TestEnv env(true, clock);
        env.updateCost = c.updateCost;
        env.stopAfterPasses = static_cast<unsigned>(c.expectUpdatesPerPass.size());
        env.Run();
        EXPECT_EQ(env.updatesPerPass, c.expectUpdatesPerPass);
    }
}

TEST(MainLoop, TheResetAfterTenSaturatedPassesStopsTheCatchUp)
{
    // Without the reset, a loop 4 seconds behind would run 5 updates a pass for a long time once
    // updates become cheap; with it, it runs one update per pass right after the tenth.
    FakeClock clock;
    TestEnv env(true, clock);
    env.updateCost = [](unsigned u) { return u < 50 ? 100u : 0u; };
    env.stopAfterPasses = 40;
    env.Run();
    unsigned total = 0;
    for (unsigned n : env.updatesPerPass) total += n;
    EXPECT_EQ(total, 50u + 30u);
}

TEST(MainLoop, SlowFramesDoNotSleep)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.renderCost = [](unsigned) { return 40u; };
    env.stopAfterPasses = 50;
    env.Run();
    EXPECT_TRUE(clock.sleeps.empty() || clock.sleeps.size() < 3u);
    for (size_t i = 1; i < env.updatesPerPass.size(); ++i) {
        ASSERT_GE(env.updatesPerPass[i], 2u) << "40 ms frames need two or three updates a pass";
        ASSERT_LE(env.updatesPerPass[i], 3u);
    }
}

TEST(MainLoop, MaxFpsNeverSleepsAndEveryFrameUpdates)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.SetMaxFPS(true);
    EXPECT_TRUE(env.IsMaxFPS());
    env.renderCost = [](unsigned r) { return r % 3 == 0 ? 1u : 0u; };
    env.stopAfterPasses = 300;
    env.Run();
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(env.renders, 300u);
    for (unsigned n : env.updatesPerPass) ASSERT_GE(n, 1u);
    EXPECT_GE(env.updates, env.renders);
}

TEST(MainLoop, WithoutRenderingFramesAreStillCountedAndPaced)
{
    FakeClock clock;
    TestEnv env(false, clock);
    EXPECT_FALSE(env.IsRenderEnabled());
    env.onUpdate = [&env](unsigned n) {
        if (n >= 130) env.Stop();
    };
    env.Run();
    EXPECT_EQ(env.canRenderCalls, 0u);
    EXPECT_EQ(env.renders, 0u);
    EXPECT_EQ(env.fixes, 0u);
    EXPECT_EQ(env.updates, 130u);
    EXPECT_EQ(clock.sleeps.size(), 130u);
    EXPECT_GE(env.GetFPS(), 61u) << "frames are counted without rendering";
    EXPECT_TRUE(env.exited);
}

TEST(MainLoop, WhileRenderingIsImpossibleEveryPassFixesAndNoneSleeps)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.canRender = false;
    env.updateCost = [](unsigned) { return 1u; };
    env.stopAfterPasses = 2000; // two simulated seconds of 1 ms passes
    env.Run();
    EXPECT_EQ(env.fixes, 2000u);
    EXPECT_EQ(env.renders, 0u);
    EXPECT_TRUE(clock.sleeps.empty());
    for (unsigned n : env.updatesPerPass) ASSERT_GE(n, 1u);
    EXPECT_EQ(env.GetFPS(), 0u) << "no frame is counted";
    EXPECT_EQ(env.GetGameSpeed(), 0u) << "nor published";

    // The base class behaves so: its CanRender is always false.
    IntegratedEnv base(true);
    EXPECT_FALSE(base.CanRender());
}

TEST(MainLoop, AStandardExceptionEndsTheLoopWithItsText)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.onUpdate = [](unsigned n) {
        if (n == 3) throw std::runtime_error("update three failed");
    };
    try {
        env.Run();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "update three failed");
    }
    EXPECT_FALSE(env.exited) << "OnExit does not run";
    EXPECT_EQ(env.updates, 3u);
}

TEST(MainLoop, StopFromAnotherThreadEndsARealLoop)
{
    IntegratedEnv env(false);
    std::thread stopper([&env] {
        while (!env.IsRunning()) Platform::SleepMs(1);
        Platform::SleepMs(50);
        env.Stop();
    });
    const uint64_t start = Platform::TickCountMs();
    env.Run();
    stopper.join();
    EXPECT_LT(Platform::TickCountMs() - start, 5000u);
    EXPECT_FALSE(env.IsRunning());
}

TEST(MainLoop, TimeRecordsFollowTheLoop)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.stopAfterPasses = 100;
    std::vector<float> deltas;
    env.onUpdate = [&](unsigned) { deltas.push_back(env.GetTimeInfo().deltaTime); };
    env.Run();
    const IntegratedEnv::TimeInfo& u = env.GetUpdateTimeInfo();
    const IntegratedEnv::TimeInfo& r = env.GetRenderTimeInfo();
    EXPECT_EQ(u.frameCount, 100u);
    EXPECT_EQ(r.frameCount, 100u);
    EXPECT_FLOAT_EQ(deltas[0], 1.0f / 60.0f) << "before the second solve";
    EXPECT_FLOAT_EQ(deltas[50], 0.016f);
    EXPECT_FLOAT_EQ(u.deltaTime, 0.016f);
    EXPECT_NEAR(u.realtimeSinceStartup, 99 * 0.016, 1e-4);
    EXPECT_NEAR(u.smoothDeltaTime, 0.016f, 1e-6);
    EXPECT_EQ(u.sampleCount, 60u);
}

TEST(TimeInfo, SolvingKeepsDeltaRunningTimeAndAMovingAverage)
{
    IntegratedEnv::TimeInfo info;
    EXPECT_FLOAT_EQ(info.deltaTime, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(info.smoothDeltaTime, 1.0f / 60.0f);
    info.Solve(1000);
    // The first solve only reads the tick.
    EXPECT_FLOAT_EQ(info.deltaTime, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(info.smoothDeltaTime, 1.0f / 60.0f);
    EXPECT_EQ(info.realtimeSinceStartup, 0.0);
    EXPECT_EQ(info.frameCount, 1u);
    EXPECT_EQ(info.lastTick, 1000u);
    EXPECT_EQ(info.sampleCount, 1u);

    info.Solve(1032);
    EXPECT_FLOAT_EQ(info.deltaTime, 0.032f);
    EXPECT_FLOAT_EQ(info.smoothDeltaTime, (1.0f / 60.0f + 0.032f) / 2.0f);
    EXPECT_NEAR(info.realtimeSinceStartup, 0.032, 1e-7);
    EXPECT_EQ(info.writeIndex, 2u);

    // The ring holds 60 samples: after 60 more solves of 10 ms only those remain.
    uint64_t t = 1032;
    for (int i = 0; i < 60; ++i) info.Solve(t += 10);
    EXPECT_EQ(info.sampleCount, 60u);
    EXPECT_EQ(info.writeIndex, 2u);
    EXPECT_NEAR(info.smoothDeltaTime, 0.01f, 1e-6);
    EXPECT_EQ(info.frameCount, 62u);

    // Sixty solves in the same millisecond make the mean 0, which reads as 1/60.
    for (int i = 0; i < 60; ++i) info.Solve(t);
    EXPECT_FLOAT_EQ(info.deltaTime, 0.0f);
    EXPECT_FLOAT_EQ(info.smoothDeltaTime, 1.0f / 60.0f);
}

// A stop during an update tick ends the pass's catch-up at once: the loop is far behind, yet no
// further tick runs; the pass ends with its frame and the loop leaves.
TEST(MainLoop, AStopDuringATickEndsTheCatchUp)
{
    FakeClock clock;
    TestEnv env(true, clock);
    env.updateCost = [](unsigned) { return 100u; };
    env.onUpdate = [&env](unsigned update) {
        if (update == 1) env.Stop();
    };
    env.Run();
    EXPECT_EQ(env.updates, 1u);
    EXPECT_EQ(env.renders, 1u);
    EXPECT_TRUE(env.exited);
}

TEST(Schedules, FireEveryIntervalUpdates)
{
    struct Case {
        unsigned interval;
        std::vector<unsigned> firstFirings;
    };
    const std::vector<Case> cases = {
        {0, {1, 2, 3, 4, 5}},
        {1, {2, 3, 4, 5, 6}},
        {3, {4, 7, 10, 13, 16}},
        {10, {11, 21, 31, 41, 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        IntegratedEnv env(false);
        const EntityID id = env.CreateSchedule(c.interval);
        EXPECT_EQ(env.GetSchedule(id).interval, c.interval);
        EXPECT_EQ(env.GetSchedule(id).counter, 0u);
        std::vector<unsigned> firings;
        unsigned update = 0;
        env.GetSchedule(id).listeners.AddNativeListener([&] { firings.push_back(update); });
        while (firings.size() < c.firstFirings.size() && update < 100) {
            ++update;
            env.Update();
        }
        EXPECT_EQ(firings, c.firstFirings);
        env.ClearAllSchedules();
    }
}

TEST(Schedules, CreatedRemovedAndClearedWhileRunning)
{
    IntegratedEnv env(false);
    std::vector<std::string> log;
    unsigned update = 0;
    const EntityID every = env.CreateSchedule(0);
    EntityID later;
    env.GetSchedule(every).listeners.AddNativeListener([&] {
        log.push_back("every@" + std::to_string(update));
        if (update == 2) {
            // Made during a firing: first seen by the next update.
            later = env.CreateSchedule(1);
            env.GetSchedule(later).listeners.AddNativeListener([&] { log.push_back("later@" + std::to_string(update)); });
        }
        if (update == 5) env.RemoveSchedule(every); // removes itself
    });
    for (update = 1; update <= 8; ++update) env.Update();
    const std::vector<std::string> expect = {"every@1", "every@2", "every@3", "every@4", "later@4", "every@5",
                                             "later@5", "later@6", "later@7", "later@8"};
    EXPECT_EQ(log, expect);
    EXPECT_EQ(env.ScheduleCount(), 1u);
    EXPECT_THROW(env.GetSchedule(every), Exception) << "a removed schedule's id is stale";
    EXPECT_THROW(env.GetSchedule(EntityID()), Exception);
    env.RemoveSchedule(every); // stale: nothing
    env.RemoveSchedule(EntityID(999, 3));
    EXPECT_EQ(env.ScheduleCount(), 1u);
    env.ClearAllSchedules();
    EXPECT_EQ(env.ScheduleCount(), 0u);
    env.Update();
    EXPECT_EQ(log.size(), expect.size());
}

TEST(Schedules, AListenerMayClearEverySchedule)
{
    IntegratedEnv env(false);
    int fired = 0;
    const EntityID a = env.CreateSchedule(0);
    const EntityID b = env.CreateSchedule(0);
    env.GetSchedule(a).listeners.AddNativeListener([&] {
        ++fired;
        env.ClearAllSchedules();
    });
    env.GetSchedule(b).listeners.AddNativeListener([&] { ++fired; });
    env.Update();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(env.ScheduleCount(), 0u);
    env.Update();
    EXPECT_EQ(fired, 1);
}

// The loop's exit releases the schedules: one removed during the last tick without a word, one
// never removed with a warning naming the count; the program goes on either way.
TEST(Schedules, ExitReleasesSchedulesRemovedInTheLastTickAndThoseStillHeld)
{
    struct Case {
        const char* name;
        bool removeInLastTick;
        const char* warning; // nullptr: no warning at all
    };
    const Case cases[] = {
        {"removed in the last tick", true, nullptr},
        {"still held", false, "[WARN]1 schedule(s) still held at exit; they are released"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TestEnv env(false, clock);
        auto owned = std::make_shared<int>(7);
        std::weak_ptr<int> watch = owned;
        const EntityID schedule = env.CreateSchedule(5);
        env.GetSchedule(schedule).listeners.AddNativeListener([owned] {});
        owned.reset();
        env.onUpdate = [&](unsigned update) {
            if (update < 3) return;
            if (c.removeInLastTick) env.RemoveSchedule(schedule);
            env.Stop();
        };
        const std::string logged = KvTest::Logged([&] { env.Run(); });
        EXPECT_TRUE(env.exited);
        EXPECT_EQ(env.ScheduleCount(), 0u);
        EXPECT_TRUE(watch.expired()) << "the schedule and its listeners are released";
        if (c.warning == nullptr) EXPECT_EQ(logged.find("still held at exit"), std::string::npos) << logged;
        else EXPECT_NE(logged.find(c.warning), std::string::npos) << logged;
    }
}

TEST(UpdateListeners, FireInOrderAndMayChangeTheSet)
{
    IntegratedEnv env(false);
    std::vector<std::string> log;
    Listeners<std::function<void()>>& listeners = env.GetOnUpdateListeners();
    EntityID self;
    listeners.Add([&] { log.push_back("a"); });
    self = listeners.Add([&] {
        log.push_back("self");
        listeners.Remove(self); // not called at the next firing
    });
    listeners.Add([&] {
        log.push_back("adder");
        if (log.size() < 4) listeners.Add([&] { log.push_back("added"); });
    });
    env.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "self", "adder"}));
    log.clear();
    env.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "adder", "added"}));

}

// A listener that throws is reported through the script error notification and the log; the
// listeners after it, and later firings, still run.
TEST(UpdateListeners, AThrowingListenerIsReportedAndTheOthersRun)
{
    static std::vector<std::string> reported;
    reported.clear();
    const ScriptExceptionRaiser previous = SetCurrentThreadScriptExceptionRaiser([](const char* text) {
        reported.push_back(text);
    });
    IntegratedEnv env(false);
    std::vector<std::string> log;
    env.GetOnUpdateListeners().Add([&] { log.push_back("before"); });
    env.GetOnUpdateListeners().Add([] { throw std::runtime_error("listener broke"); });
    // An empty callback is the standard bad-function-call error, reported the same way.
    env.GetOnUpdateListeners().Add(std::function<void()>());
    env.GetOnUpdateListeners().Add([&] { log.push_back("after"); });
    const EntityID schedule = env.CreateSchedule(0);
    env.GetSchedule(schedule).listeners.AddNativeListener([] { throw std::logic_error("schedule broke"); });
    const std::string logged = KvTest::Logged([&] {
        env.Update();
        env.Update();
    });
    SetCurrentThreadScriptExceptionRaiser(previous);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after", "before", "after"}));
    ASSERT_EQ(reported.size(), 6u);
    EXPECT_EQ(reported[0], "schedule broke");
    EXPECT_EQ(reported[1], "listener broke");
    EXPECT_EQ(reported[2], std::bad_function_call().what());
    EXPECT_NE(logged.find("[ERROR]OnUpdate listener failed: listener broke"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[ERROR]Schedule listener failed: schedule broke"), std::string::npos) << logged;
    env.ClearAllSchedules();
}

// A start listener runs once, at the first update after it was added; one added by a start
// listener waits for the next update; a failing one is reported and still leaves the set.
TEST(UpdateListeners, StartListenersRunOnceAtTheNextUpdateAndExitClearsBoth)
{
    IntegratedEnv env(false);
    std::vector<std::string> calls;
    env.GetOnStartListeners().Add([&] { calls.push_back("start"); });
    env.GetOnUpdateListeners().Add([&] { calls.push_back("update"); });
    const EntityID dropped = env.GetOnStartListeners().Add([&] { calls.push_back("dropped"); });
    env.GetOnStartListeners().Remove(dropped);
    env.GetOnStartListeners().Add([&] {
        calls.push_back("chain");
        env.GetOnStartListeners().Add([&] { calls.push_back("late"); });
        throw std::runtime_error("start broke");
    });
    std::vector<std::string> reported;
    static std::vector<std::string>* s_reported = nullptr;
    s_reported = &reported;
    const ScriptExceptionRaiser previous =
        SetCurrentThreadScriptExceptionRaiser([](const char* text) { s_reported->push_back(text); });
    const std::string logged = KvTest::Logged([&] { env.Update(); });
    SetCurrentThreadScriptExceptionRaiser(previous);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "chain", "update"}));
    EXPECT_EQ(reported, std::vector<std::string>{"start broke"});
    EXPECT_NE(logged.find("[ERROR]OnStart listener failed: start broke"), std::string::npos) << logged;
    calls.clear();
    env.Update();
    env.Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"late", "update", "update"}));
    EXPECT_EQ(env.GetOnStartListeners().Count(), 0u) << "each left the set once it ran";

    // Script listeners are kept by id and removed by id; stale ids are harmless.
    const EntityID scriptId = env.AddOnUpdateScriptListener(nullptr);
    EXPECT_TRUE(scriptId.IsValid());
    env.RemoveOnUpdateScriptListener(scriptId);
    env.RemoveOnUpdateScriptListener(scriptId);
    env.RemoveOnStartScriptListener(EntityID(77, 1));
    env.GetOnStartListeners().Add([&] { calls.push_back("never"); });
    env.OnExit();
    calls.clear();
    env.Update();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(env.GetOnUpdateListeners().Count(), 0u);
    EXPECT_EQ(env.GetOnStartListeners().Count(), 0u);
}

TEST(NetModeAndTime, TheSideMarkIsPerThread)
{
    struct Seen {
        NetMode mode;
        float delta;
        unsigned frames;
        double real;
        float smooth;
    };
    auto look = [] {
        return Seen{IntegratedEnv::GetCurrentNetMode(), Time::GetDeltaTime(), Time::GetFrameCount(),
                    Time::GetRealtimeSinceStartup(), Time::GetSmoothDeltaTime()};
    };
    Seen unmarked{};
    std::thread([&] { unmarked = look(); }).join();
    EXPECT_EQ(unmarked.mode, NetMode::Normal);
    EXPECT_FLOAT_EQ(unmarked.delta, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(unmarked.smooth, 1.0f / 60.0f);
    EXPECT_EQ(unmarked.frames, 0u);
    EXPECT_EQ(unmarked.real, 0.0);

    // A main client whose update time has advanced.
    FakeClock clock;
    TestEnv client(false, clock);
    client.onUpdate = [&client](unsigned n) {
        if (n >= 10) client.Stop();
    };
    client.Run();
    Time::SetMainClientEnv(&client);
    EXPECT_EQ(Time::GetMainClientEnv(), &client);

    Seen onClient{}, onServer{}, onNeutral{};
    std::thread([&] {
        IntegratedEnv::SetCurrentClientThread();
        onClient = look();
    }).join();
    std::thread([&] {
        IntegratedEnv::SetCurrentServerThread();
        onServer = look();
    }).join();
    std::thread([&] { onNeutral = look(); }).join();
    EXPECT_EQ(onClient.mode, NetMode::Client);
    EXPECT_EQ(onClient.frames, 10u);
    EXPECT_FLOAT_EQ(onClient.delta, 0.016f);
    EXPECT_GT(onClient.real, 0.1);
    EXPECT_EQ(onServer.mode, NetMode::Server);
    EXPECT_FLOAT_EQ(onServer.delta, 1.0f / 60.0f) << "server threads always see 1/60";
    EXPECT_EQ(onServer.frames, 0u);
    EXPECT_EQ(onNeutral.mode, NetMode::Normal);
    EXPECT_FLOAT_EQ(onNeutral.delta, 1.0f / 60.0f);

    // Switching the mark on one thread, as the game does around the server's tick.
    std::thread([&] {
        IntegratedEnv::SetCurrentClientThread();
        EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Client);
        IntegratedEnv::SetCurrentServerThread();
        EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Server);
        IntegratedEnv::SetCurrentClientThread();
        EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Client);
    }).join();

    Time::SetMainClientEnv(nullptr);
    std::thread([&] {
        IntegratedEnv::SetCurrentClientThread();
        onClient = look();
    }).join();
    EXPECT_FLOAT_EQ(onClient.delta, 1.0f / 60.0f) << "no main client: the default record";
}

TEST(TimeDiff, MeasuresAndRestarts)
{
    TimeDiff watch;
    // Two calls in the same millisecond: the second gives 0.
    bool checked = false;
    for (int attempt = 0; attempt < 1000 && !checked; ++attempt) {
        watch.Diff();
        const uint64_t first = watch.m_lastTick;
        const uint64_t before = Platform::TickCountMs();
        const int second = watch.Diff();
        const uint64_t after = Platform::TickCountMs();
        // Only when both calls read the same millisecond: the first may have read the one before.
        if (first == before && before == after && watch.m_lastTick == before) {
            EXPECT_EQ(second, 0);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);

    watch.Diff();
    Platform::SleepMs(15);
    const int elapsed = watch.Diff();
    EXPECT_GE(elapsed, 15);
    EXPECT_LT(elapsed, 5000);

    // A watch whose stored tick is 0 restarts and gives 0.
    watch.m_lastTick = 0;
    EXPECT_EQ(watch.Diff(), 0);
    EXPECT_NE(watch.m_lastTick, 0u);
}
