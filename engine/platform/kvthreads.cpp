#include "platform/kvthreads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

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

unsigned UsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned threads = std::thread::hardware_concurrency();
    return threads > 0 ? threads : 1;
}

int CurrentProcessor() { return sched_getcpu(); }

int MoveCurrentThreadOff(const std::vector<int>& busy)
{
    const int current = sched_getcpu();
    bool onBusy = false;
    for (const int cpu : busy) onBusy = onBusy || cpu == current;
    if (current < 0 || !onBusy) return current;
    cpu_set_t whole;
    CPU_ZERO(&whole);
    if (sched_getaffinity(0, sizeof whole, &whole) != 0) return current;
    cpu_set_t others = whole;
    for (const int cpu : busy)
        if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_CLR(cpu, &others);
    if (CPU_COUNT(&others) == 0) return current;
    // Leaving the processor takes effect before the call returns; the processor is read while the
    // narrowed mask still holds, so it is one of the others.
    if (sched_setaffinity(0, sizeof others, &others) != 0) return current;
    const int moved = sched_getcpu();
    sched_setaffinity(0, sizeof whole, &whole);
    return moved;
}

} // namespace Platform
} // namespace Kelvane
