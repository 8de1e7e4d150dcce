#pragma once
// The world's clock: day time runs from 0 to 86400 seconds and advances by the day speed once per
// tick, on the server (the authoritative clock) and on every client (its copy between the
// server's clock packets). Day time 0 shows as 06:00.
#include <cstdint>

namespace WorldNS {
class Data;
}

namespace EnvirmentNS {

constexpr int32_t DAY_SECONDS = 86400;
// Day time 0 is this many seconds after midnight.
constexpr int32_t CLOCK_OFFSET = 21600;

// One clock step: realDayTime += daySpeed, wrapped into 0..86400, dayTime its whole seconds.
// A clock beyond one wrap is brought back into the day; a clock or a day speed that is not a
// number starts again from 0 at the default speed of 1.
// Returns whether it is night (19:00 until the day wraps at 06:00).
bool AdvanceDayTime(WorldNS::Data& world);
// Night: the shown clock outside [05:00, 19:00), that is day time 46800 .. 86399.
bool IsNight(int32_t dayTime);
// The shown clock of a day time, seconds after midnight (0 .. 86399).
int32_t ClockSeconds(int32_t dayTime);

struct DayTimeFormat {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
};
DayTimeFormat GetDayTimeFormat(int32_t dayTime);

} // namespace EnvirmentNS
