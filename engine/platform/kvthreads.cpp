#include "platform/kvthreads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

bool SetCurrentThreadIdle()
{
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return true;
    // On Linux the nice value belongs to the thread when addressed by its thread id.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, 19) == 0;
}

} // namespace Platform
} // namespace Kelvane
