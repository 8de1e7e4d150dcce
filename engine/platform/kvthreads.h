#pragma once
// Scheduling of the calling thread.

namespace Kelvane {
namespace Platform {

// Lowers the calling thread to idle priority: SCHED_IDLE, or nice 19 where the scheduler class
// cannot be changed. Never fails the caller; returns whether either step took effect.
bool SetCurrentThreadIdle();

// The processors this process may run on (its affinity mask, which a container or taskset may
// narrow below the machine's count); at least 1.
unsigned UsableProcessorCount();

} // namespace Platform
} // namespace Kelvane
