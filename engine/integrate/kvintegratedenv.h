#pragma once
// IntegratedEnv: the engine's fixed-step main loop and the base of every environment that runs
// one. Each pass runs one to MAX_FRAME_SKIP update ticks of SKIP_TICKS milliseconds while the loop
// is behind, then renders once and sleeps until the next frame. Derived classes fill the phases
// through the virtual operations. The loop, its listeners and schedules belong to the thread that
// calls Run; the running flag may be cleared from any thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "integrate/kvloopclock.h"
#include "integrate/kvnetmode.h"
#include "integrate/kvschedule.h"
#include "integrate/kvtime.h"
#include "integrate/kvtimediff.h"
#include "script/luarefregistry.h"
#include "utils/kvarray.h"
#include "utils/kventitymanager.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class LuaCallback;

class IntegratedEnv {
public:
    static constexpr unsigned int SKIP_TICKS = 16;
    static constexpr unsigned int MAX_FRAME_SKIP = 5;
    static constexpr unsigned int MAX_TOO_FAST_GAME_TICK_LOOP_TIMES = 10;
    static constexpr unsigned int FRAMES_PER_SECOND = 60;

    // One timed activity (updates, or rendered frames).
    struct TimeInfo {
        static constexpr float kDefaultDelta = 1.0f / 60.0f;
        static constexpr unsigned int kSampleCount = 60;

        uint64_t lastTick = 0;
        uint64_t frameCount = 0;
        float deltaTime = kDefaultDelta;
        double realtimeSinceStartup = 0.0;
        Array<float, kSampleCount> samples;
        unsigned int sampleCount = 0;
        unsigned int writeIndex = 0;
        float smoothDeltaTime = kDefaultDelta;

        // Records a solve at tick now (milliseconds): the delta since the last solve (none on the
        // first), the running total and the moving average of the last 60 deltas.
        void Solve(uint64_t now);
    };

    using Callback = std::function<void()>;

    explicit IntegratedEnv(bool renderEnabled);
    virtual ~IntegratedEnv();
    IntegratedEnv(const IntegratedEnv&) = delete;
    IntegratedEnv& operator=(const IntegratedEnv&) = delete;

    virtual void Start();
    // Ends the loop: pending schedule removals take effect, schedules still held are released (with
    // a warning), and the listeners and the Lua registry's references are dropped.
    virtual void OnExit();
    virtual void PreUpdate();
    // Runs the OnStart listeners due, the schedules, then the OnUpdate listeners (a failing
    // listener is reported and the others still run).
    virtual void Update();
    virtual void PostUpdate();
    virtual void Render();
    virtual bool CanRender();
    virtual void FixRender();
    virtual void StartProcessEvent();

    // The main loop; returns after OnExit once the running flag is cleared. A pass's catch-up
    // updates end early when the flag is cleared during one. A standard exception
    // from any phase is logged as fatal and propagates (OnExit does not run).
    void Run();
    // Clears the running flag; the loop ends after the current pass. Any thread may call it.
    void Stop() { m_running.store(false); }
    bool IsRunning() const { return m_running.load(); }

    unsigned int GetFPS() const { return m_fps; }
    unsigned int GetGameSpeed() const { return m_gameSpeed; }
    bool IsMaxFPS() const { return m_maxFPS; }
    void SetMaxFPS(bool maxFPS) { m_maxFPS = maxFPS; }
    bool IsRenderEnabled() const { return m_renderEnabled; }
    bool IsRendering() const { return m_rendering; }

    // The render time while rendering, else the update time.
    const TimeInfo& GetTimeInfo() const { return m_rendering ? m_renderTime : m_updateTime; }
    const TimeInfo& GetUpdateTimeInfo() const { return m_updateTime; }
    const TimeInfo& GetRenderTimeInfo() const { return m_renderTime; }

    LuaRefRegistryWrapper& GetLuaRefRegistry() { return m_luaRegistry; }

    Listeners<Callback>& GetOnUpdateListeners() { return m_onUpdate.GetNativeListeners(); }
    Listeners<Callback>& GetOnStartListeners() { return m_onStart.GetNativeListeners(); }
    EntityID AddOnUpdateScriptListener(std::shared_ptr<LuaCallback> callback);
    EntityID AddOnStartScriptListener(std::shared_ptr<LuaCallback> callback);
    // Removal takes effect at the next firing; unknown or stale ids are ignored.
    void RemoveOnUpdateScriptListener(EntityID id);
    void RemoveOnStartScriptListener(EntityID id);

    EntityID CreateSchedule(unsigned int interval);
    // The schedule of a live id; a stale or unknown id is reported and thrown as Exception.
    Schedule& GetSchedule(const EntityID& id);
    // Takes effect at the next update; unknown or stale ids are ignored.
    void RemoveSchedule(const EntityID& id);
    void ClearAllSchedules();
    unsigned int ScheduleCount() const { return m_pSchedules.Count(); }

    // The calling thread's side mark.
    static void SetCurrentClientThread();
    static void SetCurrentServerThread();
    static NetMode GetCurrentNetMode();

    // Where the loop reads the time and sleeps; the system clock unless set (not owned; null
    // restores the system clock).
    void SetClock(LoopClock* clock) { m_clock = clock ? clock : &LoopClock::System(); }
    LoopClock& GetClock() const { return *m_clock; }

protected:
    // Fires the OnStart listeners like the OnUpdate ones, each once: a listener runs at the first
    // update after it was added (the loop's first update for those added before Run) and then
    // leaves the set. Update calls it first.
    void RunScriptOnStartCallback();
    // Flushes the set, then calls its native callbacks and its Lua callbacks in order. A callback
    // that throws a standard exception is reported through the script error notification and the
    // log (naming the set), and the firing goes on with the next one: one broken listener must not
    // end the loop.
    static void FireListeners(CommonListeners<Callback>& listeners, const char* setName);
    // What FireListeners does with a failed callback.
    static void ReportListenerFailure(const char* setName, const char* text);

    std::atomic<bool> m_running{false};
    bool m_renderEnabled;

private:
    uint64_t Now() { return m_clock->TickCount(); }
    // Counts one frame and publishes the per-second counts; returns the tick it read.
    uint64_t CountFrame();

    unsigned int m_fps = 0;
    unsigned int m_gameSpeed = 0;
    bool m_maxFPS = false;
    TimeInfo m_updateTime;
    TimeInfo m_renderTime;
    bool m_rendering = false;
    LuaRefRegistryWrapper m_luaRegistry;
    CommonListeners<Callback> m_onUpdate;
    CommonListeners<Callback> m_onStart;
    EntityManager<std::shared_ptr<Schedule>, 0> m_pSchedules;

    LoopClock* m_clock = &LoopClock::System();
    // Loop state of Run.
    uint64_t m_nextUpdateTick = 0;
    uint64_t m_nextFrameTick = 0;
    uint64_t m_lastFrameSecond = 0;
    uint64_t m_lastUpdateSecond = 0;
    unsigned int m_frames = 0;
    unsigned int m_updates = 0;
};

} // namespace Kelvane
