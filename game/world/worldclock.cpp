#include "world/worldclock.h"

#include <cmath>

#include "world/worlddata.h"

namespace EnvirmentNS {

namespace {

int32_t PositiveMod(int64_t v, int32_t m)
{
    const int64_t r = v % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

} // namespace

bool AdvanceDayTime(WorldNS::Data& world)
{
    // A damaged base.dat may hold a speed that is not a number: the clock would stop, and every
    // clock packet carrying it would be refused by the clients. It runs at the default instead.
    if (!std::isfinite(world.daySpeed)) world.daySpeed = 1.0;
    if (!std::isfinite(world.realDayTime)) world.realDayTime = 0.0;
    double t = world.realDayTime + world.daySpeed;
    if (t > DAY_SECONDS) t -= DAY_SECONDS;
    if (t < 0) t += DAY_SECONDS;
    // A day speed beyond a day per tick, or a clock set far outside the day, wraps whole.
    if (!std::isfinite(t)) t = 0.0;
    if (t < 0.0 || t > DAY_SECONDS) t = std::fmod(t, static_cast<double>(DAY_SECONDS)) + (t < 0.0 ? DAY_SECONDS : 0.0);
    world.realDayTime = t;
    int32_t day = static_cast<int32_t>(t);
    if (day > DAY_SECONDS) day -= DAY_SECONDS;
    if (day < 0) day += DAY_SECONDS;
    world.dayTime = day;
    return IsNight(day);
}

int32_t ClockSeconds(int32_t dayTime) { return PositiveMod(static_cast<int64_t>(dayTime) + CLOCK_OFFSET, DAY_SECONDS); }

bool IsNight(int32_t dayTime)
{
    const int32_t c = PositiveMod(dayTime, DAY_SECONDS) + CLOCK_OFFSET;
    return c < 18000 || c >= 68400;
}

DayTimeFormat GetDayTimeFormat(int32_t dayTime)
{
    const int32_t s = ClockSeconds(dayTime);
    return DayTimeFormat{s / 3600, s % 3600 / 60, s % 60};
}

} // namespace EnvirmentNS
