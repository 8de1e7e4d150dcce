/*
 * Gives the main loop one shared clock, built on the first System call, that forwards tick reads
 * and sleeps to the platform layer.
 */
#include "integrate/kvloopclock.h"

#include "platform/kvclock.h"

namespace Kelvane {

namespace {
class SystemLoopClock : public LoopClock {
public:
    uint64_t TickCount() override { return Platform::TickCountMs(); }
    void Sleep(unsigned int milliseconds) override { Platform::SleepMs(milliseconds); }
};
} // namespace

LoopClock& LoopClock::System()
{
    static SystemLoopClock clock;
    return clock;
}

} // namespace Kelvane
