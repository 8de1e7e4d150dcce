#include <gtest/gtest.h>

#include <cstdint>

#include "content/myarraylist.h"
#include "net/heartbeatwatchdog.h"
#include "net/serverlistentry.h"

namespace {

constexpr uint64_t kT = ClientHeartbeatWatchdog::TIMEOUT_MS;
constexpr uint64_t kUp = 5000; // when the connection came up

} // namespace

TEST(HeartbeatWatchdog, AWindowWithoutAHeartbeatDropsTheConnection)
{
    const struct {
        uint64_t checkAfter;
        bool heartbeat;
        bool drops;
    } cases[] = {
        {kT, false, false},     // exactly the timeout: not yet
        {kT + 1, false, true},  // one millisecond more: dropped
        {kT + 1, true, false},  // a heartbeat in the window keeps it
        {3 * kT, true, false},  // however long ago the window began
        {10, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checkAfter << (c.heartbeat ? " with" : " without") << " heartbeat");
        ClientHeartbeatWatchdog watchdog;
        watchdog.Reset(kUp);
        if (c.heartbeat) watchdog.OnHeartbeat();
        EXPECT_EQ(watchdog.Check(kUp + c.checkAfter), c.drops);
    }
}

TEST(HeartbeatWatchdog, KeepsWatchingAfterTheFirstHeartbeat)
{
    ClientHeartbeatWatchdog watchdog;
    watchdog.Reset(kUp);
    watchdog.OnHeartbeat();
    // The first window saw a heartbeat: a new one begins at the check that closed it.
    EXPECT_FALSE(watchdog.Check(kUp + kT + 1));
    EXPECT_EQ(watchdog.WindowStart(), kUp + kT + 1);
    EXPECT_FALSE(watchdog.HeartbeatSeen());
    // Checks inside the new window change nothing.
    for (uint64_t t = kUp + kT + 2; t <= kUp + 2 * kT + 1; t += kT / 7) EXPECT_FALSE(watchdog.Check(t));
    // The server went quiet: the second window ends without a heartbeat.
    EXPECT_TRUE(watchdog.Check(kUp + 2 * kT + 2));
}

TEST(HeartbeatWatchdog, AClockBehindTheWindowRestartsItAndKeepsTheHeartbeat)
{
    ClientHeartbeatWatchdog watchdog;
    watchdog.Reset(kUp);
    watchdog.OnHeartbeat();
    EXPECT_FALSE(watchdog.Check(kUp - 100));
    EXPECT_EQ(watchdog.WindowStart(), kUp - 100);
    EXPECT_TRUE(watchdog.HeartbeatSeen());
    EXPECT_FALSE(watchdog.Check(kUp - 100 + kT + 1));
    // A new connection starts afresh.
    watchdog.OnHeartbeat();
    watchdog.Reset(9 * kT);
    EXPECT_FALSE(watchdog.HeartbeatSeen());
    EXPECT_TRUE(watchdog.Check(10 * kT + 1));
}

TEST(ServerListEntry, MovingTakesBothStringsAndTheListKeepsEntriesWhileItGrows)
{
    ServerListEntry source("home", "127.0.0.1", 4000);
    ServerListEntry moved(std::move(source));
    EXPECT_EQ(moved.name, "home");
    EXPECT_EQ(moved.address, "127.0.0.1");
    EXPECT_EQ(moved.port, 4000);
    EXPECT_TRUE(source.name.Empty());
    EXPECT_TRUE(source.address.Empty());

    MyArrayList<ServerListEntry> list;
    list.Reserve(1);
    EXPECT_EQ(list.capacity, 4);
    for (int i = 0; i < 4; ++i)
        list.Add(ServerListEntry(Kelvane::IString("server %d", i), Kelvane::IString("10.0.0.%d", i), 1000 + i));
    list.Reserve(5);
    EXPECT_EQ(list.capacity, 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.items[i].name, Kelvane::IString("server %d", i));
        EXPECT_EQ(list.items[i].address, Kelvane::IString("10.0.0.%d", i));
        EXPECT_EQ(list.items[i].port, 1000 + i);
    }
}
