// The scripts' clock and weather services on the server's environment: clamping, truncation, the
// weather event a weather time begins, and the send each one asks for; numbers that are not
// numbers change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net/envirmentserver.h"
#include "net/sessionserver.h"
#include "world/chunkmanager.h"
#include "world/worldclock.h"
#include "world/worlddata.h"

namespace {

// Drives an environment server with raw doubles, as scripts would pass them, and checks what lands
// in the shared world data. The fixture's server and the fresh ones made inside loops write to the
// same world, so a test resets the fields it reads before a call. Fresh servers serve the tests
// that read the send request per row, because a request raised by one row would still show in the
// next. Members are declared in dependency order: the server is built last from the world, chunks
// and sessions above it.
class ScriptClock : public testing::Test {
protected:
    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    SessionNS::SessionServer sessions{false};
    EnvirmentNS::EnvirmentServer env{world, chunks, sessions, nullptr};
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(ScriptClock, SetDayTimeClampsAndTruncates)
{
    struct Row {
        double in;
        int32_t day;
        bool sent;
    };
    // Out-of-range values and infinities are clamped to 0..86400, and a fraction is cut off, so
    // 1815.9 gives 1815. NaN keeps the 777 set below and asks for no send.
    const Row rows[] = {{90000, 86400, true}, {-5, 0, true}, {1815.9, 1815, true}, {kInf, 86400, true},
                        {-kInf, 0, true},     {kNaN, 777, false}};
    for (const Row& r : rows) {
        EnvirmentNS::EnvirmentServer fresh{world, chunks, sessions, nullptr};
        world.dayTime = 777;
        world.realDayTime = 777;
        fresh.SetDayTime(r.in);
        EXPECT_EQ(world.dayTime, r.day) << r.in;
        EXPECT_DOUBLE_EQ(world.realDayTime, r.day) << r.in;
        EXPECT_EQ(fresh.SendRequested(), r.sent) << r.in;
    }
    // 86400 reads back as the day's start.
    env.SetDayTime(90000);
    // Day time 0 is shown as 6:00, so 86400 seconds, a whole day later, shows hour 6 again.
    EXPECT_EQ(EnvirmentNS::GetDayTimeFormat(world.dayTime).hours, 6);
}

TEST_F(ScriptClock, SetDaySpeedKeepsTheWholePart)
{
    struct Row {
        double in, speed;
    };
    // Truncation goes toward zero, so -1.5 becomes -1 and not -2. The limits are 86400 either way,
    // and NaN leaves the 1 set before the call.
    const Row rows[] = {{2.9, 2}, {-1.5, -1}, {0.4, 0}, {1e30, 86400}, {-kInf, -86400}, {kNaN, 1}};
    for (const Row& r : rows) {
        world.daySpeed = 1;
        env.SetDaySpeed(r.in);
        EXPECT_DOUBLE_EQ(world.daySpeed, r.speed) << r.in;
    }
}

TEST_F(ScriptClock, SetWeatherTimeBeginsAnEventOnceThenMovesIt)
{
    EXPECT_FALSE(world.isOnWeather);
    env.SetWeatherTime(100);
    EXPECT_TRUE(world.isOnWeather);
    EXPECT_EQ(world.weatherTime, 100);
    EXPECT_DOUBLE_EQ(world.weatherRate, 0.0);
    EXPECT_TRUE(env.SendRequested());
    world.weatherRate = 0.5;
    struct Row {
        double in;
        int32_t time;
    };
    // The rows depend on their order: NaN must leave the time alone, so it expects the 12 that
    // 12.75 left behind.
    const Row rows[] = {{30000, 30000}, {-7, 0}, {1e12, 86400}, {12.75, 12}, {kNaN, 12}};
    for (const Row& r : rows) {
        env.SetWeatherTime(r.in);
        EXPECT_EQ(world.weatherTime, r.time) << r.in;
        EXPECT_TRUE(world.isOnWeather);
        EXPECT_DOUBLE_EQ(world.weatherRate, 0.5) << "a running event keeps its rate until its tick";
    }
    // The next tick takes the strength from the time: full strength within the event's middle.
    env.SetWeatherTime(30000);
    env.UpdateWeatherEvents();
    EXPECT_DOUBLE_EQ(world.weatherRate, 1.0);
}

TEST_F(ScriptClock, SetDayTimeFormatSetsTheShownClock)
{
    struct Row {
        double h, m, s;
        int32_t day; // -1: unchanged
    };
    // Parts are truncated first, then counted from 6:00 and wrapped into the day. 12.9, 1.9, 2.9
    // becomes 12:01:02, or 43262 seconds, less 21600 gives 21662. Midnight gives -21600, which
    // wraps to 64800. A part out of range or not finite refuses the whole time.
    const Row rows[] = {
        {0, 0, 0, 64800}, {6, 30, 15, 1815}, {5, 59, 59, 86399}, {23, 0, 0, 61200}, {12.9, 1.9, 2.9, 21662},
        {24, 0, 0, -1},   {-1, 0, 0, -1},    {6, 60, 0, -1},     {6, -1, 0, -1},    {kNaN, 0, 0, -1},
        {6, 0, kInf, -1},
    };
    for (const Row& r : rows) {
        EnvirmentNS::EnvirmentServer fresh{world, chunks, sessions, nullptr};
        world.dayTime = 4242;
        world.realDayTime = 4242;
        fresh.SetDayTimeFormat(r.h, r.m, r.s);
        const int32_t expected = r.day < 0 ? 4242 : r.day;
        EXPECT_EQ(world.dayTime, expected) << r.h << ":" << r.m << ":" << r.s;
        EXPECT_DOUBLE_EQ(world.realDayTime, expected);
        EXPECT_TRUE(fresh.SendRequested()) << "sent even when refused";
        if (r.day >= 0 && r.s < 60) {
            const EnvirmentNS::DayTimeFormat f = EnvirmentNS::GetDayTimeFormat(world.dayTime);
            EXPECT_EQ(f.hours, static_cast<int32_t>(r.h));
            EXPECT_EQ(f.minutes, static_cast<int32_t>(r.m));
            EXPECT_EQ(f.seconds, static_cast<int32_t>(r.s));
        }
    }
}

} // namespace
