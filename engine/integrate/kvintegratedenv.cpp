#include "integrate/kvintegratedenv.h"

#include <exception>
#include <vector>

#include "core/kvscriptnotify.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "utils/kvassert.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {
// The calling thread's side mark: 0 unmarked, 1 server, 2 client.
thread_local int t_sideMark = 0;
} // namespace

void IntegratedEnv::TimeInfo::Solve(uint64_t now)
{
    if (frameCount != 0) {
        deltaTime = static_cast<float>(static_cast<float>(static_cast<double>(now - lastTick)) * 0.001);
        realtimeSinceStartup += deltaTime;
    }
    lastTick = now;
    samples[static_cast<int>(writeIndex)] = deltaTime;
    if (sampleCount < kSampleCount) ++sampleCount;
    writeIndex = (writeIndex + 1) % kSampleCount;
    float sum = 0.0f;
    for (unsigned int i = 0; i < sampleCount; ++i) sum += samples[static_cast<int>(i)];
    smoothDeltaTime = sum / static_cast<float>(sampleCount);
    if (smoothDeltaTime == 0.0f) smoothDeltaTime = kDefaultDelta;
    ++frameCount;
}

IntegratedEnv::IntegratedEnv(bool renderEnabled) : m_renderEnabled(renderEnabled) {}

IntegratedEnv::~IntegratedEnv()
{
    m_pSchedules.Clear();
    m_onUpdate.Clear();
    m_onStart.Clear();
}

void IntegratedEnv::Start() {}

void IntegratedEnv::PreUpdate() {}

void IntegratedEnv::PostUpdate() {}

void IntegratedEnv::Render() {}

bool IntegratedEnv::CanRender() { return false; }

void IntegratedEnv::FixRender() {}

void IntegratedEnv::StartProcessEvent() {}

void IntegratedEnv::OnExit()
{
    // Removals requested in the last tick take effect now; a schedule its owner (a script, often)
    // never removed is released here rather than ending the program at its exit.
    m_pSchedules.Flush();
    if (m_pSchedules.Count() != 0) {
        Log::Warn("%u schedule(s) still held at exit; they are released", m_pSchedules.Count());
        m_pSchedules.Clear();
    }
    m_onUpdate.Clear();
    m_onStart.Clear();
    m_luaRegistry.RemoveAll();
}

void IntegratedEnv::ReportListenerFailure(const char* setName, const char* text)
{
    NotifyScriptException(text);
    Log::Error("%s listener failed: %s", setName, text);
}

void IntegratedEnv::FireListeners(CommonListeners<Callback>& listeners, const char* setName)
{
    listeners.FlushBoth();
    listeners.GetNativeListeners().Walk([setName](Callback& callback) {
        try {
            callback();
        } catch (const std::exception& e) {
            ReportListenerFailure(setName, e.what());
        }
    });
    listeners.GetScriptListeners().Walk([setName](std::shared_ptr<LuaCallback>& stored) {
        // Held for the whole call: the callback may remove itself or clear the set.
        const std::shared_ptr<LuaCallback> cb = stored;
        if (!cb) return;
        // Script errors are handled inside the call; what escapes is a failure to make the call.
        try {
            cb->CallbackBegin();
            cb->CallbackEnd(0, 0);
        } catch (const std::exception& e) {
            ReportListenerFailure(setName, e.what());
            return;
        }
        KV_ASSERT(cb->GetVM()->IsStackBalance(), "integrate/kvintegratedenv");
    });
}

void IntegratedEnv::Update()
{
    RunScriptOnStartCallback();
    m_pSchedules.Flush();
    for (uint32_t i = m_pSchedules.Begin(); i != 0; i = m_pSchedules.Next(i)) {
        std::shared_ptr<Schedule>* entry = m_pSchedules.Get(m_pSchedules.GetElement(i).entityID);
        if (entry == nullptr || !*entry) continue;
        // Held while its listeners run: one of them may remove or clear the schedules.
        const std::shared_ptr<Schedule> schedule = *entry;
        if (schedule->Tick()) FireListeners(schedule->listeners, "Schedule");
    }
    FireListeners(m_onUpdate, "OnUpdate");
}

namespace {
template <class List>
std::vector<EntityID> LinkedIds(const List& list)
{
    std::vector<EntityID> ids;
    for (uint32_t i = list.Begin(); i != 0; i = list.Next(i)) ids.push_back(list.GetElement(i).entityID);
    return ids;
}
} // namespace

