/*
 * Tests calendar times held as seconds since 1970 and file times held as ticks, including the
 * conversion from one to the other. Results in local time depend on the process-wide zone, so
 * tests that read calendar fields or text first fix it with a scope object that restores the old
 * zone at the end. Local builds a date from its fields, and ExpectFields compares them one by one.
 * Tests of the current time bracket the value between two clock readings instead of expecting an
 * exact second.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <ctime>
#include <string>

#include "utils/kvdatetime.h"

using Kelvane::DateTime;
using Kelvane::FileTimeType;

namespace {
// Fixes the local time zone for one test; POSIX rule strings need no zone database.
class ZoneScope {
public:
    // Changes an environment variable seen by the whole process, so two scopes must not overlap on
    // different threads.
    explicit ZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value; the destructor does the same after
        // restoring the old one.
        tzset();
    }
    ~ZoneScope()
    {
        // A variable that was not set is removed again, because an empty TZ does not mean the same
        // as a missing one.
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

DateTime Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // The C structure counts years from 1900 and months from 0, so January 2023 is stored as 123
    // and 0.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative flag lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    return DateTime(static_cast<int64_t>(std::mktime(&tm)));
}

void ExpectFields(const DateTime& d, int year, int month, int day, int hour, int minute, int second)
{
    EXPECT_EQ(d.GetYear(), year);
    EXPECT_EQ(d.GetMonth(), month);
    EXPECT_EQ(d.GetDay(), day);
    EXPECT_EQ(d.GetHour(), hour);
    EXPECT_EQ(d.GetMinute(), minute);
    EXPECT_EQ(d.GetSecond(), second);
}
} // namespace

TEST(DateTime, EpochInSeveralZones)
{
    EXPECT_TRUE(DateTime() == DateTime(0));
    // The sign in a POSIX zone string counts westwards: CST-8 is eight hours ahead of UTC, so the
    // epoch reads 08:00, while EST5 is five hours behind and still shows 19:00 on the previous
    // day.
    struct Case {
        const char* zone;
        const char* text;
        int hour;
    } cases[] = {
        {"UTC0", "Thu Jan  1 00:00:00 1970", 0},
        {"CST-8", "Thu Jan  1 08:00:00 1970", 8},
        {"EST5", "Wed Dec 31 19:00:00 1969", 19},
    };
    for (const auto& c : cases) {
        ZoneScope zone(c.zone);
        EXPECT_STREQ(DateTime().ToString().c_str(), c.text) << c.zone;
        // The day is padded to two places and there is no trailing newline, so the text has a
        // fixed length of 24.
        EXPECT_EQ(DateTime().ToString().Length(), 24u);
        EXPECT_EQ(DateTime(0).GetHour(), c.hour) << c.zone;
    }
}

TEST(DateTime, GettersAndText)
{
    ZoneScope zone("UTC0");
    const DateTime d(1700000000); // 2023-11-14 22:13:20 UTC, a Tuesday
    ExpectFields(d, 2023, 11, 14, 22, 13, 20);
    EXPECT_STREQ(d.ToString().c_str(), "Tue Nov 14 22:13:20 2023");
    EXPECT_EQ(d.GetTime(), 1700000000);
}

TEST(DateTime, SettersRenormaliseThroughMktime)
{
    ZoneScope zone("UTC0");
    struct Case {
        const char* what;
        void (*change)(DateTime&);
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"Feb 30 of a non-leap year is March 2",
         [](DateTime& d) {
             // The month change gives February 15, a valid date. Day 30 then runs two days past
             // the 28th, which makes it March 2.
             d.SetMonth(2);
             d.SetDay(30);
         },
         2023, 3, 2, 10, 20, 30},
        {"Feb 30 of a leap year is March 1",
         [](DateTime& d) {
             // In 2024 February has 29 days, so day 30 runs over by just one.
             d.SetYear(2024);
             d.SetMonth(2);
             d.SetDay(30);
         },
         2024, 3, 1, 10, 20, 30},
        {"day 32 of January is February 1", [](DateTime& d) { d.SetDay(32); }, 2023, 2, 1, 10, 20, 30},
        {"month 13 is January of the next year", [](DateTime& d) { d.SetMonth(13); }, 2024, 1, 15, 10, 20, 30},
        {"month 0 is December of the year before", [](DateTime& d) { d.SetMonth(0); }, 2022, 12, 15, 10, 20, 30},
        {"second 60 is the next minute", [](DateTime& d) { d.SetSecond(60); }, 2023, 1, 15, 10, 21, 0},
        {"minute -1 is the minute before the hour", [](DateTime& d) { d.SetMinute(-1); }, 2023, 1, 15, 9, 59, 30},
        {"hour 24 is the next day", [](DateTime& d) { d.SetHour(24); }, 2023, 1, 16, 0, 20, 30},
        {"plain year", [](DateTime& d) { d.SetYear(2030); }, 2030, 1, 15, 10, 20, 30},
    };
    for (const auto& c : cases) {
        // Each case starts from the same fresh date, so no change carries over to the next one.
        DateTime d = Local(2023, 1, 15, 10, 20, 30);
        c.change(d);
        // Adds the case's description to a failure reported inside ExpectFields, whose own line
        // would not tell which case it was.
        SCOPED_TRACE(c.what);
        ExpectFields(d, c.year, c.month, c.day, c.hour, c.minute, c.second);
    }
}

TEST(DateTime, SetterKeepsTheOldDaylightSavingFlag)
{
    // US Eastern rules: summer time from the second Sunday of March.
    ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
    // In 2023 the second Sunday of March is the 12th, so day 15 lies after the clock change and
    // day 5 before it.
    DateTime d = Local(2023, 3, 1, 12, 0, 0); // standard time
    d.SetDay(15);                              // summer time is in force on March 15
    EXPECT_EQ(d.GetDay(), 15);
    EXPECT_EQ(d.GetHour(), 13); // 12:00 standard time is 13:00 summer time

    DateTime w = Local(2023, 3, 1, 12, 0, 0);
    w.SetDay(5); // still standard time: no shift
    EXPECT_EQ(w.GetHour(), 12);
}

TEST(DateTime, ComparisonsAreSigned)
{
    // Compared as unsigned numbers, -5 would come out as the largest of the three.
    const DateTime neg(-5), zero(0), pos(5);
    EXPECT_TRUE(neg < zero && zero < pos && neg < pos);
    EXPECT_TRUE(pos > neg && pos >= neg && neg <= pos && neg != pos);
    EXPECT_TRUE(zero == DateTime() && zero <= DateTime() && zero >= DateTime());
    EXPECT_FALSE(neg > pos || neg == pos || pos <= neg);

    const FileTimeType fneg(-1), fzero, fpos(1);
    EXPECT_TRUE(fneg < fzero && fzero < fpos && fpos > fneg && fneg <= fzero && fpos >= fzero);
    EXPECT_TRUE(fzero == FileTimeType(0) && fneg != fpos);
    EXPECT_FALSE(fpos < fneg || fpos == fneg);
}

TEST(FileTimeType, ConversionTruncatesTowardZero)
{
    // There are 10000000 ticks to a second. 19999999 ticks before the epoch is -1.9999999 seconds
    // and becomes -1, where rounding down would give -2. Tick 0 lies 11644473600 seconds before
    // the Unix epoch.
    struct Case {
        int64_t ticks;
        int64_t seconds;
    } cases[] = {
        {FileTimeType::UNIX_EPOCH_TICKS, 0},
        {FileTimeType::UNIX_EPOCH_TICKS - 1, 0},
        {FileTimeType::UNIX_EPOCH_TICKS + 9999999, 0},
        {FileTimeType::UNIX_EPOCH_TICKS + 10000000, 1},
        {FileTimeType::UNIX_EPOCH_TICKS - 10000000, -1},
        {FileTimeType::UNIX_EPOCH_TICKS - 19999999, -1},
        {FileTimeType::UNIX_EPOCH_TICKS + 17000000000000000LL, 1700000000},
        {0, -11644473600LL},
    };
    for (const auto& c : cases) EXPECT_EQ(FileTimeType(c.ticks).ToDateTime(), DateTime(c.seconds)) << c.ticks;
    EXPECT_EQ(FileTimeType().GetTicks(), 0);

    ZoneScope zone("UTC0");
    EXPECT_STREQ(FileTimeType(FileTimeType::UNIX_EPOCH_TICKS).ToString().c_str(), "Thu Jan  1 00:00:00 1970");
}

TEST(FileTimeType, FromTheFileSystemClock)
{
    // The file system's "now" and the calendar's "now" name the same instant. The bounds come from
    // the precise system clock: time() reads a coarse clock that can still show the last second
    // just after the precise one has turned over.
    const auto seconds = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    };
    const int64_t before = seconds();
    const FileTimeType now(std::filesystem::file_time_type::clock::now());
    const int64_t after = seconds();
    // Both bounds are inclusive, because the readings can fall within one second or on either side
    // of its turn.
    EXPECT_GE(now.ToDateTime().GetTime(), before);
    EXPECT_LE(now.ToDateTime().GetTime(), after);
}

TEST(DateTime, NowIsTheCalendarTime)
{
    // Read before and after the call, so the test holds even if the second changes in between.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const DateTime now = DateTime::Now();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), after);
}
