#include "utils/kvdatetime.h"

#include <chrono>
#include <cstdio>

#include "platform/kvcalendar.h"

namespace Kelvane {

DateTime DateTime::Now() { return DateTime(Platform::CalendarNowSeconds()); }

std::tm DateTime::Local() const
{
    std::tm tm{};
    if (!Platform::ToLocalTime(m_time, tm)) tm = std::tm{};
    return tm;
}

int DateTime::GetYear() const { return Local().tm_year + 1900; }
int DateTime::GetMonth() const { return Local().tm_mon + 1; }
int DateTime::GetDay() const { return Local().tm_mday; }
int DateTime::GetHour() const { return Local().tm_hour; }
int DateTime::GetMinute() const { return Local().tm_min; }
int DateTime::GetSecond() const { return Local().tm_sec; }

template <class Change>
void DateTime::SetField(Change change)
{
    // The old daylight-saving flag is kept, as mktime defines for a changed field.
    std::tm tm = Local();
    change(tm);
    m_time = static_cast<int64_t>(std::mktime(&tm));
}

void DateTime::SetYear(int year) { SetField([year](std::tm& tm) { tm.tm_year = year - 1900; }); }
void DateTime::SetMonth(int month) { SetField([month](std::tm& tm) { tm.tm_mon = month - 1; }); }
void DateTime::SetDay(int day) { SetField([day](std::tm& tm) { tm.tm_mday = day; }); }
void DateTime::SetHour(int hour) { SetField([hour](std::tm& tm) { tm.tm_hour = hour; }); }
void DateTime::SetMinute(int minute) { SetField([minute](std::tm& tm) { tm.tm_min = minute; }); }
void DateTime::SetSecond(int second) { SetField([second](std::tm& tm) { tm.tm_sec = second; }); }

IString DateTime::ToString() const
{
    // asctime's own layout, built here because asctime itself shares one static buffer.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    if (!Platform::ToLocalTime(m_time, tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11)
        return IString();
    return IString("%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                   tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
}

namespace {
// Offset of the file-system clock's epoch from the Unix epoch. The standard library's file clock
// differs from the system clock by a whole number of seconds, so measuring it once and rounding
// to the second gives it exactly.
std::chrono::seconds FileClockOffset()
{
    using namespace std::chrono;
    static const seconds s_offset = [] {
        const auto file = std::filesystem::file_time_type::clock::now().time_since_epoch();
        const auto sys = system_clock::now().time_since_epoch();
        return round<seconds>(duration_cast<nanoseconds>(file) - duration_cast<nanoseconds>(sys));
    }();
    return s_offset;
}
} // namespace

FileTimeType::FileTimeType(std::filesystem::file_time_type time)
{
    using namespace std::chrono;
    const nanoseconds sinceUnix = duration_cast<nanoseconds>(time.time_since_epoch()) - FileClockOffset();
    const int64_t ns = sinceUnix.count();
    // Floor to whole 100-ns ticks, so times before 1970 round the same way as later ones.
    int64_t ticks = ns / 100;
    if (ns % 100 < 0) --ticks;
    m_ticks = ticks + UNIX_EPOCH_TICKS;
}

} // namespace Kelvane
