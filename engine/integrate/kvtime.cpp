/*
 * Answers time queries by choosing a record on each call: the registered client environment's on a
 * client-marked thread, a constant default otherwise.
 */
#include "integrate/kvtime.h"

#include <atomic>

#include "integrate/kvintegratedenv.h"

namespace Kelvane {

namespace {
std::atomic<const IntegratedEnv*> s_mainClientEnv{nullptr};

const IntegratedEnv::TimeInfo& DefaultTimeInfo()
{
    static const IntegratedEnv::TimeInfo info;
    return info;
}

const IntegratedEnv::TimeInfo& CurrentTimeInfo()
{
    if (IntegratedEnv::GetCurrentNetMode() == NetMode::Client) {
        // The returned reference points into the environment, so the environment must outlive the
        // getter's read. The atomic protects only the pointer, not the record behind it.
        if (const IntegratedEnv* env = s_mainClientEnv.load()) return env->GetTimeInfo();
    }
    return DefaultTimeInfo();
}
} // namespace

float Time::GetDeltaTime() { return CurrentTimeInfo().deltaTime; }

float Time::GetSmoothDeltaTime() { return CurrentTimeInfo().smoothDeltaTime; }

unsigned int Time::GetFrameCount() { return static_cast<unsigned int>(CurrentTimeInfo().frameCount & 0xFFFFFFFFu); }

double Time::GetRealtimeSinceStartup() { return CurrentTimeInfo().realtimeSinceStartup; }

void Time::SetMainClientEnv(const IntegratedEnv* env) { s_mainClientEnv.store(env); }

const IntegratedEnv* Time::GetMainClientEnv() { return s_mainClientEnv.load(); }

} // namespace Kelvane
