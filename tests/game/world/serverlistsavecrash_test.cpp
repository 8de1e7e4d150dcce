// A child adding and deleting servers and saving the settings after each step, as the server list
// and the settings window do, is killed at random moments; after every kill "servers.json" and
// "config.json" read back whole (nothing kept aside as damaged) and each holds the state of the
// last step the child reported or of the next one -- never a mix, never an older one.
//
// The suite runs a few rounds; KV_CRASH_ROUNDS asks for more (scripts/world-crash-test.sh passes
// 200 by default).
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
#include <sys/wait.h>
#include <unistd.h>

#include "content/clientconfig.h"
#include "gui/serverlist.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "game/world/killedsaver.h"

namespace fs = std::filesystem;

namespace {

// Step g of the child: with fewer than four servers one named "g<g>" is added (port 1 + g), else
// the first is deleted; the volumes become g mod 101 and 7g mod 101.
void ServerCrashStep(int32_t g, ServerList& list)
{
    if (list.Count() < 4)
        list.Add(ServerListEntry(Kelvane::IString("g" + std::to_string(g)), Kelvane::IString("host" + std::to_string(g)),
                                 1 + g % 65535));
    else
        list.Remove(0);
}

std::vector<std::string> ServerCrashNames(int32_t steps)
{
    ServerList list;
    for (int32_t g = 1; g <= steps; ++g) ServerCrashStep(g, list);
    std::vector<std::string> names;
    for (const ServerListEntry& e : list.Entries()) names.push_back(e.name.Str());
    return names;
}

[[noreturn]] void AddDeleteAndSaveForever(int32_t from, int reportFd)
{
    for (int32_t g = from;; ++g) {
        ServerList list;
        if (!list.Load()) _exit(4);
        ServerCrashStep(g, list);
        if (!list.Save()) _exit(5);
        ClientConfig config;
        config.Load();
        config.musicVolume = g % 101;
        config.soundVolume = (7 * g) % 101;
        config.Save();
        if (write(reportFd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(7);
    }
}

} // namespace

TEST(ServerListCrash, AKilledChildAddingDeletingServersAndSavingSettingsLeavesOldOrNewFiles)
{
    const fs::path data(Kelvane::File::GetPersistentDataPath().Str());
    const fs::path servers = data / ServerList::FILE_NAME, config = data / ClientConfig::FILE_NAME;
    for (const fs::path& p : {servers, config, fs::path(servers.string() + ".damaged")}) fs::remove(p);
    const char* asked = std::getenv("KV_CRASH_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    std::mt19937 random(4711);
    int32_t last = 0;
    for (int round = 0; round < rounds; ++round) {
        const KvTest::KilledSaver run =
            KvTest::RunAndKillSaver(random, [&](int fd) { AddDeleteAndSaveForever(last + 1, fd); });
        const int status = run.status;
        const bool reported = run.reported;
        const int32_t done = run.done;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child completed no step";

        ServerList list;
        ASSERT_TRUE(list.Load()) << "round " << round;
        ASSERT_FALSE(fs::exists(servers.string() + ".damaged")) << "a torn servers.json was read in round " << round;
        std::vector<std::string> names;
        for (const ServerListEntry& e : list.Entries()) names.push_back(e.name.Str());
        const bool serversDone = names == ServerCrashNames(done), serversNext = names == ServerCrashNames(done + 1);
        ASSERT_TRUE(serversDone || serversNext) << "round " << round << ": servers of no step near " << done;

        std::vector<std::string> diagnostics;
        const Kelvane::Json document = Kelvane::Json::Load(KvTest::ReadAll(config), &diagnostics);
        ASSERT_TRUE(diagnostics.empty() && document.IsObject()) << "round " << round << ": a torn config.json";
        const int32_t music = document["musicVolume"].ToInt(), sound = document["soundVolume"].ToInt();
        // The settings are saved after the servers: the step the servers are at, or the one before.
        const int32_t g = serversNext ? done + 1 : done;
        const bool settingsOfG = music == g % 101 && sound == (7 * g) % 101;
        const bool settingsOfPrevious = music == (g - 1) % 101 && sound == (7 * (g - 1)) % 101;
        ASSERT_TRUE(settingsOfG || (serversNext && settingsOfPrevious))
            << "round " << round << ": settings " << music << "/" << sound << " after step " << done;
        last = g;
    }
    for (const fs::path& p : {servers, config}) fs::remove(p);
}
