#pragma once
// Scheduling of the calling thread.
#include <vector>

namespace Kelvane {
namespace Platform {

// Lowers the calling thread to idle priority: SCHED_IDLE, or nice 19 where the scheduler class
// cannot be changed. Never fails the caller; returns whether either step took effect.
bool SetCurrentThreadIdle();

// The processors this process may run on (its affinity mask, which a container or taskset may
// narrow below the machine's count); at least 1.
unsigned UsableProcessorCount();

// The processor the calling thread runs on now, or -1 where it cannot be told.
int CurrentProcessor();

// Moves the calling thread, when it runs on one of the busy processors, onto another processor
// it may use, and then gives it back the whole of its affinity mask. A woken thread is often
// placed on the processor of the thread that woke it, and on some virtual machines the scheduler
// leaves it there beside its waker for most of a short burst of work; once moved, it wakes where
// it last ran. Returns the processor the thread runs on afterwards (-1 where unknown). Nothing
// changes where the thread is on none of the busy processors, or every processor it may use is
// busy.
int MoveCurrentThreadOff(const std::vector<int>& busy);

} // namespace Platform
} // namespace Kelvane
