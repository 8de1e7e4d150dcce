#pragma once
// Schedule: listeners that fire every `interval` update ticks of an IntegratedEnv.
#include <functional>

#include "utils/kvlisteners.h"

namespace Kelvane {

class Schedule {
public:
    explicit Schedule(unsigned int interval_) : interval(interval_) {}

    // Counts one update; true when the listeners are due. With interval N the first firing is on
    // the (N+1)-th update that sees the schedule, then every N updates; interval 0 fires on every
    // update.
    bool Tick()
    {
        if (counter < interval) {
            ++counter;
            return false;
        }
        counter = 1;
        return true;
    }

    unsigned int interval;
    unsigned int counter = 0;
    CommonListeners<std::function<void()>> listeners;
};

} // namespace Kelvane
