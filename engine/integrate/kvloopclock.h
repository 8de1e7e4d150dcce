#pragma once
// LoopClock: where the main loop reads its millisecond tick count and sleeps. The system clock
// is the default; tests drive the loop with a clock of their own.
#include <cstdint>

namespace Kelvane {

class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual uint64_t TickCount() = 0;
    virtual void Sleep(unsigned int milliseconds) = 0;

    // The monotonic system clock (shared, stateless).
    static LoopClock& System();
};

} // namespace Kelvane
