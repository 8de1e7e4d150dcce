#pragma once
// DateTime: a calendar time in whole seconds since 1970-01-01 00:00:00 UTC, read and changed
// through its local-time fields. FileTimeType: a file-system time stamp in 100-ns ticks since
// 1601-01-01 00:00:00 UTC.
#include <cstdint>
#include <ctime>
#include <filesystem>

#include "type/kvstring.h"

namespace Kelvane {

class DateTime {
public:
    DateTime() = default;
    DateTime(int64_t seconds) : m_time(seconds) {}

    static DateTime Now();

    int64_t GetTime() const { return m_time; }

    // Fields of the local broken-down time: the full year, month 1-12, day 1-31, hour 0-23,
    // minute 0-59, second 0-60.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

    // Each replaces one local field and renormalises through mktime, so day 32 of January is
    // February 1 and month 13 is January of the next year.
    void SetYear(int year);
    void SetMonth(int month);
    void SetDay(int day);
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);

    // The asctime text of the local time without its newline, e.g. "Thu Jan  1 00:00:00 1970".
    IString ToString() const;

    bool operator==(const DateTime& o) const { return m_time == o.m_time; }
    bool operator!=(const DateTime& o) const { return m_time != o.m_time; }
    bool operator<(const DateTime& o) const { return m_time < o.m_time; }
    bool operator<=(const DateTime& o) const { return m_time <= o.m_time; }
    bool operator>(const DateTime& o) const { return m_time > o.m_time; }
    bool operator>=(const DateTime& o) const { return m_time >= o.m_time; }

private:
    std::tm Local() const;
    template <class Change>
    void SetField(Change change);

    int64_t m_time = 0;
};

class FileTimeType {
public:
    // Ticks between 1601-01-01 and 1970-01-01.
    static constexpr int64_t UNIX_EPOCH_TICKS = 116444736000000000LL;
    static constexpr int64_t TICKS_PER_SECOND = 10000000LL;

    FileTimeType() = default;
    explicit FileTimeType(int64_t ticks) : m_ticks(ticks) {}
    FileTimeType(std::filesystem::file_time_type time);

    int64_t GetTicks() const { return m_ticks; }

    // The same instant in whole seconds; the division truncates toward zero.
    DateTime ToDateTime() const { return DateTime((m_ticks - UNIX_EPOCH_TICKS) / TICKS_PER_SECOND); }
    IString ToString() const { return ToDateTime().ToString(); }

    bool operator==(const FileTimeType& o) const { return m_ticks == o.m_ticks; }
    bool operator!=(const FileTimeType& o) const { return m_ticks != o.m_ticks; }
    bool operator<(const FileTimeType& o) const { return m_ticks < o.m_ticks; }
    bool operator<=(const FileTimeType& o) const { return m_ticks <= o.m_ticks; }
    bool operator>(const FileTimeType& o) const { return m_ticks > o.m_ticks; }
    bool operator>=(const FileTimeType& o) const { return m_ticks >= o.m_ticks; }

private:
    int64_t m_ticks = 0;
};

} // namespace Kelvane
