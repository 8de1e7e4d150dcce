// The main loop on the system clock: a headless 10-second run (updates counted, expected 625 at
// 16 ms a tick) with the processor time it used, which shows that an idle loop sleeps; and the
// cost of one loop pass with listeners and schedules when the loop never sleeps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include "kvprivatedatafolder.h"
#include "integrate/kvintegratedenv.h"
#include "platform/kvclock.h"

using namespace Kelvane;

namespace {
class HeadlessEnv : public IntegratedEnv {
public:
    explicit HeadlessEnv(uint64_t runMs) : IntegratedEnv(false), m_runMs(runMs) {}
    void Start() override { m_start = Platform::TickCountMs(); }
    void Update() override
    {
        IntegratedEnv::Update();
        ++updates;
        if (m_runMs != 0 && Platform::TickCountMs() - m_start >= m_runMs) Stop();
        if (m_runMs == 0 && updates >= passLimit) Stop();
    }
    // Repeated runs keep their listeners and schedules (the base exit drops them).
    void OnExit() override
    {
        if (!keepOnExit) IntegratedEnv::OnExit();
    }
    uint64_t updates = 0;
    uint64_t passLimit = 0;
    bool keepOnExit = false;

private:
    uint64_t m_runMs;
    uint64_t m_start = 0;
};

void BM_MainLoopHeadlessTenSeconds(benchmark::State& state)
{
    for (auto _ : state) {
        HeadlessEnv env(10000);
        uint64_t listenerCalls = 0;
        env.GetOnUpdateListeners().Add([&listenerCalls] { ++listenerCalls; });
        const std::clock_t cpuStart = std::clock();
        const uint64_t wallStart = Platform::TickCountMs();
        env.Start();
        env.Run();
        const double wallMs = static_cast<double>(Platform::TickCountMs() - wallStart);
        const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        state.counters["updates"] = static_cast<double>(env.updates);
        state.counters["updates_per_10s"] = static_cast<double>(env.updates) * 10000.0 / wallMs;
        state.counters["cpu_percent"] = 100.0 * cpuMs / wallMs;
        state.counters["fps"] = env.GetFPS();
        state.counters["game_speed"] = env.GetGameSpeed();
        benchmark::DoNotOptimize(listenerCalls);
    }
}

// One pass (an update with 8 listeners and 4 schedules, and the frame count) without sleeping.
void BM_MainLoopPassMaxFps(benchmark::State& state)
{
    HeadlessEnv env(0);
    env.SetMaxFPS(true);
    env.keepOnExit = true;
    uint64_t calls = 0;
    for (int i = 0; i < 8; ++i) env.GetOnUpdateListeners().Add([&calls] { ++calls; });
    for (unsigned interval : {0u, 1u, 4u, 60u}) {
        const EntityID id = env.CreateSchedule(interval);
        env.GetSchedule(id).listeners.AddNativeListener([&calls] { ++calls; });
    }
    const uint64_t passes = 100000;
    for (auto _ : state) {
        env.updates = 0;
        env.passLimit = passes;
        env.Run();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * passes));
    benchmark::DoNotOptimize(calls);
    env.ClearAllSchedules();
}
} // namespace

BENCHMARK(BM_MainLoopHeadlessTenSeconds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MainLoopPassMaxFps)->Unit(benchmark::kMillisecond);
