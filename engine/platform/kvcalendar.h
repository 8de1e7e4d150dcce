#pragma once
// Calendar time and its local broken-down form.
#include <cstdint>
#include <ctime>

namespace Kelvane {
namespace Platform {

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t CalendarNowSeconds();

// The local broken-down time of a calendar time; false when the platform cannot express it.
bool ToLocalTime(int64_t seconds, std::tm& out);

} // namespace Platform
} // namespace Kelvane
