// A process saving a world folder is killed at random moments; every file of the folder must then
// hold one whole version, old or new, and the folder must load.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/worlddata.h"

using namespace WorldNS;
using Kelvane::Json;
using KvTest::Logged;

namespace fs = std::filesystem;

namespace {

// Every file of the folder carries the generation: the seed, the one ban and the one login.
Data Generation(int g)
{
    Data d;
    d.worldName = "Crash";
    d.worldSeed = g;
    d.gameTime = int64_t(g) << 20;
    d.blacklist = {std::to_string(g)};
    d.logins = {{"player", std::to_string(g)}};
    d.exData = Json::Load(R"({"padding": ")" + std::string(4000, 'p') + R"("})");
    return d;
}

[[noreturn]] void SaveForever(int from)
{
    for (int g = from;; ++g) Generation(g).Save();
}

// Each round waits for whole saves with their flushes to disk; the suite runs 40 rounds to stay
// quick, scripts/world-crash-test.sh runs 200.
int Rounds()
{
    const char* env = std::getenv("KV_CRASH_ROUNDS");
    return env ? std::max(1, std::atoi(env)) : 40;
}

} // namespace

TEST(WorldSaveCrash, AKilledSaveLeavesEveryFileWholeAndTheFolderLoadable)
{
    const fs::path folder = fs::path(Kelvane::File::GetPersistentDataPath().Str()) / "worlds" / "Crash";
    fs::remove_all(folder);
    Logged([] { ASSERT_TRUE(Generation(0).Save()); });
    const auto t0 = std::chrono::steady_clock::now();
    Logged([] { Generation(0).Save(); });
    const auto saveMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();

    std::mt19937 random(12345);
    // Kill points spread over about three saves.
    std::uniform_int_distribution<long> delay(0, std::max<long>(200, 3 * saveMicros));
    int last = 0, lastBanned = 0, lastLogin = 0;
    int advanced = 0;
    const int rounds = Rounds();
    for (int round = 0; round < rounds; ++round) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the save runs in the child; its output goes nowhere.
            if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
            SaveForever(last + 1);
        }
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        Data d;
        bool loaded = false;
        Logged([&] { loaded = Data::Load("Crash", d); });
        ASSERT_TRUE(loaded) << "round " << round;
        ASSERT_FALSE(fs::exists(folder / "base.dat.damaged")) << "a torn base.dat was read in round " << round;
        const int g = d.worldSeed;
        ASSERT_GE(g, last) << "round " << round;
        ASSERT_EQ(d.gameTime, int64_t(g) << 20);
        // Files are written base, version, blacklist, logins: each holds a whole generation, never
        // older than before, and none ahead of one written before it.
        ASSERT_EQ(d.blacklist.size(), 1u) << "round " << round;
        ASSERT_EQ(d.logins.size(), 1u) << "round " << round;
        const int banned = std::stoi(d.blacklist[0]);
        const int login = std::stoi(d.logins[0].password);
        ASSERT_TRUE(banned >= lastBanned && banned <= g) << "round " << round << ": " << banned << " vs " << g;
        ASSERT_TRUE(login >= lastLogin && login <= banned) << "round " << round << ": " << login << " vs " << banned;
        ASSERT_EQ(d.exData, Generation(0).exData);
        if (g > last) ++advanced;
        last = g;
        lastBanned = banned;
        lastLogin = login;
    }
    // The kills did land while saves ran, not only before the first one began.
    EXPECT_GT(advanced, rounds / 10);
}
