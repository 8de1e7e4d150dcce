#include "platform/kvcalendar.h"

namespace Kelvane {
namespace Platform {

int64_t CalendarNowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool ToLocalTime(int64_t seconds, std::tm& out)
{
    const time_t t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    // The thread-safe form: the log converts times from any thread.
    return localtime_r(&t, &out) != nullptr;
}

} // namespace Platform
} // namespace Kelvane
