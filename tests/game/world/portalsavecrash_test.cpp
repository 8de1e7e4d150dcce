// A server renaming portals -- each rename checked and applied as the map's request is -- and saving
// its world after each, is killed at random moments; every reload must hold the portals of one
// completed save (or of the save the kill fell in, whole): every name of one generation, the owners,
// colours and places untouched, none lost or doubled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game/world/killedsaver.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"
#include "world/mapmarkerlist.h"
#include "world/worlddata.h"

namespace fs = std::filesystem;

namespace {

constexpr int PORTAL_CRASH_PORTALS = 12;

// The world as the test starts it: portals owned by "Ann" or nobody, named "g0".
WorldNS::Data PortalCrashWorld()
{
    WorldNS::Data d;
    d.worldName = "PortalCrash";
    for (int i = 0; i < PORTAL_CRASH_PORTALS; ++i)
        d.portals.push_back({"g0", i % 2 ? "Ann" : "", static_cast<int32_t>(0xC8000000u) + i, 100 * i, -7 * i});
    return d;
}

// Renames every portal to generation g's name through the list's checks (by its owner or, for an
// unowned one, anyone), saves, and reports each completed save (an int32, one write).
[[noreturn]] void RenameAndSaveForever(int from, int reportFd)
{
    WorldNS::Data d;
    if (!WorldNS::Data::Load("PortalCrash", d)) _exit(4);
    for (int32_t g = from;; ++g) {
        WorldNS::MapMarkerList list(d.portals);
        const std::string name = "g" + std::to_string(g);
        for (const WorldNS::Portal& p : d.portals)
            if (list.Rename(p.xi, p.yi, name, p.playerName.empty() ? "Bob" : "ann", false) !=
                WorldNS::MapMarkerList::RenameResult::RENAMED)
                _exit(5);
        if (!d.Save()) _exit(6);
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(7);
    }
}

} // namespace

TEST(PortalRenameCrash, AKilledRenamingServerReloadsTheNamesOfOneWholeSave)
{
    const fs::path folder = fs::path(Kelvane::File::GetPersistentDataPath().Str()) / "worlds" / "PortalCrash";
    fs::remove_all(folder);
    KvTest::Logged([] { ASSERT_TRUE(PortalCrashWorld().Save()); });
    const char* asked = std::getenv("KV_CRASH_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    std::mt19937 random(4242);
    int32_t last = 0;
    for (int round = 0; round < rounds; ++round) {
        const KvTest::KilledSaver r = KvTest::RunAndKillSaver(random, [last](int fd) { RenameAndSaveForever(last + 1, fd); });
        ASSERT_TRUE(r.killed) << "round " << round << ": the child ended with status " << r.status;
        ASSERT_TRUE(r.reported) << "round " << round << ": the child completed no save";
        const int32_t done = r.done;

        WorldNS::Data d;
        bool loaded = false;
        KvTest::Logged([&] { loaded = WorldNS::Data::Load("PortalCrash", d); });
        ASSERT_TRUE(loaded) << "round " << round;
        ASSERT_FALSE(fs::exists(folder / "base.dat.damaged")) << "a torn base.dat was read in round " << round;
        ASSERT_EQ(d.portals.size(), size_t(PORTAL_CRASH_PORTALS)) << "round " << round;
        const WorldNS::Data start = PortalCrashWorld();
        const std::string name = d.portals[0].name;
        ASSERT_EQ(name.rfind('g', 0), 0u) << "round " << round;
        const int32_t g = std::atoi(name.c_str() + 1);
        ASSERT_TRUE(g >= done && g <= done + 1) << "round " << round << ": names of save " << g << " after save " << done;
        for (int i = 0; i < PORTAL_CRASH_PORTALS; ++i) {
            const WorldNS::Portal& a = d.portals[static_cast<size_t>(i)];
            const WorldNS::Portal& b = start.portals[static_cast<size_t>(i)];
            ASSERT_EQ(a.name, name) << "round " << round << ": portal " << i << " of another save";
            ASSERT_EQ(a.playerName, b.playerName) << "round " << round;
            ASSERT_EQ(a.color, b.color) << "round " << round;
            ASSERT_EQ(a.xi, b.xi) << "round " << round;
            ASSERT_EQ(a.yi, b.yi) << "round " << round;
        }
        last = g;
    }
    fs::remove_all(folder);
}
