#pragma once
// TimeDiff: a millisecond stopwatch on the system tick count.
#include <cstdint>

namespace Kelvane {

class TimeDiff {
public:
    TimeDiff();
    // Milliseconds since construction or the previous Diff (the low 32 bits), restarting the
    // watch. A watch started at tick 0 restarts and returns 0.
    int Diff();

    uint64_t m_lastTick;
};

} // namespace Kelvane