void IntegratedEnv::RunScriptOnStartCallback()
{
    // Only those added before this firing run now; one added by a start listener waits for the
    // next update. Each then leaves the set, so that it starts once.
    m_onStart.FlushBoth();
    const std::vector<EntityID> native = LinkedIds(m_onStart.GetNativeListeners());
    const std::vector<EntityID> script = LinkedIds(m_onStart.GetScriptListeners());
    if (native.empty() && script.empty()) return;
    FireListeners(m_onStart, "OnStart");
    for (const EntityID& id : native) m_onStart.RemoveNativeListener(id);
    for (const EntityID& id : script) m_onStart.RemoveScriptListener(id);
}

EntityID IntegratedEnv::AddOnUpdateScriptListener(std::shared_ptr<LuaCallback> callback)
{
    return m_onUpdate.AddScriptListener(std::move(callback));
}

EntityID IntegratedEnv::AddOnStartScriptListener(std::shared_ptr<LuaCallback> callback)
{
    return m_onStart.AddScriptListener(std::move(callback));
}

void IntegratedEnv::RemoveOnUpdateScriptListener(EntityID id) { m_onUpdate.RemoveScriptListener(id); }

void IntegratedEnv::RemoveOnStartScriptListener(EntityID id) { m_onStart.RemoveScriptListener(id); }

EntityID IntegratedEnv::CreateSchedule(unsigned int interval)
{
    return m_pSchedules.Add(std::make_shared<Schedule>(interval));
}

Schedule& IntegratedEnv::GetSchedule(const EntityID& id)
{
    std::shared_ptr<Schedule>* entry = m_pSchedules.Get(id);
    if (entry == nullptr || !*entry)
        ReportAndThrow("Schedule not found (index %u, version %llu).", id.index,
                       static_cast<unsigned long long>(id.version));
    return **entry;
}

void IntegratedEnv::RemoveSchedule(const EntityID& id) { m_pSchedules.Remove(id); }

void IntegratedEnv::ClearAllSchedules() { m_pSchedules.Clear(); }

void IntegratedEnv::SetCurrentClientThread() { t_sideMark = 2; }

void IntegratedEnv::SetCurrentServerThread() { t_sideMark = 1; }

NetMode IntegratedEnv::GetCurrentNetMode()
{
    if (t_sideMark == 2) return NetMode::Client;
    if (t_sideMark == 1) return NetMode::Server;
    return NetMode::Normal;
}

uint64_t IntegratedEnv::CountFrame()
{
    ++m_frames;
    m_nextFrameTick += SKIP_TICKS;
    const uint64_t now = Now();
    if (now - m_lastFrameSecond > 1000) {
        m_lastFrameSecond = now;
        m_fps = m_frames;
        m_frames = 0;
        m_nextFrameTick = now + SKIP_TICKS;
    }
    if (now - m_lastUpdateSecond > 1000) {
        m_lastUpdateSecond = now;
        m_gameSpeed = m_updates;
        m_updates = 0;
    }
    return now;
}

void IntegratedEnv::Run()
{
    try {
        m_running.exchange(true);
        const uint64_t t0 = Now();
        m_nextUpdateTick = t0;
        m_nextFrameTick = t0;
        m_lastFrameSecond = t0;
        m_lastUpdateSecond = t0;
        m_frames = 0;
        m_updates = 0;
        unsigned int loops = 0;
        unsigned int saturatedPasses = 0;
        while (m_running.load()) {
            do {
                m_rendering = false;
                StartProcessEvent();
                PreUpdate();
                Update();
                PostUpdate();
                ++m_updates;
                m_nextUpdateTick += SKIP_TICKS;
                ++loops;
                m_updateTime.Solve(Now());
                // A stop asked for during the tick ends the catch-up: the ticks left would only
                // delay the exit (and run again a script that was just stopped).
            } while (m_running.load() && Now() > m_nextUpdateTick && loops < MAX_FRAME_SKIP);

            if (loops == MAX_FRAME_SKIP) {
                if (++saturatedPasses >= MAX_TOO_FAST_GAME_TICK_LOOP_TIMES) {
                    // Updates cannot keep up: stop trying to catch up.
                    m_nextUpdateTick = Now() + SKIP_TICKS;
                    saturatedPasses = 0;
                }
            } else {
                saturatedPasses = 0;
            }
            loops = 0;

            uint64_t now;
            if (m_renderEnabled) {
                if (!CanRender()) {
                    FixRender();
                    continue;
                }
                m_rendering = true;
                Render();
                now = CountFrame();
                m_renderTime.Solve(Now());
            } else {
                now = CountFrame();
            }
            if (m_nextFrameTick >= now && !m_maxFPS) m_clock->Sleep(static_cast<unsigned int>(m_nextFrameTick - now));
        }
        OnExit();
    } catch (const std::exception& e) {
        Log::Fatal("A global error was catch, Kelvane is exiting: %s", e.what());
        // Rethrown as it is: a copy as a bare std::exception would lose its text.
        throw;
    }
}

} // namespace Kelvane
