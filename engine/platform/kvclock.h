#pragma once
// Monotonic clocks and sleeping. Tick counts never go backwards and are unaffected by changes
// of the wall clock, so loops and timeouts can be paced with them.
#include <cstdint>

namespace Kelvane {
namespace Platform {

// Milliseconds since an arbitrary fixed point (CLOCK_MONOTONIC), as a 64-bit count.
uint64_t TickCountMs();

// A high-resolution monotonic counter and its ticks per second (the counter counts nanoseconds).
int64_t HighResolutionCounter();
int64_t HighResolutionFrequency();

// Processor time the calling thread has used, in milliseconds (CLOCK_THREAD_CPUTIME_ID): what one
// thread of a process costs, apart from the others.
double ThreadCpuMs();

// Suspends the calling thread for at least the given milliseconds; 0 only yields.
void SleepMs(unsigned int milliseconds);

} // namespace Platform
} // namespace Kelvane
